/*
 * Builds INSERT and UPDATE statements with named placeholders from the flagged fields of an
 * in-memory table, along with parameter lists that match them field for field, so a statement and
 * its list must come from the same record state. It also copies query rows into in-memory tables.
 * doDescreve turns the driver's record into field definitions and caches them per Firebird
 * connection, keyed by statement text and the server's description bytes. TLeitor converts each
 * value and reveals the issuers' password columns. Cached descriptions go stale when
 * doInvalidaDescricoes moves the global generation, or vanish when doDescartaDescricoes deletes
 * the cache object from the driver.
 */
#include "Helper.DataSet.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Helper.Ini.h"
#include "Helper.SegredoBanco.h"
#include "Helper.System.h"
#include "Quillon.Erro.h"
#include "Sql.Erro.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>

#include <ibase.h>

#include <atomic>

namespace {
// Role checks compare the whole flag set for equality, not single bits, so a field with
// update+where plus any other flag is not an ordinary column.
const TProviderFlags kComum = TProviderFlags(pfInUpdate) | pfInWhere;

// Reads the setting on every call. When it is on, every field's name and current value goes to
// logSQL.txt, including null fields and fields that are never written.
void doLogCampos(TClientDataSet &aCDS)
{
    if (!THelperIni::doLeBoolean(u"PARAMETROS", u"GRAVAR_LOG_CAMPOS", false))
        return;
    QList<TValorLog> campos;
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        const TField &campo = aCDS.Fields(i);
        campos.append({ campo.FieldName(), campo.Value() });
    }
    THelperSystem::doGravaLogCampos(QStringLiteral("logSQL.txt"), campos);
}

// Maps one field to a typed parameter. A null value becomes a null QVariant of the matching type
// (QString, LongLong, Double and so on), so the parameter still carries its type. Unknown field
// types pass their value through as a variant. Example: a null ftInteger field gives Tipo
// ptInteger and a null LongLong QVariant.
TParametro doParametro(const TField &aCampo, bool aBlobNuloComoVariant)
{
    TParametro parametro;
    parametro.Nome = aCampo.FieldName();
    const bool nulo = aCampo.IsNull();
    switch (aCampo.DataType()) {
    case ftString:
    case ftMemo:
    case ftWideString:
    case ftWideMemo:
        parametro.Tipo = TTipoParametro::ptString;
        // Secret columns go through doProtege, which returns empty or already protected text
        // unchanged, so re-saving a row whose value was read as stored does not protect it twice.
        if (nulo)
            parametro.Valor = QVariant(QMetaType(QMetaType::QString));
        else if (THelperSegredoBanco::IsCampoSegredo(parametro.Nome))
            // The issuers' passwords reach the database only protected, whoever saves the row.
            parametro.Valor = THelperSegredoBanco::doProtege(
                parametro.Nome, aCampo.AsString(), TFactoryConexao::ConexaoCompartilhada());
        else
            parametro.Valor = QVariant(aCampo.AsString());
        break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftShortint:
        parametro.Tipo = TTipoParametro::ptInteger;
        // Every integer width is sent as a 64-bit value.
        parametro.Valor = nulo ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(aCampo.AsLargeInt());
        break;
    case ftBoolean:
        parametro.Tipo = TTipoParametro::ptBoolean;
        parametro.Valor = nulo ? QVariant(QMetaType(QMetaType::Bool)) : QVariant(aCampo.AsBoolean());
        break;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
        parametro.Tipo = TTipoParametro::ptFloat;
        parametro.Valor = nulo ? QVariant(QMetaType(QMetaType::Double)) : QVariant(aCampo.AsFloat());
        break;
    case ftDate:
        parametro.Tipo = TTipoParametro::ptDate;
        parametro.Valor = nulo ? QVariant(QMetaType(QMetaType::QDate)) : QVariant(aCampo.AsDate());
        break;
    case ftDateTime:
    case ftTimeStamp:
        parametro.Tipo = TTipoParametro::ptDateTime;
        parametro.Valor = nulo ? QVariant(QMetaType(QMetaType::QDateTime)) : QVariant(aCampo.AsDateTime());
        break;
    // UPDATE passes aBlobNuloComoVariant as true, so a null blob there becomes an untyped invalid
    // QVariant. INSERT never reaches this branch with a null field, because it skips null fields.
    case ftBlob:
        if (nulo && aBlobNuloComoVariant) {
            parametro.Tipo = TTipoParametro::ptVariant;
            parametro.Valor = QVariant();
        } else {
            parametro.Tipo = TTipoParametro::ptBlob;
            parametro.Valor = nulo ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(aCampo.AsBytes());
        }
        break;
    default:
        parametro.Tipo = TTipoParametro::ptVariant;
        parametro.Valor = aCampo.Value();
        break;
    }
    return parametro;
}

