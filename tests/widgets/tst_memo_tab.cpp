// Tab in a multi-line field moves to the next field; Ctrl+Tab types a tab, which reaches the row as
// a blank, as does a pasted one.
#include "ClientDataSet.h"
#include "DBControls.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

class TstMemoTab : public QObject
{
    Q_OBJECT

    void doPrepara(TClientDataSet &aCds)
    {
        aCds.AddFieldDef(u"OBSERVACAO"_s, ftMemo);
        aCds.CreateDataSet();
        // Loads one row whose memo holds "inicio"; every test edits that value.
        aCds.BeginLoad();
        aCds.LoadRecord({ u"inicio"_s });
        aCds.EndLoad();
    }

private Q_SLOTS:
    // Plain Tab moves forward and Shift+Tab moves back, leaving text and row untouched; Ctrl+Tab
    // types a tab, which the row gets as a blank, giving "inicio ".
    void tabVaiAoProximoCampo_data()
    {
        QTest::addColumn<int>("modificador");
        QTest::addColumn<bool>("segueProximo");
        QTest::addColumn<QString>("textoNaLinha");
        QTest::newRow("tab") << int(Qt::NoModifier) << true << u"inicio"_s;
        QTest::newRow("shift tab") << int(Qt::ShiftModifier) << false << u"inicio"_s;
        QTest::newRow("ctrl tab") << int(Qt::ControlModifier) << false << u"inicio "_s;
    }
    void tabVaiAoProximoCampo()
    {
        QFETCH(int, modificador);
        QFETCH(bool, segueProximo);
        QFETCH(QString, textoNaLinha);
        TClientDataSet cds;
        doPrepara(cds);
        QWidget janela;
        auto *layout = new QVBoxLayout(&janela);
        auto *anterior = new QLineEdit(&janela);
        auto *memo = new TDBMemo(&janela);
        auto *proximo = new QLineEdit(&janela);
        layout->addWidget(anterior);
        layout->addWidget(memo);
        layout->addWidget(proximo);
        memo->setDataSet(&cds);
        memo->setDataField(u"OBSERVACAO"_s);
        janela.show();
        QVERIFY(QTest::qWaitForWindowActive(&janela));
        memo->setFocus();
        // The cursor goes to the end so a typed tab lands after "inicio", giving "inicio\t".
        memo->moveCursor(QTextCursor::End);
        QTRY_VERIFY(memo->hasFocus());

        QTest::keyClick(memo, Qt::Key_Tab, Qt::KeyboardModifiers(modificador));
        if (modificador == int(Qt::ControlModifier)) {
            QVERIFY(memo->hasFocus());
            QCOMPARE(memo->toPlainText(), u"inicio\t"_s);
            // The Ctrl+Tab row is checked only after focus leaves the memo, which is when "inicio
            // " is expected to reach the field.
            proximo->setFocus();
            QTRY_VERIFY(proximo->hasFocus());
        } else {
            // Shift+Tab must land on the field before the memo.
            QTRY_VERIFY((segueProximo ? proximo : anterior)->hasFocus());
            QCOMPARE(memo->toPlainText(), u"inicio"_s);
        }
        QCOMPARE(cds.FieldByName(u"OBSERVACAO"_s).AsString(), textoNaLinha);
    }

    void tabColadoViraEspaco()
    {
        TClientDataSet cds;
        doPrepara(cds);
        TDBMemo memo;
        memo.setDataSet(&cds);
        memo.setDataField(u"OBSERVACAO"_s);
        memo.show();
        memo.moveCursor(QTextCursor::End);
        // The clipboard text starts with a tab and has one between columns, so it exercises
        // leading and inner tabs.
        QApplication::clipboard()->setText(u"\tcol1\tcol2"_s);
        memo.paste();
        QCOMPARE(memo.toPlainText(), u"inicio\tcol1\tcol2"_s);
        // The memo keeps both tabs, but after Post the row holds "inicio col1 col2", each tab
        // turned into one blank.
        cds.Post();
        QCOMPARE(cds.FieldByName(u"OBSERVACAO"_s).AsString(), u"inicio col1 col2"_s);
    }
};

QTEST_MAIN(TstMemoTab)
#include "tst_memo_tab.moc"
