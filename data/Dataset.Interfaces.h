#pragma once

#include "Conexao.Interfaces.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <memory>
#include <vector>

class TClientDataSet;

// Data type of a statement parameter.
enum class TTipoParametro
{
    ptString,
    ptInteger,
    ptFloat,
    ptBoolean,
    ptDate,
    ptDateTime,
    ptTime,
    ptBlob,
    ptVariant,
};

// One input parameter: name, type and value (a null QVariant is SQL NULL).
struct TParametro
{
    QString Nome;
    TTipoParametro Tipo = TTipoParametro::ptVariant;
    QVariant Valor;
};
using TParametros = QList<TParametro>;

// Aggregate kinds of THelperDataSet::doRetornaValorAgreggate.
enum TAggregateRetorne
{
    tarSomar = 0,
    tarMaxima = 1,
    tarContar = 2,
    tarMedia = 3
};

class iDataset;
using iDatasetPtr = std::shared_ptr<iDataset>;

// Fluent statement builder: clauses append one line each, parameters bind by position in the order
// they were added, and every terminal operation clears text and parameters, even when it fails.
class iDataset
{
public:
    virtual ~iDataset() = default;

    virtual iDatasetPtr Connection(iConexaoPtr aConexao) = 0;
    virtual iDatasetPtr ExecSQL() = 0;
    virtual iDatasetPtr OpenSQL(TClientDataSet *aCDS = nullptr) = 0;
    virtual iDatasetPtr ResetComponent() = 0;
    virtual iDatasetPtr StoreLog() = 0;
    virtual QSqlQuery &Dataset() = 0;
    virtual iDatasetPtr OpenCDS_Array(const QStringList &aSQL, const std::vector<TClientDataSet *> &aCDS) = 0;
    // A new in-memory table with the result; the caller owns it.
    virtual std::unique_ptr<TClientDataSet> OpenSQLToCDS() = 0;
    virtual iDatasetPtr SetParams(const TParametros &aParams) = 0;
    virtual iDatasetPtr BindParams() = 0;
    virtual iDatasetPtr ParamInteger(const QString &aChave, qint64 aValue) = 0;
    virtual iDatasetPtr ParamString(const QString &aChave, const QString &aValue) = 0;
    virtual iDatasetPtr ParamFloat(const QString &aChave, double aValue) = 0;
    virtual iDatasetPtr ParamBoolean(const QString &aChave, bool aValue) = 0;
    virtual iDatasetPtr ParamDate(const QString &aChave, const QDate &aValue) = 0;
    virtual iDatasetPtr ParamDateTime(const QString &aChave, const QDateTime &aValue) = 0;
    virtual iDatasetPtr ParamTime(const QString &aChave, const QTime &aValue) = 0;
    // Binds a blob parameter (bytes); a null QByteArray binds NULL.
    virtual iDatasetPtr ParamBloby(const QString &aChave, const QByteArray &aValue) = 0;
    virtual int ToCount() = 0;
    virtual qint64 ToResultInteger() = 0;
    virtual double ToResultDouble() = 0;
    virtual QString ToResultString() = 0;
    // An empty result gives a null QDateTime.
    virtual QDateTime ToResultDate() = 0;
    virtual iDatasetPtr Select(const QString &aCampos) = 0;
    virtual iDatasetPtr SelectAdd(const QString &aTexto) = 0;
    virtual iDatasetPtr From(const QString &aTabela) = 0;
    virtual iDatasetPtr Join(const QString &ATabela, const QString &ACampoLeft, const QString &ACampoRight) = 0;
    virtual iDatasetPtr LeftJoin(const QString &ATabela, const QString &ACampoLeft, const QString &ACampoRight) = 0;
    virtual iDatasetPtr RightJoin(const QString &ATabela, const QString &ACampoLeft, const QString &ACampoRight) = 0;
    virtual iDatasetPtr Where(const QString &aCondicao) = 0;
    virtual iDatasetPtr WhereAdd(const QString &aTexto) = 0;
    virtual iDatasetPtr Limit(int ALimite) = 0;
    virtual iDatasetPtr OrderDesc(const QString &aCampos) = 0;
    virtual iDatasetPtr OrderAsc(const QString &aCampos) = 0;
    virtual iDatasetPtr Group(const QString &aCampos) = 0;
    virtual iDatasetPtr Having(const QString &aCondicao) = 0;
    virtual iDatasetPtr UnionAll() = 0;
    virtual iDatasetPtr Concatenar(const QStringList &AValores, const QString &AApelido) = 0;
    virtual iDatasetPtr Sql(const QString &aTexto) = 0;

    // The statement text built so far and the parameters added so far.
    virtual QString Texto() const = 0;
    virtual TParametros Parametros() const = 0;
};
