/*
 * Tests the system helpers: version text and the build marker read from executables, truncation
 * and rounding of values, and document-number cleaning, masking and CNPJ check digits. It also
 * tests a sleep that keeps processing events and the network checks. The network tests run against
 * loopback only: a plain QTcpServer stands in for the reachability address, and TServidorApi, a
 * minimal HTTPS server with a test certificate, plays the API. The server's counters show whether
 * and how it was called. init points the installation folder at one temporary directory and
 * deletes String_Conexao.ini there, so settings written by one test never reach the next.
 */
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Helper.System.h"
#include "Quillon.Erro.h"
#include "Teste.Certificados.h"
#include "Versao.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// A minimal HTTPS server on loopback answering every request with one scripted response.
class TServidorApi : public QObject
{
public:
    // Serves with the given test certificate and key, does not ask clients for certificates, and
    // listens on a free loopback port chosen by the system. Each accepted socket records the
    // negotiated protocol. Data that arrived before readyRead was connected is handled at once,
    // since readyRead is emitted only for new data.
    TServidorApi(const QuillonTeste::TCertificadoTeste &aCertificado)
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(aCertificado.certificadoPem));
        conf.setPrivateKey(QSslKey(aCertificado.chavePem, QSsl::Rsa));
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_servidor.setSslConfiguration(conf);
        connect(&m_servidor, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (auto *s = qobject_cast<QSslSocket *>(m_servidor.nextPendingConnection())) {
                protocolo = s->sessionProtocol();
                connect(s, &QSslSocket::readyRead, this, [this, s] { atende(s); });
                if (s->bytesAvailable())
                    atende(s);
            }
        });
        QVERIFY(m_servidor.listen(QHostAddress::LocalHost, 0));
    }

    quint16 porta() const { return m_servidor.serverPort(); }

    // Set by the test before a request (status, corpo) and read after it (requisicoes,
    // ultimaLinha, protocolo).
    int status = 200;
    QByteArray corpo;
    int requisicoes = 0;
    QByteArray ultimaLinha;
    QSsl::SslProtocol protocolo = QSsl::UnknownProtocol;

private:
    // Gathers bytes per socket until the blank line that ends the headers, then counts the
    // request, keeps its first line and answers with the scripted status and body. Connection:
    // close and the disconnect give each request its own connection. A request body is never read.
    void atende(QSslSocket *s)
    {
        m_buffers[s] += s->readAll();
        if (!m_buffers[s].contains("\r\n\r\n"))
            return;
        ++requisicoes;
        ultimaLinha = m_buffers[s].left(m_buffers[s].indexOf("\r\n"));
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nContent-Length: "
            + QByteArray::number(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo);
        s->disconnectFromHost();
    }

    QSslServer m_servidor;
    QHash<QSslSocket *, QByteArray> m_buffers;
};

// Port 0 lets the system pick a free port. Closing the server at once leaves a port nobody listens
// on, so connections to it are refused.
quint16 doPortaFechada()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 porta = s.serverPort();
    s.close();
    return porta;
}

} // namespace

