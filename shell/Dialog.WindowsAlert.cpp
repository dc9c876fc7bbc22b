/*
 * A full-width, frameless, always-on-top modal alert, coloured by message type and answered with
 * SIM/NÃO or OK by key, mouse or an optional countdown. doExibeDialog is the single entry point: a
 * registered responder answers without any window; otherwise a new dialog is prepared and run with
 * exec. doPrepara measures the wrapped text to size the window, then sets the colours, buttons and
 * wait time. The event filter installed on every child routes keys, hover, clicks and title
 * dragging. Each answer is a RESULTADO_* code passed to done.
 */
#include "Dialog.WindowsAlert.h"

#include "ui_Dialog.WindowsAlert.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// The dialog created last, returned by Instancia(); as a QPointer it reads null once that dialog
// is deleted.
QPointer<TfrmWindowsAlert> g_instancia;
// When set, doExibeDialog returns this function's answer and shows no window.
TfrmWindowsAlert::TRespondedor g_respondedor;

// Height added for each displayed line in the growth formula of doPrepara.
constexpr int kAlturaLinha = 25;

// A highlighted button's text is bold and underlined; otherwise both styles are removed.
void doDefineFonte(QLabel *aRotulo, bool aDestaque)
{
    QFont fonte = aRotulo->font();
    fonte.setBold(aDestaque);
    fonte.setUnderline(aDestaque);
    aRotulo->setFont(fonte);
}

} // namespace

