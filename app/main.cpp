#include "Helper.Pastas.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSAO_TEXTO_APP));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quillon — emissor de NF-e"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Pasta da instalação (String_Conexao.ini, banco, Log, DOCUMENTOS)."),
                                     QStringLiteral("PASTA"));
    parser.addOption(dataDir);
    parser.process(app);

    if (parser.isSet(dataDir))
        THelperPastas::doDefinePastaInstalacao(parser.value(dataDir));

    QLabel janela(QStringLiteral("Quillon"));
    janela.show();
    return app.exec();
}
