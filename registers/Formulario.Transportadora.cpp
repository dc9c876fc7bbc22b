/*
 * Edit dialog and browse screen of the carrier register. The dialog binds its edits to the row by
 * hand and saves through the carrier service. It offers CNPJ and CEP look-ups that fill the row
 * from external services while a status label shows progress. The city combo stores an IBGE code,
 * which both look-ups set through doDefineCidade. The browse screen supplies the search, delete
 * and dialog-creation calls the base screen asks for.
 */
#include "Formulario.Transportadora.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DataModule.Dados.h"
#include "Dialog.WindowsAlert.h"
#include "Helper.System.h"
#include "Quillon.Erro.h"
#include "Service.Consultas.h"
#include "Service.Transportadora.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmTransportadoraCadastro::TfrmTransportadoraCadastro(TClientDataSet *aDts, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
{
    setObjectName(u"frmTransportadoraCadastro"_s);
    setTitulo(u"TRANSPORTADORA"_s);
    resize(760, 430);
    auto *layout = new QVBoxLayout(pnlCampos());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *campos = new QWidget(pnlCampos());
    m_campos.setupUi(campos);
    layout->addWidget(campos);

    // Binds one edit to a column of aDts with the given letter case.
    const auto liga = [aDts](TDBEdit *aEdit, const QString &aCampo, TEditCharCase aCaixa) {
        aEdit->setDataSet(aDts);
        aEdit->setDataField(aCampo);
        aEdit->setCharCase(aCaixa);
    };
    liga(m_campos.edtRazaoSocial, u"RAZAO_SOCIAL"_s, ecUpperCase);
    // Upper case: the letters of an alphanumeric CNPJ are capitals.
    liga(m_campos.edtCnpj, u"CNPJ_CPF"_s, ecUpperCase);
    m_campos.edtCnpj->setMaxLength(14);
    // Up to 14 letters or digits; the {0,14} form accepts a partially typed value.
    m_campos.edtCnpj->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9A-Za-z]{0,14}"_s), this));
    liga(m_campos.edtIe, u"IE_RG"_s, ecUpperCase);
    liga(m_campos.edtFone, u"FONE"_s, ecUpperCase);
    liga(m_campos.edtCep, u"CEP"_s, ecNormal);
    m_campos.edtCep->setMaxLength(8);
    // Eight digits at most; doConsultaCep requires exactly eight before it looks anything up.
    m_campos.edtCep->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,8}"_s), this));
    liga(m_campos.edtRua, u"ENDERECO"_s, ecUpperCase);
    liga(m_campos.edtNumero, u"NUMERO"_s, ecUpperCase);
    liga(m_campos.edtBairro, u"BAIRRO"_s, ecUpperCase);
    liga(m_campos.edtComplemento, u"COMPLEMENTO"_s, ecUpperCase);
    liga(m_campos.edtEmail, u"EMAIL"_s, ecLowerCase);

    // The combo lists city names but stores COD_IBGE into CIDADE; without the data module it has
    // no list.
    m_campos.cmbCidade->setKeyField(u"COD_IBGE"_s);
    m_campos.cmbCidade->setListField(u"DESCRICAO"_s);
    if (dmDados)
        m_campos.cmbCidade->setListSource(dmDados->cdsCidade);
    m_campos.cmbCidade->setDataSet(aDts);
    m_campos.cmbCidade->setDataField(u"CIDADE"_s);

    m_campos.btnConsultaCnpj->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_campos.btnConsultaCep->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    connect(m_campos.btnConsultaCnpj, &QToolButton::clicked, this, &TfrmTransportadoraCadastro::doConsultaCnpj);
    connect(m_campos.btnConsultaCep, &QToolButton::clicked, this, &TfrmTransportadoraCadastro::doConsultaCep);
}

