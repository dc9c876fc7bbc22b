#pragma once

#include <QSqlError>
#include <QString>

// The engine's own message for an error, as the user should read it.
inline QString doTextoErro(const QSqlError &aErro)
{
    QString texto = aErro.databaseText().trimmed();
    const QString driver = aErro.driverText().trimmed();
    if (texto.isEmpty())
        return driver;
    if (!driver.isEmpty() && !texto.contains(driver))
        texto += QStringLiteral("\r\n") + driver;
    return texto;
}
