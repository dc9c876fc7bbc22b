// A3 certificates: the certificates are read straight from the token through its PKCS#11 module; the
// private key stays on the token and signs through OpenSSL's pkcs11 engine.

// The ENGINE interface is deprecated in OpenSSL 3 but it is what Debian's pkcs11 module plugs into.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "Certificado.Digital.h"
#include "Certificado.Interno.h"

#include "Quillon.Erro.h"

#include <QLibrary>

#include <cctype>

#include <openssl/engine.h>
#include <openssl/err.h>

#if __has_include(<p11-kit-1/p11-kit/pkcs11.h>)
#define CRYPTOKI_COMPAT
#include <p11-kit-1/p11-kit/pkcs11.h>
#define QUILLON_COM_PKCS11 1
#endif

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The module and the engine are process-wide; one lock keeps listing and key loading apart.
std::mutex &travaToken()
{
    static std::mutex m;
    return m;
}

struct TObjetoToken
{
    TInfoCertificado info;
    QByteArray der;
    QByteArray id; // CKA_ID, shared by the certificate and its private key
    QString token;
};

QString textoFixo(const unsigned char *p, size_t n)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(p), qsizetype(n)).trimmed();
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

std::vector<TObjetoToken> lerToken(const QString &aModulo, const QByteArray &aPin)
{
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
        CK_SESSION_HANDLE h = 0;
        if (f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h) != CKR_OK)
            continue;
        if (!aPin.isEmpty() && (ti.flags & CKF_LOGIN_REQUIRED)) {
            QByteArray pin = aPin;
            const CK_RV rv
                = f->C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), CK_ULONG(pin.size()));
            pin.fill('\0');
            if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
                f->C_CloseSession(h);
                throw EQuillon(erroPkcs11(rv));
            }
        }
        CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
        CK_CERTIFICATE_TYPE tipo = CKC_X_509;
        CK_ATTRIBUTE filtro[] = { { CKA_CLASS, &classe, sizeof classe }, { CKA_CERTIFICATE_TYPE, &tipo, sizeof tipo } };
        if (f->C_FindObjectsInit(h, filtro, 2) == CKR_OK) {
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
                obj.token = rotulo;
                try {
                    obj.info = TInfoCertificado::doLer(obj.der);
                } catch (const EQuillon &) {
                    continue; // a damaged object must not hide the others
                }
                obj.info.Token = rotulo;
                r.push_back(std::move(obj));
            }
        }
        f->C_CloseSession(h);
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

ENGINE *engineDoModulo(const QString &aModulo)
{
    static ENGINE *engine = nullptr;
    static QString moduloAtual;
    if (engine && moduloAtual == aModulo)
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
    const QByteArray modulo = aModulo.toLocal8Bit();
    if (!ENGINE_ctrl_cmd_string(e, "MODULE_PATH", modulo.constData(), 0) || !ENGINE_init(e)) {
        ERR_clear_error();
        ENGINE_free(e);
        throw EQuillon(u"Não foi possível iniciar o módulo do token (PKCS#11): "_s + aModulo);
    }
    engine = e;
    moduloAtual = aModulo;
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
    for (const TObjetoToken &o : lerToken(aModulo.isEmpty() ? ModuloPadrao() : aModulo, aPin))
        r.append(o.info);
    return r;
#else
    Q_UNUSED(aModulo);
    Q_UNUSED(aPin);
    throw EQuillon(u"Certificados A3 (PKCS#11) não são suportados nesta compilação."_s);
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
    const std::vector<TObjetoToken> objetos = lerToken(aModulo, aPin);
    const TObjetoToken *achado = nullptr;
    for (const TObjetoToken &o : objetos)
        if (o.info.NumeroSerie == serie)
            achado = &o;
    if (!achado)
        throw EQuillon(u"Certificado A3 com número de série "_s + aNumeroSerie
            + u" não encontrado. Confira se o token está conectado."_s);

    ENGINE *e = engineDoModulo(aModulo);
    QByteArray pin = aPin;
    ENGINE_ctrl_cmd_string(e, "PIN", pin.constData(), 0);
    pin.fill('\0');
    QByteArray uri = "pkcs11:token=" + codificaUri(achado->token.toUtf8(), false);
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
