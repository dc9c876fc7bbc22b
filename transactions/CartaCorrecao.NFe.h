#pragma once

#include "Autorizacao.NFe.h"
#include "Evento.Sefaz.h"

#include <QDateTime>
#include <QString>

#include <functional>

class TdmNFe;

// The outcome of a correction letter: the invoice's status does not change; the letter counts as
// registered only with SEFAZ's 135 and its protocol.
struct TResultadoCartaCorrecao : TResultadoSefaz
{
    int Sequencia = 0;

    bool Registrada() const { return CStat == 135 && !Protocolo.isEmpty(); }
};

// Amends the text of an authorised invoice by registering a correction letter (event 110110) at SEFAZ.
// Each letter replaces the previous one, so its sequence follows the highest stored event of the
// invoice. A 135 stores the event with its procEventoNFe; anything else stores nothing, so the next try
// uses the same sequence. When the answer is lost, or SEFAZ says the event is already registered (573),
// the protocol query decides whether the letter of that sequence was registered.
class TCartaCorrecaoNFe
{
public:
    // SEFAZ accepts at most this many letters for one invoice.
    static constexpr int kMaximoCartas = 20;

    explicit TCartaCorrecaoNFe(TdmNFe &aDm);
    ~TCartaCorrecaoNFe();
    TCartaCorrecaoNFe(const TCartaCorrecaoNFe &) = delete;
    TCartaCorrecaoNFe &operator=(const TCartaCorrecaoNFe &) = delete;

    std::function<void(TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto)> OnAlerta;
    // The engine configuration; when empty, the data module's own.
    std::function<void()> PassoConfigura;
    // The clock of the event's date-time.
    std::function<QDateTime()> Agora;

    // Raises "[CARTA DE CORREÇÃO NF-E]\r\n" + the failure; a rejection by SEFAZ is such a failure.
    TResultadoCartaCorrecao doAutorizarCartaCorrecao(
        int aNumero, int aSerie, const QString &aAmbiente, const QString &aCorrecao);

    // The screen's rule: the text as typed (untrimmed) has at least 15 characters.
    static bool IsTextoSuficiente(const QString &aCorrecao);
    // The refusal of a text too short.
    static QString MensagemTextoCurto();
    // The text a new letter starts from: the newest letter's, empty when there is none.
    static QString doTextoInicial(int aNumero, int aSerie, const QString &aAmbiente);

private:
    using TEventoRegistrado = TEventoSefaz::TEventoRegistrado;

    void doAlerta(TResultadoSefaz &aResultado, TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto);

    TdmNFe &m_dm;
    TAutorizacaoNFe m_autorizacao; // loading the stored document, progress and log of the engine
};
