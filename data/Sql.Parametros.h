#pragma once

#include <QString>
#include <QStringList>

// A statement with its named placeholders (":NOME") turned into "?" for positional binding.
struct TSqlPosicional
{
    QString Texto;
    // The placeholder name of each "?", in text order (a name used twice appears twice).
    QStringList Ocorrencias;
    // Each distinct name once, in order of first appearance: the order parameters bind in.
    QStringList Nomes;
};

// Placeholders inside quoted literals, quoted identifiers and comments are left alone, and so is
// PostgreSQL's "::" cast.
TSqlPosicional doConverteParaPosicional(const QString &aSql);
