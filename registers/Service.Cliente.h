#pragma once

#include <QString>

class TClientDataSet;

// The customers (TB_PESSOA) of an issuer: every search sees only the working
// issuer's rows.
class TServiceCliente
{
public:
    // Every column of aIdEmpresa's customers, ordered by name.
    static void doListar(TClientDataSet &aCDS, qint64 aIdEmpresa);
};
