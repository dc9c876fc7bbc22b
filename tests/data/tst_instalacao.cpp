// A new installation: folders, settings file, the embedded database with every table and the
// delivered rows; an existing installation is never touched.
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"
#include "Service.Instalacao.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs TServiceInstalacao::doCriarInstalacao against folders under one temporary root, FRaiz,
// shared by all slots, each slot using its own subfolder. criaInstalacaoCompleta checks a fresh
// install, then points the program at it to read the settings and query the database, and clears
// that folder setting at the end. The refusal cases check that nothing is written when a folder
// already holds an installation or only a settings file. The command-line slot is compiled only
// when QUILLON_EXECUTAVEL is defined and skips when the program is missing.
class TstInstalacao : public QObject
{
    Q_OBJECT

    QTemporaryDir FRaiz;

private Q_SLOTS:
    void criaInstalacaoCompleta()
    {
        // Two levels deep, with spaces and accents, so creation must make missing parents and
        // accept non-ASCII names.
        const QString pasta = FRaiz.filePath(u"Lojá do Zé/quillon"_qs);
        const QStringList feito = TServiceInstalacao::doCriarInstalacao(pasta);
        // The returned list reports what was done; only its size is checked.
        QVERIFY(feito.size() >= 3);
        for (const char *sub :
            { "Log", "DOCUMENTOS/ARQUIVOS", "DOCUMENTOS/PDF", "DOCUMENTOS/TMP", "DOCUMENTOS/REPORT", "Schemas/NFe" })
            QVERIFY2(QFileInfo(QDir(pasta).filePath(QString::fromLatin1(sub))).isDir(), sub);
        const QString banco = QDir(pasta).filePath(TServiceInstalacao::NomeBanco());
        QVERIFY(QFileInfo(banco).isFile());

        // The program finds its database through the settings file alone.
        THelperPastas::doDefinePastaInstalacao(pasta);
        // -1 is the default, so a missing key fails the comparison instead of passing as 0.
        QCOMPARE(THelperIni::doLeInteger(u"CONEXAO", u"TIPO_BANCO", -1), 0);
        QCOMPARE(THelperIni::doLeInteger(u"CONEXAO", u"TIPO_ENGINE", -1), 0);
        QCOMPARE(THelperIni::doLeString(u"CONEXAO", u"Database"), QDir::toNativeSeparators(banco));
        QCOMPARE(THelperIni::doLeString(u"CONEXAO", u"User_name"), u"SYSDBA"_qs);
        QCOMPARE(THelperIni::doLeString(u"CONEXAO", u"Servidor"), QString());
        iConexaoPtr conexao = TFactoryConexao::New();
        QCOMPARE(
            TFactoryDataset::New()->Connection(conexao)->Sql(u"SELECT COUNT(*) FROM TB_CIDADE"_qs)->ToResultInteger(),
            5570);
        QCOMPARE(TFactoryDataset::New()
                     ->Connection(conexao)
                     ->Sql(u"SELECT COUNT(*) FROM TB_CFOP WHERE CFOP = 5102"_qs)
                     ->ToResultInteger(),
            1);
        // A power cut must not cost committed rows: the delivered database writes synchronously.
        QCOMPARE(TFactoryDataset::New()
                     ->Connection(conexao)
                     ->Sql(u"SELECT MON$FORCED_WRITES FROM MON$DATABASE"_qs)
                     ->ToResultInteger(),
            1);
        conexao.reset();

        // A second run refuses and leaves everything as it was.
        const QDateTime antes = QFileInfo(banco).lastModified();
        const qint64 tamanho = QFileInfo(banco).size();
        try {
            TServiceInstalacao::doCriarInstalacao(pasta);
            QFAIL("a instalação existente deveria ser recusada");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().contains(u"já contém uma instalação"_qs), qPrintable(e.mensagem()));
        }
        // The same modification time and size show that the database file was not rewritten.
        QCOMPARE(QFileInfo(banco).lastModified(), antes);
        QCOMPARE(QFileInfo(banco).size(), tamanho);
        // An empty folder resets the installation path so later slots do not inherit this one.
        THelperPastas::doDefinePastaInstalacao(QString());
    }

    // A folder holding only a settings file counts as an installation: the call throws and no
    // database file appears.
    void recusaPastaComConfiguracao()
    {
        const QString pasta = FRaiz.filePath(u"so-ini"_qs);
        QVERIFY(QDir().mkpath(pasta));
        QFile ini(QDir(pasta).filePath(u"String_Conexao.ini"_qs));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[CONEXAO]\r\nDatabase=servidor:/dados/banco.fdb\r\n");
        ini.close();
        QVERIFY_THROWS_EXCEPTION(EQuillon, TServiceInstalacao::doCriarInstalacao(pasta));
        QVERIFY(!QFileInfo::exists(QDir(pasta).filePath(TServiceInstalacao::NomeBanco())));
    }

#ifdef QUILLON_EXECUTAVEL
    void linhaDeComando()
    {
        if (!QFileInfo::exists(QStringLiteral(QUILLON_EXECUTAVEL)))
            QSKIP("o programa quillon ainda não foi compilado");
        const QString pasta = FRaiz.filePath(u"linha de comando"_qs);
        QProcess processo;
        // 120000 ms gives the program two minutes to create and fill the database.
        processo.start(QStringLiteral(QUILLON_EXECUTAVEL), { u"--init"_qs, pasta });
        QVERIFY(processo.waitForFinished(120000));
        QCOMPARE(processo.exitCode(), 0);
        QVERIFY(QFileInfo::exists(QDir(pasta).filePath(TServiceInstalacao::NomeBanco())));
        // The program carries the official schemas and puts them where the validation looks.
        for (const char *xsd : { "nfe_v4.00.xsd", "leiauteNFe_v4.00.xsd", "envEvento_v1.00.xsd", "inutNFe_v4.00.xsd" })
            QVERIFY2(QFileInfo(QDir(pasta).filePath(u"Schemas/NFe/"_qs + QString::fromLatin1(xsd))).size() > 0, xsd);

        // A second run on the same folder must exit nonzero and write the refusal text to standard
        // error.
        processo.start(QStringLiteral(QUILLON_EXECUTAVEL), { u"--init"_qs, pasta });
        QVERIFY(processo.waitForFinished(120000));
        QVERIFY(processo.exitCode() != 0);
        QVERIFY(QString::fromUtf8(processo.readAllStandardError()).contains(u"já contém uma instalação"_qs));
    }
#endif
};

QTEST_GUILESS_MAIN(TstInstalacao)
#include "tst_instalacao.moc"
