/*
 * Drives the data-aware widgets and TDBGrid against in-memory TClientDataSet tables with real key
 * and mouse events. Each widget is bound with setDataSet and setDataField and shows the current
 * record. A user change puts the table in dsEdit. Typed text is held until the widget loses focus
 * or the table posts, and the widget shows the row again on Cancel or scrolling. criarNotas gives
 * three rows with nulls in different columns so each widget's empty case is reached, and
 * criarTransportadoras is a lookup list whose first row has a null key.
 */
#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Quillon.Erro.h"

#include <QApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A header row like the invoice list's.
void criarNotas(TClientDataSet &cds)
{
    cds.AddFieldDef(u"NUMERO"_s, ftInteger);
    // Size 10 becomes the MaxLength of an edit bound to this field.
    cds.AddFieldDef(u"NOME"_s, ftString, 10);
    cds.AddFieldDef(u"OBSERVACAO"_s, ftMemo);
    cds.AddFieldDef(u"CONSUMIDOR"_s, ftString, 1);
    cds.AddFieldDef(u"TIPO_NFE"_s, ftInteger);
    cds.AddFieldDef(u"ID_TRANSPORTADORA"_s, ftInteger);
    cds.AddFieldDef(u"VL_TOTAL_NF"_s, ftFloat);
    cds.AddFieldDef(u"DT_EMISSAO"_s, ftDate);
    cds.AddFieldDef(u"SITUACAO"_s, ftString, 1);
    cds.CreateDataSet();
    // Row 1 is complete. Row 2 has a null memo, carrier and date. Row 3 has a null consumer flag,
    // type and total. Tests step between them to hit each widget's null display.
    cds.BeginLoad();
    cds.LoadRecord({ 1, u"ACME"_s, u"linha 1"_s, u"S"_s, 1, 2, 1234.56, QDate(2024, 3, 5), u"A"_s });
    cds.LoadRecord({ 2, u"BETA"_s, QVariant(), u"N"_s, 0, QVariant(), 10.0, QVariant(), u"C"_s });
    cds.LoadRecord({ 3, u"GAMA"_s, QVariant(), QVariant(), QVariant(), 1, QVariant(), QDate(2024, 1, 2), u"E"_s });
    cds.EndLoad();
}

void criarTransportadoras(TClientDataSet &cds)
{
    cds.AddFieldDef(u"ID_TRANSPORTADORA"_s, ftInteger);
    cds.AddFieldDef(u"RAZAO_SOCIAL"_s, ftString, 60);
    cds.CreateDataSet();
    cds.BeginLoad();
    // The null key lets a null carrier in the notes show "NENHUMA", and picking "NENHUMA" stores
    // null.
    cds.LoadRecord({ QVariant(), u"NENHUMA"_s });
    cds.LoadRecord({ 1, u"TRANSPORTES UM"_s });
    cds.LoadRecord({ 2, u"RODOVIÁRIO DOIS"_s });
    cds.EndLoad();
}

void salvarCaptura(QWidget &w, const QString &nome)
{
    // Screenshots are written only when QUILLON_CAPTURAS names a folder; otherwise nothing is
    // saved.
    const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS");
    if (!pasta.isEmpty())
        w.grab().save(pasta + u'/' + nome + u".png"_s);
}

} // namespace

class TstDBWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typingEntersEditAndPostTakesTheText()
    {
        TClientDataSet cds;
        criarNotas(cds);
        QWidget janela;
        auto *edit = new TDBEdit(&janela);
        // A second widget to move focus to, for the case where leaving the edit writes its text.
        auto *outro = new QLineEdit(&janela);
        outro->move(0, 40);
        edit->setDataSet(&cds);
        edit->setDataField(u"NOME"_s);
        // Upper case turns the typed "nova" into "NOVA".
        edit->setCharCase(ecUpperCase);
        janela.show();
        QVERIFY(QTest::qWaitForWindowExposed(&janela));
        QCOMPARE(edit->text(), u"ACME"_s);
        QCOMPARE(edit->MaxLength(), 10); // from the field's size

        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, u"nova"_s);
        // The first key puts the table into dsEdit.
        QCOMPARE(cds.State(), dsEdit);
        QCOMPARE(edit->text(), u"NOVA"_s);
        // Not written until the widget is left or the table posts.
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"ACME"_s);
        cds.Post();
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"NOVA"_s);
        QCOMPARE(cds.FieldByName(u"NOME"_s).NewValue(), std::optional<QVariant>(u"NOVA"_s));

        // Leaving the widget writes too.
        edit->setFocus();
        QTest::keyClicks(edit, u"s"_s);
        // Leaving writes "NOVAS" into the row but does not post: the state stays dsEdit.
        outro->setFocus();
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"NOVAS"_s);
        QCOMPARE(cds.State(), dsEdit);

        // Scrolling posts and shows the next record.
        cds.Next();
        QCOMPARE(edit->text(), u"BETA"_s);
        cds.Prior();
        // The pending edit was posted by Next, so going back shows "NOVAS".
        QCOMPARE(edit->text(), u"NOVAS"_s);
    }

    void lengthLimitsTypingOnly()
    {
        TClientDataSet cds;
        criarNotas(cds);
        TDBEdit edit;
        edit.setDataSet(&cds);
        edit.setDataField(u"NOME"_s);
        // The explicit limit 6 replaces the field's 10, so "ACME" plus "123" stops at "ACME12".
        edit.setMaxLength(6);
        edit.show();
        edit.setFocus();
        edit.end(false);
        QTest::keyClicks(&edit, u"123"_s);
        QCOMPARE(edit.text(), u"ACME12"_s);
        cds.Post();
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"ACME12"_s);

        // A longer value set by the program is shown and kept whole.
        cds.Edit();
        cds.FieldByName(u"NOME"_s).setAsString(u"0123456789"_s);
        // A 10-character value set by code is shown whole even with a limit of 6. A typed "X" is
        // refused, while Backspace still works, leaving 9 characters.
        QCOMPARE(edit.text(), u"0123456789"_s);
        edit.end(false);
        QTest::keyClicks(&edit, u"X"_s);
        QCOMPARE(edit.text(), u"0123456789"_s);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        cds.Post();
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"012345678"_s);

        // Without a table: a plain input with char case and limit, as the search boxes use.
        TDBEdit pesquisa;
        pesquisa.setCharCase(ecUpperCase);
        pesquisa.setMaxLength(5);
        pesquisa.show();
        QVERIFY(!pesquisa.isReadOnly());
        QTest::keyClicks(&pesquisa, u"jose da silva"_s);
        // "jose da silva" is cut to five characters, the blank included.
        QCOMPARE(pesquisa.text(), u"JOSE "_s);
        pesquisa.clear();
        pesquisa.insert(u"ação"_s);
        // Inserted text also goes through the case rule, accented letters included.
        QCOMPARE(pesquisa.text(), u"AÇÃO"_s);

        TDBMemo memo;
        memo.setCharCase(ecUpperCase);
        memo.setDataSet(&cds);
        memo.setDataField(u"OBSERVACAO"_s);
        memo.show();
        memo.setFocus();
        memo.moveCursor(QTextCursor::End);
        QTest::keyClicks(&memo, u" ok"_s);
        cds.Post();
        // Upper case reaches the whole memo text written to the field, so the stored "linha 1"
        // comes back as "LINHA 1".
        QCOMPARE(cds.FieldByName(u"OBSERVACAO"_s).AsString(), u"LINHA 1 OK"_s);
    }

    void cancelAndEscapeRestoreTheText()
    {
        TClientDataSet cds;
        criarNotas(cds);
        TDBEdit edit;
        edit.setDataSet(&cds);
        edit.setDataField(u"NOME"_s);
        edit.show();
        edit.setFocus();
        edit.selectAll();
        QTest::keyClicks(&edit, u"Outro"_s);
        QCOMPARE(edit.text(), u"Outro"_s);
        // Cancel drops the typed text and shows the stored value again.
        cds.Cancel();
        QCOMPARE(edit.text(), u"ACME"_s);
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"ACME"_s);

        QTest::keyClicks(&edit, u"Z"_s);
        QVERIFY(edit.DataLink().IsModified());
        // Escape puts the field's value back in the widget; the typed "Z" was never written, so
        // the post keeps "ACME".
        QTest::keyClick(&edit, Qt::Key_Escape);
        QCOMPARE(edit.text(), u"ACME"_s);
        cds.Post();
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"ACME"_s);
    }

    void readOnlyFieldRefusesTyping()
    {
        TClientDataSet cds;
        criarNotas(cds);
        // A read-only field makes the bound widget read-only, and typing does not enter dsEdit.
        cds.FieldByName(u"NOME"_s).setReadOnly(true);
        TDBEdit edit;
        edit.setDataSet(&cds);
        edit.setDataField(u"NOME"_s);
        edit.show();
        QVERIFY(edit.isReadOnly());
        QTest::keyClicks(&edit, u"x"_s);
        QCOMPARE(cds.State(), dsBrowse);
        QCOMPARE(edit.text(), u"ACME"_s);

        // An unbound or closed table leaves the widget read-only and empty.
        cds.Close();
        QVERIFY(edit.isReadOnly());
        QCOMPARE(edit.text(), QString());
    }

    // What a form asks before it saves: the widgets still being typed in write into the row, and
    // the row is not posted (the save decides that).
    void formAsksWidgetsToWriteWithoutPosting()
    {
        TClientDataSet cds;
        criarNotas(cds);
        QWidget janela;
        auto *edit = new TDBEdit(&janela);
        auto *memo = new TDBMemo(&janela);
        memo->move(0, 40);
        edit->setDataSet(&cds);
        edit->setDataField(u"NOME"_s);
        memo->setDataSet(&cds);
        memo->setDataField(u"OBSERVACAO"_s);
        janela.show();
        QVERIFY(QTest::qWaitForWindowExposed(&janela));
        cds.Append();
        edit->setFocus();
        QTest::keyClicks(edit, u"DELTA"_s);
        memo->setFocus();
        QTest::keyClicks(memo, u"nota"_s);
        // Text typed in the memo, which still has focus, is not in the row yet.
        QCOMPARE(cds.FieldByName(u"OBSERVACAO"_s).AsString(), QString());
        // Writes every widget's pending text into the row without posting, so the state stays
        // dsInsert.
        cds.doAtualizaRegistro();
        QCOMPARE(cds.State(), dsInsert);
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"DELTA"_s);
        QCOMPARE(cds.FieldByName(u"OBSERVACAO"_s).AsString(), u"nota"_s);
        // The appended row is not counted while it is being inserted, and Cancel discards it, so
        // the count stays 3.
        QCOMPARE(cds.RecordCount(), 3);
        cds.Cancel();
        QCOMPARE(cds.RecordCount(), 3);
    }

    void memoEdits()
    {
        TClientDataSet cds;
        criarNotas(cds);
        TDBMemo memo;
        memo.setDataSet(&cds);
        memo.setDataField(u"OBSERVACAO"_s);
        memo.show();
        QCOMPARE(memo.toPlainText(), u"linha 1"_s);
        memo.setFocus();
        memo.moveCursor(QTextCursor::End);
        // Return adds a line break, stored as "\n".
        QTest::keyClick(&memo, Qt::Key_Return);
        QTest::keyClicks(&memo, u"linha 2"_s);
        QCOMPARE(cds.State(), dsEdit);
        cds.Post();
        QCOMPARE(cds.FieldByName(u"OBSERVACAO"_s).AsString(), u"linha 1\nlinha 2"_s);
        cds.Next();
        // Row 2's memo is null, so the widget shows empty text.
        QCOMPARE(memo.toPlainText(), QString());
    }

    void checkBoxValues_data()
    {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("marcado");
        QTest::addColumn<QString>("desmarcado");
        QTest::addColumn<QVariant>("inicial");
        QTest::addColumn<QVariant>("depois");
        // Each row sets the field to "inicial", checks the box, clicks once and expects "depois".
        // A null counts as unchecked and a click stores the checked value; on the integer TIPO_NFE
        // the 1 comes back as an int.
        QTest::newRow("S/N") << u"CONSUMIDOR"_s << u"S"_s << u"N"_s << QVariant(u"S"_s) << QVariant(u"N"_s);
        QTest::newRow("T/F") << u"CONSUMIDOR"_s << u"T"_s << u"F"_s << QVariant(u"F"_s) << QVariant(u"T"_s);
        QTest::newRow("1/0") << u"TIPO_NFE"_s << u"1"_s << u"0"_s << QVariant(1) << QVariant(0);
        QTest::newRow("nulo desmarcado") << u"TIPO_NFE"_s << u"1"_s << u"0"_s << QVariant() << QVariant(1);
    }

    void checkBoxValues()
    {
        QFETCH(QString, campo);
        QFETCH(QString, marcado);
        QFETCH(QString, desmarcado);
        QFETCH(QVariant, inicial);
        QFETCH(QVariant, depois);
        TClientDataSet cds;
        criarNotas(cds);
        cds.Edit();
        cds.FieldByName(campo).setValue(inicial);
        cds.Post();
        TDBCheckBox caixa(u"Consumidor Final"_s);
        caixa.setValueChecked(marcado);
        caixa.setValueUnchecked(desmarcado);
        caixa.setDataSet(&cds);
        caixa.setDataField(campo);
        caixa.show();
        // Checked exactly when the value is not null and its text equals the checked value.
        QCOMPARE(caixa.isChecked(), !inicial.isNull() && inicial.toString() == marcado);
        // A click toggles the box and writes the other value, entering dsEdit.
        QTest::mouseClick(&caixa, Qt::LeftButton, {}, caixa.rect().center());
        QCOMPARE(cds.State(), dsEdit);
        QCOMPARE(cds.FieldByName(campo).Value(), depois);
        cds.Cancel();
        // Cancel restores the original value and the box follows it.
        QCOMPARE(caixa.isChecked(), !inicial.isNull() && inicial.toString() == marcado);
    }

    void refusedChoiceRestoresTheWidget()
    {
        TClientDataSet cds;
        criarNotas(cds);
        // Refuses the value 0 ("Entrada"); row 1 holds 1.
        cds.FieldByName(u"TIPO_NFE"_s).OnValidate = [](TField &, const QVariant &v) {
            if (v.toInt() == 0)
                throw EQuillon(u"Entrada não permitida aqui"_s);
        };
        TDBRadioGroup grupo(u"Tipo"_s);
        grupo.setItems({ u"Entrada"_s, u"Saída"_s });
        grupo.setValues({ u"0"_s, u"1"_s });
        grupo.setDataSet(&cds);
        grupo.setDataField(u"TIPO_NFE"_s);
        grupo.show();
        auto botoes = grupo.findChildren<QAbstractButton *>();
        QTest::mouseClick(botoes.at(0), Qt::LeftButton, {}, QPoint(5, botoes.at(0)->height() / 2));
        QCOMPARE(cds.FieldByName(u"TIPO_NFE"_s).AsInteger(), 1);
        QCOMPARE(grupo.ItemIndex(), 1);
        // The refused click leaves the field at 1, puts the group back on index 1 and shows the
        // validation text as its tooltip.
        QCOMPARE(grupo.toolTip(), u"Entrada não permitida aqui"_s);
    }

    void radioGroupValues()
    {
        TClientDataSet cds;
        criarNotas(cds);
        TDBRadioGroup grupo(u"Tipo"_s);
        grupo.setItems({ u"Entrada"_s, u"Saída"_s });
        grupo.setValues({ u"0"_s, u"1"_s });
        grupo.setDataSet(&cds);
        grupo.setDataField(u"TIPO_NFE"_s);
        grupo.show();
        // Row 1 holds 1, row 2 holds 0, and row 3 holds null, which selects no item (-1).
        QCOMPARE(grupo.ItemIndex(), 1);
        cds.Next();
        QCOMPARE(grupo.ItemIndex(), 0);
        cds.Next(); // null: no item
        QCOMPARE(grupo.ItemIndex(), -1);
        auto botoes = grupo.findChildren<QAbstractButton *>();
        QCOMPARE(botoes.size(), 2);
        // Clicking the second button writes its value 1 and enters dsEdit; Cancel takes the group
        // back to -1.
        QTest::mouseClick(botoes.at(1), Qt::LeftButton, {}, QPoint(5, botoes.at(1)->height() / 2));
        QCOMPARE(cds.State(), dsEdit);
        QCOMPARE(cds.FieldByName(u"TIPO_NFE"_s).AsInteger(), 1);
        cds.Cancel();
        QCOMPARE(grupo.ItemIndex(), -1);
    }

    void lookupComboShowsListAndStoresKey()
    {
        TClientDataSet cds;
        criarNotas(cds);
        TClientDataSet lista;
        criarTransportadoras(lista);
        TDBLookupComboBox combo;
        combo.setListSource(&lista);
        combo.setKeyField(u"ID_TRANSPORTADORA"_s);
        combo.setListField(u"RAZAO_SOCIAL"_s);
        combo.setDataSet(&cds);
        combo.setDataField(u"ID_TRANSPORTADORA"_s);
        combo.show();
        // Three items, one per list row, including the null-key row.
        QCOMPARE(combo.count(), 3);
        // Row 1's carrier key 2 shows its name.
        QCOMPARE(combo.currentText(), u"RODOVIÁRIO DOIS"_s);
        cds.Next(); // null key: the "NENHUMA" row
        QCOMPARE(combo.currentText(), u"NENHUMA"_s);
        cds.Next();
        QCOMPARE(combo.currentText(), u"TRANSPORTES UM"_s);

        QSignalSpy escolha(&combo, &TDBLookupComboBox::keyValueChanged);
        combo.setFocus();
        // From "TRANSPORTES UM" up to index 0; keyValueChanged fires once.
        QTest::keyClick(&combo, Qt::Key_Up); // to "NENHUMA", which stores null
        QCOMPARE(cds.State(), dsEdit);
        QVERIFY(cds.FieldByName(u"ID_TRANSPORTADORA"_s).IsNull());
        QCOMPARE(escolha.count(), 1);
        // End selects the last item, key 2.
        QTest::keyClick(&combo, Qt::Key_End);
        QCOMPARE(cds.FieldByName(u"ID_TRANSPORTADORA"_s).AsInteger(), 2);
        cds.Cancel();
        // Cancel brings back row 3's key 1.
        QCOMPARE(combo.currentText(), u"TRANSPORTES UM"_s);

        // The list follows its table; a key not in the list shows nothing.
        lista.Last();
        // Deleting the key-2 row drops the list to two items, so row 1's key 2 no longer matches
        // any item.
        lista.Delete();
        QCOMPARE(combo.count(), 2);
        cds.First();
        QCOMPARE(combo.currentIndex(), -1);

        // Two list fields show code and description.
        TDBLookupComboBox livre;
        livre.setListSource(&lista);
        livre.setKeyField(u"ID_TRANSPORTADORA"_s);
        // Several list fields are joined with " - ". Item 1 is used because item 0 is the null-key
        // row.
        livre.setListField(u"ID_TRANSPORTADORA;RAZAO_SOCIAL"_s);
        QCOMPARE(livre.itemText(1), u"1 - TRANSPORTES UM"_s);
        livre.setKeyValue(1);
        QCOMPARE(livre.KeyValue().toInt(), 1);
    }

    void numericEditBrazilianFormat()
    {
        TClientDataSet cds;
        criarNotas(cds);
        QWidget janela;
        auto *num = new TDBNumericEdit(&janela);
        auto *outro = new QLineEdit(&janela);
        outro->move(0, 40);
        num->setDataSet(&cds);
        num->setDataField(u"VL_TOTAL_NF"_s);
        // The display format applies only without focus: 1234.56 shows as "R$ 1.234,56", and with
        // focus the plain "1234,56" is shown for editing.
        num->setDisplayFormat(u"R$ ##,##0.00"_s);
        janela.show();
        QVERIFY(QTest::qWaitForWindowExposed(&janela));
        outro->setFocus();
        QCOMPARE(num->text(), u"R$ 1.234,56"_s);
        num->setFocus();
        QCOMPARE(num->text(), u"1234,56"_s);
        num->selectAll();
        QTest::keyClicks(num, u"2.500,5"_s);
        outro->setFocus();
        // "2.500,5" is read with Brazilian separators as 2500.5 when focus leaves, then shown as
        // "R$ 2.500,50".
        QCOMPARE(cds.FieldByName(u"VL_TOTAL_NF"_s).AsFloat(), 2500.5);
        QCOMPARE(num->text(), u"R$ 2.500,50"_s);

        // Letters are not taken; a text that is still not a number (a lone minus) leaves the
        // field as it was, says why, and stops a post.
        num->setFocus();
        num->selectAll();
        QTest::keyClicks(num, u"7a,b5"_s);
        // Letters are dropped as they are typed, so "7a,b5" becomes "7,5".
        QCOMPARE(num->text(), u"7,5"_s);
        num->selectAll();
        QTest::keyClicks(num, u"-"_s);
        outro->setFocus();
        QCOMPARE(cds.FieldByName(u"VL_TOTAL_NF"_s).AsFloat(), 2500.5);
        QVERIFY(num->toolTip().contains(u"'-'"_s));
        QVERIFY_THROWS_EXCEPTION(EQuillon, cds.Post());
        num->setFocus();
        num->selectAll();
        // Clearing the text writes null, after which the post succeeds and the tooltip is cleared.
        QTest::keyClick(num, Qt::Key_Delete);
        outro->setFocus();
        QVERIFY(cds.FieldByName(u"VL_TOTAL_NF"_s).IsNull());
        cds.Post();
        QCOMPARE(num->text(), QString());
        QVERIFY(num->toolTip().isEmpty());
    }

    void dateEdit()
    {
        TClientDataSet cds;
        criarNotas(cds);
        TDBDateEdit data;
        data.setDataSet(&cds);
        data.setDataField(u"DT_EMISSAO"_s);
        data.show();
        // Dates are shown as day/month/year.
        QCOMPARE(data.text(), u"05/03/2024"_s);
        cds.Next();
        QVERIFY(data.IsEmpty());
        QCOMPARE(data.text().trimmed(), QString());
        cds.Prior();
        data.setFocus();
        data.setCurrentSection(QDateTimeEdit::DaySection);
        // Up on the day section turns 5 into 6 and enters dsEdit.
        QTest::keyClick(&data, Qt::Key_Up);
        QCOMPARE(cds.State(), dsEdit);
        cds.Post();
        QCOMPARE(cds.FieldByName(u"DT_EMISSAO"_s).AsDate(), QDate(2024, 3, 6));
        data.selectAll();
        // Select all plus Delete empties the editor, and the field is then posted as null.
        QTest::keyClick(&data, Qt::Key_Delete);
        QVERIFY(data.IsEmpty());
        cds.Post();
        QVERIFY(cds.FieldByName(u"DT_EMISSAO"_s).IsNull());
    }

    void gridFollowsTableAndReportsButtons()
    {
        TClientDataSet cds;
        criarNotas(cds);
        TDBGrid grade;
        // The two button columns come first, so data columns start at index 2: NUMERO is 2 and
        // VL_TOTAL_NF is 4.
        grade.AddButtonColumn(u"Editar"_s, u"Editar"_s, grade.style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        grade.AddButtonColumn(u"Excluir"_s, u"Excluir"_s, grade.style()->standardIcon(QStyle::SP_TrashIcon));
        // The format "000000" pads 1 to "000001".
        grade.AddColumn(u"NUMERO"_s, u"Número"_s, u"000000"_s, 80);
        grade.AddColumn(u"NOME"_s, u"Cliente"_s, QString(), 160);
        grade.AddColumn(u"VL_TOTAL_NF"_s, u"Total NF-e"_s, u"R$ ##,##0.00"_s, 120);
        grade.AddColumn(u"DT_EMISSAO"_s, u"Emissão"_s, QString(), 100);
        // Styling reads each row with RecordValue by row index, not from the current record; row 2
        // (SITUACAO "C") gets red text.
        grade.OnRowStyle = [&cds](int linha, TCellStyle &e) {
            if (cds.RecordValue(linha, cds.FieldByName(u"SITUACAO"_s).Index()).toString() == u"C"_s)
                e.TextColor = QColor(Qt::red);
        };
        // Only row 0's total (1234.56) is over 1000, so only that cell gets the yellow background.
        grade.OnCellStyle = [&cds](int linha, int coluna, TCellStyle &e) {
            if (coluna == 4 && cds.RecordValue(linha, cds.FieldByName(u"VL_TOTAL_NF"_s).Index()).toDouble() > 1000)
                e.Background = QColor(u"#FFF3B0"_s);
        };
        grade.setDataSet(&cds);
        grade.resize(720, 220);
        grade.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grade));
        QCOMPARE(grade.model()->columnCount(), 6);
        QCOMPARE(grade.model()->headerData(0, Qt::Horizontal).toString(), u"Editar"_s);
        QCOMPARE(grade.model()->data(grade.model()->index(0, 2)).toString(), u"000001"_s);
        QCOMPARE(grade.model()->data(grade.model()->index(0, 4)).toString(), u"R$ 1.234,56"_s);
        QCOMPARE(grade.currentIndex().row(), 0);

        cds.Last();
        QCOMPARE(grade.currentIndex().row(), 2);
        // Choosing a row in the grid moves the table.
        QTest::mouseClick(grade.viewport(), Qt::LeftButton, {}, grade.visualRect(grade.model()->index(1, 3)).center());
        // Grid rows count from 0 and RecNo from 1, so grid row 1 is record 2.
        QCOMPARE(cds.RecNo(), 2);

        // A button click on another row moves the table there first.
        QSignalSpy botao(&grade, &TDBGrid::buttonClicked);
        QSignalSpy porNome(&grade, &TDBGrid::buttonColumnClicked);
        // Row 0, column 1 is the "Excluir" button: buttonClicked carries row 0 and column 1,
        // buttonColumnClicked its name, and the table moves to record 1.
        QTest::mouseClick(grade.viewport(), Qt::LeftButton, {}, grade.visualRect(grade.model()->index(0, 1)).center());
        QCOMPARE(botao.count(), 1);
        QCOMPARE(botao.at(0).at(0).toInt(), 0);
        QCOMPARE(botao.at(0).at(1).toInt(), 1);
        QCOMPARE(porNome.at(0).at(0).toString(), u"Excluir"_s);
        QCOMPARE(cds.RecNo(), 1);
        // A click on a data column is not a button.
        QTest::mouseClick(grade.viewport(), Qt::LeftButton, {}, grade.visualRect(grade.model()->index(2, 3)).center());
        QCOMPARE(botao.count(), 1);
        // A data cell on row 2 moves the table to record 3 without a button signal.
        QCOMPARE(cds.RecNo(), 3);

        // Cell style reaches the pixels: row 0's total cell is yellow, unselected.
        const QImage imagem = grade.viewport()->grab().toImage();
        const QRect celula = grade.visualRect(grade.model()->index(0, 4));
        // The current row is now 2, so row 0 is unselected and the sampled pixel shows the cell
        // background.
        QCOMPARE(QColor(imagem.pixel(celula.left() + 3, celula.top() + 3)).name(), u"#fff3b0"_s);
        salvarCaptura(grade, u"grade-dados"_s);

        // Deleting rows updates the grid; the empty text is drawn.
        QCOMPARE(grade.EmptyText(), u"Não existem registros"_s);
        const QImage comDados = grade.viewport()->grab().toImage();
        cds.EmptyDataSet();
        QCOMPARE(grade.model()->rowCount(), 0);
        const QImage vazia = grade.viewport()->grab().toImage();
        grade.setEmptyText(QString());
        const QImage semTexto = grade.viewport()->grab().toImage();
        // Three grabs: the empty grid differs from the filled one and from the empty one without
        // text, so the text is drawn.
        QVERIFY(vazia != semTexto);
        QVERIFY(vazia != comDados);
        // The text is put back so the saved capture shows it.
        grade.setEmptyText(u"Não existem registros"_s);
        salvarCaptura(grade, u"grade-vazia"_s);
    }

    void gridWithoutColumnsShowsVisibleFields()
    {
        TClientDataSet cds;
        criarNotas(cds);
        cds.FieldByName(u"OBSERVACAO"_s).setVisible(false);
        cds.FieldByName(u"NOME"_s).setDisplayLabel(u"Cliente"_s);
        TDBGrid grade;
        grade.setDataSet(&cds);
        grade.show();
        // Nine fields, minus the hidden OBSERVACAO, give 8 columns when no columns were added.
        QCOMPARE(grade.model()->columnCount(), 8);
        QCOMPARE(grade.model()->headerData(1, Qt::Horizontal).toString(), u"Cliente"_s);
        cds.FieldByName(u"SITUACAO"_s).setVisible(false);
        // Hiding a field while bound removes its column straight away.
        QCOMPARE(grade.model()->columnCount(), 7);
        cds.Last();
        QCOMPARE(grade.currentIndex().row(), 2);
        cds.Append();
        QCOMPARE(grade.model()->rowCount(), 4);
        // Append adds a fourth row and makes it current; Cancel removes it and the current row
        // returns to 2.
        QCOMPARE(grade.currentIndex().row(), 3);
        cds.Cancel();
        QCOMPARE(grade.model()->rowCount(), 3);
        QCOMPARE(grade.currentIndex().row(), 2);
    }

    void formWithEveryWidget()
    {
        TClientDataSet cds;
        criarNotas(cds);
        TClientDataSet lista;
        criarTransportadoras(lista);
        QWidget janela;
        auto *form = new QFormLayout(&janela);
        // Widgets are made without a parent; addRow places them in the window's layout.
        auto *nome = new TDBEdit;
        nome->setDataSet(&cds);
        nome->setDataField(u"NOME"_s);
        nome->setCharCase(ecUpperCase);
        form->addRow(u"Cliente"_s, nome);
        auto *total = new TDBNumericEdit;
        total->setDataSet(&cds);
        total->setDataField(u"VL_TOTAL_NF"_s);
        total->setDisplayFormat(u"R$ ##,##0.00"_s);
        form->addRow(u"Total NF-e"_s, total);
        auto *data = new TDBDateEdit;
        data->setDataSet(&cds);
        data->setDataField(u"DT_EMISSAO"_s);
        form->addRow(u"Emissão"_s, data);
        auto *tipo = new TDBRadioGroup(u"Tipo"_s);
        tipo->setItems({ u"Entrada"_s, u"Saída"_s });
        tipo->setValues({ u"0"_s, u"1"_s });
        tipo->setColumns(2);
        tipo->setDataSet(&cds);
        tipo->setDataField(u"TIPO_NFE"_s);
        form->addRow(tipo);
        auto *consumidor = new TDBCheckBox(u"Consumidor Final"_s);
        consumidor->setValueChecked(u"S"_s);
        consumidor->setValueUnchecked(u"N"_s);
        consumidor->setDataSet(&cds);
        consumidor->setDataField(u"CONSUMIDOR"_s);
        form->addRow(consumidor);
        auto *transp = new TDBLookupComboBox;
        transp->setListSource(&lista);
        transp->setKeyField(u"ID_TRANSPORTADORA"_s);
        transp->setListField(u"RAZAO_SOCIAL"_s);
        transp->setDataSet(&cds);
        transp->setDataField(u"ID_TRANSPORTADORA"_s);
        form->addRow(u"Transportadora"_s, transp);
        auto *obs = new TDBMemo;
        obs->setDataSet(&cds);
        obs->setDataField(u"OBSERVACAO"_s);
        form->addRow(u"Observação"_s, obs);
        janela.resize(420, 380);
        janela.show();
        QVERIFY(QTest::qWaitForWindowExposed(&janela));
        QCOMPARE(nome->text(), u"ACME"_s);
        QCOMPARE(total->text(), u"R$ 1.234,56"_s);
        QCOMPARE(data->text(), u"05/03/2024"_s);
        QCOMPARE(tipo->ItemIndex(), 1);
        QVERIFY(consumidor->isChecked());
        QCOMPARE(transp->currentText(), u"RODOVIÁRIO DOIS"_s);
        QCOMPARE(obs->toPlainText(), u"linha 1"_s);
        salvarCaptura(janela, u"formulario"_s);

        // One scroll refreshes them all.
        cds.Next();
        QCOMPARE(nome->text(), u"BETA"_s);
        QCOMPARE(total->text(), u"R$ 10,00"_s);
        QVERIFY(data->IsEmpty());
        QCOMPARE(tipo->ItemIndex(), 0);
        QVERIFY(!consumidor->isChecked());
        QCOMPARE(transp->currentText(), u"NENHUMA"_s);
        QCOMPARE(obs->toPlainText(), QString());
    }
};

// The widgets need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TstDBWidgets)
#include "tst_dbwidgets.moc"
