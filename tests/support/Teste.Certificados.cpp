/*
 * Generates throwaway RSA keys and X.509 certificates with OpenSSL for tests: a self-signed
 * authority made by the constructor, then end-entity certificates that authority signs.
 * TAutoridadeTeste keeps the authority's key and certificate in a private TDados. Its emite builds
 * and signs every certificate, so each issuing method only picks subject fields, validity and
 * extensions. Results come back as PEM, DER and, for A1, PKCS#12 bytes. They can also be written
 * into the authority's folder, with key and PFX files limited to the owner. The anonymous helpers
 * hold OpenSSL objects in unique_ptr deleters and turn each OpenSSL failure into
 * std::runtime_error.
 */
#include "Teste.Certificados.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace QuillonTeste {

namespace {

// Deleters for std::unique_ptr, so each OpenSSL object is released by its own free function when
// it leaves scope, including when falha throws partway through.
struct LiberaPkey
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct LiberaX509
{
    void operator()(X509 *p) const { X509_free(p); }
};
struct LiberaBio
{
    void operator()(BIO *p) const { BIO_free(p); }
};
struct LiberaP12
{
    void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, LiberaPkey>;
using Certificado = std::unique_ptr<X509, LiberaX509>;

// Every OpenSSL failure in this file ends here, and the prefix marks the exception as coming from
// these helpers.
[[noreturn]] void falha(const char *oQue)
{
    throw std::runtime_error(std::string("certificados de teste: ") + oQue);
}

Pkey novaChave()
{
    // A fresh 2048-bit RSA key on each call, so no two certificates share a key.
    Pkey chave(EVP_RSA_gen(2048));
    if (!chave)
        falha("EVP_RSA_gen");
    return chave;
}

// Copies the bytes gathered in a memory BIO into a QByteArray that owns its copy, so the BIO can
// be freed right after.
QByteArray bioParaBytes(BIO *bio)
{
    char *dados = nullptr;
    const long n = BIO_get_mem_data(bio, &dados);
    return QByteArray(dados, int(n));
}

QByteArray pemCertificado(X509 *c)
{
    std::unique_ptr<BIO, LiberaBio> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), c);
    return bioParaBytes(bio.get());
}

QByteArray derCertificado(X509 *c)
{
    unsigned char *buf = nullptr;
    // With buf null, i2d_X509 allocates the output itself and returns its length; the buffer is
    // released with OPENSSL_free once copied.
    const int n = i2d_X509(c, &buf);
    if (n <= 0)
        falha("i2d_X509");
    QByteArray der(reinterpret_cast<const char *>(buf), n);
    OPENSSL_free(buf);
    return der;
}

QByteArray pemChave(EVP_PKEY *k)
{
    std::unique_ptr<BIO, LiberaBio> bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
    return bioParaBytes(bio.get());
}

void adicionaNome(X509_NAME *nome, const char *campo, const QString &valor)
{
    const QByteArray utf8 = valor.toUtf8();
    // The length is passed explicitly and the type is MBSTRING_UTF8, so non-ASCII values keep
    // their characters; -1 appends the entry at the end of the name.
    if (!X509_NAME_add_entry_by_txt(nome, campo, MBSTRING_UTF8,
            reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()), -1, 0))
        falha("X509_NAME_add_entry_by_txt");
}

void adicionaExtensao(X509 *c, X509V3_CTX *ctx, int nid, const QByteArray &valor)
{
    // The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE"; the context
    // supplies the certificates that "hash" and "keyid:always" read from.
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, valor.constData());
    if (!ext)
        falha("X509V3_EXT_conf_nid");
    X509_add_ext(c, ext, -1);
    // X509_add_ext stores its own copy, so the local extension is freed here.
    X509_EXTENSION_free(ext);
}

quint64 serieAleatoria()
{
    // Positive and never zero, like the serials a real authority hands out.
    return (QRandomGenerator::global()->generate64() >> 2) | 1;
}

