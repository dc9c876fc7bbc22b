#pragma once

#include <QString>

// What Qt SQL cannot do for an embedded Firebird database: create the file, and give the engine a
// lock folder the current user may write.
class TFirebirdEmbarcado
{
public:
    // Firebird keeps its lock files in /tmp/firebird by default; when another user (root, say) made
    // that folder first, everybody else is refused. Unless FIREBIRD_LOCK is set, each user gets a
    // folder of their own. Database files are still opened exclusively by the engine, so two
    // processes never share one file through different lock folders. Raises EQuillon when the
    // folder cannot be used safely (see doPreparaPastaBloqueio).
    static void doPreparaAmbiente();

    // Creates aPasta with owner-only permissions, or accepts it when it already exists as a real
    // folder (not a link) of the current user that nobody else may enter. Anything else is refused
    // with EQuillon: lock files in a folder another user controls could be swapped or read by them.
    static void doPreparaPastaBloqueio(const QString &aPasta);
    // The per-user lock folder doPreparaAmbiente uses.
    static QString PastaBloqueioPadrao();

    // Turns an engine message about opening aBanco into the text a person can act on: a database
    // in use by another copy of the program, a missing file, a refused login or an unreachable
    // server get their own Portuguese sentence; the engine's text always follows for support.
    static QString doTraduzErroAbertura(const QString &aBanco, const QString &aTextoMotor);

    // Creates an empty database (dialect 3, UTF8, page size 8192). Raises with the engine's message
    // when the file exists or cannot be created. aBanco is a file path, or host/port:path for a
    // server. aEscritaForcada: every page write synchronous (see doDefineEscritaForcada).
    static void doCriarBanco(
        const QString &aBanco, const QString &aUsuario, const QString &aSenha, bool aEscritaForcada = true);

    // Switches the database's forced (synchronous) writes on or off; kept in the database header.
    // Needs exclusive use of the file while it runs.
    static void doDefineEscritaForcada(const QString &aBanco, const QString &aUsuario, bool aForcada);
};
