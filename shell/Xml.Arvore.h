#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

// A small read-only element tree for the XML the program reads back (SEFAZ answers, stored documents
// for the printed forms). Elements parsed from text remember where they lie in it, so that they can be
// embedded exactly as received (protNFe, retEvento, retInutNFe).
// Parsing refuses DTDs and entity references (so no entity can be declared or loaded), input over the
// size limit and nesting deeper than 64 elements, which also bounds every walk down the tree.
class TNoXml
{
public:
    static constexpr qsizetype TAMANHO_PADRAO = 16 * 1024 * 1024;
    static constexpr int PROFUNDIDADE_MAXIMA = 64;

    // Parses aTexto; returns nullptr when it is not acceptable XML (aErro gets the reason, in
    // Portuguese). aTamanhoMaximo counts characters; 0 or less: no limit.
    static std::shared_ptr<TNoXml> doLer(
        const QString &aTexto, QString *aErro = nullptr, qsizetype aTamanhoMaximo = TAMANHO_PADRAO);
    // The same for bytes, decoded by the encoding the XML declaration names (UTF-8 when none).
    // Elements read this way have no Bruto() text. aTamanhoMaximo counts bytes.
    static std::shared_ptr<TNoXml> doLer(
        const QByteArray &aXml, QString *aErro = nullptr, qsizetype aTamanhoMaximo = TAMANHO_PADRAO);

    QString Nome; // local name
    QString NamespaceUri;
    QHash<QString, QString> Atributos;
    QString Texto; // character content directly inside
    QList<std::shared_ptr<TNoXml>> Filhos;

    // First child (direct) with the local name; an empty node when absent.
    const TNoXml &Filho(QStringView aNome) const;
    bool Tem(QStringView aNome) const;
    QList<std::shared_ptr<TNoXml>> Todos(QStringView aNome) const;
    // First descendant (depth first, the node itself included) with the local name, or nullptr.
    const TNoXml *Procura(QStringView aNome) const;
    // The element down a path of child names ("emit/enderEmit/xLgr"), or nullptr.
    const TNoXml *Caminho(QStringView aCaminho) const;
    // Trimmed text of the element at the path (a single child name is a path of one step); empty when
    // absent.
    QString Valor(QStringView aCaminho) const;
    // The value as a number; aPadrao when absent or not a number.
    int Inteiro(QStringView aCaminho, int aPadrao = 0) const;
    double Numero(QStringView aCaminho, double aPadrao = 0) const;
    QDateTime DataHora(QStringView aCaminho) const;
    QString Atributo(QStringView aNome) const { return Atributos.value(aNome.toString()); }
    // The element exactly as it stands in the parsed text.
    QString Bruto() const;
    bool IsVazio() const { return Nome.isEmpty(); }

private:
    friend struct TNoXmlMontagem;
    std::shared_ptr<const QString> m_fonte;
    qint64 m_inicio = 0;
    qint64 m_fim = 0;
};
