#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

// OpenSSL's own types, declared here so that callers do not need its headers.
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

// What the screens and the command line show of a certificate.
struct TInfoCertificado
{
    QString NumeroSerie; // hexadecimal, upper case, no separators (as the Windows store shows it)
    QString RazaoSocial; // legal name: the common name without its ":CNPJ" tail
    QString CNPJ; // 14 digits; empty when the certificate carries none (a person's certificate)
    QString CPF; // responsible person's CPF when the certificate carries it
    QString NomeComum; // the subject's common name as written
    QString Certificadora; // the issuing authority's common name
    QDateTime InicioValidade; // UTC
    QDateTime Vencimento; // UTC
    QString Token; // token label, for certificates on a PKCS#11 token

    bool IsVencido(const QDateTime &aAgora = QDateTime::currentDateTimeUtc()) const { return aAgora > Vencimento; }
    bool IsAindaNaoValido(const QDateTime &aAgora = QDateTime::currentDateTimeUtc()) const
    {
        return aAgora < InicioValidade;
    }

    // Reads a DER-encoded certificate; raises EQuillon when it is not one.
    static TInfoCertificado doLer(const QByteArray &aDer);
};

enum class TTipoCertificado
{
    A1,
    A3
};

// A certificate with its private key, ready to sign and to authenticate TLS connections.
// Immutable once loaded; share it with std::shared_ptr. Every failure raises EQuillon with a
// Portuguese text that tells the user what to do.
class TCertificado
{
public:
    // A1 from the PFX bytes (as stored in TB_EMPRESA.CERTIFICADO) or from a PFX file.
    static std::shared_ptr<TCertificado> doCarregarPFX(const QByteArray &aDados, const QByteArray &aSenha);
    static std::shared_ptr<TCertificado> doCarregarArquivoPFX(const QString &aCaminho, const QByteArray &aSenha);
    // A3: the certificate with the given serial number (hexadecimal, any case, separators ignored) on
    // a token, unlocked with aPin. Searched on the PKCS#11 module aModulo when set (or the one of
    // QUILLON_PKCS11_MODULO), then on the sources TTokenPkcs11::doListarInstalados knows.
    static std::shared_ptr<TCertificado> doCarregarA3(
        const QString &aModulo, const QString &aNumeroSerie, const QByteArray &aPin);

    ~TCertificado();
    TCertificado(const TCertificado &) = delete;
    TCertificado &operator=(const TCertificado &) = delete;

    TTipoCertificado Tipo() const;
    const TInfoCertificado &Info() const;
    QString NumeroSerie() const { return Info().NumeroSerie; }
    QString RazaoSocial() const { return Info().RazaoSocial; }
    QString CNPJ() const { return Info().CNPJ; }
    QDateTime Vencimento() const { return Info().Vencimento; }
    QString Certificadora() const { return Info().Certificadora; }

    QByteArray CertificadoDER() const;
    QByteArray CertificadoPEM() const;
    QString CertificadoBase64() const; // DER in Base64 without line breaks, as X509Certificate carries it
    // The other certificates that came with it (authorities of the chain), issuer side last.
    QList<QByteArray> CadeiaDER() const;
    QByteArray CadeiaPEM() const;

    // The private key as unencrypted PKCS#8 PEM, for Qt's QSslKey. A1 only (a token never lets its key
    // out: empty for A3). A secret: keep it in memory, never write or log it.
    QByteArray ChavePrivadaPEM() const;

    // Raw OpenSSL objects, owned by this certificate and valid while it lives. For A3 the key signs on
    // the token. Use EVP_PKEY_up_ref / X509_up_ref to keep them longer; QSslKey(Qt::HANDLE, ...) takes
    // ownership of the handle it gets, so give it an up_ref'ed key.
    EVP_PKEY *ChavePrivada() const;
    X509 *X509Certificado() const;

    struct TDados;
    TDados &Dados() const { return *d; }

private:
    explicit TCertificado(std::unique_ptr<TDados> aDados);
    std::unique_ptr<TDados> d;
};

// Certificates on PKCS#11 tokens (A3 smart cards and tokens, or any module such as SoftHSM).
class TTokenPkcs11
{
public:
    // The module used when the setting is empty: QUILLON_PKCS11_MODULO, else OpenSC's module.
    static QString ModuloPadrao();
    // Every certificate on every token the module sees. The PIN is only needed by tokens that hide
    // their certificates before login.
    static QList<TInfoCertificado> doListarCertificados(const QString &aModulo, const QByteArray &aPin = {});
    // Every certificate the workstation offers, without a PIN: on aModulo when set, on the tokens and
    // smart cards of the modules registered with p11-kit, and in the user's NSS database (~/.pki/nssdb,
    // sql: format) when it exists. A registered module that fails is skipped; aModulo failing raises.
    static QList<TInfoCertificado> doListarInstalados(const QString &aModulo = {});
};

// The certificate settings of the engine for the working issuer: A1 from PFX data or a PFX file, A3 by
// serial number on a token. The certificate is loaded on first use and kept until doDescarregar, so a
// wrong password or a missing file surfaces at the first signature or connection.
class TConfigCertificado
{
public:
    TConfigCertificado() = default;

    TConfigCertificado &Senha(const QByteArray &aSenha);
    TConfigCertificado &DadosPFX(const QByteArray &aDados);
    TConfigCertificado &ArquivoPFX(const QString &aCaminho);
    TConfigCertificado &NumeroSerie(const QString &aNumeroSerie);
    TConfigCertificado &ModuloPkcs11(const QString &aModulo);

    QString ArquivoPFX() const;
    QString NumeroSerie() const;
    QString ModuloPkcs11() const; // ModuloPadrao() when not set

    // Forgets the loaded certificate and every value set (serial number, PFX data, password, file).
    void doDescarregar();
    // Loads (once) and returns the certificate: PFX data first, then the PFX file, then the serial
    // number on a token. Raises EQuillon when none is set or loading fails.
    std::shared_ptr<TCertificado> Certificado();
    bool IsCarregado() const;
    // The certificates the "store" offers: those on the configured PKCS#11 tokens.
    QList<TInfoCertificado> doListarCertificados() const;

private:
    mutable std::mutex m_trava;
    QByteArray m_senha;
    QByteArray m_dadosPfx;
    QString m_arquivoPfx;
    QString m_numeroSerie;
    QString m_modulo;
    std::shared_ptr<TCertificado> m_certificado;
};