// Chooses the in-memory field type from the Qt type of the driver's column. The Firebird check
// runs first because text blobs and binary blobs both arrive as QByteArray.
TFieldType doTipoCampo(const QSqlField &aCampo, bool aFirebird)
{
    // Firebird hands text blobs over as bytes; they are the blobs that carry a character set, which
    // the driver reports in the field's precision.
    if (aFirebird && aCampo.metaType().id() == QMetaType::QByteArray && (aCampo.typeID() & ~1) == 520
        && aCampo.precision() > 0)
        return ftMemo;
    switch (aCampo.metaType().id()) {
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::Short:
    case QMetaType::UShort:
        return ftSmallint;
    case QMetaType::Int:
    case QMetaType::UInt:
        return ftInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    case QMetaType::QString:
        // Texts without a known width (text blobs, expressions) become memos.
        return aCampo.length() > 0 && aCampo.length() < 32768 ? ftString : ftMemo;
    default:
        return ftVariant;
    }
}

// True only when the query has a driver whose DBMS type is Interbase, which is the type Qt's
// Firebird driver reports.
bool isFirebird(const QSqlQuery &aQuery)
{
    return aQuery.driver() && aQuery.driver()->dbmsType() == QSqlDriver::Interbase;
}

// Size is kept only for ftString, and Precision only for ftFloat with a positive driver precision.
// Every other field gets 0 for both.
std::vector<TFieldDef> doDefinicoes(const QSqlRecord &aRegistro, bool aFirebird)
{
    std::vector<TFieldDef> defs;
    defs.reserve(size_t(aRegistro.count()));
    for (int i = 0; i < aRegistro.count(); ++i) {
        const QSqlField campo = aRegistro.field(i);
        TFieldDef def;
        def.Name = campo.name();
        def.DataType = doTipoCampo(campo, aFirebird);
        def.Size = def.DataType == ftString ? campo.length() : 0;
        def.Precision = def.DataType == ftFloat && campo.precision() > 0 ? campo.precision() : 0;
        defs.push_back(def);
    }
    return defs;
}

// Starts at 1 while a new cache starts at 0, so a fresh cache always passes through the reset in
// doCacheDescricoes before its first use. Each doInvalidaDescricoes call bumps this value, and
// every connection's cache empties itself on its next lookup.
std::atomic<quint64> g_geracaoDescricoes { 1 };
// Counts each run of doDefinicoes on a query's record, covering both cache misses and uncached
// results. It is read through ContadorDescricoes.
std::atomic<quint64> g_contadorDescricoes { 0 };
const QString kNomeCacheDescricoes = QStringLiteral("quillon_descricoes");
// Texts built with their values inside would otherwise grow it without end.
constexpr qsizetype kMaximoDescricoes = 512;

// Hangs on the connection's driver, so it dies with the physical connection.
class TCacheDescricoes : public QObject
{
public:
    // Holds the description bytes the definitions were built from. A hit needs both the statement
    // text and these bytes to be equal.
    struct TEntrada
    {
        QByteArray Assinatura;
        std::vector<TFieldDef> Defs;
    };

