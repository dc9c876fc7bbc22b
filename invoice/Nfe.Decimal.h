#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

#include <compare>

// Exact decimal number for the invoice arithmetic: a 128-bit integer of units of 10^-escala. Sums,
// differences and products are exact (the scale grows, trailing zeros are dropped), so a tax computed
// from 0.333 × 7.65 % never picks up the drift of binary floating point; the only inexact operation is
// the division, which states how many places it keeps. Values come in and go out as decimal text or as
// the doubles the in-memory tables hold (read through their 15-significant-digit text, so 0.1 is 0.1).
// An operation whose result does not fit raises EQuillon.
class TDecimal
{
public:
    TDecimal() = default;
    // Whole number.
    TDecimal(int aValor); // NOLINT(google-explicit-constructor): 0 and 100 read best as plain numbers.

    // "1234.5678", "-0,5", "1e-3", "  7.65 "; point or comma as the separator, no thousands groups.
    // Raises EQuillon when the text is not a number.
    static TDecimal doDeTexto(QStringView aTexto);
    // A value of a table field: null or empty is 0; a double is read through its 15-digit text.
    static TDecimal doDeVariant(const QVariant &aValor);
    static TDecimal doDeDouble(double aValor);
    // aUnidades × 10^-aCasas (doDeEscalado(268, 2) is 2.68).
    static TDecimal doDeEscalado(qint64 aUnidades, int aCasas);

    // Exact text with a point and no exponent ("2.68", "-0.005", "40"); aCasasMinimas pads with zeros.
    QString ToTexto(int aCasasMinimas = 0) const;
    double ToDouble() const;
    // Units of 10^-aCasas after cutting toward zero (cents with 2); raises when they do not fit 64 bits.
    qint64 ToEscalado(int aCasas) const;

    // R: ABNT NBR 5891 to aCasas places (a discarded part within a thousandth of the last kept place
    // from one half counts as one half and keeps the last digit even), through THelperSystem.
    TDecimal doArredonda(int aCasas = 2) const;
    // T: cut toward zero after aCasas places.
    TDecimal doTrunca(int aCasas = 2) const;
    // A percentage as a fraction: 7.65 becomes 0.0765 (exact).
    TDecimal doPercentual() const;
    // Quotient cut toward zero after aCasas places; raises EQuillon on a zero divisor.
    TDecimal doDivide(const TDecimal &aDivisor, int aCasas) const;

    bool IsZero() const { return m_unidades == 0; }
    bool IsPositivo() const { return m_unidades > 0; }
    bool IsNegativo() const { return m_unidades < 0; }
    int Escala() const { return m_escala; }

    friend TDecimal operator+(const TDecimal &a, const TDecimal &b);
    friend TDecimal operator-(const TDecimal &a, const TDecimal &b);
    friend TDecimal operator*(const TDecimal &a, const TDecimal &b);
    TDecimal operator-() const;
    TDecimal &operator+=(const TDecimal &b) { return *this = *this + b; }
    TDecimal &operator-=(const TDecimal &b) { return *this = *this - b; }

    friend bool operator==(const TDecimal &a, const TDecimal &b);
    friend std::strong_ordering operator<=>(const TDecimal &a, const TDecimal &b);

private:
    TDecimal(__int128 aUnidades, int aEscala);
    void doNormaliza();

    __int128 m_unidades = 0;
    int m_escala = 0;
};

// Readable failure output in tests (QCOMPARE) and logs.
char *toString(const TDecimal &aValor);
