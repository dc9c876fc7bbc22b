#include "Sql.Parametros.h"

namespace {
bool isInicioNome(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

// A name starts with a letter or an underscore; digits and '$' may follow. So ":1" is not a
// placeholder and stays as written.
bool isParteNome(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
} // namespace

TSqlPosicional doConverteParaPosicional(const QString &aSql)
{
    TSqlPosicional resultado;
    QString &saida = resultado.Texto;
    saida.reserve(aSql.size());
    const qsizetype n = aSql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = aSql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted literal or identifier; a doubled quote stays inside it.
            qsizetype j = i + 1;
            while (j < n) {
                if (aSql.at(j) == c) {
                    if (j + 1 < n && aSql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote runs to the end of the text and is copied as it is.
            const qsizetype fim = qMin(j + 1, n);
            saida += QStringView(aSql).mid(i, fim - i);
            i = fim;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && aSql.at(i + 1) == QLatin1Char('-')) {
            // The newline that ends the comment is left for the next pass and is copied as plain
            // text.
            qsizetype j = aSql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            saida += QStringView(aSql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && aSql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = aSql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            saida += QStringView(aSql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char(':')) {
            // Both colons are copied, so the second one is never read as the start of a
            // placeholder.
            if (i + 1 < n && aSql.at(i + 1) == QLatin1Char(':')) {
                saida += QStringLiteral("::");
                i += 2;
                continue;
            }
            if (i + 1 < n && isInicioNome(aSql.at(i + 1))) {
                qsizetype j = i + 1;
                while (j < n && isParteNome(aSql.at(j)))
                    ++j;
                const QString nome = aSql.mid(i + 1, j - i - 1);
                // Example: "A = :ID OR B = :id" becomes "A = ? OR B = ?", with Ocorrencias [ID,
                // id] and Nomes [ID], because the second spelling matches the first without regard
                // to case.
                resultado.Ocorrencias << nome;
                if (!resultado.Nomes.contains(nome, Qt::CaseInsensitive))
                    resultado.Nomes << nome;
                saida += QLatin1Char('?');
                i = j;
                continue;
            }
        }
        saida += c;
        ++i;
    }
    return resultado;
}
