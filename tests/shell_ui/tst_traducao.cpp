/*
 * Checks TTraducao::doAplicaPortugues, which switches the application's toolkit texts and locale
 * to Brazilian Portuguese. Qt runs the slots in declaration order, so beforeItIsEnglish must stay
 * first. It sees the untranslated state before any later test applies the translation, which then
 * stays in force for the rest of the process. The other tests look at standard button captions,
 * the message box, a line edit's context menu, and how numbers and dates are formatted and parsed.
 */
#include "Library.Traducao.h"

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TstTraducao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void beforeItIsEnglish()
    {
        QVERIFY(!TTraducao::IsAplicado());
        QMessageBox caixa(QMessageBox::Question, u"t"_s, u"m"_s, QMessageBox::Cancel);
        // Without the translation the toolkit's own English caption is still in place.
        QCOMPARE(caixa.button(QMessageBox::Cancel)->text(), u"Cancel"_s);
    }

    void toolkitTextsBecomePortuguese_data()
    {
        QTest::addColumn<int>("botao");
        QTest::addColumn<QString>("texto");
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << u"Cancelar"_s;
        QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << u"&Sim"_s;
        QTest::newRow("No") << int(QDialogButtonBox::No) << u"&Não"_s;
        QTest::newRow("Save") << int(QDialogButtonBox::Save) << u"Salvar"_s;
        QTest::newRow("Close") << int(QDialogButtonBox::Close) << u"Fechar"_s;
        QTest::newRow("Yes to All") << int(QDialogButtonBox::YesToAll) << u"Sim para Todos"_s;
        QTest::newRow("No to All") << int(QDialogButtonBox::NoToAll) << u"Não para Todos"_s;
    }

    void toolkitTextsBecomePortuguese()
    {
        QFETCH(int, botao);
        QFETCH(QString, texto);
        QVERIFY(TTraducao::doAplicaPortugues(*qApp));
        QVERIFY(TTraducao::doAplicaPortugues(*qApp)); // a second call changes nothing
        QDialogButtonBox caixa { QDialogButtonBox::StandardButtons(botao) };
        // The ampersand is stripped on both sides because where the mnemonic marker sits is not
        // what is being checked.
        QCOMPARE(caixa.button(QDialogButtonBox::StandardButton(botao))->text().remove(u'&'), texto.remove(u'&'));
    }

    void messageBoxAndContextMenu()
    {
        TTraducao::doAplicaPortugues(*qApp);
        QMessageBox caixa(QMessageBox::Question, u"t"_s, u"m"_s, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(caixa.button(QMessageBox::Cancel)->text(), u"Cancelar"_s);
        QLineEdit campo;
        std::unique_ptr<QMenu> menu(campo.createStandardContextMenu());
        QStringList textos;
        for (QAction *a : menu->actions())
            textos << a->text().remove(u'&').section(u'\t', 0, 0);
        QVERIFY2(textos.contains(u"Desfazer"_s), qPrintable(textos.join(u", "_s)));
        QVERIFY2(textos.contains(u"Colar"_s), qPrintable(textos.join(u", "_s)));
    }

    void brazilianNumbersAndDates()
    {
        TTraducao::doAplicaPortugues(*qApp);
        QCOMPARE(QLocale().toString(1234.56, 'f', 2), u"1.234,56"_s);
        // Parsing goes the other way: the dot groups thousands and the comma separates decimals.
        QCOMPARE(QLocale().toDouble(u"1.234,56"_s), 1234.56);
        QCOMPARE(QLocale().toString(QDate(2026, 3, 5), QLocale::ShortFormat), u"05/03/2026"_s);
        QDoubleSpinBox valor;
        valor.setDecimals(2);
        // The default maximum of 99.99 would clamp 1234.56, so it is raised.
        valor.setMaximum(1e9);
        valor.setGroupSeparatorShown(true);
        valor.setValue(1234.56);
        QCOMPARE(valor.text(), u"1.234,56"_s);
        QDateEdit data(QDate(2026, 12, 31));
        // Dates come out day first, as dd/MM/yyyy.
        QCOMPARE(data.text(), u"31/12/2026"_s);
    }
};

QTEST_MAIN(TstTraducao)
#include "tst_traducao.moc"
