/*
 * Runs the crash helper executable, whose path is QUILLON_CRASH_AUXILIAR, inside a temporary
 * installation folder and inspects what it leaves behind. executa passes the folder and a failure
 * mode, waits up to 60 seconds, and then gathers the exit status, stderr and the crash-*.txt names
 * under Log, reading the first report. The data-driven test checks, for each fault kind, that
 * there is exactly one report with a timestamped name and that it holds the fixed header, subject,
 * recipient, date, reason and a stack with the expected function. Other tests check that settings
 * written beforehand reach the report and the THelperCrash getters, and that a normal exit writes
 * no report.
 */
#include "Helper.Constantes.h"
#include "Helper.Crash.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TstCrash : public QObject
{
    Q_OBJECT

    struct TResultado
    {
        // A crash exit is expected for every fault mode and a normal exit only for "normal".
        QProcess::ExitStatus status;
        // Bare file names found under Log, not full paths.
        QStringList relatorios;
        // Text of the first report, or empty when there is none or it can't be opened.
        QString texto;
        QString saidaErro;
    };

    TResultado executa(const QString &pasta, const QString &modo)
    {
        QProcess p;
        // Relative paths in the child resolve inside the temporary folder.
        p.setWorkingDirectory(pasta);
        p.start(QStringLiteral(QUILLON_CRASH_AUXILIAR), { pasta, modo });
        // QVERIFY returns from the function it is in. The lambda that runs at once keeps a timeout
        // as a recorded failure while executa still goes on and returns a result.
        [&] { QVERIFY(p.waitForFinished(60000)); }();
        TResultado r { p.exitStatus(), {}, {}, QString::fromUtf8(p.readAllStandardError()) };
        r.relatorios = QDir(pasta + u"/Log"_s).entryList({ u"crash-*.txt"_s }, QDir::Files);
        if (!r.relatorios.isEmpty()) {
            QFile f(pasta + u"/Log/"_s + r.relatorios.constFirst());
            if (f.open(QIODevice::ReadOnly))
                r.texto = QString::fromUtf8(f.readAll());
        }
        return r;
    }

private Q_SLOTS:
    void writesAReportWithAStackTrace_data()
    {
        QTest::addColumn<QString>("modo");
        QTest::addColumn<QString>("motivo");
        QTest::addColumn<QString>("naPilha");
        // segv faults inside the innermost noinline helper, so that name must be on the stack.
        // abort and SIGFPE are raised directly in main, so main is expected there.
        QTest::newRow("segmentation fault")
            << u"segv"_s << u"Motivo: sinal 11 - SIGSEGV"_s << u"quillonTesteFalhaProfunda"_s;
        QTest::newRow("abort") << u"abort"_s << u"Motivo: sinal 6 - SIGABRT"_s << u"main"_s;
        QTest::newRow("arithmetic") << u"fpe"_s << u"Motivo: sinal 8 - SIGFPE"_s << u"main"_s;
        QTest::newRow("uncaught exception") << u"terminate"_s << u"Motivo: std::terminate"_s << u"quillonTesteLanca"_s;
    }

    void writesAReportWithAStackTrace()
    {
        QFETCH(QString, modo);
        QFETCH(QString, motivo);
        QFETCH(QString, naPilha);
        QTemporaryDir pasta;
        const TResultado r = executa(pasta.path(), modo);
        QCOMPARE(r.status, QProcess::CrashExit);
        QCOMPARE(r.relatorios.size(), 1);
        // The name must be crash-, eight digits, a dash, six digits and .txt.
        QVERIFY(QRegularExpression(u"^crash-\\d{8}-\\d{6}\\.txt$"_s).match(r.relatorios.constFirst()).hasMatch());
        QVERIFY2(r.texto.contains(motivo), qPrintable(r.texto));
        QVERIFY(r.texto.startsWith(u"RELATÓRIO DE FALHA DO QUILLON\n"_s));
        QVERIFY(r.texto.contains(u"Assunto: ERRO QUILLON CLIENTE: LOJA TESTE LTDA\n"_s));
        QVERIFY(r.texto.contains(u"Título no bug-tracker: SISTEMA QUILLON\n"_s));
        // No ini exists in the folder, so the recipient must be the built-in default for
        // RELATORIO_ERRO/EMAIL_SUPORTE, obtained here through THelperIni::Padrao.
        QVERIFY(r.texto.contains(u"Destinatário: "_s + THelperIni::Padrao(Ini::RELATORIO_ERRO, Ini::EMAIL_SUPORTE)));
        QVERIFY(r.texto.contains(u"Envio do relatório: desligado"_s));
        QVERIFY(r.texto.contains(u"Data: "_s + QDate::currentDate().toString(u"dd/MM/yyyy"_s)));
        const QString pilha = r.texto.mid(r.texto.indexOf(u"Pilha de chamadas:"_s));
        QVERIFY2(pilha.contains(naPilha), qPrintable(pilha));
        // At least three line breaks, which means the heading plus some frames.
        QVERIFY(pilha.count(u'\n') >= 3);
        if (modo == u"terminate"_s)
            QVERIFY(r.texto.contains(u"Detalhe: exceção não tratada: Erro [EXECUTAR SQL]: tabela inexistente"_s));
        // The child also announces the report on stderr.
        QVERIFY(r.saidaErro.contains(u"relatório de falha gravado em"_s));
    }

    void reportValuesComeFromTheSettings()
    {
        QTemporaryDir pasta;
        // Setting the same installation folder in this process makes the ini writes below land in
        // the file the child will read.
        THelperPastas::doDefinePastaInstalacao(pasta.path());
        THelperIni::doGravaString(Ini::RELATORIO_ERRO, Ini::EMAIL_SUPORTE, u"bugs@software.house"_s);
        THelperIni::doGravaString(Ini::RELATORIO_ERRO, Ini::TITULO_BUGTRACKER, u"QUILLON FILIAL"_s);
        THelperIni::doGravaBoolean(Ini::RELATORIO_ERRO, Ini::ENVIAR, true);
        const TResultado r = executa(pasta.path(), u"segv"_s);
        QVERIFY(r.texto.contains(u"Destinatário: bugs@software.house\n"_s));
        QVERIFY(r.texto.contains(u"Título no bug-tracker: QUILLON FILIAL\n"_s));
        QVERIFY(r.texto.contains(u"Envio do relatório: ligado\n"_s));

        // The remaining checks run in this process. doInstala reads the same settings and builds
        // the subject from the fixed prefix plus the company.
        THelperCrash::doInstala(u"MERCADO BOM PRECO"_s);
        QCOMPARE(THelperCrash::Assunto(), u"ERRO QUILLON CLIENTE: MERCADO BOM PRECO"_s);
        QCOMPARE(THelperCrash::Destinatario(), u"bugs@software.house"_s);
        QCOMPARE(THelperCrash::TituloBugTracker(), u"QUILLON FILIAL"_s);
        QVERIFY(THelperCrash::IsEnviar());
        // Changing the company afterwards updates only the name part of the subject.
        THelperCrash::doDefineEmpresa(u"OUTRA"_s);
        QCOMPARE(THelperCrash::Assunto(), u"ERRO QUILLON CLIENTE: OUTRA"_s);
        // Resets the installation folder so later tests don't point at the deleted temporary
        // folder.
        THelperPastas::doDefinePastaInstalacao(QString());
    }

    void noReportWithoutACrash()
    {
        QTemporaryDir pasta;
        const TResultado r = executa(pasta.path(), u"normal"_s);
        // A clean exit must leave Log with no report.
        QCOMPARE(r.status, QProcess::NormalExit);
        QVERIFY(r.relatorios.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstCrash)
#include "tst_crash.moc"
