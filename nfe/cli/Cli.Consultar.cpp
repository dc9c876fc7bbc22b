/*
 * quillon-nfe consultar reads the SEFAZ options through TOpcoesSefaz and requires exactly one
 * 44-digit key. It then configures a TWebServicesNFe, runs the status query and prints cStat,
 * xMotivo and the protocol. Unlike the chave command, letters in the key are refused here.
 */
#include "Cli.Comandos.h"
#include "Cli.OpcoesSefaz.h"

#include "Quillon.Erro.h"
#include "WebServices.NFe.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

int executar(const QStringList &args, QTextStream &out, QTextStream &err)
{
    TOpcoesSefaz o;
    // The result of doLer is checked together with the key, so the usage text follows whatever
    // doLer already wrote to err.
    const bool ok = o.doLer(args, err);
    const QString chave = o.posicionais.value(0);
    static const QRegularExpression chaveValida(u"^\\d{44}$"_s);
    if (!ok || o.posicionais.size() != 1 || !chaveValida.match(chave).hasMatch()) {
        err << "Uso: quillon-nfe consultar CHAVE --uf UF --ambiente 1|2 --pfx CERT.pfx --senha-arquivo SENHA.txt "
               "[--servicos SERVICOS.ini] [--ca CA.pem]\n      CHAVE: os 44 dígitos da chave de acesso\n";
        return 2;
    }
    try {
        TWebServicesNFe ws;
        o.doConfigurar(ws);
        ws.Consulta.NFeChave = chave;
        ws.ConsultaExecutar();
        // The exit code is 0 whenever the call returns, whatever cStat says; a rejection shows
        // only in the printed fields.
        out << "cStat: " << ws.Consulta.cStat << "\n";
        out << "xMotivo: " << ws.Consulta.xMotivo << "\n";
        out << "Protocolo: " << ws.Consulta.Protocolo << "\n";
        return 0;
    } catch (const EQuillon &e) {
        err << "quillon-nfe: " << cliUmaLinha(e.mensagem()) << "\n";
        return 1;
    }
}

const TCliRegistro registro({ u"consultar"_s,
    u"consultar CHAVE --uf UF --ambiente 1|2 --pfx CERT.pfx --senha-arquivo SENHA.txt "
    u"[--servicos SERVICOS.ini] [--ca CA.pem]"_s,
    u"Consulta na SEFAZ a situação e o protocolo de uma NF-e pela chave de acesso."_s, &executar });

} // namespace
