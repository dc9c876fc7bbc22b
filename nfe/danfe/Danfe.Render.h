#pragma once

#include "Danfe.Dados.h"
#include "Danfe.Opcoes.h"

#include <QPagedPaintDevice>

// Paints the printed forms on a paged device (PDF writer, printer, print preview): the DANFE in
// portrait or landscape with its continuation pages, the event form (cancellation, correction letter)
// and the disablement form. The device's page layout is set here (A4, orientation, no device margins).
class TDanfeRender
{
public:
    // Returns the number of pages painted.
    static int doImprimeNFe(QPagedPaintDevice &aDispositivo, const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes);
    // aNota, when given, adds the invoice's parties to the form.
    static int doImprimeEvento(QPagedPaintDevice &aDispositivo, const TDanfeEvento &aEvento,
        const TDanfeOpcoes &aOpcoes, const TDanfeNota *aNota = nullptr);
    static int doImprimeInutilizacao(
        QPagedPaintDevice &aDispositivo, const TDanfeInutilizacao &aInutilizacao, const TDanfeOpcoes &aOpcoes);

    // A4 in the orientation asked for, margins on the device set to 0 (the form keeps its own).
    static void doPreparaPagina(QPagedPaintDevice &aDispositivo, bool aPaisagem);

    // The fixed text of the correction letter's conditions of use.
    static QString CondicaoUsoCartaCorrecao();
    // "NOTA FISCAL" CR LF "CANCELADA"
    static QString MarcaDaguaCancelada();
};
