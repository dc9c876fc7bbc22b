/*
 * Implements the fluent statement builder on Qt SQL. Clause methods append lines to FSQL, and
 * Param* methods append typed values to FParams. The terminal operations (ExecSQL, OpenSQL and the
 * ToResult/ToCount readers) run the text on the bound connection and clear both through
 * TLimpaAoSair. doPreparaEExecuta converts named placeholders to positional ones and binds values
 * in the order they were added. For ExecSQL inside a transaction it keeps the prepared query, to
 * reuse when the same text runs again in that same transaction. ExecSQL closes the connection
 * logically unless a transaction is open; OpenSQL leaves the result in FQuery or copies it into a
 * TClientDataSet.
 */
#include "Dataset.QtSql.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "Dataset.Log.h"
#include "Helper.DataSet.h"
#include "Helper.SegredoBanco.h"
#include "Quillon.Erro.h"
#include "Sql.Erro.h"
#include "Sql.Parametros.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

namespace {
// Each clause ends with CRLF, so the built text has one clause per line and starts with the first
// clause's keyword.
const QString kFimLinha = QStringLiteral("\r\n");

// Clears the builder when a terminal operation leaves, however it leaves.
class TLimpaAoSair
{
public:
    explicit TLimpaAoSair(std::function<void()> aLimpa)
        : FLimpa(std::move(aLimpa))
    { }
    // Runs on a normal return and during stack unwinding, so text and parameters are cleared even
    // when the statement throws; the cleanup runs after the return value has been computed.
    ~TLimpaAoSair() { FLimpa(); }

private:
    std::function<void()> FLimpa;
};

// A row that fails while it is fetched ends the result early; that must not pass for its end.
void doVerificaLeitura(const QSqlQuery &aQuery)
{
    // next() returns false both at the end of the result and on a fetch error; only lastError
    // tells the two apart.
    if (aQuery.lastError().isValid())
        throw EQuillon(QStringLiteral("Erro [EXECUTAR CONSULTA]: ") + doTextoErro(aQuery.lastError()));
}

// Only plain reads and writes leave the schema as it was; anything else (DDL, procedures, blocks)
// may change what a result looks like.
bool isSoDados(const QString &aTexto)
{
    // Anchored at the start of the trimmed text, case-insensitive, with a word boundary: "select *
    // ..." matches and "SELECTED" does not. A leading comment or parenthesis makes the text count
    // as non-data, which only costs an extra invalidation.
    static const QRegularExpression dados(
        QStringLiteral("^(SELECT|INSERT|UPDATE|DELETE|WITH|MERGE)\\b"), QRegularExpression::CaseInsensitiveOption);
    return dados.match(aTexto).hasMatch();
}

// Converts each value to the exact type of its declared kind, and a null value to a typed null of
// that kind, so drivers bind NULL with the right column type. For example, ptInteger with
// QVariant("42") binds 42 as a 64-bit integer. ptVariant passes the value unchanged.
QVariant doValorParaBind(const TParametro &aParametro)
{
    const QVariant &valor = aParametro.Valor;
    switch (aParametro.Tipo) {
    case TTipoParametro::ptString:
        return valor.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(valor.toString());
    case TTipoParametro::ptInteger:
        return valor.isNull() ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(valor.toLongLong());
    case TTipoParametro::ptFloat:
        return valor.isNull() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(valor.toDouble());
    case TTipoParametro::ptBoolean:
        // Yes/no columns are integers 1/0 in every product.
        return valor.isNull() ? QVariant(QMetaType(QMetaType::Int)) : QVariant(valor.toBool() ? 1 : 0);
    case TTipoParametro::ptDate:
        return valor.isNull() ? QVariant(QMetaType(QMetaType::QDate)) : QVariant(valor.toDate());
    case TTipoParametro::ptDateTime:
        return valor.isNull() ? QVariant(QMetaType(QMetaType::QDateTime)) : QVariant(valor.toDateTime());
    case TTipoParametro::ptTime:
        return valor.isNull() ? QVariant(QMetaType(QMetaType::QTime)) : QVariant(valor.toTime());
    case TTipoParametro::ptBlob:
        return valor.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(valor.toByteArray());
    case TTipoParametro::ptVariant:
        return valor;
    }
    return valor;
}
} // namespace

