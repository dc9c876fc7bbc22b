/*
 * Declares the Qt SQL implementation of iDataset, in which SQL text is gathered in FSQL and
 * parameters in FParams, and statements run through the one QSqlQuery the object owns. Most
 * methods return iDatasetPtr so that calls can be chained. Because the class derives from
 * enable_shared_from_this, an instance has to be held by a shared_ptr, and New supplies one.
 * FTextoPreparado and FTransacaoPreparada record what doPreparaEExecuta last prepared, which is
 * what the reuse described at that method depends on.
 */
#pragma once

#include "Dataset.Interfaces.h"

// Engine 0 query builder on Qt SQL.
class TDatasetQtSql : public iDataset, public std::enable_shared_from_this<TDatasetQtSql>
{
public:
    TDatasetQtSql() = default;
    // Creates an instance already owned by a shared_ptr; an instance built on its own has no owner
    // for enable_shared_from_this to share.
    static iDatasetPtr New();

    iDatasetPtr Connection(iConexaoPtr aConexao) override;
    iDatasetPtr ExecSQL() override;
    iDatasetPtr OpenSQL(TClientDataSet *aCDS = nullptr) override;
    iDatasetPtr ResetComponent() override;
    iDatasetPtr StoreLog() override;
    // Hands out a reference to an object this instance holds, so the reference must not outlive
    // the instance.
    QSqlQuery &Dataset() override;
    iDatasetPtr OpenCDS_Array(const QStringList &aSQL, const std::vector<TClientDataSet *> &aCDS) override;
    std::unique_ptr<TClientDataSet> OpenSQLToCDS() override;
    iDatasetPtr SetParams(const TParametros &aParams) override;
    iDatasetPtr BindParams() override;
    iDatasetPtr ParamInteger(const QString &aChave, qint64 aValue) override;
    iDatasetPtr ParamString(const QString &aChave, const QString &aValue) override;
    iDatasetPtr ParamFloat(const QString &aChave, double aValue) override;
    iDatasetPtr ParamBoolean(const QString &aChave, bool aValue) override;
    iDatasetPtr ParamDate(const QString &aChave, const QDate &aValue) override;
    iDatasetPtr ParamDateTime(const QString &aChave, const QDateTime &aValue) override;
    iDatasetPtr ParamTime(const QString &aChave, const QTime &aValue) override;
    iDatasetPtr ParamBloby(const QString &aChave, const QByteArray &aValue) override;
    int ToCount() override;
    qint64 ToResultInteger() override;
    double ToResultDouble() override;
    QString ToResultString() override;
    QDateTime ToResultDate() override;
    iDatasetPtr Select(const QString &aCampos) override;
    iDatasetPtr SelectAdd(const QString &aTexto) override;
    iDatasetPtr From(const QString &aTabela) override;
    iDatasetPtr Join(const QString &ATabela, const QString &ACampoLeft, const QString &ACampoRight) override;
    iDatasetPtr LeftJoin(const QString &ATabela, const QString &ACampoLeft, const QString &ACampoRight) override;
    iDatasetPtr RightJoin(const QString &ATabela, const QString &ACampoLeft, const QString &ACampoRight) override;
    iDatasetPtr Where(const QString &aCondicao) override;
    iDatasetPtr WhereAdd(const QString &aTexto) override;
    iDatasetPtr Limit(int ALimite) override;
    iDatasetPtr OrderDesc(const QString &aCampos) override;
    iDatasetPtr OrderAsc(const QString &aCampos) override;
    iDatasetPtr Group(const QString &aCampos) override;
    iDatasetPtr Having(const QString &aCondicao) override;
    iDatasetPtr UnionAll() override;
    iDatasetPtr Concatenar(const QStringList &AValores, const QString &AApelido) override;
    iDatasetPtr Sql(const QString &aTexto) override;
    // Returns a copy of the SQL text gathered so far.
    QString Texto() const override { return FSQL; }
    TParametros Parametros() const override { return FParams; }

private:
    iDatasetPtr doLinha(const QString &aLinha);
    void doLimpa();
    // aReaproveita: an ExecSQL may run the statement it prepared last time again, when the text is the
    // same and the same transaction is still open (the import's thousands of INSERTs prepare once per
    // file instead of once per row).
    void doPreparaEExecuta(bool aReaproveita = false);
    QVariant doPrimeiroValor(QString *aColuna = nullptr);
    TTipoBanco doTipoBanco() const;
    iConexaoPtr doConexao() const;

    // The single query object through which every statement of this instance runs.
    QSqlQuery FQuery;
    QString FSQL;
    TParametros FParams;
    iConexaoPtr FConexao;
    // Text of the statement last prepared; together with FTransacaoPreparada it decides whether an
    // ExecSQL may skip preparing again.
    QString FTextoPreparado;
    // Identifies the transaction in which FTextoPreparado was prepared; it starts at 0.
    quint64 FTransacaoPreparada = 0;
};
