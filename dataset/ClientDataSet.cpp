/*
 * Keeps a table in memory: each field is one typed column (Coluna), and a record is a slot number
 * that indexes every column at once. m_ordem lists all slots in sort order, m_visao holds the
 * slots that pass the filter while filtering is on, and m_pos is the cursor's index into visao().
 * Edits go into a QVariant buffer that Post writes into the slot, and the first posted change to a
 * record saves its earlier values in the change log m_log. Bulk data must go through BeginLoad,
 * then LoadRecord for each record, then EndLoad. Widget signals are held while controls are
 * disabled and dropped during a load.
 */
#include "ClientDataSet.h"

#include "ClientDataSet.Expressao.h"
#include "DisplayFormat.h"
#include "Quillon.Erro.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using quillon::dataset::CompararValores;
using quillon::dataset::TExpressaoFiltro;

// ---------------------------------------------------------------------------------------------
// Type groups

bool IsStringType(TFieldType aTipo)
{
    // Memo and wide memo are true here and also in IsBlobType; Coluna::tipoDe tests this group
    // first, so memos are stored as text.
    return aTipo == ftString || aTipo == ftWideString || aTipo == ftMemo || aTipo == ftWideMemo;
}

bool IsIntegerType(TFieldType aTipo)
{
    // All five integer types, ftWord included, are stored in the same qint64 vector of Coluna.
    return aTipo == ftSmallint || aTipo == ftInteger || aTipo == ftWord || aTipo == ftLargeint || aTipo == ftShortint;
}

bool IsFloatType(TFieldType aTipo)
{
    // Currency and both BCD types belong to this group, so Coluna keeps them as doubles.
    return aTipo == ftFloat || aTipo == ftCurrency || aTipo == ftBCD || aTipo == ftFMTBcd || aTipo == ftExtended;
}

bool IsDateTimeType(TFieldType aTipo)
{
    return aTipo == ftDate || aTipo == ftTime || aTipo == ftDateTime || aTipo == ftTimeStamp;
}

bool IsBlobType(TFieldType aTipo)
{
    return aTipo == ftBlob || aTipo == ftMemo || aTipo == ftWideMemo;
}

QString FieldTypeName(TFieldType aTipo)
{
    static const char16_t *const nomes[]
        = { u"ftUnknown", u"ftString", u"ftMemo", u"ftWideString", u"ftWideMemo", u"ftSmallint", u"ftInteger",
              u"ftWord", u"ftLargeint", u"ftShortint", u"ftBoolean", u"ftFloat", u"ftCurrency", u"ftBCD", u"ftFMTBcd",
              u"ftExtended", u"ftDate", u"ftTime", u"ftDateTime", u"ftTimeStamp", u"ftBlob", u"ftVariant" };
    // Indexes the array by the enum's integer value, so the names must stay in exactly the
    // declaration order of TFieldType, one per enumerator.
    return QString::fromUtf16(nomes[int(aTipo)]);
}

// ---------------------------------------------------------------------------------------------
// Storage: one typed vector per column, indexed by record slot, with a null mark per slot.

struct TClientDataSet::Coluna
{
    // Storage kinds: several field types share one kind, and each kind says which vector of the
    // column holds its values.
    enum Tipo
    {
        Texto,
        Inteiro,
        Logico,
        Real,
        Data,
        Hora,
        DataHora,
        Bytes,
        Variante
    };

    // Only the vector that matches tipo grows; the other vectors of the column stay empty.
    Tipo tipo = Variante;
    // Kept so ler can tell ftLargeint from the narrower integer types, which share the Inteiro
    // kind.
    TFieldType tipoCampo = ftUnknown;
    // Texts live in one buffer per column (start and length per slot): no allocation per
    // value, a third of the memory of separate strings. Rewritten values go to the end.
    std::vector<char16_t> txt;
    // Per slot: the start offset in txt and the length of its text. A null or empty text has
    // length 0.
    std::vector<qsizetype> ini;
    std::vector<qint32> tam;
    // Read only by acrescentarTexto, to estimate the buffer's final size from the average length
    // seen so far.
    size_t previsto = 0; // records announced by BeginLoad
    std::vector<qint64> i; // integers, booleans, Julian days, milliseconds of the day
    std::vector<double> d;
    std::vector<QDateTime> dt;
    std::vector<QByteArray> b;
    std::vector<QVariant> v;
    // One byte per slot, 1 when null. A null slot still holds a placeholder (0, empty text, empty
    // bytes) in the typed vector, so every vector keeps the same slot indexes.
    std::vector<quint8> nulo;

    // The string test runs before the switch, so memo types, which are also blob types, become
    // Texto and never Bytes.
    static Tipo tipoDe(TFieldType t)
    {
        if (IsStringType(t))
            return Texto;
        if (IsIntegerType(t))
            return Inteiro;
        if (IsFloatType(t))
            return Real;
        switch (t) {
        case ftBoolean:
            return Logico;
        case ftDate:
            return Data;
        case ftTime:
            return Hora;
        case ftDateTime:
        case ftTimeStamp:
            return DataHora;
        case ftBlob:
            return Bytes;
        default:
            return Variante;
        }
    }

    // Reserves only the vectors the column's kind uses. n is the total expected count, existing
    // slots included; a text column also stores it in previsto.
    void reservar(size_t n)
    {
        nulo.reserve(n);
        switch (tipo) {
        case Texto:
            ini.reserve(n);
            tam.reserve(n);
            previsto = n;
            break;
        case Inteiro:
        case Logico:
        case Data:
        case Hora:
            i.reserve(n);
            break;
        case Real:
            d.reserve(n);
            break;
        case DataHora:
            dt.reserve(n);
            break;
        case Bytes:
            b.reserve(n);
            break;
        case Variante:
            v.reserve(n);
            break;
        }
    }

    void limpar()
    {
        // Assigning {} releases the capacity as well, unlike clear().
        txt = {};
        ini = {};
        tam = {};
        previsto = 0;
        i = {};
        d = {};
        dt = {};
        b = {};
        v = {};
        nulo = {};
    }

    // Pushes an ini and tam pair even for empty text, keeping the slot indexes aligned; the caller
    // pushes the nulo mark.
    void acrescentarTexto(QStringView t)
    {
        const size_t fim = txt.size();
        ini.push_back(qsizetype(fim));
        tam.push_back(qint32(t.size()));
        if (t.isEmpty())
            return;
        if (fim + size_t(t.size()) > txt.capacity()) {
            // Example: with 64 texts using 6400 characters and previsto 10000, the forecast is
            // 6400 / 64 * 10000 * 1.1 = 110000 characters, larger than doubling. For the first
            // text of 10 characters into an empty buffer, novo is 10 + 4096 = 4106.
            size_t novo = std::max(txt.capacity() * 2, fim + size_t(t.size()) + 4096);
            // With the number of records known, the texts seen so far predict the buffer's size:
            // one move instead of a dozen doublings.
            if (previsto > ini.size() && ini.size() >= 64)
                novo = std::max(novo, size_t(double(fim) / double(ini.size()) * double(previsto) * 1.1));
            txt.reserve(novo);
        }
        // Capacity is already large enough here, so the resize does not reallocate, and memcpy
        // fills the new tail.
        txt.resize(fim + size_t(t.size()));
        std::memcpy(txt.data() + fim, t.utf16(), size_t(t.size()) * sizeof(char16_t));
    }

    // A text no longer than the slot's current one overwrites that range in place. A longer text
    // is appended at the buffer's end and the slot points there, so txt grows with each such
    // rewrite until limpar.
    void gravarTexto(size_t k, QStringView t)
    {
        if (t.size() <= tam[k]) {
            std::copy(t.utf16(), t.utf16() + t.size(), txt.begin() + ini[k]);
        } else {
            ini[k] = qsizetype(txt.size());
            txt.insert(txt.end(), t.utf16(), t.utf16() + t.size());
        }
        tam[k] = qint32(t.size());
    }

    // Appends a value already converted to the column's type (or null).
    void acrescentar(const QVariant &x)
    {
        // A null value still pushes a placeholder into the typed vector, so all vectors keep one
        // entry per slot.
        const bool n = x.isNull();
        nulo.push_back(n);
        switch (tipo) {
        case Texto:
            acrescentarTexto(n ? QString() : x.toString());
            break;
        case Inteiro:
            i.push_back(n ? 0 : x.toLongLong());
            break;
        case Logico:
            i.push_back(n ? 0 : (x.toBool() ? 1 : 0));
            break;
        case Real:
            d.push_back(n ? 0.0 : x.toDouble());
            break;
        case Data:
            i.push_back(n ? 0 : x.toDate().toJulianDay());
            break;
        case Hora:
            i.push_back(n ? 0 : x.toTime().msecsSinceStartOfDay());
            break;
        case DataHora:
            dt.push_back(n ? QDateTime() : x.toDateTime());
            break;
        case Bytes:
            b.push_back(n ? QByteArray() : x.toByteArray());
            break;
        case Variante:
            v.push_back(x);
            break;
        }
    }

    void gravar(int slot, const QVariant &x)
    {
        // Uses [] on every vector, so the slot must already exist. novoSlot creates it for Post,
        // and liberarSlot writes null here.
        const size_t k = size_t(slot);
        const bool n = x.isNull();
        nulo[k] = n;
        switch (tipo) {
        case Texto:
            gravarTexto(k, n ? QString() : x.toString());
            break;
        case Inteiro:
            i[k] = n ? 0 : x.toLongLong();
            break;
        case Logico:
            i[k] = n ? 0 : (x.toBool() ? 1 : 0);
            break;
        case Real:
            d[k] = n ? 0.0 : x.toDouble();
            break;
        case Data:
            i[k] = n ? 0 : x.toDate().toJulianDay();
            break;
        case Hora:
            i[k] = n ? 0 : x.toTime().msecsSinceStartOfDay();
            break;
        case DataHora:
            dt[k] = n ? QDateTime() : x.toDateTime();
            break;
        case Bytes:
            b[k] = n ? QByteArray() : x.toByteArray();
            break;
        case Variante:
            v[k] = x;
            break;
        }
    }

