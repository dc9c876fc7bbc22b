#include "Validador.Fiscal.h"

#include "Helper.System.h"

#include <array>
#include <cstdint>

namespace {

// Digits of a document number with its usual separators; false when any other character appears or the
// number is longer than max.
bool doExtraiDigitos(QStringView texto, int *digitos, int &n, int max)
{
    n = 0;
    for (QChar c : texto) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            if (n == max)
                return false;
            digitos[n++] = u - u'0';
        } else if (u != u'.' && u != u'/' && u != u'-' && u != u' ') {
            return false;
        }
    }
    return true;
}

bool IsRepetido(const int *d, int n)
{
    for (int i = 1; i < n; ++i)
        if (d[i] != d[0])
            return false;
    return true;
}

// Sum of d[i] * (inicio - i): the descending weights most states use.
int ToSomaDecrescente(const int *d, int n, int inicio)
{
    int s = 0;
    for (int i = 0; i < n; ++i)
        s += d[i] * (inicio - i);
    return s;
}

int ToSomaPesos(const int *d, const int *pesos, int n)
{
    int s = 0;
    for (int i = 0; i < n; ++i)
        s += d[i] * pesos[i];
    return s;
}

// The usual modulo-11 digit: 0 when the remainder is 0 or 1, otherwise 11 minus the remainder.
int ToDigitoMod11(int soma)
{
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

bool IsCPFDigitos(const int *d, int n)
{
    if (n != 11 || IsRepetido(d, n))
        return false;
    for (int k = 9; k <= 10; ++k) {
        const int dv = ToDigitoMod11(ToSomaDecrescente(d, k, k + 1));
        if (dv != d[k])
            return false;
    }
    return true;
}

// ---- State registration, one function per state. d holds the digits, n their count. ----

bool ieAC(const int *d, int n)
{
    if (n != 13 || d[0] != 0 || d[1] != 1)
        return false;
    static const int p1[] = { 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 };
    static const int p2[] = { 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 };
    return ToDigitoMod11(ToSomaPesos(d, p1, 11)) == d[11] && ToDigitoMod11(ToSomaPesos(d, p2, 12)) == d[12];
}

bool ieAL(const int *d, int n)
{
    if (n != 9 || d[0] != 2 || d[1] != 4)
        return false;
    int dv = (ToSomaDecrescente(d, 8, 9) * 10) % 11;
    if (dv == 10)
        dv = 0;
    return dv == d[8];
}

bool ieAP(const int *d, int n)
{
    if (n != 9 || d[0] != 0 || d[1] != 3)
        return false;
    int base = 0;
    for (int i = 0; i < 8; ++i)
        base = base * 10 + d[i];
    // The constant added to the sum and the digit used for remainder 0 depend on the number range.
    int p = 0;
    int dvOnze = 0;
    if (base >= 3000001 && base <= 3017000) {
        p = 5;
    } else if (base >= 3017001 && base <= 3019022) {
        p = 9;
        dvOnze = 1;
    }
    int dv = 11 - (p + ToSomaDecrescente(d, 8, 9)) % 11;
    if (dv == 10)
        dv = 0;
    else if (dv == 11)
        dv = dvOnze;
    return dv == d[8];
}

bool ieAM(const int *d, int n)
{
    if (n != 9)
        return false;
    const int soma = ToSomaDecrescente(d, 8, 9);
    int dv = soma < 11 ? 11 - soma : ToDigitoMod11(soma);
    if (dv > 9)
        dv = 0;
    return dv == d[8];
}

bool ieBA(const int *d, int n)
{
    if (n != 8 && n != 9)
        return false;
    // The digit that chooses the modulus is the first one for 8 digits, the second one for 9 digits.
    const int teste = n == 8 ? d[0] : d[1];
    const bool mod10 = teste != 6 && teste != 7 && teste != 9;
    const int base = n - 2;
    auto digito = [mod10](int soma) {
        if (mod10) {
            const int r = soma % 10;
            return r == 0 ? 0 : 10 - r;
        }
        return ToDigitoMod11(soma);
    };
    // The second check digit is computed first and takes part in the first one.
    const int dv2 = digito(ToSomaDecrescente(d, base, base + 1));
    if (dv2 != d[n - 1])
        return false;
    int s = ToSomaDecrescente(d, base, base + 2) + dv2 * 2;
    return digito(s) == d[n - 2];
}

// The published rule fixes the length and the check digits only; registrations have been issued under more
// than one leading pair, so none is required here.
bool ieDF(const int *d, int n)
{
    if (n != 13)
        return false;
    static const int p1[] = { 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 };
    static const int p2[] = { 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 };
    return ToDigitoMod11(ToSomaPesos(d, p1, 11)) == d[11] && ToDigitoMod11(ToSomaPesos(d, p2, 12)) == d[12];
}

bool ieNoveMod11(const int *d, int n)
{
    return n == 9 && ToDigitoMod11(ToSomaDecrescente(d, 8, 9)) == d[8];
}

bool ieGO(const int *d, int n)
{
    if (n != 9)
        return false;
    const int prefixo = d[0] * 10 + d[1];
    if (prefixo != 10 && prefixo != 11 && prefixo != 15 && (prefixo < 20 || prefixo > 29))
        return false;
    int base = 0;
    for (int i = 0; i < 8; ++i)
        base = base * 10 + d[i];
    // One historic number was issued with both digits.
    if (base == 11094402)
        return d[8] == 0 || d[8] == 1;
    const int r = ToSomaDecrescente(d, 8, 9) % 11;
    int dv;
    if (r == 0)
        dv = 0;
    else if (r == 1)
        dv = (base >= 10103105 && base <= 10119997) ? 1 : 0;
    else
        dv = 11 - r;
    return dv == d[8];
}

bool ieMA(const int *d, int n)
{
    return n == 9 && d[0] == 1 && d[1] == 2 && ieNoveMod11(d, n);
}

bool ieMT(const int *d, int n)
{
    // The rule works on 11 digits, a shorter number being completed with leading zeros, so the zeros a
    // printed number leaves out do not make it invalid.
    if (n < 2 || n > 11)
        return false;
    int p[11] = {};
    const int falta = 11 - n;
    for (int i = 0; i < n; ++i)
        p[falta + i] = d[i];
    static const int pesos[] = { 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 };
    return ToDigitoMod11(ToSomaPesos(p, pesos, 10)) == p[10];
}

bool ieMS(const int *d, int n)
{
    return n == 9 && ((d[0] == 2 && d[1] == 8) || (d[0] == 5 && d[1] == 0)) && ieNoveMod11(d, n);
}

bool ieMG(const int *d, int n)
{
    if (n != 13)
        return false;
    // First digit: a zero is inserted after the three municipality digits, weights 1 and 2 alternate, and
    // the digits of the products are added.
    int e[12];
    e[0] = d[0];
    e[1] = d[1];
    e[2] = d[2];
    e[3] = 0;
    for (int i = 3; i < 11; ++i)
        e[i + 1] = d[i];
    int soma = 0;
    for (int i = 0; i < 12; ++i) {
        const int prod = e[i] * (i % 2 == 0 ? 1 : 2);
        soma += prod / 10 + prod % 10;
    }
    const int dv1 = (10 - soma % 10) % 10;
    if (dv1 != d[11])
        return false;
    static const int p2[] = { 3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2 };
    return ToDigitoMod11(ToSomaPesos(d, p2, 12)) == d[12];
}

// Pará issues registrations starting with 15 and, for newer ones, 75 to 79.
bool iePA(const int *d, int n)
{
    if (n != 9)
        return false;
    const int prefixo = d[0] * 10 + d[1];
    return (prefixo == 15 || (prefixo >= 75 && prefixo <= 79)) && ieNoveMod11(d, n);
}

bool iePR(const int *d, int n)
{
    if (n != 10)
        return false;
    static const int p1[] = { 3, 2, 7, 6, 5, 4, 3, 2 };
    static const int p2[] = { 4, 3, 2, 7, 6, 5, 4, 3, 2 };
    return ToDigitoMod11(ToSomaPesos(d, p1, 8)) == d[8] && ToDigitoMod11(ToSomaPesos(d, p2, 9)) == d[9];
}

bool iePE(const int *d, int n)
{
    if (n == 9) {
        return ToDigitoMod11(ToSomaDecrescente(d, 7, 8)) == d[7] && ToDigitoMod11(ToSomaDecrescente(d, 8, 9)) == d[8];
    }
    if (n == 14) {
        // Older 14-digit registration: a remainder that gives 10 or 11 keeps only its last digit.
        static const int p[] = { 5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2 };
        int dv = 11 - ToSomaPesos(d, p, 13) % 11;
        if (dv > 9)
            dv -= 10;
        return dv == d[13];
    }
    return false;
}

// Piauí's published rule has no fixed prefix (most numbers start with 19, not all).
bool iePI(const int *d, int n)
{
    return ieNoveMod11(d, n);
}

bool ieRJ(const int *d, int n)
{
    if (n != 8)
        return false;
    static const int p[] = { 2, 7, 6, 5, 4, 3, 2 };
    return ToDigitoMod11(ToSomaPesos(d, p, 7)) == d[7];
}

bool ieRN(const int *d, int n)
{
    if ((n != 9 && n != 10) || d[0] != 2 || d[1] != 0)
        return false;
    int dv = (ToSomaDecrescente(d, n - 1, n) * 10) % 11;
    if (dv == 10)
        dv = 0;
    return dv == d[n - 1];
}

bool ieRS(const int *d, int n)
{
    if (n != 10)
        return false;
    static const int p[] = { 2, 9, 8, 7, 6, 5, 4, 3, 2 };
    return ToDigitoMod11(ToSomaPesos(d, p, 9)) == d[9];
}

bool ieRO(const int *d, int n)
{
    int s;
    if (n == 14) {
        static const int p[] = { 6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 };
        s = ToSomaPesos(d, p, 13);
    } else if (n == 9) {
        // Older registration: the first three digits (municipality) do not take part.
        static const int p[] = { 6, 5, 4, 3, 2 };
        s = ToSomaPesos(d + 3, p, 5);
    } else {
        return false;
    }
    int dv = 11 - s % 11;
    if (dv > 9)
        dv -= 10;
    return dv == d[n - 1];
}

bool ieRR(const int *d, int n)
{
    if (n != 9 || d[0] != 2 || d[1] != 4)
        return false;
    int s = 0;
    for (int i = 0; i < 8; ++i)
        s += d[i] * (i + 1);
    return s % 9 == d[8];
}

bool ieSC(const int *d, int n)
{
    return ieNoveMod11(d, n);
}

// São Paulo keeps only the last digit of the remainder (10 becomes 0).
bool ieSP(const int *d, int n, bool produtorRural)
{
    static const int p1[] = { 1, 3, 4, 5, 6, 7, 8, 10 };
    if (produtorRural)
        return n == 12 && (ToSomaPesos(d, p1, 8) % 11) % 10 == d[8];
    if (n != 12)
        return false;
    static const int p2[] = { 3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2 };
    return (ToSomaPesos(d, p1, 8) % 11) % 10 == d[8] && (ToSomaPesos(d, p2, 11) % 11) % 10 == d[11];
}

bool ieSE(const int *d, int n)
{
    return ieNoveMod11(d, n);
}

bool ieTO(const int *d, int n)
{
    if (n == 9)
        return ieNoveMod11(d, n);
    if (n != 11)
        return false;
    // Digits 3 and 4 give the kind of company (01, 02, 03 or 99) and stay out of the sum.
    const int tipo = d[2] * 10 + d[3];
    if (tipo != 1 && tipo != 2 && tipo != 3 && tipo != 99)
        return false;
    const int b[] = { d[0], d[1], d[4], d[5], d[6], d[7], d[8], d[9] };
    return ToDigitoMod11(ToSomaDecrescente(b, 8, 9)) == d[10];
}

struct TUF
{
    char16_t a, b;
    int codigo;
};

constexpr TUF kUFs[] = {
    { u'R', u'O', 11 },
    { u'A', u'C', 12 },
    { u'A', u'M', 13 },
    { u'R', u'R', 14 },
    { u'P', u'A', 15 },
    { u'A', u'P', 16 },
    { u'T', u'O', 17 },
    { u'M', u'A', 21 },
    { u'P', u'I', 22 },
    { u'C', u'E', 23 },
    { u'R', u'N', 24 },
    { u'P', u'B', 25 },
    { u'P', u'E', 26 },
    { u'A', u'L', 27 },
    { u'S', u'E', 28 },
    { u'B', u'A', 29 },
    { u'M', u'G', 31 },
    { u'E', u'S', 32 },
    { u'R', u'J', 33 },
    { u'S', u'P', 35 },
    { u'P', u'R', 41 },
    { u'S', u'C', 42 },
    { u'R', u'S', 43 },
    { u'M', u'S', 50 },
    { u'M', u'T', 51 },
    { u'G', u'O', 52 },
    { u'D', u'F', 53 },
    { u'E', u'X', 99 },
};

char16_t ToMaiuscula(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

bool IsCodigoUF(int codigo)
{
    for (const TUF &uf : kUFs)
        if (uf.codigo == codigo && codigo != 99)
            return true;
    return false;
}

// GS1 prefixes (three digits) assigned to member organisations or to trade-item numbering. The ranges left out
// are unassigned or reserved for restricted circulation (020-029, 040-049, 200-299), coupons (050-059,
// 981-984, 990-999), refund receipts (980), demonstration (952) and EPC manager numbers (951).
struct TFaixa
{
    int de, ate;
};

constexpr TFaixa kPrefixosGS1[] = {
    { 0, 19 },
    { 30, 39 },
    { 60, 139 },
    { 300, 380 },
    { 383, 383 },
    { 385, 385 },
    { 387, 387 },
    { 389, 390 },
    { 400, 440 },
    { 450, 471 },
    { 474, 489 },
    { 490, 509 },
    { 520, 521 },
    { 528, 531 },
    { 535, 535 },
    { 539, 549 },
    { 560, 560 },
    { 569, 579 },
    { 590, 590 },
    { 594, 594 },
    { 599, 601 },
    { 603, 609 },
    { 611, 613 },
    { 615, 632 },
    { 640, 649 },
    { 680, 681 },
    { 690, 709 },
    { 729, 746 },
    { 750, 750 },
    { 754, 755 },
    { 759, 771 },
    { 773, 773 },
    { 775, 775 },
    { 777, 780 },
    { 784, 784 },
    { 786, 786 },
    { 789, 790 },
    { 800, 850 },
    { 858, 860 },
    { 865, 865 },
    { 867, 881 },
    { 883, 885 },
    { 888, 888 },
    { 890, 890 },
    { 893, 894 },
    { 896, 896 },
    { 899, 919 },
    { 930, 950 },
    { 955, 955 },
    { 958, 958 },
    { 960, 969 },
    { 977, 979 },
};

constexpr std::array<bool, 1000> ToTabelaPrefixos()
{
    std::array<bool, 1000> t {};
    for (const TFaixa &f : kPrefixosGS1)
        for (int i = f.de; i <= f.ate; ++i)
            t[i] = true;
    return t;
}

constexpr std::array<bool, 1000> kTabelaPrefixos = ToTabelaPrefixos();

constexpr std::int64_t kMunicipiosExcecao[]
    = { 2201919, 2202251, 2201988, 2611533, 3117836, 3152131, 4305871, 5203939, 5203962 };

constexpr std::int64_t kCodigosProibidos[]
    = { 0, 11111111, 22222222, 33333333, 44444444, 55555555, 66666666, 77777777, 88888888, 99999999, 12345678, 23456789,
          34567890, 45678901, 56789012, 67890123, 78901234, 89012345, 90123456, 1234567 };

bool doDigitosGTIN(QStringView gtin, int *d, int &n)
{
    n = int(gtin.size());
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return false;
    for (int i = 0; i < n; ++i) {
        const char16_t u = gtin[i].unicode();
        if (u < u'0' || u > u'9')
            return false;
        d[i] = u - u'0';
    }
    return true;
}

} // namespace

QString TValidadorFiscal::ToSoNumeros(QStringView texto)
{
    QString r;
    r.reserve(texto.size());
    for (QChar c : texto)
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            r.append(c);
    return r;
}

QString TValidadorFiscal::ToDocumento(QStringView texto)
{
    return THelperSystem::ToDocumento(texto);
}

bool TValidadorFiscal::IsCNPJ(QStringView cnpj)
{
    return THelperSystem::IsCNPJ(cnpj);
}

bool TValidadorFiscal::IsCPF(QStringView cpf)
{
    int d[11];
    int n;
    return doExtraiDigitos(cpf, d, n, 11) && IsCPFDigitos(d, n);
}

bool TValidadorFiscal::IsCNPJouCPF(QStringView documento)
{
    return IsDocumentoCNPJ(documento) ? IsCNPJ(documento) : IsCPF(documento);
}

bool TValidadorFiscal::IsDocumentoCNPJ(QStringView documento)
{
    int n = 0;
    for (QChar c : documento) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            return true;
        if (u >= u'0' && u <= u'9')
            ++n;
    }
    return n > 11;
}

