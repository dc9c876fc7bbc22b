/*
 * Runs the command-line tool's chave subcommand as a child process and checks its output for a
 * valid access key, keys with letters in the issuer's positions, keys with a wrong check digit or
 * unknown UF, arguments that are neither a key nor a readable file, an NF-e XML file, and no
 * argument at all. executa puts "chave" ahead of the given arguments and returns the exit code,
 * the standard output and the tool's own error lines. Each test slot calls it once or twice and
 * compares those three parts. Exit code 0 means a valid key, 1 a key problem or an unusable
 * argument, and 2 a missing argument.
 */
#include "NFe.Chave.h"
#include "NFe.NotasFiscais.h"

#include "Fixture.NFe.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
// Result of one run. rc stays -1 when the program does not finish within the wait or does not exit
// normally, so a hang or a crash fails every comparison on rc.
struct TSaida
{
    int rc = -1;
    QString out;
    QString err;
};

TSaida executa(const QStringList &args)
{
    QProcess p;
    // QUILLON_NFE_CLI is the program path fixed at build time. Because "chave" always comes first,
    // executa({}) runs the subcommand with no argument.
    p.start(QStringLiteral(QUILLON_NFE_CLI), QStringList { u"chave"_s } + args);
    TSaida s;
    // If the program has not finished after 60 seconds, the empty TSaida is returned with rc -1
    // and no output.
    if (!p.waitForFinished(60000))
        return s;
    s.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    s.out = QString::fromUtf8(p.readAllStandardOutput());
    // Qt's own start-up notes are not the command's message.
    const QStringList linhas = QString::fromUtf8(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QStringList proprias;
    // Keeps only the lines the tool writes itself: its prefixed errors and the usage line. This
    // lets naoEChave and semArgumento compare s.err exactly.
    for (const QString &l : linhas)
        if (l.startsWith(u"quillon-nfe"_s) || l.startsWith(u"Uso:"_s))
            proprias << l;
    s.err = proprias.join(u'\n');
    return s;
}
} // namespace

