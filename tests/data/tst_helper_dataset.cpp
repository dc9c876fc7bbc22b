// Record-to-SQL helpers on the in-memory table: INSERT and UPDATE texts, their parameters in
// placeholder order, the update rule per field, aggregates and copying between tables.
#include "ClientDataSet.h"
#include "Helper.DataSet.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"

#include <QTemporaryDir>
#include <QtTest>

// Builds small in-memory TClientDataSet tables, hands them to THelperDataSet and checks the SQL
// text and TParametros it produces. Tabela makes the five-column table and, when given values,
// loads one stored record so later edits are judged against it; Nomes flattens a parameter list to
// names so order can be compared. The tests rely on the helper posting a record in insert or edit
// state, so State() is dsBrowse afterwards. They also rely on each parameter call clearing the
// list before filling it, which lets one list be reused. initTestCase only points the installation
// folder at FPasta.
class TstHelperDataset : public QObject
{
    Q_OBJECT

    QTemporaryDir FPasta;

    // K key, A and B ordinary, C blob, X display-only; one stored record loaded as from a query.
    static std::unique_ptr<TClientDataSet> Tabela(const QVariantList &aRegistro)
    {
        // Flags are set after CreateDataSet because the fields exist only then. pfInKey makes K
        // the WHERE column of the UPDATE texts below; pfHidden keeps X out of every SQL text these
        // tests build, even when X changes.
        auto cds = std::make_unique<TClientDataSet>();
        cds->AddFieldDef(u"K"_qs, ftInteger);
        cds->AddFieldDef(u"A"_qs, ftString, 20);
        cds->AddFieldDef(u"B"_qs, ftFloat);
        cds->AddFieldDef(u"C"_qs, ftBlob);
        cds->AddFieldDef(u"X"_qs, ftString, 10);
        cds->CreateDataSet();
        cds->FieldByName(u"K"_qs).setProviderFlags(TProviderFlags(pfInKey));
        cds->FieldByName(u"X"_qs).setProviderFlags(TProviderFlags(pfHidden));
        // The record loaded between BeginLoad and EndLoad is what the update rules compare edits
        // against. An empty list leaves the table empty, ready for Append.
        if (!aRegistro.isEmpty()) {
            cds->BeginLoad();
            cds->LoadRecord(aRegistro);
            cds->EndLoad();
            cds->First();
        }
        return cds;
    }

    // Keeps the list's order, so comparisons check placeholder order as well as names.
    static QStringList Nomes(const TParametros &aParametros)
    {
        QStringList nomes;
        for (const TParametro &p : aParametros)
            nomes << p.Nome;
        return nomes;
    }

private Q_SLOTS:
    void initTestCase() { THelperPastas::doDefinePastaInstalacao(FPasta.path()); }

    // Columns left null are left out of an INSERT. With only K and X set there is nothing to
    // write.
    void insertSoComColunasNaoNulas()
    {
        auto cds = Tabela({});
        cds->Append();
        cds->FieldByName(u"K"_qs).setAsInteger(-1);
        cds->FieldByName(u"X"_qs).setAsString(u"tela"_qs);
        // Nothing to write gives an empty string, not an INSERT with no columns.
        QCOMPARE(THelperDataSet::doMontaSQLInsert(u"T"_qs, *cds), QString());
        // Pre-filled with an unrelated entry to show that the call empties the list before filling
        // it.
        TParametros parametros { { u"velho"_qs, TTipoParametro::ptString, u"v"_qs } };
        THelperDataSet::doMontaParametrosInsert(parametros, *cds);
        QVERIFY(parametros.isEmpty());

        cds->Append();
        cds->FieldByName(u"K"_qs).setAsInteger(-1);
        cds->FieldByName(u"B"_qs).setAsFloat(2.5);
        cds->FieldByName(u"A"_qs).setAsString(u"d'água"_qs);
        // Columns follow field order (A before B), not the order they were set. The apostrophe in
        // d'água travels only as a parameter value and never enters the SQL text.
        QCOMPARE(THelperDataSet::doMontaSQLInsert(u"TB_X"_qs, *cds), u"INSERT INTO TB_X(A, B)VALUES(:A, :B)"_qs);
        // The record in insert state was posted.
        QCOMPARE(cds->State(), dsBrowse);
        THelperDataSet::doMontaParametrosInsert(parametros, *cds);
        QCOMPARE(Nomes(parametros), (QStringList { u"A"_qs, u"B"_qs }));
        QCOMPARE(parametros[0].Tipo, TTipoParametro::ptString);
        QCOMPARE(parametros[0].Valor.toString(), u"d'água"_qs);
        QCOMPARE(parametros[1].Tipo, TTipoParametro::ptFloat);
        QCOMPARE(parametros[1].Valor.toDouble(), 2.5);
    }