iDatasetPtr TDatasetQtSql::New()
{
    return std::make_shared<TDatasetQtSql>();
}

// Every statement path calls this first, so a builder with no Connection fails with a clear
// message before Qt is touched.
iConexaoPtr TDatasetQtSql::doConexao() const
{
    if (!FConexao)
        throw EQuillon(QStringLiteral("Conexão com o banco de dados não informada !"));
    return FConexao;
}

// Clause methods such as Limit and Concatenar may run before Connection; they then use the
// factory's default database kind.
TTipoBanco TDatasetQtSql::doTipoBanco() const
{
    return FConexao ? FConexao->TipoBanco() : TFactoryConexao::TipoBanco();
}

// Replacing the connection also drops the old query, since a QSqlQuery stays bound to the database
// it was created on.
iDatasetPtr TDatasetQtSql::Connection(iConexaoPtr aConexao)
{
    FConexao = std::move(aConexao);
    FQuery = QSqlQuery();
    return shared_from_this();
}

void TDatasetQtSql::doLimpa()
{
    FSQL.clear();
    FParams.clear();
}

iDatasetPtr TDatasetQtSql::doLinha(const QString &aLinha)
{
    FSQL += aLinha + kFimLinha;
    return shared_from_this();
}

// Drops the result and the prepared statement and forgets the reuse markers, so the next run
// prepares afresh.
iDatasetPtr TDatasetQtSql::ResetComponent()
{
    FQuery.finish();
    FQuery.clear();
    FTextoPreparado.clear();
    FTransacaoPreparada = 0;
    return shared_from_this();
}

iDatasetPtr TDatasetQtSql::StoreLog()
{
    doGravaLogSql(FSQL, FParams);
    return shared_from_this();
}

QSqlQuery &TDatasetQtSql::Dataset()
{
    return FQuery;
}

// The query is reused only when all of these hold: reuse was requested, the text has parameters, a
// transaction is open on a TConexaoQtSql, that transaction is the one the query was prepared in,
// and the converted text is identical. Otherwise a new forward-only query is built on the
// connection.
void TDatasetQtSql::doPreparaEExecuta(bool aReaproveita)
{
    iConexaoPtr conexao = doConexao();
    // Statements copied from scripts may keep their terminator, which not every product accepts.
    QString texto = FSQL.trimmed();
    if (texto.endsWith(QLatin1Char(';')))
        texto.chop(1);
    if (!isSoDados(texto))
        THelperDataSet::doInvalidaDescricoes();
    // Binding reads the result this way: values are taken by index over Nomes, and each entry of
    // Ocorrencias is bound by position with the value of the first Nomes entry equal to it
    // ignoring case. If Ocorrencias are X, Y, X and Nomes are X, Y, adding 1 then 2 binds 1, 2, 1.
    const TSqlPosicional posicional = doConverteParaPosicional(texto);
    const bool semParametros = posicional.Ocorrencias.isEmpty() && FParams.isEmpty();
    const auto *qtSql = dynamic_cast<const TConexaoQtSql *>(conexao.get());
    const quint64 transacao = qtSql ? qtSql->NumeroTransacao() : 0;
    const bool reaproveita = aReaproveita && !semParametros && transacao != 0 && transacao == FTransacaoPreparada
        && posicional.Texto == FTextoPreparado;
    if (!reaproveita) {
        FTextoPreparado.clear();
        FTransacaoPreparada = 0;
        FQuery = QSqlQuery(conexao->RetornaConexao());
        FQuery.setForwardOnly(true);
        // Without placeholders the text runs as it is: some products cannot prepare every statement
        // (PostgreSQL prepares no DDL).
        if (semParametros) {
            if (!FQuery.exec(posicional.Texto))
                throw EQuillon(doTextoErro(FQuery.lastError()));
            return;
        }
        if (!FQuery.prepare(posicional.Texto))
            throw EQuillon(doTextoErro(FQuery.lastError()));
        // Markers are recorded only for ExecSQL inside a transaction, because outside one there is
        // no number to tie the prepared statement to.
        if (aReaproveita && transacao != 0) {
            FTextoPreparado = posicional.Texto;
            FTransacaoPreparada = transacao;
        }
    }
    // Supplying more values than names raises an error; with 2 names and 3 values the message
    // reports 2 and 3. Supplying fewer raises an error naming the first placeholder left without a
    // value.
    if (FParams.size() > posicional.Nomes.size())
        throw EQuillon(QStringLiteral("A instrução tem %1 parâmetro(s) e foram informados %2 !")
                           .arg(posicional.Nomes.size())
                           .arg(FParams.size()));
    // Parameters bind by position: the first one added to the first placeholder name, and so on.
    QList<QVariant> valores(posicional.Nomes.size());
    for (qsizetype i = 0; i < posicional.Nomes.size(); ++i) {
        if (i >= FParams.size())
            throw EQuillon(QStringLiteral("Parâmetro :%1 sem valor informado !").arg(posicional.Nomes.at(i)));
        valores[i] = doValorParaBind(FParams.at(i));
    }
    // The names given to Param* are never compared here; only the order in which the values were
    // added counts.
    for (qsizetype i = 0; i < posicional.Ocorrencias.size(); ++i) {
        const QString &nome = posicional.Ocorrencias.at(i);
        for (qsizetype k = 0; k < posicional.Nomes.size(); ++k) {
            if (posicional.Nomes.at(k).compare(nome, Qt::CaseInsensitive) == 0) {
                FQuery.bindValue(int(i), valores.at(k));
                break;
            }
        }
    }
    if (!FQuery.exec())
        throw EQuillon(doTextoErro(FQuery.lastError()));
}

