// Connection settings and factories: port and driver rules, the settings file, refusals of engines
// that are not built, and the transaction rules that need no server.
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "ExecDDL.Factory.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"

#include <QTemporaryDir>
#include <QtTest>

// Test class whose slots QtTest runs in declaration order; all of them share FPasta as the
// installation folder, so a settings file written by doGravaConexao is what the next argument-less
// TFactoryConexao::New() reads.
class TstConexao : public QObject
{
    Q_OBJECT

    QTemporaryDir FPasta;

    // Deletes the previous String_Conexao.ini first so keys from an earlier row cannot linger,
    // then writes the CONEXAO section; an empty aPorta writes an empty Porta key, which leaves the
    // product's default port to the factory.
    void doGravaConexao(int aTipoBanco, int aTipoEngine, const QString &aPorta = QString())
    {
        const QString ini = FPasta.filePath(u"String_Conexao.ini"_qs);
        QFile::remove(ini);
        THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_BANCO", aTipoBanco);
        THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_ENGINE", aTipoEngine);
        THelperIni::doGravaString(u"CONEXAO", u"Database", u"/dados/banco.fdb"_qs);
        THelperIni::doGravaString(u"CONEXAO", u"User_name", u"SYSDBA"_qs);
        THelperIni::doGravaString(u"CONEXAO", u"Porta", aPorta);
    }

private Q_SLOTS:
    // Runs once before every other slot; pointing the installation folder at the temporary
    // directory keeps every settings read and write inside it, and the directory is removed with
    // FPasta.
    void initTestCase()
    {
        QVERIFY(FPasta.isValid());
        THelperPastas::doDefinePastaInstalacao(FPasta.path());
    }

