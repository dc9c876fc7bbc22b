// quillon-ctl as support and scripts run it: the real program on a real installation, exit codes,
// Portuguese refusals on one line, listings in plain text and JSON, the working issuer chosen by ID or
// CNPJ, and the issuer's A1 certificate read without its password ever showing.
#include "BancoTeste.h"
#include "Teste.Certificados.h"

#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "Dataset.Factory.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {
// One run of quillon-ctl: its exit code and both streams decoded as UTF-8. The code stays -1 when
// the run times out or the process does not exit normally, so a check for 0, 1 or 2 cannot pass on
// a run that never finished.
struct TResultado
{
    int codigo = -1;
    QString saida;
    QString erro;
};

// Passwords distinctive enough to be searched for in the program's output: finding either one on
// stdout or stderr means a password was shown. SENHA_SMTP is stored on issuer 1 and SENHA_PFX
// protects the A1 certificates issued here.
const QString SENHA_PFX = u"pfx-s3nha-nao-mostrar"_s;
const QString SENHA_SMTP = u"smtp-s3nha-nao-mostrar"_s;
} // namespace

// Each test rebuilds fixed rows with doLimpa or doDoisEmissores, runs the program as a child
// process through doRodar and checks its streams and exit code. Most tests have one row per
// database. The PostgreSQL rows skip when Pasta returns an empty folder.
class TstCtl : public QObject
{
    Q_OBJECT

    QTemporaryDir FRaiz;
    // Set by initTestCase, which runs the main program's --init into a folder under FRaiz whose
    // name contains a space.
    QString FPastaFb;
    // Left empty when no PostgreSQL server is available; Pasta then returns it empty and each
    // PostgreSQL row skips.
    QString FPastaPg;
    // Created only when PostgreSQL is available. It supplies the test database whose name goes
    // into the PostgreSQL settings file, and it is released in cleanupTestCase.
    std::unique_ptr<TBancosTeste> FBancos;
    // Issues test certificates under FRaiz. It is used by certificado, doA3NoToken and the emissor
    // criar tests.
    std::unique_ptr<QuillonTeste::TAutoridadeTeste> FAutoridade;

    // Without aHome, QUILLON_HOME is removed from the inherited environment, so a value set in the
    // developer's shell cannot choose the installation. With aHome, the variable is set to that
    // path. The environment is read at each call, so variables set with qputenv beforehand (as in
    // doA3NoToken) reach the child.
    static TResultado doRodar(const QStringList &aArgs, const std::optional<QString> &aHome = {})
    {
        QProcess processo;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        // Removed before the optional insert, so the child sees QUILLON_HOME only when a test
        // passes it.
        ambiente.remove(u"QUILLON_HOME"_s);
        if (aHome)
            ambiente.insert(u"QUILLON_HOME"_s, *aHome);
        processo.setProcessEnvironment(ambiente);
        // QUILLON_CTL is a compile-time macro that holds the program's path.
        processo.start(QStringLiteral(QUILLON_CTL), aArgs);
        TResultado r;
        // Two minutes at most. On timeout the result keeps code -1 and empty streams.
        if (!processo.waitForFinished(120000))
            return r;
        // A crash gives -1 even though exitCode would report a number, so a crashed run never
        // counts as a 0 or 1.
        r.codigo = processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1;
        r.saida = QString::fromUtf8(processo.readAllStandardOutput());
        r.erro = QString::fromUtf8(processo.readAllStandardError());
        return r;
    }

    // SQL on the installation's own database, through its settings file; the connection is closed
    // before the program runs.
    static void doSql(const QString &aPasta, const QString &aSql, const QByteArray &aBlob = {})
    {
        // The installation folder must be set before the factory builds the connection, because
        // the connection takes its settings from that folder's String_Conexao.ini. For the
        // PostgreSQL folder this is the file written by initTestCase.
        THelperPastas::doDefinePastaInstalacao(aPasta);
        iConexaoPtr conexao = TFactoryConexao::New();
        conexao->Conectar();
        auto ds = TFactoryDataset::New()->Connection(conexao)->Sql(aSql);
        // The default argument is a null QByteArray, so :BLOB is bound only when a caller passes
        // one. certificado passes the PFX this way.
        if (!aBlob.isNull())
            ds->ParamBloby(u"BLOB"_s, aBlob);
        ds->ExecSQL();
        // Every doSql call opens and physically closes its own connection. Nothing stays open
        // between a setup statement and the next run of the program.
        std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
    }

    // Any value other than "pg" selects the Firebird folder. "pg" yields an empty string when
    // PostgreSQL is absent, and the tests treat that as the signal to skip.
    QString Pasta(const QString &aBanco) const { return aBanco == u"pg"_s ? FPastaPg : FPastaFb; }

    static void doLimpa(const QString &aPasta)
    {
        // The customer and product rows carry ID_EMPRESA, so they are deleted before TB_EMPRESA
        // and no row is left pointing at an issuer that is gone.
        for (const QString &tabela : { u"TB_PESSOA"_s, u"TB_PRODUTO"_s, u"TB_TRANSPORTADORA"_s, u"TB_EMPRESA"_s })
            doSql(aPasta, u"DELETE FROM "_s + tabela);
    }

    // Two issuers: 1 with a numeric CNPJ, 2 with an alphanumeric one; neither is the default.
    static void doDoisEmissores(const QString &aPasta)
    {
        // Starting from empty tables keeps the IDs fixed. The expected messages in criar_data
        // ("Cliente 21", "Produto 8", "Transportadora 4") are each one past the highest ID
        // inserted here: 20, 7 and 3.
        doLimpa(aPasta);
        // Issuer 1 has an SMTP password, so the listings can be checked for leaks. Its CNPJ is
        // numeric, STATUS is ATIVO and CRT is 1.
        doSql(aPasta,
            u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, WS_TIPO_AMBIENTE, STATUS, "
            "EMISSOR_PADRAO, SMTP_SENHA, CRT) VALUES (1, 'ALFA COMERCIO LTDA', '11222333000181', 'SP', '2', 'ATIVO', "
            "0, "
            "'%1', 1)"_s.arg(SENHA_SMTP));
        // Issuer 2 has the alphanumeric CNPJ, STATUS INATIVO and no SMTP password. The text
        // listing is expected to punctuate it as 12.ABC.345/01DE-35.
        doSql(aPasta,
            u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, WS_TIPO_AMBIENTE, STATUS, "
            "EMISSOR_PADRAO) VALUES (2, 'BETA INDUSTRIA SA', '12ABC34501DE35', 'MG', '1', 'INATIVO', 0)"_s);
        // One customer per issuer (IDs 10 and 20). A listing that shows exactly one "CLIENTE DA"
        // therefore proves the filter by working issuer.
        doSql(aPasta,
            u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, CNPJ_CPF, MUNICIPIO, UF, ATIVO) VALUES "
            "(10, 1, 'CLIENTE DA ALFA', '52998224725', 'CAMPINAS', 'SP', 'S')"_s);
        doSql(aPasta,
            u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, CNPJ_CPF, MUNICIPIO, UF, ATIVO) VALUES "
            "(20, 2, 'CLIENTE DA BETA', '11444777000161', 'BELO HORIZONTE', 'MG', 'S')"_s);
        // The only product belongs to issuer 2. Issuer 1's product list is empty, and importarXml
        // counts P-7 as a duplicate for issuer 2 only.
        doSql(aPasta,
            u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, UND, VL_UNITARIO, NCM) VALUES "
            "(7, 2, 'P-7', 'PARAFUSO DA BETA', 'UN', 12.5, '73181500')"_s);
        // The carrier row has no issuer column, and its CNPJ_CPF equals issuer 1's CNPJ. criar
        // excludes this row by that CNPJ.
        doSql(aPasta,
            u"INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF, IE_RG) VALUES "
            "(3, 'TRANSPORTES GAMA', '11222333000181', 'ISENTO')"_s);
    }

    // When the output is not valid JSON or not an array, the output is logged and doc.array()
    // returns an empty array. The caller's size comparison then fails, with the offending text
    // already in the log.
    static QJsonArray doJsonLista(const TResultado &aResultado)
    {
        QJsonParseError erro {};
        const QJsonDocument doc = QJsonDocument::fromJson(aResultado.saida.toUtf8(), &erro);
        if (erro.error != QJsonParseError::NoError || !doc.isArray())
            qWarning("JSON inválido: %s", qPrintable(aResultado.saida));
        return doc.array();
    }

    // Shared by the _data functions that need only one row per database.
    static void doBancos()
    {
        QTest::addColumn<QString>("banco");
        QTest::newRow("firebird") << u"fb"_s;
        QTest::newRow("postgresql") << u"pg"_s;
    }

    // The refusal contract: exit code 1, stdout empty, and stderr a single line that starts with
    // "quillon-ctl: ". That line must end in a newline (exactly one '\n') and contain aTrecho. An
    // empty aTrecho is contained in any string, so passing QString() checks only the form.
    static void doVerificaRecusa(const TResultado &r, const QString &aTrecho)
    {
        QVERIFY2(r.codigo == 1, qPrintable(u"código %1, erro: %2"_s.arg(r.codigo).arg(r.erro)));
        QVERIFY2(r.erro.startsWith(u"quillon-ctl: "_s), qPrintable(r.erro));
        QCOMPARE(r.erro.count(u'\n'), 1);
        QVERIFY2(r.erro.contains(aTrecho), qPrintable(r.erro));
        QVERIFY(r.saida.isEmpty());
    }

