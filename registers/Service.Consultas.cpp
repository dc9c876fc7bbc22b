/*
 * Fetches company data by CNPJ, e-mail server settings, and addresses by CEP from HTTP services.
 * Their addresses, timeouts and field maps come from the PARAMETROS section of the ini file. Every
 * request goes through doGet, which blocks on a local event loop under a time and size limit and
 * returns either a status or a reason. Callers then require status 200, parse the JSON and copy
 * the fields through Texto and Numero. CNPJ and SMTP use the configured API (the object under
 * "result"); CNPJ falls back to a public service read through a path map, and CEP tries ViaCEP,
 * then optionally OpenCEP.
 */
#include "Service.Consultas.h"

#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.System.h"
#include "Quillon.Erro.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// No answer of these services comes near this; a bigger one is not what we asked for.
constexpr qint64 LIMITE_RESPOSTA = 1024 * 1024;

const QString SEM_INTERNET = u"Você não possui Conexão com a Internet !"_s;
const QString SEM_DADOS = u"Consulta não retornou dados !"_s;
const QString JSON_INVALIDO = u"Consulta retornou uma resposta inválida (JSON malformado) !"_s;

// Holds the outcome of doGet: either respondeu with a status and body, or erro with no status. The
// body is kept whatever the status is.
struct TRespostaHttp
{
    bool respondeu = false; // an HTTP status came back (whatever it was)
    int status = 0;
    QByteArray corpo;
    QString erro; // why there is no status
};

QString TextoSegundos(int aMs)
{
    // Shows milliseconds as seconds with up to 3 significant digits: 15000 gives "15 s" and 2500
    // gives "2.5 s".
    return QString::number(aMs / 1000.0, 'g', 3) + u" s"_s;
}

// One GET, waited for on a local event loop so the caller gets the answer in line. The timer bounds the
// whole exchange (connection, TLS, transfer), not only the silences between packets.
TRespostaHttp doGet(const QUrl &aUrl, int aTempoMs)
{
    TRespostaHttp r;
    QNetworkAccessManager rede;
    QNetworkRequest requisicao(aUrl);
    requisicao.setRawHeader("Accept", "application/json");
    requisicao.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Quillon"));
    // The reply is declared after the manager, so on return it is destroyed before the manager
    // that created it.
    std::unique_ptr<QNetworkReply> resposta(rede.get(requisicao));

    bool esgotado = false;
    bool grande = false;
    QEventLoop espera;
    QTimer relogio;
    relogio.setSingleShot(true);
    QObject::connect(resposta.get(), &QNetworkReply::finished, &espera, &QEventLoop::quit);
    // On timeout the reply is aborted, which emits finished and ends the loop. esgotado tells this
    // case apart from a network error.
    QObject::connect(&relogio, &QTimer::timeout, &espera, [&] {
        esgotado = true;
        resposta->abort();
    });
    // Checks the bytes received so far against LIMITE_RESPOSTA; grande keeps later progress
    // signals from calling abort again.
    QObject::connect(resposta.get(), &QNetworkReply::downloadProgress, &espera, [&](qint64 aRecebido, qint64) {
        if (aRecebido > LIMITE_RESPOSTA && !grande) {
            grande = true;
            resposta->abort();
        }
    });
    // A non-positive timeout becomes 1 ms, so the wait is always bounded.
    relogio.start(aTempoMs > 0 ? aTempoMs : 1);
    // A reply that has already finished will not emit finished again, so the loop is skipped for
    // it. While waiting, user input is held back.
    if (!resposta->isFinished())
        espera.exec(QEventLoop::ExcludeUserInputEvents);
    relogio.stop();

    // Timeout and size are checked before the status, because an aborted reply carries no status
    // worth reading.
    if (esgotado) {
        r.erro = u"tempo de espera esgotado (%1)"_s.arg(TextoSegundos(aTempoMs));
        return r;
    }
    if (grande) {
        r.erro = u"resposta maior que %1 KB"_s.arg(LIMITE_RESPOSTA / 1024);
        return r;
    }
    const QVariant status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any HTTP status counts as an answer, 404 and 500 included; the caller decides what it means.
    if (status.isValid()) {
        r.respondeu = true;
        r.status = status.toInt();
        r.corpo = resposta->readAll();
        return r;
    }
    r.erro = resposta->errorString();
    return r;
}

