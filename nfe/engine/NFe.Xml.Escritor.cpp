/*
 * Holds the pieces of the shared XML writer that are not inline: the text filter that turns free
 * text into what the NF-e accepts, a quick path for plain ASCII, and the date-time format with a
 * numeric UTC offset. Filtrado chooses between the quick path and FiltrarTexto; Texto in the
 * header then escapes whatever it returns.
 */
#include "NFe.Xml.Escritor.h"

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Windows-1252 codes 192..255 with accents removed.
constexpr char SEM_ACENTO[64 + 1] = "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbB"
                                    "aaaaaaaceeeeiiiionooooo/0uuuuyby";

// Reached only for characters above 255. It sends the Windows-1252 punctuation and letters that
// sit at 128..159 to a blank rather than to the '?' used for characters the code page lacks.
bool isCp1252Especial(char16_t c)
{
    // Characters that Windows-1252 places at 128..159.
    switch (c) {
    case 0x20AC:
    case 0x201A:
    case 0x0192:
    case 0x201E:
    case 0x2026:
    case 0x2020:
    case 0x2021:
    case 0x02C6:
    case 0x2030:
    case 0x0160:
    case 0x2039:
    case 0x0152:
    case 0x017D:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2022:
    case 0x2013:
    case 0x2014:
    case 0x02DC:
    case 0x2122:
    case 0x0161:
    case 0x203A:
    case 0x0153:
    case 0x017E:
    case 0x0178:
        return true;
    default:
        return false;
    }
}

} // namespace

QByteArray TEscritorXml::Filtrado(const QString &aTexto) const
{
    // Fast path: plain printable ASCII without double blanks.
    bool simples = true;
    // Text made only of printable ASCII with no blank pair needs no filtering, and its Latin-1
    // bytes are already UTF-8. One control character, non-ASCII letter or double blank, as in "A
    // B", sends the whole text through FiltrarTexto.
    char16_t anterior = 0;
    for (QChar qc : aTexto) {
        const char16_t c = qc.unicode();
        if (c < 32 || c > 126 || (c == u' ' && anterior == u' ')) {
            simples = false;
            break;
        }
        anterior = c;
    }
    if (simples)
        return aTexto.toLatin1();
    return FiltrarTexto(aTexto, m_cfg).toUtf8();
}

QByteArray TEscritorXml::DataHora(const QDateTime &aData)
{
    // The offset is split from its absolute value so that the sign is written once: -10800 s gives
    // -03:00, and 19800 s gives +05:30.
    const int offset = aData.offsetFromUtc();
    const int h = std::abs(offset) / 3600;
    const int m = (std::abs(offset) % 3600) / 60;
    QByteArray s = aData.toString(u"yyyy-MM-ddTHH:mm:ss"_s).toLatin1();
    s.append(offset < 0 ? '-' : '+');
    s.append(QByteArray::number(h).rightJustified(2, '0')).append(':');
    s.append(QByteArray::number(m).rightJustified(2, '0'));
    return s;
}

QString TEscritorXml::FiltrarTexto(const QString &aTexto, const TConfiguracaoXML &aConfig)
{
    QString s;
    s.reserve(aTexto.size());
    if (aConfig.RetirarAcentos) {
        for (qsizetype i = 0; i < aTexto.size(); ++i) {
            const char16_t c = aTexto.at(i).unicode();
            if (c == u'\n' || c == u'\r') {
                s.append(QChar(c));
            } else if (c >= 32 && c <= 126) {
                s.append(QChar(c));
            } else if (c >= 192 && c <= 255) {
                // Characters 192..255 index the 64-entry table by c - 192.
                s.append(QLatin1Char(SEM_ACENTO[c - 192]));
            } else if ((c >= 128 && c < 192) || isCp1252Especial(c)) {
                s.append(u' ');
            } else if (c < 32) {
                // Control characters, backspace included: XML 1.0 cannot carry them.
                s.append(u' ');
            } else {
                // Not representable in Windows-1252: the code page's replacement character.
                if (QChar::isHighSurrogate(c) && i + 1 < aTexto.size() && aTexto.at(i + 1).isLowSurrogate())
                    ++i;
                s.append(u'?');
            }
        }
    } else {
        for (QChar c : aTexto)
            s.append(c.unicode() < 32 && c != u'\n' && c != u'\r' ? QChar(u' ') : c);
    }
    // Blanks are merged before line breaks are replaced, so "a \n b" keeps both blanks and becomes
    // "a | b" with the default "|".
    if (aConfig.RetirarEspacos) {
        QString r;
        r.reserve(s.size());
        for (QChar c : s) {
            if (c == u' ' && !r.isEmpty() && r.back() == u' ')
                continue;
            r.append(c);
        }
        s = r;
    }
    s.replace(u"\r\n"_s, u"\n"_s);
    s.replace(u'\r', u'\n');
    s.replace(u'\n', aConfig.QuebradeLinha);
    return s.trimmed();
}
