/*
 * Data-aware Qt widgets that show and edit one field of a TClientDataSet through a TFieldDataLink.
 * The link follows the dataset's signals and calls the widget's hooks: OnActiveChange sets enabled
 * or read-only, OnDataChange reloads the value. User changes mark the link Modified; UpdateRecord
 * then calls OnUpdateData to write the field on focus loss, editing finished, a click, or the
 * dataset's updateRecord signal before a post. The m_gravando flag stops refreshes during a write
 * or an edit start. A refused write shows a red border and tool tip; text inputs keep the typed
 * text, choice widgets return to the field's value.
 */
#include "DBControls.h"

#include "DisplayFormat.h"
#include "Quillon.Erro.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a widget shows when the user's text could not be written: the field keeps its value, the
// widget keeps the text, and the reason is in the tool tip until the text is fixed.
void marcarErro(QWidget *w, const QString &aMensagem)
{
    w->setStyleSheet(u"border: 1px solid #C0392B;"_s);
    w->setToolTip(aMensagem);
}

void limparErro(QWidget *w)
{
    // Only a widget showing an error gets a style sheet here, so a widget without one keeps its
    // tool tip.
    if (!w->styleSheet().isEmpty()) {
        w->setStyleSheet(QString());
        w->setToolTip(QString());
    }
}

// Writes a choice made with the mouse or the keyboard. A refused value (a handler's or the
// field's error) puts the widget back to the field and says why in the tool tip.
void gravarEscolha(QWidget *w, TFieldDataLink &aLink)
{
    // The mark comes first: UpdateRecord does nothing for an unmodified link.
    aLink.Modified();
    try {
        aLink.UpdateRecord();
        limparErro(w);
    } catch (const EQuillon &e) {
        // Reset drops the mark and reloads the widget from the field, so a refused choice does not
        // stay shown.
        aLink.Reset();
        marcarErro(w, e.mensagem());
    } catch (const std::exception &e) {
        aLink.Reset();
        marcarErro(w, QString::fromUtf8(e.what()));
    }
}

