#include "Service.Emissor.h"

#include "DataModule.Dados.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceEmissor::doCarregarEmissores(TClientDataSet &aCDS, const QString &aStatus)
{
    TdmDados::doConsultaEmissores(aCDS, aStatus);
}
