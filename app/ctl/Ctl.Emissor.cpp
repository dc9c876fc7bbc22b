// emissor listar, emissor certificado.
#include "Ctl.Comandos.h"
#include "Ctl.Saida.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Helper.System.h"
#include "Service.Emissor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;

namespace {
int doListar(TCtlContexto &aContexto)
{
    aContexto.doExigeSemArgumentos();
    aContexto.doAbreInstalacao();
    TClientDataSet emissores;
    TServiceEmissor::doCarregarEmissores(emissores);
    // LABEL is the screens' "razão social - CNPJ", not a column of TB_EMPRESA.
    TCtlSaida::doListar(aContexto, emissores,
        { { u"ID_EMPRESA"_s }, { u"RAZAO_SOCIAL"_s }, { u"CNPJ"_s, &TCtlSaida::doDocumento }, { u"UF"_s },
            { u"WS_TIPO_AMBIENTE"_s }, { u"STATUS"_s } },
        u"Nenhum emissor cadastrado."_s, { u"LABEL"_s });
    return 0;
}

QString doData(const QDateTime &aData)
{
    return aData.toLocalTime().toString(u"dd/MM/yyyy"_s);
}

int doCertificado(TCtlContexto &aContexto)
{
    aContexto.doExigeSemArgumentos();
    const qint64 id = aContexto.doAbreComEmissor();
    TClientDataSet &emissores = *dmDados->cdsEmissores;
    const QString nomeEmissor = u"%1 (%2)"_s.arg(id).arg(emissores.FieldByName(u"RAZAO_SOCIAL"_s).AsString());

    TdmNFe nfe;
    if (!nfe.doCarregaCertificadoEmissor(emissores)) {
        const QString tipo = emissores.FieldByName(u"TIPO_CERTIFICADO"_s).AsString().trimmed();
        if (tipo.isEmpty())
            throw EQuillon(u"o emissor %1 não tem certificado digital configurado."_s.arg(nomeEmissor));
        throw EQuillon(u"o certificado do emissor %1 é do tipo %2; este comando lê apenas certificados A1."_s.arg(
            nomeEmissor, tipo));
    }
    // Loading is where a wrong password or a damaged PFX shows; the engine's text says which.
    const TInfoCertificado info = nfe.Certificado.Certificado()->Info();
    nfe.Certificado.doDescarregar();

    const QDateTime agora = QDateTime::currentDateTimeUtc();
    const QString situacao = info.IsVencido(agora) ? u"VENCIDO"_s
        : info.IsAindaNaoValido(agora)             ? u"AINDA NÃO VÁLIDO"_s
                                                   : u"VÁLIDO"_s;
    if (aContexto.Opcoes.Json) {
        const QJsonObject objeto {
            { u"ID_EMPRESA"_s, id },
            { u"RAZAO_SOCIAL"_s, info.RazaoSocial },
            { u"CNPJ"_s, info.CNPJ },
            { u"NUMERO_SERIE"_s, info.NumeroSerie },
            { u"CERTIFICADORA"_s, info.Certificadora },
            { u"INICIO_VALIDADE"_s, info.InicioValidade.toUTC().toString(Qt::ISODate) },
            { u"VENCIMENTO"_s, info.Vencimento.toUTC().toString(Qt::ISODate) },
            { u"SITUACAO"_s, situacao },
        };
        aContexto.Saida << QString::fromUtf8(QJsonDocument(objeto).toJson(QJsonDocument::Indented));
        return 0;
    }
    QTextStream &s = aContexto.Saida;
    s << "Emissor: " << nomeEmissor << "\n";
    s << "Razão Social: " << info.RazaoSocial << "\n";
    s << "CNPJ: "
      << (info.CNPJ.isEmpty() ? u"(não consta no certificado)"_s : THelperSystem::doFormataCNPJCPF(info.CNPJ)) << "\n";
    s << "Nº de Série: " << info.NumeroSerie << "\n";
    s << "Certificadora: " << info.Certificadora << "\n";
    s << "Válido desde: " << doData(info.InicioValidade) << "\n";
    s << "Validade: " << doData(info.Vencimento) << "\n";
    s << "Situação: " << situacao << "\n";
    return 0;
}

const TCtlRegistro listar({ u"emissor"_s, u"listar"_s, u"[--json]"_s,
    u"Lista os emissores (ID, razão social, CNPJ, UF, ambiente, situação)."_s, doListar });
const TCtlRegistro certificado({ u"emissor"_s, u"certificado"_s, u"[--emissor ID|CNPJ] [--json]"_s,
    u"Mostra os dados do certificado A1 do emissor (série, razão social, CNPJ, validade, certificadora)."_s,
    doCertificado });
} // namespace
