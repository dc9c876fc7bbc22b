/*
 * Runs a scriptable SMTP server on a worker thread and lets the caller's thread configure it and
 * inspect what it received. TFakeSmtp owns a TEstado shared by pointer with TServidor and every
 * TSessao, and every field is read or written under its mutex. doIniciar moves a TServidor to a
 * new thread and blocks until doEscutar has opened the listeners. Each accepted descriptor becomes
 * a TSessao: a line-driven state machine over a QSslSocket that checks the configured failures at
 * each point and appends commands and accepted messages to TEstado. The certificate is read only
 * when listening starts, while account, folder and failures are read on each use and so apply to
 * live sessions.
 */
#include "FakeSmtp.Servidor.h"

#include "Quillon.Erro.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

#include <functional>

using namespace Qt::Literals::StringLiterals;

// Shared by the caller's thread and the server thread; trava guards every field and is mutable so
// the const getters can lock it.
struct TFakeSmtp::TEstado
{
    mutable QMutex trava;
    QString usuario;
    QString senha;
    QByteArray certificadoPem;
    QByteArray chavePem;
    QString pasta;
    // Keyed by the int of TPonto, so a second failure at the same point replaces the first.
    QHash<int, TFalha> falhas; // by point
    quint16 porta = 0;
    quint16 portaTls = 0;
    QList<TMensagemRecebida> mensagens;
    QStringList comandos;
    // Numbers accepted messages across all sessions; pre-incremented, so the first message is 1.
    int contador = 0;
};

namespace {

// Hands each raw descriptor to aoConectar instead of letting QTcpServer wrap it, so the session
// can build its own QSslSocket. aoConectar must be set before listen.
class TEscuta : public QTcpServer
{
public:
    std::function<void(qintptr)> aoConectar;

protected:
    void incomingConnection(qintptr aDescritor) override { aoConectar(aDescritor); }
};

// One SMTP session on one connection.
class TSessao : public QObject
{
public:
    // The session deletes itself on disconnect, or on an error that leaves the socket unconnected,
    // such as a failed handshake. On the implicit-TLS port the greeting waits for the handshake to
    // finish; on the plain port it is sent at once.
    TSessao(std::shared_ptr<TFakeSmtp::TEstado> aEstado, const QSslConfiguration &aTls, bool aTemTls, bool aImplicito,
        qintptr aDescritor, QObject *aPai)
        : QObject(aPai)
        , m_estado(std::move(aEstado))
        , m_temTls(aTemTls)
    {
        m_socket = new QSslSocket(this);
        m_socket->setSslConfiguration(aTls);
        m_socket->setSocketDescriptor(aDescritor);
        connect(m_socket, &QSslSocket::readyRead, this, &TSessao::aoLer);
        connect(m_socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                deleteLater();
        });
        if (aImplicito) {
            connect(m_socket, &QSslSocket::encrypted, this, &TSessao::saudar);
            m_socket->startServerEncryption();
        } else {
            saudar();
        }
    }

private:
    // Comando parses verbs; the Auth modes take the next line as a SASL continuation; Dados
    // collects the body until the lone dot; Calado swallows all input.
    enum class TModo
    {
        Comando,
        AuthPlain,
        AuthLoginUsuario,
        AuthLoginSenha,
        Dados,
        Calado,
    };

    std::shared_ptr<TFakeSmtp::TEstado> m_estado;
    QSslSocket *m_socket = nullptr;
    bool m_temTls = false;
    TModo m_modo = TModo::Comando;
    // Set by EHLO or HELO and cleared by STARTTLS, so AUTH and MAIL need a fresh greeting after
    // the upgrade.
    bool m_apresentado = false;
    bool m_autenticado = false;
    QString m_usuario;
    QString m_usuarioLogin;
    QString m_remetente;
    bool m_emTransacao = false; // MAIL accepted
    QStringList m_destinatarios;
    QByteArray m_dados;

    bool IsTls() const { return m_socket->isEncrypted(); }
    // Without a certificate, login is allowed in clear. With one, it is allowed only once the
    // socket is encrypted, whether implicitly or after STARTTLS.
    bool IsLoginPermitido() const { return !m_temTls || IsTls(); }

