// nota cce: a correction letter for an authorised invoice without windows.
// Progress and the dialogs' texts go to standard error; standard output gets one line with the letter's
// sequence, SEFAZ's code, its reason and the event's protocol, separated by tabs.
#include "CartaCorrecao.NFe.h"
#include "Ctl.Comandos.h"
#include "Ctl.Motor.h"

#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Quillon.Erro.h"
#include "Service.Nfe.h"

using namespace Qt::Literals::StringLiterals;

namespace {
int doCartaCorrecao(TCtlContexto &aContexto)
{
    const TCtlNotaArgs args = TCtlNotaArgs::doLer(aContexto.Argumentos, { u"--texto"_s });
    if (!args.Opcoes.contains(u"--texto"_s))
        throw EUsoCtl(u"informe --texto TEXTO (15 caracteres ou mais)"_s);
    const QString texto = args.Opcoes.value(u"--texto"_s);
    if (!TCartaCorrecaoNFe::IsTextoSuficiente(texto))
        throw EUsoCtl(TCartaCorrecaoNFe::MensagemTextoCurto());
    aContexto.doAbreComEmissor();
    // The series of new invoices unless --serie says otherwise, in the issuer's current environment.
    TNumeracaoNfe onde = TServiceNfe::doNumeracaoNovaNfe(dmDados->fIdEmpresaEmissora);
    if (args.Serie)
        onde.Serie = *args.Serie;
    onde.Numero = args.Numero;

    QTextStream &erro = aContexto.Erro;
    TdmNFe dm;
    TCtlMotor::doPreparar(dm, erro);
    TCartaCorrecaoNFe fluxo(dm);
    fluxo.OnAlerta = TCtlMotor::Alertas(erro);
    const TResultadoCartaCorrecao r = fluxo.doAutorizarCartaCorrecao(onde.Numero, onde.Serie, onde.Ambiente, texto);
    const QString motivo = TCtlMotor::LinhaUnica(r.Motivo);
    aContexto.Saida << r.Sequencia << '\t' << r.CStat << '\t' << motivo << '\t' << r.Protocolo << "\n";
    return r.Registrada() ? 0 : 1;
}

const TCtlRegistro cce({ u"nota"_s, u"cce"_s, u"[--emissor ID|CNPJ] NUMERO [--serie S] --texto TEXTO"_s,
    u"Envia à SEFAZ uma carta de correção da nota autorizada (substitui a anterior; no máximo 20) e grava o evento; "
    "mostra sequência, cStat, motivo e protocolo do evento (saída 0 só se a carta foi registrada)."_s,
    doCartaCorrecao });
} // namespace
