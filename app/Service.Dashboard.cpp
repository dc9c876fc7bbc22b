#include "Service.Dashboard.h"

#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Nfe.Status.h"

using namespace Qt::Literals::StringLiterals;

namespace {
int doQtdeSituacao(TStatusNfe aSituacao, qint64 aIdEmpresa)
{
    return int(TFactoryDataset::New()
                   ->Connection(TFactoryConexao::ConexaoCompartilhada())
                   ->Select(u"COUNT(*)"_s)
                   ->From(u"TB_NFE"_s)
                   ->Where(u"SITUACAO = :SITUACAO AND ID_EMPRESA = :ID"_s)
                   ->ParamString(u"SITUACAO"_s, THelperStatusNfe::doLetra(aSituacao))
                   ->ParamInteger(u"ID"_s, aIdEmpresa)
                   ->ToResultInteger());
}
} // namespace

int TServiceDashboard::doQtdeNfeAutorizada(qint64 aIdEmpresa)
{
    return doQtdeSituacao(TStatusNfe::tnfAutorizada, aIdEmpresa);
}

int TServiceDashboard::doQtdeNfeCancelada(qint64 aIdEmpresa)
{
    return doQtdeSituacao(TStatusNfe::tnfCancelada, aIdEmpresa);
}

int TServiceDashboard::doQtdeNfeEmDigitacao(qint64 aIdEmpresa)
{
    return doQtdeSituacao(TStatusNfe::tnfEmDigitacao, aIdEmpresa);
}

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
