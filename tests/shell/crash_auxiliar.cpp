// Started by tst_crash: installs the crash hook in the installation folder given as the first
// argument, then fails in the way the second argument names.
#include "Helper.Crash.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

extern "C" {
[[gnu::noinline]] void quillonTesteFalhaProfunda(int *aPonteiro)
{
    *aPonteiro = 42;
}

[[gnu::noinline]] void quillonTesteChamaFalha(volatile int *aPonteiro)
{
    quillonTesteFalhaProfunda(const_cast<int *>(aPonteiro));
}

[[gnu::noinline]] void quillonTesteLanca()
{
    throw EQuillon(QStringLiteral("Erro [EXECUTAR SQL]: tabela inexistente"));
}
}

int main(int argc, char **argv)
{
#if !defined(_WIN32)
    const rlimit semCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &semCore); // no core files in the test folder
#endif
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    THelperPastas::doDefinePastaInstalacao(QString::fromLocal8Bit(argv[1]));
    THelperCrash::doInstala(QStringLiteral("LOJA TESTE LTDA"));
    const QByteArray modo(argv[2]);
    if (modo == "segv") {
        static volatile int *nulo = nullptr;
        quillonTesteChamaFalha(nulo);
    } else if (modo == "abort") {
        std::abort();
    } else if (modo == "fpe") {
        std::raise(SIGFPE);
    } else if (modo == "terminate") {
        quillonTesteLanca();
    } else if (modo == "normal") {
        return 0;
    }
    return 3;
}
