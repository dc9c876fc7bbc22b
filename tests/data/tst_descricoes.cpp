// Result descriptions a Firebird connection keeps between runs of the same statement: the same
// table either way, forgotten after a schema change through the data layer, re-made when the server
// describes the result differently (another workstation's migration) and on a new connection.
#include "BancoTeste.h"
#include "ClientDataSet.h"
#include "Dataset.Factory.h"
#include "ExecDDL.Factory.h"
#include "Helper.DataSet.h"
#include "Helper.Pastas.h"

#include <QtTest>

// Counts the result descriptions the data layer asks the driver for, read as the rise in
// THelperDataSet::ContadorDescricoes across each open, and checks that rise against what happened
// between opens. initTestCase points the installation folder at FPasta before building FBancos,
// and Qt runs it before any test slot. Each Firebird slot takes a fresh connection, fills T_DESC
// with doPreenche, opens through doAbre and compares results with doComparaTabelas. The counter
// belongs to the whole process, so a difference means something only when nothing else opens a
// statement between the two readings.
class TstDescricoes : public QObject
{
    Q_OBJECT

    QTemporaryDir FPasta;
    // Created in initTestCase and reset in cleanupTestCase, so TBancosTeste is destroyed before
    // FPasta's temporary directory goes away with this object.
    std::unique_ptr<TBancosTeste> FBancos;

    // Every open in a test hands the driver exactly the same text, which is what makes the second
    // open a repeat of the first. ORDER BY ID keeps rows in the same order, so record-by-record
    // comparisons line up.
    static const QString &Selecao()
    {
        static const QString texto = u"SELECT * FROM T_DESC ORDER BY ID"_qs;
        return texto;
    }

    // Six columns, one each of integer, short text, NUMERIC with scale 2 and with scale 4, text
    // blob and date. Row 1 fills every column; row 2 sets only ID, so every column except ID also
    // holds a null.
    static void doPreenche(const iConexaoPtr &aConexao)
    {
        // One dataset object runs the DDL and both INSERTs, with its SQL replaced before each
        // ExecSQL.
        auto ds = TFactoryDataset::New()->Connection(aConexao);
        ds->Sql(u"CREATE TABLE T_DESC (ID INTEGER NOT NULL, NOME VARCHAR(20), VALOR NUMERIC(15,2), "
                u"QTD NUMERIC(15,4), OBS BLOB SUB_TYPE TEXT, DATA DATE)"_qs)
            ->ExecSQL();
        ds->Sql(u"INSERT INTO T_DESC VALUES (1, 'ção', 12.34, 1.2345, 'texto longo', DATE '2026-01-02')"_qs)->ExecSQL();
        ds->Sql(u"INSERT INTO T_DESC (ID) VALUES (2)"_qs)->ExecSQL();
    }

    // Opens aSql through the data layer; aDescricoes gets how many descriptions the driver made.
    static std::unique_ptr<TClientDataSet> doAbre(
        const iConexaoPtr &aConexao, const QString &aSql, quint64 *aDescricoes = nullptr)
    {
        // The counter is read before and after the open rather than reset, so the result counts
        // this open alone; for example, 7 before and 8 after gives 1.
        const quint64 antes = THelperDataSet::ContadorDescricoes();
        auto cds = TFactoryDataset::New()->Connection(aConexao)->Sql(aSql)->OpenSQLToCDS();
        // With no pointer passed, nothing is counted, but the statement is still opened and
        // returned.
        if (aDescricoes)
            *aDescricoes = THelperDataSet::ContadorDescricoes() - antes;
        return cds;
    }

