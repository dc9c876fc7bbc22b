/*
 * Starts the program in one of two modes, chosen by a scan of the raw arguments before any Qt
 * application object exists. With --init, a console-only QCoreApplication registers the NF-e
 * schema and ICP-Brasil resources, creates an installation in the given folder and prints each
 * line the installation service returns, so it works without a display. Otherwise a QApplication
 * parses the options, may set the installation folder, installs the crash and signal handlers and
 * runs the start-up. In both paths the log message handler is installed first.
 */
#include "Certificado.IcpBrasil.h"
#include "Dialog.WindowsAlert.h"
#include "Helper.Crash.h"
#include "Helper.Log.h"
#include "Helper.Pastas.h"
#include "Helper.Sinais.h"
#include "NFe.Schemas.h"
#include "Programa.Inicio.h"
#include "Quillon.Erro.h"
#include "Service.Instalacao.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {
// `quillon --init DIR`: makes a new installation and leaves, without any window (it runs on machines
// without a display too).
int doInit(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSAO_TEXTO_APP));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quillon — emissor de NF-e"));
    parser.addHelpOption();
    const QCommandLineOption init(QStringLiteral("init"),
        QStringLiteral("Cria uma nova instalação na PASTA (banco de dados embarcado, "
                       "String_Conexao.ini, Log, DOCUMENTOS, Schemas) e termina."),
        QStringLiteral("PASTA"));
    parser.addOption(init);
    parser.process(app);

    QTextStream saida(stdout);
    QTextStream erro(stderr);
    try {
        TSchemasNFe::doRegistrarRecursos();
        TIcpBrasil::doRegistrarRecursos();
        // QCommandLineParser::process stops the program with an error if --init comes without its
        // PASTA, so the value here is the one the user gave.
        const QStringList feito = TServiceInstalacao::doCriarInstalacao(parser.value(init));
        for (const QString &linha : feito)
            saida << linha << Qt::endl;
        return 0;
    } catch (const EQuillon &e) {
        erro << e.mensagem() << Qt::endl;
        return 1;
    }
}

// The choice must be made on argv because the application object cannot be created twice. It
// accepts both "--init DIR" and "--init=DIR": for "--init=/srv/q" the first 7 characters match
// "--init=".
bool isInit(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--init") == 0 || std::strncmp(argv[i], "--init=", 7) == 0)
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    // Before the application object: Qt may already warn while it starts.
    THelperLog::doInstalaManipuladorMensagens();
    if (isInit(argc, argv))
        return doInit(argc, argv);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSAO_TEXTO_APP));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quillon — emissor de NF-e"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
        QStringLiteral("Pasta da instalação (String_Conexao.ini, banco, Log, DOCUMENTOS)."), QStringLiteral("PASTA"));
    parser.addOption(dataDir);
    // Declared again only so --help lists it; an actual --init never reaches this parser, because
    // isInit already sent it to doInit.
    const QCommandLineOption init(QStringLiteral("init"),
        QStringLiteral("Cria uma nova instalação na PASTA e termina."), QStringLiteral("PASTA"));
    parser.addOption(init);
    parser.process(app);

    // The folder is set before the crash and signal handlers and the start-up run, so all of them
    // come after it.
    if (parser.isSet(dataDir))
        THelperPastas::doDefinePastaInstalacao(parser.value(dataDir));

    THelperCrash::doInstala(QStringLiteral("Quillon"));
    THelperSinais::doInstala();
    try {
        return TProgramaInicio::doExecutar();
    } catch (const std::exception &e) {
        const QString mensagem = QString::fromUtf8(e.what());
        QTextStream(stderr) << mensagem << Qt::endl;
        THelperLog::doGravaLogPrograma(u"Erro não tratado: "_s + mensagem);
        TfrmWindowsAlert::doExibeDialogDanger(TProgramaInicio::TituloFalha(), mensagem);
        return 1;
    }
}