iDatasetPtr TDatasetQtSql::BindParams()
{
    // Binding happens in doPreparaEExecuta, where the placeholders of the text are known.
    return shared_from_this();
}

// An empty text does nothing beyond clearing the parameters. Otherwise the connection is opened
// logically, the statement is optionally logged, the previous result is released and the statement
// runs with reuse allowed. On any failure the reuse markers are dropped so a failed prepared
// statement is not reused. The connection is then closed logically unless a transaction is open,
// which leaves a failing transaction open for the caller to cancel. Errors get the "[EXECUTAR
// SQL]" prefix.
iDatasetPtr TDatasetQtSql::ExecSQL()
{
    TLimpaAoSair limpa([this] { doLimpa(); });
    if (FSQL.isEmpty())
        return shared_from_this();
    try {
        iConexaoPtr conexao = doConexao();
        conexao->Conectar();
        if (isGravarLogSql())
            StoreLog();
        // finish() keeps the prepared statement for the next run of the same text.
        FQuery.finish();
        try {
            doPreparaEExecuta(true);
        } catch (...) {
            FTextoPreparado.clear();
            FTransacaoPreparada = 0;
            FQuery.finish();
            if (!conexao->isTransacaoAberta())
                conexao->Desconectar();
            throw;
        }
        FQuery.finish();
        if (!conexao->isTransacaoAberta())
            conexao->Desconectar();
    } catch (const EQuillon &e) {
        throw EQuillon(QStringLiteral("Erro [EXECUTAR SQL]: ") + e.mensagem());
    } catch (const std::exception &e) {
        throw EQuillon(QStringLiteral("Erro [EXECUTAR SQL]: ") + QString::fromUtf8(e.what()));
    }
    return shared_from_this();
}