    // Copies the failure under the lock and acts after releasing it. It returns true when the
    // point was intercepted, so the caller stops. The failure stays configured, so it fires on
    // every occurrence. For example, code 451 answers "451 4.0.0 ..." and 554 answers "554 5.0.0
    // ...".
    bool falhaEm(TFakeSmtp::TPonto aPonto)
    {
        TFakeSmtp::TFalha f;
        {
            QMutexLocker l(&m_estado->trava);
            const auto it = m_estado->falhas.constFind(int(aPonto));
            if (it == m_estado->falhas.constEnd())
                return false;
            f = *it;
        }
        switch (f.acao) {
        case TFakeSmtp::TAcao::Responder:
            responde(QByteArray::number(f.codigo) + (f.codigo >= 500 ? " 5.0.0" : " 4.0.0")
                + " Recusado pelo servidor de teste");
            // A refused greeting also closes the connection. A refused DATA or final dot discards
            // the transaction, and a refused AUTH returns to command mode.
            if (aPonto == TFakeSmtp::TPonto::Saudacao)
                m_socket->disconnectFromHost();
            if (aPonto == TFakeSmtp::TPonto::FimDados || aPonto == TFakeSmtp::TPonto::Data)
                limpaTransacao();
            if (aPonto == TFakeSmtp::TPonto::Auth)
                m_modo = TModo::Comando;
            break;
        case TFakeSmtp::TAcao::Derrubar:
            // abort drops unsent output and leaves the socket unconnected, which makes aoLer stop
            // at its state check.
            m_socket->abort();
            deleteLater();
            break;
        case TFakeSmtp::TAcao::Calar:
            m_modo = TModo::Calado;
            break;
        }
        return true;
    }

    void registra(const QString &aComando)
    {
        QMutexLocker l(&m_estado->trava);
        m_estado->comandos << aComando;
    }

    void responde(const QByteArray &aLinha) { m_socket->write(aLinha + "\r\n"); }

    void saudar()
    {
        if (falhaEm(TFakeSmtp::TPonto::Saudacao))
            return;
        responde("220 fake-smtp.quillon.test ESMTP servidor de teste");
    }

    void limpaTransacao()
    {
        m_emTransacao = false;
        m_remetente.clear();
        m_destinatarios.clear();
        m_dados.clear();
    }

