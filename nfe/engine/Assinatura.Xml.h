#pragma once

#include "Certificado.Digital.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Digest of the enveloped signature; SHA-1 is what the NF-e services take.
enum class TDigestAssinatura
{
    Sha1,
    Sha256,
    Sha512
};

// The Signature fields read back from a signed document.
struct TDadosAssinatura
{
    QString URI;
    QString DigestValue;
    QString SignatureValue;
    QString X509Certificate;
};

struct TResultadoCadeia
{
    bool Confiavel = false;
    QString Mensagem; // Portuguese: why it is not trusted, or the authority it chains to
};

struct TResultadoVerificacao
{
    bool DigestOk = false; // the signed element still has the digest the signature carries
    bool AssinaturaOk = false; // SignatureValue matches SignedInfo with the key of X509Certificate
    bool SignatarioOk = false; // the certificate is the emitter's (CNPJ root, or the same CPF)
    QString Elemento; // the signed element's name: infNFe, infInut, infEvento
    QString Id; // its Id attribute
    TDadosAssinatura Assinatura;
    QString DigestCalculado; // Base64 of the digest computed now
    TInfoCertificado Certificado; // the certificate the document carries
    QString Erro; // first problem found, in Portuguese; empty when every check holds

    bool IsValida() const { return DigestOk && AssinaturaOk && SignatarioOk; }
};

// The XML digital signature of the NF-e family: an enveloped signature of the element carrying the Id
// (infNFe, infInut, infEvento), canonical XML 1.0, RSA with SHA-1, the certificate in X509Certificate,
// appended as the last child of the element's parent (NFe, inutNFe, evento). Thread-safe.
class TAssinaturaXml
{
public:
    // Signs aXml (UTF-8 or any declared encoding) and returns UTF-8 without line breaks. A signature
    // already in place is replaced. When aTagAssinada is infNFe, infInut or infEvento and both the
    // document's CNPJ and the certificate's have 14 digits, the company roots must match. Keeps the XML
    // declaration only when the input had one. Raises EQuillon.
    static QByteArray doAssinar(const QByteArray &aXml, const QString &aTagAssinada, const TCertificado &aCertificado,
        TDigestAssinatura aDigest = TDigestAssinatura::Sha1);

    // The company-root check: raises "Erro CNPJ Documento: ..." for an invalid document CNPJ and
    // "O CNPJ do Documento é diferente do CNPJ do Certificado Digital" for a different root.
    static void doConferirCnpj(const QString &aCnpjDocumento, const TCertificado &aCertificado);

    // Reads URI, DigestValue, SignatureValue and X509Certificate of the first signature of aXml
    // (empty fields when unsigned). Raises EQuillon when aXml cannot be parsed.
    static TDadosAssinatura doLerAssinatura(const QByteArray &aXml);

    // Checks the signature of an NFe or nfeProc, inutNFe or ProcInutNFe, evento or procEventoNFe
    // with the certificate the document carries. The signed element is the document's own infNFe,
    // infInut or infEvento (found by position, in the NF-e namespace, exactly one), its sibling is
    // the one Signature and the reference names its Id; the certificate must be the emitter's.
    // Anything else is refused. Never raises: unreadable input comes back with Erro filled.
    static TResultadoVerificacao doVerificar(const QByteArray &aXml);

    // Whether aDer chains to a trusted authority: the system store plus the PEM bundles listed in
    // aCaExtras and the certificates of the PEM text aCaPem (the ICP-Brasil roots the program
    // carries, say). Expiry is checked at aMomento (the signing time of a stored document, say).
    static TResultadoCadeia doVerificarCadeia(const QByteArray &aDer, const QStringList &aCaExtras = {},
        const QDateTime &aMomento = QDateTime::currentDateTimeUtc(), const QByteArray &aCaPem = {});
};