bool mesmaChave(const QVariant &a, const QVariant &b)
{
    // Two nulls match and a null never matches a value; otherwise the text forms are compared, so
    // an integer 5 and a string '5' are the same key.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.toString() == b.toString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TFieldDataLink

TFieldDataLink::TFieldDataLink(QObject *parent)
    : QObject(parent)
{ }

void TFieldDataLink::setDataSet(TClientDataSet *aDataSet)
{
    // Connections to the previous dataset are dropped first, so a link moved to another dataset is
    // no longer refreshed by the old one.
    for (const auto &c : std::as_const(m_conexoes))
        disconnect(c);
    m_conexoes.clear();
    m_dataSet = aDataSet;
    if (aDataSet) {
        m_conexoes << connect(aDataSet, &TClientDataSet::dataSetChanged, this, &TFieldDataLink::atualizar);
        m_conexoes << connect(aDataSet, &TClientDataSet::dataSetScrolled, this, &TFieldDataLink::atualizar);
        m_conexoes << connect(aDataSet, &TClientDataSet::recordChanged, this, &TFieldDataLink::aoMudarRegistro);
        m_conexoes << connect(aDataSet, &TClientDataSet::layoutChanged, this, &TFieldDataLink::atualizar);
        // A state change only reapplies the enabled or read-only state; the value is not reloaded.
        m_conexoes << connect(aDataSet, &TClientDataSet::stateChanged, this, [this](TDataSetState) {
            if (OnActiveChange)
                OnActiveChange();
        });
        // A post takes what is typed but not yet written; an error stops the post.
        m_conexoes << connect(aDataSet, &TClientDataSet::updateRecord, this, &TFieldDataLink::UpdateRecord);
        m_conexoes << connect(aDataSet, &QObject::destroyed, this, [this] {
            m_conexoes.clear();
            atualizar();
        });
    }
    // Refreshes at once, so binding or unbinding shows the new field's value, or nothing.
    atualizar();
}

void TFieldDataLink::setDataField(const QString &aCampo)
{
    m_campo = aCampo;
    atualizar();
}

TField *TFieldDataLink::Field() const
{
    // Null without a dataset, while it is closed, without a field name, or when FindField finds no
    // such field.
    if (!m_dataSet || !m_dataSet->Active() || m_campo.isEmpty())
        return nullptr;
    return m_dataSet->FindField(m_campo);
}

bool TFieldDataLink::CanModify() const
{
    const TField *f = Field();
    return f && !f->ReadOnly();
}

bool TFieldDataLink::Edit()
{
    if (!CanModify())
        return false;
    const TDataSetState e = m_dataSet->State();
    if (e == dsEdit || e == dsInsert)
        return true;
    // Entering edit refreshes every widget; this one already shows what the user typed.
    m_gravando = true;
    try {
        m_dataSet->Edit();
    } catch (const EQuillon &) {
        m_gravando = false;
        return false;
    }
    m_gravando = false;
    // Only EQuillon counts as a refusal from Edit; this state check also catches an Edit that
    // returned without switching state.
    const TDataSetState depois = m_dataSet->State();
    return depois == dsEdit || depois == dsInsert;
}

// Writes the pending user change. Without a field or write hook the mark is dropped unwritten;
// outside edit or insert the mark is dropped and the widget reloaded from the field.
void TFieldDataLink::UpdateRecord()
{
    if (!m_modificado)
        return;
    TField *f = Field();
    if (!f || !OnUpdateData) {
        m_modificado = false;
        return;
    }
    const TDataSetState e = m_dataSet->State();
    if (e != dsEdit && e != dsInsert) {
        m_modificado = false;
        atualizar();
        return;
    }
    // The flag keeps the signals raised by writing the field from reloading the widget mid-write.
    // On an exception the mark stays set, so the widget keeps its text and a later UpdateRecord or
    // post tries again.
    m_gravando = true;
    try {
        OnUpdateData();
    } catch (...) {
        m_gravando = false;
        throw;
    }
    m_gravando = false;
    m_modificado = false;
    // The field may hold the value differently from how it was typed (case, format).
    atualizar();
}

void TFieldDataLink::Reset()
{
    m_modificado = false;
    atualizar();
}

void TFieldDataLink::atualizar()
{
    // Skipped while a write or an edit start runs; otherwise any pending typing is discarded,
    // since the field's value replaces it.
    if (m_gravando)
        return;
    m_modificado = false;
    // Set while the hooks run, so a change signal the reload causes in a widget is not taken as
    // user input.
    m_atualizando = true;
    if (OnActiveChange)
        OnActiveChange();
    if (OnDataChange)
        OnDataChange();
    m_atualizando = false;
}

void TFieldDataLink::aoMudarRegistro(TField *aCampo)
{
    // A change of some other field is ignored; a null field stands for the whole record.
    if (aCampo && aCampo != Field())
        return;
    atualizar();
}

// ---------------------------------------------------------------------------------------------
// TDBEdit

TDBEdit::TDBEdit(QWidget *parent)
    : QLineEdit(parent)
{
    // The write hook goes through gravarCampo, which subclasses override to parse and convert.
    m_link.OnDataChange = [this] { mostrarCampo(); };
    m_link.OnActiveChange = [this] { aplicarEstado(); };
    m_link.OnUpdateData = [this] {
        if (TField *f = m_link.Field())
            gravarCampo(*f, text());
    };
    // textEdited is emitted only for the user's typing, not for setText, so reloading never marks
    // the link modified.
    connect(this, &QLineEdit::textEdited, this, &TDBEdit::aoEditar);
    // Enter or focus loss writes; an EQuillon keeps the text and shows the reason, other
    // exceptions are not caught here.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        try {
            m_link.UpdateRecord();
            limparErro(this);
        } catch (const EQuillon &e) {
            marcarErro(this, e.mensagem());
        }
    });
    aplicarEstado();
}

