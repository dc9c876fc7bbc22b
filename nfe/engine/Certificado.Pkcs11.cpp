// A3 certificates: the certificates are read straight from the token through its PKCS#11 module; the
// private key stays on the token and signs in a session of our own on it, behind an OpenSSL key whose
// RSA operation calls C_Sign. Each certificate keeps its module and session, so keys of different
// sources live side by side in one process.
//
// The sources a Linux workstation knows: a module set by the user, every module registered with p11-kit
// (reached through its proxy, so a token's own driver works once its package is installed) and NSS's
// software token over the user's certificate database (~/.pki/nssdb), where browsers keep A1
// certificates. All of them are PKCS#11, so listing and signing are the same code for every source.

// RSA_METHOD is deprecated in OpenSSL 3, but it is the short way to put a key that is only a handle
// behind an EVP_PKEY that every OpenSSL user (XML signature, TLS) takes as it is; a provider would do
// the same in several times the code.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "Certificado.Digital.h"
#include "Certificado.Interno.h"

#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <cctype>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#if __has_include(<p11-kit-1/p11-kit/pkcs11.h>)
#define CRYPTOKI_COMPAT
#include <p11-kit-1/p11-kit/pkcs11.h>
#define QUILLON_COM_PKCS11 1
#endif

#include <QSet>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Listing and key loading walk the modules one at a time; signing only takes its own session's lock.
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

// A loaded PKCS#11 module, initialized once per process and shared by the listings and by every key
// that lives on it; finalized when the last of them lets it go.
struct TModuloPkcs11
{
    CK_FUNCTION_LIST_PTR f = nullptr;
    // C_Initialize answered "already initialized": someone else in the process (the p11-kit proxy over
    // the same driver) owns the module's state, and finalizing it would pull sessions from under him.
    bool nossoInit = false;

    ~TModuloPkcs11()
    {
        if (nossoInit)
            f->C_Finalize(nullptr);
    }
};

std::shared_ptr<TModuloPkcs11> doAbrirModulo(const TFontePkcs11 &aFonte)
{
    static std::mutex trava;
    static std::map<std::pair<QString, QByteArray>, std::weak_ptr<TModuloPkcs11>> abertos;
    std::lock_guard g(trava);
    const auto chave = std::make_pair(aFonte.modulo, aFonte.argsInit);
    if (auto vivo = abertos[chave].lock())
        return vivo;

    // QLibrary never unloads on destruction: a module stays mapped once loaded, as NSS and p11-kit want.
    QLibrary lib(aFonte.modulo);
    if (!lib.load())
        throw EQuillon(u"Não foi possível carregar o módulo do token (PKCS#11): "_s + aFonte.modulo
            + u". Confira se o driver do token está instalado."_s);
    auto obterLista = reinterpret_cast<CK_C_GetFunctionList>(lib.resolve("C_GetFunctionList"));
    auto modulo = std::make_shared<TModuloPkcs11>();
    if (!obterLista || obterLista(&modulo->f) != CKR_OK || !modulo->f)
        throw EQuillon(u"O arquivo informado não é um módulo PKCS#11: "_s + aFonte.modulo);

    CK_C_INITIALIZE_ARGS args {};
    args.flags = CKF_OS_LOCKING_OK;
    QByteArray reservado = aFonte.argsInit;
    if (!reservado.isEmpty())
        args.pReserved = reservado.data();
    const CK_RV rv = modulo->f->C_Initialize(&args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        throw EQuillon(erroPkcs11(rv));
    modulo->nossoInit = rv == CKR_OK;
    abertos[chave] = modulo;
    return modulo;
}

// A token is logged in for the whole process, whichever session (or module over the same driver) did
// it: a later C_Login answers "already logged in" without looking at the PIN. What logged in is kept as
// a salted digest, so that a different PIN is refused without a try on the token.
class TLoginsToken
{
public:
    // Never destroyed: a key kept in a static may give its login back during the program's exit.
    static TLoginsToken &instancia()
    {
        static TLoginsToken *i = new TLoginsToken;
        return *i;
    }

    QByteArray resumo(const QByteArray &aPin) const
    {
        unsigned char md[32];
        unsigned int n = 0;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        EVP_DigestUpdate(ctx, m_sal, sizeof m_sal);
        EVP_DigestUpdate(ctx, aPin.constData(), size_t(aPin.size()));
        EVP_DigestFinal_ex(ctx, md, &n);
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char *>(md), int(n));
    }

    // The digest that holds the token's login, empty when no key of ours keeps it.
    QByteArray atual(const QString &aToken)
    {
        std::lock_guard g(m_trava);
        const auto i = m_logins.find(aToken);
        return i == m_logins.end() ? QByteArray() : i->second.first;
    }

    void doSegurar(const QString &aToken, const QByteArray &aResumo)
    {
        std::lock_guard g(m_trava);
        auto &e = m_logins[aToken];
        if (e.second == 0)
            e.first = aResumo;
        ++e.second;
    }

    void doSoltar(const QString &aToken)
    {
        std::lock_guard g(m_trava);
        const auto i = m_logins.find(aToken);
        if (i != m_logins.end() && --i->second.second <= 0)
            m_logins.erase(i);
    }

private:
    TLoginsToken()
    {
        if (RAND_bytes(m_sal, sizeof m_sal) != 1)
            ERR_clear_error();
    }
    std::mutex m_trava;
    unsigned char m_sal[16] = {};
    std::map<QString, std::pair<QByteArray, int>> m_logins;
};

