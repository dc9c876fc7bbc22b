// nota autorizar, consultar, recuperar, sefaz status and sefaz contingencia: the authorisation workflow
// without windows.
// Progress and the dialogs' texts go to standard error; standard output gets one line per invoice
// with the status letter, SEFAZ's code, its reason and the protocol, separated by tabs.
#include "Autorizacao.NFe.h"
#include "Ctl.Comandos.h"
#include "Ctl.Motor.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Service.Contingencia.h"
#include "Service.Nfe.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {
using TNotaSefaz = TCtlNotaArgs;

// No options are passed to doLer, so only NUMERO and --serie are accepted; any other option is a
// usage error.
TNotaSefaz doLeNotaSefaz(const QStringList &aArgs)
{
    return TCtlNotaArgs::doLer(aArgs);
}

// The workflow with its progress and dialogs written to standard error.
struct TFluxoCtl
{
    // Dm is declared before Fluxo, so it is built first and is ready when Fluxo takes it in the
    // initialiser list. The engine is prepared, and its alerts are routed to standard error,
    // before any step of the workflow runs.
    explicit TFluxoCtl(TCtlContexto &aContexto)
        : Fluxo(Dm)
    {
        TCtlMotor::doPreparar(Dm, aContexto.Erro);
        Fluxo.OnAlerta = TCtlMotor::Alertas(aContexto.Erro);
    }
    TdmNFe Dm;
    TAutorizacaoNFe Fluxo;
};

// The contingency offers have no dialog here: their text and the command that acts on them.
void doOfertas(TCtlContexto &aContexto, const TResultadoSefaz &aResultado)
{
    // Nothing is printed unless SEFAZ offered to enter or leave contingency. When both are set,
    // the command for leaving is the one shown.
    if (!aResultado.OferecerContingencia && !aResultado.OferecerSairContingencia)
        return;
    QString texto = aResultado.TextoContingencia;
    // CRLF line ends of the dialog text become plain line breaks for the terminal.
    texto.replace(u"\r\n"_s, u"\n"_s);
    aContexto.Erro << texto << "\n"
                   << (aResultado.OferecerSairContingencia
                              ? u"Para sair: quillon-ctl sefaz contingencia sair"_s
                              : u"Para entrar: quillon-ctl sefaz contingencia entrar --justificativa TEXTO"_s)
                   << "\n";
    // Standard error is flushed here, so the offer appears at once and not after the result line
    // written to standard output.
    aContexto.Erro.flush();
}

void doLinha(TCtlContexto &aContexto, const TResultadoSefaz &aResultado)
{
    doOfertas(aContexto, aResultado);
    // The reason is made one line by TCtlMotor::LinhaUnica, so the tab-separated output keeps one
    // line per invoice.
    const QString motivo = TCtlMotor::LinhaUnica(aResultado.Motivo);
    aContexto.Saida << aResultado.Situacao << '\t' << aResultado.CStat << '\t' << motivo << '\t' << aResultado.Protocolo
                    << "\n";
}

// The customer of the invoice named on the command line, found in the series of new invoices unless --serie says
// otherwise, in the issuer's current environment.
qint64 doNota(const TNotaSefaz &aNota, TNumeracaoNfe &aOnde)
{
    // The series and the environment come from the issuer's numbering for new invoices. --serie
    // replaces only the series, and the number is the one given. Example: numbering on series 1,
    // --serie 2 and NUMERO 15 look up invoice 15 of series 2 in that environment.
    aOnde = TServiceNfe::doNumeracaoNovaNfe(dmDados->fIdEmpresaEmissora);
    if (aNota.Serie)
        aOnde.Serie = *aNota.Serie;
    aOnde.Numero = aNota.Numero;
    TClientDataSet cds;
    TServiceNfe::doConsultarNfe(aOnde.Numero, aOnde.Serie, cds, aOnde.Ambiente);
    // An invoice not found in that series and environment is a refusal (exit 1), not a usage
    // error.
    if (cds.IsEmpty())
        throw EQuillon(u"nota %1 série %2 não encontrada"_s.arg(aOnde.Numero).arg(aOnde.Serie));
    return cds.FieldByName(u"ID_PESSOA"_s).AsLargeInt();
}

int doAutorizar(TCtlContexto &aContexto)
{
    const TNotaSefaz nota = doLeNotaSefaz(aContexto.Argumentos);
    aContexto.doAbreComEmissor();
    TNumeracaoNfe onde;
    const qint64 cliente = doNota(nota, onde);
    TFluxoCtl f(aContexto);
    const TResultadoSefaz r = f.Fluxo.doPreparaAutorizaNFe(onde.Numero, onde.Serie, onde.Ambiente, cliente);
    doLinha(aContexto, r);
    // Exit is 0 only when the result reports the invoice authorised. Any other answer from SEFAZ
    // gives 1.
    return r.Autorizada() ? 0 : 1;
}

int doConsultar(TCtlContexto &aContexto)
{
    const TNotaSefaz nota = doLeNotaSefaz(aContexto.Argumentos);
    aContexto.doAbreComEmissor();
    TNumeracaoNfe onde;
    // The customer ID is not needed for a query; doNota is called to check that the invoice exists
    // and to fill onde.
    doNota(nota, onde);
    TFluxoCtl f(aContexto);
    doLinha(aContexto, f.Fluxo.doConsultaNFeTimeout(onde.Numero, onde.Serie, onde.Ambiente));
    // Returns 0 once the query comes back, whatever status SEFAZ reports.
    return 0;
}

