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

#ifdef QUILLON_FAKE_SEFAZ_CERTIFICADOS
#include "Teste.Certificados.h"

#include <QDir>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {
// Reads the whole file in one call and throws on an open failure. The catch in main turns that
// into the message on stderr and exit code 1.
QByteArray doLerArquivo(const QString &aCaminho)
{
    QFile f(aCaminho);
    if (!f.open(QIODevice::ReadOnly))
        throw EQuillon(u"fake-sefaz: não foi possível ler \""_s + aCaminho + u"\": "_s + f.errorString());
    return f.readAll();
}
#ifdef QUILLON_FAKE_SEFAZ_CERTIFICADOS
// A test authority with the stand-in's TLS certificate and an issuer's A1, written into aPasta; the
// authority's key lives only in this process, so each run makes a new one.
int doGerarCertificados(const QString &aPasta, const QString &aCnpj, const QString &aRazao, QTextStream &out)
{
    // mkpath also creates missing parent folders and does nothing when the folder already exists,
    // so an existing folder is reused.
    QDir().mkpath(aPasta);
    QuillonTeste::TAutoridadeTeste ca(aPasta, u"AC FAKE-SEFAZ TESTE"_s);
    ca.doEmitirServidorTls({}, u"servidor"_s);
    QuillonTeste::TDadosCertificadoTeste d;
    d.cnpj = aCnpj;
    d.razaoSocial = aRazao;
    const QuillonTeste::TCertificadoTeste a1 = ca.doEmitirA1(d, u"a1"_s);
    // The A1 password is written to its own file. The returned path is what gets printed, not the
    // password itself.
    const QString senha = ca.doGravarSenha(a1.senha, u"a1.senha"_s);
    const QDir p(aPasta);
    out << "fake-sefaz: autoridade de teste " << ca.CaminhoCaPem() << "\n"
        << "  certificado do simulador: " << p.filePath(u"servidor.pem"_s) << " e " << p.filePath(u"servidor.key"_s)
        << "\n"
        << "  A1 do emissor (CNPJ " << aCnpj << "): " << a1.caminhoPfx << ", senha no arquivo " << senha << "\n";
    return 0;
}
#endif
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
    // The default "0" reaches the server as port 0, so a free port is picked and reported by
    // Porta() after doIniciar.
    p.addOption({ u"porta"_s, u"Porta em 127.0.0.1 (0: qualquer livre)."_s, u"n"_s, u"0"_s });
    p.addOption({ u"schemas"_s, u"Pasta com os schemas oficiais."_s, u"pasta"_s });
    p.addOption({ u"roteiro"_s, u"Arquivo de roteiro: uma resposta por linha (relido quando muda)."_s, u"arquivo"_s });
    p.addOption(
        { u"responder"_s, u"Uma linha de roteiro, por exemplo \"autorizacao 104 302\"; pode repetir."_s, u"linha"_s });
    p.addOption({ u"tabela"_s, u"Grava a tabela de serviços que aponta para o simulador."_s, u"arquivo"_s });
    p.addOption({ u"imprimir-tabela"_s,
        u"Escreve na saída a tabela de serviços (o FiscalNFeServicos.ini da instalação) e continua."_s });
    p.addOption({ u"paralisado"_s,
        u"Autorizadores dos estados paralisados com este código (108 ou 109); "
        "as SVC continuam respondendo."_s,
        u"codigo"_s });
#ifdef QUILLON_FAKE_SEFAZ_CERTIFICADOS
    p.addOption({ u"gerar-certificados"_s,
        u"Cria na pasta uma autoridade de teste (ca.pem), o certificado do simulador (servidor.pem, "
        "servidor.key) e um A1 de emissor (a1.pfx, a1.senha) e termina."_s,
        u"pasta"_s });
    p.addOption({ u"cnpj"_s, u"CNPJ do A1 gerado."_s, u"cnpj"_s, u"11222333000181"_s });
    p.addOption({ u"razao"_s, u"Razão social do A1 gerado."_s, u"texto"_s, u"EMPRESA TESTE LTDA"_s });
