// Statement texts the query builder composes, per product, and the placeholder conversion behind
// positional binding. No database is touched here.
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "ExecDDL.Script.h"
#include "Sql.Parametros.h"

#include <QtTest>

#include <functional>

using Montagem = std::function<void(const iDatasetPtr &)>;
// Registers the std::function type so a lambda can be a QtTest data column; each row's lambda
// builds its clauses on a fresh dataset.
Q_DECLARE_METATYPE(Montagem)

class TstConsultas : public QObject
{
    Q_OBJECT

private:
    // The connection is never opened; its product only chooses the dialect used by Limit and
    // Concatenar.
    static iDatasetPtr Novo(TTipoBanco aTipo)
    {
        return TFactoryDataset::New()->Connection(TFactoryConexao::New(aTipo, teQtSql));
    }

private Q_SLOTS:
    // Each clause is written in call order and ends in CR LF; SELECT, ORDER BY and joins are
    // followed by two spaces, FROM, WHERE, GROUP BY and HAVING by one, so in "ordem-grupo-uniao"
    // ORDER BY comes before GROUP BY exactly as called.
    void clausulas_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<Montagem>("montagem");
        QTest::addColumn<QString>("esperado");
        const QString nl = QStringLiteral("\r\n");

        QTest::newRow("select-from-where") << int(tbFirebird) << Montagem([](const iDatasetPtr &d) {
            d->Select(u"COUNT(*)"_qs)->From(u"TB_NFE"_qs)->Where(u"SITUACAO = :SITUACAO AND ID_EMPRESA = :ID"_qs);
        })
                                           << (u"SELECT  COUNT(*)"_qs + nl + u"FROM TB_NFE"_qs + nl
                                                  + u"WHERE SITUACAO = :SITUACAO AND ID_EMPRESA = :ID"_qs + nl);
        QTest::newRow("joins") << int(tbFirebird) << Montagem([](const iDatasetPtr &d) {
            d->Join(u"TB_A A"_qs, u"A.X"_qs, u"B.X"_qs)
                ->LeftJoin(u"TB_C C"_qs, u"C.Y"_qs, u"B.Y"_qs)
                ->RightJoin(u"TB_D D"_qs, u"D.Z"_qs, u"B.Z"_qs);
        })
                               << (u"INNER JOIN  TB_A A ON A.X = B.X"_qs + nl + u"LEFT JOIN  TB_C C ON C.Y = B.Y"_qs
                                      + nl + u"RIGHT JOIN  TB_D D ON D.Z = B.Z"_qs + nl);
        QTest::newRow("ordem-grupo-uniao")
            << int(tbFirebird) << Montagem([](const iDatasetPtr &d) {
                   d->OrderAsc(u"A, B"_qs)
                       ->OrderDesc(u"C"_qs)
                       ->Group(u"D"_qs)
                       ->Having(u"COUNT(*) > 1"_qs)
                       ->UnionAll()
                       ->SelectAdd(u"E"_qs);
               })
            << (u"ORDER BY  A, B ASC"_qs + nl + u"ORDER BY  C DESC"_qs + nl + u"GROUP BY D"_qs + nl
                   + u"HAVING COUNT(*) > 1"_qs + nl + u"UNION ALL"_qs + nl + u"E"_qs + nl);
        // Blank or null WHERE text adds no line, so "   " and QString() leave only the SELECT
        // line.
        QTest::newRow("where-em-branco") << int(tbFirebird) << Montagem([](const iDatasetPtr &d) {
            d->Select(u"A"_qs)->Where(u"   "_qs)->WhereAdd(QString())->Where(QString());
        }) << (u"SELECT  A"_qs + nl);
        // WhereAdd puts its text on its own line with no connector; the caller supplies " AND".
        QTest::newRow("where-add") << int(tbFirebird) << Montagem([](const iDatasetPtr &d) {
            d->Where(u"A = 1"_qs)->WhereAdd(u" AND B = 2"_qs);
        }) << (u"WHERE A = 1"_qs + nl + u" AND B = 2"_qs + nl);
        // Firebird puts FIRST n right after SELECT, before the two spaces of the select clause.
        QTest::newRow("limit-firebird") << int(tbFirebird) << Montagem([](const iDatasetPtr &d) {
            d->Select(u"A"_qs)->From(u"T"_qs)->Limit(5);
        }) << (u"SELECT FIRST 5  A"_qs + nl + u"FROM T"_qs + nl);
        // FIRST n is also added after the SELECT of the subquery in the column list, so MAX(B)
        // gets FIRST 3 as well.
        QTest::newRow("limit-firebird-subselect") << int(tbFirebird) << Montagem([](const iDatasetPtr &d) {
            d->Select(u"A, (SELECT MAX(B) FROM U)"_qs)->From(u"T"_qs)->Limit(3);
        }) << (u"SELECT FIRST 3  A, (SELECT FIRST 3 MAX(B) FROM U)"_qs + nl + u"FROM T"_qs + nl);
        // SQL Server uses TOP n in the same place Firebird uses FIRST n.
        QTest::newRow("limit-sqlserver") << int(tbSQLServer) << Montagem([](const iDatasetPtr &d) {
            d->Select(u"A"_qs)->From(u"T"_qs)->Limit(5);
        }) << (u"SELECT TOP 5  A"_qs + nl + u"FROM T"_qs + nl);
        // PostgreSQL, SQLite and MySQL add LIMIT n as a last line with a leading space.
        for (int tipo : { int(tbPostgreSQL), int(tbSQLite), int(tbMySQL) }) {
            QTest::addRow("limit-%d", tipo)
                << tipo << Montagem([](const iDatasetPtr &d) { d->Select(u"A"_qs)->From(u"T"_qs)->Limit(5); })
                << (u"SELECT  A"_qs + nl + u"FROM T"_qs + nl + u" LIMIT 5"_qs + nl);
        }
        // Zero and negative limits add nothing, so Limit(0) then Limit(-2) still gives a plain
        // SELECT.
        QTest::newRow("limit-zero") << int(tbFirebird)
                                    << Montagem([](const iDatasetPtr &d) { d->Select(u"A"_qs)->Limit(0)->Limit(-2); })
                                    << (u"SELECT  A"_qs + nl);
        // No trailing LIMIT 0 line is written for PostgreSQL either.
        QTest::newRow("limit-zero-pg") << int(tbPostgreSQL)
                                       << Montagem([](const iDatasetPtr &d) { d->Select(u"A"_qs)->Limit(0); })
                                       << (u"SELECT  A"_qs + nl);
        // Firebird and SQLite join the parts with || inside parentheses and add the alias with AS.
        for (int tipo : { int(tbFirebird), int(tbSQLite) }) {
            QTest::addRow("concatenar-barras-%d", tipo) << tipo << Montagem([](const iDatasetPtr &d) {
                d->Concatenar({ u"A"_qs, u"' - '"_qs, u"B"_qs }, u"X"_qs);
            }) << (u"(A||' - '||B) AS X"_qs + nl);
        }
        // PostgreSQL, SQL Server and MySQL use CONCAT with the parts separated by bare commas.
        for (int tipo : { int(tbPostgreSQL), int(tbSQLServer), int(tbMySQL) }) {
            QTest::addRow("concatenar-concat-%d", tipo) << tipo << Montagem([](const iDatasetPtr &d) {
                d->Concatenar({ u"A"_qs, u"B"_qs }, u"X"_qs);
            }) << (u"CONCAT(A,B) AS X"_qs + nl);
        }
        // Sql replaces the whole text, dropping the SELECT built before it.
        QTest::newRow("sql-substitui") << int(tbFirebird) << Montagem([](const iDatasetPtr &d) {
            d->Select(u"A"_qs)->Sql(u"SELECT 1 FROM RDB$DATABASE"_qs);
        }) << (u"SELECT 1 FROM RDB$DATABASE"_qs + nl);
        // An empty Sql clears the text completely, with no line break left.
        QTest::newRow("sql-vazio-limpa") << int(tbFirebird)
                                         << Montagem([](const iDatasetPtr &d) { d->Select(u"A"_qs)->Sql(QString()); })
                                         << QString();
    }

    // A fresh dataset per row keeps clauses from one row out of the next.
    void clausulas()
    {
        QFETCH(int, tipo);
        QFETCH(Montagem, montagem);
        QFETCH(QString, esperado);
        iDatasetPtr ds = Novo(TTipoBanco(tipo));
        montagem(ds);
        QCOMPARE(ds->Texto(), esperado);
    }

    // Parameters keep the order they were added, B before A, each with the type of the method
    // used; SetParams replaces the list instead of appending, leaving only Z.
    void parametrosNaOrdemAdicionada()
    {
        iDatasetPtr ds = Novo(tbFirebird);
        ds->ParamString(u"B"_qs, u"x"_qs)
            ->ParamInteger(u"A"_qs, 7)
            ->ParamFloat(u"C"_qs, 1.5)
            ->ParamBoolean(u"D"_qs, true);
        const TParametros p = ds->Parametros();
        QCOMPARE(p.size(), 4);
        QCOMPARE(p[0].Nome, u"B"_qs);
        QCOMPARE(p[0].Tipo, TTipoParametro::ptString);
        QCOMPARE(p[1].Valor.toInt(), 7);
        QCOMPARE(p[1].Tipo, TTipoParametro::ptInteger);
        QCOMPARE(p[2].Tipo, TTipoParametro::ptFloat);
        QCOMPARE(p[3].Tipo, TTipoParametro::ptBoolean);
        ds->SetParams({ { u"Z"_qs, TTipoParametro::ptDate, QDate(2024, 1, 2) } });
        QCOMPARE(ds->Parametros().size(), 1);
        QCOMPARE(ds->Parametros()[0].Nome, u"Z"_qs);
    }

    // ExecSQL and OpenSQL with no statement text return without opening the connection.
    void execSemTextoNaoFazNada()
    {
        // No connection is ever opened: the connection points nowhere.
        iConexaoPtr conexao
            = TFactoryConexao::New(tbFirebird, teQtSql)->DataBase(u"/nao/existe.fdb"_qs)->LerParametros();
        iDatasetPtr ds = TFactoryDataset::New()->Connection(conexao);
        ds->ParamInteger(u"A"_qs, 1)->ExecSQL();
        // The parameter added before ExecSQL is gone afterwards, so an empty ExecSQL still clears
        // the list.
        QVERIFY(ds->Parametros().isEmpty());
        QVERIFY(!conexao->isConectado());
        ds->OpenSQL();
        QVERIFY(!conexao->isConectado());
    }

    // Columns are the input, the text with each placeholder turned into ?, every placeholder in
    // order of appearance (one per ?), and the distinct names. "repetido" shows :X and :x count as
    // one name, kept as first written. Colons inside quoted literals, double-quoted identifiers,
    // comments, :: casts and '10:30' are left alone, and $ in identifiers does not disturb the
    // scan.
    void placeholders_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QStringList>("ocorrencias");
        QTest::addColumn<QStringList>("nomes");
        QTest::newRow("simples") << u"A = :A AND B = :B"_qs << u"A = ? AND B = ?"_qs << QStringList { u"A"_qs, u"B"_qs }
                                 << QStringList { u"A"_qs, u"B"_qs };
        QTest::newRow("repetido") << u"A = :X OR B = :x OR C = :Y"_qs << u"A = ? OR B = ? OR C = ?"_qs
                                  << QStringList { u"X"_qs, u"x"_qs, u"Y"_qs } << QStringList { u"X"_qs, u"Y"_qs };
        QTest::newRow("literal") << u"A = ':NAO' AND B = 'it''s :nao' AND C = :SIM"_qs
                                 << u"A = ':NAO' AND B = 'it''s :nao' AND C = ?"_qs << QStringList { u"SIM"_qs }
                                 << QStringList { u"SIM"_qs };
        QTest::newRow("identificador") << u"SELECT \"a:b\" FROM T WHERE X = :P"_qs
                                       << u"SELECT \"a:b\" FROM T WHERE X = ?"_qs << QStringList { u"P"_qs }
                                       << QStringList { u"P"_qs };
        QTest::newRow("comentarios") << u"-- :A\nSELECT /* :B */ :C"_qs << u"-- :A\nSELECT /* :B */ ?"_qs
                                     << QStringList { u"C"_qs } << QStringList { u"C"_qs };
        QTest::newRow("cast-pg") << u"SELECT X::TEXT, :P"_qs << u"SELECT X::TEXT, ?"_qs << QStringList { u"P"_qs }
                                 << QStringList { u"P"_qs };
        QTest::newRow("hora-no-literal") << u"SELECT '10:30'"_qs << u"SELECT '10:30'"_qs << QStringList {}
                                         << QStringList {};
        QTest::newRow("cifrao") << u"rdb$relation_name = :TABELA AND rdb$field_name = :CAMPO"_qs
                                << u"rdb$relation_name = ? AND rdb$field_name = ?"_qs
                                << QStringList { u"TABELA"_qs, u"CAMPO"_qs }
                                << QStringList { u"TABELA"_qs, u"CAMPO"_qs };
    }

    // Checks all three outputs of doConverteParaPosicional for each row.
    void placeholders()
    {
        QFETCH(QString, sql);
        QFETCH(QString, texto);
        QFETCH(QStringList, ocorrencias);
        QFETCH(QStringList, nomes);
        const TSqlPosicional r = doConverteParaPosicional(sql);
        QCOMPARE(r.Texto, texto);
        QCOMPARE(r.Ocorrencias, ocorrencias);
        QCOMPARE(r.Nomes, nomes);
    }

    // Statements split at ; outside quotes and comments; the terminator and trailing blank lines
    // are dropped, CR LF included. SET TERM changes the terminator and is not kept as a statement.
    // A leading comment stays with the statement after it, a comment left alone after the last ;
    // ("-- fim") gives nothing, and a final statement without terminator is kept.
    void scripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("instrucoes");
        QTest::newRow("simples") << u"CREATE TABLE A (X INTEGER);\r\nINSERT INTO A VALUES (1);\n\n"_qs
                                 << QStringList { u"CREATE TABLE A (X INTEGER)"_qs, u"INSERT INTO A VALUES (1)"_qs };
        QTest::newRow("ponto-e-virgula-no-texto")
            << u"INSERT INTO A VALUES ('a;b');INSERT INTO A VALUES ('it''s;');"_qs
            << QStringList { u"INSERT INTO A VALUES ('a;b')"_qs, u"INSERT INTO A VALUES ('it''s;')"_qs };
        QTest::newRow("set-term")
            << u"SET TERM ^ ;\nCREATE TRIGGER T AS BEGIN X = 1; Y = 2; END^\nSET TERM ; ^\nSELECT 1;"_qs
            << QStringList { u"CREATE TRIGGER T AS BEGIN X = 1; Y = 2; END"_qs, u"SELECT 1"_qs };
        QTest::newRow("comentarios") << u"-- cabeçalho; com ponto e vírgula\nSELECT 1; /* ; */ SELECT 2;\n-- fim"_qs
                                     << QStringList { u"-- cabeçalho; com ponto e vírgula\nSELECT 1"_qs,
                                            u"/* ; */ SELECT 2"_qs };
        QTest::newRow("sem-terminador-final") << u"SELECT 1"_qs << QStringList { u"SELECT 1"_qs };
    }

    // doSeparaInstrucoes must return exactly the expected list, in order.
    void scripts()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, instrucoes);
        QCOMPARE(doSeparaInstrucoes(script), instrucoes);
    }
};

// Builds main with a QCoreApplication, as these tests need no GUI.
QTEST_GUILESS_MAIN(TstConsultas)
#include "tst_consultas.moc"
