#pragma once

// The in-memory table every screen and service works on: named typed fields, a cursor with
// browse/insert/edit states, a change log that remembers each record's original values, filters,
// sorting, aggregates and events. Data-aware widgets and grids listen to its signals.
//
// Errors (wrong state, unknown field, bad conversion, required field empty) are thrown as EQuillon
// (shell/Quillon.Erro.h) with a Portuguese text.

#include "ClientDataSet.Tipos.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFlags>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TClientDataSet;
namespace quillon::dataset {
class TExpressaoFiltro;
}

// How a field takes part in the INSERT and UPDATE statements built from a record.
enum TProviderFlag
{
    pfInUpdate = 0x1,
    pfInWhere = 0x2,
    pfInKey = 0x4,
    pfHidden = 0x8
};
Q_DECLARE_FLAGS(TProviderFlags, TProviderFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProviderFlags)

enum TDataSetState
{
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert
};

enum TLocateOption
{
    loCaseInsensitive = 0x1,
    loPartialKey = 0x2
};
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// Change-log status of the current record.
enum TUpdateStatus
{
    usUnmodified,
    usModified,
    usInserted
};

struct TFieldDef
{
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    bool Required = false;
};

QString FieldTypeName(TFieldType aTipo);

// One column of a TClientDataSet. Values are read and written through the table's current record
// (its edit buffer while inserting or editing).
class TField
{
public:
    TField(TClientDataSet &aDataSet, int aIndex, const TFieldDef &aDef);
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    TClientDataSet &DataSet() const { return m_dataSet; }
    int Index() const { return m_index; }
    const QString &FieldName() const { return m_nome; }
    TFieldType DataType() const { return m_tipo; }
    bool IsBlob() const { return IsBlobType(m_tipo); }
    bool IsNumeric() const { return IsIntegerType(m_tipo) || IsFloatType(m_tipo); }

    int Size() const { return m_size; }
    void setSize(int a) { m_size = a; }
    int Precision() const { return m_precision; }
    void setPrecision(int a) { m_precision = a; }

    TProviderFlags ProviderFlags() const { return m_providerFlags; }
    void setProviderFlags(TProviderFlags a) { m_providerFlags = a; }
    int Tag() const { return m_tag; }
    void setTag(int a) { m_tag = a; }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool a);
    bool Required() const { return m_required; }
    void setRequired(bool a) { m_required = a; }
    bool Visible() const { return m_visible; }
    void setVisible(bool a);
    // Caption used by grids; the field name when not set.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_nome : m_displayLabel; }
    void setDisplayLabel(const QString &a);
    // Format of DisplayText: "#,##0.00", "R$ ##,##0.00", "000000", "dd/mm/yyyy", ...
    const QString &DisplayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &a);
    int DisplayWidth() const { return m_displayWidth; }
    void setDisplayWidth(int a) { m_displayWidth = a; }

    // Current value: a null QVariant when the field is null.
    QVariant Value() const;
    void setValue(const QVariant &aValor);
    bool IsNull() const;
    void Clear() { setValue(QVariant()); }

    QString AsString() const;
    void setAsString(const QString &a);
    int AsInteger() const;
    void setAsInteger(int a) { setValue(QVariant(a)); }
    qint64 AsLargeInt() const;
    void setAsLargeInt(qint64 a) { setValue(QVariant(a)); }
    double AsFloat() const;
    void setAsFloat(double a) { setValue(QVariant(a)); }
    double AsCurrency() const { return AsFloat(); }
    void setAsCurrency(double a) { setAsFloat(a); }
    bool AsBoolean() const;
    void setAsBoolean(bool a) { setValue(QVariant(a)); }
    QDate AsDate() const;
    void setAsDate(const QDate &a) { setValue(a.isValid() ? QVariant(a) : QVariant()); }
    QTime AsTime() const;
    void setAsTime(const QTime &a) { setValue(a.isValid() ? QVariant(a) : QVariant()); }
    QDateTime AsDateTime() const;
    void setAsDateTime(const QDateTime &a) { setValue(a.isValid() ? QVariant(a) : QVariant()); }
    QByteArray AsBytes() const;
    void setAsBytes(const QByteArray &a) { setValue(QVariant(a)); }

    // Value of the record as it was loaded (or null for a record inserted here), kept until
    // MergeChangeLog.
    QVariant OldValue() const;
    // The value assigned since the record was loaded; std::nullopt ("unassigned") when the field
    // was never assigned.
    std::optional<QVariant> NewValue() const;
    // For blobs and memos: the content was written since the record was loaded.
    bool Modified() const;
    void setModified(bool a);

    // Text for grids and labels, formatted by DisplayFormat (Brazilian separators).
    QString DisplayText() const;

    // Called after the field's value changed.
    std::function<void(TField &)> OnChange;
    // Called before a value is stored; throw to refuse it.
    std::function<void(TField &, const QVariant &)> OnValidate;

