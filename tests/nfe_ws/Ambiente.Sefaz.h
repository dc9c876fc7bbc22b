#pragma once

// The loopback world of the web-service tests and the benchmark: a test authority, the issuer's A1,
// the stand-in's TLS certificate, the stand-in itself and an installation folder whose service table
// points at it (each authoriser section under its own path, so a test sees which one was used).

#include "FakeSefaz.Servidor.h"
#include "Fixture.NFe.h"
#include "Helper.Pastas.h"
#include "Teste.Certificados.h"
#include "WebServices.NFe.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <memory>

class TAmbienteSefaz
{
public:
    TAmbienteSefaz()
        : m_ca(m_dir.path())
    {
        THelperPastas::doDefinePastaInstalacao(m_dir.filePath(QStringLiteral("instalacao")));
        QDir().mkpath(THelperPastas::PastaInstalacao());
        a1 = m_ca.doEmitirA1();
        servidor = m_ca.doEmitirServidorTls({}, QStringLiteral("servidor-tls"));
        TFakeSefaz::TConfiguracao c;
        c.certificadoPem = servidor.certificadoPem;
        c.chavePem = servidor.chavePem;
        c.autoridadesClientes = QSslCertificate::fromData(m_ca.CaPem(), QSsl::Pem);
        fake.doIniciar(c);
        doGravarTabela();
    }

    QString Pasta() const { return m_dir.path(); }
    QuillonTeste::TAutoridadeTeste &Autoridade() { return m_ca; }
    QList<QSslCertificate> Autoridades() const { return QSslCertificate::fromData(m_ca.CaPem(), QSsl::Pem); }

    // Sections of the installation's table; the path names the authoriser ("/svrs/ws/...").
    void doGravarTabela()
    {
        static const QList<std::pair<QString, TFakeSefaz::TServico>> chaves
            = { { QStringLiteral("NfeStatusServico_4.00"), TFakeSefaz::TServico::Status },
                  { QStringLiteral("NFeAutorizacao_4.00"), TFakeSefaz::TServico::Autorizacao },
                  { QStringLiteral("NFeRetAutorizacao_4.00"), TFakeSefaz::TServico::RetAutorizacao },
                  { QStringLiteral("NfeConsultaProtocolo_4.00"), TFakeSefaz::TServico::Consulta },
                  { QStringLiteral("NfeInutilizacao_4.00"), TFakeSefaz::TServico::Inutilizacao },
                  { QStringLiteral("RecepcaoEvento_4.00"), TFakeSefaz::TServico::Evento } };
        QString t;
        for (const QString &a : { QStringLiteral("SP"), QStringLiteral("SVRS"), QStringLiteral("SVC-AN"),
                 QStringLiteral("SVC-RS"), QStringLiteral("SVAN") }) {
            t += QStringLiteral("[NFe_") + a + QStringLiteral("_H]\n");
            for (const auto &[chave, servico] : chaves)
                t += chave + QStringLiteral("=https://127.0.0.1:") + QString::number(fake.Porta()) + u'/' + a.toLower()
                    + QStringLiteral("/ws/") + TFakeSefaz::NomeServico(servico) + u'\n';
        }
        QFile f(THelperPastas::Caminho(QStringLiteral("FiscalNFeServicos.ini")));
        if (f.open(QIODevice::WriteOnly))
            f.write(t.toUtf8());
    }

    // An engine set up as the working issuer's configuration would leave it.
    std::unique_ptr<TWebServicesNFe> doNovoMotor()
    {
        auto ws = std::make_unique<TWebServicesNFe>();
        ws->Configuracoes.UF = QStringLiteral("SP");
        ws->Configuracoes.Ambiente = TAmbienteWS::taHomologacao;
        ws->Configuracoes.TimeOut = 4000;
        ws->Configuracoes.Autoridades = Autoridades();
        ws->Configuracoes.Aguardar = [this](int ms) { esperas.append(ms); };
        ws->Certificados.DadosPFX(a1.pfx).Senha(a1.senha);
        ws->OnStatusChange = [this](TStatusWS s) { status.append(int(s)); };
        ws->OnGerarLog = [this](const QString &l) { log.append(l); };
        return ws;
    }

    // A filled document of the issuer, number aNumero.
    static TNFe doNFe(int aNumero, int aTpAmb = 2)
    {
        TOpcoesFixture o;
        o.tpAmb = aTpAmb;
        o.itens = 2;
        TNFe n = NFeFixture(o);
        n.ide.nNF = aNumero;
        n.ide.cNF = 24681357 + aNumero;
        return n;
    }

    void doLimpar()
    {
        fake.doLimparRoteiro();
        fake.doLimparHistorico();
        esperas.clear();
        status.clear();
        log.clear();
    }

    TFakeSefaz fake;
    QuillonTeste::TCertificadoTeste a1;
    QuillonTeste::TCertificadoTeste servidor;
    QList<int> esperas;
    QList<int> status;
    QStringList log;

private:
    QTemporaryDir m_dir;
    QuillonTeste::TAutoridadeTeste m_ca;
};
