/*
 * Implements the status command: it reads the shared SEFAZ options, configures an engine, asks the
 * authority for its service status and prints cStat and xMotivo.
 */
#include "Cli.Comandos.h"
#include "Cli.OpcoesSefaz.h"

#include "Quillon.Erro.h"
#include "WebServices.NFe.h"

using namespace Qt::Literals::StringLiterals;

namespace {

int executar(const QStringList &args, QTextStream &out, QTextStream &err)
{
    TOpcoesSefaz o;
    // The status command takes no positional arguments. Any that are given, or incomplete options,
    // produce the usage line and exit code 2.
    if (!o.doLer(args, err) || !o.posicionais.isEmpty()) {
        err << "Uso: quillon-nfe status --uf UF --ambiente 1|2 --pfx CERT.pfx --senha-arquivo SENHA.txt "
               "[--servicos SERVICOS.ini] [--ca CA.pem]\n";
        return 2;
    }
    try {
        TWebServicesNFe ws;
        o.doConfigurar(ws);
        const bool emOperacao = ws.StatusServicoExecutar();
        out << "cStat: " << ws.StatusServico.cStat << "\n";
        out << "xMotivo: " << ws.StatusServico.xMotivo << "\n";
        // The exit code follows the boolean from StatusServicoExecutar, not the printed cStat.
        return emOperacao ? 0 : 1;
    } catch (const EQuillon &e) {
        err << "quillon-nfe: " << cliUmaLinha(e.mensagem()) << "\n";
        return 1;
    }
}

const TCliRegistro registro({ u"status"_s,
    u"status --uf UF --ambiente 1|2 --pfx CERT.pfx --senha-arquivo SENHA.txt "
    u"[--servicos SERVICOS.ini] [--ca CA.pem]"_s,
    u"Consulta o status do serviço de NF-e da SEFAZ do estado (sai com 0 só para 107)."_s, &executar });

} // namespace