QString TValidadorFiscal::ToErroCNPJ(QStringView cnpj)
{
    // The separators aside, only digits and upper-case letters; the letters only before the check digits.
    QString c;
    bool letra = false;
    for (QChar ch : cnpj) {
        const char16_t u = ch.unicode();
        if (u == u'.' || u == u'/' || u == u'-' || u == u' ')
            continue;
        if (u >= u'A' && u <= u'Z')
            letra = true;
        else if (u < u'0' || u > u'9')
            return QStringLiteral("CNPJ com caracteres inválidos");
        c.append(ch);
    }
    if (c.size() != 14)
        return letra ? QStringLiteral("CNPJ deve ter 14 caracteres. (%1 caracteres informados)").arg(c.size())
                     : QStringLiteral("CNPJ deve ter 14 dígitos. (%1 dígitos informados)").arg(c.size());
    if (!c.at(12).isDigit() || !c.at(13).isDigit())
        return QStringLiteral("CNPJ com caracteres inválidos");
    if (c.count(c.at(0)) == 14)
        return QStringLiteral("CNPJ inválido: todos os dígitos iguais");
    if (!THelperSystem::IsCNPJ(c))
        return QStringLiteral("Dígito verificador do CNPJ inválido");
    return QString();
}

bool TValidadorFiscal::IsIE(QStringView ie, QStringView uf, bool aceitaIsento)
{
    const QStringView t = ie.trimmed();
    if (t.compare(u"ISENTO", Qt::CaseInsensitive) == 0)
        return aceitaIsento;
    if (uf.size() != 2)
        return false;
    const char16_t a = ToMaiuscula(uf[0].unicode());
    const char16_t b = ToMaiuscula(uf[1].unicode());

    // São Paulo's rural producers carry a leading "P".
    bool produtorRural = false;
    QStringView numero = t;
    if (a == u'S' && b == u'P' && !numero.isEmpty() && ToMaiuscula(numero[0].unicode()) == u'P') {
        produtorRural = true;
        numero = numero.mid(1);
    }
    int d[14];
    int n;
    if (!doExtraiDigitos(numero, d, n, 14) || n == 0)
        return false;

    switch ((a << 8) | b) {
    case (u'A' << 8) | u'C':
        return ieAC(d, n);
    case (u'A' << 8) | u'L':
        return ieAL(d, n);
    case (u'A' << 8) | u'P':
        return ieAP(d, n);
    case (u'A' << 8) | u'M':
        return ieAM(d, n);
    case (u'B' << 8) | u'A':
        return ieBA(d, n);
    case (u'C' << 8) | u'E':
        return ieNoveMod11(d, n);
    case (u'D' << 8) | u'F':
        return ieDF(d, n);
    case (u'E' << 8) | u'S':
        return ieNoveMod11(d, n);
    case (u'G' << 8) | u'O':
        return ieGO(d, n);
    case (u'M' << 8) | u'A':
        return ieMA(d, n);
    case (u'M' << 8) | u'T':
        return ieMT(d, n);
    case (u'M' << 8) | u'S':
        return ieMS(d, n);
    case (u'M' << 8) | u'G':
        return ieMG(d, n);
    case (u'P' << 8) | u'A':
        return iePA(d, n);
    case (u'P' << 8) | u'B':
        return ieNoveMod11(d, n);
    case (u'P' << 8) | u'R':
        return iePR(d, n);
    case (u'P' << 8) | u'E':
        return iePE(d, n);
    case (u'P' << 8) | u'I':
        return iePI(d, n);
    case (u'R' << 8) | u'J':
        return ieRJ(d, n);
    case (u'R' << 8) | u'N':
        return ieRN(d, n);
    case (u'R' << 8) | u'S':
        return ieRS(d, n);
    case (u'R' << 8) | u'O':
        return ieRO(d, n);
    case (u'R' << 8) | u'R':
        return ieRR(d, n);
    case (u'S' << 8) | u'C':
        return ieSC(d, n);
    case (u'S' << 8) | u'P':
        return ieSP(d, n, produtorRural);
    case (u'S' << 8) | u'E':
        return ieSE(d, n);
    case (u'T' << 8) | u'O':
        return ieTO(d, n);
    default:
        return false;
    }
}