    // Checks layout by position (name, type, size, precision), then record count, then every value
    // row by row. A failed QCOMPARE returns from this helper only; the test is already marked
    // failed, but the caller goes on.
    static void doComparaTabelas(TClientDataSet &a, TClientDataSet &b)
    {
        QCOMPARE(a.FieldCount(), b.FieldCount());
        for (int i = 0; i < a.FieldCount(); ++i) {
            QCOMPARE(a.Fields(i).FieldName(), b.Fields(i).FieldName());
            QCOMPARE(a.Fields(i).DataType(), b.Fields(i).DataType());
            QCOMPARE(a.Fields(i).Size(), b.Fields(i).Size());
            QCOMPARE(a.Fields(i).Precision(), b.Fields(i).Precision());
        }
        QCOMPARE(a.RecordCount(), b.RecordCount());
        // Both cursors are rewound because the caller may have moved them, for instance with
        // Locate.
        a.First();
        b.First();
        // Only a's Eof is tested; the record counts were already asserted equal, so b runs out at
        // the same moment.
        while (!a.Eof()) {
            for (int i = 0; i < a.FieldCount(); ++i)
                QCOMPARE(a.Fields(i).Value(), b.Fields(i).Value());
            a.Next();
            b.Next();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The folder is set before the test databases are made, so whatever is located through it
        // resolves inside FPasta.
        THelperPastas::doDefinePastaInstalacao(FPasta.path());
        FBancos = std::make_unique<TBancosTeste>(false);
    }

    // Three shapes: every column type, computed and CAST NULL columns that have no table column
    // behind them, and a query returning no rows, where a description must still be kept.
    void mesmaConsultaDescritaUmaVez_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("todas as colunas") << Selecao();
        QTest::newRow("numéricas e expressão") << u"SELECT VALOR, QTD, VALOR * QTD AS TOTAL, CAST(NULL AS "
                                                  u"NUMERIC(18,3)) AS NADA FROM T_DESC WHERE ID = 1"_qs;
        QTest::newRow("sem linhas") << u"SELECT NOME, OBS FROM T_DESC WHERE ID < 0"_qs;
    }

    // A fresh connection per row makes the first open a miss (count 1) and the second a hit (count
    // 0). The table comparison then shows that the kept description gives the same fields and
    // values.
    void mesmaConsultaDescritaUmaVez()
    {
        QFETCH(QString, sql);
        auto conexao = FBancos->NovaFirebird();
        doPreenche(conexao);
        quint64 primeira = 0;
        quint64 segunda = 0;
        auto a = doAbre(conexao, sql, &primeira);
        auto b = doAbre(conexao, sql, &segunda);
        QCOMPARE(primeira, 1u);
        QCOMPARE(segunda, 0u);
        doComparaTabelas(*a, *b);
        // Matters for the empty-result row: with no records, doComparaTabelas compares layouts
        // only, and this makes sure there was a layout to compare.
        QVERIFY(a->FieldCount() > 0);
    }

    // The first open stores the description and the second reuses it, so every type, size and
    // decoded value asserted here comes from the kept description.
    void tiposDaDescricaoGuardada()
    {
        auto conexao = FBancos->NovaFirebird();
        doPreenche(conexao);
        doAbre(conexao, Selecao());
        auto cds = doAbre(conexao, Selecao());
        QCOMPARE(cds->FieldByName(u"NOME"_qs).DataType(), ftString);
        // The driver gives a text's width in bytes: four per character in UTF-8.
        QCOMPARE(cds->FieldByName(u"NOME"_qs).Size(), 80);
        // NUMERIC(15,2) comes back as ftFloat, while Precision carries the scale, giving 4 for
        // QTD's NUMERIC(15,4).
        QCOMPARE(cds->FieldByName(u"VALOR"_qs).DataType(), ftFloat);
        QCOMPARE(cds->FieldByName(u"QTD"_qs).Precision(), 4);
        QCOMPARE(cds->FieldByName(u"OBS"_qs).DataType(), ftMemo);
        // Row 1 is found by ID rather than by position; it is the row with every column filled, so
        // its accented text and blob text test the decoding.
        QVERIFY(cds->Locate(u"ID"_qs, 1));
        QCOMPARE(cds->FieldByName(u"NOME"_qs).AsString(), u"ção"_qs);
        QCOMPARE(cds->FieldByName(u"OBS"_qs).AsString(), u"texto longo"_qs);
    }

