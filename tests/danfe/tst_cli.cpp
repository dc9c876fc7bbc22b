/*
 * Runs the command-line program, whose path the build passes in as a macro, as a child process on
 * generated documents. It judges the program only from outside: the exit code, what it prints on
 * stderr, whether the output PDF exists, and the PDF's text as pdftotext extracts it. All cases
 * work in one temporary folder held by the test object: doArquivo writes inputs there, doExecuta
 * runs the command without a display, and doTexto reads the result. The cases cover the three
 * commands, refusal of wrong documents, hostile inputs, a huge additional-information text and bad
 * arguments.
 */
#include "Danfe.Documentos.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

// quillon-nfe danfe / evento / inutilizacao as support staff run them.
class TstCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the path even when the file cannot be written, so the command then meets a missing
    // or empty input instead of the test stopping here.
    QString doArquivo(const QString &aNome, const QByteArray &aConteudo)
    {
        const QString caminho = m_dir.filePath(aNome);
        QFile f(caminho);
        if (f.open(QIODevice::WriteOnly))
            f.write(aConteudo);
        return caminho;
    }

    // Waits up to two minutes and returns the exit code, or -1 on timeout or crash. This lets a
    // refusal test tell a deliberate nonzero exit from a hang. On timeout, aErro keeps whatever
    // the caller had in it.
    int doExecuta(const QStringList &aArgs, QString *aErro = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // offscreen lets the child render without a display.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // Qt warns on stderr without a runtime folder; the command's own messages are what is checked.
        const QString runtime = m_dir.filePath(u"runtime"_s);
        QDir().mkpath(runtime);
        // Owner-only permissions, because Qt also warns about a runtime folder that others can
        // reach. Any such warning would break the cases that require an empty stderr.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUILLON_NFE_CLI), aArgs);
        if (!p.waitForFinished(120000))
            return -1;
        if (aErro)
            *aErro = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Layout mode keeps the form's columns on their lines, and "-" sends the text to stdout. If
    // pdftotext fails or the PDF is missing, the result is empty and every contains() check on it
    // fails.
    QString doTexto(const QString &aPdf)
    {
        QProcess p;
        p.start(u"pdftotext"_s, { u"-layout"_s, aPdf, u"-"_s });
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Every case reads PDFs through pdftotext, so without it the whole class is skipped.
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext não está instalado (poppler-utils)");
    }

    // One row per command, plus a landscape cancelled NF-e. Each expected string shows up only in
    // the form of that kind: the recipient's name, the watermark, the correction text and the
    // disablement protocol.
    void geraOsTresFormularios_data()
    {
        QTest::addColumn<QString>("comando");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("extras");
        QTest::addColumn<QString>("esperado");
        const TNotaTeste t;
        const QString chave = TDocumentosTeste::Chave(t);
        QTest::newRow("danfe") << u"danfe"_s << TDocumentosTeste::NFe(t) << QStringList()
                               << TDocumentosTeste::NomeDestinatario();
        QTest::newRow("danfe paisagem cancelada")
            << u"danfe"_s << TDocumentosTeste::NFe(t) << QStringList { u"--paisagem"_s, u"--cancelada"_s }
            << u"CANCELADA"_s;
        QTest::newRow("evento") << u"evento"_s << TDocumentosTeste::Evento(chave, u"110110"_s) << QStringList()
                                << TDocumentosTeste::TextoCorrecao();
        QTest::newRow("inutilizacao") << u"inutilizacao"_s << TDocumentosTeste::Inutilizacao() << QStringList()
                                      << TDocumentosTeste::ProtocoloInutilizacao();
    }
    void geraOsTresFormularios()
    {
        QFETCH(QString, comando);
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, extras);
        QFETCH(QString, esperado);
        const QString entrada = doArquivo(comando + u".xml"_s, xml);
        // The saida subfolder does not exist yet, so exit 0 here also requires the command to
        // create it. The data tag names the file, so rows do not overwrite each other.
        const QString saida = m_dir.filePath(u"saida/"_s + QString::fromLatin1(QTest::currentDataTag()) + u".pdf"_s);
        QString erro;
        QCOMPARE(doExecuta(QStringList { comando, entrada, saida } + extras, &erro), 0);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        QVERIFY(doTexto(saida).contains(esperado));
    }

    // Each row hands a command a file of the wrong kind: an event to danfe, an NF-e to evento,
    // plain text, or HTML.
    void recusaComUmaLinhaClara_data()
    {
        QTest::addColumn<QString>("comando");
        QTest::addColumn<QByteArray>("xml");
        const QString chave = TDocumentosTeste::Chave(TNotaTeste());
        QTest::newRow("danfe de um evento") << u"danfe"_s << TDocumentosTeste::Evento(chave, u"110111"_s);
        QTest::newRow("evento de uma NF-e") << u"evento"_s << TDocumentosTeste::NFe(TNotaTeste());
        QTest::newRow("inutilizacao de texto") << u"inutilizacao"_s << QByteArray("nada aqui");
        QTest::newRow("danfe de html") << u"danfe"_s << QByteArray("<html><body>oi</body></html>");
    }
    void recusaComUmaLinhaClara()
    {
        QFETCH(QString, comando);
        QFETCH(QByteArray, xml);
        const QString saida = m_dir.filePath(u"recusado.pdf"_s);
        QString erro;
        const int rc = doExecuta({ comando, doArquivo(u"errado.xml"_s, xml), saida }, &erro);
        // Any nonzero code counts except -1, which would mean a timeout or crash rather than a
        // refusal.
        QVERIFY(rc != 0 && rc != -1);
        // trimmed() drops the final newline, so zero newlines left means exactly one line.
        QCOMPARE(erro.trimmed().count(u'\n'), 0);
        QVERIFY2(erro.startsWith(u"quillon-nfe: O arquivo não é"_s), qPrintable(erro));
        QVERIFY(!QFile::exists(saida));
    }

    // An event printed with --nfe of the same key shows the recipient, which only the NF-e
    // carries.
    void eventoComANota()
    {
        TNotaTeste t;
        const QString evento
            = doArquivo(u"canc.xml"_s, TDocumentosTeste::Evento(TDocumentosTeste::Chave(t), u"110111"_s));
        const QString nfe = doArquivo(u"nfe.xml"_s, TDocumentosTeste::NFe(t));
        const QString saida = m_dir.filePath(u"canc.pdf"_s);
        QString erro;
        QCOMPARE(doExecuta({ u"evento"_s, evento, saida, u"--nfe"_s, nfe }, &erro), 0);
        QVERIFY(doTexto(saida).contains(TDocumentosTeste::NomeDestinatario()));

        // The invoice of another key is refused rather than printed beside the wrong event.
        t.numero = 999;
        // A different number changes the key, so this NF-e no longer matches the event's chNFe.
        const QString outra = doArquivo(u"outra.xml"_s, TDocumentosTeste::NFe(t));
        QCOMPARE(doExecuta({ u"evento"_s, evento, m_dir.filePath(u"errado.pdf"_s), u"--nfe"_s, outra }, &erro), 1);
        QVERIFY2(erro.contains(u"não é a do evento"_s), qPrintable(erro));
        QVERIFY(!QFile::exists(m_dir.filePath(u"errado.pdf"_s)));
    }

    // Whatever the input, the command ends (the process is given minutes, far more than it needs) with
    // exit 1 and one line, and writes nothing.
    void entradasQueNaoSaoUmaNFe_data()
    {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("trecho");
#ifdef Q_OS_UNIX
        // A FIFO blocks any reader until a writer opens it, and /dev/zero never ends. The command
        // must refuse both by their file type before reading.
        const QString fifo = m_dir.filePath(u"fila.xml"_s);
        // mkfifo fails on an existing path, so any file with this name is removed first.
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QTest::newRow("fifo") << fifo << u"não é um arquivo comum"_s;
        QTest::newRow("/dev/zero") << u"/dev/zero"_s << u"não é um arquivo comum"_s;
#endif
        const QString grande = m_dir.filePath(u"grande.xml"_s);
        QFile g(grande);
        // resize makes a zero-filled file of 16 MiB + 1 = 16,777,217 bytes, one byte over the
        // limit the message names.
        QVERIFY(g.open(QIODevice::WriteOnly) && g.resize(16 * 1024 * 1024 + 1));
        g.close();
        QTest::newRow("grande demais") << grande << u"grande demais (máximo de 16 MB)"_s;
        // A million levels: the tree must neither be built that deep nor torn down recursively.
        const int niveis = 1000000;
        // About 7 MB: 3 bytes per opening tag and 4 per closing tag, a million of each. That is
        // under the 16 MB limit, so the depth check, not the size check, must catch it.
        QTest::newRow("um milhão de níveis") << doArquivo(u"fundo.xml"_s,
            QByteArray("<nfeProc>") + QByteArray("<a>").repeated(niveis) + QByteArray("</a>").repeated(niveis)
                + QByteArray("</nfeProc>")) << u"aninhado demais"_s;
    }
    void entradasQueNaoSaoUmaNFe()
    {
        QFETCH(QString, entrada);
        QFETCH(QString, trecho);
        const QString saida = m_dir.filePath(u"nao-gerado.pdf"_s);
        QString erro;
        QCOMPARE(doExecuta({ u"danfe"_s, entrada, saida }, &erro), 1);
        QCOMPARE(erro.trimmed().count(u'\n'), 0);
        QVERIFY2(erro.startsWith(u"quillon-nfe: "_s) && erro.contains(trecho), qPrintable(erro));
        QVERIFY(!QFile::exists(saida));
    }

    void logotipoQueNaoEhArquivoComum()
    {
#ifdef Q_OS_UNIX
        QString erro;
        const QString saida = m_dir.filePath(u"logo-dev.pdf"_s);
        QCOMPARE(doExecuta({ u"danfe"_s, doArquivo(u"nota-logo.xml"_s, TDocumentosTeste::NFe(TNotaTeste())), saida,
                               u"--logo"_s, u"/dev/zero"_s },
                     &erro),
            1);
        QVERIFY2(erro.contains(u"não é um arquivo comum"_s), qPrintable(erro));
        QVERIFY(!QFile::exists(saida));
#else
        QSKIP("sem dispositivos de caracteres");
#endif
    }

    // Megabytes of additional information: the form carries what its pages allow and ends with a note
    // that says exactly how much was left out.
    void informacaoComplementarEnormeCortada()
    {
        // Words of eight characters, numbered, so the last one printed tells how many were not.
        const int palavras = 1300000;
        // Mentioning the taxes keeps the form from adding its own line about them after the text.
        QString texto = u"Tributos conforme a tabela do IBPT. "_s;
        // Each word is p, seven digits and a space, 9 characters in all, so 1,300,000 words make
        // about 11.7 million characters. That is over the 10 MB the test requires and under the 16
        // MB input limit.
        texto.reserve(palavras * 9 + 40);
        for (int i = 1; i <= palavras; ++i) {
            texto += u'p' + QString::number(i).rightJustified(7, u'0');
            texto += u' ';
        }
        TNotaTeste t;
        t.infCpl = texto;
        const QByteArray xml = TDocumentosTeste::NFe(t);
        QVERIFY(xml.size() > 10 * 1024 * 1024);
        const QString saida = m_dir.filePath(u"longo.pdf"_s);
        QString erro;
        QCOMPARE(doExecuta({ u"danfe"_s, doArquivo(u"longo.xml"_s, xml), saida }, &erro), 0);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        const QString pdf = doTexto(saida);

        // The count of omitted characters is printed with points as thousands separators, which
        // are removed before converting.
        const QRegularExpression nota(u"\\(TEXTO CORTADO: mais ([0-9.]+) caracteres não cabem no DANFE\\)"_s);
        const auto notas = pdf.count(nota);
        QCOMPARE(notas, 1);
        const QRegularExpressionMatch m = nota.match(pdf);
        const qint64 cortados = m.captured(1).remove(u'.').toLongLong();

        // Finds the highest word number printed and where it is. The numbers are all distinct, so
        // the match count equals that number only if no word up to it was skipped.
        int ultima = 0;
        qsizetype posUltima = -1;
        int impressas = 0;
        const QRegularExpression palavra(u"\\bp(\\d{7})\\b"_s);
        for (auto it = palavra.globalMatch(pdf); it.hasNext();) {
            const auto p = it.next();
            ++impressas;
            const int n = p.captured(1).toInt();
            if (n > ultima) {
                ultima = n;
                posUltima = p.capturedStart();
            }
        }
        // Some of the text must be printed and some cut.
        QVERIFY(ultima > 100);
        QVERIFY(ultima < palavras);
        // Every word up to the last one printed is there once: the cut loses nothing before the note.
        QCOMPARE(impressas, ultima);
        // Only the eight characters of each omitted word are counted, not the spaces. If the last
        // printed word were p0005000, 1,295,000 words would remain and the note would say
        // 10.360.000.
        QCOMPARE(cortados, qint64(palavras - ultima) * 8);
        // The last printed word comes before the note.
        QVERIFY(posUltima < m.capturedStart());
        // Nothing of the text comes after the note.
        QVERIFY(!pdf.mid(m.capturedEnd()).contains(palavra));
    }

    // Exit 2 is for usage errors and exit 1 for an input that cannot be read.
    void argumentosErrados()
    {
        QString erro;
        QCOMPARE(doExecuta({ u"danfe"_s }, &erro), 2);
        QVERIFY(erro.contains(u"Uso: quillon-nfe danfe"_s));
        // a.xml does not exist, yet the exit is 2, so the unknown option is rejected before any
        // file is opened.
        QCOMPARE(doExecuta({ u"danfe"_s, u"a.xml"_s, u"b.pdf"_s, u"--retrato"_s }, &erro), 2);
        QVERIFY(erro.contains(u"--retrato"_s));
        QVERIFY(doExecuta({ u"danfe"_s, m_dir.filePath(u"nao-existe.xml"_s), m_dir.filePath(u"x.pdf"_s) }, &erro) == 1);
        QVERIFY(erro.contains(u"nao-existe.xml"_s));
    }
};

// No GUI application runs in this process; all rendering happens in the child.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
