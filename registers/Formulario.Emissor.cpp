/*
 * Builds and runs the issuer (emissor) register: an edit form with three tabs bound to one client
 * dataset, and a search form that lists, counts, inactivates and deletes issuers. The search form
 * creates the edit form over its own dataset, so both read and write the same current row. The
 * edit form fills its unbound combo boxes on first show and writes their indexes back into the row
 * just before saving. CEP, CNPJ and SMTP look-ups run on the GUI thread, while the e-mail test
 * runs on its own thread and posts its progress back. Saving, deleting and inactivating all reload
 * the issuer list that dmDados keeps.
 */
#include "Formulario.Emissor.h"

#include "ui_FormularioPadraoConsulta.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DataModule.Dados.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.CertificadoDigital.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.SegredoBanco.h"
#include "Helper.System.h"
#include "Mail.Envio.h"
#include "Quillon.Erro.h"
#include "Service.Certificado.h"
#include "Service.Consultas.h"
#include "Service.Crt.h"
#include "Service.Emissor.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Shared style sheets, so every label, button and group box on the three tabs looks the same.
const QString ESTILO_ROTULO = u"color: #143A74; font-weight: bold;"_s;
const QString ESTILO_BOTAO = u"QPushButton { background: #143A74; color: white; border: none; font-weight: bold; "
                             "padding: 5px 10px; } QPushButton:disabled { background: #8A9BB5; color: #E4E8EE; }"_s;
const QString ESTILO_GRUPO = u"QGroupBox { font-weight: bold; color: #143A74; }"_s;

// Creates a styled label owned by aPai; an empty text is used for the status labels, which are
// filled in later.
QLabel *Rotulo(const QString &aTexto, QWidget *aPai)
{
    auto *rotulo = new QLabel(aTexto, aPai);
    rotulo->setStyleSheet(ESTILO_ROTULO);
    return rotulo;
}

// Creates a styled button with a hand cursor; its clicked signal is connected in the constructor,
// not here.
QPushButton *Botao(const QString &aTexto, QWidget *aPai)
{
    auto *botao = new QPushButton(aTexto, aPai);
    botao->setStyleSheet(ESTILO_BOTAO);
    botao->setCursor(Qt::PointingHandCursor);
    return botao;
}

// Creates an editor bound to field aCampo of aDts and names it "edt" plus the field name. A
// maximum length is set only when aTamanho is positive, so the default of 0 leaves typing
// unlimited.
TDBEdit *Edit(
    TClientDataSet *aDts, const QString &aCampo, QWidget *aPai, TEditCharCase aCaixa = ecUpperCase, int aTamanho = 0)
{
    auto *edit = new TDBEdit(aPai);
    edit->setObjectName(u"edt"_s + aCampo);
    edit->setDataSet(aDts);
    edit->setDataField(aCampo);
    edit->setCharCase(aCaixa);
    if (aTamanho > 0)
        edit->setMaxLength(aTamanho);
    return edit;
}

// The spin editors of the numbering and web-service fields: whole numbers within their limits.
TDBEdit *Inteiro(TClientDataSet *aDts, const QString &aCampo, QWidget *aPai, int aMinimo = 0, int aMaximo = 999999999)
{
    TDBEdit *edit = Edit(aDts, aCampo, aPai, ecNormal);
    // With a positive minimum, the validator still accepts from 0, so partial numbers can be
    // typed. For example, Inteiro(..., 1000) lets 500 through here, and doGravar then raises it to
    // 1000.
    edit->setValidator(new QIntValidator(aMinimo > 0 ? 0 : aMinimo, aMaximo, edit));
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

// Creates a check box bound to aCampo that stores aSim when checked and aNao when unchecked.
// Callers use "1"/"0" for some fields and "T"/"F" for the SMTP ones.
TDBCheckBox *Marca(TClientDataSet *aDts, const QString &aCampo, const QString &aTexto, const QString &aSim,
    const QString &aNao, QWidget *aPai)
{
    auto *marca = new TDBCheckBox(aTexto, aPai);
    marca->setObjectName(u"chk"_s + aCampo);
    marca->setValueChecked(aSim);
    marca->setValueUnchecked(aNao);
    marca->setDataSet(aDts);
    marca->setDataField(aCampo);
    return marca;
}

// aItens and aValores are parallel: item i on screen stores aValores[i]. One column per item puts
// all choices on a single row.
TDBRadioGroup *Radio(TClientDataSet *aDts, const QString &aCampo, const QString &aTitulo, const QStringList &aItens,
    const QStringList &aValores, QWidget *aPai)
{
    auto *grupo = new TDBRadioGroup(aTitulo, aPai);
    grupo->setObjectName(u"rg"_s + aCampo);
    grupo->setItems(aItens);
    grupo->setValues(aValores);
    grupo->setColumns(int(aItens.size()));
    grupo->setDataSet(aDts);
    grupo->setDataField(aCampo);
    return grupo;
}

// Creates a small question-mark icon whose tooltip carries the help text; aPai must be non-null,
// because its style supplies the icon.
QLabel *Ajuda(const QString &aDica, QWidget *aPai)
{
    auto *icone = new QLabel(aPai);
    icone->setPixmap(aPai->style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(16, 16));
    icone->setToolTip(aDica);
    icone->setCursor(Qt::WhatsThisCursor);
    return icone;
}

// Turns the text of a looked-up IBGE code into a number, ignoring surrounding spaces, so " 123 "
// gives 123. Empty or non-numeric text gives an invalid QVariant, which writes a null into the
// field.
QVariant CodigoIbge(const QString &aTexto)
{
    bool ok = false;
    const qint64 codigo = aTexto.trimmed().toLongLong(&ok);
    return ok ? QVariant(codigo) : QVariant();
}

// Maps a stored combo index back to a valid position. A null value, a negative number or one at or
// past aQuantidade all give 0. For example, a value of 3 with 2 items gives 0, and a value of 1
// gives 1.
int doPosicao(TClientDataSet &aCDS, const QString &aCampo, int aQuantidade)
{
    const TField &campo = aCDS.FieldByName(aCampo);
    if (campo.IsNull())
        return 0;
    const int posicao = campo.AsInteger();
    return posicao >= 0 && posicao < aQuantidade ? posicao : 0;
}
} // namespace

// Reloads dmDados' list of issuers. It does nothing when dmDados does not exist, and it shows a
// reload failure as a dialog instead of passing it to the caller.
void doRecarregaListaEmissores(QWidget *aPai)
{
    if (!dmDados)
        return;
    try {
        dmDados->doCarregaEmissores();
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), aPai);
    }
}

