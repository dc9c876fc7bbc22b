#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// Certificates for tests, made with OpenSSL when the test runs (keys are never committed): a test
// certification authority, A1 certificates shaped like the ICP-Brasil ones (subject CN "RAZAO:CNPJ",
// CNPJ in the subject-alternative-name otherName 2.16.76.1.3.3) delivered as PFX bytes and files,
// and TLS server certificates for the loopback stand-ins, all signed by the same authority.
namespace QuillonTeste {

struct TDadosCertificadoTeste
{
    QString razaoSocial = QStringLiteral("EMPRESA TESTE LTDA");
    QString cnpj = QStringLiteral("11222333000181");
    // Extra ICP-Brasil otherName fields; empty ones are left out.
    QString nomeResponsavel; // 2.16.76.1.3.2
    QString cpfResponsavel; // inside 2.16.76.1.3.4 (birth date, CPF, ...)
    bool cnpjNoSan = true; // false: only the "RAZAO:CNPJ" common name carries the CNPJ
    QString nomeComum; // when set, used as the subject CN instead of "RAZAO:CNPJ"
    int diasInicio = -1; // notBefore, days from now
    int diasValidade = 365; // notAfter, days from now (negative: already expired)
    QByteArray senha = QByteArrayLiteral("senha-teste");
    bool pfxLegado = false; // RC2-40 and 3DES, as old Windows exporters wrote them
    bool pfxComCadeia = true; // the authority's certificate goes inside the PFX
    quint64 numeroSerie = 0; // 0: random
};

struct TCertificadoTeste
{
    QByteArray pfx; // PKCS#12 protected by senha (empty for TLS server certificates)
    QByteArray senha;
    QByteArray certificadoPem;
    QByteArray certificadoDer;
    QByteArray chavePem; // unencrypted PKCS#8
    QString numeroSerieHex; // upper case, no separators
    // Files written into the authority's folder (empty when no file name was given).
    QString caminhoPfx;
    QString caminhoCertificadoPem;
    QString caminhoChavePem;
};

class TAutoridadeTeste
{
public:
    // aPasta receives the PEM and PFX files (a QTemporaryDir of the test); the authority's own
    // certificate is written there as "ca.pem".
    explicit TAutoridadeTeste(const QString &aPasta, const QString &aNome = QStringLiteral("AC QUILLON TESTE"));
    ~TAutoridadeTeste();
    TAutoridadeTeste(const TAutoridadeTeste &) = delete;
    TAutoridadeTeste &operator=(const TAutoridadeTeste &) = delete;

    QByteArray CaPem() const;
    QByteArray CaDer() const;
    QString CaminhoCaPem() const;
    QString Pasta() const;

    // An ICP-Brasil-style A1. With aNomeArquivo, writes <nome>.pfx, <nome>.pem and <nome>.key.
    TCertificadoTeste doEmitirA1(const TDadosCertificadoTeste &aDados = {}, const QString &aNomeArquivo = {});
    // A TLS server certificate for the given DNS names and IP addresses (default localhost and
    // 127.0.0.1). With aNomeArquivo, writes <nome>.pem and <nome>.key.
    TCertificadoTeste doEmitirServidorTls(const QStringList &aNomes = {}, const QString &aNomeArquivo = {});

    // A password file for command-line tests (mode 0600), holding aSenha without a line break.
    QString doGravarSenha(const QByteArray &aSenha, const QString &aNomeArquivo) const;

private:
    struct TDados;
    std::unique_ptr<TDados> d;
};

} // namespace QuillonTeste
