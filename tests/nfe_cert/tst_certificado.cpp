#include "Certificado.Digital.h"
#include "Quillon.Erro.h"
#include "Teste.Certificados.h"
#include "Teste.Tls.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace QuillonTeste;
using namespace Qt::Literals::StringLiterals;

class TstCertificado : public QObject
{
    Q_OBJECT

    QTemporaryDir pasta;
    std::unique_ptr<TAutoridadeTeste> ac;

    static QString erroDe(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const EQuillon &e) {
            return e.mensagem();
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(pasta.isValid());
        ac = std::make_unique<TAutoridadeTeste>(pasta.path());
    }

    void readsWhatTheScreensShow_data()
    {
        QTest::addColumn<bool>("deArquivo");
        QTest::addColumn<bool>("legado");
        QTest::newRow("bytes") << false << false;
        QTest::newRow("arquivo") << true << false;
        QTest::newRow("pfx antigo RC2/3DES") << false << true;
    }
    void readsWhatTheScreensShow()
    {
        QFETCH(bool, deArquivo);
        QFETCH(bool, legado);
        TDadosCertificadoTeste dados;
        dados.razaoSocial = u"COMERCIO ABC LTDA"_s;
        dados.cnpj = u"44555666000181"_s;
        dados.diasValidade = 200;
        dados.pfxLegado = legado;
        dados.numeroSerie = 0x0ABC123456789ull;
        const TCertificadoTeste a1 = ac->doEmitirA1(dados, u"leitura"_s);
        const auto cert = deArquivo ? TCertificado::doCarregarArquivoPFX(a1.caminhoPfx, a1.senha)
                                    : TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        QCOMPARE(cert->Tipo(), TTipoCertificado::A1);
        QCOMPARE(cert->NumeroSerie(), u"ABC123456789"_s);
        QCOMPARE(cert->RazaoSocial(), u"COMERCIO ABC LTDA"_s);
        QCOMPARE(cert->CNPJ(), u"44555666000181"_s);
        QCOMPARE(cert->Certificadora(), u"AC QUILLON TESTE"_s);
        QCOMPARE(cert->Vencimento().date(), QDateTime::currentDateTimeUtc().addDays(200).date());
        QVERIFY(!cert->Info().IsVencido());
        QCOMPARE(cert->CertificadoDER(), a1.certificadoDer);
        QCOMPARE(cert->CertificadoPEM(), a1.certificadoPem);
        QVERIFY(!cert->CertificadoBase64().contains(u'\n'));
        QCOMPARE(QByteArray::fromBase64(cert->CertificadoBase64().toLatin1()), a1.certificadoDer);
        QCOMPARE(cert->CadeiaDER(), QList<QByteArray> { ac->CaDer() });
        QCOMPARE(cert->CadeiaPEM(), ac->CaPem());
        QVERIFY(cert->ChavePrivadaPEM().startsWith("-----BEGIN PRIVATE KEY-----"));
        QVERIFY(cert->ChavePrivada());
        QVERIFY(cert->X509Certificado());
    }

    void authenticatesATlsClient()
    {
        const TCertificadoTeste a1 = ac->doEmitirA1();
        const TCertificadoTeste servidor = ac->doEmitirServidorTls();
        const auto cert = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        QCOMPARE(doHandshakeTls(*cert, ac->CaPem(), servidor.certificadoPem, servidor.chavePem), a1.numeroSerieHex);
    }

    void cnpjComesFromTheSanThenFromTheCommonName_data()
    {
        QTest::addColumn<bool>("noSan");
        QTest::addColumn<QString>("nomeComum");
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<QString>("razao");
        QTest::newRow("san e nome") << true << QString() << u"11222333000181"_s << u"EMPRESA TESTE LTDA"_s;
        QTest::newRow("so nome comum") << false << QString() << u"11222333000181"_s << u"EMPRESA TESTE LTDA"_s;
        QTest::newRow("san vence nome divergente")
            << true << u"OUTRA RAZAO:99888777000166"_s << u"11222333000181"_s << u"OUTRA RAZAO"_s;
        QTest::newRow("sem cnpj algum") << false << u"FULANO DE TAL"_s << QString() << u"FULANO DE TAL"_s;
    }
    void cnpjComesFromTheSanThenFromTheCommonName()
    {
        QFETCH(bool, noSan);
        QFETCH(QString, nomeComum);
        QFETCH(QString, cnpj);
        QFETCH(QString, razao);
        TDadosCertificadoTeste dados;
        dados.cnpjNoSan = noSan;
        dados.nomeComum = nomeComum;
        dados.cpfResponsavel = u"12345678909"_s;
        const TCertificadoTeste a1 = ac->doEmitirA1(dados);
        const auto cert = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        QCOMPARE(cert->CNPJ(), cnpj);
        QCOMPARE(cert->RazaoSocial(), razao);
        QCOMPARE(cert->Info().CPF, u"12345678909"_s);
    }

    // The alphanumeric CNPJ keeps its letters wherever the certificate carries it.
    void alphanumericCnpj_data()
    {
        QTest::addColumn<QString>("emitido");
        QTest::addColumn<bool>("noSan");
        QTest::addColumn<QString>("cnpj");
        QTest::newRow("san") << u"12ABC34501DE35"_s << true << u"12ABC34501DE35"_s;
        QTest::newRow("san pontuado") << u"12.ABC.345/01DE-35"_s << true << u"12ABC34501DE35"_s;
        QTest::newRow("so nome comum") << u"AB12CD34000184"_s << false << u"AB12CD34000184"_s;
        QTest::newRow("numerico segue igual") << u"44555666000181"_s << true << u"44555666000181"_s;
    }
    void alphanumericCnpj()
    {
        QFETCH(QString, emitido);
        QFETCH(bool, noSan);
        QFETCH(QString, cnpj);
        TDadosCertificadoTeste dados;
        dados.cnpj = emitido;
        dados.cnpjNoSan = noSan;
        dados.nomeComum = u"EMPRESA TESTE LTDA:"_s + cnpj; // the common name never carries separators
        const TCertificadoTeste a1 = ac->doEmitirA1(dados);
        const auto cert = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        QCOMPARE(cert->CNPJ(), cnpj);
        QCOMPARE(cert->RazaoSocial(), u"EMPRESA TESTE LTDA"_s);
    }

