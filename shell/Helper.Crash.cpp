/*
 * Installs handlers for fatal signals and std::terminate that write a crash report into the log
 * folder and a one-line notice to stderr. Everything a handler needs, such as the header text, the
 * folder path and the UTC offset, is prepared ahead under a mutex by doInstala and
 * doDefineEmpresa. The handler itself only fills fixed buffers and writes through raw file
 * descriptors. After one report it restores the default action and raises again, so the process
 * ends as it would without the handler. The accessors return the report settings read at install
 * time.
 */
#include "Helper.Crash.h"

#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Log.h"
#include "Helper.System.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#if defined(Q_OS_WIN)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <execinfo.h>
// Set only with glibc, where backtrace() exists; other builds write a "not available" line in
// place of the stack.
#define QUILLON_COM_BACKTRACE 1
#endif
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// Prepared beforehand: the signal path must not allocate.
char g_pasta[4096] = {};
// Report header in UTF-8, rebuilt by doPreparaCabecalho and cut to 8191 bytes if longer.
char g_cabecalho[8192] = {};
// Seconds added to time() so the report shows local time; taken when the header is prepared, so a
// later change of offset is not seen.
long g_deslocamentoUtc = 0;
// Set by the first handler that runs, so a fault raised while a report is being written produces
// no second report.
volatile std::sig_atomic_t g_emAndamento = 0;
std::terminate_handler g_terminateAnterior = nullptr;
// Handlers are installed on the first doInstala only; later calls just refresh the settings and
// the header.
bool g_instalado = false;

// Guards the strings below and each header rebuild; the signal path never locks it.
QMutex g_mutex;
QString g_empresa;
QString g_assunto;
QString g_destinatario;
QString g_titulo;
bool g_enviar = false;

#if !defined(Q_OS_WIN)
// 64 KiB (1 << 16) stack for the handlers, used through SA_ONSTACK when the normal stack is
// exhausted.
alignas(16) char g_pilhaAlternativa[1 << 16];
#endif

constexpr int kSinais[] = {
    SIGSEGV,
    SIGILL,
    SIGFPE,
    SIGABRT,
#if !defined(Q_OS_WIN)
    SIGBUS,
#endif
};

// Returns string literals only, so it can run inside the signal handler.
const char *doNomeSinal(int aSinal)
{
    switch (aSinal) {
    case SIGSEGV:
        return "SIGSEGV (acesso inválido à memória)";
    case SIGILL:
        return "SIGILL (instrução inválida)";
    case SIGFPE:
        return "SIGFPE (erro aritmético)";
    case SIGABRT:
        return "SIGABRT (programa abortado)";
#if !defined(Q_OS_WIN)
    case SIGBUS:
        return "SIGBUS (erro de barramento)";
#endif
    default:
        return "desconhecido";
    }
}

// Minimal async-signal-safe text building.
struct TTexto
{
    // Caller-owned buffer; cap must be at least 1 because add always writes a terminator.
    char *buf;
    size_t cap;
    size_t len = 0;

