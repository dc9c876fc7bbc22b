#include "Service.Produto.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceProduto::doListar(TClientDataSet &aCDS, qint64 aIdEmpresa)
{
    TFactoryDataset::New()
        ->Connection(TFactoryConexao::ConexaoCompartilhada())
        ->Select(u"*"_s)
        ->From(u"TB_PRODUTO"_s)
        ->Where(u"ID_EMPRESA = :ID"_s)
        ->ParamInteger(u"ID"_s, aIdEmpresa)
        ->OrderAsc(u"DESCRICAO, ID_PRODUTO"_s)
        ->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, u"ID_PRODUTO"_s);
}
