#pragma once

#include "Conexao.Interfaces.h"

#include <QString>

// Text put into a statement as a literal, written with the escaping rules of each product, so that
// whatever the user typed stays one literal.
//
// Firebird and SQLite only double quotes. PostgreSQL gets an escape string (E'...') so that its
// meaning does not hang on standard_conforming_strings. MySQL reads a backslash as an escape by
// default: backslashes are doubled there as well as quotes (a doubled quote closes nothing in
// either of its modes). SQL Server gets a national literal (N'...').
class TSqlTexto
{
public:
    // The escape character of the LIKE patterns built here: '\' would itself need escaping in MySQL
    // and PostgreSQL literals.
    static constexpr QChar ESCAPE_LIKE = u'!';

    static QString Literal(TTipoBanco aTipoBanco, const QString &aTexto);
    // "<literal '%term%'> ESCAPE '!'": matches the rows whose column contains the term as typed;
    // '%' and '_' in the term are plain characters. Goes right after "COLUNA LIKE ".
    static QString Contem(TTipoBanco aTipoBanco, const QString &aTermo);
    // An expression to sort a long text column by its content. Firebird would sort a text blob by
    // its blob id; the first aCaracteres characters decide the order there.
    static QString OrdemTexto(TTipoBanco aTipoBanco, const QString &aColuna, int aCaracteres = 1000);
};
