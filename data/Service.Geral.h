#pragma once

#include "Conexao.Interfaces.h"

#include <QString>

class TClientDataSet;

// General SQL services on the shared connection (TFactoryConexao::ConexaoCompartilhada).
// The catalogue probes read each product's own catalogue and answer the same everywhere: callers
// pass table and column names in capitals, as the schema declares them; other spellings are not
// found.
class TServiceGeral
{
public:
    static bool IsTabelaExiste(const QString &aTabela);
    static bool IsCampoExisteNaTabela(const QString &aTabela, const QString &aCampo);
    static void doCriaCampoTabela(const QString &aSql);
    static void doExecSQL(const QString &aSQL);
    static void doOpenConsulta(const QString &aSQL, TClientDataSet *aCDS);
    static qint64 doMaiorValorCampoInteiro(const QString &aTabela, const QString &aCampo);
    static void doClonarRegistro(TClientDataSet &ACDSOrigen, TClientDataSet &ACDSDestino);
    static bool IsEmpresaSimplesNacional(qint64 aIdEmpresa);
};
