/*
 * Chooses the DDL script executor that matches the engine reported by the connection factory.
 */
#include "ExecDDL.Factory.h"

#include "Conexao.Factory.h"
#include "ExecDDL.QtSql.h"
#include "Quillon.Erro.h"

iExecDDLPtr TFactoryExecDDL::New(iConexaoPtr aConexao)
{
    const int engine = TFactoryConexao::TipoEngine();
    // Only teQtSql yields an executor; every other value, known or not, raises EQuillon, so the
    // result is never null.
    switch (engine) {
    case teQtSql:
        return TExecDDLQtSql::New(std::move(aConexao));
    case teSoci:
        throw EQuillon(
            QStringLiteral("Componente de Acesso SOCI (TIPO_ENGINE = 1) ainda não disponível nesta versão !"));
    case teFirebird:
        throw EQuillon(QStringLiteral("Componente de Acesso RESTDW não implementado !"));
    case 3:
        throw EQuillon(QStringLiteral("Componente de Acesso UNIDAC não implementado !"));
    default:
        throw EQuillon(QStringLiteral("Componente de Acesso desconhecido (TIPO_ENGINE = %1) !").arg(engine));
    }
}