    // Builds a fresh QVariant each time; the text case copies the characters from the shared
    // buffer into a new QString.
    QVariant ler(int slot) const
    {
        const size_t k = size_t(slot);
        if (nulo[k])
            return QVariant();
        switch (tipo) {
        case Texto:
            return QString(reinterpret_cast<const QChar *>(txt.data() + ini[k]), tam[k]);
        case Inteiro:
            // Every integer type except ftLargeint comes back as int. converter checks those
            // values against the int range on the way in.
            if (tipoCampo == ftLargeint)
                return QVariant(qlonglong(i[k]));
            return QVariant(int(i[k]));
        case Logico:
            return QVariant(i[k] != 0);
        case Real:
            return QVariant(d[k]);
        case Data:
            return QVariant(QDate::fromJulianDay(i[k]));
        case Hora:
            // Milliseconds within one day fit an int.
            return QVariant(QTime::fromMSecsSinceStartOfDay(int(i[k])));
        case DataHora:
            return QVariant(dt[k]);
        case Bytes:
            return QVariant(b[k]);
        case Variante:
            return v[k];
        }
        return QVariant();
    }

    // Ordering of two stored values without building QVariants (nulls first).
    int comparar(int a, int c) const
    {
        // Used by sorting and by MIN and MAX. Example: a null and c not null returns -1, so nulls
        // come first in ascending order.
        const bool na = nulo[size_t(a)];
        const bool nc = nulo[size_t(c)];
        if (na || nc)
            return na == nc ? 0 : (na ? -1 : 1);
        switch (tipo) {
        case Texto:
            // Text is always compared case-insensitively here, while CompararValores ignores case
            // only on request.
            return QStringView(txt.data() + ini[size_t(a)], tam[size_t(a)])
                .compare(QStringView(txt.data() + ini[size_t(c)], tam[size_t(c)]), Qt::CaseInsensitive);
        case Inteiro:
        case Logico:
        case Data:
        case Hora:
            return i[size_t(a)] < i[size_t(c)] ? -1 : (i[size_t(a)] > i[size_t(c)] ? 1 : 0);
        case Real:
            return d[size_t(a)] < d[size_t(c)] ? -1 : (d[size_t(a)] > d[size_t(c)] ? 1 : 0);
        case DataHora:
            // Only operator< is used for QDateTime and QByteArray, hence the test in both
            // directions.
            return dt[size_t(a)] < dt[size_t(c)] ? -1 : (dt[size_t(c)] < dt[size_t(a)] ? 1 : 0);
        case Bytes:
            return b[size_t(a)] < b[size_t(c)] ? -1 : (b[size_t(c)] < b[size_t(a)] ? 1 : 0);
        case Variante:
            return CompararValores(v[size_t(a)], v[size_t(c)]);
        }
        return 0;
    }
};

// What the change log keeps for a record modified or inserted since it was loaded.
struct TClientDataSet::Alteracao
{
    // True for records created by Post in insert state; UpdateStatus then reports usInserted.
    bool inserido = false;
    // One value per field as stored before the first posted change. For an inserted record every
    // value is null.
    std::vector<QVariant> originais;
    // One flag per field, 1 when the field was assigned. NewValue and Modified read it outside
    // edit mode.
    std::vector<char> atribuidos;
};

namespace {

QString textoEstado(TDataSetState e)
{
    // The text is shown to users only inside the message of exigirEdicao.
    switch (e) {
    case dsInactive:
        return u"fechada"_s;
    case dsBrowse:
        return u"em consulta"_s;
    case dsEdit:
        return u"em edição"_s;
    case dsInsert:
        return u"em inclusão"_s;
    }
    return QString();
}

QStringList separarCampos(const QString &aCampos)
{
    QStringList r;
    // Example: " A;;B ;" gives ["A", "B"]; empty pieces and surrounding spaces are dropped.
    for (const QString &p : aCampos.split(u';', Qt::SkipEmptyParts)) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            r << t;
    }
    return r;
}

QVariantList comoLista(const QVariant &aValores, int aQuantidade)
{
    // With a single key field a bare value is wrapped in a list. Otherwise the value is read with
    // toList, and localizar rejects a list whose size differs from the number of fields.
    if (aQuantidade == 1 && aValores.typeId() != QMetaType::QVariantList)
        return { aValores };
    return aValores.toList();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TClientDataSet &aDataSet, int aIndex, const TFieldDef &aDef)
    : m_dataSet(aDataSet)
    , m_index(aIndex)
    , m_nome(aDef.Name)
    , m_tipo(aDef.DataType)
    , m_size(aDef.Size)
    , m_precision(aDef.Precision)
    , m_required(aDef.Required)
{ }

void TField::setReadOnly(bool a)
{
    // These property setters notify only on a real change, through emitirLayout, which holds the
    // signal while controls are disabled.
    if (m_readOnly == a)
        return;
    m_readOnly = a;
    m_dataSet.emitirLayout();
}

void TField::setVisible(bool a)
{
    if (m_visible == a)
        return;
    m_visible = a;
    m_dataSet.emitirLayout();
}

void TField::setDisplayLabel(const QString &a)
{
    if (m_displayLabel == a)
        return;
    m_displayLabel = a;
    m_dataSet.emitirLayout();
}

void TField::setDisplayFormat(const QString &a)
{
    if (m_displayFormat == a)
        return;
    m_displayFormat = a;
    m_dataSet.emitirLayout();
}

QVariant TField::Value() const
{
    // The result depends on the table's state: the slot under filter evaluation, the edit buffer
    // or the current record (see TClientDataSet::valor).
    return m_dataSet.valor(m_index);
}

void TField::setValue(const QVariant &aValor)
{
    m_dataSet.atribuir(m_index, aValor);
}

bool TField::IsNull() const
{
    return Value().isNull();
}

QString TField::AsString() const
{
    // The format follows the field's declared type, not the type of the stored variant.
    const QVariant v = Value();
    if (v.isNull())
        return QString();
    // Floats go through TDisplayFormat::FloatToStr, the same routine converter uses when it turns
    // a number into text.
    if (IsFloatType(m_tipo))
        return TDisplayFormat::FloatToStr(v.toDouble());
    switch (m_tipo) {
    case ftBoolean:
        return v.toBool() ? u"True"_s : u"False"_s;
    case ftDate:
        return v.toDate().toString(u"dd/MM/yyyy"_s);
    case ftTime:
        return v.toTime().toString(u"HH:mm:ss"_s);
    case ftDateTime:
    case ftTimeStamp: {
        const QDateTime dt = v.toDateTime();
        // A value whose time is exactly 00:00:00 prints as the date alone.
        return dt.time() == QTime(0, 0) ? dt.toString(u"dd/MM/yyyy"_s) : dt.toString(u"dd/MM/yyyy HH:mm:ss"_s);
    }
    case ftBlob:
        // Blob bytes are read as UTF-8; AsBytes uses the reverse encoding.
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

void TField::setAsString(const QString &a)
{
    // The text goes through converter like any assignment, so a text that does not fit the field's
    // type throws EQuillon.
    setValue(QVariant(a));
}

int TField::AsInteger() const
{
    // The 64-bit result is narrowed with a plain cast, with no range check.
    return int(AsLargeInt());
}

// Null gives 0. Text is parsed as a number and then rounded, as are doubles: llround sends halves
// away from zero, so 2.5 gives 3 and -2.5 gives -3.
qint64 TField::AsLargeInt() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString) {
        double d = 0;
        if (!TDisplayFormat::StrToFloat(v.toString(), d))
            throw EQuillon(u"'%1' não é um valor inteiro válido (campo %2)."_s.arg(v.toString(), m_nome));
        return qint64(std::llround(d));
    }
    if (v.typeId() == QMetaType::Double)
        return qint64(std::llround(v.toDouble()));
    return v.toLongLong();
}

// Null gives 0; text that StrToFloat rejects throws EQuillon instead of giving 0.
double TField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString) {
        double d = 0;
        if (!TDisplayFormat::StrToFloat(v.toString(), d))
            throw EQuillon(u"'%1' não é um valor numérico válido (campo %2)."_s.arg(v.toString(), m_nome));
        return d;
    }
    return v.toDouble();
}

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    if (v.isNull())
        return false;
    // After trimming and upper-casing, S, T, TRUE, SIM and 1 are true. Any other text is false
    // with no error, while converter throws on unknown spellings.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toUpper();
        return s == u"S"_s || s == u"T"_s || s == u"TRUE"_s || s == u"SIM"_s || s == u"1"_s;
    }
    return v.toBool();
}

QDate TField::AsDate() const
{
    const QVariant v = Value();
    // A null value reaches AsDateTime, whose invalid QDateTime gives an invalid QDate.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return AsDateTime().date();
}

QTime TField::AsTime() const
{
    const QVariant v = Value();
    // A stored QDate reaches AsDateTime and gives the time 00:00.
    if (v.typeId() == QMetaType::QTime)
        return v.toTime();
    return AsDateTime().time();
}

