/*
 * Wraps one named Qt SQL connection so that a physical link, opened once, serves many logical
 * Conectar/Desconectar pairs and at most one transaction at a time. Setters only store values;
 * RetornaConexao applies them lazily through doAplicaParametros, which closes and re-registers the
 * named connection, and doAbreFisicamente opens the link on the first Conectar. FConectado holds
 * the logical state, FTransacao the open transaction, and FNumeroTransacao counts transactions so
 * datasets can tell whether a prepared statement still belongs to the current one. Two
 * process-wide atomics give each instance a distinct connection name and set how long a server
 * link may sit idle before Conectar probes it.
 */
#include "Conexao.QtSql.h"

#include "Conexao.Factory.h"
#include "Firebird.Embarcado.h"
#include "Helper.DataSet.h"
#include "Quillon.Erro.h"
#include "Sql.Erro.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

namespace {
// Pre-incremented in the constructor, so names end in _1, _2 and so on in creation order, and no
// two instances in the process share a QSqlDatabase name.
QAtomicInteger<quint64> g_sequencia;
// Milliseconds, shared by all instances and read on each Conectar, so a change also applies to
// connections that already exist.
QAtomicInteger<qint64> g_tempoValidacao = 30000;
} // namespace

// Stored atomically; a negative value makes any elapsed time qualify, as 0 does.
void TConexaoQtSql::doDefineTempoValidacao(qint64 aMilissegundos)
{
    g_tempoValidacao = aMilissegundos;
}

bool TConexaoQtSql::isServidor() const
{
    // Embedded Firebird and SQLite live in this process: their link cannot be dropped by anybody.
    return !FServer.isEmpty() && FTipoBanco != tbSQLite;
}

// Sends the cheapest query each product accepts; Firebird needs a FROM, and RDB$DATABASE is its
// one-row system table. A failed exec and an empty result both count as a dropped link. finish()
// releases the result so the probe holds no open cursor.
bool TConexaoQtSql::isLigacaoViva()
{
    QSqlQuery query(RetornaConexao());
    const QString sql
        = FTipoBanco == tbFirebird ? QStringLiteral("SELECT 1 FROM RDB$DATABASE") : QStringLiteral("SELECT 1");
    const bool viva = query.exec(sql) && query.next();
    query.finish();
    return viva;
}

using namespace Qt::Literals::StringLiterals;

// Only records the database kind and a unique connection name; nothing is registered with
// QSqlDatabase until RetornaConexao first applies the parameters.
TConexaoQtSql::TConexaoQtSql(TTipoBanco aTipoBanco)
    : FTipoBanco(aTipoBanco)
    , FNomeConexao(QStringLiteral("quillon_conexao_%1").arg(++g_sequencia))
{ }

// Closes first, rolling back any open transaction, then removes the name from Qt's registry; the
// handle copy inside doFechaFisicamente has gone out of scope before removeDatabase runs.
TConexaoQtSql::~TConexaoQtSql()
{
    doFechaFisicamente();
    if (QSqlDatabase::contains(FNomeConexao))
        QSqlDatabase::removeDatabase(FNomeConexao);
}

iConexaoPtr TConexaoQtSql::New(TTipoBanco aTipoBanco)
{
    return std::make_shared<TConexaoQtSql>(aTipoBanco);
}

// Applies pending parameters on first use, then looks the connection up by name with open=false,
// so it never opens the link itself; callers that need it open go through Conectar.
QSqlDatabase TConexaoQtSql::RetornaConexao()
{
    if (!FParametrosAplicados)
        doAplicaParametros();
    return QSqlDatabase::database(FNomeConexao, false);
}

// Rebuilds the named connection from the current fields: any open link is closed, rolling back an
// open transaction, and the old registration is removed before it is added again. An empty FDriver
// falls back to the factory's rule for this database kind. Example: FServer "" with FPorta "3050"
// sets no port, FPorta "0" sets none either, and FServer "db1" with "5432" sets 5432.
void TConexaoQtSql::doAplicaParametros()
{
    doFechaFisicamente();
    if (QSqlDatabase::contains(FNomeConexao))
        QSqlDatabase::removeDatabase(FNomeConexao);
    const QString driver = FDriver.isEmpty() ? TFactoryConexao::doRegraDriver(FTipoBanco, QString()) : FDriver;
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, FNomeConexao);
    db.setDatabaseName(FDatabase);
    db.setUserName(FUser);
    db.setPassword(FPassword);
    db.setHostName(FServer);
    bool ok = false;
    const int porta = FPorta.toInt(&ok);
    // An embedded Firebird database or an SQLite file has no port; "0" is the SQLite default.
    if (ok && porta > 0 && !FServer.isEmpty())
        db.setPort(porta);
    // QIBASE gets its connection character set fixed to UTF8, so text columns round-trip as
    // Unicode.
    if (driver == QLatin1String("QIBASE"))
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    // From here on RetornaConexao stops re-applying; later setter changes reach the driver only
    // through LerParametros.
    FParametrosAplicados = true;
}

