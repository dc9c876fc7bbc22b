#pragma once

#include <QString>

class TClientDataSet;

// The customers (TB_PESSOA) of an issuer: every search sees only the working issuer's rows.
class TServiceCliente
{
public:
    // All columns of the working issuer's customers by name, e-mail or the first 14 characters of the
    // term in the document; ordered by name.
    static void doConsultarClientes(const QString &aTermo, TClientDataSet &aCDS);
    // The invoice screen's customer search: at most 20 active customers of the working issuer.
    static void doPesquisaAutoComplete(const QString &aTermo, TClientDataSet &aCDS);
    static void doConsultarPorId(qint64 aId, TClientDataSet &aCDS);
    // Whether the issuer of the current row of the issuer list already has a customer with this
    // document.
    static bool IsDocumentoJaExiste(const QString &aDocumento);
    static void doExcluir(qint64 aId);

    // Defaults of a new customer row.
    static void doNovoRegistro(TClientDataSet &aCDS);
    // Mandatory fields in order; the first failure raises its message.
    static void doValidar(TClientDataSet &aCDS);
    // A contributor of ICMS with no state registration: saved all the same, after a warning.
    static bool IsContribuinteSemInscricao(TClientDataSet &aCDS);
    // Validates and saves the current row; a new row gets the next key and belongs to aIdEmpresa.
    static void doGravar(TClientDataSet &aCDS, qint64 aIdEmpresa);
    // Appends to aDestino a new row holding every column of customer aId.
    static void doDuplicar(qint64 aId, TClientDataSet &aDestino);
    // Every column of aIdEmpresa's customers, ordered by name.
    static void doListar(TClientDataSet &aCDS, qint64 aIdEmpresa);
};
