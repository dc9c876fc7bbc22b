#include "Service.AtualizacaoBanco.h"

#include "Conexao.Factory.h"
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
    { "TB_EMPRESA", "ALIQUOTA_SN", "NUMERIC(5,2)",
        { "UPDATE TB_EMPRESA SET ALIQUOTA_SN = 0;", "ALTER TABLE TB_EMPRESA ALTER SMTP_SENHA TYPE VARCHAR(200);" } },
    { "TB_MENSAGEM_ADICIONAL", "MENSAGEM_PADRAO", "INTEGER DEFAULT 0",
        { "UPDATE TB_MENSAGEM_ADICIONAL SET MENSAGEM_PADRAO = 0 ", nullptr } },
};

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
