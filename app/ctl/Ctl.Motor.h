#pragma once

#include "Autorizacao.NFe.h"

#include <QString>
#include <QTextStream>

#include <functional>

class TdmNFe;

// What every SEFAZ command does with the engine's data module and the workflows' dialogs: no windows,
// progress and the dialogs' texts on standard error, one result line on standard output.
namespace TCtlMotor {
// The A3 PIN from the file of QUILLON_PIN_ARQUIVO and the progress lines on aErro.
void doPreparar(TdmNFe &aDm, QTextStream &aErro);
// A dialog as its title and text on aErro.
void doAlerta(QTextStream &aErro, const QString &aTitulo, const QString &aTexto);
std::function<void(TTipoAlertaSefaz, const QString &, const QString &)> Alertas(QTextStream &aErro);
// A reason on one tab-separated output line: line breaks and tabs become blanks.
QString LinhaUnica(QString aTexto);
} // namespace TCtlMotor
