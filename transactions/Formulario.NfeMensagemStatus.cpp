/*
 * Shows one status window at a time, held in g_atual, while the SEFAZ operations run.
 * MensagemStatus creates it on the first call, disables the other visible windows and centres it;
 * later calls only change the texts. Fechar deletes it, and the destructor enables those windows
 * again and clears g_atual, so the next call starts afresh.
 */
#include "Formulario.NfeMensagemStatus.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
TfrmNfeMensagemStatus *g_atual = nullptr;

// A document sheet with the SEFAZ arrows, drawn so that it looks the same on every platform.
QPixmap Emblema()
{
    QPixmap pm(56, 56);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8, 2, 34, 44), 4, 4);
    p.setBrush(QColor(0x14, 0x3A, 0x74));
    // Four text lines drawn 7 pixels apart, alternately 22 and 16 pixels wide.
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(14, 10 + i * 7, 22 - (i % 2) * 6, 3));
    p.setBrush(QColor(22, 160, 133));
    p.drawEllipse(QRectF(28, 28, 26, 26));
    QPen seta(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(seta);
    // A horizontal shaft and two strokes that meet at its right end, making an arrow that points
    // right inside the green circle.
    p.drawLine(QPointF(35, 41), QPointF(47, 41));
    p.drawLine(QPointF(42, 36), QPointF(47, 41));
    p.drawLine(QPointF(42, 46), QPointF(47, 41));
    return pm;
}
} // namespace

TfrmNfeMensagemStatus::TfrmNfeMensagemStatus()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"frmNfeMensagemStatus"_s);
    // Closing only hides the window without deleting it, so g_atual keeps pointing at a live
    // window; only Fechar destroys it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x14, 0x3A, 0x74));
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
    setFixedSize(520, 150);

    auto *imagem = new QLabel(this);
    imagem->setPixmap(Emblema());
    imagem->setAlignment(Qt::AlignCenter);
    imagem->setFixedWidth(72);

    lblAmbiente = new QLabel(this);
    lblAmbiente->setObjectName(u"lblAmbiente"_s);
    QFont fa = lblAmbiente->font();
    fa.setPointSize(9);
    lblAmbiente->setFont(fa);
    lblAmbiente->setPalette(p);

    lblMensagem = new QLabel(u"INICIANDO ..."_s, this);
    lblMensagem->setObjectName(u"lblMensagem"_s);
    lblMensagem->setWordWrap(true);
    QFont fm = lblMensagem->font();
    fm.setPointSize(12);
    fm.setBold(true);
    lblMensagem->setFont(fm);
    lblMensagem->setPalette(p);

    auto *textos = new QVBoxLayout;
    textos->addStretch();
    textos->addWidget(lblAmbiente);
    textos->addWidget(lblMensagem);
    textos->addStretch();
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(16, 12, 20, 12);
    l->addWidget(imagem);
    l->addLayout(textos, 1);
}

TfrmNfeMensagemStatus::~TfrmNfeMensagemStatus()
{
    doHabilitarOutras();
    // The pointer is cleared only when this object is the current window.
    if (g_atual == this)
        g_atual = nullptr;
}

void TfrmNfeMensagemStatus::doDesabilitarOutras()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Windows that were already disabled are left out, so enabling them later never turns on
        // one that other code had disabled.
        if (w == this || !w->isVisible() || !w->isEnabled())
            continue;
        w->setEnabled(false);
        m_desabilitadas.append(w);
    }
}

void TfrmNfeMensagemStatus::doHabilitarOutras()
{
    // QPointer becomes null when a window was destroyed in the meantime, so such windows are
    // skipped.
    for (const QPointer<QWidget> &w : std::as_const(m_desabilitadas))
        if (w)
            w->setEnabled(true);
    m_desabilitadas.clear();
}

TfrmNfeMensagemStatus *TfrmNfeMensagemStatus::Atual()
{
    return g_atual;
}

void TfrmNfeMensagemStatus::MensagemStatus(const QString &aAmbiente, const QString &aMensagem)
{
    if (!g_atual) {
        g_atual = new TfrmNfeMensagemStatus;
        g_atual->doDesabilitarOutras();
        // The window is centred only when it is created; with no primary screen it keeps its
        // default position.
        if (const QScreen *tela = QGuiApplication::primaryScreen())
            g_atual->move(tela->availableGeometry().center() - g_atual->rect().center());
    }
    // The environment text ends with a line break; the label shows one line.
    g_atual->setWindowTitle(aAmbiente.trimmed());
    g_atual->lblAmbiente->setText(aAmbiente.trimmed());
    g_atual->lblAmbiente->setVisible(!aAmbiente.trimmed().isEmpty());
    g_atual->lblMensagem->setText(aMensagem);
    g_atual->show();
    g_atual->raise();
    g_atual->repaint();
    // Lets the new text paint before the caller blocks; user input is excluded, so clicks are not
    // acted on during the call.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmNfeMensagemStatus::Fechar()
{
    // Deleting a null pointer does nothing, so Fechar with no window open has no effect.
    delete g_atual;
}