// OpenSQL logs before connecting, while ExecSQL logs after. ResetComponent forces a fresh prepare
// each time, so queries never reuse a statement. Without aCDS the result stays open in FQuery for
// ToCount and doPrimeiroValor to read. This method never disconnects the connection.
iDatasetPtr TDatasetQtSql::OpenSQL(TClientDataSet *aCDS)
{
    TLimpaAoSair limpa([this] { doLimpa(); });
    if (FSQL.isEmpty())
        return shared_from_this();
    try {
        if (isGravarLogSql())
            StoreLog();
        doConexao()->Conectar();
        ResetComponent();
        doPreparaEExecuta();
        if (aCDS) {
            THelperDataSet::doCopyDataToClientDataSet(FQuery, aCDS);
            // The rows are in the table now; Firebird's read transaction of the query can end.
            FQuery.finish();
        }
    } catch (const EQuillon &e) {
        throw EQuillon(QStringLiteral("Erro [EXECUTAR CONSULTA]: ") + e.mensagem());
    } catch (const std::exception &e) {
        throw EQuillon(QStringLiteral("Erro [EXECUTAR CONSULTA]: ") + QString::fromUtf8(e.what()));
    }
    return shared_from_this();
}

// The table exists before the query runs, so unique_ptr frees it during unwinding when the query
// fails. Error texts carry both prefixes, for example "Erro [RETORNAR CLIENTDATASET]: Erro
// [EXECUTAR CONSULTA]: ...".
std::unique_ptr<TClientDataSet> TDatasetQtSql::OpenSQLToCDS()
{
    try {
        auto cds = THelperDataSet::doNovoClientDataSet();
        OpenSQL(cds.get());
        return cds;
    } catch (const EQuillon &e) {
        throw EQuillon(QStringLiteral("Erro [RETORNAR CLIENTDATASET]: ") + e.mensagem());
    }
}

// Pairs texts with tables by index. A table with no text at its index gets an empty statement,
// which OpenSQL skips, so that table is left untouched. Texts beyond the last table are ignored.
// Parameters added beforehand go to the first statement only, because OpenSQL clears them.
iDatasetPtr TDatasetQtSql::OpenCDS_Array(const QStringList &aSQL, const std::vector<TClientDataSet *> &aCDS)
{
    for (size_t i = 0; i < aCDS.size(); ++i) {
        Sql(qsizetype(i) < aSQL.size() ? aSQL.at(qsizetype(i)) : QString());
        OpenSQL(aCDS[i]);
    }
    return shared_from_this();
}

// Replaces the pending parameters rather than appending; their order still decides the binding.
iDatasetPtr TDatasetQtSql::SetParams(const TParametros &aParams)
{
    FParams = aParams;
    return shared_from_this();
}

iDatasetPtr TDatasetQtSql::ParamInteger(const QString &aChave, qint64 aValue)
{
    FParams.append({ aChave, TTipoParametro::ptInteger, QVariant(aValue) });
    return shared_from_this();
}

iDatasetPtr TDatasetQtSql::ParamString(const QString &aChave, const QString &aValue)
{
    // An empty text is a text, not NULL.
    FParams.append({ aChave, TTipoParametro::ptString, QVariant(aValue.isNull() ? QStringLiteral("") : aValue) });
    return shared_from_this();
}

iDatasetPtr TDatasetQtSql::ParamFloat(const QString &aChave, double aValue)
{
    FParams.append({ aChave, TTipoParametro::ptFloat, QVariant(aValue) });
    return shared_from_this();
}

iDatasetPtr TDatasetQtSql::ParamBoolean(const QString &aChave, bool aValue)
{
    FParams.append({ aChave, TTipoParametro::ptBoolean, QVariant(aValue) });
    return shared_from_this();
}

iDatasetPtr TDatasetQtSql::ParamDate(const QString &aChave, const QDate &aValue)
{
    FParams.append({ aChave, TTipoParametro::ptDate, QVariant(aValue) });
    return shared_from_this();
}

iDatasetPtr TDatasetQtSql::ParamDateTime(const QString &aChave, const QDateTime &aValue)
{
    FParams.append({ aChave, TTipoParametro::ptDateTime, QVariant(aValue) });
    return shared_from_this();
}

iDatasetPtr TDatasetQtSql::ParamTime(const QString &aChave, const QTime &aValue)
{
    FParams.append({ aChave, TTipoParametro::ptTime, QVariant(aValue) });
    return shared_from_this();
}