    // A change of schema made by this program, by any of its paths, is seen at once; plain writes
    // keep what was described.
    void mudancaDeEstruturaPelaCamadaDeDados_data()
    {
        // caminho picks the route: 0 is dataset ExecSQL, 1 is the DDL script executor, 2 (the
        // default branch) is the connection's direct execution. redescreve is the count the next
        // open must show. DDL on an unrelated table forgets the description too; INSERT and UPDATE
        // keep it.
        QTest::addColumn<int>("caminho");
        QTest::addColumn<QString>("instrucao");
        QTest::addColumn<bool>("redescreve");
        QTest::newRow("ExecSQL ALTER ADD") << 0 << u"ALTER TABLE T_DESC ADD NOVA VARCHAR(5)"_qs << true;
        QTest::newRow("ExecSQL de outra tabela") << 0 << u"CREATE TABLE T_OUTRA (X INTEGER)"_qs << true;
        QTest::newRow("script ALTER ADD") << 1 << u"ALTER TABLE T_DESC ADD NOVA VARCHAR(5);"_qs << true;
        QTest::newRow("direta ALTER ADD") << 2 << u"ALTER TABLE T_DESC ADD NOVA VARCHAR(5)"_qs << true;
        QTest::newRow("ExecSQL INSERT") << 0 << u"INSERT INTO T_DESC (ID) VALUES (3)"_qs << false;
        QTest::newRow("ExecSQL UPDATE") << 0 << u"UPDATE T_DESC SET NOME = 'x' WHERE ID = 2"_qs << false;
    }

    void mudancaDeEstruturaPelaCamadaDeDados()
    {
        QFETCH(int, caminho);
        QFETCH(QString, instrucao);
        QFETCH(bool, redescreve);
        auto conexao = FBancos->NovaFirebird();
        doPreenche(conexao);
        // Opened before the change, so its field count is the baseline.
        const auto antes = doAbre(conexao, Selecao());
        switch (caminho) {
        case 0:
            TFactoryDataset::New()->Connection(conexao)->Sql(instrucao)->ExecSQL();
            break;
        case 1:
            // doExecInstrucao takes a list of statements; a one-element list is enough.
            TFactoryExecDDL::New(conexao)->doExecInstrucao({ instrucao });
            break;
        default:
            conexao->ExecuteSQLDireto(instrucao);
            break;
        }
        quint64 descricoes = 0;
        const auto depois = doAbre(conexao, Selecao(), &descricoes);
        QCOMPARE(descricoes, redescreve ? 1u : 0u);
        // Read from the statement text: the ADD NOVA rows expect one more column, for example
        // T_DESC's 6 columns becoming 7, and the other rows expect the same count.
        const bool colunaNova = instrucao.contains(u"ADD NOVA"_qs);
        QCOMPARE(depois->FieldCount(), antes->FieldCount() + (colunaNova ? 1 : 0));
        if (colunaNova)
            QVERIFY(depois->FindField(u"NOVA"_qs));
    }

    // Another workstation's migration does not pass through this program: the server's description
    // of the result is what tells.
    void mudancaDeEstruturaPorOutraLigacao_data()
    {
        QTest::addColumn<QString>("instrucao");
        QTest::addColumn<QString>("campo");
        QTest::newRow("coluna nova") << u"ALTER TABLE T_DESC ADD NOVA VARCHAR(7)"_qs << u"NOVA"_qs;
        QTest::newRow("texto alargado") << u"ALTER TABLE T_DESC ALTER NOME TYPE VARCHAR(40)"_qs << u"NOME"_qs;
        QTest::newRow("coluna removida") << u"ALTER TABLE T_DESC DROP QTD"_qs << u"DATA"_qs;
    }