    // Copies until one byte is left for the terminator and silently truncates the rest.
    void add(const char *s)
    {
        while (*s && len + 1 < cap)
            buf[len++] = *s++;
        buf[len] = '\0';
    }
    // Digits are produced least significant first and then reversed, zero-padded to largura.
    // Example: v=7, largura=2 gives "07"; v=255, base 16 gives "ff".
    void addNum(unsigned long long v, int largura = 0, int base = 10)
    {
        char tmp[32];
        int n = 0;
        do {
            const int d = int(v % unsigned(base));
            tmp[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
            v /= unsigned(base);
        } while (v && n < 31);
        while (n < largura && n < 31)
            tmp[n++] = '0';
        char out[33];
        for (int i = 0; i < n; ++i)
            out[i] = tmp[n - 1 - i];
        out[n] = '\0';
        add(out);
    }
};

// Local civil time from a Unix time and a fixed offset, without the C library's time-zone code.
void doDataHora(long long aSegundos, int *aAno, int *aMes, int *aDia, int *aHora, int *aMin, int *aSeg)
{
    long long dias = aSegundos / 86400;
    long long resto = aSegundos % 86400;
    // Floor division for times before the epoch: -1 s gives dias -1 and resto 86399, that is
    // 23:59:59 of the day before.
    if (resto < 0) {
        resto += 86400;
        --dias;
    }
    *aHora = int(resto / 3600);
    *aMin = int(resto % 3600 / 60);
    *aSeg = int(resto % 60);
    // Counts days from a year that starts on 1 March, so the leap day ends the year. Example: dias
    // 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, which is 1 January 1970.
    const long long z = dias + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    *aDia = int(doy - (153 * mp + 2) / 5 + 1);
    *aMes = int(mp < 10 ? mp + 3 : mp - 9);
    *aAno = int(yoe + era * 400 + (*aMes <= 2 ? 1 : 0));
}

void doEscreve(int aFd, const char *aTexto, size_t aTamanho)
{
    // Loops because a write may take only part of the buffer; it stops on an error or zero without
    // retrying.
    while (aTamanho > 0) {
#if defined(Q_OS_WIN)
        const int n = _write(aFd, aTexto, unsigned(aTamanho));
#else
        const ssize_t n = write(aFd, aTexto, aTamanho);
#endif
        if (n <= 0)
            return;
        aTexto += n;
        aTamanho -= size_t(n);
    }
}

void doEscreveRelatorio(const char *aMotivo, const char *aDetalhe)
{
    const long long agora = static_cast<long long>(std::time(nullptr)) + g_deslocamentoUtc;
    int ano, mes, dia, hora, min, seg;
    doDataHora(agora, &ano, &mes, &dia, &hora, &min, &seg);

    // Name is crash-YYYYMMDDHHMMSS style (date, dash, time); two reports in the same second append
    // to one file through O_APPEND.
    char caminho[4200];
    TTexto c { caminho, sizeof(caminho) };
    c.add(g_pasta);
    c.add("/crash-");
    c.addNum(unsigned(ano), 4);
    c.addNum(unsigned(mes), 2);
    c.addNum(unsigned(dia), 2);
    c.add("-");
    c.addNum(unsigned(hora), 2);
    c.addNum(unsigned(min), 2);
    c.addNum(unsigned(seg), 2);
    c.add(".txt");

#if defined(Q_OS_WIN)
    // Creates only the last folder level and ignores an existing folder; if open then fails, no
    // report is written.
    _mkdir(g_pasta);
    const int fd = _open(caminho, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    mkdir(g_pasta, 0755);
    const int fd = open(caminho, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return;

    char linha[2048];
    TTexto l { linha, sizeof(linha) };
    l.add("Data: ");
    l.addNum(unsigned(dia), 2);
    l.add("/");
    l.addNum(unsigned(mes), 2);
    l.add("/");
    l.addNum(unsigned(ano), 4);
    l.add(" ");
    l.addNum(unsigned(hora), 2);
    l.add(":");
    l.addNum(unsigned(min), 2);
    l.add(":");
    l.addNum(unsigned(seg), 2);
    l.add("\nMotivo: ");
    l.add(aMotivo);
    l.add("\n");
    if (aDetalhe && *aDetalhe) {
        l.add("Detalhe: ");
        l.add(aDetalhe);
        l.add("\n");
    }
    // Order in the file: prepared header, date and reason lines, then the stack.
    doEscreve(fd, g_cabecalho, std::strlen(g_cabecalho));
    doEscreve(fd, linha, l.len);
    static const char pilha[] = "\nPilha de chamadas:\n";
    doEscreve(fd, pilha, sizeof(pilha) - 1);
#if defined(QUILLON_COM_BACKTRACE)
    void *quadros[128];
    const int n = backtrace(quadros, 128);
    // Writes symbol lines straight to the descriptor, without the malloc of backtrace_symbols.
    backtrace_symbols_fd(quadros, n, fd);
#else
    static const char semPilha[] = "(não disponível nesta plataforma)\n";
    doEscreve(fd, semPilha, sizeof(semPilha) - 1);
#endif
#if defined(Q_OS_WIN)
    _close(fd);
#else
    close(fd);
#endif

    char aviso[4300];
    TTexto a { aviso, sizeof(aviso) };
    a.add("Quillon: relatório de falha gravado em ");
    a.add(caminho);
    a.add("\n");
    // Descriptor 2 is stderr.
    doEscreve(2, aviso, a.len);
}

#if defined(Q_OS_WIN)
void doTrataSinal(int aSinal)
{
    if (!g_emAndamento) {
        g_emAndamento = 1;
        char motivo[128];
        TTexto m { motivo, sizeof(motivo) };
        m.add("sinal ");
        m.addNum(unsigned(aSinal));
        m.add(" - ");
        m.add(doNomeSinal(aSinal));
        doEscreveRelatorio(motivo, nullptr);
    }
    // Default action back before raising again, so the second raise ends the process and does not
    // re-enter this handler.
    std::signal(aSinal, SIG_DFL);
    std::raise(aSinal);
}
#else
void doTrataSinal(int aSinal, siginfo_t *aInfo, void *)
{
    if (!g_emAndamento) {
        g_emAndamento = 1;
        char motivo[128];
        TTexto m { motivo, sizeof(motivo) };
        m.add("sinal ");
        m.addNum(unsigned(aSinal));
        m.add(" - ");
        m.add(doNomeSinal(aSinal));
        char detalhe[64];
        TTexto d { detalhe, sizeof(detalhe) };
        // si_addr carries a fault address only for fault signals, so SIGABRT gets no address line.
        if (aInfo && aSinal != SIGABRT) {
            d.add("endereço 0x");
            d.addNum(reinterpret_cast<unsigned long long>(aInfo->si_addr), 0, 16);
        }
        doEscreveRelatorio(motivo, detalhe);
    }
    // SA_RESETHAND put the default action back: raising again ends the process the usual way.
    std::signal(aSinal, SIG_DFL);
    raise(aSinal);
}
#endif

void doTrataTerminate()
{
    if (!g_emAndamento) {
        g_emAndamento = 1;
        QByteArray detalhe;
        // Non-null only when terminate runs while an exception is active; otherwise the detail
        // stays empty and no Detalhe line is written.
        if (std::exception_ptr erro = std::current_exception()) {
            try {
                std::rethrow_exception(erro);
            } catch (const std::exception &e) {
                // Allocates, which is acceptable here because terminate runs outside a signal
                // handler.
                detalhe = QByteArray("exceção não tratada: ") + e.what();
            } catch (...) {
                detalhe = "exceção não tratada de tipo desconhecido";
            }
        }
        doEscreveRelatorio("std::terminate", detalhe.constData());
    }
    // Default SIGABRT action first, so the abort below ends the process without passing through
    // doTrataSinal.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// Copies at most aCapacidade - 1 bytes and terminates; a cut may split a multibyte character.
void doCopia(char *aDestino, size_t aCapacidade, const QByteArray &aOrigem)
{
    const size_t n = std::min(aCapacidade - 1, size_t(aOrigem.size()));
    std::memcpy(aDestino, aOrigem.constData(), n);
    aDestino[n] = '\0';
}

void doPreparaCabecalho()
{
    // Without a QCoreApplication the program path is left empty.
    QString programa = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    const QString texto = u"RELATÓRIO DE FALHA DO QUILLON\n"
                          u"Versão: %1\n"
                          u"Programa: %2\n"
                          u"Processo: %3\n"
                          u"Assunto: %4\n"
                          u"Destinatário: %5\n"
                          u"Título no bug-tracker: %6\n"
                          u"Envio do relatório: %7\n"_s.arg(THelperSystem::doGetBuildInfo(), programa,
                              QString::number(QCoreApplication::applicationPid()), g_assunto + g_empresa,
                              g_destinatario, g_titulo, g_enviar ? u"ligado"_s : u"desligado"_s);
    doCopia(g_cabecalho, sizeof(g_cabecalho), texto.toUtf8());
    // Kept in the local 8-bit encoding because _mkdir, mkdir, _open and open take narrow paths.
    doCopia(g_pasta, sizeof(g_pasta), QDir::toNativeSeparators(THelperLog::PastaLog()).toLocal8Bit());
    g_deslocamentoUtc = QDateTime::currentDateTime().offsetFromUtc();
}

} // namespace

// Reports share the folder of the ordinary logs.
QString THelperCrash::PastaRelatorios()
{
    return THelperLog::PastaLog();
}

// Settings are read from the ini on every call, with defaults from the Ini table when absent.
void THelperCrash::doInstala(const QString &aEmpresa)
{
    QMutexLocker lock(&g_mutex);
    g_empresa = aEmpresa;
    g_assunto = THelperIni::doLeStringPadrao(Ini::RELATORIO_ERRO, Ini::ASSUNTO);
    g_destinatario = THelperIni::doLeStringPadrao(Ini::RELATORIO_ERRO, Ini::EMAIL_SUPORTE);
    g_titulo = THelperIni::doLeStringPadrao(Ini::RELATORIO_ERRO, Ini::TITULO_BUGTRACKER);
    g_enviar = THelperIni::doLeBooleanPadrao(Ini::RELATORIO_ERRO, Ini::ENVIAR);
    doPreparaCabecalho();
    if (g_instalado)
        return;
    g_instalado = true;

#if defined(QUILLON_COM_BACKTRACE)
    // The first backtrace() may load libgcc and allocate: do it now, not inside the handler.
    void *quadros[4];
    backtrace(quadros, 4);
#endif
#if defined(Q_OS_WIN)
    for (int sinal : kSinais)
        std::signal(sinal, doTrataSinal);
#else
    stack_t pilha {};
    pilha.ss_sp = g_pilhaAlternativa;
    pilha.ss_size = sizeof(g_pilhaAlternativa);
    sigaltstack(&pilha, nullptr); // so that a stack overflow can still be reported
    struct sigaction acao
    {
    };
    acao.sa_sigaction = doTrataSinal;
    sigemptyset(&acao.sa_mask);
    // SA_SIGINFO supplies si_addr, SA_ONSTACK selects the alternate stack, and SA_RESETHAND makes
    // each handler run once.
    acao.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int sinal : kSinais)
        sigaction(sinal, &acao, nullptr);
#endif
    g_terminateAnterior = std::set_terminate(doTrataTerminate);
}

// Rebuilds the header so later reports carry the new company.
void THelperCrash::doDefineEmpresa(const QString &aEmpresa)
{
    QMutexLocker lock(&g_mutex);
    g_empresa = aEmpresa;
    doPreparaCabecalho();
}

QString THelperCrash::Assunto()
{
    QMutexLocker lock(&g_mutex);
    // Configured prefix plus company, for example the default "ERRO QUILLON CLIENTE: " followed by
    // the company name.
    return g_assunto + g_empresa;
}

QString THelperCrash::Destinatario()
{
    QMutexLocker lock(&g_mutex);
    return g_destinatario;
}

QString THelperCrash::TituloBugTracker()
{
    QMutexLocker lock(&g_mutex);
    return g_titulo;
}

bool THelperCrash::IsEnviar()
{
    QMutexLocker lock(&g_mutex);
    return g_enviar;
}
