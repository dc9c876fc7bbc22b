/*
 * Translates between TStatusNfe and its stored one-letter code in both directions through one
 * table, so each letter and status pair is defined only once.
 */
#include "Nfe.Status.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<char16_t, TStatusNfe>, 8> kLetras { {
    { u'A', TStatusNfe::tnfEmDigitacao },
    { u'E', TStatusNfe::tnfAutorizada },
    { u'C', TStatusNfe::tnfCancelada },
    { u'T', TStatusNfe::tnfTimeout },
    { u'D', TStatusNfe::tnfDenegada },
    { u'P', TStatusNfe::tnfProcessando },
    { u'I', TStatusNfe::tnfConsumoIndevido },
    { u'R', TStatusNfe::tnfDuplicada },
} };
} // namespace

TStatusNfe THelperStatusNfe::doStatusNfe(QStringView aLetra)
{
    const QStringView letra = aLetra.trimmed();
    if (letra.size() != 1)
        return TStatusNfe::tnfNone;
    // Trimmed, then compared in upper case: " e " gives tnfAutorizada, while "EE" or "" gives
    // tnfNone.
    const char16_t c = letra.front().toUpper().unicode();
    for (const auto &[l, s] : kLetras)
        if (l == c)
            return s;
    return TStatusNfe::tnfNone;
}

QString THelperStatusNfe::doLetra(TStatusNfe aStatus)
{
    for (const auto &[l, s] : kLetras)
        if (s == aStatus)
            return QString(QChar(l));
    // tnfNone has no entry in the table, so it gives an empty string.
    return QString();
}
