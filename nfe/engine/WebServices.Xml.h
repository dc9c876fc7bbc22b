#pragma once

#include "Xml.Arvore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

// Small helpers for the XML the engine writes.
namespace TWebServicesXml {
// Escapes text for element content and attribute values.
QString Escapa(const QString &aTexto);
// <nome>texto</nome> with escaping.
QString Tag(const QString &aNome, const QString &aTexto);
// Date-time with the local offset, as the standard writes it: 2024-05-01T10:20:30-03:00.
QString DataHoraUTC(const QDateTime &aData);
// Removes a leading XML declaration.
QString SemDeclaracao(const QString &aXML);
} // namespace TWebServicesXml
