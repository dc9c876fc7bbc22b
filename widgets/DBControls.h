#pragma once

// Data-aware widgets: each one shows a field of the current record of a TClientDataSet and
// edits it (without a table, the edit and the memo are plain inputs with char case and length). Typing puts the table
// in edit state; what was typed reaches the field when the widget is left, on Enter, or when the table posts; post,
// cancel and scrolling refresh them.

#include "ClientDataSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>

class QButtonGroup;
class QGridLayout;

// Connects one widget to one field; the widgets below own one.
class TFieldDataLink : public QObject
{
    Q_OBJECT

public:
    explicit TFieldDataLink(QObject *parent = nullptr);

    TClientDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TClientDataSet *aDataSet);
    const QString &DataField() const { return m_campo; }
    void setDataField(const QString &aCampo);
    // The bound field, or null while the table is closed or has no such field.
    TField *Field() const;
    // The table is open, the field exists and is not read-only.
    bool CanModify() const;
    // Puts the table in edit state before the first change; false when it cannot be changed.
    bool Edit();
    // The widget holds a change not yet written to the field.
    void Modified() { m_modificado = true; }
    bool IsModified() const { return m_modificado; }
    // Writes a pending change to the field (through OnUpdateData).
    void UpdateRecord();
    // Discards a pending change and shows the field again.
    void Reset();
    // True while the link itself writes to the widget: widget signals then are not the user's.
    bool Refreshing() const { return m_atualizando; }

    // Show the field's value in the widget.
    std::function<void()> OnDataChange;
    // Write the widget's value to the field.
    std::function<void()> OnUpdateData;
    // The table opened, closed, changed state or the field became (not) read-only.
    std::function<void()> OnActiveChange;

private:
    void atualizar();
    void aoMudarRegistro(TField *aCampo);

    QPointer<TClientDataSet> m_dataSet;
    QString m_campo;
    bool m_modificado = false;
    bool m_atualizando = false;
    bool m_gravando = false;
    QList<QMetaObject::Connection> m_conexoes;
};

enum TEditCharCase
{
    ecNormal,
    ecUpperCase,
    ecLowerCase
};

class TDBEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TDBEdit(QWidget *parent = nullptr);

    void setDataSet(TClientDataSet *a) { m_link.setDataSet(a); }
    TClientDataSet *DataSet() const { return m_link.DataSet(); }
    void setDataField(const QString &a) { m_link.setDataField(a); }
    const QString &DataField() const { return m_link.DataField(); }
    TField *Field() const { return m_link.Field(); }
    TFieldDataLink &DataLink() { return m_link; }

    TEditCharCase CharCase() const { return m_charCase; }
    void setCharCase(TEditCharCase a);
    // Limits typing, not values set by the program (those show whole). 0 takes the size of a
    // text field.
    void setMaxLength(int a);
    int MaxLength() const;
    // The widget never edits (the field may still be written by code).
    void setReadOnlyControl(bool a);

protected:
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // Text shown while not editing; the field's text while focused.
    virtual QString textoExibicao(const TField &f) const;
    virtual QString textoEdicao(const TField &f) const;
    virtual void gravarCampo(TField &f, const QString &aTexto);
    void mostrarCampo();

    TFieldDataLink m_link;

private:
    void aoEditar(const QString &aTexto);
    void aplicarEstado();

    TEditCharCase m_charCase = ecNormal;
    int m_maxLength = 0;
    bool m_somenteLeitura = false;
    QString m_textoAnterior;
};

// Numbers typed and shown the Brazilian way: 1.234,56; DisplayFormat overrides the field's.
class TDBNumericEdit : public TDBEdit
{
    Q_OBJECT

public:
    explicit TDBNumericEdit(QWidget *parent = nullptr);
    const QString &DisplayFormat() const { return m_formato; }
    void setDisplayFormat(const QString &a);
    // Decimal places kept when the value is written (-1: as typed).
    void setDecimals(int a) { m_casas = a; }

protected:
    QString textoExibicao(const TField &f) const override;
    QString textoEdicao(const TField &f) const override;
    void gravarCampo(TField &f, const QString &aTexto) override;

private:
    QString m_formato;
    int m_casas = -1;
};

class TDBMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TDBMemo(QWidget *parent = nullptr);
    void setDataSet(TClientDataSet *a) { m_link.setDataSet(a); }
    void setDataField(const QString &a) { m_link.setDataField(a); }
    TField *Field() const { return m_link.Field(); }
    TFieldDataLink &DataLink() { return m_link; }
    void setMaxLength(int a) { m_maxLength = a; }
    void setCharCase(TEditCharCase a) { m_charCase = a; }