    // Handles every complete line already buffered, so pipelined commands are answered in order,
    // while a partial line waits for the next readyRead. Calado drains the buffer, and a closed
    // socket stops the loop.
    void aoLer()
    {
        while (m_socket && m_socket->canReadLine()) {
            QByteArray linha = m_socket->readLine();
            if (linha.endsWith('\n'))
                linha.chop(1);
            if (linha.endsWith('\r'))
                linha.chop(1);
            trataLinha(linha);
            if (m_modo == TModo::Calado) {
                m_socket->readAll();
                return;
            }
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }

    // Takes the text between the first '<' and the next '>'. Otherwise it takes the whole trimmed
    // argument, e.g. "<a@b> SIZE=9" gives "a@b", but "a@b SIZE=9" stays whole.
    static QString endereco(const QByteArray &aArgumento)
    {
        const qsizetype i = aArgumento.indexOf('<');
        const qsizetype f = aArgumento.indexOf('>', i + 1);
        if (i < 0 || f < 0)
            return QString::fromUtf8(aArgumento.trimmed());
        return QString::fromUtf8(aArgumento.mid(i + 1, f - i - 1));
    }

    void trataLinha(const QByteArray &aLinha)
    {
        switch (m_modo) {
        case TModo::Calado:
            return;
        case TModo::Dados:
            // A lone dot ends the body; any other leading dot is removed, so "..x" is stored as
            // ".x".
            if (aLinha == ".") {
                m_modo = TModo::Comando;
                fimDados();
            } else {
                m_dados += (aLinha.startsWith('.') ? aLinha.mid(1) : aLinha) + "\r\n";
            }
            return;
        case TModo::AuthPlain:
            m_modo = TModo::Comando;
            confereLoginPlain(aLinha);
            return;
        case TModo::AuthLoginUsuario:
            if (aLinha == "*") {
                m_modo = TModo::Comando;
                responde("501 5.7.0 Login cancelado");
                return;
            }
            m_usuarioLogin = QString::fromUtf8(QByteArray::fromBase64(aLinha));
            m_modo = TModo::AuthLoginSenha;
            responde("334 UGFzc3dvcmQ6");
            return;
        case TModo::AuthLoginSenha:
            m_modo = TModo::Comando;
            if (aLinha == "*") {
                responde("501 5.7.0 Login cancelado");
                return;
            }
            confereLogin(m_usuarioLogin, QString::fromUtf8(QByteArray::fromBase64(aLinha)));
            return;
        case TModo::Comando:
            break;
        }

        const qsizetype espaco = aLinha.indexOf(' ');
        const QByteArray verbo = (espaco < 0 ? aLinha : aLinha.left(espaco)).toUpper();
        const QByteArray argumento = espaco < 0 ? QByteArray() : aLinha.mid(espaco + 1);
        // AUTH is recorded only as its mechanism, e.g. "AUTH PLAIN abc" becomes "AUTH PLAIN".
        // Continuation and body lines return before this point and are never recorded.
        registra(verbo == "AUTH" ? u"AUTH "_s + QString::fromLatin1(argumento.split(' ').value(0).toUpper())
                                 : QString::fromUtf8(aLinha));

        if (verbo == "EHLO" || verbo == "HELO") {
            if (falhaEm(TFakeSmtp::TPonto::Ehlo))
                return;
            m_apresentado = true;
            limpaTransacao();
            if (verbo == "HELO") {
                responde("250 fake-smtp.quillon.test");
                return;
            }
            // Multi-line reply: every line but the last uses "250-" and the last uses "250 ".
            // STARTTLS is offered only with a certificate on an unencrypted socket, and AUTH only
            // where login is allowed.
            QList<QByteArray> linhas { "fake-smtp.quillon.test", "8BITMIME", "SIZE 52428800" };
            if (m_temTls && !IsTls())
                linhas << "STARTTLS";
            if (IsLoginPermitido())
                linhas << "AUTH PLAIN LOGIN";
            linhas << "ENHANCEDSTATUSCODES";
            for (int i = 0; i < linhas.size(); ++i)
                responde("250" + QByteArray(i + 1 < linhas.size() ? "-" : " ") + linhas[i]);
        } else if (verbo == "STARTTLS") {
            if (!m_temTls || IsTls()) {
                responde("502 5.5.1 TLS indisponível");
                return;
            }
            if (falhaEm(TFakeSmtp::TPonto::StartTls))
                return;
            responde("220 2.0.0 Pronto para TLS");
            // Whatever the client sent after STARTTLS in clear is thrown away, never read as if it
            // had come through TLS.
            m_socket->readAll();
            // The client must greet and log in again over TLS, and any transaction in progress is
            // dropped.
            m_apresentado = false;
            m_autenticado = false;
            limpaTransacao();
            // No greeting follows the handshake; the client speaks next with EHLO.
            m_socket->startServerEncryption();
        } else if (verbo == "AUTH") {
            if (!m_apresentado) {
                responde("503 5.5.1 EHLO primeiro");
                return;
            }
            if (!IsLoginPermitido()) {
                responde("530 5.7.0 Envie STARTTLS primeiro");
                return;
            }
            if (m_autenticado) {
                responde("503 5.5.1 Já autenticado");
                return;
            }
            if (falhaEm(TFakeSmtp::TPonto::Auth))
                return;
            // An initial response is checked at once; without one, the empty "334 " challenge
            // makes the next line go to AuthPlain.
            const QList<QByteArray> partes = argumento.split(' ');
            const QByteArray mecanismo = partes.value(0).toUpper();
            if (mecanismo == "PLAIN") {
                if (partes.size() > 1)
                    confereLoginPlain(partes[1]);
                else {
                    m_modo = TModo::AuthPlain;
                    responde("334 ");
                }
            } else if (mecanismo == "LOGIN") {
                if (partes.size() > 1) {
                    m_usuarioLogin = QString::fromUtf8(QByteArray::fromBase64(partes[1]));
                    m_modo = TModo::AuthLoginSenha;
                    responde("334 UGFzc3dvcmQ6");
                } else {
                    m_modo = TModo::AuthLoginUsuario;
                    responde("334 VXNlcm5hbWU6");
                }
            } else {
                responde("504 5.5.4 Mecanismo não suportado");
            }
        } else if (verbo == "MAIL") {
            if (!m_apresentado) {
                responde("503 5.5.1 EHLO primeiro");
                return;
            }
            if (!m_autenticado) {
                responde("530 5.7.0 Autenticação obrigatória");
                return;
            }
            if (falhaEm(TFakeSmtp::TPonto::Mail))
                return;
            limpaTransacao();
            // Without a ':' the index is -1, so mid(0) keeps the whole argument.
            m_remetente = endereco(argumento.mid(argumento.indexOf(':') + 1));
            m_emTransacao = true;
            responde("250 2.1.0 Remetente aceito");
        } else if (verbo == "RCPT") {
            if (!m_emTransacao) {
                responde("503 5.5.1 MAIL primeiro");
                return;
            }
            if (falhaEm(TFakeSmtp::TPonto::Rcpt))
                return;
            m_destinatarios << endereco(argumento.mid(argumento.indexOf(':') + 1));
            responde("250 2.1.5 Destinatário aceito");
        } else if (verbo == "DATA") {
            // A recipient can exist only after an accepted MAIL, so this check also covers the
            // MAIL requirement.
            if (m_destinatarios.isEmpty()) {
                responde("503 5.5.1 RCPT primeiro");
                return;
            }
            if (falhaEm(TFakeSmtp::TPonto::Data))
                return;
            m_dados.clear();
            m_modo = TModo::Dados;
            responde("354 Termine com <CR><LF>.<CR><LF>");
        } else if (verbo == "RSET") {
            limpaTransacao();
            responde("250 2.0.0 OK");
        } else if (verbo == "NOOP") {
            responde("250 2.0.0 OK");
        } else if (verbo == "QUIT") {
            if (falhaEm(TFakeSmtp::TPonto::Quit))
                return;
            responde("221 2.0.0 Até logo");
            m_socket->disconnectFromHost();
        } else {
            responde("502 5.5.2 Comando não reconhecido");
        }
    }

    // "*" cancels the login. The decoded response must split on NUL into exactly three parts; the
    // first part, the authorization identity, is ignored.
    void confereLoginPlain(const QByteArray &aBase64)
    {
        if (aBase64 == "*") {
            responde("501 5.7.0 Login cancelado");
            return;
        }
        const QList<QByteArray> partes = QByteArray::fromBase64(aBase64).split('\0');
        if (partes.size() != 3) {
            responde("501 5.5.2 Resposta AUTH PLAIN malformada");
            return;
        }
        confereLogin(QString::fromUtf8(partes[1]), QString::fromUtf8(partes[2]));
    }

    // An empty configured user rejects every login, so until doDefinirConta is called every MAIL
    // gets 530.
    void confereLogin(const QString &aUsuario, const QString &aSenha)
    {
        bool ok = false;
        {
            QMutexLocker l(&m_estado->trava);
            ok = !m_estado->usuario.isEmpty() && aUsuario == m_estado->usuario && aSenha == m_estado->senha;
        }
        if (!ok) {
            responde("535 5.7.8 Usuário ou senha inválidos");
            return;
        }
        m_autenticado = true;
        m_usuario = aUsuario;
        responde("235 2.7.0 Autenticado");
    }

    // The number is taken under the lock so concurrent sessions never share one. A write failure
    // still consumes its number. Names are padded to at least four digits, e.g. 7 gives
    // mensagem-0007.eml and mensagem-0007.envelope.
    void fimDados()
    {
        if (falhaEm(TFakeSmtp::TPonto::FimDados))
            return;
        TFakeSmtp::TMensagemRecebida m;
        m.remetente = m_remetente;
        m.destinatarios = m_destinatarios;
        m.usuario = m_usuario;
        m.tls = IsTls();
        m.conteudo = m_dados;
        int numero = 0;
        QString pasta;
        {
            QMutexLocker l(&m_estado->trava);
            numero = ++m_estado->contador;
            pasta = m_estado->pasta;
        }
        if (!pasta.isEmpty()) {
            QDir().mkpath(pasta);
            const QString base = QDir(pasta).filePath(u"mensagem-%1"_s.arg(numero, 4, 10, QChar(u'0')));
            QSaveFile eml(base + u".eml"_s);
            QSaveFile envelope(base + u".envelope"_s);
            QByteArray textoEnvelope = "MAIL FROM:<" + m.remetente.toUtf8() + ">\n";
            for (const QString &d : std::as_const(m.destinatarios))
                textoEnvelope += "RCPT TO:<" + d.toUtf8() + ">\n";
            // Each QSaveFile writes to a temporary file and only replaces the target on commit.
            // The .eml is committed before the envelope is opened.
            if (!eml.open(QIODevice::WriteOnly) || eml.write(m.conteudo) != m.conteudo.size() || !eml.commit()
                || !envelope.open(QIODevice::WriteOnly) || envelope.write(textoEnvelope) != textoEnvelope.size()
                || !envelope.commit()) {
                responde("451 4.3.0 Não foi possível gravar a mensagem");
                limpaTransacao();
                return;
            }
            // caminho stays empty when no folder is set.
            m.caminho = base + u".eml"_s;
        }
        {
            QMutexLocker l(&m_estado->trava);
            m_estado->mensagens << m;
        }
        limpaTransacao();
        responde("250 2.0.0 Mensagem " + QByteArray::number(numero) + " aceita");
    }
};

} // namespace

