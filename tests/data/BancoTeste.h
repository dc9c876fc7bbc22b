/*
 * Gives each test case a new, separate database for each supported product, together with a
 * data-row helper and a skip macro for the PostgreSQL rows. Firebird and PostgreSQL build a model
 * database on the first request, with the schema when the fixture is built with aEstrutura, and
 * then clone it: by file copy for Firebird, by CREATE DATABASE ... TEMPLATE for PostgreSQL. SQLite
 * builds the schema into each new file. Files live in one temporary directory owned by the
 * fixture, and the destructor drops every PostgreSQL database the fixture created through a
 * separate admin session on the postgres database.
 */
#pragma once

// Test databases built from the real schema: a fresh embedded Firebird file per test case (copied
// from one built at the start of the run), a fresh PostgreSQL database per test case (from a template
// made once per run, dropped at the end), and SQLite files.
#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "Firebird.Embarcado.h"
#include "Quillon.Erro.h"
#include "Service.Instalacao.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TBancosTeste
{
public:
    // PostgreSQL counts as configured when the host variable alone is set; port, user and password
    // are read later without being checked.
    static bool HaPostgres() { return !qEnvironmentVariableIsEmpty("QUILLON_TEST_PG_HOST"); }
    static QString MensagemSemPostgres()
    {
        return QStringLiteral("PostgreSQL não configurado (QUILLON_TEST_PG_HOST e demais variáveis ausentes; "
                              "use eval \"$(bash scripts/start-postgres.sh)\")");
    }

    // aEstrutura false gives empty databases, for tests that build their own tables.
    explicit TBancosTeste(bool aEstrutura = true)
        : FEstrutura(aEstrutura)
    { }

    // Drops every PostgreSQL database this instance created, the template included. It then
    // removes the admin connection name so that a later instance can add it again. Firebird and
    // SQLite files go away with the temporary directory FPasta.
    ~TBancosTeste()
    {
        for (const QString &nome : FBancosPg)
            doExecPgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(nome));
        if (QSqlDatabase::contains(QStringLiteral("pg_admin_teste")))
            QSqlDatabase::removeDatabase(QStringLiteral("pg_admin_teste"));
    }

    // A new connection to a new database of the product, with the schema and the delivered rows
    // when the fixture was built with them.
    iConexaoPtr Nova(TTipoBanco aTipo)
    {
        // Any other product value throws EQuillon instead of returning a null connection.
        switch (aTipo) {
        case tbFirebird:
            return NovaFirebird();
        case tbPostgreSQL:
            return NovaPostgres();
        case tbSQLite:
            return NovaSQLite();
        default:
            throw EQuillon(QStringLiteral("produto sem banco de teste"));
        }
    }

    // Holds the path of the last Firebird or SQLite file, or the name of the last PostgreSQL
    // database, so a test can open a second connection to the same database.
    QString UltimoArquivo() const { return FUltimoArquivo; }

    iConexaoPtr NovaFirebird()
    {
        // The model is built once per fixture: created empty, given the schema if asked, and
        // closed physically before the first copy is taken from it.
        if (FModeloFb.isEmpty()) {
            FModeloFb = FPasta.filePath(QStringLiteral("modelo.fdb"));
            TFirebirdEmbarcado::doCriarBanco(FModeloFb, QStringLiteral("SYSDBA"), QString(), false);
            if (FEstrutura) {
                auto conexao = Conectar(tbFirebird, FModeloFb);
                TServiceInstalacao::doCriarEstrutura(conexao);
                // The cast relies on Conectar always asking the factory for the QtSql engine.
                std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
            }
        }
        // One counter numbers both Firebird and SQLite files, so the first Firebird copy is
        // fb_1.fdb and names stay unique in the folder across both products.
        FUltimoArquivo = FPasta.filePath(QStringLiteral("fb_%1.fdb").arg(++FSequencia));
        if (!QFile::copy(FModeloFb, FUltimoArquivo))
            throw EQuillon(QStringLiteral("cópia do banco modelo falhou"));
        return Conectar(tbFirebird, FUltimoArquivo);
    }

    iConexaoPtr NovaSQLite()
    {
        // SQLite has no model: each file starts empty and gets the schema built directly, once per
        // test case.
        FUltimoArquivo = FPasta.filePath(QStringLiteral("sq_%1.db").arg(++FSequencia));
        auto conexao = Conectar(tbSQLite, FUltimoArquivo);
        if (FEstrutura)
            TServiceInstalacao::doCriarEstrutura(conexao);
        return conexao;
    }

    iConexaoPtr NovaPostgres()
    {
        if (!HaPostgres())
            throw EQuillon(MensagemSemPostgres());
        // The template is created from template0 with UTF8 encoding and recorded in FBancosPg
        // before its schema is built, so the destructor drops it even if the build throws.
        if (FModeloPg.isEmpty()) {
            FModeloPg = NomeAleatorio();
            doExecPgAdmin(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(FModeloPg));
            FBancosPg << FModeloPg;
            if (FEstrutura) {
                auto conexao = Conectar(tbPostgreSQL, FModeloPg);
                TServiceInstalacao::doCriarEstrutura(conexao);
                std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
            }
        }
        const QString nome = NomeAleatorio();
        // PostgreSQL clones a template only when no other session is connected to it, which is why
        // the schema connection above is closed physically first.
        doExecPgAdmin(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(nome, FModeloPg));
        FBancosPg << nome;
        FUltimoArquivo = nome;
        return Conectar(tbPostgreSQL, nome);
    }

    // Static, so that tests can open an independent second connection to an existing database by
    // name. Firebird connects as SYSDBA, with no password set here. PostgreSQL takes host, port,
    // user and password from the same environment variables as the admin session. The caller
    // receives what LerParametros returns.
    static iConexaoPtr Conectar(TTipoBanco aTipo, const QString &aBanco)
    {
        iConexaoPtr conexao = TFactoryConexao::New(aTipo, teQtSql)->DataBase(aBanco);
        if (aTipo == tbFirebird)
            conexao->User(QStringLiteral("SYSDBA"));
        if (aTipo == tbPostgreSQL) {
            conexao->Server(qEnvironmentVariable("QUILLON_TEST_PG_HOST"))
                ->Porta(qEnvironmentVariable("QUILLON_TEST_PG_PORT"))
                ->User(qEnvironmentVariable("QUILLON_TEST_PG_USER"))
                ->Password(qEnvironmentVariable("QUILLON_TEST_PG_PASSWORD"));
        }
        return conexao->LerParametros();
    }

    QString Pasta() const { return FPasta.path(); }