void TfrmTransportadoraCadastro::showEvent(QShowEvent *aEvento)
{
    TfrmPadraoCadastro::showEvent(aEvento);
    // When the data module is missing, m_mostrado stays false, so the load is tried again on the
    // next show.
    if (m_mostrado || !dmDados)
        return;
    m_mostrado = true;
    // Every municipality: carriers are not tied to the issuer's state.
    try {
        dmDados->doFiltraCidade(QString());
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

void TfrmTransportadoraCadastro::doGravar()
{
    TServiceTransportadora::doGravar(*dts());
}

void TfrmTransportadoraCadastro::doStatus(const QString &aTexto)
{
    m_campos.lblStatus->setText(aTexto);
    // The look-ups block this thread: the text must be on screen before they start.
    m_campos.lblStatus->repaint();
}

void TfrmTransportadoraCadastro::doDefineCidade(const QString &aCodigoIbge)
{
    bool ok = false;
    // The trimmed text is parsed as an integer, and anything unparsable becomes 0. Example: " 42 "
    // gives 42, and an empty code gives 0.
    const int codigo = aCodigoIbge.trimmed().toInt(&ok);
    // The combo and the row field are both set to the same code.
    m_campos.cmbCidade->setKeyValue(QVariant(ok ? codigo : 0));
    dts()->FieldByName(u"CIDADE"_s).setAsInteger(ok ? codigo : 0);
}

void TfrmTransportadoraCadastro::doConsultaCep()
{
    TClientDataSet &cds = *dts();
    try {
        cds.doAtualizaRegistro();
        QString cep;
        // Only digits count: "12.345-678" gives "12345678", which passes the length check; any
        // other count of digits is refused.
        for (const QChar c : cds.FieldByName(u"CEP"_s).AsString()) {
            if (c.isDigit())
                cep += c;
        }
        if (cep.length() != 8)
            throw EQuillon(u"CEP deve possuir 8 dígitos !"_s);
        // The Internet check comes before the status text appears, so a refusal shows only the
        // error dialog.
        if (!THelperSystem::IsPossuiInternet())
            throw EQuillon(u"Não existe conexão com a Internet !"_s);
        doStatus(u"Consultando CEP ..."_s);
        const TEndereco endereco = TServiceConsultas::DoConsultaCEP(cep);
        // An address the service does not mark as found changes nothing and shows no message.
        if (endereco.EnderecoOK) {
            // The row is put into edit state only if it is browsing; an insert or edit already
            // open is kept.
            if (cds.State() == dsBrowse)
                cds.Edit();
            cds.FieldByName(u"ENDERECO"_s).setAsString(endereco.Logradouro.toUpper());
            cds.FieldByName(u"BAIRRO"_s).setAsString(endereco.Bairro.toUpper());
            doDefineCidade(endereco.CodigoIBGE);
        }
        // The status is cleared both on success and in the EQuillon handler.
        doStatus(QString());
    } catch (const EQuillon &e) {
        doStatus(QString());
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

void TfrmTransportadoraCadastro::doConsultaCnpj()
{
    TClientDataSet &cds = *dts();
    try {
        cds.doAtualizaRegistro();
        doStatus(u"Consultando dados ..."_s);
        const auto empresa = TServiceConsultas::doRequestCNPJ(cds.FieldByName(u"CNPJ_CPF"_s).AsString(), false);
        doStatus(u"Lendo dados ..."_s);
        // A null result leaves the row untouched; otherwise each listed column is overwritten,
        // even ones the user already filled.
        if (empresa) {
            if (cds.State() == dsBrowse)
                cds.Edit();
            const auto define
                = [&cds](const QString &aCampo, const QString &aValor) { cds.FieldByName(aCampo).setAsString(aValor); };
            define(u"RAZAO_SOCIAL"_s, empresa->FRazaoSocial);
            // Documents are kept as their characters only, whatever punctuation the service sends.
            define(u"CNPJ_CPF"_s, THelperSystem::doLimparString(empresa->FCNPJ).toUpper());
            define(u"IE_RG"_s, empresa->FInscricaoEstadual);
            define(u"ENDERECO"_s, empresa->FRua);
            define(u"BAIRRO"_s, empresa->FBairro);
            define(u"NUMERO"_s, empresa->FNumero);
            define(u"CEP"_s, THelperSystem::doLimparString(empresa->FCEP));
            define(u"COMPLEMENTO"_s, empresa->FComplemento);
            // The city code goes through doDefineCidade, as in the CEP look-up.
            doDefineCidade(empresa->FIBGE);
        }
        doStatus(QString());
    } catch (const EQuillon &e) {
        doStatus(QString());
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

TfrmTransportadoraConsulta::TfrmTransportadoraConsulta(QWidget *parent)
    : TfrmPadraoConsulta(parent)
{
    setObjectName(u"frmTransportadoraConsulta"_s);
    setTitulo(u"CADASTRO - TRANSPORTADORA"_s);
    setDica(u"DIGITE O CNPJ OU RAZÃO SOCIAL DA TRANSPORTADORA"_s);
    Grid()->AddColumn(u"ID_TRANSPORTADORA"_s, u"Código"_s, u"000000"_s, 90);
    Grid()->AddColumn(u"RAZAO_SOCIAL"_s, u"Razão Social"_s, QString(), 420);
    Grid()->AddColumn(u"CNPJ_CPF"_s, u"CNPJ"_s, QString(), 150);
    Grid()->AddColumn(u"EMAIL"_s, u"E-mail"_s, QString(), 260);
}

void TfrmTransportadoraConsulta::doPesquisarRegistro(const QString &aTermo)
{
    TServiceTransportadora::doConsultar(aTermo, *cdsRegistro);
}

void TfrmTransportadoraConsulta::doExcluirRegistro()
{
    // Deletes by the current row's ID_TRANSPORTADORA, read as an integer key.
    TServiceTransportadora::doExcluir(cdsRegistro->FieldByName(u"ID_TRANSPORTADORA"_s).AsLargeInt());
}

TfrmPadraoCadastro *TfrmTransportadoraConsulta::doCriaCadastro()
{
    return new TfrmTransportadoraCadastro(cdsRegistro, this);
}

void TfrmTransportadoraConsulta::doMostraErroPesquisa(const QString &aMensagem)
{
    // Search errors show as an information box instead of the base's danger dialog.
    QMessageBox::information(this, QApplication::applicationName(), aMensagem);
}
