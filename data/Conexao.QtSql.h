#pragma once

#include "Conexao.Interfaces.h"

#include <QElapsedTimer>

// Engine 0: Qt SQL. The physical connection is opened once and kept; Conectar/Desconectar open and
// close it logically, so the "close after every statement" rule of the query builder costs nothing.
// A physical re-attach happens only after LerParametros or doFechaFisicamente.
class TConexaoQtSql : public iConexao, public std::enable_shared_from_this<TConexaoQtSql>
{
public:
    explicit TConexaoQtSql(TTipoBanco aTipoBanco);
    ~TConexaoQtSql() override;
    TConexaoQtSql(const TConexaoQtSql &) = delete;
    TConexaoQtSql &operator=(const TConexaoQtSql &) = delete;

    static iConexaoPtr New(TTipoBanco aTipoBanco);

    QSqlDatabase RetornaConexao() override;
    iConexaoPtr Conectar() override;
    iConexaoPtr Desconectar() override;
    iConexaoPtr LerParametros() override;
    iConexaoPtr AbrirTransacao() override;
    iConexaoPtr FecharTransacao() override;
    iConexaoPtr CancelarTransacao() override;
    bool isConectado() const override;
    bool isTransacaoAberta() const override;
    iConexaoPtr DataBase(const QString &AValue) override;
    iConexaoPtr User(const QString &AValue) override;
    iConexaoPtr Password(const QString &AValue) override;
    iConexaoPtr Server(const QString &AValue) override;
    iConexaoPtr Porta(const QString &AValue) override;
    iConexaoPtr Driver(const QString &AValue) override;
    iConexaoPtr ExecuteSQLDireto(const QString &ASQL) override;
    TTipoBanco TipoBanco() const override { return FTipoBanco; }
    QString ValorPorta() const override { return FPorta; }
    QString ValorDriver() const override { return FDriver; }

    // Which transaction is open: 0 when none, a new number for every transaction begun. A statement
    // prepared inside one may be run again only inside the same one.
    quint64 NumeroTransacao() const { return FTransacao ? FNumeroTransacao : 0; }

    // Drops the physical link (the next Conectar re-attaches). Used before deleting a database file.
    void doFechaFisicamente();

    // A link to a server that sat idle longer than this is checked before use and re-made when the
    // server dropped it (restart, network). Default 30 s; 0 checks every time.
    static void doDefineTempoValidacao(qint64 aMilissegundos);

private:
    static void doAjustaFusoHorario(QSqlDatabase &aDb);
    void doAbreFisicamente();
    bool isServidor() const;
    bool isLigacaoViva();
    void doAplicaParametros();

    TTipoBanco FTipoBanco;
    QString FNomeConexao;
    QString FDatabase, FUser, FPassword, FServer, FPorta, FDriver;
    bool FParametrosAplicados = false;
    bool FConectado = false;
    bool FTransacao = false;
    quint64 FNumeroTransacao = 0;
    QElapsedTimer FUltimoUso;
};