class TFakeSmtp::TServidor : public QObject
{
public:
    explicit TServidor(std::shared_ptr<TEstado> aEstado)
        : m_estado(std::move(aEstado))
    { }

    // Returns an empty string on success, or the error text. The key is tried as RSA, then as EC.
    // Client certificates are never checked. The ports actually bound are stored so Porta reports
    // the assigned one when 0 was asked; portaTls stays 0 without a certificate.
    QString doEscutar(quint16 aPorta, quint16 aPortaTls)
    {
        QByteArray cert, chave;
        {
            QMutexLocker l(&m_estado->trava);
            cert = m_estado->certificadoPem;
            chave = m_estado->chavePem;
        }
        m_temTls = !cert.isEmpty();
        if (m_temTls) {
            m_tls = QSslConfiguration::defaultConfiguration();
            const QList<QSslCertificate> cadeia = QSslCertificate::fromData(cert, QSsl::Pem);
            QSslKey k(chave, QSsl::Rsa, QSsl::Pem);
            if (k.isNull())
                k = QSslKey(chave, QSsl::Ec, QSsl::Pem);
            if (cadeia.isEmpty() || k.isNull())
                return u"certificado ou chave PEM ilegível"_s;
            m_tls.setLocalCertificateChain(cadeia);
            m_tls.setPrivateKey(k);
            m_tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        }
        m_simples = new TEscuta;
        m_simples->setParent(this);
        // Sessions are children of TServidor, so deleting it after the thread finishes also
        // deletes any session still open.
        m_simples->aoConectar = [this](qintptr d) { new TSessao(m_estado, m_tls, m_temTls, false, d, this); };
        if (!m_simples->listen(QHostAddress::LocalHost, aPorta))
            return m_simples->errorString();
        quint16 portaTls = 0;
        if (m_temTls) {
            m_implicito = new TEscuta;
            m_implicito->setParent(this);
            m_implicito->aoConectar = [this](qintptr d) { new TSessao(m_estado, m_tls, true, true, d, this); };
            if (!m_implicito->listen(QHostAddress::LocalHost, aPortaTls))
                return m_implicito->errorString();
            portaTls = m_implicito->serverPort();
        }
        QMutexLocker l(&m_estado->trava);
        m_estado->porta = m_simples->serverPort();
        m_estado->portaTls = portaTls;
        return {};
    }

