#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>

// Database product, from CONEXAO/TIPO_BANCO.
enum TTipoBanco : int
{
    tbFirebird = 0,
    tbPostgreSQL = 1,
    tbSQLite = 2,
    tbSQLServer = 3,
    tbMySQL = 4,
};

// Access engine, from CONEXAO/TIPO_ENGINE. Engine 0 is Qt SQL; 1 (SOCI) and 2 (Firebird's own client
// API) are not built yet.
enum TTipoEngine : int
{
    teQtSql = 0,
    teSoci = 1,
    teFirebird = 2,
};

class iConexao;
using iConexaoPtr = std::shared_ptr<iConexao>;

// One database connection. Setters return the same object so calls chain:
//   conexao->DataBase(x)->User(y)->LerParametros();
class iConexao
{
public:
    virtual ~iConexao() = default;

    virtual QSqlDatabase RetornaConexao() = 0;
    virtual iConexaoPtr Conectar() = 0;
    virtual iConexaoPtr Desconectar() = 0;
    virtual iConexaoPtr LerParametros() = 0;
    virtual iConexaoPtr AbrirTransacao() = 0;
    virtual iConexaoPtr FecharTransacao() = 0;
    virtual iConexaoPtr CancelarTransacao() = 0;
    virtual bool isConectado() const = 0;
    virtual bool isTransacaoAberta() const = 0;
    virtual iConexaoPtr DataBase(const QString &AValue) = 0;
    virtual iConexaoPtr User(const QString &AValue) = 0;
    virtual iConexaoPtr Password(const QString &AValue) = 0;
    virtual iConexaoPtr Server(const QString &AValue) = 0;
    virtual iConexaoPtr Porta(const QString &AValue) = 0;
    virtual iConexaoPtr Driver(const QString &AValue) = 0;
    virtual iConexaoPtr ExecuteSQLDireto(const QString &ASQL) = 0;

    // The product this connection was built for (the process-wide TIPO_BANCO at construction).
    virtual TTipoBanco TipoBanco() const = 0;
    // Stored values after the port and driver rules, for the settings screen and the tests.
    virtual QString ValorPorta() const = 0;
    virtual QString ValorDriver() const = 0;
};
