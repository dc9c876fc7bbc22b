// The certificate operations of the issuer screens and the installed list, on real sources made for
// the test: a SoftHSM token registered with p11-kit and an NSS database in the user's folder, both in a
// temporary home so that nothing of the real user is read or touched.
#include "Assinatura.Xml.h"
#include "ClientDataSet.h"
#include "DBGrid.h"
#include "Formulario.CertificadoDigital.h"
#include "Quillon.Erro.h"
#include "Service.Certificado.h"
#include "Teste.Certificados.h"
#include "Teste.Documentos.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <functional>

using namespace QuillonTeste;
using namespace Qt::Literals::StringLiterals;

namespace {
// Runs f and returns the message of the EQuillon it throws, or an empty string if it returns
// normally. Exceptions of any other type pass through. The callers treat an empty result as
// success and otherwise look for a fragment of the message.
QString erroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EQuillon &e) {
        return e.mensagem();
    }
    return {};
}

// Runs an external tool and reports success only when it finishes within 120000 ms (two minutes),
// exits normally and returns code 0. A program that cannot be started also gives false. aSaida
// must not be null; it is written even on failure, so the QVERIFY2 calls can show what the tool
// printed.
bool roda(const QString &aPrograma, const QStringList &aArgs, QString *aSaida)
{
    QProcess p;
    // Merging the channels makes the tool's error text land in aSaida together with its normal
    // output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(aPrograma, aArgs);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *aSaida = QString::fromUtf8(p.readAll());
    return ok;
}

// Sorting makes the comparison ignore the order of the listing. Duplicates are kept, so a
// certificate listed twice makes the comparison in listsCertificatesWithCnpjFromTokenAndNss fail.
QStringList series(const QList<TInfoCertificado> &aLista)
{
    QStringList r;
    for (const TInfoCertificado &i : aLista)
        r.append(i.NumeroSerie);
    r.sort();
    return r;
}
} // namespace

// initTestCase sets up the certificates and both sources once. Every later slot reads the members
// it leaves behind without changing them.
class TstCertificados : public QObject
{
    Q_OBJECT

    QTemporaryDir pasta;
    // The test authority that issues every certificate below; its files live under pasta.
    std::unique_ptr<TAutoridadeTeste> ac;
    // The first four go into the SoftHSM token under the ids a1 to a4. nss and semCnpjNss are
    // imported into the NSS database.
    TCertificadoTeste valido, vencido, venceHoje, semCnpjToken, nss, semCnpjNss;
    // User PIN of the token. It is given when the token is initialised and whenever a test opens a
    // key on it.
    const QByteArray pin = "246810";
    const QByteArray senhaNss = "senha-nss-1";
    // Set by initTestCase to the first known path that exists. Left empty, the whole class is
    // skipped.
    QString moduloSoftHsm;

