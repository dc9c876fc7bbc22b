/*
 * Builds small pieces of XML text: escaped content, simple text-only elements, date-times with the
 * local UTC offset, and text with the leading declaration removed.
 */
#include "WebServices.Xml.h"

#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;

namespace TWebServicesXml {
QString Escapa(const QString &aTexto)
{
    QString r;
    r.reserve(aTexto.size());
    // Iterates UTF-16 code units; surrogate pairs are never matched and pass through unchanged.
    for (QChar c : aTexto) {
        switch (c.unicode()) {
        case '&':
            r += u"&amp;"_s;
            break;
        case '<':
            r += u"&lt;"_s;
            break;
        case '>':
            r += u"&gt;"_s;
            break;
        case '"':
            r += u"&quot;"_s;
            break;
        case '\'':
            r += u"&#39;"_s;
            break;
        default:
            r += c;
        }
    }
    return r;
}

QString Tag(const QString &aNome, const QString &aTexto)
{
    return u'<' + aNome + u'>' + Escapa(aTexto) + u"</"_s + aNome + u'>';
}

QString DataHoraUTC(const QDateTime &aData)
{
    // An invalid date stamps the current local time instead.
    const QDateTime d = aData.isValid() ? aData : QDateTime::currentDateTime();
    const int offset = d.offsetFromUtc();
    // An offset of -10800 seconds gives abs 10800, 3 hours and 0 minutes, written as "-03:00".
    const int abs = offset < 0 ? -offset : offset;
    return d.toString(u"yyyy-MM-ddTHH:mm:ss"_s) + (offset < 0 ? u'-' : u'+')
        + QString::number(abs / 3600).rightJustified(2, u'0') + u':'
        + QString::number((abs % 3600) / 60).rightJustified(2, u'0');
}

QString SemDeclaracao(const QString &aXML)
{
    QString t = aXML.trimmed();
    // The declaration is stripped only when it starts the trimmed text; without a closing "?>" the
    // text is returned unchanged.
    if (t.startsWith(u"<?xml"_s)) {
        const qsizetype fim = t.indexOf(u"?>"_s);
        if (fim >= 0)
            t = t.mid(fim + 2).trimmed();
    }
    return t;
}
} // namespace TWebServicesXml
