// transportadoras listar, criar.
#include "Ctl.Comandos.h"
#include "Ctl.Criacao.h"
#include "Ctl.Saida.h"

#include "ClientDataSet.h"
#include "Service.Cadastro.h"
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

int doCriar(TCtlContexto &aContexto)
{
    const QJsonObject valores = TCtlCriacao::doLerJson(TCtlCriacao::doArquivo(aContexto));
    aContexto.doAbreInstalacao();
    // Carriers are shared: no issuer is resolved. The screen's search adds the municipality's name
    // from a join; only the table's own columns are taken here.
    TClientDataSet transportadora;
    TServiceCadastro::doConsultar(
        u"TB_TRANSPORTADORA"_s, u"1 = 0"_s, u"ID_TRANSPORTADORA"_s, u"ID_TRANSPORTADORA"_s, transportadora);
    transportadora.Append();
    TCtlCriacao::doAplicar(valores, transportadora, { u"ID_TRANSPORTADORA"_s });
    TServiceTransportadora::doGravar(transportadora);
    aContexto.Saida << "Transportadora " << transportadora.FieldByName(u"ID_TRANSPORTADORA"_s).AsLargeInt()
                    << " gravada.\n";
    return 0;
}

const TCtlRegistro listar({ u"transportadoras"_s, u"listar"_s, u"[--json]"_s,
    u"Lista as transportadoras (compartilhadas por todos os emissores)."_s, doListar });
const TCtlRegistro criar({ u"transportadoras"_s, u"criar"_s, u"--json ARQUIVO"_s,
    u"Cadastra uma transportadora a partir de um objeto JSON (chaves: colunas de TB_TRANSPORTADORA)."_s, doCriar });
} // namespace
