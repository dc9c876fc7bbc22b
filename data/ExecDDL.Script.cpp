/*
 * Splits a script in one left-to-right scan. Quoted texts and comments are copied whole, so a
 * terminator inside them is ignored. Each terminator passes the gathered text to fecha, which
 * drops empty and comment-only pieces and turns SET TERM into a new terminator. For a;'x;y';b the
 * result is a, 'x;y' and b.
 */
#include "ExecDDL.Script.h"

#include <QRegularExpression>

namespace {
bool isSomenteComentario(const QString &aTexto)
{
    static const QRegularExpression comentarios(
        QStringLiteral("(--[^\\n]*)|(/\\*.*?\\*/)"), QRegularExpression::DotMatchesEverythingOption);
    QString resto = aTexto;
    resto.remove(comentarios);
    return resto.trimmed().isEmpty();
}
} // namespace

QStringList doSeparaInstrucoes(const QString &aScript)
{
    static const QRegularExpression setTerm(
        QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    QStringList instrucoes;
    QString terminador = QStringLiteral(";");
    QString atual;
    const qsizetype n = aScript.size();
    qsizetype i = 0;

    const auto fecha = [&] {
        QString texto = atual.trimmed();
        atual.clear();
        // Comment-only pieces are dropped, but other statements keep their comments, since texto
        // is stored rather than semComentario.
        if (texto.isEmpty() || isSomenteComentario(texto))
            return;
        // Comments in front of SET TERM do not hide it.
        QString semComentario = texto;
        static const QRegularExpression comentarios(
            QStringLiteral("(--[^\\n]*)|(/\\*.*?\\*/)"), QRegularExpression::DotMatchesEverythingOption);
        semComentario.remove(comentarios);
        const QRegularExpressionMatch termo = setTerm.match(semComentario.trimmed());
        if (termo.hasMatch()) {
            // The new terminator applies from the next character on; after SET TERM ^, statements
            // end at ^, and the comparison is case-sensitive.
            terminador = termo.captured(1);
            return;
        }
        instrucoes << texto;
    };

    while (i < n) {
        const QChar c = aScript.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (aScript.at(j) == c) {
                    // A doubled quote is an escaped quote, so 'it''s' stays one literal.
                    if (j + 1 < n && aScript.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote runs to the end of the script.
            const qsizetype fim = qMin(j + 1, n);
            atual += QStringView(aScript).mid(i, fim - i);
            i = fim;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && aScript.at(i + 1) == QLatin1Char('-')) {
            // The newline itself is not consumed here; the next pass adds it as an ordinary
            // character.
            qsizetype j = aScript.indexOf(QLatin1Char('\n'), i);
            j = j < 0 ? n : j;
            atual += QStringView(aScript).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && aScript.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = aScript.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed block comment takes in the rest of the script.
            j = j < 0 ? n : j + 2;
            atual += QStringView(aScript).mid(i, j - i);
            i = j;
            continue;
        }
        if (QStringView(aScript).mid(i).startsWith(terminador)) {
            fecha();
            i += terminador.size();
            continue;
        }
        atual += c;
        ++i;
    }
    // Text after the last terminator still becomes a statement, so a script need not end with one.
    fecha();
    return instrucoes;
}