    // Imports the private key and then the DER certificate under the same id and label, which is
    // how the two objects are paired inside the token. The token labelled "QUILLON A3" must
    // already be initialised. Afterwards the PEM key is deleted, so the token is the only place
    // that holds it.
    void gravaToken(const TCertificadoTeste &aCert, const QString &aId)
    {
        QString saida;
        const QString spin = QString::fromLatin1(pin);
        QVERIFY2(roda(u"softhsm2-util"_s,
                     { u"--import"_s, aCert.caminhoChavePem, u"--token"_s, u"QUILLON A3"_s, u"--label"_s, aId,
                         u"--id"_s, aId, u"--pin"_s, spin },
                     &saida),
            qPrintable(saida));
        // pkcs11-tool reads the certificate to write from a file, so the DER bytes are saved under
        // pasta first.
        const QString der = pasta.filePath(aId + u".der"_s);
        QFile f(der);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(aCert.certificadoDer);
        f.close();
        QVERIFY2(roda(u"pkcs11-tool"_s,
                     { u"--module"_s, moduloSoftHsm, u"--token-label"_s, u"QUILLON A3"_s, u"--login"_s, u"--pin"_s,
                         spin, u"--write-object"_s, der, u"--type"_s, u"cert"_s, u"--id"_s, aId, u"--label"_s, aId },
                     &saida),
            qPrintable(saida));
        QFile::remove(aCert.caminhoChavePem);
    }

private Q_SLOTS:
    // The order matters. First the tools are found or the class is skipped. Then HOME,
    // XDG_CONFIG_HOME and SOFTHSM2_CONF are pointed into pasta before any tool or library reads
    // them. Then the certificates are issued, the token is initialised and filled, and finally the
    // NSS database is created and the two PFX files are imported.
    void initTestCase()
    {
        QVERIFY(pasta.isValid());
        // When both paths exist, the later one in the list wins.
        for (const QString &m :
            { u"/usr/lib/softhsm/libsofthsm2.so"_s, u"/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"_s })
            if (QFileInfo::exists(m))
                moduloSoftHsm = m;
        if (moduloSoftHsm.isEmpty() || QStandardPaths::findExecutable(u"pkcs11-tool"_s).isEmpty()
            || QStandardPaths::findExecutable(u"certutil"_s).isEmpty())
            QSKIP("SoftHSM, pkcs11-tool and certutil/pk12util are needed: scripts/install-deps.sh --tests");

        // A home of our own: p11-kit reads the user's module list under XDG_CONFIG_HOME and NSS's
        // database is looked for under HOME.
        const QString casa = pasta.filePath(u"casa"_s);
        QVERIFY(QDir().mkpath(casa + u"/.config/pkcs11/modules"_s));
        QVERIFY(QDir().mkpath(casa + u"/.pki/nssdb"_s));
        QVERIFY(QDir().mkpath(pasta.filePath(u"tokens"_s)));
        qputenv("HOME", QFile::encodeName(casa));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(casa + u"/.config"_s));
        // Cleared so the run does not depend on this variable having been set by whatever started
        // the tests.
        qunsetenv("QUILLON_PKCS11_MODULO");
        // A p11-kit module file holds a single "module: <path>" line. This one registers SoftHSM
        // for the user inside the temporary home.
        QFile modulo(casa + u"/.config/pkcs11/modules/quillon-teste.module"_s);
        QVERIFY(modulo.open(QIODevice::WriteOnly));
        modulo.write("module: " + QFile::encodeName(moduloSoftHsm) + "\n");
        modulo.close();
        // The SoftHSM configuration puts the token directory inside pasta with the file object
        // store. SOFTHSM2_CONF points at it, so the token is created there and goes away with the
        // folder.
        QFile conf(pasta.filePath(u"softhsm2.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("directories.tokendir = " + QFile::encodeName(pasta.filePath(u"tokens"_s))
            + "\nobjectstore.backend = file\nlog.level = ERROR\n");
        conf.close();
        qputenv("SOFTHSM2_CONF", QFile::encodeName(conf.fileName()));

        ac = std::make_unique<TAutoridadeTeste>(pasta.path());
        // The default data gives the CNPJ 11222333000181, which testLoadsFromEverySource expects
        // for the token and both A1 cases.
        valido = ac->doEmitirA1({}, u"valido"_s);
        TDadosCertificadoTeste d;
        d.razaoSocial = u"EMPRESA VENCIDA LTDA"_s;
        d.cnpj = u"33000167000101"_s;
        // d is reused below: venceHoje keeps diasInicio -400 and changes only its name, CNPJ and
        // diasValidade.
        d.diasInicio = -400;
        d.diasValidade = -30;
        vencido = ac->doEmitirA1(d, u"vencido"_s);
        d.razaoSocial = u"EMPRESA VENCE HOJE LTDA"_s;
        d.cnpj = u"60746948000112"_s;
        // With diasValidade 0, the screen shows today's date as the expiry, which
        // screenListsColoursAndReturnsTheChosenSerial checks.
        d.diasValidade = 0;
        venceHoje = ac->doEmitirA1(d, u"hoje"_s);
        TDadosCertificadoTeste pessoa;
        // Without a CNPJ in the SAN, the installed list must leave these certificates out: only
        // four serials are expected from the six imported.
        pessoa.cnpjNoSan = false;
        pessoa.nomeComum = u"FULANO DE TAL"_s;
        semCnpjToken = ac->doEmitirA1(pessoa, u"pessoa"_s);
        // Reset so nss gets the default dates, not those left by venceHoje.
        d = {};
        d.razaoSocial = u"COMERCIO NO NAVEGADOR LTDA"_s;
        d.cnpj = u"45997418000153"_s;
        nss = ac->doEmitirA1(d, u"nss"_s);
        pessoa.nomeComum = u"BELTRANO DA SILVA"_s;
        semCnpjNss = ac->doEmitirA1(pessoa, u"pessoanss"_s);

        QString saida;
        // Must run before gravaToken: it creates the "QUILLON A3" token in a free slot, with the
        // user PIN and a security-officer PIN.
        QVERIFY2(roda(u"softhsm2-util"_s,
                     { u"--init-token"_s, u"--free"_s, u"--label"_s, u"QUILLON A3"_s, u"--pin"_s,
                         QString::fromLatin1(pin), u"--so-pin"_s, u"13579135"_s },
                     &saida),
            qPrintable(saida));
        gravaToken(valido, u"a1"_s);
        gravaToken(vencido, u"a2"_s);
        gravaToken(venceHoje, u"a3"_s);
        gravaToken(semCnpjToken, u"a4"_s);

        // The "sql:" prefix selects the SQLite form of the NSS database, at the .pki/nssdb path
        // that NSS looks for under HOME.
        const QString banco = u"sql:"_s + casa + u"/.pki/nssdb"_s;
        // certutil and pk12util take their passwords from files, so each password is written to
        // one.
        const QString arquivoSenha = ac->doGravarSenha(senhaNss, u"senha-nss"_s);
        QVERIFY2(roda(u"certutil"_s, { u"-N"_s, u"-d"_s, banco, u"-f"_s, arquivoSenha }, &saida), qPrintable(saida));
        for (const TCertificadoTeste *c : { &nss, &semCnpjNss }) {
            const QString senhaPfx = ac->doGravarSenha(c->senha, u"senha-pfx"_s);
            // -k gives the database password file and -w the PFX password file for each import.
            QVERIFY2(roda(u"pk12util"_s,
                         { u"-i"_s, c->caminhoPfx, u"-d"_s, banco, u"-k"_s, arquivoSenha, u"-w"_s, senhaPfx }, &saida),
                qPrintable(saida));
        }
    }

