/*
 * Tests TfrmWindowsAlert, the modal alert that spans the primary screen's width, colours its band
 * by message kind and answers with an int. In these tests yes gives 6, no gives 7, Escape gives 2
 * and an expired countdown gives 1. doExibeDialog and its shorthand variants block in a modal
 * loop, so each test first arms doQuandoVisivel, whose timer acts on the dialog from inside that
 * loop, then opens the dialog and checks what the callback recorded. A responder set with
 * doDefineRespondedor answers without showing anything, and init clears it so each test sees a
 * real dialog.
 */
#include "Dialog.WindowsAlert.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

// Lets the message kind serve as a QTest data column.
Q_DECLARE_METATYPE(TTipoMensagem)

namespace {

// Runs aAcao on the dialog once it is on screen, from inside its modal loop.
void doQuandoVisivel(std::function<void(TfrmWindowsAlert *)> aAcao)
{
    // Parented to qApp so the timer outlives this call; it polls every 10 ms until an alert is the
    // visible active modal widget.
    auto *tentativa = new QTimer(qApp);
    tentativa->setInterval(10);
    QObject::connect(tentativa, &QTimer::timeout, tentativa, [tentativa, aAcao] {
        auto *d = qobject_cast<TfrmWindowsAlert *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        // Stopped and scheduled for deletion before the action, so the action runs only once even
        // when it closes the dialog.
        tentativa->stop();
        tentativa->deleteLater();
        aAcao(d);
    });
    tentativa->start();
}

void doTeclas(QWidget *aAlvo, const QString &aTeclas)
{
    // "S" "s" "N" "n" are letters; E Enter, X Escape, < Left, > Right.
    for (const QChar c : aTeclas) {
        switch (c.unicode()) {
        case 'E':
            QTest::keyClick(aAlvo, Qt::Key_Return);
            break;
        case 'X':
            QTest::keyClick(aAlvo, Qt::Key_Escape);
            break;
        case '<':
            QTest::keyClick(aAlvo, Qt::Key_Left);
            break;
        case '>':
            QTest::keyClick(aAlvo, Qt::Key_Right);
            break;
        default:
            // Any other character is sent as its Latin-1 key.
            QTest::keyClick(aAlvo, c.toLatin1());
        }
    }
}

QLabel *rotulo(TfrmWindowsAlert *d, const char *nome)
{
    return d->findChild<QLabel *>(QLatin1StringView(nome));
}

bool destacado(QLabel *l)
{
    // Bold plus underline is the mark on a focused or hovered caption, and plano requires both to
    // be off.
    return l->font().bold() && l->font().underline();
}

bool plano(QLabel *l)
{
    return !l->font().bold() && !l->font().underline();
}

} // namespace

class TstWindowsAlert : public QObject
{
    Q_OBJECT

