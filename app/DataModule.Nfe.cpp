/*
 * Publishes the TdmNFe instance through the global dmNFe while it lives.
 */
#include "DataModule.Nfe.h"

TdmNFe *dmNFe = nullptr;

TdmNFe::TdmNFe(QObject *parent)
    : QObject(parent)
{
    dmNFe = this;
}

TdmNFe::~TdmNFe()
{
    // The global is cleared only when it still points here, so a newer instance is not lost.
    if (dmNFe == this)
        dmNFe = nullptr;
}