bool TValidadorFiscal::IsGTIN(QStringView gtin)
{
    int d[14];
    int n;
    if (!doDigitosGTIN(gtin, d, n))
        return false;
    // Weights 3 and 1 alternate from the digit left of the check digit.
    int soma = 0;
    for (int i = n - 2, peso = 3; i >= 0; --i, peso = 4 - peso)
        soma += d[i] * peso;
    return (10 - soma % 10) % 10 == d[n - 1];
}

bool TValidadorFiscal::IsPrefixoGTIN(QStringView gtin)
{
    int d[14];
    int n;
    if (!doDigitosGTIN(gtin, d, n))
        return false;
    // Bring every length to the 13 digits of the GS1 prefix table: a GTIN-14 loses its packaging indicator,
    // a GTIN-12 (UPC-A) gains a leading zero.
    int e[13];
    if (n == 14) {
        for (int i = 0; i < 13; ++i)
            e[i] = d[i + 1];
    } else {
        const int falta = 13 - n;
        for (int i = 0; i < 13; ++i)
            e[i] = i < falta ? 0 : d[i - falta];
    }
    // A GTIN-8 written in a longer field keeps five leading zeros; its own prefix follows them.
    bool gtin8 = n == 8;
    // A GTIN-14 whose indicator digit groups a GTIN-8 item is read the same way: the indicator is not part
    // of the prefix.
    if (!gtin8 && e[0] == 0 && e[1] == 0 && e[2] == 0 && e[3] == 0 && e[4] == 0)
        gtin8 = true;
    if (gtin8) {
        // GTIN-8 numbers starting with 0 or 2 are for restricted circulation.
        if (e[5] == 0 || e[5] == 2)
            return false;
        return kTabelaPrefixos[e[5] * 100 + e[6] * 10 + e[7]];
    }
    const int prefixo = e[0] * 100 + e[1] * 10 + e[2];
    return kTabelaPrefixos[prefixo];
}