// The CRT list dataset is owned by the form, and showEvent fills it.
TfrmEmissoresCadastro::TfrmEmissoresCadastro(TClientDataSet *aDts, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
    , cdsCrt(new TClientDataSet(this))
{
    setObjectName(u"frmEmissoresCadastro"_s);
    setTitulo(u"EMISSORES"_s);
    cdsCrt->setObjectName(u"cdsCrt"_s);
    // fEscolheArquivo is a replaceable function used by both file choices on this form. This
    // default opens a dialog for one existing file and returns an empty string when the dialog is
    // cancelled or nothing is selected.
    fEscolheArquivo = [](QWidget *aPai, const QString &aTitulo, const QString &aFiltro) {
        QFileDialog dialogo(aPai, aTitulo, QString(), aFiltro);
        dialogo.setFileMode(QFileDialog::ExistingFile);
        dialogo.setDefaultSuffix(u"pfx"_s);
        return dialogo.exec() == QDialog::Accepted && !dialogo.selectedFiles().isEmpty()
            ? dialogo.selectedFiles().first()
            : QString();
    };

    auto *layout = new QVBoxLayout(pnlCampos());
    layout->setContentsMargins(0, 0, 0, 0);
    pgcCadastro = new QTabWidget(pnlCampos());
    pgcCadastro->setObjectName(u"pgcCadastro"_s);
    // The tabs must be built before the connects below, because the tab builders are what create
    // the buttons they connect.
    pgcCadastro->addTab(doCriaAbaCadastro(), u"Cadastro"_s);
    pgcCadastro->addTab(doCriaAbaNfe(), u"Configurações NF-e"_s);
    pgcCadastro->addTab(doCriaAbaEmail(), u"Servidor de E-mail"_s);
    layout->addWidget(pgcCadastro);

    connect(btnConsultaCep, &QPushButton::clicked, this, &TfrmEmissoresCadastro::doConsultaCep);
    connect(btnConsultaCnpj, &QPushButton::clicked, this, &TfrmEmissoresCadastro::doConsultaCnpj);
    connect(btnCarregarCertificado, &QPushButton::clicked, this, &TfrmEmissoresCadastro::doCarregarCertificado);
    connect(btnTestarCertificado, &QPushButton::clicked, this, &TfrmEmissoresCadastro::doTestarCertificado);
    connect(btnLogomarca, &QPushButton::clicked, this, &TfrmEmissoresCadastro::doEscolherLogomarca);
    connect(btnTestarEmail, &QPushButton::clicked, this, &TfrmEmissoresCadastro::doTestarEmail);
    connect(btnAtualizarSmtp, &QPushButton::clicked, this, &TfrmEmissoresCadastro::doAtualizarSmtp);
}

// Blocks until a running e-mail test thread has finished, so the thread does not outlive the form.
TfrmEmissoresCadastro::~TfrmEmissoresCadastro()
{
    if (m_envioEmail)
        m_envioEmail->wait();
}

QWidget *TfrmEmissoresCadastro::doCriaAbaCadastro()
{
    // Builds the main data tab on an 8-column grid, using a row of labels above each row of
    // editors; r is advanced once for each new grid row.
    TClientDataSet *d = dts();
    auto *aba = new QWidget;
    auto *g = new QGridLayout(aba);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(2);

    edtRazaoSocial = Edit(d, u"RAZAO_SOCIAL"_s, aba);
    edtNomeFantasia = Edit(d, u"NOME_FANTASIA"_s, aba);
    // Digits, or the letters of an alphanumeric CNPJ; punctuation is never stored.
    edtCnpj = Edit(d, u"CNPJ"_s, aba, ecUpperCase, 14);
    edtCnpj->setMinimumWidth(130);
    // Allows up to 14 letters or digits while typing; no punctuation is accepted.
    edtCnpj->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9A-Za-z]{0,14}"_s), edtCnpj));
    btnConsultaCnpj = Botao(u"CONSULTAR"_s, aba);
    btnConsultaCnpj->setObjectName(u"btnConsultaCnpj"_s);
    edtIe = Edit(d, u"IE"_s, aba);
    edtCep = Edit(d, u"CEP"_s, aba, ecUpperCase, 8);
    edtCep->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,8}"_s), edtCep));
    btnConsultaCep = Botao(u"BUSCAR"_s, aba);
    btnConsultaCep->setObjectName(u"btnConsultaCep"_s);
    edtEndereco = Edit(d, u"ENDERECO"_s, aba);
    edtNumero = Edit(d, u"NUMERO"_s, aba);
    edtUf = Edit(d, u"UF"_s, aba, ecUpperCase, 2);
    // CIDADE holds the numeric IBGE code, up to 7 digits, and DESC_CIDADE holds the city name. The
    // look-ups fill both.
    edtCidade = Edit(d, u"CIDADE"_s, aba, ecNormal, 7);
    edtCidade->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,7}"_s), edtCidade));
    edtDescCidade = Edit(d, u"DESC_CIDADE"_s, aba);
    edtBairro = Edit(d, u"BAIRRO"_s, aba);
    edtComplemento = Edit(d, u"COMPLEMENTO"_s, aba);
    edtFone = Edit(d, u"FONE"_s, aba, ecNormal);
    edtEmail = Edit(d, u"EMAIL"_s, aba, ecLowerCase);
    // The CRT combo stores ID_CRT into the row's CRT field and shows DESCRIPTION. Its list source
    // is attached only in showEvent.
    cmbCrt = new TDBLookupComboBox(aba);
    cmbCrt->setObjectName(u"cmbCrt"_s);
    cmbCrt->setKeyField(u"ID_CRT"_s);
    cmbCrt->setListField(u"DESCRICAO"_s);
    cmbCrt->setDataSet(d);
    cmbCrt->setDataField(u"CRT"_s);
    // The list of CNPJs allowed to download is kept in the FONE2 column.
    edtCnpjsDownload = Edit(d, u"FONE2"_s, aba, ecNormal);
    chkEmissorPadrao = Marca(d, u"EMISSOR_PADRAO"_s, u"Emissor Padrão ?"_s, u"1"_s, u"0"_s, aba);
    edtAliquotaSn = new TDBNumericEdit(aba);
    edtAliquotaSn->setObjectName(u"edtALIQUOTA_SN"_s);
    edtAliquotaSn->setDisplayFormat(u"#0.00"_s);
    edtAliquotaSn->setDecimals(2);
    edtAliquotaSn->setDataSet(d);
    edtAliquotaSn->setDataField(u"ALIQUOTA_SN"_s);
    lblStatusCadastro = Rotulo(QString(), aba);
    lblStatusCadastro->setObjectName(u"lblStatusCadastro"_s);

    // Puts an editor and its button side by side, with the editor taking the spare width.
    auto comBotao = [aba](QWidget *aCampo, QPushButton *aBotao) {
        auto *linha = new QHBoxLayout;
        linha->setSpacing(4);
        linha->addWidget(aCampo, 1);
        linha->addWidget(aBotao);
        return linha;
    };

    int r = 0;
    g->addWidget(Rotulo(u"Razão Social"_s, aba), r, 0, 1, 4);
    g->addWidget(Rotulo(u"Nome Fantasia"_s, aba), r, 4, 1, 4);
    g->addWidget(edtRazaoSocial, ++r, 0, 1, 4);
    g->addWidget(edtNomeFantasia, r, 4, 1, 4);
    g->addWidget(Rotulo(u"CNPJ"_s, aba), ++r, 0, 1, 2);
    g->addWidget(Rotulo(u"Inscrição Estadual"_s, aba), r, 2, 1, 2);
    g->addWidget(Rotulo(u"Fone 1"_s, aba), r, 4, 1, 2);
    g->addWidget(Rotulo(u"E-mail"_s, aba), r, 6, 1, 2);
    g->addLayout(comBotao(edtCnpj, btnConsultaCnpj), ++r, 0, 1, 2);
    g->addWidget(edtIe, r, 2, 1, 2);
    g->addWidget(edtFone, r, 4, 1, 2);
    g->addWidget(edtEmail, r, 6, 1, 2);
    g->addWidget(Rotulo(u"CEP"_s, aba), ++r, 0, 1, 2);
    g->addWidget(Rotulo(u"Rua"_s, aba), r, 2, 1, 5);
    g->addWidget(Rotulo(u"Número"_s, aba), r, 7);
    g->addLayout(comBotao(edtCep, btnConsultaCep), ++r, 0, 1, 2);
    g->addWidget(edtEndereco, r, 2, 1, 5);
    g->addWidget(edtNumero, r, 7);
    g->addWidget(Rotulo(u"Bairro"_s, aba), ++r, 0, 1, 2);
    g->addWidget(Rotulo(u"Cidade"_s, aba), r, 2, 1, 3);
    g->addWidget(Rotulo(u"Cód. IBGE"_s, aba), r, 5, 1, 2);
    g->addWidget(Rotulo(u"UF"_s, aba), r, 7);
    g->addWidget(edtBairro, ++r, 0, 1, 2);
    g->addWidget(edtDescCidade, r, 2, 1, 3);
    g->addWidget(edtCidade, r, 5, 1, 2);
    g->addWidget(edtUf, r, 7);
    g->addWidget(Rotulo(u"Complemento"_s, aba), ++r, 0, 1, 8);
    g->addWidget(edtComplemento, ++r, 0, 1, 8);
    g->addWidget(Rotulo(u"CRT ( Código do Regime Tributário )"_s, aba), ++r, 0, 1, 5);
    g->addWidget(Rotulo(u"% Crédito SN"_s, aba), r, 5, 1, 2);
    g->addWidget(cmbCrt, ++r, 0, 1, 5);
    g->addWidget(edtAliquotaSn, r, 5, 1, 2);
    g->addWidget(chkEmissorPadrao, r, 7);
    g->addWidget(Rotulo(u"CNPJs Autorizados para Download ( separar com \",\" )"_s, aba), ++r, 0, 1, 8);
    g->addWidget(edtCnpjsDownload, ++r, 0, 1, 8);
    g->addWidget(lblStatusCadastro, ++r, 0, 1, 8);
    g->setRowStretch(++r, 1);
    // Equal stretch on all 8 columns, so the column spans above set the relative widths.
    for (int c = 0; c < 8; ++c)
        g->setColumnStretch(c, 1);
    return aba;
}

