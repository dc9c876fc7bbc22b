#pragma once

#include <QString>

class TClientDataSet;

class TServiceUnidadeMedida
{
public:
    // With an empty term the two unit lists of the shared lookup data are filled too.
    static void doConsultar(const QString &aTermo, TClientDataSet &aCDS);
    static void doExcluir(const QString &aSigla);
    static void doValidar(TClientDataSet &aCDS);
    static void doGravar(TClientDataSet &aCDS);
};
