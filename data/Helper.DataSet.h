#pragma once

#include "Dataset.Interfaces.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

class TClientDataSet;
class TField;

// Turns a record of an in-memory table into an INSERT or UPDATE with named placeholders and the
// matching parameter list (same order), copies query results into in-memory tables and computes
// column aggregates.
//
// Field roles: provider flags exactly update+where (the default) = ordinary column; exactly key =
// WHERE column of UPDATE; anything else is never written. Tag 1 always goes into UPDATE's SET list.
class THelperDataSet
{
public:
    // A record being inserted (or edited) is posted first, unless aPostar is false: then the
    // statement is built from the record as it is being edited, and the table is left as it was
    // until the caller knows the database took the statement.
    static QString doMontaSQLInsert(const QString &ATabela, TClientDataSet &aCDS, bool aPostar = true);
    static QString doMontaSQLUpdate(const QString &ATabela, TClientDataSet &aCDS, bool aPostar = true);
    static void doMontaParametrosInsert(TParametros &aParametros, TClientDataSet &aCDS);
    static void doMontaParametrosUpdate(TParametros &aParametros, TClientDataSet &aCDS);
    static bool doUsaCampoNoUpdate(const TField &aCampo);
    static double doRetornaValorAgreggate(TClientDataSet &ClientDataSet, const QString &cField, TAggregateRetorne Tipo);
    // Every row of the query (from the first) becomes the whole content of acds; its fields end up
    // writable and not required. Fields already there are kept when the columns match, so flags and
    // tags a screen set on them survive a refresh.
    static void doCopyDataToClientDataSet(QSqlQuery &ADSOrigem, TClientDataSet *acds);
    // Appends the rows from the source's current position to its end; creates the destination's
    // fields from the source's when it has none.
    static void doWriteToClientDataSet(QSqlQuery &ADSOrigem, TClientDataSet &ADSDestino);
    static void doWriteToClientDataSet(TClientDataSet &ADSOrigem, TClientDataSet &ADSDestino);

    // Firebird describes a result's numeric columns with one catalogue query each; a connection keeps
    // the descriptions of the statements it ran, by statement text, while the server still describes
    // the result the same way. Any statement that may change the schema forgets them all.
    static void doInvalidaDescricoes();
    // Forgets the descriptions a connection kept (before it closes).
    static void doDescartaDescricoes(const QSqlDatabase &aDb);
    // How many results were described by the driver so far (each Firebird one costs catalogue queries).
    static quint64 ContadorDescricoes();

    static std::unique_ptr<TClientDataSet> doNovoClientDataSet();
    static bool IsCampoComum(const TField &aCampo);
    static bool IsCampoChave(const TField &aCampo);
};
