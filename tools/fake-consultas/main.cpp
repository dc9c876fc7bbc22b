// fake-consultas: the stand-in of the company look-ups as a program, for trying Quillon offline.
#include "FakeConsultas.Servidor.h"

#include "Quillon.Erro.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"fake-consultas"_s);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser p;
    p.setApplicationDescription(
        u"Simulador local dos serviços de CEP, da API de consultas (CNPJ, e-mail) e de um serviço público de CNPJ."_s);
    p.addHelpOption();
    p.addOption({ u"porta"_s, u"Porta em 127.0.0.1 (0: qualquer livre)."_s, u"n"_s, u"0"_s });
    p.addOption({ u"comportamento"_s,
        u"servico=comportamento, com servico viacep, opencep, cnpj, smtp ou publico e comportamento normal, "
        u"nao-encontrado, http404, http500, sem-resposta, malformado ou enorme; pode repetir."_s,
        u"par"_s });
    p.process(app);

    // An EQuillon from doIniciar ends the program with exit code 1. Bad arguments end it earlier
    // with 2, before anything listens.
    try {
        TFakeConsultas fake;
        fake.doCarregarExemplos();
        const QStringList pares = p.values(u"comportamento"_s);
        for (const QString &par : pares) {
            TFakeConsultas::TServico servico;
            TFakeConsultas::TComportamento comportamento;
            // Each --comportamento value is one pair, such as "smtp=http500". A value with no '='
            // or with a second '=' splits into a number of parts other than 2 and is refused.
            const QStringList partes = par.split(QLatin1Char('='));
            if (partes.size() != 2 || !TFakeConsultas::doServicoPorNome(partes[0], servico)
                || !TFakeConsultas::doComportamentoPorNome(partes[1], comportamento)) {
                err << "fake-consultas: comportamento inválido: " << par << '\n';
                return 2;
            }
            fake.doComportamento(servico, comportamento);
        }
        bool ok = false;
        // toUInt fails on text and negatives. Values of 65536 and above parse but do not fit
        // quint16, hence the extra check.
        const uint porta = p.value(u"porta"_s).toUInt(&ok);
        if (!ok || porta > 65535) {
            err << "fake-consultas: porta inválida\n";
            return 2;
        }
        fake.doIniciar(quint16(porta));
        using S = TFakeConsultas::TServico;
        // The addresses go to stdout as settings sections ready to paste, and the output is
        // flushed before the event loop starts.
        out << "[PARAMETROS]\n"
            << "URL_API_CONSULTA=" << fake.Url(S::ApiCnpj) << '\n'
            << "URL_CEP_VIACEP=" << fake.Url(S::ViaCep) << '\n'
            << "URL_CEP_OPENCEP=" << fake.Url(S::OpenCep) << '\n'
            << "URL_CNPJ_PUBLICO=" << fake.Url(S::CnpjPublico) << '\n'
            << "[SISTEMA]\n"
            << "URL_TESTE_INTERNET=http://127.0.0.1:" << fake.Porta() << '\n';
        out.flush();
        return app.exec();
    } catch (const EQuillon &e) {
        err << e.mensagem() << '\n';
        return 1;
    }
}
