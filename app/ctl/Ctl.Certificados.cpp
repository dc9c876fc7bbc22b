// certificados listar: the certificates with a CNPJ the workstation offers (tokens, smart cards and the
// user's NSS database), as the issuer screen's list shows them. Needs no installation folder.
#include "Ctl.Comandos.h"

#include "Service.Certificado.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {
int doListar(TCtlContexto &aContexto)
{
    // Arguments are checked before any certificate is read, so stray ones end as usage errors.
    aContexto.doExigeSemArgumentos();
    const QList<TInfoCertificado> lista = TServiceCertificado::doListarInstalados();
    // In JSON mode an empty list still prints an empty array, never the text message, so scripts
    // always get an array to parse.
    if (aContexto.Opcoes.Json) {
        QJsonArray linhas;
        for (const TInfoCertificado &c : lista)
            linhas.append(QJsonObject {
                { u"SERIE"_s, c.NumeroSerie },
                { u"RAZAO_SOCIAL"_s, c.RazaoSocial },
                { u"CNPJ"_s, c.CNPJ },
                { u"VENCIMENTO"_s, ValidadeCertificado::doTexto(c.Vencimento) },
                { u"CERTIFICADORA"_s, c.Certificadora },
                { u"TOKEN"_s, c.Token },
            });
        // toJson gives UTF-8 bytes, which are turned into a QString before going to the text
        // stream.
        aContexto.Saida << QString::fromUtf8(QJsonDocument(linhas).toJson(QJsonDocument::Indented));
        return 0;
    }
    if (lista.isEmpty()) {
        aContexto.Saida << "Nenhum certificado digital com CNPJ encontrado.\n";
        return 0;
    }
    // One line per certificate, with the fields split by " | " in the same order as the JSON keys
    // and the expiry written by ValidadeCertificado::doTexto, as in JSON.
    for (const TInfoCertificado &c : lista)
        aContexto.Saida << c.NumeroSerie << " | " << c.RazaoSocial << " | " << c.CNPJ << " | "
                        << ValidadeCertificado::doTexto(c.Vencimento) << " | " << c.Certificadora << " | " << c.Token
                        << "\n";
    return 0;
}

const TCtlRegistro listar({ u"certificados"_s, u"listar"_s, u"[--json]"_s,
    u"Lista os certificados digitais com CNPJ instalados (tokens, cartões e banco NSS do usuário): série, razão "
    "social, CNPJ, validade, certificadora, token."_s,
    doListar });
} // namespace
