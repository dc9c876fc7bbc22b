#pragma once

#include "Certificado.Digital.h"
#include "ClientDataSet.h"
#include "Configuracao.Nfe.h"
#include "WebServices.NFe.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>

// The NF-e data module: the engine, its configuration for the working issuer, and the copies of one
// stored invoice that become the engine's document. Screens, the workflow and quillon-ctl call it alike;
// it never shows anything itself: progress goes through OnMensagemStatus/OnFecharMensagem.
class TdmNFe : public QObject
{
    Q_OBJECT

public:
    explicit TdmNFe(QObject *parent = nullptr);
    ~TdmNFe() override;

    // The engine: document list (FiscalNFe.NotasFiscais), signature, web services.
    TWebServicesNFe FiscalNFe;
    TConfigCertificado Certificado;

    // The working issuer's TB_EMPRESA row, and the invoice being filled (header with NATUREZA_OPERACAO,
    // customer, items joined with their products in ITEM order, carrier with CIDADE_DESCRICAO and UF).
    TClientDataSet cdsEmissor;
    TClientDataSet cdsCabecalho;
    TClientDataSet cdsCliente;
    TClientDataSet cdsItem;
    TClientDataSet cdsTransportadora;

    // Progress for the status window: (environment caption, message); closing it.
    std::function<void(const QString &aAmbiente, const QString &aMensagem)> OnMensagemStatus;
    std::function<void()> OnFecharMensagem;
    void doMensagemStatus(const QString &aAmbiente, const QString &aMensagem);
    void doFecharMensagem();

    // Loads the certificate of the issuer at the current row of aEmissor (a TB_EMPRESA row) into
    // Certificado: the PFX stored in CERTIFICADO, or else the file named by CERTIFICADO_NUMERO.
    // Returns false, with nothing loaded, when the issuer does not use an A1 certificate. Errors
    // (missing file, wrong password, not a PFX) pass to the caller.
    bool doCarregaCertificadoEmissor(const TClientDataSet &aEmissor);

    // ---- Engine configuration for the working issuer (DataModule.Nfe.Configuracao.cpp) ----
    // Reloads the working issuer into cdsEmissor and brings the engine into line with it. Raises
    // "[CONFIGURAÇÃO NF-E]\r\n" + the failure.
    void doConfiguraNFe();
    // What the issuer chose beyond the engine's own settings: security library, layout version,
    // file storage, DANFE (set by doConfiguraNFe).
    TConfiguracoesNFe ConfiguracoesNFe;
    // Asks the user for the PIN of the A3 certificate aCertificado (its serial number) when the issuer
    // does not store it; an empty answer means the user gave up. Asked once per program run: the PIN
    // is kept in memory only, never written anywhere.
    std::function<QString(const QString &aCertificado)> OnPedirPin;
    // Forgets the PINs typed in this run (a PIN the token refused must be asked again).
    void doEsquecerPins() { fPinsA3.clear(); }
    // The authorities trusted for the SEFAZ calls besides the system store: the ICP-Brasil TLS roots
    // and authorities the program carries, plus the PEM file named by PARAMETROS/SEFAZ_CA_ADICIONAL.
    // Raises EQuillon naming the setting when that file cannot be read or holds no certificate.
    static QList<QSslCertificate> AutoridadesSefaz();

    // ---- Document filling (DataModule.Nfe.Preenchimento.cpp) ----
    void doCarregaDadosPreenchimentoNFe(int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdCliente);
    void doPreencherDadosNFe();
    void doPreencherCabecalho();
    void doPreencherEmitente();
    void doPreencherDestinatario();
    void doPreencherTransportadora();
    void doPreencherVolume();
    void doPreencherNFeRerenciada();
    void doPreencherItens();
    void doPreencherFormaPagamento();
    void doPreencherTotalizadores();
    void doPreencherRodape();
    bool IsClienteConsumidorFinal() const;
    void doValidarRegraNegocio();
    // The document being filled (entry 0 of FiscalNFe.NotasFiscais).
    TNotaFiscal &NotaF();

private:
    QHash<QString, QByteArray> fPinsA3; // serial number -> PIN typed in this run

    // Filling state.
    TNotaFiscal *fNotaF = nullptr;
    bool fPossuiCsosn900 = false;
    qint64 fICMSMonoRet = 0; // running totals, 1/10000 units
    qint64 fqBCMonoRet = 0;
};

extern TdmNFe *dmNFe;