// Builds the NF-e tab as a 2x2 grid of groups: parameters, certificate, DANFE and web service.
QWidget *TfrmEmissoresCadastro::doCriaAbaNfe()
{
    TClientDataSet *d = dts();
    auto *aba = new QWidget;
    auto *g = new QGridLayout(aba);
    g->setSpacing(8);

    // Numbering and the engine's security layer.
    auto *grpParametros = new QGroupBox(u"Parâmetros NF-e"_s, aba);
    grpParametros->setStyleSheet(ESTILO_GRUPO);
    auto *gp = new QGridLayout(grpParametros);
    gp->setVerticalSpacing(2);
    edtSerie = Inteiro(d, u"SERIE"_s, grpParametros);
    edtNumeroNota = Inteiro(d, u"NUMERO_NOTA"_s, grpParametros);
    edtSerieInicial = Inteiro(d, u"SERIE_INICIAL"_s, grpParametros);
    // The SSL combos are not bound to the dataset. showEvent fills them and positions them from
    // the row, and doGravar stores their indexes.
    cmbSslLib = new QComboBox(grpParametros);
    cmbSslLib->setObjectName(u"cmbSslLib"_s);
    cmbSslType = new QComboBox(grpParametros);
    cmbSslType->setObjectName(u"cmbSslType"_s);
    gp->addWidget(Rotulo(u"Série"_s, grpParametros), 0, 0);
    gp->addWidget(Rotulo(u"Nº NF-e Inicial"_s, grpParametros), 0, 1);
    gp->addWidget(Rotulo(u"Nº Série Inicial"_s, grpParametros), 0, 2);
    gp->addWidget(edtSerie, 1, 0);
    gp->addWidget(edtNumeroNota, 1, 1);
    gp->addWidget(edtSerieInicial, 1, 2);
    gp->addWidget(Rotulo(u"SSLLib"_s, grpParametros), 2, 0, 1, 2);
    gp->addWidget(Rotulo(u"SSLType"_s, grpParametros), 2, 2);
    gp->addWidget(cmbSslLib, 3, 0, 1, 2);
    gp->addWidget(cmbSslType, 3, 2);
    gp->setRowStretch(4, 1);

    auto *grpCertificado = new QGroupBox(u"Certificado Digital"_s, aba);
    grpCertificado->setStyleSheet(ESTILO_GRUPO);
    auto *gc = new QGridLayout(grpCertificado);
    gc->setVerticalSpacing(2);
    rgTipoCertificado
        = Radio(d, u"TIPO_CERTIFICADO"_s, u"Tipo"_s, { u"A1"_s, u"A3"_s }, { u"A1"_s, u"A3"_s }, grpCertificado);
    btnCarregarCertificado = Botao(u"Carregar Certificado"_s, grpCertificado);
    btnCarregarCertificado->setObjectName(u"btnCarregarCertificado"_s);
    // Typing is limited; a serial number read from a certificate may be longer and shows whole.
    edtCertificadoNumero = Edit(d, u"CERTIFICADO_NUMERO"_s, grpCertificado, ecNormal, 14);
    edtCertificadoSenha = Edit(d, u"CERTIFICADO_SENHA"_s, grpCertificado, ecNormal);
    edtCertificadoSenha->setEchoMode(QLineEdit::Password);
    btnTestarCertificado = Botao(u"TESTAR CERTIFICADO"_s, grpCertificado);
    btnTestarCertificado->setObjectName(u"btnTestarCertificado"_s);
    gc->addWidget(rgTipoCertificado, 0, 0, 2, 1);
    gc->addWidget(btnCarregarCertificado, 1, 1);
    gc->addWidget(Rotulo(u"Nº de Série / Caminho"_s, grpCertificado), 2, 0);
    gc->addWidget(Rotulo(u"Senha"_s, grpCertificado), 2, 1);
    gc->addWidget(edtCertificadoNumero, 3, 0);
    gc->addWidget(edtCertificadoSenha, 3, 1);
    gc->addWidget(btnTestarCertificado, 4, 0, 1, 2);
    gc->setRowStretch(5, 1);

    auto *grpDanfe = new QGroupBox(u"DANFE"_s, aba);
    grpDanfe->setStyleSheet(ESTILO_GRUPO);
    auto *gd = new QGridLayout(grpDanfe);
    gd->setVerticalSpacing(2);
    // Limits only what is typed; doEscolherLogomarca writes the full chosen path into the field
    // directly.
    edtLogomarca = Edit(d, u"LOGOMARCA"_s, grpDanfe, ecNormal, 14);
    btnLogomarca = Botao(u"..."_s, grpDanfe);
    btnLogomarca->setObjectName(u"btnLogomarca"_s);
    rgOrientacao = Radio(
        d, u"DANFE_ORIENTACAO"_s, u"Orientação"_s, { u"Retrato"_s, u"Paisagem"_s }, { u"R"_s, u"P"_s }, grpDanfe);
    gd->addWidget(Rotulo(u"Caminho da Logomarca"_s, grpDanfe), 0, 0, 1, 2);
    gd->addWidget(edtLogomarca, 1, 0);
    gd->addWidget(btnLogomarca, 1, 1);
    gd->addWidget(rgOrientacao, 2, 0, 1, 2);
    gd->setColumnStretch(0, 1);
    gd->setRowStretch(3, 1);

    auto *grpWeb = new QGroupBox(u"WebService"_s, aba);
    grpWeb->setStyleSheet(ESTILO_GRUPO);
    auto *gw = new QGridLayout(grpWeb);
    gw->setVerticalSpacing(2);
    edtTimeout = Inteiro(d, u"TIMEOUT"_s, grpWeb);
    edtAguardaRetorno = Inteiro(d, u"AGUARDA_RETORNO"_s, grpWeb);
    // Up to 5 tries may be typed, and doGravar also caps the stored value at 5.
    edtNumeroTentativas = Inteiro(d, u"NUMERO_TENTATIVAS"_s, grpWeb, 0, 5);
    // The interval has a floor of 1000, which doGravar enforces on save (see Inteiro).
    edtIntervaloTentativas = Inteiro(d, u"INTERVALO_TENTATIVAS"_s, grpWeb, 1000);
    imgAjudaTimeout = Ajuda(u"Tempo em milissegundos que o sistema vai aguardar por uma resposta do servidor da SEFAZ. "
                            "\r\n\r\nSe não houver resposta dentro desse tempo um erro será gerado e a rotina será "
                            "abortada."_s,
        grpWeb);
    imgAjudaAguarda = Ajuda(u"Tempo em milissegundos entre o Envio e a primeira Consulta para saber o resultado do "
                            "processamento do lote de notas."_s,
        grpWeb);
    imgAjudaTentativas = Ajuda(u"Quantidade de tentativas que o sistema vai enviar consultas para obter o resultado do "
                               "processamento do lote após o envio."_s,
        grpWeb);
    imgAjudaIntervalo
        = Ajuda(u"Tempo em milissegundos entre uma tentativa e outra, ou seja, entre uma consulta e outra "
                "para obter o resultado do processamento do lote enviado."_s,
            grpWeb);
    rgAmbiente = Radio(
        d, u"WS_TIPO_AMBIENTE"_s, u"Ambiente"_s, { u"Homologação"_s, u"Produção"_s }, { u"H"_s, u"P"_s }, grpWeb);
    cmbVersaoNfe = new QComboBox(grpWeb);
    cmbVersaoNfe->setObjectName(u"cmbVersaoNfe"_s);
    chkFormaPagamentoRodape
        = Marca(d, u"EXIBE_FORMA_PAGAMENTO_RODAPE"_s, u"Exibe forma de pagamento no rodapé"_s, u"1"_s, u"0"_s, grpWeb);
    const std::tuple<QString, TDBEdit *, QLabel *> campos[] = {
        { u"TimeOut Envio"_s, edtTimeout, imgAjudaTimeout },
        { u"Tempo 1º Consulta"_s, edtAguardaRetorno, imgAjudaAguarda },
        { u"Nº de Tentativas"_s, edtNumeroTentativas, imgAjudaTentativas },
        { u"Interv. entre Tentativas"_s, edtIntervaloTentativas, imgAjudaIntervalo },
    };
    // Lays the four fields out two by two: i goes to column (i%2)*2 and label row (i/2)*2, with
    // the editor one row below. For example, i=3 gives a label at row 2, column 2 and an editor at
    // row 3, column 2.
    for (int i = 0; i < 4; ++i) {
        const auto &[texto, edit, ajuda] = campos[i];
        const int coluna = (i % 2) * 2;
        const int linha = (i / 2) * 2;
        auto *rotulo = new QHBoxLayout;
        rotulo->setSpacing(4);
        rotulo->addWidget(Rotulo(texto, grpWeb));
        rotulo->addWidget(ajuda);
        rotulo->addStretch(1);
        gw->addLayout(rotulo, linha, coluna, 1, 2);
        gw->addWidget(edit, linha + 1, coluna, 1, 2);
    }
    // Row 4 follows the four label/editor rows (0–3) filled by the loop.
    gw->addWidget(rgAmbiente, 4, 0, 1, 2);
    auto *versao = new QVBoxLayout;
    versao->setSpacing(2);
    versao->addWidget(Rotulo(u"Versão NF-e"_s, grpWeb));
    versao->addWidget(cmbVersaoNfe);
    gw->addLayout(versao, 4, 2, 1, 2);
    gw->addWidget(chkFormaPagamentoRodape, 5, 0, 1, 4);
    gw->setRowStretch(6, 1);

    g->addWidget(grpParametros, 0, 0);
    g->addWidget(grpCertificado, 0, 1);
    g->addWidget(grpDanfe, 1, 0);
    g->addWidget(grpWeb, 1, 1);
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 1);
    return aba;
}