    // The ALTER runs on a separate QIBASE connection named outra_estacao to the same database
    // file, so the data layer never sees it and only the server's new description can reveal the
    // change.
    void mudancaDeEstruturaPorOutraLigacao()
    {
        QFETCH(QString, instrucao);
        QFETCH(QString, campo);
        auto conexao = FBancos->NovaFirebird();
        doPreenche(conexao);
        const auto antes = doAbre(conexao, Selecao());
        {
            QSqlDatabase outra = QSqlDatabase::addDatabase(u"QIBASE"_qs, u"outra_estacao"_qs);
            outra.setDatabaseName(FBancos->UltimoArquivo());
            outra.setUserName(u"SYSDBA"_qs);
            QVERIFY2(outra.open(), qPrintable(outra.lastError().text()));
            QSqlQuery q(outra);
            QVERIFY2(q.exec(instrucao), qPrintable(q.lastError().text()));
            outra.close();
        }
        QSqlDatabase::removeDatabase(u"outra_estacao"_qs);
        const quint64 geracao = THelperDataSet::ContadorDescricoes();
        const auto depois = doAbre(conexao, Selecao());
        // Exactly one new description: the changed result was noticed and described again.
        QCOMPARE(THelperDataSet::ContadorDescricoes() - geracao, 1u);
        // For the DROP row the checked field is DATA, a column that remains after QTD is gone.
        QVERIFY(depois->FindField(campo));
        // Described as a connection that never saw the statement describes it.
        auto nova = TBancosTeste::Conectar(tbFirebird, FBancos->UltimoArquivo());
        // referencia comes from a connection that never opened the statement, so depois must match
        // it column by column, including NOME's new width in the TYPE row.
        const auto referencia = doAbre(nova, Selecao());
        doComparaTabelas(*depois, *referencia);
        // A column count change proves the add and drop rows; in the TYPE row the count stays at
        // 6, so only the comparison above shows the change.
        QVERIFY(depois->FieldCount() != antes->FieldCount() || instrucao.contains(u" TYPE "_qs));
        QVERIFY(depois->Locate(u"ID"_qs, 1));
        // Data survives the re-description: row 1's DATA still reads as the inserted date.
        QCOMPARE(depois->FieldByName(u"DATA"_qs).AsDate(), QDate(2026, 1, 2));
    }

    // A physical close drops what the connection kept, so the next open on the same object
    // describes again. A second connection to the same file keeps its own: a miss first, then a
    // hit.
    void novaLigacaoDescreveDeNovo()
    {
        auto conexao = FBancos->NovaFirebird();
        doPreenche(conexao);
        doAbre(conexao, Selecao());
        quint64 descricoes = 0;
        // doFechaFisicamente is reached through TConexaoQtSql, the type the Firebird connection is
        // cast to here.
        std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
        doAbre(conexao, Selecao(), &descricoes);
        QCOMPARE(descricoes, 1u);
        auto outra = TBancosTeste::Conectar(tbFirebird, FBancos->UltimoArquivo());
        doAbre(outra, Selecao(), &descricoes);
        QCOMPARE(descricoes, 1u);
        doAbre(outra, Selecao(), &descricoes);
        QCOMPARE(descricoes, 0u);
    }

    // PostgreSQL connections keep nothing between runs: both opens count 1. The test skips when no
    // server is available.
    void postgresSempreDescreve()
    {
        if (!TBancosTeste::HaPostgres())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        auto conexao = FBancos->NovaPostgres();
        auto ds = TFactoryDataset::New()->Connection(conexao);
        ds->Sql(u"CREATE TABLE T_DESC (ID INTEGER NOT NULL, NOME VARCHAR(20), VALOR NUMERIC(15,2))"_qs)->ExecSQL();
        ds->Sql(u"INSERT INTO T_DESC VALUES (1, 'ção', 12.34)"_qs)->ExecSQL();
        quint64 primeira = 0;
        quint64 segunda = 0;
        auto a = doAbre(conexao, Selecao(), &primeira);
        auto b = doAbre(conexao, Selecao(), &segunda);
        QCOMPARE(primeira, 1u);
        QCOMPARE(segunda, 1u);
        doComparaTabelas(*a, *b);
        QCOMPARE(b->FieldByName(u"NOME"_qs).AsString(), u"ção"_qs);
    }

    // Releases the test databases before FPasta's directory is removed with the object.
    void cleanupTestCase() { FBancos.reset(); }
};

QTEST_GUILESS_MAIN(TstDescricoes)
#include "tst_descricoes.moc"
