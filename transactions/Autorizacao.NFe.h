#pragma once

#include "Nfe.Status.h"
#include "WebServices.NFe.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class TdmNFe;

// The kind of alert a workflow outcome is shown with (the screens map it to the alert dialog).
enum class TTipoAlertaSefaz
{
    Perigo,
    Sucesso,
    Informacao,
};

// What one operation ended with: the stored status afterwards, SEFAZ's code and reason, the protocol,
// and the dialog that told the user.
struct TResultadoSefaz
{
    int Numero = 0;
    int Serie = 0;
    QString Ambiente;
    QString Situacao; // the invoice's status letter after the operation
    int CStat = 0;
    QString Motivo;
    QString Protocolo;
    QString Chave;
    TTipoAlertaSefaz Tipo = TTipoAlertaSefaz::Perigo;
    QString Titulo;
    QString Texto;
    bool ConsultouSefaz = false; // false when refused before any call (SEFAZ's waiting window)
    // The state's authoriser did not answer or is stopped: the screens may offer to enter contingency
    // at Contingencia ("SVC-AN" or "SVC-RS"), asking with TextoContingencia.
    bool OferecerContingencia = false;
    // In contingency, the state's authoriser answered 107 again: the screens may offer to leave it.
    bool OferecerSairContingencia = false;
    QString Contingencia;
    QString TextoContingencia;

    bool Autorizada() const { return Situacao == QStringLiteral("E"); }
};

// How a failed send is handled, by the words and codes of its error text (first match wins).
enum class TTratamentoErro
{
    Timeout,
    EmProcessamento,
    ConsumoIndevido,
    Duplicidade,
    ServicoParalisado,
    ProblemaSefaz, // with a tag
    ErroInternoSefaz,
    NaoEnviada,
    Generico,
};

// Takes one stored invoice to SEFAZ and records what happened, so that an invoice SEFAZ may hold is
// never lost and never authorised twice:
// - the signed document is stored (status "T") before it is sent, and kept in TB_NFE_ASSINADA for good;
//   a later send reuses it untouched while the invoice is not edited;
// - any failure after the request may have left the machine leaves the invoice in "T" for the recovery
//   query; only a failure before anything was written, or a definite answer of SEFAZ, returns it to "A";
// - 204 and 539 naming one of the invoice's own documents adopt that authorisation;
// - after a consumption-abuse answer no call of that service and key goes out before SEFAZ allows it.
// Windows are never shown here: progress and alerts go through the hooks.
class TAutorizacaoNFe
{
public:
    explicit TAutorizacaoNFe(TdmNFe &aDm);
    // Unhooks the engine's progress and log from this object (every operation hooks them again, so a
    // copy works on its own).
    ~TAutorizacaoNFe();
    TAutorizacaoNFe(const TAutorizacaoNFe &) = default;

    // Alerts (kind, title, text): the screens show the alert dialog, quillon-ctl prints them.
    std::function<void(TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto)> OnAlerta;
    // Called after an authorisation when the issuer mails invoices automatically (number, series,
    // environment, customer's address). A failure passes to the caller; the invoice stays authorised.
    std::function<void(int aNumero, int aSerie, const QString &aAmbiente, const QString &aEmail)> OnEmailAutomatico;

    // The steps before the send; when empty, the data module's own (issuer loading, filling, engine
    // configuration, business rules).
    std::function<void()> PassoCarregaEmissor;
    std::function<void(int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdCliente)> PassoCarregaDados;
    std::function<void()> PassoConfigura;
    std::function<void()> PassoPreenche;
    std::function<void()> PassoValidaRegras;

    // The clock of SEFAZ's waiting windows.
    std::function<QDateTime()> Agora;

    // Full authorisation of one invoice. Errors before the send are raised with their text unchanged.
    TResultadoSefaz doPreparaAutorizaNFe(int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdCliente);
    // Generates, signs and validates the filled document; raises "[VALIDAÇÃO NF-E]\r\n" + the failure.
    void doAssinaValidaPreenchimentoNFe();
    // Sends the prepared document and records the outcome. Never raises for a failure of the send.
    TResultadoSefaz doAutorizarNFe();