protected:
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void aoMudarTexto();

    TFieldDataLink m_link;
    int m_maxLength = 0;
    TEditCharCase m_charCase = ecNormal;
    bool m_ajustando = false;
};

// Checked when the field holds one of ValueChecked's values ("S", "T", "1", or several separated
// by ';'); writes ValueChecked's first value or ValueUnchecked's.
class TDBCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit TDBCheckBox(QWidget *parent = nullptr);
    explicit TDBCheckBox(const QString &aTexto, QWidget *parent = nullptr);
    void setDataSet(TClientDataSet *a) { m_link.setDataSet(a); }
    void setDataField(const QString &a) { m_link.setDataField(a); }
    TField *Field() const { return m_link.Field(); }
    TFieldDataLink &DataLink() { return m_link; }
    const QString &ValueChecked() const { return m_marcado; }
    void setValueChecked(const QString &a);
    const QString &ValueUnchecked() const { return m_desmarcado; }
    void setValueUnchecked(const QString &a);

private:
    void iniciar();
    void aoClicar(bool aMarcado);
    bool ehValor(const QString &aLista, const TField &f) const;

    TFieldDataLink m_link;
    QString m_marcado = QStringLiteral("True");
    QString m_desmarcado = QStringLiteral("False");
};

// One radio button per item; the field stores Values[i] (or the item's caption without Values).
class TDBRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit TDBRadioGroup(QWidget *parent = nullptr);
    explicit TDBRadioGroup(const QString &aTitulo, QWidget *parent = nullptr);
    void setDataSet(TClientDataSet *a) { m_link.setDataSet(a); }
    void setDataField(const QString &a) { m_link.setDataField(a); }
    TField *Field() const { return m_link.Field(); }
    TFieldDataLink &DataLink() { return m_link; }
    void setItems(const QStringList &aItens);
    const QStringList &Items() const { return m_itens; }
    void setValues(const QStringList &aValores);
    const QStringList &Values() const { return m_valores; }
    void setColumns(int a);
    // -1 when the field matches no item.
    int ItemIndex() const;
    void setItemIndex(int a);

Q_SIGNALS:
    void itemIndexChanged(int aIndice);

private:
    void iniciar();
    void recriar();
    void mostrar();
    void aoClicar(int aIndice);
    QString valorDe(int aIndice) const;

    TFieldDataLink m_link;
    QStringList m_itens;
    QStringList m_valores;
    int m_colunas = 1;
    QButtonGroup *m_grupo;
    QGridLayout *m_layout;
};

// A drop-down list of another table's records: shows ListField ("A;B" shows "a - b"), stores
// KeyField's value in the bound field. Without a bound field it is a plain look-up list.
class TDBLookupComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TDBLookupComboBox(QWidget *parent = nullptr);
    void setDataSet(TClientDataSet *a) { m_link.setDataSet(a); }
    void setDataField(const QString &a) { m_link.setDataField(a); }
    TField *Field() const { return m_link.Field(); }
    TFieldDataLink &DataLink() { return m_link; }
    void setListSource(TClientDataSet *aLista);
    TClientDataSet *ListSource() const { return m_lista; }
    void setKeyField(const QString &a);
    const QString &KeyField() const { return m_chave; }
    void setListField(const QString &a);
    const QString &ListField() const { return m_campoLista; }
    // The chosen key; null when nothing is chosen.
    QVariant KeyValue() const;
    void setKeyValue(const QVariant &aChave);
    // Reads the list table again (done by itself when that table changes).
    void RefreshList();

Q_SIGNALS:
    void keyValueChanged(const QVariant &aChave);

private:
    void aoEscolher(int aIndice);
    void mostrar();
    int indiceDaChave(const QVariant &aChave) const;

    TFieldDataLink m_link;
    QPointer<TClientDataSet> m_lista;
    QString m_chave;
    QString m_campoLista;
    QList<QMetaObject::Connection> m_conexoesLista;
    bool m_preenchendo = false;
};

// Dates typed and shown dd/mm/yyyy; an empty field shows blank. Delete or Backspace with the
// whole date selected empties it.
class TDBDateEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit TDBDateEdit(QWidget *parent = nullptr);
    void setDataSet(TClientDataSet *a) { m_link.setDataSet(a); }
    void setDataField(const QString &a) { m_link.setDataField(a); }
    TField *Field() const { return m_link.Field(); }
    TFieldDataLink &DataLink() { return m_link; }
    bool IsEmpty() const { return date() == minimumDate(); }
    void Clear();

protected:
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void aoMudar(const QDate &aData);
    void gravar();

    TFieldDataLink m_link;
};
