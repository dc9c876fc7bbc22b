/*
 * Checks the test certificate helper against independent judges, the openssl command line and
 * OpenSSL's own parser. One TAutoridadeTeste, created in a temporary folder before any test runs,
 * issues the A1 PKCS#12 files, the legacy PFX and the TLS server certificate. Each test hands the
 * files it writes to `openssl pkcs12` or `openssl verify -CAfile` with the authority's CA file.
 * Passwords reach openssl as `file:` paths to files that doGravarSenha writes, not as arguments.
 * The A1 test also reads the DER certificate with d2i_X509 to check the subject and the
 * subjectAltName contents.
 */
#include "Teste.Certificados.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using namespace QuillonTeste;

namespace {
// Runs the openssl command line, the independent judge of what the helper writes.
int openssl(const QStringList &args, QByteArray *saida = nullptr)
{
    QProcess p;
    // Merged channels put openssl's error messages into the captured output too, and
    // validityWindowFollowsTheRequest searches that output for the reason a verification failed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // A run that does not finish within 60 s returns -1 and leaves *saida untouched.
    if (!p.waitForFinished(60000))
        return -1;
    if (saida)
        *saida = p.readAll();
    return p.exitCode();
}
} // namespace

// Each test issues its own certificates from the one authority, with distinct file names, so one
// test's files do not overwrite another's.
class TstCertificadosTeste : public QObject
{
    Q_OBJECT