private Q_SLOTS:
    // The Firebird installation is made by the main program's own --init, with up to three minutes
    // allowed, so every test runs against a real installation.
    void initTestCase()
    {
        QVERIFY(FRaiz.isValid());
        FPastaFb = FRaiz.filePath(u"instalacao fb"_s);
        QProcess init;
        init.start(QStringLiteral(QUILLON_PROGRAMA), { u"--init"_s, FPastaFb });
        QVERIFY(init.waitForFinished(180000));
        QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());

        // The certificate authority is created before the PostgreSQL check, so the Firebird
        // certificate tests still run without a PostgreSQL server.
        FAutoridade = std::make_unique<QuillonTeste::TAutoridadeTeste>(FRaiz.path());
        // Returning here leaves FPastaPg empty, which makes every PostgreSQL row skip.
        if (!TBancosTeste::HaPostgres())
            return;
        // A PostgreSQL installation: a settings file that points at a database of the test server.
        FBancos = std::make_unique<TBancosTeste>();
        // Creates a fresh PostgreSQL database; UltimoArquivo returns its name for the Database
        // key.
        FBancos->Nova(tbPostgreSQL);
        FPastaPg = FRaiz.filePath(u"instalacao pg"_s);
        QVERIFY(QDir().mkpath(FPastaPg));
        const QString ini = QDir(FPastaPg).filePath(u"String_Conexao.ini"_s);
        // The database type and engine are stored as enum values. Server, port, user and password
        // come from the QUILLON_TEST_PG_* environment variables.
        THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_BANCO", tbPostgreSQL, ini);
        THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_ENGINE", teQtSql, ini);
        THelperIni::doGravaString(u"CONEXAO", u"Database", FBancos->UltimoArquivo(), ini);
        THelperIni::doGravaString(u"CONEXAO", u"Servidor", qEnvironmentVariable("QUILLON_TEST_PG_HOST"), ini);
        THelperIni::doGravaString(u"CONEXAO", u"Porta", qEnvironmentVariable("QUILLON_TEST_PG_PORT"), ini);
        THelperIni::doGravaString(u"CONEXAO", u"User_name", qEnvironmentVariable("QUILLON_TEST_PG_USER"), ini);
        THelperIni::doGravaString(u"CONEXAO", u"Password", qEnvironmentVariable("QUILLON_TEST_PG_PASSWORD"), ini);
    }

    // Wrong usage ends with 2 and the usage text, before any folder is looked at.
    void usoIncorreto_data()
    {
        // With comPasta, a valid --data-dir is prepended, so the exit code 2 comes from the bad
        // usage and not from a missing installation.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("comPasta");
        QTest::newRow("sem argumentos") << QStringList() << false;
        QTest::newRow("comando desconhecido") << QStringList { u"fatura"_s, u"listar"_s } << true;
        QTest::newRow("grupo sem comando") << QStringList { u"emissor"_s } << true;
        QTest::newRow("comando do grupo desconhecido") << QStringList { u"emissor"_s, u"apagar"_s } << true;
        QTest::newRow("argumento a mais") << QStringList { u"emissor"_s, u"listar"_s, u"todos"_s } << true;
        QTest::newRow("emissor sem valor") << QStringList { u"clientes"_s, u"listar"_s, u"--emissor"_s } << true;
        // After the prepend, these arguments hold --data-dir twice: once with the Firebird folder,
        // once with /x.
        QTest::newRow("pasta duas vezes")
            << QStringList { u"--data-dir"_s, u"/x"_s, u"emissor"_s, u"listar"_s } << true;
        // comPasta is false, and doRodar removes QUILLON_HOME, so no installation is named at all.
        QTest::newRow("sem pasta nem QUILLON_HOME") << QStringList { u"emissor"_s, u"listar"_s } << false;
    }
    void usoIncorreto()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, comPasta);
        if (comPasta)
            args.prepend(FPastaFb), args.prepend(u"--data-dir"_s);
        const TResultado r = doRodar(args);
        // Usage errors end with 2, print the usage text on stderr and leave stdout empty. Refusals
        // use 1 instead (see doVerificaRecusa).
        QCOMPARE(r.codigo, 2);
        QVERIFY2(r.erro.contains(u"Uso: quillon-ctl"_s), qPrintable(r.erro));
        QVERIFY(r.saida.isEmpty());
    }

    void ajuda()
    {
        // --help succeeds and prints the usage on stdout. The loop below requires each command in
        // it.
        const TResultado r = doRodar({ u"--help"_s });
        QCOMPARE(r.codigo, 0);
        for (const QString &comando : { u"emissor listar"_s, u"emissor criar"_s, u"emissor certificado"_s,
                 u"clientes listar"_s, u"produtos listar"_s, u"transportadoras listar"_s, u"clientes criar"_s,
                 u"produtos criar"_s, u"transportadoras criar"_s, u"email teste"_s })
            QVERIFY2(r.saida.contains(comando), qPrintable(comando));
    }

    // A folder that is not an installation is refused in one line, and nothing is written into it.
    void pastaNaoInstalacao_data()
    {
        QTest::addColumn<QString>("pasta");
        QTest::addColumn<bool>("viaAmbiente");
        QTest::addColumn<QString>("trecho");
        // "inexistente" is never created. "vazia" is created empty, so it exists but has no
        // String_Conexao.ini. The third row names that same empty folder through QUILLON_HOME
        // instead of --data-dir.
        QTest::newRow("inexistente") << u"nao-existe"_s << false << u"não existe"_s;
        QTest::newRow("sem String_Conexao.ini") << u"vazia"_s << false << u"não é uma instalação do Quillon"_s;
        QTest::newRow("QUILLON_HOME vazia") << u"vazia"_s << true << u"não é uma instalação do Quillon"_s;
    }
    void pastaNaoInstalacao()
    {
        QFETCH(QString, pasta);
        QFETCH(bool, viaAmbiente);
        QFETCH(QString, trecho);
        const QString caminho = FRaiz.filePath(pasta);
        // Both "vazia" rows share the folder, and mkpath also succeeds when the folder already
        // exists.
        if (pasta == u"vazia"_s)
            QVERIFY(QDir().mkpath(caminho));
        const TResultado r = viaAmbiente ? doRodar({ u"emissor"_s, u"listar"_s }, caminho)
                                         : doRodar({ u"--data-dir"_s, caminho, u"emissor"_s, u"listar"_s });
        doVerificaRecusa(r, trecho);
        // Checks only for a Log folder: a refused folder must not receive one.
        QVERIFY(!QFileInfo::exists(QDir(caminho).filePath(u"Log"_s)));
    }

    void semEmissores_data() { doBancos(); }
    void semEmissores()
    {
        QFETCH(QString, banco);
        const QString pasta = Pasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        // With TB_EMPRESA emptied, no issuer exists.
        doLimpa(pasta);
        TResultado r = doRodar({ u"--data-dir"_s, pasta, u"emissor"_s, u"listar"_s });
        QCOMPARE(r.codigo, 0);
        // Exact text, trailing newline included.
        QCOMPARE(r.saida, u"Nenhum emissor cadastrado.\n"_s);
        r = doRodar({ u"--data-dir"_s, pasta, u"--json"_s, u"emissor"_s, u"listar"_s });
        QCOMPARE(r.codigo, 0);
        // The JSON mode must print an empty array rather than nothing, so scripts can always parse
        // the output.
        QVERIFY(QJsonDocument::fromJson(r.saida.toUtf8()).isArray());
        QVERIFY(doJsonLista(r).isEmpty());
        // The working issuer cannot be chosen among none.
        doVerificaRecusa(doRodar({ u"--data-dir"_s, pasta, u"clientes"_s, u"listar"_s }), u"não há emissor"_s);
    }

    void listaEmissores_data() { doBancos(); }
    void listaEmissores()
    {
        QFETCH(QString, banco);
        const QString pasta = Pasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doDoisEmissores(pasta);

        // QUILLON_HOME names the installation when --data-dir is absent.
        TResultado r = doRodar({ u"emissor"_s, u"listar"_s }, pasta);
        QCOMPARE(r.codigo, 0);
        // Header plus one line per issuer. ALFA comes first and BETA second, the same order the
        // JSON checks below rely on.
        const QStringList linhas = r.saida.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(linhas.size(), 3);
        QVERIFY(linhas.at(0).startsWith(u"ID_EMPRESA"_s));
        // The text listing punctuates the CNPJ, while the JSON below keeps the stored digits
        // (11222333000181).
        QVERIFY2(linhas.at(1).contains(u"ALFA COMERCIO LTDA"_s) && linhas.at(1).contains(u"11.222.333/0001-81"_s)
                && linhas.at(1).contains(u"ATIVO"_s),
            qPrintable(linhas.at(1)));
        QVERIFY2(linhas.at(2).contains(u"12.ABC.345/01DE-35"_s) && linhas.at(2).contains(u"INATIVO"_s),
            qPrintable(linhas.at(2)));
        // Issuer 1's SMTP password must not appear, even though it is in the row.
        QVERIFY(!r.saida.contains(SENHA_SMTP));

        // --json placed after the command, where the other calls put it before the group; both
        // positions are expected to work.
        r = doRodar({ u"--data-dir"_s, pasta, u"emissor"_s, u"listar"_s, u"--json"_s });
        QCOMPARE(r.codigo, 0);
        const QJsonArray lista = doJsonLista(r);
        QCOMPARE(lista.size(), 2);
        const QJsonObject alfa = lista.at(0).toObject();
        QCOMPARE(alfa.value(u"ID_EMPRESA"_s).toInteger(), 1);
        QCOMPARE(alfa.value(u"RAZAO_SOCIAL"_s).toString(), u"ALFA COMERCIO LTDA"_s);
        QCOMPARE(alfa.value(u"CNPJ"_s).toString(), u"11222333000181"_s);
        QCOMPARE(alfa.value(u"UF"_s).toString(), u"SP"_s);
        QCOMPARE(alfa.value(u"WS_TIPO_AMBIENTE"_s).toString(), u"2"_s);
        QCOMPARE(alfa.value(u"CRT"_s).toInteger(), 1);
        // A NULL column is kept in the JSON as null, not dropped: the key must be present with a
        // null value.
        QVERIFY(alfa.contains(u"NOME_FANTASIA"_s) && alfa.value(u"NOME_FANTASIA"_s).isNull());
        QCOMPARE(lista.at(1).toObject().value(u"CNPJ"_s).toString(), u"12ABC34501DE35"_s);
        // Passwords, the stored PFX and the screens' label are not columns anyone gets.
        for (const QString &oculto : { u"SMTP_SENHA"_s, u"CERTIFICADO_SENHA"_s, u"CERTIFICADO"_s, u"LABEL"_s })
            QVERIFY2(!alfa.contains(oculto), qPrintable(oculto));
        QVERIFY(!r.saida.contains(SENHA_SMTP));
    }

    // The working issuer by ID or by CNPJ (punctuation and letter case ignored) decides whose
    // customers and products are listed.
    void emissorDeTrabalho_data()
    {
        QTest::addColumn<QString>("banco");
        QTest::addColumn<QString>("emissor");
        // When the customer column is empty the row expects a refusal, and only then is recusa
        // checked.
        QTest::addColumn<QString>("cliente"); // empty: refused
        QTest::addColumn<QString>("recusa");
        for (const QString &banco : { u"fb"_s, u"pg"_s }) {
            const auto linha
                = [&](const char *aNome) -> QTestData & { return QTest::addRow("%s %s", qPrintable(banco), aNome); };
            linha("id 1") << banco << u"1"_s << u"CLIENTE DA ALFA"_s << QString();
            linha("id 2") << banco << u"2"_s << u"CLIENTE DA BETA"_s << QString();
            // The punctuated CNPJ must match the stored digits.
            linha("cnpj numerico") << banco << u"11.222.333/0001-81"_s << u"CLIENTE DA ALFA"_s << QString();
            // Lower-case letters must match the upper-case alphanumeric CNPJ stored for issuer 2.
            linha("cnpj alfanumerico") << banco << u"12.abc.345/01de-35"_s << u"CLIENTE DA BETA"_s << QString();
            // The refusal repeats the ID that was given.
            linha("id desconhecido") << banco << u"99"_s << QString() << u"emissor não encontrado: 99"_s;
            linha("cnpj desconhecido") << banco << u"99888777000166"_s << QString() << u"emissor não encontrado"_s;
            // An empty emissor omits the option. Neither issuer is the default, so the refusal
            // points at --emissor.
            linha("nenhum padrao") << banco << QString() << QString() << u"--emissor"_s;
        }
    }
    void emissorDeTrabalho()
    {
        QFETCH(QString, banco);
        QFETCH(QString, emissor);
        QFETCH(QString, cliente);
        QFETCH(QString, recusa);
        const QString pasta = Pasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doDoisEmissores(pasta);
        QStringList args { u"--data-dir"_s, pasta, u"clientes"_s, u"listar"_s };
        if (!emissor.isEmpty())
            args << u"--emissor"_s << emissor;
        const TResultado r = doRodar(args);
        if (cliente.isEmpty()) {
            doVerificaRecusa(r, recusa);
            return;
        }
        QCOMPARE(r.codigo, 0);
        QVERIFY2(r.saida.contains(cliente), qPrintable(r.saida));
        // Exactly one customer line, so the other issuer's customer was filtered out.
        QCOMPARE(r.saida.count(u"CLIENTE DA"_s), 1);
    }

    void listasDoEmissor_data() { doBancos(); }
    void listasDoEmissor()
    {
        QFETCH(QString, banco);
        const QString pasta = Pasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doDoisEmissores(pasta);
        // With a default issuer, --emissor may be left out.
        doSql(pasta, u"UPDATE TB_EMPRESA SET EMISSOR_PADRAO = 1 WHERE ID_EMPRESA = 2"_s);

        // Issuer 2 is now the default, so without --emissor only its customer (ID 20) is listed.
        TResultado r = doRodar({ u"--data-dir"_s, pasta, u"--json"_s, u"clientes"_s, u"listar"_s });
        QCOMPARE(r.codigo, 0);
        QJsonArray lista = doJsonLista(r);
        QCOMPARE(lista.size(), 1);
        QCOMPARE(lista.at(0).toObject().value(u"ID_PESSOA"_s).toInteger(), 20);
        QCOMPARE(lista.at(0).toObject().value(u"MUNICIPIO"_s).toString(), u"BELO HORIZONTE"_s);

        r = doRodar({ u"--data-dir"_s, pasta, u"produtos"_s, u"listar"_s, u"--json"_s });
        QCOMPARE(r.codigo, 0);
        lista = doJsonLista(r);
        QCOMPARE(lista.size(), 1);
        QCOMPARE(lista.at(0).toObject().value(u"CODIGO"_s).toString(), u"P-7"_s);
        // Numeric columns come out as JSON numbers: 12.5 is compared as a double.
        QCOMPARE(lista.at(0).toObject().value(u"VL_UNITARIO"_s).toDouble(), 12.5);
        QCOMPARE(lista.at(0).toObject().value(u"ID_EMPRESA"_s).toInteger(), 2);

        // An explicit --emissor 1 overrides the default issuer 2. Issuer 1 has no products, so the
        // fixed message naming issuer 1 is printed.
        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"1"_s, u"produtos"_s, u"listar"_s });
        QCOMPARE(r.codigo, 0);
        QCOMPARE(r.saida, u"Nenhum produto cadastrado para o emissor 1.\n"_s);

        // The carrier row has no ID_EMPRESA, and it is still listed while issuer 2 is the working
        // issuer. Its CNPJ is punctuated in text mode.
        r = doRodar({ u"--data-dir"_s, pasta, u"transportadoras"_s, u"listar"_s });
        QCOMPARE(r.codigo, 0);
        QVERIFY2(
            r.saida.contains(u"TRANSPORTES GAMA"_s) && r.saida.contains(u"11.222.333/0001-81"_s), qPrintable(r.saida));
        r = doRodar({ u"--data-dir"_s, pasta, u"--json"_s, u"transportadoras"_s, u"listar"_s });
        QCOMPARE(doJsonLista(r).at(0).toObject().value(u"IE_RG"_s).toString(), u"ISENTO"_s);
    }

    void certificado_data() { doBancos(); }
    void certificado()
    {
        QFETCH(QString, banco);
        const QString pasta = Pasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doDoisEmissores(pasta);
        // A certificate for issuer 1's name, protected by SENHA_PFX and valid for 200 days.
        QuillonTeste::TDadosCertificadoTeste dados;
        dados.razaoSocial = u"ALFA COMERCIO LTDA"_s;
        dados.senha = SENHA_PFX.toUtf8();
        dados.diasValidade = 200;
        const QuillonTeste::TCertificadoTeste cert = FAutoridade->doEmitirA1(dados);
        // The PFX goes in as the :BLOB parameter, while the password is written into the statement
        // as plain text.
        doSql(pasta,
            u"UPDATE TB_EMPRESA SET TIPO_CERTIFICADO = 'A1', CERTIFICADO = :BLOB, CERTIFICADO_SENHA = '%1' "
            "WHERE ID_EMPRESA = 1"_s.arg(SENHA_PFX),
            cert.pfx);

        // Issuer 1 chosen by its CNPJ digits rather than its ID.
        TResultado r
            = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"11222333000181"_s, u"emissor"_s, u"certificado"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        // The expected expiry is today plus 200 days in dd/MM/yyyy, matching diasValidade.
        const QString vencimento = QDate::currentDate().addDays(200).toString(u"dd/MM/yyyy"_s);
        for (const QString &esperado : { u"Razão Social: ALFA COMERCIO LTDA"_s, u"CNPJ: 11.222.333/0001-81"_s,
                 u"Nº de Série: "_s + cert.numeroSerieHex, u"Certificadora: AC QUILLON TESTE"_s,
                 u"Validade: "_s + vencimento, u"Situação: VÁLIDO"_s })
            QVERIFY2(r.saida.contains(esperado), qPrintable(esperado + u" em:\n"_s + r.saida));
        // The password is checked on both streams, not only stdout.
        QVERIFY(!r.saida.contains(SENHA_PFX) && !r.erro.contains(SENHA_PFX));

        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"1"_s, u"--json"_s, u"emissor"_s, u"certificado"_s });
        QCOMPARE(r.codigo, 0);
        // The certificate is a single JSON object, not a list, so doJsonLista does not apply here.
        const QJsonObject objeto = QJsonDocument::fromJson(r.saida.toUtf8()).object();
        QCOMPARE(objeto.value(u"NUMERO_SERIE"_s).toString(), cert.numeroSerieHex);
        QCOMPARE(objeto.value(u"CNPJ"_s).toString(), u"11222333000181"_s);
        // VENCIMENTO is an ISO date-time string, and its date is compared with the UTC date 200
        // days ahead.
        QCOMPARE(QDateTime::fromString(objeto.value(u"VENCIMENTO"_s).toString(), Qt::ISODate).date(),
            QDateTime::currentDateTimeUtc().addDays(200).date());
        QVERIFY(!r.saida.contains(SENHA_PFX));

        // A wrong password is refused in one line that does not repeat either password.
        doSql(pasta, u"UPDATE TB_EMPRESA SET CERTIFICADO_SENHA = 'errada-123' WHERE ID_EMPRESA = 1"_s);
        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"1"_s, u"emissor"_s, u"certificado"_s });
        // Empty fragment: only the one-line form is checked, and the password checks follow.
        doVerificaRecusa(r, QString());
        QVERIFY(!r.erro.contains(u"errada-123"_s) && !r.erro.contains(SENHA_PFX));

        // Issuer 2 has no certificate at this point.
        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"2"_s, u"emissor"_s, u"certificado"_s });
        doVerificaRecusa(r, u"não tem certificado digital"_s);

        // A3: found on a token by its serial number, with the PIN kept as the password.
        doSql(
            pasta, u"UPDATE TB_EMPRESA SET TIPO_CERTIFICADO = 'A3', CERTIFICADO_NUMERO = 'ABC' WHERE ID_EMPRESA = 2"_s);
        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"2"_s, u"emissor"_s, u"certificado"_s });
        // An A3 with no password stored is refused with the screen's own message.
        doVerificaRecusa(r, u"Informe o SENHA do certificado !"_s);
        // The last step. If the helper skips for lack of SoftHSM, the test ends there with the A1
        // checks already done.
        doA3NoToken(pasta);
    }

    // Issuer 2 with its certificate on a SoftHSM token made here, the module named by QUILLON_PKCS11_MODULO:
    // the command shows the token's certificate, and refuses an unknown serial number without the PIN.
    void doA3NoToken(const QString &aPasta)
    {
        // Both usual locations are tried, and when both exist the later one wins.
        QString modulo;
        for (const QString &m :
            { u"/usr/lib/softhsm/libsofthsm2.so"_s, u"/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"_s })
            if (QFileInfo::exists(m))
                modulo = m;
        if (modulo.isEmpty() || QStandardPaths::findExecutable(u"pkcs11-tool"_s).isEmpty())
            QSKIP("SoftHSM and pkcs11-tool are needed for the A3 case: scripts/install-deps.sh --tests");
        // The token store lives in this temporary folder and is removed when the function returns.
        QTemporaryDir token;
        QVERIFY(QDir().mkpath(token.filePath(u"tokens"_s)));
        QFile conf(token.filePath(u"softhsm2.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // SoftHSM reads this file from SOFTHSM2_CONF: tokens go to the folder above and only
        // errors are logged.
        conf.write("directories.tokendir = " + QFile::encodeName(token.filePath(u"tokens"_s))
            + "\nobjectstore.backend = file\nlog.level = ERROR\n");
        conf.close();
        // The previous value is saved, and the new variables are set in this process. Both
        // softhsm2-util and the program run by doRodar inherit them.
        const QByteArray confAntes = qgetenv("SOFTHSM2_CONF");
        qputenv("SOFTHSM2_CONF", QFile::encodeName(conf.fileName()));
        qputenv("QUILLON_PKCS11_MODULO", QFile::encodeName(modulo));
        // The guard restores the variables on every way out, including a failed QVERIFY or a
        // QSKIP.
        const auto restaura = qScopeGuard([confAntes] {
            qputenv("SOFTHSM2_CONF", confAntes);
            qunsetenv("QUILLON_PKCS11_MODULO");
        });
        // The user PIN doubles as the stored certificate password. The so-pin is the token's
        // security-officer PIN, used only at initialisation.
        const QString pin = u"135791"_s;
        // Returns an empty string on success. Otherwise it returns the program name with its
        // merged output, ready for QVERIFY2.
        const auto roda = [](const QString &aPrograma, const QStringList &aArgs) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(aPrograma, aArgs);
            const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            return ok ? QString() : aPrograma + u": "_s + QString::fromLocal8Bit(p.readAll());
        };
        QuillonTeste::TDadosCertificadoTeste dados;
        dados.razaoSocial = u"BETA TOKEN LTDA"_s;
        dados.cnpj = u"33000167000101"_s;
        // A new certificate, issued under "token", that brings a PEM key path and the DER
        // certificate for the token. Its name and CNPJ differ from issuer 2's row.
        const QuillonTeste::TCertificadoTeste cert = FAutoridade->doEmitirA1(dados, u"token"_s);
        // --free picks the first free slot. The label "QUILLON A3" names the token in the
        // following commands.
        QString erro = roda(u"softhsm2-util"_s,
            { u"--init-token"_s, u"--free"_s, u"--label"_s, u"QUILLON A3"_s, u"--pin"_s, pin, u"--so-pin"_s,
                u"24680246"_s });
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        // The private key is imported with ID b1, the same ID the certificate gets below, so the
        // two form a pair on the token.
        erro = roda(u"softhsm2-util"_s,
            { u"--import"_s, cert.caminhoChavePem, u"--token"_s, u"QUILLON A3"_s, u"--label"_s, u"b1"_s, u"--id"_s,
                u"b1"_s, u"--pin"_s, pin });
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        QFile der(token.filePath(u"b1.der"_s));
        QVERIFY(der.open(QIODevice::WriteOnly));
        der.write(cert.certificadoDer);
        der.close();
        // pkcs11-tool writes the certificate object through the same module the program will load
        // from QUILLON_PKCS11_MODULO.
        erro = roda(u"pkcs11-tool"_s,
            { u"--module"_s, modulo, u"--token-label"_s, u"QUILLON A3"_s, u"--login"_s, u"--pin"_s, pin,
                u"--write-object"_s, der.fileName(), u"--type"_s, u"cert"_s, u"--id"_s, u"b1"_s, u"--label"_s,
                u"b1"_s });
        QVERIFY2(erro.isEmpty(), qPrintable(erro));

        // TIPO_CERTIFICADO is already A3 from certificado. The row now names the certificate by
        // its serial number and keeps the PIN as the password.
        doSql(aPasta,
            u"UPDATE TB_EMPRESA SET CERTIFICADO_NUMERO = '%1', CERTIFICADO_SENHA = '%2' WHERE ID_EMPRESA = 2"_s.arg(
                cert.numeroSerieHex, pin));
        TResultado r = doRodar({ u"--data-dir"_s, aPasta, u"--emissor"_s, u"2"_s, u"emissor"_s, u"certificado"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        // The name and CNPJ expected are the token certificate's, not issuer 2's row (BETA
        // INDUSTRIA SA, 12ABC34501DE35). This shows the data came from the token.
        for (const QString &esperado : { u"Razão Social: BETA TOKEN LTDA"_s, u"CNPJ: 33.000.167/0001-01"_s,
                 u"Nº de Série: "_s + cert.numeroSerieHex, u"Situação: VÁLIDO"_s })
            QVERIFY2(r.saida.contains(esperado), qPrintable(esperado + u" em:\n"_s + r.saida));
        QVERIFY(!r.saida.contains(pin) && !r.erro.contains(pin));

        // A serial number that no certificate on the token has: the refusal names it and keeps the
        // PIN out.
        doSql(aPasta, u"UPDATE TB_EMPRESA SET CERTIFICADO_NUMERO = 'ABC' WHERE ID_EMPRESA = 2"_s);
        r = doRodar({ u"--data-dir"_s, aPasta, u"--emissor"_s, u"2"_s, u"emissor"_s, u"certificado"_s });
        doVerificaRecusa(r, u"ABC"_s);
        QVERIFY(!r.erro.contains(pin));
    }

    // importar-xml in both groups: the dialog's counters on the output, one line per refused file on
    // the error stream; 0 when every file was read (duplicates too), 1 when any failed, the other files
    // imported all the same; no file at all is wrong usage.
    void importarXml_data() { doBancos(); }
    void importarXml()
    {
        QFETCH(QString, banco);
        const QString pasta = Pasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doDoisEmissores(pasta);
        QTemporaryDir arquivos;
        // Returns the path even if the open failed. In that case the later exit codes and counters
        // are what show the failure.
        const auto doGrava = [&](const QString &aNome, const QByteArray &aTexto) {
            QFile f(arquivos.filePath(aNome));
            if (f.open(QIODevice::WriteOnly))
                f.write(aTexto);
            return f.fileName();
        };
        // Item template: %1 is nItem, %2 the product code, %3 the description.
        const QString item
            = uR"(<det nItem="%1"><prod><cProd>%2</cProd><cEAN>SEM GTIN</cEAN><xProd>%3</xProd>)"
              uR"(<NCM>73181500</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1</qCom><vUnCom>2.50</vUnCom>)"
              uR"(<vProd>2.50</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1</qTrib>)"
              uR"(<vUnTrib>2.50</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMS00><orig>0</orig>)"
              uR"(<CST>00</CST></ICMS00></ICMS></imposto></det>)"_s;
        // One invoice with two items, P-7 and P-8, and a recipient with a CNPJ. The clients import
        // reads the recipient, the products import reads the items.
        const QString nota
            = uR"(<?xml version="1.0" encoding="UTF-8"?><NFe xmlns="http://www.portalfiscal.inf.br/nfe">)"
              uR"(<infNFe Id="NFe35260111222333000181550010000001231000001230" versao="4.00"><ide>)"
              uR"(<finNFe>1</finNFe><idDest>1</idDest></ide><emit><CNPJ>11222333000181</CNPJ><CRT>3</CRT>)"
              uR"(</emit><dest><CNPJ>33000167000101</CNPJ><xNome>Loja Nova</xNome><enderDest>)"
              uR"(<xLgr>Rua B</xLgr><nro>2</nro><xBairro>Centro</xBairro><cMun>3550308</cMun>)"
              uR"(<xMun>Sao Paulo</xMun><UF>SP</UF><CEP>1310100</CEP></enderDest></dest>%1%2)"
              uR"(</infNFe></NFe>)"_s.arg(
                  item.arg(u"1"_s, u"P-7"_s, u"Parafuso da Beta"_s), item.arg(u"2"_s, u"P-8"_s, u"Porca da Beta"_s));
        const QString boa = doGrava(u"boa.xml"_s, nota.toUtf8());
        const QString ruim = doGrava(u"ruim.xml"_s, QByteArrayLiteral("isto não é XML"));
        // Builds the exact four lines the import prints. For example, (1, 1, 1, 0) means one file
        // read, one row inserted, one duplicate and no errors.
        const auto contadores = [](int aLidos, int aInseridos, int aDuplicados, int aErros) {
            return u"XML(s) Lido(s): %1\nRegistro(s) inserido(s): %2\nRegistro(s) duplicado(s): %3\n"
                   "XML(s) com erro: %4\n"_s.arg(aLidos)
                       .arg(aInseridos)
                       .arg(aDuplicados)
                       .arg(aErros);
        };

        // Issuer 2 already has P-7: only that item is skipped.
        TResultado r
            = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"2"_s, u"produtos"_s, u"importar-xml"_s, boa });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QCOMPARE(r.saida, contadores(1, 1, 1, 0));
        QVERIFY(r.erro.isEmpty());
        // The bad file comes first and does not stop the good one. For issuer 1 both items are
        // new, so the counters are 2 read, 2 inserted, 1 error, and the exit code is 1.
        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"1"_s, u"produtos"_s, u"importar-xml"_s, ruim, boa });
        QCOMPARE(r.codigo, 1);
        QCOMPARE(r.saida, contadores(2, 2, 0, 1));
        // The error line names the file by its base name, with the reason after it, on one line.
        QVERIFY2(r.erro.startsWith(u"quillon-ctl: ruim.xml: "_s) && r.erro.count(u'\n') == 1, qPrintable(r.erro));
        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"1"_s, u"--json"_s, u"produtos"_s, u"listar"_s });
        // Both products were saved for issuer 1 despite the failed file.
        QCOMPARE(doJsonLista(r).size(), 2);

        // The same file twice: the first run inserts the recipient, the second counts it as a
        // duplicate. Counters 2, 1, 1, 0, and exit 0.
        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"1"_s, u"clientes"_s, u"importar-xml"_s, boa, boa });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QCOMPARE(r.saida, contadores(2, 1, 1, 0));
        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, u"1"_s, u"--json"_s, u"clientes"_s, u"listar"_s });
        const QJsonArray clientes = doJsonLista(r);
        QCOMPARE(clientes.size(), 2);
        // The new customer joins CLIENTE DA ALFA. Its name was imported as "Loja Nova" and is
        // stored upper-cased.
        QVERIFY(clientes.at(0).toObject().value(u"NOME"_s).toString() == u"LOJA NOVA"_s
            || clientes.at(1).toObject().value(u"NOME"_s).toString() == u"LOJA NOVA"_s);

        // importar-xml with no file is a usage error, and the usage names the ARQUIVO argument.
        r = doRodar({ u"--data-dir"_s, pasta, u"clientes"_s, u"importar-xml"_s });
        QCOMPARE(r.codigo, 2);
        QVERIFY2(r.erro.contains(u"ARQUIVO"_s), qPrintable(r.erro));
    }

    // criar in each group: the JSON's keys are column names, the screen's defaults fill the rest, the
    // screen's validations refuse in its words, and a customer or product belongs to the working issuer.
    void criar_data()
    {
        QTest::addColumn<QString>("banco");
        QTest::addColumn<QString>("grupo");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("esperado"); // the output line, or the refusal when the code is 1
        QTest::addColumn<int>("codigo");
        // The JSON bodies have no closing brace: each row appends extra keys, some repeating a key
        // already present, and then the brace.
        const QByteArray cliente = R"({"NOME": "LOJA DO CTL", "CNPJ_CPF": "33000167000101", "CEP": "01310100",
            "ENDERECO": "AV PAULISTA", "NUMERO": "1000", "CIDADE": 3550308, "MUNICIPIO": "SAO PAULO",
            "BAIRRO": "BELA VISTA", "UF": "SP")";
        const QByteArray produto = R"({"CODIGO": "CTL-1", "DESCRICAO": "PRODUTO DO CTL", "NCM": "73181500",
            "CST": "00", "VL_UNITARIO": 3.25)";
        const QByteArray transportadora = R"({"RAZAO_SOCIAL": "TRANSPORTES CTL", "CNPJ_CPF": "11444777000161",
            "CEP": "30130000", "ENDERECO": "RUA DA BAHIA", "BAIRRO": "CENTRO")";
        for (const QString &banco : { u"fb"_s, u"pg"_s }) {
            const auto linha
                = [&](const char *aNome) -> QTestData & { return QTest::addRow("%s %s", qPrintable(banco), aNome); };
            // The IDs are one past the highest in doDoisEmissores: customer 20→21, product 7→8,
            // carrier 3→4.
            linha("cliente") << banco << u"clientes"_s << cliente + "}" << u"Cliente 21 gravado."_s << 0;
            linha("produto") << banco << u"produtos"_s << produto + "}" << u"Produto 8 gravado."_s << 0;
            linha("transportadora") << banco << u"transportadoras"_s << transportadora + "}"
                                    << u"Transportadora 4 gravada."_s << 0;
            linha("cliente sem bairro") << banco << u"clientes"_s << cliente + R"(, "BAIRRO": ""})"
                                        << u"Informe o BAIRRO !"_s << 1;
            linha("produto NCM curto") << banco << u"produtos"_s << produto + R"(, "NCM": "7318"})"
                                       << u"NCM deve conter 2 ou 8 dígitos"_s << 1;
            // Giving a GTIN brings the screen's GTIN check and its message.
            linha("produto GTIN errado") << banco << u"produtos"_s << produto + R"(, "GTIN": "7891234567890"})"
                                         << u"Informe o GTIN do Produto"_s << 1;
            linha("transportadora CEP curto")
                << banco << u"transportadoras"_s << transportadora + R"(, "CEP": "3013"})" << u"Informe o CEP !"_s << 1;
            // A key that is no column is refused, and the refusal quotes the key.
            linha("chave desconhecida") << banco << u"clientes"_s << cliente + R"(, "APELIDO": "X"})"
                                        << u"\"APELIDO\""_s << 1;
            // ID_EMPRESA is a real column but is refused, since the working issuer supplies it.
            linha("chave gerada") << banco << u"produtos"_s << produto + R"(, "ID_EMPRESA": 1})" << u"ID_EMPRESA"_s
                                  << 1;
            linha("coluna do join") << banco << u"transportadoras"_s << transportadora + R"(, "ID_UF": "MG"})"
                                    << u"\"ID_UF\""_s << 1;
            linha("tipo errado") << banco << u"clientes"_s << cliente + R"(, "CIDADE": "abc"})" << u"\"CIDADE\""_s << 1;
            // The product body without its closing brace, so the file is not JSON.
            linha("JSON malformado") << banco << u"produtos"_s << produto << u"não é um JSON válido"_s << 1;
            // Valid JSON that is not an object.
            linha("JSON sem objeto") << banco << u"transportadoras"_s << QByteArray("[1]") << u"objeto JSON"_s << 1;
        }
    }
    void criar()
    {
        QFETCH(QString, banco);
        QFETCH(QString, grupo);
        QFETCH(QByteArray, json);
        QFETCH(QString, esperado);
        QFETCH(int, codigo);
        const QString pasta = Pasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doDoisEmissores(pasta);
        QTemporaryDir dir;
        QFile arquivo(dir.filePath(u"novo.json"_s));
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(json);
        arquivo.close();

        // Issuer 2 is the working issuer for both the creation and the listing.
        const QStringList base { u"--data-dir"_s, pasta, u"--emissor"_s, u"2"_s };
        const TResultado r = doRodar(base + QStringList { grupo, u"criar"_s, u"--json"_s, arquivo.fileName() });
        const QStringList listar = base + QStringList { u"--json"_s, grupo, u"listar"_s };
        // The listing is taken after the criar run, so it shows whether anything was saved.
        const QJsonArray antes = doJsonLista(doRodar(listar));
        if (codigo == 1) {
            doVerificaRecusa(r, esperado);
            // Nothing saved: issuer 2 still has only its own customer, product and the one carrier.
            QCOMPARE(antes.size(), 1);
            return;
        }
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        // The output is exactly the confirmation line.
        QCOMPARE(r.saida, esperado + u'\n');
        QCOMPARE(antes.size(), 2);
        QJsonObject novo;
        // The new row is the one that is none of the rows present before: the carrier with issuer
        // 1's CNPJ, customer 20 or product 7. A key the row lacks yields "" or 0, which excludes
        // nothing.
        for (const QJsonValue &v : antes)
            if (v.toObject().value(u"CNPJ_CPF"_s).toString() != u"11222333000181"_s
                && v.toObject().value(u"ID_PESSOA"_s).toInteger() != 20
                && v.toObject().value(u"ID_PRODUTO"_s).toInteger() != 7)
                novo = v.toObject();
        if (grupo == u"clientes"_s) {
            QCOMPARE(novo.value(u"ID_EMPRESA"_s).toInteger(), 2);
            QCOMPARE(novo.value(u"NOME"_s).toString(), u"LOJA DO CTL"_s);
            // Compared through a string, so the column passes whether the JSON carries it as a
            // number or as text.
            QCOMPARE(novo.value(u"CIDADE"_s).toVariant().toString(), u"3550308"_s);
            // The screen's defaults for the columns left out.
            QCOMPARE(novo.value(u"ATIVO"_s).toString(), u"S"_s);
            QCOMPARE(novo.value(u"TIPO_PESSOA"_s).toString(), u"J"_s);
        } else if (grupo == u"produtos"_s) {
            QCOMPARE(novo.value(u"ID_EMPRESA"_s).toInteger(), 2);
            QCOMPARE(novo.value(u"CODIGO"_s).toString(), u"CTL-1"_s);
            QCOMPARE(novo.value(u"VL_UNITARIO"_s).toDouble(), 3.25);
            // GTIN, UND and MODALIDADE_ICMS were left out of the JSON, so these are the screen's
            // defaults.
            QCOMPARE(novo.value(u"GTIN"_s).toString(), u"SEM GTIN"_s);
            QCOMPARE(novo.value(u"UND"_s).toString(), u"UN"_s);
            QCOMPARE(novo.value(u"MODALIDADE_ICMS"_s).toInteger(), 3);
        } else {
            QCOMPARE(novo.value(u"RAZAO_SOCIAL"_s).toString(), u"TRANSPORTES CTL"_s);
            // The carrier keeps ID 4 from the confirmation line. Carriers have no issuer column to
            // check.
            QCOMPARE(novo.value(u"ID_TRANSPORTADORA"_s).toInteger(), 4);
        }
    }

    // emissor criar: the screen's defaults for the columns left out, the screen's checks in its words,
    // and with --pfx the A1 file, its password (the file's line break dropped) and only the serial
    // number stored; the new issuer's id on the output and the password nowhere.
    void emissorCriar_data()
    {
        QTest::addColumn<QString>("banco");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("certificado");
        QTest::addColumn<QString>("recusa"); // empty: saved
        // The body has no closing brace, as in criar_data. WS_TIPO_AMBIENTE is given as "H" and
        // compared back after saving.
        const QByteArray emissor = R"({"RAZAO_SOCIAL": "GAMA DO CTL LTDA", "CNPJ": "33000167000101", "IE": "ISENTO",
            "UF": "SP", "CIDADE": 3550308, "CRT": 3, "WS_TIPO_AMBIENTE": "H", "ENDERECO": "RUA NOVA")";
        for (const QString &banco : { u"fb"_s, u"pg"_s }) {
            const auto linha
                = [&](const char *aNome) -> QTestData & { return QTest::addRow("%s %s", qPrintable(banco), aNome); };
            linha("sem certificado") << banco << emissor + "}" << false << QString();
            linha("com certificado") << banco << emissor + "}" << true << QString();
            linha("alfanumérico") << banco << emissor + R"(, "CNPJ": "12ABC34501DE35"})" << false << QString();
            // Twelve digits match neither the 14 of a CNPJ nor the 11 of a CPF.
            linha("cnpj de 12") << banco << emissor + R"(, "CNPJ": "330001670001"})" << false
                                << u"CNPJ/CPF deve possuir 14 ou 11 dígitos !"_s;
            linha("sem crt") << banco << emissor + R"(, "CRT": null})" << false << u"Informe o CRT do Emissor !"_s;
            // A blank name is refused even with a valid certificate.
            linha("sem razão social") << banco << emissor + R"(, "RAZAO_SOCIAL": " "})" << true
                                      << u"Informe a RAZAO SOCIAL !"_s;
            // Matches issuer 1, whose address emissorCriar sets to 'RUA A' before the run, and
            // issuer 1 is ATIVO.
            linha("mesmo cnpj e rua") << banco << emissor + R"(, "CNPJ": "11222333000181", "ENDERECO": "RUA A"})"
                                      << false << u"CNPJ/CPF e Endereço já existe como Emissor \"ATIVO\" !"_s;
            // STATUS is not accepted in the JSON; a saved issuer comes out ATIVO (checked in
            // emissorCriar).
            linha("situação") << banco << emissor + R"(, "STATUS": "INATIVO"})" << false << u"STATUS"_s;
        }
    }
    void emissorCriar()
    {
        QFETCH(QString, banco);
        QFETCH(QByteArray, json);
        QFETCH(bool, certificado);
        QFETCH(QString, recusa);
        const QString pasta = Pasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doDoisEmissores(pasta);
        // Gives issuer 1 the address that the "mesmo cnpj e rua" row repeats.
        doSql(pasta, u"UPDATE TB_EMPRESA SET ENDERECO = 'RUA A' WHERE ID_EMPRESA = 1"_s);
        QTemporaryDir dir;
        QFile arquivo(dir.filePath(u"emissor.json"_s));
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(json);
        arquivo.close();
        QStringList args { u"--data-dir"_s, pasta, u"emissor"_s, u"criar"_s, u"--json"_s, arquivo.fileName() };
        QuillonTeste::TCertificadoTeste cert;
        if (certificado) {
            QuillonTeste::TDadosCertificadoTeste dados;
            dados.razaoSocial = u"GAMA DO CTL LTDA"_s;
            dados.cnpj = u"33000167000101"_s;
            dados.senha = SENHA_PFX.toUtf8();
            cert = FAutoridade->doEmitirA1(dados, u"gama"_s);
            QFile senha(dir.filePath(u"senha.txt"_s));
            QVERIFY(senha.open(QIODevice::WriteOnly));
            // The password file ends in a line break. The certificate opens in the final check
            // only if that break is left out of the stored password.
            senha.write(SENHA_PFX.toUtf8() + "\n");
            senha.close();
            args << u"--pfx"_s << cert.caminhoPfx << u"--senha-arquivo"_s << senha.fileName();
        }
        TResultado r = doRodar(args);
        // Checked before the outcome branches, so refusals are held to the same rule.
        QVERIFY(!r.saida.contains(SENHA_PFX) && !r.erro.contains(SENHA_PFX));
        const QJsonArray lista
            = doJsonLista(doRodar({ u"--data-dir"_s, pasta, u"--json"_s, u"emissor"_s, u"listar"_s }));
        if (!recusa.isEmpty()) {
            doVerificaRecusa(r, recusa);
            QCOMPARE(lista.size(), 2);
            return;
        }
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        bool ok = false;
        // On success the output is only the new ID. It must exceed 2, since issuers 1 and 2 exist.
        const qint64 id = r.saida.trimmed().toLongLong(&ok);
        QVERIFY2(ok && id > 2, qPrintable(r.saida));
        QCOMPARE(lista.size(), 3);
        QJsonObject novo;
        // Finds the new issuer by the printed ID.
        for (const QJsonValue &v : lista)
            if (v.toObject().value(u"ID_EMPRESA"_s).toInteger() == id)
                novo = v.toObject();
        QCOMPARE(novo.value(u"RAZAO_SOCIAL"_s).toString(), u"GAMA DO CTL LTDA"_s);
        QCOMPARE(novo.value(u"STATUS"_s).toString(), u"ATIVO"_s);
        QCOMPARE(novo.value(u"WS_TIPO_AMBIENTE"_s).toString(), u"H"_s);
        QCOMPARE(novo.value(u"CRT"_s).toInteger(), 3);
        // The screen's defaults.
        QCOMPARE(novo.value(u"SSLLIB"_s).toInteger(), 4);
        QCOMPARE(novo.value(u"SSLTYPE"_s).toInteger(), 5);
        QCOMPARE(novo.value(u"VERSAO_NFE"_s).toInteger(), 3);
        QCOMPARE(novo.value(u"SERIE"_s).toInteger(), 1);
        QCOMPARE(novo.value(u"DANFE_ORIENTACAO"_s).toString(), u"R"_s);
        QCOMPARE(novo.value(u"TIMEOUT"_s).toInteger(), 30000);
        QCOMPARE(novo.value(u"SMTP_PORTA"_s).toString(), u"587"_s);
        // Without --pfx no certificate type is stored.
        if (!certificado) {
            QVERIFY(novo.value(u"TIPO_CERTIFICADO"_s).isNull());
            return;
        }
        QCOMPARE(novo.value(u"TIPO_CERTIFICADO"_s).toString(), u"A1"_s);
        QCOMPARE(novo.value(u"CERTIFICADO_NUMERO"_s).toString(), cert.numeroSerieHex);
        // The stored file and password open the certificate.
        r = doRodar({ u"--data-dir"_s, pasta, u"--emissor"_s, QString::number(id), u"emissor"_s, u"certificado"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QVERIFY2(r.saida.contains(u"Nº de Série: "_s + cert.numeroSerieHex), qPrintable(r.saida));
    }

    void emissorCriarCertificadoRecusado_data() { doBancos(); }
    // A wrong password or a file that is no PFX is refused in one line; nothing is saved.
    void emissorCriarCertificadoRecusado()
    {
        QFETCH(QString, banco);
        const QString pasta = Pasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doDoisEmissores(pasta);
        QTemporaryDir dir;
        QFile arquivo(dir.filePath(u"emissor.json"_s));
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        // A minimal issuer, enough that only the certificate can cause the refusal.
        arquivo.write(R"({"RAZAO_SOCIAL": "X", "CNPJ": "33000167000101", "CIDADE": 3550308, "CRT": 1})");
        arquivo.close();
        QuillonTeste::TDadosCertificadoTeste dados;
        dados.senha = SENHA_PFX.toUtf8();
        // The PFX is protected by SENHA_PFX, while the password file below holds another value.
        const QuillonTeste::TCertificadoTeste cert = FAutoridade->doEmitirA1(dados, u"recusado"_s);
        // Writes the wrong password to a file under the authority's folder and returns its path.
        const QString errada = FAutoridade->doGravarSenha("errada-456", u"errada.txt"_s);
        const QStringList base { u"--data-dir"_s, pasta, u"emissor"_s, u"criar"_s, u"--json"_s, arquivo.fileName() };
        TResultado r = doRodar(base + QStringList { u"--pfx"_s, cert.caminhoPfx, u"--senha-arquivo"_s, errada });
        doVerificaRecusa(r, QString());
        QVERIFY(!r.erro.contains(u"errada-456"_s));
        // The JSON file passed as the PFX: a file that is not a PFX is refused in one line.
        r = doRodar(base + QStringList { u"--pfx"_s, arquivo.fileName(), u"--senha-arquivo"_s, errada });
        doVerificaRecusa(r, QString());
        // Both refusals left the issuer count at 2.
        QCOMPARE(doJsonLista(doRodar({ u"--data-dir"_s, pasta, u"--json"_s, u"emissor"_s, u"listar"_s })).size(), 2);
        // The two options go together.
        r = doRodar(base + QStringList { u"--pfx"_s, cert.caminhoPfx });
        // --pfx without --senha-arquivo is a usage error (code 2), not a refusal.
        QCOMPARE(r.codigo, 2);
    }

    // The file comes after --json; without it the usage is wrong.
    void criarSemArquivo_data()
    {
        // Each row fails on the shape of criar's arguments. The folder is a real installation, so
        // the code 2 comes from the usage alone.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("sem --json") << QStringList { u"clientes"_s, u"criar"_s };
        QTest::newRow("--json sem arquivo") << QStringList { u"produtos"_s, u"criar"_s, u"--json"_s };
        QTest::newRow("arquivo sem --json") << QStringList { u"transportadoras"_s, u"criar"_s, u"a.json"_s };
        QTest::newRow("dois arquivos") << QStringList { u"transportadoras"_s, u"criar"_s, u"--json"_s, u"a.json"_s,
            u"b.json"_s };
    }
    void criarSemArquivo()
    {
        QFETCH(QStringList, args);
        const TResultado r = doRodar(QStringList { u"--data-dir"_s, FPastaFb } + args);
        QCOMPARE(r.codigo, 2);
        QVERIFY2(r.erro.contains(u"Uso: quillon-ctl"_s), qPrintable(r.erro));
    }

    void criarArquivoInexistente()
    {
        // A well-formed call whose file is missing is a refusal (code 1), not a usage error.
        doVerificaRecusa(doRodar({ u"--data-dir"_s, FPastaFb, u"clientes"_s, u"criar"_s, u"--json"_s,
                             FRaiz.filePath(u"nao-existe.json"_s) }),
            u"não foi possível ler o arquivo"_s);
    }

    void cleanupTestCase()
    {
        // Clears the installation folder that doSql sets for the whole process.
        THelperPastas::doDefinePastaInstalacao(QString());
        FBancos.reset();
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstCtl)
#include "tst_ctl.moc"
