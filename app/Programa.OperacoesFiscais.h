#pragma once

#include "Autorizacao.NFe.h"

#include <QString>

class QWidget;
class TdmNFe;

// Hands the invoice list's fiscal actions to the authorisation workflow: the SEFAZ status window follows
// the data module's progress, the workflow's alerts become the alert dialog, and errors before the send
// are shown under "ERRO".
class TOperacoesFiscaisPrograma
{
public:
    static void doInstalar(TdmNFe &aDm);
    // Invoices of the working issuer still waiting for SEFAZ's final word ("T", "P", "I", "R") are
    // offered for the recovery query in one step; the answers come back in one summary.
    static void doOferecerRecuperacao(QWidget *aPai, bool aAvisarSemPendentes = false);
    // The summary of a recovery: one line per invoice with its status afterwards.
    static QString TextoResumo(const QList<TResultadoSefaz> &aResultados);
    static void doMostrarAlerta(QWidget *aPai, TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto);
};