QDateTime TField::AsDateTime() const
{
    // Null, and text that matches none of the patterns, give an invalid QDateTime; this method
    // never throws.
    const QVariant v = Value();
    if (v.isNull())
        return QDateTime();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().startOfDay();
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QTime:
        // A bare time is joined to the same fixed date that converter uses, so both paths give
        // equal values.
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    default:
        break;
    }
    const QString s = v.toString().trimmed();
    // Patterns are tried longest first, then ISO; the same order is used in converter.
    for (const auto &f : { u"dd/MM/yyyy HH:mm:ss"_s, u"dd/MM/yyyy HH:mm"_s, u"dd/MM/yyyy"_s }) {
        const QDateTime dt = QDateTime::fromString(s, f);
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(s, Qt::ISODate);
}

QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    // Text is encoded as UTF-8, the reverse of AsString for blobs.
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

QVariant TField::OldValue() const
{
    const auto &ds = m_dataSet;
    // While a new record is being inserted there is no stored record yet, so there is no old
    // value.
    if (ds.m_state == dsInsert && ds.m_slotAvaliado < 0)
        return QVariant();
    // Inside OnFilterRecord the slot being tested is used; otherwise the current record.
    const int slot = ds.m_slotAvaliado >= 0 ? ds.m_slotAvaliado : ds.slotAtual();
    if (slot < 0)
        return QVariant();
    const auto it = ds.m_log.find(slot);
    // A logged record returns the value saved before its first posted change.
    if (it != ds.m_log.end())
        return it->second.originais[size_t(m_index)];
    // A record with no log entry has not changed since the load or the last MergeChangeLog, so its
    // stored value is its old value. During an edit the storage still holds the value from before
    // the edit.
    return ds.lerArmazenado(slot, m_index);
}

std::optional<QVariant> TField::NewValue() const
{
    const auto &ds = m_dataSet;
    // During editing only fields flagged as assigned in the buffer have a new value; the buffer
    // value is returned even when it equals the old one.
    if ((ds.m_state == dsEdit || ds.m_state == dsInsert) && ds.m_slotAvaliado < 0) {
        if (ds.m_atribuidoBuffer[size_t(m_index)])
            return ds.m_buffer[size_t(m_index)];
        return std::nullopt;
    }
    const int slot = ds.m_slotAvaliado >= 0 ? ds.m_slotAvaliado : ds.slotAtual();
    if (slot < 0)
        return std::nullopt;
    const auto it = ds.m_log.find(slot);
    // Outside editing, a new value exists only for fields flagged in the record's log entry, and
    // it is the value now stored.
    if (it == ds.m_log.end() || !it->second.atribuidos[size_t(m_index)])
        return std::nullopt;
    return ds.lerArmazenado(slot, m_index);
}

bool TField::Modified() const
{
    return NewValue().has_value();
}

void TField::setModified(bool a)
{
    auto &ds = m_dataSet;
    // During editing both flag vectors change, so a field marked as modified is written back from
    // the buffer on Post even when it was not assigned.
    if (ds.m_state == dsEdit || ds.m_state == dsInsert) {
        ds.m_atribuidoBuffer[size_t(m_index)] = a ? 1 : 0;
        if (!a)
            ds.m_atribuidoEdicao[size_t(m_index)] = 0;
        else
            ds.m_atribuidoEdicao[size_t(m_index)] = 1;
        return;
    }
    const int slot = ds.slotAtual();
    if (slot < 0)
        return;
    auto it = ds.m_log.find(slot);
    // Unmarking a record with no log entry does nothing. Marking one creates an entry that saves
    // all current values as originals.
    if (it == ds.m_log.end()) {
        if (!a)
            return;
        TClientDataSet::Alteracao alt;
        alt.originais.resize(ds.m_fields.size());
        for (size_t k = 0; k < ds.m_fields.size(); ++k)
            alt.originais[k] = ds.lerArmazenado(slot, int(k));
        alt.atribuidos.assign(ds.m_fields.size(), 0);
        it = ds.m_log.emplace(slot, std::move(alt)).first;
    }
    // Clearing every flag leaves the entry in the log, so UpdateStatus still reports the record as
    // modified.
    it->second.atribuidos[size_t(m_index)] = a ? 1 : 0;
}

QString TField::DisplayText() const
{
    return TDisplayFormat::FormatValue(Value(), m_tipo, m_displayFormat);
}

// ---------------------------------------------------------------------------------------------
// TAggregate

TAggregate::TAggregate(TClientDataSet &aDataSet, const QString &aNome, const QString &aExpressao)
    : m_dataSet(aDataSet)
    , m_nome(aNome)
    , m_expressao(aExpressao)
{ }

void TAggregate::setExpression(const QString &a)
{
    // The expression is not checked here; it is parsed each time Value is read.
    m_expressao = a;
}

QVariant TAggregate::Value() const
{
    // Gives null while this aggregate or the table's aggregates are switched off, without parsing
    // the expression.
    if (!m_ativo || !m_dataSet.m_aggregatesActive)
        return QVariant();
    // Accepts FUNCTION(field) or FUNCTION([field]) with optional spaces. Example: " sum( [VALOR] )
    // " captures "sum" and "VALOR"; Aggregate then trims and upper-cases the function name.
    static const QRegularExpression rx(u"^\\s*(\\w+)\\s*\\(\\s*\\[?([^\\]\\)]+?)\\]?\\s*\\)\\s*$"_s);
    const auto m = rx.match(m_expressao);
    if (!m.hasMatch())
        throw EQuillon(u"Expressão de agregado inválida: %1"_s.arg(m_expressao));
    return m_dataSet.Aggregate(m.captured(1), m.captured(2));
}

// ---------------------------------------------------------------------------------------------
// TClientDataSet: structure

TClientDataSet::TClientDataSet(QObject *parent)
    : QObject(parent)
{ }

TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::AddFieldDef(const QString &aNome, TFieldType aTipo, int aSize, bool aRequired, int aPrecision)
{
    // Records the definition only. Empty or repeated names are detected by the next CreateDataSet,
    // which is also when the field takes effect.
    m_fieldDefs.push_back({ aNome, aTipo, aSize, aPrecision, aRequired });
}

// Every TField object is rebuilt from the definitions, so TField references and pointers taken
// before this call do not carry over to the new fields.
void TClientDataSet::CreateDataSet()
{
    if (Active())
        Close();
    if (m_fieldDefs.empty())
        throw EQuillon(u"Tabela sem definição de campos: não é possível criá-la."_s);
    m_fields.clear();
    m_indiceCampos.clear();
    m_colunas.clear();
    m_colunas.resize(m_fieldDefs.size());
    for (size_t k = 0; k < m_fieldDefs.size(); ++k) {
        const TFieldDef &def = m_fieldDefs[k];
        // Names are keyed in upper case, so two names that differ only in case count as repeated.
        const QString chave = def.Name.toUpper();
        if (def.Name.trimmed().isEmpty() || m_indiceCampos.contains(chave))
            throw EQuillon(u"Nome de campo vazio ou repetido: \"%1\"."_s.arg(def.Name));
        m_fields.push_back(std::make_unique<TField>(*this, int(k), def));
        m_indiceCampos.insert(chave, int(k));
        m_colunas[k].tipo = Coluna::tipoDe(def.DataType);
        m_colunas[k].tipoCampo = def.DataType;
    }
    // A sort or filter set before may name fields this structure lacks: a reload must not fail
    // for that. The sort keeps the fields that exist; the filter is checked when switched on.
    m_camposIndice.clear();
    for (const QString &n : separarCampos(m_indexFieldNames)) {
        if (const TField *f = FindField(n))
            m_camposIndice.push_back(f->Index());
    }
    // The filter is parsed again against the new fields. A filter text that no longer parses is
    // dropped here, and m_filtro keeps the text.
    m_expressaoFiltro.reset();
    try {
        compilarFiltro();
    } catch (const EQuillon &) {
        m_expressaoFiltro.reset();
    }
    // A new table starts in browse state with no current record: m_pos -1, and both BOF and EOF
    // set.
    m_state = dsBrowse;
    m_pos = -1;
    m_bof = m_eof = true;
    emitirLayout();
    emitirEstado();
    emitirDados();
    if (AfterOpen)
        AfterOpen(*this);
}

TField &TClientDataSet::Fields(int aIndex) const
{
    // Checks the bounds and throws EQuillon, unlike FindField, which returns null for an unknown
    // name.
    if (aIndex < 0 || aIndex >= int(m_fields.size()))
        throw EQuillon(u"Índice de campo fora do intervalo: %1."_s.arg(aIndex));
    return *m_fields[size_t(aIndex)];
}

TField *TClientDataSet::FindField(const QString &aNome) const
{
    // The name is trimmed and upper-cased, so " valor " finds VALOR.
    const auto it = m_indiceCampos.constFind(aNome.trimmed().toUpper());
    return it == m_indiceCampos.cend() ? nullptr : m_fields[size_t(*it)].get();
}

TField &TClientDataSet::FieldByName(const QString &aNome) const
{
    TField *f = FindField(aNome);
    if (!f)
        throw EQuillon(u"Campo '%1' não encontrado."_s.arg(aNome));
    return *f;
}

QStringList TClientDataSet::FieldNames() const
{
    QStringList r;
    for (const auto &f : m_fields)
        r << f->FieldName();
    return r;
}

// ---------------------------------------------------------------------------------------------
// open, close, load

void TClientDataSet::setActive(bool a)
{
    if (a)
        Open();
    else
        Close();
}

void TClientDataSet::Open()
{
    // Does nothing while the table is open; otherwise it builds the structure from the definitions
    // through CreateDataSet.
    if (!Active())
        CreateDataSet();
}

void TClientDataSet::Close()
{
    if (!Active())
        return;
    m_state = dsBrowse; // leaves any edit without posting it
    for (auto &c : m_colunas)
        c.limpar();
    m_slots = 0;
    m_slotsLivres.clear();
    m_ordem.clear();
    m_visao.clear();
    m_log.clear();
    m_buffer.clear();
    m_atribuidoBuffer.clear();
    m_atribuidoEdicao.clear();
    m_pos = -1;
    m_bof = m_eof = true;
    // Definitions and TField objects survive Close. Reading a field value afterwards throws in
    // valor, and Open rebuilds the fields from the definitions.
    m_state = dsInactive;
    emitirEstado();
    emitirDados();
    if (AfterClose)
        AfterClose(*this);
}