    // Stops accepting new connections only; sessions already open go on until the server object is
    // deleted.
    void doFechar()
    {
        if (m_simples)
            m_simples->close();
        if (m_implicito)
            m_implicito->close();
    }

private:
    std::shared_ptr<TEstado> m_estado;
    QSslConfiguration m_tls;
    bool m_temTls = false;
    TEscuta *m_simples = nullptr;
    TEscuta *m_implicito = nullptr;
};

TFakeSmtp::TFakeSmtp()
    : m_estado(std::make_shared<TEstado>())
{ }

TFakeSmtp::~TFakeSmtp()
{
    doParar();
}

void TFakeSmtp::doDefinirConta(const QString &aUsuario, const QString &aSenha)
{
    QMutexLocker l(&m_estado->trava);
    m_estado->usuario = aUsuario;
    m_estado->senha = aSenha;
}

void TFakeSmtp::doDefinirCertificado(const QByteArray &aCertificadoPem, const QByteArray &aChavePem)
{
    QMutexLocker l(&m_estado->trava);
    m_estado->certificadoPem = aCertificadoPem;
    m_estado->chavePem = aChavePem;
}

void TFakeSmtp::doDefinirPasta(const QString &aPasta)
{
    QMutexLocker l(&m_estado->trava);
    m_estado->pasta = aPasta;
}

