#pragma once

#include "Certificado.Digital.h"

#include <QObject>

// The NF-e data module. For now it holds the engine's certificate settings for the working issuer.
class TdmNFe : public QObject
{
    Q_OBJECT

public:
    explicit TdmNFe(QObject *parent = nullptr);
    ~TdmNFe() override;

    TConfigCertificado Certificado;
};

extern TdmNFe *dmNFe;
