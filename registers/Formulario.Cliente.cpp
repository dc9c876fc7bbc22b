/*
 * Builds the customer edit form and the customer search screen. Small helpers bind each widget to
 * a dataset column; the main and delivery address groups are wired by one loop that differs only
 * by the "_ENTREGA" suffix. CEP and CNPJ look-ups fill the current record while a status label
 * shows progress, and the emitter list loads on the first show. The search screen adds a Duplicar
 * button column, which opens the edit form on a copy, and an XML import button.
 */
#include "Formulario.Cliente.h"

#include "ui_FormularioPadraoConsulta.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DataModule.Dados.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.ImportacaoXml.h"
#include "Helper.System.h"
#include "Quillon.Erro.h"
#include "Service.Cliente.h"
#include "Service.Consultas.h"

#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// A size of 0 leaves the edit's maximum length untouched.
void doLiga(
    TDBEdit *aEdit, TClientDataSet *aDts, const QString &aCampo, TEditCharCase aCaixa = ecUpperCase, int aTamanho = 0)
{
    aEdit->setDataSet(aDts);
    aEdit->setDataField(aCampo);
    aEdit->setCharCase(aCaixa);
    if (aTamanho > 0)
        aEdit->setMaxLength(aTamanho);
}

// Unless told otherwise, a checked box stores "S" and an unchecked one stores "N".
void doLiga(TDBCheckBox *aCheck, TClientDataSet *aDts, const QString &aCampo, const QString &aSim = u"S"_s,
    const QString &aNao = u"N"_s)
{
    aCheck->setValueChecked(aSim);
    aCheck->setValueUnchecked(aNao);
    aCheck->setDataSet(aDts);
    aCheck->setDataField(aCampo);
}

void doSoAceita(QLineEdit *aEdit, const QString &aPadrao)
{
    // The validator is parented to the edit, so it is freed along with it.
    aEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(aPadrao), aEdit));
}

// The fields of one address group: main or delivery.
struct TCamposEndereco
{
    QString Cep, Rua, Bairro, Municipio, Ibge, Uf;
};

TCamposEndereco CamposEndereco(bool aEntrega)
{
    const QString s = aEntrega ? u"_ENTREGA"_s : QString();
    // For the delivery group, e.g. "CEP_ENTREGA". Ibge maps to the CIDADE column, which holds the
    // municipality code.
    return { u"CEP"_s + s, u"ENDERECO"_s + s, u"BAIRRO"_s + s, u"MUNICIPIO"_s + s, u"CIDADE"_s + s, u"UF"_s + s };
}

// A municipality code as the integer column holds it; anything else leaves the column empty.
QVariant CodigoIbge(const QString &aTexto)
{
    bool ok = false;
    // " 1234567 " gives 1234567; an empty or non-numeric text fails and gives a null QVariant.
    const qint64 codigo = aTexto.trimmed().toLongLong(&ok);
    return ok ? QVariant(codigo) : QVariant();
}
} // namespace

