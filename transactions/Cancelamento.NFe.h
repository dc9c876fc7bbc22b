#pragma once

#include "Autorizacao.NFe.h"
#include "Evento.Sefaz.h"

#include <QDateTime>
#include <QString>

#include <functional>

class TdmNFe;

// Cancels an authorised invoice by registering the cancellation event at SEFAZ. An accepted event
// (135, 151, 155) sets the invoice "C" and stores the event with its procEventoNFe; a rejection
// leaves both untouched. When the answer to a sent event is lost, or SEFAZ says the event is already
// registered (573), the protocol query decides: a cancellation it shows is stored as if it had been
// answered, so a registered cancellation never stays unrecorded here.
class TCancelamentoNFe
{
public:
    explicit TCancelamentoNFe(TdmNFe &aDm);
    ~TCancelamentoNFe();
    TCancelamentoNFe(const TCancelamentoNFe &) = delete;
    TCancelamentoNFe &operator=(const TCancelamentoNFe &) = delete;

    std::function<void(TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto)> OnAlerta;
    // The engine configuration; when empty, the data module's own.
    std::function<void()> PassoConfigura;
    // The clock of the event's date-time.
    std::function<QDateTime()> Agora;

    // Raises "[CANCELAMENTO NF-E]\r\n" + the failure; a rejection by SEFAZ is such a failure.
    TResultadoSefaz doAutorizarCancelamento(
        int aNumero, int aSerie, const QString &aAmbiente, const QString &aJustificativa);

    // The screen's rule: the justification as typed (untrimmed) has at least 15 characters.
    static bool IsMotivoSuficiente(const QString &aMotivo);
    // The character counter under the justification.
    static QString TextoContador(const QString &aMotivo);

private:
    using TEventoRegistrado = TEventoSefaz::TEventoRegistrado;

    void doGrava(TResultadoSefaz &aResultado, const TEventoRegistrado &aEvento, const QDateTime &aMomento,
        const QString &aJustificativa);
    void doAlerta(TResultadoSefaz &aResultado, TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto);

    TdmNFe &m_dm;
    TAutorizacaoNFe m_autorizacao; // loading the stored document, progress and log of the engine
};