    explicit TCacheDescricoes(QObject *aDono)
        : QObject(aDono)
    {
        setObjectName(kNomeCacheDescricoes);
    }

    quint64 Geracao = 0;
    // Keyed by the exact statement text, so two texts differing only in spacing or in embedded
    // values are separate entries.
    QHash<QString, TEntrada> Entradas;
};

// Finds the cache among the driver's direct children by object name and creates it on first use,
// owned by the driver. The generation check then drops every entry stored before the last
// invalidation.
TCacheDescricoes *doCacheDescricoes(const QSqlDriver *aDriver)
{
    auto *driver = const_cast<QSqlDriver *>(aDriver);
    auto *cache = static_cast<TCacheDescricoes *>(
        driver->findChild<QObject *>(kNomeCacheDescricoes, Qt::FindDirectChildrenOnly));
    if (!cache)
        cache = new TCacheDescricoes(driver);
    const quint64 geracao = g_geracaoDescricoes.load();
    if (cache->Geracao != geracao) {
        cache->Entradas.clear();
        cache->Geracao = geracao;
    }
    return cache;
}

// The server's own description of a Firebird result: count, types, sub-types, scales, widths and
// names of its columns, as the bytes the client library answers. It is what the driver builds its
// record from (the catalogue it also reads for numeric columns gives only facts the in-memory table
// does not take), so an unchanged answer means unchanged fields; another workstation's migration that
// adds, drops, widens or retypes a column changes it. Empty when it cannot be had whole.
QByteArray doAssinaturaFirebird(const QSqlQuery &aQuery)
{
    const QSqlResult *resultado = aQuery.result();
    if (!resultado)
        return QByteArray();
    // The statement handle is reached through the result's handle variant. Any other payload type
    // yields an empty signature.
    const QVariant alca = resultado->handle();
    if (alca.metaType() != QMetaType::fromType<isc_stmt_handle>())
        return QByteArray();
    isc_stmt_handle comando = *static_cast<const isc_stmt_handle *>(alca.constData());
    if (!comando)
        return QByteArray();
    // These are the items asked of the server. The answer must begin with isc_info_sql_select,
    // which the check below enforces.
    static const char itens[] = { isc_info_sql_select, isc_info_sql_describe_vars, isc_info_sql_sqlda_seq,
        isc_info_sql_type, isc_info_sql_sub_type, isc_info_sql_scale, isc_info_sql_length, isc_info_sql_field,
        isc_info_sql_relation, isc_info_sql_owner, isc_info_sql_alias, isc_info_sql_describe_end };
    // One buffer per thread, reused across calls. Its size stays 32000, and only the used part is
    // copied out by left(), so the unused tail never enters a signature.
    thread_local QByteArray resposta(32000, '\0');
    ISC_STATUS_ARRAY status {};
    // A nonzero return means the call failed, which gives an empty signature and therefore the
    // uncached path.
    if (isc_dsql_sql_info(status, &comando, short(sizeof itens), itens, short(resposta.size()), resposta.data()))
        return QByteArray();
    const auto *bytes = reinterpret_cast<const uchar *>(resposta.constData());
    const qsizetype tamanho = resposta.size();
    if (tamanho < 2 || bytes[0] != isc_info_sql_select)
        return QByteArray();
    // Walks the answer item by item only to find where it ends and whether it is whole. A
    // truncation or error marker, or an item running past the buffer, yields an empty signature.
    for (qsizetype p = 1; p < tamanho;) {
        switch (bytes[p]) {
        case isc_info_end:
            // The signature is every byte before the end marker.
            return resposta.left(p);
        case isc_info_truncated:
        case isc_info_error:
            return QByteArray();
        case isc_info_sql_describe_end:
            ++p;
            break;
        default:
            if (p + 3 > tamanho)
                return QByteArray();
            // Every other item is a tag, a two-byte little-endian length and that many bytes.
            // Example: bytes 4 and 0 after the tag give a length of 4, so p moves 3 + 4 = 7 bytes
            // ahead.
            p += 3 + qsizetype(bytes[p + 1]) + (qsizetype(bytes[p + 2]) << 8);
            break;
        }
    }
    // Running off the buffer without an end marker counts as incomplete.
    return QByteArray();
}

