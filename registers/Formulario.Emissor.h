#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Formulario.PadraoConsulta.h"

#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QThread;
class TDBCheckBox;
class TDBEdit;
class TDBLookupComboBox;
class TDBNumericEdit;
class TDBRadioGroup;

// The issuer's edit window: three tabs (company, NF-e settings with the certificate, mail account).
class TfrmEmissoresCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    TfrmEmissoresCadastro(TClientDataSet *aDts, QWidget *parent);
    // Waits for a mail test still under way: its thread must not outlive the window.
    ~TfrmEmissoresCadastro() override;

    // The file dialogs of the certificate and the logo: title and filter in, chosen path out (empty when
    // cancelled). Replaceable so that a test can answer them.
    std::function<QString(QWidget *aPai, const QString &aTitulo, const QString &aFiltro)> fEscolheArquivo;

    QTabWidget *pgcCadastro;
    TDBEdit *edtRazaoSocial, *edtNomeFantasia, *edtCnpj, *edtIe, *edtCep, *edtEndereco, *edtNumero, *edtUf, *edtCidade,
        *edtDescCidade, *edtBairro, *edtComplemento, *edtFone, *edtEmail, *edtCnpjsDownload;
    TDBNumericEdit *edtAliquotaSn;
    TDBLookupComboBox *cmbCrt;
    TDBCheckBox *chkEmissorPadrao;
    QPushButton *btnConsultaCep, *btnConsultaCnpj;
    QLabel *lblStatusCadastro;

    TDBEdit *edtSerie, *edtNumeroNota, *edtSerieInicial;
    QComboBox *cmbSslLib, *cmbSslType, *cmbVersaoNfe;
    TDBRadioGroup *rgTipoCertificado, *rgOrientacao, *rgAmbiente;
    QPushButton *btnCarregarCertificado, *btnTestarCertificado, *btnLogomarca;
    TDBEdit *edtCertificadoNumero, *edtCertificadoSenha, *edtLogomarca;
    TDBEdit *edtTimeout, *edtAguardaRetorno, *edtNumeroTentativas, *edtIntervaloTentativas;
    TDBCheckBox *chkFormaPagamentoRodape;
    QLabel *imgAjudaTimeout, *imgAjudaAguarda, *imgAjudaTentativas, *imgAjudaIntervalo;

    TDBEdit *edtSmtpServidor, *edtSmtpPorta, *edtSmtpUsuario, *edtSmtpSenha, *edtEmailContador;
    TDBCheckBox *chkSmtpSsl, *chkSmtpTls, *chkEmailAutomatico;
    QLineEdit *edtEmailTeste;
    QPushButton *btnTestarEmail, *btnAtualizarSmtp;
    QLabel *lblStatusEmail;

    void doConsultaCep();
    void doConsultaCnpj();
    void doCarregarCertificado();
    void doTestarCertificado();
    void doEscolherLogomarca();
    void doTestarEmail();
    void doAtualizarSmtp();
    // Whether the test message is still going out (the button is disabled meanwhile).
    bool IsEnviandoEmail() const;

Q_SIGNALS:
    // Each text the mail test's status label shows, as it shows it (the stages, then the result).
    void statusEmailAlterado(const QString &aTexto);

protected:
    void doGravar() override;
    void showEvent(QShowEvent *aEvento) override;

private:
    QWidget *doCriaAbaCadastro();
    QWidget *doCriaAbaNfe();
    QWidget *doCriaAbaEmail();
    void doStatus(QLabel *aRotulo, const QString &aTexto);
    // The A1 file's serial number into CERTIFICADO_NUMERO; errors go to the "ERRO" dialog.
    void doLerNumeroSerieA1();

    // Runs on the user-interface thread once the test message went out or failed (empty aErro).
    void doFimTesteEmail(const QString &aErro);

    TClientDataSet *cdsCrt;
    bool m_mostrado = false;
    QPointer<QThread> m_envioEmail;
};

// The issuer browse screen: totals of active and inactive issuers, inactive rows in light red, the
// "Inativar" button column, and the shared issuer list reloaded after every change.
class TfrmEmissoresConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT

public:
    explicit TfrmEmissoresConsulta(QWidget *parent = nullptr);

    QLabel *lblTotais() const { return m_lblTotais; }
    void doInativar();
    void doAtualizaTotais();
    // A new issuer for someone setting the program up: the environment comes preselected as
    // homologation, so that the first invoices are tests without fiscal value.
    void doIncluirEmHomologacao();

protected:
    void doPesquisarRegistro(const QString &aTermo) override;
    void doExcluirRegistro() override;
    TfrmPadraoCadastro *doCriaCadastro() override;
    void doNovoRegistro() override;
    bool IsExclusaoPermitida() override;

private:
    QLabel *m_lblTotais;
    bool m_novoEmHomologacao = false;
};

// Reloads dmDados' issuer list (the main window's combo reads it); errors go to the "ERRO" dialog.
void doRecarregaListaEmissores(QWidget *aPai);
