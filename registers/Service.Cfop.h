#pragma once

#include <QString>

class TClientDataSet;

class TServiceCfop
{
public:
    static void doConsultarCfop(const QString &aTermo, TClientDataSet &aCDS);
    static void doExcluiCfop(int aCfop);
    // Mandatory fields in order; the first failure raises its message.
    static void doValidar(TClientDataSet &aCDS);
    static void doGravar(TClientDataSet &aCDS);
    static void doNovoRegistro(TClientDataSet &aCDS);
};
