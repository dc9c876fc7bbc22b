#pragma once

#include <QDateTime>
#include <QString>

// The 44-character access key: cUF(2) AAMM(4) CNPJ/CPF(14) mod(2) serie(3) nNF(9) tpEmis(1) cNF(8) cDV(1).
// Every position is a digit except the CNPJ's, which holds the letters of an alphanumeric CNPJ.
struct TPartesChave
{
    QString cUF;
    QString AAMM;
    QString CNPJCPF; // 14 characters as in the key
    QString mod;
    QString serie;
    QString nNF;
    QString tpEmis;
    QString cNF;
    QString cDV;
};

class TChaveNFe
{
public:
    // Modulo 11 with weights 2..9 from the right over each character's code minus 48 (a digit is itself, a
    // letter of an alphanumeric CNPJ 17 to 42); remainder 0 or 1 gives 0.
    static int DigitoVerificador(const QString &a43Digitos);
    // The 44 characters; aCNPJCPF is reduced to its digits and letters (upper-cased) and left-padded to 14.
    static QString Gerar(int aCUF, const QDateTime &aDhEmi, const QString &aCNPJCPF, int aMod, int aSerie, int aNNF,
        int aTpEmis, int aCNF);
    // 44 characters, digits except for the letters an alphanumeric CNPJ puts in positions 7 to 20, with a
    // matching check digit.
    static bool IsChaveValida(const QString &aChave);
    // Splits a key of 44 characters (the check digit is not verified here).
    static TPartesChave Partes(const QString &aChave);
    // The twenty repeated or sequential codes that may not be used as cNF.
    static bool IsCodigoNumericoProibido(int aCNF);
    // A random code from 0 to 99 999 998 that is neither aNNF nor forbidden.
    static int NovoCodigoNumerico(int aNNF);
};
