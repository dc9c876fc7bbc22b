/*
 * Drives the printing of the forms through Qt's print dialogs. Each public entry builds a window
 * title and a drawing function that renders one document onto a QPrinter. doImprime then picks the
 * route from the options. One route is a preview dialog whose paintRequested signal calls the
 * drawing function. The other is a full-page A4 printer that the optional print dialog may adjust
 * before the drawing runs once.
 */
#include "Danfe.Preview.h"

#include "Danfe.Render.h"

#include <QPrintDialog>
#include <QPrinter>

using namespace Qt::Literals::StringLiterals;

namespace {
void doPreparaImpressora(QPrinter &aImpressora, bool aPaisagem, const QString &aTitulo)
{
    // The form places itself on the paper; the printer's own margins would shift it.
    aImpressora.setFullPage(true);
    // The document name is what print queues show for the job.
    aImpressora.setDocName(aTitulo);
    TDanfeRender::doPreparaPagina(aImpressora, aPaisagem);
}

// The preview dialog does not own its printer. Holding it in a base declared first makes it outlive
// the dialog and all of its children.
struct TImpressoraDona
{
    std::unique_ptr<QPrinter> impressora = std::make_unique<QPrinter>(QPrinter::HighResolution);
};

class TPreviewDanfe : private TImpressoraDona, public QPrintPreviewDialog
{
public:
    // Bases are built in declaration order, so the printer already exists when
    // QPrintPreviewDialog's constructor receives its address. It is destroyed after the dialog.
    explicit TPreviewDanfe(QWidget *aPai)
        : TImpressoraDona()
        , QPrintPreviewDialog(impressora.get(), aPai)
    { }
};
} // namespace

QPrintPreviewDialog *TDanfeImpressao::NovaPreview(
    QWidget *aPai, const QString &aTitulo, bool aPaisagem, const TDesenho &aDesenho)
{
    auto *dialogo = new TPreviewDanfe(aPai);
    // The dialog's printer gets full page, A4 and the requested orientation before the first
    // preview paint.
    doPreparaImpressora(*dialogo->printer(), aPaisagem, aTitulo);
    dialogo->setWindowTitle(aTitulo);
    // The drawing function is copied into the connection because the preview repaints after this
    // call returns, on zoom or page-setup changes. Using the dialog as context drops the
    // connection when the dialog is deleted.
    QObject::connect(dialogo, &QPrintPreviewDialog::paintRequested, dialogo, [aDesenho](QPrinter *p) { aDesenho(*p); });
    return dialogo;
}

bool TDanfeImpressao::doImprime(
    QWidget *aPai, const QString &aTitulo, const TDanfeOpcoes &aOpcoes, bool aPaisagem, const TDesenho &aDesenho)
{
    if (aOpcoes.mostraPreview) {
        std::unique_ptr<QPrintPreviewDialog> dialogo(NovaPreview(aPai, aTitulo, aPaisagem, aDesenho));
        // The dialog is deleted when exec returns. Its own print button does the printing, so
        // Accepted is taken as printed.
        return dialogo->exec() == QDialog::Accepted;
    }
    QPrinter impressora(QPrinter::HighResolution);
    doPreparaImpressora(impressora, aPaisagem, aTitulo);
    if (aOpcoes.mostraSetup) {
        QPrintDialog dialogo(&impressora, aPai);
        dialogo.setWindowTitle(aTitulo);
        if (dialogo.exec() != QDialog::Accepted)
            return false;
    }
    // The drawing runs synchronously here, so callers' lambdas that capture the note by reference
    // stay valid.
    aDesenho(impressora);
    return true;
}

bool TDanfeImpressao::doImprimeNFe(QWidget *aPai, const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes)
{
    return doImprime(aPai, u"DANFE - NF-e %1"_s.arg(aNota.numero), aOpcoes, aOpcoes.paisagem,
        [&](QPrinter &p) { TDanfeRender::doImprimeNFe(p, aNota, aOpcoes); });
}

bool TDanfeImpressao::doImprimeEvento(
    QWidget *aPai, const TDanfeEvento &aEvento, const TDanfeOpcoes &aOpcoes, const TDanfeNota *aNota)
{
    // Any event that is not a correction letter gets the cancellation title.
    const QString titulo = aEvento.IsCartaCorrecao() ? u"Carta de Correção"_s : u"Cancelamento"_s;
    return doImprime(
        aPai, titulo, aOpcoes, false, [&](QPrinter &p) { TDanfeRender::doImprimeEvento(p, aEvento, aOpcoes, aNota); });
}

bool TDanfeImpressao::doImprimeInutilizacao(
    QWidget *aPai, const TDanfeInutilizacao &aInutilizacao, const TDanfeOpcoes &aOpcoes)
{
    return doImprime(aPai, u"Inutilização de Numeração"_s, aOpcoes, false,
        [&](QPrinter &p) { TDanfeRender::doImprimeInutilizacao(p, aInutilizacao, aOpcoes); });
}
