/*
 * Runs a real mutual-TLS handshake on loopback between two Qt sockets so a test can see which
 * client certificate the server accepted. A small QTcpServer subclass answers the one incoming
 * connection with server-side encryption under a shared configuration. doHandshakeTls sets up both
 * ends, waits in the event loop until both are encrypted or the client gives up, and returns
 * either the client serial the server saw or an "erro: " text.
 */
#include "Teste.Tls.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <openssl/evp.h>

#include <memory>

namespace {
// The configuration must be set before the client connects, since it is applied only when the
// connection arrives.
class TServidor : public QTcpServer
{
public:
    QSslConfiguration configuracao;
    std::unique_ptr<QSslSocket> socket;

protected:
    // Each connection replaces the previous socket, so only the latest one is kept and later read
    // by doHandshakeTls.
    void incomingConnection(qintptr descritor) override
    {
        socket = std::make_unique<QSslSocket>();
        socket->setSslConfiguration(configuracao);
        socket->setSocketDescriptor(descritor);
        socket->startServerEncryption();
    }
};
} // namespace

QString doHandshakeTls(const TCertificado &aCertificado, const QByteArray &aCaPem, const QByteArray &aServidorPem,
    const QByteArray &aServidorChavePem)
{
    const QSslCertificate ca(aCaPem);
    TServidor servidor;
    servidor.configuracao = QSslConfiguration::defaultConfiguration();
    servidor.configuracao.setLocalCertificate(QSslCertificate(aServidorPem));
    servidor.configuracao.setPrivateKey(QSslKey(aServidorChavePem, QSsl::Rsa, QSsl::Pem));
    servidor.configuracao.setCaCertificates({ ca });
    servidor.configuracao.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Port 0 lets the system pick a free port, which the client then reads back through
    // serverPort().
    if (!servidor.listen(QHostAddress::LocalHost, 0))
        return QStringLiteral("erro: listen");

    QSslConfiguration cliente = QSslConfiguration::defaultConfiguration();
    cliente.setCaCertificates({ ca });
    cliente.setLocalCertificate(QSslCertificate(aCertificado.CertificadoPEM()));
    // An A1 hands over its key as PEM text, and any other type hands over a live key handle.
    if (aCertificado.Tipo() == TTipoCertificado::A1) {
        cliente.setPrivateKey(QSslKey(aCertificado.ChavePrivadaPEM(), QSsl::Rsa, QSsl::Pem));
    } else {
        // A token key only exists as a handle; QSslKey takes ownership of the reference it gets.
        EVP_PKEY_up_ref(aCertificado.ChavePrivada());
        cliente.setPrivateKey(QSslKey(Qt::HANDLE(aCertificado.ChavePrivada()), QSsl::PrivateKey));
    }
    QSslSocket socket;
    socket.setSslConfiguration(cliente);
    socket.connectToHostEncrypted(QStringLiteral("localhost"), servidor.serverPort());
    QElapsedTimer relogio;
    relogio.start();
    // qWait keeps the event loop running for both sockets in this one thread. The wait ends after
    // 30 s, once both ends are encrypted, or as soon as the client drops the connection.
    while (relogio.elapsed() < 30000 && !(socket.isEncrypted() && servidor.socket && servidor.socket->isEncrypted())
        && socket.state() != QAbstractSocket::UnconnectedState)
        QTest::qWait(20);
    // Success is judged by the server's socket, because the server is the side that demands and
    // checks the client certificate.
    if (!servidor.socket || !servidor.socket->isEncrypted()) {
        QString erro = socket.errorString();
        if (servidor.socket)
            erro += QStringLiteral(" / servidor: ") + servidor.socket->errorString();
        return QStringLiteral("erro: ") + erro;
    }
    // Qt writes the serial byte by byte ("0b:8a:..."); certificates show it without leading zeros.
    QString serie
        = QString::fromLatin1(servidor.socket->peerCertificate().serialNumber()).remove(QLatin1Char(':')).toUpper();
    // At least one character is kept, so an all-zero serial comes out as "0".
    while (serie.size() > 1 && serie.startsWith(QLatin1Char('0')))
        serie.remove(0, 1);
    return serie;
}
