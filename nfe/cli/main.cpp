#include "Cli.Comandos.h"

#include "Helper.Pastas.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

namespace {
QList<TCliComando> &registro()
{
    static QList<TCliComando> comandos;
    return comandos;
}

void doExibeUso(QTextStream &out)
{
    out << "Uso: quillon-nfe COMANDO [opções] ...\n\nComandos:\n";
    for (const TCliComando &c : registro())
        out << "  " << c.uso << "\n      " << c.resumo << "\n";
}
} // namespace

TCliRegistro::TCliRegistro(TCliComando comando)
{
    registro().append(std::move(comando));
}

const QList<TCliComando> &TCliRegistro::Comandos()
{
    return registro();
}

int main(int argc, char **argv)
{
    // The DANFE commands paint with QPainter, which needs a GUI application; without a display the
    // offscreen platform serves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-nfe"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);

    // Schemas and the service table come from the program itself unless an installation is named.
    THelperPastas::doIgnoraPastaCorrente();
    // --data-dir DIR may come before the command: the installation folder with Schemas/NFe/.
    if (args.size() >= 2 && args.first() == QLatin1String("--data-dir")) {
        THelperPastas::doDefinePastaInstalacao(args.at(1));
        args = args.mid(2);
    }

    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("ajuda")) {
        doExibeUso(args.isEmpty() ? err : out);
        return args.isEmpty() ? 2 : 0;
    }
    const QString nome = args.takeFirst();
    for (const TCliComando &c : registro()) {
        if (c.nome == nome) {
            try {
                const int rc = c.executar(args, out, err);
                out.flush();
                err.flush();
                return rc;
            } catch (const std::exception &e) {
                out.flush();
                err << "quillon-nfe: " << QString::fromUtf8(e.what()) << "\n";
                return 1;
            }
        }
    }
    err << "quillon-nfe: comando desconhecido: " << nome << "\n";
    doExibeUso(err);
    return 2;
}