// Permissions are narrowed after open but before any byte is written; QFile flushes and closes
// when f goes out of scope.
void gravaArquivo(const QString &caminho, const QByteArray &dados, bool privado)
{
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        falha("não foi possível gravar um arquivo de teste");
    if (privado)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(dados);
}

} // namespace

// The authority's folder, key and certificate; the certificate stays null until the constructor's
// self-signed issue returns.
struct TAutoridadeTeste::TDados
{
    QString pasta;
    Pkey chave;
    Certificado certificado;

    // Builds one X.509 certificate for chaveTitular and always signs it with the authority key
    // using SHA-256. While the authority certificate is still null, the issuer name and issuer
    // certificate are the new certificate itself, which makes the constructor's call self-signed;
    // after that, both come from the authority. Validity runs from now plus diasInicio days to now
    // plus diasValidade days, e.g. -1 and 365 give one day back and a year ahead.
    Certificado emite(EVP_PKEY *chaveTitular, X509_NAME *titular, quint64 serie, int diasInicio, int diasValidade,
        const QList<QPair<int, QByteArray>> &extensoes)
    {
        Certificado c(X509_new());
        // Version value 2 means X.509 v3, which the extensions added below require.
        X509_set_version(c.get(), 2);
        ASN1_INTEGER_set_uint64(X509_get_serialNumber(c.get()), serie);
        X509_time_adj_ex(X509_getm_notBefore(c.get()), diasInicio, 0, nullptr);
        X509_time_adj_ex(X509_getm_notAfter(c.get()), diasValidade, 0, nullptr);
        X509_set_issuer_name(c.get(), certificado ? X509_get_subject_name(certificado.get()) : titular);
        X509_set_subject_name(c.get(), titular);
        X509_set_pubkey(c.get(), chaveTitular);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // Passing the issuer certificate here lets "keyid:always" copy the authority's subject key
        // identifier into the new certificate's authority key identifier.
        X509V3_set_ctx(&ctx, certificado ? certificado.get() : c.get(), c.get(), nullptr, nullptr, 0);
        for (const auto &[nid, valor] : extensoes)
            adicionaExtensao(c.get(), &ctx, nid, valor);
        if (!X509_sign(c.get(), chave.get(), EVP_sha256()))
            falha("X509_sign");
        return c;
    }
};

TAutoridadeTeste::TAutoridadeTeste(const QString &aPasta, const QString &aNome)
    : d(std::make_unique<TDados>())
{
    // Old-style PFX files need the legacy algorithms; keep the default provider on as well.
    OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
    d->pasta = QDir(aPasta).absolutePath();
    QDir().mkpath(d->pasta);
    // d->certificado is still empty at this point, so emite issues the authority to itself, valid
    // from 3650 days before now to 3650 days after.
    d->chave = novaChave();
    X509_NAME *nome = X509_NAME_new();
    adicionaNome(nome, "C", QStringLiteral("BR"));
    adicionaNome(nome, "O", QStringLiteral("ICP-Brasil"));
    adicionaNome(nome, "OU", QStringLiteral("Autoridade Certificadora de Teste"));
    adicionaNome(nome, "CN", aNome);
    d->certificado = d->emite(d->chave.get(), nome, serieAleatoria(), -3650, 3650,
        { { NID_basic_constraints, "critical,CA:TRUE" }, { NID_key_usage, "critical,keyCertSign,cRLSign" },
            { NID_subject_key_identifier, "hash" } });
    X509_NAME_free(nome);
    // ca.pem is written during construction, so CaminhoCaPem() names an existing file before any
    // certificate is issued.
    gravaArquivo(CaminhoCaPem(), CaPem(), false);
}

TAutoridadeTeste::~TAutoridadeTeste() = default;

QByteArray TAutoridadeTeste::CaPem() const
{
    return pemCertificado(d->certificado.get());
}

