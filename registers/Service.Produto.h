#pragma once

#include <QString>

class TClientDataSet;

// The products (TB_PRODUTO) of an issuer: every search sees only the working issuer's rows.
class TServiceProduto
{
public:
    // All columns of the working issuer's products by description, the first 10 characters of the
    // term in the code or its first 14 in the GTIN; ordered by description, with the display formats.
    static void doConsultar(const QString &aTermo, TClientDataSet &aCDS);
    static void doConsultarPorId(qint64 aId, TClientDataSet &aCDS);
    // The item screen's product search: at most 20 of the working issuer's products.
    static void doPesquisaAutoComplete(const QString &aTermo, TClientDataSet &aCDS);
    // Whether the issuer of the current row of the issuer list already has a product with this code,
    // description (letter case ignored) or GTIN. Empty values and "SEM GTIN" never exist.
    static bool IsCodigoJaExiste(const QString &aCodigo);
    static bool IsDescricaoJaExiste(const QString &aDescricao);
    static bool IsGtinJaExiste(const QString &aGtin);
    static void doExcluir(qint64 aId);

    // Defaults of a new product row.
    static void doNovoRegistro(TClientDataSet &aCDS);
    // Whether a barcode may be stored: "SEM GTIN", or a GTIN with a correct check digit and a GS1
    // prefix assigned to trade items.
    static bool IsGtinAceito(const QString &aGtin);
    // Mandatory fields in order; the first failure raises its message.
    static void doValidar(TClientDataSet &aCDS);
    // Validates and saves the current row; a new row gets the next key and belongs to aIdEmpresa.
    static void doGravar(TClientDataSet &aCDS, qint64 aIdEmpresa);
    // Appends to aDestino a new row holding every column of product aId.
    static void doDuplicar(qint64 aId, TClientDataSet &aDestino);
    // Every column of aIdEmpresa's products, ordered by description.
    static void doListar(TClientDataSet &aCDS, qint64 aIdEmpresa);
};