// Builds the SMTP tab on a 4-column grid; the test address field is not bound and is read only by
// doTestarEmail.
QWidget *TfrmEmissoresCadastro::doCriaAbaEmail()
{
    TClientDataSet *d = dts();
    auto *aba = new QWidget;
    auto *g = new QGridLayout(aba);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(2);
    edtSmtpServidor = Edit(d, u"SMTP_SERVIDOR"_s, aba, ecNormal);
    edtSmtpPorta = Inteiro(d, u"SMTP_PORTA"_s, aba, 0, 65535);
    edtSmtpUsuario = Edit(d, u"SMTP_USUARIO"_s, aba, ecLowerCase);
    edtSmtpSenha = Edit(d, u"SMTP_SENHA"_s, aba, ecNormal);
    edtSmtpSenha->setEchoMode(QLineEdit::Password);
    edtEmailContador = Edit(d, u"EMAIL_CONTADOR"_s, aba, ecLowerCase);
    // The SSL and TLS flags store "T"/"F"; doAtualizarSmtp writes the same letters.
    chkSmtpSsl = Marca(d, u"SMTP_SSL"_s, u"Requer autenticação SSL"_s, u"T"_s, u"F"_s, aba);
    chkSmtpTls = Marca(d, u"SMTP_TLS"_s, u"Requer autenticação TLS"_s, u"T"_s, u"F"_s, aba);
    chkEmailAutomatico = Marca(d, u"EMAIL_AUTOMATICO"_s,
        u"Enviar nota para o cliente automaticamente após autorização"_s, u"1"_s, u"0"_s, aba);
    edtEmailTeste = new QLineEdit(aba);
    edtEmailTeste->setObjectName(u"edtEmailTeste"_s);
    edtEmailTeste->setPlaceholderText(u"E-mail de teste"_s);
    btnTestarEmail = Botao(u"TESTAR SERVIDOR DE E-MAIL"_s, aba);
    btnTestarEmail->setObjectName(u"btnTestarEmail"_s);
    btnAtualizarSmtp = Botao(u"Atualizar Configurações de SMTP"_s, aba);
    btnAtualizarSmtp->setObjectName(u"btnAtualizarSmtp"_s);
    lblStatusEmail = Rotulo(QString(), aba);
    lblStatusEmail->setObjectName(u"lblStatusEmail"_s);

    int r = 0;
    g->addWidget(Rotulo(u"Servidor SMTP"_s, aba), r, 0, 1, 3);
    g->addWidget(Rotulo(u"Porta"_s, aba), r, 3);
    g->addWidget(edtSmtpServidor, ++r, 0, 1, 3);
    g->addWidget(edtSmtpPorta, r, 3);
    g->addWidget(Rotulo(u"Usuário"_s, aba), ++r, 0, 1, 2);
    g->addWidget(Rotulo(u"Senha"_s, aba), r, 2, 1, 2);
    g->addWidget(edtSmtpUsuario, ++r, 0, 1, 2);
    g->addWidget(edtSmtpSenha, r, 2, 1, 2);
    g->addWidget(Rotulo(u"E-mail da Contador"_s, aba), ++r, 0, 1, 4);
    g->addWidget(edtEmailContador, ++r, 0, 1, 4);
    g->addWidget(chkSmtpSsl, ++r, 0, 1, 2);
    g->addWidget(chkSmtpTls, r, 2, 1, 2);
    g->addWidget(chkEmailAutomatico, ++r, 0, 1, 4);
    // An empty spacer row separates the stored settings from the test controls.
    g->setRowMinimumHeight(++r, 12);
    g->addWidget(edtEmailTeste, ++r, 0, 1, 2);
    g->addWidget(btnTestarEmail, r, 2, 1, 2);
    g->addWidget(btnAtualizarSmtp, ++r, 2, 1, 2);
    g->addWidget(lblStatusEmail, ++r, 0, 1, 4);
    g->setRowStretch(++r, 1);
    for (int c = 0; c < 4; ++c)
        g->setColumnStretch(c, 1);
    return aba;
}

