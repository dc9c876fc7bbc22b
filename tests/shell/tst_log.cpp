/*
 * Exercises the log writers against a fresh temporary installation folder for each test. It covers
 * value formatting, the SQL statement and parameter block, hourly and daily file names, and
 * optional date-time prefixes. It also covers pruning of old files by calendar day, the field log,
 * and the exceptions raised when the log folder or file cannot be made. init points the
 * installation folder at a new temporary directory, so every path the writers build lands under
 * its Log subfolder, and cleanup clears that setting again. Files are read back byte for byte, so
 * the CRLF line endings are part of every check.
 */
#include "Helper.Log.h"
#include "Helper.Pastas.h"
#include "Helper.System.h"
#include "Log.Texto.h"
#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TstLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Resolves a path relative to the current test's temporary folder, such as "Log/SQL/a.txt".
    QString caminho(const QString &rel) const { return m_dir->filePath(rel); }

    // Reads a whole file back. A missing or unopenable file yields an empty array, so a comparison
    // fails instead of the test aborting.
    QByteArray le(const QString &rel) const
    {
        QFile f(caminho(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Creates a one-byte file, with any missing parent folders, and backdates its modification
    // time so pruning can be tested without waiting. A failing QVERIFY here only returns from this
    // helper; the test is marked failed, but the caller keeps running.
    static void criaCom(const QString &arquivo, const QDateTime &escrito)
    {
        QDir().mkpath(QFileInfo(arquivo).absolutePath());
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        QVERIFY(f.flush()); // a buffered write at close would move the time again
        QVERIFY(f.setFileTime(escrito, QFileDevice::FileModificationTime));
    }

private Q_SLOTS:
    // A new QTemporaryDir per test replaces and removes the previous one, so files left by one
    // test never reach the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        THelperPastas::doDefinePastaInstalacao(m_dir->path());
    }

    // An empty path clears the explicit installation folder, as the precedence test in tst_pastas
    // shows, so later code falls back to the default resolution.
    void cleanup() { THelperPastas::doDefinePastaInstalacao(QString()); }

    // The rows fix the display rules: a comma as decimal separator, True and False, and dd/MM/yyyy
    // dates, with the time of a date-time dropped. Byte arrays get a fixed label, and any null or
    // invalid value prints as Vazio whatever its type. An empty string stays empty rather than
    // becoming Vazio.
    void formatsValuesByType_data()
    {
        QTest::addColumn<QVariant>("valor");
        QTest::addColumn<QString>("texto");
        QTest::newRow("string") << QVariant(u"Açúcar refinado"_s) << u"Açúcar refinado"_s;
        QTest::newRow("string vazia") << QVariant(QString(u""_s)) << QString();
        QTest::newRow("int") << QVariant(-42) << u"-42"_s;
        QTest::newRow("short") << QVariant::fromValue<short>(7) << u"7"_s;
        QTest::newRow("uint") << QVariant(4000000000u) << u"4000000000"_s;
        QTest::newRow("longlong") << QVariant(Q_INT64_C(12345678901234)) << u"12345678901234"_s;
        QTest::newRow("true") << QVariant(true) << u"True"_s;
        QTest::newRow("false") << QVariant(false) << u"False"_s;
        QTest::newRow("double") << QVariant(1234.56) << u"1234,56"_s;
        QTest::newRow("double grande") << QVariant(1234567.5) << u"1234567,5"_s;
        QTest::newRow("double inteiro") << QVariant(10.0) << u"10"_s;
        // 0.1 + 0.2 is 0.30000000000000004 in binary, yet the expected text is 0,3, so the
        // formatter must not print every stored digit.
        QTest::newRow("double soma") << QVariant(0.1 + 0.2) << u"0,3"_s;
        QTest::newRow("float") << QVariant(2.5f) << u"2,5"_s;
        QTest::newRow("data") << QVariant(QDate(2026, 3, 5)) << u"05/03/2026"_s;
        QTest::newRow("data-hora") << QVariant(QDateTime(QDate(2026, 12, 31), QTime(23, 10, 5))) << u"31/12/2026"_s;
        QTest::newRow("hora") << QVariant(QTime(8, 5, 9)) << u"08:05:09"_s;
        QTest::newRow("blob") << QVariant(QByteArray("\x00\x01", 2)) << u"Campo Blob"_s;
        QTest::newRow("nulo") << QVariant() << u"Vazio"_s;
        QTest::newRow("hora nula") << QVariant(QMetaType::fromType<QTime>()) << u"Vazio"_s;
        QTest::newRow("int nulo") << QVariant(QMetaType::fromType<int>()) << u"Vazio"_s;
        QTest::newRow("data invalida") << QVariant(QDate()) << u"Vazio"_s;
    }

    void formatsValuesByType()
    {
        QFETCH(QVariant, valor);
        QFETCH(QString, texto);
        QCOMPARE(THelperLog::FormataValor(valor), texto);
    }

    // The SQL file name packs day, month, year and hour, so 02/01/2026 14:30 gives 02, 01, 2026
    // and 14, hence LogSQL_0201202614.txt. The block is a dashed line, a blank line, the
    // statement, a blank line, then one PARAM line per parameter in the given order. Both names
    // containing senha, in any letter case, are masked with eight asterisks, and the null QTime
    // prints as Vazio.
    void sqlStatementBlockAndParameters()
    {
        const QString arquivo = THelperLog::NomeArquivoLogSql(QDateTime(QDate(2026, 1, 2), QTime(14, 30)));
        QCOMPARE(arquivo, u"LogSQL_0201202614.txt"_s);
        TLogTexto::New()
            ->Diretorio(u"SQL"_s)
            ->NomeArquivo(arquivo)
            ->GravarLogSql(u"SELECT *\r\nFROM TB_NFE"_s)
            ->GravarLogParams({ { u"ID_EMPRESA"_s, 1 }, { u"VALOR"_s, 10.5 }, { u"smtp_senha"_s, u"segredo1"_s },
                { u"CERTIFICADO_SENHA"_s, u"segredo2"_s }, { u"DATA"_s, QDateTime(QDate(2026, 1, 2), QTime(9, 0)) },
                { u"HORA"_s, QVariant(QMetaType::fromType<QTime>()) } });
        // Both folders were created on the way.
        const QByteArray esperado = "----------------------------\r\n\r\n"
                                    "SELECT *\r\nFROM TB_NFE\r\n\r\n"
                                    "PARAM [ID_EMPRESA] -> 1\r\n"
                                    "PARAM [VALOR] -> 10,5\r\n"
                                    "PARAM [smtp_senha] -> ********\r\n"
                                    "PARAM [CERTIFICADO_SENHA] -> ********\r\n"
                                    "PARAM [DATA] -> 02/01/2026\r\n"
                                    "PARAM [HORA] -> Vazio\r\n";
        // Diretorio("SQL") places the file under the Log folder of the installation path.
        QCOMPARE(le(u"Log/SQL/"_s + arquivo), esperado);
    }

    // 09:01 plus 58 minutes is 09:59, still the same hour and so the same file; plus 60 minutes is
    // 10:01, which gives a new file. The SEFAZ log name changes only once a day.
    void hourlySqlFileNames()
    {
        const QDateTime a(QDate(2026, 5, 6), QTime(9, 1));
        QCOMPARE(THelperLog::NomeArquivoLogSql(a), THelperLog::NomeArquivoLogSql(a.addSecs(58 * 60)));
        QVERIFY(THelperLog::NomeArquivoLogSql(a) != THelperLog::NomeArquivoLogSql(a.addSecs(60 * 60)));
        QCOMPARE(THelperLog::NomeArquivoLogSefaz(QDate(2026, 5, 6)), u"Log-nfe-06052026.txt"_s);
    }

    // With no parameters nothing is written, so the file must not even be created.
    void emptyParameterListWritesNothing()
    {
        TLogTexto::New()->Diretorio(u"SQL"_s)->NomeArquivo(u"a.txt"_s)->GravarLogParams({});
        QVERIFY(!QFileInfo::exists(caminho(u"Log/SQL/a.txt"_s)));
    }

    // DataHoraLinha(true) prefixes the line with "dd/MM/yyyy - HH:mm:ss - ". A second writer
    // without it appends a bare line to the same file. With no Diretorio set, the file sits
    // directly under Log.
    void dateTimePrefix()
    {
        TLogTexto::New()->NomeArquivo(u"p.txt"_s)->DataHoraLinha(true)->GravarArquivo(u"linha"_s);
        TLogTexto::New()->NomeArquivo(u"p.txt"_s)->GravarArquivo(u"sem"_s);
        const QString texto = QString::fromUtf8(le(u"Log/p.txt"_s));
        static const QRegularExpression re(u"^\\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d - linha\\r\\nsem\\r\\n$"_s);
        QVERIFY2(re.match(texto).hasMatch(), qPrintable(texto));
        QVERIFY(texto.startsWith(QDate::currentDate().toString(u"dd/MM/yyyy"_s)));
    }

    // Each row backdates one file and expects pruning to keep today plus the dias − 1 calendar
    // days before it, whatever the time of day. With dias 10 and now at 15/03/2026 10:00, anything
    // from 06/03 00:00:00 on stays, while 05/03 at 23:59:59.900 goes.
    void pruningKeepsTheLastNCalendarDays_data()
    {
        QTest::addColumn<int>("dias");
        QTest::addColumn<int>("diasAtras");
        QTest::addColumn<QTime>("hora");
        QTest::addColumn<bool>("fica");
        QTest::newRow("10 dias, 23:59:59 de 10 dias atras sai") << 10 << 10 << QTime(23, 59, 59) << false;
        QTest::newRow("10 dias, 23:59:59.900 de 10 dias atras sai") << 10 << 10 << QTime(23, 59, 59, 900) << false;
        QTest::newRow("10 dias, 00:00:01 de 9 dias atras fica") << 10 << 9 << QTime(0, 0, 1) << true;
        QTest::newRow("10 dias, meia-noite de 9 dias atras fica") << 10 << 9 << QTime(0, 0, 0) << true;
        QTest::newRow("10 dias, 11 dias atras sai") << 10 << 11 << QTime(12, 0) << false;
        QTest::newRow("30 dias, 23:59:59 de 30 dias atras sai") << 30 << 30 << QTime(23, 59, 59) << false;
        QTest::newRow("30 dias, 00:00:01 de 29 dias atras fica") << 30 << 29 << QTime(0, 0, 1) << true;
        QTest::newRow("hoje fica") << 1 << 0 << QTime(0, 0, 1) << true;
        QTest::newRow("1 dia, ontem sai") << 1 << 1 << QTime(23, 59, 59) << false;
    }

    void pruningKeepsTheLastNCalendarDays()
    {
        QFETCH(int, dias);
        QFETCH(int, diasAtras);
        QFETCH(QTime, hora);
        QFETCH(bool, fica);
        // A fixed "now" passed to doLimpaLog makes the cut-off independent of when the test runs.
        const QDateTime agora(QDate(2026, 3, 15), QTime(10, 0));
        const QString pasta = caminho(u"Log/x"_s);
        criaCom(pasta + u"/alvo.txt"_s, QDateTime(agora.date().addDays(-diasAtras), hora));
        // A 400-day-old file one level down checks that only the given folder itself is pruned.
        criaCom(pasta + u"/sub/antigo.txt"_s, agora.addDays(-400));
        THelperLog::doLimpaLog(pasta, dias, agora);
        QCOMPARE(QFileInfo::exists(pasta + u"/alvo.txt"_s), fica);
        QVERIFY(QFileInfo::exists(pasta + u"/sub/antigo.txt"_s)); // subfolders are not visited
    }

    // Writing a log prunes the folder it writes into, and each writer has its own retention. Dates
    // here are relative to the real clock because the writers take no explicit now.
    void writersPruneTheirFolder()
    {
        const QDateTime hoje = QDateTime::currentDateTime();
        const QDate d = hoje.date();
        // TLogTexto with its default of 10 days.
        criaCom(caminho(u"Log/SQL/velho.txt"_s), QDateTime(d.addDays(-10), QTime(23, 59, 59)));
        criaCom(caminho(u"Log/SQL/recente.txt"_s), QDateTime(d.addDays(-9), QTime(0, 0, 1)));
        // This is the same 10-day boundary as the table: 10 days back at 23:59:59 goes, and 9 days
        // back at 00:00:01 stays.
        TLogTexto::New()->Diretorio(u"SQL"_s)->NomeArquivo(u"novo.txt"_s)->GravarArquivo(u"a"_s);
        QVERIFY(!QFileInfo::exists(caminho(u"Log/SQL/velho.txt"_s)));
        QVERIFY(QFileInfo::exists(caminho(u"Log/SQL/recente.txt"_s)));
        // THelperLog keeps 30 days.
        criaCom(caminho(u"Log/rotinas-sefaz/velho.txt"_s), QDateTime(d.addDays(-30), QTime(23, 59, 59)));
        criaCom(caminho(u"Log/rotinas-sefaz/recente.txt"_s), QDateTime(d.addDays(-29), QTime(0, 0, 1)));
        // doGravaLog adds a CRLF after the given text, so "retorno\r\n" ends up followed by a
        // blank line, as the comparison below checks.
        THelperLog::doGravaLog(THelperLog::NomeArquivoLogSefaz(d), u"rotinas-sefaz"_s, false, u"retorno\r\n"_s);
        QVERIFY(!QFileInfo::exists(caminho(u"Log/rotinas-sefaz/velho.txt"_s)));
        QVERIFY(QFileInfo::exists(caminho(u"Log/rotinas-sefaz/recente.txt"_s)));
        QCOMPARE(le(u"Log/rotinas-sefaz/"_s + THelperLog::NomeArquivoLogSefaz(d)), QByteArray("retorno\r\n\r\n"));
        // A shorter keep through the fluent setter.
        criaCom(caminho(u"Log/SQL/dois.txt"_s), QDateTime(d.addDays(-2), QTime(12, 0)));
        // A retention of 2 keeps only today and yesterday. Both the 2-day-old file and the
        // 9-day-old one go, while the file just written stays.
        TLogTexto::New()->Diretorio(u"SQL"_s)->NomeArquivo(u"novo.txt"_s)->DiasManterLog(2)->GravarArquivo(u"b"_s);
        QVERIFY(!QFileInfo::exists(caminho(u"Log/SQL/dois.txt"_s)));
        QVERIFY(QFileInfo::exists(caminho(u"Log/SQL/recente.txt"_s)) == false); // 9 days > 2
        QVERIFY(QFileInfo::exists(caminho(u"Log/SQL/novo.txt"_s)));
    }

    // The field log writes one "CAMPO [name] -> value" line per field after a 24-character
    // date-time prefix containing " - ". It masks the senha field and labels the byte array as
    // Campo Blob. It writes straight under Log and, unlike the other writers, leaves a 100-day-old
    // file there.
    void fieldLogOfTheSystemHelper()
    {
        criaCom(caminho(u"Log/antigo.txt"_s), QDateTime::currentDateTime().addDays(-100));
        THelperSystem::doGravaLogCampos(u"logSQL.txt"_s,
            { { u"ID_CLIENTE"_s, 3 }, { u"NOME"_s, u"Loja"_s }, { u"Smtp_Senha"_s, u"abc"_s }, { u"VALOR"_s, 1234.5 },
                { u"FOTO"_s, QByteArray("img") } });
        QVERIFY(QFileInfo::exists(caminho(u"Log/antigo.txt"_s))); // never pruned
        const QStringList linhas = QString::fromUtf8(le(u"Log/logSQL.txt"_s)).split(u"\r\n"_s, Qt::SkipEmptyParts);
        QCOMPARE(linhas.size(), 5);
        const QStringList esperado = { u"CAMPO [ID_CLIENTE] -> 3"_s, u"CAMPO [NOME] -> Loja"_s,
            u"CAMPO [Smtp_Senha] -> ********"_s, u"CAMPO [VALOR] -> 1234,5"_s, u"CAMPO [FOTO] -> Campo Blob"_s };
        for (int i = 0; i < linhas.size(); ++i) {
            QCOMPARE(linhas.at(i).mid(24), esperado.at(i));
            QVERIFY(linhas.at(i).left(24).contains(u" - "_s));
        }
        // The masked value must not appear anywhere in the raw bytes, prefix included.
        QVERIFY(!le(u"Log/logSQL.txt"_s).contains("abc"));
    }

    // A plain file named Log blocks creation of the log folder, so each writer must throw EQuillon
    // with a readable reason. tenta returns the message, or an empty string when nothing was
    // thrown; an empty string fails the checks with its text printed.
    void unwritableFolderRaisesWithReason()
    {
        QFile bloqueio(caminho(u"Log"_s));
        QVERIFY(bloqueio.open(QIODevice::WriteOnly)); // a file where the folder should be
        bloqueio.close();
        const auto tenta = [](const std::function<void()> &f) -> QString {
            try {
                f();
            } catch (const EQuillon &e) {
                return e.mensagem();
            }
            return QString();
        };
        const QString e1
            = tenta([] { TLogTexto::New()->Diretorio(u"SQL"_s)->NomeArquivo(u"a.txt"_s)->GravarArquivo(u"x"_s); });
        QVERIFY2(e1.startsWith(u"Não foi possível criar a pasta de log"_s), qPrintable(e1));
        const QString e2 = tenta([] { THelperSystem::doGravaLog(u"a.txt"_s, u"x"_s); });
        QVERIFY2(e2.startsWith(u"Não foi possível criar a pasta de log"_s), qPrintable(e2));
        // No file name was set, and the missing-name message comes even though the folder is also
        // blocked, so the name is checked first.
        const QString e3 = tenta([] { TLogTexto::New()->GravarArquivo(u"x"_s); });
        QVERIFY2(e3.contains(u"nome do arquivo"_s), qPrintable(e3));
        // The folder exists but the file cannot be opened (a folder has its name).
        QVERIFY(QFile::remove(caminho(u"Log"_s)));
        // mkpath makes a.txt a folder, so the log folder exists but opening the file fails.
        QVERIFY(QDir().mkpath(caminho(u"Log/a.txt"_s)));
        const QString e4 = tenta([] { THelperSystem::doGravaLog(u"a.txt"_s, u"x"_s); });
        QVERIFY2(e4.startsWith(u"Não foi possível gravar o arquivo de log"_s), qPrintable(e4));
    }
};

QTEST_GUILESS_MAIN(TstLog)
#include "tst_log.moc"
