#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The SMTP account a message goes out through (the issuer's SMTP_* columns).
struct TContaSmtp
{
    QString Servidor;
    int Porta = 587;
    QString Usuario; // empty: the server takes mail without a login
    QString Senha;
    bool SSL = false; // implicit TLS from the first byte (smtps, usually port 465)
    bool TLS = false; // STARTTLS, and the message is not sent when the server does not offer it
    int TempoLimiteMs = 30000; // to connect, and for each answer the server owes
    QString CaAdicional; // PEM file with authorities trusted besides the system's (PARAMETROS/SMTP_CA_ADICIONAL)
};

struct TAnexoEmail
{
    QString NomeArquivo;
    QByteArray Conteudo;
    QString TipoMime; // empty: guessed from the file name
};

struct TMensagemEmail
{
    QString RemetenteEndereco, RemetenteNome, ResponderPara;
    QStringList Para, Copia, CopiaOculta;
    QString Assunto;
    QString CorpoTexto;
    QString CorpoHtml;
    QList<TAnexoEmail> Anexos;
};

// The stages of one delivery, in the order they happen.
enum class TEtapaEmail
{
    Inicio,
    Cabecalho,
    Login,
    InicioEnvio,
    Destinatarios,
    Dados,
    Logout,
    Concluido
};

class TFiscalMail
{
public:
    // The status text the issuer's mail test shows for each stage.
    static QString TextoEtapa(TEtapaEmail aEtapa);

    // Sends one message and returns once the server has accepted it. Blocking: callers run it off the
    // user-interface thread. aEtapa is called on the calling thread as the conversation advances, each
    // stage once and in order. Failures raise EQuillon with a Portuguese text saying what failed and
    // what to do, with the server's answer when there is one; the password never appears in it.
    static void doEnviar(
        const TContaSmtp &aConta, const TMensagemEmail &aMsg, const std::function<void(TEtapaEmail)> &aEtapa = {});

    // The sender address of an issuer's account: the relay's fixed sender address when the server is
    // the default relay host (aHostRelay, the SMTP_HOST setting); otherwise the SMTP user.
    static QString doRemetente(
        const QString &aServidor, const QString &aUsuario, const QString &aHostRelay, const QString &aRemetenteRelay);

    // The message as it goes on the wire (CR LF lines): RFC 2047 headers, Date, Message-ID,
    // multipart/mixed with the text and/or HTML body (alternatives when both) in UTF-8 and the
    // attachments in base64. Blind copies are left out of the headers. Raises EQuillon on an address
    // that cannot be written.
    static QByteArray doMontarMime(const TMensagemEmail &aMsg);
};