void TDBEdit::setCharCase(TEditCharCase a)
{
    m_charCase = a;
    mostrarCampo();
}

void TDBEdit::setMaxLength(int a)
{
    m_maxLength = a;
    aplicarEstado();
}

void TDBEdit::setReadOnlyControl(bool a)
{
    m_somenteLeitura = a;
    aplicarEstado();
}

int TDBEdit::MaxLength() const
{
    // An explicit limit wins; otherwise a non-blob string field's size is used, and 0 means no
    // limit.
    if (m_maxLength > 0)
        return m_maxLength;
    const TField *f = m_link.Field();
    if (f && IsStringType(f->DataType()) && !f->IsBlob() && f->Size() > 0)
        return f->Size();
    return 0;
}

void TDBEdit::aplicarEstado()
{
    // Without a table the widget is a plain input.
    QLineEdit::setReadOnly(m_somenteLeitura || (m_link.DataSet() && !m_link.CanModify()));
}

QString TDBEdit::textoExibicao(const TField &f) const
{
    return f.DisplayText();
}

QString TDBEdit::textoEdicao(const TField &f) const
{
    return f.AsString();
}

void TDBEdit::gravarCampo(TField &f, const QString &aTexto)
{
    f.setAsString(aTexto);
}

void TDBEdit::mostrarCampo()
{
    const TField *f = m_link.Field();
    QString t;
    // With focus the editing text is shown, without it the display text; the shown text becomes
    // the base for the length check in aoEditar.
    if (f)
        t = hasFocus() ? textoEdicao(*f) : textoExibicao(*f);
    if (t != text())
        setText(t);
    m_textoAnterior = t;
    limparErro(this);
}

void TDBEdit::aoEditar(const QString &aTexto)
{
    if (m_link.Refreshing())
        return;
    // A bound widget that cannot enter edit mode is put back to the field's value, undoing the
    // keystroke.
    if (m_link.DataSet() && !m_link.Edit()) {
        m_link.Reset();
        return;
    }
    QString novo = aTexto;
    int cursor = cursorPosition();
    // The limit stops typing; a longer value set by the program stays as it is.
    const int limite = MaxLength();
    // Example: limit 10, previous text of 10 characters, three characters pasted at cursor 5 give
    // 13 with the cursor at 8; permitido is 10, excesso 3, inicio 5, so the pasted characters go
    // and the cursor returns to 5. A result no longer than before, as from a deletion, is never
    // cut.
    if (limite > 0 && novo.size() > limite && novo.size() > m_textoAnterior.size()) {
        const int permitido = int(std::max<qsizetype>(limite, m_textoAnterior.size()));
        const int excesso = int(novo.size()) - permitido;
        const int inicio = std::max(0, cursor - excesso);
        novo.remove(inicio, excesso);
        cursor = inicio;
    }
    // The case rule applies to the whole text, so pasted lowercase becomes uppercase too.
    if (m_charCase != ecNormal)
        novo = m_charCase == ecUpperCase ? novo.toUpper() : novo.toLower();
    if (novo != aTexto) {
        setText(novo);
        setCursorPosition(cursor);
    }
    m_textoAnterior = novo;
    if (m_link.DataSet())
        m_link.Modified();
}

void TDBEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    // Entering the widget switches to the editing text unless there is pending typing, which would
    // be lost.
    if (!m_link.IsModified()) {
        if (const TField *f = m_link.Field()) {
            const QString t = textoEdicao(*f);
            if (t != text())
                setText(t);
        }
    }
}

void TDBEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // A refused write keeps the typed text and returns, so the display text does not replace it.
    try {
        m_link.UpdateRecord();
        limparErro(this);
    } catch (const EQuillon &ex) {
        marcarErro(this, ex.mensagem());
        return;
    }
    // After a write the mark is cleared, so the formatted display text is shown now that focus is
    // gone.
    if (!m_link.IsModified())
        mostrarCampo();
}