// A null array becomes a typed null so the driver binds NULL; an empty but non-null array binds
// zero bytes.
iDatasetPtr TDatasetQtSql::ParamBloby(const QString &aChave, const QByteArray &aValue)
{
    FParams.append({ aChave, TTipoParametro::ptBlob,
        aValue.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(aValue) });
    return shared_from_this();
}

// Counts by stepping through every row of the forward-only result, so the cost grows with the
// number of rows. A fetch error raises instead of returning a short count.
int TDatasetQtSql::ToCount()
{
    TLimpaAoSair limpa([this] { doLimpa(); });
    OpenSQL();
    int total = 0;
    while (FQuery.next())
        ++total;
    doVerificaLeitura(FQuery);
    FQuery.finish();
    return total;
}

// Reads only the first column of the first row. An empty result, or an inactive query when OpenSQL
// had no text, gives a null QVariant. The builder is cleared by OpenSQL's own guard.
QVariant TDatasetQtSql::doPrimeiroValor(QString *aColuna)
{
    OpenSQL();
    QVariant valor;
    if (FQuery.isActive() && FQuery.next()) {
        valor = FQuery.value(0);
        if (aColuna)
            *aColuna = FQuery.record().fieldName(0);
    }
    doVerificaLeitura(FQuery);
    FQuery.finish();
    return valor;
}

// A null or empty result gives 0, for example a MAX over no rows.
qint64 TDatasetQtSql::ToResultInteger()
{
    const QVariant valor = doPrimeiroValor();
    return valor.isNull() ? 0 : valor.toLongLong();
}

double TDatasetQtSql::ToResultDouble()
{
    const QVariant valor = doPrimeiroValor();
    return valor.isNull() ? 0.0 : valor.toDouble();
}

// Blob values are decoded as UTF-8. A value from a column that THelperSegredoBanco treats as
// secret is passed through doRevela together with its column name.
QString TDatasetQtSql::ToResultString()
{
    QString coluna;
    const QVariant valor = doPrimeiroValor(&coluna);
    if (valor.isNull())
        return QString();
    const QString texto
        = valor.typeId() == QMetaType::QByteArray ? QString::fromUtf8(valor.toByteArray()) : valor.toString();
    // An issuer's password read on its own comes revealed, as it does in a table.
    if (THelperSegredoBanco::IsCampoSegredo(coluna))
        return THelperSegredoBanco::doRevela(coluna, texto);
    return texto;
}

// A DATE value becomes midnight of that day. A text value is parsed as ISO 8601 with optional
// milliseconds; text in any other form yields an invalid QDateTime.
QDateTime TDatasetQtSql::ToResultDate()
{
    const QVariant valor = doPrimeiroValor();
    if (valor.isNull())
        return QDateTime();
    if (valor.typeId() == QMetaType::QDate)
        return valor.toDate().startOfDay();
    if (valor.typeId() == QMetaType::QString)
        return QDateTime::fromString(valor.toString(), Qt::ISODateWithMs);
    return valor.toDateTime();
}

// Limit finds this clause by the word SELECT, not by the two spaces that follow it.
iDatasetPtr TDatasetQtSql::Select(const QString &aCampos)
{
    return doLinha(QStringLiteral("SELECT  ") + aCampos);
}

iDatasetPtr TDatasetQtSql::SelectAdd(const QString &aTexto)
{
    return doLinha(aTexto);
}

iDatasetPtr TDatasetQtSql::From(const QString &aTabela)
{
    return doLinha(QStringLiteral("FROM ") + aTabela);
}

iDatasetPtr TDatasetQtSql::Join(const QString &ATabela, const QString &ACampoLeft, const QString &ACampoRight)
{
    return doLinha(QStringLiteral("INNER JOIN  ") + ATabela + QStringLiteral(" ON ") + ACampoLeft
        + QStringLiteral(" = ") + ACampoRight);
}

