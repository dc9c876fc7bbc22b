#pragma once

#include "NFe.NotasFiscais.h"

#include <QByteArray>
#include <QString>

// One number disablement request as it goes into its document.
struct TDadosInutilizacaoNFe
{
    int tpAmb = 2;
    int cUF = 0;
    int ano = 0; // four or two digits: a year above 2000 has 2000 subtracted
    QString CNPJ; // numeric or alphanumeric, with or without punctuation
    int mod = 55;
    int serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    QString xJust;
};

// The disablement document inutNFe (infInut with its Id), unsigned: the signer signs it on infInut.
class TInutilizacaoNFeXML
{
public:
    static inline const char *const VERSAO = "4.00";

    // The CNPJ as written: digits and letters, letters upper-cased.
    static QString CNPJ(const QString &aCNPJ);
    // Refuses what SEFAZ would refuse before any signing: an invalid CNPJ (numeric or alphanumeric)
    // and a justification blank or shorter than 15 characters after trimming. Raises EQuillon.
    static void doVerificar(const TDadosInutilizacaoNFe &aDados);
    // The digits of the Id: cUF (2) + year (2) + CNPJ (14) + model (2) + series (3) + first (9) + last (9).
    static QString Digitos(const TDadosInutilizacaoNFe &aDados);
    // "ID" + Digitos.
    static QString Id(const TDadosInutilizacaoNFe &aDados) { return QStringLiteral("ID") + Digitos(aDados); }
    // <inutNFe xmlns versao="4.00"><infInut Id=...>...</infInut></inutNFe>, unsigned; checks first.
    static QByteArray Gerar(const TDadosInutilizacaoNFe &aDados, const TConfiguracaoXML &aConfig);
};
