#include "Service.Cliente.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceCliente::doListar(TClientDataSet &aCDS, qint64 aIdEmpresa)
{
    TFactoryDataset::New()
        ->Connection(TFactoryConexao::ConexaoCompartilhada())
        ->Select(u"*"_s)
        ->From(u"TB_PESSOA"_s)
        ->Where(u"ID_EMPRESA = :ID"_s)
        ->ParamInteger(u"ID"_s, aIdEmpresa)
        ->OrderAsc(u"NOME, ID_PESSOA"_s)
        ->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, u"ID_PESSOA"_s);
}
