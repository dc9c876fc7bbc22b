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

    // Command-line tools run from any folder: after this call the working folder no longer counts
    // as an installation for InstalacaoInformada(), so whatever lies there (schemas, a service
    // table) is not picked up by accident.
    static void doIgnoraPastaCorrente();
    // The installation folder when one was named: --data-dir, QUILLON_HOME, or the working
    // directory unless doIgnoraPastaCorrente() was called. Empty otherwise.
    static QString InstalacaoInformada();
};
