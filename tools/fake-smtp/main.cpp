// fake-smtp: the SMTP stand-in as a program, for trying Quillon's mail offline.
#include "FakeSmtp.Servidor.h"

#include "Quillon.Erro.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray leArquivo(const QString &aCaminho, QTextStream &aErr)
{
    QFile f(aCaminho);
    if (!f.open(QIODevice::ReadOnly)) {
        aErr << "fake-smtp: não foi possível ler " << aCaminho << ": " << f.errorString() << '\n';
        return {};
    }
    return f.readAll();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"fake-smtp"_s);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser p;
    p.setApplicationDescription(
        u"Servidor SMTP local de teste: STARTTLS na porta comum, TLS implícito na segunda porta, login "
        u"obrigatório; guarda cada mensagem aceita como arquivo .eml. A conta vem do arquivo de --credenciais "
        u"(usuário na primeira linha, senha na segunda) ou das variáveis FAKE_SMTP_USUARIO e FAKE_SMTP_SENHA."_s);
    p.addHelpOption();
    p.addOption({ u"porta"_s, u"Porta com STARTTLS em 127.0.0.1 (0: qualquer livre)."_s, u"n"_s, u"0"_s });
    p.addOption({ u"porta-tls"_s, u"Porta com TLS implícito (0: qualquer livre)."_s, u"n"_s, u"0"_s });
    p.addOption({ u"certificado"_s, u"Certificado do servidor (PEM, com a cadeia)."_s, u"arquivo"_s });
    p.addOption({ u"chave"_s, u"Chave privada do servidor (PEM, sem senha)."_s, u"arquivo"_s });
    p.addOption({ u"credenciais"_s, u"Arquivo com o usuário e a senha da conta, uma linha cada."_s, u"arquivo"_s });
    p.addOption({ u"pasta"_s, u"Pasta onde cada mensagem aceita é gravada (.eml e .envelope)."_s, u"pasta"_s });
    p.addOption({ u"falha"_s,
        u"ponto=acao, com ponto saudacao, ehlo, starttls, auth, mail, rcpt, data, fim-dados ou quit e acao "
        u"um código "
        u"4xx/5xx, recusar, derrubar ou calar; pode repetir."_s,
        u"par"_s });
    p.process(app);

    QString usuario = qEnvironmentVariable("FAKE_SMTP_USUARIO");
    QString senha = qEnvironmentVariable("FAKE_SMTP_SENHA");
    if (p.isSet(u"credenciais"_s)) {
        const QList<QByteArray> linhas = leArquivo(p.value(u"credenciais"_s), err).split('\n');
        usuario = QString::fromUtf8(linhas.value(0)).trimmed();
        senha = QString::fromUtf8(linhas.value(1)).remove(u'\r');
    }
    if (usuario.isEmpty() || senha.isEmpty()) {
        err << "fake-smtp: informe a conta com --credenciais ou FAKE_SMTP_USUARIO e FAKE_SMTP_SENHA\n";
        return 2;
    }
    if (p.isSet(u"certificado"_s) != p.isSet(u"chave"_s)) {
        err << "fake-smtp: --certificado e --chave vão juntos\n";
        return 2;
    }
    bool okPorta = false, okPortaTls = false;
    const uint porta = p.value(u"porta"_s).toUInt(&okPorta);
    const uint portaTls = p.value(u"porta-tls"_s).toUInt(&okPortaTls);
    if (!okPorta || !okPortaTls || porta > 65535 || portaTls > 65535) {
        err << "fake-smtp: porta inválida\n";
        return 2;
    }

    try {
        TFakeSmtp fake;
        fake.doDefinirConta(usuario, senha);
        if (p.isSet(u"certificado"_s)) {
            const QByteArray cert = leArquivo(p.value(u"certificado"_s), err);
            const QByteArray chave = leArquivo(p.value(u"chave"_s), err);
            if (cert.isEmpty() || chave.isEmpty())
                return 2;
            fake.doDefinirCertificado(cert, chave);
        }
        if (p.isSet(u"pasta"_s))
            fake.doDefinirPasta(p.value(u"pasta"_s));
        const QStringList falhas = p.values(u"falha"_s);
        for (const QString &texto : falhas) {
            TFakeSmtp::TFalha f;
            if (!TFakeSmtp::doFalhaPorTexto(texto, f)) {
                err << "fake-smtp: falha inválida: " << texto << '\n';
                return 2;
            }
            fake.doFalhar(f);
        }
        fake.doIniciar(quint16(porta), quint16(portaTls));
        out << "SMTP=127.0.0.1:" << fake.Porta() << '\n';
        if (fake.PortaTls() != 0)
            out << "SMTPS=127.0.0.1:" << fake.PortaTls() << '\n';
        out.flush();
        return app.exec();
    } catch (const EQuillon &e) {
        err << e.mensagem() << '\n';
        return 1;
    }
}
