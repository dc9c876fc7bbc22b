#pragma once

#include <QString>

class TClientDataSet;

class TServiceEmissor
{
public:
    // The issuer list: every column plus LABEL (legal name - CNPJ), ordered by legal name; a
    // non-empty status keeps only issuers with it.
    static void doCarregarEmissores(TClientDataSet &aCDS, const QString &aStatus = QString());
};