    void validityWindow_data()
    {
        QTest::addColumn<int>("inicio");
        QTest::addColumn<int>("validade");
        QTest::addColumn<bool>("vencido");
        QTest::addColumn<bool>("aindaNao");
        QTest::newRow("vencido ontem") << -400 << -1 << true << false;
        QTest::newRow("ainda nao valido") << 5 << 400 << false << true;
        QTest::newRow("valido") << -1 << 1 << false << false;
    }
    void validityWindow()
    {
        QFETCH(int, inicio);
        QFETCH(int, validade);
        QFETCH(bool, vencido);
        QFETCH(bool, aindaNao);
        TDadosCertificadoTeste dados;
        dados.diasInicio = inicio;
        dados.diasValidade = validade;
        const TCertificadoTeste a1 = ac->doEmitirA1(dados);
        // An expired certificate still loads: the screens show its date and the alert.
        const auto cert = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        QCOMPARE(cert->Info().IsVencido(), vencido);
        QCOMPARE(cert->Info().IsAindaNaoValido(), aindaNao);
        QCOMPARE(cert->Vencimento().date(), QDateTime::currentDateTimeUtc().addDays(validade).date());
    }

    void loadingErrorsSayWhatIsWrong_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("trecho");
        QTest::newRow("senha errada") << u"senha"_s << u"Senha do certificado digital inválida"_s;
        QTest::newRow("arquivo inexistente") << u"inexistente"_s << u"Arquivo do certificado digital não encontrado"_s;
        QTest::newRow("nao e pfx") << u"lixo"_s << u"não é um certificado digital PFX"_s;
        QTest::newRow("pem em vez de pfx") << u"pem"_s << u"não é um certificado digital PFX"_s;
        QTest::newRow("vazio") << u"vazio"_s << u"não é um certificado digital PFX"_s;
        QTest::newRow("pasta") << u"pasta"_s << u"Arquivo do certificado digital não encontrado"_s;
    }
    void loadingErrorsSayWhatIsWrong()
    {
        QFETCH(QString, caso);
        QFETCH(QString, trecho);
        const TCertificadoTeste a1 = ac->doEmitirA1({}, u"erros"_s);
        QString erro;
        if (caso == u"senha"_s)
            erro = erroDe([&] { TCertificado::doCarregarArquivoPFX(a1.caminhoPfx, "errada"); });
        else if (caso == u"inexistente"_s)
            erro = erroDe([&] { TCertificado::doCarregarArquivoPFX(pasta.filePath(u"nao-existe.pfx"_s), "x"); });
        else if (caso == u"lixo"_s)
            erro = erroDe([&] { TCertificado::doCarregarPFX("isto nao e um pfx", "x"); });
        else if (caso == u"pem"_s)
            erro = erroDe([&] { TCertificado::doCarregarArquivoPFX(a1.caminhoCertificadoPem, a1.senha); });
        else if (caso == u"vazio"_s)
            erro = erroDe([&] { TCertificado::doCarregarPFX({}, a1.senha); });
        else if (caso == u"pasta"_s)
            erro = erroDe([&] { TCertificado::doCarregarArquivoPFX(pasta.path(), a1.senha); });
        QVERIFY2(erro.contains(trecho), qPrintable(erro));
        // The password never shows up in what the user (or a log) gets.
        QVERIFY(!erro.contains(QString::fromUtf8(a1.senha)));
    }

    void nonAsciiPasswordOpens()
    {
        TDadosCertificadoTeste dados;
        dados.senha = u"ação"_s.toUtf8();
        const TCertificadoTeste a1 = ac->doEmitirA1(dados);
        QCOMPARE(TCertificado::doCarregarPFX(a1.pfx, dados.senha)->CNPJ(), u"11222333000181"_s);
    }

    void engineSettingsLoadOnFirstUseAndUnload()
    {
        const TCertificadoTeste a1 = ac->doEmitirA1({}, u"config"_s);
        TConfigCertificado config;
        QVERIFY(erroDe([&] { config.Certificado(); }).contains(u"Certificado digital não informado"_s));

        // A wrong password is not noticed while configuring, only when the certificate is used.
        config.Senha("errada").ArquivoPFX(a1.caminhoPfx);
        QVERIFY(!config.IsCarregado());
        QVERIFY(erroDe([&] { config.Certificado(); }).contains(u"Senha"_s));

        config.doDescarregar();
        config.Senha(a1.senha).DadosPFX(a1.pfx);
        const auto primeiro = config.Certificado();
        QVERIFY(config.IsCarregado());
        QCOMPARE(config.Certificado().get(), primeiro.get());
        QCOMPARE(primeiro->NumeroSerie(), a1.numeroSerieHex);

        config.doDescarregar();
        QVERIFY(!config.IsCarregado());
        QVERIFY(config.ArquivoPFX().isEmpty());
        QVERIFY(erroDe([&] { config.Certificado(); }).contains(u"Certificado digital não informado"_s));
        // The certificate handed out before stays usable by whoever holds it.
        QCOMPARE(primeiro->CNPJ(), u"11222333000181"_s);
    }
};

QTEST_GUILESS_MAIN(TstCertificado)
#include "tst_certificado.moc"
