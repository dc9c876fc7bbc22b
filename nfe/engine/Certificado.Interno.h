#pragma once

// Internals shared by the certificate and signature units; not for other parts of the program.

#include "Certificado.Digital.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

struct TCertificado::TDados
{
    TTipoCertificado tipo = TTipoCertificado::A1;
    EVP_PKEY *chave = nullptr;
    X509 *certificado = nullptr;
    STACK_OF(X509) *cadeia = nullptr;
    TInfoCertificado info;
    QByteArray der;
    // Keeps alive whatever the key depends on (the token session for A3).
    std::shared_ptr<void> recurso;

    // The signer's ready-made key, built on the first signature and reused; guarded by trava.
    std::mutex trava;
    std::shared_ptr<void> chaveAssinatura;

    ~TDados();
};

namespace CertificadoInterno {
// Loads the legacy provider next to the default one, once, so that old PFX files open.
void doCarregarProvedores();
// The Portuguese text of OpenSSL's last error, and clears the error queue.
QString doUltimoErroOpenSsl();
// Fills der and info from certificado.
void doPreencherInfo(TCertificado::TDados &aDados);
// A3: loads the private key for the certificate with the given serial on a PKCS#11 token.
void doCarregarChaveA3(
    TCertificado::TDados &aDados, const QString &aModulo, const QString &aNumeroSerie, const QByteArray &aPin);
QString doNormalizarSerie(const QString &aSerie);
} // namespace CertificadoInterno