void TDBEdit::keyPressEvent(QKeyEvent *e)
{
    // Escape with pending typing restores the field's text and selects it; otherwise the key goes
    // to QLineEdit.
    if (e->key() == Qt::Key_Escape && m_link.IsModified()) {
        m_link.Reset();
        selectAll();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// TDBNumericEdit

TDBNumericEdit::TDBNumericEdit(QWidget *parent)
    : TDBEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Digits, thousands dots, one decimal comma and a leading minus; the formatted text shown
    // outside editing is set by the widget, not typed.
    setValidator(new QRegularExpressionValidator(QRegularExpression(u"-?[0-9.]*(,[0-9]*)?"_s), this));
}

void TDBNumericEdit::setDisplayFormat(const QString &a)
{
    m_formato = a;
    mostrarCampo();
}

QString TDBNumericEdit::textoExibicao(const TField &f) const
{
    if (f.IsNull())
        return QString();
    const QString formato = m_formato.isEmpty() ? f.DisplayFormat() : m_formato;
    // The widget's format wins over the field's; integer fields keep their type for formatting,
    // every other type is formatted as a float.
    return TDisplayFormat::FormatValue(f.Value(), IsIntegerType(f.DataType()) ? f.DataType() : ftFloat, formato);
}

QString TDBNumericEdit::textoEdicao(const TField &f) const
{
    if (f.IsNull())
        return QString();
    return TDisplayFormat::FloatToStr(f.AsFloat());
}

void TDBNumericEdit::gravarCampo(TField &f, const QString &aTexto)
{
    const QString t = aTexto.trimmed();
    // A blank entry clears the field instead of writing zero.
    if (t.isEmpty()) {
        f.Clear();
        return;
    }
    double v = 0;
    if (!TDisplayFormat::StrToFloat(t, v))
        throw EQuillon(u"'%1' não é um número válido para o campo %2."_s.arg(t, f.DisplayLabel()));
    // With m_casas of 2, 3.14159 becomes 314.159, rounds to 314 and is stored as 3.14; a negative
    // m_casas keeps every digit.
    if (m_casas >= 0) {
        const double escala = std::pow(10.0, m_casas);
        v = std::round(v * escala) / escala;
    }
    // Integer fields round half away from zero: 2.5 is stored as 3 and -2.5 as -3.
    if (IsIntegerType(f.DataType()))
        f.setAsLargeInt(qint64(std::llround(v)));
    else
        f.setAsFloat(v);
}

// ---------------------------------------------------------------------------------------------
// TDBMemo

TDBMemo::TDBMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    m_link.OnDataChange = [this] {
        const TField *f = m_link.Field();
        const QString t = f ? f->AsString() : QString();
        // Only a different text is set, so the cursor stays put when nothing changed.
        if (t != toPlainText())
            setPlainText(t);
    };
    m_link.OnActiveChange = [this] { setReadOnly(m_link.DataSet() && !m_link.CanModify()); };
    // A tab in a document field breaks the fixed-width layouts it is printed in: the row gets a blank.
    m_link.OnUpdateData = [this] {
        if (TField *f = m_link.Field())
            f->setAsString(toPlainText().replace(QLatin1Char('\t'), QLatin1Char(' ')));
    };
    // Tab goes to the next field, as in every other input of a form; Ctrl+Tab types a tab.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &TDBMemo::aoMudarTexto);
}

void TDBMemo::aoMudarTexto()
{
    // textChanged fires for reloads and for this method's own rewrite too; both are skipped.
    if (m_link.Refreshing() || m_ajustando)
        return;
    if (m_link.DataSet() && !m_link.Edit()) {
        m_link.Reset();
        return;
    }
    QString t = toPlainText();
    // Unlike TDBEdit, the excess is cut from the end, wherever it was typed.
    if (m_maxLength > 0 && t.size() > m_maxLength)
        t.truncate(m_maxLength);
    if (m_charCase != ecNormal)
        t = m_charCase == ecUpperCase ? t.toUpper() : t.toLower();
    if (t != toPlainText()) {
        // The cursor position is restored after setPlainText, clamped to the new length.
        const int posicao = std::min(int(t.size()), textCursor().position());
        m_ajustando = true;
        setPlainText(t);
        QTextCursor c = textCursor();
        c.setPosition(posicao);
        setTextCursor(c);
        m_ajustando = false;
    }
    if (m_link.DataSet())
        m_link.Modified();
}

