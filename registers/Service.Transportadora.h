#pragma once

#include <QString>

class TClientDataSet;

// The carriers, shared by every issuer.
class TServiceTransportadora
{
public:
    // Every column of every carrier, ordered by name.
    static void doListar(TClientDataSet &aCDS);
};
