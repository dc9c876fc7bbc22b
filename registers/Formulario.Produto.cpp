/*
 * Edit dialog and browse screen of the product register. The dialog binds its generated controls
 * to the row from properties set in the layout file. It fills the fiscal lookups and the issuer
 * list once, on its first show. On save it writes the combo choices and the issuer into the row
 * and hands the row to the product service. The browse screen supplies the service calls the base
 * screen asks for, plus a Duplicar grid button and an XML import button.
 */
#include "Formulario.Produto.h"

#include "ui_FormularioPadraoConsulta.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DataModule.Dados.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.ImportacaoXml.h"
#include "Quillon.Erro.h"
#include "Service.Produto.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// The names of the two ICMS modalities, in the order of their stored positions.
const QStringList MODALIDADES_ICMS
    = { u"dbiMargemValorAgregado"_s, u"dbiPauta"_s, u"dbiPrecoTabelado"_s, u"dbiValorOperacao"_s, u"dbiNenhum"_s };
// The ICMS ST counterpart: the combo is filled in this order, so a stored MODALIDADE_ICMS_ST is an
// index into these seven names.
const QStringList MODALIDADES_ICMS_ST = { u"dbisPrecoTabelado"_s, u"dbisListaNegativa"_s, u"dbisListaPositiva"_s,
    u"dbisListaNeutra"_s, u"dbisMargemValorAgregado"_s, u"dbisPauta"_s, u"dbisValordaOperacao"_s };
// Used when the stored position is null or out of range: 3 selects dbiValorOperacao in the
// five-name list.
const int MODALIDADE_ICMS_NOVO = 3;
// Likewise, 6 selects dbisValordaOperacao, the last of the seven ST names.
const int MODALIDADE_ICMS_ST_NOVO = 6;

void doLigaLookup(TDBLookupComboBox *aCombo, TClientDataSet *aLista, const QString &aChave, const QString &aTexto)
{
    aCombo->setKeyField(aChave);
    aCombo->setListField(aTexto);
    aCombo->setListSource(aLista);
}

// The stored position, or aPadrao for a null or out-of-range one.
int Posicao(TClientDataSet &aCDS, const QString &aCampo, int aQuantidade, int aPadrao)
{
    const TField &campo = aCDS.FieldByName(aCampo);
    if (campo.IsNull())
        return aPadrao;
    const int posicao = campo.AsInteger();
    // Example with aQuantidade 5 and aPadrao 3: a stored 2 gives 2, while a stored 5 or -1 gives
    // 3.
    return posicao >= 0 && posicao < aQuantidade ? posicao : aPadrao;
}
} // namespace

