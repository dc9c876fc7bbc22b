/*
 * Turns PKCS#12 (PFX) bytes or files, or a PKCS#11 token, into a TCertificado that owns the
 * OpenSSL key, certificate and chain through TDados. After a certificate is loaded,
 * doPreencherInfo caches its DER and fills TInfoCertificado with the serial, the subject and
 * issuer names, the validity period, and the CNPJ or CPF, taken from otherName entries or else
 * from the common name's tail. TConfigCertificado keeps the configured sources behind one mutex
 * and loads the certificate lazily on the first Certificado() call. It then returns the cached
 * instance until doDescarregar clears it.
 */
#include "Certificado.Digital.h"
#include "Certificado.Interno.h"

#include "Quillon.Erro.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// These OIDs are compared as dotted text against OBJ_obj2txt output produced with the numeric-only
// flag.
const char *const OID_CNPJ = "2.16.76.1.3.3";
const char *const OID_DADOS_PF = "2.16.76.1.3.1"; // holder of a person's certificate: birth date + CPF
const char *const OID_DADOS_RESPONSAVEL = "2.16.76.1.3.4"; // company's responsible: birth date + CPF

QString somenteDigitos(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (c.isDigit())
            r.append(c);
    return r;
}

// A CNPJ as the certificate writes it, numeric or alphanumeric: its digits and upper-case letters, every
// other character dropped; empty unless they are fourteen and end in the two numeric check digits.
QString cnpjDoTexto(const QString &s)
{
    QString r;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z'))
            r.append(c);
    }
    // Example: "12.ABC.345/01DE-35" keeps "12ABC34501DE35", which has fourteen characters ending
    // in "35" and is accepted. Lower-case letters are dropped, not upper-cased.
    return r.size() == 14 && r.at(12).isDigit() && r.at(13).isDigit() ? r : QString();
}

// Returns an invalid QDateTime for null or unconvertible input. tm counts years from 1900 and
// months from zero, and the result is read as UTC.
QDateTime paraDateTime(const ASN1_TIME *t)
{
    struct tm tm = {};
    if (!t || !ASN1_TIME_to_tm(t, &tm))
        return {};
    return QDateTime(
        QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), QTimeZone::utc());
}

// Only the first entry with that NID is read. ASN1_STRING_to_UTF8 allocates the buffer, which is
// freed after the copy, and an absent entry or failed conversion gives an empty string.
QString textoDoNome(X509_NAME *nome, int nid)
{
    const int i = X509_NAME_get_index_by_NID(nome, nid, -1);
    if (i < 0)
        return {};
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, i)));
    if (n < 0)
        return {};
    QString r = QString::fromUtf8(reinterpret_cast<const char *>(utf8), n);
    OPENSSL_free(utf8);
    return r;
}

// The bytes of an otherName value: authorities write OCTET STRING, some PrintableString or UTF8String.
QByteArray valorOtherName(const ASN1_TYPE *v)
{
    // Any other ASN.1 type yields empty bytes, so the entry is treated as carrying no value.
    if (!v)
        return {};
    switch (v->type) {
    case V_ASN1_OCTET_STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_T61STRING:
        return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(v->value.asn1_string)),
            ASN1_STRING_length(v->value.asn1_string));
    default:
        return {};
    }
}

// The pointer from BIO_get_mem_data belongs to the BIO, so the bytes are copied before the BIO is
// freed.
QByteArray paraPem(X509 *c)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, c);
    char *p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    QByteArray r(p, int(n));
    BIO_free(bio);
    return r;
}

