/*
 * Creates the global data module dm, runs the database migrations when asked, shows any migration
 * error in a danger dialog, and clears dm when it is destroyed.
 */
#include "DataModule.Principal.h"

#include "Dialog.WindowsAlert.h"
#include "Service.AtualizacaoBanco.h"

Tdm *dm = nullptr;

Tdm::Tdm(bool aMigrar, QObject *parent)
    : QObject(parent)
{
    dm = this;
    if (aMigrar) {
        QString erro;
        if (!TServiceAtualizacaoBanco::doExecutaAtualizacoes(&erro))
            TfrmWindowsAlert::doExibeDialogDanger(TServiceAtualizacaoBanco::TituloErro(), erro);
    }
    FIsPossuiAtualizacao = false;
}

Tdm::~Tdm()
{
    // The global is cleared only when it still names this instance.
    if (dm == this)
        dm = nullptr;
}
