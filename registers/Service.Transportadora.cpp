#include "Service.Transportadora.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceTransportadora::doListar(TClientDataSet &aCDS)
{
    TFactoryDataset::New()
        ->Connection(TFactoryConexao::ConexaoCompartilhada())
        ->Select(u"*"_s)
        ->From(u"TB_TRANSPORTADORA"_s)
        ->OrderAsc(u"RAZAO_SOCIAL, ID_TRANSPORTADORA"_s)
        ->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, u"ID_TRANSPORTADORA"_s);
}
