/*
 * Turns values into text, and text into numbers, with Brazilian conventions: comma as decimal
 * separator and period between thousands. FormatValue chooses by field type; numbers go to
 * FormatFloat, which picks one of up to three ';'-separated sections (positive, negative, zero),
 * and formatarSecao splits a section into prefix, digit pattern and suffix, rounds on the decimal
 * text and groups thousands. FormatDateTime reads the format as runs of equal letters, and
 * StrToFloat accepts text written with either separator.
 */
#include "DisplayFormat.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Characters of the digit pattern; any other unquoted character is literal text.
bool ehMarcadorNumero(QChar c)
{
    return c == u'0' || c == u'#' || c == u',' || c == u'.';
}

// A period follows a digit when the digits left after it are a positive multiple of three:
// "1234567" becomes "1.234.567".
QString agruparMilhares(const QString &aInteiro)
{
    QString r;
    const int n = int(aInteiro.size());
    for (int i = 0; i < n; ++i) {
        r += aInteiro.at(i);
        const int resto = n - 1 - i;
        if (resto > 0 && resto % 3 == 0)
            r += u'.';
    }
    return r;
}

// Example: "R$ #,##0.00" with 1234.5 splits into prefix "R$ ", pattern "#,##0.00" and empty
// suffix; the text "1234.50000" is cut to two decimals and grouped, giving "R$ 1.234,50".
QString formatarSecao(const QString &aSecao, double aValor)
{
    // Literal text before and after the number pattern, quoted parts kept as they are.
    QString prefixo;
    QString sufixo;
    QString padrao;
    bool emAspas = false;
    QChar aspa;
    // Only the first run of markers forms the pattern; once it ends, later markers go to the
    // suffix as literals.
    int estado = 0; // 0 before the pattern, 1 inside, 2 after
    for (const QChar c : aSecao) {
        if (emAspas) {
            if (c == aspa) {
                emAspas = false;
                continue;
            }
            (estado == 0 ? prefixo : sufixo) += c;
            continue;
        }
        // An opening quote also ends the pattern, so quoted text after digits lands in the suffix.
        if (c == u'"' || c == u'\'') {
            emAspas = true;
            aspa = c;
            if (estado == 1)
                estado = 2;
            continue;
        }
        if (ehMarcadorNumero(c) && estado < 2) {
            estado = 1;
            padrao += c;
        } else {
            if (estado == 1)
                estado = 2;
            (estado == 0 ? prefixo : sufixo) += c;
        }
    }
    // A section without markers is pure text and the value is not shown.
    if (padrao.isEmpty())
        return prefixo + sufixo;

    const int ponto = int(padrao.indexOf(u'.'));
    const QString parteInteira = ponto < 0 ? padrao : padrao.left(ponto);
    const QString parteDecimal = ponto < 0 ? QString() : padrao.mid(ponto + 1);
    const bool milhares = parteInteira.contains(u',');
    const int minInteiro = int(parteInteira.count(u'0'));
    const int minDecimal = int(parteDecimal.count(u'0'));
    const int maxDecimal = minDecimal + int(parteDecimal.count(u'#'));

    // Rounds half away from zero on the decimal text, so 2.675 shows 2,68 as people expect.
    const double absoluto = std::fabs(aValor);
    // Three digits beyond the kept decimals leave the rounding digit in the text; precision is
    // capped at 15.
    QString texto = QString::number(absoluto, 'f', std::min(maxDecimal + 3, 15));
    {
        const int p = int(texto.indexOf(u'.'));
        QString inteiro = p < 0 ? texto : texto.left(p);
        QString decimais = p < 0 ? QString() : texto.mid(p + 1);
        if (decimais.size() > maxDecimal) {
            const bool sobe = decimais.at(maxDecimal) >= u'5';
            decimais.truncate(maxDecimal);
            // The carry runs through integer and decimal digits together: 9.996 with "0.00" gives
            // "999", then "000" with a leading 1, split back into "10" and "00", showing "10,00".
            if (sobe) {
                QString digitos = inteiro + decimais;
                int i = int(digitos.size()) - 1;
                while (i >= 0) {
                    if (digitos.at(i) == u'9') {
                        digitos[i] = u'0';
                        --i;
                    } else {
                        digitos[i] = QChar(digitos.at(i).unicode() + 1);
                        break;
                    }
                }
                if (i < 0)
                    digitos.prepend(u'1');
                inteiro = digitos.left(digitos.size() - decimais.size());
                decimais = digitos.right(decimais.size());
            }
        }
        // Decimals beyond the count of '0' are optional: "#.##" with 2.5 shows "2,5".
        while (decimais.size() > minDecimal && decimais.endsWith(u'0'))
            decimais.chop(1);
        while (inteiro.size() > 1 && inteiro.startsWith(u'0'))
            inteiro.remove(0, 1);
        // With no '0' in the integer part a zero integer disappears: "#.00" with 0.5 shows ",50".
        if (inteiro == u"0"_s && minInteiro == 0)
            inteiro.clear();
        while (inteiro.size() < minInteiro)
            inteiro.prepend(u'0');
        // Tested after rounding, so -0.001 with "0.00" shows "0,00" without a minus sign.
        const bool zero = !std::any_of(inteiro.cbegin(), inteiro.cend(), [](QChar c) { return c != u'0'; })
            && !std::any_of(decimais.cbegin(), decimais.cend(), [](QChar c) { return c != u'0'; });
        texto = milhares ? agruparMilhares(inteiro) : inteiro;
        if (!decimais.isEmpty())
            texto += u',' + decimais;
        if (aValor < 0 && !zero)
            prefixo.prepend(u'-');
    }
    return prefixo + texto + sufixo;
}

} // namespace