void TClientDataSet::EmptyDataSet()
{
    // Keeps the structure, filter and sort, and drops every record and the change log. A pending
    // edit is discarded by mudarEstado without BeforeCancel or AfterCancel.
    exigirAtivo();
    if (m_state == dsEdit || m_state == dsInsert)
        mudarEstado(dsBrowse);
    for (auto &c : m_colunas)
        c.limpar();
    m_slots = 0;
    m_slotsLivres.clear();
    m_ordem.clear();
    m_visao.clear();
    m_log.clear();
    m_pos = -1;
    m_bof = m_eof = true;
    emitirDados();
    emitirRolagem();
}

void TClientDataSet::BeginLoad(bool aSubstituir, int aPrevisao)
{
    // Opens the table if it is closed. A pending edit is discarded without being posted.
    if (!Active())
        CreateDataSet();
    if (m_state == dsEdit || m_state == dsInsert)
        mudarEstado(dsBrowse);
    // With aSubstituir false the new records are added after the existing ones, and the change log
    // is kept.
    if (aSubstituir) {
        for (auto &c : m_colunas)
            c.limpar();
        m_slots = 0;
        m_slotsLivres.clear();
        m_ordem.clear();
        m_visao.clear();
        m_log.clear();
    }
    if (aPrevisao > 0) {
        for (auto &c : m_colunas)
            c.reservar(size_t(m_slots) + size_t(aPrevisao));
        m_ordem.reserve(size_t(m_slots) + size_t(aPrevisao));
    }
    // While this is set, emitirDados and emitirRolagem stay silent, and LoadRecord is accepted.
    m_carregando = true;
}

void TClientDataSet::LoadRecord(const QVariantList &aValores)
{
    LoadRecord(aValores.constData(), int(aValores.size()));
}

void TClientDataSet::LoadRecord(const QVariant *aValores, int aQuantidade)
{
    // A load bypasses ReadOnly, Required, OnValidate, the filter and the change log; the record
    // goes straight into storage.
    if (!m_carregando)
        throw EQuillon(u"Carga de registros sem BeginLoad."_s);
    const int n = int(m_colunas.size());
    // Values of the loaded slot are stored by type: a wrong value becomes an error, not garbage.
    for (int k = 0; k < n; ++k) {
        Coluna &c = m_colunas[size_t(k)];
        // Missing trailing values become null, and values beyond the number of fields are ignored.
        if (k >= aQuantidade) {
            c.acrescentar(QVariant());
            continue;
        }
        const QVariant &x = aValores[k];
        // The common case, a value of the column's own type, goes straight into the vector.
        const int id = x.typeId();
        bool feito = true;
        switch (c.tipo) {
        case Coluna::Texto:
            if (id == QMetaType::QString) {
                const bool nulo = x.isNull();
                c.nulo.push_back(nulo);
                c.acrescentarTexto(nulo ? QStringView() : QStringView(*static_cast<const QString *>(x.constData())));
            } else {
                feito = false;
            }
            break;
        case Coluna::Real:
            if (id == QMetaType::Double) {
                const bool nulo = x.isNull();
                c.nulo.push_back(nulo);
                c.d.push_back(nulo ? 0.0 : *static_cast<const double *>(x.constData()));
            } else {
                feito = false;
            }
            break;
        case Coluna::Inteiro:
            if (id == QMetaType::Int) {
                const bool nulo = x.isNull();
                c.nulo.push_back(nulo);
                c.i.push_back(nulo ? 0 : *static_cast<const int *>(x.constData()));
            } else {
                feito = false;
            }
            break;
        default:
            feito = false;
            break;
        }
        if (feito)
            continue;
        // Nulls and values of the column's exact type go straight to acrescentar. Anything else,
        // such as an int in a Texto column or a QString in a Data column, goes through converter.
        const bool tipoCerto = x.isNull() || [&] {
            switch (c.tipo) {
            case Coluna::Inteiro:
                return id == QMetaType::LongLong;
            case Coluna::Logico:
                return id == QMetaType::Bool;
            case Coluna::Data:
                return id == QMetaType::QDate;
            case Coluna::Hora:
                return id == QMetaType::QTime;
            case Coluna::DataHora:
                return id == QMetaType::QDateTime;
            case Coluna::Bytes:
                return id == QMetaType::QByteArray;
            case Coluna::Variante:
                return true;
            default:
                return false;
            }
        }();
        if (tipoCerto) {
            c.acrescentar(x);
        } else {
            try {
                // converter throws EQuillon when the value does not fit the field. At that point
                // columns 0 to k-1 already hold this record's entry.
                c.acrescentar(converter(*m_fields[size_t(k)], x));
            } catch (...) {
                // Keep the columns of equal length before reporting.
                for (int j = k; j < n; ++j)
                    m_colunas[size_t(j)].acrescentar(QVariant());
                // After the padding every column holds one entry for this record, and this loop
                // removes it. Example: n = 3 and a failure at k = 1: column 0 already had its
                // value, columns 1 and 2 get nulls, then all three pop one entry. m_slots is not
                // advanced, so the slot number is used again by the next record.
                for (int j = 0; j < n; ++j) {
                    Coluna &cj = m_colunas[size_t(j)];
                    cj.nulo.pop_back();
                    switch (cj.tipo) {
                    case Coluna::Texto:
                        cj.ini.pop_back();
                        cj.tam.pop_back();
                        break;
                    case Coluna::Inteiro:
                    case Coluna::Logico:
                    case Coluna::Data:
                    case Coluna::Hora:
                        cj.i.pop_back();
                        break;
                    case Coluna::Real:
                        cj.d.pop_back();
                        break;
                    case Coluna::DataHora:
                        cj.dt.pop_back();
                        break;
                    case Coluna::Bytes:
                        cj.b.pop_back();
                        break;
                    case Coluna::Variante:
                        cj.v.pop_back();
                        break;
                    }
                }
                throw;
            }
        }
    }
    // Slot numbers follow the arrival order, and m_ordem receives them unsorted; EndLoad sorts
    // them once.
    m_ordem.push_back(m_slots++);
}

void TClientDataSet::EndLoad()
{
    if (!m_carregando)
        return;
    m_carregando = false;
    // One stable sort for the whole load, so records with equal keys keep their arrival order.
    if (!m_camposIndice.empty())
        ordenar(m_ordem);
    reconstruirVisao(-1);
    // The cursor always lands on the first record, whatever was current before the load.
    m_pos = visao().empty() ? -1 : 0;
    m_bof = true;
    m_eof = visao().empty();
    emitirDados();
    emitirRolagem();
    if (AfterScroll)
        AfterScroll(*this);
}

// Copies the definitions, the display properties of each field and the records in the source's
// m_ordem, which includes records hidden by the source's filter. The change log is not copied, so
// every copied record reads as unmodified.
void TClientDataSet::CopyFrom(const TClientDataSet &aOrigem)
{
    if (&aOrigem == this)
        return;
    Close();
    m_fieldDefs = aOrigem.m_fieldDefs;
    CreateDataSet();
    for (size_t k = 0; k < m_fields.size(); ++k) {
        const TField &o = *aOrigem.m_fields[k];
        TField &f = *m_fields[k];
        f.m_providerFlags = o.m_providerFlags;
        f.m_tag = o.m_tag;
        f.m_readOnly = o.m_readOnly;
        f.m_required = o.m_required;
        f.m_visible = o.m_visible;
        f.m_displayLabel = o.m_displayLabel;
        f.m_displayFormat = o.m_displayFormat;
        f.m_displayWidth = o.m_displayWidth;
        f.m_size = o.m_size;
        f.m_precision = o.m_precision;
    }
    // An inactive source leaves this table open and empty, because CreateDataSet has already
    // opened it.
    if (!aOrigem.Active())
        return;
    BeginLoad(true);
    std::vector<QVariant> linha(m_fields.size());
    // The records are loaded through LoadRecord, so this table's own sort is applied in EndLoad.
    for (int slot : aOrigem.m_ordem) {
        for (size_t k = 0; k < m_fields.size(); ++k)
            linha[k] = aOrigem.lerArmazenado(slot, int(k));
        LoadRecord(linha.data(), int(linha.size()));
    }
    EndLoad();
}

// ---------------------------------------------------------------------------------------------
// values

QVariant TClientDataSet::lerArmazenado(int aSlot, int aCampo) const
{
    return m_colunas[size_t(aCampo)].ler(aSlot);
}

void TClientDataSet::gravarArmazenado(int aSlot, int aCampo, const QVariant &aValor)
{
    m_colunas[size_t(aCampo)].gravar(aSlot, aValor);
}

int TClientDataSet::slotAtual() const
{
    const auto &v = visao();
    // Gives -1 when there is no current record, for example in an empty view.
    if (m_pos < 0 || m_pos >= int(v.size()))
        return -1;
    return v[size_t(m_pos)];
}

QVariant TClientDataSet::valor(int aCampo) const
{
    // Inside OnFilterRecord field reads go to the slot under test, before any check of the table's
    // state.
    if (m_slotAvaliado >= 0)
        return lerArmazenado(m_slotAvaliado, aCampo);
    if (m_state == dsEdit || m_state == dsInsert)
        return m_buffer[size_t(aCampo)];
    if (m_state == dsInactive)
        throw EQuillon(
            u"A tabela está fechada: não é possível ler o campo %1."_s.arg(m_fields[size_t(aCampo)]->FieldName()));
    const int slot = slotAtual();
    // An open table with no current record reads as null rather than throwing.
    return slot < 0 ? QVariant() : lerArmazenado(slot, aCampo);
}

