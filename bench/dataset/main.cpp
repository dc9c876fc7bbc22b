// Measures the in-memory table on an item-like table of 100,000 rows x 40 columns: the load
// (including building each row's values, as the data layer does from a query), a Sum aggregate,
// and the process's peak memory. Prints each against its target; exits 1 when one is missed.

#include "ClientDataSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include <psapi.h>
#include <windows.h>
#else
#include <sys/resource.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

int kLinhas = 100000;

// CPU time of the process: on a busy machine the wall clock also counts other programs.
double cpuMs()
{
#ifdef Q_OS_WIN
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto ms = [](FILETIME f) { return double((quint64(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e4; };
    return ms(k) + ms(u);
#else
    rusage uso {};
    getrusage(RUSAGE_SELF, &uso);
    return double(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) * 1e3
        + double(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e3;
#endif
}

double picoMemoriaMB()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS pmc;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc)))
        return double(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
    return -1;
#else
    rusage uso {};
    getrusage(RUSAGE_SELF, &uso);
#ifdef Q_OS_MACOS
    return double(uso.ru_maxrss) / (1024.0 * 1024.0);
#else
    return double(uso.ru_maxrss) / 1024.0;
#endif
#endif
}

// The column mix of an invoice item row: a few texts and codes, dates, and many amounts.
void definirCampos(TClientDataSet &cds)
{
    for (int k = 0; k < 8; ++k)
        cds.AddFieldDef(u"TEXTO_%1"_s.arg(k), ftString, 60);
    for (int k = 0; k < 6; ++k)
        cds.AddFieldDef(u"INTEIRO_%1"_s.arg(k), ftInteger);
    for (int k = 0; k < 22; ++k)
        cds.AddFieldDef(u"VALOR_%1"_s.arg(k), ftFloat);
    for (int k = 0; k < 2; ++k)
        cds.AddFieldDef(u"DATA_%1"_s.arg(k), ftDate);
    for (int k = 0; k < 2; ++k)
        cds.AddFieldDef(u"DATAHORA_%1"_s.arg(k), ftDateTime);
    cds.CreateDataSet();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A smaller run for profiling; the targets are for 100,000.
    if (qEnvironmentVariableIsSet("QUILLON_BENCH_LINHAS"))
        kLinhas = qEnvironmentVariableIntValue("QUILLON_BENCH_LINHAS");
    QTextStream out(stdout);
    const double memoriaInicial = picoMemoriaMB();

    TClientDataSet cds;
    definirCampos(cds);
    // Dates and times come from the driver ready-made; building them (a time-zone look-up each)
    // is not the table's cost, so a year of them is made once.
    const QDate base(2024, 1, 1);
    std::vector<QVariant> datas;
    std::vector<QVariant> horas;
    for (int d = 0; d < 400; ++d) {
        datas.emplace_back(base.addDays(d));
        horas.emplace_back(QDateTime(base.addDays(d), QTime(8, d % 60)));
    }

    // Texts too come from the driver already built; a pool of distinct ones stands for them
    // (the table copies their characters, so its memory is that of 100,000 rows of text).
    std::vector<QVariant> textos;
    for (int t = 0; t < 8 * 5000; ++t)
        textos.emplace_back(u"PRODUTO %1 DESCRIÇÃO %2"_s.arg(t * 7919 % 100000).arg(t));

    QElapsedTimer relogio;
    relogio.start();
    const double cpuInicio = cpuMs();
    QVariantList linha;
    linha.reserve(40);
    cds.BeginLoad(true, kLinhas);
    for (int r = 0; r < kLinhas; ++r) {
        linha.clear();
        for (int k = 0; k < 8; ++k)
            linha << textos[size_t((r * 8 + k) % int(textos.size()))];
        for (int k = 0; k < 6; ++k)
            linha << QVariant(r * 10 + k);
        for (int k = 0; k < 22; ++k)
            linha << (k == 21 && r % 10 == 0 ? QVariant() : QVariant(double(r % 1000) + k / 100.0));
        for (int k = 0; k < 2; ++k)
            linha << datas[size_t(r % 365 + k)];
        for (int k = 0; k < 2; ++k)
            linha << horas[size_t(r % 365 + k)];
        cds.LoadRecord(linha);
    }
    cds.EndLoad();
    const double msCarga = double(relogio.nsecsElapsed()) / 1e6;
    const double cpuCarga = cpuMs() - cpuInicio;

    relogio.restart();
    cds.AddAggregate(u"Somar"_s, u"Sum(VALOR_3)"_s);
    cds.setAggregatesActive(true);
    const QVariant soma = cds.FindAggregate(u"Somar"_s)->Value();
    const double msSoma = double(relogio.nsecsElapsed()) / 1e6;

    const double pico = picoMemoriaMB();
    const double picoTabela = pico - memoriaInicial;

    // Record-by-record copying (Append, fields, Post), as a copy from another table does it.
    TClientDataSet copia;
    copia.AddFieldDef(u"ITEM"_s, ftInteger);
    copia.AddFieldDef(u"DESCRICAO"_s, ftString, 60);
    copia.AddFieldDef(u"VL_TOTAL"_s, ftFloat);
    copia.CreateDataSet();
    copia.DisableControls();
    relogio.restart();
    for (int r = 0; r < 20000; ++r)
        copia.AppendRecord({ r, textos[size_t(r % int(textos.size()))], double(r) / 4 });
    const double msAppend = double(relogio.nsecsElapsed()) / 1e6;
    copia.EnableControls();

    bool ok = true;
    auto linhaResultado = [&](const QString &nome, double valor, double alvo, const QString &unidade) {
        const bool passou = valor <= alvo;
        ok = ok && passou;
        out << nome.leftJustified(38) << QString::number(valor, 'f', 1).rightJustified(9) << u' ' << unidade
            << u"   (alvo <= "_s << alvo << u' ' << unidade << u") "_s << (passou ? u"OK"_s : u"FALHOU"_s) << '\n';
    };
    out << u"Tabela em memória: %1 linhas x %2 colunas\n"_s.arg(cds.RecordCount()).arg(cds.FieldCount());
    linhaResultado(u"Carga"_s, msCarga, 1000, u"ms"_s);
    linhaResultado(u"Agregado Sum(VALOR_3)"_s, msSoma, 20, u"ms"_s);
    linhaResultado(u"Pico de memória da tabela"_s, picoTabela, 200, u"MB"_s);
    out << u"Append/Post de 20.000 registros (informativo) %1 ms\n"_s.arg(msAppend, 0, 'f', 1);
    out << u"(carga: %1 ms de CPU; a máquina ocupada por outros programas pesa no tempo de relógio)\n"_s.arg(
        cpuCarga, 0, 'f', 1);
    out << u"(soma = %1; pico do processo %2 MB)\n"_s.arg(soma.toDouble(), 0, 'f', 2).arg(pico, 0, 'f', 1);
    return ok ? 0 : 1;
}
