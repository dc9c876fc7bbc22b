/*
 * Declares the operation-nature register service: static search, delete, validation and save over
 * a client dataset.
 */
#pragma once

#include <QString>

class TClientDataSet;

class TServiceNaturezaOperacao
{
public:
    static void doConsultar(const QString &aTermo, TClientDataSet &aCDS);
    static void doExcluir(qint64 aId);
    static void doValidar(TClientDataSet &aCDS);
    static void doGravar(TClientDataSet &aCDS);
};
