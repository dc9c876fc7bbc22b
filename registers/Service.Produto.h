#pragma once

#include <QtGlobal>

class TClientDataSet;

// The products (TB_PRODUTO) of an issuer.
class TServiceProduto
{
public:
    // Every column of aIdEmpresa's products, ordered by description.
    static void doListar(TClientDataSet &aCDS, qint64 aIdEmpresa);
};
