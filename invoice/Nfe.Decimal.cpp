#include "Nfe.Decimal.h"

#include "Helper.System.h"
#include "Quillon.Erro.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// 10^38 is past the range of a signed 128-bit integer; no scale the invoice arithmetic reaches comes
// near this.
constexpr int kEscalaMaxima = 36;

[[noreturn]] void doEstouro()
{
    throw EQuillon(u"Erro [CÁLCULO]: valor fora do alcance da aritmética decimal"_s);
}

// Built by repeated multiplication, so 0 gives 1. A negative exponent raises, so callers pass
// scale differences they have already ordered.
__int128 ToPotencia10(int aExpoente)
{
    if (aExpoente < 0 || aExpoente > 38)
        doEstouro();
    __int128 p = 1;
    for (int i = 0; i < aExpoente; ++i)
        p *= 10;
    return p;
}

// The builtin stores the wrapped product and returns true when the product did not fit.
__int128 doMultiplica(__int128 a, __int128 b)
{
    __int128 r;
    if (__builtin_mul_overflow(a, b, &r))
        doEstouro();
    return r;
}

__int128 doSoma(__int128 a, __int128 b)
{
    __int128 r;
    if (__builtin_add_overflow(a, b, &r))
        doEstouro();
    return r;
}

// Peels off the last digit with % 10 and prepends it: -305 gives "305", then "-305".
QString ToTextoInteiro(__int128 aValor)
{
    if (aValor == 0)
        return u"0"_s;
    const bool negativo = aValor < 0;
    // Digits of the magnitude; the most negative value never occurs (every operation checks overflow).
    __int128 v = negativo ? -aValor : aValor;
    QString digitos;
    while (v > 0) {
        digitos.prepend(QChar(u'0' + int(v % 10)));
        v /= 10;
    }
    return negativo ? u'-' + digitos : digitos;
}

} // namespace

TDecimal::TDecimal(int aValor)
    : m_unidades(aValor)
{ }

TDecimal::TDecimal(__int128 aUnidades, int aEscala)
    : m_unidades(aUnidades)
    , m_escala(aEscala)
{
    doNormaliza();
}

// 1.500 arrives as (1500, 3) and leaves as (15, 1). Zero always gets scale 0, so 0.00 equals 0.
// Whole numbers keep their zeros: 100 stays (100, 0).
void TDecimal::doNormaliza()
{
    if (m_unidades == 0) {
        m_escala = 0;
        return;
    }
    while (m_escala > 0 && m_unidades % 10 == 0) {
        m_unidades /= 10;
        --m_escala;
    }
    if (m_escala > kEscalaMaxima) {
        // Places beyond the limit are below any rounding the invoice makes; cut them.
        m_unidades /= ToPotencia10(m_escala - kEscalaMaxima);
        m_escala = kEscalaMaxima;
    }
}

// Accepts a sign, ASCII digits with one separator, then an optional integer exponent. Anything
// else, a second separator included, leaves digitos at 0 and raises. For "1.5e2": units 15, scale
// 1, exponent 2, so the scale becomes −1 and the units become 150 at scale 0.
TDecimal TDecimal::doDeTexto(QStringView aTexto)
{
    const QString texto = aTexto.trimmed().toString();
    qsizetype pos = 0;
    bool negativo = false;
    if (pos < texto.size() && (texto[pos] == u'-' || texto[pos] == u'+')) {
        negativo = texto[pos] == u'-';
        ++pos;
    }
    __int128 unidades = 0;
    int escala = 0;
    int digitos = 0;
    bool separador = false;
    int expoente = 0;
    for (; pos < texto.size(); ++pos) {
        const QChar c = texto[pos];
        if (c.isDigit() && c.unicode() < 128) {
            unidades = doSoma(doMultiplica(unidades, 10), c.unicode() - u'0');
            ++digitos;
            if (separador)
                ++escala;
        } else if ((c == u'.' || c == u',') && !separador) {
            separador = true;
        } else if ((c == u'e' || c == u'E') && digitos > 0) {
            bool ok = false;
            // toInt takes the exponent's own sign, so "1e+20" reads as well as "1e-3".
            expoente = texto.mid(pos + 1).toInt(&ok);
            if (!ok)
                digitos = 0;
            pos = texto.size();
            break;
        } else {
            digitos = 0;
            break;
        }
    }
    if (digitos == 0)
        throw EQuillon(u"Erro [CÁLCULO]: \"%1\" não é um número"_s.arg(aTexto.left(60)));
    escala -= expoente;
    if (escala < 0) {
        unidades = doMultiplica(unidades, ToPotencia10(-escala));
        escala = 0;
    }
    return TDecimal(negativo ? -unidades : unidades, escala);
}

