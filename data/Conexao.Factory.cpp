/*
 * Builds database connections and keeps process-wide state behind one mutex: the product and
 * engine last chosen, and the shared connection. The first New reads TIPO_BANCO and TIPO_ENGINE
 * from section CONEXAO, checks the product, records both, has the engine build a connection and
 * chains the remaining settings into it before LerParametros. The second New takes the types
 * directly and passes an empty port and driver. doRegraPorta and doRegraDriver give each product's
 * default port and driver.
 */
#include "Conexao.Factory.h"

#include "Conexao.QtSql.h"
#include "Helper.Ini.h"
#include "Quillon.Erro.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
// Guards the three globals below; every accessor and setter in this file locks it.
QMutex g_mutex;
TTipoBanco g_tipoBanco = tbFirebird;
TTipoEngine g_tipoEngine = teQtSql;
iConexaoPtr g_compartilhada;

// Only engine 0 (teQtSql) yields a connection. Engines 1 and 2, the values 3 and 4, and any other
// value throw; for example, 7 gives a message naming TIPO_ENGINE = 7.
iConexaoPtr doCriaMotor(TTipoBanco aTipoBanco, int aTipoEngine)
{
    switch (aTipoEngine) {
    case teQtSql:
        return TConexaoQtSql::New(aTipoBanco);
    case teSoci:
        throw EQuillon(QStringLiteral("Componente de Acesso SOCI (TIPO_ENGINE = 1) ainda não disponível nesta versão !"
                                      "\r\nUse TIPO_ENGINE = 0 no arquivo String_Conexao.ini."));
    case teFirebird:
        throw EQuillon(QStringLiteral("Componente de Acesso Firebird nativo (TIPO_ENGINE = 2) ainda não disponível "
                                      "nesta versão !\r\nUse TIPO_ENGINE = 0 no arquivo String_Conexao.ini."));
    case 3:
    case 4:
        throw EQuillon(QStringLiteral("Componente de Acesso RESTDW não implementado !"));
    default:
        throw EQuillon(QStringLiteral("Componente de Acesso desconhecido (TIPO_ENGINE = %1) !").arg(aTipoEngine));
    }
}

// Accepts 0 through 4 (tbFirebird to tbMySQL). A value such as 5 or -1 throws with that value in
// the message.
TTipoBanco doTipoBancoValido(int aValor)
{
    if (aValor < tbFirebird || aValor > tbMySQL)
        throw EQuillon(QStringLiteral("Tipo de banco de dados desconhecido (TIPO_BANCO = %1) !").arg(aValor));
    return static_cast<TTipoBanco>(aValor);
}
} // namespace

iConexaoPtr TFactoryConexao::New()
{
    // Missing keys read as 0, so an absent setting means Firebird through Qt SQL.
    const int tipoBanco = THelperIni::doLeInteger(QStringLiteral("CONEXAO"), QStringLiteral("TIPO_BANCO"), 0);
    const int tipoEngine = THelperIni::doLeInteger(QStringLiteral("CONEXAO"), QStringLiteral("TIPO_ENGINE"), 0);
    const TTipoBanco banco = doTipoBancoValido(tipoBanco);
    {
        QMutexLocker lock(&g_mutex);
        g_tipoBanco = banco;
        g_tipoEngine = static_cast<TTipoEngine>(tipoEngine);
    }
    // Missing string keys read as empty strings.
    const auto ler = [](const char *aChave) {
        return THelperIni::doLeString(QStringLiteral("CONEXAO"), QString::fromLatin1(aChave), QString());
    };
    return doCriaMotor(banco, tipoEngine)
        ->DataBase(ler("Database"))
        ->User(ler("User_name"))
        ->Password(ler("Password"))
        ->Porta(ler("Porta"))
        ->Server(ler("Servidor"))
        ->Driver(ler("Driver"))
        ->LerParametros();
}

iConexaoPtr TFactoryConexao::New(TTipoBanco aTipoBanco, TTipoEngine aTipoEngine)
{
    const TTipoBanco banco = doTipoBancoValido(aTipoBanco);
    // Records the types before building, as the settings-file path does.
    doDefineTipos(banco, aTipoEngine);
    return doCriaMotor(banco, aTipoEngine)->Porta(QString())->Driver(QString());
}

TTipoBanco TFactoryConexao::TipoBanco()
{
    QMutexLocker lock(&g_mutex);
    return g_tipoBanco;
}

TTipoEngine TFactoryConexao::TipoEngine()
{
    QMutexLocker lock(&g_mutex);
    return g_tipoEngine;
}

void TFactoryConexao::doDefineTipos(TTipoBanco aTipoBanco, TTipoEngine aTipoEngine)
{
    QMutexLocker lock(&g_mutex);
    g_tipoBanco = aTipoBanco;
    g_tipoEngine = aTipoEngine;
}

iConexaoPtr TFactoryConexao::ConexaoCompartilhada()
{
    QMutexLocker lock(&g_mutex);
    // Throws until doDefineConexaoCompartilhada has stored a connection. After that, every caller
    // gets the same shared pointer.
    if (!g_compartilhada)
        throw EQuillon(QStringLiteral("Conexão com o banco de dados não iniciada !"));
    return g_compartilhada;
}

void TFactoryConexao::doDefineConexaoCompartilhada(iConexaoPtr aConexao)
{
    QMutexLocker lock(&g_mutex);
    g_compartilhada = std::move(aConexao);
}

QString TFactoryConexao::doRegraPorta(TTipoBanco aTipoBanco, const QString &AValue)
{
    if (!AValue.isEmpty()) {
        // A non-empty port is returned as given, except Firebird's 8082, which becomes 3050. The
        // same "8082" for PostgreSQL stays "8082".
        if (aTipoBanco == tbFirebird && AValue == QLatin1String("8082"))
            return QStringLiteral("3050");
        return AValue;
    }
    // An empty port takes the product's default. SQLite, which uses no port, gets "0".
    switch (aTipoBanco) {
    case tbFirebird:
        return QStringLiteral("3050");
    case tbPostgreSQL:
        return QStringLiteral("5432");
    case tbSQLite:
        return QStringLiteral("0");
    case tbSQLServer:
        return QStringLiteral("1432");
    case tbMySQL:
        return QStringLiteral("3306");
    }
    // Reached only for a product value outside the enum.
    return QString();
}

QString TFactoryConexao::doRegraDriver(TTipoBanco aTipoBanco, const QString &AValue)
{
    // A non-empty driver is returned unchanged. An empty one maps to the Qt SQL driver name for
    // the product.
    if (!AValue.isEmpty())
        return AValue;
    switch (aTipoBanco) {
    case tbFirebird:
        return QStringLiteral("QIBASE");
    case tbPostgreSQL:
        return QStringLiteral("QPSQL");
    case tbSQLite:
        return QStringLiteral("QSQLITE");
    case tbSQLServer:
        return QStringLiteral("QODBC");
    case tbMySQL:
        return QStringLiteral("QMYSQL");
    }
    return QString();
}