#endif
    p.addOption({ u"sem-assinatura"_s, u"Não confere as assinaturas."_s });
    p.process(app);

    try {
#ifdef QUILLON_FAKE_SEFAZ_CERTIFICADOS
        if (p.isSet(u"gerar-certificados"_s))
            return doGerarCertificados(p.value(u"gerar-certificados"_s), p.value(u"cnpj"_s), p.value(u"razao"_s), out);
#endif
        // Missing options get their own exit code 2, apart from the 1 used for read or start
        // failures.
        if (!p.isSet(u"cert"_s) || !p.isSet(u"key"_s) || !p.isSet(u"ca"_s)) {
            err << "fake-sefaz: informe --cert, --key e --ca\n";
            return 2;
        }
        TFakeSefaz::TConfiguracao cfg;
        cfg.certificadoPem = doLerArquivo(p.value(u"cert"_s));
        cfg.chavePem = doLerArquivo(p.value(u"key"_s));
        // Each --ca file may hold several PEM certificates; fromData returns all of them and they
        // are all appended.
        const QStringList cas = p.values(u"ca"_s);
        for (const QString &ca : cas)
            cfg.autoridadesClientes += QSslCertificate::fromData(doLerArquivo(ca), QSsl::Pem);
        cfg.pastaSchemas = p.value(u"schemas"_s);
        cfg.verificarAssinatura = !p.isSet(u"sem-assinatura"_s);
        // toUInt returns 0 for text that is not a number, which means any free port. A value above
        // 65535 wraps in the cast, e.g. 70000 becomes 70000 - 65536 = 4464.
        cfg.porta = static_cast<quint16>(p.value(u"porta"_s).toUInt());

        TFakeSefaz fake;
        fake.doIniciar(cfg);
        const QStringList linhas = p.values(u"responder"_s);
        // All --responder lines are joined with newlines into one script text, the same
        // one-reply-per-line form as the --roteiro file. With no --responder, an empty text is
        // loaded.
        fake.doCarregarRoteiro(linhas.join(u'\n'));
        if (p.isSet(u"paralisado"_s))
            fake.doParalisarAutorizador(p.value(u"paralisado"_s).toInt());

        const QString roteiro = p.value(u"roteiro"_s);
        // Starts invalid, so the first valid modification time always differs from it and triggers
        // the first load.
        QDateTime lido;
        // Each reload calls doLimparRoteiro and then loads only the file, so the --responder lines
        // are not loaded again. The --paralisado code is applied again between the clear and the
        // file's lines.
        auto recarregar = [&] {
            if (roteiro.isEmpty())
                return;
            const QDateTime m = QFileInfo(roteiro).lastModified();
            // A missing or unreadable file gives an invalid time and is skipped without a message.
            // An unchanged time skips the reread.
            if (m.isValid() && m != lido) {
                lido = m;
                fake.doLimparRoteiro();
                if (p.isSet(u"paralisado"_s))
                    fake.doParalisarAutorizador(p.value(u"paralisado"_s).toInt());
                fake.doCarregarRoteiro(QString::fromUtf8(doLerArquivo(roteiro)));
                out << "fake-sefaz: roteiro carregado de " << roteiro << "\n";
                out.flush();
            }
        };
        // This first call sits outside the timer's try, so a read error here reaches the outer
        // catch and ends with code 1. Later errors are only printed, and the server keeps running.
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
        // Polls every 500 ms on the main thread, so a saved change is picked up within about half
        // a second.
        vigia.start(500);

        if (p.isSet(u"tabela"_s)) {
            // The table is written before the listening address is printed, so it already exists
            // once that line appears.
            THelperArquivo::doGravaAtomico(
                p.value(u"tabela"_s), fake.TextoTabelaHomologacao().toUtf8(), u"a tabela de serviços"_s);
        }
        if (p.isSet(u"imprimir-tabela"_s))
            out << fake.TextoTabelaHomologacao();
        out << "fake-sefaz: SIMULADOR da SEFAZ (homologação) em https://127.0.0.1:" << fake.Porta() << "/\n";
        out.flush();
        // vigia and fake live on main's stack and are destroyed only after exec returns.
        return app.exec();
    } catch (const EQuillon &e) {
        err << e.mensagem() << "\n";
        return 1;
    }
}
