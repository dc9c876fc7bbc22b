/*
 * Checks that a TClientDataSet built from field definitions takes values in through Append, field
 * setters and Post, and stores each one typed for its column. The text a user would enter (a bare
 * number, a Brazilian-formatted amount, a day/month/year date) is converted by the field. The
 * table moves from dsBrowse to dsInsert and back as it is edited.
 */
#include "ClientDataSet.h"
#include "Quillon.Erro.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A small item table like the invoice screen's.
void criarItens(TClientDataSet &cds)
{
    cds.AddFieldDef(u"ITEM"_s, ftInteger);
    cds.AddFieldDef(u"DESCRICAO"_s, ftString, 120);
    cds.AddFieldDef(u"VL_TOTAL"_s, ftFloat);
    cds.AddFieldDef(u"DT_EMISSAO"_s, ftDate);
    cds.AddFieldDef(u"XML"_s, ftBlob);
    // CreateDataSet turns the definitions into an open, empty table in dsBrowse, which the first
    // comparisons of the test rely on.
    cds.CreateDataSet();
}

void carregar(TClientDataSet &cds, const QList<QVariantList> &linhas)
{
    cds.BeginLoad();
    for (const auto &l : linhas)
        cds.LoadRecord(l);
    cds.EndLoad();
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
        // The field name lookup ignores case ("item" finds ITEM), and the text "7" is stored as an
        // Int, not as a string.
        cds.FieldByName(u"item"_s).setAsString(u"7"_s);
        cds.FieldByName(u"DESCRICAO"_s).setValue(u"PARAFUSO"_s);
        // Dot is read as the thousands separator and comma as the decimal one, so "1.234,56"
        // becomes 1234.56; AsString gives it back as "1234,56" without grouping.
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
        // A blob column never assigned is still null after Post.
        QVERIFY(cds.FieldByName(u"XML"_s).IsNull());
    }
};

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstClientDataSet)
#include "tst_clientdataset.moc"