// Does nothing when already open. An invalid handle means the driver plugin could not be loaded.
// QIBASE without a server is the embedded case, whose environment is prepared before open. Any
// open failure, whatever the driver, passes through TFirebirdEmbarcado::doTraduzErroAbertura with
// the database path before it is raised. PostgreSQL sessions then get the workstation's zone.
void TConexaoQtSql::doAbreFisicamente()
{
    QSqlDatabase db = RetornaConexao();
    if (db.isOpen())
        return;
    if (!db.isValid())
        throw EQuillon(QStringLiteral("Driver de banco de dados \"%1\" não disponível nesta instalação ! Instale o "
                                      "componente de acesso do Qt para esse banco (no Debian, o pacote libqt6sql6-%2) "
                                      "ou corrija Driver e TIPO_BANCO na seção [CONEXAO] do String_Conexao.ini.")
                           .arg(FDriver, FDriver.mid(1).toLower()));
    if (db.driverName() == QLatin1String("QIBASE") && FServer.isEmpty())
        TFirebirdEmbarcado::doPreparaAmbiente();
    if (!db.open())
        throw EQuillon(TFirebirdEmbarcado::doTraduzErroAbertura(FDatabase, doTextoErro(db.lastError())));
    if (db.driverName() == QLatin1String("QPSQL"))
        doAjustaFusoHorario(db);
}

void TConexaoQtSql::doAjustaFusoHorario(QSqlDatabase &aDb)
{
    // Qt's PostgreSQL driver sends a date-time as an instant in UTC; a TIMESTAMP column keeps the
    // session zone's wall-clock time of it. With the server's own zone (often UTC) an invoice saved at
    // 10:00 in Brasília would read back as 13:00, so the session takes the workstation's zone.
    QSqlQuery q(aDb);
    const QByteArray id = QTimeZone::systemTimeZoneId();
    // The zone id is pasted into SQL text, so it is used only when it consists of letters, digits
    // and / _ + -, which keeps quotes out; America/Sao_Paulo passes.
    static const QRegularExpression nomeSeguro(u"^[A-Za-z0-9/_+-]+$"_s);
    if (!id.isEmpty() && nomeSeguro.match(QString::fromLatin1(id)).hasMatch()
        && q.exec(u"SET TIME ZONE '"_s + QString::fromLatin1(id) + u"'"_s))
        return;
    // A zone name the server does not know: its present offset from UTC.
    const int segundos = QDateTime::currentDateTime().offsetFromUtc();
    // Example: an offset of -10800 s gives minutos 180, sign '-', hours 03 and minutes 00, so the
    // session gets INTERVAL '-03:00'. The offset is fixed when the link opens, so a later
    // daylight-saving change is not followed.
    const int minutos = qAbs(segundos) / 60;
    q.exec(u"SET TIME ZONE INTERVAL '%1%2:%3' HOUR TO MINUTE"_s.arg(segundos < 0 ? u'-' : u'+')
               .arg(minutos / 60, 2, 10, QChar(u'0'))
               .arg(minutos % 60, 2, 10, QChar(u'0')));
}

// Returns early when the name was never registered. Cached result descriptions tied to this
// connection are dropped first. An open link is closed after rolling back any transaction, and
// both logical flags are cleared so the next Conectar reopens.
void TConexaoQtSql::doFechaFisicamente()
{
    if (!QSqlDatabase::contains(FNomeConexao))
        return;
    QSqlDatabase db = QSqlDatabase::database(FNomeConexao, false);
    THelperDataSet::doDescartaDescricoes(db);
    if (db.isOpen()) {
        if (FTransacao)
            db.rollback();
        db.close();
    }
    FTransacao = false;
    FConectado = false;
}

// A logical open: when already connected it only refreshes the idle timer. A link to a remote
// server that has been idle for at least g_tempoValidacao is probed, and a dead one is closed so
// doAbreFisicamente re-attaches. With the default 30000 ms, a link last used 45 s ago is probed
// and one used 10 s ago is not. FUltimoUso stays invalid until the first Conectar, so the first
// open is never probed.
iConexaoPtr TConexaoQtSql::Conectar()
{
    if (!FConectado) {
        if (isServidor() && FUltimoUso.isValid() && FUltimoUso.elapsed() >= g_tempoValidacao
            && RetornaConexao().isOpen() && !isLigacaoViva())
            doFechaFisicamente();
        doAbreFisicamente();
        FConectado = true;
    }
    FUltimoUso.start();
    return shared_from_this();
}

