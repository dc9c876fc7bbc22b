/*
 * Exercises TClientDataSet, an in-memory table, together with its display formats and its item
 * model. Most tests build the same six-field, four-record item table with criarItens and
 * carregarItens. They then drive the cursor, edit states, change log, filters, sort, aggregates,
 * events and signals through the public calls. itensEmVista reads the ITEM of every record in the
 * current view, so filters and sort can be checked as one ordered list. erroDe turns an EQuillon
 * into its message, so a refused operation can be checked by what its message contains.
 * Data-driven tests pair a _data slot that fills QTest rows with a slot that fetches and checks
 * each row.
 */
#include "ClientDataSet.h"
#include "ClientDataSetModel.h"
#include "DisplayFormat.h"
#include "Quillon.Erro.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Registers TFieldType with the meta-type system so it can be a QTest data column in
// conversions_data.
Q_DECLARE_METATYPE(TFieldType)

namespace {

// An item table like the invoice screen's.
void criarItens(TClientDataSet &cds)
{
    // After CreateDataSet the table is open, empty and in dsBrowse, as appendPostStoresTypedValues
    // checks.
    cds.AddFieldDef(u"ITEM"_s, ftInteger);
    cds.AddFieldDef(u"DESCRICAO"_s, ftString, 120);
    cds.AddFieldDef(u"VL_TOTAL"_s, ftFloat);
    cds.AddFieldDef(u"DT_EMISSAO"_s, ftDate);
    cds.AddFieldDef(u"XML"_s, ftBlob);
    cds.AddFieldDef(u"TIPO"_s, ftString, 1);
    cds.CreateDataSet();
}

// ITEM, DESCRICAO, VL_TOTAL, DT_EMISSAO, XML, TIPO
void carregarItens(TClientDataSet &cds)
{
    criarItens(cds);
    // Records loaded between BeginLoad and EndLoad are the table's originals, so they leave no
    // change-log entries. Values are given in field order.
    cds.BeginLoad();
    cds.LoadRecord({ 1, u"PARAFUSO"_s, 10.5, QDate(2024, 1, 10), QByteArray("<a/>"), u"E"_s });
    // Record 2 has a null date and a null XML, and record 3 has a null VL_TOTAL. The null cases in
    // locate, filter, sort and aggregate tests depend on these gaps.
    cds.LoadRecord({ 2, u"porca"_s, 3.25, QVariant(), QVariant(), u"S"_s });
    cds.LoadRecord({ 3, u"ARRUELA"_s, QVariant(), QDate(2024, 3, 5), QVariant(), u"E"_s });
    cds.LoadRecord({ 4, u"PARAFUSO SEXTAVADO"_s, 20.0, QDate(2023, 12, 31), QVariant(), u"S"_s });
    cds.EndLoad();
}

// Leaves the cursor at Eof. Only records that pass the active filter are read, and they come in
// the active sort order.
QList<int> itensEmVista(TClientDataSet &cds)
{
    QList<int> r;
    cds.First();
    while (!cds.Eof()) {
        r << cds.FieldByName(u"ITEM"_s).AsInteger();
        cds.Next();
    }
    return r;
}

// Returns an empty string when f throws nothing. Exceptions of other types pass through.
QString erroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EQuillon &e) {
        return e.mensagem();
    }
    return QString();
}

} // namespace

class TstClientDataSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appendPostStoresTypedValues()
    {
        TClientDataSet cds;
        criarItens(cds);
        QCOMPARE(cds.State(), dsBrowse);
        QVERIFY(cds.IsEmpty());
        cds.Append();
        QCOMPARE(cds.State(), dsInsert);
        // The lowercase name still finds ITEM, so field lookup ignores case, and the text "7" is
        // stored as an Int.
        cds.FieldByName(u"item"_s).setAsString(u"7"_s);
        cds.FieldByName(u"DESCRICAO"_s).setValue(u"PARAFUSO"_s);
        // Brazilian format, with a dot for thousands and a comma for decimals: "1.234,56" becomes
        // 1234.56. AsString gives it back as "1234,56", with no thousands separator.
        cds.FieldByName(u"VL_TOTAL"_s).setAsString(u"1.234,56"_s);
        cds.FieldByName(u"DT_EMISSAO"_s).setAsString(u"25/12/2024"_s);
        cds.Post();
        QCOMPARE(cds.State(), dsBrowse);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"ITEM"_s).Value().typeId(), int(QMetaType::Int));
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 7);
        QCOMPARE(cds.FieldByName(u"VL_TOTAL"_s).AsFloat(), 1234.56);
        QCOMPARE(cds.FieldByName(u"VL_TOTAL"_s).AsString(), u"1234,56"_s);
        QCOMPARE(cds.FieldByName(u"DT_EMISSAO"_s).AsDate(), QDate(2024, 12, 25));
        QVERIFY(cds.FieldByName(u"XML"_s).IsNull());
        QVERIFY(cds.FindField(u"NAO_EXISTE"_s) == nullptr);
        // FindField reports a missing field with nullptr, while FieldByName throws a message that
        // names the field.
        QVERIFY(erroDe([&] { cds.FieldByName(u"NAO_EXISTE"_s); }).contains(u"NAO_EXISTE"_s));
    }

    void conversions_data()
    {
        QTest::addColumn<TFieldType>("tipo");
        QTest::addColumn<QVariant>("entrada");
        QTest::addColumn<QVariant>("esperado");
        QTest::addColumn<bool>("erro");
        // Each row gives the field type, the value assigned, the value expected to be stored, and
        // whether the assignment must be refused.
        QTest::newRow("inteiro de texto") << ftInteger << QVariant(u" 12 "_s) << QVariant(12) << false;
        QTest::newRow("inteiro inválido") << ftInteger << QVariant(u"12a"_s) << QVariant() << true;
        // A real is rounded when it goes into an integer field, not truncated: 2.6 becomes 3.
        QTest::newRow("inteiro de real arredonda") << ftInteger << QVariant(2.6) << QVariant(3) << false;
        QTest::newRow("inteiro vazio é nulo") << ftInteger << QVariant(u""_s) << QVariant() << false;
        // 1 << 40 is 1099511627776, which is above the 32-bit range of ftInteger, so it is
        // refused.
        QTest::newRow("inteiro fora do intervalo") << ftInteger << QVariant(qlonglong(1) << 40) << QVariant() << true;
        // 12345678901 does not fit 32 bits but fits ftLargeint.
        QTest::newRow("grande") << ftLargeint << QVariant(u"12345678901"_s) << QVariant(qlonglong(12345678901))
                                << false;
        QTest::newRow("real brasileiro") << ftFloat << QVariant(u"1.234,5"_s) << QVariant(1234.5) << false;
        // With no comma present, the dot is read as the decimal point: "12.75" becomes 12.75,
        // while in "1.234,5" the dot is a thousands separator.
        QTest::newRow("real com ponto") << ftCurrency << QVariant(u"12.75"_s) << QVariant(12.75) << false;
        QTest::newRow("real inválido") << ftBCD << QVariant(u"doze"_s) << QVariant() << true;
        QTest::newRow("texto vazio é nulo") << ftString << QVariant(u""_s) << QVariant() << false;
        QTest::newRow("texto de número") << ftString << QVariant(42) << QVariant(u"42"_s) << false;
        QTest::newRow("texto de real") << ftString << QVariant(12.5) << QVariant(u"12,5"_s) << false;
        QTest::newRow("texto de data") << ftString << QVariant(QDate(2024, 3, 5)) << QVariant(u"05/03/2024"_s) << false;
        QTest::newRow("lógico S") << ftBoolean << QVariant(u"S"_s) << QVariant(true) << false;
        QTest::newRow("lógico F") << ftBoolean << QVariant(u"F"_s) << QVariant(false) << false;
        QTest::newRow("lógico inválido") << ftBoolean << QVariant(u"talvez"_s) << QVariant() << true;
        QTest::newRow("data brasileira") << ftDate << QVariant(u"05/03/2024"_s) << QVariant(QDate(2024, 3, 5)) << false;
        // 31/02/2024 does not exist and is refused instead of rolling over into March.
        QTest::newRow("data inexistente") << ftDate << QVariant(u"31/02/2024"_s) << QVariant() << true;
        QTest::newRow("data de data-hora")
            << ftDate << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 0))) << QVariant(QDate(2024, 3, 5)) << false;
        QTest::newRow("data-hora de texto") << ftDateTime << QVariant(u"05/03/2024 10:30"_s)
                                            << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 30))) << false;
        // A blob stores text as its UTF-8 bytes.
        QTest::newRow("blob de texto") << ftBlob << QVariant(u"ação"_s) << QVariant(u"ação"_s.toUtf8()) << false;
    }

    void conversions()
    {
        QFETCH(TFieldType, tipo);
        QFETCH(QVariant, entrada);
        QFETCH(QVariant, esperado);
        QFETCH(bool, erro);
        TClientDataSet cds;
        cds.AddFieldDef(u"CAMPO"_s, tipo);
        cds.CreateDataSet();
        cds.Append();
        const QString mensagem = erroDe([&] { cds.FieldByName(u"CAMPO"_s).setValue(entrada); });
        QCOMPARE(!mensagem.isEmpty(), erro);
        if (erro) {
            QVERIFY2(mensagem.contains(u"CAMPO"_s), qPrintable(mensagem));
            // A refused value leaves the field as it was, here still null in the new record.
            QVERIFY(cds.FieldByName(u"CAMPO"_s).IsNull());
            return;
        }
        const QVariant v = cds.FieldByName(u"CAMPO"_s).Value();
        QCOMPARE(v, esperado);
        // Nullness is checked on its own, so an empty string given to a text field must become a
        // real null and not empty text.
        QCOMPARE(v.isNull(), esperado.isNull());
        // The value must survive Post unchanged.
        cds.Post();
        QCOMPARE(cds.FieldByName(u"CAMPO"_s).Value(), esperado);
    }

    void cancelRestoresAndPostKeeps()
    {
        TClientDataSet cds;
        carregarItens(cds);
        // RecNo counts from 1, so record 2 is ITEM 2, "porca".
        cds.setRecNo(2);
        cds.Edit();
        QCOMPARE(cds.State(), dsEdit);
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"PORCA M8"_s);
        cds.FieldByName(u"VL_TOTAL"_s).Clear();
        QCOMPARE(cds.FieldByName(u"DESCRICAO"_s).AsString(), u"PORCA M8"_s);
        cds.Cancel();
        QCOMPARE(cds.State(), dsBrowse);
        QCOMPARE(cds.FieldByName(u"DESCRICAO"_s).AsString(), u"porca"_s);
        // Cancel restores both the edited text and the cleared number.
        QCOMPARE(cds.FieldByName(u"VL_TOTAL"_s).AsFloat(), 3.25);

        cds.Edit();
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"PORCA M8"_s);
        cds.Post();
        // Posting an edit keeps the cursor on the same record and adds no record.
        QCOMPARE(cds.RecNo(), 2);
        QCOMPARE(cds.FieldByName(u"DESCRICAO"_s).AsString(), u"PORCA M8"_s);
        QCOMPARE(cds.RecordCount(), 4);

        // Cancelling an insert drops the new record and returns to where the cursor was.
        cds.Append();
        cds.FieldByName(u"ITEM"_s).setAsInteger(9);
        cds.Cancel();
        QCOMPARE(cds.RecordCount(), 4);
        // The cursor goes back to record 2, where it stood before Append.
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 2);
    }

    void insertAppendAndDeletePositions()
    {
        TClientDataSet cds;
        carregarItens(cds);
        cds.setRecNo(2);
        // Insert places the new record before the current one: in 1, 2, 3, 4 at RecNo 2 it gives
        // 1, 10, 2, 3, 4.
        cds.Insert();
        cds.FieldByName(u"ITEM"_s).setAsInteger(10);
        cds.Post();
        QCOMPARE(itensEmVista(cds), (QList<int> { 1, 10, 2, 3, 4 }));
        cds.Append();
        cds.FieldByName(u"ITEM"_s).setAsInteger(11);
        cds.Post();
        // Append always adds at the end, whatever the cursor position, so the new record is 6th.
        QCOMPARE(cds.RecNo(), 6);
        QCOMPARE(itensEmVista(cds), (QList<int> { 1, 10, 2, 3, 4, 11 }));

        // After the insert, RecNo 3 is ITEM 2, so deleting it makes ITEM 3 current.
        cds.setRecNo(3);
        cds.Delete();
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 3); // the next record becomes current
        cds.Last();
        cds.Delete();
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 4); // the new last one
        QCOMPARE(itensEmVista(cds), (QList<int> { 1, 10, 3, 4 }));

        // A deleted slot is reused without old values leaking into the new record.
        cds.Append();
        // The new record starts with nulls even if it reuses storage of a deleted record.
        QVERIFY(cds.FieldByName(u"DESCRICAO"_s).IsNull());
        cds.FieldByName(u"ITEM"_s).setAsInteger(12);
        cds.Post();
        QVERIFY(cds.FieldByName(u"DESCRICAO"_s).IsNull());
        QVERIFY(cds.FieldByName(u"VL_TOTAL"_s).IsNull());

        while (!cds.IsEmpty())
            cds.Delete();
        QVERIFY(cds.Eof() && cds.Bof());
        // Delete on an empty table throws.
        QVERIFY(!erroDe([&] { cds.Delete(); }).isEmpty());
        // Edit on an empty table starts a new record.
        cds.Edit();
        QCOMPARE(cds.State(), dsInsert);
    }

    void refusedAssignments()
    {
        TClientDataSet cds;
        carregarItens(cds);
        // In dsBrowse an assignment is refused, and the message names the field.
        QVERIFY(erroDe([&] { cds.FieldByName(u"ITEM"_s).setAsInteger(5); }).contains(u"ITEM"_s));
        cds.FieldByName(u"ITEM"_s).setReadOnly(true);
        cds.Edit();
        // A read-only field refuses assignment even while in edit.
        QVERIFY(erroDe([&] { cds.FieldByName(u"ITEM"_s).setAsInteger(5); }).contains(u"somente leitura"_s));
        cds.Cancel();

        cds.FieldByName(u"DESCRICAO"_s).setRequired(true);
        cds.FieldByName(u"DESCRICAO"_s).setDisplayLabel(u"Descrição"_s);
        cds.Append();
        const QString erro = erroDe([&] { cds.Post(); });
        // A missing required value is reported by its display label, not its field name.
        QVERIFY2(erro.contains(u"Descrição"_s), qPrintable(erro));
        QCOMPARE(cds.State(), dsInsert); // the user's input stays
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"X"_s);
        cds.Post();
        // 4 loaded records plus the one posted here.
        QCOMPARE(cds.RecordCount(), 5);

        TClientDataSet fechado;
        criarItens(fechado);
        fechado.Close();
        // A closed table refuses both Append and field reads.
        QVERIFY(!erroDe([&] { fechado.Append(); }).isEmpty());
        QVERIFY(!erroDe([&] { fechado.FieldByName(u"ITEM"_s).Value(); }).isEmpty());
    }

    void oldAndNewValues()
    {
        TClientDataSet cds;
        carregarItens(cds);
        // These references stay valid while the cursor moves, and always show the current record.
        TField &desc = cds.FieldByName(u"DESCRICAO"_s);
        TField &total = cds.FieldByName(u"VL_TOTAL"_s);
        TField &data = cds.FieldByName(u"DT_EMISSAO"_s);

        // Loaded and untouched: unassigned, old value is the loaded one.
        QVERIFY(!desc.NewValue().has_value());
        QCOMPARE(desc.OldValue(), QVariant(u"PARAFUSO"_s));
        // A loaded record that has not been touched has no change-log entry.
        QCOMPARE(cds.UpdateStatus(), usUnmodified);

        cds.Edit();
        desc.setAsString(u"PARAFUSO M6"_s);
        // NewValue is set only once the field has been assigned in this record.
        QCOMPARE(desc.NewValue(), std::optional<QVariant>(u"PARAFUSO M6"_s));
        QCOMPARE(desc.OldValue(), QVariant(u"PARAFUSO"_s));
        // VL_TOTAL was not assigned, so it has no new value even though the record changed.
        QVERIFY(!total.NewValue().has_value());
        cds.Post();

        // After the post the change stays visible to the statement builders.
        QCOMPARE(desc.NewValue(), std::optional<QVariant>(u"PARAFUSO M6"_s));
        QCOMPARE(desc.OldValue(), QVariant(u"PARAFUSO"_s));
        QVERIFY(!total.NewValue().has_value());
        // The posted edit marks the record as modified.
        QCOMPARE(cds.UpdateStatus(), usModified);

        // A second edit keeps the original value and the earlier assignment.
        cds.Edit();
        total.setAsFloat(11);
        cds.Post();
        QCOMPARE(desc.OldValue(), QVariant(u"PARAFUSO"_s));
        // OldValue keeps the loaded 10.5 after two edits, and NewValue is 11.0.
        QCOMPARE(total.OldValue(), QVariant(10.5));
        QCOMPARE(total.NewValue(), std::optional<QVariant>(11.0));
        QVERIFY(desc.NewValue().has_value());

        // A cancelled edit leaves no trace.
        cds.Edit();
        data.Clear();
        QVERIFY(data.NewValue().has_value());
        cds.Cancel();
        // Cancel drops the assignment made during the edit, so NewValue is empty again.
        QVERIFY(!data.NewValue().has_value());
        QCOMPARE(data.AsDate(), QDate(2024, 1, 10));

        // Assigning null is an assignment: new value present and null.
        cds.Edit();
        data.Clear();
        cds.Post();
        // Clearing a field counts as an assignment: NewValue is present and holds null.
        QVERIFY(data.NewValue().has_value());
        QVERIFY(data.NewValue()->isNull());
        QCOMPARE(data.OldValue(), QVariant(QDate(2024, 1, 10)));

        // Other records are unaffected.
        cds.Next();
        QVERIFY(!desc.NewValue().has_value());
        // The change log is kept per record, so record 2 shows none of record 1's changes.
        QCOMPARE(cds.UpdateStatus(), usUnmodified);

        // A record inserted here: old values null, only assigned fields have a new value.
        cds.Append();
        desc.setAsString(u"NOVO"_s);
        cds.Post();
        QCOMPARE(cds.UpdateStatus(), usInserted);
        // An inserted record has no original, so OldValue is null.
        QVERIFY(desc.OldValue().isNull());
        QCOMPARE(desc.NewValue(), std::optional<QVariant>(u"NOVO"_s));
        QVERIFY(!total.NewValue().has_value());

        // Merging makes the current values the new originals. The log empties, NewValue clears,
        // and OldValue becomes the merged value ("NOVO" here, "PARAFUSO M6" on record 1).
        cds.MergeChangeLog();
        QCOMPARE(cds.ChangeCount(), 0);
        QVERIFY(!desc.NewValue().has_value());
        QCOMPARE(desc.OldValue(), QVariant(u"NOVO"_s));
        cds.First();
        QCOMPARE(desc.OldValue(), QVariant(u"PARAFUSO M6"_s));
    }

    void blobModified()
    {
        TClientDataSet cds;
        carregarItens(cds);
        TField &xml = cds.FieldByName(u"XML"_s);
        QVERIFY(xml.IsBlob());
        // A loaded blob has not been modified.
        QVERIFY(!xml.Modified());
        cds.Edit();
        xml.Clear();
        // Clearing the blob already counts as a modification before Post.
        QVERIFY(xml.Modified());
        cds.Post();
        // Still known after the post, and the cleared blob is null.
        QVERIFY(xml.Modified());
        QVERIFY(xml.IsNull());

        cds.Next();
        QVERIFY(!xml.Modified());
        cds.Edit();
        xml.setAsBytes(QByteArray("<nfeProc/>"));
        cds.Cancel();
        // Cancel also resets the blob's modified flag.
        QVERIFY(!xml.Modified());

        // A screen may force it.
        cds.Edit();
        // setModified marks the blob as changed without assigning it.
        xml.setModified(true);
        cds.Post();
        QVERIFY(xml.Modified());
        cds.MergeChangeLog();
        // MergeChangeLog resets the flag.
        QVERIFY(!xml.Modified());
    }

    void locate_data()
    {
        QTest::addColumn<QString>("campos");
        QTest::addColumn<QVariant>("valores");
        QTest::addColumn<int>("opcoes");
        QTest::addColumn<int>("item"); // 0 = not found
        QTest::newRow("texto exato") << u"DESCRICAO"_s << QVariant(u"ARRUELA"_s) << 0 << 3;
        // Without options the match is case-sensitive, so "PORCA" does not find "porca".
        QTest::newRow("caixa diferente sem opção") << u"DESCRICAO"_s << QVariant(u"PORCA"_s) << 0 << 0;
        QTest::newRow("caixa diferente") << u"DESCRICAO"_s << QVariant(u"PORCA"_s) << int(loCaseInsensitive) << 2;
        // loPartialKey matches a prefix: "PARAFUSO S" finds item 4, "PARAFUSO SEXTAVADO", and not
        // item 1, "PARAFUSO".
        QTest::newRow("parcial") << u"DESCRICAO"_s << QVariant(u"PARAFUSO S"_s) << int(loPartialKey) << 4;
        QTest::newRow("parcial sem opção") << u"DESCRICAO"_s << QVariant(u"PARAF"_s) << 0 << 0;
        // Several fields are separated by semicolons, with one value per field in the same order
        // inside a QVariantList.
        QTest::newRow("dois campos") << u"TIPO;DESCRICAO"_s
                                     << QVariant(QVariantList { u"S"_s, u"PARAFUSO SEXTAVADO"_s }) << 0 << 4;
        // The text "3" matches the integer field's value 3.
        QTest::newRow("número como texto") << u"ITEM"_s << QVariant(u"3"_s) << 0 << 3;
        QTest::newRow("real") << u"VL_TOTAL"_s << QVariant(3.25) << 0 << 2;
        // A null value finds the record whose VL_TOTAL is null, item 3.
        QTest::newRow("nulo") << u"VL_TOTAL"_s << QVariant() << 0 << 3;
        QTest::newRow("data") << u"DT_EMISSAO"_s << QVariant(QDate(2023, 12, 31)) << 0 << 4;
        QTest::newRow("ausente") << u"ITEM"_s << QVariant(99) << 0 << 0;
    }

    void locate()
    {
        QFETCH(QString, campos);
        QFETCH(QVariant, valores);
        QFETCH(int, opcoes);
        QFETCH(int, item);
        TClientDataSet cds;
        carregarItens(cds);
        // Starting on record 2 shows that a failed search leaves the cursor where it was.
        cds.setRecNo(2);
        const bool achou = cds.Locate(campos, valores, TLocateOptions(opcoes));
        QCOMPARE(achou, item != 0);
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), achou ? item : 2);
        if (achou)
            QCOMPARE(cds.Lookup(campos, valores, u"ITEM"_s).toInt(), opcoes == 0 ? item : 0);
    }

    void filterExpressions_data()
    {
        QTest::addColumn<QString>("filtro");
        QTest::addColumn<QList<int>>("itens");
        QTest::newRow("igual") << u"TIPO = 'E'"_s << QList<int> { 1, 3 };
        // TIPO S gives items 2 (3.25) and 4 (20.0). Item 4 passes VL_TOTAL > 10 and item 2 passes
        // ITEM = 2.
        QTest::newRow("e/ou/parênteses") << u"TIPO = 'S' AND (VL_TOTAL > 10 OR ITEM = 2)"_s << QList<int> { 2, 4 };
        QTest::newRow("not") << u"NOT (TIPO = 'E')"_s << QList<int> { 2, 4 };
        // Item 3's null VL_TOTAL fails the comparison instead of counting as zero, leaving 10.5,
        // 3.25 and 20 below 100.
        QTest::newRow("nulo fica fora da comparação") << u"VL_TOTAL < 100"_s << QList<int> { 1, 2, 4 };
        QTest::newRow("is null") << u"DT_EMISSAO IS NULL"_s << QList<int> { 2 };
        QTest::newRow("is not null") << u"VL_TOTAL IS NOT NULL"_s << QList<int> { 1, 2, 4 };
        QTest::newRow("like") << u"DESCRICAO LIKE 'PARAFUSO%'"_s << QList<int> { 1, 4 };
        // LIKE is case-sensitive: only the lowercase "porca" has no "A".
        QTest::newRow("not like") << u"DESCRICAO NOT LIKE '%A%'"_s << QList<int> { 2 };
        // The literal is read as dd/mm/yyyy. Item 1 (10/01/2024) and item 3 (05/03/2024) are on or
        // after 01/01/2024; item 4 (31/12/2023) is earlier, and item 2's null date fails the
        // comparison.
        QTest::newRow("data brasileira") << u"DT_EMISSAO >= '01/01/2024'"_s << QList<int> { 1, 3 };
        // Keywords are accepted in lowercase, and both <> and != mean "different".
        QTest::newRow("diferente") << u"ITEM <> 1 and ITEM != 4"_s << QList<int> { 2, 3 };
        // A doubled quote stands for one quote inside a literal. No description matches, so the
        // view is empty.
        QTest::newRow("aspas dobradas") << u"DESCRICAO = 'D''AGUA'"_s << QList<int> {};
        QTest::newRow("decimal") << u"VL_TOTAL = 3.25"_s << QList<int> { 2 };
    }

    void filterExpressions()
    {
        QFETCH(QString, filtro);
        QFETCH(QList<int>, itens);
        TClientDataSet cds;
        carregarItens(cds);
        cds.setFilter(filtro);
        cds.setFiltered(true);
        QCOMPARE(itensEmVista(cds), itens);
        // RecordCount counts only the filtered view.
        QCOMPARE(cds.RecordCount(), int(itens.size()));
        cds.setFiltered(false);
        QCOMPARE(cds.RecordCount(), 4);
    }

    void filterErrorsAndPredicate()
    {
        TClientDataSet cds;
        carregarItens(cds);
        // The four filters lack an operand, name an unknown field, leave a quote open, and leave a
        // parenthesis open. Each is refused by setFilter itself.
        for (const QString &ruim : { u"TIPO = "_s, u"NAO_EXISTE = 1"_s, u"TIPO = 'E"_s, u"(ITEM = 1"_s }) {
            const QString erro = erroDe([&] { cds.setFilter(ruim); });
            QVERIFY2(erro.startsWith(u"Filtro inválido"_s), qPrintable(ruim));
        }
        cds.setFilter(QString());
        // With no filter text, the predicate alone decides: even items, 2 and 4.
        cds.OnFilterRecord = [](TClientDataSet &t) { return t.FieldByName(u"ITEM"_s).AsInteger() % 2 == 0; };
        cds.setFiltered(true);
        QCOMPARE(itensEmVista(cds), (QList<int> { 2, 4 }));

        // A record edited out of the filter leaves the view; a new one that passes joins it.
        cds.First();
        cds.Edit();
        cds.FieldByName(u"ITEM"_s).setAsInteger(5);
        cds.Post();
        QCOMPARE(itensEmVista(cds), (QList<int> { 4 }));
        cds.Append();
        cds.FieldByName(u"ITEM"_s).setAsInteger(6);
        cds.Post();
        QCOMPARE(itensEmVista(cds), (QList<int> { 4, 6 }));
        // The aggregate counts only visible records: items 4 and 6.
        QCOMPARE(cds.Aggregate(u"Count"_s, u"ITEM"_s).toInt(), 2);
    }

    void filterAndSortSurviveReload()
    {
        TClientDataSet cds;
        // Filter and sort are set before any structure exists and are applied to the data loaded
        // afterwards.
        cds.setFilter(u"TIPO = 'E'"_s);
        cds.setIndexFieldNames(u"DESCRICAO"_s);
        carregarItens(cds);
        cds.setFiltered(true);
        // TIPO 'E' keeps items 1 ("PARAFUSO") and 3 ("ARRUELA"), and sorting by description puts
        // ARRUELA first.
        QCOMPARE(itensEmVista(cds), (QList<int> { 3, 1 }));

        // A new structure without the sort and filter fields still loads.
        cds.Close();
        // The table must be closed before its field definitions are replaced.
        cds.FieldDefs().clear();
        cds.AddFieldDef(u"CODIGO"_s, ftInteger);
        const QString erro = erroDe([&] {
            cds.CreateDataSet();
            cds.BeginLoad();
            cds.LoadRecord({ 2 });
            cds.LoadRecord({ 1 });
            cds.EndLoad();
        });
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        QCOMPARE(cds.RecordCount(), 2);
        cds.setFiltered(false);
        // The kept filter still refers to TIPO, which no longer exists, so it fails only once it
        // is switched on.
        QVERIFY(!erroDe([&] { cds.setFiltered(true); }).isEmpty());
        cds.setFiltered(false);
        cds.setFilter(u"CODIGO > 1"_s);
        cds.setFiltered(true);
        // CODIGO > 1 keeps only the record loaded with 2.
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"CODIGO"_s).AsInteger(), 2);
    }

    void sorting()
    {
        TClientDataSet cds;
        carregarItens(cds);
        cds.setRecNo(3);
        cds.setIndexFieldNames(u"VL_TOTAL"_s);
        // The current record stays current; null sorts first.
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 3);
        // Sort by VL_TOTAL: null (item 3), 3.25 (2), 10.5 (1), 20 (4).
        QCOMPARE(itensEmVista(cds), (QList<int> { 3, 2, 1, 4 }));
        cds.setIndexFieldNames(u"TIPO;DESCRICAO"_s);
        // Inside TIPO S, "PARAFUSO SEXTAVADO" (4) comes before "porca" (2), so uppercase sorts
        // before lowercase.
        QCOMPARE(itensEmVista(cds), (QList<int> { 3, 1, 4, 2 }));

        // New and edited records move to their place.
        cds.Append();
        cds.FieldByName(u"ITEM"_s).setAsInteger(7);
        cds.FieldByName(u"TIPO"_s).setAsString(u"E"_s);
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"BUCHA"_s);
        cds.Post();
        // E with "BUCHA" falls between ARRUELA and PARAFUSO, so it is 2nd.
        QCOMPARE(cds.RecNo(), 2);
        QCOMPARE(itensEmVista(cds), (QList<int> { 3, 7, 1, 4, 2 }));
        cds.Locate(u"ITEM"_s, 2);
        cds.Edit();
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"ANEL"_s);
        cds.Post();
        // Renamed "ANEL", item 2 now sorts before "PARAFUSO SEXTAVADO" within S.
        QCOMPARE(itensEmVista(cds), (QList<int> { 3, 7, 1, 2, 4 }));
        QVERIFY(cds.Locate(u"ITEM"_s, 2));
        cds.Edit();
        cds.FieldByName(u"TIPO"_s).setAsString(u"A"_s);
        cds.Post();
        // TIPO 'A' sorts before 'E', so the edited record moves to the top and the cursor follows
        // it.
        QCOMPARE(cds.RecNo(), 1);
        QCOMPARE(itensEmVista(cds), (QList<int> { 2, 3, 7, 1, 4 }));

        cds.setIndexFieldNames(QString());
        // With no index, records return to insertion order, so the appended item 7 is last.
        QCOMPARE(itensEmVista(cds), (QList<int> { 1, 2, 3, 4, 7 }));
        // An unknown sort field is refused.
        QVERIFY(!erroDe([&] { cds.setIndexFieldNames(u"NAO_EXISTE"_s); }).isEmpty());
    }

    void aggregates_data()
    {
        QTest::addColumn<QString>("expressao");
        QTest::addColumn<QVariant>("esperado");
        // After the last record's ITEM 4 -> 1 and VL_TOTAL 20 -> 1.
        QTest::addColumn<QVariant>("depois");
        // 10.5 + 3.25 + 20 = 33.75, with the null skipped. After 20 becomes 1, the sum is 10.5 +
        // 3.25 + 1 = 14.75.
        QTest::newRow("soma ignora nulos") << u"Sum(VL_TOTAL)"_s << QVariant(33.75) << QVariant(14.75);
        QTest::newRow("máximo") << u"Max(VL_TOTAL)"_s << QVariant(20.0) << QVariant(10.5);
        QTest::newRow("mínimo") << u"MIN(VL_TOTAL)"_s << QVariant(3.25) << QVariant(1.0);
        QTest::newRow("contagem sem nulos") << u"Count(VL_TOTAL)"_s << QVariant(qlonglong(3)) << QVariant(qlonglong(3));
        // The average divides by the 3 non-null values: 33.75 / 3 = 11.25.
        QTest::newRow("média sem nulos") << u"Avg(VL_TOTAL)"_s << QVariant(11.25) << QVariant(14.75 / 3.0);
        // Sum and Count of integers come back as qlonglong, while Max keeps the field's Int type.
        // 1 + 2 + 3 + 4 = 10, and after 4 becomes 1 the sum is 7.
        QTest::newRow("soma de inteiros") << u"Sum(ITEM)"_s << QVariant(qlonglong(10)) << QVariant(qlonglong(7));
        QTest::newRow("máximo de inteiros") << u"Max( ITEM )"_s << QVariant(4) << QVariant(3);
        QTest::newRow("máximo de datas") << u"Max(DT_EMISSAO)"_s << QVariant(QDate(2024, 3, 5))
                                         << QVariant(QDate(2024, 3, 5));
        // Lowercase "porca" is the maximum text because lowercase sorts after uppercase.
        QTest::newRow("máximo de texto") << u"Max(DESCRICAO)"_s << QVariant(u"porca"_s) << QVariant(u"porca"_s);
    }

    void aggregates()
    {
        QFETCH(QString, expressao);
        QFETCH(QVariant, esperado);
        QFETCH(QVariant, depois);
        TClientDataSet cds;
        carregarItens(cds);
        // AddAggregate returns a reference to the stored aggregate, which the test reads after
        // every change.
        TAggregate &a = cds.AddAggregate(u"Teste"_s, expressao);
        // Off until the table's aggregates are switched on.
        QVERIFY(a.Value().isNull());
        cds.setAggregatesActive(true);
        QCOMPARE(a.Value(), esperado);
        // Each aggregate can also be switched off on its own, and then it gives null.
        a.setActive(false);
        QVERIFY(a.Value().isNull());
        a.setActive(true);

        // Changes are seen at once; a pending edit is not counted until posted.
        cds.Last();
        cds.Edit();
        cds.FieldByName(u"VL_TOTAL"_s).setAsFloat(1);
        cds.FieldByName(u"ITEM"_s).setAsInteger(1);
        // The edit is still pending, so the value is unchanged until Post.
        QCOMPARE(a.Value(), esperado);
        cds.Post();
        QCOMPARE(a.Value(), depois);

        // An empty table gives null for every aggregate.
        cds.EmptyDataSet();
        QVERIFY(a.Value().isNull());
    }

    void aggregateByName()
    {
        TClientDataSet cds;
        carregarItens(cds);
        cds.setAggregatesActive(true);
        // Four aggregates over VL_TOTAL, each with its own name.
        for (const auto &[nome, funcao] : { std::pair { u"Somar"_s, u"Sum"_s }, std::pair { u"Maxima"_s, u"Max"_s },
                 std::pair { u"Contar"_s, u"Count"_s }, std::pair { u"Media"_s, u"Avg"_s } })
            cds.AddAggregate(nome, funcao + u"(VL_TOTAL)"_s);
        QCOMPARE(cds.AggregateCount(), 4);
        // The name lookup ignores case.
        QCOMPARE(cds.FindAggregate(u"somar"_s)->Value().toDouble(), 33.75);
        // Re-adding a name re-targets the existing aggregate.
        cds.AddAggregate(u"Somar"_s, u"Sum(ITEM)"_s);
        QCOMPARE(cds.AggregateCount(), 4);
        // Now Sum(ITEM): 1 + 2 + 3 + 4 = 10.
        QCOMPARE(cds.FindAggregate(u"Somar"_s)->Value().toInt(), 10);
        QVERIFY(cds.FindAggregate(u"Outro"_s) == nullptr);
        // A malformed expression is accepted when added and fails only when its Value is read.
        cds.AddAggregate(u"Ruim"_s, u"Soma VL_TOTAL"_s);
        QVERIFY(!erroDe([&] { cds.FindAggregate(u"Ruim"_s)->Value(); }).isEmpty());
        // Summing a text field and an unknown function are refused when asked through Aggregate.
        QVERIFY(!erroDe([&] { cds.Aggregate(u"Sum"_s, u"DESCRICAO"_s); }).isEmpty());
        QVERIFY(!erroDe([&] { cds.Aggregate(u"Median"_s, u"ITEM"_s); }).isEmpty());
    }

    void eventsInOrder()
    {
        TClientDataSet cds;
        carregarItens(cds);
        QStringList ev;
        // registra builds a handler that appends its own name to ev, captured by reference.
        auto registra = [&ev](const QString &nome) { return [&ev, nome](TClientDataSet &) { ev << nome; }; };
        cds.BeforeInsert = registra(u"BeforeInsert"_s);
        cds.AfterInsert = registra(u"AfterInsert"_s);
        cds.OnNewRecord = [&ev](TClientDataSet &t) {
            ev << u"OnNewRecord"_s;
            t.FieldByName(u"TIPO"_s).setAsString(u"S"_s);
        };
        cds.BeforeEdit = registra(u"BeforeEdit"_s);
        cds.AfterEdit = registra(u"AfterEdit"_s);
        cds.BeforePost = registra(u"BeforePost"_s);
        cds.AfterPost = registra(u"AfterPost"_s);
        cds.BeforeCancel = registra(u"BeforeCancel"_s);
        cds.AfterCancel = registra(u"AfterCancel"_s);
        cds.BeforeDelete = registra(u"BeforeDelete"_s);
        cds.AfterDelete = registra(u"AfterDelete"_s);
        cds.BeforeScroll = registra(u"BeforeScroll"_s);
        cds.AfterScroll = registra(u"AfterScroll"_s);
        // The state is logged as a number. In this test dsInsert logs 3, dsEdit 2 and dsBrowse 1.
        cds.OnStateChange = [&ev](TClientDataSet &t) { ev << u"State:%1"_s.arg(int(t.State())); };
        cds.FieldByName(u"ITEM"_s).OnChange = [&ev](TField &f) { ev << u"Change:"_s + f.FieldName(); };
        cds.OnFieldChange = [&ev](TField &f) { ev << u"FieldChange:"_s + f.FieldName(); };

        cds.Append();
        // OnNewRecord runs after the switch to insert. Its assignment to TIPO fires the dataset's
        // OnFieldChange but not ITEM's OnChange.
        QCOMPARE(ev,
            (QStringList { u"BeforeInsert"_s, u"BeforeScroll"_s, u"State:3"_s, u"OnNewRecord"_s, u"FieldChange:TIPO"_s,
                u"AfterInsert"_s, u"AfterScroll"_s }));
        // Values set by the new-record handler do not count as the user's changes.
        QVERIFY(!cds.Modified());
        QCOMPARE(cds.FieldByName(u"TIPO"_s).AsString(), u"S"_s);
        ev.clear();
        cds.FieldByName(u"ITEM"_s).setAsInteger(5);
        cds.Post();
        // A field's own OnChange runs before the dataset's OnFieldChange, and BeforePost runs
        // before the return to browse.
        QCOMPARE(ev,
            (QStringList { u"Change:ITEM"_s, u"FieldChange:ITEM"_s, u"BeforePost"_s, u"State:1"_s, u"AfterPost"_s }));
        ev.clear();
        cds.Edit();
        cds.Cancel();
        QCOMPARE(ev,
            (QStringList {
                u"BeforeEdit"_s, u"State:2"_s, u"AfterEdit"_s, u"BeforeCancel"_s, u"State:1"_s, u"AfterCancel"_s }));
        ev.clear();
        cds.Delete();
        // Delete gives AfterScroll but no BeforeScroll.
        QCOMPARE(ev, (QStringList { u"BeforeDelete"_s, u"AfterDelete"_s, u"AfterScroll"_s }));
        ev.clear();
        // Moving past the end does not scroll.
        cds.Last();
        cds.Next();
        QVERIFY(cds.Eof());
        // Last scrolls with both events, while Next on the last record fires only BeforeScroll and
        // sets Eof.
        QCOMPARE(ev, (QStringList { u"BeforeScroll"_s, u"AfterScroll"_s, u"BeforeScroll"_s }));

        // Scrolling away from an edit posts it.
        ev.clear();
        cds.Edit();
        cds.FieldByName(u"ITEM"_s).setAsInteger(8);
        cds.First();
        QCOMPARE(cds.State(), dsBrowse);
        QVERIFY(ev.contains(u"AfterPost"_s));
        cds.Last();
        // The edit posted by First kept the value 8.
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 8);

        // A validation handler refuses a value; the field keeps the old one.
        cds.FieldByName(u"ITEM"_s).OnValidate = [](TField &, const QVariant &v) {
            if (v.toInt() < 0)
                throw EQuillon(u"ITEM negativo"_s);
        };
        cds.Edit();
        QCOMPARE(erroDe([&] { cds.FieldByName(u"ITEM"_s).setAsInteger(-1); }), u"ITEM negativo"_s);
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 8);
    }

    void navigation()
    {
        TClientDataSet cds;
        carregarItens(cds);
        QVERIFY(cds.Bof());
        QVERIFY(!cds.Eof());
        QCOMPARE(cds.RecNo(), 1);
        // MoveBy returns how far it actually moved: from record 3, asking for 5 moves 1 and sets
        // Eof. Asking for -10 from record 4 then moves -3.
        QCOMPARE(cds.MoveBy(2), 2);
        QCOMPARE(cds.RecNo(), 3);
        QCOMPARE(cds.MoveBy(5), 1);
        QVERIFY(cds.Eof());
        QCOMPARE(cds.MoveBy(-10), -3);
        QVERIFY(cds.Bof());
        cds.Prior();
        // Prior on the first record stays there and keeps Bof.
        QVERIFY(cds.Bof());
        QCOMPARE(cds.RecNo(), 1);
        cds.setRecNo(4);
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 4);
        cds.setRecNo(40);
        // An out-of-range RecNo leaves the cursor on record 4.
        QCOMPARE(cds.RecNo(), 4);

        TClientDataSet vazio;
        criarItens(vazio);
        QVERIFY(vazio.Eof() && vazio.Bof());
        vazio.First();
        vazio.Next();
        QVERIFY(vazio.Eof());
        // An empty table reports RecNo 0, and its fields read as null.
        QCOMPARE(vazio.RecNo(), 0);
        QVERIFY(vazio.FieldByName(u"ITEM"_s).IsNull());
    }

    void bulkLoadChecksValues()
    {
        TClientDataSet cds;
        criarItens(cds);
        cds.BeginLoad();
        // Values of another type are converted; short rows get nulls.
        cds.LoadRecord({ u"5"_s, u"A"_s, u"2,5"_s, u"2024-02-01"_s });
        // "cinco" is not an integer. The row is refused and not added, so only 2 records remain.
        QVERIFY_THROWS_EXCEPTION(EQuillon, cds.LoadRecord({ u"cinco"_s, u"B"_s }));
        cds.LoadRecord({ 6 });
        cds.EndLoad();
        QCOMPARE(cds.RecordCount(), 2);
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 5);
        QCOMPARE(cds.FieldByName(u"VL_TOTAL"_s).AsFloat(), 2.5);
        QCOMPARE(cds.FieldByName(u"DT_EMISSAO"_s).AsDate(), QDate(2024, 2, 1));
        QVERIFY(cds.FieldByName(u"TIPO"_s).IsNull());
        cds.Next();
        QCOMPARE(cds.FieldByName(u"ITEM"_s).AsInteger(), 6);
        QVERIFY(cds.FieldByName(u"DESCRICAO"_s).IsNull());
        // Loaded records are the originals: nothing in the change log.
        QCOMPARE(cds.ChangeCount(), 0);

        TClientDataSet copia;
        // CopyFrom copies both the structure and the records.
        copia.CopyFrom(cds);
        QCOMPARE(copia.RecordCount(), 2);
        QCOMPARE(copia.FieldCount(), cds.FieldCount());
        copia.Last();
        QCOMPARE(copia.FieldByName(u"ITEM"_s).AsInteger(), 6);
    }

    void announcedLoadKeepsEveryText()
    {
        // Short texts first, then much longer ones: the buffer sized from the first ones grows.
        TClientDataSet cds;
        cds.AddFieldDef(u"N"_s, ftInteger);
        cds.AddFieldDef(u"T"_s, ftString, 400);
        cds.CreateDataSet();
        cds.BeginLoad(true, 500);
        // Every multiple of 7 gives a null. Below 100 the text has 2 characters, and above it has
        // n % 300. For example, n = 150 gives 150 copies of 'a' + 20, which is 'u'.
        auto texto
            = [](int n) { return n % 7 == 0 ? QString() : QString(n < 100 ? 2 : n % 300, QChar(u'a' + n % 26)); };
        for (int n = 0; n < 500; ++n)
            cds.LoadRecord({ n, texto(n).isNull() ? QVariant() : QVariant(texto(n)) });
        cds.EndLoad();
        QCOMPARE(cds.RecordCount(), 500);
        int conferidos = 0;
        for (cds.First(); !cds.Eof(); cds.Next()) {
            const int n = cds.FieldByName(u"N"_s).AsInteger();
            QCOMPARE(cds.FieldByName(u"T"_s).IsNull(), n % 7 == 0);
            // Every text must come back whole, including the long ones loaded after the short
            // first hundred.
            QCOMPARE(cds.FieldByName(u"T"_s).AsString(), texto(n));
            ++conferidos;
        }
        QCOMPARE(conferidos, 500);
    }

    void textsRewrittenInPlaceOrMoved()
    {
        TClientDataSet cds;
        carregarItens(cds);
        cds.Edit();
        // The text first shrinks, then grows well past its first length, and the next record must
        // keep its own "porca".
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"PAR"_s);
        cds.Post();
        cds.Edit();
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"PARAFUSO DE ROSCA SOBERBA"_s);
        cds.Post();
        QCOMPARE(cds.FieldByName(u"DESCRICAO"_s).AsString(), u"PARAFUSO DE ROSCA SOBERBA"_s);
        cds.Next();
        QCOMPARE(cds.FieldByName(u"DESCRICAO"_s).AsString(), u"porca"_s);
    }

    void controlsAndSignals()
    {
        TClientDataSet cds;
        carregarItens(cds);
        QSignalSpy dados(&cds, &TClientDataSet::dataSetChanged);
        QSignalSpy rolagem(&cds, &TClientDataSet::dataSetScrolled);
        QSignalSpy registro(&cds, &TClientDataSet::recordChanged);
        // While controls are disabled, none of the three signals is sent.
        cds.DisableControls();
        cds.Next();
        cds.Edit();
        cds.FieldByName(u"ITEM"_s).setAsInteger(20);
        cds.Post();
        cds.Append();
        cds.Cancel();
        QCOMPARE(dados.count() + rolagem.count() + registro.count(), 0);
        cds.EnableControls();
        // EnableControls sends one dataSetChanged and one dataSetScrolled, however many changes
        // happened meanwhile.
        QCOMPARE(dados.count(), 1);
        QCOMPARE(rolagem.count(), 1);
        cds.Edit();
        cds.FieldByName(u"ITEM"_s).setAsInteger(21);
        QCOMPARE(registro.count(), 2); // entering edit, then the value
        // recordChanged carries the changed field as its argument.
        QCOMPARE(registro.last().at(0).value<TField *>(), &cds.FieldByName(u"ITEM"_s));
    }

    void displayFormats_data()
    {
        QTest::addColumn<QString>("formato");
        QTest::addColumn<double>("valor");
        QTest::addColumn<QString>("texto");
        // In the pattern, ',' asks for grouping and '.' for the decimal point. The output uses '.'
        // for thousands and ',' for decimals.
        QTest::newRow("milhares") << u"#,##0.00"_s << 1234.5 << u"1.234,50"_s;
        QTest::newRow("moeda") << u"R$ ##,##0.00"_s << 1234567.891 << u"R$ 1.234.567,89"_s;
        QTest::newRow("moeda pequena") << u"R$ ##,##0.00"_s << 0.5 << u"R$ 0,50"_s;
        // Each '0' forces a digit, so 42 is padded to 000042.
        QTest::newRow("zeros à esquerda") << u"000000"_s << 42.0 << u"000042"_s;
        QTest::newRow("quatro casas") << u"#0.0000"_s << 1.5 << u"1,5000"_s;
        // Each '#' after the point is optional, so 2.5 shows one decimal.
        QTest::newRow("casas opcionais") << u"0.##"_s << 2.5 << u"2,5"_s;
        // Halves round up: 2.675 must come out as 2,68.
        QTest::newRow("arredonda meio para cima") << u"0.00"_s << 2.675 << u"2,68"_s;
        // Rounding 999.999 to 1000.00 adds a digit, and grouping still applies: 1.000,00.
        QTest::newRow("arredonda e sobe milhar") << u"#,##0.00"_s << 999.999 << u"1.000,00"_s;
        QTest::newRow("negativo") << u"#,##0.00"_s << -1234.5 << u"-1.234,50"_s;
        // -0.001 rounds to zero and is shown without a minus sign.
        QTest::newRow("sem menos no zero") << u"#,##0.00"_s << -0.001 << u"0,00"_s;
        // Sections are positive;negative;zero. The negative section supplies its own parentheses
        // in place of the minus sign.
        QTest::newRow("seções") << u"0.00;(0.00);zero"_s << -3.0 << u"(3,00)"_s;
        QTest::newRow("seção zero") << u"0.00;(0.00);zero"_s << 0.0 << u"zero"_s;
        // Quoted text is copied literally.
        QTest::newRow("sufixo entre aspas") << u"0.00' %'"_s << 18.0 << u"18,00 %"_s;
        // With no format, the number is shown in full with a decimal comma.
        QTest::newRow("sem formato") << QString() << 1234.5 << u"1234,5"_s;
    }

    void displayFormats()
    {
        QFETCH(QString, formato);
        QFETCH(double, valor);
        QFETCH(QString, texto);
        QCOMPARE(TDisplayFormat::FormatFloat(formato, valor), texto);
    }

    void dateFormatsAndParsing()
    {
        const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9));
        QCOMPARE(TDisplayFormat::FormatDateTime(u"dd/mm/yyyy"_s, dt), u"05/03/2024"_s);
        QCOMPARE(TDisplayFormat::FormatDateTime(u"dd/mm/yyyy hh:nn:ss"_s, dt), u"05/03/2024 14:07:09"_s);
        // "mm" right after "hh" means minutes, so 14:07. After "dd/" it means month, and "nn" also
        // means minutes.
        QCOMPARE(TDisplayFormat::FormatDateTime(u"hh:mm"_s, dt), u"14:07"_s);
        // Single letters do not pad, and "yy" keeps two digits: 5/3/24.
        QCOMPARE(TDisplayFormat::FormatDateTime(u"d/m/yy"_s, dt), u"5/3/24"_s);
        double v = 0;
        // The "R$ " prefix is skipped, and "1.234,56" becomes 1234.56.
        QVERIFY(TDisplayFormat::StrToFloat(u"R$ 1.234,56"_s, v));
        QCOMPARE(v, 1234.56);
        QVERIFY(TDisplayFormat::StrToFloat(u"-0,5"_s, v));
        QCOMPARE(v, -0.5);
        // Two commas are not a valid number, and neither is an empty string.
        QVERIFY(!TDisplayFormat::StrToFloat(u"1,2,3"_s, v));
        QVERIFY(!TDisplayFormat::StrToFloat(QString(), v));
    }

    void model()
    {
        TClientDataSet cds;
        carregarItens(cds);
        cds.FieldByName(u"XML"_s).setVisible(false);
        cds.FieldByName(u"ITEM"_s).setDisplayFormat(u"000"_s);
        cds.FieldByName(u"VL_TOTAL"_s).setDisplayFormat(u"R$ ##,##0.00"_s);
        cds.FieldByName(u"DESCRICAO"_s).setDisplayLabel(u"Produto"_s);
        TClientDataSetModel m(&cds);
        QCOMPARE(m.rowCount(), 4);
        // XML is hidden, so 5 of the 6 fields are columns.
        QCOMPARE(m.columnCount(), 5);
        QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), u"Produto"_s);
        // Row and column count from 0. "000" turns item 1 into "001".
        QCOMPARE(m.data(m.index(0, 0)).toString(), u"001"_s);
        QCOMPARE(m.data(m.index(3, 2)).toString(), u"R$ 20,00"_s);
        // Item 3's null total is shown as empty text.
        QCOMPARE(m.data(m.index(2, 2)).toString(), QString());
        QCOMPARE(m.data(m.index(0, 3)).toString(), u"10/01/2024"_s);
        // ValueRole gives the typed value instead of the formatted text.
        QCOMPARE(m.data(m.index(3, 2), TClientDataSetModel::ValueRole).toDouble(), 20.0);
        // Numeric columns are right-aligned.
        QCOMPARE(m.data(m.index(0, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));

        // A row being inserted shows at once, with its typed values; cancelling removes it.
        QSignalSpy atual(&m, &TClientDataSetModel::currentRowChanged);
        cds.Append();
        QCOMPARE(m.rowCount(), 5);
        // The appended row appears at once as row 4, counting from 0, and becomes current.
        QCOMPARE(atual.last().at(0).toInt(), 4);
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"NOVO"_s);
        QCOMPARE(m.data(m.index(4, 1)).toString(), u"NOVO"_s);
        cds.Cancel();
        QCOMPARE(m.rowCount(), 4);

        // An edit in progress shows in its row.
        cds.setRecNo(2);
        // RecNo 2 is model row 1.
        QCOMPARE(atual.last().at(0).toInt(), 1);
        QSignalSpy mudou(&m, &QAbstractItemModel::dataChanged);
        cds.Edit();
        cds.FieldByName(u"VL_TOTAL"_s).setAsFloat(1500);
        QVERIFY(!mudou.isEmpty());
        // The change in progress is reported for row 1, the record being edited.
        QCOMPARE(mudou.last().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(m.data(m.index(1, 2)).toString(), u"R$ 1.500,00"_s);

        // Filter and configured columns.
        cds.Post();
        cds.setFilter(u"TIPO = 'E'"_s);
        cds.setFiltered(true);
        // The filter leaves items 1 and 3.
        QCOMPARE(m.rowCount(), 2);
        // Each column is given as field, title and format. An empty field name makes a column with
        // no field, such as a button column.
        m.setColumns({ { QString(), u"Editar"_s, QString() }, { u"VL_TOTAL"_s, u"Total"_s, u"#0.0"_s } });
        QCOMPARE(m.columnCount(), 2);
        QVERIFY(m.FieldAt(0) == nullptr);
        QVERIFY(!m.data(m.index(0, 0)).isValid());
        // Row 0 is item 1: 10.5 with "#0.0" shows as "10,5".
        QCOMPARE(m.data(m.index(0, 1)).toString(), u"10,5"_s);
        QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), u"Editar"_s);
        cds.Close();
        // Closing the table leaves the model with no rows.
        QCOMPARE(m.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TstClientDataSet)
#include "tst_clientdataset.moc"
