#pragma once

#include "NFe.NotasFiscais.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The one XML writer under every document the engine builds (NF-e, events, disablement): the text is
// appended to one UTF-8 buffer, no declaration, no indentation. Element text passes the engine's text
// filter (accents, repeated blanks, line breaks) before it is escaped; attribute values are escaped.
// The small calls stay inline: the NF-e writer makes thousands of them per document.
class TEscritorXml
{
public:
    explicit TEscritorXml(const TConfiguracaoXML &aConfig, qsizetype aReserva = 1024)
        : m_cfg(aConfig)
    {
        m_b.reserve(aReserva);
    }

    QByteArray &Buffer() { return m_b; }
    const TConfiguracaoXML &Configuracao() const { return m_cfg; }

    // <tag atributos>; aAtributos is written as given (build it with Atributo).
    void Abre(const char *aTag, const QByteArray &aAtributos = QByteArray())
    {
        m_b.append('<').append(aTag);
        if (!aAtributos.isEmpty())
            m_b.append(' ').append(aAtributos);
        m_b.append('>');
    }
    void Fecha(const char *aTag) { m_b.append("</").append(aTag).append('>'); }
    void Bruto(const QByteArray &aXml) { m_b.append(aXml); }
    void Vazio(const char *aTag) { m_b.append('<').append(aTag).append("></").append(aTag).append('>'); }

    // <tag>valor</tag> for values made here that never need escaping (numbers, dates, fixed codes).
    void Valor(const char *aTag, const char *aValor, qsizetype aTamanho)
    {
        m_b.append('<').append(aTag).append('>').append(aValor, aTamanho).append("</").append(aTag).append('>');
    }
    void Valor(const char *aTag, const QByteArray &aValor) { Valor(aTag, aValor.constData(), aValor.size()); }

    // <tag>texto</tag>, the text filtered and escaped.
    void Texto(const char *aTag, const QString &aTexto)
    {
        m_b.append('<').append(aTag).append('>');
        AnexaEscapado(m_b, Filtrado(aTexto));
        m_b.append("</").append(aTag).append('>');
    }

    // aTexto through the text filter, in UTF-8, not escaped.
    QByteArray Filtrado(const QString &aTexto) const;

    // Appends aValor with the characters XML reserves in text and in double-quoted attributes escaped.
    static void AnexaEscapado(QByteArray &aDestino, const QByteArray &aValor)
    {
        for (char c : aValor) {
            switch (c) {
            case '&':
                aDestino.append("&amp;");
                break;
            case '<':
                aDestino.append("&lt;");
                break;
            case '>':
                aDestino.append("&gt;");
                break;
            case '"':
                aDestino.append("&quot;");
                break;
            default:
                aDestino.append(c);
            }
        }
    }
    // nome="valor" with the value escaped, ready for Abre.
    static QByteArray Atributo(const char *aNome, const QByteArray &aValor)
    {
        QByteArray r(aNome);
        r.append("=\"");
        AnexaEscapado(r, aValor);
        r.append('"');
        return r;
    }
    // Date-time with its offset, as the standard writes it: 2024-05-01T10:20:30-03:00.
    static QByteArray DataHora(const QDateTime &aData);

    // The text filter: accents removed (Windows-1252 letters to plain ones, the rest of the code page
    // and control characters to blanks), repeated blanks made one, every line break replaced by the
    // configured substitute, the result trimmed; each step as switched on in aConfig.
    static QString FiltrarTexto(const QString &aTexto, const TConfiguracaoXML &aConfig);

private:
    const TConfiguracaoXML &m_cfg;
    QByteArray m_b;
};
