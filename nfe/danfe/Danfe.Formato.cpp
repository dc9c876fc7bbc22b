/*
 * Turns raw values from the documents into the text the printed forms show: amounts with a decimal
 * comma and thousands points, digit strings cut up with their usual punctuation, and dates and
 * times in day-first order. Every helper works on its argument alone and shares no state with the
 * others. Invalid dates give empty text, and digit strings of an unexpected length come back
 * unchanged.
 */
#include "Danfe.Formato.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

QString TDanfeFormato::Numero(double aValor, int aCasas)
{
    // Round half away from zero on the decimal text, not on the binary value: 2.675 prints 2,68.
    const bool negativo = aValor < 0;
    // The 1e-9 nudge lifts values stored just below a half, such as 2.67499…, over it before
    // QString::number rounds. The sign is kept out with fabs and added back once at the end.
    QString s = QString::number(std::fabs(aValor) + 1e-9, 'f', aCasas);
    QString inteiro = s.section(u'.', 0, 0);
    const QString decimais = s.section(u'.', 1, 1);
    // The points go in from the right, every three digits. "1234567" gets a point at index 4 and
    // then at index 1, giving "1.234.567". Stopping at i > 0 keeps a point from leading the
    // number.
    for (qsizetype i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, u'.');
    QString r = decimais.isEmpty() ? inteiro : inteiro + u',' + decimais;
    // A result made only of zeros and separators loses the minus sign, so -0.001 with 2 places
    // prints "0,00" and not "-0,00".
    const bool zero = r.count(u'0') + r.count(u'.') + r.count(u',') == r.size();
    return (negativo && !zero) ? u'-' + r : r;
}

QString TDanfeFormato::CnpjCpf(const QString &d)
{
    if (d.size() == 14)
        return u"%1.%2.%3/%4-%5"_s.arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    if (d.size() == 11)
        return u"%1.%2.%3-%4"_s.arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    return d;
}

QString TDanfeFormato::Cep(const QString &d)
{
    return d.size() == 8 ? d.left(5) + u'-' + d.mid(5) : d;
}

QString TDanfeFormato::Fone(const QString &d)
{
    if (d.size() == 10)
        return u"(%1) %2-%3"_s.arg(d.left(2), d.mid(2, 4), d.mid(6));
    if (d.size() == 11)
        return u"(%1) %2-%3"_s.arg(d.left(2), d.mid(2, 5), d.mid(7));
    if (d.size() == 8)
        return d.left(4) + u'-' + d.mid(4);
    if (d.size() == 9)
        return d.left(5) + u'-' + d.mid(5);
    return d;
}

QString TDanfeFormato::Chave(const QString &d)
{
    QString r;
    // The text is cut into groups of four from the left, so a length that is not a multiple of
    // four leaves a shorter last group. Empty input gives empty text.
    for (qsizetype i = 0; i < d.size(); i += 4) {
        if (!r.isEmpty())
            r += u' ';
        r += d.mid(i, 4);
    }
    return r;
}

QString TDanfeFormato::NumeroNota(qint64 aNumero)
{
    // Numbers longer than nine digits are not cut. The last part then holds every digit after the
    // sixth, so 1234567890 gives "123.456.7890".
    const QString s = QString::number(aNumero).rightJustified(9, u'0');
    return s.left(3) + u'.' + s.mid(3, 3) + u'.' + s.mid(6);
}

QString TDanfeFormato::Serie(int aSerie)
{
    return QString::number(aSerie).rightJustified(3, u'0');
}

QString TDanfeFormato::Data(const QDateTime &aData)
{
    return aData.isValid() ? aData.toString(u"dd/MM/yyyy"_s) : QString();
}

QString TDanfeFormato::Data(const QDate &aData)
{
    return aData.isValid() ? aData.toString(u"dd/MM/yyyy"_s) : QString();
}

QString TDanfeFormato::Hora(const QDateTime &aData)
{
    return aData.isValid() ? aData.toString(u"HH:mm:ss"_s) : QString();
}

QString TDanfeFormato::DataHora(const QDateTime &aData)
{
    return aData.isValid() ? aData.toString(u"dd/MM/yyyy HH:mm:ss"_s) : QString();
}
