#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

// A stand-in SMTP server on 127.0.0.1 with two ports: the submission port (plain, offering STARTTLS when
// a certificate is given) and the implicit-TLS port (TLS from the first byte). It demands AUTH PLAIN or
// LOGIN with the one account it knows, and only over TLS when it has a certificate, as real providers
// do. Every message it accepts is kept (and written as an .eml file when a folder is given). It can be
// scripted to fail at one point of the conversation: answer a code, drop the connection, or go silent.
// Runs on its own thread, so a client that blocks the caller's thread still gets its answers.
class TFakeSmtp
{
public:
    // Where a scripted failure happens: on connecting (the greeting) or on receiving a command; FimDados
    // is the final dot of the message.
    enum class TPonto
    {
        Saudacao,
        Ehlo,
        StartTls,
        Auth,
        Mail,
        Rcpt,
        Data,
        FimDados,
        Quit,
    };

    enum class TAcao
    {
        Responder, // answers the code given (4xx/5xx) instead of going on
        Derrubar, // closes the connection without a word
        Calar, // reads and never answers again
    };

    struct TFalha
    {
        TPonto ponto = TPonto::Mail;
        TAcao acao = TAcao::Responder;
        int codigo = 0; // for Responder
    };

    struct TMensagemRecebida
    {
        QString remetente; // MAIL FROM address
        QStringList destinatarios; // RCPT TO addresses, in order
        QString usuario; // the account that logged in
        bool tls = false; // the session was encrypted when the message came
        QByteArray conteudo; // the message as received, dots unstuffed, CR LF lines
        QString caminho; // the .eml file, when a folder was given
    };

    TFakeSmtp();
    ~TFakeSmtp();
    TFakeSmtp(const TFakeSmtp &) = delete;
    TFakeSmtp &operator=(const TFakeSmtp &) = delete;

    void doDefinirConta(const QString &aUsuario, const QString &aSenha);
    // The server's certificate chain and unencrypted key in PEM; without them there is no TLS at all
    // (and login is then accepted on the plain port).
    void doDefinirCertificado(const QByteArray &aCertificadoPem, const QByteArray &aChavePem);
    void doDefinirPasta(const QString &aPasta);
    // One failure per point; a new one at the same point replaces it.
    void doFalhar(const TFalha &aFalha);
    void doLimparFalhas();

    // Listens on 127.0.0.1 (0: any free port); the TLS port only with a certificate. Raises EQuillon.
    void doIniciar(quint16 aPorta = 0, quint16 aPortaTls = 0);
    void doParar();
    quint16 Porta() const;
    quint16 PortaTls() const;

    QList<TMensagemRecebida> Mensagens() const;
    // The commands received, verb and argument, except the login's secrets ("AUTH PLAIN" alone).
    QStringList Comandos() const;
    void doLimparHistorico();

    // "ponto=acao" as the program's --falha takes it: ponto saudacao, ehlo, starttls, auth, mail, rcpt,
    // data, fim-dados or quit; acao a 4xx/5xx code, derrubar, calar, or recusar (the code a refusal has there).
    static bool doFalhaPorTexto(const QString &aTexto, TFalha &aFalha);

    class TServidor;
    friend class TServidor;
    struct TEstado;

private:
    std::shared_ptr<TEstado> m_estado;
    std::unique_ptr<QThread> m_thread;
    TServidor *m_servidor = nullptr; // lives on m_thread
};
