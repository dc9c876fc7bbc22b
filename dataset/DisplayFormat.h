#pragma once

// Brazilian text forms of numbers and dates, and the display formats of fields and grid columns
// ("#,##0.00", "R$ ##,##0.00", "000000", "dd/mm/yyyy hh:nn").

#include "ClientDataSet.Tipos.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class TDisplayFormat
{
public:
    // Number pattern: '0' a digit always shown, '#' a digit shown when significant, ',' anywhere in
    // the integer part groups thousands, '.' the decimal point; other text (or text in quotes) is
    // copied. "pos;neg;zero" sections. Output uses '.' for thousands and ',' for decimals.
    static QString FormatFloat(const QString &aFormato, double aValor);
    // Date pattern with d, dd, m, mm, yy, yyyy, h, hh, n, nn (minutes), s, ss, and "mm" after an
    // hour read as minutes.
    static QString FormatDateTime(const QString &aFormato, const QDateTime &aValor);
    // Shortest text with a decimal comma and no thousands separator: 1234,5.
    static QString FloatToStr(double aValor);
    // Accepts "1.234,56", "1234,56", "1234.56" and "-1,5"; false when the text is not a number.
    static bool StrToFloat(const QString &aTexto, double &aValor);
    // A field's value as a grid shows it; aFormato empty gives the default form of its type.
    static QString FormatValue(const QVariant &aValor, TFieldType aTipo, const QString &aFormato);
};