// Used by atribuir, LoadRecord and comparaChave. It gives a variant of the type the column stores,
// or null, and throws EQuillon for a value that does not fit the field.
QVariant TClientDataSet::converter(const TField &aCampo, const QVariant &aValor) const
{
    if (aValor.isNull() || !aValor.isValid())
        return QVariant();
    const TFieldType t = aCampo.DataType();
    const bool ehTexto = aValor.typeId() == QMetaType::QString;
    const QString texto = ehTexto ? aValor.toString() : QString();
    auto invalido = [&]() -> EQuillon {
        return EQuillon(u"'%1' não é um valor válido para o campo %2."_s.arg(aValor.toString(), aCampo.FieldName()));
    };
    if (IsStringType(t)) {
        // An empty text is no value: it is not written by INSERT and compares equal to "nothing".
        // Dates and numbers become text the way people here write them.
        QString s;
        switch (aValor.typeId()) {
        case QMetaType::QByteArray:
            s = QString::fromUtf8(aValor.toByteArray());
            break;
        case QMetaType::QDate:
            s = aValor.toDate().toString(u"dd/MM/yyyy"_s);
            break;
        case QMetaType::QDateTime:
            s = aValor.toDateTime().toString(u"dd/MM/yyyy HH:mm:ss"_s);
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            s = TDisplayFormat::FloatToStr(aValor.toDouble());
            break;
        default:
            s = aValor.toString();
            break;
        }
        if (s.isEmpty())
            return QVariant();
        return s;
    }
    // For integer fields, empty or blank text means null.
    if (IsIntegerType(t)) {
        if (ehTexto && texto.trimmed().isEmpty())
            return QVariant();
        qint64 n = 0;
        if (ehTexto) {
            bool ok = false;
            n = texto.trimmed().toLongLong(&ok);
            // Text that is not a plain integer is read as a number and accepted only without a
            // fractional part, so a whole value written with decimals passes and a fraction
            // throws.
            if (!ok) {
                double d = 0;
                if (!TDisplayFormat::StrToFloat(texto, d) || d != std::floor(d))
                    throw invalido();
                n = qint64(d);
            }
        } else if (aValor.typeId() == QMetaType::Double || aValor.typeId() == QMetaType::Float) {
            // Doubles are rounded rather than truncated: 2.5 gives 3, and 2.4 gives 2.
            n = qint64(std::llround(aValor.toDouble()));
        } else {
            bool ok = false;
            n = aValor.toLongLong(&ok);
            if (!ok)
                throw invalido();
        }
        if (t == ftLargeint)
            return QVariant(qlonglong(n));
        // Every integer type except ftLargeint is checked against the int range only. Example:
        // 3000000000 throws for ftInteger and is kept for ftLargeint.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            throw EQuillon(u"O valor %1 está fora do intervalo do campo %2."_s.arg(n).arg(aCampo.FieldName()));
        return QVariant(int(n));
    }
    if (IsFloatType(t)) {
        if (ehTexto) {
            if (texto.trimmed().isEmpty())
                return QVariant();
            double d = 0;
            if (!TDisplayFormat::StrToFloat(texto, d))
                throw invalido();
            return QVariant(d);
        }
        bool ok = false;
        const double d = aValor.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw invalido();
        return QVariant(d);
    }
    switch (t) {
    case ftBoolean: {
        if (ehTexto) {
            const QString s = texto.trimmed().toUpper();
            if (s.isEmpty())
                return QVariant();
            if (s == u"S"_s || s == u"T"_s || s == u"TRUE"_s || s == u"SIM"_s || s == u"1"_s)
                return QVariant(true);
            // Both spellings of the Portuguese word for no are accepted; any other text throws,
            // while non-text values use QVariant::toBool.
            if (s == u"N"_s || s == u"F"_s || s == u"FALSE"_s || s == u"NÃO"_s || s == u"NAO"_s || s == u"0"_s)
                return QVariant(false);
            throw invalido();
        }
        return QVariant(aValor.toBool());
    }
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: {
        QDateTime dt;
        if (aValor.typeId() == QMetaType::QDate) {
            // A QDate for an ftDate field is kept as is; an invalid date becomes null instead of
            // an error.
            if (t == ftDate)
                return aValor.toDate().isValid() ? aValor : QVariant();
            dt = aValor.toDate().startOfDay();
        } else if (aValor.typeId() == QMetaType::QDateTime) {
            dt = aValor.toDateTime();
        } else if (aValor.typeId() == QMetaType::QTime) {
            if (t == ftTime)
                return aValor.toTime().isValid() ? aValor : QVariant();
            dt = QDateTime(QDate(1899, 12, 30), aValor.toTime());
        } else if (ehTexto) {
            const QString s = texto.trimmed();
            // Empty text, or text equal to the trimmed literal "/  /", means null.
            if (s.isEmpty() || s == u"  /  /    "_s.trimmed())
                return QVariant();
            // Day-first patterns are tried first, then ISO date-time, then an ISO date alone; for
            // ftTime a bare time is tried last.
            for (const auto &f : { u"dd/MM/yyyy HH:mm:ss"_s, u"dd/MM/yyyy HH:mm"_s, u"dd/MM/yyyy"_s }) {
                dt = QDateTime::fromString(s, f);
                if (dt.isValid())
                    break;
            }
            if (!dt.isValid())
                dt = QDateTime::fromString(s, Qt::ISODate);
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(s, Qt::ISODate);
                if (d.isValid())
                    dt = d.startOfDay();
            }
            if (!dt.isValid() && t == ftTime) {
                // Example: "08:30" has 5 characters and uses HH:mm; "08:30:15" uses HH:mm:ss.
                const QTime h = QTime::fromString(s, s.size() > 5 ? u"HH:mm:ss"_s : u"HH:mm"_s);
                if (h.isValid())
                    return QVariant(h);
            }
            if (!dt.isValid())
                throw invalido();
        } else {
            throw invalido();
        }
        // Reached with an invalid QDateTime input, which becomes null.
        if (!dt.isValid())
            return QVariant();
        // ftDate keeps only the date part and ftTime only the time part.
        if (t == ftDate)
            return QVariant(dt.date());
        if (t == ftTime)
            return QVariant(dt.time());
        return QVariant(dt);
    }
    case ftBlob:
        if (ehTexto)
            return QVariant(texto.toUtf8());
        return QVariant(aValor.toByteArray());
    default:
        return aValor;
    }
}

void TClientDataSet::exigirAtivo() const
{
    if (m_state == dsInactive)
        throw EQuillon(u"Operação não permitida: a tabela está fechada."_s);
}

void TClientDataSet::exigirEdicao(const TField &aCampo) const
{
    if (m_state != dsEdit && m_state != dsInsert)
        throw EQuillon(u"Não é possível alterar o campo %1: a tabela está %2, e não em edição ou inclusão."_s.arg(
            aCampo.FieldName(), textoEstado(m_state)));
}

void TClientDataSet::atribuir(int aCampo, const QVariant &aValor)
{
    TField &f = *m_fields[size_t(aCampo)];
    // During filtering reads go to another slot, so assignment is refused there.
    if (m_slotAvaliado >= 0)
        throw EQuillon(u"Não é possível alterar o campo %1 durante a filtragem."_s.arg(f.FieldName()));
    exigirEdicao(f);
    if (f.ReadOnly())
        throw EQuillon(u"O campo %1 não pode ser modificado (somente leitura)."_s.arg(f.FieldName()));
    // Conversion comes first, so OnValidate receives the converted value and can throw to reject
    // it before the buffer changes.
    const QVariant novo = converter(f, aValor);
    if (f.OnValidate)
        f.OnValidate(f, novo);
    m_buffer[size_t(aCampo)] = novo;
    m_atribuidoBuffer[size_t(aCampo)] = 1;
    // Both flags are set. m_atribuidoEdicao decides what Post writes, and m_atribuidoBuffer what
    // NewValue reports.
    m_atribuidoEdicao[size_t(aCampo)] = 1;
    m_bufferModificado = true;
    // The widgets are told before OnChange and OnFieldChange run.
    emitirRegistro(&f);
    if (f.OnChange)
        f.OnChange(f);
    if (OnFieldChange)
        OnFieldChange(f);
}

// ---------------------------------------------------------------------------------------------
// states

void TClientDataSet::mudarEstado(TDataSetState aEstado)
{
    if (m_state == aEstado)
        return;
    m_state = aEstado;
    // Leaving edit or insert discards the buffer, so Post must write the buffer into storage
    // before it calls this.
    if (aEstado != dsEdit && aEstado != dsInsert) {
        m_buffer.clear();
        m_atribuidoBuffer.clear();
        m_atribuidoEdicao.clear();
        m_bufferModificado = false;
        m_posInsercao = -1;
        m_ordemInsercao = -1;
    }
    emitirEstado();
    if (OnStateChange)
        OnStateChange(*this);
}

void TClientDataSet::iniciarBuffer(bool aNovo)
{
    const size_t n = m_fields.size();
    // A new record starts with every field null and no flags.
    m_buffer.assign(n, QVariant());
    m_atribuidoBuffer.assign(n, 0);
    m_atribuidoEdicao.assign(n, 0);
    m_bufferModificado = false;
    if (aNovo)
        return;
    // An edit copies the stored values and the flags already in the log, so Modified still reports
    // earlier posted changes, while m_atribuidoEdicao starts clear and tracks only this edit.
    const int slot = slotAtual();
    for (size_t k = 0; k < n; ++k)
        m_buffer[k] = lerArmazenado(slot, int(k));
    const auto it = m_log.find(slot);
    if (it != m_log.end())
        m_atribuidoBuffer = it->second.atribuidos;
}