class TstCliChave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chaveValida()
    {
        // Groups separated by blanks are accepted. The output lists each field of the key, with
        // the CNPJ punctuated and series 001 and number 000000123 printed as 1 and 123.
        const TSaida s = executa({ u"3524 0111 1111 1100 0111 5500 1000 0001 2312 4681 3578"_s });
        QCOMPARE(s.rc, 0);
        QVERIFY(s.out.contains(u"UF: 35 (SP)\n"_s));
        QVERIFY(s.out.contains(u"Ano e mês de emissão: 01/2024\n"_s));
        QVERIFY(s.out.contains(u"Emitente: CNPJ 11.111.111/0001-11\n"_s));
        QVERIFY(s.out.contains(u"Série: 1\nNúmero: 123\nTipo de emissão: 1\nCódigo numérico: 24681357\n"_s));
        // The verdict is always the last line of standard output.
        QVERIFY(s.out.endsWith(u"Chave válida.\n"_s));
    }

    // Since the alphanumeric CNPJ the issuer's positions may hold letters; each character weighs its code
    // minus 48 in the check digit.
    void chaveAlfanumerica_data()
    {
        QTest::addColumn<QString>("chave");
        QTest::addColumn<int>("rc");
        QTest::addColumn<QString>("linha");
        QTest::newRow("valida") << u"35240112ABC345000269550010000001231246813575"_s << 0 << u"Chave válida."_s;
        QTest::newRow("minusculas e prefixo")
            << u"NFe 3524 0112 abc3 4500 0269 5500 1000 0001 2312 4681 3575"_s << 0 << u"Chave válida."_s;
        // This is the same key with final digit 9 instead of 5. The tool exits with 1, and the
        // problem line names 5 as the right digit.
        QTest::newRow("digito") << u"35240112ABC345000269550010000001231246813579"_s << 1
                                << u"Problema: dígito verificador 9 não confere (o correto é 5)"_s;
    }
    void chaveAlfanumerica()
    {
        QFETCH(QString, chave);
        QFETCH(int, rc);
        QFETCH(QString, linha);
        const TSaida s = executa({ chave });
        QVERIFY2(s.err.isEmpty(), qPrintable(s.err));
        QCOMPARE(s.rc, rc);
        // Only the first 43 characters are checked, so the same check holds for the rows ending in
        // 5 and in 9. For the lowercase row with a prefix and blanks, it shows the key is printed
        // uppercase and without them.
        QVERIFY2(s.out.contains(u"Chave de acesso: 35240112ABC34500026955001000000123124681357"_s), qPrintable(s.out));
        QVERIFY(s.out.contains(u"Emitente: CNPJ 12.ABC.345/0002-69\n"_s));
        QVERIFY2(s.out.contains(linha + u'\n'), qPrintable(s.out));
    }

    void chaveComProblema_data()
    {
        QTest::addColumn<QString>("chave");
        QTest::addColumn<QString>("problema");
        // The right digit for this key is 8, as the same key in chaveValida shows, so the final 9
        // triggers the mismatch.
        QTest::newRow("digito") << u"35240111111111000111550010000001231246813579"_s
                                << u"dígito verificador 9 não confere (o correto é 8)"_s;
        // left(43) drops the final 8, and DigitoVerificador appends the correct digit for the
        // remaining 43 characters. The key therefore fails only on UF 99, never on its digit.
        QString semUf = u"99240111111111000111550010000001231246813578"_s.left(43);
        QTest::newRow("uf") << semUf + QString::number(TChaveNFe::DigitoVerificador(semUf))
                            << u"código de UF desconhecido: 99"_s;
    }

    void chaveComProblema()
    {
        QFETCH(QString, chave);
        QFETCH(QString, problema);
        const TSaida s = executa({ chave });
        // Key problems go to standard output as "Problema:" lines, with exit code 1 and the
        // verdict as the last line.
        QCOMPARE(s.rc, 1);
        QVERIFY2(s.out.contains(u"Problema: "_s + problema + u'\n'), qPrintable(s.out));
        QVERIFY(s.out.endsWith(u"Chave inválida.\n"_s));
    }

    void naoEChave_data()
    {
        QTest::addColumn<QString>("argumento");
        QTest::addColumn<QString>("mensagem");
        // A 3-character key is refused with its length given. In the letter row the letter falls
        // outside the issuer's positions, so the argument is not taken as a key; since it is no
        // file either, it gets the same message as a missing path.
        QTest::newRow("curta") << u"123"_s
                               << u"quillon-nfe chave: a chave de acesso deve ter 44 dígitos (informados 3)"_s;
        QTest::newRow("letra fora do CNPJ")
            << u"35240112ABC3450002695A0010000001231246813575"_s
            << u"quillon-nfe chave: \"35240112ABC3450002695A0010000001231246813575\" não é uma chave de acesso nem um "
               "arquivo legível"_s;
        QTest::newRow("arquivo ausente") << u"/nao/existe.xml"_s
                                         << u"quillon-nfe chave: \"/nao/existe.xml\" não é uma chave de acesso nem um "
                                            "arquivo legível"_s;
    }

    void naoEChave()
    {
        QFETCH(QString, argumento);
        QFETCH(QString, mensagem);
        const TSaida s = executa({ argumento });
        QCOMPARE(s.rc, 1);
        QCOMPARE(s.err, mensagem);
        // Argument errors leave standard output empty.
        QVERIFY(s.out.isEmpty());
    }

    void chaveDoArquivo()
    {
        QTemporaryDir dir;
        TNotasFiscais lista;
        // A single fixture NF-e is saved as XML. The tool must print that note's key on its first
        // line.
        lista.Add().NFe = NFeFixture();
        const QString caminho = dir.filePath(u"nota.xml"_s);
        lista.GravarXML(caminho);
        TSaida s = executa({ caminho });
        QCOMPARE(s.rc, 0);
        QVERIFY(s.out.startsWith(u"Chave de acesso: "_s + lista.Items(0).NumID() + u'\n'));

        QFile lixo(dir.filePath(u"lixo.xml"_s));
        QVERIFY(lixo.open(QIODevice::WriteOnly));
        // Well-formed XML that is not an NF-e gets a different message from a path that cannot be
        // read.
        lixo.write("<html>nada</html>");
        lixo.close();
        s = executa({ lixo.fileName() });
        QCOMPARE(s.rc, 1);
        QCOMPARE(s.err, u"quillon-nfe chave: o arquivo \""_s + lixo.fileName() + u"\" não é uma NF-e legível"_s);
    }

    void semArgumento()
    {
        const TSaida s = executa({});
        // With no argument, the usage line goes to standard error and the exit code is 2.
        QCOMPARE(s.rc, 2);
        QCOMPARE(s.err, u"Uso: quillon-nfe chave ARQUIVO|CHAVE"_s);
    }
};

QTEST_GUILESS_MAIN(TstCliChave)
#include "tst_cli_chave.moc"