// A logical close: the physical link stays open. An open transaction is committed first.
// FTransacao is cleared before the commit, so a failure leaves no transaction flagged. On failure
// the work is rolled back, the connection is marked disconnected and the driver's text is raised.
iConexaoPtr TConexaoQtSql::Desconectar()
{
    if (!FConectado)
        return shared_from_this();
    FUltimoUso.start();
    // Closing in the middle of a transaction keeps its work, as the component libraries this layer
    // replaces did by default.
    if (FTransacao) {
        QSqlDatabase db = RetornaConexao();
        FTransacao = false;
        if (!db.commit()) {
            const QString erro = doTextoErro(db.lastError());
            db.rollback();
            FConectado = false;
            throw EQuillon(erro);
        }
    }
    FConectado = false;
    return shared_from_this();
}

// Forces the stored values onto the named connection now and closes any open link; the next
// Conectar re-attaches with them.
iConexaoPtr TConexaoQtSql::LerParametros()
{
    doAplicaParametros();
    return shared_from_this();
}

// Connects implicitly and begins a transaction only when none is open, so nested calls share the
// outer one. Each real begin gets the next FNumeroTransacao; the third transaction in this
// object's life is number 3.
iConexaoPtr TConexaoQtSql::AbrirTransacao()
{
    Conectar();
    if (!FTransacao) {
        QSqlDatabase db = RetornaConexao();
        if (!db.transaction())
            throw EQuillon(doTextoErro(db.lastError()));
        FTransacao = true;
        ++FNumeroTransacao;
    }
    return shared_from_this();
}

// Does nothing unless connected with a transaction open. A successful commit is followed by
// Desconectar, which then only clears FConectado because FTransacao is already false. On failure
// the caller gets the commit error and the object is left disconnected with no transaction.
iConexaoPtr TConexaoQtSql::FecharTransacao()
{
    if (isTransacaoAberta()) {
        QSqlDatabase db = RetornaConexao();
        FTransacao = false;
        if (!db.commit()) {
            const QString erro = doTextoErro(db.lastError());
            // A failed commit leaves nothing half-done behind.
            db.rollback();
            FConectado = false;
            throw EQuillon(erro);
        }
        Desconectar();
    }
    return shared_from_this();
}

// Leaves the connection logically disconnected whether or not the rollback succeeded; both flags
// are cleared before any error is raised.
iConexaoPtr TConexaoQtSql::CancelarTransacao()
{
    if (isTransacaoAberta()) {
        QSqlDatabase db = RetornaConexao();
        FTransacao = false;
        const bool ok = db.rollback();
        FConectado = false;
        if (!ok)
            throw EQuillon(doTextoErro(db.lastError()));
    }
    return shared_from_this();
}

bool TConexaoQtSql::isConectado() const
{
    return FConectado;
}

bool TConexaoQtSql::isTransacaoAberta() const
{
    // A transaction counts as open only while logically connected, so after the cleanup of a
    // failed commit this returns false.
    return FConectado && FTransacao;
}

// Setters only store. Once parameters have been applied, a changed value reaches the driver only
// through LerParametros.
iConexaoPtr TConexaoQtSql::DataBase(const QString &AValue)
{
    FDatabase = AValue;
    return shared_from_this();
}

iConexaoPtr TConexaoQtSql::User(const QString &AValue)
{
    FUser = AValue;
    return shared_from_this();
}

iConexaoPtr TConexaoQtSql::Password(const QString &AValue)
{
    FPassword = AValue;
    return shared_from_this();
}

iConexaoPtr TConexaoQtSql::Server(const QString &AValue)
{
    FServer = AValue;
    return shared_from_this();
}

// Normalized through the factory's rule for this database kind, so ValorPorta returns the
// normalized text.
iConexaoPtr TConexaoQtSql::Porta(const QString &AValue)
{
    FPorta = TFactoryConexao::doRegraPorta(FTipoBanco, AValue);
    return shared_from_this();
}

iConexaoPtr TConexaoQtSql::Driver(const QString &AValue)
{
    FDriver = TFactoryConexao::doRegraDriver(FTipoBanco, AValue);
    return shared_from_this();
}

// Runs raw text without preparing or binding, and does not disconnect afterwards. Cached result
// descriptions are invalidated first because the text may change the schema.
iConexaoPtr TConexaoQtSql::ExecuteSQLDireto(const QString &ASQL)
{
    Conectar();
    THelperDataSet::doInvalidaDescricoes();
    QSqlQuery query(RetornaConexao());
    if (!query.exec(ASQL))
        throw EQuillon(doTextoErro(query.lastError()));
    return shared_from_this();
}
