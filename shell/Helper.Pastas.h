#pragma once

#include <QString>

// The installation folder: where String_Conexao.ini, the embedded database, Log/, DOCUMENTOS/ and
// Schemas/NFe/ live. It is --data-dir (set by main through doDefinePastaInstalacao), else the
// QUILLON_HOME environment variable, else the current working directory.
class THelperPastas
{
public:
    static void doDefinePastaInstalacao(const QString &aPasta);
    // Absolute path, without a trailing separator.
    static QString PastaInstalacao();
    // PastaInstalacao() joined with a relative path written with '/' or '\'.
    static QString Caminho(const QString &aRelativo);
};