void TClientDataSet::doAtualizaRegistro()
{
    // Asks the widgets to hand their typed text to the fields, but only while editing.
    if (m_state == dsEdit || m_state == dsInsert)
        Q_EMIT updateRecord();
}

void TClientDataSet::CheckBrowseMode()
{
    exigirAtivo();
    // Navigation methods call this to end an edit implicitly. If Post throws, for example on a
    // Required field, the edit stays open and the navigation does not happen.
    if (m_state == dsEdit || m_state == dsInsert) {
        // Widgets hand over what was typed; an untouched new record is dropped, like a grid does.
        Q_EMIT updateRecord();
        if (m_state == dsInsert && !m_bufferModificado)
            Cancel();
        else
            Post();
    }
}

void TClientDataSet::Append()
{
    exigirAtivo();
    CheckBrowseMode();
    if (BeforeInsert)
        BeforeInsert(*this);
    if (BeforeScroll)
        BeforeScroll(*this);
    // Append inserts at the end of m_ordem, and its grid row is one past the last visible row.
    m_ordemInsercao = int(m_ordem.size());
    m_posInsercao = int(visao().size());
    iniciarBuffer(true);
    mudarEstado(dsInsert);
    if (OnNewRecord)
        OnNewRecord(*this);
    // Cleared after OnNewRecord, so defaults set by that handler alone do not count as typed;
    // CheckBrowseMode drops such a record.
    m_bufferModificado = false;
    m_bof = false;
    m_eof = true;
    emitirDados();
    emitirRolagem();
    if (AfterInsert)
        AfterInsert(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

void TClientDataSet::Insert()
{
    exigirAtivo();
    CheckBrowseMode();
    const int slot = slotAtual();
    // With no current record, Insert behaves as Append.
    if (slot < 0) {
        Append();
        return;
    }
    if (BeforeInsert)
        BeforeInsert(*this);
    if (BeforeScroll)
        BeforeScroll(*this);
    // The new record takes the current record's index in m_ordem, which moves the current record
    // one step down. Example: current at order index 4 gives m_ordemInsercao 4 and leaves the
    // current record at 5. With an active sort, Post uses the sorted position instead.
    m_ordemInsercao = int(std::find(m_ordem.begin(), m_ordem.end(), slot) - m_ordem.begin());
    m_posInsercao = m_pos;
    iniciarBuffer(true);
    mudarEstado(dsInsert);
    if (OnNewRecord)
        OnNewRecord(*this);
    m_bufferModificado = false;
    m_bof = m_eof = false;
    emitirDados();
    emitirRolagem();
    if (AfterInsert)
        AfterInsert(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

void TClientDataSet::Edit()
{
    exigirAtivo();
    // A second call during an edit does nothing; with no current record it starts an Append.
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (slotAtual() < 0) {
        Append();
        return;
    }
    if (BeforeEdit)
        BeforeEdit(*this);
    iniciarBuffer(false);
    mudarEstado(dsEdit);
    emitirRegistro(nullptr);
    if (AfterEdit)
        AfterEdit(*this);
}

void TClientDataSet::Post()
{
    exigirAtivo();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    Q_EMIT updateRecord();
    if (BeforePost)
        BeforePost(*this);
    if (m_state != dsEdit && m_state != dsInsert)
        return; // a handler cancelled
    for (size_t k = 0; k < m_fields.size(); ++k) {
        // Required is checked on the buffer at each Post; OnValidate is not run again.
        if (m_fields[k]->Required() && m_buffer[k].isNull())
            throw EQuillon(u"O campo '%1' deve ser preenchido."_s.arg(m_fields[k]->DisplayLabel()));
    }
    const size_t n = m_fields.size();
    int slot = -1;
    bool reordenar = false;
    int posicaoConhecida = -1;
    if (m_state == dsInsert) {
        // Takes a freed slot first, otherwise grows every column by one.
        slot = novoSlot();
        for (size_t k = 0; k < n; ++k)
            gravarArmazenado(slot, int(k), m_buffer[k]);
        Alteracao alt;
        alt.inserido = true;
        alt.originais.assign(n, QVariant());
        alt.atribuidos = m_atribuidoBuffer;
        m_log[slot] = std::move(alt);
        const int onde
            = !m_camposIndice.empty() ? posicaoOrdenada(slot) : std::clamp(m_ordemInsercao, 0, int(m_ordem.size()));
        m_ordem.insert(m_ordem.begin() + onde, slot);
        // Unfiltered, the new record's place is known: appending record after record stays linear.
        posicaoConhecida = m_filtrado ? -1 : onde;
        reordenar = true;
    } else {
        slot = slotAtual();
        // Only fields assigned during this edit are written, and an edit with no assignments
        // leaves storage and log untouched.
        bool alterou = std::any_of(m_atribuidoEdicao.begin(), m_atribuidoEdicao.end(), [](char c) { return c != 0; });
        if (alterou) {
            auto it = m_log.find(slot);
            if (it == m_log.end()) {
                Alteracao alt;
                alt.originais.resize(n);
                for (size_t k = 0; k < n; ++k)
                    alt.originais[k] = lerArmazenado(slot, int(k));
                alt.atribuidos.assign(n, 0);
                it = m_log.emplace(slot, std::move(alt)).first;
            }
            for (size_t k = 0; k < n; ++k) {
                if (m_atribuidoEdicao[k]) {
                    gravarArmazenado(slot, int(k), m_buffer[k]);
                    if (std::find(m_camposIndice.begin(), m_camposIndice.end(), int(k)) != m_camposIndice.end())
                        reordenar = true;
                }
                // The log's flags are copied from the buffer, so setModified(false) during an edit
                // clears them here.
                it->second.atribuidos[k] = m_atribuidoBuffer[k];
            }
        }
        if (reordenar) {
            // Only this record moves: it is removed and placed again by binary search, instead of
            // a full sort.
            m_ordem.erase(std::find(m_ordem.begin(), m_ordem.end(), slot));
            m_ordem.insert(m_ordem.begin() + posicaoOrdenada(slot), slot);
        }
        // With the filter on, the edited record may now pass or fail it, so the view must be
        // rebuilt.
        if (m_filtrado)
            reordenar = true;
    }
    mudarEstado(dsBrowse);
    if (posicaoConhecida >= 0) {
        m_pos = posicaoConhecida;
        m_bof = m_eof = false;
        emitirDados();
        emitirRolagem();
    } else if (reordenar) {
        // Keeps the cursor on the posted record if it is still visible; otherwise the cursor is
        // clamped.
        reconstruirVisao(slot);
        emitirDados();
        emitirRolagem();
    } else {
        emitirRegistro(nullptr);
    }
    if (AfterPost)
        AfterPost(*this);
}

void TClientDataSet::Cancel()
{
    exigirAtivo();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    if (BeforeCancel)
        BeforeCancel(*this);
    // An edit leaves storage unchanged; an insert never stored anything, so only the cursor needs
    // fixing.
    const bool inserindo = m_state == dsInsert;
    mudarEstado(dsBrowse);
    if (inserindo) {
        const auto &v = visao();
        // While inserting, m_pos may still point past the end of the view, so it is clamped back
        // to the last record.
        if (m_pos >= int(v.size()))
            m_pos = int(v.size()) - 1;
        m_bof = v.empty() || m_pos == 0;
        m_eof = v.empty();
        emitirDados();
        emitirRolagem();
    } else {
        emitirRegistro(nullptr);
    }
    if (AfterCancel)
        AfterCancel(*this);
}

void TClientDataSet::Delete()
{
    exigirAtivo();
    // Deleting the record being inserted only cancels it.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    const int slot = slotAtual();
    if (slot < 0)
        throw EQuillon(u"Operação não permitida em uma tabela vazia."_s);
    if (BeforeDelete)
        BeforeDelete(*this);
    // A pending edit is discarded without Cancel's events before the record goes.
    if (m_state == dsEdit)
        mudarEstado(dsBrowse);
    m_ordem.erase(std::find(m_ordem.begin(), m_ordem.end(), slot));
    if (m_filtrado)
        m_visao.erase(std::find(m_visao.begin(), m_visao.end(), slot));
    // A deleted record leaves no trace in the change log, including records inserted since the
    // load.
    m_log.erase(slot);
    liberarSlot(slot);
    const auto &v = visao();
    // The cursor keeps its index, so it lands on the following record; after deleting the last
    // record it moves to the new last one.
    if (m_pos >= int(v.size()))
        m_pos = int(v.size()) - 1;
    m_bof = v.empty() || m_pos == 0;
    m_eof = v.empty();
    emitirDados();
    emitirRolagem();
    if (AfterDelete)
        AfterDelete(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

void TClientDataSet::AppendRecord(const QVariantList &aValores)
{
    // Values go to fields in order, and extra values are ignored. Any failure, from conversion,
    // validation or Required, cancels the new record and is rethrown.
    Append();
    try {
        for (int k = 0; k < int(aValores.size()) && k < FieldCount(); ++k)
            m_fields[size_t(k)]->setValue(aValores.at(k));
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

int TClientDataSet::novoSlot()
{
    // Freed slots are taken back last in, first out.
    if (!m_slotsLivres.empty()) {
        const int s = m_slotsLivres.back();
        m_slotsLivres.pop_back();
        return s;
    }
    for (auto &c : m_colunas)
        c.acrescentar(QVariant());
    return m_slots++;
}

void TClientDataSet::liberarSlot(int aSlot)
{
    // Frees text and bytes now rather than when the slot is reused.
    for (auto &c : m_colunas)
        c.gravar(aSlot, QVariant());
    // Slot numbers are reused, so a slot number does not identify a record across deletes.
    m_slotsLivres.push_back(aSlot);
}

// ---------------------------------------------------------------------------------------------
// navigation

void TClientDataSet::posicionar(int aPos, bool aEventos)
{
    // Clamps into the view and sends the scroll signal; BOF and EOF are left to the callers.
    const auto &v = visao();
    if (v.empty()) {
        m_pos = -1;
    } else {
        m_pos = std::clamp(aPos, 0, int(v.size()) - 1);
    }
    emitirRolagem();
    if (aEventos && AfterScroll)
        AfterScroll(*this);
}

void TClientDataSet::First()
{
    exigirAtivo();
    CheckBrowseMode();
    if (BeforeScroll)
        BeforeScroll(*this);
    posicionar(0, true);
    // The flags are set after posicionar, which has already run AfterScroll.
    m_bof = true;
    m_eof = visao().empty();
}

void TClientDataSet::Last()
{
    exigirAtivo();
    CheckBrowseMode();
    if (BeforeScroll)
        BeforeScroll(*this);
    posicionar(int(visao().size()) - 1, true);
    m_eof = true;
    m_bof = visao().empty();
}

void TClientDataSet::Next()
{
    MoveBy(1);
}

void TClientDataSet::Prior()
{
    MoveBy(-1);
}

int TClientDataSet::MoveBy(int aDistancia)
{
    exigirAtivo();
    CheckBrowseMode();
    // MoveBy returns the distance actually moved. Example: 10 records with m_pos 8 and MoveBy(5)
    // give destino 9, a result of 1 and EOF set. Next on the last record gives 0, sets EOF and
    // fires only BeforeScroll.
    const int total = int(visao().size());
    if (aDistancia == 0 || total == 0) {
        if (total == 0)
            m_bof = m_eof = true;
        return 0;
    }
    if (BeforeScroll)
        BeforeScroll(*this);
    const int destino = std::clamp(m_pos + aDistancia, 0, total - 1);
    const int movido = destino - m_pos;
    m_bof = aDistancia < 0 && m_pos + aDistancia < 0;
    m_eof = aDistancia > 0 && m_pos + aDistancia >= total;
    if (movido != 0) {
        posicionar(destino, true);
    }
    return movido;
}

int TClientDataSet::RecordCount() const
{
    if (!Active())
        return 0;
    return int(visao().size());
}

int TClientDataSet::RecNo() const
{
    // Numbering starts at 1, and 0 means inserting or no current record.
    if (m_state == dsInsert || m_pos < 0)
        return 0;
    return m_pos + 1;
}

void TClientDataSet::setRecNo(int aRecNo)
{
    exigirAtivo();
    CheckBrowseMode();
    if (aRecNo < 1 || aRecNo > int(visao().size()) || aRecNo == m_pos + 1)
        return;
    if (BeforeScroll)
        BeforeScroll(*this);
    m_bof = m_eof = false;
    posicionar(aRecNo - 1, true);
}

int TClientDataSet::CurrentRow() const
{
    // The grid row of the record being inserted, which RecordValue reads from the buffer.
    if (m_state == dsInsert)
        return m_posInsercao;
    return m_pos;
}

int TClientDataSet::RowCount() const
{
    if (!Active())
        return 0;
    // While inserting, the grid shows one extra row for the new record.
    return int(visao().size()) + (m_state == dsInsert ? 1 : 0);
}

QVariant TClientDataSet::RecordValue(int aLinha, int aCampo) const
{
    if (!Active() || aCampo < 0 || aCampo >= FieldCount())
        return QVariant();
    const auto &v = visao();
    if (m_state == dsInsert) {
        if (aLinha == m_posInsercao)
            return m_buffer[size_t(aCampo)];
        // Rows after the inserted row shift down by one. Example: m_posInsercao 3 and row 5 read
        // view index 4.
        if (aLinha > m_posInsercao)
            --aLinha;
    } else if (m_state == dsEdit && aLinha == m_pos) {
        // The row being edited shows the buffer, so typed values appear before Post.
        return m_buffer[size_t(aCampo)];
    }
    if (aLinha < 0 || aLinha >= int(v.size()))
        return QVariant();
    return lerArmazenado(v[size_t(aLinha)], aCampo);
}

QString TClientDataSet::RecordDisplayText(int aLinha, int aCampo, const QString &aFormato) const
{
    if (aCampo < 0 || aCampo >= FieldCount())
        return QString();
    const TField &f = *m_fields[size_t(aCampo)];
    // An explicit format overrides the field's own DisplayFormat.
    return TDisplayFormat::FormatValue(
        RecordValue(aLinha, aCampo), f.DataType(), aFormato.isEmpty() ? f.DisplayFormat() : aFormato);
}

// ---------------------------------------------------------------------------------------------
// search, filter, sort

bool TClientDataSet::comparaChave(
    int aSlot, const std::vector<int> &aCampos, const QVariantList &aValores, TLocateOptions aOpcoes) const
{
    // Null matches only null. A partial key applies only to string fields. A search text for a
    // non-text field is converted first, and text that does not convert means no match rather than
    // an error.
    const bool ignorar = aOpcoes.testFlag(loCaseInsensitive);
    for (size_t k = 0; k < aCampos.size(); ++k) {
        const QVariant atual = lerArmazenado(aSlot, aCampos[k]);
        const QVariant &procurado = aValores.at(qsizetype(k));
        if (procurado.isNull() || atual.isNull()) {
            if (procurado.isNull() != atual.isNull())
                return false;
            continue;
        }
        if (aOpcoes.testFlag(loPartialKey) && IsStringType(m_fields[size_t(aCampos[k])]->DataType())) {
            if (!atual.toString().startsWith(procurado.toString(), ignorar ? Qt::CaseInsensitive : Qt::CaseSensitive))
                return false;
            continue;
        }
        QVariant alvo = procurado;
        // Converting the search text lets "10" find an integer 10 and a day-first date text find a
        // stored QDate.
        if (procurado.typeId() == QMetaType::QString && !IsStringType(m_fields[size_t(aCampos[k])]->DataType())) {
            try {
                alvo = converter(*m_fields[size_t(aCampos[k])], procurado);
            } catch (const EQuillon &) {
                return false;
            }
        }
        if (CompararValores(atual, alvo, ignorar) != 0)
            return false;
    }
    return true;
}

int TClientDataSet::localizar(const QString &aCampos, const QVariant &aValores, TLocateOptions aOpcoes) const
{
    exigirAtivo();
    const QStringList nomes = separarCampos(aCampos);
    std::vector<int> campos;
    for (const QString &n : nomes)
        campos.push_back(FieldByName(n).Index());
    const QVariantList valores = comoLista(aValores, int(campos.size()));
    if (campos.empty() || valores.size() != qsizetype(campos.size()))
        throw EQuillon(u"Localizar: número de valores diferente do número de campos (%1)."_s.arg(aCampos));
    const auto &v = visao();
    // A linear scan of the visible records in view order; the first match wins.
    for (size_t p = 0; p < v.size(); ++p) {
        if (comparaChave(v[p], campos, valores, aOpcoes))
            return int(p);
    }
    return -1;
}

bool TClientDataSet::Locate(const QString &aCampos, const QVariant &aValores, TLocateOptions aOpcoes)
{
    exigirAtivo();
    CheckBrowseMode();
    // Not found leaves the cursor where it was, with no scroll events.
    const int p = localizar(aCampos, aValores, aOpcoes);
    if (p < 0)
        return false;
    if (BeforeScroll)
        BeforeScroll(*this);
    m_bof = m_eof = false;
    posicionar(p, true);
    return true;
}

QVariant TClientDataSet::Lookup(
    const QString &aCamposChave, const QVariant &aValores, const QString &aCampoResultado) const
{
    // Always a whole, case-sensitive key; the cursor does not move and any pending edit is not
    // ended.
    const int p = localizar(aCamposChave, aValores, {});
    if (p < 0)
        return QVariant();
    return lerArmazenado(visao()[size_t(p)], FieldByName(aCampoResultado).Index());
}

void TClientDataSet::setFilter(const QString &aFiltro)
{
    std::shared_ptr<TExpressaoFiltro> expressao;
    // The expression is parsed before anything is stored, so a bad filter throws and the previous
    // filter stays. Without fields only the text is kept, and compilarFiltro parses it later.
    if (!aFiltro.trimmed().isEmpty() && !m_fields.empty()) {
        expressao = std::make_shared<TExpressaoFiltro>(aFiltro, [this](const QString &n) {
            const TField *f = FindField(n);
            return f ? f->Index() : -1;
        });
    }
    m_filtro = aFiltro;
    m_expressaoFiltro = expressao;
    if (m_filtrado && Active())
        Refresh();
}

void TClientDataSet::compilarFiltro()
{
    // Returns at once when an expression is already compiled, so it only parses text that
    // setFilter stored without parsing.
    if (m_filtro.trimmed().isEmpty() || m_fields.empty() || m_expressaoFiltro)
        return;
    m_expressaoFiltro = std::make_shared<TExpressaoFiltro>(m_filtro, [this](const QString &n) {
        const TField *f = FindField(n);
        return f ? f->Index() : -1;
    });
}

void TClientDataSet::setFiltered(bool a)
{
    if (m_filtrado == a)
        return;
    // Parsing comes first, so a bad expression throws while m_filtrado is still false.
    if (a)
        compilarFiltro();
    if (Active())
        CheckBrowseMode();
    m_filtrado = a;
    if (Active())
        Refresh();
}

void TClientDataSet::Refresh()
{
    exigirAtivo();
    CheckBrowseMode();
    reconstruirVisao(-1);
    // The cursor goes to the first record, and the previous position is not kept.
    m_pos = visao().empty() ? -1 : 0;
    m_bof = true;
    m_eof = visao().empty();
    emitirDados();
    emitirRolagem();
    if (AfterScroll)
        AfterScroll(*this);
}

bool TClientDataSet::passaFiltro(int aSlot) const
{
    // The expression reads the stored values of the slot under test, never the edit buffer.
    if (m_expressaoFiltro
        && !m_expressaoFiltro->Avaliar([this, aSlot](int campo) { return lerArmazenado(aSlot, campo); }))
        return false;
    if (OnFilterRecord) {
        auto *eu = const_cast<TClientDataSet *>(this);
        const int anterior = eu->m_slotAvaliado;
        // Points field reads at the tested slot for the handler, and the previous value is put
        // back on every exit, exceptions included.
        eu->m_slotAvaliado = aSlot;
        bool passa = false;
        try {
            passa = OnFilterRecord(*eu);
        } catch (...) {
            eu->m_slotAvaliado = anterior;
            throw;
        }
        eu->m_slotAvaliado = anterior;
        return passa;
    }
    return true;
}

void TClientDataSet::reconstruirVisao(int aManterSlot)
{
    const int anterior = slotAtual();
    const int alvo = aManterSlot >= 0 ? aManterSlot : anterior;
    // Rebuilt from m_ordem, so the view keeps the sort order. Without a filter m_visao is left
    // empty.
    if (m_filtrado) {
        m_visao.clear();
        for (int s : m_ordem) {
            if (passaFiltro(s))
                m_visao.push_back(s);
        }
    } else {
        m_visao.clear();
    }
    const auto &v = visao();
    // Keeps the target slot's row when it is visible; otherwise the old index is clamped to the
    // new size.
    const auto it = std::find(v.begin(), v.end(), alvo);
    if (it != v.end())
        m_pos = int(it - v.begin());
    else
        m_pos = v.empty() ? -1 : std::clamp(m_pos, 0, int(v.size()) - 1);
}

void TClientDataSet::ordenar(std::vector<int> &aSlots) const
{
    // A stable sort: records with equal keys keep their previous relative order.
    std::stable_sort(aSlots.begin(), aSlots.end(), [this](int a, int b) {
        for (int c : m_camposIndice) {
            const int r = m_colunas[size_t(c)].comparar(a, b);
            if (r != 0)
                return r < 0;
        }
        return false;
    });
}

int TClientDataSet::posicaoOrdenada(int aSlot) const
{
    // Binary search, so m_ordem must already be sorted by the sort fields and must not contain
    // aSlot.
    const auto it = std::upper_bound(m_ordem.begin(), m_ordem.end(), aSlot, [this](int a, int b) {
        for (int c : m_camposIndice) {
            const int r = m_colunas[size_t(c)].comparar(a, b);
            if (r != 0)
                return r < 0;
        }
        return false;
    });
    return int(it - m_ordem.begin());
}

void TClientDataSet::setIndexFieldNames(const QString &aCampos)
{
    std::vector<int> campos;
    // The names are checked before anything changes, so an unknown name throws and leaves the sort
    // as it was. Before any CreateDataSet only the text is kept.
    if (!m_fields.empty()) {
        for (const QString &n : separarCampos(aCampos))
            campos.push_back(FieldByName(n).Index());
    }
    if (Active())
        CheckBrowseMode();
    m_indexFieldNames = aCampos;
    m_camposIndice = campos;
    if (!Active())
        return;
    // Taken before the reorder so the cursor can stay on the same record.
    const int atual = slotAtual();
    if (m_camposIndice.empty()) {
        // Back to load order: slots grow as records arrive, reused slots aside.
        std::sort(m_ordem.begin(), m_ordem.end());
    } else {
        ordenar(m_ordem);
    }
    reconstruirVisao(atual);
    emitirDados();
    emitirRolagem();
}

// ---------------------------------------------------------------------------------------------
// change log

TUpdateStatus TClientDataSet::UpdateStatus() const
{
    // Reports the state of the current record, counting an unposted change during an edit as
    // usModified.
    if (m_state == dsInsert)
        return usInserted;
    const int slot = slotAtual();
    const auto it = m_log.find(slot);
    if (it == m_log.end())
        return m_state == dsEdit && m_bufferModificado ? usModified : usUnmodified;
    return it->second.inserido ? usInserted : usModified;
}

void TClientDataSet::MergeChangeLog()
{
    // Afterwards every record reads as unmodified: OldValue gives current values and NewValue
    // gives nothing.
    m_log.clear();
}

// ---------------------------------------------------------------------------------------------
// aggregates

TAggregate &TClientDataSet::AddAggregate(const QString &aNome, const QString &aExpressao)
{
    // Names are compared case-insensitively; an existing name only gets the new expression.
    if (TAggregate *a = FindAggregate(aNome)) {
        a->setExpression(aExpressao);
        return *a;
    }
    m_aggregates.push_back(std::make_unique<TAggregate>(*this, aNome, aExpressao));
    return *m_aggregates.back();
}

TAggregate *TClientDataSet::FindAggregate(const QString &aNome) const
{
    for (const auto &a : m_aggregates) {
        if (a->AggregateName().compare(aNome, Qt::CaseInsensitive) == 0)
            return a.get();
    }
    return nullptr;
}

QVariant TClientDataSet::Aggregate(const QString &aFuncao, const QString &aCampo) const
{
    exigirAtivo();
    // The field name is resolved first, so an unknown field throws EQuillon.
    return agregar(aFuncao.trimmed().toUpper(), FieldByName(aCampo).Index());
}

QVariant TClientDataSet::agregar(const QString &aFuncao, int aCampo) const
{
    const Coluna &c = m_colunas[size_t(aCampo)];
    const auto &v = visao();
    // Works over the visible records only, so a filter changes the results.
    if (aFuncao != u"SUM"_s && aFuncao != u"MAX"_s && aFuncao != u"MIN"_s && aFuncao != u"COUNT"_s
        && aFuncao != u"AVG"_s)
        throw EQuillon(u"Função de agregado desconhecida: %1."_s.arg(aFuncao));
    // An empty view gives null for every function, COUNT included.
    if (v.empty())
        return QVariant();
    qint64 quantos = 0;
    for (int s : v)
        quantos += c.nulo[size_t(s)] ? 0 : 1;
    if (aFuncao == u"COUNT"_s)
        return QVariant(qlonglong(quantos));
    if (quantos == 0)
        return QVariant();
    const bool numerico = c.tipo == Coluna::Real || c.tipo == Coluna::Inteiro;
    if (aFuncao == u"SUM"_s || aFuncao == u"AVG"_s) {
        if (!numerico)
            throw EQuillon(u"%1 pede um campo numérico: %2."_s.arg(aFuncao, m_fields[size_t(aCampo)]->FieldName()));
        double soma = 0;
        if (c.tipo == Coluna::Real) {
            // Nulls hold 0 in storage, so they need no test.
            for (int s : v)
                soma += c.d[size_t(s)];
        } else {
            qint64 si = 0;
            // Integer sums are exact in qint64. AVG divides the sum by the non-null count: 1, 2
            // and null give 1.5.
            for (int s : v)
                si += c.i[size_t(s)];
            if (aFuncao == u"SUM"_s)
                return QVariant(qlonglong(si));
            soma = double(si);
        }
        if (aFuncao == u"AVG"_s)
            return QVariant(soma / double(quantos));
        return QVariant(soma);
    }
    const bool maximo = aFuncao == u"MAX"_s;
    int melhor = -1;
    for (int s : v) {
        if (c.nulo[size_t(s)])
            continue;
        if (melhor < 0) {
            melhor = s;
            continue;
        }
        // Uses the column's own ordering, so text is compared case-insensitively, and the first of
        // several equal extremes is kept.
        const int r = c.comparar(s, melhor);
        if (maximo ? r > 0 : r < 0)
            melhor = s;
    }
    return c.ler(melhor);
}

// ---------------------------------------------------------------------------------------------
// controls

void TClientDataSet::DisableControls()
{
    // Calls nest, and each one needs a matching EnableControls.
    ++m_controlsDisabled;
}

void TClientDataSet::EnableControls()
{
    if (m_controlsDisabled == 0)
        return;
    // Any held notification, of whatever kind, releases one batch of all four signals when the
    // count returns to zero.
    if (--m_controlsDisabled == 0 && m_pendenteDados) {
        m_pendenteDados = false;
        Q_EMIT layoutChanged();
        Q_EMIT dataSetChanged();
        Q_EMIT stateChanged(m_state);
        Q_EMIT dataSetScrolled();
    }
}

void TClientDataSet::emitirDados()
{
    // Silent during a load without marking anything as pending; EndLoad sends its own signals.
    if (m_carregando)
        return;
    if (m_controlsDisabled > 0) {
        m_pendenteDados = true;
        return;
    }
    Q_EMIT dataSetChanged();
}

void TClientDataSet::emitirRolagem()
{
    if (m_carregando)
        return;
    if (m_controlsDisabled > 0) {
        m_pendenteDados = true;
        return;
    }
    Q_EMIT dataSetScrolled();
}

void TClientDataSet::emitirEstado()
{
    // Unlike emitirDados, this is not silenced during a load.
    if (m_controlsDisabled > 0) {
        m_pendenteDados = true;
        return;
    }
    Q_EMIT stateChanged(m_state);
}

void TClientDataSet::emitirRegistro(TField *aCampo)
{
    if (m_controlsDisabled > 0) {
        m_pendenteDados = true;
        return;
    }
    Q_EMIT recordChanged(aCampo);
}

void TClientDataSet::emitirLayout()
{
    if (m_controlsDisabled > 0) {
        m_pendenteDados = true;
        return;
    }
    Q_EMIT layoutChanged();
}
