#include "Service.AtualizacaoBanco.h"

#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Quillon.Erro.h"
#include "Service.Geral.h"

#include <QStringList>

namespace {
struct TMigracao
{
    const char *Tabela;
    const char *Campo;
    const char *Tipo; // column type as Firebird writes it
    const char *Extras[2];
};

// Table, column, type and the statements that follow the ALTER, in the order they run.
const TMigracao kMigracoes[] = {
    { "TB_PRODUTO", "REDUCAO_BC_ICMS", "NUMERIC(5,2)", { nullptr, nullptr } },
    { "TB_PRODUTO", "REDUCAO_BC_ICMS_ST", "NUMERIC(5,2)", { nullptr, nullptr } },
    { "TB_NFE_ITEM", "REDUCAO_BC_ICMS", "NUMERIC(5,2)", { nullptr, nullptr } },
    { "TB_NFE_ITEM", "REDUCAO_BC_ICMS_ST", "NUMERIC(5,2)", { nullptr, nullptr } },
    { "TB_NFE_ITEM", "ALIQUOTA_ICMS_DIFERIMENTO", "NUMERIC(5,2)", { nullptr, nullptr } },
    { "TB_NFE_ITEM", "VIMPOSTO_ICMS_DIFERIMENTO", "NUMERIC(15,2)", { nullptr, nullptr } },
    { "TB_EMPRESA", "CERTIFICADO", "BLOB SUB_TYPE BINARY", { nullptr, nullptr } },
    // The mail password's widening that came with this column is one of the widenings below.
    { "TB_EMPRESA", "ALIQUOTA_SN", "NUMERIC(5,2)", { "UPDATE TB_EMPRESA SET ALIQUOTA_SN = 0;", nullptr } },
    { "TB_MENSAGEM_ADICIONAL", "MENSAGEM_PADRAO", "INTEGER DEFAULT 0",
        { "UPDATE TB_MENSAGEM_ADICIONAL SET MENSAGEM_PADRAO = 0 ", nullptr } },
    // The issuer's entry into contingency (SVC), written into every document sent there.
    { "TB_EMPRESA", "CONTINGENCIA_DTHR", "TIMESTAMP", { nullptr, nullptr } },
    { "TB_EMPRESA", "CONTINGENCIA_JUSTIFICATIVA", "VARCHAR(256)", { nullptr, nullptr } },
    // 1 when SEFAZ certainly does not hold the signed document (refused before taking it, or never
    // reached): only such an invoice may be signed again for the contingency authoriser.
    { "TB_NFE_ASSINADA", "NAO_RECEBIDA", "INTEGER", { nullptr, nullptr } },
};

struct TAlargamento
{
    const char *Tabela;
    const char *Campo;
    int Largura;
};

// Text columns that must be at least this wide; they only ever grow. The issuers' passwords are kept
// encrypted, which takes about a third more than the password plus a fixed part.
const TAlargamento kAlargamentos[] = {
    { "TB_EMPRESA", "SMTP_SENHA", 500 },
    { "TB_EMPRESA", "CERTIFICADO_SENHA", 500 },
};

struct TIndice
{
    const char *Nome;
    const char *Firebird; // statement on Firebird
    const char *Outros; // statement on the other products
};

// Indexes databases made before them lack. Firebird walks an index in its declared direction only,
// so the list's newest-first order needs a descending one there; the others read an ascending index
// backwards as well and take the issuer as its first column.
const TIndice kIndices[] = {
    { "IX_TB_NFE_NUMERO", "CREATE DESCENDING INDEX IX_TB_NFE_NUMERO ON TB_NFE (NUMERO)",
        "CREATE INDEX IX_TB_NFE_NUMERO ON TB_NFE (ID_EMPRESA, NUMERO DESC)" },
    // The list's search by customer name finds the few matching customers' invoices through it.
    { "IX_TB_NFE_PESSOA", "CREATE INDEX IX_TB_NFE_PESSOA ON TB_NFE (ID_EMPRESA, ID_PESSOA)",
        "CREATE INDEX IX_TB_NFE_PESSOA ON TB_NFE (ID_EMPRESA, ID_PESSOA)" },
};

// Tables databases made before them lack, with their indexes: Firebird's statements, then the
// other products'.
struct TTabela
{
    const char *Nome;
    const char *Firebird[2];
    const char *Outros[2];
};

const TTabela kTabelas[] = {
    { "TB_NFE_ASSINADA",
        { "CREATE TABLE TB_NFE_ASSINADA (CHAVE VARCHAR(44) NOT NULL, ID_EMPRESA INTEGER NOT NULL, AMBIENTE "
          "VARCHAR(1) NOT NULL, SERIE INTEGER NOT NULL, NUMERO INTEGER NOT NULL, XML BLOB SUB_TYPE TEXT, DTHR "
          "TIMESTAMP, NAO_RECEBIDA INTEGER, CONSTRAINT PK_TB_NFE_ASSINADA PRIMARY KEY (CHAVE))",
            "CREATE INDEX IX_TB_NFE_ASSINADA_NOTA ON TB_NFE_ASSINADA (ID_EMPRESA, AMBIENTE, SERIE, NUMERO)" },
        { "CREATE TABLE TB_NFE_ASSINADA (CHAVE VARCHAR(44) NOT NULL, ID_EMPRESA INTEGER NOT NULL, AMBIENTE "
          "VARCHAR(1) NOT NULL, SERIE INTEGER NOT NULL, NUMERO INTEGER NOT NULL, XML TEXT, DTHR TIMESTAMP, "
          "NAO_RECEBIDA INTEGER, CONSTRAINT PK_TB_NFE_ASSINADA PRIMARY KEY (CHAVE))",
            "CREATE INDEX IX_TB_NFE_ASSINADA_NOTA ON TB_NFE_ASSINADA (ID_EMPRESA, AMBIENTE, SERIE, NUMERO)" } },
    { "TB_SEFAZ_ESPERA",
        { "CREATE TABLE TB_SEFAZ_ESPERA (ID_EMPRESA INTEGER NOT NULL, SERVICO VARCHAR(30) NOT NULL, CHAVE "
          "VARCHAR(44) NOT NULL, LIBERADO_EM TIMESTAMP NOT NULL, CONSTRAINT PK_TB_SEFAZ_ESPERA PRIMARY KEY "
          "(ID_EMPRESA, SERVICO, CHAVE))",
            nullptr },
        { "CREATE TABLE TB_SEFAZ_ESPERA (ID_EMPRESA INTEGER NOT NULL, SERVICO VARCHAR(30) NOT NULL, CHAVE "
          "VARCHAR(44) NOT NULL, LIBERADO_EM TIMESTAMP NOT NULL, CONSTRAINT PK_TB_SEFAZ_ESPERA PRIMARY KEY "
          "(ID_EMPRESA, SERVICO, CHAVE))",
            nullptr } },
};

bool IsIndiceExiste(const QString &aNome, TTipoBanco aTipoBanco)
{
    iDatasetPtr ds = TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
    switch (aTipoBanco) {
    case tbFirebird:
        ds->Select(QStringLiteral("COUNT(*)"))
            ->From(QStringLiteral("RDB$INDICES"))
            ->Where(QStringLiteral("RDB$INDEX_NAME = :NOME"));
        break;
    case tbPostgreSQL:
        ds->Select(QStringLiteral("COUNT(*)"))
            ->From(QStringLiteral("pg_indexes"))
            ->Where(QStringLiteral("schemaname = current_schema() AND UPPER(indexname) = :NOME"));
        break;
    case tbSQLServer:
        ds->Select(QStringLiteral("COUNT(*)"))
            ->From(QStringLiteral("sys.indexes"))
            ->Where(QStringLiteral("name = :NOME"));
        break;
    case tbMySQL:
        ds->Select(QStringLiteral("COUNT(*)"))
            ->From(QStringLiteral("INFORMATION_SCHEMA.STATISTICS"))
            ->Where(QStringLiteral("TABLE_SCHEMA = DATABASE() AND INDEX_NAME = :NOME"));
        break;
    case tbSQLite:
        ds->Select(QStringLiteral("COUNT(*)"))
            ->From(QStringLiteral("sqlite_master"))
            ->Where(QStringLiteral("type = 'index' AND UPPER(name) = :NOME"));
        break;
    }
    return ds->ParamString(QStringLiteral("NOME"), aNome)->ToResultInteger() > 0;
}

// Declared width of a text column in characters; 0 when the catalogue does not say (SQLite).
int doLarguraCampo(const QString &aTabela, const QString &aCampo, TTipoBanco aTipoBanco)
{
    iDatasetPtr ds = TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
    switch (aTipoBanco) {
    case tbFirebird:
        ds->Select(QStringLiteral("f.RDB$CHARACTER_LENGTH"))
            ->From(QStringLiteral("RDB$RELATION_FIELDS r JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE"))
            ->Where(QStringLiteral("r.RDB$RELATION_NAME = :TABELA AND r.RDB$FIELD_NAME = :CAMPO"));
        break;
    case tbPostgreSQL:
        ds->Select(QStringLiteral("character_maximum_length"))
            ->From(QStringLiteral("information_schema.columns"))
            ->Where(QStringLiteral("table_schema = current_schema() AND UPPER(table_name) = :TABELA "
                                   "AND table_name = LOWER(table_name) AND UPPER(column_name) = :CAMPO"));
        break;
    case tbSQLServer:
    case tbMySQL:
        ds->Select(QStringLiteral("CHARACTER_MAXIMUM_LENGTH"))
            ->From(QStringLiteral("INFORMATION_SCHEMA.COLUMNS"))
            ->Where(QStringLiteral("TABLE_NAME = :TABELA AND COLUMN_NAME = :CAMPO"));
        break;
    case tbSQLite:
        return 0;
    }
    return int(ds->ParamString(QStringLiteral("TABELA"), aTabela)
                   ->ParamString(QStringLiteral("CAMPO"), aCampo)
                   ->ToResultInteger());
}

QString doInstrucaoAlarga(const QString &aTabela, const QString &aCampo, int aLargura, TTipoBanco aTipoBanco)
{
    const QString tipo = QStringLiteral("VARCHAR(%1)").arg(aLargura);
    switch (aTipoBanco) {
    case tbFirebird:
        return QStringLiteral("ALTER TABLE %1 ALTER %2 TYPE %3").arg(aTabela, aCampo, tipo);
    case tbPostgreSQL:
        return QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3").arg(aTabela, aCampo, tipo);
    case tbSQLServer:
        return QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 %3").arg(aTabela, aCampo, tipo);
    case tbMySQL:
        return QStringLiteral("ALTER TABLE %1 MODIFY %2 %3").arg(aTabela, aCampo, tipo);
    case tbSQLite:
        // SQLite does not enforce text widths.
        break;
    }
    return QString();
}

// Firebird's statements as they are; the other products get their own spelling where Firebird's
// would fail.
QString doTraduz(const QString &aInstrucao, TTipoBanco aTipoBanco)
{
    QString texto = aInstrucao;
    if (aTipoBanco == tbFirebird)
        return texto;
    if (aTipoBanco == tbPostgreSQL) {
        texto.replace(QStringLiteral("BLOB SUB_TYPE BINARY"), QStringLiteral("BYTEA"));
    } else if (aTipoBanco == tbSQLite) {
        texto.replace(QStringLiteral("BLOB SUB_TYPE BINARY"), QStringLiteral("BLOB"));
        // SQLite does not enforce text widths, so a wider column needs no statement at all.
        if (texto.contains(QStringLiteral(" TYPE ")))
            return QString();
    } else {
        texto.replace(QStringLiteral("BLOB SUB_TYPE BINARY"), QStringLiteral("VARBINARY(MAX)"));
    }
    return texto;
}
} // namespace