bool TValidadorFiscal::IsSemGTIN(QStringView gtin)
{
    return gtin.trimmed().compare(u"SEM GTIN", Qt::CaseInsensitive) == 0;
}

bool TValidadorFiscal::IsCodigoMunicipio(qint64 codigo)
{
    if (codigo == 9999999)
        return true;
    if (codigo < 1000000 || codigo > 9999999)
        return false;
    const qint64 seis = codigo / 10;
    for (qint64 e : kMunicipiosExcecao)
        if (e / 10 == seis)
            return e == codigo;
    if (!IsCodigoUF(int(codigo / 100000)))
        return false;
    if ((codigo / 10) % 10000 == 0)
        return false;
    int d[6];
    qint64 v = seis;
    for (int i = 5; i >= 0; --i) {
        d[i] = int(v % 10);
        v /= 10;
    }
    int soma = 0;
    for (int i = 0; i < 6; ++i) {
        const int prod = d[i] * (i % 2 == 0 ? 1 : 2);
        soma += prod / 10 + prod % 10;
    }
    return (10 - soma % 10) % 10 == int(codigo % 10);
}

bool TValidadorFiscal::IsCodigoMunicipio(QStringView codigo)
{
    const QStringView t = codigo.trimmed();
    if (t.size() != 7)
        return false;
    qint64 v = 0;
    for (QChar c : t) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    return IsCodigoMunicipio(v);
}