    QWidget *m_janela = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // Shown and made active so that dialogs opened without an explicit parent have a window to
        // attach to.
        m_janela = new QWidget();
        m_janela->setWindowTitle(u"principal"_s);
        m_janela->resize(400, 300);
        m_janela->show();
        QApplication::setActiveWindow(m_janela);
    }

    void cleanupTestCase() { delete m_janela; }

    void init() { TfrmWindowsAlert::doDefineRespondedor({}); }

    void kindsColoursAndCaptions_data()
    {
        QTest::addColumn<TTipoMensagem>("tipo");
        QTest::addColumn<QString>("cor");
        QTest::addColumn<QString>("sim");
        QTest::addColumn<bool>("nao");
        QTest::newRow("danger") << tmDanger << u"#ea2027"_s << u"OK"_s << false;
        QTest::newRow("success") << tmSuccess << u"#10ac84"_s << u"OK"_s << false;
        QTest::newRow("warning") << tmWarning << u"#ca9a1e"_s << u"OK"_s << false;
        QTest::newRow("information") << tmInformation << u"#2980b9"_s << u"OK"_s << false;
        QTest::newRow("question") << tmQuestion << u"#2980b9"_s << u"SIM"_s << true;
        QTest::newRow("question warning") << tmQuestionWarning << u"#ca9a1e"_s << u"SIM"_s << true;
        QTest::newRow("question danger") << tmQuestionDanger << u"#ea2027"_s << u"SIM"_s << true;
        QTest::newRow("question success") << tmQuestionSuccess << u"#10ac84"_s << u"SIM"_s << true;
    }

    void kindsColoursAndCaptions()
    {
        QFETCH(TTipoMensagem, tipo);
        QFETCH(QString, cor);
        QFETCH(QString, sim);
        QFETCH(bool, nao);
        QRect simGeo;
        QRect naoGeo;
        QImage imagem;
        int largura = 0;
        QString titulo;
        QString corVista;
        QString simVisto;
        QString naoVisto;
        bool naoVisivel = false;
        doQuandoVisivel([&](TfrmWindowsAlert *d) {
            corVista = d->Cor().name();
            simVisto = d->TextoBotaoSim();
            naoVisivel = d->IsBotaoNaoVisivel();
            naoVisto = rotulo(d, "lblNao")->text();
            titulo = rotulo(d, "lblTitulo")->text();
            largura = d->width();
            simGeo = d->findChild<QWidget *>(u"pnlSim"_s)->geometry();
            naoGeo = d->findChild<QWidget *>(u"pnlNao"_s)->geometry();
            imagem = d->grab().toImage();
            // Escape closes the dialog, so doExibeDialog returns 2.
            QTest::keyClick(d, Qt::Key_Escape);
        });
        const int r = TfrmWindowsAlert::doExibeDialog(tipo, u"TÍTULO DO AVISO"_s, 0, u"Uma linha de mensagem."_s);
        QCOMPARE(r, 2);
        QCOMPARE(corVista, cor);
        QCOMPARE(simVisto, sim);
        QCOMPARE(naoVisivel, nao);
        // The no caption keeps its text even when its button is hidden.
        QCOMPARE(naoVisto, u"NÃO"_s);
        QCOMPARE(titulo, u"TÍTULO DO AVISO"_s);
        QCOMPARE(largura, QGuiApplication::primaryScreen()->geometry().width());
        // The band is painted in the kind's colour (a pixel of the message area, away from the text).
        QCOMPARE(imagem.pixelColor(5, 60).name(), cor);
        // Example: on a 1920-pixel screen meio is 960, so yes must end at 949 (right()+1 is 950)
        // and no must start at 970, a 20-pixel gap centred on the middle. A lone yes is centred
        // within one pixel.
        const int meio = largura / 2;
        if (nao) {
            QCOMPARE(simGeo.right() + 1, meio - 10);
            QCOMPARE(naoGeo.left(), meio + 10);
        } else {
            QVERIFY(qAbs(simGeo.center().x() - meio) <= 1);
        }
        QCOMPARE(simGeo.top(), 3);
    }

    void keys_data()
    {
        QTest::addColumn<TTipoMensagem>("tipo");
        QTest::addColumn<QString>("teclas");
        QTest::addColumn<int>("resultado");
        // Focus starts on yes, and Right moves it to no only when no is shown, so information
        // still answers 6 after Right. N answers 7 even without a no button, and unmapped letters
        // are ignored.
        QTest::newRow("information Enter") << tmInformation << u"E"_s << 6;
        QTest::newRow("information S") << tmInformation << u"S"_s << 6;
        QTest::newRow("information s") << tmInformation << u"s"_s << 6;
        QTest::newRow("information Esc") << tmInformation << u"X"_s << 2;
        QTest::newRow("information N without a no button") << tmInformation << u"N"_s << 7;
        QTest::newRow("information Right Enter stays yes") << tmInformation << u">E"_s << 6;
        QTest::newRow("question Enter") << tmQuestion << u"E"_s << 6;
        QTest::newRow("question Right Enter") << tmQuestion << u">E"_s << 7;
        QTest::newRow("question Right Left Enter") << tmQuestion << u"><E"_s << 6;
        QTest::newRow("question n") << tmQuestionDanger << u"n"_s << 7;
        QTest::newRow("question S after Right") << tmQuestionWarning << u">S"_s << 6;
        QTest::newRow("question Esc") << tmQuestionSuccess << u"X"_s << 2;
        QTest::newRow("other keys ignored") << tmQuestion << u"ab>E"_s << 7;
    }

    void keys()
    {
        QFETCH(TTipoMensagem, tipo);
        QFETCH(QString, teclas);
        QFETCH(int, resultado);
        doQuandoVisivel([teclas](TfrmWindowsAlert *d) { doTeclas(d, teclas); });
        QCOMPARE(TfrmWindowsAlert::doExibeDialog(tipo, u"T"_s, 0, u"M"_s), resultado);
    }

    void keysReachTheFormThroughTheMessageBox()
    {
        // Keys sent to the message box and its viewport still steer the dialog: Right moves to no
        // and Return answers 7, so the text box must not swallow them.
        doQuandoVisivel([](TfrmWindowsAlert *d) {
            auto *memo = d->findChild<QTextEdit *>(u"memMensagem"_s);
            QTest::keyClick(memo, Qt::Key_Right);
            QTest::keyClick(memo->viewport(), Qt::Key_Return);
        });
        QCOMPARE(TfrmWindowsAlert::doExibeConfirmation(u"T"_s, u"M"_s), 7);
    }

    void focusMarkAndHover()
    {
        // Failures are collected and checked after the dialog returns, because a failing QVERIFY
        // inside the callback would return before Escape and leave the dialog open.
        QStringList erros;
        doQuandoVisivel([&erros](TfrmWindowsAlert *d) {
            QLabel *sim = rotulo(d, "lblSim");
            QLabel *nao = rotulo(d, "lblNao");
            QWidget *pnlNao = d->findChild<QWidget *>(u"pnlNao"_s);
            QWidget *pnlSim = d->findChild<QWidget *>(u"pnlSim"_s);
            const auto confere = [&erros](bool ok, const QString &o) {
                if (!ok)
                    erros << o;
            };
            confere(d->IsFocoNoSim() && destacado(sim) && plano(nao), u"initial"_s);
            QEvent entra(QEvent::Enter);
            QEvent sai(QEvent::Leave);
            QApplication::sendEvent(pnlNao, &entra);
            // Hovering marks the no caption while yes keeps its focus mark.
            confere(destacado(nao) && destacado(sim), u"hover on no"_s);
            QApplication::sendEvent(pnlNao, &sai);
            confere(plano(nao) && destacado(sim), u"leave no"_s);
            QTest::keyClick(d, Qt::Key_Right);
            confere(!d->IsFocoNoSim() && plano(sim) && destacado(nao), u"after Right"_s);
            QApplication::sendEvent(pnlNao, &entra);
            QApplication::sendEvent(pnlNao, &sai);
            confere(destacado(nao), u"leaving the focused button keeps its mark"_s);
            QApplication::sendEvent(pnlSim, &entra);
            confere(destacado(sim), u"hover on yes"_s);
            QApplication::sendEvent(pnlSim, &sai);
            // Leaving an unfocused button clears its mark.
            confere(plano(sim), u"leave yes"_s);
            QTest::keyClick(d, Qt::Key_Left);
            confere(d->IsFocoNoSim() && destacado(sim) && plano(nao), u"after Left"_s);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        TfrmWindowsAlert::doExibeConfirmation(u"T"_s, u"M"_s);
        QVERIFY2(erros.isEmpty(), qPrintable(erros.join(u", "_s)));
    }

    void mouseClicks_data()
    {
        QTest::addColumn<QString>("alvo");
        QTest::addColumn<int>("resultado");
        QTest::newRow("yes panel") << u"pnlSim"_s << 6;
        QTest::newRow("yes caption") << u"lblSim"_s << 6;
        QTest::newRow("no panel") << u"pnlNao"_s << 7;
        QTest::newRow("no caption") << u"lblNao"_s << 7;
    }

    void mouseClicks()
    {
        QFETCH(QString, alvo);
        QFETCH(int, resultado);
        doQuandoVisivel([alvo](TfrmWindowsAlert *d) {
            QWidget *w = d->findChild<QWidget *>(alvo);
            // Clicking at (3,3) of either the panel or its caption chooses that button.
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3));
        });
        QCOMPARE(TfrmWindowsAlert::doExibeConfirmationWarning(u"T"_s, u"M"_s), resultado);
    }

    void growthAboveThreeLines_data()
    {
        QTest::addColumn<QString>("mensagem");
        QTest::addColumn<int>("altura");
        QTest::addColumn<bool>("rolagem");
        // Up to three lines the height stays 202. A fourth line keeps 202 but turns the scroll bar
        // on, and six lines grow the dialog to 252.
        QTest::newRow("empty") << QString() << 202 << false;
        QTest::newRow("one line") << u"Gravado com sucesso."_s << 202 << false;
        QTest::newRow("three lines") << u"a\nb\nc"_s << 202 << false;
        QTest::newRow("four lines") << u"a\nb\nc\nd"_s << 202 << true;
        QTest::newRow("six lines") << u"a\r\nb\r\nc\r\nd\r\ne\r\nf"_s << 252 << true;
    }

    void growthAboveThreeLines()
    {
        QFETCH(QString, mensagem);
        QFETCH(int, altura);
        QFETCH(bool, rolagem);
        int h = 0;
        bool barra = false;
        QString texto;
        doQuandoVisivel([&](TfrmWindowsAlert *d) {
            h = d->height();
            auto *memo = d->findChild<QTextEdit *>(u"memMensagem"_s);
            barra = memo->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
            texto = memo->toPlainText();
            QTest::keyClick(d, Qt::Key_Return);
        });
        QCOMPARE(TfrmWindowsAlert::doExibeDialog(tmWarning, u"T"_s, 0, mensagem), 6);
        QCOMPARE(h, altura);
        QCOMPARE(barra, rolagem);
        // CRLF line breaks are shown as plain newlines.
        QCOMPARE(texto, QString(mensagem).replace(u"\r\n"_s, u"\n"_s));
    }

    void longSingleLineWrapsAndGrows()
    {
        int h = 0;
        doQuandoVisivel([&h](TfrmWindowsAlert *d) {
            h = d->height();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        const QString longa
            = QString(u"Rejeição: valor do ICMS difere do produto da base pela alíquota. "_s).repeated(40);
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, longa);
        QVERIFY2(h > 202, qPrintable(QString::number(h)));
        QVERIFY(h <= QGuiApplication::primaryScreen()->geometry().height());
    }

    void countDownClosesWithOne()
    {
        QStringList legendas;
        doQuandoVisivel([&legendas](TfrmWindowsAlert *d) {
            // Every caption the button goes through, in order.
            auto *observa = new QTimer(d);
            // Owned by the dialog so it dies with it; it records a caption only when it differs
            // from the last one.
            QObject::connect(observa, &QTimer::timeout, d, [d, &legendas] {
                if (legendas.isEmpty() || legendas.constLast() != d->TextoBotaoSim())
                    legendas << d->TextoBotaoSim();
            });
            observa->start(5);
            legendas << d->TextoBotaoSim();
        });
        QElapsedTimer relogio;
        relogio.start();
        // With a 3-second countdown the caption goes OK, OK ( 2 ), OK ( 1 ), then the dialog
        // closes itself and returns 1. At least about 2.5 s must therefore pass, and the 10 s
        // ceiling only catches a stuck count.
        const int r = TfrmWindowsAlert::doExibeDialog(tmSuccess, u"SUCESSO"_s, 3, u"Fecha sozinho"_s);
        QCOMPARE(r, 1);
        QVERIFY2(
            relogio.elapsed() >= 2500 && relogio.elapsed() < 10000, qPrintable(QString::number(relogio.elapsed())));
        QCOMPARE(legendas, QStringList({ u"OK"_s, u"OK ( 2 )"_s, u"OK ( 1 )"_s }));
    }

    void answeringStopsTheCountDown()
    {
        // Answering N returns 7 long before the 20-second countdown could end with 1.
        doQuandoVisivel([](TfrmWindowsAlert *d) { QTest::keyClick(d, Qt::Key_N); });
        QCOMPARE(TfrmWindowsAlert::doExibeDialog(tmQuestion, u"T"_s, 20, u"M"_s), 7);
    }

    void dragByTheTitle()
    {
        QPoint antes;
        QPoint depois;
        doQuandoVisivel([&](TfrmWindowsAlert *d) {
            QWidget *titulo = d->findChild<QWidget *>(u"lblTitulo"_s);
            antes = d->pos();
            const QPoint local(10, 10);
            const QPointF global = titulo->mapToGlobal(local);
            // The events are built by hand so the move carries the held left button, as a real
            // drag does.
            QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(titulo, &press);
            QMouseEvent move(
                QEvent::MouseMove, local + QPoint(40, 25), global + QPointF(40, 25), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(titulo, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(40, 25), global + QPointF(40, 25),
                Qt::LeftButton, Qt::NoButton, {});
            QApplication::sendEvent(titulo, &release);
            depois = d->pos();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        TfrmWindowsAlert::doExibeDialogInformation(u"T"_s, u"M"_s);
        // The dialog moves by exactly the mouse offset.
        QCOMPARE(depois - antes, QPoint(40, 25));
    }

    void parentAndReplacement()
    {
        QWidget outra;
        outra.show();
        QWidget *paiVisto = nullptr;
        doQuandoVisivel([&paiVisto](TfrmWindowsAlert *d) {
            paiVisto = d->parentWidget();
            QTest::keyClick(d, Qt::Key_S);
        });
        TfrmWindowsAlert::doExibeConfirmation(u"T"_s, u"M"_s, &outra);
        // An explicit parent takes precedence over the active window.
        QCOMPARE(paiVisto, &outra);
        QPointer<TfrmWindowsAlert> primeiro = TfrmWindowsAlert::Instancia();
        QVERIFY(primeiro);

        QApplication::setActiveWindow(m_janela);
        doQuandoVisivel([&paiVisto](TfrmWindowsAlert *d) {
            paiVisto = d->parentWidget();
            QTest::keyClick(d, Qt::Key_S);
        });
        // With no parent given, the active main window becomes the parent and the earlier instance
        // is destroyed, which the QPointer observes.
        TfrmWindowsAlert::doExibeConfirmation(u"T"_s, u"M"_s);
        QCOMPARE(paiVisto, m_janela);
        QVERIFY(primeiro.isNull()); // the previous dialog was destroyed
    }

    void responderAnswersWithoutAPerson()
    {
        QList<TTipoMensagem> tipos;
        QStringList textos;
        TfrmWindowsAlert::doDefineRespondedor([&](TTipoMensagem t, const QString &titulo, const QString &msg) {
            tipos << t;
            textos << titulo + u"|"_s + msg;
            return t == tmQuestionDanger ? 7 : 6;
        });
        // The responder's int becomes the call's result, and getting 7 here shows the danger
        // confirmation reached it as tmQuestionDanger.
        QCOMPARE(TfrmWindowsAlert::doExibeConfirmationDanger(u"EXCLUIR"_s, u"Confirma?"_s), 7);
        QCOMPARE(TfrmWindowsAlert::doExibeConfirmationSuccess(u"A"_s, u"B"_s), 6);
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, u"falhou"_s);
        // No modal window opens while a responder is set.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(tipos, QList<TTipoMensagem>({ tmQuestionDanger, tmQuestionSuccess, tmDanger }));
        QCOMPARE(textos, QStringList({ u"EXCLUIR|Confirma?"_s, u"A|B"_s, u"ERRO|falhou"_s }));
    }

    // With QUILLON_CAPTURAS=<folder>, saves a picture of every kind for a person to look at.
    void screenshots()
    {
        const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS");
        if (pasta.isEmpty())
            QSKIP("QUILLON_CAPTURAS not set");
        QDir().mkpath(pasta);
        // nomes is indexed by the kind's value, so its order must follow the enum starting at
        // tmDanger.
        const QStringList nomes = { u"danger"_s, u"success"_s, u"warning"_s, u"information"_s, u"question"_s,
            u"question_warning"_s, u"question_danger"_s, u"question_success"_s };
        for (int t = tmDanger; t <= tmQuestionSuccess; ++t) {
            for (int linhas : { 1, 6 }) {
                QStringList texto;
                for (int i = 1; i <= linhas; ++i)
                    texto << u"Linha %1 da mensagem: não foi possível gravar a nota fiscal."_s.arg(i);
                doQuandoVisivel([&, t, linhas](TfrmWindowsAlert *d) {
                    // For the one-line question the focus is moved to no, so that state is
                    // captured as well.
                    if (t == tmQuestion && linhas == 1)
                        QTest::keyClick(d, Qt::Key_Right);
                    QTest::qWait(100);
                    d->grab().save(u"%1/alerta_%2_%3.png"_s.arg(pasta, nomes.at(t)).arg(linhas));
                    QTest::keyClick(d, Qt::Key_Escape);
                });
                TfrmWindowsAlert::doExibeDialog(TTipoMensagem(t), u"NOTA FISCAL ELETRÔNICA"_s, 0, texto.join(u'\n'));
            }
        }
        doQuandoVisivel([&](TfrmWindowsAlert *d) {
            // After 1.3 s the 20-second countdown has started, so the capture shows a counting
            // caption.
            QTimer::singleShot(1300, d, [d, pasta] {
                d->grab().save(pasta + u"/alerta_contagem.png"_s);
                QTest::keyClick(d, Qt::Key_Escape);
            });
        });
        TfrmWindowsAlert::doExibeDialog(tmSuccess, u"SUCESSO"_s, 20, u"NF-e autorizada."_s);
    }
};

QTEST_MAIN(TstWindowsAlert)
#include "tst_windows_alert.moc"
