#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

class QSslSocket;

// TLS protocol of the HTTP client, in the order of the issuer column SSLTYPE.
enum class TSSLType : int
{
    LT_all = 0,
    LT_SSLv2,
    LT_SSLv3,
    LT_TLSv1,
    LT_TLSv1_1,
    LT_TLSv1_2,
    LT_TLSv1_3,
    LT_SSHv2
};

// What the transport needs to open a mutual-TLS connection to an authoriser.
struct TSoapConfiguracao
{
    // Client certificate (the issuer's) and its private key; for a token the key is an opaque handle.
    QSslCertificate certificado;
    QSslKey chave;
    QList<QSslCertificate> cadeia; // intermediate certificates sent with the client certificate
    // Authorities trusted besides the system store (the ICP-Brasil chain, or a test CA).
    QList<QSslCertificate> autoridades;
    bool usarRepositorioSistema = true;
    int timeOut = 5000; // milliseconds for connecting, sending and receiving
    TSSLType sslType = TSSLType::LT_all;
    bool verificarValidade = true;
};

// One SOAP 1.2 exchange over HTTPS with a client certificate, in the caller's thread.
// Sends are serialised; the connection (and so the TLS session) is kept between the calls of one
// operation until doEncerrar.
class TSoapTransporte
{
public:
    TSoapTransporte();
    ~TSoapTransporte();
    TSoapTransporte(const TSoapTransporte &) = delete;
    TSoapTransporte &operator=(const TSoapTransporte &) = delete;

    void doConfigura(const TSoapConfiguracao &aConfiguracao);
    const TSoapConfiguracao &Configuracao() const { return m_config; }

    // The envelope around one request message (which must not carry an XML declaration).
    static QByteArray doMontaEnvelope(const QString &aNamespace, const QByteArray &aMensagem);
    // The content of the first result element found in a SOAP answer (nfeResultMsg and friends).
    static QByteArray doExtraiResultado(const QByteArray &aResposta);

    // POSTs the envelope and returns the body of the answer. Failures raise EQuillon with the
    // "Erro Interno: ... / Erro HTTP: ... / URL: ..." text.
    QByteArray doEnviar(const QString &aUrl, const QString &aSoapAction, const QByteArray &aEnvelope);

    // Closes the kept connection (end of an operation).
    void doEncerrar();

    // Measurements of the last calls: time spent waiting on the network and TLS handshakes made.
    qint64 TempoEsperaRedeMs() const { return m_esperaRedeNs / 1000000; }
    qint64 TempoEsperaRedeNs() const { return m_esperaRedeNs; }
    int Handshakes() const { return m_handshakes; }
    int SessoesRetomadas() const { return m_sessoesRetomadas; }
    void doZeraMedidas();

    // The largest answer accepted; the biggest the authorisers send (a batch's protocols, a query with
    // its events) stays far below it.
    static constexpr qint64 TamanhoMaximoResposta = 4 * 1024 * 1024;
    // Bytes of an answer quoted in an error text or a log line.
    static constexpr qsizetype TamanhoTrechoResposta = 2000;
    // The answer as quoted in errors and logs: its first TamanhoTrechoResposta bytes, then a line
    // saying how long it was.
    static QString TrechoResposta(const QByteArray &aResposta);

    // Text of the transport error with its code, as the workflow classifies it. The body is quoted
    // through TrechoResposta.
    static QString doTextoErro(
        int aCodigoInterno, int aStatusHttp, const QString &aUrl, const QString &aDescricao, const QByteArray &aCorpo);
    static QString DescricaoCodigo(int aCodigo);

private:
    void doConecta(const QUrl &aUrl);
    int doEsperaLeitura(int aRestanteMs);

    TSoapConfiguracao m_config;
    std::unique_ptr<QSslSocket> m_socket;
    QString m_hostPorta;
    QString m_hostSessao; // host:port the kept TLS session ticket belongs to
    QByteArray m_sessaoTls;
    std::recursive_mutex m_trava;
    qint64 m_esperaRedeNs = 0;
    int m_handshakes = 0;
    int m_sessoesRetomadas = 0;
};
