#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

// A stand-in for the SEFAZ web services on loopback: HTTPS with a required client certificate, SOAP 1.2,
// every request checked against the official request schema and its signature, answers that satisfy
// the official answer schemas. Each service answers from a queue of scripted answers; an empty queue
// gives the ordinary successful answer. Homologation only: production requests are refused (252).
// Like an authoriser it keeps what it authorised: a number already authorised is refused as a
// duplicate (204 with the same key, 539 with another), the protocol query answers from that base, and
// the contingency authorisers (paths under /svc-an/ or /svc-rs/) take only their own emission type.
// Runs on its own thread, so a client on the caller's thread can block on it.
class TFakeSefaz
{
public:
    enum class TServico
    {
        Status,
        Autorizacao,
        RetAutorizacao,
        Consulta,
        Inutilizacao,
        Evento
    };

    enum class TComportamento
    {
        Normal, // a SOAP answer with the codes below
        SemResposta, // reads the request and never answers (client time-out)
        Http500, // HTTP 500 with a SOAP fault
        ConexaoRedefinida, // drops the connection with a reset after reading the request
        XmlMalformado, // HTTP 200 with a body that is not XML
        // The same failures after the request was processed: a document it carried is authorised and
        // recorded, only the answer is lost.
        SemRespostaAposProcessar,
        Http500AposProcessar,
        ConexaoRedefinidaAposProcessar,
        XmlMalformadoAposProcessar,
        // A reset as soon as the request's headers arrive, before its body is read.
        ConexaoRedefinidaAntesDeLer,
    };

    struct TResposta
    {
        TComportamento comportamento = TComportamento::Normal;
        // The answer's cStat. Authorisation and receipt query: the batch code (103, 104, 105, a
        // rejection); with 104 each document gets a protocol with cStatProtocolo. Event: the event's
        // code (135, 151, 155, a rejection) inside a batch answered 128. Query: the document's
        // situation (100, 101, 110, 135, 150, 151, 155, 217, ...). 0: the ordinary answer.
        int cStat = 0;
        int cStatProtocolo = 100;
        QString xMotivo; // empty: the standard text of the code
        bool digValErrado = false; // the protocol's digVal does not match the document
        int atrasoMs = 0; // waits before answering
        // The body is padded to this many bytes with an XML comment after the declaration (0: as built),
        // for clients that must refuse an oversized answer.
        qint64 tamanho = 0;
        // > 0: the answer goes out in pieces of PedacoLento bytes, one every this many milliseconds (a
        // server that keeps sending but never finishes within the client's time-out).
        int intervaloPedacosMs = 0;
    };
    static constexpr qsizetype PedacoLento = 1024;

    struct TRequisicao
    {
        TServico servico;
        QString caminho;
        QString soapAction;
        QString contentType;
        QString namespaceDadosMsg;
        QByteArray envelope; // the body as received
        QByteArray mensagem; // the message inside nfeDadosMsg
        QStringList errosSchema; // empty when the message satisfied its schema
        QStringList errosAssinatura;
        int conexao = 0; // connection number, to see kept connections
    };

    // A document the stand-in authorised (cStat 100 or 150), as its base keeps it.
    struct TAutorizada
    {
        int tpAmb = 2;
        QString cnpj;
        int modelo = 55;
        int serie = 0;
        int numero = 0;
        int tpEmis = 1;
        QString chave;
        QString autorizador; // the first part of the path: "sp", "svc-an", "" for /ws/...
        int cStat = 100;
        QString nProt;
        QString dhRecbto;
        QString digVal;
        QString nRec; // the batch's receipt, also for a synchronous batch
        QString nfe; // the NFe element as received
    };

    struct TConfiguracao
    {
        QByteArray certificadoPem; // server certificate
        QByteArray chavePem;
        QList<QSslCertificate> autoridadesClientes; // clients must present a certificate from these
        QString pastaSchemas; // official schemas; empty: the engine's
        bool verificarAssinatura = true;
        quint16 porta = 0; // 0: any free port
    };

    TFakeSefaz();
    ~TFakeSefaz();
    TFakeSefaz(const TFakeSefaz &) = delete;
    TFakeSefaz &operator=(const TFakeSefaz &) = delete;

    // Listens on 127.0.0.1; raises EQuillon when it cannot.
    void doIniciar(const TConfiguracao &aConfiguracao);
    void doParar();
    quint16 Porta() const;
    QString Url(TServico aServico) const;
    // The address under an authoriser's path ("svc-an", "sp"); empty: the same as Url(aServico).
    QString Url(TServico aServico, const QString &aAutorizador) const;

    // Queues the next answer of a service.
    void doRoteiro(TServico aServico, const TResposta &aResposta);
    void doLimparRoteiro();
    // Reads a script: lines "servico codigo [protocolo] [texto]" or "servico comportamento", with servico
    // one of status, autorizacao, retautorizacao, consulta, inutilizacao, evento and comportamento one of
    // sem-resposta, http500, reset, xml-malformado (before the request is processed), the same with
    // "-apos" (after it was processed), reset-antes (before the request is read), digval-errado,
    // "enorme MB" (the ordinary answer padded to MB megabytes) or "lento MS [MB]" (the ordinary answer,
    // padded to MB megabytes when given, sent in small pieces every MS milliseconds). Two more lines:
    // "conexao reset" resets the next new connection before its TLS handshake (nothing can be sent), and
    // "autorizador paralisado 108|109" / "autorizador em-operacao" stops or restarts the states'
    // authorisers (status and authorisation) while the contingency ones keep working.
    void doCarregarRoteiro(const QString &aTexto);
    // 108 or 109: the states' authorisers answer status and authorisation with it; 0: in operation.
    void doParalisarAutorizador(int aCStat);
    // The next aQuantidade new connections are reset before the TLS handshake.
    void doRedefinirProximasConexoes(int aQuantidade);

    // The base of authorised documents, in the order they were authorised.
    QList<TAutorizada> Autorizadas() const;
    // How many authorised documents carry this number (series and CNPJ too when given): never more
    // than one, unless something is wrong.
    int AutorizadasDoNumero(int aNumero, int aSerie = -1, const QString &aCnpj = {}) const;
    // Forgets every authorised document, batch and event.
    void doLimparBase();

    QList<TRequisicao> Requisicoes() const;
    // Requests that reached a service (the failed and refused ones too) since the history was cleared.
    int Chamadas(TServico aServico) const;
    int Handshakes() const;
    int ConexoesRecusadas() const; // TLS handshakes that failed (client certificate refused)
    void doLimparHistorico();

    // A service table in the engine's format whose sections point every service at this server.
    // Each section's addresses lie under the authoriser it names ("NFe_SVC-AN_H" -> /svc-an/ws/...), so
    // the stand-in knows which authoriser was asked.
    QString TextoTabelaServicos(const QStringList &aSecoes) const;
    // The same for every state and contingency authoriser in homologation.
    QString TextoTabelaHomologacao() const;

    static QString NomeServico(TServico aServico);
    static bool doServicoPorNome(const QString &aNome, TServico &aServico);

    class TServidor;
    friend class TServidor;

private:
    struct TEstado;
    std::shared_ptr<TEstado> m_estado;
    std::unique_ptr<QThread> m_thread;
    TServidor *m_servidor = nullptr; // lives on m_thread
};
