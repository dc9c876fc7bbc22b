#pragma once

#include <QString>
#include <QStringView>

// The one gateway to String_Conexao.ini (and the downloaded VersaoServidor.ini). Every call opens the
// file, reads or writes one key and closes it again: a value written anywhere is seen by the very next
// read. Sections and keys compare case-insensitively; a missing file, section or key, or an integer
// that is not a number, gives the caller's default. Booleans are stored as "1"/"0" and any non-zero
// integer reads true. Writes replace the file atomically and keep every other line as it was.
//
// AFile empty means String_Conexao.ini (VersaoServidor.ini for doLeStringVersao); a relative name is
// taken in the installation folder (THelperPastas), an absolute path is used as it is.
//
// Secrets: the keys Password, SMTP_KEY and HASH_CRT are protected automatically. doGravaString stores
// them encrypted (THelperSegredo); doLeString returns the clear text, accepts a plain value written by
// an earlier version, and raises EQuillon naming the key when a protected value cannot be decrypted.
class THelperIni
{
public:
    static QString doLeString(
        QStringView ASecao, QStringView ACampo, const QString &APadrao = QString(), QStringView AFile = {});
    static int doLeInteger(QStringView ASecao, QStringView ACampo, int APadrao, QStringView AFile = {});
    static bool doLeBoolean(QStringView ASecao, QStringView ACampo, bool APadrao, QStringView AFile = {});
    static void doGravaString(QStringView ASecao, QStringView ACampo, const QString &AValor, QStringView AFile = {});
    static void doGravaInteger(QStringView ASecao, QStringView ACampo, int AValor, QStringView AFile = {});
    static void doGravaBoolean(QStringView ASecao, QStringView ACampo, bool AValor, QStringView AFile = {});
    static QString doLeStringVersao(
        QStringView ASecao, QStringView ACampo, const QString &APadrao = QString(), QStringView AFile = {});

    // The same reads with the default of the table of settings (Ini::Configuracoes in Helper.Constantes.h).
    static QString doLeStringPadrao(QStringView ASecao, QStringView ACampo, QStringView AFile = {});
    static int doLeIntegerPadrao(QStringView ASecao, QStringView ACampo, QStringView AFile = {});
    static bool doLeBooleanPadrao(QStringView ASecao, QStringView ACampo, QStringView AFile = {});
    // Default text of a setting from the table; empty when the setting is not listed.
    static QString Padrao(QStringView ASecao, QStringView ACampo);

    // Absolute path of a settings file as the operations above resolve it.
    static QString CaminhoArquivo(QStringView AFile, QStringView APadrao);
    static bool IsArquivoExiste(QStringView AFile = {});
    // Reads at start-up cannot tell a damaged file from a missing key (both give the default), so
    // the program checks the file once before using it: it must be readable text (no NUL bytes),
    // every line a section, a key=value pair, a comment or blank, and it must hold aSecaoObrigatoria
    // (when given). Raises EQuillon saying which line is wrong and what to do.
    static void doVerificaArquivo(QStringView aSecaoObrigatoria = {}, QStringView AFile = {});
};