// With a null buffer pointer, i2d_X509 allocates the output, which is freed after the copy. A
// failed encoding gives empty bytes.
QByteArray paraDer(X509 *c)
{
    unsigned char *buf = nullptr;
    const int n = i2d_X509(c, &buf);
    if (n <= 0)
        return {};
    QByteArray r(reinterpret_cast<const char *>(buf), n);
    OPENSSL_free(buf);
    return r;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

namespace CertificadoInterno {

// std::call_once makes the provider load happen a single time even when several threads open
// certificates at once.
void doCarregarProvedores()
{
    static std::once_flag uma;
    std::call_once(uma, [] {
        // retain_fallbacks keeps the default provider on; a missing legacy module only costs the old
        // RC2/3DES PFX files, which then fail with a clear message.
        OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
        // A failed load leaves errors queued, and clearing them keeps that failure from being
        // reported later as the cause of an unrelated error.
        ERR_clear_error();
    });
}

// Takes the most recent queued error, then empties the whole queue so the next call starts clean.
// Returns empty when nothing was queued.
QString doUltimoErroOpenSsl()
{
    const unsigned long e = ERR_peek_last_error();
    QString r;
    if (e) {
        char buf[256] = {};
        ERR_error_string_n(e, buf, sizeof buf);
        r = QString::fromLatin1(buf);
    }
    ERR_clear_error();
    return r;
}

// Keeps hex digits upper-cased, drops separators, and strips leading zeros while leaving one. For
// example, "00:1a:2B" becomes "001A2B" and then "1A2B", and "000" becomes "0".
QString doNormalizarSerie(const QString &aSerie)
{
    QString r;
    for (QChar c : aSerie) {
        if (c.isDigit() || (c.toUpper() >= u'A' && c.toUpper() <= u'F'))
            r.append(c.toUpper());
    }
    while (r.size() > 1 && r.startsWith(u'0'))
        r.remove(0, 1);
    return r;
}

// Expects d.certificado to be set. Values from otherName entries win over the common-name tail,
// because the tail only fills a CNPJ or CPF still empty.
void doPreencherInfo(TCertificado::TDados &d)
{
    d.der = paraDer(d.certificado);
    TInfoCertificado &info = d.info;

    // Going through a BIGNUM handles serials of any length. If the conversion fails, NumeroSerie
    // stays empty.
    BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(d.certificado), nullptr);
    if (bn) {
        char *hex = BN_bn2hex(bn);
        info.NumeroSerie = doNormalizarSerie(QString::fromLatin1(hex));
        OPENSSL_free(hex);
        BN_free(bn);
    }
    info.NomeComum = textoDoNome(X509_get_subject_name(d.certificado), NID_commonName);
    info.Certificadora = textoDoNome(X509_get_issuer_name(d.certificado), NID_commonName);
    // An issuer without a common name is described by its organization name instead.
    if (info.Certificadora.isEmpty())
        info.Certificadora = textoDoNome(X509_get_issuer_name(d.certificado), NID_organizationName);
    info.InicioValidade = paraDateTime(X509_get0_notBefore(d.certificado));
    info.Vencimento = paraDateTime(X509_get0_notAfter(d.certificado));

    // ICP-Brasil certificates carry the CNPJ and the holder's data in otherName entries.
    auto *nomes = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(d.certificado, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; nomes && i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME *g = sk_GENERAL_NAME_value(nomes, i);
        if (g->type != GEN_OTHERNAME)
            continue;
        char oid[80] = {};
        // Flag 1 gives the numeric OID, never a short name, so the qstrcmp against the constants
        // works.
        OBJ_obj2txt(oid, sizeof oid, g->d.otherName->type_id, 1);
        // Latin-1 maps each byte to one character, so the digits pass through unchanged.
        const QString valor = QString::fromLatin1(valorOtherName(g->d.otherName->value));
        if (qstrcmp(oid, OID_CNPJ) == 0) {
            // Invalid CNPJ values are ignored. If several valid ones appear, the last one read
            // wins.
            const QString cnpj = cnpjDoTexto(valor);
            if (!cnpj.isEmpty())
                info.CNPJ = cnpj;
        } else if (qstrcmp(oid, OID_DADOS_PF) == 0 || qstrcmp(oid, OID_DADOS_RESPONSAVEL) == 0) {
            // Birth date (8 digits) then the CPF (11 digits).
            const QString cpf = valor.mid(8, 11);
            // The first acceptable CPF is kept: eleven digits, not all zeros, read after the
            // eight-character birth date.
            if (cpf.size() == 11 && somenteDigitos(cpf) == cpf && cpf != u"00000000000"_s && info.CPF.isEmpty())
                info.CPF = cpf;
        }
    }
    GENERAL_NAMES_free(nomes);

    // The common name reads "RAZAO SOCIAL:CNPJ" (or "NOME:CPF"); the tail is the fallback for the
    // number and is never part of the name.
    info.RazaoSocial = info.NomeComum;
    // lastIndexOf splits at the final colon, so earlier colons stay in the name. A colon at
    // position zero never splits.
    const qsizetype doisPontos = info.NomeComum.lastIndexOf(u':');
    if (doisPontos > 0) {
        const QString cauda = info.NomeComum.mid(doisPontos + 1).trimmed();
        const bool numerica = !cauda.isEmpty() && somenteDigitos(cauda) == cauda;
        // "EMPRESA X LTDA:12345678000199" gives RazaoSocial "EMPRESA X LTDA" and fills CNPJ if no
        // otherName supplied one. A numeric tail of another length is still cut from the name but
        // fills nothing.
        if (numerica || (cauda.size() == 14 && cnpjDoTexto(cauda) == cauda)) {
            info.RazaoSocial = info.NomeComum.left(doisPontos).trimmed();
            if (cauda.size() == 14 && info.CNPJ.isEmpty())
                info.CNPJ = cauda;
            else if (cauda.size() == 11 && info.CPF.isEmpty())
                info.CPF = cauda;
        }
    }
    // Clears leftovers from the lookups above, which return quietly on absence, so a later
    // doUltimoErroOpenSsl does not report them.
    ERR_clear_error();
}

} // namespace CertificadoInterno