private:
    // A random 64-bit value in lower-case hexadecimal keeps names unique across runs on one server
    // and valid as unquoted identifiers.
    static QString NomeAleatorio()
    {
        return QStringLiteral("quillon_teste_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    }

    // Runs one administrative statement on the postgres maintenance database through a named Qt
    // connection, which is reused after the first call. CREATE DATABASE and DROP DATABASE must not
    // run from inside the database they affect, so they go through this separate session. A
    // failure to open, or a statement that fails, is raised as EQuillon with the driver's text.
    void doExecPgAdmin(const QString &aSql)
    {
        const QString nome = QStringLiteral("pg_admin_teste");
        // database(nome, false) fetches the existing connection without opening it. The settings
        // are applied on every call, but they only matter when the connection is not yet open.
        QSqlDatabase db = QSqlDatabase::contains(nome) ? QSqlDatabase::database(nome, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nome);
        db.setHostName(qEnvironmentVariable("QUILLON_TEST_PG_HOST"));
        db.setPort(qEnvironmentVariable("QUILLON_TEST_PG_PORT").toInt());
        db.setUserName(qEnvironmentVariable("QUILLON_TEST_PG_USER"));
        db.setPassword(qEnvironmentVariable("QUILLON_TEST_PG_PASSWORD"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.isOpen() && !db.open())
            throw EQuillon(db.lastError().text());
        QSqlQuery query(db);
        if (!query.exec(aSql))
            throw EQuillon(query.lastError().text());
    }

    // Whether the models and the SQLite files receive the schema and the delivered rows.
    bool FEstrutura;
    QTemporaryDir FPasta;
    // Empty until the first Firebird request; it also serves as the flag that the model exists.
    QString FModeloFb;
    QString FModeloPg;
    // Every PostgreSQL database created, template first, for the destructor to drop.
    QStringList FBancosPg;
    QString FUltimoArquivo;
    int FSequencia = 0;
};

// Data rows for tests that run on each product: Firebird always, PostgreSQL when configured,
// SQLite where it is cheap.
inline void doLinhasProdutos(bool aComSQLite = true)
{
    // The PostgreSQL row is always added; without a configured server, QUILLON_PRODUTO_OU_PULA
    // skips it inside the test.
    QTest::addColumn<int>("tipo");
    QTest::newRow("firebird") << int(tbFirebird);
    QTest::newRow("postgresql") << int(tbPostgreSQL);
    if (aComSQLite)
        QTest::newRow("sqlite") << int(tbSQLite);
}

// The do/while wrapper makes the macro behave as one statement after an if. QSKIP returns from the
// function it expands in, so the macro belongs in the test body itself, after the QFETCH of the
// type.
#define QUILLON_PRODUTO_OU_PULA(tipo)                                                                                  \
    do {                                                                                                               \
        if ((tipo) == tbPostgreSQL && !TBancosTeste::HaPostgres())                                                     \
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));                                                    \
    } while (false)