void TServiceAtualizacaoBanco::doAtualizacaoVersao3000()
{
    const TTipoBanco banco = TFactoryConexao::ConexaoCompartilhada()->TipoBanco();
    // Tables first: a column added later to a table an old database lacks is already in its CREATE.
    for (const TTabela &tabela : kTabelas) {
        if (TServiceGeral::IsTabelaExiste(QString::fromLatin1(tabela.Nome)))
            continue;
        for (const char *instrucao : banco == tbFirebird ? tabela.Firebird : tabela.Outros)
            if (instrucao)
                TServiceGeral::doExecSQL(QString::fromLatin1(instrucao));
    }
    for (const TMigracao &migracao : kMigracoes) {
        const QString tabela = QString::fromLatin1(migracao.Tabela);
        const QString campo = QString::fromLatin1(migracao.Campo);
        if (TServiceGeral::IsCampoExisteNaTabela(tabela, campo))
            continue;
        TServiceGeral::doCriaCampoTabela(doTraduz(
            QStringLiteral("ALTER TABLE %1 ADD %2 %3;").arg(tabela, campo, QString::fromLatin1(migracao.Tipo)), banco));
        for (const char *extra : migracao.Extras) {
            if (!extra)
                continue;
            const QString instrucao = doTraduz(QString::fromUtf8(extra), banco);
            if (!instrucao.isEmpty())
                TServiceGeral::doExecSQL(instrucao);
        }
    }
    for (const TAlargamento &alargamento : kAlargamentos) {
        const QString tabela = QString::fromLatin1(alargamento.Tabela);
        const QString campo = QString::fromLatin1(alargamento.Campo);
        if (!TServiceGeral::IsCampoExisteNaTabela(tabela, campo))
            continue;
        const int largura = doLarguraCampo(tabela, campo, banco);
        if (largura <= 0 || largura >= alargamento.Largura)
            continue;
        const QString instrucao = doInstrucaoAlarga(tabela, campo, alargamento.Largura, banco);
        if (!instrucao.isEmpty())
            TServiceGeral::doExecSQL(instrucao);
    }
    for (const TIndice &indice : kIndices) {
        const QString nome = QString::fromLatin1(indice.Nome);
        if (IsIndiceExiste(nome, banco))
            continue;
        TServiceGeral::doExecSQL(QString::fromLatin1(banco == tbFirebird ? indice.Firebird : indice.Outros));
    }
}

bool TServiceAtualizacaoBanco::doExecutaAtualizacoes(QString *aErro)
{
    try {
        doAtualizacaoVersao3000();
        return true;
    } catch (const EQuillon &e) {
        if (aErro)
            *aErro = e.mensagem();
        return false;
    } catch (const std::exception &e) {
        if (aErro)
            *aErro = QString::fromUtf8(e.what());
        return false;
    }
}
