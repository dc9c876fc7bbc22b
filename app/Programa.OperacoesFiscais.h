#pragma once

#include "Autorizacao.NFe.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TdmNFe;

// The justification of entering contingency: free text, at least 15 and at most 256 characters (without
// the blanks around it), with a counter; OK stays disabled until the text can be used.
class TfrmJustificativaContingencia : public QDialog
{
public:
    TfrmJustificativaContingencia(const QString &aContingencia, QWidget *aPai = nullptr);
    QString Justificativa() const;
    QPlainTextEdit *edtJustificativa = nullptr;
    QPushButton *btnOk = nullptr;
    QLabel *lblContador = nullptr;

private:
    void doAtualiza();
};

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
    // After an operation: asks whether to enter contingency (confirmation, then the justification) or to
    // leave it, when the result offers so, and does it.
    static void doOferecerContingencia(QWidget *aPai, const TResultadoSefaz &aResultado);
    // Asks the justification of entering contingency at aContingencia; empty when the user gives up.
    // Replaceable (tests); by default the justification dialog.
    static std::function<QString(QWidget *aPai, const QString &aContingencia)> PedirJustificativa;
};