TDecimal TDecimal::doDeVariant(const QVariant &aValor)
{
    // Integer types go in at scale 0. Anything else is read as text, and empty text counts as
    // zero.
    if (!aValor.isValid() || aValor.isNull())
        return {};
    switch (aValor.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return doDeDouble(aValor.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return TDecimal(__int128(aValor.toLongLong()), 0);
    default: {
        const QString texto = aValor.toString().trimmed();
        return texto.isEmpty() ? TDecimal() : doDeTexto(texto);
    }
    }
}

TDecimal TDecimal::doDeDouble(double aValor)
{
    if (!std::isfinite(aValor))
        throw EQuillon(u"Erro [CÁLCULO]: valor não finito"_s);
    return doDeTexto(QString::number(aValor, 'g', 15));
}

TDecimal TDecimal::doDeEscalado(qint64 aUnidades, int aCasas)
{
    if (aCasas < 0)
        return TDecimal(doMultiplica(aUnidades, ToPotencia10(-aCasas)), 0);
    return TDecimal(__int128(aUnidades), aCasas);
}

// Pads the units to the wanted places, keeps one whole digit and inserts the point. (-5, 3) gives
// "0005", then "-0.005"; 40 with 2 places gives "40.00".
QString TDecimal::ToTexto(int aCasasMinimas) const
{
    const int casas = std::max(m_escala, aCasasMinimas);
    const __int128 unidades = doMultiplica(m_unidades, ToPotencia10(casas - m_escala));
    const bool negativo = unidades < 0;
    QString digitos = ToTextoInteiro(negativo ? -unidades : unidades);
    if (casas > 0) {
        digitos = digitos.rightJustified(casas + 1, u'0');
        digitos.insert(digitos.size() - casas, u'.');
    }
    return negativo ? u'-' + digitos : digitos;
}

double TDecimal::ToDouble() const
{
    return ToTexto().toDouble();
}

// 2.689 at 2 places is cut to (268, 2), giving 268. 40 is scaled up instead, giving 4000.
qint64 TDecimal::ToEscalado(int aCasas) const
{
    const TDecimal cortado = doTrunca(aCasas);
    const __int128 unidades = doMultiplica(cortado.m_unidades, ToPotencia10(std::max(0, aCasas) - cortado.m_escala));
    if (unidades > std::numeric_limits<qint64>::max() || unidades < std::numeric_limits<qint64>::min())
        doEstouro();
    return qint64(unidades);
}

TDecimal TDecimal::doArredonda(int aCasas) const
{
    if (m_escala <= aCasas)
        return *this;
    // The helper rounds the exact text and returns units of 10^-aCasas.
    return doDeEscalado(THelperSystem::doArredondaABNTEscalado(ToTexto(), aCasas), aCasas);
}

// -2.689 at 2 places: (-2689, 3) / 10 is -268, which is -2.68.
TDecimal TDecimal::doTrunca(int aCasas) const
{
    const int casas = std::max(0, aCasas);
    if (m_escala <= casas)
        return *this;
    // Integer division of a 128-bit integer cuts toward zero, which is what T asks for either sign.
    return TDecimal(m_unidades / ToPotencia10(m_escala - casas), casas);
}

// 7.65, stored as (765, 2), becomes (765, 4). 100 becomes (100, 2), which normalises to (1, 0).
TDecimal TDecimal::doPercentual() const
{
    return TDecimal(m_unidades, m_escala + 2);
}

TDecimal TDecimal::doDivide(const TDecimal &aDivisor, int aCasas) const
{
    if (aDivisor.IsZero())
        throw EQuillon(u"Erro [CÁLCULO]: divisão por zero"_s);
    const int casas = std::max(0, aCasas);
    // (a / 10^sa) / (b / 10^sb) = (a × 10^(casas + sb − sa) / b) / 10^casas.
    int expoente = casas + aDivisor.m_escala - m_escala;
    int escala = casas;
    // When the dividend has more places than casas plus the divisor's, the surplus stays in the
    // scale for doTrunca. 12.345 / 1 to 2 places: exponent −1, scale 3, and 12345 is cut to 12.34.
    // 1 / 3 gives 100 / 3 = 33, which is 0.33.
    if (expoente < 0) {
        escala -= expoente;
        expoente = 0;
    }
    const __int128 numerador = doMultiplica(m_unidades, ToPotencia10(expoente));
    return TDecimal(numerador / aDivisor.m_unidades, escala).doTrunca(casas);
}

// 1.5 + 0.25 becomes 150 + 25 at the larger scale 2, giving 1.75.
TDecimal operator+(const TDecimal &a, const TDecimal &b)
{
    const int escala = std::max(a.m_escala, b.m_escala);
    return TDecimal(doSoma(doMultiplica(a.m_unidades, ToPotencia10(escala - a.m_escala)),
                        doMultiplica(b.m_unidades, ToPotencia10(escala - b.m_escala))),
        escala);
}

TDecimal TDecimal::operator-() const
{
    TDecimal r = *this;
    r.m_unidades = -r.m_unidades;
    return r;
}

TDecimal operator-(const TDecimal &a, const TDecimal &b)
{
    return a + (-b);
}

// 0.333 × 0.0765 is 333 × 765 = 254745 at scale 7, which is 0.0254745.
TDecimal operator*(const TDecimal &a, const TDecimal &b)
{
    return TDecimal(doMultiplica(a.m_unidades, b.m_unidades), a.m_escala + b.m_escala);
}

bool operator==(const TDecimal &a, const TDecimal &b)
{
    // Both sides are normalised, so equal values have equal representations.
    return a.m_unidades == b.m_unidades && a.m_escala == b.m_escala;
}

// Uses the sign of the exact difference, so the comparison shares operator+'s overflow check.
std::strong_ordering operator<=>(const TDecimal &a, const TDecimal &b)
{
    const TDecimal d = a - b;
    if (d.m_unidades < 0)
        return std::strong_ordering::less;
    if (d.m_unidades > 0)
        return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// qstrdup allocates with new[], and the caller frees the buffer, as QTest does.
char *toString(const TDecimal &aValor)
{
    return qstrdup(aValor.ToTexto().toUtf8().constData());
}
