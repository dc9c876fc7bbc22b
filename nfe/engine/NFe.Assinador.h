#pragma once

// The signer TNotasFiscais::Assinar takes, built on the engine's XML signature. Header only: the
// document library does not link the certificate library; whoever signs links quillon_nfe_cert
// (quillon_nfe_engine brings both).

#include "Assinatura.Xml.h"
#include "Certificado.Digital.h"
#include "NFe.NotasFiscais.h"
#include "Quillon.Erro.h"

#include <memory>

inline TNotasFiscais::TAssinador NFeAssinador(
    std::shared_ptr<TCertificado> aCertificado, TDigestAssinatura aDigest = TDigestAssinatura::Sha1)
{
    if (!aCertificado)
        throw EQuillon(QStringLiteral("Nenhum certificado digital configurado para assinar a NF-e."));
    return [aCertificado, aDigest](const QString &aXML, const TNFe &) {
        return QString::fromUtf8(
            TAssinaturaXml::doAssinar(aXML.toUtf8(), QStringLiteral("infNFe"), *aCertificado, aDigest));
    };
}
