// A3 certificates: the certificates are read straight from the token through its PKCS#11 module; the
// private key stays on the token and signs through OpenSSL's pkcs11 engine.
//
// The sources a Linux workstation knows: a module set by the user, every module registered with p11-kit
// (reached through its proxy, so a token's own driver works once its package is installed) and NSS's
// software token over the user's certificate database (~/.pki/nssdb), where browsers keep A1
// certificates. All of them are PKCS#11, so listing and signing are the same code for every source.

// The ENGINE interface is deprecated in OpenSSL 3 but it is what Debian's pkcs11 module plugs into.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "Certificado.Digital.h"
#include "Certificado.Interno.h"

#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <cctype>

#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>

#if __has_include(<p11-kit-1/p11-kit/pkcs11.h>)
#define CRYPTOKI_COMPAT
#include <p11-kit-1/p11-kit/pkcs11.h>
#define QUILLON_COM_PKCS11 1
#endif

#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The module and the engine are process-wide; one lock keeps listing and key loading apart.
std::mutex &travaToken()
{
    static std::mutex m;
    return m;
}

// A PKCS#11 module and what its C_Initialize needs (NSS's software token takes its database there).
struct TFontePkcs11
{
    QString modulo;
    QByteArray argsInit;
    bool definida = false; // set by the user: its failures are worth telling
};

struct TObjetoToken
{
    TInfoCertificado info;
    QByteArray der;
    QByteArray id; // CKA_ID, shared by the certificate and its private key
    QString token;
    QString serieToken;
};

// A wrong PIN on the token that holds the certificate: the search stops there.
class EPinToken : public EQuillon
{
public:
    using EQuillon::EQuillon;
};

QString textoFixo(const unsigned char *p, size_t n)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(p), qsizetype(n)).trimmed();
}

QString moduloProxyP11Kit()
{
    for (const QString &c :
        { u"/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so"_s, u"/usr/lib/aarch64-linux-gnu/p11-kit-proxy.so"_s,
            u"/usr/lib64/p11-kit-proxy.so"_s, u"/usr/lib/p11-kit-proxy.so"_s })
        if (QFileInfo::exists(c))
            return c;
    return {};
}

QString moduloSoftokenNss()
{
    for (const QString &c :
        { u"/usr/lib/x86_64-linux-gnu/libsoftokn3.so"_s, u"/usr/lib/aarch64-linux-gnu/libsoftokn3.so"_s,
            u"/usr/lib64/libsoftokn3.so"_s, u"/usr/lib/libsoftokn3.so"_s })
        if (QFileInfo::exists(c))
            return c;
    return {};
}

// The user's NSS database in the sql: format, opened read-only: the program only reads certificates
// and signs, it never changes what the browser keeps.
TFontePkcs11 fonteNss()
{
    const QString pasta = QDir::home().filePath(u".pki/nssdb"_s);
    const QString modulo = moduloSoftokenNss();
    if (modulo.isEmpty() || !QFileInfo::exists(pasta + u"/cert9.db"_s))
        return {};
    QByteArray caminho = QFile::encodeName(QDir::cleanPath(pasta));
    caminho.replace('\'', "\\'");
    return { modulo, "configdir='sql:" + caminho + "' certPrefix='' keyPrefix='' secmod='secmod.db' flags='readOnly'",
        false };
}

std::vector<TFontePkcs11> fontesConhecidas(const QString &aModulo)
{
    std::vector<TFontePkcs11> r;
    if (!aModulo.isEmpty())
        r.push_back({ aModulo, {}, true });
    else if (qEnvironmentVariableIsSet("QUILLON_PKCS11_MODULO"))
        r.push_back({ TTokenPkcs11::ModuloPadrao(), {}, true });
    const QString proxy = moduloProxyP11Kit();
    if (!proxy.isEmpty())
        r.push_back({ proxy, {}, false });
    else if (r.empty())
        r.push_back({ TTokenPkcs11::ModuloPadrao(), {}, false });
    const TFontePkcs11 nss = fonteNss();
    if (!nss.modulo.isEmpty())
        r.push_back(nss);
    return r;
}

#ifdef QUILLON_COM_PKCS11

QString erroPkcs11(CK_RV rv)
{
    switch (rv) {
    case CKR_PIN_INCORRECT:
        return u"Senha (PIN) do token incorreta. Confira a senha informada."_s;
    case CKR_PIN_LOCKED:
        return u"O token está bloqueado por excesso de tentativas com senha (PIN) errada."_s;
    case CKR_PIN_LEN_RANGE:
        return u"A senha (PIN) do token tem um tamanho inválido."_s;
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_DEVICE_REMOVED:
        return u"Token não encontrado. Conecte o token ou cartão do certificado A3."_s;
    default:
        return u"Falha ao acessar o token do certificado A3 (código PKCS#11 0x"_s + QString::number(rv, 16) + u")."_s;
    }
}

