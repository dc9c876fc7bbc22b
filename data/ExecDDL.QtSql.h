/*
 * Declares the Qt SQL script executor, which is built through New so that its methods can return
 * shared_from_this.
 */
#pragma once

#include "ExecDDL.Interfaces.h"

class TExecDDLQtSql : public iExecDDL, public std::enable_shared_from_this<TExecDDLQtSql>
{
public:
    explicit TExecDDLQtSql(iConexaoPtr aConexao);
    static iExecDDLPtr New(iConexaoPtr aConexao);

    iExecDDLPtr doExecInstrucaoDireta(const QString &aSQL, bool aDesconectar) override;
    iExecDDLPtr doExecInstrucao(const QStringList &aSQL) override;
    QString doPreparaScritpSQL(const QStringList &aSQL) override;

private:
    void doExecuta(const QString &aScript, bool aDesconectar);

    /* The connection every script runs on; it may be empty, and doExecuta rejects that case. */
    iConexaoPtr fConexao;
};