// The result's fields as the in-memory table gets them.
std::vector<TFieldDef> doDescreve(QSqlQuery &aQuery)
{
    // Non-Firebird drivers never use the cache.
    const bool firebird = isFirebird(aQuery);
    // The cache hangs on the driver, which only its own thread may give children.
    const bool guarda = firebird && aQuery.isSelect() && aQuery.driver()->thread() == QThread::currentThread();
    const QByteArray assinatura = guarda ? doAssinaturaFirebird(aQuery) : QByteArray();
    // No signature (not Firebird, not a SELECT, another thread, or an incomplete answer) means the
    // fields are described from scratch every time.
    if (assinatura.isEmpty()) {
        ++g_contadorDescricoes;
        return doDefinicoes(aQuery.record(), firebird);
    }
    TCacheDescricoes *cache = doCacheDescricoes(aQuery.driver());
    const QString texto = aQuery.lastQuery();
    const auto achada = cache->Entradas.constFind(texto);
    // An entry with the same text but a different signature, such as after a column was widened,
    // falls through and is replaced by the insert below.
    if (achada != cache->Entradas.constEnd() && achada->Assinatura == assinatura)
        return achada->Defs;
    ++g_contadorDescricoes;
    std::vector<TFieldDef> defs = doDefinicoes(aQuery.record(), true);
    // Empty definitions are never stored.
    if (!defs.empty()) {
        // When full, the whole table is cleared rather than trimmed: with 512 entries, the next
        // new statement leaves only itself.
        if (cache->Entradas.size() >= kMaximoDescricoes)
            cache->Entradas.clear();
        cache->Entradas.insert(texto, { assinatura, defs });
    }
    return defs;
}