TfrmWindowsAlert::TfrmWindowsAlert(QWidget *aPai)
    : QDialog(aPai, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , ui(std::make_unique<Ui::TfrmWindowsAlert>())
{
    ui->setupUi(this);
    setModal(true);
    // Strong focus lets the dialog itself take keys.
    setFocusPolicy(Qt::StrongFocus);

    QFont titulo = ui->lblTitulo->font();
    titulo.setPixelSize(22);
    titulo.setBold(true);
    ui->lblTitulo->setFont(titulo);
    QFont mensagem = ui->memMensagem->font();
    mensagem.setPixelSize(19);
    ui->memMensagem->setFont(mensagem);
    for (QLabel *rotulo : { ui->lblSim, ui->lblNao }) {
        QFont f = rotulo->font();
        f.setPixelSize(18);
        rotulo->setFont(f);
    }
    // A zero-width cursor hides the caret in the message box.
    ui->memMensagem->setCursorWidth(0);

    // Ticks once a second; showEvent starts it only when a wait time was given.
    tmrEspera = new QTimer(this);
    tmrEspera->setObjectName(u"tmrEspera"_s);
    tmrEspera->setInterval(1000);
    connect(tmrEspera, &QTimer::timeout, this, &TfrmWindowsAlert::doTick);

    // The form sees keys before its controls; the buttons and the title react to the mouse.
    const QList<QWidget *> filhos = findChildren<QWidget *>();
    for (QWidget *w : filhos)
        w->installEventFilter(this);
    // Mouse events over the text land on the viewport, not the text edit, so the viewport needs
    // the filter too.
    ui->memMensagem->viewport()->installEventFilter(this);
}

TfrmWindowsAlert::~TfrmWindowsAlert() = default;

// Danger is red, success green and warning amber; information, plain question and any other value
// fall through to blue.
QColor TfrmWindowsAlert::CorDoTipo(TTipoMensagem aTipo)
{
    switch (aTipo) {
    case tmDanger:
    case tmQuestionDanger:
        return QColor(0xEA, 0x20, 0x27);
    case tmSuccess:
    case tmQuestionSuccess:
        return QColor(0x10, 0xAC, 0x84);
    case tmWarning:
    case tmQuestionWarning:
        return QColor(0xCA, 0x9A, 0x1E);
    case tmInformation:
    case tmQuestion:
        break;
    }
    return QColor(0x29, 0x80, 0xB9);
}

bool TfrmWindowsAlert::IsPergunta(TTipoMensagem aTipo)
{
    return aTipo == tmQuestion || aTipo == tmQuestionWarning || aTipo == tmQuestionDanger || aTipo == tmQuestionSuccess;
}

// An empty function removes the responder and brings the real dialog back.
void TfrmWindowsAlert::doDefineRespondedor(TRespondedor aRespondedor)
{
    g_respondedor = std::move(aRespondedor);
}

TfrmWindowsAlert *TfrmWindowsAlert::Instancia()
{
    return g_instancia.data();
}

QString TfrmWindowsAlert::TextoBotaoSim() const
{
    return ui->lblSim->text();
}

bool TfrmWindowsAlert::IsBotaoNaoVisivel() const
{
    // isVisibleTo(this) follows the panel's own setVisible, so it gives an answer even before the
    // dialog is shown.
    return ui->pnlNao->isVisibleTo(const_cast<TfrmWindowsAlert *>(this));
}

int TfrmWindowsAlert::doExibeDialog(
    TTipoMensagem TipoMensagem, const QString &ATitulo, int AMilisegundos, const QString &AMensagem, QWidget *aPai)
{
    // With a responder, nothing below runs: no dialog is created and g_instancia keeps its old
    // value.
    if (g_respondedor)
        return g_respondedor(TipoMensagem, ATitulo, AMensagem);

    // The previous dialog goes, unless it is still on screen (a dialog opened from inside another).
    if (g_instancia && !g_instancia->isVisible())
        delete g_instancia.data();
    QWidget *pai = aPai ? aPai : QApplication::activeWindow();
    // The wait screen is hidden right after the work that raised the message: never hang a dialog on it.
    if (pai && pai->inherits("TfrmAguarde"))
        pai = nullptr;
    // Created with new under pai, or with no parent. g_instancia then points to it so the next
    // call can free it.
    auto *dialogo = new TfrmWindowsAlert(pai);
    g_instancia = dialogo;
    dialogo->doPrepara(TipoMensagem, ATitulo, AMilisegundos, AMensagem);
    // The answer is the code given to done, including RESULTADO_TEMPO from the countdown and
    // RESULTADO_CANCELAR from reject.
    return dialogo->exec();
}

// The four message forms drop the result and pass no wait time, so none closes by itself. The four
// confirmation forms below return the result.
void TfrmWindowsAlert::doExibeDialogDanger(const QString &ATitulo, const QString &AMensagem, QWidget *aPai)
{
    doExibeDialog(tmDanger, ATitulo, 0, AMensagem, aPai);
}

void TfrmWindowsAlert::doExibeDialogSuccess(const QString &ATitulo, const QString &AMensagem, QWidget *aPai)
{
    doExibeDialog(tmSuccess, ATitulo, 0, AMensagem, aPai);
}

void TfrmWindowsAlert::doExibeDialogWarning(const QString &ATitulo, const QString &AMensagem, QWidget *aPai)
{
    doExibeDialog(tmWarning, ATitulo, 0, AMensagem, aPai);
}

void TfrmWindowsAlert::doExibeDialogInformation(const QString &ATitulo, const QString &AMensagem, QWidget *aPai)
{
    doExibeDialog(tmInformation, ATitulo, 0, AMensagem, aPai);
}

int TfrmWindowsAlert::doExibeConfirmation(const QString &ATitulo, const QString &AMensagem, QWidget *aPai)
{
    return doExibeDialog(tmQuestion, ATitulo, 0, AMensagem, aPai);
}

int TfrmWindowsAlert::doExibeConfirmationWarning(const QString &ATitulo, const QString &AMensagem, QWidget *aPai)
{
    return doExibeDialog(tmQuestionWarning, ATitulo, 0, AMensagem, aPai);
}

int TfrmWindowsAlert::doExibeConfirmationDanger(const QString &ATitulo, const QString &AMensagem, QWidget *aPai)
{
    return doExibeDialog(tmQuestionDanger, ATitulo, 0, AMensagem, aPai);
}

int TfrmWindowsAlert::doExibeConfirmationSuccess(const QString &ATitulo, const QString &AMensagem, QWidget *aPai)
{
    return doExibeDialog(tmQuestionSuccess, ATitulo, 0, AMensagem, aPai);
}

void TfrmWindowsAlert::doPrepara(
    TTipoMensagem aTipo, const QString &aTitulo, int aMilisegundos, const QString &aMensagem)
{
    // Uses the parent's screen when there is a parent, else the primary screen, else a fixed
    // 1024x768 area.
    QScreen *tela = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = tela ? tela->geometry() : QRect(0, 0, 1024, 768);
    int altura = ALTURA_INICIAL;

    ui->lblTitulo->setText(aTitulo);
    ui->memMensagem->clear();
    QString texto = aMensagem;
    // CRLF and a lone CR both become LF, so each line break starts one paragraph of the plain
    // text.
    texto.replace(u"\r\n"_s, u"\n"_s).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ui->memMensagem->setPlainText(texto);
    QTextDocument *doc = ui->memMensagem->document();
    QTextOption centro = doc->defaultTextOption();
    centro.setAlignment(Qt::AlignHCenter);
    // Lines are centred and wrap at word boundaries, or anywhere when a single word is longer than
    // the line.
    centro.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(centro);

    // Lines as shown: the message's own line breaks plus the wrapping of long lines at this width,
    // measured on a copy so the text box's own layout cannot interfere.
    QTextDocument medida;
    medida.setDefaultFont(ui->memMensagem->font());
    medida.setDefaultTextOption(centro);
    medida.setDocumentMargin(doc->documentMargin());
    medida.setPlainText(texto);
    // Text width is the screen width minus both document margins and 24 more; for example, 1920 -
    // 2*4 - 24 = 1888 with a margin of 4.
    medida.setTextWidth(area.width() - 2 * doc->documentMargin() - 24);
    // Asking for the size forces the layout, so each block's line count is filled in.
    medida.documentLayout()->documentSize();
    fLinhas = 0;
    for (QTextBlock b = medida.begin(); b.isValid(); b = b.next())
        fLinhas += b.layout() ? std::max(1, b.layout()->lineCount()) : 1;
    // An empty message still yields one empty block, so the count is set back to zero.
    if (texto.isEmpty())
        fLinhas = 0;
    if (fLinhas > 3) {
        // Beyond three lines the window grows. With 4 lines the height stays ALTURA_INICIAL (100 -
        // 100); with 10 lines it becomes ALTURA_INICIAL + 150.
        altura = fLinhas * kAlturaLinha + altura - 100;
        ui->memMensagem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        ui->memMensagem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Very long texts scroll instead of leaving the screen.
    altura = std::min(altura, std::max(ALTURA_INICIAL, area.height()));

    // Only the four question types show NÃO; every other type shows a single OK.
    fDoisBotoes = IsPergunta(aTipo);
    ui->lblSim->setText(fDoisBotoes ? u"SIM"_s : u"OK"_s);
    ui->lblNao->setText(u"NÃO"_s);
    ui->pnlNao->setVisible(fDoisBotoes);
    // SIM starts with the focus, so Enter confirms by default.
    fFocoSim = true;

    fColor = CorDoTipo(aTipo);
    const QString cor = fColor.name();
    // One colour fills the panels, the message and the scroll bar, with white text and
    // white-bordered rounded buttons.
    setStyleSheet(
        u"QDialog#TfrmWindowsAlert, QFrame#pnlConteudo, QFrame#pnlTitulo, QFrame#pnlRodape { background: %1; }"
        u"QTextEdit#memMensagem { background: %1; color: white; border: none; }"
        u"QLabel { color: white; background: transparent; }"
        u"QFrame#pnlSim, QFrame#pnlNao { background: %1; border: 2px solid white; border-radius: 10px; }"
        u"QScrollBar:vertical { background: %1; width: 12px; margin: 0; }"
        u"QScrollBar::handle:vertical { background: white; border-radius: 5px; min-height: 24px; margin: 1px; }"
        u"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        u"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"_s.arg(cor));
    // The palette repeats the colour for whatever the style sheet does not cover.
    QPalette paleta = palette();
    paleta.setColor(QPalette::Window, fColor);
    paleta.setColor(QPalette::Base, fColor);
    paleta.setColor(QPalette::Text, Qt::white);
    paleta.setColor(QPalette::WindowText, Qt::white);
    setPalette(paleta);

    // A positive wait stores the count and a deadline. Otherwise the deadline is invalid, and
    // showEvent never starts the timer.
    if (aMilisegundos > 0) {
        fTempoEspera = aMilisegundos;
        fFinalEspera = QDateTime::currentDateTime().addMSecs(aMilisegundos);
    } else {
        fTempoEspera = 0;
        fFinalEspera = QDateTime();
    }

    setFixedSize(area.width(), altura);
    // The dialog takes the full screen width and is centred vertically: on a 1080-high screen, a
    // 300-high dialog sits at y + 390.
    move(area.x(), area.y() + (area.height() - altura) / 2);
    QTextCursor inicio = ui->memMensagem->textCursor();
    inicio.movePosition(QTextCursor::Start);
    ui->memMensagem->setTextCursor(inicio);
    doPosicionaBotoes();
    doAtualizaEstiloBotoes();
}

void TfrmWindowsAlert::doPosicionaBotoes()
{
    // The footer's width is used once it spans the dialog within 2 pixels; before layout it may be
    // 0 or out of date, so the dialog width is used instead.
    const int largura
        = ui->pnlRodape->width() > 0 && ui->pnlRodape->width() >= width() - 2 ? ui->pnlRodape->width() : width();
    const int meio = largura / 2;
    // Two buttons sit 10 pixels either side of the middle, while a single button is centred on it.
    // With width 1000 and 120-wide buttons, SIM is at 370 and NÃO at 510; SIM alone is at 440.
    if (fDoisBotoes) {
        ui->pnlSim->move(meio - ui->pnlSim->width() - 10, 3);
        ui->pnlNao->move(meio + 10, 3);
    } else {
        ui->pnlSim->move(meio - ui->pnlSim->width() / 2, 3);
    }
}

void TfrmWindowsAlert::doAtualizaEstiloBotoes()
{
    // A button is highlighted when the keyboard focus or the mouse is on it; NÃO can hold the
    // keyboard focus only in a two-button dialog.
    doDefineFonte(ui->lblSim, fFocoSim || fMouseSim);
    doDefineFonte(ui->lblNao, (fDoisBotoes && !fFocoSim) || fMouseNao);
}

void TfrmWindowsAlert::showEvent(QShowEvent *aEvento)
{
    QDialog::showEvent(aEvento);
    // The buttons are placed again once the footer has its real width. The countdown starts only
    // here, so it never runs before the dialog appears.
    doPosicionaBotoes();
    setFocus(Qt::ActiveWindowFocusReason);
    activateWindow();
    if (fFinalEspera.isValid())
        tmrEspera->start();
}

void TfrmWindowsAlert::resizeEvent(QResizeEvent *aEvento)
{
    QDialog::resizeEvent(aEvento);
    doPosicionaBotoes();
}

void TfrmWindowsAlert::doTick()
{
    // The count shows on the button; the dialog closes with RESULTADO_TEMPO only when the count
    // has reached zero and the deadline has passed.
    --fTempoEspera;
    if (fTempoEspera <= 0 && QDateTime::currentDateTime() > fFinalEspera) {
        tmrEspera->stop();
        done(RESULTADO_TEMPO);
        return;
    }
    ui->lblSim->setText(u"OK ( %1 )"_s.arg(fTempoEspera));
}

void TfrmWindowsAlert::reject()
{
    // Esc and closing the window by the system both mean "cancel".
    tmrEspera->stop();
    // RESULTADO_CANCELAR differs from RESULTADO_NAO, so callers can tell a cancel from a "no".
    done(RESULTADO_CANCELAR);
}

bool TfrmWindowsAlert::doTrataTecla(QKeyEvent *aEvento)
{
    // With Ctrl, Alt or Meta held, the key is not treated as an answer, so a combination such as
    // Ctrl+S does nothing here.
    if (aEvento->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (aEvento->key()) {
    // S and N answer even in a one-button dialog, where N gives RESULTADO_NAO although no NÃO
    // button is shown.
    case Qt::Key_S:
        tmrEspera->stop();
        done(RESULTADO_SIM);
        return true;
    case Qt::Key_N:
        tmrEspera->stop();
        done(RESULTADO_NAO);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        tmrEspera->stop();
        // Enter answers with the focused button; a one-button dialog always gives RESULTADO_SIM.
        done(fFocoSim || !fDoisBotoes ? RESULTADO_SIM : RESULTADO_NAO);
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    // Arrow keys are consumed even when nothing changes, so they never move the caret in the
    // message.
    case Qt::Key_Left:
        if (!fFocoSim) {
            fFocoSim = true;
            doAtualizaEstiloBotoes();
        }
        return true;
    case Qt::Key_Right:
        if (fFocoSim && fDoisBotoes) {
            fFocoSim = false;
            doAtualizaEstiloBotoes();
        }
        return true;
    default:
        return false;
    }
}

void TfrmWindowsAlert::keyPressEvent(QKeyEvent *aEvento)
{
    // Keys that reach the dialog itself go through the same handler, and unhandled ones get
    // QDialog's default handling.
    if (!doTrataTecla(aEvento))
        QDialog::keyPressEvent(aEvento);
}

bool TfrmWindowsAlert::eventFilter(QObject *aObjeto, QEvent *aEvento)
{
    switch (aEvento->type()) {
    case QEvent::KeyPress:
        // A handled key is consumed before the child sees it, so Enter never reaches the text box.
        if (doTrataTecla(static_cast<QKeyEvent *>(aEvento)))
            return true;
        break;
    case QEvent::Enter:
        // Entering a button's label or its panel highlights the button; leaving is tracked on the
        // panels only.
        if (aObjeto == ui->pnlSim || aObjeto == ui->lblSim)
            fMouseSim = true;
        else if (aObjeto == ui->pnlNao || aObjeto == ui->lblNao)
            fMouseNao = true;
        doAtualizaEstiloBotoes();
        break;
    case QEvent::Leave:
        if (aObjeto == ui->pnlSim)
            fMouseSim = false;
        else if (aObjeto == ui->pnlNao)
            fMouseNao = false;
        doAtualizaEstiloBotoes();
        break;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(aEvento);
        // Only the left button answers; a release anywhere else ends any title drag.
        if (mouse->button() != Qt::LeftButton)
            break;
        if (aObjeto == ui->pnlSim || aObjeto == ui->lblSim) {
            tmrEspera->stop();
            done(RESULTADO_SIM);
            return true;
        }
        if (aObjeto == ui->pnlNao || aObjeto == ui->lblNao) {
            tmrEspera->stop();
            done(RESULTADO_NAO);
            return true;
        }
        fArrastando = false;
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(aEvento);
        // A press on the title starts a drag and stores the cursor's offset from the window's
        // top-left corner.
        if (mouse->button() == Qt::LeftButton && (aObjeto == ui->pnlTitulo || aObjeto == ui->lblTitulo)) {
            fArrastando = true;
            fArraste = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(aEvento);
        if (fArrastando && (mouse->buttons() & Qt::LeftButton)) {
            // The window moves so that offset is kept: a cursor at (500, 40) with an offset of
            // (100, 10) puts the corner at (400, 30).
            move(mouse->globalPosition().toPoint() - fArraste);
            return true;
        }
        break;
    }
    default:
        break;
    }
    // Events not consumed above go on to their target.
    return QDialog::eventFilter(aObjeto, aEvento);
}
