#include "Transacao.Escopo.h"

#include "Quillon.Erro.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;

TTransacaoEscopo::TTransacaoEscopo(iConexaoPtr aConexao)
    : FConexao(std::move(aConexao))
{
    if (!FConexao)
        throw EQuillon(u"Erro [TRANSAÇÃO]: nenhuma conexão com o banco de dados."_s);
    if (FConexao->isTransacaoAberta())
        return;
    FConexao->AbrirTransacao();
    FPropria = true;
}

TTransacaoEscopo::~TTransacaoEscopo()
{
    if (!FPropria || FEncerrada)
        return;
    // Unwinding from an error: undo what was written. A failing rollback must not replace the error
    // that brought us here; the server discards the transaction with the connection anyway.
    try {
        FConexao->CancelarTransacao();
    } catch (const std::exception &) { }
}

void TTransacaoEscopo::doConfirmar()
{
    if (!FPropria || FEncerrada)
        return;
    FEncerrada = true;
    try {
        FConexao->FecharTransacao();
    } catch (...) {
        try {
            if (FConexao->isTransacaoAberta())
                FConexao->CancelarTransacao();
        } catch (const std::exception &) { }
        throw;
    }
}
