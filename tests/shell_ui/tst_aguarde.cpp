/*
 * Drives TfrmAguarde, one wait screen that spans the primary screen's width and shows a turning
 * indicator while work runs. AguardeProcessamento shows it with a message. Given a procedure, it
 * runs that procedure on the calling thread and hides the screen afterwards, even when the
 * procedure throws. AguardeProcessamentoThread returns at once and runs the procedure on another
 * thread. It then hides the screen through the event loop and reports an EQuillon through the
 * alert dialog on the main thread. Fechar hides the screen, and init calls it so every test starts
 * with the screen closed.
 */
#include "Dialog.WindowsAlert.h"
#include "Quillon.Erro.h"
#include "Sistema.Formulario.Aguarde.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace Qt::Literals::StringLiterals;

class TstAguarde : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { TfrmAguarde::Fechar(); }

    void showsAndHides()
    {
        // An empty message falls back to the default text checked below.
        TfrmAguarde::AguardeProcessamento(QString());
        TfrmAguarde *tela = TfrmAguarde::Instancia();
        QVERIFY(tela->isVisible());
        QCOMPARE(tela->Mensagem(), u"Processando ..."_s);
        QCOMPARE(tela->width(), QGuiApplication::primaryScreen()->geometry().width());
        QCOMPARE(tela->height(), 120);
        QCOMPARE(tela->palette().color(QPalette::Window).name(), u"#2980b9"_s);
        QCOMPARE(tela->findChild<QLabel *>(u"lblTitulo"_s)->text(), u"por favor, aguarde ..."_s);
        QVERIFY(tela->findChild<QLabel *>(u"lblTitulo"_s)->font().bold());
        // The indicator turns while shown.
        QVERIFY(tela->Indicador()->IsAnimando());
        const int angulo = tela->Indicador()->Angulo();
        // QTRY_VERIFY spins the event loop, which lets the indicator's timer advance the angle.
        QTRY_VERIFY(tela->Indicador()->Angulo() != angulo);

        TfrmAguarde::AguardeProcessamento(u"Enviando NF-e ..."_s);
        QCOMPARE(tela->Mensagem(), u"Enviando NF-e ..."_s);
        QCOMPARE(TfrmAguarde::Instancia(), tela); // one screen for the whole program
        TfrmAguarde::Fechar();
        QVERIFY(!tela->isVisible());
        QVERIFY(!tela->Indicador()->IsAnimando());
    }

    void runsAProcedureOnTheMainThread()
    {
        bool visivel = false;
        QString mensagem;
        QThread *thread = nullptr;
        // The procedure runs synchronously, so the captured locals are already set when the call
        // returns.
        TfrmAguarde::AguardeProcessamento(u"Gravando ..."_s, [&] {
            visivel = TfrmAguarde::Instancia()->isVisible();
            mensagem = TfrmAguarde::Instancia()->Mensagem();
            thread = QThread::currentThread();
        });
        QVERIFY(visivel);
        QCOMPARE(mensagem, u"Gravando ..."_s);
        QCOMPARE(thread, QThread::currentThread());
        QVERIFY(!TfrmAguarde::Instancia()->isVisible());
    }

    void hidesWhenTheProcedureRaises()
    {
        // The exception reaches the caller unchanged, yet the screen is hidden on the way out.
        QVERIFY_THROWS_EXCEPTION(
            EQuillon, TfrmAguarde::AguardeProcessamento(u"x"_s, [] { throw EQuillon(u"falhou"_s); }));
        QVERIFY(!TfrmAguarde::Instancia()->isVisible());
    }

    void runsAProcedureOnThePool()
    {
        // These are atomics because the pool thread and the test thread both touch these values.
        std::atomic<bool> liberar = false;
        std::atomic<QThread *> thread = nullptr;
        TfrmAguarde::AguardeProcessamentoThread(u"Baixando ..."_s, [&] {
            thread = QThread::currentThread();
            while (!liberar)
                QThread::msleep(5);
        });
        // Returned at once, the screen stays while the work runs.
        QVERIFY(TfrmAguarde::Instancia()->isVisible());
        QCOMPARE(TfrmAguarde::Instancia()->Mensagem(), u"Baixando ..."_s);
        // While the procedure is held in its loop the screen must stay up, and 100 ms gives the
        // event loop time to hide it wrongly.
        QTest::qWait(100);
        QVERIFY(TfrmAguarde::Instancia()->isVisible());
        liberar = true;
        // Hiding arrives through the event loop after the procedure ends, hence the polling check.
        QTRY_VERIFY(!TfrmAguarde::Instancia()->isVisible());
        QVERIFY(thread.load() != nullptr);
        QVERIFY(thread.load() != QThread::currentThread());
    }

    void poolErrorIsShownOnTheMainThread()
    {
        QString visto;
        QThread *threadDialogo = nullptr;
        // The responder replaces the real dialog and answers 6. It records the kind, title and
        // message joined by bars, plus the thread it ran on.
        TfrmWindowsAlert::doDefineRespondedor([&](TTipoMensagem t, const QString &titulo, const QString &msg) {
            visto = QString::number(t) + u"|"_s + titulo + u"|"_s + msg;
            threadDialogo = QThread::currentThread();
            return 6;
        });
        TfrmAguarde::AguardeProcessamentoThread(u"x"_s, [] { throw EQuillon(u"Falha ao importar a tabela."_s); });
        QTRY_VERIFY(!visto.isEmpty());
        // Cleared again so later tests get real dialogs.
        TfrmWindowsAlert::doDefineRespondedor({});
        // The pool error is reported as kind 0, with the title ERRO and the exception's own text.
        QCOMPARE(visto, u"0|ERRO|Falha ao importar a tabela."_s);
        QCOMPARE(threadDialogo, QThread::currentThread());
        QVERIFY(!TfrmAguarde::Instancia()->isVisible());
    }

    void withoutProcedureOnlyShowsAndHides()
    {
        TfrmAguarde::AguardeProcessamentoThread(u"x"_s);
        // With no procedure there is nothing to wait for, so the screen is already hidden on
        // return.
        QVERIFY(!TfrmAguarde::Instancia()->isVisible());
    }

    void alertIsNeverHungOnTheWaitScreen()
    {
        TfrmAguarde::AguardeProcessamento(u"x"_s);
        QApplication::setActiveWindow(TfrmAguarde::Instancia());
        QCOMPARE(QApplication::activeWindow(), TfrmAguarde::Instancia());
        QWidget *pai = TfrmAguarde::Instancia();
        // This single-shot fires inside the alert's modal loop, records the alert's parent and
        // closes it with done(2). If no alert appeared, pai is set to the wait screen and the
        // final check fails.
        QTimer::singleShot(0, qApp, [&pai] {
            auto *d = qobject_cast<TfrmWindowsAlert *>(QApplication::activeModalWidget());
            pai = d ? d->parentWidget() : TfrmAguarde::Instancia();
            if (d)
                d->done(2);
        });
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, u"m"_s);
        TfrmAguarde::Fechar();
        // A null parent means the alert did not attach itself to the wait screen, even though that
        // was the active window.
        QCOMPARE(pai, nullptr);
    }

    void screenshot()
    {
        const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS");
        if (pasta.isEmpty())
            QSKIP("QUILLON_CAPTURAS not set");
        QDir().mkpath(pasta);
        TfrmAguarde::AguardeProcessamento(u"Transmitindo NF-e para a SEFAZ ..."_s);
        // The pause lets the screen paint and the indicator turn before the grab.
        QTest::qWait(300);
        TfrmAguarde::Instancia()->grab().save(pasta + u"/aguarde.png"_s);
        TfrmAguarde::Fechar();
    }
};

QTEST_MAIN(TstAguarde)
#include "tst_aguarde.moc"