using namespace CertificadoInterno;

// ---------------------------------------------------------------------------------------------------

TInfoCertificado TInfoCertificado::doLer(const QByteArray &aDer)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(aDer.constData());
    // d2i_X509 advances p past the bytes it parsed.
    X509 *c = d2i_X509(nullptr, &p, long(aDer.size()));
    if (!c) {
        ERR_clear_error();
        throw EQuillon(u"O conteúdo informado não é um certificado digital X.509."_s);
    }
    // dados takes ownership of c, and ~TDados frees it when dados leaves scope. Only the filled
    // info is returned.
    TCertificado::TDados dados;
    dados.certificado = c;
    doPreencherInfo(dados);
    return dados.info;
}

TCertificado::TDados::~TDados()
{
    // chaveAssinatura is released first, before the key and certificates. The chain stack is freed
    // together with every certificate in it.
    chaveAssinatura.reset();
    EVP_PKEY_free(chave);
    X509_free(certificado);
    sk_X509_pop_free(cadeia, X509_free);
}

TCertificado::TCertificado(std::unique_ptr<TDados> aDados)
    : d(std::move(aDados))
{ }

TCertificado::~TCertificado() = default;

// Steps in order: load the providers, parse the container, find the password that verifies the
// MAC, extract the key, certificate and chain, check that the key matches, then fill the info.
// Every failure raises EQuillon with a Portuguese message.
std::shared_ptr<TCertificado> TCertificado::doCarregarPFX(const QByteArray &aDados, const QByteArray &aSenha)
{
    doCarregarProvedores();
    ERR_clear_error();
    const QString naoPfx = u"O conteúdo informado não é um certificado digital PFX (PKCS#12) válido."_s;
    if (aDados.isEmpty())
        throw EQuillon(naoPfx);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(aDados.constData());
    PKCS12 *p12 = d2i_PKCS12(nullptr, &p, long(aDados.size()));
    if (!p12) {
        ERR_clear_error();
        throw EQuillon(naoPfx);
    }
    // Frees p12 on every exit, including the throws below.
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> guarda(p12, &PKCS12_free);

    // An empty password may have been written as "no password" or as the empty string.
    QList<QByteArray> candidatas { aSenha };
    const QString comoTexto = QString::fromUtf8(aSenha);
    // Example: "ação" arrives as UTF-8 bytes, and its Latin-1 encoding differs, so it becomes a
    // second candidate. Bytes that are not valid UTF-8 decode with a replacement character and add
    // no candidate.
    if (comoTexto.toLatin1() != aSenha && !comoTexto.contains(QChar::ReplacementCharacter))
        candidatas.append(comoTexto.toLatin1()); // typed on a machine whose code page is Windows-1252
    QByteArray escolhida = aSenha;
    bool semSenha = false;
    // Without a MAC nothing is checked here, and the password goes to PKCS12_parse as given.
    if (PKCS12_mac_present(p12)) {
        bool ok = false;
        for (const QByteArray &s : std::as_const(candidatas)) {
            if (PKCS12_verify_mac(p12, s.constData(), int(s.size()))) {
                escolhida = s;
                ok = true;
                break;
            }
        }
        // A null password is tried only for empty input, and semSenha then passes nullptr to
        // PKCS12_parse as well.
        if (!ok && aSenha.isEmpty() && PKCS12_verify_mac(p12, nullptr, 0)) {
            ok = true;
            semSenha = true;
        }
        if (!ok) {
            ERR_clear_error();
            throw EQuillon(u"Senha do certificado digital inválida. Confira a senha informada e tente novamente."_s);
        }
    }
    const char *senha = semSenha ? nullptr : escolhida.constData();

    auto dados = std::make_unique<TDados>();
    // Whatever PKCS12_parse filled is owned by dados, so the throws below still free it through
    // ~TDados.
    if (!PKCS12_parse(p12, senha, &dados->chave, &dados->certificado, &dados->cadeia)) {
        const QString motivo = doUltimoErroOpenSsl();
        throw EQuillon(u"Não foi possível abrir o certificado PFX (algoritmo de proteção não suportado): "_s + motivo);
    }
    if (!dados->certificado)
        throw EQuillon(u"O arquivo PFX não contém um certificado digital."_s);
    if (!dados->chave)
        throw EQuillon(u"O arquivo PFX não contém a chave privada do certificado."_s);
    // Refuses a PFX whose private key does not match the public key of the certificate.
    if (!X509_check_private_key(dados->certificado, dados->chave)) {
        ERR_clear_error();
        throw EQuillon(u"A chave privada do arquivo PFX não corresponde ao certificado."_s);
    }
    dados->tipo = TTipoCertificado::A1;
    doPreencherInfo(*dados);
    return std::shared_ptr<TCertificado>(new TCertificado(std::move(dados)));
}

