// fake-sefaz: the SEFAZ stand-in as a program, for trying Quillon offline in homologation.
#include "FakeSefaz.Servidor.h"

#include "Helper.Arquivo.h"
#include "Quillon.Erro.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {
QByteArray doLerArquivo(const QString &aCaminho)
{
    QFile f(aCaminho);
    if (!f.open(QIODevice::ReadOnly))
        throw EQuillon(u"fake-sefaz: não foi possível ler \""_s + aCaminho + u"\": "_s + f.errorString());
    return f.readAll();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"fake-sefaz"_s);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser p;
    p.setApplicationDescription(u"Simulador local dos web services da SEFAZ (somente homologação)."_s);
    p.addHelpOption();
    p.addOption({ u"cert"_s, u"Certificado do servidor (PEM)."_s, u"arquivo"_s });
    p.addOption({ u"key"_s, u"Chave privada do servidor (PEM)."_s, u"arquivo"_s });
    p.addOption(
        { u"ca"_s, u"Autoridade aceita para os certificados dos clientes (PEM); pode repetir."_s, u"arquivo"_s });
    p.addOption({ u"porta"_s, u"Porta em 127.0.0.1 (0: qualquer livre)."_s, u"n"_s, u"0"_s });
    p.addOption({ u"schemas"_s, u"Pasta com os schemas oficiais."_s, u"pasta"_s });
    p.addOption({ u"roteiro"_s, u"Arquivo de roteiro: uma resposta por linha (relido quando muda)."_s, u"arquivo"_s });
    p.addOption(
        { u"responder"_s, u"Uma linha de roteiro, por exemplo \"autorizacao 104 302\"; pode repetir."_s, u"linha"_s });
    p.addOption({ u"tabela"_s, u"Grava a tabela de serviços que aponta para o simulador."_s, u"arquivo"_s });
    p.addOption({ u"sem-assinatura"_s, u"Não confere as assinaturas."_s });
    p.process(app);

    try {
        if (!p.isSet(u"cert"_s) || !p.isSet(u"key"_s) || !p.isSet(u"ca"_s)) {
            err << "fake-sefaz: informe --cert, --key e --ca\n";
            return 2;
        }
        TFakeSefaz::TConfiguracao cfg;
        cfg.certificadoPem = doLerArquivo(p.value(u"cert"_s));
        cfg.chavePem = doLerArquivo(p.value(u"key"_s));
        const QStringList cas = p.values(u"ca"_s);
        for (const QString &ca : cas)
            cfg.autoridadesClientes += QSslCertificate::fromData(doLerArquivo(ca), QSsl::Pem);
        cfg.pastaSchemas = p.value(u"schemas"_s);
        cfg.verificarAssinatura = !p.isSet(u"sem-assinatura"_s);
        cfg.porta = static_cast<quint16>(p.value(u"porta"_s).toUInt());

        TFakeSefaz fake;
        fake.doIniciar(cfg);
        const QStringList linhas = p.values(u"responder"_s);
        fake.doCarregarRoteiro(linhas.join(u'\n'));

        const QString roteiro = p.value(u"roteiro"_s);
        QDateTime lido;
        auto recarregar = [&] {
            if (roteiro.isEmpty())
                return;
            const QDateTime m = QFileInfo(roteiro).lastModified();
            if (m.isValid() && m != lido) {
                lido = m;
                fake.doLimparRoteiro();
                fake.doCarregarRoteiro(QString::fromUtf8(doLerArquivo(roteiro)));
                out << "fake-sefaz: roteiro carregado de " << roteiro << "\n";
                out.flush();
            }
        };
        recarregar();
        QTimer vigia;
        QObject::connect(&vigia, &QTimer::timeout, &app, [&] {
            try {
                recarregar();
            } catch (const EQuillon &e) {
                err << e.mensagem() << "\n";
                err.flush();
            }
        });
        vigia.start(500);

        if (p.isSet(u"tabela"_s)) {
            THelperArquivo::doGravaAtomico(
                p.value(u"tabela"_s), fake.TextoTabelaHomologacao().toUtf8(), u"a tabela de serviços"_s);
        }
        out << "fake-sefaz: SIMULADOR da SEFAZ (homologação) em https://127.0.0.1:" << fake.Porta() << "/\n";
        out.flush();
        return app.exec();
    } catch (const EQuillon &e) {
        err << e.mensagem() << "\n";
        return 1;
    }
}