QString TDisplayFormat::FormatFloat(const QString &aFormato, double aValor)
{
    // An empty format falls back to FloatToStr.
    if (aFormato.isEmpty())
        return FloatToStr(aValor);
    const QStringList secoes = aFormato.split(u';');
    // The zero section is used only for exactly zero; the negative section receives the absolute
    // value, so its own text carries the sign: "#,##0.00;(#,##0.00)" with -5 shows "(5,00)".
    if (secoes.size() >= 3 && aValor == 0 && !secoes.at(2).isEmpty())
        return formatarSecao(secoes.at(2), 0);
    if (secoes.size() >= 2 && aValor < 0 && !secoes.at(1).isEmpty())
        return formatarSecao(secoes.at(1), -aValor);
    return formatarSecao(secoes.at(0), aValor);
}

QString TDisplayFormat::FormatDateTime(const QString &aFormato, const QDateTime &aValor)
{
    if (!aValor.isValid())
        return QString();
    const QDate d = aValor.date();
    const QTime t = aValor.time();
    QString r;
    // Set by an h run and cleared by the next m run: an "m" or "mm" run that follows an h run
    // prints minutes, so "hh:mm" gives hour and minute.
    bool depoisHora = false;
    const int n = int(aFormato.size());
    for (int i = 0; i < n;) {
        const QChar c = aFormato.at(i).toLower();
        // Quoted text is copied without its quotes; an unclosed quote takes the rest of the
        // format.
        if (aFormato.at(i) == u'"' || aFormato.at(i) == u'\'') {
            const int fim = int(aFormato.indexOf(aFormato.at(i), i + 1));
            r += aFormato.mid(i + 1, fim < 0 ? -1 : fim - i - 1);
            i = fim < 0 ? n : fim + 1;
            continue;
        }
        int k = i;
        while (k < n && aFormato.at(k).toLower() == c)
            ++k;
        const int len = k - i;
        auto dois = [](int v) { return u"%1"_s.arg(v, 2, 10, QChar(u'0')); };
        if (c == u'd') {
            r += len >= 2 ? dois(d.day()) : QString::number(d.day());
        } else if (c == u'm') {
            if (depoisHora && len <= 2)
                r += len == 2 ? dois(t.minute()) : QString::number(t.minute());
            else
                r += len >= 2 ? dois(d.month()) : QString::number(d.month());
            depoisHora = false;
        } else if (c == u'y') {
            // One or two y give the year's last two digits; three or more give the full year.
            r += len <= 2 ? dois(d.year() % 100) : QString::number(d.year());
        } else if (c == u'h') {
            r += len >= 2 ? dois(t.hour()) : QString::number(t.hour());
            depoisHora = true;
        } else if (c == u'n') {
            r += len >= 2 ? dois(t.minute()) : QString::number(t.minute());
        } else if (c == u's') {
            r += len >= 2 ? dois(t.second()) : QString::number(t.second());
        } else if (c == u'z') {
            // Any z run prints milliseconds as three digits.
            r += u"%1"_s.arg(t.msec(), 3, 10, QChar(u'0'));
        } else {
            // Other runs, such as '/' or ':', are copied as they are.
            r += aFormato.mid(i, len);
        }
        i = k;
    }
    return r;
}

