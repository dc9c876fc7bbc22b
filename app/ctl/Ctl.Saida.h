#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

class TClientDataSet;
class TField;
struct TCtlContexto;

// One column of a plain listing: the field and, when the raw text is not what a person reads, how to
// show it (a CNPJ with its mask).
struct TCtlColuna
{
    QString campo;
    std::function<QString(const TField &)> formato = {};
};

// Output of the listing commands. Plain: the chosen columns aligned under their column names, or the
// aVazio line when there are no rows. --json: an array with one object per row whose keys are the
// column names, every column but the secret ones (passwords) and binary blobs (a stored PFX).
class TCtlSaida
{
public:
    static void doListar(TCtlContexto &aContexto, TClientDataSet &aCDS, const QList<TCtlColuna> &aColunas,
        const QString &aVazio, const QStringList &aOcultos = {});

    static void doTabela(
        TCtlContexto &aContexto, TClientDataSet &aCDS, const QList<TCtlColuna> &aColunas, const QString &aVazio);
    static void doJson(TCtlContexto &aContexto, TClientDataSet &aCDS, const QStringList &aOcultos = {});

    // The JSON value of a field: numbers as numbers, dates in ISO 8601, null as null.
    static QJsonValue ValorJson(const TField &aCampo);
    // Columns that never leave the program, whatever the table.
    static bool IsSecreto(const QString &aCampo);

    // A CNPJ/CPF column shown with its mask.
    static QString doDocumento(const TField &aCampo);
};
