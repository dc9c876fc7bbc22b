#include "Sql.Texto.h"

using namespace Qt::Literals::StringLiterals;

QString TSqlTexto::Literal(TTipoBanco aTipoBanco, const QString &aTexto)
{
    QString texto = aTexto;
    // No product keeps a NUL inside a literal, and nothing stored holds one.
    texto.remove(QChar(u'\0'));
    switch (aTipoBanco) {
    case tbPostgreSQL:
        texto.replace(u'\\', u"\\\\"_s);
        texto.replace(u'\'', u"''"_s);
        return u"E'"_s + texto + u'\'';
    case tbMySQL:
        texto.replace(u'\\', u"\\\\"_s);
        texto.replace(u'\'', u"''"_s);
        return u'\'' + texto + u'\'';
    case tbSQLServer:
        texto.replace(u'\'', u"''"_s);
        return u"N'"_s + texto + u'\'';
    case tbFirebird:
    case tbSQLite:
        break;
    }
    texto.replace(u'\'', u"''"_s);
    return u'\'' + texto + u'\'';
}

QString TSqlTexto::Contem(TTipoBanco aTipoBanco, const QString &aTermo)
{
    QString padrao;
    padrao.reserve(aTermo.size() + 8);
    for (const QChar c : aTermo) {
        // Firebird refuses an escape character followed by anything but a wildcard or itself, so
        // only those are escaped; SQL Server also reads brackets as a character class.
        if (c == ESCAPE_LIKE || c == u'%' || c == u'_' || (aTipoBanco == tbSQLServer && c == u'['))
            padrao += ESCAPE_LIKE;
        padrao += c;
    }
    return Literal(aTipoBanco, u'%' + padrao + u'%') + u" ESCAPE '"_s + ESCAPE_LIKE + u'\'';
}

QString TSqlTexto::OrdemTexto(TTipoBanco aTipoBanco, const QString &aColuna, int aCaracteres)
{
    const QString n = QString::number(aCaracteres);
    switch (aTipoBanco) {
    case tbFirebird:
        return u"CAST(SUBSTRING("_s + aColuna + u" FROM 1 FOR "_s + n + u") AS VARCHAR("_s + n + u"))"_s;
    case tbSQLServer:
        return u"CAST("_s + aColuna + u" AS NVARCHAR("_s + n + u"))"_s;
    case tbPostgreSQL:
    case tbSQLite:
    case tbMySQL:
        break;
    }
    return aColuna;
}