QByteArray atributo(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE tipo)
{
    CK_ATTRIBUTE a { tipo, nullptr, 0 };
    if (f->C_GetAttributeValue(h, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    QByteArray r(qsizetype(a.ulValueLen), '\0');
    a.pValue = r.data();
    if (f->C_GetAttributeValue(h, o, &a, 1) != CKR_OK)
        return {};
    r.truncate(qsizetype(a.ulValueLen));
    return r;
}

std::vector<TObjetoToken> certificadosDaSessao(
    CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, const QString &aRotulo, const QString &aSerieToken)
{
    std::vector<TObjetoToken> r;
    CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE tipo = CKC_X_509;
    CK_ATTRIBUTE filtro[] = { { CKA_CLASS, &classe, sizeof classe }, { CKA_CERTIFICATE_TYPE, &tipo, sizeof tipo } };
    if (f->C_FindObjectsInit(h, filtro, 2) != CKR_OK)
        return r;
    std::vector<CK_OBJECT_HANDLE> objetos;
    CK_OBJECT_HANDLE lote[32];
    CK_ULONG achados = 0;
    while (f->C_FindObjects(h, lote, 32, &achados) == CKR_OK && achados > 0)
        objetos.insert(objetos.end(), lote, lote + achados);
    f->C_FindObjectsFinal(h);
    for (CK_OBJECT_HANDLE o : objetos) {
        TObjetoToken obj;
        obj.der = atributo(f, h, o, CKA_VALUE);
        obj.id = atributo(f, h, o, CKA_ID);
        obj.token = aRotulo;
        obj.serieToken = aSerieToken;
        try {
            obj.info = TInfoCertificado::doLer(obj.der);
        } catch (const EQuillon &) {
            continue; // a damaged object must not hide the others
        }
        obj.info.Token = aRotulo;
        r.push_back(std::move(obj));
    }
    return r;
}

// The certificates on every token of one module. With a PIN, a token logs in only when it hides its
// certificates until then, or when it holds the certificate searched for (aSerie): a PIN never goes to
// a token that is not the right one, since each wrong try brings a smart card closer to blocking.
// A wrong PIN on the right token raises; on a token that hid its certificates it is left in *aErroPin
// (when given) and the search goes on.
std::vector<TObjetoToken> lerToken(
    const TFontePkcs11 &aFonte, const QByteArray &aPin, const QString &aSerie = {}, QString *aErroPin = nullptr)
{
    const QString &aModulo = aFonte.modulo;
    QLibrary lib(aModulo);
    if (!lib.load())
        throw EQuillon(u"Não foi possível carregar o módulo do token (PKCS#11): "_s + aModulo
            + u". Confira se o driver do token está instalado."_s);
    auto obterLista = reinterpret_cast<CK_C_GetFunctionList>(lib.resolve("C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    if (!obterLista || obterLista(&f) != CKR_OK || !f)
        throw EQuillon(u"O arquivo informado não é um módulo PKCS#11: "_s + aModulo);

    CK_C_INITIALIZE_ARGS args {};
    args.flags = CKF_OS_LOCKING_OK;
    QByteArray reservado = aFonte.argsInit;
    if (!reservado.isEmpty())
        args.pReserved = reservado.data();
    const CK_RV rvInit = f->C_Initialize(&args);
    if (rvInit != CKR_OK && rvInit != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        throw EQuillon(erroPkcs11(rvInit));
    // When the engine already uses the module its state is shared: finalizing (or logging out) here
    // would pull the key from under it.
    const bool nossoInit = rvInit == CKR_OK;
    struct Finaliza
    {
        CK_FUNCTION_LIST_PTR f;
        bool ativo;
        ~Finaliza()
        {
            if (ativo)
                f->C_Finalize(nullptr);
        }
    } finaliza { f, nossoInit };

    CK_ULONG n = 0;
    if (f->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK)
        throw EQuillon(u"Não foi possível listar os leitores do token (PKCS#11)."_s);
    std::vector<CK_SLOT_ID> slots(n);
    if (n && f->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK)
        throw EQuillon(u"Não foi possível listar os leitores do token (PKCS#11)."_s);
    slots.resize(n);

    std::vector<TObjetoToken> r;
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO ti {};
        if (f->C_GetTokenInfo(slot, &ti) != CKR_OK || !(ti.flags & CKF_TOKEN_INITIALIZED))
            continue;
        const QString rotulo = textoFixo(ti.label, sizeof ti.label);
        const QString serieToken = textoFixo(ti.serialNumber, sizeof ti.serialNumber);
        CK_SESSION_HANDLE h = 0;
        if (f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h) != CKR_OK)
            continue;
        std::vector<TObjetoToken> objetos = certificadosDaSessao(f, h, rotulo, serieToken);
        const bool temAlvo = !aSerie.isEmpty()
            && std::any_of(
                objetos.begin(), objetos.end(), [&](const TObjetoToken &o) { return o.info.NumeroSerie == aSerie; });
        if (!aPin.isEmpty() && (ti.flags & CKF_LOGIN_REQUIRED) && (objetos.empty() || temAlvo)) {
            QByteArray pin = aPin;
            const CK_RV rv
                = f->C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), CK_ULONG(pin.size()));
            pin.fill('\0');
            if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
                f->C_CloseSession(h);
                if (aSerie.isEmpty() || temAlvo || !aErroPin)
                    throw EPinToken(erroPkcs11(rv));
                *aErroPin = erroPkcs11(rv);
                continue;
            }
            if (objetos.empty())
                objetos = certificadosDaSessao(f, h, rotulo, serieToken);
        }
        f->C_CloseSession(h);
        for (TObjetoToken &o : objetos)
            r.push_back(std::move(o));
    }
    return r;
}