    // Each field type is paired with the parameter type it must map to; ftTime has no type of its
    // own and falls back to ptVariant.
    void tiposDosParametros_data()
    {
        QTest::addColumn<int>("tipoCampo");
        QTest::addColumn<QVariant>("valor");
        QTest::addColumn<int>("tipoParametro");
        QTest::newRow("memo") << int(ftMemo) << QVariant(u"texto"_qs) << int(TTipoParametro::ptString);
        QTest::newRow("smallint") << int(ftSmallint) << QVariant(3) << int(TTipoParametro::ptInteger);
        // 1 << 40 is 1099511627776, beyond 32 bits, so this row shows that ftLargeint keeps its
        // full width.
        QTest::newRow("largeint") << int(ftLargeint) << QVariant(qint64(1) << 40) << int(TTipoParametro::ptInteger);
        QTest::newRow("boolean") << int(ftBoolean) << QVariant(true) << int(TTipoParametro::ptBoolean);
        QTest::newRow("currency") << int(ftCurrency) << QVariant(1.25) << int(TTipoParametro::ptFloat);
        QTest::newRow("bcd") << int(ftBCD) << QVariant(1.25) << int(TTipoParametro::ptFloat);
        QTest::newRow("date") << int(ftDate) << QVariant(QDate(2024, 2, 29)) << int(TTipoParametro::ptDate);
        QTest::newRow("datetime") << int(ftDateTime) << QVariant(QDateTime(QDate(2024, 2, 29), QTime(8, 0)))
                                  << int(TTipoParametro::ptDateTime);
        QTest::newRow("blob") << int(ftBlob) << QVariant(QByteArray("\x01\x02", 2)) << int(TTipoParametro::ptBlob);
        QTest::newRow("time") << int(ftTime) << QVariant(QTime(8, 30)) << int(TTipoParametro::ptVariant);
    }

    void tiposDosParametros()
    {
        QFETCH(int, tipoCampo);
        QFETCH(QVariant, valor);
        QFETCH(int, tipoParametro);
        TClientDataSet cds;
        // Memo gets size 0 and the other types 10. V is the only field, so it is the only
        // parameter.
        cds.AddFieldDef(u"V"_qs, TFieldType(tipoCampo), tipoCampo == ftMemo ? 0 : 10);
        cds.CreateDataSet();
        cds.Append();
        cds.FieldByName(u"V"_qs).setValue(valor);
        cds.Post();
        TParametros parametros;
        THelperDataSet::doMontaParametrosInsert(parametros, cds);
        QCOMPARE(parametros.size(), 1);
        QCOMPARE(int(parametros[0].Tipo), tipoParametro);
        // The value must come through unchanged, including the date-time and the blob bytes.
        QCOMPARE(parametros[0].Valor, valor);
    }

    void updateSoDoQueMudou()
    {
        // Stored record: K 7, A abc, B 1.0, C null, X x.
        auto cds = Tabela({ 7, u"abc"_qs, 1.0, QVariant(), u"x"_qs });
        cds->Edit();
        cds->FieldByName(u"B"_qs).setAsFloat(2.0);
        cds->FieldByName(u"X"_qs).setAsString(u"mudou"_qs);
        // B is the only changed column that is not hidden; X changed as well but stays out. The
        // expected text ends with a space after :K, so the comparison is exact to the character.
        QCOMPARE(THelperDataSet::doMontaSQLUpdate(u"T"_qs, *cds), u"UPDATE T SET B = :B WHERE K = :K "_qs);
        QCOMPARE(cds->State(), dsBrowse);
        TParametros parametros;
        THelperDataSet::doMontaParametrosUpdate(parametros, *cds);
        // SET parameters come first, then the WHERE key: B with 2.0, then K with 7.
        QCOMPARE(Nomes(parametros), (QStringList { u"B"_qs, u"K"_qs }));
        QCOMPARE(parametros[0].Valor.toDouble(), 2.0);
        QCOMPARE(parametros[1].Valor.toInt(), 7);

        // Tag 1 always goes into the SET list, even untouched.
        cds->FieldByName(u"A"_qs).setTag(1);
        // A joins the SET list ahead of B in field order, giving three parameters.
        QCOMPARE(THelperDataSet::doMontaSQLUpdate(u"T"_qs, *cds), u"UPDATE T SET A = :A, B = :B WHERE K = :K "_qs);
        THelperDataSet::doMontaParametrosUpdate(parametros, *cds);
        QCOMPARE(Nomes(parametros), (QStringList { u"A"_qs, u"B"_qs, u"K"_qs }));
    }

