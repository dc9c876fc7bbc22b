/*
 * Base edit window: a frameless modal dialog built from the generated form. GRAVAR pushes widget
 * contents into the row, calls the register's doGravar and accepts. The close button rejects. The
 * top panel and the title act as drag handles through the event filter.
 */
#include "Formulario.PadraoCadastro.h"

#include "ui_FormularioPadraoCadastro.h"

#include "ClientDataSet.h"
#include "Dialog.WindowsAlert.h"
#include "Quillon.Erro.h"

#include <QMouseEvent>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

TfrmPadraoCadastro::TfrmPadraoCadastro(TClientDataSet *aDts, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TfrmPadraoCadastro>())
    , m_dts(aDts)
{
    ui->setupUi(this);
    // Without a frame there is no system title bar, so eventFilter supplies the moving.
    setWindowFlag(Qt::FramelessWindowHint);
    setModal(true);
    connect(ui->sSpeedButton1, &QPushButton::clicked, this, &TfrmPadraoCadastro::doGravarClick);
    connect(ui->imgFechar, &QToolButton::clicked, this, &QDialog::reject);
    ui->pnlTopo->installEventFilter(this);
    ui->lblTitulo->installEventFilter(this);
}

TfrmPadraoCadastro::~TfrmPadraoCadastro() = default;

QWidget *TfrmPadraoCadastro::pnlCampos() const
{
    return ui->pnlCampos;
}

void TfrmPadraoCadastro::setTitulo(const QString &aTitulo)
{
    ui->lblTitulo->setText(aTitulo);
    setWindowTitle(aTitulo);
}

void TfrmPadraoCadastro::doGravarClick()
{
    try {
        // The service sees only the table: what is still in a widget goes into the row first.
        m_dts->doAtualizaRegistro();
        doGravar();
        // Reached only when doGravar returns; an EQuillon skips it, so the window stays open with
        // the row still being edited. Other exceptions are not caught here.
        accept();
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

bool TfrmPadraoCadastro::eventFilter(QObject *aObjeto, QEvent *aEvento)
{
    // The window has no frame: the top bar is its handle.
    if (aEvento->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(aEvento)->button() == Qt::LeftButton
        && windowHandle()) {
        // Hands the drag to the window system; returning true keeps the press from reaching the
        // panel or label. Before the native window exists, windowHandle is null and the press
        // takes the default path.
        windowHandle()->startSystemMove();
        return true;
    }
    return QDialog::eventFilter(aObjeto, aEvento);
}