// Compares only the count and the names (case-insensitively), not types or sizes. A table with no
// fields never counts as the same, so it is always rebuilt from the definitions.
bool isMesmaEstrutura(const TClientDataSet &aCDS, const std::vector<TFieldDef> &aDefs)
{
    if (aCDS.FieldCount() != int(aDefs.size()) || aCDS.FieldCount() == 0)
        return false;
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        const TField &campo = aCDS.Fields(i);
        if (campo.FieldName().compare(aDefs[size_t(i)].Name, Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// A null value becomes an invalid QVariant. Byte arrays destined for text fields, which is how
// Firebird text blobs arrive, are decoded as UTF-8. Anything else is kept as the driver gave it.
QVariant doValorLido(const QVariant &aValor, TFieldType aTipo)
{
    if (aValor.isNull())
        return QVariant();
    if ((aTipo == ftString || aTipo == ftMemo) && aValor.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(aValor.toByteArray());
    return aValor;
}

// Reads the values of one query: the issuers' password columns come revealed when this workstation
// has their key, and as stored otherwise (their consumers then say what to do).
class TLeitor
{
public:
    // Flags each column once by name. FSegredo and FNomes are indexed by the column number Valor
    // receives, so that number must be below the definition count.
    explicit TLeitor(const std::vector<TFieldDef> &aDefs)
    {
        for (const TFieldDef &def : aDefs)
            FSegredo.push_back(THelperSegredoBanco::IsCampoSegredo(def.Name));
        FNomes.reserve(aDefs.size());
        for (const TFieldDef &def : aDefs)
            FNomes.push_back(def.Name);
    }

    QVariant Valor(const QVariant &aValor, TFieldType aTipo, int aColuna)
    {
        QVariant valor = doValorLido(aValor, aTipo);
        // Only text values of secret columns are revealed. doRevela returns values it cannot
        // reveal unchanged, so a workstation without the key still loads the row.
        if (FSegredo[size_t(aColuna)] && valor.typeId() == QMetaType::QString)
            return FRevelador.doRevela(FNomes[size_t(aColuna)], valor.toString());
        return valor;
    }

private:
    std::vector<bool> FSegredo;
    std::vector<QString> FNomes;
    // There is one revelador per reader, so the key is read at most once per query copied.
    THelperSegredoBanco::TRevelador FRevelador;
};
} // namespace

bool THelperDataSet::IsCampoComum(const TField &aCampo)
{
    return aCampo.ProviderFlags() == kComum;
}

// Matches exactly pfInKey and nothing else. Such fields form UPDATE's WHERE clause and, not being
// ordinary, stay out of its SET list and out of INSERT.
bool THelperDataSet::IsCampoChave(const TField &aCampo)
{
    return aCampo.ProviderFlags() == TProviderFlags(pfInKey);
}

// Touches no cache directly: each connection's cache notices the new generation when
// doCacheDescricoes next runs for it.
void THelperDataSet::doInvalidaDescricoes()
{
    ++g_geracaoDescricoes;
}

// Deletes the cache object outright. A later description on the same driver creates a new, empty
// cache.
void THelperDataSet::doDescartaDescricoes(const QSqlDatabase &aDb)
{
    if (const QSqlDriver *driver = aDb.driver())
        delete driver->findChild<QObject *>(kNomeCacheDescricoes, Qt::FindDirectChildrenOnly);
}

quint64 THelperDataSet::ContadorDescricoes()
{
    return g_contadorDescricoes.load();
}

std::unique_ptr<TClientDataSet> THelperDataSet::doNovoClientDataSet()
{
    return std::make_unique<TClientDataSet>();
}

// Each ordinary, non-null field becomes a column plus a ':' placeholder of the same name. Example:
// NOME = 'A' and CODIGO null give "INSERT INTO T(NOME)VALUES(:NOME)". With no such field the
// result is an empty string.
QString THelperDataSet::doMontaSQLInsert(const QString &ATabela, TClientDataSet &aCDS, bool aPostar)
{
    try {
        // With aPostar false the record stays in insert state, and the statement reads the values
        // being edited.
        if (aPostar && aCDS.State() == dsInsert)
            aCDS.Post();
        doLogCampos(aCDS);
        QString campos;
        QString valores;
        for (int i = 0; i < aCDS.FieldCount(); ++i) {
            const TField &campo = aCDS.Fields(i);
            if (!IsCampoComum(campo) || campo.IsNull())
                continue;
            campos += campo.FieldName() + QStringLiteral(", ");
            valores += QLatin1Char(':') + campo.FieldName() + QStringLiteral(", ");
        }
        if (campos.isEmpty())
            return QString();
        // Removes the trailing ", " left by the last field.
        campos.chop(2);
        valores.chop(2);
        return QStringLiteral("INSERT INTO ") + ATabela + QLatin1Char('(') + campos + QStringLiteral(")VALUES(")
            + valores + QLatin1Char(')');
    } catch (const std::exception &e) {
        // Any std::exception from posting or reading fields is rethrown as EQuillon with the
        // INSERT tag in front.
        throw EQuillon(QStringLiteral("Erro [ESCRITA SQL INSERT]: ") + QString::fromUtf8(e.what()));
    }
}

// A field enters SET only when it is ordinary and chosen by doUsaCampoNoUpdate, and key fields
// enter WHERE. doMontaParametrosUpdate walks the fields in the same two passes, so placeholders
// and parameters line up.
QString THelperDataSet::doMontaSQLUpdate(const QString &ATabela, TClientDataSet &aCDS, bool aPostar)
{
    try {
        if (aPostar && aCDS.State() == dsEdit)
            aCDS.Post();
        doLogCampos(aCDS);
        QString conjunto;
        for (int i = 0; i < aCDS.FieldCount(); ++i) {
            const TField &campo = aCDS.Fields(i);
            if (IsCampoComum(campo) && doUsaCampoNoUpdate(campo))
                conjunto += campo.FieldName() + QStringLiteral(" = :") + campo.FieldName() + QStringLiteral(", ");
        }
        // When nothing changed there is no statement: the caller gets an empty string, and this is
        // checked before the missing-key error.
        if (conjunto.isEmpty())
            return QString();
        conjunto.chop(2);
        QString condicao;
        for (int i = 0; i < aCDS.FieldCount(); ++i) {
            const TField &campo = aCDS.Fields(i);
            if (IsCampoChave(campo))
                condicao += campo.FieldName() + QStringLiteral(" = :") + campo.FieldName() + QStringLiteral(" AND ");
        }
        // A record with no key field is refused with an error.
        if (condicao.isEmpty())
            throw EQuillon(QStringLiteral("Instrução UPDATE sem cláusula WHERE !"));
        condicao.chop(4);
        return QStringLiteral("UPDATE ") + ATabela + QStringLiteral(" SET ") + conjunto + QStringLiteral(" WHERE ")
            + condicao;
    } catch (const std::exception &e) {
        throw EQuillon(QStringLiteral("Erro [ESCRITA SQL UPDATE]: ") + QString::fromUtf8(e.what()));
    }
}

// Tag 1 forces the field in, and blobs follow their Modified flag. Other fields are compared old
// against new.
bool THelperDataSet::doUsaCampoNoUpdate(const TField &aCampo)
{
    if (aCampo.Tag() == 1)
        return true;
    if (aCampo.IsBlob())
        return aCampo.Modified();
    const std::optional<QVariant> novo = aCampo.NewValue();
    // A field nobody assigned keeps its stored value: writing it back would only overwrite what
    // another workstation may have changed meanwhile.
    if (!novo.has_value())
        return false;
    const QVariant antigo = aCampo.OldValue();
    // A change between null and non-null counts as a change, but two nulls do not.
    if (antigo.isNull() || novo->isNull())
        return antigo.isNull() != novo->isNull();
    if (aCampo.IsNumeric())
        return antigo.toDouble() != novo->toDouble();
    return antigo != *novo;
}

// Uses the same filter and field order as doMontaSQLInsert. The list is cleared first, so
// aParametros holds only this record's values.
void THelperDataSet::doMontaParametrosInsert(TParametros &aParametros, TClientDataSet &aCDS)
{
    aParametros.clear();
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        const TField &campo = aCDS.Fields(i);
        if (IsCampoComum(campo) && !campo.IsNull())
            aParametros.append(doParametro(campo, false));
    }
}

// Puts SET parameters first and key parameters after, the same order in which doMontaSQLUpdate
// writes the placeholders. Null blobs are sent as untyped variants here.
void THelperDataSet::doMontaParametrosUpdate(TParametros &aParametros, TClientDataSet &aCDS)
{
    aParametros.clear();
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        const TField &campo = aCDS.Fields(i);
        if (IsCampoComum(campo) && doUsaCampoNoUpdate(campo))
            aParametros.append(doParametro(campo, true));
    }
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        const TField &campo = aCDS.Fields(i);
        if (IsCampoChave(campo))
            aParametros.append(doParametro(campo, true));
    }
}

