#pragma once

#include <QString>

// What the cancellation and the correction letter share about an event at SEFAZ.
namespace TEventoSefaz {
// An event found through the protocol query arrives without the namespace its parent declared; this gives
// the procEventoNFe as a document of its own.
QString doDocumentoEvento(const QString &aProcEvento);
// The text of the first element aTag of a document (entities resolved).
QString doValorTag(const QString &aXml, const QString &aTag);
// The engine refused the event before the request was written: checks, signature, schema, address.
bool IsRecusadoAntesDoEnvio(const QString &aErro);
} // namespace TEventoSefaz