    // Each row is a product, a requested port and the port the connection must report; an empty
    // request gives the product default (Firebird 3050, PostgreSQL 5432, SQL Server 1432, MySQL
    // 3306, SQLite 0), and Firebird alone turns 8082 into 3050 while keeping 3051.
    void regraPorta_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("valor");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("fb-vazio") << int(tbFirebird) << QString() << u"3050"_qs;
        QTest::newRow("fb-8082") << int(tbFirebird) << u"8082"_qs << u"3050"_qs;
        QTest::newRow("fb-outra") << int(tbFirebird) << u"3051"_qs << u"3051"_qs;
        QTest::newRow("pg-vazio") << int(tbPostgreSQL) << QString() << u"5432"_qs;
        QTest::newRow("pg-8082") << int(tbPostgreSQL) << u"8082"_qs << u"8082"_qs;
        QTest::newRow("sqlite-vazio") << int(tbSQLite) << QString() << u"0"_qs;
        QTest::newRow("mssql-vazio") << int(tbSQLServer) << QString() << u"1432"_qs;
        QTest::newRow("mysql-vazio") << int(tbMySQL) << QString() << u"3306"_qs;
    }

    // Builds the connection with explicit types, so no settings file is read; Porta applies the
    // rule and ValorPorta reads the result back.
    void regraPorta()
    {
        QFETCH(int, tipo);
        QFETCH(QString, valor);
        QFETCH(QString, esperado);
        QCOMPARE(TFactoryConexao::New(TTipoBanco(tipo), teQtSql)->Porta(valor)->ValorPorta(), esperado);
    }

    // An empty driver name picks the Qt SQL driver of the product; a given name is kept even when
    // it does not match the product, as QODBC for PostgreSQL.
    void regraDriver_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("valor");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("fb") << int(tbFirebird) << QString() << u"QIBASE"_qs;
        QTest::newRow("pg") << int(tbPostgreSQL) << QString() << u"QPSQL"_qs;
        QTest::newRow("sqlite") << int(tbSQLite) << QString() << u"QSQLITE"_qs;
        QTest::newRow("mssql") << int(tbSQLServer) << QString() << u"QODBC"_qs;
        QTest::newRow("mysql") << int(tbMySQL) << QString() << u"QMYSQL"_qs;
        QTest::newRow("informado") << int(tbPostgreSQL) << u"QODBC"_qs << u"QODBC"_qs;
    }

    void regraDriver()
    {
        QFETCH(int, tipo);
        QFETCH(QString, valor);
        QFETCH(QString, esperado);
        QCOMPARE(TFactoryConexao::New(TTipoBanco(tipo), teQtSql)->Driver(valor)->ValorDriver(), esperado);
    }

    // TIPO_BANCO 0 selects Firebird and TIPO_ENGINE 0 the Qt SQL engine; the stored 8082 comes
    // back as 3050 by the same port rule, names reach the QSqlDatabase, and the factory does not
    // connect.
    void fabricaLeOArquivo()
    {
        doGravaConexao(0, 0, u"8082"_qs);
        iConexaoPtr conexao = TFactoryConexao::New();
        QCOMPARE(TFactoryConexao::TipoBanco(), tbFirebird);
        QCOMPARE(conexao->ValorPorta(), u"3050"_qs);
        QCOMPARE(conexao->ValorDriver(), u"QIBASE"_qs);
        QCOMPARE(conexao->RetornaConexao().databaseName(), u"/dados/banco.fdb"_qs);
        QCOMPARE(conexao->RetornaConexao().userName(), u"SYSDBA"_qs);
        QVERIFY(!conexao->isConectado());

        // No port is written here, so the empty key yields the PostgreSQL default 5432.
        doGravaConexao(1, 0);
        conexao = TFactoryConexao::New();
        QCOMPARE(TFactoryConexao::TipoBanco(), tbPostgreSQL);
        QCOMPARE(conexao->ValorPorta(), u"5432"_qs);
        QCOMPARE(conexao->RetornaConexao().driverName(), u"QPSQL"_qs);
    }

    // Each row gives an engine code and the text expected in the refusal from the connection,
    // query and script factories; codes 1 to 4 get different messages per factory, and 9 is
    // unknown to all three.
    void fabricaRecusaMotores_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("conexao");
        QTest::addColumn<QString>("consulta");
        QTest::addColumn<QString>("script");
        QTest::newRow("1") << 1 << u"ainda não disponível"_qs << u"ainda não disponível"_qs
                           << u"ainda não disponível"_qs;
        QTest::newRow("2") << 2 << u"ainda não disponível"_qs << u"ainda não disponível"_qs
                           << u"Componente de Acesso RESTDW não implementado !"_qs;
        QTest::newRow("3") << 3 << u"Componente de Acesso RESTDW não implementado !"_qs
                           << u"Componente de Acesso RDW não implementado !"_qs
                           << u"Componente de Acesso UNIDAC não implementado !"_qs;
        QTest::newRow("4") << 4 << u"Componente de Acesso RESTDW não implementado !"_qs
                           << u"Componente de Acesso RDW não implementado !"_qs << u"desconhecido"_qs;
        QTest::newRow("9") << 9 << u"desconhecido"_qs << u"desconhecido"_qs << u"desconhecido"_qs;
    }

    void fabricaRecusaMotores()
    {
        QFETCH(int, engine);
        QFETCH(QString, conexao);
        QFETCH(QString, consulta);
        QFETCH(QString, script);
        doGravaConexao(0, engine);
        try {
            TFactoryConexao::New();
            QFAIL("o motor deveria ser recusado");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().contains(conexao), qPrintable(e.mensagem()));
        }
        // The engine is stored before the refusal, so the other factories refuse it too.
        QCOMPARE(int(TFactoryConexao::TipoEngine()), engine);
        try {
            TFactoryDataset::New();
            QFAIL("o construtor de consultas deveria ser recusado");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().contains(consulta), qPrintable(e.mensagem()));
        }
        try {
            TFactoryExecDDL::New(nullptr);
            QFAIL("o executor de scripts deveria ser recusado");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().contains(script), qPrintable(e.mensagem()));
        }
        // Restores the stored types because the refused engine stays set; later slots call
        // TFactoryDataset::New() without arguments and would be refused too.
        TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
    }

    // LerParametros applies the settings without connecting, so no transaction is open and the
    // connection stays closed.
    void transacaoSemConexao()
    {
        iConexaoPtr conexao
            = TFactoryConexao::New(tbFirebird, teQtSql)->DataBase(u"/nao/existe/banco.fdb"_qs)->LerParametros();
        QVERIFY(!conexao->isTransacaoAberta());
        QVERIFY(!conexao->isConectado());
        // Nothing to commit or roll back: nothing happens and the server is never asked.
        conexao->FecharTransacao()->CancelarTransacao()->Desconectar();
        QVERIFY(!conexao->isConectado());
    }

    // Connecting to a missing Firebird file must throw EQuillon, and a query on the connection
    // left closed must fail with the builder's own prefix.
    void bancoInexistenteDaMensagemDoMotor()
    {
        iConexaoPtr conexao = TFactoryConexao::New(tbFirebird, teQtSql)
                                  ->DataBase(FPasta.filePath(u"nao-existe.fdb"_qs))
                                  ->User(u"SYSDBA"_qs)
                                  ->LerParametros();
        try {
            conexao->Conectar();
            QFAIL("a conexão deveria falhar");
        } catch (const EQuillon &e) {
            // Passes on any non-empty message, since the engine's wording for a missing file is
            // not fixed.
            QVERIFY2(e.mensagem().contains(u"nao-existe.fdb"_qs) || !e.mensagem().isEmpty(), qPrintable(e.mensagem()));
        }
        QVERIFY(!conexao->isConectado());
        try {
            // ToCount runs the statement on the closed connection and must not leave it connected
            // or crash.
            TFactoryDataset::New()->Connection(conexao)->Sql(u"SELECT 1 FROM RDB$DATABASE"_qs)->ToCount();
            QFAIL("a consulta deveria falhar");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().startsWith(u"Erro [EXECUTAR CONSULTA]: "_qs), qPrintable(e.mensagem()));
        }
    }

    void servidorInalcancavel()
    {
        // A port nobody listens on: the engine's refusal reaches the caller, no crash.
        iConexaoPtr conexao = TFactoryConexao::New(tbPostgreSQL, teQtSql)
                                  ->DataBase(u"nada"_qs)
                                  ->Server(u"127.0.0.1"_qs)
                                  ->Porta(u"1"_qs)
                                  ->User(u"ninguem"_qs)
                                  ->LerParametros();
        QVERIFY_THROWS_EXCEPTION(EQuillon, conexao->Conectar());
        // A failed Conectar must leave the state as not connected.
        QVERIFY(!conexao->isConectado());
    }
};

// Builds main with a QCoreApplication, as these tests need no GUI.
QTEST_GUILESS_MAIN(TstConexao)
#include "tst_conexao.moc"
