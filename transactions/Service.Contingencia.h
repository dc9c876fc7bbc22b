#pragma once

#include "WebServices.Servicos.h"

#include <QDateTime>
#include <QString>

// The working issuer's emission through its state's contingency authoriser (SVC-AN or SVC-RS).
struct TEstadoContingencia
{
    TFormaEmissao Forma = TFormaEmissao::teNormal;
    QDateTime Entrada; // written as dhCont into every document signed for the SVC
    QString Justificativa; // xJust

    bool Ativa() const { return Forma == TFormaEmissao::teSVCAN || Forma == TFormaEmissao::teSVCRS; }
    // "SVC-AN", "SVC-RS"; empty in normal emission.
    QString Autorizador() const;
};

// Enters and leaves contingency for the working issuer (dmDados): its emission type (TIPO_ENVIO), the
// moment of entry and the justification live in the issuer's row, so every program and quillon-ctl see
// the same state. Widget-free; raises EQuillon.
class TServiceContingencia
{
public:
    static constexpr int MinimoJustificativa = 15;
    static constexpr int MaximoJustificativa = 256;

    static TEstadoContingencia doEstado();
    // The SVC that serves the working issuer's state, by the service table.
    static TFormaEmissao doFormaDoEmissor();
    // Switches the issuer to its state's SVC from aAgora on; the justification (trimmed) must have 15 to
    // 256 characters. Raises when the issuer already is in contingency.
    static TEstadoContingencia doEntrar(
        const QString &aJustificativa, const QDateTime &aAgora = QDateTime::currentDateTime());
    // Back to normal emission; the entry and justification are cleared.
    static void doSair();
    // The message for a justification that cannot be used; empty when it can.
    static QString doValidaJustificativa(const QString &aJustificativa);
};