    QTemporaryDir pasta;
    // Declared after pasta, so C++ destroys it first, while the folder holding its files still
    // exists.
    std::unique_ptr<TAutoridadeTeste> ac;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(pasta.isValid());
        // Built once for the whole class. Every test reaches it through ac, so it must exist
        // before the first test slot runs.
        ac = std::make_unique<TAutoridadeTeste>(pasta.path());
    }

    void a1OpensWithItsPasswordAndChainsToTheAuthority()
    {
        TDadosCertificadoTeste dados;
        dados.senha = "s3nh@ teste";
        const TCertificadoTeste a1 = ac->doEmitirA1(dados, QStringLiteral("a1"));
        const QString senha = ac->doGravarSenha(dados.senha, QStringLiteral("senha.txt"));
        QByteArray saida;
        // `-nokeys -noout` makes openssl only open and decrypt the PKCS#12 with the password. An
        // exit code of 0 proves the password written with the certificate is the one that opens
        // it.
        QCOMPARE(openssl({ QStringLiteral("pkcs12"), QStringLiteral("-in"), a1.caminhoPfx, QStringLiteral("-passin"),
                             QStringLiteral("file:") + senha, QStringLiteral("-nokeys"), QStringLiteral("-noout") },
                     &saida),
            0);
        // The other half of the password check: the same file opened with a different password
        // must make openssl fail.
        const QString errada = ac->doGravarSenha("outra", QStringLiteral("errada.txt"));
        QVERIFY(openssl({ QStringLiteral("pkcs12"), QStringLiteral("-in"), a1.caminhoPfx, QStringLiteral("-passin"),
                    QStringLiteral("file:") + errada, QStringLiteral("-noout") })
            != 0);
        // The end-entity certificate must chain to the authority's CA file with nothing else
        // given.
        QCOMPARE(openssl({ QStringLiteral("verify"), QStringLiteral("-CAfile"), ac->CaminhoCaPem(),
                             a1.caminhoCertificadoPem },
                     &saida),
            0);
        // The private key's PEM must be readable by its owner and must not be readable by other
        // users.
        QVERIFY(QFile(a1.caminhoChavePem).permissions() & QFileDevice::ReadOwner);
        QVERIFY(!(QFile(a1.caminhoChavePem).permissions() & QFileDevice::ReadOther));
    }

    void a1CarriesTheCnpjTheWayIcpBrasilDoes()
    {
        TDadosCertificadoTeste dados;
        dados.razaoSocial = QStringLiteral("COMERCIO ABC LTDA");
        dados.cnpj = QStringLiteral("44555666000199");
        dados.nomeResponsavel = QStringLiteral("FULANO DE TAL");
        const TCertificadoTeste a1 = ac->doEmitirA1(dados);
        // d2i_X509 advances the pointer it is given. Using the copy p leaves a1.certificadoDer's
        // own data pointer as it was.
        const unsigned char *p = reinterpret_cast<const unsigned char *>(a1.certificadoDer.constData());
        X509 *c = d2i_X509(nullptr, &p, a1.certificadoDer.size());
        QVERIFY(c);
        char cn[256] = {};
        // The subject CN joins the company name and the CNPJ with a colon, as the expected value
        // on the next line shows.
        X509_NAME_get_text_by_NID(X509_get_subject_name(c), NID_commonName, cn, sizeof cn);
        QCOMPARE(QString::fromUtf8(cn), QStringLiteral("COMERCIO ABC LTDA:44555666000199"));
        auto *nomes = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(c, NID_subject_alt_name, nullptr, nullptr));
        QVERIFY(nomes);
        QMap<QString, QByteArray> outros;
        // Collects only the otherName entries of the subjectAltName, keyed by their OID. The last
        // argument 1 of OBJ_obj2txt gives the dotted numeric form, which is what the comparisons
        // below use.
        for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
            GENERAL_NAME *g = sk_GENERAL_NAME_value(nomes, i);
            if (g->type != GEN_OTHERNAME)
                continue;
            char oid[64] = {};
            OBJ_obj2txt(oid, sizeof oid, g->d.otherName->type_id, 1);
            const ASN1_TYPE *v = g->d.otherName->value;
            // Every otherName the helper writes must carry its value as an OCTET STRING. Its raw
            // bytes are then compared directly with the plain text.
            QCOMPARE(v->type, V_ASN1_OCTET_STRING);
            outros.insert(QString::fromLatin1(oid),
                QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(v->value.octet_string)),
                    ASN1_STRING_length(v->value.octet_string)));
        }
        // Freed before the comparisons, because a failing QCOMPARE returns from the test at once.
        GENERAL_NAMES_free(nomes);
        X509_free(c);
        // The CNPJ must be under one OID and the responsible person's name under the other, each
        // as bare text.
        QCOMPARE(outros.value(QStringLiteral("2.16.76.1.3.3")), QByteArray("44555666000199"));
        QCOMPARE(outros.value(QStringLiteral("2.16.76.1.3.2")), QByteArray("FULANO DE TAL"));
    }

    // Each row gives the day values for diasInicio and diasValidade and the openssl message
    // expected. An empty message means verification must succeed.
    void validityWindowFollowsTheRequest_data()
    {
        QTest::addColumn<int>("inicio");
        QTest::addColumn<int>("validade");
        QTest::addColumn<QString>("erroEsperado");
        QTest::newRow("valido") << -1 << 30 << QString();
        QTest::newRow("vencido") << -400 << -1 << QStringLiteral("certificate has expired");
        QTest::newRow("ainda nao valido") << 10 << 400 << QStringLiteral("certificate is not yet valid");
    }
    void validityWindowFollowsTheRequest()
    {
        QFETCH(int, inicio);
        QFETCH(int, validade);
        QFETCH(QString, erroEsperado);
        TDadosCertificadoTeste dados;
        dados.diasInicio = inicio;
        dados.diasValidade = validade;
        const TCertificadoTeste a1 = ac->doEmitirA1(dados, QStringLiteral("janela"));
        QByteArray saida;
        const int rc = openssl(
            { QStringLiteral("verify"), QStringLiteral("-CAfile"), ac->CaminhoCaPem(), a1.caminhoCertificadoPem },
            &saida);
        // An empty erroEsperado marks the row that must verify. The other rows must fail for their
        // own stated reason, and on failure the output is printed.
        if (erroEsperado.isEmpty())
            QCOMPARE(rc, 0);
        else
            QVERIFY2(rc != 0 && saida.contains(erroEsperado.toLatin1()), saida.constData());
    }

    void legacyPfxUsesTheOldAlgorithms()
    {
        TDadosCertificadoTeste dados;
        // pfxLegado asks the helper for a PFX built with the older algorithms. `-legacy` lets
        // openssl load them, and `-info` lists the algorithms used.
        dados.pfxLegado = true;
        const TCertificadoTeste a1 = ac->doEmitirA1(dados, QStringLiteral("legado"));
        const QString senha = ac->doGravarSenha(dados.senha, QStringLiteral("senha-legado.txt"));
        QByteArray saida;
        QCOMPARE(openssl({ QStringLiteral("pkcs12"), QStringLiteral("-in"), a1.caminhoPfx, QStringLiteral("-info"),
                             QStringLiteral("-noout"), QStringLiteral("-legacy"), QStringLiteral("-passin"),
                             QStringLiteral("file:") + senha },
                     &saida),
            0);
        // Both spellings are accepted because openssl does not print the algorithm name in one
        // fixed case.
        QVERIFY2(saida.contains("RC2") || saida.contains("rc2"), saida.constData());
    }

    void tlsServerCertificateNamesTheLoopback()
    {
        // Issued with default data ({}). The checks below rely only on the names the helper puts
        // in a server certificate.
        const TCertificadoTeste srv = ac->doEmitirServidorTls({}, QStringLiteral("servidor"));
        QByteArray saida;
        // The server certificate must pass for the sslserver purpose with hostname localhost, and
        // also for IP 127.0.0.1. An unrelated hostname must be refused, which shows the name
        // really is checked.
        QCOMPARE(
            openssl({ QStringLiteral("verify"), QStringLiteral("-CAfile"), ac->CaminhoCaPem(),
                        QStringLiteral("-purpose"), QStringLiteral("sslserver"), QStringLiteral("-verify_hostname"),
                        QStringLiteral("localhost"), srv.caminhoCertificadoPem },
                &saida),
            0);
        QCOMPARE(openssl({ QStringLiteral("verify"), QStringLiteral("-CAfile"), ac->CaminhoCaPem(),
                             QStringLiteral("-verify_ip"), QStringLiteral("127.0.0.1"), srv.caminhoCertificadoPem },
                     &saida),
            0);
        QVERIFY(openssl({ QStringLiteral("verify"), QStringLiteral("-CAfile"), ac->CaminhoCaPem(),
                    QStringLiteral("-verify_hostname"), QStringLiteral("outro.example"), srv.caminhoCertificadoPem })
            != 0);
    }
};

// GUI-less main: the test only runs processes and OpenSSL and needs no display.
QTEST_GUILESS_MAIN(TstCertificadosTeste)
#include "tst_certificados_teste.moc"