// The session that signs for one certificate, logged in, with its key's handle. Closing the last
// session on a token logs it out.
struct TSessaoChave
{
    std::shared_ptr<TModuloPkcs11> modulo;
    CK_SESSION_HANDLE sessao = 0;
    CK_OBJECT_HANDLE chave = 0;
    QString token; // the login's key in TLoginsToken, empty when the token needs none
    bool brutoSuportado = false; // CKM_RSA_X_509, what an RSA-PSS signature needs from the token
    std::mutex trava;

    ~TSessaoChave()
    {
        if (modulo && sessao)
            modulo->f->C_CloseSession(sessao);
        if (!token.isEmpty())
            TLoginsToken::instancia().doSoltar(token);
    }
};

// A session found holding the certificate searched for, left open and logged in for its key.
struct TSessaoAberta
{
    std::shared_ptr<TModuloPkcs11> modulo;
    CK_SESSION_HANDLE sessao = 0;
    QString token;
    QByteArray resumoPin; // set when this search logged the token in
};

QString identidadeToken(const CK_TOKEN_INFO &ti)
{
    return textoFixo(ti.manufacturerID, sizeof ti.manufacturerID) + u'\n' + textoFixo(ti.model, sizeof ti.model) + u'\n'
        + textoFixo(ti.serialNumber, sizeof ti.serialNumber) + u'\n' + textoFixo(ti.label, sizeof ti.label);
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

std::vector<CK_OBJECT_HANDLE> objetosDaSessao(
    CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, CK_ATTRIBUTE *aFiltro, CK_ULONG aN)
{
    std::vector<CK_OBJECT_HANDLE> objetos;
    if (f->C_FindObjectsInit(h, aFiltro, aN) != CKR_OK)
        return objetos;
    CK_OBJECT_HANDLE lote[32];
    CK_ULONG achados = 0;
    while (f->C_FindObjects(h, lote, 32, &achados) == CKR_OK && achados > 0)
        objetos.insert(objetos.end(), lote, lote + achados);
    f->C_FindObjectsFinal(h);
    return objetos;
}

std::vector<TObjetoToken> certificadosDaSessao(
    CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, const QString &aRotulo, const QString &aSerieToken)
{
    std::vector<TObjetoToken> r;
    CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE tipo = CKC_X_509;
    CK_ATTRIBUTE filtro[] = { { CKA_CLASS, &classe, sizeof classe }, { CKA_CERTIFICATE_TYPE, &tipo, sizeof tipo } };
    for (CK_OBJECT_HANDLE o : objetosDaSessao(f, h, filtro, 2)) {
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

bool logado(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h)
{
    CK_SESSION_INFO si {};
    return f->C_GetSessionInfo(h, &si) == CKR_OK
        && (si.state == CKS_RO_USER_FUNCTIONS || si.state == CKS_RW_USER_FUNCTIONS);
}

// The certificates on every token of one module. With a PIN, a token logs in only when it hides its
// certificates until then, or when it holds the certificate searched for (aSerie): a PIN never goes to
// a token that is not the right one, since each wrong try brings a smart card closer to blocking.
// A wrong PIN on the right token raises; on a token that hid its certificates it is left in *aErroPin
// (when given) and the search goes on. With aAberta, the session on the token that holds aSerie is
// left open (and logged in) there for its key.
std::vector<TObjetoToken> lerToken(const TFontePkcs11 &aFonte, const QByteArray &aPin, const QString &aSerie = {},
    QString *aErroPin = nullptr, std::optional<TSessaoAberta> *aAberta = nullptr)
{
    const std::shared_ptr<TModuloPkcs11> modulo = doAbrirModulo(aFonte);
    CK_FUNCTION_LIST_PTR f = modulo->f;

    CK_ULONG n = 0;
    if (f->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK)
        throw EQuillon(u"Não foi possível listar os leitores do token (PKCS#11)."_s);
    std::vector<CK_SLOT_ID> slots(n);
    if (n && f->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK)
        throw EQuillon(u"Não foi possível listar os leitores do token (PKCS#11)."_s);
    slots.resize(n);

    TLoginsToken &logins = TLoginsToken::instancia();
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
        const QString identidade = identidadeToken(ti);
        QByteArray resumoLogin;
        if (!aPin.isEmpty() && (ti.flags & CKF_LOGIN_REQUIRED) && (objetos.empty() || temAlvo)) {
            const QByteArray resumo = logins.resumo(aPin);
            CK_RV rv = CKR_OK;
            if (logado(f, h)) {
                // Logged in by a key we keep: the token would take any PIN now, so ours is compared
                // with the one that logged in.
                const QByteArray atual = logins.atual(identidade);
                if (!atual.isEmpty() && atual != resumo)
                    rv = CKR_PIN_INCORRECT;
            } else {
                QByteArray pin = aPin;
                rv = f->C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), CK_ULONG(pin.size()));
                pin.fill('\0');
                if (rv == CKR_USER_ALREADY_LOGGED_IN)
                    rv = CKR_OK;
            }
            if (rv != CKR_OK) {
                f->C_CloseSession(h);
                if (aSerie.isEmpty() || temAlvo || !aErroPin)
                    throw EPinToken(erroPkcs11(rv));
                *aErroPin = erroPkcs11(rv);
                continue;
            }
            resumoLogin = resumo;
            if (objetos.empty())
                objetos = certificadosDaSessao(f, h, rotulo, serieToken);
        }
        const bool guardar = aAberta && !*aAberta && !aSerie.isEmpty()
            && std::any_of(
                objetos.begin(), objetos.end(), [&](const TObjetoToken &o) { return o.info.NumeroSerie == aSerie; });
        for (TObjetoToken &o : objetos)
            r.push_back(std::move(o));
        if (guardar) {
            // Found: the other tokens are not searched, so nothing after this can lose the session.
            *aAberta
                = TSessaoAberta { modulo, h, (ti.flags & CKF_LOGIN_REQUIRED) ? identidade : QString(), resumoLogin };
            break;
        }
        f->C_CloseSession(h);
    }
    return r;
}

