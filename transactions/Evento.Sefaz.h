#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class TWebServicesNFe;

// What the cancellation and the correction letter share about an event at SEFAZ.
namespace TEventoSefaz {
// An event found through the protocol query arrives without the namespace its parent declared; this gives
// the procEventoNFe as a document of its own.
QString doDocumentoEvento(const QString &aProcEvento);
// The text of the first element aTag of a document (entities resolved).
QString doValorTag(const QString &aXml, const QString &aTag);
// The engine refused the event before the request was written: checks, signature, schema, address.
bool IsRecusadoAntesDoEnvio(const QString &aErro);

// An event as SEFAZ registered it.
struct TEventoRegistrado
{
    int CStat = 0; // 0: none registered
    QString Motivo;
    QString Protocolo;
    QDateTime Registro;
    QString Xml; // procEventoNFe
    // Found through the query: the event SEFAZ holds, prepared by an earlier try, may carry another
    // date-time and text (justification, correction) than this one.
    QDateTime Momento;
    QString Texto;
};

// The one event loaded in the engine's batch and how to recognise it at SEFAZ.
struct TPedidoEvento
{
    QString Chave;
    int Tipo = 0; // TEventoNFe::teCancelamento, teCCe
    int Sequencia = 0; // 0: any
    std::function<bool(int aCStat)> IsRegistrado; // the codes of a registered event
    QString TagTexto; // "xJust", "xCorrecao"
    QString Nome; // "O CANCELAMENTO", "A CARTA DE CORREÇÃO": for the messages
};

// The registered event of the request the protocol query shows for the key; CStat 0 when none.
TEventoRegistrado doConsultar(TWebServicesNFe &aWs, const TPedidoEvento &aPedido);

// Sends the batch and returns the event as SEFAZ registered it: from the answer or, when the answer was
// lost after the request may have left, or SEFAZ says it holds it already (573), from the protocol query.
// aCStat and aMotivo get the answer's code and reason. Anything else raises: the engine's error as it is,
// or aTextoRecusa(code, reason) for a refusal.
TEventoRegistrado doEnviar(TWebServicesNFe &aWs, const TPedidoEvento &aPedido, int &aCStat, QString &aMotivo,
    const std::function<QString(int aCStat, const QString &aMotivo)> &aTextoRecusa);
} // namespace TEventoSefaz
