// emissor listar, emissor criar, emissor certificado.
#include "Ctl.Comandos.h"
#include "Ctl.Criacao.h"
#include "Ctl.Saida.h"

#include "Certificado.Digital.h"
#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Helper.SegredoBanco.h"
#include "Helper.System.h"
#include "Service.Certificado.h"
#include "Service.Emissor.h"

#include <QFile>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;

namespace {
int doListar(TCtlContexto &aContexto)
{
    // Lists every issuer, so it opens the installation without choosing a working one.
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

// Converted to local time first, so an instant kept in UTC shows the workstation's own day.
QString doData(const QDateTime &aData)
{
    return aData.toLocalTime().toString(u"dd/MM/yyyy"_s);
}

int doCertificado(TCtlContexto &aContexto)
{
    aContexto.doExigeSemArgumentos();
    const qint64 id = aContexto.doAbreComEmissor();
    TClientDataSet &emissores = *dmDados->cdsEmissores;
    // The key followed by the registered name in parentheses, used by both error messages and the
    // text output.
    const QString nomeEmissor = u"%1 (%2)"_s.arg(id).arg(emissores.FieldByName(u"RAZAO_SOCIAL"_s).AsString());

    // Trimmed and upper-cased, so " a3 " still takes the token path.
    const QString tipo = emissores.FieldByName(u"TIPO_CERTIFICADO"_s).AsString().trimmed().toUpper();
    TInfoCertificado info;
    if (tipo == u"A3"_s) {
        // Found by its serial number on the known tokens, with the PIN kept as the password, as the
        // screen's TESTAR CERTIFICADO does; a PIN this workstation cannot reveal says so.
        info = TServiceCertificado::doTestar(tipo, emissores.FieldByName(u"CERTIFICADO_NUMERO"_s).AsString(),
            THelperSegredoBanco::doSenhaClara(
                u"CERTIFICADO_SENHA", emissores.FieldByName(u"CERTIFICADO_SENHA"_s).AsString())
                .toUtf8(),
            {});
    } else {
        TdmNFe nfe;
        // A false return leads only to a type message: an empty type means no certificate is
        // configured, and any other type means one that is neither A1 nor A3.
        if (!nfe.doCarregaCertificadoEmissor(emissores)) {
            if (tipo.isEmpty())
                throw EQuillon(u"o emissor %1 não tem certificado digital configurado."_s.arg(nomeEmissor));
            throw EQuillon(u"o tipo de certificado \"%1\" do emissor %2 não é A1 nem A3."_s.arg(tipo, nomeEmissor));
        }
        // Loading is where a wrong password or a damaged PFX shows; the engine's text says which.
        info = nfe.Certificado.Certificado()->Info();
        // The info was copied out above, so unloading here leaves it usable.
        nfe.Certificado.doDescarregar();
    }

    // One instant, taken in UTC, judges both limits; expiry is checked before the start date.
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    const QString situacao = info.IsVencido(agora) ? u"VENCIDO"_s
        : info.IsAindaNaoValido(agora)             ? u"AINDA NÃO VÁLIDO"_s
                                                   : u"VÁLIDO"_s;
    // JSON gives both dates as ISO text in UTC; the text output shows them as local dd/MM/yyyy.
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

// The value of "--nome ARQUIVO" taken out of aArgumentos; empty when absent.
QString doRetiraOpcao(QStringList &aArgumentos, const QString &aNome)
{
    QString valor;
    // The index advances only past arguments it keeps, because after a removal the next argument
    // has moved into position i. Trace: [--pfx, a.pfx, dados.json] returns a.pfx and leaves
    // [dados.json].
    for (qsizetype i = 0; i < aArgumentos.size();) {
        const QString arg = aArgumentos.at(i);
        QString encontrado;
        if (arg == aNome) {
            if (i + 1 >= aArgumentos.size())
                throw EUsoCtl(u"a opção %1 precisa de um valor"_s.arg(aNome));
            encontrado = aArgumentos.at(i + 1);
            aArgumentos.remove(i, 2);
        } else if (arg.startsWith(aNome + u'=')) {
            encontrado = arg.mid(aNome.size() + 1);
            aArgumentos.remove(i);
        } else {
            ++i;
            continue;
        }
        // An empty value is refused below, so a non-empty valor means the option was already taken
        // once.
        if (!valor.isEmpty())
            throw EUsoCtl(u"a opção %1 foi informada mais de uma vez"_s.arg(aNome));
        if (encontrado.trimmed().isEmpty())
            throw EUsoCtl(u"a opção %1 precisa de um valor"_s.arg(aNome));
        valor = encontrado;
    }
    return valor;
}

QByteArray doLeArquivo(const QString &aArquivo)
{
    QFile arquivo(aArquivo);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(u"não foi possível ler o arquivo %1: %2."_s.arg(aArquivo, arquivo.errorString()));
    return arquivo.readAll();
}

int doCriar(TCtlContexto &aContexto)
{
    // Both options are taken out first because doArquivo accepts exactly one leftover argument,
    // the JSON path.
    const QString pfx = doRetiraOpcao(aContexto.Argumentos, u"--pfx"_s);
    const QString arquivoSenha = doRetiraOpcao(aContexto.Argumentos, u"--senha-arquivo"_s);
    // Both options must come together or not at all; one alone is a usage error.
    if (pfx.isEmpty() != arquivoSenha.isEmpty())
        throw EUsoCtl(u"--pfx e --senha-arquivo são informados juntos"_s);
    const QJsonObject valores = TCtlCriacao::doLerJson(TCtlCriacao::doArquivo(aContexto));
    QByteArray dadosPfx;
    QByteArray senha;
    // Both files are read before the installation is opened, so a missing file fails without
    // touching the database.
    if (!pfx.isEmpty()) {
        dadosPfx = doLeArquivo(pfx);
        senha = doLeArquivo(arquivoSenha);
        // A password file written by an editor or echo ends with a line break that is not part of it.
        if (senha.endsWith('\n'))
            senha.chop(1);
        // Only one trailing break is removed, LF first and then CR: a password ending in CR LF
        // loses both, while one ending in two LFs keeps one.
        if (senha.endsWith('\r'))
            senha.chop(1);
    }
    aContexto.doAbreInstalacao();
    TClientDataSet emissor;
    // The service's defaults come first so the JSON values can override them.
    TServiceEmissor::doNovoEmissor(emissor);
    // A new issuer is always active; its certificate comes only as a file.
    TCtlCriacao::doAplicar(valores, emissor, { u"ID_EMPRESA"_s, u"STATUS"_s });
    // Applied after the JSON, so these four certificate columns overwrite any value the file gave
    // them.
    if (!pfx.isEmpty()) {
        // The engine's text says whether the password is wrong or the file is no PFX; it never
        // repeats the password.
        const auto certificado = TCertificado::doCarregarPFX(dadosPfx, senha);
        emissor.FieldByName(u"TIPO_CERTIFICADO"_s).setAsString(u"A1"_s);
        emissor.FieldByName(u"CERTIFICADO"_s).setAsBytes(dadosPfx);
        emissor.FieldByName(u"CERTIFICADO_SENHA"_s).setAsString(QString::fromUtf8(senha));
        emissor.FieldByName(u"CERTIFICADO_NUMERO"_s).setAsString(certificado->NumeroSerie());
    }
    TServiceEmissor::doGravar(emissor);
    // Only the new key is printed, filled in by the save, so scripts can capture it.
    aContexto.Saida << emissor.FieldByName(u"ID_EMPRESA"_s).AsLargeInt() << "\n";
    return 0;
}

const TCtlRegistro listar({ u"emissor"_s, u"listar"_s, u"[--json]"_s,
    u"Lista os emissores (ID, razão social, CNPJ, UF, ambiente, situação)."_s, doListar });
// The usage text lists --pfx and --senha-arquivo as a pair, matching the check in doCriar.
const TCtlRegistro criar({ u"emissor"_s, u"criar"_s, u"--json ARQUIVO [--pfx ARQUIVO --senha-arquivo ARQUIVO]"_s,
    u"Cadastra um emissor a partir de um objeto JSON (chaves: colunas de TB_EMPRESA), com o certificado A1 "
    "opcional; mostra o ID do novo emissor."_s,
    doCriar });
const TCtlRegistro certificado({ u"emissor"_s, u"certificado"_s, u"[--emissor ID|CNPJ] [--json]"_s,
    u"Mostra os dados do certificado A1 ou A3 do emissor (série, razão social, CNPJ, validade, certificadora)."_s,
    doCertificado });
} // namespace