QByteArray codificaUri(const QByteArray &bytes, bool tudo)
{
    QByteArray r;
    for (unsigned char c : bytes) {
        if (!tudo && (std::isalnum(c) || c == '-' || c == '_' || c == '.'))
            r += char(c);
        else
            r += '%' + QByteArray::number(c, 16).rightJustified(2, '0');
    }
    return r;
}

// OpenSSL keeps one pkcs11 engine per process and the engine keeps the first module it opened: keys
// are read from one source per process (the program signs for one issuer at a time).
ENGINE *engineDoModulo(const TFontePkcs11 &aFonte)
{
    static ENGINE *engine = nullptr;
    static QString moduloAtual;
    static QByteArray argsAtuais;
    if (engine && moduloAtual == aFonte.modulo && argsAtuais == aFonte.argsInit)
        return engine;
    if (engine) {
        ENGINE_finish(engine);
        ENGINE_free(engine);
        engine = nullptr;
    }
    ENGINE_load_builtin_engines();
    ENGINE *e = ENGINE_by_id("pkcs11");
    if (!e) {
        ERR_clear_error();
        throw EQuillon(u"O módulo pkcs11 do OpenSSL não está instalado; instale-o para usar certificados A3."_s);
    }
    const QByteArray modulo = aFonte.modulo.toLocal8Bit();
    bool ok = ENGINE_ctrl_cmd_string(e, "MODULE_PATH", modulo.constData(), 0);
    if (ok && !aFonte.argsInit.isEmpty())
        ok = ENGINE_ctrl_cmd_string(e, "INIT_ARGS", aFonte.argsInit.constData(), 0);
    if (!ok || !ENGINE_init(e)) {
        ERR_clear_error();
        ENGINE_free(e);
        throw EQuillon(u"Não foi possível iniciar o módulo do token (PKCS#11): "_s + aFonte.modulo);
    }
    engine = e;
    moduloAtual = aFonte.modulo;
    argsAtuais = aFonte.argsInit;
    return engine;
}

#endif

} // namespace

QString TTokenPkcs11::ModuloPadrao()
{
    const QString env = qEnvironmentVariable("QUILLON_PKCS11_MODULO");
    if (!env.isEmpty())
        return env;
#ifdef Q_OS_WIN
    return u"opensc-pkcs11.dll"_s;
#else
    return u"opensc-pkcs11.so"_s;
#endif
}

QList<TInfoCertificado> TTokenPkcs11::doListarCertificados(const QString &aModulo, const QByteArray &aPin)
{
#ifdef QUILLON_COM_PKCS11
    std::lock_guard g(travaToken());
    QList<TInfoCertificado> r;
    for (const TObjetoToken &o : lerToken({ aModulo.isEmpty() ? ModuloPadrao() : aModulo, {}, true }, aPin))
        r.append(o.info);
    return r;
#else
    Q_UNUSED(aModulo);
    Q_UNUSED(aPin);
    throw EQuillon(u"Certificados A3 (PKCS#11) não são suportados nesta compilação."_s);
#endif
}

