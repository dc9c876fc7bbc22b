#pragma once

#include "Danfe.Dados.h"
#include "Danfe.Opcoes.h"

#include <QPrintPreviewDialog>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

// Printing the forms on paper: the preview window (with its own print button, which opens Qt's
// printer dialog) when the options ask for it, otherwise the printer dialog first when the options ask
// for that, otherwise straight to the default printer.
class TDanfeImpressao
{
public:
    using TDesenho = std::function<void(QPrinter &)>;

    // True when something was sent to the printer; false when the user closed or cancelled.
    static bool doImprimeNFe(QWidget *aPai, const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes);
    static bool doImprimeEvento(
        QWidget *aPai, const TDanfeEvento &aEvento, const TDanfeOpcoes &aOpcoes, const TDanfeNota *aNota = nullptr);
    static bool doImprimeInutilizacao(
        QWidget *aPai, const TDanfeInutilizacao &aInutilizacao, const TDanfeOpcoes &aOpcoes);

    static bool doImprime(
        QWidget *aPai, const QString &aTitulo, const TDanfeOpcoes &aOpcoes, bool aPaisagem, const TDesenho &aDesenho);

    // The preview window, not yet shown (for screens that embed or test it). The printer lives as long
    // as the dialog.
    static QPrintPreviewDialog *NovaPreview(
        QWidget *aPai, const QString &aTitulo, bool aPaisagem, const TDesenho &aDesenho);
};
