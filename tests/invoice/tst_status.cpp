/*
 * Checks the two-way mapping between stored status letters and TStatusNfe. Each data row gives an
 * input letter, the ordinal doStatusNfe must return, and the letter doLetra must write back for
 * that status. A lower-case or space-padded letter maps to the same status as its upper-case
 * letter.
 */
#include "Nfe.Status.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TstStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void letras_data()
    {
        QTest::addColumn<QString>("letra");
        QTest::addColumn<int>("ordinal");
        QTest::addColumn<QString>("gravada");
        QTest::newRow("A") << u"A"_s << 1 << u"A"_s;
        QTest::newRow("E") << u"E"_s << 2 << u"E"_s;
        QTest::newRow("C") << u"C"_s << 3 << u"C"_s;
        QTest::newRow("T") << u"T"_s << 4 << u"T"_s;
        QTest::newRow("D") << u"D"_s << 5 << u"D"_s;
        QTest::newRow("P") << u"P"_s << 6 << u"P"_s;
        QTest::newRow("I") << u"I"_s << 7 << u"I"_s;
        QTest::newRow("R") << u"R"_s << 8 << u"R"_s;
        // Letters read from the database in lower case or padded by a CHAR column.
        QTest::newRow("lower case") << u"e"_s << 2 << u"E"_s;
        QTest::newRow("padded") << u"C "_s << 3 << u"C"_s;
        // An unknown letter, an empty string or two letters give ordinal 0, which doLetra writes
        // as an empty string.
        QTest::newRow("unknown") << u"X"_s << 0 << QString();
        QTest::newRow("empty") << QString() << 0 << QString();
        QTest::newRow("two letters") << u"AE"_s << 0 << QString();
    }
    void letras()
    {
        QFETCH(QString, letra);
        QFETCH(int, ordinal);
        QFETCH(QString, gravada);
        // Round trip: "C " becomes ordinal 3, and ordinal 3 is written back as "C", not "C ".
        const TStatusNfe status = THelperStatusNfe::doStatusNfe(letra);
        QCOMPARE(int(status), ordinal);
        QCOMPARE(THelperStatusNfe::doLetra(status), gravada);
    }
};

QTEST_GUILESS_MAIN(TstStatus)
#include "tst_status.moc"