// Defines or redefines four aggregates (Somar, Maxima, Contar, Media) over cField, then reads the
// one Tipo picks by position in nomes. Example: a Tipo whose value is 2 reads "Contar", that is
// Count(cField). A missing, null or non-numeric result gives 0.0.
double THelperDataSet::doRetornaValorAgreggate(
    TClientDataSet &ClientDataSet, const QString &cField, TAggregateRetorne Tipo)
{
    static const char *const nomes[] = { "Somar", "Maxima", "Contar", "Media" };
    static const char *const funcoes[] = { "Sum", "Max", "Count", "Avg" };
    ClientDataSet.setAggregatesActive(false);
    for (int i = 0; i < 4; ++i) {
        const QString nome = QString::fromLatin1(nomes[i]);
        const QString expressao = QString::fromLatin1(funcoes[i]) + QLatin1Char('(') + cField + QLatin1Char(')');
        if (TAggregate *agregado = ClientDataSet.FindAggregate(nome)) {
            // An existing aggregate is switched off while its expression changes and back on
            // afterwards.
            agregado->setActive(false);
            agregado->setExpression(expressao);
            agregado->setActive(true);
        } else {
            ClientDataSet.AddAggregate(nome, expressao).setActive(true);
        }
    }
    ClientDataSet.setAggregatesActive(true);
    const TAggregate *agregado = ClientDataSet.FindAggregate(QString::fromLatin1(nomes[int(Tipo)]));
    const QVariant valor = agregado ? agregado->Value() : QVariant();
    if (valor.isNull())
        return 0.0;
    bool ok = false;
    const double numero = valor.toDouble(&ok);
    return ok ? numero : 0.0;
}

