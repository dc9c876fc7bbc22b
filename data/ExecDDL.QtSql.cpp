/*
 * Runs SQL scripts one statement at a time on a single connection. The script is split, the
 * connection is opened, each statement runs in a fresh QSqlQuery, and any failure is rethrown with
 * the whole script attached. Both public entry points end in doExecuta; doExecInstrucao first
 * joins its lines with CR LF.
 */
#include "ExecDDL.QtSql.h"

#include "ExecDDL.Script.h"
#include "Helper.DataSet.h"
#include "Quillon.Erro.h"
#include "Sql.Erro.h"

#include <QRegularExpression>
#include <QSqlQuery>

TExecDDLQtSql::TExecDDLQtSql(iConexaoPtr aConexao)
    : fConexao(std::move(aConexao))
{ }

iExecDDLPtr TExecDDLQtSql::New(iConexaoPtr aConexao)
{
    return std::make_shared<TExecDDLQtSql>(std::move(aConexao));
}

QString TExecDDLQtSql::doPreparaScritpSQL(const QStringList &aSQL)
{
    QString texto;
    for (const QString &linha : aSQL)
        texto += linha + QStringLiteral("\r\n");
    return texto;
}

iExecDDLPtr TExecDDLQtSql::doExecInstrucaoDireta(const QString &aSQL, bool aDesconectar)
{
    doExecuta(aSQL, aDesconectar);
    return shared_from_this();
}

iExecDDLPtr TExecDDLQtSql::doExecInstrucao(const QStringList &aSQL)
{
    doExecuta(doPreparaScritpSQL(aSQL), true);
    return shared_from_this();
}

void TExecDDLQtSql::doExecuta(const QString &aScript, bool aDesconectar)
{
    // Matches a whole statement that is only COMMIT or COMMIT WORK, in any letter case.
    static const QRegularExpression commit(
        QStringLiteral("^COMMIT(\\s+WORK)?$"), QRegularExpression::CaseInsensitiveOption);
    // Matches statements that start with SET SQL DIALECT or SET NAMES; these are skipped instead
    // of being sent to the server.
    static const QRegularExpression diretivaCliente(
        QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES)\\b"), QRegularExpression::CaseInsensitiveOption);
    if (!fConexao)
        throw EQuillon(QStringLiteral("Erro [EXECUTAR SQL]: Conexão com o banco de dados não informada !"));
    try {
        // Splitting happens before connecting, so SET TERM lines and comment-only pieces are
        // already gone from what runs.
        const QStringList instrucoes = doSeparaInstrucoes(aScript);
        fConexao->Conectar();
        for (const QString &instrucao : instrucoes) {
            if (diretivaCliente.match(instrucao).hasMatch())
                continue;
            if (commit.match(instrucao).hasMatch()) {
                // Outside a transaction every statement is already committed.
                if (fConexao->isTransacaoAberta()) {
                    fConexao->FecharTransacao();
                    // Reopening straight away keeps the rest of the script inside a transaction,
                    // just as it was before the COMMIT.
                    fConexao->AbrirTransacao();
                }
                continue;
            }
            THelperDataSet::doInvalidaDescricoes();
            QSqlQuery query(fConexao->RetornaConexao());
            if (!query.exec(instrucao))
                throw EQuillon(doTextoErro(query.lastError()));
        }
        if (aDesconectar)
            fConexao->Desconectar();
    } catch (const EQuillon &e) {
        // Inside the caller's transaction the caller cancels it; closing here would commit half a
        // script.
        if (!fConexao->isTransacaoAberta()) {
            try {
                fConexao->Desconectar();
            } catch (const EQuillon &) { }
        }
        // Only EQuillon is caught; the new message appends the full script after a CR LF so the
        // failing statement can be found in context.
        throw EQuillon(QStringLiteral("Erro [EXECUTAR SQL]: ") + e.mensagem() + QStringLiteral("\r\n") + aScript);
    }
}