    // atribui says whether setValue is called at all; usa is whether A must count as changed.
    // Never writing, or writing the same value, leaves A out; null to value and value to null both
    // count.
    void usaCampoNoUpdate_data()
    {
        QTest::addColumn<QVariant>("antigo");
        QTest::addColumn<QVariant>("novo");
        QTest::addColumn<bool>("atribui");
        QTest::addColumn<bool>("usa");
        QTest::newRow("intocado") << QVariant(u"abc"_qs) << QVariant() << false << false;
        QTest::newRow("intocado-nulo") << QVariant() << QVariant() << false << false;
        QTest::newRow("mesmo-valor") << QVariant(u"abc"_qs) << QVariant(u"abc"_qs) << true << false;
        QTest::newRow("mudou") << QVariant(u"abc"_qs) << QVariant(u"abd"_qs) << true << true;
        QTest::newRow("nulo-para-valor") << QVariant() << QVariant(u"a"_qs) << true << true;
        QTest::newRow("valor-para-nulo") << QVariant(u"a"_qs) << QVariant() << true << true;
    }

    void usaCampoNoUpdate()
    {
        QFETCH(QVariant, antigo);
        QFETCH(QVariant, novo);
        QFETCH(bool, atribui);
        QFETCH(bool, usa);
        // antigo becomes A's stored value, and Edit starts the change against it.
        auto cds = Tabela({ 1, antigo, 1.0, QVariant(), QVariant() });
        cds->Edit();
        if (atribui)
            cds->FieldByName(u"A"_qs).setValue(novo);
        QCOMPARE(THelperDataSet::doUsaCampoNoUpdate(cds->FieldByName(u"A"_qs)), usa);
    }

    void updateSemMudancaOuSemChave()
    {
        auto cds = Tabela({ 7, u"abc"_qs, 1.0, QVariant(), QVariant() });
        cds->Edit();
        // Editing with nothing changed gives an empty string rather than an UPDATE.
        QCOMPARE(THelperDataSet::doMontaSQLUpdate(u"T"_qs, *cds), QString());

        // With K flagged this way the helper throws EQuillon instead of returning a text, and the
        // exact message is checked below.
        cds->FieldByName(u"K"_qs).setProviderFlags(TProviderFlags(pfInUpdate) | pfInWhere | pfInKey);
        cds->Edit();
        cds->FieldByName(u"A"_qs).setAsString(u"novo"_qs);
        try {
            THelperDataSet::doMontaSQLUpdate(u"T"_qs, *cds);
            // QFAIL runs only if no exception came; reaching it fails the test.
            QFAIL("sem chave o UPDATE deveria ser recusado");
        } catch (const EQuillon &e) {
            QCOMPARE(e.mensagem(), u"Erro [ESCRITA SQL UPDATE]: Instrução UPDATE sem cláusula WHERE !"_qs);
        }
    }

    // Clearing a stored blob counts as a change. C enters SET with a null parameter typed
    // ptVariant, not ptBlob.
    void blobLimpoNaEdicao()
    {
        auto cds = Tabela({ 3, u"a"_qs, 1.0, QByteArray("pfx"), QVariant() });
        cds->Edit();
        cds->FieldByName(u"C"_qs).Clear();
        QCOMPARE(THelperDataSet::doMontaSQLUpdate(u"T"_qs, *cds), u"UPDATE T SET C = :C WHERE K = :K "_qs);
        TParametros parametros;
        THelperDataSet::doMontaParametrosUpdate(parametros, *cds);
        QCOMPARE(Nomes(parametros), (QStringList { u"C"_qs, u"K"_qs }));
        QCOMPARE(parametros[0].Tipo, TTipoParametro::ptVariant);
        QVERIFY(parametros[0].Valor.isNull());
        // A null blob stays out of an INSERT.
        THelperDataSet::doMontaParametrosInsert(parametros, *cds);
        // The same record then gives an INSERT of A and B only, with the null C left out.
        QCOMPARE(Nomes(parametros), (QStringList { u"A"_qs, u"B"_qs }));
        QCOMPARE(THelperDataSet::doMontaSQLInsert(u"T"_qs, *cds), u"INSERT INTO T(A, B)VALUES(:A, :B)"_qs);
    }

