/*
 * Shows the splash window and copies the step runner's progress and status signals onto its
 * progress bar and status label. The status colour is stored only in the label's style sheet and
 * is read back from there.
 */
#include "Formulario.Splash.h"

#include "ui_FormularioSplash.h"

#include "Helper.System.h"

using namespace Qt::Literals::StringLiterals;

TfrmSplash::TfrmSplash(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfrmSplash>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setObjectName(u"frmSplash"_s);
    ui->lblVersao->setText(u"Versão: "_s + THelperSystem::doGetBuildInfo());
    connect(&Passos, &TSplashPassos::progressoMudou, ui->pbProgresso, &QProgressBar::setValue);
    connect(&Passos, &TSplashPassos::statusMudou, this, [this](const QString &aTexto, const QColor &aCor) {
        ui->lblStatus->setText(aTexto);
        ui->lblStatus->setStyleSheet(u"color: %1;"_s.arg(aCor.name()));
        ui->lblStatus->repaint();
    });
}

TfrmSplash::~TfrmSplash() = default;

QString TfrmSplash::TextoStatus() const
{
    return ui->lblStatus->text();
}

QColor TfrmSplash::CorStatus() const
{
    const QString estilo = ui->lblStatus->styleSheet();
    const qsizetype i = estilo.indexOf(u'#');
    // QColor::name() gives "#rrggbb", so the seven characters from the '#' rebuild the colour.
    // Before any status arrives there is no '#', and the result is white.
    return i < 0 ? QColor(Qt::white) : QColor(estilo.mid(i, 7));
}

bool TfrmSplash::doExecutar()
{
    show();
    raise();
    return Passos.doExecutar();
}
