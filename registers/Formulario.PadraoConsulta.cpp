#include "Formulario.PadraoConsulta.h"

#include "ui_FormularioPadraoConsulta.h"

#include "ClientDataSet.h"
#include "DBGrid.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.PadraoCadastro.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"

#include <QStyle>

using namespace Qt::Literals::StringLiterals;

namespace {
// Upper case as the user types, without moving the cursor.
void doMaiusculas(QLineEdit *aEdit)
{
    QObject::connect(aEdit, &QLineEdit::textEdited, aEdit, [aEdit](const QString &aTexto) {
        const QString maiusculo = aTexto.toUpper();
        if (maiusculo != aTexto) {
            const int cursor = aEdit->cursorPosition();
            aEdit->setText(maiusculo);
            aEdit->setCursorPosition(cursor);
        }
    });
}
} // namespace

TfrmPadraoConsulta::TfrmPadraoConsulta(QWidget *parent)
    : QWidget(parent)
    , cdsRegistro(new TClientDataSet(this))
    , ui(std::make_unique<Ui::TfrmPadraoConsulta>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::FramelessWindowHint);
    cdsRegistro->setObjectName(u"cdsRegistro"_s);
    ui->edtPesquisa->setMaxLength(TServiceCadastro::TAMANHO_MAXIMO_TERMO);
    doMaiusculas(ui->edtPesquisa);
    ui->imgPesquisa->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(18, 18));
    ui->btnAtualizar->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ui->sSpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    ui->sSpeedButton3->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    ui->cxGrid1->setDataSet(cdsRegistro);
    ui->cxGrid1->setEmptyText(u"Não existem registros"_s);
    ui->cxGrid1->setAlternateShading(true);
    ui->cxGrid1->AddButtonColumn(u"Editar"_s, u"Editar"_s, style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->cxGrid1->AddButtonColumn(u"Excluir"_s, u"Excluir"_s, style()->standardIcon(QStyle::SP_TrashIcon));

    connect(ui->edtPesquisa, &QLineEdit::textChanged, this, &TfrmPadraoConsulta::doPesquisar);
    connect(ui->btnAtualizar, &QPushButton::clicked, this, &TfrmPadraoConsulta::doPesquisar);
    connect(ui->sSpeedButton1, &QPushButton::clicked, this, &TfrmPadraoConsulta::doIncluir);
    connect(ui->sSpeedButton3, &QPushButton::clicked, this, &TfrmPadraoConsulta::doFechar);
    connect(ui->cxGrid1, &TDBGrid::buttonColumnClicked, this, &TfrmPadraoConsulta::aoClicarBotao);
}

TfrmPadraoConsulta::~TfrmPadraoConsulta() = default;

TDBGrid *TfrmPadraoConsulta::Grid() const
{
    return ui->cxGrid1;
}

QLineEdit *TfrmPadraoConsulta::edtPesquisa() const
{
    return ui->edtPesquisa;
}

QPushButton *TfrmPadraoConsulta::btnAtualizar() const
{
    return ui->btnAtualizar;
}

void TfrmPadraoConsulta::setTitulo(const QString &aTitulo)
{
    ui->lblTitulo->setText(aTitulo);
}

void TfrmPadraoConsulta::setDica(const QString &aDica)
{
    ui->edtPesquisa->setPlaceholderText(aDica);
}

void TfrmPadraoConsulta::showEvent(QShowEvent *aEvento)
{
    QWidget::showEvent(aEvento);
    if (!m_mostrado) {
        m_mostrado = true;
        doPesquisar();
    }
}

void TfrmPadraoConsulta::doMostraErroPesquisa(const QString &aMensagem)
{
    TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, aMensagem, this);
}

void TfrmPadraoConsulta::doPesquisar()
{
    // A row still open in an edit window is not thrown away by a search.
    if (cdsRegistro->State() == dsInsert || cdsRegistro->State() == dsEdit)
        return;
    // A failing statement leaves the table untouched, so the grid keeps its rows.
    try {
        doPesquisarRegistro(ui->edtPesquisa->text());
    } catch (const EQuillon &e) {
        doMostraErroPesquisa(e.mensagem());
    }
}

void TfrmPadraoConsulta::doAbreCadastro(bool aNovo)
{
    try {
        if (aNovo) {
            cdsRegistro->Append();
            doNovoRegistro();
        } else {
            if (cdsRegistro->IsEmpty())
                return;
            cdsRegistro->Edit();
        }
    } catch (const std::exception &e) {
        if (cdsRegistro->State() == dsInsert || cdsRegistro->State() == dsEdit)
            cdsRegistro->Cancel();
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), this);
        return;
    }
    // Created after the row changed state: the edit window reads whether the row is new.
    std::unique_ptr<TfrmPadraoCadastro> cadastro(doCriaCadastro());
    const bool gravado = cadastro->exec() == QDialog::Accepted;
    cadastro.reset();
    cdsRegistro->Cancel();
    // Saved: the search shows the row as stored. Not saved: the grid must show what the database
    // holds, so anything the table kept that was not read from it sends it back there.
    if (gravado || cdsRegistro->ChangeCount() > 0)
        doPesquisar();
}

void TfrmPadraoConsulta::doIncluir()
{
    doAbreCadastro(true);
}

void TfrmPadraoConsulta::doEditar()
{
    doAbreCadastro(false);
}

void TfrmPadraoConsulta::doExcluir()
{
    if (!cdsRegistro->Active() || cdsRegistro->IsEmpty())
        return;
    // The key of a row that was not read from the database (or was changed since) may name another
    // row there: such a row is never the target of a DELETE.
    if (cdsRegistro->State() != dsBrowse || cdsRegistro->UpdateStatus() != usUnmodified) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, u"Esse registro não está gravado no banco de dados !"_s, this);
        doPesquisar();
        return;
    }
    if (!IsExclusaoPermitida())
        return;
    if (TfrmWindowsAlert::doExibeConfirmationDanger(u"CONFIRMAÇÃO"_s, u"Deseja Excluir esse Registro ?"_s, this)
        != TfrmWindowsAlert::RESULTADO_SIM)
        return;
    try {
        doExcluirRegistro();
        cdsRegistro->Delete();
        cdsRegistro->MergeChangeLog();
    } catch (const std::exception &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), this);
    }
}

void TfrmPadraoConsulta::doFechar()
{
    Q_EMIT fecharSolicitado(objectName());
}

void TfrmPadraoConsulta::aoClicarBotao(const QString &aNome, int aLinha)
{
    if (aLinha >= 0 && aLinha < cdsRegistro->RecordCount())
        cdsRegistro->setRecNo(aLinha + 1);
    if (aNome == u"Editar"_s)
        doEditar();
    else if (aNome == u"Excluir"_s)
        doExcluir();
}
