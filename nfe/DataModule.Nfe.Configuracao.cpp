#include "DataModule.Nfe.h"

#include "Quillon.Erro.h"

using namespace Qt::Literals::StringLiterals;

void TdmNFe::doConfiguraNFe()
{
    throw EQuillon(u"[CONFIGURAÇÃO NF-E]\r\nConfiguração do componente ainda não disponível nesta versão."_s);
}
