#pragma once

#include "Conexao.Interfaces.h"

// Builds the installation's connection from section CONEXAO of String_Conexao.ini and keeps the
// product and engine process-wide for the query builder and the script executor.
class TFactoryConexao
{
public:
    // Reads TIPO_BANCO and TIPO_ENGINE, stores them, then builds and parameterises the connection.
    static iConexaoPtr New();
    // The same without the settings file: for the set-up command and the tests.
    static iConexaoPtr New(TTipoBanco aTipoBanco, TTipoEngine aTipoEngine);

    static TTipoBanco TipoBanco();
    static TTipoEngine TipoEngine();
    static void doDefineTipos(TTipoBanco aTipoBanco, TTipoEngine aTipoEngine);

    // The connection every service uses (held by the shared lookup data module).
    static iConexaoPtr ConexaoCompartilhada();
    static void doDefineConexaoCompartilhada(iConexaoPtr aConexao);

    // Port and driver defaults by product; the same rules in every engine.
    static QString doRegraPorta(TTipoBanco aTipoBanco, const QString &AValue);
    static QString doRegraDriver(TTipoBanco aTipoBanco, const QString &AValue);
};
