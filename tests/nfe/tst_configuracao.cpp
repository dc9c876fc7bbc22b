// The engine brought into line with the working issuer: environment, state, retries, certificate (A1
// from the stored PFX or a file, A3 on a token with its PIN asked once per run), security library,
// DANFE, folders, the authorities trusted for SEFAZ, and a real status call over TLS to the stand-in
// through the configured engine. On embedded Firebird and PostgreSQL.
#include "../data/BancoTeste.h"
#include "Assinatura.Xml.h"
#include "Certificado.IcpBrasil.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Dataset.Factory.h"
#include "FakeSefaz.Servidor.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Helper.SegredoBanco.h"
#include "Quillon.Erro.h"
#include "Service.Instalacao.h"
#include "Teste.Certificados.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace QuillonTeste;

namespace {
// Every error from doConfiguraNFe is expected to start with this label and a CRLF.
const QString PREFIXO = u"[CONFIGURAÇÃO NF-E]\r\n"_s;

// SHA-256 of the DER encoding as upper-case hex, the form of the constants below.
QString sha256(const QSslCertificate &aCert)
{
    return QString::fromLatin1(QCryptographicHash::hash(aCert.toDer(), QCryptographicHash::Sha256).toHex().toUpper());
}

// Fingerprints published by the root authority (DER, SHA-256).
const QString RAIZ_V5 = u"CAA53FC6091C6951887C976E378F6EF89AA6377C55D97B6475422B71ED7E9B17"_s;
// Compared as a sorted list in icpBrasilRootsAreCarried, so their order here does not matter.
const QString RAIZ_V10 = u"6E0BFF069A26994C15DE2C4888CC54AF84882E5495B7FBF66BE9CCFFEC7489F6"_s;
const QString RAIZ_V12 = u"D8478E37CE19C690CF657381E68FE600E4E1A042536830F06847E03E554C4B01"_s;
} // namespace

// Each slot works on a fresh installation folder and database from doAbre; the authority, the
// certificates and the fake SEFAZ server are made once in initTestCase and shared.
class TstConfiguracao : public QObject
{
    Q_OBJECT

    QTemporaryDir FPasta;
    std::unique_ptr<TBancosTeste> FBancos;
    std::unique_ptr<TAutoridadeTeste> FCa;
    TCertificadoTeste FA1; // in the blob
    TCertificadoTeste FA1Arquivo; // as a PFX file
    // Certificate of the fake SEFAZ server, issued by FCa, so it is trusted only once FCa's file
    // is set as SEFAZ_CA_ADICIONAL.
    TCertificadoTeste FServidor;
    TFakeSefaz FFake;
    // Counter giving each doAbre its own folder: inst1, inst2 and so on.
    int FInstalacoes = 0;
    std::unique_ptr<TdmDados> FDados;
    // Released before FDados in doAbre and cleanupTestCase, the reverse of their creation.
    std::unique_ptr<TdmNFe> FNFe;
    // SoftHSM token holding FA3 (empty module: no SoftHSM here).
    QString FModuloA3;
    TCertificadoTeste FA3;
    // User PIN given to the token and returned by the PIN callbacks.
    const QByteArray FPinA3 = QByteArrayLiteral("246810");

    // Runs one statement on the dmDados connection.
    static void doExec(const QString &aSql)
    {
        TFactoryDataset::New()->Connection(dmDados->fConexao)->Sql(aSql)->ExecSQL();
    }
    // Sets one column of issuer 1; the column name is pasted into the SQL and the value bound by
    // type: an int as an integer, a byte array as a blob, anything else as text, so
    // doDefine("TIMEOUT", 12345) binds an integer.
    static void doDefine(const QString &aCampo, const QVariant &aValor)
    {
        // A null variant writes NULL in the SQL text instead of binding a parameter.
        if (aValor.isNull()) {
            doExec(u"UPDATE TB_EMPRESA SET %1 = NULL WHERE ID_EMPRESA = 1"_s.arg(aCampo));
            return;
        }
        auto ds = TFactoryDataset::New()
                      ->Connection(dmDados->fConexao)
                      ->Sql(u"UPDATE TB_EMPRESA SET %1 = :V WHERE ID_EMPRESA = 1"_s.arg(aCampo));
        if (aValor.typeId() == QMetaType::Int)
            ds->ParamInteger(u"V"_s, aValor.toInt());
        else if (aValor.typeId() == QMetaType::QByteArray)
            ds->ParamBloby(u"V"_s, aValor.toByteArray());
        else
            ds->ParamString(u"V"_s, aValor.toString());
        ds->ExecSQL();
    }