// The setup below runs once per form instance; later shows only call the base class.
void TfrmEmissoresCadastro::showEvent(QShowEvent *aEvento)
{
    TfrmPadraoCadastro::showEvent(aEvento);
    if (m_mostrado)
        return;
    m_mostrado = true;
    pgcCadastro->setCurrentIndex(0);
    try {
        // A failure to load the CRT list is shown, and the rest of the setup still runs with an
        // empty CRT combo.
        TServiceCrt::doCarregaCrt(*cdsCrt);
        cmbCrt->setListSource(cdsCrt);
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
    const std::pair<QComboBox *, const QStringList *> listas[] = {
        { cmbSslLib, &TServiceEmissor::ListaSSLLib() },
        { cmbSslType, &TServiceEmissor::ListaSSLType() },
        { cmbVersaoNfe, &TServiceEmissor::ListaVersaoNfe() },
    };
    // Each combo is refilled and set to its first entry, which stays selected when there is no row
    // to read.
    for (const auto &[combo, itens] : listas) {
        combo->clear();
        combo->addItems(*itens);
        combo->setCurrentIndex(0);
    }
    TClientDataSet &cds = *dts();
    // Stored positions are read only from an open dataset that has a row or is inserting one;
    // otherwise the combos stay at index 0.
    if (cds.Active() && (!cds.IsEmpty() || cds.State() == dsInsert)) {
        cmbSslLib->setCurrentIndex(doPosicao(cds, u"SSLLIB"_s, cmbSslLib->count()));
        cmbSslType->setCurrentIndex(doPosicao(cds, u"SSLTYPE"_s, cmbSslType->count()));
        cmbVersaoNfe->setCurrentIndex(doPosicao(cds, u"VERSAO_NFE"_s, cmbVersaoNfe->count()));
    }
}

// Validation runs first; if it throws, nothing below is changed or saved, and the exception is
// left to the caller.
void TfrmEmissoresCadastro::doGravar()
{
    TClientDataSet &cds = *dts();
    TServiceEmissor::doValidar(cds);
    // The spin editors' limits.
    if (!cds.FieldByName(u"NUMERO_TENTATIVAS"_s).IsNull() && cds.FieldByName(u"NUMERO_TENTATIVAS"_s).AsInteger() > 5)
        cds.FieldByName(u"NUMERO_TENTATIVAS"_s).setAsInteger(5);
    if (!cds.FieldByName(u"INTERVALO_TENTATIVAS"_s).IsNull()
        && cds.FieldByName(u"INTERVALO_TENTATIVAS"_s).AsInteger() < 1000)
        cds.FieldByName(u"INTERVALO_TENTATIVAS"_s).setAsInteger(1000);
    // The combos' indexes are written only now, just before the row is saved, so the row holds
    // positions, not texts.
    cds.FieldByName(u"SSLLIB"_s).setAsInteger(cmbSslLib->currentIndex());
    cds.FieldByName(u"SSLTYPE"_s).setAsInteger(cmbSslType->currentIndex());
    cds.FieldByName(u"VERSAO_NFE"_s).setAsInteger(cmbVersaoNfe->currentIndex());
    TServiceEmissor::doGravar(cds);
    // The main window's combo and every issuer read lists dmDados' copy.
    doRecarregaListaEmissores(this);
}

// Shows a status text on aRotulo at once.
void TfrmEmissoresCadastro::doStatus(QLabel *aRotulo, const QString &aTexto)
{
    aRotulo->setText(aTexto);
    // The look-ups block this thread: the text must be on screen before they start.
    aRotulo->repaint();
}

// Fills the address fields from a CEP look-up.
void TfrmEmissoresCadastro::doConsultaCep()
{
    try {
        TClientDataSet &cds = *dts();
        // Called before the CEP field is read.
        cds.doAtualizaRegistro();
        QString cep;
        // Keeps only digits, so "01234-567" becomes "01234567", which must then be exactly 8
        // characters.
        for (const QChar c : cds.FieldByName(u"CEP"_s).AsString())
            if (c.isDigit())
                cep += c;
        if (cep.length() != 8)
            throw EQuillon(u"CEP deve possuir 8 dígitos !"_s);
        if (!THelperSystem::IsPossuiInternet())
            throw EQuillon(u"Não existe conexão com a Internet !"_s);
        doStatus(lblStatusCadastro, u"Consultando CEP ..."_s);
        const TEndereco endereco = TServiceConsultas::DoConsultaCEP(cep);
        // When the service finds no address, no field changes and the status is simply cleared.
        if (endereco.EnderecoOK) {
            cds.FieldByName(u"ENDERECO"_s).setAsString(endereco.Logradouro.toUpper());
            cds.FieldByName(u"BAIRRO"_s).setAsString(endereco.Bairro.toUpper());
            cds.FieldByName(u"DESC_CIDADE"_s).setAsString(endereco.Municipio.toUpper());
            cds.FieldByName(u"UF"_s).setAsString(endereco.UF.toUpper());
            // A non-numeric IBGE code stores null (see CodigoIbge).
            cds.FieldByName(u"CIDADE"_s).setValue(CodigoIbge(endereco.CodigoIBGE));
        }
        doStatus(lblStatusCadastro, QString());
    } catch (const EQuillon &e) {
        doStatus(lblStatusCadastro, QString());
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

// Fills the company fields from a CNPJ look-up.
void TfrmEmissoresCadastro::doConsultaCnpj()
{
    try {
        TClientDataSet &cds = *dts();
        cds.doAtualizaRegistro();
        doStatus(lblStatusCadastro, u"Consultando dados ..."_s);
        // The CNPJ field is passed exactly as stored; any check of its length is left to the
        // service.
        const auto empresa = TServiceConsultas::doRequestCNPJ(cds.FieldByName(u"CNPJ"_s).AsString(), false);
        doStatus(lblStatusCadastro, u"Lendo dados ..."_s);
        // An empty result leaves the row untouched.
        if (empresa) {
            cds.FieldByName(u"RAZAO_SOCIAL"_s).setAsString(empresa->FRazaoSocial.toUpper());
            cds.FieldByName(u"NOME_FANTASIA"_s).setAsString(empresa->FNomeFantasia.toUpper());
            cds.FieldByName(u"IE"_s).setAsString(empresa->FInscricaoEstadual.toUpper());
            cds.FieldByName(u"ENDERECO"_s).setAsString(empresa->FRua.toUpper());
            cds.FieldByName(u"BAIRRO"_s).setAsString(empresa->FBairro.toUpper());
            cds.FieldByName(u"NUMERO"_s).setAsString(empresa->FNumero.toUpper());
            // The CEP is stored through doLimparString before it is saved.
            cds.FieldByName(u"CEP"_s).setAsString(THelperSystem::doLimparString(empresa->FCEP));
            cds.FieldByName(u"DESC_CIDADE"_s).setAsString(empresa->FCidade.toUpper());
            cds.FieldByName(u"CIDADE"_s).setValue(CodigoIbge(empresa->FIBGE));
            cds.FieldByName(u"UF"_s).setAsString(empresa->FUF.toUpper());
            cds.FieldByName(u"COMPLEMENTO"_s).setAsString(empresa->FComplemento.toUpper());
        }
        doStatus(lblStatusCadastro, QString());
    } catch (const EQuillon &e) {
        doStatus(lblStatusCadastro, QString());
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

// The row is put into edit first; any failure there stops before any dialog opens. The row stays
// in edit even if the user then cancels.
void TfrmEmissoresCadastro::doCarregarCertificado()
{
    TClientDataSet &cds = *dts();
    try {
        cds.doAtualizaRegistro();
        if (cds.State() != dsInsert && cds.State() != dsEdit)
            cds.Edit();
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
        return;
    }
    const int tipo = rgTipoCertificado->ItemIndex();
    // Index 1 (A3) lets the user pick a certificate from a list dialog, and only its serial number
    // is stored.
    if (tipo == 1) {
        TfrmCertificadoDigital lista(this);
        if (lista.exec() == QDialog::Accepted && !lista.SerieEscolhida().isEmpty())
            cds.FieldByName(u"CERTIFICADO_NUMERO"_s).setAsString(lista.SerieEscolhida());
        return;
    }
    // Index 0 (A1) goes on to choose a PFX file; any other index, such as -1 when nothing is
    // selected, is refused.
    if (tipo != 0) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, u"Informe o Tipo do Certificado Digital !"_s, this);
        return;
    }
    const QString arquivo
        = fEscolheArquivo(this, u"Selecione o Certificado"_s, u"Arquivos PFX (*.pfx);;Todos os Arquivos (*.*)"_s);
    if (arquivo.isEmpty())
        return;
    QFile pfx(arquivo);
    if (!pfx.open(QIODevice::ReadOnly)) {
        TfrmWindowsAlert::doExibeDialogDanger(
            u"ERRO"_s, u"Não foi possível ler o arquivo %1: %2"_s.arg(arquivo, pfx.errorString()), this);
        return;
    }
    TField &certificado = cds.FieldByName(u"CERTIFICADO"_s);
    // The whole file goes into the CERTIFICADO blob.
    certificado.setAsBytes(pfx.readAll());
    // A file loaded into the blob always goes into the next UPDATE.
    certificado.setTag(1);
    // Reads the serial number from the blob just loaded, using the password already on the row.
    doLerNumeroSerieA1();
}

// Reads the serial number of the A1 certificate held in the CERTIFICADO blob and writes it into
// CERTIFICADO_NUMERO.
void TfrmEmissoresCadastro::doLerNumeroSerieA1()
{
    TClientDataSet &cds = *dts();
    try {
        // The password is stored in protected form; doSenhaClara turns it back to clear text for
        // the CERTIFICADO_SENHA field, and the result is passed as UTF-8. On failure a dialog is
        // shown and CERTIFICADO_NUMERO keeps its old value.
        const QString numero = TServiceCertificado::doLerNumeroSerieA1(cds.FieldByName(u"CERTIFICADO"_s).AsBytes(),
            THelperSegredoBanco::doSenhaClara(u"CERTIFICADO_SENHA", cds.FieldByName(u"CERTIFICADO_SENHA"_s).AsString())
                .toUtf8());
        cds.FieldByName(u"CERTIFICADO_NUMERO"_s).setAsString(numero);
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

void TfrmEmissoresCadastro::doTestarCertificado()
{
    TClientDataSet &cds = *dts();
    try {
        cds.doAtualizaRegistro();
        const QStringList tipos = { u"A1"_s, u"A3"_s };
        const int tipo = rgTipoCertificado->ItemIndex();
        // The type index is mapped to "A1" or "A3"; -1 or any index out of range gives an empty
        // type. The serial number and the blob are both passed, whatever the type.
        const TInfoCertificado info = TServiceCertificado::doTestar(tipo >= 0 ? tipos.value(tipo) : QString(),
            cds.FieldByName(u"CERTIFICADO_NUMERO"_s).AsString(),
            THelperSegredoBanco::doSenhaClara(u"CERTIFICADO_SENHA", cds.FieldByName(u"CERTIFICADO_SENHA"_s).AsString())
                .toUtf8(),
            cds.FieldByName(u"CERTIFICADO"_s).AsBytes());
        TfrmWindowsAlert::doExibeDialogSuccess(
            u"INFORMAÇÕES DO CERTIFICADO"_s, TServiceCertificado::TextoInformacoes(info), this);
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

// Only the chosen path is stored, not the image. The file dialog comes first, so cancelling it
// leaves the dataset state untouched.
void TfrmEmissoresCadastro::doEscolherLogomarca()
{
    const QString arquivo = fEscolheArquivo(
        this, u"Selecione a Logomarca"_s, u"Imagens (*.png *.jpg *.jpeg *.bmp);;Todos os Arquivos (*.*)"_s);
    if (arquivo.isEmpty())
        return;
    TClientDataSet &cds = *dts();
    try {
        cds.doAtualizaRegistro();
        if (cds.State() != dsInsert && cds.State() != dsEdit)
            cds.Edit();
        cds.FieldByName(u"LOGOMARCA"_s).setAsString(arquivo);
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

// A disabled test button means a test is already running; see IsEnviandoEmail.
void TfrmEmissoresCadastro::doTestarEmail()
{
    if (IsEnviandoEmail())
        return;
    std::pair<TContaSmtp, TMensagemEmail> envio;
    try {
        TClientDataSet &cds = *dts();
        cds.doAtualizaRegistro();
        // Validation and building the message happen on the GUI thread. Failures end here, before
        // the button is disabled or a thread is started.
        TServiceEmissor::doValidarTesteEmail(cds, edtEmailTeste->text());
        envio = TServiceEmissor::doMontarTesteEmail(cds, edtEmailTeste->text());
    } catch (const EQuillon &e) {
        doStatus(lblStatusEmail, QString());
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
        return;
    }

    // The conversation with the server takes seconds (minutes when it does not answer): it runs on its
    // own thread and posts each stage to this one. The thread object lives here, so what it posts to
    // itself is handled here, in order, and before it is deleted.
    btnTestarEmail->setEnabled(false);
    QPointer<TfrmEmissoresCadastro> tela(this);
    // The thread function captures its own copies of the guarded form pointer and of the account
    // and message, so it reads nothing from the form directly.
    QThread *envioEmail = QThread::create([tela, envio]() {
        // The thread's own object is the target of the posted calls, so they run through the GUI
        // thread's event loop, not inside the sending thread.
        QThread *eu = QThread::currentThread();
        QString erro;
        try {
            TFiscalMail::doEnviar(envio.first, envio.second, [tela, eu](TEtapaEmail aEtapa) {
                // The end is told by the result, after the dialog's order.
                if (aEtapa == TEtapaEmail::Concluido)
                    return;
                const QString texto = TFiscalMail::TextoEtapa(aEtapa);
                QMetaObject::invokeMethod(
                    eu,
                    [tela, texto] {
                        // tela becomes null if the form is destroyed, and the update is then
                        // dropped.
                        if (tela) {
                            tela->lblStatusEmail->setText(texto);
                            Q_EMIT tela->statusEmailAlterado(texto);
                        }
                    },
                    Qt::QueuedConnection);
            });
        } catch (const EQuillon &e) {
            erro = e.mensagem();
        } catch (const std::exception &e) {
            // Only the two exception types are turned into an error text; an empty text means
            // success.
            erro = QString::fromLocal8Bit(e.what());
        }
        // Posted after every stage update, so the final result reaches the form after all the
        // stage texts.
        QMetaObject::invokeMethod(
            eu,
            [tela, erro] {
                if (tela)
                    tela->doFimTesteEmail(erro);
            },
            Qt::QueuedConnection);
    });
    envioEmail->setObjectName(u"EnvioTesteEmail"_s);
    // The thread object deletes itself once its run ends; m_envioEmail keeps the handle that the
    // destructor waits on.
    connect(envioEmail, &QThread::finished, envioEmail, &QObject::deleteLater);
    m_envioEmail = envioEmail;
    envioEmail->start();
}

// The disabled state of the test button is the only flag that shows a test is in progress.
bool TfrmEmissoresCadastro::IsEnviandoEmail() const
{
    return !btnTestarEmail->isEnabled();
}

// Runs on the GUI thread with the thread's result: an empty aErro is success. It re-enables the
// button in both cases, then shows either an error or the finished stage.
void TfrmEmissoresCadastro::doFimTesteEmail(const QString &aErro)
{
    btnTestarEmail->setEnabled(true);
    if (!aErro.isEmpty()) {
        lblStatusEmail->clear();
        // The signal repeats every change of lblStatusEmail, including this clearing.
        Q_EMIT statusEmailAlterado(QString());
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, aErro, this);
        return;
    }
    const QString concluido = TFiscalMail::TextoEtapa(TEtapaEmail::Concluido);
    lblStatusEmail->setText(concluido);
    Q_EMIT statusEmailAlterado(concluido);
    TfrmWindowsAlert::doExibeDialogSuccess(u"MENSAGEM"_s, u"E-mail enviado com sucesso!"_s, this);
}

// Fetches SMTP settings from the service, copies them into the row and into the settings file.
void TfrmEmissoresCadastro::doAtualizarSmtp()
{
    try {
        TClientDataSet &cds = *dts();
        cds.doAtualizaRegistro();
        doStatus(lblStatusEmail, u"Consultando dados ..."_s);
        const auto smtp = TServiceConsultas::doRequestSmtp();
        doStatus(lblStatusEmail, u"Lendo dados ..."_s);
        if (smtp) {
            if (cds.State() != dsInsert && cds.State() != dsEdit)
                cds.Edit();
            // Only the exact text "SSL" or "TLS" sets the matching flag to "T"; any other value
            // sets both flags to "F".
            const QString ssl = smtp->FAutenticacao == u"SSL"_s ? u"T"_s : u"F"_s;
            const QString tls = smtp->FAutenticacao == u"TLS"_s ? u"T"_s : u"F"_s;
            cds.FieldByName(u"SMTP_SERVIDOR"_s).setAsString(smtp->FServidor);
            cds.FieldByName(u"SMTP_USUARIO"_s).setAsString(smtp->FUsuario);
            cds.FieldByName(u"SMTP_SENHA"_s).setAsString(smtp->FSenha);
            cds.FieldByName(u"SMTP_PORTA"_s).setAsString(smtp->FPorta);
            cds.FieldByName(u"SMTP_SSL"_s).setAsString(ssl);
            cds.FieldByName(u"SMTP_TLS"_s).setAsString(tls);
            // New issuers start from these; the settings file keeps SMTP_KEY protected by itself.
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_HOST, smtp->FServidor);
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_PORTA, smtp->FPorta);
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_USUARIO, smtp->FUsuario);
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_KEY, smtp->FSenha);
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_TLS, tls);
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_SSL, ssl);
        }
        doStatus(lblStatusEmail, QString());
    } catch (const EQuillon &e) {
        doStatus(lblStatusEmail, QString());
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

// The totals label is added below the grid only when the form's top layout is a box layout;
// otherwise it is created but never placed.
TfrmEmissoresConsulta::TfrmEmissoresConsulta(QWidget *parent)
    : TfrmPadraoConsulta(parent)
    , m_lblTotais(new QLabel(this))
{
    setObjectName(u"frmEmissoresConsulta"_s);
    setTitulo(u"CADASTRO - EMISSORES"_s);
    setDica(u"DIGITE O CNPJ OU RAZÃO SOCIAL"_s);
    m_lblTotais->setObjectName(u"lblTotais"_s);
    m_lblTotais->setStyleSheet(u"color: #143A74; font-weight: bold; padding: 4px 8px;"_s);
    m_lblTotais->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (auto *caixa = qobject_cast<QBoxLayout *>(layout()))
        caixa->addWidget(m_lblTotais);

    Grid()->AddButtonColumn(u"Inativar"_s, u"Inativar"_s, style()->standardIcon(QStyle::SP_DialogCancelButton));
    Grid()->AddColumn(u"ID_EMPRESA"_s, u"Código"_s, u"000000"_s, 80);
    Grid()->AddColumn(u"CNPJ"_s, u"CNPJ"_s, QString(), 150);
    Grid()->AddColumn(u"RAZAO_SOCIAL"_s, u"Razão Social"_s, QString(), 340);
    Grid()->AddColumn(u"IE"_s, u"Inscrição Estadual"_s, QString(), 150);
    Grid()->AddColumn(u"EMAIL"_s, u"E-mail"_s, QString(), 220);
    Grid()->AddColumn(u"STATUS"_s, u"Status"_s, QString(), 90);
    // Paints inactive rows red. The STATUS field is looked up on each call and may be missing
    // before the dataset opens, which is why the null check comes first.
    Grid()->OnRowStyle = [this](int aLinha, TCellStyle &aEstilo) {
        const TField *status = cdsRegistro->FindField(u"STATUS"_s);
        if (status && cdsRegistro->RecordValue(aLinha, status->Index()).toString() == TServiceEmissor::INATIVO)
            aEstilo.Background = QColor(u"#FF8282"_s);
    };
    // Connected after the framework's own handler, which has already moved to the clicked row.
    connect(Grid(), &TDBGrid::buttonColumnClicked, this, [this](const QString &aNome, int) {
        if (aNome == u"Inativar"_s)
            doInativar();
    });
}

void TfrmEmissoresConsulta::doPesquisarRegistro(const QString &aTermo)
{
    TServiceEmissor::doConsultar(aTermo, *cdsRegistro);
    // Every search follows a change or a show: the totals are read with it.
    doAtualizaTotais();
}

// Asks the service for two separate counts, one for ATIVO and one for INATIVO. A failure shows a
// dialog and leaves the previous text in place.
void TfrmEmissoresConsulta::doAtualizaTotais()
{
    try {
        m_lblTotais->setText(
            u"ATIVOS: %1 | INATIVOS: %2"_s.arg(TServiceEmissor::ToCountEmissores(TServiceEmissor::ATIVO))
                .arg(TServiceEmissor::ToCountEmissores(TServiceEmissor::INATIVO)));
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

// Refuses deletion when the issuer has any processed NF-e, and also whenever the count itself
// fails.
bool TfrmEmissoresConsulta::IsExclusaoPermitida()
{
    try {
        if (TServiceEmissor::ToCountNfeProcessadas(cdsRegistro->FieldByName(u"ID_EMPRESA"_s).AsLargeInt()) > 0) {
            TfrmWindowsAlert::doExibeDialogDanger(
                u"ATENÇÃO"_s, u"Esse emissor possui NF-e gravada e não pode ser excluído !"_s, this);
            return false;
        }
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
        return false;
    }
    return true;
}

// After the delete, both the shared issuer list and the totals are refreshed.
void TfrmEmissoresConsulta::doExcluirRegistro()
{
    TServiceEmissor::doExcluir(cdsRegistro->FieldByName(u"ID_EMPRESA"_s).AsLargeInt());
    doRecarregaListaEmissores(this);
    doAtualizaTotais();
}

// The edit form shares cdsRegistro, so it edits the row currently selected in the grid.
TfrmPadraoCadastro *TfrmEmissoresConsulta::doCriaCadastro()
{
    return new TfrmEmissoresCadastro(cdsRegistro, this);
}

// Service defaults come first, and the test-environment flag then overrides the environment field.
void TfrmEmissoresConsulta::doNovoRegistro()
{
    TServiceEmissor::doNovoRegistro(*cdsRegistro);
    if (m_novoEmHomologacao)
        cdsRegistro->FieldByName(u"WS_TIPO_AMBIENTE"_s).setAsString(u"H"_s);
}

// m_novoEmHomologacao is true only while doIncluir runs, so only a doNovoRegistro reached from
// inside that call sees it.
void TfrmEmissoresConsulta::doIncluirEmHomologacao()
{
    m_novoEmHomologacao = true;
    doIncluir();
    m_novoEmHomologacao = false;
}

void TfrmEmissoresConsulta::doInativar()
{
    // Acts only on a browsed row of an open, non-empty dataset; a row being edited or inserted is
    // left alone.
    if (!cdsRegistro->Active() || cdsRegistro->IsEmpty() || cdsRegistro->State() != dsBrowse)
        return;
    if (cdsRegistro->FieldByName(u"STATUS"_s).AsString() == TServiceEmissor::INATIVO) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ATENÇÃO"_s, u"Esse emissor já esta inativado !"_s, this);
        return;
    }
    if (TfrmWindowsAlert::doExibeConfirmationDanger(u"CONFIRMAÇÃO"_s,
            u"Deseja realmente Inativar esse Emissor ?\r\n\r\nApós inativar esse emissor, ele não poderá mais ser "
            "\"REATIVADO\"."_s,
            this)
        != TfrmWindowsAlert::RESULTADO_SIM)
        return;
    try {
        TServiceEmissor::doInativarEmissor(cdsRegistro->FieldByName(u"ID_EMPRESA"_s).AsLargeInt());
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
        return;
    }
    // Searching again refreshes the grid and its row colors; the shared issuer list is then
    // reloaded.
    doPesquisar();
    doRecarregaListaEmissores(this);
}