void TFakeSmtp::doFalhar(const TFalha &aFalha)
{
    QMutexLocker l(&m_estado->trava);
    m_estado->falhas.insert(int(aFalha.ponto), aFalha);
}

void TFakeSmtp::doLimparFalhas()
{
    QMutexLocker l(&m_estado->trava);
    m_estado->falhas.clear();
}

// A second call first stops the running server. The blocking invoke waits for doEscutar on the
// worker thread, which is why capturing erro by reference is sound. A listen failure tears the
// thread down before throwing.
void TFakeSmtp::doIniciar(quint16 aPorta, quint16 aPortaTls)
{
    doParar();
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(u"fake-smtp"_s);
    m_servidor = new TServidor(m_estado);
    m_servidor->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_servidor, &QObject::deleteLater);
    m_thread->start();
    QString erro;
    QMetaObject::invokeMethod(
        m_servidor, [&] { erro = m_servidor->doEscutar(aPorta, aPortaTls); }, Qt::BlockingQueuedConnection);
    if (!erro.isEmpty()) {
        doParar();
        throw EQuillon(u"fake-smtp: não foi possível escutar em 127.0.0.1: "_s + erro);
    }
}

// Does nothing when not started. m_servidor is only nulled here because QThread::finished already
// queued its deletion. Porta and PortaTls keep their last values.
void TFakeSmtp::doParar()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_servidor, [this] { m_servidor->doFechar(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_servidor = nullptr;
}

quint16 TFakeSmtp::Porta() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->porta;
}

quint16 TFakeSmtp::PortaTls() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->portaTls;
}

QList<TFakeSmtp::TMensagemRecebida> TFakeSmtp::Mensagens() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->mensagens;
}

QStringList TFakeSmtp::Comandos() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->comandos;
}

void TFakeSmtp::doLimparHistorico()
{
    QMutexLocker l(&m_estado->trava);
    m_estado->mensagens.clear();
    m_estado->comandos.clear();
}

// Case and surrounding spaces are ignored, e.g. " FIM-DADOS=451 " gives FimDados answering 451.
// "recusar" picks 535 for auth, 554 for the greeting and 550 elsewhere. Codes outside 400-599,
// unknown points or any number of '=' other than one return false and leave aFalha untouched.
bool TFakeSmtp::doFalhaPorTexto(const QString &aTexto, TFalha &aFalha)
{
    static const QHash<QString, TPonto> pontos {
        { u"saudacao"_s, TPonto::Saudacao },
        { u"ehlo"_s, TPonto::Ehlo },
        { u"starttls"_s, TPonto::StartTls },
        { u"auth"_s, TPonto::Auth },
        { u"mail"_s, TPonto::Mail },
        { u"rcpt"_s, TPonto::Rcpt },
        { u"data"_s, TPonto::Data },
        { u"fim-dados"_s, TPonto::FimDados },
        { u"quit"_s, TPonto::Quit },
    };
    const QStringList partes = aTexto.trimmed().toLower().split(u'=');
    if (partes.size() != 2 || !pontos.contains(partes[0]))
        return false;
    TFalha f;
    f.ponto = pontos.value(partes[0]);
    if (partes[1] == u"derrubar"_s) {
        f.acao = TAcao::Derrubar;
    } else if (partes[1] == u"calar"_s) {
        f.acao = TAcao::Calar;
    } else if (partes[1] == u"recusar"_s) {
        f.acao = TAcao::Responder;
        f.codigo = f.ponto == TPonto::Auth ? 535 : (f.ponto == TPonto::Saudacao ? 554 : 550);
    } else {
        bool ok = false;
        f.codigo = partes[1].toInt(&ok);
        if (!ok || f.codigo < 400 || f.codigo > 599)
            return false;
        f.acao = TAcao::Responder;
    }
    aFalha = f;
    return true;
}
