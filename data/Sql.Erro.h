#pragma once

#include <QSqlError>
#include <QString>

// The engine's own message for an error, as the user should read it. The driver's line is only a
// fallback: it names the driver's step ("Unable to execute query", which Qt's Portuguese catalogue
// renders as a failed search), whatever the statement was.
inline QString doTextoErro(const QSqlError &aErro)
{
    const QString texto = aErro.databaseText().trimmed();
    return texto.isEmpty() ? aErro.driverText().trimmed() : texto;
}