iDatasetPtr TDatasetQtSql::LeftJoin(const QString &ATabela, const QString &ACampoLeft, const QString &ACampoRight)
{
    return doLinha(QStringLiteral("LEFT JOIN  ") + ATabela + QStringLiteral(" ON ") + ACampoLeft + QStringLiteral(" = ")
        + ACampoRight);
}

iDatasetPtr TDatasetQtSql::RightJoin(const QString &ATabela, const QString &ACampoLeft, const QString &ACampoRight)
{
    return doLinha(QStringLiteral("RIGHT JOIN  ") + ATabela + QStringLiteral(" ON ") + ACampoLeft
        + QStringLiteral(" = ") + ACampoRight);
}

// A blank condition adds nothing, so optional filters can be passed unconditionally. WhereAdd
// lines are appended as given, so the caller writes the AND or OR.
iDatasetPtr TDatasetQtSql::Where(const QString &aCondicao)
{
    if (aCondicao.trimmed().isEmpty())
        return shared_from_this();
    return doLinha(QStringLiteral("WHERE ") + aCondicao);
}

iDatasetPtr TDatasetQtSql::WhereAdd(const QString &aTexto)
{
    if (aTexto.trimmed().isEmpty())
        return shared_from_this();
    return doLinha(aTexto);
}

// Zero or a negative value means no limit. On Firebird and SQL Server the limit goes right after
// SELECT by rewriting every "SELECT" in the text built so far, so Select must come first. The
// other kinds append a line: Limit(10) on PostgreSQL adds " LIMIT 10".
iDatasetPtr TDatasetQtSql::Limit(int ALimite)
{
    if (ALimite <= 0)
        return shared_from_this();
    switch (doTipoBanco()) {
    case tbFirebird:
        FSQL.replace(QStringLiteral("SELECT"), QStringLiteral("SELECT FIRST ") + QString::number(ALimite));
        return shared_from_this();
    case tbSQLServer:
        FSQL.replace(QStringLiteral("SELECT"), QStringLiteral("SELECT TOP ") + QString::number(ALimite));
        return shared_from_this();
    case tbPostgreSQL:
    case tbSQLite:
    case tbMySQL:
        break;
    }
    return doLinha(QStringLiteral(" LIMIT ") + QString::number(ALimite));
}

iDatasetPtr TDatasetQtSql::OrderDesc(const QString &aCampos)
{
    return doLinha(QStringLiteral("ORDER BY  ") + aCampos + QStringLiteral(" DESC"));
}

iDatasetPtr TDatasetQtSql::OrderAsc(const QString &aCampos)
{
    return doLinha(QStringLiteral("ORDER BY  ") + aCampos + QStringLiteral(" ASC"));
}

iDatasetPtr TDatasetQtSql::Group(const QString &aCampos)
{
    return doLinha(QStringLiteral("GROUP BY ") + aCampos);
}

iDatasetPtr TDatasetQtSql::Having(const QString &aCondicao)
{
    return doLinha(QStringLiteral("HAVING ") + aCondicao);
}

iDatasetPtr TDatasetQtSql::UnionAll()
{
    return doLinha(QStringLiteral("UNION ALL"));
}

// Firebird and SQLite use the || operator and the others CONCAT. Values A, ' - ', B with alias X
// give (A||' - '||B) AS X or CONCAT(A,' - ',B) AS X.
iDatasetPtr TDatasetQtSql::Concatenar(const QStringList &AValores, const QString &AApelido)
{
    const TTipoBanco banco = doTipoBanco();
    if (banco == tbFirebird || banco == tbSQLite)
        return doLinha(QStringLiteral("(") + AValores.join(QStringLiteral("||")) + QStringLiteral(") AS ") + AApelido);
    return doLinha(QStringLiteral("CONCAT(") + AValores.join(QStringLiteral(",")) + QStringLiteral(") AS ") + AApelido);
}

// Replaces the whole text but keeps the parameters already added.
iDatasetPtr TDatasetQtSql::Sql(const QString &aTexto)
{
    FSQL.clear();
    if (!aTexto.isEmpty())
        doLinha(aTexto);
    return shared_from_this();
}
