/*
 * Builds, checks and splits the 44-character NF-e access key and picks its random numeric code.
 * Gerar joins fixed-width fields and then appends the check digit from DigitoVerificador over the
 * first 43 characters. IsChaveValida recomputes that digit the same way, so both methods depend on
 * the same weighting. Partes cuts a key at the same offsets Gerar writes, and NovoCodigoNumerico
 * redraws until IsCodigoNumericoProibido lets the code through.
 */
#include "NFe.Chave.h"

#include "Helper.System.h"

#include <QRandomGenerator>

namespace {
// The issuer's document as it goes into the key: digits and, for an alphanumeric CNPJ, its letters
// (upper-cased); separators dropped.
QString documentoChave(const QString &s)
{
    return THelperSystem::ToDocumento(s);
}

// Pads with zeros on the left and truncates to the leftmost characters, so each field keeps its
// width: zeros(7, 3) gives "007", zeros(1234, 3) gives "123".
QString zeros(qint64 valor, int tamanho)
{
    return QString::number(valor).rightJustified(tamanho, u'0', true);
}

// Digits everywhere; the issuer's document (positions 7 to 20) may also hold the upper-case letters of an
// alphanumeric CNPJ.
bool IsCaracteresChave(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        if (u >= u'0' && u <= u'9')
            continue;
        // Indices 6 to 19 are the document field, the only place a letter may appear.
        if (i >= 6 && i < 20 && u >= u'A' && u <= u'Z')
            continue;
        return false;
    }
    return true;
}
} // namespace

int TChaveNFe::DigitoVerificador(const QString &a43Digitos)
{
    int soma = 0;
    int peso = 2;
    // Weights run 2 to 9 starting at the rightmost character, then wrap back to 2.
    for (qsizetype i = a43Digitos.size() - 1; i >= 0; --i) {
        soma += (a43Digitos.at(i).unicode() - u'0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    // Example: a sum of 105 leaves remainder 6, so the digit is 5; a sum of 100 leaves 1, so the
    // digit is 0.
    return resto <= 1 ? 0 : 11 - resto;
}

QString TChaveNFe::Gerar(
    int aCUF, const QDateTime &aDhEmi, const QString &aCNPJCPF, int aMod, int aSerie, int aNNF, int aTpEmis, int aCNF)
{
    QString chave;
    chave.reserve(44);
    chave += zeros(aCUF, 2);
    // An invalid date still fills its four positions, which keeps the key 44 characters long.
    chave += aDhEmi.isValid() ? aDhEmi.toString(QStringLiteral("yyMM")) : QStringLiteral("0000");
    chave += documentoChave(aCNPJCPF).rightJustified(14, u'0', true);
    chave += zeros(aMod, 2);
    chave += zeros(aSerie, 3);
    chave += zeros(aNNF, 9);
    chave += zeros(aTpEmis, 1);
    chave += zeros(aCNF, 8);
    // At this point the fields add up to exactly 43 characters, because each one is padded or
    // truncated to its width.
    chave += QString::number(DigitoVerificador(chave));
    return chave;
}

bool TChaveNFe::IsChaveValida(const QString &aChave)
{
    // The length is checked first, so left(43) and at(43) below are always in range.
    if (aChave.size() != 44 || !IsCaracteresChave(aChave))
        return false;
    return DigitoVerificador(aChave.left(43)) == aChave.at(43).unicode() - u'0';
}

TPartesChave TChaveNFe::Partes(const QString &aChave)
{
    TPartesChave p;
    // A key of the wrong length returns every part empty instead of throwing.
    if (aChave.size() != 44)
        return p;
    p.cUF = aChave.mid(0, 2);
    p.AAMM = aChave.mid(2, 4);
    p.CNPJCPF = aChave.mid(6, 14);
    p.mod = aChave.mid(20, 2);
    p.serie = aChave.mid(22, 3);
    p.nNF = aChave.mid(25, 9);
    p.tpEmis = aChave.mid(34, 1);
    p.cNF = aChave.mid(35, 8);
    p.cDV = aChave.mid(43, 1);
    return p;
}

bool TChaveNFe::IsCodigoNumericoProibido(int aCNF)
{
    static const int proibidos[] = { 0, 11111111, 22222222, 33333333, 44444444, 55555555, 66666666, 77777777, 88888888,
        99999999, 12345678, 23456789, 34567890, 45678901, 56789012, 67890123, 78901234, 89012345, 90123456, 1234567 };
    for (int p : proibidos)
        if (p == aCNF)
            return true;
    return false;
}

int TChaveNFe::NovoCodigoNumerico(int aNNF)
{
    int codigo;
    do {
        codigo = static_cast<int>(QRandomGenerator::global()->bounded(99999999)); // 0 .. 99 999 998
    } while (codigo == aNNF || IsCodigoNumericoProibido(codigo));
    return codigo;
}
