#pragma once

#include <QString>
#include <QStringView>

// The status of a stored invoice. The database keeps it as one letter in TB_NFE.SITUACAO; code passes
// it around as this type so that a misspelt letter cannot compile.
enum class TStatusNfe
{
    tnfNone = 0,
    tnfEmDigitacao = 1, // "A"
    tnfAutorizada = 2, // "E"
    tnfCancelada = 3, // "C"
    tnfTimeout = 4, // "T"
    tnfDenegada = 5, // "D"
    tnfProcessando = 6, // "P" queued at SEFAZ
    tnfConsumoIndevido = 7, // "I"
    tnfDuplicada = 8, // "R"
};

namespace THelperStatusNfe {
// The status a stored letter stands for, compared in upper case; tnfNone for anything else.
TStatusNfe doStatusNfe(QStringView aLetra);
// The letter stored for a status; empty for tnfNone.
QString doLetra(TStatusNfe aStatus);
} // namespace THelperStatusNfe