    void readsTheSerialNumberOfAnA1()
    {
        // The serial read from the PFX bytes must equal the hex serial the authority recorded.
        QCOMPARE(TServiceCertificado::doLerNumeroSerieA1(valido.pfx, valido.senha), valido.numeroSerieHex);
        const QString erro = erroDe([&] { TServiceCertificado::doLerNumeroSerieA1(valido.pfx, "errada"); });
        QVERIFY2(erro.contains(u"Senha do certificado digital inválida"_s), qPrintable(erro));
    }

    // Each row gives a type, a serial or path, a password, whether valido's PFX bytes are passed,
    // and a fragment of the expected error. Taken together the rows fix the order of the checks.
    // For example, "sem senha" lacks both the type and the password yet expects the password
    // message, so the password is checked before the type.
    void testRefusesInItsOrder_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("numero");
        QTest::addColumn<QByteArray>("senha");
        QTest::addColumn<bool>("comPfx");
        QTest::addColumn<QString>("erro");
        const QString caminho = u"Informe o CAMINHO ou NÚMERO do certificado !"_s;
        const QString senha = u"Informe o SENHA do certificado !"_s;
        const QString tipo = u"Informe o Tipo do Certificado Digital !"_s;
        QTest::newRow("nada informado") << QString() << QString() << QByteArray() << false << caminho;
        // A serial made of blanks counts as missing even when PFX bytes are passed.
        QTest::newRow("pfx sem numero") << u"A1"_s << u"  "_s << QByteArray("x") << true << caminho;
        QTest::newRow("sem senha") << QString() << u"ABC"_s << QByteArray() << false << senha;
        QTest::newRow("sem tipo") << QString() << u"ABC"_s << QByteArray("x") << false << tipo;
        // An unknown type such as "A2" gets the same message as no type at all.
        QTest::newRow("tipo desconhecido") << u"A2"_s << u"ABC"_s << QByteArray("x") << false << tipo;
        QTest::newRow("a1 senha errada") << u"A1"_s << u"ABC"_s << QByteArray("errada") << true
                                         << u"Senha do certificado digital inválida"_s;
        QTest::newRow("a1 arquivo inexistente") << u"A1"_s << u"/nao/existe.pfx"_s << QByteArray("x") << false
                                                << u"Arquivo do certificado digital não encontrado"_s;
        QTest::newRow("a3 serie desconhecida")
            << u"A3"_s << u"DEADBEEF"_s << QByteArray("246810") << false << u"não encontrado"_s;
        // "@valido" and "@nss" are replaced in the test body by the real serials. The PIN is wrong
        // for the token in one case and for the NSS database in the other, and both report a
        // fragment containing "PIN".
        QTest::newRow("a3 pin errado no token") << u"A3"_s << u"@valido"_s << QByteArray("000000") << false << u"PIN"_s;
        QTest::newRow("a3 senha errada no nss") << u"A3"_s << u"@nss"_s << QByteArray("000000") << false << u"PIN"_s;
    }
    void testRefusesInItsOrder()
    {
        QFETCH(QString, tipo);
        QFETCH(QString, numero);
        QFETCH(QByteArray, senha);
        QFETCH(bool, comPfx);
        QFETCH(QString, erro);
        if (numero == u"@valido"_s)
            numero = valido.numeroSerieHex;
        else if (numero == u"@nss"_s)
            numero = nss.numeroSerieHex;
        const QString obtido
            = erroDe([&] { TServiceCertificado::doTestar(tipo, numero, senha, comPfx ? valido.pfx : QByteArray()); });
        QVERIFY2(obtido.contains(erro), qPrintable(obtido));
    }

    // Four ways to load: A1 from the PFX bytes, A1 from the PFX path, A3 from the token by serial,
    // and A3 from the NSS database by serial.
    void testLoadsFromEverySource_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("cnpj");
        QTest::newRow("a1 dados pfx") << u"A1"_s << u"dados"_s << u"11222333000181"_s;
        QTest::newRow("a1 arquivo pfx") << u"A1"_s << u"arquivo"_s << u"11222333000181"_s;
        QTest::newRow("a3 token") << u"A3"_s << u"token"_s << u"11222333000181"_s;
        QTest::newRow("a3 nss") << u"A3"_s << u"nss"_s << u"45997418000153"_s;
    }
    void testLoadsFromEverySource()
    {
        QFETCH(QString, tipo);
        QFETCH(QString, caso);
        QFETCH(QString, cnpj);
        TInfoCertificado info;
        const QString erro = erroDe([&] {
            if (caso == u"dados"_s)
                info = TServiceCertificado::doTestar(tipo, valido.numeroSerieHex, valido.senha, valido.pfx);
            else if (caso == u"arquivo"_s)
                info = TServiceCertificado::doTestar(tipo, valido.caminhoPfx, valido.senha, {});
            else if (caso == u"token"_s)
                info = TServiceCertificado::doTestar(tipo, valido.numeroSerieHex.toLower(), pin, {});
            else
                info = TServiceCertificado::doTestar(tipo, nss.numeroSerieHex, senhaNss, {});
        });
        // Every case must load without an error and return the CNPJ and serial of the certificate
        // that backs it.
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        QCOMPARE(info.CNPJ, cnpj);
        QCOMPARE(info.NumeroSerie, caso == u"nss"_s ? nss.numeroSerieHex : valido.numeroSerieHex);
    }

    void informationTextInItsOrderWithBrasiliaDate_data()
    {
        QTest::addColumn<QDateTime>("vencimento");
        QTest::addColumn<QString>("dia");
        // Brasília is three hours behind UTC: the early hours of a UTC day are still the day before.
        QTest::newRow("antes das 3h UTC") << QDateTime(QDate(2027, 1, 1), QTime(2, 59), Qt::UTC) << u"31/12/2026"_s;
        QTest::newRow("a partir das 3h UTC") << QDateTime(QDate(2027, 1, 1), QTime(3, 0), Qt::UTC) << u"01/01/2027"_s;
        QTest::newRow("fim do dia UTC") << QDateTime(QDate(2027, 3, 10), QTime(23, 59), Qt::UTC) << u"10/03/2027"_s;
    }
    void informationTextInItsOrderWithBrasiliaDate()
    {
        QFETCH(QDateTime, vencimento);
        QFETCH(QString, dia);
        TInfoCertificado info;
        info.RazaoSocial = u"EMPRESA TESTE LTDA"_s;
        info.CNPJ = u"11222333000181"_s;
        info.Vencimento = vencimento;
        info.NumeroSerie = u"0A1B2C"_s;
        info.Certificadora = u"AC QUILLON TESTE"_s;
        // Fields come in a fixed order and are separated by bare carriage returns, not CR-LF.
        QCOMPARE(TServiceCertificado::TextoInformacoes(info),
            u"Razão Social: EMPRESA TESTE LTDA\rCNPJ: 11222333000181\rValidade: "_s + dia
                + u"\rNº de Série: 0A1B2C\rCertificadora: AC QUILLON TESTE"_s);
    }

    void listsCertificatesWithCnpjFromTokenAndNss()
    {
        // The expired certificate and the one that expires today are listed; only the two without
        // a CNPJ are absent.
        const QList<TInfoCertificado> lista = TServiceCertificado::doListarInstalados();
        QStringList esperadas
            = { valido.numeroSerieHex, vencido.numeroSerieHex, venceHoje.numeroSerieHex, nss.numeroSerieHex };
        esperadas.sort();
        // Once each, though SoftHSM may be registered both system-wide and for the user.
        QCOMPARE(series(lista), esperadas);
        for (const TInfoCertificado &i : lista)
            if (i.NumeroSerie == nss.numeroSerieHex)
                QCOMPARE(i.RazaoSocial, u"COMERCIO NO NAVEGADOR LTDA"_s);
    }

    // The token appears again after NSS so the token is shown to still sign after the NSS source
    // has been used.
    void signsBySerialNumberFromBothSources_data()
    {
        QTest::addColumn<QString>("fonte");
        QTest::newRow("token") << u"token"_s;
        QTest::newRow("nss") << u"nss"_s;
        QTest::newRow("token de novo") << u"token"_s;
    }
    void signsBySerialNumberFromBothSources()
    {
        QFETCH(QString, fonte);
        const TCertificadoTeste &c = fonte == u"nss"_s ? nss : valido;
        TConfigCertificado config;
        config.NumeroSerie(c.numeroSerieHex).Senha(fonte == u"nss"_s ? senhaNss : pin);
        std::shared_ptr<TCertificado> cert;
        const QString erro = erroDe([&] { cert = config.Certificado(); });
        QVERIFY2(cert, qPrintable(erro));
        // Type A3 and an empty private-key PEM show that the key stayed in its source and was not
        // exported.
        QCOMPARE(cert->Tipo(), TTipoCertificado::A3);
        QVERIFY(cert->ChavePrivadaPEM().isEmpty());
        // The document is built for the certificate's own CNPJ before it is signed over infInut
        // and verified.
        const QByteArray documento = doInutilizacaoExemplo(cert->CNPJ());
        const QByteArray assinado = TAssinaturaXml::doAssinar(documento, u"infInut"_s, *cert);
        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(assinado);
        QVERIFY2(r.IsValida(), qPrintable(r.Erro));
        QCOMPARE(r.Certificado.NumeroSerie, c.numeroSerieHex);
        // RSA PKCS#1 v1.5 is deterministic: the same bytes as the PFX's key means the source's key signed.
        QCOMPARE(
            TAssinaturaXml::doAssinar(documento, u"infInut"_s, *TCertificado::doCarregarPFX(c.pfx, c.senha)), assinado);
    }

    // Both keys are loaded first, and then each signs twice, alternating token, NSS, token, NSS.
    void keysOfBothSourcesSignSideBySide()
    {
        // Each key keeps its own module and session: loading one source's key leaves the other's working.
        TConfigCertificado noToken, noNss;
        noToken.NumeroSerie(valido.numeroSerieHex).Senha(pin);
        noNss.NumeroSerie(nss.numeroSerieHex).Senha(senhaNss);
        std::shared_ptr<TCertificado> token, navegador;
        QString erro = erroDe([&] { token = noToken.Certificado(); });
        QVERIFY2(token, qPrintable(erro));
        erro = erroDe([&] { navegador = noNss.Certificado(); });
        QVERIFY2(navegador, qPrintable(erro));
        for (const auto &[cert, c] : { std::pair { token, &valido }, std::pair { navegador, &nss },
                 std::pair { token, &valido }, std::pair { navegador, &nss } }) {
            const QByteArray documento = doInutilizacaoExemplo(cert->CNPJ());
            const QByteArray assinado = TAssinaturaXml::doAssinar(documento, u"infInut"_s, *cert);
            const TResultadoVerificacao r = TAssinaturaXml::doVerificar(assinado);
            QVERIFY2(r.IsValida(), qPrintable(r.Erro));
            QCOMPARE(r.Certificado.NumeroSerie, c->numeroSerieHex);
            QCOMPARE(TAssinaturaXml::doAssinar(documento, u"infInut"_s, *TCertificado::doCarregarPFX(c->pfx, c->senha)),
                assinado);
        }
    }

    void screenListsColoursAndReturnsTheChosenSerial()
    {
        TfrmCertificadoDigital tela;
        tela.resize(900, 320);
        TClientDataSet &cds = tela.Certificados();
        // The same four certificates that listsCertificatesWithCnpjFromTokenAndNss expects.
        QCOMPARE(cds.RecordCount(), 4);
        QCOMPARE(tela.windowTitle(), u"CERTIFICADOS DIGITAIS INSTALADOS"_s);

        TDBGrid *g = tela.Grade();
        QCOMPARE(g->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(g->selectionBehavior(), QAbstractItemView::SelectRows);
        QStringList titulos;
        for (int i = 0; i < g->ColumnCount(); ++i)
            titulos << g->Column(i).Caption;
        QCOMPARE(titulos,
            QStringList({ u"Nº DE SÉRIE"_s, u"RAZÃO SOCIAL"_s, u"CNPJ"_s, u"VALIDADE"_s, u"CERTIFICADORA"_s }));

        // The rows are found by serial because the listing order is not fixed; -1 means not found.
        int linhaVencido = -1, linhaHoje = -1, linhaValido = -1;
        for (int i = 0; i < cds.RecordCount(); ++i) {
            const QString serie = cds.RecordValue(i, cds.FieldByName(u"SERIE"_s).Index()).toString();
            if (serie == vencido.numeroSerieHex)
                linhaVencido = i;
            else if (serie == venceHoje.numeroSerieHex)
                linhaHoje = i;
            else if (serie == valido.numeroSerieHex)
                linhaValido = i;
        }
        QVERIFY(linhaVencido >= 0 && linhaHoje >= 0 && linhaValido >= 0);
        // The VENCIMENTO column holds the date as dd/MM/yyyy text, and for venceHoje it equals
        // today as ValidadeCertificado reports it.
        QCOMPARE(cds.RecordValue(linhaHoje, cds.FieldByName(u"VENCIMENTO"_s).Index()).toString(),
            ValidadeCertificado::doHoje().toString(u"dd/MM/yyyy"_s));
        // Calls the grid's row-style hook directly and returns the background it sets for that
        // row.
        const auto fundo = [&](int aLinha) {
            TCellStyle e;
            g->OnRowStyle(aLinha, e);
            return e.Background;
        };
        QCOMPARE(fundo(linhaVencido), QColor(u"#FF8282"_s));
        QCOMPARE(fundo(linhaHoje), QColor(u"#808000"_s));
        // A valid certificate gets no background colour at all, so the QColor stays invalid.
        QVERIFY(!fundo(linhaValido).isValid());

        tela.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tela));
        // With QUILLON_TELA_CERTIFICADOS set to a file path, a picture of the screen is saved
        // there.
        const QString arquivo = qEnvironmentVariable("QUILLON_TELA_CERTIFICADOS");
        if (!arquivo.isEmpty())
            tela.grab().save(arquivo);
        // A click selects the expired row and a double click on it accepts the dialog. The chosen
        // serial is the expired certificate's, so an expired certificate can still be picked.
        const QModelIndex indice = g->model()->index(linhaVencido, 1);
        const QPoint ponto = g->visualRect(indice).center();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, ponto);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, ponto);
        QCOMPARE(tela.result(), int(QDialog::Accepted));
        QCOMPARE(tela.SerieEscolhida(), vencido.numeroSerieHex);
    }
};

// QTEST_MAIN creates the QApplication that the widgets need before the slots run.
QTEST_MAIN(TstCertificados)
#include "tst_certificados.moc"