QUrl doUrl(const QString &aTexto, QStringView aChave)
{
    // StrictMode rejects malformed text instead of fixing it. Only http or https with a host
    // passes, and the error names the ini key to correct.
    const QUrl url(aTexto, QUrl::StrictMode);
    const QString esquema = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (esquema != u"http"_s && esquema != u"https"_s))
        throw EQuillon(u"Endereço inválido em %1/%2: \"%3\""_s.arg(Ini::PARAMETROS, aChave, aTexto));
    return url;
}

// JSON values as the screens want them: texts as they are, whole numbers without decimals, null empty.
QString Texto(const QJsonValue &aValor)
{
    switch (aValor.type()) {
    case QJsonValue::String:
        return aValor.toString();
    case QJsonValue::Double: {
        const double d = aValor.toDouble();
        // Whole values below 1e15 print as integers, so 12345.0 gives "12345"; 1.5 gives "1.5"
        // through 15 significant digits.
        if (std::trunc(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::Bool:
        return aValor.toBool() ? u"true"_s : u"false"_s;
    default:
        // Null, undefined, arrays and objects all become an empty text.
        return QString();
    }
}

// The street number as a whole number; anything else ("S/N", "123A", nothing) is 0.
int Numero(const QJsonValue &aValor)
{
    if (aValor.isDouble()) {
        const double d = aValor.toDouble();
        // 42.0 gives 42. A fractional value, or one beyond int range such as 4e9, gives 0 instead
        // of an overflowing cast.
        return (std::trunc(d) == d && std::fabs(d) <= 2147483647.0) ? int(d) : 0;
    }
    bool ok = false;
    // A value that is not a string gives an empty text here, which fails toInt and ends as 0; " 12
    // " gives 12.
    const int n = aValor.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

QJsonDocument doLerJson(const QByteArray &aCorpo, const QString &aErro)
{
    QJsonParseError erro {};
    QJsonDocument doc = QJsonDocument::fromJson(aCorpo, &erro);
    // Any parse error raises aErro; the parser's own position and reason are not shown.
    if (erro.error != QJsonParseError::NoError)
        throw EQuillon(aErro);
    return doc;
}

// The fields of the maker's answer, in its order; a public service's answer is read through a map of
// the same names.
const QStringList CAMPOS_EMPRESA = { u"razao_social"_s, u"nome_fantasia"_s, u"cnpj"_s, u"ie"_s, u"regime"_s, u"cep"_s,
    u"logradouro"_s, u"numero"_s, u"bairro"_s, u"cidade"_s, u"uf"_s, u"cidade_ibge"_s, u"complemento"_s };

std::unique_ptr<TConfigEmpresa> doCopiaEmpresa(const std::function<QJsonValue(const QString &)> &aCampo)
{
    auto e = std::make_unique<TConfigEmpresa>();
    e->FRazaoSocial = Texto(aCampo(u"razao_social"_s));
    e->FNomeFantasia = Texto(aCampo(u"nome_fantasia"_s));
    e->FCNPJ = Texto(aCampo(u"cnpj"_s));
    e->FInscricaoEstadual = Texto(aCampo(u"ie"_s));
    e->FStrCRT = Texto(aCampo(u"regime"_s));
    e->FCEP = Texto(aCampo(u"cep"_s));
    e->FRua = Texto(aCampo(u"logradouro"_s));
    // FNumero is never empty: a missing or non-numeric number is stored as "0".
    e->FNumero = QString::number(Numero(aCampo(u"numero"_s)));
    e->FBairro = Texto(aCampo(u"bairro"_s));
    e->FCidade = Texto(aCampo(u"cidade"_s));
    e->FUF = Texto(aCampo(u"uf"_s));
    e->FIBGE = Texto(aCampo(u"cidade_ibge"_s));
    e->FComplemento = Texto(aCampo(u"complemento"_s));
    return e;
}

// Walks a dotted path, using keys in objects and indexes in arrays: "data.0.nome" reads key data,
// then its first element, then nome. A non-numeric or out-of-range index, or a step into a scalar,
// gives Undefined.
QJsonValue doCaminho(const QJsonValue &aRaiz, const QString &aCaminho)
{
    QJsonValue atual = aRaiz;
    const QStringList partes = aCaminho.split(QLatin1Char('.'));
    for (const QString &parte : partes) {
        if (atual.isObject()) {
            atual = atual.toObject().value(parte);
        } else if (atual.isArray()) {
            bool ok = false;
            const int i = parte.toInt(&ok);
            const QJsonArray a = atual.toArray();
            if (!ok || i < 0 || i >= a.size())
                return QJsonValue(QJsonValue::Undefined);
            atual = a.at(i);
        } else {
            return QJsonValue(QJsonValue::Undefined);
        }
    }
    return atual;
}

QHash<QString, QString> doMapaCampos()
{
    const QString texto = THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::CAMPOS_CNPJ_PUBLICO);
    QHash<QString, QString> mapa;
    // The ini text holds "campo=caminho" pairs separated by ';', for example
    // "razao_social=nome;cep=endereco.cep". Empty pairs, such as one after a trailing ';', are
    // skipped.
    const QStringList pares = texto.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &par : pares) {
        const qsizetype igual = par.indexOf(QLatin1Char('='));
        const QString campo = par.left(igual).trimmed().toLower();
        const QString caminho = igual < 0 ? QString() : par.mid(igual + 1).trimmed();
        // A pair without '=', with a field outside CAMPOS_EMPRESA, or with an empty path stops the
        // whole query. A field given twice keeps its last path.
        if (igual < 0 || !CAMPOS_EMPRESA.contains(campo) || caminho.isEmpty())
            throw EQuillon(
                u"Item inválido em %1/%2: \"%3\""_s.arg(Ini::PARAMETROS, Ini::CAMPOS_CNPJ_PUBLICO, par.trimmed()));
        mapa.insert(campo, caminho);
    }
    return mapa;
}

int doTempo(QStringView aChave)
{
    const int tempo = THelperIni::doLeIntegerPadrao(Ini::PARAMETROS, aChave);
    // A zero or negative value from the ini falls back to the built-in default of the same key.
    return tempo > 0 ? tempo : THelperIni::Padrao(Ini::PARAMETROS, aChave).toInt();
}

QString doBaseApi()
{
    QString base = THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::URL_API_CONSULTA).trimmed();
    // Trailing slashes are removed so that the base followed by "/cnpj/..." does not form "//".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// The maker's API: GET base + path, status 200, the object under "result".
QJsonObject doPedeApi(const QString &aBase, const QString &aCaminho)
{
    const QUrl url = doUrl(aBase + aCaminho, Ini::URL_API_CONSULTA);
    const TRespostaHttp r = doGet(url, doTempo(Ini::TEMPO_API_CONSULTA));
    if (!r.respondeu)
        throw EQuillon(u"Não foi possível consultar o serviço: %1"_s.arg(r.erro));
    // Any status other than 200, and an answer whose "result" is not an object, are both reported
    // as no data.
    if (r.status != 200)
        throw EQuillon(SEM_DADOS);
    const QJsonDocument doc = doLerJson(r.corpo, JSON_INVALIDO);
    const QJsonValue resultado = doc.object().value(u"result"_s);
    if (!resultado.isObject())
        throw EQuillon(SEM_DADOS);
    return resultado.toObject();
}

QString doBase64(const QJsonObject &aResultado, const QString &aCampo)
{
    const QByteArray codificado = aResultado.value(aCampo).toString().toLatin1();
    // AbortOnBase64DecodingErrors yields no value at all, instead of a partial decode, for text
    // outside the Base64 alphabet.
    const auto decodificado = QByteArray::fromBase64Encoding(codificado, QByteArray::AbortOnBase64DecodingErrors);
    // The value is not quoted: it may be the password.
    if (!decodificado)
        throw EQuillon(u"O campo \"%1\" da consulta não está em Base64 !"_s.arg(aCampo));
    return QString::fromUtf8(*decodificado);
}

enum class TSituacaoCep
{
    Achou,
    NaoAchou,
    Erro
};

struct TBuscaCep
{
    TSituacaoCep situacao = TSituacaoCep::NaoAchou;
    TEndereco endereco;
    QString erro;
};

// One CEP service. ViaCEP says "not found" with {"erro": true} (or "true") and status 200; OpenCEP with
// status 404. Both answer the same keys otherwise. An answer without a municipality is not an address.
TBuscaCep doBuscaCep(const QString &aNome, QStringView aChave, const QString &aDigitos, bool a404NaoAchou)
{
    TBuscaCep b;
    // Sets the error state on b and returns a copy of it, so each failure path ends in a single
    // return.
    auto falha = [&](const QString &aDetalhe) {
        b.situacao = TSituacaoCep::Erro;
        b.erro = u"Erro ao consultar o CEP no serviço %1: %2"_s.arg(aNome, aDetalhe);
        return b;
    };
    const QString modelo = THelperIni::doLeStringPadrao(Ini::PARAMETROS, aChave).trimmed();
    if (modelo.isEmpty())
        return falha(u"informe o endereço do serviço em %1/%2"_s.arg(Ini::PARAMETROS, aChave));
    QUrl url;
    try {
        // The template's {cep} is replaced with the 8 digits; a template without {cep} is used as
        // it is.
        url = doUrl(QString(modelo).replace(u"{cep}"_s, aDigitos), aChave);
    } catch (const EQuillon &e) {
        // An invalid address becomes a service error for this lookup, not an exception, so the
        // other service can still be tried.
        return falha(e.mensagem());
    }
    const TRespostaHttp r = doGet(url, doTempo(Ini::TEMPO_CEP));
    if (!r.respondeu)
        return falha(r.erro);
    // Only the service called with a404NaoAchou treats 404 as not found; for the other, a 404 is
    // an error.
    if (r.status == 404 && a404NaoAchou)
        return b;
    if (r.status != 200)
        return falha(u"HTTP %1"_s.arg(r.status));
    QJsonParseError erro {};
    const QJsonDocument doc = QJsonDocument::fromJson(r.corpo, &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        return falha(u"resposta inválida (JSON malformado)"_s);
    const QJsonObject o = doc.object();
    const QJsonValue marca = o.value(u"erro"_s);
    // Catches both forms of the not-found flag: JSON true, or the text "true" in any case.
    if (marca.toBool() || marca.toString().compare(u"true"_s, Qt::CaseInsensitive) == 0)
        return b;
    const QString municipio = Texto(o.value(u"localidade"_s)).trimmed();
    if (municipio.isEmpty())
        return b;
    b.situacao = TSituacaoCep::Achou;
    b.endereco.EnderecoOK = true;
    b.endereco.CEP = THelperSystem::doLimparString(Texto(o.value(u"cep"_s)));
    // When the answer has no usable CEP, the typed digits are kept.
    if (b.endereco.CEP.isEmpty())
        b.endereco.CEP = aDigitos;
    b.endereco.Logradouro = Texto(o.value(u"logradouro"_s));
    b.endereco.Bairro = Texto(o.value(u"bairro"_s));
    b.endereco.Municipio = municipio;
    b.endereco.CodigoIBGE = Texto(o.value(u"ibge"_s));
    b.endereco.UF = Texto(o.value(u"uf"_s));
    return b;
}

} // namespace

std::unique_ptr<TConfigEmpresa> TServiceConsultas::doRequestCNPJ(const QString &aCnpj, bool aAtualizado)
{
    try {
        const QString base = doBaseApi();
        // The API has priority: the public service is used only when URL_API_CONSULTA is empty.
        const QString publico = THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::URL_CNPJ_PUBLICO).trimmed();
        if (base.isEmpty() && publico.isEmpty())
            throw EQuillon(u"Consulta de CNPJ não configurada: informe o endereço do serviço em %1/%2 ou %1/%3 !"_s.arg(
                Ini::PARAMETROS, Ini::URL_API_CONSULTA, Ini::URL_CNPJ_PUBLICO));
        // Letters of an alphanumeric CNPJ are upper-case by definition; the check digits count them so.
        const QString cnpj = THelperSystem::doLimparString(aCnpj).toUpper();
        // Checks run in this order: configuration, internet, then the CNPJ itself. An offline
        // machine therefore reports no internet even for an empty CNPJ.
        if (!THelperSystem::IsPossuiInternet())
            throw EQuillon(SEM_INTERNET);
        if (cnpj.isEmpty())
            throw EQuillon(u"Informe um CNPJ para consulta !"_s);
        // After cleaning, a CNPJ must have 14 characters; an 11-digit CPF stops here.
        if (cnpj.size() != 14)
            throw EQuillon(u"Consulta disponível apenas para pessoa JURÍDICA !"_s);

        if (!base.isEmpty()) {
            // The CNPJ is percent-encoded into the path, and aAtualizado becomes "1" or "0".
            const QJsonObject resultado = doPedeApi(base,
                u"/cnpj/find/%1/%2/0"_s.arg(
                    QString::fromLatin1(QUrl::toPercentEncoding(cnpj)), aAtualizado ? u"1"_s : u"0"_s));
            return doCopiaEmpresa([&](const QString &aCampo) { return resultado.value(aCampo); });
        }

        const QHash<QString, QString> mapa = doMapaCampos();
        const QUrl url = doUrl(QString(publico).replace(u"{cnpj}"_s, cnpj), Ini::URL_CNPJ_PUBLICO);
        const TRespostaHttp r = doGet(url, doTempo(Ini::TEMPO_API_CONSULTA));
        if (!r.respondeu)
            throw EQuillon(u"Não foi possível consultar o serviço: %1"_s.arg(r.erro));
        if (r.status != 200)
            throw EQuillon(SEM_DADOS);
        const QJsonDocument doc = doLerJson(r.corpo, JSON_INVALIDO);
        // The root may be an object or an array, so a map path can start with an index such as
        // "0.nome".
        const QJsonValue raiz = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        bool algum = false;
        // Fields absent from the map read as Undefined and end up empty. algum records whether any
        // mapped path gave a non-empty text.
        auto empresa = doCopiaEmpresa([&](const QString &aCampo) {
            const auto caminho = mapa.constFind(aCampo);
            if (caminho == mapa.constEnd())
                return QJsonValue(QJsonValue::Undefined);
            const QJsonValue v = doCaminho(raiz, *caminho);
            algum = algum || !Texto(v).isEmpty();
            return v;
        });
        // An answer in which no mapped field has text is reported as no data, not returned as an
        // empty company.
        if (!algum)
            throw EQuillon(SEM_DADOS);
        return empresa;
    } catch (const EQuillon &e) {
        // Every EQuillon raised above, including those from doPedeApi, doUrl and doMapaCampos, is
        // raised again with PREFIXO_ERRO in front. Other exception types pass unchanged.
        throw EQuillon(PREFIXO_ERRO + e.mensagem());
    }
}

std::unique_ptr<TConfigSmtp> TServiceConsultas::doRequestSmtp()
{
    try {
        const QString base = doBaseApi();
        if (base.isEmpty())
            throw EQuillon(
                u"Consulta das configurações de e-mail não configurada: informe o endereço do serviço em %1/%2 !"_s.arg(
                    Ini::PARAMETROS, Ini::URL_API_CONSULTA));
        if (!THelperSystem::IsPossuiInternet())
            throw EQuillon(SEM_INTERNET);
        const QJsonObject resultado = doPedeApi(base, u"/config/smtp"_s);
        auto smtp = std::make_unique<TConfigSmtp>();
        // Server, user and password arrive Base64-encoded; port and authentication are read as
        // plain values.
        smtp->FServidor = doBase64(resultado, u"servidor_smtp"_s);
        smtp->FUsuario = doBase64(resultado, u"usuario_smtp"_s);
        smtp->FSenha = doBase64(resultado, u"senha_smtp"_s);
        smtp->FPorta = Texto(resultado.value(u"porta_smtp"_s));
        smtp->FAutenticacao = Texto(resultado.value(u"autenticacao_smtp"_s));
        return smtp;
    } catch (const EQuillon &e) {
        throw EQuillon(PREFIXO_ERRO + e.mensagem());
    }
}

TEndereco TServiceConsultas::DoConsultaCEP(const QString &acep)
{
    const QString cep = acep.trimmed();
    // An empty CEP is not an error: it returns an empty TEndereco.
    if (cep.isEmpty())
        return TEndereco();
    const QString digitos = THelperSystem::doLimparString(cep);
    bool soDigitos = digitos.size() == 8;
    for (const QChar c : digitos)
        soDigitos = soDigitos && c.isDigit() && c.unicode() < 128;
    if (!soDigitos)
        throw EQuillon(u"CEP \"%1\" inválido: informe os 8 dígitos !"_s.arg(cep));

    QString mensagem;
    bool naoEncontrado = false;
    const TBuscaCep primeiro = doBuscaCep(u"ViaCEP"_s, Ini::URL_CEP_VIACEP, digitos, false);
    if (primeiro.situacao == TSituacaoCep::Achou)
        return primeiro.endereco;
    if (primeiro.situacao == TSituacaoCep::Erro)
        mensagem = primeiro.erro;
    else
        naoEncontrado = true;

    // The second service is asked, after a ViaCEP miss or error, only when
    // CONSULTAR_SEGUNDO_WS_CEP is on.
    if (THelperIni::doLeBooleanPadrao(Ini::PARAMETROS, Ini::CONSULTAR_SEGUNDO_WS_CEP)) {
        const TBuscaCep segundo = doBuscaCep(u"OpenCEP"_s, Ini::URL_CEP_OPENCEP, digitos, true);
        if (segundo.situacao == TSituacaoCep::Achou)
            return segundo.endereco;
        if (segundo.situacao == TSituacaoCep::Erro)
            mensagem = mensagem.isEmpty() ? segundo.erro : mensagem + u"\r\n"_s + segundo.erro;
        else
            naoEncontrado = true;
    }

    // An error outranks not found. If ViaCEP fails and OpenCEP does not find the CEP, the ViaCEP
    // error is the one raised.
    if (!mensagem.isEmpty())
        throw EQuillon(mensagem);
    if (naoEncontrado)
        throw EQuillon(u"CEP \"%1\" não encontrado !"_s.arg(cep));
    return TEndereco();
}
