// transportadoras listar.
#include "Ctl.Comandos.h"
#include "Ctl.Saida.h"

#include "ClientDataSet.h"
#include "Service.Transportadora.h"

using namespace Qt::Literals::StringLiterals;

namespace {
int doListar(TCtlContexto &aContexto)
{
    aContexto.doExigeSemArgumentos();
    aContexto.doAbreInstalacao();
    // Carriers are shared by every issuer: --emissor does not narrow the list.
    TClientDataSet transportadoras;
    TServiceTransportadora::doListar(transportadoras);
    TCtlSaida::doListar(aContexto, transportadoras,
        { { u"ID_TRANSPORTADORA"_s }, { u"RAZAO_SOCIAL"_s }, { u"CNPJ_CPF"_s, &TCtlSaida::doDocumento }, { u"IE_RG"_s },
            { u"FONE"_s } },
        u"Nenhuma transportadora cadastrada."_s);
    return 0;
}

const TCtlRegistro listar({ u"transportadoras"_s, u"listar"_s, u"[--json]"_s,
    u"Lista as transportadoras (compartilhadas por todos os emissores)."_s, doListar });
} // namespace