QList<TInfoCertificado> TTokenPkcs11::doListarInstalados(const QString &aModulo)
{
#ifdef QUILLON_COM_PKCS11
    std::lock_guard g(travaToken());
    QList<TInfoCertificado> r;
    QSet<QString> vistos;
    for (const TFontePkcs11 &fonte : fontesConhecidas(aModulo)) {
        std::vector<TObjetoToken> objetos;
        try {
            objetos = lerToken(fonte, {});
        } catch (const EQuillon &) {
            // A module that is registered but broken (a driver half removed) must not hide the others;
            // one the user set himself must say why it gives nothing.
            if (fonte.definida)
                throw;
            continue;
        }
        // The same token reached through two sources (the set module is usually registered too).
        for (const TObjetoToken &o : objetos)
            if (!vistos.contains(o.info.NumeroSerie + u'\n' + o.token + u'\n' + o.serieToken)) {
                vistos.insert(o.info.NumeroSerie + u'\n' + o.token + u'\n' + o.serieToken);
                r.append(o.info);
            }
    }
    return r;
#else
    Q_UNUSED(aModulo);
    return {};
#endif
}

void CertificadoInterno::doCarregarChaveA3(
    TCertificado::TDados &aDados, const QString &aModulo, const QString &aNumeroSerie, const QByteArray &aPin)
{
#ifdef QUILLON_COM_PKCS11
    const QString serie = doNormalizarSerie(aNumeroSerie);
    if (serie.isEmpty())
        throw EQuillon(u"Informe o número de série do certificado A3."_s);
    if (aPin.isEmpty())
        throw EQuillon(u"Informe a senha (PIN) do certificado A3."_s);
    std::lock_guard g(travaToken());
    std::optional<TObjetoToken> achado;
    TFontePkcs11 fonteAchada;
    QString erroModulo;
    QString erroPin;
    for (const TFontePkcs11 &fonte : fontesConhecidas(aModulo)) {
        std::vector<TObjetoToken> objetos;
        try {
            objetos = lerToken(fonte, aPin, serie, &erroPin);
        } catch (const EPinToken &) {
            throw;
        } catch (const EQuillon &e) {
            // A module that does not load is told only when the certificate is nowhere else.
            if (fonte.definida && erroModulo.isEmpty())
                erroModulo = e.mensagem();
            continue;
        }
        for (TObjetoToken &o : objetos)
            if (o.info.NumeroSerie == serie)
                achado = std::move(o);
        if (achado) {
            fonteAchada = fonte;
            break;
        }
    }
    if (!achado) {
        if (!erroModulo.isEmpty())
            throw EQuillon(erroModulo);
        if (!erroPin.isEmpty())
            throw EQuillon(erroPin);
        throw EQuillon(u"Certificado A3 com número de série "_s + aNumeroSerie
            + u" não encontrado. Confira se o token está conectado."_s);
    }

    ENGINE *e = engineDoModulo(fonteAchada);
    QByteArray pin = aPin;
    ENGINE_ctrl_cmd_string(e, "PIN", pin.constData(), 0);
    pin.fill('\0');
    QByteArray uri = "pkcs11:token=" + codificaUri(achado->token.toUtf8(), false);
    if (!achado->serieToken.isEmpty())
        uri += ";serial=" + codificaUri(achado->serieToken.toUtf8(), false);
    if (!achado->id.isEmpty())
        uri += ";id=" + codificaUri(achado->id, true);
    uri += ";type=private";
    EVP_PKEY *chave = ENGINE_load_private_key(e, uri.constData(), nullptr, nullptr);
    if (!chave) {
        const QString motivo = CertificadoInterno::doUltimoErroOpenSsl();
        throw EQuillon(u"Não foi possível acessar a chave privada do certificado A3 no token: "_s + motivo);
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(achado->der.constData());
    X509 *cert = d2i_X509(nullptr, &p, long(achado->der.size()));
    if (!cert || !X509_check_private_key(cert, chave)) {
        ERR_clear_error();
        X509_free(cert);
        EVP_PKEY_free(chave);
        throw EQuillon(u"A chave privada do token não corresponde ao certificado A3 escolhido."_s);
    }
    aDados.chave = chave;
    aDados.certificado = cert;
    doPreencherInfo(aDados);
    aDados.info.Token = achado->token;
#else
    Q_UNUSED(aDados);
    Q_UNUSED(aModulo);
    Q_UNUSED(aNumeroSerie);
    Q_UNUSED(aPin);
    throw EQuillon(u"Certificados A3 (PKCS#11) não são suportados nesta compilação."_s);
#endif
}