QString TDisplayFormat::FloatToStr(double aValor)
{
    // Up to 15 significant digits, exponent in upper case and a comma for the point: 1234.5 gives
    // "1234,5".
    QString s = QString::number(aValor, 'g', 15);
    if (s.contains(u'e'))
        s = s.toUpper();
    s.replace(u'.', u',');
    return s;
}

// A comma marks the decimals, so periods are thousands: "R$ 1.234,56" reads 1234.56. Without a
// comma, several periods are thousands ("1.234.567" reads 1234567) and a single one stays decimal
// ("1.5" reads 1.5). aValor is left unchanged when parsing fails.
bool TDisplayFormat::StrToFloat(const QString &aTexto, double &aValor)
{
    QString s = aTexto.trimmed();
    s.remove(u' ');
    if (s.startsWith(u"R$"_s))
        s = s.mid(2);
    if (s.contains(u',')) {
        s.remove(u'.');
        s.replace(u',', u'.');
    } else if (s.count(u'.') > 1) {
        s.remove(u'.');
    }
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (ok)
        aValor = v;
    return ok;
}

QString TDisplayFormat::FormatValue(const QVariant &aValor, TFieldType aTipo, const QString &aFormato)
{
    if (aValor.isNull())
        return QString();
    if (IsFloatType(aTipo))
        return FormatFloat(aFormato, aValor.toDouble());
    // Integers without a format print exactly; with a format they go through double like floats.
    if (IsIntegerType(aTipo))
        return aFormato.isEmpty() ? QString::number(aValor.toLongLong()) : FormatFloat(aFormato, aValor.toDouble());
    switch (aTipo) {
    case ftDate:
        return FormatDateTime(aFormato.isEmpty() ? u"dd/mm/yyyy"_s : aFormato, aValor.toDate().startOfDay());
    case ftTime:
        // A time alone gets a fixed date so FormatDateTime can read it as a QDateTime.
        return FormatDateTime(
            aFormato.isEmpty() ? u"hh:nn:ss"_s : aFormato, QDateTime(QDate(1899, 12, 30), aValor.toTime()));
    case ftDateTime:
    case ftTimeStamp: {
        const QDateTime dt = aValor.toDateTime();
        if (aFormato.isEmpty())
            return FormatDateTime(dt.time() == QTime(0, 0) ? u"dd/mm/yyyy"_s : u"dd/mm/yyyy hh:nn:ss"_s, dt);
        return FormatDateTime(aFormato, dt);
    }
    case ftBoolean: {
        // "Sim;Não" by default; a format "Ativo;Inativo" names the two values.
        const QStringList nomes = aFormato.split(u';');
        // Exactly two names are needed; any other count falls back to "Sim"/"Não".
        if (nomes.size() == 2)
            return aValor.toBool() ? nomes.at(0) : nomes.at(1);
        return aValor.toBool() ? u"Sim"_s : u"Não"_s;
    }
    case ftBlob:
        return u"(BLOB)"_s;
    default:
        return aValor.toString();
    }
}