// The private key of a certificate on the token: by the CKA_ID they share, else by the modulus, which
// also confirms an ID match (some tokens reuse IDs between a key and an old certificate).
std::optional<CK_OBJECT_HANDLE> chaveDoCertificado(
    CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, const QByteArray &aId, const QByteArray &aModulo)
{
    CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
    CK_KEY_TYPE tipo = CKK_RSA;
    QByteArray id = aId;
    CK_ATTRIBUTE filtro[] = { { CKA_CLASS, &classe, sizeof classe }, { CKA_KEY_TYPE, &tipo, sizeof tipo },
        { CKA_ID, id.data(), CK_ULONG(id.size()) } };
    const auto confere = [&](CK_OBJECT_HANDLE o) {
        QByteArray m = atributo(f, h, o, CKA_MODULUS);
        while (m.size() > 1 && m.front() == '\0')
            m.remove(0, 1);
        return m.isEmpty() ? std::optional<bool>() : std::optional<bool>(m == aModulo);
    };
    if (!id.isEmpty()) {
        for (CK_OBJECT_HANDLE o : objetosDaSessao(f, h, filtro, 3)) {
            const std::optional<bool> ok = confere(o);
            if (!ok || *ok)
                return o; // a modulus the token does not show leaves the ID alone to decide
        }
    }
    for (CK_OBJECT_HANDLE o : objetosDaSessao(f, h, filtro, 2))
        if (confere(o).value_or(false))
            return o;
    return std::nullopt;
}