// Rebuilds the table only when the columns differ by count or name. Otherwise it keeps the
// existing fields and only opens the table if needed.
void THelperDataSet::doCopyDataToClientDataSet(QSqlQuery &ADSOrigem, TClientDataSet *acds)
{
    if (!acds)
        return;
    const std::vector<TFieldDef> defs = doDescreve(ADSOrigem);
    if (!isMesmaEstrutura(*acds, defs)) {
        acds->Close();
        acds->FieldDefs() = defs;
        acds->CreateDataSet();
    } else if (!acds->Active()) {
        acds->Open();
    }
    // Values are converted to the table's own field types, which for kept fields may differ from
    // the new definitions.
    std::vector<TFieldType> tipos;
    for (int i = 0; i < acds->FieldCount(); ++i)
        tipos.push_back(acds->Fields(i).DataType());
    acds->BeginLoad(true);
    QVariantList valores;
    TLeitor leitor(defs);
    while (ADSOrigem.next()) {
        valores.clear();
        for (int i = 0; i < int(defs.size()); ++i)
            valores.append(leitor.Valor(ADSOrigem.value(i), tipos[size_t(i)], i));
        acds->LoadRecord(valores);
    }
    acds->EndLoad();
    // A row that fails while it is fetched ends the result early; that must not pass for its end.
    if (ADSOrigem.lastError().isValid())
        throw EQuillon(doTextoErro(ADSOrigem.lastError()));
    // Every field ends up writable and not required, whatever the driver reported.
    for (int i = 0; i < acds->FieldCount(); ++i) {
        acds->Fields(i).setReadOnly(false);
        acds->Fields(i).setRequired(false);
    }
}