    TResultadoSefaz doConsultaStatusSEFAZ();
    TResultadoSefaz doConsultaStatusNFe(const QString &aChave);
    // Recovery query of a stored invoice by number: shows SEFAZ's answer and records it.
    TResultadoSefaz doConsultaNFeTimeout(int aNumero, int aSerie, const QString &aAmbiente);
    // Every invoice of the working issuer in "T", "P", "I" or "R", each through the recovery query.
    // A failure of one is reported in its result (Situacao unchanged, Titulo "ERRO") and the others go on.
    QList<TResultadoSefaz> doRecuperarPendentes();

    void doCarregarXMLNFeFromNumero(int aNumero, int aSerie, const QString &aAmbiente);
    void doCarregarXMLNFeFromChave(const QString &aChave);

    // The engine's progress and log lines.
    void FiscalNFeStatusChange(TStatusWS aStatus);
    void FiscalNFeGerarLog(const QString &aLinha);
    // "Ambiente de Produção \r\n" or "Ambiente de Homologação \r\n", by the configured environment.
    QString TextoAmbiente() const;

    // The failure handling of a send by its error text; aTag gets the tag of a SEFAZ problem.
    static TTratamentoErro doClassificaErro(const QString &aErro, QString *aTag = nullptr);
    // The transport failed before the request was written (connection refused, name not resolved,
    // TLS handshake refused, connection aborted while connecting): SEFAZ cannot have received it.
    static bool IsFalhaAntesDoEnvio(const QString &aErro);
    // The key SEFAZ names in a duplicity reason ("[chNFe:<44 digits>]"); empty when none.
    static QString doChaveDoMotivo(const QString &aMotivo);
    static QString TextoDenegacao(int aCStat);
    static TStatusNfe doStatusNfe(const QString &aLetra);
    // The authoriser a document was signed for, by the emission type in its key: SVC-AN (6), SVC-RS (7),
    // otherwise the state's own.
    static TFormaEmissao doFormaDaChave(const QString &aChave);

private:
    struct TNota
    {
        int Numero = 0;
        int Serie = 0;
        QString Ambiente;
    };

    void doLigarMotor();
    void doConfigura();
    void doAlerta(TResultadoSefaz &aResultado, TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto);
    TResultadoSefaz doResultado() const;
    QString doSituacaoGravada(const TNota &aNota) const;
    QString AmbienteEmissor() const;
    QDateTime doAgora() const;
    bool doRecusaPorEspera(TResultadoSefaz &aResultado, const QString &aServico, const QString &aChave);
    void doRegistraEspera(const QString &aServico, const QString &aChave);
    TResultadoSefaz doFalhaEnvio(const QString &aErro);
    bool doAdotaAutorizacao(TResultadoSefaz &aResultado, const QString &aChave, const QString &aXml);

    // Handlers of the outcomes.
    void doTrataNFeAutorizada(TResultadoSefaz &aResultado, int aCStat);
    void doTrataNFeDenegada(TResultadoSefaz &aResultado, int aCStat);
    void doTrataNFeRetornoDesconhecido(TResultadoSefaz &aResultado);
    void doTrataErroTimeout(TResultadoSefaz &aResultado);
    void doTrataNFeEmProcessamento(TResultadoSefaz &aResultado);
    void doTrataErroConsumoIndevido(TResultadoSefaz &aResultado, const QDateTime &aLiberadoEm);
    void doTrataErroDuplicidade(TResultadoSefaz &aResultado, const QString &aErro);
    void doTrataErroServicoParalisado(TResultadoSefaz &aResultado);
    void doTrataErroGeneridoSefaz(TResultadoSefaz &aResultado, const QString &aTag);
    void doTrataErroInternoSefaz(TResultadoSefaz &aResultado, const QString &aErro);
    void doTrataErroNaoEnviada(TResultadoSefaz &aResultado, const QString &aErro);
    void doTrataErroGenerico(TResultadoSefaz &aResultado, const QString &aErro);

    void doGravaXml(TStatusNfe aStatus);
    // Contingency: the offer to enter it after a failure of the state's authoriser, the check of that
    // authoriser while in contingency, and the refusal of a document the state may hold.
    void doOfereceContingencia(TResultadoSefaz &aResultado);
    void doVerificaAutorizadorDoEstado(TResultadoSefaz &aResultado);
    TResultadoSefaz doRecusaContingencia(const QString &aChave);
    void doMostraConsulta(TResultadoSefaz &aResultado);

    TdmNFe &m_dm;
    TNota m_nota; // the invoice being authorised (header copy)
    QString m_xmlAssinado; // the signed document sent
};
