/*
 * Exercises A3 certificates held on a SoftHSM token reached through PKCS#11. initTestCase builds a
 * temporary token from a test-authority A1, and the key file is deleted afterwards. Each later
 * slot loads the certificate from that token by module, serial and PIN. The slots then check
 * listing and refusals, XML signatures that other verifiers accept and that match the A1's bytes,
 * and TLS client authentication, both through Qt and against an OpenSSL server. That OpenSSL
 * server (TAutorizadorTeste) runs in its own thread and records the protocol version, signature
 * scheme and serial the client used. The remaining slots cover key lifetime and PIN handling while
 * the token is logged in.
 */
#include "Assinatura.Xml.h"
#include "Certificado.Digital.h"
#include "Quillon.Erro.h"
#include "Soap.Transporte.h"
#include "Teste.Certificados.h"
#include "Teste.Documentos.h"
#include "Teste.Tls.h"
#include "Teste.Xml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslKey>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace QuillonTeste;
using namespace Qt::Literals::StringLiterals;

namespace {
// An authoriser on loopback that demands a client certificate, answers one SOAP request and notes how
// the client authenticated: protocol, the signature scheme of its CertificateVerify and its serial.
// OpenSSL itself serves it (in a thread, bounded by timeouts), since Qt does not tell the scheme.
class TAutorizadorTeste
{
public:
    // These results are written by the serving thread. versao and assinaturaCliente stay at 0 and
    // NID_undef if no handshake completes.
    int versao = 0;
    int assinaturaCliente = NID_undef;
    QString serieCliente;
    QString erro;

    // The constructor loads the server certificate, key and CA into one context and requires a
    // client certificate, failing the handshake without one. The local objects are freed right
    // away because the context and its store keep their own references. The listening socket binds
    // loopback on port 0 and reads the assigned port back with getsockname. The serving thread
    // starts last, after everything it reads is ready.
    TAutorizadorTeste(const QByteArray &aCertificadoPem, const QByteArray &aChavePem, const QByteArray &aCaPem)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        BIO *b = BIO_new_mem_buf(aCertificadoPem.constData(), int(aCertificadoPem.size()));
        X509 *cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        b = BIO_new_mem_buf(aChavePem.constData(), int(aChavePem.size()));
        EVP_PKEY *chave = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        b = BIO_new_mem_buf(aCaPem.constData(), int(aCaPem.size()));
        X509 *ca = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        SSL_CTX_use_certificate(m_ctx, cert);
        SSL_CTX_use_PrivateKey(m_ctx, chave);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(m_ctx), ca);
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        X509_free(cert);
        X509_free(ca);
        EVP_PKEY_free(chave);

        m_escuta = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in end {};
        end.sin_family = AF_INET;
        end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t tam = sizeof end;
        // A 20 s receive timeout on the listening socket bounds the thread's accept, so a client
        // that never connects cannot hang the test.
        timeval limite { 20, 0 };
        ::setsockopt(m_escuta, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
        if (::bind(m_escuta, reinterpret_cast<sockaddr *>(&end), sizeof end) == 0 && ::listen(m_escuta, 1) == 0
            && ::getsockname(m_escuta, reinterpret_cast<sockaddr *>(&end), &tam) == 0)
            m_porta = ntohs(end.sin_port);
        m_thread = std::thread([this] { doAtender(); });
    }

    // Shutting the listening socket down ends an accept that is still waiting, so the join below
    // can return. The socket is closed only after the thread has stopped using it.
    ~TAutorizadorTeste()
    {
        ::shutdown(m_escuta, SHUT_RDWR);
        m_thread.join();
        ::close(m_escuta);
        SSL_CTX_free(m_ctx);
    }

