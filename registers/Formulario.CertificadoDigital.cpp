/*
 * Lists certificates in an in-memory dataset bound to a read-only, single-row grid and reports the
 * serial number of the current row. Rows without a CNPJ are dropped, and validity is stored as
 * display text, which the row-style callback parses back to colour expired certificates and those
 * that expire today. OK or a double-click on a row accepts the dialog.
 */
#include "Formulario.CertificadoDigital.h"

#include "ui_Formulario.CertificadoDigital.h"

#include "ClientDataSet.h"
#include "DBGrid.h"
#include "Service.Certificado.h"

#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

// The certificates are listed in the delegating call, so a failure leaves before the QDialog or
// its widgets are built.
TfrmCertificadoDigital::TfrmCertificadoDigital(QWidget *parent)
    : TfrmCertificadoDigital(TServiceCertificado::doListarInstalados(), parent)
{ }

TfrmCertificadoDigital::TfrmCertificadoDigital(const QList<TInfoCertificado> &aCertificados, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TfrmCertificadoDigital>())
    , cdsCertificados(std::make_unique<TClientDataSet>())
{
    ui->setupUi(this);
    doMontar(aCertificados);
}

TfrmCertificadoDigital::~TfrmCertificadoDigital() = default;

TDBGrid *TfrmCertificadoDigital::Grade() const
{
    return ui->grdCertificados;
}

QString TfrmCertificadoDigital::SerieEscolhida() const
{
    // Guards FieldByName on an empty dataset, e.g. when every certificate lacked a CNPJ.
    if (cdsCertificados->IsEmpty())
        return {};
    return cdsCertificados->FieldByName(u"SERIE"_s).AsString();
}

void TfrmCertificadoDigital::doMontar(const QList<TInfoCertificado> &aCertificados)
{
    TClientDataSet &cds = *cdsCertificados;
    cds.AddFieldDef(u"SERIE"_s, ftString, 60);
    cds.AddFieldDef(u"RAZAO_SOCIAL"_s, ftString, 200);
    cds.AddFieldDef(u"CNPJ"_s, ftString, 20);
    cds.AddFieldDef(u"VENCIMENTO"_s, ftString, 10);
    cds.AddFieldDef(u"CERTIFICADORA"_s, ftString, 200);
    // Creates the dataset from the five field definitions above; AppendRecord values follow this
    // same order.
    cds.CreateDataSet();
    for (const TInfoCertificado &c : aCertificados)
        if (!c.CNPJ.isEmpty())
            cds.AppendRecord(
                { c.NumeroSerie, c.RazaoSocial, c.CNPJ, ValidadeCertificado::doTexto(c.Vencimento), c.Certificadora });
    // Makes the first row current, so SerieEscolhida has a value even if the user only presses OK.
    cds.First();

    TDBGrid *g = ui->grdCertificados;
    g->AddColumn(u"SERIE"_s, u"Nº DE SÉRIE"_s, QString(), 200);
    g->AddColumn(u"RAZAO_SOCIAL"_s, u"RAZÃO SOCIAL"_s, QString(), 260);
    g->AddColumn(u"CNPJ"_s, u"CNPJ"_s, QString(), 130);
    g->AddColumn(u"VENCIMENTO"_s, u"VALIDADE"_s, QString(), 90);
    g->AddColumn(u"CERTIFICADORA"_s, u"CERTIFICADORA"_s, QString(), 160);
    g->setDataSet(&cds);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEmptyText(u"Nenhum certificado digital com CNPJ encontrado."_s);

    // The colour is read from the day shown, so what the user sees and the colour never disagree.
    // Selected rows keep the selection's own colour.
    g->OnRowStyle = [this](int aLinha, TCellStyle &aEstilo) {
        const TField *campo = cdsCertificados->FindField(u"VENCIMENTO"_s);
        const QDate dia
            = QDate::fromString(cdsCertificados->RecordValue(aLinha, campo->Index()).toString(), u"dd/MM/yyyy"_s);
        if (!dia.isValid())
            return;
        const QDate hoje = ValidadeCertificado::doHoje();
        // Expired certificates are red; dates after today keep the grid's default colours.
        if (dia < hoje)
            aEstilo.Background = QColor(u"#FF8282"_s);
        else if (dia == hoje) {
            aEstilo.Background = QColor(Qt::darkYellow); // olive
            aEstilo.TextColor = QColor(Qt::white);
        }
    };

    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(g, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &aIndice) {
        // A double-click outside any row gives an invalid index and is ignored.
        if (aIndice.isValid())
            accept();
    });
}
