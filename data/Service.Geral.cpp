/*
 * Schema checks and single-statement helpers on the shared connection, used by the migrations of
 * the atualização service and by other services. Each helper builds a new dataset on the shared
 * connection, so no statement state carries from one call to the next. The existence checks choose
 * a catalogue query by the database product, bind the names as parameters and answer true when at
 * least one row comes back. Nothing here catches errors, except the issuer lookup, which raises
 * them again.
 */
#include "Service.Geral.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Quillon.Erro.h"

namespace {
// A new dataset on every call, so a failed statement leaves nothing behind for the next one.
iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}
} // namespace

bool TServiceGeral::IsTabelaExiste(const QString &aTabela)
{
    const iConexaoPtr conexao = TFactoryConexao::ConexaoCompartilhada();
    iDatasetPtr ds = TFactoryDataset::New()->Connection(conexao);
    switch (conexao->TipoBanco()) {
    case tbFirebird:
        ds->Select(QStringLiteral("RDB$RELATION_NAME"))
            ->From(QStringLiteral("RDB$RELATIONS"))
            ->Where(QStringLiteral("RDB$FLAGS=1 and RDB$RELATION_NAME = :TABELA"));
        break;
    case tbSQLite:
        ds->Select(QStringLiteral("name"))
            ->From(QStringLiteral("sqlite_master"))
            ->Where(QStringLiteral("type = 'table' AND name = :TABELA"));
        break;
    // The name must come in upper case: "TB_NFE" finds tb_nfe, but a table created quoted as
    // "Tb_Nfe" fails the lower-case test and counts as missing.
    case tbPostgreSQL:
        // Unquoted names are stored in lower case here; compare them as the schema spells them.
        ds->Select(QStringLiteral("table_name"))
            ->From(QStringLiteral("information_schema.tables"))
            ->Where(QStringLiteral("table_schema = current_schema() AND table_type = 'BASE TABLE' "
                                   "AND UPPER(table_name) = :TABELA AND table_name = LOWER(table_name)"));
        break;
    case tbSQLServer:
    case tbMySQL:
        ds->Select(QStringLiteral("TABLE_NAME"))
            ->From(QStringLiteral("INFORMATION_SCHEMA.TABLES"))
            ->Where(QStringLiteral("TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME = :TABELA"));
        break;
    }
    return ds->ParamString(QStringLiteral("TABELA"), aTabela)->ToCount() > 0;
}

bool TServiceGeral::IsCampoExisteNaTabela(const QString &aTabela, const QString &aCampo)
{
    const iConexaoPtr conexao = TFactoryConexao::ConexaoCompartilhada();
    iDatasetPtr ds = TFactoryDataset::New()->Connection(conexao);
    switch (conexao->TipoBanco()) {
    case tbFirebird:
        ds->Select(QStringLiteral("rdb$relation_name"))
            ->From(QStringLiteral("rdb$relation_fields"))
            ->Where(QStringLiteral("rdb$relation_name = :TABELA AND rdb$field_name = :CAMPO"));
        break;
    case tbSQLite:
        ds->Select(QStringLiteral("p.name"))
            ->From(QStringLiteral("sqlite_master m, pragma_table_info(m.name) p"))
            ->Where(QStringLiteral("m.type = 'table' AND m.name = :TABELA AND p.name = :CAMPO"));
        break;
    // Same case rule as for tables: both names are passed in upper case and match only columns
    // stored in lower case.
    case tbPostgreSQL:
        ds->Select(QStringLiteral("column_name"))
            ->From(QStringLiteral("information_schema.columns"))
            ->Where(QStringLiteral("table_schema = current_schema() "
                                   "AND UPPER(table_name) = :TABELA AND table_name = LOWER(table_name) "
                                   "AND UPPER(column_name) = :CAMPO AND column_name = LOWER(column_name)"));
        break;
    case tbSQLServer:
    case tbMySQL:
        ds->Select(QStringLiteral("COLUMN_NAME"))
            ->From(QStringLiteral("INFORMATION_SCHEMA.COLUMNS"))
            ->Where(QStringLiteral("TABLE_NAME = :TABELA AND COLUMN_NAME = :CAMPO"));
        break;
    }
    return ds->ParamString(QStringLiteral("TABELA"), aTabela)->ParamString(QStringLiteral("CAMPO"), aCampo)->ToCount()
        > 0;
}

// Runs aSql as given; the caller must first check that the column is missing, because any error
// from the statement reaches the caller.
void TServiceGeral::doCriaCampoTabela(const QString &aSql)
{
    doNovo()->Sql(aSql)->ExecSQL();
}

void TServiceGeral::doExecSQL(const QString &aSQL)
{
    doNovo()->Sql(aSQL)->ExecSQL();
}

void TServiceGeral::doOpenConsulta(const QString &aSQL, TClientDataSet *aCDS)
{
    doNovo()->Sql(aSQL)->OpenSQL(aCDS);
}

qint64 TServiceGeral::doMaiorValorCampoInteiro(const QString &aTabela, const QString &aCampo)
{
    // MAX over an empty table gives NULL, so COALESCE makes it 0; a table holding 3, 7 and 5 gives
    // 7.
    return doNovo()
        ->Select(QStringLiteral("COALESCE(MAX(") + aCampo + QStringLiteral("), 0)"))
        ->From(aTabela)
        ->ToResultInteger();
}

// The destination is left in append state and is not posted. Fields are matched by name, and a
// source field with no same-named destination field is skipped.
void TServiceGeral::doClonarRegistro(TClientDataSet &ACDSOrigen, TClientDataSet &ACDSDestino)
{
    ACDSDestino.Append();
    for (int i = 0; i < ACDSOrigen.FieldCount(); ++i) {
        const TField &origem = ACDSOrigen.Fields(i);
        if (TField *destino = ACDSDestino.FindField(origem.FieldName()))
            destino->setValue(origem.Value());
    }
}

bool TServiceGeral::IsEmpresaSimplesNacional(qint64 aIdEmpresa)
{
    try {
        const qint64 crt = doNovo()
                               ->Select(QStringLiteral("CRT"))
                               ->From(QStringLiteral("TB_EMPRESA"))
                               ->Where(QStringLiteral("ID_EMPRESA = :ID"))
                               ->ParamInteger(QStringLiteral("ID"), aIdEmpresa)
                               ->ToResultInteger();
        // True only for CRT 1 or 4; any other value gives false.
        return crt == 1 || crt == 4;
    } catch (const EQuillon &e) {
        // Raised again as a new EQuillon carrying the same message.
        throw EQuillon(e.mensagem());
    }
}
