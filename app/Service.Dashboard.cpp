/*
 * Counts one issuer's rows in TB_NFE_INUTILIZACAO with a single COUNT(*) over the shared
 * connection, narrowing the total to int.
 */
#include "Service.Dashboard.h"

#include "Conexao.Factory.h"
#include "Dataset.Factory.h"

using namespace Qt::Literals::StringLiterals;

int TServiceDashboard::doQtdeNfeInutilizacao(qint64 aIdEmpresa)
{
    return int(TFactoryDataset::New()
                   ->Connection(TFactoryConexao::ConexaoCompartilhada())
                   ->Select(u"COUNT(*)"_s)
                   ->From(u"TB_NFE_INUTILIZACAO"_s)
                   ->Where(u"ID_EMPRESA = :ID"_s)
                   ->ParamInteger(u"ID"_s, aIdEmpresa)
                   ->ToResultInteger());
}
