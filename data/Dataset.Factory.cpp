/*
 * Chooses the dataset implementation from the engine number stored by the connection factory. Only
 * the Qt SQL engine yields a builder; every other value raises an error that names the engine.
 */
#include "Dataset.Factory.h"

#include "Conexao.Factory.h"
#include "Dataset.QtSql.h"
#include "Quillon.Erro.h"

iDatasetPtr TFactoryDataset::New()
{
    const int engine = TFactoryConexao::TipoEngine();
    switch (engine) {
    case teQtSql:
        return TDatasetQtSql::New();
    case teSoci:
    case teFirebird:
        throw EQuillon(
            QStringLiteral("Componente de Acesso (TIPO_ENGINE = %1) ainda não disponível nesta versão !").arg(engine));
    case 3:
    case 4:
        throw EQuillon(QStringLiteral("Componente de Acesso RDW não implementado !"));
    default:
        throw EQuillon(QStringLiteral("Componente de Acesso desconhecido (TIPO_ENGINE = %1) !").arg(engine));
    }
}