private:
    friend class TClientDataSet;
    TClientDataSet &m_dataSet;
    int m_index;
    QString m_nome;
    TFieldType m_tipo;
    int m_size;
    int m_precision;
    TProviderFlags m_providerFlags = TProviderFlags(pfInUpdate) | pfInWhere;
    int m_tag = 0;
    bool m_readOnly = false;
    bool m_required;
    bool m_visible = true;
    QString m_displayLabel;
    QString m_displayFormat;
    int m_displayWidth = 0;
};

// A named aggregate: "Sum(X)", "Max(X)", "Min(X)", "Count(X)", "Avg(X)" over the records in view.
class TAggregate
{
public:
    TAggregate(TClientDataSet &aDataSet, const QString &aNome, const QString &aExpressao);

    const QString &AggregateName() const { return m_nome; }
    const QString &Expression() const { return m_expressao; }
    void setExpression(const QString &a);
    bool Active() const { return m_ativo; }
    void setActive(bool a) { m_ativo = a; }
    // Null when the aggregate or the table's aggregates are off, when the table is empty, or
    // when every value of the column is null (Count then gives 0).
    QVariant Value() const;

private:
    TClientDataSet &m_dataSet;
    QString m_nome;
    QString m_expressao;
    bool m_ativo = true;
};

class TClientDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TClientDataSet(QObject *parent = nullptr);
    ~TClientDataSet() override;

    // ---- structure ----
    std::vector<TFieldDef> &FieldDefs() { return m_fieldDefs; }
    const std::vector<TFieldDef> &FieldDefs() const { return m_fieldDefs; }
    void AddFieldDef(const QString &aNome, TFieldType aTipo, int aSize = 0, bool aRequired = false, int aPrecision = 0);
    // Creates the fields from FieldDefs and opens an empty table.
    void CreateDataSet();
    int FieldCount() const { return int(m_fields.size()); }
    TField &Fields(int aIndex) const;
    // Case-insensitive; throws when the field does not exist.
    TField &FieldByName(const QString &aNome) const;
    TField *FindField(const QString &aNome) const;
    QStringList FieldNames() const;

    // ---- open and close ----
    bool Active() const { return m_state != dsInactive; }
    void setActive(bool a);
    void Open();
    // Drops the records; the field definitions stay.
    void Close();
    // Removes every record; the table stays open.
    void EmptyDataSet();

    // ---- fast load (no events, not in the change log) ----
    // Replaces (or, with aSubstituir false, extends) the content. Values go in field order;
    // missing values are null. aPrevisao, when known, is the number of records to come.
    void BeginLoad(bool aSubstituir = true, int aPrevisao = 0);
    void LoadRecord(const QVariantList &aValores);
    void LoadRecord(const QVariant *aValores, int aQuantidade);
    void EndLoad();
    // Copies the structure and every record of another table (the change log is not copied).
    void CopyFrom(const TClientDataSet &aOrigem);

    // ---- states and editing ----
    TDataSetState State() const { return m_state; }
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a pending edit (what scrolling does).
    void CheckBrowseMode();
    // Bound widgets write what the user typed into the record being inserted or edited, without
    // posting it: what a form asks before it hands the record to a service.
    void doAtualizaRegistro();
    // Append + values in field order + Post.
    void AppendRecord(const QVariantList &aValores);
    bool Modified() const { return m_bufferModificado; }

    // ---- navigation (over the records in view: filtered and sorted) ----
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int aDistancia);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;
    // 1-based position of the current record; 0 when none (or while inserting).
    int RecNo() const;
    void setRecNo(int aRecNo);

    // ---- search, filter, sort ----
    // aCampos "A;B", aValores one value per field (a single QVariant for one field).
    bool Locate(const QString &aCampos, const QVariant &aValores, TLocateOptions aOpcoes = {});
    QVariant Lookup(const QString &aCamposChave, const QVariant &aValores, const QString &aCampoResultado) const;
    // Expression: comparisons (=, <>, <, >, <=, >=, LIKE, IS NULL, IS NOT NULL) joined by AND, OR,
    // NOT and parentheses; strings in single quotes.
    const QString &Filter() const { return m_filtro; }
    void setFilter(const QString &aFiltro);
    bool Filtered() const { return m_filtrado; }
    void setFiltered(bool a);
    // Called with the table positioned on the record being tested (read-only use).
    std::function<bool(TClientDataSet &)> OnFilterRecord;
    // Re-applies filter and sort after the filter predicate's inputs changed.
    void Refresh();
    // Ascending sort by "A;B" (stable); empty for load order.
    const QString &IndexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString &aCampos);

    // ---- change log ----
    TUpdateStatus UpdateStatus() const;
    int ChangeCount() const { return int(m_log.size()); }
    // Accepts every change: current values become the original ones.
    void MergeChangeLog();

    // ---- aggregates ----
    bool AggregatesActive() const { return m_aggregatesActive; }
    void setAggregatesActive(bool a) { m_aggregatesActive = a; }
    TAggregate &AddAggregate(const QString &aNome, const QString &aExpressao);
    TAggregate *FindAggregate(const QString &aNome) const;
    int AggregateCount() const { return int(m_aggregates.size()); }
    TAggregate &Aggregates(int aIndex) const { return *m_aggregates.at(size_t(aIndex)); }
    // aFuncao "Sum", "Max", "Min", "Count", "Avg" over a field for the records in view.
    QVariant Aggregate(const QString &aFuncao, const QString &aCampo) const;

    // ---- controls ----
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_controlsDisabled > 0; }
    // Value of a record in view without moving the cursor (aLinha 0-based, as grids count;
    // the row being inserted or edited shows its buffer).
    QVariant RecordValue(int aLinha, int aCampo) const;
    QString RecordDisplayText(int aLinha, int aCampo, const QString &aFormato = QString()) const;
    // Row of the current record as grids count it (including a row being inserted); -1 when none.
    int CurrentRow() const;
    // Number of rows a grid shows: the records in view plus a row being inserted.
    int RowCount() const;

    // ---- events (Delphi-style single handlers) ----
    std::function<void(TClientDataSet &)> OnNewRecord;
    std::function<void(TClientDataSet &)> BeforeInsert, AfterInsert;
    std::function<void(TClientDataSet &)> BeforeEdit, AfterEdit;
    std::function<void(TClientDataSet &)> BeforePost, AfterPost;
    std::function<void(TClientDataSet &)> BeforeCancel, AfterCancel;
    std::function<void(TClientDataSet &)> BeforeDelete, AfterDelete;
    std::function<void(TClientDataSet &)> BeforeScroll, AfterScroll;
    std::function<void(TClientDataSet &)> AfterOpen, AfterClose;
    std::function<void(TClientDataSet &)> OnStateChange;
    // Any field of the table changed (after the field's own OnChange).
    std::function<void(TField &)> OnFieldChange;