class TstSystem : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Removing the settings file resets every value an earlier test wrote through THelperIni.
    void init()
    {
        THelperPastas::doDefinePastaInstalacao(m_dir.path());
        QFile::remove(m_dir.filePath(u"String_Conexao.ini"_s));
    }

    // Numbers below 100 print whole, and larger ones keep only their first two digits: 123 gives
    // 12 and 65535 gives 65.
    void versionNumberRule_data()
    {
        QTest::addColumn<qint64>("numero");
        QTest::addColumn<QString>("texto");
        QTest::newRow("0") << qint64(0) << u"0"_s;
        QTest::newRow("3") << qint64(3) << u"3"_s;
        QTest::newRow("10") << qint64(10) << u"10"_s;
        QTest::newRow("99") << qint64(99) << u"99"_s;
        QTest::newRow("100") << qint64(100) << u"10"_s;
        QTest::newRow("123") << qint64(123) << u"12"_s;
        QTest::newRow("65535") << qint64(65535) << u"65"_s;
    }

    void versionNumberRule()
    {
        QFETCH(qint64, numero);
        QFETCH(QString, texto);
        QCOMPARE(THelperSystem::FormataNumeroVersao(numero), texto);
    }

    // The build info has four dot-separated parts, the first being the major version constant.
    // Reading the marker from this executable's own file must give the same text.
    void buildInfoOfTheRunningProgram()
    {
        const QString versao = THelperSystem::doGetBuildInfo();
        QCOMPARE(versao.split(u'.').size(), 4);
        QCOMPARE(versao.split(u'.').at(0), QString::number(QUILLON_VERSAO_MAJOR));
        // The marker in this very executable gives the same text, without running anything.
        QCOMPARE(THelperSystem::doGetBuildInfo(QCoreApplication::applicationFilePath()), versao);
    }

    void buildInfoOfAnotherFile_data()
    {
        // Built at run time so that this test's own executable does not carry these markers.
        const QByteArray m = QByteArray("QUILLON_") + QByteArray("VERSAO=");
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<QString>("versao");
        // The version text ends at the NUL that follows it.
        QTest::newRow("3.0.1.2") << (QByteArray("\x7f"
                                                "ELF...")
            + m + QByteArray("3.0.1.2\0rest", 12))
                                 << u"3.0.1.2"_s;
        QTest::newRow("3.0.10.2") << (m + "3.0.10.2") << u"3.0.10.2"_s;
        QTest::newRow("build 123") << ("xx" + m + "3.0.1.123\n") << u"3.0.1.12"_s;
        // The first marker is followed by NULs rather than a version, so the search must go on to
        // the next one.
        QTest::newRow("needle before marker") << (m + QByteArray(2, '\0') + m + "4.1.0.7") << u"4.1.0.7"_s;
    }

    void buildInfoOfAnotherFile()
    {
        QFETCH(QByteArray, conteudo);
        QFETCH(QString, versao);
        const QString caminho = m_dir.filePath(u"quillon-novo"_s);
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
        f.close();
        QCOMPARE(THelperSystem::doGetBuildInfo(caminho), versao);
    }

    // A marker followed by no version and a file that does not exist must both throw EQuillon.
    void buildInfoErrors()
    {
        const QString semMarca = m_dir.filePath(u"outro"_s);
        QFile f(semMarca);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("QUILLON_") + "VERSAO=x");
        f.close();
        QVERIFY_THROWS_EXCEPTION(EQuillon, THelperSystem::doGetBuildInfo(semMarca));
        QVERIFY_THROWS_EXCEPTION(EQuillon, THelperSystem::doGetBuildInfo(m_dir.filePath(u"nao-existe"_s)));
    }

    // Cuts to the given places and never rounds. The float-noise rows show the value goes through
    // its decimal text first: 1.15 * 100, stored just below 115 in binary, still gives 115 and not
    // 114.99.
    void truncatesThroughTheBrazilianText_data()
    {
        QTest::addColumn<int>("decimais");
        QTest::addColumn<double>("valor");
        QTest::addColumn<double>("esperado");
        QTest::newRow("10,129 -> 10,12") << 2 << 10.129 << 10.12;
        QTest::newRow("10,1 stays") << 2 << 10.1 << 10.1;
        QTest::newRow("whole number stays") << 2 << 10.0 << 10.0;
        QTest::newRow("never rounds up") << 2 << 2.679 << 2.67;
        QTest::newRow("1,005 -> 1") << 2 << 1.005 << 1.0;
        QTest::newRow("float noise 0,1+0,2") << 2 << (0.1 + 0.2) << 0.3;
        QTest::newRow("float noise 1,15*100") << 2 << (1.15 * 100) << 115.0;
        QTest::newRow("negative") << 2 << -10.129 << -10.12;
        QTest::newRow("three places") << 3 << 1.23456 << 1.234;
        QTest::newRow("zero places") << 0 << 10.9 << 10.0;
        QTest::newRow("big") << 2 << 1234567.891 << 1234567.89;
        QTest::newRow("tiny") << 2 << 0.0000159 << 0.0;
    }

    void truncatesThroughTheBrazilianText()
    {
        QFETCH(int, decimais);
        QFETCH(double, valor);
        QFETCH(double, esperado);
        QCOMPARE(THelperSystem::doTruncaValores(decimais, valor), esperado);
    }

    // An empty list contains nothing, so the lookup is false.
    void valueIn()
    {
        QVERIFY(THelperSystem::doValueIn(3, { 1, 2, 3 }));
        QVERIFY(!THelperSystem::doValueIn(4, { 1, 2, 3 }));
        QVERIFY(!THelperSystem::doValueIn(0, {}));
    }

    void cleansDocumentNumbers_data()
    {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("saida");
        QTest::newRow("cnpj") << u"11.222.333/0001-81"_s << u"11222333000181"_s;
        QTest::newRow("cep") << u"01310-100"_s << u"01310100"_s;
        QTest::newRow("every character") << u"a-b.c,d:e;f*g h/i\\j_k+l(m)n"_s << u"abcdefghijklmn"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("letters stay") << u"ABC#1"_s << u"ABC#1"_s;
        QTest::newRow("alphanumeric cnpj") << u"12.ABC.345/01DE-35"_s << u"12ABC34501DE35"_s;
    }

    void cleansDocumentNumbers()
    {
        QFETCH(QString, entrada);
        QFETCH(QString, saida);
        QCOMPARE(THelperSystem::doLimparString(entrada), saida);
    }

    // What keys, documents and comparisons take of a CNPJ or CPF: digits and upper-case letters.
    void documentCharacters_data()
    {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("saida");
        QTest::newRow("cnpj") << u"11.222.333/0001-81"_s << u"11222333000181"_s;
        QTest::newRow("cpf") << u"123.456.789-09"_s << u"12345678909"_s;
        QTest::newRow("alphanumeric, lower case") << u"12.abc.345/01de-35"_s << u"12ABC34501DE35"_s;
        QTest::newRow("other characters dropped") << u" 12#ÁBC\t34*"_s << u"12BC34"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void documentCharacters()
    {
        QFETCH(QString, entrada);
        QFETCH(QString, saida);
        QCOMPARE(THelperSystem::ToDocumento(entrada), saida);
    }

    // A CNPJ is valid only with 14 characters after punctuation is removed: digits or upper-case
    // letters in the first twelve, and two digits at the end that match the computed check digits.
    // Lower case is not normalised here, and a number made of one repeated character is refused.
    void cnpjNumericAndAlphanumeric_data()
    {
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<bool>("valido");
        QTest::newRow("numeric") << u"11222333000181"_s << true;
        QTest::newRow("numeric punctuated") << u"11.222.333/0001-81"_s << true;
        QTest::newRow("numeric wrong digit") << u"11222333000182"_s << false;
        QTest::newRow("published alphanumeric") << u"12ABC34501DE35"_s << true;
        QTest::newRow("published alphanumeric punctuated") << u"12.ABC.345/01DE-35"_s << true;
        QTest::newRow("alphanumeric computed here") << u"AB12CD34000184"_s << true;
        QTest::newRow("alphanumeric letters only base") << u"QUILLON0000100"_s << true;
        QTest::newRow("alphanumeric first digit wrong") << u"12ABC34501DE45"_s << false;
        QTest::newRow("alphanumeric second digit wrong") << u"12ABC34501DE36"_s << false;
        QTest::newRow("letter swapped") << u"12ABD34501DE35"_s << false;
        QTest::newRow("lower-case letters") << u"12abc34501de35"_s << false;
        QTest::newRow("letter as check digit") << u"12ABC34501DE3A"_s << false;
        QTest::newRow("other character") << u"12ABC34501D#35"_s << false;
        QTest::newRow("thirteen") << u"12ABC34501D35"_s << false;
        QTest::newRow("fifteen") << u"12ABC34501DE350"_s << false;
        QTest::newRow("repeated") << u"00000000000000"_s << false;
    }

    void cnpjNumericAndAlphanumeric()
    {
        QFETCH(QString, cnpj);
        QFETCH(bool, valido);
        QCOMPARE(THelperSystem::IsCNPJ(cnpj), valido);
    }

    // For 12ABC34501DE the values 1,2,17,18,19,3,4,5,0,1,20,21, times the weights
    // 5,4,3,2,9,8,7,6,5,4,3,2, sum to 459; 459 mod 11 is 8, and 11 − 8 gives 3. The 13-character
    // call yields the second digit. Lower-case letters or a wrong length return −1.
    void cnpjCheckDigitUsesCharacterCodes()
    {
        // A letter is worth its code minus 48: "A" weighs as 17.
        QCOMPARE(THelperSystem::ToDigitoCNPJ(u"12ABC34501DE"), 3);
        QCOMPARE(THelperSystem::ToDigitoCNPJ(u"12ABC34501DE3"), 5);
        QCOMPARE(THelperSystem::ToDigitoCNPJ(u"112223330001"), 8);
        QCOMPARE(THelperSystem::ToDigitoCNPJ(u"12ABC34501de"), -1);
        QCOMPARE(THelperSystem::ToDigitoCNPJ(u"12ABC"), -1);
    }

    // Fourteen characters get the CNPJ mask, upper-cased, and eleven get the CPF mask. Other
    // lengths come back as given, and an already masked value comes back unchanged.
    void displayMask_data()
    {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("saida");
        QTest::newRow("numeric cnpj") << u"11222333000181"_s << u"11.222.333/0001-81"_s;
        QTest::newRow("alphanumeric cnpj") << u"12ABC34501DE35"_s << u"12.ABC.345/01DE-35"_s;
        QTest::newRow("alphanumeric typed lower-case") << u"12abc34501de35"_s << u"12.ABC.345/01DE-35"_s;
        QTest::newRow("already masked") << u"12.ABC.345/01DE-35"_s << u"12.ABC.345/01DE-35"_s;
        QTest::newRow("cpf") << u"52998224725"_s << u"529.982.247-25"_s;
        QTest::newRow("other length unchanged") << u"12345"_s << u"12345"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void displayMask()
    {
        QFETCH(QString, entrada);
        QFETCH(QString, saida);
        QCOMPARE(THelperSystem::doFormataCNPJCPF(entrada), saida);
    }

    // ABNT NBR 5891 at two places unless told otherwise; the texts are exact decimals.
    void roundsByNbr5891_data()
    {
        // Halves round to even, and a remainder beyond the kept places counts as exactly one half
        // when it lies within ten to the minus (places + 3) of it. At two places, 2.665001 and
        // 2.66501 keep 2.66 while 2.665011 rounds up, and 2.67499 counts as a half, so the odd 7
        // goes up to 2.68. At five places the band is 0.00000001, so 1.234565001 stays and
        // 1.23456502 rounds up.
        QTest::addColumn<QString>("valor");
        QTest::addColumn<int>("decimais");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("below 5 keeps") << u"2.674"_s << 2 << u"2.67"_s;
        QTest::newRow("above 5 rounds up") << u"2.676"_s << 2 << u"2.68"_s;
        QTest::newRow("5 then zeros, odd kept digit rounds up") << u"2.675"_s << 2 << u"2.68"_s;
        QTest::newRow("5 then zeros, even kept digit keeps") << u"2.665"_s << 2 << u"2.66"_s;
        QTest::newRow("5 then explicit zeros, even keeps") << u"2.66500000"_s << 2 << u"2.66"_s;
        QTest::newRow("5 then a non-zero digit rounds up") << u"2.6651"_s << 2 << u"2.67"_s;
        QTest::newRow("5 then a far non-zero digit rounds up") << u"2.665011"_s << 2 << u"2.67"_s;
        QTest::newRow("5 then digits within the tolerance") << u"2.665001"_s << 2 << u"2.66"_s;
        QTest::newRow("5 then exactly the tolerance") << u"2.66501"_s << 2 << u"2.66"_s;
        QTest::newRow("just below one half, within the tolerance") << u"2.67499"_s << 2 << u"2.68"_s;
        QTest::newRow("just below one half, within the tolerance, even") << u"2.66499"_s << 2 << u"2.66"_s;
        QTest::newRow("below one half by more than the tolerance") << u"2.674989"_s << 2 << u"2.67"_s;
        QTest::newRow("4 then a small digit keeps") << u"2.6741"_s << 2 << u"2.67"_s;
        QTest::newRow("tolerance scales with the places") << u"1.234565001"_s << 5 << u"1.23456"_s;
        QTest::newRow("beyond the scaled tolerance") << u"1.23456502"_s << 5 << u"1.23457"_s;
        QTest::newRow("comma separator") << u"10,125"_s << 2 << u"10.12"_s;
        QTest::newRow("comma separator odd") << u"10,135"_s << 2 << u"10.14"_s;
        // The carry runs through every nine, so 9.995 becomes 10.00.
        QTest::newRow("carry through nines") << u"9.995"_s << 2 << u"10.00"_s;
        QTest::newRow("zero kept digit keeps") << u"0.005"_s << 2 << u"0.00"_s;
        QTest::newRow("one kept digit rounds up") << u"0.015"_s << 2 << u"0.02"_s;
        QTest::newRow("negative rounds magnitude") << u"-2.675"_s << 2 << u"-2.68"_s;
        // A negative value that rounds to zero prints without a minus sign.
        QTest::newRow("negative to zero has no sign") << u"-0.004"_s << 2 << u"0.00"_s;
        QTest::newRow("whole number") << u"3"_s << 2 << u"3.00"_s;
        QTest::newRow("fewer decimals than kept") << u"1.5"_s << 2 << u"1.50"_s;
        // Exponents are applied before rounding: 2.675e1 is 26.75, and 5e-3 is 0.005, whose kept
        // digit 0 is even.
        QTest::newRow("exponent") << u"2.675e1"_s << 2 << u"26.75"_s;
        QTest::newRow("small exponent") << u"5e-3"_s << 2 << u"0.00"_s;
        QTest::newRow("big value") << u"123456789012.345"_s << 2 << u"123456789012.34"_s;
        QTest::newRow("zero places even") << u"2.5"_s << 0 << u"2"_s;
        QTest::newRow("zero places odd") << u"3.5"_s << 0 << u"4"_s;
        QTest::newRow("three places") << u"1.23450"_s << 3 << u"1.234"_s;
    }

    void roundsByNbr5891()
    {
        QFETCH(QString, valor);
        QFETCH(int, decimais);
        QFETCH(QString, esperado);
        // The text overload accepts either separator and answers with a point and exactly the
        // requested number of places.
        QCOMPARE(THelperSystem::doArredondaABNT(QStringView(valor), decimais), esperado);
        // The scaled form is the same number without its point.
        QCOMPARE(THelperSystem::doArredondaABNTEscalado(valor, decimais), QString(esperado).remove(u'.').toLongLong());
    }

    // The double overload rounds the value's decimal text, not its binary value. 1.005 keeps 1.00
    // because 0 is even, 1.115 goes up to 1.12, 3.0 * 0.895 is the half 2.685 and keeps 2.68, and
    // -2.665 keeps -2.66.
    void roundsDoublesThroughTheirDecimalText_data()
    {
        QTest::addColumn<double>("valor");
        QTest::addColumn<qint64>("centavos");
        // 2.675 is stored as 2.67499999999999982236431605997495353221893310546875: a binary comparison
        // would keep 2.67.
        QTest::newRow("2.675") << 2.675 << qint64(268);
        QTest::newRow("1.005") << 1.005 << qint64(100);
        QTest::newRow("1.115") << 1.115 << qint64(112);
        QTest::newRow("noise of 0.1 * 3 + 2.375") << (0.1 * 3 + 2.375) << qint64(268);
        QTest::newRow("quantity times price") << (3.0 * 0.895) << qint64(268);
        QTest::newRow("negative") << -2.665 << qint64(-266);
        QTest::newRow("tiny") << 0.0000159 << qint64(0);
    }

    void roundsDoublesThroughTheirDecimalText()
    {
        QFETCH(double, valor);
        QFETCH(qint64, centavos);
        QCOMPARE(std::llround(THelperSystem::doArredondaABNT(valor) * 100), centavos);
        // The double result must equal cents / 100 exactly, so the helper has to return that same
        // nearest double.
        QCOMPARE(THelperSystem::doArredondaABNT(valor), double(centavos) / 100.0);
    }

    // Each row must throw EQuillon: empty or non-numeric text, mixed separators, a bare sign or
    // exponent, trailing text, and twenty digits, one more than a 64-bit integer can hold.
    void roundingRefusesWhatIsNotANumber_data()
    {
        QTest::addColumn<QString>("valor");
        QTest::newRow("empty") << QString();
        QTest::newRow("letters") << u"abc"_s;
        QTest::newRow("two separators") << u"1.234,56"_s;
        QTest::newRow("sign only") << u"-"_s;
        QTest::newRow("exponent without digits") << u"1e"_s;
        QTest::newRow("trailing text") << u"2.675 reais"_s;
        QTest::newRow("too many digits") << u"12345678901234567890"_s;
    }

    void roundingRefusesWhatIsNotANumber()
    {
        QFETCH(QString, valor);
        QVERIFY_THROWS_EXCEPTION(EQuillon, THelperSystem::doArredondaABNT(QStringView(valor)));
    }

    // doSleepNoFreeze(0) must still wait at least 15 ms and run pending events, which the
    // zero-delay timer firing proves. An argument of 1 waits at least 1000 ms.
    void sleepKeepsProcessingEvents()
    {
        bool disparou = false;
        QTimer::singleShot(0, this, [&disparou] { disparou = true; });
        QElapsedTimer relogio;
        relogio.start();
        THelperSystem::doSleepNoFreeze(0);
        QVERIFY(disparou);
        QVERIFY(relogio.elapsed() >= 15);
        QVERIFY2(relogio.elapsed() < 2000, qPrintable(QString::number(relogio.elapsed())));
        relogio.restart();
        THelperSystem::doSleepNoFreeze(1);
        QVERIFY(relogio.elapsed() >= 1000);
    }

    // Reachability is judged by a TCP connection: the https setting points at a plain QTcpServer
    // that never speaks TLS, and it still counts as reachable. A refused port, or an address
    // without a host, is unreachable.
    void reachability()
    {
        QTcpServer aberto;
        QVERIFY(aberto.listen(QHostAddress::LocalHost, 0));
        QVERIFY(THelperSystem::IsPossuiInternet(u"http://127.0.0.1:%1/"_s.arg(aberto.serverPort())));
        QVERIFY(!THelperSystem::IsPossuiInternet(u"http://127.0.0.1:%1/"_s.arg(doPortaFechada())));
        QVERIFY(!THelperSystem::IsPossuiInternet(u"http://"_s));
        // Without an address the setting is used.
        THelperIni::doGravaString(
            Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"https://127.0.0.1:%1"_s.arg(aberto.serverPort()));
        QVERIFY(THelperSystem::IsPossuiInternet());
        THelperIni::doGravaString(
            Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"https://127.0.0.1:%1"_s.arg(doPortaFechada()));
        QVERIFY(!THelperSystem::IsPossuiInternet());
    }

    // When the API answers today's date, plain or as a quoted JSON string with a newline, the
    // result is false, meaning no difference; yesterday gives true. A body that is not a date, or
    // a 500 status, throws. When the reachability address is refused, the answer is false and the
    // API is never called.
    void computerDateAgainstTheApi_data()
    {
        QTest::addColumn<bool>("internet");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<QString>("resultado"); // "true", "false" or "erro"
        const QByteArray hoje = QDate::currentDate().toString(u"dd/MM/yyyy"_s).toLatin1();
        const QByteArray ontem = QDate::currentDate().addDays(-1).toString(u"dd/MM/yyyy"_s).toLatin1();
        QTest::newRow("same date") << true << 200 << hoje << u"false"_s;
        QTest::newRow("same date, JSON string") << true << 200 << ("\"" + hoje + "\"\n") << u"false"_s;
        QTest::newRow("other date") << true << 200 << ontem << u"true"_s;
        QTest::newRow("not a date") << true << 200 << QByteArray("<html>manutencao</html>") << u"erro"_s;
        QTest::newRow("server error") << true << 500 << hoje << u"erro"_s;
        QTest::newRow("no internet") << false << 200 << ontem << u"false"_s;
    }

    void computerDateAgainstTheApi()
    {
        QFETCH(bool, internet);
        QFETCH(int, status);
        QFETCH(QByteArray, corpo);
        QFETCH(QString, resultado);

        // The test authority's certificate is added to the process-wide default SSL configuration,
        // so the API server's certificate, issued by that authority, is trusted.
        QTemporaryDir pastaCa;
        QuillonTeste::TAutoridadeTeste ca(pastaCa.path());
        QSslConfiguration padrao = QSslConfiguration::defaultConfiguration();
        padrao.addCaCertificates(QSslCertificate::fromData(ca.CaPem()));
        QSslConfiguration::setDefaultConfiguration(padrao);

        TServidorApi api(ca.doEmitirServidorTls());
        api.status = status;
        api.corpo = corpo;
        QTcpServer publico;
        QVERIFY(publico.listen(QHostAddress::LocalHost, 0));
        // Reachability and the API are separate settings; the closed port makes only the first one
        // fail.
        THelperIni::doGravaString(Ini::SISTEMA, Ini::URL_TESTE_INTERNET,
            u"https://127.0.0.1:%1"_s.arg(internet ? publico.serverPort() : doPortaFechada()));
        THelperIni::doGravaString(Ini::SISTEMA, Ini::URL_API, u"https://127.0.0.1:%1/system/v1"_s.arg(api.porta()));

        if (resultado == u"erro"_s) {
            QVERIFY_THROWS_EXCEPTION(EQuillon, THelperSystem::doDataInternetDiferente());
        } else {
            QCOMPARE(THelperSystem::doDataInternetDiferente(), resultado == u"true"_s);
        }
        if (!internet) {
            QCOMPARE(api.requisicoes, 0);
            return;
        }
        // Error rows still made exactly one request, so their failure comes from the answer, not
        // the connection.
        QCOMPARE(api.requisicoes, 1);
        // The request is a GET for the configured API URL plus /sistema/current-date.
        QCOMPARE(api.ultimaLinha, QByteArray("GET /system/v1/sistema/current-date HTTP/1.1"));
        // Only TLS 1.2 or 1.3 may be negotiated.
        QVERIFY(api.protocolo == QSsl::TlsV1_2 || api.protocolo == QSsl::TlsV1_3);
    }

    // The server's certificate comes from an authority the client was never told to trust, so the
    // handshake must fail with EQuillon before any request line arrives, hence zero requests. The
    // reachability address has no scheme here; the exception, rather than a false result, shows it
    // still counts as reachable.
    void untrustedApiCertificateIsAnError()
    {
        QTemporaryDir pastaCa;
        QuillonTeste::TAutoridadeTeste desconhecida(pastaCa.path(), u"AC DESCONHECIDA"_s);
        TServidorApi api(desconhecida.doEmitirServidorTls());
        api.corpo = QDate::currentDate().toString(u"dd/MM/yyyy"_s).toLatin1();
        QTcpServer publico;
        QVERIFY(publico.listen(QHostAddress::LocalHost, 0));
        THelperIni::doGravaString(Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"127.0.0.1:%1"_s.arg(publico.serverPort()));
        THelperIni::doGravaString(Ini::SISTEMA, Ini::URL_API, u"https://127.0.0.1:%1/system/v1/"_s.arg(api.porta()));
        QVERIFY_THROWS_EXCEPTION(EQuillon, THelperSystem::doDataInternetDiferente());
        QCOMPARE(api.requisicoes, 0);
    }
};

QTEST_GUILESS_MAIN(TstSystem)
#include "tst_system.moc"
