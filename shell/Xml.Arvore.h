#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

// A small read-only element tree for the XML the program reads back (SEFAZ answers, stored documents
// for the printed forms). Each element remembers where it lies in the original text, so that elements
// can be embedded exactly as received (protNFe, retEvento, retInutNFe).
// Parsing refuses DTDs (so no entity can be declared or loaded), input over 16 MB and nesting deeper
// than 64 elements, which also bounds every walk down the tree.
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
