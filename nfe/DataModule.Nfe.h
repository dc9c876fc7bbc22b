#pragma once

#include "Certificado.Digital.h"

#include <QObject>

class TClientDataSet;

// The NF-e data module: the engine's settings for the working issuer. Screens and services ask it to
// configure the engine at the start of each fiscal operation; it never shows anything itself.
class TdmNFe : public QObject
{
    Q_OBJECT

public:
    explicit TdmNFe(QObject *parent = nullptr);
    ~TdmNFe() override;

    TConfigCertificado Certificado;

    // Loads the certificate of the issuer at the current row of aEmissor (a TB_EMPRESA row) into
    // Certificado: the PFX stored in CERTIFICADO, or else the file named by CERTIFICADO_NUMERO.
    // Returns false, with nothing loaded, when the issuer does not use an A1 certificate. Errors
    // (missing file, wrong password, not a PFX) pass to the caller.
    bool doCarregaCertificadoEmissor(const TClientDataSet &aEmissor);
};

extern TdmNFe *dmNFe;
