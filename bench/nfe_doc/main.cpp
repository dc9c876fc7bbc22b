// Generation, schema validation and reading of a 20-item NF-e on one core, and the peak memory over
// 1,000 documents. The whole pipeline (with the RSA signature) must reach 500 documents per second;
// this part has to leave most of the 2 ms budget to the signature.
#include "NFe.NotasFiscais.h"
#include "NFe.Schemas.h"
#include "NFe.Xml.h"

#include "Fixture.NFe.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {
// CPU time of this thread: the machine is shared, and other processes' load must not count.
class TCronometro
{
public:
    void start() { m_inicio = agora(); }
    qint64 nsecsElapsed() const { return agora() - m_inicio; }

private:
    static qint64 agora()
    {
#ifdef Q_OS_UNIX
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#else
        return qint64(std::clock()) * (1000000000 / CLOCKS_PER_SEC);
#endif
    }
    qint64 m_inicio = 0;
};

double picoMemoriaMB()
{
#ifdef Q_OS_UNIX
    rusage uso {};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss / 1024.0;
#else
    return 0;
#endif
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int documentos = 1000;
    TOpcoesFixture o;
    o.itens = 20;
    o.codigos = { u"00"_s, u"10"_s, u"20"_s, u"40"_s, u"51"_s, u"60"_s, u"70"_s, u"90"_s };
    TNFe modelo = NFeFixture(o);
    // A signature-shaped block: the schema requires one and the signer is measured elsewhere.
    modelo.Signature.DigestValue = u"qZk+NkcGgWq6PiVxeFDCbJzQ2J0="_s;
    modelo.Signature.SignatureValue = QString(344, u'A');
    modelo.Signature.X509Certificate = QString(1600, u'B');
    const QString pasta = PastaSchemasOficiais(
        QStringLiteral(QUILLON_SHARED_DIR "/schemas/NFe"), QStringLiteral(QUILLON_SOURCE_DIR "/resources/schemas/NFe"));
    TConfiguracaoXML config;

    // Warm-up: the schema is parsed once and cached.
    {
        TNFe n = modelo;
        TNFeXML::doCalculaChave(n);
        QStringList erros;
        if (!TSchemasNFe::Validar(TNFeXML::Gerar(n, config), u"nfe_v4.00.xsd"_s, &erros, pasta)) {
            std::fprintf(stderr, "document not valid: %s\n", qPrintable(erros.join(u'\n')));
            return 1;
        }
    }

    qint64 nsGerar = 0, nsValidar = 0, nsLer = 0;
    qint64 bytes = 0;
    TCronometro t;
    for (int i = 0; i < documentos; ++i) {
        TNFe n = modelo;
        n.ide.nNF = 1000 + i;
        n.ide.cNF = 0;
        t.start();
        TNFeXML::doCalculaChave(n);
        QStringList alertas;
        const QByteArray xml = TNFeXML::Gerar(n, config, &alertas);
        nsGerar += t.nsecsElapsed();
        bytes += xml.size();
        t.start();
        QStringList erros;
        if (!TSchemasNFe::Validar(xml, u"nfe_v4.00.xsd"_s, &erros, pasta)) {
            std::fprintf(stderr, "document %d not valid: %s\n", i, qPrintable(erros.join(u'\n')));
            return 1;
        }
        nsValidar += t.nsecsElapsed();
        t.start();
        TNFe lido;
        if (!TNFeXML::Ler(xml, lido))
            return 1;
        nsLer += t.nsecsElapsed();
    }
    const double msGerar = double(nsGerar) / 1e6 / documentos;
    const double msValidar = double(nsValidar) / 1e6 / documentos;
    const double msLer = double(nsLer) / 1e6 / documentos;
    const double taxa = 1000.0 / (msGerar + msValidar);
    const double pico = picoMemoriaMB();
    std::printf("NF-e document, 20 items, %d documents, one core, thread CPU time (average size %lld bytes)\n",
        documentos, static_cast<long long>(bytes / documentos));
    std::printf("  generate          %8.3f ms/doc\n", msGerar);
    std::printf("  schema validate   %8.3f ms/doc\n", msValidar);
    std::printf("  read back         %8.3f ms/doc\n", msLer);
    // The pipeline target (500/s with a ~0.3 ms signature) leaves about 1.7 ms for this part.
    std::printf("  generate+validate %8.0f documents/s   target >= 588 (2 ms budget minus one signature)   %s\n", taxa,
        taxa >= 588 ? "OK" : "MISSED");
    std::printf("  peak memory       %8.1f MB              target <= 60   %s\n", pico, pico <= 60 ? "OK" : "MISSED");
    return 0;
}
