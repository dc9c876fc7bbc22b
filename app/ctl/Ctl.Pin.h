#pragma once

#include <QString>

class TdmNFe;

// The PIN of an A3 certificate on the command line: never typed on the line itself, it is read from the
// file named by the environment variable QUILLON_PIN_ARQUIVO (its first line) when an operation needs it.
// Without the variable, the operation stops saying how to give it.
namespace TCtlPin {
inline constexpr const char *VARIAVEL = "QUILLON_PIN_ARQUIVO";
void doLigar(TdmNFe &aDm);
// The PIN for aCertificado from the file of QUILLON_PIN_ARQUIVO; raises EQuillon when the variable is not
// set or the file cannot be read.
QString doLerPin(const QString &aCertificado);
} // namespace TCtlPin
