// Client-side cost of one synchronous single-document authorisation: building and signing the batch,
// parsing the answer, attaching the protocol and writing the files, apart from the time spent waiting
// on the network (connection, TLS handshake, the stand-in's own work). Also checks that the calls of
// one operation share one TLS session.
#include "Ambiente.Sefaz.h"

#include "Quillon.Erro.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <ctime>
#endif

namespace {
// CPU time of the calling thread: the client's own work, whatever else the machine is doing. The
// stand-in runs on another thread, so its work is not counted.
double TempoCpuThreadMs()
{
#if defined(Q_OS_UNIX)
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
#else
    return 0;
#endif
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    constexpr double kMetaMs = 20.0;
    constexpr int kRodadas = 30;

    try {
        TAmbienteSefaz amb;
        QList<double> trabalho;
        QList<double> parede;
        QList<double> rede;
        int numero = 1;
        auto rodada = [&](bool medir) {
            auto ws = amb.doNovoMotor();
            ws->OnGerarLog = nullptr;
            ws->OnStatusChange = nullptr;
            ws->NotasFiscais.Add().NFe = TAmbienteSefaz::doNFe(numero++);
            ws->Transporte().doZeraMedidas();
            QElapsedTimer t;
            t.start();
            const double cpu0 = TempoCpuThreadMs();
            if (!ws->Enviar(1, false, true))
                throw EQuillon(QStringLiteral("autorização não confirmada"));
            const double cpuMs = TempoCpuThreadMs() - cpu0;
            const double totalMs = t.nsecsElapsed() / 1e6;
            const double redeMs = ws->Transporte().TempoEsperaRedeNs() / 1e6;
            if (medir) {
                trabalho << cpuMs;
                parede << totalMs - redeMs;
                rede << redeMs;
            }
        };
        for (int i = 0; i < 3; ++i) // warm-up: schemas, certificate, first handshake
            rodada(false);
        for (int i = 0; i < kRodadas; ++i)
            rodada(true);

        // One operation with several calls (receipt query after 103 and 105): one handshake.
        amb.fake.doLimparHistorico();
        TFakeSefaz::TResposta r103;
        r103.cStat = 103;
        TFakeSefaz::TResposta r105;
        r105.cStat = 105;
        TFakeSefaz::TResposta r104;
        r104.cStat = 104;
        amb.fake.doRoteiro(TFakeSefaz::TServico::Autorizacao, r103);
        amb.fake.doRoteiro(TFakeSefaz::TServico::RetAutorizacao, r105);
        amb.fake.doRoteiro(TFakeSefaz::TServico::RetAutorizacao, r104);
        rodada(false);
        const int chamadas = amb.fake.Requisicoes().size();
        const int handshakes = amb.fake.Handshakes();

        std::sort(trabalho.begin(), trabalho.end());
        std::sort(rede.begin(), rede.end());
        std::sort(parede.begin(), parede.end());
        const double mediana = trabalho.at(trabalho.size() / 2);
        const double p90 = trabalho.at(trabalho.size() * 9 / 10);
        out << "bench_nfe_ws: autorização síncrona de uma NF-e contra o simulador em 127.0.0.1 (" << kRodadas
            << " rodadas)\n";
        out << "  trabalho do cliente (CPU da thread do cliente): mediana " << QString::number(mediana, 'f', 2)
            << " ms, p90 " << QString::number(p90, 'f', 2) << " ms (meta <= " << kMetaMs << " ms) -> "
            << (p90 <= kMetaMs ? "OK" : "ACIMA DA META") << "\n";
        out << "  tempo de parede fora da espera de rede (inclui disco e a carga da máquina): mediana "
            << QString::number(parede.at(parede.size() / 2), 'f', 2) << " ms\n";
        out << "  espera de rede: mediana " << QString::number(rede.at(rede.size() / 2), 'f', 2) << " ms\n";
        out << "  sessão TLS na operação: " << chamadas << " chamadas, " << handshakes << " handshake(s) -> "
            << (handshakes == 1 && chamadas == 3 ? "reutilizada" : "NÃO REUTILIZADA") << "\n";
        return p90 <= kMetaMs && handshakes == 1 ? 0 : 1;
    } catch (const EQuillon &e) {
        out << "bench_nfe_ws: " << e.mensagem() << "\n";
        return 2;
    }
}
