#pragma once

#include <QString>

class TClientDataSet;

// The carriers, shared by every issuer.
class TServiceTransportadora
{
public:
    // The carriers with the name and state of their municipality (DESCRICAO, ID_UF; empty when the
    // code matches none), ordered by name. A term finds the rows whose document contains its first 14
    // characters or whose name contains it whole.
    static void doConsultar(const QString &aTermo, TClientDataSet &aCDS);
    static void doExcluir(qint64 aId);
    // Mandatory fields in order; the first failure raises its message.
    static void doValidar(TClientDataSet &aCDS);
    static void doGravar(TClientDataSet &aCDS);
    // Every column of every carrier, ordered by name.
    static void doListar(TClientDataSet &aCDS);
};