bool suportaMecanismo(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, CK_MECHANISM_TYPE aMecanismo)
{
    CK_SESSION_INFO si {};
    CK_MECHANISM_INFO mi {};
    return f->C_GetSessionInfo(h, &si) == CKR_OK && f->C_GetMechanismInfo(si.slotID, aMecanismo, &mi) == CKR_OK
        && (mi.flags & CKF_SIGN);
}

// --- the OpenSSL key over the session ------------------------------------------------------------------
// The RSA object carries the certificate's public key and, as ex_data, a reference to the session; its
// private operation signs on the token. The reference goes with the RSA object, so a key handed to Qt's
// TLS (which may outlive the certificate) keeps its session.

void liberaSessao(void *, void *ptr, CRYPTO_EX_DATA *, int, long, void *)
{
    delete static_cast<std::shared_ptr<TSessaoChave> *>(ptr);
}

int duplicaSessao(CRYPTO_EX_DATA *, const CRYPTO_EX_DATA *, void **ptr, int, long, void *)
{
    if (ptr && *ptr)
        *ptr = new std::shared_ptr<TSessaoChave>(*static_cast<std::shared_ptr<TSessaoChave> *>(*ptr));
    return 1;
}

int indiceSessao()
{
    static const int i = RSA_get_ex_new_index(0, nullptr, nullptr, duplicaSessao, liberaSessao);
    return i;
}

// OpenSSL hands over the DigestInfo with PKCS#1 v1.5 padding asked for (the XML signature and TLS 1.2),
// or a block already padded for RSA-PSS with no padding (TLS 1.3 and PSS in TLS 1.2).
int assinaNoToken(int aTamanho, const unsigned char *aDe, unsigned char *aPara, RSA *aRsa, int aPreenchimento)
{
    auto *ref = static_cast<std::shared_ptr<TSessaoChave> *>(RSA_get_ex_data(aRsa, indiceSessao()));
    if (!ref || !*ref || aTamanho < 0)
        return -1;
    TSessaoChave &s = **ref;
    CK_MECHANISM mecanismo { CKM_RSA_PKCS, nullptr, 0 };
    if (aPreenchimento == RSA_NO_PADDING && s.brutoSuportado)
        mecanismo.mechanism = CKM_RSA_X_509;
    else if (aPreenchimento != RSA_PKCS1_PADDING) {
        ERR_raise(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE);
        return -1;
    }
    std::lock_guard g(s.trava);
    CK_FUNCTION_LIST_PTR f = s.modulo->f;
    CK_ULONG n = CK_ULONG(RSA_size(aRsa));
    CK_RV rv = f->C_SignInit(s.sessao, &mecanismo, s.chave);
    if (rv == CKR_OK)
        rv = f->C_Sign(s.sessao, const_cast<CK_BYTE_PTR>(aDe), CK_ULONG(aTamanho), aPara, &n);
    if (rv != CKR_OK) {
        ERR_raise_data(ERR_LIB_RSA, ERR_R_OPERATION_FAIL, "PKCS#11 C_Sign 0x%lx", static_cast<unsigned long>(rv));
        return -1;
    }
    return int(n);
}

int recusaDecifrar(int, const unsigned char *, unsigned char *, RSA *, int)
{
    ERR_raise(ERR_LIB_RSA, ERR_R_OPERATION_FAIL);
    return -1;
}

const RSA_METHOD *metodoToken()
{
    static RSA_METHOD *m = [] {
        RSA_METHOD *r = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        RSA_meth_set1_name(r, "Quillon PKCS#11");
        RSA_meth_set_priv_enc(r, assinaNoToken);
        RSA_meth_set_priv_dec(r, recusaDecifrar);
        return r;
    }();
    return m;
}

