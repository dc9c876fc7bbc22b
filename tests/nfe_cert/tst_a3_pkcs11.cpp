#include "Assinatura.Xml.h"
#include "Certificado.Digital.h"
#include "Quillon.Erro.h"
#include "Teste.Certificados.h"
#include "Teste.Documentos.h"
#include "Teste.Tls.h"
#include "Teste.Xml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace QuillonTeste;
using namespace Qt::Literals::StringLiterals;

// A3 on a real PKCS#11 module: SoftHSM with a fresh token made for the test, holding the key and the
// certificate of an ICP-Brasil-style A1 issued by the test authority.
class TstA3Pkcs11 : public QObject
{
    Q_OBJECT

    QTemporaryDir pasta;
    std::unique_ptr<TAutoridadeTeste> ac;
    TCertificadoTeste a1;
    QString modulo;
    const QByteArray pin = "246810";

    static QString erroDe(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const EQuillon &e) {
            return e.mensagem();
        }
        return {};
    }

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
        QCOMPARE(TAssinaturaXml::doAssinar(doNFeExemplo(d), u"infNFe"_s, *emArquivo), assinado);
    }

    void tokenKeyAuthenticatesATlsClient()
    {
        const auto cert = TCertificado::doCarregarA3(modulo, a1.numeroSerieHex, pin);
        const TCertificadoTeste servidor = ac->doEmitirServidorTls();
        QCOMPARE(doHandshakeTls(*cert, ac->CaPem(), servidor.certificadoPem, servidor.chavePem), a1.numeroSerieHex);
    }

    void engineSettingsReachTheToken()
    {
        TConfigCertificado config;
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
