// nota cancelar: the cancellation of an authorised invoice without windows.
// Progress and the dialogs' texts go to standard error; standard output gets one line with the status
// letter, SEFAZ's code, its reason and the event's protocol, separated by tabs.
#include "Cancelamento.NFe.h"
#include "Ctl.Comandos.h"
#include "Ctl.Motor.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Quillon.Erro.h"
#include "Service.Nfe.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {
// NUMERO [--serie S] --motivo TEXTO
struct TPedidoCancelamento
{
    int Numero = 0;
    std::optional<int> Serie;
    QString Motivo;
};

TPedidoCancelamento doLePedido(const QStringList &aArgs)
{
    const TCtlNotaArgs args = TCtlNotaArgs::doLer(aArgs, { u"--motivo"_s });
    if (!args.Opcoes.contains(u"--motivo"_s))
        throw EUsoCtl(u"informe --motivo TEXTO (15 caracteres ou mais)"_s);
    TPedidoCancelamento r { args.Numero, args.Serie, args.Opcoes.value(u"--motivo"_s) };
    if (!TCancelamentoNFe::IsMotivoSuficiente(r.Motivo))
        throw EUsoCtl(u"Informe o MOTIVO com 15 caracteres ou mais !"_s);
    return r;
}

int doCancelar(TCtlContexto &aContexto)
{
    const TPedidoCancelamento pedido = doLePedido(aContexto.Argumentos);
    aContexto.doAbreComEmissor();
    // The series of new invoices unless --serie says otherwise, in the issuer's current environment.
    TNumeracaoNfe onde = TServiceNfe::doNumeracaoNovaNfe(dmDados->fIdEmpresaEmissora);
    if (pedido.Serie)
        onde.Serie = *pedido.Serie;
    onde.Numero = pedido.Numero;

    QTextStream &erro = aContexto.Erro;
    TdmNFe dm;
    TCtlMotor::doPreparar(dm, erro);
    TCancelamentoNFe fluxo(dm);
    fluxo.OnAlerta = TCtlMotor::Alertas(erro);
    const TResultadoSefaz r = fluxo.doAutorizarCancelamento(onde.Numero, onde.Serie, onde.Ambiente, pedido.Motivo);
    const QString motivo = TCtlMotor::LinhaUnica(r.Motivo);
    aContexto.Saida << r.Situacao << '\t' << r.CStat << '\t' << motivo << '\t' << r.Protocolo << "\n";
    return r.Situacao == u"C"_s ? 0 : 1;
}

const TCtlRegistro cancelar({ u"nota"_s, u"cancelar"_s, u"[--emissor ID|CNPJ] NUMERO [--serie S] --motivo TEXTO"_s,
    u"Cancela na SEFAZ uma nota autorizada e grava o evento; mostra situação, cStat, motivo e protocolo do evento "
    "(saída 0 só se o cancelamento foi registrado)."_s,
    doCancelar });
} // namespace