EVP_PKEY *chaveSobreSessao(X509 *aCertificado, const std::shared_ptr<TSessaoChave> &aSessao)
{
    const EVP_PKEY *publica = X509_get0_pubkey(aCertificado);
    BIGNUM *n = nullptr;
    BIGNUM *e = nullptr;
    if (!publica || EVP_PKEY_get_base_id(publica) != EVP_PKEY_RSA
        || !EVP_PKEY_get_bn_param(publica, OSSL_PKEY_PARAM_RSA_N, &n)
        || !EVP_PKEY_get_bn_param(publica, OSSL_PKEY_PARAM_RSA_E, &e)) {
        BN_free(n);
        BN_free(e);
        ERR_clear_error();
        return nullptr;
    }
    RSA *rsa = RSA_new();
    EVP_PKEY *chave = EVP_PKEY_new();
    if (!rsa || !chave || !RSA_set_method(rsa, metodoToken()) || !RSA_set0_key(rsa, n, e, nullptr)) {
        BN_free(n);
        BN_free(e);
        RSA_free(rsa);
        EVP_PKEY_free(chave);
        ERR_clear_error();
        return nullptr;
    }
    // The private half lives elsewhere: tells OpenSSL (and xmlsec) it is a private key all the same.
    RSA_set_flags(rsa, RSA_FLAG_EXT_PKEY);
    auto *ref = new std::shared_ptr<TSessaoChave>(aSessao);
    if (!RSA_set_ex_data(rsa, indiceSessao(), ref)) {
        delete ref;
        RSA_free(rsa);
        EVP_PKEY_free(chave);
        ERR_clear_error();
        return nullptr;
    }
    // The method must be in place before this: OpenSSL decides here that the key is not its own and
    // keeps signing through the method instead of its provider.
    if (!EVP_PKEY_assign_RSA(chave, rsa)) {
        RSA_free(rsa);
        EVP_PKEY_free(chave);
        ERR_clear_error();
        return nullptr;
    }
    return chave;
}

QByteArray moduloRsa(X509 *aCertificado)
{
    BIGNUM *n = nullptr;
    if (!EVP_PKEY_get_bn_param(X509_get0_pubkey(aCertificado), OSSL_PKEY_PARAM_RSA_N, &n)) {
        ERR_clear_error();
        return {};
    }
    QByteArray r(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char *>(r.data()));
    BN_free(n);
    return r;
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
    std::optional<TSessaoAberta> aberta;
    QString erroModulo;
    QString erroPin;
    for (const TFontePkcs11 &fonte : fontesConhecidas(aModulo)) {
        std::vector<TObjetoToken> objetos;
        try {
            objetos = lerToken(fonte, aPin, serie, &erroPin, &aberta);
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
        if (achado && aberta)
            break;
    }
    if (!achado || !aberta) {
        if (!erroModulo.isEmpty())
            throw EQuillon(erroModulo);
        if (!erroPin.isEmpty())
            throw EQuillon(erroPin);
        throw EQuillon(u"Certificado A3 com número de série "_s + aNumeroSerie
            + u" não encontrado. Confira se o token está conectado."_s);
    }

    // From here the session belongs to the key; its destructor closes it (and gives the login back).
    auto sessao = std::make_shared<TSessaoChave>();
    sessao->modulo = aberta->modulo;
    sessao->sessao = aberta->sessao;
    if (!aberta->token.isEmpty()) {
        sessao->token = aberta->token;
        TLoginsToken::instancia().doSegurar(aberta->token, aberta->resumoPin);
    }
    CK_FUNCTION_LIST_PTR f = sessao->modulo->f;

    const unsigned char *p = reinterpret_cast<const unsigned char *>(achado->der.constData());
    X509 *cert = d2i_X509(nullptr, &p, long(achado->der.size()));
    std::unique_ptr<X509, decltype(&X509_free)> guardaCert(cert, &X509_free);
    const QByteArray modulo = cert ? moduloRsa(cert) : QByteArray();
    if (modulo.isEmpty())
        throw EQuillon(u"O certificado A3 escolhido não tem uma chave RSA; só chaves RSA assinam a NF-e."_s);
    const std::optional<CK_OBJECT_HANDLE> objetoChave = chaveDoCertificado(f, sessao->sessao, achado->id, modulo);
    if (!objetoChave)
        throw EQuillon(u"Não foi possível acessar a chave privada do certificado A3 no token: "
                       u"a chave que corresponde ao certificado não foi encontrada."_s);
    sessao->chave = *objetoChave;
    sessao->brutoSuportado = suportaMecanismo(f, sessao->sessao, CKM_RSA_X_509);

    EVP_PKEY *chave = chaveSobreSessao(cert, sessao);
    if (!chave || !X509_check_private_key(cert, chave)) {
        ERR_clear_error();
        EVP_PKEY_free(chave);
        throw EQuillon(u"A chave privada do token não corresponde ao certificado A3 escolhido."_s);
    }
    aDados.chave = chave;
    aDados.certificado = guardaCert.release();
    aDados.recurso = sessao;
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