    quint16 Porta() const { return m_porta; }

private:
    // The thread serves exactly one connection. A failed or timed-out accept leaves only erro set.
    void doAtender()
    {
        const int c = ::accept(m_escuta, nullptr, nullptr);
        if (c < 0) {
            erro = u"nenhuma conexão"_s;
            return;
        }
        timeval limite { 20, 0 };
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
        SSL *ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) {
            versao = SSL_version(ssl);
            // The scheme recorded is the one the client's CertificateVerify used. The test
            // compares it with the RSA encryption NID, which is how OpenSSL reports a PKCS#1 v1.5
            // signature as opposed to PSS.
            SSL_get_peer_signature_type_nid(ssl, &assinaturaCliente);
            if (X509 *p = SSL_get0_peer_certificate(ssl)) {
                BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(p), nullptr);
                // BN_bn2hex may start with a zero nibble, so callers compare the serial through
                // CertificadoSerieSemZeros.
                char *hex = BN_bn2hex(bn);
                serieCliente = QString::fromLatin1(hex);
                OPENSSL_free(hex);
                BN_free(bn);
            }
            QByteArray pedido;
            char buf[4096];
            int n = 0;
            // The loop reads until the SOAP 1.2 envelope is closed, or until a read fails or hits
            // the 20 s timeout. The reply is sent either way.
            while (!pedido.endsWith("</soap12:Envelope>") && (n = SSL_read(ssl, buf, sizeof buf)) > 0)
                pedido.append(buf, n);
            const QByteArray corpo = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                                     "<soap:Body><nfeResultMsg>ok</nfeResultMsg></soap:Body></soap:Envelope>";
            // The reply is a fixed SOAP answer carrying "ok". Content-Length and Connection: close
            // let the client end its read without waiting.
            const QByteArray resposta = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: "
                + QByteArray::number(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo;
            SSL_write(ssl, resposta.constData(), int(resposta.size()));
            SSL_shutdown(ssl);
        } else {
            char texto[256] = {};
            ERR_error_string_n(ERR_get_error(), texto, sizeof texto);
            erro = QString::fromLatin1(texto);
        }
        SSL_free(ssl);
        ::close(c);
    }

    SSL_CTX *m_ctx = nullptr;
    int m_escuta = -1;
    quint16 m_porta = 0;
    std::thread m_thread;
};
} // namespace

// Leading zeros are dropped but one character is always kept: "0A1B" becomes "A1B" and "0" stays
// "0".
QString CertificadoSerieSemZeros(QString aSerie)
{
    while (aSerie.size() > 1 && aSerie.startsWith(u'0'))
        aSerie.remove(0, 1);
    return aSerie;
}

// A3 on a real PKCS#11 module: SoftHSM with a fresh token made for the test, holding the key and the
// certificate of an ICP-Brasil-style A1 issued by the test authority.
class TstA3Pkcs11 : public QObject
{
    Q_OBJECT

    QTemporaryDir pasta;
    // ac is the test authority, and a1 is the certificate whose key and certificate end up on the
    // token. modulo is the SoftHSM library found at start-up, and pin is the user PIN the token is
    // created with.
    std::unique_ptr<TAutoridadeTeste> ac;
    TCertificadoTeste a1;
    QString modulo;
    const QByteArray pin = "246810";