TfrmProdutoCadastro::TfrmProdutoCadastro(TClientDataSet *aDts, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
    , cdsEmpresas(new TClientDataSet(this))
{
    setObjectName(u"frmProdutoCadastro"_s);
    setTitulo(u"PRODUTO"_s);
    auto *layout = new QVBoxLayout(pnlCampos());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *campos = new QWidget(pnlCampos());
    m_campos.setupUi(campos);
    layout->addWidget(campos);
    cdsEmpresas->setObjectName(u"cdsEmpresas"_s);

    // Each control names its column, length, letter case and display format in the form's layout file.
    for (TDBEdit *edit : campos->findChildren<TDBEdit *>()) {
        edit->setDataSet(aDts);
        edit->setDataField(edit->property("campo").toString());
        edit->setCharCase(edit->property("maiusculas").toBool() ? ecUpperCase : ecNormal);
        if (const int tamanho = edit->property("tamanho").toInt(); tamanho > 0)
            edit->setMaxLength(tamanho);
        if (auto *numero = qobject_cast<TDBNumericEdit *>(edit))
            numero->setDisplayFormat(edit->property("formato").toString());
    }
    // These fields accept digits only; the empty string also matches, so a field can be cleared.
    for (TDBEdit *edit : { m_campos.edtNcm, m_campos.edtCest, m_campos.edtCnpjFabricante, m_campos.edtVendaDentro,
             m_campos.edtVendaFora, m_campos.edtDevolDentro, m_campos.edtDevolFora, m_campos.edtIpiSeloQt })
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), edit));
    for (TDBLookupComboBox *combo : campos->findChildren<TDBLookupComboBox *>()) {
        const QString campo = combo->property("campo").toString();
        if (campo.isEmpty())
            continue;
        combo->setDataSet(aDts);
        combo->setDataField(campo);
    }
    m_campos.memInfoProduto->setDataSet(aDts);
    m_campos.memInfoProduto->setDataField(u"INFO_PRODUTO"_s);
    m_campos.memInfoProduto->setCharCase(ecUpperCase);

    m_campos.cmbEscalaRelevante->addItems({ u"NENHUM"_s, u"SIM"_s, u"NAO"_s });
    // activated fires only on a user choice, so setting the index in showEvent does not write the
    // field; doGravar writes it again in any case.
    connect(m_campos.cmbEscalaRelevante, &QComboBox::activated, this, [this](int) {
        dts()->FieldByName(u"ESCALA_RELEVANTE"_s).setAsString(m_campos.cmbEscalaRelevante->currentText());
    });
    // The issuer combo gets its list in showEvent and stays disabled unless fHabilitaEmissor is
    // set before the first show.
    m_campos.cmbEmpresa->setKeyField(u"ID_EMPRESA"_s);
    m_campos.cmbEmpresa->setListField(u"RAZAO_SOCIAL"_s);
    m_campos.cmbEmpresa->setEnabled(false);
}