    // A fresh installation folder and database of the product with issuer 1 (an A1 in the blob, SP,
    // homologation) working, and a new NF-e data module.
    void doAbre(int aTipo)
    {
        // The NF-e module is released before the data module is replaced.
        FNFe.reset();
        FDados.reset();
        const QString pasta = FPasta.filePath(u"inst%1"_s.arg(++FInstalacoes));
        QDir().mkpath(pasta);
        // The installation folder is set before the database and module are made, so the paths
        // derived from it point into this call's folder.
        THelperPastas::doDefinePastaInstalacao(pasta);
        FDados = std::make_unique<TdmDados>(FBancos->Nova(TTipoBanco(aTipo)));
        FDados->fIdEmpresaEmissora = 1;
        // The issuer row the other slots start from: SP, homologation 'H', SSLLIB 1, SSLTYPE 5,
        // TIMEOUT 4000, AGUARDA_RETORNO 500, 3 tries every 1500 ms and portrait DANFE 'R'.
        doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, STATUS, VERSAO_NFE, SSLLIB, SSLTYPE, "
               "TIPO_CERTIFICADO, CERTIFICADO_NUMERO, TIPO_ENVIO, WS_TIPO_AMBIENTE, TIMEOUT, AGUARDA_RETORNO, "
               "NUMERO_TENTATIVAS, INTERVALO_TENTATIVAS, DANFE_ORIENTACAO, LOGOMARCA, WEBSITE, "
               "EXIBE_FORMA_PAGAMENTO_RODAPE) VALUES (1, 'EMPRESA TESTE LTDA', '11222333000181', 'SP', 'ATIVO', 3, "
               "1, 5, 'A1', '', '1', 'H', 4000, 500, 3, 1500, 'R', '/logos/empresa.png', 'www.empresa.com.br', 0)"_s);
        // The PFX goes in as a blob and its password protected for this connection, as an A1
        // issuer keeps them.
        doDefine(u"CERTIFICADO"_s, FA1.pfx);
        doDefine(u"CERTIFICADO_SENHA"_s,
            THelperSegredoBanco::doProtege(u"CERTIFICADO_SENHA", QString::fromUtf8(FA1.senha), dmDados->fConexao));
        // Built only after the row exists: state finds SP configured right after construction.
        FNFe = std::make_unique<TdmNFe>();
    }

    // The error text of doConfiguraNFe, or an empty string when it succeeds.
    QString doErro()
    {
        try {
            FNFe->doConfiguraNFe();
        } catch (const EQuillon &e) {
            return e.mensagem();
        }
        return {};
    }

    // Everything doConfiguraNFe sets, as text.
    static QStringList Retrato(TdmNFe &n)
    {
        // A snapshot compared whole between calls, so any value a second identical call changed
        // would show.
        const TConfiguracoesWebServices &ws = n.FiscalNFe.Configuracoes;
        const TConfiguracoesNFe &c = n.ConfiguracoesNFe;
        const TDanfeOpcoes &o = c.Danfe.Opcoes;
        return { ws.UF, QString::number(int(ws.Ambiente)), QString::number(int(ws.FormaEmissao)),
            QString::number(ws.TimeOut), QString::number(ws.AguardarConsultaRet), QString::number(ws.Tentativas),
            QString::number(ws.IntervaloTentativas), QString::number(int(ws.SSLType)), ws.PathSalvar, ws.PathInu,
            ws.PathEvento, QString::number(ws.Autoridades.size()), QString::number(int(c.Geral.SSLLib)),
            QString::number(int(c.Geral.SSLCryptLib)), QString::number(int(c.Geral.SSLHttpLib)),
            QString::number(int(c.Geral.SSLXmlSignLib)), QString::number(int(c.Geral.VersaoDF)), c.Geral.FormatoAlerta,
            n.FiscalNFe.NotasFiscais.Configuracoes.FormatoAlerta, c.Danfe.ArquivoLayout, c.Danfe.PathPDF,
            QString::number(int(c.Danfe.TipoDANFE)), o.logo, o.site, QString::number(o.margemSuperior),
            n.FiscalNFe.Certificados.ArquivoPFX(), n.FiscalNFe.Certificados.NumeroSerie() };
    }

    // Adds the "tipo" column first, then the caller's columns, then each case twice, tagged
    // "firebird/P" and "postgresql/P" for a case named P; each case lambda must stream its values
    // in column order after tipo.
    static void doLinhas(const std::function<void()> &aColunas,
        const QList<std::pair<QString, std::function<void(QTestData &)>>> &aCasos)
    {
        QTest::addColumn<int>("tipo");
        aColunas();
        for (const auto &[produto, tipo] :
            { std::pair { u"firebird"_s, int(tbFirebird) }, std::pair { u"postgresql"_s, int(tbPostgreSQL) } }) {
            for (const auto &[nome, valores] : aCasos) {
                QTestData &linha = QTest::newRow(qPrintable(produto + u'/' + nome)) << tipo;
                valores(linha);
            }
        }
    }

    // Runs a tool for up to 120000 ms, two minutes, with stdout and stderr merged; true only on a
    // normal exit with code 0, and the output is kept either way for the failure message.
    bool doRoda(const QString &aPrograma, const QStringList &aArgs, QString *aSaida)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(aPrograma, aArgs);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        *aSaida = QString::fromUtf8(p.readAll());
        return ok;
    }

    // A token with FA3 on it, made once.
    void doPreparaToken()
    {
        // FModuloA3 is set only at the end, so once a token exists later calls return at once, and
        // a failed attempt leaves it empty.
        if (!FModuloA3.isEmpty())
            return;
        const QString softhsm = QStandardPaths::findExecutable(u"softhsm2-util"_s);
        const QString p11tool = QStandardPaths::findExecutable(u"pkcs11-tool"_s);
        QString modulo;
        // When both paths exist, the later one wins.
        for (const QString &m :
            { u"/usr/lib/softhsm/libsofthsm2.so"_s, u"/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"_s })
            if (QFileInfo::exists(m))
                modulo = m;
        // Without the tools the slot is skipped instead of failed.
        if (softhsm.isEmpty() || p11tool.isEmpty() || modulo.isEmpty())
            QSKIP("SoftHSM (softhsm2) and pkcs11-tool (opensc) are needed: scripts/install-deps.sh --tests");
        QVERIFY(QDir(FPasta.path()).mkpath(u"tokens"_s));
        QFile conf(FPasta.filePath(u"softhsm2.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // Token files go into the temporary folder, apart from any system tokens.
        conf.write("directories.tokendir = " + QFile::encodeName(FPasta.filePath(u"tokens"_s))
            + "\nobjectstore.backend = file\nlog.level = ERROR\n");
        conf.close();
        // Set before the tools run, so they and the PKCS#11 library read the same configuration.
        qputenv("SOFTHSM2_CONF", QFile::encodeName(conf.fileName()));
        TDadosCertificadoTeste dados;
        dados.razaoSocial = u"EMPRESA TOKEN LTDA"_s;
        // Issued by the same authority as the A1 certificates, so only the storage differs.
        FA3 = FCa->doEmitirA1(dados, u"token"_s);
        QFile der(FPasta.filePath(u"token.der"_s));
        QVERIFY(der.open(QIODevice::WriteOnly));
        der.write(FA3.certificadoDer);
        der.close();
        QString saida;
        const QString pin = QString::fromLatin1(FPinA3);
        // Initialises a free slot with the label, the user PIN and an SO PIN.
        QVERIFY2(doRoda(softhsm,
                     { u"--init-token"_s, u"--free"_s, u"--label"_s, u"QUILLON A3"_s, u"--pin"_s, pin, u"--so-pin"_s,
                         u"13579135"_s },
                     &saida),
            qPrintable(saida));
        // Imports the private key under id a1b2; the certificate written next uses the same id and
        // label so the two pair up on the token.
        QVERIFY2(doRoda(softhsm,
                     { u"--import"_s, FA3.caminhoChavePem, u"--token"_s, u"QUILLON A3"_s, u"--label"_s, u"emissor"_s,
                         u"--id"_s, u"a1b2"_s, u"--pin"_s, pin },
                     &saida),
            qPrintable(saida));
        QVERIFY2(doRoda(p11tool,
                     { u"--module"_s, modulo, u"--token-label"_s, u"QUILLON A3"_s, u"--login"_s, u"--pin"_s, pin,
                         u"--write-object"_s, der.fileName(), u"--type"_s, u"cert"_s, u"--id"_s, u"a1b2"_s,
                         u"--label"_s, u"emissor"_s },
                     &saida),
            qPrintable(saida));
        // After the import the key exists only on the token.
        QFile::remove(FA3.caminhoChavePem);
        // The module path reaches the code under test through the environment.
        qputenv("QUILLON_PKCS11_MODULO", QFile::encodeName(modulo));
        FModuloA3 = modulo;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FPasta.isValid());
        FBancos = std::make_unique<TBancosTeste>();
        FCa = std::make_unique<TAutoridadeTeste>(FPasta.path());
        FA1 = FCa->doEmitirA1();
        TDadosCertificadoTeste outro;
        outro.razaoSocial = u"EMPRESA ARQUIVO LTDA"_s;
        FA1Arquivo = FCa->doEmitirA1(outro, u"arquivo"_s);
        FServidor = FCa->doEmitirServidorTls({}, u"servidor"_s);
        TFakeSefaz::TConfiguracao c;
        c.certificadoPem = FServidor.certificadoPem;
        c.chavePem = FServidor.chavePem;
        // Client certificates issued by FCa are accepted by the fake server, so the issuer's A1
        // can authenticate over TLS.
        c.autoridadesClientes = QSslCertificate::fromData(FCa->CaPem(), QSsl::Pem);
        FFake.doIniciar(c);
    }
    void cleanupTestCase()
    {
        // The modules go before the databases they use.
        FNFe.reset();
        FDados.reset();
        FBancos.reset();
    }

    // ---- The issuer's values as the engine takes them ----

    void environment_data()
    {
        // Only an upper-case P means production; empty, null and lower-case p all mean
        // homologation.
        doLinhas(
            [] {
                QTest::addColumn<QVariant>("valor");
                QTest::addColumn<int>("esperado");
            },
            { { u"P"_s, [](QTestData &l) { l << QVariant(u"P"_s) << int(TAmbienteWS::taProducao); } },
                { u"H"_s, [](QTestData &l) { l << QVariant(u"H"_s) << int(TAmbienteWS::taHomologacao); } },
                { u"vazio"_s, [](QTestData &l) { l << QVariant(u""_s) << int(TAmbienteWS::taHomologacao); } },
                { u"nulo"_s, [](QTestData &l) { l << QVariant() << int(TAmbienteWS::taHomologacao); } },
                { u"p minusculo"_s, [](QTestData &l) { l << QVariant(u"p"_s) << int(TAmbienteWS::taHomologacao); } } });
    }
    void environment()
    {
        QFETCH(int, tipo);
        QFETCH(QVariant, valor);
        QFETCH(int, esperado);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        // Start from the other environment, so that a value left alone would show.
        FNFe->FiscalNFe.Configuracoes.Ambiente
            = esperado == int(TAmbienteWS::taProducao) ? TAmbienteWS::taHomologacao : TAmbienteWS::taProducao;
        doDefine(u"WS_TIPO_AMBIENTE"_s, valor);
        FNFe->doConfiguraNFe();
        QCOMPARE(int(FNFe->FiscalNFe.Configuracoes.Ambiente), esperado);
    }

    void state_data()
    {
        // A valid upper-case code is taken; an empty, null, lower-case or unknown code leaves the
        // previous value instead of falling back to SP.
        doLinhas(
            [] {
                QTest::addColumn<QVariant>("valor");
                QTest::addColumn<QString>("esperado");
            },
            { { u"RJ"_s, [](QTestData &l) { l << QVariant(u"RJ"_s) << u"RJ"_s; } },
                { u"TO"_s, [](QTestData &l) { l << QVariant(u"TO"_s) << u"TO"_s; } },
                { u"vazio mantem"_s, [](QTestData &l) { l << QVariant(u""_s) << u"MG"_s; } },
                { u"nulo mantem"_s, [](QTestData &l) { l << QVariant() << u"MG"_s; } },
                { u"minusculo mantem"_s, [](QTestData &l) { l << QVariant(u"rj"_s) << u"MG"_s; } },
                { u"inexistente mantem"_s, [](QTestData &l) { l << QVariant(u"XX"_s) << u"MG"_s; } } });
    }
    void state()
    {
        QFETCH(int, tipo);
        QFETCH(QVariant, valor);
        QFETCH(QString, esperado);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        QCOMPARE(FNFe->FiscalNFe.Configuracoes.UF, u"SP"_s); // after start-up
        // MG is set first so the value kept afterwards is one set by configuration, not by
        // start-up.
        doDefine(u"UF"_s, u"MG"_s);
        FNFe->doConfiguraNFe();
        QCOMPARE(FNFe->FiscalNFe.Configuracoes.UF, u"MG"_s);
        doDefine(u"UF"_s, valor);
        FNFe->doConfiguraNFe();
        QCOMPARE(FNFe->FiscalNFe.Configuracoes.UF, esperado);
    }

    void retriesAndTiming_data()
    {
        // Tries below 1 or missing become 5, and intervals under 1000 ms rise to 1000: 200 and 999
        // give 1000, while 1000 and 2500 stay.
        doLinhas(
            [] {
                QTest::addColumn<QVariant>("tentativas");
                QTest::addColumn<QVariant>("intervalo");
                QTest::addColumn<int>("tentativasEsperadas");
                QTest::addColumn<int>("intervaloEsperado");
            },
            { { u"0 e 200"_s, [](QTestData &l) { l << QVariant(0) << QVariant(200) << 5 << 1000; } },
                { u"negativo e 999"_s, [](QTestData &l) { l << QVariant(-2) << QVariant(999) << 5 << 1000; } },
                { u"nulos"_s, [](QTestData &l) { l << QVariant() << QVariant() << 5 << 1000; } },
                { u"1 e 1000"_s, [](QTestData &l) { l << QVariant(1) << QVariant(1000) << 1 << 1000; } },
                { u"8 e 2500"_s, [](QTestData &l) { l << QVariant(8) << QVariant(2500) << 8 << 2500; } } });
    }
    void retriesAndTiming()
    {
        QFETCH(int, tipo);
        QFETCH(QVariant, tentativas);
        QFETCH(QVariant, intervalo);
        QFETCH(int, tentativasEsperadas);
        QFETCH(int, intervaloEsperado);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        doDefine(u"NUMERO_TENTATIVAS"_s, tentativas);
        doDefine(u"INTERVALO_TENTATIVAS"_s, intervalo);
        // TIMEOUT and AGUARDA_RETORNO are expected to pass through unchanged.
        doDefine(u"TIMEOUT"_s, 12345);
        doDefine(u"AGUARDA_RETORNO"_s, 2750);
        FNFe->doConfiguraNFe();
        QCOMPARE(FNFe->FiscalNFe.Configuracoes.Tentativas, tentativasEsperadas);
        QCOMPARE(FNFe->FiscalNFe.Configuracoes.IntervaloTentativas, intervaloEsperado);
        QCOMPARE(FNFe->FiscalNFe.Configuracoes.TimeOut, 12345);
        QCOMPARE(FNFe->FiscalNFe.Configuracoes.AguardarConsultaRet, 2750);
    }

    void emissionTypeAndLayoutVersion_data()
    {
        // TIPO_ENVIO 1, 6 and 7 map to normal, SVC-AN and SVC-RS, and a null to normal; 0 or a
        // letter is refused.
        doLinhas(
            [] {
                QTest::addColumn<QVariant>("tipoEnvio");
                QTest::addColumn<int>("forma"); // -1: refused
            },
            { { u"1 normal"_s, [](QTestData &l) { l << QVariant(u"1"_s) << int(TFormaEmissao::teNormal); } },
                { u"6 SVC-AN"_s, [](QTestData &l) { l << QVariant(u"6"_s) << int(TFormaEmissao::teSVCAN); } },
                { u"7 SVC-RS"_s, [](QTestData &l) { l << QVariant(u"7"_s) << int(TFormaEmissao::teSVCRS); } },
                { u"nulo normal"_s, [](QTestData &l) { l << QVariant() << int(TFormaEmissao::teNormal); } },
                { u"0 recusado"_s, [](QTestData &l) { l << QVariant(u"0"_s) << -1; } },
                { u"letra recusada"_s, [](QTestData &l) { l << QVariant(u"N"_s) << -1; } } });
    }
    void emissionTypeAndLayoutVersion()
    {
        QFETCH(int, tipo);
        QFETCH(QVariant, tipoEnvio);
        QFETCH(int, forma);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        doDefine(u"TIPO_ENVIO"_s, tipoEnvio);
        if (forma < 0) {
            const QString erro = doErro();
            // The refusal names the column.
            QVERIFY2(erro.startsWith(PREFIXO) && erro.contains(u"TIPO_ENVIO"_s), qPrintable(erro));
            return;
        }
        FNFe->doConfiguraNFe();
        QCOMPARE(int(FNFe->FiscalNFe.Configuracoes.FormaEmissao), forma);
        // Whatever TIPO_ENVIO says, version 4.00 and model NF-e are fixed, with this alert format
        // and schema errors shown.
        QCOMPARE(FNFe->ConfiguracoesNFe.Geral.VersaoDF, TVersaoDF::ve400);
        QCOMPARE(FNFe->ConfiguracoesNFe.Geral.ModeloDF, TModeloDF::moNFe);
        QCOMPARE(
            FNFe->FiscalNFe.NotasFiscais.Configuracoes.FormatoAlerta, u"[ %TAGNIVEL%%TAG% ]   %DESCRICAO% - %MSG%"_s);
        QVERIFY(FNFe->ConfiguracoesNFe.Geral.ExibirErroSchema);
    }

    void securityLibrary_data()
    {
        // Each SSLLIB value picks three libraries together; 5 keeps what the call before chose,
        // and 9 is refused.
        doLinhas(
            [] {
                QTest::addColumn<int>("ssllib");
                QTest::addColumn<int>("crypt");
                QTest::addColumn<int>("http");
                QTest::addColumn<int>("xml");
            },
            { { u"0 none"_s,
                  [](QTestData &l) {
                      l << 0 << int(TSSLCryptLib::cryNone) << int(TSSLHttpLib::httpNone) << int(TSSLXmlSignLib::xsNone);
                  } },
                { u"1 openssl"_s,
                    [](QTestData &l) {
                        l << 1 << int(TSSLCryptLib::cryOpenSSL) << int(TSSLHttpLib::httpOpenSSL)
                          << int(TSSLXmlSignLib::xsLibXml2);
                    } },
                { u"2 capicom"_s,
                    [](QTestData &l) {
                        l << 2 << int(TSSLCryptLib::cryCapicom) << int(TSSLHttpLib::httpWinINet)
                          << int(TSSLXmlSignLib::xsMsXmlCapicom);
                    } },
                { u"3 capicom soap"_s,
                    [](QTestData &l) {
                        l << 3 << int(TSSLCryptLib::cryCapicom) << int(TSSLHttpLib::httpIndy)
                          << int(TSSLXmlSignLib::xsMsXmlCapicom);
                    } },
                { u"4 wincrypt"_s,
                    [](QTestData &l) {
                        l << 4 << int(TSSLCryptLib::cryWinCrypt) << int(TSSLHttpLib::httpWinHttp)
                          << int(TSSLXmlSignLib::xsLibXml2);
                    } },
                // libCustom keeps what the call before chose (WinCrypt, see below).
                { u"5 custom mantem"_s,
                    [](QTestData &l) {
                        l << 5 << int(TSSLCryptLib::cryWinCrypt) << int(TSSLHttpLib::httpWinHttp)
                          << int(TSSLXmlSignLib::xsLibXml2);
                    } },
                { u"9 recusado"_s, [](QTestData &l) { l << 9 << -1 << -1 << -1; } } });
    }
    void securityLibrary()
    {
        QFETCH(int, tipo);
        QFETCH(int, ssllib);
        QFETCH(int, crypt);
        QFETCH(int, http);
        QFETCH(int, xml);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        // Configuring with 4 first gives the "5 custom" row a known previous choice to keep.
        doDefine(u"SSLLIB"_s, 4);
        FNFe->doConfiguraNFe();
        doDefine(u"SSLLIB"_s, ssllib);
        if (crypt < 0) {
            const QString erro = doErro();
            QVERIFY2(erro.startsWith(PREFIXO) && erro.contains(u"SSLLIB"_s), qPrintable(erro));
            return;
        }
        FNFe->doConfiguraNFe();
        const TConfiguracaoGeralNFe &g = FNFe->ConfiguracoesNFe.Geral;
        QCOMPARE(int(g.SSLLib), ssllib);
        QCOMPARE(int(g.SSLCryptLib), crypt);
        QCOMPARE(int(g.SSLHttpLib), http);
        QCOMPARE(int(g.SSLXmlSignLib), xml);
        // Whatever the choice, the certificate still loads and signs through OpenSSL here.
        QCOMPARE(FNFe->FiscalNFe.Certificados.Certificado()->NumeroSerie(), FA1.numeroSerieHex);
    }

    void tlsProtocol_data()
    {
        // SSLTYPE values 0, 3, 5 and 6 are taken as they are; 8 is refused in
        // failuresCarryThePrefix.
        doLinhas([] { QTest::addColumn<int>("ssltype"); },
            { { u"0 all"_s, [](QTestData &l) { l << 0; } }, { u"3 tls1"_s, [](QTestData &l) { l << 3; } },
                { u"5 tls12"_s, [](QTestData &l) { l << 5; } }, { u"6 tls13"_s, [](QTestData &l) { l << 6; } } });
    }
    void tlsProtocol()
    {
        QFETCH(int, tipo);
        QFETCH(int, ssltype);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        doDefine(u"SSLTYPE"_s, ssltype);
        FNFe->doConfiguraNFe();
        QCOMPARE(int(FNFe->FiscalNFe.Configuracoes.SSLType), ssltype);
    }

    // ---- Certificate ----

    void a1FromBlobOrFile_data()
    {
        // When both a blob and a path exist, the blob is used.
        doLinhas(
            [] {
                QTest::addColumn<bool>("blob");
                QTest::addColumn<bool>("caminho");
            },
            { { u"blob"_s, [](QTestData &l) { l << true << false; } },
                { u"blob vence o caminho"_s, [](QTestData &l) { l << true << true; } },
                { u"caminho"_s, [](QTestData &l) { l << false << true; } } });
    }
    void a1FromBlobOrFile()
    {
        QFETCH(int, tipo);
        QFETCH(bool, blob);
        QFETCH(bool, caminho);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        // Removing the blob leaves the path as the only source.
        if (!blob)
            doDefine(u"CERTIFICADO"_s, QVariant());
        if (caminho) {
            doDefine(u"CERTIFICADO_NUMERO"_s, FA1Arquivo.caminhoPfx);
            // Both certificates of this test share one password.
            QCOMPARE(FA1Arquivo.senha, FA1.senha);
        }
        FNFe->doConfiguraNFe();
        const QString esperado = blob ? FA1.numeroSerieHex : FA1Arquivo.numeroSerieHex;
        // ArquivoPFX stays empty when the certificate comes from the blob.
        QCOMPARE(FNFe->FiscalNFe.Certificados.ArquivoPFX(), blob ? QString() : FA1Arquivo.caminhoPfx);
        QCOMPARE(FNFe->FiscalNFe.Certificados.Certificado()->NumeroSerie(), esperado);
    }

    // A missing PFX file is not refused here: the first signature or connection says so.
    void a1MissingFileSurfacesAtFirstUse()
    {
        doAbre(tbFirebird);
        doDefine(u"CERTIFICADO"_s, QVariant());
        doDefine(u"CERTIFICADO_NUMERO"_s, FPasta.filePath(u"nao-existe.pfx"_s));
        FNFe->doConfiguraNFe();
        // Configuration accepts the missing path; the exception comes when the certificate is
        // loaded.
        QVERIFY_THROWS_EXCEPTION(EQuillon, FNFe->FiscalNFe.Certificados.Certificado());
    }

    void a3PinAskedOncePerRun_data()
    {
        doLinhas([] {}, { { u"a3"_s, [](QTestData &) {} } });
    }
    void a3PinAskedOncePerRun()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doPreparaToken();
        doAbre(tipo);
        // Turns issuer 1 into an A3 issuer with no blob, no stored PIN and the token certificate's
        // serial as its number.
        doDefine(u"TIPO_CERTIFICADO"_s, u"A3"_s);
        doDefine(u"CERTIFICADO"_s, QVariant());
        doDefine(u"CERTIFICADO_SENHA"_s, QVariant());
        doDefine(u"CERTIFICADO_NUMERO"_s, FA3.numeroSerieHex);
        QStringList pedidos;
        // The first answer is refused by the token and the second is right; once both are used the
        // callback returns an empty string.
        QList<QByteArray> respostas { "000000", FPinA3 };
        FNFe->OnPedirPin = [&](const QString &aCertificado) {
            // Records which certificate the PIN is asked for; the checks expect the serial.
            pedidos << aCertificado;
            return respostas.isEmpty() ? QString() : QString::fromLatin1(respostas.takeFirst());
        };
        // A PIN the token refuses is not kept: the next operation asks again.
        const QString erro = doErro();
        QVERIFY2(erro.startsWith(PREFIXO), qPrintable(erro));
        // The refused PIN was asked for once and the call gave up.
        QCOMPARE(pedidos.size(), 1);
        FNFe->doConfiguraNFe();
        // The second call asks again and receives the right PIN.
        QCOMPARE(pedidos, QStringList({ FA3.numeroSerieHex, FA3.numeroSerieHex }));
        QCOMPARE(FNFe->FiscalNFe.Certificados.NumeroSerie(), FA3.numeroSerieHex);
        QCOMPARE(FNFe->FiscalNFe.Certificados.Certificado()->NumeroSerie(), FA3.numeroSerieHex);
        // The accepted PIN serves the rest of the run; the certificate is loaded again each time.
        FNFe->doConfiguraNFe();
        // A third configuration unloads the certificate but keeps the accepted PIN, so loading it
        // again asks nothing.
        QVERIFY(!FNFe->FiscalNFe.Certificados.IsCarregado());
        QCOMPARE(FNFe->FiscalNFe.Certificados.Certificado()->NumeroSerie(), FA3.numeroSerieHex);
        QCOMPARE(pedidos.size(), 2);
        // Nothing was written to the issuer row.
        QCOMPARE(TFactoryDataset::New()
                     ->Connection(dmDados->fConexao)
                     ->Sql(u"SELECT CERTIFICADO_SENHA FROM TB_EMPRESA WHERE ID_EMPRESA = 1"_s)
                     ->ToResultString(),
            QString());
        // A new run asks again; giving up stops the operation.
        FNFe = std::make_unique<TdmNFe>();
        FNFe->OnPedirPin = [&](const QString &aCertificado) {
            pedidos << aCertificado;
            return QString();
        };
        // An empty answer means the user gave up, and the error mentions the PIN.
        const QString desistiu = doErro();
        QVERIFY2(desistiu.startsWith(PREFIXO) && desistiu.contains(u"PIN"_s), qPrintable(desistiu));
        QCOMPARE(pedidos.size(), 3);
    }

    // The issuer that keeps its PIN (protected) in the row is never asked.
    void a3StoredPinIsNotAsked()
    {
        doPreparaToken();
        doAbre(tbFirebird);
        doDefine(u"TIPO_CERTIFICADO"_s, u"A3"_s);
        doDefine(u"CERTIFICADO"_s, QVariant());
        doDefine(u"CERTIFICADO_NUMERO"_s, FA3.numeroSerieHex);
        // The PIN is stored protected in the row, the way the A1 password is; the callback only
        // counts calls, and none may happen.
        doDefine(u"CERTIFICADO_SENHA"_s,
            THelperSegredoBanco::doProtege(u"CERTIFICADO_SENHA", QString::fromLatin1(FPinA3), dmDados->fConexao));
        int pedidos = 0;
        FNFe->OnPedirPin = [&](const QString &) {
            ++pedidos;
            return QString();
        };
        FNFe->doConfiguraNFe();
        QCOMPARE(FNFe->FiscalNFe.Certificados.Certificado()->NumeroSerie(), FA3.numeroSerieHex);
        QCOMPARE(pedidos, 0);
    }

    // ---- DANFE ----

    void danfeOrientation_data()
    {
        // Only an upper-case P gives landscape.
        doLinhas(
            [] {
                QTest::addColumn<QVariant>("orientacao");
                QTest::addColumn<bool>("paisagem");
            },
            { { u"P"_s, [](QTestData &l) { l << QVariant(u"P"_s) << true; } },
                { u"R"_s, [](QTestData &l) { l << QVariant(u"R"_s) << false; } },
                { u"vazio"_s, [](QTestData &l) { l << QVariant(u""_s) << false; } },
                { u"p minusculo"_s, [](QTestData &l) { l << QVariant(u"p"_s) << false; } } });
    }
    void danfeOrientation()
    {
        QFETCH(int, tipo);
        QFETCH(QVariant, orientacao);
        QFETCH(bool, paisagem);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        doDefine(u"DANFE_ORIENTACAO"_s, orientacao);
        // The footer payment flag follows the same boolean as the orientation, so the payment
        // checks below use paisagem too.
        doDefine(u"EXIBE_FORMA_PAGAMENTO_RODAPE"_s, paisagem ? 1 : 0);
        QCOMPARE(FNFe->ConfiguracoesNFe.Danfe.Opcoes.margemSuperior, 8.0); // design-time
        FNFe->doConfiguraNFe();
        const TConfiguracaoDanfeNFe &d = FNFe->ConfiguracoesNFe.Danfe;
        QCOMPARE(d.TipoDANFE, paisagem ? TTipoDANFE::tiPaisagem : TTipoDANFE::tiRetrato);
        QCOMPARE(d.Opcoes.paisagem, paisagem);
        QCOMPARE(QFileInfo(d.ArquivoLayout).fileName(), paisagem ? u"DANFePaisagem.fr3"_s : u"DANFeRetrato.fr3"_s);
        // The layout comes from DOCUMENTOS/REPORT in the installation folder.
        QCOMPARE(d.ArquivoLayout,
            THelperPastas::Caminho(u"DOCUMENTOS/REPORT"_s) + u'/' + QFileInfo(d.ArquivoLayout).fileName());
        QCOMPARE(
            d.ExibeCampoDePagamento, paisagem ? TExibeCampoPagamento::eipAdicionais : TExibeCampoPagamento::eipNunca);
        QCOMPARE(d.Opcoes.exibePagamento, paisagem);
        QCOMPARE(d.Opcoes.logo, u"/logos/empresa.png"_s);
        QCOMPARE(d.Opcoes.site, u"www.empresa.com.br"_s);
        // All four margins are zero after configuration, down from the 8 set at design time.
        QCOMPARE(
            d.Opcoes.margemSuperior + d.Opcoes.margemInferior + d.Opcoes.margemEsquerda + d.Opcoes.margemDireita, 0.0);
        QVERIFY(d.Opcoes.mostraSetup);
        QVERIFY(!d.Opcoes.cancelada);
        QVERIFY(d.Opcoes.marcaDagua.isEmpty());
        QCOMPARE(QDir(d.PathPDF), QDir(THelperPastas::Caminho(u"DOCUMENTOS/PDF"_s)));
        QCOMPARE(QFileInfo(d.ArquivoLayoutEvento).fileName(), u"EVENTOS.fr3"_s);
        QCOMPARE(QFileInfo(d.ArquivoLayoutInutilizacao).fileName(), u"INUTILIZACAO.fr3"_s);
    }

    // ---- Repetition, folders, failures ----

    void twiceInARowIsIdempotentAndReloads_data()
    {
        doLinhas([] {}, { { u"duas vezes"_s, [](QTestData &) {} } });
    }
    void twiceInARowIsIdempotentAndReloads()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        FNFe->doConfiguraNFe();
        const QStringList primeira = Retrato(*FNFe);
        QCOMPARE(FNFe->FiscalNFe.Certificados.Certificado()->NumeroSerie(), FA1.numeroSerieHex);
        QVERIFY(FNFe->FiscalNFe.Certificados.IsCarregado());
        FNFe->doConfiguraNFe();
        QCOMPARE(Retrato(*FNFe), primeira);
        // The second call leaves the certificate unloaded; the next Certificado call loads it
        // again.
        QVERIFY(!FNFe->FiscalNFe.Certificados.IsCarregado());
        // Nothing is cached: a change on the issuer screen counts at the next call.
        doDefine(u"CERTIFICADO"_s, FA1Arquivo.pfx);
        doDefine(u"UF"_s, u"PR"_s);
        FNFe->doConfiguraNFe();
        QCOMPARE(FNFe->FiscalNFe.Configuracoes.UF, u"PR"_s);
        QCOMPARE(FNFe->FiscalNFe.Certificados.Certificado()->NumeroSerie(), FA1Arquivo.numeroSerieHex);
    }

    void foldersCreatedAndRecreated()
    {
        doAbre(tbFirebird);
        FNFe->doConfiguraNFe();
        for (const QString &p : { u"DOCUMENTOS/PDF"_s, u"DOCUMENTOS/ARQUIVOS"_s, u"DOCUMENTOS/TMP"_s })
            QVERIFY2(QFileInfo(THelperPastas::Caminho(p)).isDir(), qPrintable(p));
        QCOMPARE(QDir(FNFe->FiscalNFe.Configuracoes.PathSalvar), QDir(THelperPastas::Caminho(u"DOCUMENTOS/TMP"_s)));
        QCOMPARE(QDir(FNFe->FiscalNFe.Configuracoes.PathInu), QDir(THelperPastas::Caminho(u"DOCUMENTOS/ARQUIVOS"_s)));
        QCOMPARE(
            QDir(FNFe->FiscalNFe.Configuracoes.PathEvento), QDir(THelperPastas::Caminho(u"DOCUMENTOS/ARQUIVOS"_s)));
        QVERIFY(FNFe->FiscalNFe.Configuracoes.Salvar);
        QVERIFY(FNFe->FiscalNFe.Configuracoes.SalvarArquivos);
        QVERIFY(FNFe->FiscalNFe.Configuracoes.SalvarEvento);
        // Deleting one folder and configuring again brings it back.
        QVERIFY(QDir(THelperPastas::Caminho(u"DOCUMENTOS/PDF"_s)).removeRecursively());
        FNFe->doConfiguraNFe();
        QVERIFY(QFileInfo(THelperPastas::Caminho(u"DOCUMENTOS/PDF"_s)).isDir());
    }

    void failuresCarryThePrefix_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("trecho");
        QTest::newRow("emissor inexistente") << u"emissor"_s << u"Emissor não encontrado"_s;
        QTest::newRow("pasta impossivel") << u"pasta"_s << u"Não foi possível criar a pasta"_s;
        QTest::newRow("versao invalida") << u"versao"_s << u"VERSAO_NFE"_s;
        QTest::newRow("ssltype invalido") << u"ssltype"_s << u"SSLTYPE"_s;
    }
    void failuresCarryThePrefix()
    {
        QFETCH(QString, caso);
        QFETCH(QString, trecho);
        doAbre(tbFirebird);
        if (caso == u"emissor"_s)
            dmDados->fIdEmpresaEmissora = 99;
        else if (caso == u"pasta"_s) {
            // Opening for writing creates a file named DOCUMENTOS, which stops the folders below
            // it from being made.
            QFile bloqueio(THelperPastas::Caminho(u"DOCUMENTOS"_s));
            QVERIFY(bloqueio.open(QIODevice::WriteOnly));
        } else if (caso == u"versao"_s)
            doDefine(u"VERSAO_NFE"_s, 4);
        else
            doDefine(u"SSLTYPE"_s, 8);
        const QString erro = doErro();
        QVERIFY2(erro.startsWith(PREFIXO), qPrintable(erro));
        QVERIFY2(erro.contains(trecho), qPrintable(erro));
    }

    // ---- Authorities ----

    void icpBrasilRootsAreCarried()
    {
        // The three signature roots, compared sorted so their order does not count.
        const QList<QSslCertificate> assinatura
            = QSslCertificate::fromData(TIcpBrasil::RaizesAssinaturaPem(), QSsl::Pem);
        QStringList impressoes;
        for (const QSslCertificate &c : assinatura)
            impressoes << sha256(c);
        impressoes.sort();
        QStringList esperadas { RAIZ_V5, RAIZ_V10, RAIZ_V12 };
        esperadas.sort();
        QCOMPARE(impressoes, esperadas);

        // For TLS: root v10 and the SSL authorities under it, each issued by v10.
        const QList<QSslCertificate> tls = QSslCertificate::fromData(TIcpBrasil::AutoridadesTlsPem(), QSsl::Pem);
        // Nine certificates, the first being root v10; each one, the root included, names the
        // first's subject as issuer.
        QCOMPARE(tls.size(), 9);
        QCOMPARE(sha256(tls.first()), RAIZ_V10);
        for (const QSslCertificate &c : tls)
            QCOMPARE(c.issuerDisplayName(), tls.first().subjectDisplayName());
    }

    void sefazAuthorities()
    {
        doAbre(tbFirebird);
        FNFe->doConfiguraNFe();
        const QList<QSslCertificate> semExtra = FNFe->FiscalNFe.Configuracoes.Autoridades;
        // Without the INI setting only the nine TLS authorities are added, with the system store
        // also in use.
        QCOMPARE(semExtra.size(), 9);
        QVERIFY(FNFe->FiscalNFe.Configuracoes.UsarRepositorioSistema);
        const QSslCertificate ca = QSslCertificate::fromData(FCa->CaPem(), QSsl::Pem).first();
        // FCa is not among them, so the fake server would not be trusted yet.
        QVERIFY(!semExtra.contains(ca));
        // Trusted for these calls only, not for the whole program.
        QVERIFY(!QSslConfiguration::defaultConfiguration().caCertificates().contains(semExtra.first()));

        // Adding FCa's file through the INI setting makes ten.
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL, FCa->CaminhoCaPem());
        FNFe->doConfiguraNFe();
        QCOMPARE(FNFe->FiscalNFe.Configuracoes.Autoridades.size(), 10);
        QVERIFY(FNFe->FiscalNFe.Configuracoes.Autoridades.contains(ca));

        // A relative name is taken in the installation folder.
        QVERIFY(QFile::copy(FCa->CaminhoCaPem(), THelperPastas::Caminho(u"ca-teste.pem"_s)));
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL, u"ca-teste.pem"_s);
        // AutoridadesSefaz reads the setting directly, with no module call.
        QVERIFY(TdmNFe::AutoridadesSefaz().contains(ca));
    }

    void sefazAuthoritiesBadFile_data()
    {
        QTest::addColumn<QString>("conteudo"); // empty: no file
        QTest::newRow("arquivo inexistente") << QString();
        QTest::newRow("sem certificados") << u"isto não é um certificado"_s;
    }
    void sefazAuthoritiesBadFile()
    {
        QFETCH(QString, conteudo);
        doAbre(tbFirebird);
        // A path in the installation folder; the file is written only when the row has content.
        const QString caminho = THelperPastas::Caminho(u"extra.pem"_s);
        if (!conteudo.isEmpty()) {
            QFile f(caminho);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(conteudo.toUtf8());
        }
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL, caminho);
        const QString erro = doErro();
        QVERIFY2(erro.startsWith(PREFIXO), qPrintable(erro));
        // The error names the setting and the path with the platform's separators.
        QVERIFY2(erro.contains(u"SEFAZ_CA_ADICIONAL"_s) && erro.contains(QDir::toNativeSeparators(caminho)),
            qPrintable(erro));
    }

    // The chain line of quillon-nfe verificar takes the roots in memory besides the system's.
    void chainCheckTakesCarriedRoots()
    {
        // With only the system store the test certificate is untrusted.
        const TResultadoCadeia sem = TAssinaturaXml::doVerificarCadeia(FA1.certificadoDer);
        QVERIFY(!sem.Confiavel);
        // The carried roots alone are not enough, since FA1 was issued by FCa.
        const TResultadoCadeia icp = TAssinaturaXml::doVerificarCadeia(
            FA1.certificadoDer, {}, QDateTime::currentDateTimeUtc(), TIcpBrasil::RaizesAssinaturaPem());
        QVERIFY(!icp.Confiavel);
        // Appending FCa's PEM to the carried roots completes the chain.
        const TResultadoCadeia com = TAssinaturaXml::doVerificarCadeia(
            FA1.certificadoDer, {}, QDateTime::currentDateTimeUtc(), TIcpBrasil::RaizesAssinaturaPem() + FCa->CaPem());
        QVERIFY2(com.Confiavel, qPrintable(com.Mensagem));
    }

    void installationGetsTheCertificates()
    {
        // The carried files are registered before the installation copies them.
        TIcpBrasil::doRegistrarRecursos();
        const QString pasta = FPasta.filePath(u"nova-instalacao"_s);
        const QStringList feito = TServiceInstalacao::doCriarInstalacao(pasta);
        QVERIFY2(feito.join(u'\n').contains(u"Certificados ICP-Brasil copiados: 11 arquivos"_s),
            qPrintable(feito.join(u'\n')));
        const QDir icp(QDir(pasta).filePath(TIcpBrasil::PastaInstalacao()));
        // The copied PEM files, sorted by name, equal the list TIcpBrasil::Arquivos gives.
        QCOMPARE(icp.entryList({ u"*.pem"_s }, QDir::Files, QDir::Name), TIcpBrasil::Arquivos());
        QFile v10(icp.filePath(u"icp-brasil-raiz-v10.pem"_s));
        QVERIFY(v10.open(QIODevice::ReadOnly));
        QCOMPARE(sha256(QSslCertificate(v10.readAll(), QSsl::Pem)), RAIZ_V10);
    }

    // ---- The configured engine really talks ----

    void statusCallThroughConfiguredEngine_data()
    {
        doLinhas([] {}, { { u"status"_s, [](QTestData &) {} } });
    }
    void statusCallThroughConfiguredEngine()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doAbre(tipo);
        // The service table is written into the installation folder from the fake server's
        // homologation table, so the engine's addresses point at it.
        QFile tabela(THelperPastas::Caminho(u"FiscalNFeServicos.ini"_s));
        QVERIFY(tabela.open(QIODevice::WriteOnly));
        tabela.write(FFake.TextoTabelaHomologacao().toUtf8());
        tabela.close();
        // RS is chosen, and the request path must then start with /rs/.
        doDefine(u"UF"_s, u"RS"_s);
        doDefine(u"TIMEOUT"_s, 8000);

        // Without the stand-in's authority the server is not trusted.
        FNFe->doConfiguraNFe();
        FFake.doLimparHistorico();
        // Only the nine carried authorities and the system store are trusted, and neither holds
        // FCa, so the call throws.
        QVERIFY_THROWS_EXCEPTION(EQuillon, FNFe->FiscalNFe.StatusServicoExecutar());

        // With FCa added through the INI setting the same call succeeds.
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL, FCa->CaminhoCaPem());
        FNFe->doConfiguraNFe();
        FFake.doLimparHistorico();
        QVERIFY(FNFe->FiscalNFe.StatusServicoExecutar());
        QCOMPARE(FNFe->FiscalNFe.StatusServico.cStat, 107);
        QCOMPARE(FNFe->FiscalNFe.StatusServico.tpAmb, 2);
        QCOMPARE(FNFe->FiscalNFe.StatusServico.cUF, 43);
        // Exactly one status call reached the fake server after its history was cleared.
        QCOMPARE(FFake.Chamadas(TFakeSefaz::TServico::Status), 1);
        // The call went to the issuer's state's authoriser.
        const QString caminho = FFake.Requisicoes().last().caminho;
        QVERIFY2(caminho.startsWith(u"/rs/"_s), qPrintable(caminho));
        // The messages were kept where the configuration says.
        const QStringList salvos
            = QDir(THelperPastas::Caminho(u"DOCUMENTOS/TMP"_s)).entryList({ u"*-sta.xml"_s }, QDir::Files);
        // PathSalvar points at DOCUMENTOS/TMP, as foldersCreatedAndRecreated checks, and at least
        // two status files land there.
        QVERIFY2(salvos.size() >= 2, qPrintable(salvos.join(u' ')));
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstConfiguracao)
#include "tst_configuracao.moc"