TfrmClienteCadastro::TfrmClienteCadastro(TClientDataSet *aDts, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
    , cdsEmpresas(new TClientDataSet(this))
{
    setObjectName(u"frmClienteCadastro"_s);
    setTitulo(u"CLIENTE"_s);
    auto *layout = new QVBoxLayout(pnlCampos());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *campos = new QWidget(pnlCampos());
    m_campos.setupUi(campos);
    layout->addWidget(campos);
    cdsEmpresas->setObjectName(u"cdsEmpresas"_s);

    doLiga(m_campos.chkAtivo, aDts, u"ATIVO"_s);
    // Person type is stored as "J" when checked and "F" otherwise; consumer-final uses "1"/"0".
    doLiga(m_campos.chkPessoaJuridica, aDts, u"TIPO_PESSOA"_s, u"J"_s, u"F"_s);
    doLiga(m_campos.chkConsumidorFinal, aDts, u"CONSUMIDOR_FINAL"_s, u"1"_s, u"0"_s);
    doLiga(m_campos.chkCliente, aDts, u"CLIENTE"_s);
    doLiga(m_campos.chkFornecedor, aDts, u"FORNECEDOR"_s);
    doLiga(m_campos.chkContribuinte, aDts, u"CONTRIBUINTE"_s);

    doLiga(m_campos.edtNome, aDts, u"NOME"_s);
    // Digits, or the letters of an alphanumeric CNPJ; punctuation is never stored.
    doLiga(m_campos.edtCnpjCpf, aDts, u"CNPJ_CPF"_s, ecUpperCase, 14);
    doSoAceita(m_campos.edtCnpjCpf, u"[0-9A-Za-z]{0,14}"_s);
    doLiga(m_campos.edtIeRg, aDts, u"IE_RG"_s);
    doLiga(m_campos.edtFone, aDts, u"FONE"_s, ecNormal);
    doLiga(m_campos.edtEmail, aDts, u"EMAIL"_s, ecLowerCase);

    for (const bool entrega : { false, true }) {
        const QString s = entrega ? u"_ENTREGA"_s : QString();
        TDBEdit *cep = entrega ? m_campos.edtCepEntrega : m_campos.edtCep;
        TDBEdit *ibge = entrega ? m_campos.edtIbgeEntrega : m_campos.edtIbge;
        doLiga(cep, aDts, u"CEP"_s + s, ecUpperCase, 8);
        doSoAceita(cep, u"[0-9]{0,8}"_s);
        doLiga(entrega ? m_campos.edtEnderecoEntrega : m_campos.edtEndereco, aDts, u"ENDERECO"_s + s);
        doLiga(entrega ? m_campos.edtNumeroEntrega : m_campos.edtNumero, aDts, u"NUMERO"_s + s);
        doLiga(entrega ? m_campos.edtBairroEntrega : m_campos.edtBairro, aDts, u"BAIRRO"_s + s);
        doLiga(entrega ? m_campos.edtMunicipioEntrega : m_campos.edtMunicipio, aDts, u"MUNICIPIO"_s + s);
        // CIDADE holds the numeric code, so it keeps its case and takes at most seven digits.
        doLiga(ibge, aDts, u"CIDADE"_s + s, ecNormal, 7);
        doSoAceita(ibge, u"[0-9]{0,7}"_s);
        doLiga(entrega ? m_campos.edtUfEntrega : m_campos.edtUf, aDts, u"UF"_s + s, ecUpperCase, 2);
        doLiga(entrega ? m_campos.edtComplementoEntrega : m_campos.edtComplemento, aDts, u"COMPLEMENTO"_s + s);
        // entrega is captured by value, so each button looks up its own group.
        connect(entrega ? m_campos.btnConsultaCepEntrega : m_campos.btnConsultaCep, &QPushButton::clicked, this,
            [this, entrega] { doConsultaCep(entrega); });
    }
    doLiga(m_campos.edtCnpjCpfEntrega, aDts, u"CNPJ_CPF_ENTREGA"_s, ecUpperCase, 14);
    doSoAceita(m_campos.edtCnpjCpfEntrega, u"[0-9A-Za-z]{0,14}"_s);
    doLiga(m_campos.edtIeRgEntrega, aDts, u"IE_RG_ENTREGA"_s, ecUpperCase, 14);

    m_campos.cmbEmpresa->setKeyField(u"ID_EMPRESA"_s);
    m_campos.cmbEmpresa->setListField(u"RAZAO_SOCIAL"_s);
    // Kept disabled until showEvent enables it according to fHabilitaEmissor.
    m_campos.cmbEmpresa->setEnabled(false);

    connect(m_campos.chkPessoaJuridica, &QCheckBox::toggled, this, &TfrmClienteCadastro::doAjustaTipoPessoa);
    connect(m_campos.btnConsultaCnpj, &QPushButton::clicked, this, &TfrmClienteCadastro::doConsultaCnpj);
}

void TfrmClienteCadastro::showEvent(QShowEvent *aEvento)
{
    TfrmPadraoCadastro::showEvent(aEvento);
    // The emitter list is loaded only on the first show, since a dialog can be shown more than
    // once.
    if (m_mostrado)
        return;
    m_mostrado = true;
    try {
        TdmDados::doConsultaEmissores(*cdsEmpresas);
        m_campos.cmbEmpresa->setListSource(cdsEmpresas);
        // dmDados may be null; in that case no emitter is preselected.
        if (dmDados)
            m_campos.cmbEmpresa->setKeyValue(QVariant(dmDados->fIdEmpresaEmissora));
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
    m_campos.cmbEmpresa->setEnabled(fHabilitaEmissor);
    // Sets the labels for the record as loaded, whether or not the toggled signal fired.
    doAjustaTipoPessoa();
}

void TfrmClienteCadastro::doAjustaTipoPessoa()
{
    const bool juridica = m_campos.chkPessoaJuridica->isChecked();
    m_campos.lblDocumento->setText(juridica ? u"CNPJ"_s : u"CPF"_s);
    m_campos.lblInscricao->setText(juridica ? u"Inscrição Estadual"_s : u"RG"_s);
}

void TfrmClienteCadastro::doStatus(const QString &aTexto)
{
    m_campos.lblStatus->setText(aTexto);
    // The look-ups block this thread: the text must be on screen before they start.
    m_campos.lblStatus->repaint();
}

void TfrmClienteCadastro::doGravar()
{
    TClientDataSet &cds = *dts();
    TServiceCliente::doValidar(cds);
    // Only a warning: the record is still saved.
    if (TServiceCliente::IsContribuinteSemInscricao(cds))
        TfrmWindowsAlert::doExibeDialogDanger(
            u"ALERTA"_s, u"Cliente contribuinte de ICMS faltando Inscrição Estadual !"_s, this);
    const QVariant empresa = m_campos.cmbEmpresa->KeyValue();
    // An empty combo or a non-positive key falls back to the data module's emitter; with no
    // dataModule the ID stays 0.
    qint64 idEmpresa = empresa.isNull() ? 0 : empresa.toLongLong();
    if (idEmpresa <= 0 && dmDados)
        idEmpresa = dmDados->fIdEmpresaEmissora;
    TServiceCliente::doGravar(cds, idEmpresa);
}

void TfrmClienteCadastro::doConsultaCep(bool aEntrega)
{
    const TCamposEndereco campos = CamposEndereco(aEntrega);
    try {
        TClientDataSet &cds = *dts();
        cds.doAtualizaRegistro();
        QString cep;
        // Keeps only the digits, so "01310-100" becomes eight digits, while "1310-100" has seven
        // and throws below.
        for (const QChar c : cds.FieldByName(campos.Cep).AsString())
            if (c.isDigit())
                cep += c;
        if (cep.length() != 8)
            throw EQuillon(u"CEP deve possuir 8 dígitos !"_s);
        // Both checks run before the status text, so a rejected request never shows "Consultando".
        if (!THelperSystem::IsPossuiInternet())
            throw EQuillon(u"Não existe conexão com a Internet !"_s);
        doStatus(u"Consultando CEP ..."_s);
        const TEndereco endereco = TServiceConsultas::DoConsultaCEP(cep);
        // An address that was not found leaves the fields unchanged without a message.
        if (endereco.EnderecoOK) {
            cds.FieldByName(campos.Rua).setAsString(endereco.Logradouro.toUpper());
            cds.FieldByName(campos.Bairro).setAsString(endereco.Bairro.toUpper());
            cds.FieldByName(campos.Municipio).setAsString(endereco.Municipio.toUpper());
            cds.FieldByName(campos.Uf).setAsString(endereco.UF.toUpper());
            // A code that is not numeric clears CIDADE.
            cds.FieldByName(campos.Ibge).setValue(CodigoIbge(endereco.CodigoIBGE));
        }
        // The status is cleared on both the success path and the error path.
        doStatus(QString());
    } catch (const EQuillon &e) {
        doStatus(QString());
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

void TfrmClienteCadastro::doConsultaCnpj()
{
    try {
        TClientDataSet &cds = *dts();
        cds.doAtualizaRegistro();
        doStatus(u"Consultando dados ..."_s);
        const auto empresa = TServiceConsultas::doRequestCNPJ(cds.FieldByName(u"CNPJ_CPF"_s).AsString(), false);
        doStatus(u"Lendo dados ..."_s);
        // An empty result leaves the record as it was.
        if (empresa) {
            cds.FieldByName(u"NOME"_s).setAsString(empresa->FRazaoSocial.toUpper());
            cds.FieldByName(u"IE_RG"_s).setAsString(empresa->FInscricaoEstadual.toUpper());
            cds.FieldByName(u"ENDERECO"_s).setAsString(empresa->FRua.toUpper());
            cds.FieldByName(u"BAIRRO"_s).setAsString(empresa->FBairro.toUpper());
            cds.FieldByName(u"NUMERO"_s).setAsString(empresa->FNumero.toUpper());
            cds.FieldByName(u"CEP"_s).setAsString(THelperSystem::doLimparString(empresa->FCEP));
            cds.FieldByName(u"MUNICIPIO"_s).setAsString(empresa->FCidade.toUpper());
            cds.FieldByName(u"CIDADE"_s).setValue(CodigoIbge(empresa->FIBGE));
            cds.FieldByName(u"UF"_s).setAsString(empresa->FUF.toUpper());
            cds.FieldByName(u"COMPLEMENTO"_s).setAsString(empresa->FComplemento.toUpper());
        }
        doStatus(QString());
    } catch (const EQuillon &e) {
        doStatus(QString());
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

TfrmClientesConsulta::TfrmClientesConsulta(QWidget *parent)
    : TfrmPadraoConsulta(parent)
    , m_btnImportarXml(TImportacaoXmlTela::doCriaBotao(this, ui->layoutTitulo, ui->btnAtualizar))
{
    setObjectName(u"frmClientesConsulta"_s);
    setTitulo(u"CADASTRO - CLIENTES"_s);
    setDica(u"DIGITE O CNPJ, RAZÃO SOCIAL OU E-MAIL"_s);
    // This name is the one matched in the buttonColumnClicked handler below.
    Grid()->AddButtonColumn(u"Duplicar"_s, u"Duplicar"_s, style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    Grid()->AddColumn(u"ID_PESSOA"_s, u"Código"_s, u"000000"_s, 80);
    Grid()->AddColumn(u"CNPJ_CPF"_s, u"CNPJ"_s, QString(), 150);
    Grid()->AddColumn(u"NOME"_s, u"Razão Social"_s, QString(), 380);
    Grid()->AddColumn(u"IE_RG"_s, u"Inscrição Estadual"_s, QString(), 150);

    connect(m_btnImportarXml, &QPushButton::clicked, this, &TfrmClientesConsulta::doImportarXml);
    // Connected after the framework's own handler, which has already moved to the clicked row.
    connect(Grid(), &TDBGrid::buttonColumnClicked, this, [this](const QString &aNome, int) {
        if (aNome == u"Duplicar"_s)
            doDuplicar();
    });
}

void TfrmClientesConsulta::doPesquisarRegistro(const QString &aTermo)
{
    TServiceCliente::doConsultarClientes(aTermo, *cdsRegistro);
}

void TfrmClientesConsulta::doExcluirRegistro()
{
    TServiceCliente::doExcluir(cdsRegistro->FieldByName(u"ID_PESSOA"_s).AsLargeInt());
}

TfrmPadraoCadastro *TfrmClientesConsulta::doCriaCadastro()
{
    return new TfrmClienteCadastro(cdsRegistro, this);
}

void TfrmClientesConsulta::doNovoRegistro()
{
    TServiceCliente::doNovoRegistro(*cdsRegistro);
}

void TfrmClientesConsulta::doDuplicar()
{
    // Does nothing unless a non-empty dataset is browsing, so a row being edited is never
    // duplicated.
    if (!cdsRegistro->Active() || cdsRegistro->IsEmpty() || cdsRegistro->State() != dsBrowse)
        return;
    const QString nome = cdsRegistro->FieldByName(u"NOME"_s).AsString();
    if (TfrmWindowsAlert::doExibeConfirmation(u"CONFIRMAÇÃO"_s, u"Deseja DUPLICAR o Cliente \"%1\" ?"_s.arg(nome), this)
        != TfrmWindowsAlert::RESULTADO_SIM)
        return;
    try {
        TServiceCliente::doDuplicar(cdsRegistro->FieldByName(u"ID_PESSOA"_s).AsLargeInt(), *cdsRegistro);
    } catch (const std::exception &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), this);
        return;
    }
    auto cadastro = std::make_unique<TfrmClienteCadastro>(cdsRegistro, this);
    // Lets the user choose the emitter for the copy.
    cadastro->fHabilitaEmissor = true;
    const bool gravado = cadastro->exec() == QDialog::Accepted;
    // The form is destroyed before Cancel, so its bound controls are gone when the dataset is
    // changed.
    cadastro.reset();
    // Discards whatever the form did not save.
    cdsRegistro->Cancel();
    // The list is refreshed when the form was accepted or the dataset still holds changes.
    if (gravado || cdsRegistro->ChangeCount() > 0)
        doPesquisar();
}

void TfrmClientesConsulta::doImportarXml()
{
    // The list is refreshed only when the import reports success.
    if (TImportacaoXmlTela::doExecutar(this, u"clientes"_s, &TServiceImportacaoXml::doImportarClientes))
        doPesquisar();
}