void TDBMemo::focusOutEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusOutEvent(e);
    try {
        m_link.UpdateRecord();
        limparErro(this);
    } catch (const EQuillon &ex) {
        marcarErro(this, ex.mensagem());
    }
}

void TDBMemo::keyPressEvent(QKeyEvent *e)
{
    // Ctrl+Tab types a tab in an editable memo; the tab becomes a blank when written.
    if (e->key() == Qt::Key_Tab && e->modifiers() == Qt::ControlModifier) {
        if (!isReadOnly())
            insertPlainText(u"\t"_s);
        e->accept();
        return;
    }
    // Escape drops pending typing and reloads the field; otherwise the key goes to the memo.
    if (e->key() == Qt::Key_Escape && m_link.IsModified()) {
        m_link.Reset();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// TDBCheckBox

TDBCheckBox::TDBCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    iniciar();
}

TDBCheckBox::TDBCheckBox(const QString &aTexto, QWidget *parent)
    : QCheckBox(aTexto, parent)
{
    iniciar();
}

void TDBCheckBox::iniciar()
{
    m_link.OnDataChange = [this] {
        const TField *f = m_link.Field();
        bool marcado = false;
        // Boolean fields are read as such; any other field checks the box when its trimmed text
        // matches an entry of the checked list, case ignored. A null field shows unchecked.
        if (f && !f->IsNull())
            marcado = f->DataType() == ftBoolean ? f->AsBoolean() : ehValor(m_marcado, *f);
        const QSignalBlocker bloqueio(this);
        setChecked(marcado);
    };
    m_link.OnActiveChange = [this] { setEnabled(m_link.CanModify()); };
    m_link.OnUpdateData = [this] {
        TField *f = m_link.Field();
        if (!f)
            return;
        if (f->DataType() == ftBoolean) {
            f->setAsBoolean(isChecked());
            return;
        }
        // The first entry of the list is written: with 'S;SIM;1' as the checked values, checking
        // writes 'S'.
        const QString lista = isChecked() ? m_marcado : m_desmarcado;
        f->setAsString(lista.section(u';', 0, 0));
    };
    connect(this, &QCheckBox::clicked, this, &TDBCheckBox::aoClicar);
    setEnabled(false);
}

void TDBCheckBox::setValueChecked(const QString &a)
{
    m_marcado = a;
    // Reloads so the box reflects the field under the new list.
    m_link.Reset();
}

void TDBCheckBox::setValueUnchecked(const QString &a)
{
    m_desmarcado = a;
    m_link.Reset();
}

bool TDBCheckBox::ehValor(const QString &aLista, const TField &f) const
{
    const QString atual = f.AsString().trimmed();
    for (const QString &v : aLista.split(u';')) {
        if (atual.compare(v.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TDBCheckBox::aoClicar(bool)
{
    // A box that cannot enter edit mode is put back to the field's value.
    if (!m_link.Edit()) {
        m_link.Reset();
        return;
    }
    gravarEscolha(this, m_link);
}

// ---------------------------------------------------------------------------------------------
// TDBRadioGroup

TDBRadioGroup::TDBRadioGroup(QWidget *parent)
    : QGroupBox(parent)
{
    iniciar();
}

TDBRadioGroup::TDBRadioGroup(const QString &aTitulo, QWidget *parent)
    : QGroupBox(aTitulo, parent)
{
    iniciar();
}

void TDBRadioGroup::iniciar()
{
    m_grupo = new QButtonGroup(this);
    m_layout = new QGridLayout(this);
    m_link.OnDataChange = [this] { mostrar(); };
    m_link.OnActiveChange = [this] {
        for (auto *b : m_grupo->buttons())
            b->setEnabled(m_link.CanModify());
    };
    m_link.OnUpdateData = [this] {
        TField *f = m_link.Field();
        const int i = m_grupo->checkedId();
        if (!f)
            return;
        // No checked button clears the field.
        if (i < 0)
            f->Clear();
        else
            f->setAsString(valorDe(i));
    };
    connect(m_grupo, &QButtonGroup::idClicked, this, &TDBRadioGroup::aoClicar);
}

void TDBRadioGroup::setItems(const QStringList &aItens)
{
    m_itens = aItens;
    recriar();
}

void TDBRadioGroup::setValues(const QStringList &aValores)
{
    m_valores = aValores;
    mostrar();
}

void TDBRadioGroup::setColumns(int a)
{
    m_colunas = std::max(1, a);
    recriar();
}

void TDBRadioGroup::recriar()
{
    // Old buttons are removed and deleted before the new ones are made, so ids run from 0 and
    // match the item indexes.
    for (auto *b : m_grupo->buttons()) {
        m_grupo->removeButton(b);
        delete b;
    }
    // Rows are the item count divided by columns, rounded up: 5 items in 2 columns give 3 rows,
    // and item 3 goes to row 0, column 1.
    const int linhas = int((m_itens.size() + m_colunas - 1) / m_colunas);
    for (int i = 0; i < int(m_itens.size()); ++i) {
        auto *b = new QRadioButton(m_itens.at(i), this);
        m_grupo->addButton(b, i);
        // Filled column by column, like the captions are read.
        m_layout->addWidget(b, linhas > 0 ? i % linhas : 0, linhas > 0 ? i / linhas : 0);
        b->setEnabled(m_link.CanModify());
    }
    mostrar();
}

QString TDBRadioGroup::valorDe(int aIndice) const
{
    // The value list wins where it has an entry; past its end the caption is the value. With items
    // 'Sim', 'Não' and values 'S', index 1 gives 'Não'.
    if (aIndice >= 0 && aIndice < int(m_valores.size()))
        return m_valores.at(aIndice);
    return aIndice >= 0 && aIndice < int(m_itens.size()) ? m_itens.at(aIndice) : QString();
}

int TDBRadioGroup::ItemIndex() const
{
    return m_grupo->checkedId();
}

void TDBRadioGroup::setItemIndex(int a)
{
    // Out-of-range indexes and a refused edit are ignored; unlike a click, an error from the write
    // reaches the caller.
    if (a < 0 || a >= int(m_itens.size()))
        return;
    if (!m_link.Edit())
        return;
    m_grupo->button(a)->setChecked(true);
    m_link.Modified();
    m_link.UpdateRecord();
}

void TDBRadioGroup::mostrar()
{
    const TField *f = m_link.Field();
    int indice = -1;
    if (f && !f->IsNull()) {
        const QString atual = f->AsString();
        // The first item whose value matches the field's text, case ignored, is checked.
        for (int i = 0; i < int(m_itens.size()); ++i) {
            if (valorDe(i).compare(atual, Qt::CaseInsensitive) == 0) {
                indice = i;
                break;
            }
        }
    }
    if (indice >= 0) {
        m_grupo->button(indice)->setChecked(true);
    } else if (auto *marcado = m_grupo->checkedButton()) {
        // No item for the value: none checked.
        m_grupo->setExclusive(false);
        // An exclusive group does not let its checked button be unchecked, hence the switch around
        // it.
        marcado->setChecked(false);
        m_grupo->setExclusive(true);
    }
    // Emitted on every reload, with -1 when no item matches.
    Q_EMIT itemIndexChanged(indice);
}

void TDBRadioGroup::aoClicar(int aIndice)
{
    if (!m_link.Edit()) {
        m_link.Reset();
        return;
    }
    gravarEscolha(this, m_link);
    // Emitted after the write; after a refusal the group shows the field's value again and that
    // index is sent.
    Q_EMIT itemIndexChanged(ItemIndex());
}

// ---------------------------------------------------------------------------------------------
// TDBLookupComboBox

TDBLookupComboBox::TDBLookupComboBox(QWidget *parent)
    : QComboBox(parent)
{
    m_link.OnDataChange = [this] { mostrar(); };
    m_link.OnActiveChange = [this] {
        if (m_link.DataSet())
            setEnabled(m_link.CanModify());
    };
    m_link.OnUpdateData = [this] {
        // The current item's key goes into the field, a null one when nothing is selected.
        if (TField *f = m_link.Field())
            f->setValue(KeyValue());
    };
    // activated is emitted only for the user's choice, not for setCurrentIndex.
    connect(this, &QComboBox::activated, this, &TDBLookupComboBox::aoEscolher);
}

void TDBLookupComboBox::setListSource(TClientDataSet *aLista)
{
    for (const auto &c : std::as_const(m_conexoesLista))
        disconnect(c);
    m_conexoesLista.clear();
    m_lista = aLista;
    if (aLista) {
        m_conexoesLista << connect(aLista, &TClientDataSet::dataSetChanged, this, &TDBLookupComboBox::RefreshList);
        m_conexoesLista << connect(aLista, &TClientDataSet::layoutChanged, this, &TDBLookupComboBox::RefreshList);
    }
    RefreshList();
}

void TDBLookupComboBox::setKeyField(const QString &a)
{
    m_chave = a;
    RefreshList();
}

void TDBLookupComboBox::setListField(const QString &a)
{
    m_campoLista = a;
    RefreshList();
}

void TDBLookupComboBox::RefreshList()
{
    // The selection is remembered by key, since clear() loses it.
    const QVariant anterior = KeyValue();
    m_preenchendo = true;
    const QSignalBlocker bloqueio(this);
    clear();
    const TField *chave = (m_lista && m_lista->Active()) ? m_lista->FindField(m_chave) : nullptr;
    if (chave) {
        std::vector<int> mostrados;
        // Missing list field names are skipped; with none left the key field itself is shown. With
        // 'CODIGO;NOME' each item reads as the two display texts joined by ' - '.
        for (const QString &n : m_campoLista.split(u';', Qt::SkipEmptyParts)) {
            if (const TField *f = m_lista->FindField(n.trimmed()))
                mostrados.push_back(f->Index());
        }
        if (mostrados.empty())
            mostrados.push_back(chave->Index());
        const int linhas = m_lista->RecordCount();
        for (int r = 0; r < linhas; ++r) {
            QStringList partes;
            for (int c : mostrados)
                partes << m_lista->RecordDisplayText(r, c);
            addItem(partes.join(u" - "_s), m_lista->RecordValue(r, chave->Index()));
        }
    }
    // m_preenchendo keeps mostrar off a half-filled list. Afterwards a box with a dataset selects
    // the field's key, or nothing without a field; one without a dataset selects its previous key
    // again, or nothing when that key is gone.
    m_preenchendo = false;
    if (m_link.DataSet())
        mostrar();
    else
        setCurrentIndex(indiceDaChave(anterior));
}

int TDBLookupComboBox::indiceDaChave(const QVariant &aChave) const
{
    // A null key matches a list row whose key is null ("NENHUMA"), if there is one.
    for (int i = 0; i < count(); ++i) {
        if (mesmaChave(itemData(i), aChave))
            return i;
    }
    return -1;
}

QVariant TDBLookupComboBox::KeyValue() const
{
    const int i = currentIndex();
    return i < 0 ? QVariant() : itemData(i);
}

void TDBLookupComboBox::setKeyValue(const QVariant &aChave)
{
    // With a field, the key is written at once and errors reach the caller; a refused edit returns
    // without emitting.
    if (m_link.Field()) {
        if (!m_link.Edit())
            return;
        const QSignalBlocker bloqueio(this);
        setCurrentIndex(indiceDaChave(aChave));
        m_link.Modified();
        m_link.UpdateRecord();
    } else {
        setCurrentIndex(indiceDaChave(aChave));
    }
    Q_EMIT keyValueChanged(KeyValue());
}

void TDBLookupComboBox::mostrar()
{
    if (m_preenchendo)
        return;
    const TField *f = m_link.Field();
    const QSignalBlocker bloqueio(this);
    setCurrentIndex(f ? indiceDaChave(f->Value()) : -1);
}

void TDBLookupComboBox::aoEscolher(int)
{
    // Without a dataset the choice only notifies listeners.
    if (m_link.DataSet()) {
        if (!m_link.Edit()) {
            m_link.Reset();
            return;
        }
        gravarEscolha(this, m_link);
    }
    Q_EMIT keyValueChanged(KeyValue());
}

// ---------------------------------------------------------------------------------------------
// TDBDateEdit

TDBDateEdit::TDBDateEdit(QWidget *parent)
    : QDateEdit(parent)
{
    setDisplayFormat(u"dd/MM/yyyy"_s);
    setCalendarPopup(true);
    // The lowest date stands for "no date" and shows blank.
    setMinimumDate(QDate(1900, 1, 1));
    // QDateEdit shows the special text when the date equals the minimum, so 1900-01-01 appears
    // blank.
    setSpecialValueText(u" "_s);
    setDate(minimumDate());
    m_link.OnDataChange = [this] {
        const TField *f = m_link.Field();
        const QDate d = (f && !f->IsNull()) ? f->AsDate() : QDate();
        const QSignalBlocker bloqueio(this);
        // A null or invalid field date is shown as the minimum, which reads as blank.
        setDate(d.isValid() ? d : minimumDate());
    };
    m_link.OnActiveChange = [this] { setReadOnly(!m_link.CanModify()); };
    m_link.OnUpdateData = [this] {
        TField *f = m_link.Field();
        if (!f)
            return;
        if (IsEmpty()) {
            f->Clear();
        } else if (f->DataType() == ftDateTime || f->DataType() == ftTimeStamp) {
            // Only the day is edited here; the time of day stays.
            const QTime hora = f->IsNull() ? QTime(0, 0) : f->AsDateTime().time();
            // Example: a field at 10/03 08:15 set to the 12th becomes 12/03 08:15; a null field
            // gets midnight.
            f->setAsDateTime(QDateTime(date(), hora));
        } else {
            f->setAsDate(date());
        }
    };
    connect(this, &QDateEdit::dateChanged, this, &TDBDateEdit::aoMudar);
    connect(this, &QDateEdit::editingFinished, this, &TDBDateEdit::gravar);
    setReadOnly(true);
}

void TDBDateEdit::Clear()
{
    setDate(minimumDate());
}

void TDBDateEdit::aoMudar(const QDate &)
{
    // Reloading from the field changes the date too and is not an edit.
    if (m_link.Refreshing())
        return;
    // A refused edit reloads the field's date, undoing the change.
    if (!m_link.Edit()) {
        m_link.Reset();
        return;
    }
    m_link.Modified();
}

void TDBDateEdit::gravar()
{
    try {
        m_link.UpdateRecord();
        limparErro(this);
    } catch (const EQuillon &e) {
        marcarErro(this, e.mensagem());
    }
}

void TDBDateEdit::focusOutEvent(QFocusEvent *e)
{
    QDateEdit::focusOutEvent(e);
    // Focus loss writes as well; when editingFinished has already written, the cleared mark makes
    // this call do nothing.
    gravar();
}

void TDBDateEdit::keyPressEvent(QKeyEvent *e)
{
    // Delete or Backspace with the whole text selected, or on an empty date, blanks it by going to
    // the minimum date; the resulting dateChanged marks the link modified through aoMudar.
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && !isReadOnly()
        && (lineEdit()->selectedText() == lineEdit()->text() || IsEmpty())) {
        Clear();
        e->accept();
        return;
    }
    // Escape with a pending change reloads the field's date.
    if (e->key() == Qt::Key_Escape && m_link.IsModified()) {
        m_link.Reset();
        e->accept();
        return;
    }
    QDateEdit::keyPressEvent(e);
}