std::shared_ptr<TCertificado> TCertificado::doCarregarArquivoPFX(const QString &aCaminho, const QByteArray &aSenha)
{
    // The checks run in order: blank path, not a regular file, open failure, more than 1048576
    // bytes. Only then is the file parsed.
    if (aCaminho.trimmed().isEmpty())
        throw EQuillon(u"Informe o arquivo do certificado digital (PFX)."_s);
    QFile f(aCaminho);
    if (!QFileInfo(aCaminho).isFile())
        throw EQuillon(u"Arquivo do certificado digital não encontrado: "_s + aCaminho);
    if (!f.open(QIODevice::ReadOnly))
        throw EQuillon(
            u"Não foi possível ler o arquivo do certificado digital: "_s + aCaminho + u" ("_s + f.errorString() + u')');
    // A PFX is a few kilobytes; anything huge is not one.
    if (f.size() > 1024 * 1024)
        throw EQuillon(u"O arquivo informado não é um certificado digital PFX (PKCS#12) válido: "_s + aCaminho);
    return doCarregarPFX(f.readAll(), aSenha);
}

std::shared_ptr<TCertificado> TCertificado::doCarregarA3(
    const QString &aModulo, const QString &aNumeroSerie, const QByteArray &aPin)
{
    // Loading the key and certificate from the token is done by doCarregarChaveA3, using the
    // module, serial number and PIN given.
    auto dados = std::make_unique<TDados>();
    dados->tipo = TTipoCertificado::A3;
    doCarregarChaveA3(*dados, aModulo, aNumeroSerie, aPin);
    return std::shared_ptr<TCertificado>(new TCertificado(std::move(dados)));
}

TTipoCertificado TCertificado::Tipo() const
{
    return d->tipo;
}

const TInfoCertificado &TCertificado::Info() const
{
    return d->info;
}

QByteArray TCertificado::CertificadoDER() const
{
    return d->der;
}

QByteArray TCertificado::CertificadoPEM() const
{
    // PEM is rebuilt on each call, while DER was cached in d->der at load time.
    return paraPem(d->certificado);
}

QString TCertificado::CertificadoBase64() const
{
    return QString::fromLatin1(d->der.toBase64());
}

QList<QByteArray> TCertificado::CadeiaDER() const
{
    QList<QByteArray> r;
    // A PFX without a chain gives an empty list.
    for (int i = 0; d->cadeia && i < sk_X509_num(d->cadeia); ++i)
        r.append(paraDer(sk_X509_value(d->cadeia, i)));
    return r;
}

QByteArray TCertificado::CadeiaPEM() const
{
    QByteArray r;
    for (int i = 0; d->cadeia && i < sk_X509_num(d->cadeia); ++i)
        r += paraPem(sk_X509_value(d->cadeia, i));
    return r;
}

