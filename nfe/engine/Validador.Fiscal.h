#pragma once

#include <QString>
#include <QStringView>

// Document-number validators shared by the business rules and the register screens: CNPJ, CPF, state
// registration (IE) of every state, GTIN, IBGE municipality code and the numeric code of the access key.
// Everything here is a pure function over text, so it is cheap enough to run on every keystroke and on
// every item of every document.
class TValidadorFiscal
{
public:
    // Digits of the text, in order; every other character dropped.
    static QString ToSoNumeros(QStringView texto);

    // Digits and letters of a CNPJ or CPF, in order, letters upper-cased; separators dropped. Two documents
    // are the same when these agree.
    static QString ToDocumento(QStringView texto);

    // CNPJ and CPF: formatted ("12.345.678/0001-95") or bare; the separators . / - and blanks are ignored,
    // any other character makes the number invalid. Numbers made of one repeated character are refused.
    // A CNPJ may be alphanumeric: twelve digits or upper-case letters ("12.ABC.345/01DE-35"), then two
    // numeric check digits over the characters' codes minus 48.
    static bool IsCNPJ(QStringView cnpj);
    static bool IsCPF(QStringView cpf);
    // CNPJ when the number carries a letter or more than 11 digits; otherwise CPF.
    static bool IsCNPJouCPF(QStringView documento);
    static bool IsDocumentoCNPJ(QStringView documento);
    // Empty when the CNPJ is valid; otherwise the reason in Portuguese.
    static QString ToErroCNPJ(QStringView cnpj);

    // State registration by the state's published check-digit rule. "ISENTO" (letter case ignored) is
    // accepted when aceitaIsento is true. Unknown state: false.
    static bool IsIE(QStringView ie, QStringView uf, bool aceitaIsento = true);

    // GTIN-8, -12, -13 or -14 with a correct GS1 check digit.
    static bool IsGTIN(QStringView gtin);
    // The GS1 prefix of the GTIN belongs to a range assigned to a member organisation for trade items
    // (restricted-circulation, coupon, refund and demonstration ranges are refused). Expects the digits of a
    // GTIN of one of the four lengths; anything else is refused.
    static bool IsPrefixoGTIN(QStringView gtin);
    // "SEM GTIN" (letter case ignored): the layout's value for an item without a barcode.
    static bool IsSemGTIN(QStringView gtin);

    // IBGE municipality code: 9999999 (exterior), one of the real codes that break the usual check digit,
    // or a code of a known state with a valid check digit.
    static bool IsCodigoMunicipio(qint64 codigo);
    static bool IsCodigoMunicipio(QStringView codigo);

    // The 8-digit numeric code of the access key: it must differ from the invoice number and from the
    // sequences that make the key guessable.
    static bool IsCodigoNumerico(qint64 cNF, qint64 nNF);
    static bool IsCodigoNumericoProibido(qint64 cNF);

    // IBGE code of a state by its two letters (letter case ignored); "EX" is 99; unknown: 0.
    static int ToCodigoUF(QStringView uf);
    // Two letters of a state by its IBGE code; 99 is "EX"; unknown: empty.
    static QString ToSiglaUF(int codigo);
    // The state a municipality code belongs to (its first two digits); unknown: empty.
    static QString ToSiglaUFMunicipio(qint64 codigoMunicipio);
};
