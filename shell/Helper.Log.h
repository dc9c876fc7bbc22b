#pragma once

#include "Log.Interfaces.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// Shared rules of the text logs: value formatting, masking of secrets, pruning and the line writer.
class THelperLog
{
public:
    // One line into Log/<aPasta>/<aArquivo>, with the "dd/mm/yyyy - hh:mm:ss - " prefix when asked;
    // prunes that folder to 30 days first.
    static void doGravaLog(
        const QString &aArquivo, const QString &aPasta, bool aLinhaComDataHora, const QString &aTexto);
    // Deletes every file directly in aPasta last written on or before the day aDiasManter days before
    // today (so the files of the last aDiasManter calendar days, today included, stay). Subfolders are
    // not visited; an empty or missing folder is left alone.
    static void doLimpaLog(const QString &aPasta, int aDiasManter);
    // Same rule with an explicit "now", for callers that already hold it.
    static void doLimpaLog(const QString &aPasta, int aDiasManter, const QDateTime &aAgora);

    // Text of a value in the logs: text as is; integers in decimal; bool "True"/"False"; floating
    // numbers in the Brazilian format without grouping ("1234,56"); dates dd/mm/yyyy; date-times their
    // date only; times hh:mm:ss; binary data "Campo Blob"; null or invalid values "Vazio".
    static QString FormataValor(const QVariant &aValor);
    // FormataValor, except that the mail and certificate passwords come out masked.
    static QString FormataValorLog(const QString &aNome, const QVariant &aValor);
    static bool IsCampoMascarado(const QString &aNome);

    // Absolute path of Log/<aSubpasta> (Log itself when aSubpasta is empty).
    static QString PastaLog(const QString &aSubpasta = QString());
    // Appends one line (with CR LF) to aPasta/aArquivo, creating the folder, parents included.
    // Raises EQuillon with the reason when the folder or the file cannot be written.
    static void doAnexaLinha(
        const QString &aPasta, const QString &aArquivo, bool aLinhaComDataHora, const QString &aTexto);
    static QString PrefixoDataHora(const QDateTime &aMomento);

    // File names of the SQL log ("LogSQL_ddmmyyyyhh.txt", one per hour) and of the NF-e engine log
    // ("Log-nfe-ddmmyyyy.txt", one per day).
    static QString NomeArquivoLogSql(const QDateTime &aMomento);
    static QString NomeArquivoLogSefaz(const QDate &aDia);

    // The program's own log: start-up, failures shown to the user, warnings of the libraries and the
    // way the program ended. Log/programa/Quillon-ddmmyyyy.txt, one file per day, 30 days kept.
    // Never raises: a log that cannot be written must not hide the failure being told.
    static void doGravaLogPrograma(const QString &aTexto);
    static QString NomeArquivoLogPrograma(const QDate &aDia);
    static QString PastaLogPrograma();

    // Sends Qt's warnings and errors (and those the libraries report through Qt) to the program log
    // as well as to the terminal. Qt's note that XDG_RUNTIME_DIR is unset is dropped: Qt then makes
    // and checks a private runtime folder by itself, so there is nothing to act on.
    static void doInstalaManipuladorMensagens();
};