bool TValidadorFiscal::IsCodigoNumericoProibido(qint64 cNF)
{
    for (qint64 p : kCodigosProibidos)
        if (p == cNF)
            return true;
    return false;
}

bool TValidadorFiscal::IsCodigoNumerico(qint64 cNF, qint64 nNF)
{
    return cNF >= 0 && cNF <= 99999999 && cNF != nNF && !IsCodigoNumericoProibido(cNF);
}

int TValidadorFiscal::ToCodigoUF(QStringView uf)
{
    const QStringView t = uf.trimmed();
    if (t.size() != 2)
        return 0;
    const char16_t a = ToMaiuscula(t[0].unicode());
    const char16_t b = ToMaiuscula(t[1].unicode());
    for (const TUF &e : kUFs)
        if (e.a == a && e.b == b)
            return e.codigo;
    return 0;
}

QString TValidadorFiscal::ToSiglaUF(int codigo)
{
    for (const TUF &e : kUFs)
        if (e.codigo == codigo) {
            const QChar s[2] = { QChar(e.a), QChar(e.b) };
            return QString(s, 2);
        }
    return QString();
}

QString TValidadorFiscal::ToSiglaUFMunicipio(qint64 codigoMunicipio)
{
    if (codigoMunicipio < 1000000 || codigoMunicipio > 9999999)
        return QString();
    return ToSiglaUF(int(codigoMunicipio / 100000));
}