int doRecuperar(TCtlContexto &aContexto)
{
    aContexto.doExigeSemArgumentos();
    aContexto.doAbreComEmissor();
    TFluxoCtl f(aContexto);
    const QList<TResultadoSefaz> resultados = f.Fluxo.doRecuperarPendentes();
    int falhas = 0;
    for (const TResultadoSefaz &r : resultados) {
        // Each line starts with the number and the series, because the pending invoices were not
        // named on the command line.
        aContexto.Saida << r.Numero << '\t' << r.Serie << '\t';
        // A result titled ERRO counts as a failure and its text goes to standard error, but its
        // status line is still written.
        if (r.Titulo == u"ERRO"_s) {
            ++falhas;
            aContexto.Erro << r.Texto << "\n";
        }
        doLinha(aContexto, r);
    }
    if (resultados.isEmpty())
        aContexto.Erro << "Nenhuma nota pendente de retorno da SEFAZ.\n";
    // Having no pending invoices counts as success. A single failure makes the exit 1.
    return falhas == 0 ? 0 : 1;
}

int doStatus(TCtlContexto &aContexto)
{
    aContexto.doExigeSemArgumentos();
    aContexto.doAbreComEmissor();
    TFluxoCtl f(aContexto);
    const TResultadoSefaz r = f.Fluxo.doConsultaStatusSEFAZ();
    doOfertas(aContexto, r);
    aContexto.Saida << r.CStat << '\t' << r.Motivo << "\n";
    // 107 is the only cStat treated as the service being in operation.
    return r.CStat == 107 ? 0 : 1;
}

// "NORMAL", or the SVC, the entry's date-time and the justification, separated by tabs.
void doLinhaContingencia(TCtlContexto &aContexto, const TEstadoContingencia &aEstado)
{
    if (!aEstado.Ativa())
        aContexto.Saida << "NORMAL\n";
    else
        aContexto.Saida << aEstado.Autorizador() << '\t' << aEstado.Entrada.toString(u"yyyy-MM-dd HH:mm:ss"_s) << '\t'
                        << aEstado.Justificativa << "\n";
}

int doContingencia(TCtlContexto &aContexto)
{
    const QStringList &args = aContexto.Argumentos;
    const QString acao = args.value(0);
    QString justificativa;
    bool temJustificativa = false;
    // An empty action only shows the current state. Neither it nor sair accepts further arguments.
    if (acao.isEmpty() || acao == u"sair"_s) {
        if (args.size() > 1)
            throw EUsoCtl(u"argumento inesperado: %1"_s.arg(args.at(1)));
    } else if (acao == u"entrar"_s) {
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString &arg = args.at(i);
            // A --justificativa given last, with no value after it, falls to the final branch and
            // is reported as an unexpected argument.
            if (arg == u"--justificativa"_s && i + 1 < args.size()) {
                // When the option is given more than once, the last value wins.
                justificativa = args.at(++i);
                temJustificativa = true;
            } else if (arg.startsWith(u"--justificativa="_s)) {
                // 16 is the length of "--justificativa=".
                justificativa = arg.mid(16);
                temJustificativa = true;
            } else {
                throw EUsoCtl(u"argumento inesperado: %1"_s.arg(arg));
            }
        }
        if (!temJustificativa)
            throw EUsoCtl(u"informe --justificativa TEXTO (15 a 256 caracteres)"_s);
        // The text is checked before the database opens, so a justification outside the rules is a
        // usage error (exit 2).
        const QString erro = TServiceContingencia::doValidaJustificativa(justificativa);
        if (!erro.isEmpty())
            throw EUsoCtl(erro);
    } else {
        throw EUsoCtl(u"ação desconhecida: %1 (use entrar ou sair)"_s.arg(acao));
    }
    // All argument checks are finished before the installation and the issuer are opened.
    aContexto.doAbreComEmissor();
    if (acao == u"entrar"_s)
        TServiceContingencia::doEntrar(justificativa);
    else if (acao == u"sair"_s)
        TServiceContingencia::doSair();
    // The state is read back after the change, so the line shows what is now stored.
    doLinhaContingencia(aContexto, TServiceContingencia::doEstado());
    return 0;
}

const TCtlRegistro autorizar({ u"nota"_s, u"autorizar"_s, u"[--emissor ID|CNPJ] NUMERO [--serie S]"_s,
    u"Envia a nota à SEFAZ e grava o resultado; mostra situação, cStat, motivo e protocolo (saída 0 só se autorizada)."_s,
    doAutorizar });
const TCtlRegistro consultar({ u"nota"_s, u"consultar"_s, u"[--emissor ID|CNPJ] NUMERO [--serie S]"_s,
    u"Consulta a nota na SEFAZ pela chave guardada e grava o que a SEFAZ informar."_s, doConsultar });
const TCtlRegistro recuperar({ u"nota"_s, u"recuperar"_s, u"[--emissor ID|CNPJ]"_s,
    u"Consulta na SEFAZ todas as notas em T, P, I ou R e grava o resultado de cada uma."_s, doRecuperar });
const TCtlRegistro status({ u"sefaz"_s, u"status"_s, u"[--emissor ID|CNPJ]"_s,
    u"Consulta o status do serviço de autorização da SEFAZ do emissor (saída 0 quando em operação)."_s, doStatus });
const TCtlRegistro contingencia(
    { u"sefaz"_s, u"contingencia"_s, u"[--emissor ID|CNPJ] [entrar --justificativa TEXTO | sair]"_s,
        u"Mostra, inicia (na SVC da UF do emissor) ou encerra a contingência; mostra NORMAL ou SVC, entrada e "
        "justificativa."_s,
        doContingencia });
} // namespace