    // Returns the EQuillon message, or an empty string when f does not throw. Any other exception
    // passes through.
    static QString erroDe(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const EQuillon &e) {
            return e.mensagem();
        }
        return {};
    }

    // Waits up to 120 s and counts only a normal exit with code 0 as success. The merged output is
    // returned either way, so the caller can show it on failure.
    static bool roda(const QString &programa, const QStringList &args, QString *saida)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(programa, args);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        *saida = QString::fromUtf8(p.readAll());
        return ok;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(pasta.isValid());
        const QString softhsm = QStandardPaths::findExecutable(u"softhsm2-util"_s);
        const QString p11tool = QStandardPaths::findExecutable(u"pkcs11-tool"_s);
        // When both paths exist, the later one in the list is the one used.
        for (const QString &m :
            { u"/usr/lib/softhsm/libsofthsm2.so"_s, u"/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"_s })
            if (QFileInfo::exists(m))
                modulo = m;
        if (softhsm.isEmpty() || p11tool.isEmpty() || modulo.isEmpty())
            QSKIP("SoftHSM (softhsm2) and pkcs11-tool (opensc) are needed: scripts/install-deps.sh --tests");

        QVERIFY(QDir(pasta.path()).mkpath(u"tokens"_s));
        QFile conf(pasta.filePath(u"softhsm2.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("directories.tokendir = " + QFile::encodeName(pasta.filePath(u"tokens"_s))
            + "\nobjectstore.backend = file\nlog.level = ERROR\n");
        conf.close();
        // Read by the module itself, in this process and in the tools.
        qputenv("SOFTHSM2_CONF", QFile::encodeName(conf.fileName()));

        ac = std::make_unique<TAutoridadeTeste>(pasta.path());
        a1 = ac->doEmitirA1({}, u"token"_s);
        QFile der(pasta.filePath(u"token.der"_s));
        QVERIFY(der.open(QIODevice::WriteOnly));
        der.write(a1.certificadoDer);
        der.close();

        QString saida;
        const QString spin = QString::fromLatin1(pin);
        // The key import and the certificate write use the same id, which pairs them on the token.
        // The token label is how the later calls find it.
        QVERIFY2(roda(softhsm,
                     { u"--init-token"_s, u"--free"_s, u"--label"_s, u"QUILLON A3"_s, u"--pin"_s, spin, u"--so-pin"_s,
                         u"13579135"_s },
                     &saida),
            qPrintable(saida));
        QVERIFY2(roda(softhsm,
                     { u"--import"_s, a1.caminhoChavePem, u"--token"_s, u"QUILLON A3"_s, u"--label"_s, u"emissor"_s,
                         u"--id"_s, u"a1b2"_s, u"--pin"_s, spin },
                     &saida),
            qPrintable(saida));
        QVERIFY2(roda(p11tool,
                     { u"--module"_s, modulo, u"--token-label"_s, u"QUILLON A3"_s, u"--login"_s, u"--pin"_s, spin,
                         u"--write-object"_s, der.fileName(), u"--type"_s, u"cert"_s, u"--id"_s, u"a1b2"_s,
                         u"--label"_s, u"emissor"_s },
                     &saida),
            qPrintable(saida));
        // The key file is no longer needed: from here on the key lives on the token only.
        QFile::remove(a1.caminhoChavePem);
    }

    void listsTheCertificatesOnTheToken()
    {
        const QList<TInfoCertificado> lista = TTokenPkcs11::doListarCertificados(modulo);
        QCOMPARE(lista.size(), 1);
        QCOMPARE(lista.first().NumeroSerie, a1.numeroSerieHex);
        QCOMPARE(lista.first().CNPJ, u"11222333000181"_s);
        QCOMPARE(lista.first().RazaoSocial, u"EMPRESA TESTE LTDA"_s);
        QCOMPARE(lista.first().Token, u"QUILLON A3"_s);
    }

    void refusesWhatCannotWork_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("trecho");
        QTest::newRow("pin errado") << u"pin"_s << u"PIN"_s;
        QTest::newRow("serie desconhecida") << u"serie"_s << u"não encontrado"_s;
        QTest::newRow("modulo inexistente") << u"modulo"_s << u"Não foi possível carregar o módulo"_s;
        QTest::newRow("sem pin") << u"sempin"_s << u"Informe a senha (PIN)"_s;
    }
    // Each case must fail with an EQuillon whose text contains the row's fragment. An empty
    // message, meaning nothing was thrown, fails the check.
    void refusesWhatCannotWork()
    {
        QFETCH(QString, caso);
        QFETCH(QString, trecho);
        QString erro;
        if (caso == u"pin"_s)
            erro = erroDe([&] { TCertificado::doCarregarA3(modulo, a1.numeroSerieHex, "000000"); });
        else if (caso == u"serie"_s)
            erro = erroDe([&] { TCertificado::doCarregarA3(modulo, u"DEADBEEF"_s, pin); });
        else if (caso == u"modulo"_s)
            // The set module is searched in addition to the registered ones, so its failure is what the
            // user hears when the certificate is nowhere.
            erro = erroDe([&] { TCertificado::doCarregarA3(pasta.filePath(u"nada.so"_s), u"DEADBEEF"_s, pin); });
        else
            erro = erroDe([&] { TCertificado::doCarregarA3(modulo, a1.numeroSerieHex, {}); });
        QVERIFY2(erro.contains(trecho), qPrintable(erro));
    }

    void signsWithTheKeyOnTheToken()
    {
        // The serial as a user copies it from a screen: lower case with separators.
        QString serie = a1.numeroSerieHex.toLower();
        serie.insert(2, u':');
        const auto cert = TCertificado::doCarregarA3(modulo, serie, pin);
        QCOMPARE(cert->Tipo(), TTipoCertificado::A3);
        QCOMPARE(cert->CNPJ(), u"11222333000181"_s);
        // An A3 exposes no private key text, only a key handle.
        QVERIFY(cert->ChavePrivadaPEM().isEmpty());
        QVERIFY(cert->ChavePrivada());

        TDadosNFeTeste d;
        d.itens = 3;
        const QByteArray assinado = TAssinaturaXml::doAssinar(doNFeExemplo(d), u"infNFe"_s, *cert);
        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(assinado);
        QVERIFY2(r.IsValida(), qPrintable(r.Erro));
        QCOMPARE(r.Certificado.NumeroSerie, a1.numeroSerieHex);
        QString saida;
        QVERIFY2(doXmlsecVerifica(assinado, u"infNFe"_s, ac->CaminhoCaPem(), &saida), qPrintable(saida));

        // The same signature an A1 holding the same key makes: the token really signed it.
        const auto emArquivo = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        // PKCS#1 v1.5 signatures over the same input are deterministic, so equal bytes show that
        // the token's key is the A1's key.
        QCOMPARE(TAssinaturaXml::doAssinar(doNFeExemplo(d), u"infNFe"_s, *emArquivo), assinado);
    }

    void tokenKeyAuthenticatesATlsClient()
    {
        const auto cert = TCertificado::doCarregarA3(modulo, a1.numeroSerieHex, pin);
        const TCertificadoTeste servidor = ac->doEmitirServidorTls();
        // The serial returned is the one the Qt server saw on the client certificate, so an equal
        // value means the token key completed the handshake.
        QCOMPARE(doHandshakeTls(*cert, ac->CaPem(), servidor.certificadoPem, servidor.chavePem), a1.numeroSerieHex);
    }

    void tokenKeyTalksToTheAuthoriserWithTls12AndPkcs1()
    {
        // As the web-service client sets it up: the key as a handle QSslKey owns a reference of.
        const auto cert = TCertificado::doCarregarA3(modulo, a1.numeroSerieHex, pin);
        const TCertificadoTeste servidor = ac->doEmitirServidorTls();
        const QSslCertificate ca(ac->CaPem());
        TAutorizadorTeste autorizador(servidor.certificadoPem, servidor.chavePem, ac->CaPem());
        QVERIFY(autorizador.Porta() != 0);

        TSoapConfiguracao c;
        c.certificado = QSslCertificate(cert->CertificadoDER(), QSsl::Der);
        // The extra reference is the one QSslKey takes over. Without it, the key would be freed
        // twice when the certificate and the key are both released.
        EVP_PKEY_up_ref(cert->ChavePrivada());
        c.chave = QSslKey(reinterpret_cast<Qt::HANDLE>(cert->ChavePrivada()), QSsl::PrivateKey);
        c.autoridades = { ca };
        c.usarRepositorioSistema = false;
        c.timeOut = 20000;
        TSoapTransporte transporte;
        transporte.doConfigura(c);
        const QString url = u"https://localhost:"_s + QString::number(autorizador.Porta()) + u"/ws"_s;
        QString erro;
        QByteArray resposta;
        erro = erroDe([&] {
            resposta = transporte.doEnviar(
                url, u"urn:teste"_s, TSoapTransporte::doMontaEnvelope(u"http://www.portalfiscal.inf.br/nfe"_s, "<a/>"));
        });
        // The transport is closed before the checks, so the server thread finishes its exchange
        // while the test still holds autorizador.
        transporte.doEncerrar();
        QVERIFY2(erro.isEmpty(), qPrintable(erro + u" / servidor: "_s + autorizador.erro));
        QCOMPARE(TSoapTransporte::doExtraiResultado(resposta), QByteArray("ok"));
        QCOMPARE(CertificadoSerieSemZeros(autorizador.serieCliente), a1.numeroSerieHex);
        QCOMPARE(autorizador.versao, TLS1_2_VERSION);
        QCOMPARE(OBJ_nid2sn(autorizador.assinaturaCliente), OBJ_nid2sn(NID_rsaEncryption));
    }

    // The key outlives the certificate object through its own reference. Signing still reaches the
    // token, and the signature is checked against the public key taken from the saved DER.
    void keyKeepsItsSessionAfterTheCertificateIsGone()
    {
        // TLS keeps its own reference to the key and may outlive the certificate object.
        EVP_PKEY *chave = nullptr;
        QByteArray der;
        {
            const auto cert = TCertificado::doCarregarA3(modulo, a1.numeroSerieHex, pin);
            chave = cert->ChavePrivada();
            EVP_PKEY_up_ref(chave);
            der = cert->CertificadoDER();
        }
        const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
        std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, long(der.size())), &X509_free);
        QVERIFY(x509);
        const QByteArray dados = "dados a assinar";
        // PKCS#1 v1.5 as the XML signature asks, and RSA-PSS as TLS 1.3 does.
        for (const int preenchimento : { RSA_PKCS1_PADDING, RSA_PKCS1_PSS_PADDING }) {
            QByteArray assinatura(EVP_PKEY_get_size(chave), '\0');
            // n goes in as the buffer's capacity and comes back as the signature's length. The
            // buffer is then cut to that length before verifying.
            size_t n = size_t(assinatura.size());
            EVP_MD_CTX *ctx = EVP_MD_CTX_new();
            EVP_PKEY_CTX *pctx = nullptr;
            bool ok = EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, chave) == 1
                && EVP_PKEY_CTX_set_rsa_padding(pctx, preenchimento) == 1
                && EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(assinatura.data()), &n,
                       reinterpret_cast<const unsigned char *>(dados.constData()), size_t(dados.size()))
                    == 1;
            EVP_MD_CTX_free(ctx);
            QVERIFY2(ok, qPrintable(u"assinatura com preenchimento "_s + QString::number(preenchimento)));
            assinatura.truncate(qsizetype(n));
            ctx = EVP_MD_CTX_new();
            ok = EVP_DigestVerifyInit(ctx, &pctx, EVP_sha256(), nullptr, X509_get0_pubkey(x509.get())) == 1
                && EVP_PKEY_CTX_set_rsa_padding(pctx, preenchimento) == 1
                && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(assinatura.constData()), n,
                       reinterpret_cast<const unsigned char *>(dados.constData()), size_t(dados.size()))
                    == 1;
            EVP_MD_CTX_free(ctx);
            QVERIFY2(ok, qPrintable(u"verificação com preenchimento "_s + QString::number(preenchimento)));
        }
        // This frees the reference taken inside the block.
        EVP_PKEY_free(chave);
    }

    void wrongPinIsRefusedWhileTheTokenIsLoggedIn()
    {
        // A loaded key keeps the token logged in, and a logged-in token takes any PIN: the wrong one
        // must still be refused, and the right one still accepted.
        const auto aberto = TCertificado::doCarregarA3(modulo, a1.numeroSerieHex, pin);
        const QString erro = erroDe([&] { TCertificado::doCarregarA3(modulo, a1.numeroSerieHex, "000000"); });
        QVERIFY2(erro.contains(u"Senha (PIN) do token incorreta"_s), qPrintable(erro));
        const auto outro = TCertificado::doCarregarA3(modulo, a1.numeroSerieHex, pin);
        // Both loaded certificates must still sign identically after the refused attempt, which
        // shows the wrong PIN left the working session intact.
        QCOMPARE(TAssinaturaXml::doAssinar(doInutilizacaoExemplo(), u"infInut"_s, *outro),
            TAssinaturaXml::doAssinar(doInutilizacaoExemplo(), u"infInut"_s, *aberto));
    }

    void engineSettingsReachTheToken()
    {
        TConfigCertificado config;
        // The settings chain takes module, serial and PIN. Listing and Certificado() must both
        // reach the token through them.
        config.ModuloPkcs11(modulo).NumeroSerie(a1.numeroSerieHex).Senha(pin);
        QCOMPARE(config.doListarCertificados().size(), 1);
        QCOMPARE(config.Certificado()->Tipo(), TTipoCertificado::A3);
        const QByteArray assinado
            = TAssinaturaXml::doAssinar(doInutilizacaoExemplo(), u"infInut"_s, *config.Certificado());
        QVERIFY(TAssinaturaXml::doVerificar(assinado).IsValida());
    }
};

QTEST_GUILESS_MAIN(TstA3Pkcs11)
#include "tst_a3_pkcs11.moc"
