#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

// A read-only tree of an answer message that remembers where each element lies in the original text,
// so that elements can be embedded exactly as received (protNFe, retEvento, retInutNFe).
// Parsing refuses DTDs (so no entity can be declared or loaded), oversized input and deep nesting.
class TNoXml
{
public:
    // Parses aTexto; returns nullptr when it is not well-formed XML (aErro gets the reason).
    static std::shared_ptr<TNoXml> doLer(const QString &aTexto, QString *aErro = nullptr);

    QString Nome; // local name
    QString NamespaceUri;
    QHash<QString, QString> Atributos;
    QString Texto; // character content directly inside
    QList<std::shared_ptr<TNoXml>> Filhos;

    // First child (direct) with the local name; an empty node when absent.
    const TNoXml &Filho(const QString &aNome) const;
    bool Tem(const QString &aNome) const;
    QList<std::shared_ptr<TNoXml>> Todos(const QString &aNome) const;
    // First descendant (depth first, the node itself included) with the local name, or nullptr.
    const TNoXml *Procura(const QString &aNome) const;
    // Trimmed text of the direct child.
    QString Valor(const QString &aNome) const;
    int Inteiro(const QString &aNome) const;
    QDateTime DataHora(const QString &aNome) const;
    QString Atributo(const QString &aNome) const { return Atributos.value(aNome); }
    // The element exactly as it stands in the parsed text.
    QString Bruto() const;
    bool IsVazio() const { return Nome.isEmpty(); }

private:
    std::shared_ptr<const QString> m_fonte;
    qint64 m_inicio = 0;
    qint64 m_fim = 0;
};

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
