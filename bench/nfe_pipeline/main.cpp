// The document pipeline of an authorisation on one core: generate the XML of a 20-item NF-e from the
// model, sign it, validate it against the official schema. Prints the rate and the peak memory
// against the targets (at least 500 documents per second; at most 60 MB over 1,000 documents), and
// the pipeline's cost against one bare RSA-2048 signature, the floor under every document: at most
// 3.3 times. The bare signature is timed between the documents, on the same thread, so that both
// figures see the same machine (a shared one included).

#include "Assinatura.Xml.h"
#include "Certificado.Digital.h"
#include "NFe.Schemas.h"
#include "NFe.Xml.h"
#include "Teste.Certificados.h"
#include "Teste.Documentos.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <time.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

double picoMemoriaMb()
{
#ifdef Q_OS_UNIX
    rusage uso {};
    getrusage(RUSAGE_SELF, &uso);
    return double(uso.ru_maxrss) / 1024.0; // kilobytes on Linux
#else
    return -1;
#endif
}

// CPU time of this thread: on a shared machine the wall clock also counts the other processes.
qint64 cpuNs()
{
#ifdef Q_OS_UNIX
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#else
    return 0;
#endif
}

// One RSA-2048 SHA-1 signature alone, key set-up included as any caller would pay it.
void assinaturaRsa(EVP_PKEY *chave)
{
    static const QByteArray dados(600, 'x');
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char assinatura[512];
    size_t tamanho = sizeof assinatura;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, chave);
    EVP_DigestSign(
        ctx, assinatura, &tamanho, reinterpret_cast<const unsigned char *>(dados.constData()), size_t(dados.size()));
    EVP_MD_CTX_free(ctx);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int documentos = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;

    QTemporaryDir pasta;
    QuillonTeste::TAutoridadeTeste ac(pasta.path());
    const QuillonTeste::TCertificadoTeste a1 = ac.doEmitirA1();
    const auto certificado = TCertificado::doCarregarPFX(a1.pfx, a1.senha);

    // The model of a 20-item document, read once from a sample; every round writes it anew.
    QuillonTeste::TDadosNFeTeste dados;
    dados.itens = 20;
    TNFe modelo;
    if (!TNFeXML::Ler(QuillonTeste::doNFeExemplo(dados), modelo)) {
        std::fprintf(stderr, "the sample document could not be read into the model\n");
        return 1;
    }
    TConfiguracaoXML config;

    // Warm-up: schema parsing and the signer's key are one-time costs.
    {
        const QByteArray xml = TNFeXML::Gerar(modelo, config);
        const QByteArray assinado = TAssinaturaXml::doAssinar(xml, u"infNFe"_s, *certificado);
        QStringList erros;
        if (!TSchemasNFe::Validar(assinado, u"nfe_v4.00.xsd"_s, &erros)) {
            std::fprintf(stderr, "the generated document is not valid: %s\n", qPrintable(erros.join(u'\n')));
            return 1;
        }
    }

    qint64 nsRsa = 0;
    qint64 nsGerar = 0;
    qint64 nsAssinar = 0;
    qint64 nsValidar = 0;
    qint64 bytes = 0;
    QElapsedTimer total;
    total.start();
    qint64 nsPipeline = 0;
    for (int i = 0; i < documentos; ++i) {
        qint64 t = cpuNs();
        assinaturaRsa(certificado->ChavePrivada());
        nsRsa += cpuNs() - t;
        const qint64 inicioDocumento = cpuNs();
        TNFe nfe = modelo;
        nfe.ide.nNF = 1000 + i; // a different document each round
        nfe.infNFe.ID.clear();
        t = cpuNs();
        TNFeXML::doCalculaChave(nfe);
        const QByteArray xml = TNFeXML::Gerar(nfe, config);
        nsGerar += cpuNs() - t;
        t = cpuNs();
        const QByteArray assinado = TAssinaturaXml::doAssinar(xml, u"infNFe"_s, *certificado);
        nsAssinar += cpuNs() - t;
        t = cpuNs();
        QStringList erros;
        if (!TSchemasNFe::Validar(assinado, u"nfe_v4.00.xsd"_s, &erros)) {
            std::fprintf(stderr, "document %d is not valid: %s\n", i, qPrintable(erros.join(u'\n')));
            return 1;
        }
        nsValidar += cpuNs() - t;
        nsPipeline += cpuNs() - inicioDocumento;
        bytes += assinado.size();
    }
    const double segundosCpu = double(nsPipeline) / 1e9;
    const double segundos = double(total.nsecsElapsed()) / 1e9;
    const double taxa = documentos / segundosCpu;
    const double memoria = picoMemoriaMb();
    const double rsa = double(nsRsa) / 1e6 / documentos;
    const double razao = (double(nsPipeline) / documentos) / (double(nsRsa) / documentos);

    std::printf("NF-e pipeline, 20 items, %d documents, one core (average signed size %lld bytes)\n", documentos,
        bytes / documentos);
    std::printf("  (CPU time of the working thread; wall clock %.2f s, %.0f documents/s on this machine's load)\n",
        segundos, documentos / segundos);
    std::printf("  generate   %8.3f ms/doc\n", double(nsGerar) / 1e6 / documentos);
    std::printf("  sign       %8.3f ms/doc   (one RSA-2048 signature alone: %.3f ms)\n",
        double(nsAssinar) / 1e6 / documentos, rsa);
    std::printf("  validate   %8.3f ms/doc\n", double(nsValidar) / 1e6 / documentos);
    std::printf("  rate       %8.0f documents/s   target >= 500   %s\n", taxa, taxa >= 500 ? "OK" : "MISSED");
    std::printf("  RSA alone  %8.0f signatures/s\n", 1000.0 / rsa);
    std::printf(
        "  ratio      %8.2f x one RSA-2048 signature   target <= 3.3   %s\n", razao, razao <= 3.3 ? "OK" : "MISSED");
    if (memoria >= 0)
        std::printf("  peak memory %7.1f MB            target <= 60    %s\n", memoria, memoria <= 60 ? "OK" : "MISSED");
    return 0;
}
