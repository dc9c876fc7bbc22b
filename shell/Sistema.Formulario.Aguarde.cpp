/*
 * Drives the program's single wait screen: a full-width borderless band with a spinning arc, kept
 * in one guarded global instance. The entry points show it, pump events briefly so it paints, then
 * either return, run work on the calling thread, or hand work to the shared thread pool. Hiding
 * always goes through Fechar, which touches the instance only when it still exists.
 */
#include "Sistema.Formulario.Aguarde.h"

#include "Dialog.WindowsAlert.h"
#include "ui_Sistema.Formulario.Aguarde.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

// Becomes null once the widget is deleted at quit, so later calls to doCria or Fechar see no
// instance.
QPointer<TfrmAguarde> g_aguarde;

// The do-while runs at least one pass even for 0 ms; sleeping 1 ms between passes keeps the loop
// from spinning the CPU while the new window paints.
void doBombeia(int aMilissegundos)
{
    QElapsedTimer relogio;
    relogio.start();
    do {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    } while (relogio.elapsed() < aMilissegundos);
}

} // namespace

TIndicadorAtividade::TIndicadorAtividade(QWidget *aPai)
    : QWidget(aPai)
{
    m_timer.setInterval(40);
    // 12 degrees every 40 ms gives a full turn in 30 ticks, 1.2 s.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angulo = (m_angulo + 12) % 360;
        update();
    });
}

void TIndicadorAtividade::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int lado = std::min(width(), height());
    // For a 120 by 120 widget: lado 120, espessura 12, drawing square 96 wide at offset 12, so the
    // pen, centred on the ellipse edge, stays inside the widget.
    const int espessura = std::max(4, lado / 10);
    const QRectF area((width() - lado) / 2.0 + espessura, (height() - lado) / 2.0 + espessura, lado - 2.0 * espessura,
        lado - 2.0 * espessura);
    QPen trilho(QColor(255, 255, 255, 70), espessura);
    p.setPen(trilho);
    p.drawEllipse(area);
    QPen arco(Qt::white, espessura, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arco);
    // Qt counts angles anti-clockwise in 1/16 degree; a negative start turns the arc clockwise.
    p.drawArc(area, -m_angulo * 16, 100 * 16);
}

void TIndicadorAtividade::showEvent(QShowEvent *aEvento)
{
    QWidget::showEvent(aEvento);
    // The timer runs only while the widget is shown, so a hidden indicator costs no repaints.
    m_timer.start();
}

void TIndicadorAtividade::hideEvent(QHideEvent *aEvento)
{
    m_timer.stop();
    QWidget::hideEvent(aEvento);
}

TfrmAguarde::TfrmAguarde()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , ui(std::make_unique<Ui::TfrmAguarde>())
{
    ui->setupUi(this);
    // The screen appears without taking focus from the window doing the work.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette paleta = palette();
    paleta.setColor(QPalette::Window, QColor(0x29, 0x80, 0xB9));
    paleta.setColor(QPalette::WindowText, Qt::white);
    setPalette(paleta);
    QFont titulo = ui->lblTitulo->font();
    titulo.setPixelSize(24);
    titulo.setBold(true);
    ui->lblTitulo->setFont(titulo);
    QFont mensagem = ui->lblMensagem->font();
    mensagem.setPixelSize(18);
    ui->lblMensagem->setFont(mensagem);

    QScreen *tela = QGuiApplication::primaryScreen();
    // Without a primary screen a 1024 by 768 area is assumed.
    const QRect area = tela ? tela->geometry() : QRect(0, 0, 1024, 768);
    setFixedSize(area.width(), ALTURA);
    // Centres the band vertically: on a 1080-pixel-high screen y becomes (1080 - 120) / 2 = 480.
    move(area.x(), area.y() + (area.height() - ALTURA) / 2);
}

TfrmAguarde::~TfrmAguarde() = default;

void TfrmAguarde::doCria()
{
    if (!g_aguarde) {
        g_aguarde = new TfrmAguarde();
        // Lives as long as the application.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, g_aguarde.data(), &QObject::deleteLater);
    }
}

TfrmAguarde *TfrmAguarde::Instancia()
{
    doCria();
    return g_aguarde.data();
}

QString TfrmAguarde::Mensagem() const
{
    return ui->lblMensagem->text();
}

TIndicadorAtividade *TfrmAguarde::Indicador() const
{
    return ui->aiIndicador;
}

void TfrmAguarde::doExibe(const QString &aMensagem)
{
    ui->lblMensagem->setText(aMensagem.isEmpty() ? u"Processando ..."_s : aMensagem);
    // A window being shown comes up on top; one already on screen is brought forward.
    if (isVisible())
        raise();
    else
        show();
}

void TfrmAguarde::AguardeProcessamento(const QString &AMessage)
{
    // Nothing here hides the screen; the caller must call Fechar afterwards.
    Instancia()->doExibe(AMessage);
    doBombeia(31);
}

void TfrmAguarde::AguardeProcessamento(const QString &AMessage, const std::function<void()> &AProc)
{
    TfrmAguarde *tela = Instancia();
    tela->doExibe(AMessage);
    doBombeia(31);
    // Fechar runs from the destructor when this scope ends, whether AProc returns or raises.
    struct TFecha
    {
        ~TFecha() { Fechar(); }
    } fecha;
    if (AProc)
        AProc();
}

void TfrmAguarde::AguardeProcessamentoThread(const QString &AMessage, std::function<void()> AProc)
{
    Instancia()->doExibe(AMessage);
    doBombeia(31);
    // Without work the screen is hidden at once, so it never stays up with nothing running.
    if (!AProc) {
        Fechar();
        return;
    }
    // Every exception is caught inside the pool thread, so none escapes it; only the text travels
    // on.
    QThreadPool::globalInstance()->start([proc = std::move(AProc)] {
        QString erro;
        try {
            proc();
        } catch (const std::exception &e) {
            erro = QString::fromUtf8(e.what());
        } catch (...) {
            erro = u"Erro desconhecido no processamento."_s;
        }
        // Queued on qApp, the closing lambda runs on the main thread, the only one allowed to hide
        // widgets or open the dialog.
        QMetaObject::invokeMethod(
            qApp,
            [erro] {
                Fechar();
                if (!erro.isEmpty())
                    TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, erro);
            },
            Qt::QueuedConnection);
    });
}

void TfrmAguarde::Fechar()
{
    // Never creates the screen; with no instance it does nothing.
    if (g_aguarde)
        g_aguarde->hide();
}
