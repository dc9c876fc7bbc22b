#pragma once

#include "Conexao.Interfaces.h"

// A write of several statements (an invoice and its items, an event and the invoice's new status) is
// all or nothing. The guard opens a transaction on the connection and rolls it back when it goes out
// of scope without doConfirmar(), which is what happens when any statement throws:
//
//   TTransacaoEscopo transacao(conexao);
//   ... statements ...
//   transacao.doConfirmar();
//
// Inside a transaction the caller already opened, the guard joins it and leaves commit and rollback to
// that caller: an error still reaches the outer guard, which undoes everything.
class TTransacaoEscopo
{
public:
    explicit TTransacaoEscopo(iConexaoPtr aConexao);
    ~TTransacaoEscopo();

    TTransacaoEscopo(const TTransacaoEscopo &) = delete;
    TTransacaoEscopo &operator=(const TTransacaoEscopo &) = delete;

    // Commits (when this guard opened the transaction). Errors of the commit pass to the caller and the
    // transaction is rolled back.
    void doConfirmar();
    // True when this guard opened the transaction rather than joining one.
    bool IsPropria() const { return FPropria; }

private:
    iConexaoPtr FConexao;
    bool FPropria = false;
    bool FEncerrada = false;
};
