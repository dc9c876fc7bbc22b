#pragma once

#include "Conexao.Interfaces.h"

#include <QString>
#include <QStringList>

#include <memory>

class iExecDDL;
using iExecDDLPtr = std::shared_ptr<iExecDDL>;

// Runs a multi-statement script on a connection. Statements end at ";" unless the script changes the
// terminator with SET TERM; the first error stops the script.
class iExecDDL
{
public:
    virtual ~iExecDDL() = default;
    // Disconnects afterwards only when aDesconectar is true.
    virtual iExecDDLPtr doExecInstrucaoDireta(const QString &aSQL, bool aDesconectar) = 0;
    // Joins the lines and runs them; always disconnects afterwards.
    virtual iExecDDLPtr doExecInstrucao(const QStringList &aSQL) = 0;
    // The lines joined, each followed by CR LF.
    virtual QString doPreparaScritpSQL(const QStringList &aSQL) = 0;
};
