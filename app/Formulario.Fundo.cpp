/*
 * Dims the screen behind modal windows. TFundoModal filters the events of every object in the
 * application and reacts to Show and Hide on top-level modal widgets. It shows a translucent
 * TfrmFundo, created on the first modal window with the owner as parent, over that window's
 * screen. It hides the backdrop when no other modal window remains.
 */
#include "Formulario.Fundo.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TfrmFundo::TfrmFundo(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmFundo"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(QStringLiteral("background: black;"));
    // 180 of 255 opacity, so the black backdrop lets the window below show through faintly.
    setWindowOpacity(180.0 / 255.0);
    auto *layout = new QVBoxLayout(this);
    auto *rotulo = new QLabel(this);
    rotulo->setAlignment(Qt::AlignCenter);
    rotulo->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    layout->addWidget(rotulo);
    if (QScreen *tela = QGuiApplication::primaryScreen())
        setGeometry(tela->availableGeometry());
}

TFundoModal::TFundoModal(QWidget *aDono)
    : QObject(aDono)
    , m_dono(aDono)
{
    // Filtering on qApp sees every object's events, not only the owner's; the destructor removes
    // the filter again.
    qApp->installEventFilter(this);
}

TFundoModal::~TFundoModal()
{
    qApp->removeEventFilter(this);
}

bool TFundoModal::eventFilter(QObject *aObjeto, QEvent *aEvento)
{
    if ((aEvento->type() == QEvent::Show || aEvento->type() == QEvent::Hide) && aObjeto->isWidgetType()) {
        auto *janela = static_cast<QWidget *>(aObjeto);
        // Skipping the backdrop itself stops the filter from reacting to its own Show and Hide
        // events.
        if (janela != m_fundo && janela->isWindow() && janela->windowModality() != Qt::NonModal) {
            if (aEvento->type() == QEvent::Show) {
                if (!m_fundo)
                    m_fundo = new TfrmFundo(m_dono);
                if (QScreen *tela = janela->screen())
                    m_fundo->setGeometry(tela->availableGeometry());
                m_fundo->show();
                // Raising afterwards keeps the modal window above the backdrop that was just
                // shown.
                janela->raise();
            } else if (m_fundo) {
                // Another modal window may still be open below this one.
                const QWidget *ativa = QApplication::activeModalWidget();
                if (!ativa || ativa == janela)
                    m_fundo->hide();
            }
        }
    }
    // The filter only watches: every event goes on to its target.
    return QObject::eventFilter(aObjeto, aEvento);
}
