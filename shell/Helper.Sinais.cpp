/*
 * Routes SIGINT and SIGTERM into the Qt event loop with the self-pipe pattern. doInstala creates a
 * non-blocking pipe once, watches its read end with a QSocketNotifier and installs doTrataSinal;
 * the handler only records the signal in an atomic and writes one byte. The notifier then runs
 * doAoSinal on the main thread, which drains the pipe, logs and quits. The atomic is also polled
 * through IsEncerramentoSolicitado before the loop runs.
 */
#include "Helper.Sinais.h"

#include "Helper.Log.h"

#include <QCoreApplication>

#include <atomic>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {
std::atomic<int> g_sinalRecebido { 0 };

#ifdef Q_OS_UNIX
int g_pipe[2] = { -1, -1 };

void doTrataSinal(int aSinal)
{
    // errno is saved and restored because write may change it while the interrupted code is about
    // to read it.
    const int erroAnterior = errno;
    g_sinalRecebido.store(aSinal);
    const char byte = char(aSinal);
    // Async-signal-safe; a full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t escrito = ::write(g_pipe[1], &byte, 1);
    errno = erroAnterior;
}

void doAoSinal()
{
    char byte = 0;
    // Drains every pending byte, so several signals cause one quit; the read end is non-blocking,
    // so the loop ends on an empty pipe.
    while (::read(g_pipe[0], &byte, 1) > 0) { }
    const int sinal = g_sinalRecebido.load();
    THelperLog::doGravaLogPrograma(u"Sinal %1 recebido: encerrando o Quillon."_s.arg(
        sinal == SIGINT ? u"SIGINT"_s : (sinal == SIGTERM ? u"SIGTERM"_s : QString::number(sinal))));
    QCoreApplication::quit();
}
#endif
} // namespace

void THelperSinais::doInstala()
{
#ifdef Q_OS_UNIX
    // The pipe and notifier are created only once; later calls just reinstall the handlers.
    if (g_pipe[0] < 0) {
        if (::pipe(g_pipe) != 0)
            return;
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        auto *notificador = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notificador, &QSocketNotifier::activated, notificador, [] { doAoSinal(); });
    }
    struct sigaction acao
    {
    };
    acao.sa_handler = doTrataSinal;
    sigemptyset(&acao.sa_mask);
    // SA_RESTART makes interrupted system calls resume instead of failing with EINTR.
    acao.sa_flags = SA_RESTART;
    sigaction(SIGINT, &acao, nullptr);
    sigaction(SIGTERM, &acao, nullptr);
#endif
}

bool THelperSinais::IsEncerramentoSolicitado()
{
    return g_sinalRecebido.load() != 0;
}