QByteArray TCertificado::ChavePrivadaPEM() const
{
    // Returns empty for A3 certificates or when there is no key. A secure-memory BIO is preferred,
    // and a plain memory BIO is the fallback.
    if (d->tipo != TTipoCertificado::A1 || !d->chave)
        return {};
    BIO *bio = BIO_new(BIO_s_secmem());
    if (!bio)
        bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, d->chave, nullptr, nullptr, 0, nullptr, nullptr);
    char *p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    QByteArray r(p, int(n));
    BIO_free(bio);
    return r;
}

EVP_PKEY *TCertificado::ChavePrivada() const
{
    // The raw pointers stay owned by TDados and live as long as this TCertificado, so callers must
    // not free them.
    return d->chave;
}

X509 *TCertificado::X509Certificado() const
{
    return d->certificado;
}

// ---------------------------------------------------------------------------------------------------

TConfigCertificado &TConfigCertificado::Senha(const QByteArray &aSenha)
{
    // Setters lock m_trava and return *this for chaining. They do not drop a certificate already
    // loaded, so new values take effect only after doDescarregar.
    std::lock_guard g(m_trava);
    m_senha = aSenha;
    return *this;
}

TConfigCertificado &TConfigCertificado::DadosPFX(const QByteArray &aDados)
{
    std::lock_guard g(m_trava);
    m_dadosPfx = aDados;
    return *this;
}

TConfigCertificado &TConfigCertificado::ArquivoPFX(const QString &aCaminho)
{
    std::lock_guard g(m_trava);
    m_arquivoPfx = aCaminho;
    return *this;
}

TConfigCertificado &TConfigCertificado::NumeroSerie(const QString &aNumeroSerie)
{
    std::lock_guard g(m_trava);
    m_numeroSerie = aNumeroSerie;
    return *this;
}

TConfigCertificado &TConfigCertificado::ModuloPkcs11(const QString &aModulo)
{
    std::lock_guard g(m_trava);
    m_modulo = aModulo;
    return *this;
}

QString TConfigCertificado::ArquivoPFX() const
{
    std::lock_guard g(m_trava);
    return m_arquivoPfx;
}

QString TConfigCertificado::NumeroSerie() const
{
    std::lock_guard g(m_trava);
    return m_numeroSerie;
}

QString TConfigCertificado::ModuloPkcs11() const
{
    std::lock_guard g(m_trava);
    // An unset module falls back to TTokenPkcs11::ModuloPadrao().
    return m_modulo.isEmpty() ? TTokenPkcs11::ModuloPadrao() : m_modulo;
}

void TConfigCertificado::doDescarregar()
{
    std::lock_guard g(m_trava);
    m_certificado.reset();
    // The password bytes are overwritten with zeros before the buffer is released. The PKCS#11
    // module setting survives the unload.
    m_senha.fill('\0');
    m_senha.clear();
    m_dadosPfx.clear();
    m_arquivoPfx.clear();
    m_numeroSerie.clear();
}

// Sources are tried in this order: PFX bytes, then the PFX file, then the token serial. A load
// that throws leaves m_certificado empty, so the next call tries again.
std::shared_ptr<TCertificado> TConfigCertificado::Certificado()
{
    std::lock_guard g(m_trava);
    if (m_certificado)
        return m_certificado;
    if (!m_dadosPfx.isEmpty())
        m_certificado = TCertificado::doCarregarPFX(m_dadosPfx, m_senha);
    else if (!m_arquivoPfx.isEmpty())
        m_certificado = TCertificado::doCarregarArquivoPFX(m_arquivoPfx, m_senha);
    else if (!m_numeroSerie.isEmpty())
        m_certificado = TCertificado::doCarregarA3(m_modulo, m_numeroSerie, m_senha);
    else
        throw EQuillon(u"Certificado digital não informado. Configure o certificado no cadastro do emissor."_s);
    return m_certificado;
}

bool TConfigCertificado::IsCarregado() const
{
    std::lock_guard g(m_trava);
    return bool(m_certificado);
}

QList<TInfoCertificado> TConfigCertificado::doListarCertificados() const
{
    QString modulo;
    QByteArray pin;
    {
        // The module and PIN are copied under the lock, and the token is queried after the lock is
        // released, so slow token access does not block the setters.
        std::lock_guard g(m_trava);
        modulo = m_modulo;
        pin = m_senha;
    }
    return TTokenPkcs11::doListarCertificados(modulo.isEmpty() ? TTokenPkcs11::ModuloPadrao() : modulo, pin);
}