Q_SIGNALS:
    // For widgets and models; not emitted while controls are disabled.
    void dataSetChanged(); // records added, removed, re-ordered, filtered, reloaded
    void recordChanged(TField *aCampo); // a value of the current record changed (null: all of them)
    void dataSetScrolled(); // the current record moved
    void stateChanged(TDataSetState aEstado);
    void layoutChanged(); // fields added or removed, visibility or captions changed
    // Emitted before a post: bound widgets write what the user typed.
    void updateRecord();

private:
    friend class TField;
    friend class TAggregate;
    struct Coluna;
    struct Alteracao;

    QVariant valor(int aCampo) const;
    void atribuir(int aCampo, const QVariant &aValor);
    QVariant converter(const TField &aCampo, const QVariant &aValor) const;
    QVariant lerArmazenado(int aSlot, int aCampo) const;
    void gravarArmazenado(int aSlot, int aCampo, const QVariant &aValor);
    int novoSlot();
    void liberarSlot(int aSlot);
    int slotAtual() const;
    const std::vector<int> &visao() const { return m_filtrado ? m_visao : m_ordem; }
    void reconstruirVisao(int aManterSlot);
    void ordenar(std::vector<int> &aSlots) const;
    bool passaFiltro(int aSlot) const;
    void compilarFiltro();
    int posicaoOrdenada(int aSlot) const;
    void exigirAtivo() const;
    void exigirEdicao(const TField &aCampo) const;
    void mudarEstado(TDataSetState aEstado);
    void posicionar(int aPos, bool aEventos);
    void iniciarBuffer(bool aNovo);
    bool comparaChave(
        int aSlot, const std::vector<int> &aCampos, const QVariantList &aValores, TLocateOptions aOpcoes) const;
    int localizar(const QString &aCampos, const QVariant &aValores, TLocateOptions aOpcoes) const;
    void emitirDados();
    void emitirRolagem();
    void emitirEstado();
    void emitirRegistro(TField *aCampo);
    void emitirLayout();
    QVariant agregar(const QString &aFuncao, int aCampo) const;

    std::vector<TFieldDef> m_fieldDefs;
    std::vector<std::unique_ptr<TField>> m_fields;
    QHash<QString, int> m_indiceCampos;
    std::vector<Coluna> m_colunas;
    int m_slots = 0;
    std::vector<int> m_slotsLivres;
    std::vector<int> m_ordem; // every live record, in load order or sorted
    std::vector<int> m_visao; // the records that pass the filter, when filtered
    std::unordered_map<int, Alteracao> m_log;

    TDataSetState m_state = dsInactive;
    int m_pos = -1; // index into visao()
    bool m_bof = true;
    bool m_eof = true;
    int m_posInsercao = -1; // view row of the record being inserted
    int m_ordemInsercao = -1;
    std::vector<QVariant> m_buffer;
    std::vector<char> m_atribuidoBuffer;
    std::vector<char> m_atribuidoEdicao;
    bool m_bufferModificado = false;
    int m_slotAvaliado = -1; // record under test by the filter predicate
    bool m_carregando = false;

    QString m_filtro;
    bool m_filtrado = false;
    std::shared_ptr<quillon::dataset::TExpressaoFiltro> m_expressaoFiltro;
    QString m_indexFieldNames;
    std::vector<int> m_camposIndice;

    bool m_aggregatesActive = false;
    std::vector<std::unique_ptr<TAggregate>> m_aggregates;
    int m_controlsDisabled = 0;
    bool m_pendenteDados = false;
};