namespace {
QVariant doValorCopiado(const QVariant &aValor, TFieldType aTipo)
{
    if (aValor.isNull())
        return QVariant();
    switch (aTipo) {
    case ftSmallint:
    case ftInteger:
        return QVariant(aValor.toInt());
    case ftFloat:
    case ftBCD:
    case ftFMTBcd:
    case ftCurrency:
    case ftExtended:
        return QVariant(aValor.toDouble());
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        if (aValor.typeId() == QMetaType::QDate)
            return QVariant(aValor.toDate().startOfDay());
        if (aValor.typeId() == QMetaType::QTime)
            return QVariant(QDateTime(QDate(1899, 12, 30), aValor.toTime()));
        return QVariant(aValor.toDateTime());
    default:
        return aValor;
    }
}

// Copies rows through a reader that gives the field definitions and, row by row, the values.
void doEscreve(const std::vector<TFieldDef> &aDefs, const std::function<bool()> &aProximo,
    const std::function<QVariant(int)> &aValor, TClientDataSet &aDestino)
{
    // Holds the name of the field being written, so the error message can name it.
    QString campoAtual;
    try {
        // An open destination loses its rows and is closed before the copy.
        if (aDestino.Active()) {
            aDestino.EmptyDataSet();
            aDestino.Close();
        }
        aDestino.DisableControls();
        // Definitions come from the source only when the destination has none. Extended floats
        // become ftFloat and no field is required. A destination that already has definitions
        // keeps them, and source columns it lacks are skipped by name below.
        if (aDestino.FieldDefs().empty()) {
            for (TFieldDef def : aDefs) {
                if (def.DataType == ftExtended)
                    def.DataType = ftFloat;
                def.Required = false;
                aDestino.FieldDefs().push_back(def);
            }
            aDestino.CreateDataSet();
        }
        if (!aDestino.Active())
            aDestino.Open();
        while (aProximo()) {
            aDestino.Append();
            for (size_t i = 0; i < aDefs.size(); ++i) {
                campoAtual = aDefs[i].Name;
                TField *campo = aDestino.FindField(campoAtual);
                if (!campo)
                    continue;
                // The value is converted to the destination field's own type, which may differ
                // from the source column's type.
                campo->setValue(doValorCopiado(aValor(int(i)), campo->DataType()));
            }
            aDestino.Post();
        }
        aDestino.First();
        aDestino.EnableControls();
    } catch (const std::exception &e) {
        // Controls are re-enabled on failure so the table is not left with them off.
        if (aDestino.ControlsDisabled())
            aDestino.EnableControls();
        throw EQuillon(QStringLiteral("Erro [ESCRITA DATASET] \r\nCAMPO: ") + campoAtual + QStringLiteral("\r\n")
            + QString::fromUtf8(e.what()));
    }
}
} // namespace

// Values pass through TLeitor, so secret columns are revealed where the key allows. A fetch error
// is rethrown instead of being taken as the end of the rows.
void THelperDataSet::doWriteToClientDataSet(QSqlQuery &ADSOrigem, TClientDataSet &ADSDestino)
{
    const std::vector<TFieldDef> defs = doDescreve(ADSOrigem);
    // The current row, when the query sits on one, is the first copied.
    bool primeiro = ADSOrigem.isValid();
    TLeitor leitor(defs);
    doEscreve(
        defs,
        [&] {
            if (primeiro) {
                primeiro = false;
                return true;
            }
            if (ADSOrigem.next())
                return true;
            if (ADSOrigem.lastError().isValid())
                throw EQuillon(doTextoErro(ADSOrigem.lastError()));
            return false;
        },
        [&](int i) { return leitor.Valor(ADSOrigem.value(i), defs[size_t(i)].DataType, i); }, ADSDestino);
}

// The definitions come from the source's own fields, and values are copied as they are, without
// revealing. The copy starts at the source's current record and leaves the source moved to its
// end.
void THelperDataSet::doWriteToClientDataSet(TClientDataSet &ADSOrigem, TClientDataSet &ADSDestino)
{
    std::vector<TFieldDef> defs;
    for (int i = 0; i < ADSOrigem.FieldCount(); ++i) {
        const TField &campo = ADSOrigem.Fields(i);
        TFieldDef def;
        def.Name = campo.FieldName();
        def.DataType = campo.DataType();
        def.Size = campo.Size();
        def.Precision = campo.Precision();
        defs.push_back(def);
    }
    ADSOrigem.CheckBrowseMode();
    bool primeiro = true;
    doEscreve(
        defs,
        [&] {
            if (primeiro)
                primeiro = false;
            else
                ADSOrigem.Next();
            // Stops at Eof, and an empty source yields no rows even on the first call.
            return !ADSOrigem.Eof() && !ADSOrigem.IsEmpty();
        },
        [&](int i) { return ADSOrigem.Fields(i).Value(); }, ADSDestino);
}
