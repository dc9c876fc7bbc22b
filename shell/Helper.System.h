#pragma once

#include "Log.Interfaces.h"

#include <QList>
#include <QString>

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
    // Removes - . , : ; * blank / \ _ + ( ) from the text (a CNPJ or CEP becomes its digits).
    static QString doLimparString(const QString &ATexto);

    // One line with the date-time prefix into Log/<aArquivo>; no pruning.
    static void doGravaLog(const QString &aArquivo, const QString &aMensagem);
    // One line "CAMPO [nome] -> valor" per field, in order, through doGravaLog into aArquivo
    // ("logSQL.txt" when empty). The mail and certificate passwords are masked.
    static void doGravaLogCampos(const QString &aArquivo, const QList<TValorLog> &aCampos);
};