void TfrmProdutoCadastro::showEvent(QShowEvent *aEvento)
{
    // The base handler runs on every show; the loading below runs only on the first, guarded by
    // m_mostrado.
    TfrmPadraoCadastro::showEvent(aEvento);
    if (m_mostrado)
        return;
    m_mostrado = true;
    TClientDataSet &cds = *dts();
    m_campos.cmbModalidadeIcms->clear();
    m_campos.cmbModalidadeIcms->addItems(MODALIDADES_ICMS);
    m_campos.cmbModalidadeIcmsSt->clear();
    m_campos.cmbModalidadeIcmsSt->addItems(MODALIDADES_ICMS_ST);
    m_campos.pgcProduto->setCurrentWidget(m_campos.tabIcms);
    // The two loads are separate try blocks: a failure in the fiscal codes still lets the issuer
    // list load, and each failure shows its own ERRO dialog.
    try {
        if (dmDados) {
            dmDados->doCarregaCodigosFiscais();
            doLigaLookup(m_campos.cmbUnd, dmDados->cdsUnidade, u"ID_UNIDADE"_s, u"UNIDADE"_s);
            doLigaLookup(m_campos.cmbUndTributavel, dmDados->cdsUnidadeTributavel, u"ID_UNIDADE"_s, u"UNIDADE"_s);
            doLigaLookup(m_campos.cmbOrigem, dmDados->cdsOrigem, u"ID_ORIGEM"_s, u"ROTULO"_s);
            doLigaLookup(m_campos.cmbCst, dmDados->cdsCstCsosn, u"ID_CST"_s, u"ROTULO"_s);
            doLigaLookup(m_campos.cmbPis, dmDados->cdsPis, u"ID_CSTPIS"_s, u"ROTULO"_s);
            doLigaLookup(m_campos.cmbCofins, dmDados->cdsCofins, u"ID_CSTCOFINS"_s, u"ROTULO"_s);
            doLigaLookup(m_campos.cmbIpi, dmDados->cdsIpi, u"ID_CSTIPI"_s, u"ROTULO"_s);
        }
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
    try {
        TdmDados::doConsultaEmissores(*cdsEmpresas);
        m_campos.cmbEmpresa->setListSource(cdsEmpresas);
        if (dmDados)
            m_campos.cmbEmpresa->setKeyValue(QVariant(dmDados->fIdEmpresaEmissora));
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
    // Runs even when a load failed, so a duplicate still gets an enabled issuer combo.
    m_campos.cmbEmpresa->setEnabled(fHabilitaEmissor);

    const bool novo = cds.State() == dsInsert;
    // A new row carries 3 and 6 from its defaults; a duplicate keeps the modalities of its original.
    m_campos.cmbModalidadeIcms->setCurrentIndex(
        Posicao(cds, u"MODALIDADE_ICMS"_s, int(MODALIDADES_ICMS.size()), MODALIDADE_ICMS_NOVO));
    m_campos.cmbModalidadeIcmsSt->setCurrentIndex(
        Posicao(cds, u"MODALIDADE_ICMS_ST"_s, int(MODALIDADES_ICMS_ST.size()), MODALIDADE_ICMS_ST_NOVO));
    // findText gives -1 for an empty or unknown stored text, which shows NENHUM at index 0. NENHUM
    // is written back only for a new row, so an edited row keeps its stored text until it is
    // saved.
    const int escala = m_campos.cmbEscalaRelevante->findText(cds.FieldByName(u"ESCALA_RELEVANTE"_s).AsString());
    m_campos.cmbEscalaRelevante->setCurrentIndex(escala < 0 ? 0 : escala);
    if (escala < 0 && novo)
        cds.FieldByName(u"ESCALA_RELEVANTE"_s).setAsString(m_campos.cmbEscalaRelevante->currentText());
    m_campos.edtDescricao->setFocus();
}

// Copies the choices of the combos that are not bound to the row before the service saves it: each
// modality as its combo index, the escala as its text.
void TfrmProdutoCadastro::doGravar()
{
    TClientDataSet &cds = *dts();
    cds.FieldByName(u"ESCALA_RELEVANTE"_s).setAsString(m_campos.cmbEscalaRelevante->currentText());
    cds.FieldByName(u"MODALIDADE_ICMS"_s).setAsInteger(m_campos.cmbModalidadeIcms->currentIndex());
    cds.FieldByName(u"MODALIDADE_ICMS_ST"_s).setAsInteger(m_campos.cmbModalidadeIcmsSt->currentIndex());
    const QVariant empresa = m_campos.cmbEmpresa->KeyValue();
    // A null or non-positive issuer falls back to the working issuer. Example: a key of 0 with
    // fIdEmpresaEmissora 2 saves with 2. Without the data module the value stays as read.
    qint64 idEmpresa = empresa.isNull() ? 0 : empresa.toLongLong();
    if (idEmpresa <= 0 && dmDados)
        idEmpresa = dmDados->fIdEmpresaEmissora;
    TServiceProduto::doGravar(cds, idEmpresa);
}

// The import button is created by the XML import helper inside the title layout, next to the
// ATUALIZAR button.
TfrmProdutoConsulta::TfrmProdutoConsulta(QWidget *parent)
    : TfrmPadraoConsulta(parent)
    , m_btnImportarXml(TImportacaoXmlTela::doCriaBotao(this, ui->layoutTitulo, ui->btnAtualizar))
{
    setObjectName(u"frmProdutoConsulta"_s);
    setTitulo(u"CADASTRO - PRODUTOS"_s);
    setDica(u"DIGITE O CÓDIGO, DESCRIÇÃO OU CÓDIGO DE BARRAS DO PRODUTO"_s);
    // The Duplicar column is added ahead of the data columns; its name is what the handler below
    // compares.
    Grid()->AddButtonColumn(u"Duplicar"_s, u"Duplicar"_s, style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    Grid()->AddColumn(u"ID_PRODUTO"_s, u"ID Produto"_s, u"000000"_s, 80);
    Grid()->AddColumn(u"CODIGO"_s, u"Cód. Interno"_s, QString(), 110);
    Grid()->AddColumn(u"DESCRICAO"_s, u"Descrição"_s, QString(), 340);
    Grid()->AddColumn(u"UND"_s, u"UND"_s, QString(), 60);
    Grid()->AddColumn(u"NCM"_s, u"NCM"_s, QString(), 90);
    Grid()->AddColumn(u"VENDA_CFOP_DENTRO"_s, u"CFOP Venda"_s, QString(), 90);
    Grid()->AddColumn(u"CST"_s, u"CST/CSOSN"_s, QString(), 90);
    Grid()->AddColumn(u"ID_CSTPIS"_s, u"PIS"_s, QString(), 60);
    Grid()->AddColumn(u"ID_CSTCOFINS"_s, u"COFINS"_s, QString(), 70);

    connect(m_btnImportarXml, &QPushButton::clicked, this, &TfrmProdutoConsulta::doImportarXml);
    // Connected after the framework's own handler, which has already moved to the clicked row.
    connect(Grid(), &TDBGrid::buttonColumnClicked, this, [this](const QString &aNome, int) {
        if (aNome == u"Duplicar"_s)
            doDuplicar();
    });
}

void TfrmProdutoConsulta::doPesquisarRegistro(const QString &aTermo)
{
    TServiceProduto::doConsultar(aTermo, *cdsRegistro);
}

void TfrmProdutoConsulta::doExcluirRegistro()
{
    TServiceProduto::doExcluir(cdsRegistro->FieldByName(u"ID_PRODUTO"_s).AsLargeInt());
}

TfrmPadraoCadastro *TfrmProdutoConsulta::doCriaCadastro()
{
    return new TfrmProdutoCadastro(cdsRegistro, this);
}

void TfrmProdutoConsulta::doNovoRegistro()
{
    TServiceProduto::doNovoRegistro(*cdsRegistro);
}

void TfrmProdutoConsulta::doMostraErroPesquisa(const QString &aMensagem)
{
    // Search errors show as a plain information box instead of the base's danger dialog.
    QMessageBox::information(this, QApplication::applicationName(), aMensagem);
}

void TfrmProdutoConsulta::doDuplicar()
{
    // Needs an open, non-empty set in browse state, so a row already being edited is never
    // duplicated.
    if (!cdsRegistro->Active() || cdsRegistro->IsEmpty() || cdsRegistro->State() != dsBrowse)
        return;
    const QString descricao = cdsRegistro->FieldByName(u"DESCRICAO"_s).AsString();
    if (TfrmWindowsAlert::doExibeConfirmation(
            u"CONFIRMAÇÃO"_s, u"Deseja DUPLICAR o Produto \"%1\" ?"_s.arg(descricao), this)
        != TfrmWindowsAlert::RESULTADO_SIM)
        return;
    try {
        // The service builds the copy in cdsRegistro from the selected ID; if it throws, the error
        // is shown and no dialog opens.
        TServiceProduto::doDuplicar(cdsRegistro->FieldByName(u"ID_PRODUTO"_s).AsLargeInt(), *cdsRegistro);
    } catch (const std::exception &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), this);
        return;
    }
    auto cadastro = std::make_unique<TfrmProdutoCadastro>(cdsRegistro, this);
    // A duplicate may move to another issuer, so its issuer combo is enabled.
    cadastro->fHabilitaEmissor = true;
    const bool gravado = cadastro->exec() == QDialog::Accepted;
    // The dialog is destroyed before Cancel, which drops any row left unsaved. The list is
    // searched again when the dialog saved or when changes remain logged.
    cadastro.reset();
    cdsRegistro->Cancel();
    if (gravado || cdsRegistro->ChangeCount() > 0)
        doPesquisar();
}

void TfrmProdutoConsulta::doImportarXml()
{
    // Refreshes only when the import reports success.
    if (TImportacaoXmlTela::doExecutar(this, u"produtos"_s, &TServiceImportacaoXml::doImportarProdutos))
        doPesquisar();
}
