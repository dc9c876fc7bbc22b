#pragma once

#include "Log.Interfaces.h"

#include <QList>
#include <QString>
#include <QStringView>

// Stateless utilities of the program. The network checks block the calling thread for at most the
// time-outs of the settings SISTEMA/TEMPO_TESTE_INTERNET and SISTEMA/TEMPO_API.
class THelperSystem
{
public:
    // Version text "major.minor.release.build", each number cut to its first two digits. Empty path: the
    // running program (the version compiled in). Otherwise the version marker compiled into every
    // Quillon program is looked up in the file (it is never run); raises EQuillon when the file cannot
    // be read or carries no marker.
    static QString doGetBuildInfo(const QString &AExecutavel = QString());
    // The two-character rule applied to one version number (3 -> "3", 123 -> "12").
    static QString FormataNumeroVersao(qint64 aNumero);
    // Pauses about aSegundo seconds (about 16 ms for 0) while processing pending events.
    static void doSleepNoFreeze(int aSegundo);
    // Truncates (never rounds) to Decimais places through the Brazilian text form of the value.
    static double doTruncaValores(int Decimais, double Valor);
    // True when a TCP connection to the host and port of AUrl succeeds within the time-out. Empty
    // AUrl: the address of SISTEMA/URL_TESTE_INTERNET.
    static bool IsPossuiInternet(const QString &AUrl = QString());
    // True when the date served by the maker's web API (SISTEMA/URL_API + "/sistema/current-date")
    // differs from today's date; false without any request when there is no internet. Raises EQuillon
    // when the API cannot be reached or does not answer a date.
    static bool doDataInternetDiferente();
    static bool doValueIn(int AValue, const QList<int> &AValues);
    // Removes - . , : ; * blank / \ _ + ( ) from the text (a CNPJ or CEP becomes its digits, an
    // alphanumeric CNPJ its fourteen characters).
    static QString doLimparString(const QString &ATexto);
    // A CNPJ or CPF as documents carry it: its digits and, for an alphanumeric CNPJ, its letters in upper
    // case; every other character dropped.
    static QString ToDocumento(QStringView ATexto);

    // Check digit of a CNPJ over its first 12 (first digit) or 13 (second digit) characters: modulo 11 with
    // weights 2..9 from the right over each character's code minus 48, so digits count as themselves and
    // the letters A-Z of the alphanumeric CNPJ as 17 to 42. -1 when a character is not a digit or an
    // upper-case letter, or the length is wrong.
    static int ToDigitoCNPJ(QStringView ABase);
    // CNPJ, numeric or alphanumeric: once the separators . / - and blanks are dropped, twelve digits or
    // upper-case letters followed by two matching check digits. One character repeated fourteen times is
    // not a CNPJ.
    static bool IsCNPJ(QStringView ACNPJ);
    // Display mask of a document number, punctuation ignored: 14 characters as a CNPJ "AA.AAA.AAA/AAAA-DD"
    // (letters upper-cased), 11 as a CPF "999.999.999-99"; anything else is returned unchanged.
    static QString doFormataCNPJCPF(const QString &ADocumento);

    // ABNT NBR 5891 rounding to ADecimais places of an exact decimal text ("2.675", "-10,125", "1e-3";
    // point or comma): a discarded part above one half of the last kept place rounds up, below one half
    // keeps, and exactly one half rounds so that the last kept digit is even. The discarded part counts as
    // exactly one half when it is within the tolerance of it: 0.00001 at 2 places (a thousandth of the last
    // kept place in general), which also absorbs the noise of binary arithmetic. Negative values round
    // their magnitude. The result is the rounded value as text with a point and exactly ADecimais decimals
    // ("2.68"). Raises EQuillon when the text is not a number or has more than 18 digits once rounded.
    static QString doArredondaABNT(QStringView AValor, int ADecimais = 2);
    // The same rounding as a whole number of units of the last kept place (cents at 2 places: 2.675 -> 268).
    static qint64 doArredondaABNTEscalado(QStringView AValor, int ADecimais = 2);
    // Convenience for values already held as double: the value is read through its 15-significant-digit
    // text (2.675 is taken as 2.675, not as the binary 2.67499999...), then rounded as above.
    static double doArredondaABNT(double AValor, int ADecimais = 2);

    // One line with the date-time prefix into Log/<aArquivo>; no pruning.
    static void doGravaLog(const QString &aArquivo, const QString &aMensagem);
    // One line "CAMPO [nome] -> valor" per field, in order, through doGravaLog into aArquivo
    // ("logSQL.txt" when empty). The mail and certificate passwords are masked.
    static void doGravaLogCampos(const QString &aArquivo, const QList<TValorLog> &aCampos);
};