QByteArray TAutoridadeTeste::CaDer() const
{
    return derCertificado(d->certificado.get());
}

QString TAutoridadeTeste::CaminhoCaPem() const
{
    return d->pasta + QStringLiteral("/ca.pem");
}

QString TAutoridadeTeste::Pasta() const
{
    return d->pasta;
}

// Issues an end-entity certificate with a new key signed by the authority, then packs key,
// certificate and optionally the authority certificate into a PKCS#12 protected by aDados.senha.
TCertificadoTeste TAutoridadeTeste::doEmitirA1(const TDadosCertificadoTeste &aDados, const QString &aNomeArquivo)
{
    Pkey chave = novaChave();
    X509_NAME *nome = X509_NAME_new();
    adicionaNome(nome, "C", QStringLiteral("BR"));
    adicionaNome(nome, "O", QStringLiteral("ICP-Brasil"));
    adicionaNome(nome, "ST", QStringLiteral("SP"));
    adicionaNome(nome, "L", QStringLiteral("SAO PAULO"));
    adicionaNome(nome, "OU", QStringLiteral("Certificado PJ A1"));
    // Without nomeComum, the CN is the razão social, a colon and the CNPJ, e.g. "EMPRESA TESTE
    // LTDA:11222333000181" with the defaults.
    adicionaNome(nome, "CN",
        aDados.nomeComum.isEmpty() ? aDados.razaoSocial + QLatin1Char(':') + aDados.cnpj : aDados.nomeComum);

    // Entries are joined by commas: each optional one ends with a comma and the email entry always
    // closes the list, so no trailing comma is left.
    QByteArray san;
    if (aDados.cnpjNoSan && !aDados.cnpj.isEmpty())
        san += "otherName:2.16.76.1.3.3;OCTETSTRING:" + aDados.cnpj.toLatin1() + ',';
    if (!aDados.nomeResponsavel.isEmpty())
        san += "otherName:2.16.76.1.3.2;OCTETSTRING:" + aDados.nomeResponsavel.toLatin1() + ',';
    if (!aDados.cpfResponsavel.isEmpty())
        san += "otherName:2.16.76.1.3.4;OCTETSTRING:01011980" + aDados.cpfResponsavel.toLatin1()
            + "00000000000000000000000000000,";
    san += "email:contato@empresa-teste.com.br";

    // numeroSerie 0 means a random serial is picked.
    const quint64 serie = aDados.numeroSerie ? aDados.numeroSerie : serieAleatoria();
    Certificado c = d->emite(chave.get(), nome, serie, aDados.diasInicio, aDados.diasValidade,
        { { NID_basic_constraints, "critical,CA:FALSE" },
            { NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment" },
            { NID_ext_key_usage, "clientAuth,emailProtection" }, { NID_subject_key_identifier, "hash" },
            { NID_authority_key_identifier, "keyid:always" }, { NID_subject_alt_name, san } });
    X509_NAME_free(nome);

    // sk_X509_free below releases only the stack, not the authority certificate pushed onto it,
    // which d still owns.
    STACK_OF(X509) *cadeia = sk_X509_new_null();
    if (aDados.pfxComCadeia)
        sk_X509_push(cadeia, d->certificado.get());
    // 0 lets PKCS12_create use the library's default algorithms; pfxLegado asks for 3DES for the
    // key and 40-bit RC2 for the certificates, which the legacy provider loaded in the constructor
    // supplies.
    const int algChave = aDados.pfxLegado ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0;
    const int algCert = aDados.pfxLegado ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
    std::unique_ptr<PKCS12, LiberaP12> p12(PKCS12_create(
        aDados.senha.constData(), "certificado teste", chave.get(), c.get(), cadeia, algChave, algCert, 0, 0, 0));
    sk_X509_free(cadeia);
    if (!p12)
        falha("PKCS12_create");
    unsigned char *buf = nullptr;
    const int n = i2d_PKCS12(p12.get(), &buf);
    TCertificadoTeste r;
    r.pfx = QByteArray(reinterpret_cast<const char *>(buf), n);
    OPENSSL_free(buf);
    r.senha = aDados.senha;
    r.certificadoPem = pemCertificado(c.get());
    r.certificadoDer = derCertificado(c.get());
    r.chavePem = pemChave(chave.get());
    // Hex without padding or separators, e.g. serial 255 gives "FF".
    r.numeroSerieHex = QString::number(serie, 16).toUpper();
    if (!aNomeArquivo.isEmpty()) {
        r.caminhoPfx = d->pasta + QLatin1Char('/') + aNomeArquivo + QStringLiteral(".pfx");
        r.caminhoCertificadoPem = d->pasta + QLatin1Char('/') + aNomeArquivo + QStringLiteral(".pem");
        r.caminhoChavePem = d->pasta + QLatin1Char('/') + aNomeArquivo + QStringLiteral(".key");
        // The PFX and the unencrypted key are owner-only; the certificate PEM keeps the default
        // permissions.
        gravaArquivo(r.caminhoPfx, r.pfx, true);
        gravaArquivo(r.caminhoCertificadoPem, r.certificadoPem, false);
        gravaArquivo(r.caminhoChavePem, r.chavePem, true);
    }
    return r;
}

TCertificadoTeste TAutoridadeTeste::doEmitirServidorTls(const QStringList &aNomes, const QString &aNomeArquivo)
{
    const QStringList nomes
        = aNomes.isEmpty() ? QStringList { QStringLiteral("localhost"), QStringLiteral("127.0.0.1") } : aNomes;
    Pkey chave = novaChave();
    X509_NAME *nome = X509_NAME_new();
    adicionaNome(nome, "C", QStringLiteral("BR"));
    adicionaNome(nome, "O", QStringLiteral("Servidor de Teste"));
    adicionaNome(nome, "CN", nomes.first());
    QByteArray san;
    for (const QString &n : nomes) {
        if (!san.isEmpty())
            san += ',';
        san += (QHostAddress(n).isNull() ? "DNS:" : "IP:") + n.toLatin1();
    }
    const quint64 serie = serieAleatoria();
    // Valid from one day ago to 365 days ahead; no PFX is built, so pfx, senha and caminhoPfx stay
    // empty.
    Certificado c = d->emite(chave.get(), nome, serie, -1, 365,
        { { NID_basic_constraints, "critical,CA:FALSE" },
            { NID_key_usage, "critical,digitalSignature,keyEncipherment" }, { NID_ext_key_usage, "serverAuth" },
            { NID_subject_key_identifier, "hash" }, { NID_authority_key_identifier, "keyid:always" },
            { NID_subject_alt_name, san } });
    X509_NAME_free(nome);
    TCertificadoTeste r;
    r.certificadoPem = pemCertificado(c.get());
    r.certificadoDer = derCertificado(c.get());
    r.chavePem = pemChave(chave.get());
    r.numeroSerieHex = QString::number(serie, 16).toUpper();
    if (!aNomeArquivo.isEmpty()) {
        r.caminhoCertificadoPem = d->pasta + QLatin1Char('/') + aNomeArquivo + QStringLiteral(".pem");
        r.caminhoChavePem = d->pasta + QLatin1Char('/') + aNomeArquivo + QStringLiteral(".key");
        gravaArquivo(r.caminhoCertificadoPem, r.certificadoPem, false);
        gravaArquivo(r.caminhoChavePem, r.chavePem, true);
    }
    return r;
}

QString TAutoridadeTeste::doGravarSenha(const QByteArray &aSenha, const QString &aNomeArquivo) const
{
    // The file name is used exactly as given, with no extension added, and the file is owner-only.
    const QString caminho = d->pasta + QLatin1Char('/') + aNomeArquivo;
    gravaArquivo(caminho, aSenha, true);
    return caminho;
}

} // namespace QuillonTeste