    // On an empty table every kind returns 0.0, the average included. With 2, 10 and 3 the sum is
    // 15, the maximum 10, the count 3 and the average 15 / 3 = 5.
    void agregados()
    {
        TClientDataSet cds;
        cds.AddFieldDef(u"V"_qs, ftFloat);
        cds.CreateDataSet();
        for (TAggregateRetorne tipo : { tarSomar, tarMaxima, tarContar, tarMedia })
            QCOMPARE(THelperDataSet::doRetornaValorAgreggate(cds, u"V"_qs, tipo), 0.0);
        for (double v : { 2.0, 10.0, 3.0 })
            cds.AppendRecord({ v });
        QCOMPARE(THelperDataSet::doRetornaValorAgreggate(cds, u"V"_qs, tarSomar), 15.0);
        QCOMPARE(THelperDataSet::doRetornaValorAgreggate(cds, u"V"_qs, tarMaxima), 10.0);
        QCOMPARE(THelperDataSet::doRetornaValorAgreggate(cds, u"V"_qs, tarContar), 3.0);
        QCOMPARE(THelperDataSet::doRetornaValorAgreggate(cds, u"V"_qs, tarMedia), 5.0);
        // Asking again for a kind already asked leaves the count at 4, one for each of the four
        // kinds used.
        QCOMPARE(cds.AggregateCount(), 4);
    }

    // Copies from the source's current record to its end: with RecNo 3 of 5, records 3, 4 and 5
    // arrive, so the count is 3 and the first copied N is 3.
    void escreveDaPosicaoAtual()
    {
        TClientDataSet origem;
        origem.AddFieldDef(u"N"_qs, ftInteger);
        origem.AddFieldDef(u"NOME"_qs, ftString, 10);
        origem.AddFieldDef(u"V"_qs, ftExtended);
        origem.CreateDataSet();
        for (int i = 1; i <= 5; ++i)
            origem.AppendRecord({ i, u"N%1"_qs.arg(i), i * 1.5 });
        origem.setRecNo(3);
        TClientDataSet destino;
        destino.AddFieldDef(u"OUTRO"_qs, ftInteger);
        destino.CreateDataSet();
        destino.AppendRecord({ 99 });
        // The destination still holds its 99 record after its definitions are cleared. The copy
        // rebuilds it from the source's fields, so only the three copied records remain.
        destino.FieldDefs().clear();
        THelperDataSet::doWriteToClientDataSet(origem, destino);
        QCOMPARE(destino.RecordCount(), 3);
        // ftExtended in the source becomes ftFloat in the destination; the last row's V is 5 * 1.5
        // = 7.5.
        QCOMPARE(destino.FieldByName(u"V"_qs).DataType(), ftFloat);
        // The copy leaves the destination on its first record.
        QCOMPARE(destino.RecNo(), 1);
        QCOMPARE(destino.FieldByName(u"N"_qs).AsInteger(), 3);
        destino.Last();
        QCOMPARE(destino.FieldByName(u"NOME"_qs).AsString(), u"N5"_qs);
        QCOMPARE(destino.FieldByName(u"V"_qs).AsFloat(), 7.5);
    }

    void escreveComErroDizOCampo()
    {
        TClientDataSet origem;
        origem.AddFieldDef(u"NOME"_qs, ftString, 10);
        origem.AddFieldDef(u"TEXTO"_qs, ftString, 10);
        origem.CreateDataSet();
        origem.AppendRecord({ u"a"_qs, u"b"_qs });
        origem.AppendRecord({ QVariant(), u"c"_qs });
        origem.First();
        TClientDataSet destino;
        // The fourth argument marks NOME as required here; the second source row has a null NOME.
        destino.AddFieldDef(u"NOME"_qs, ftString, 10, true);
        destino.AddFieldDef(u"TEXTO"_qs, ftString, 10);
        destino.CreateDataSet();
        try {
            THelperDataSet::doWriteToClientDataSet(origem, destino);
            QFAIL("a conversão deveria falhar");
        } catch (const EQuillon &e) {
            // Only the start of the message is fixed: the ESCRITA DATASET prefix and a CAMPO line,
            // with CRLF breaks.
            QVERIFY2(
                e.mensagem().startsWith(u"Erro [ESCRITA DATASET] \r\nCAMPO: TEXTO\r\n"_qs), qPrintable(e.mensagem()));
        }
        // The rows before the failure stay.
        QCOMPARE(destino.RecordCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TstHelperDataset)
#include "tst_helper_dataset.moc"
