/*
 * Reads and deletes the TB_NFE_ITEM rows of one invoice, which is picked out by issuer, number,
 * series and environment. Each statement runs on a dataset that the factory creates for the call
 * and binds to the shared connection. The query fills the caller's client dataset and then
 * prepares its fields for the item screen: the joined and constant columns lose their provider
 * flags, the five key columns are flagged as key, and decimal columns get display masks. The two
 * deletions differ only in whether ITEM narrows the rows.
 */
#include "Service.NfeItem.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// Called once per statement, so each query or deletion starts from its own factory dataset on the
// shared connection.
iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

// Together these columns pick out one item row. doConsultarItemNfe flags them pfInKey on the
// fetched dataset so that writes made from it find the row by all five.
const QStringList &doCamposChave()
{
    static const QStringList campos { u"AMBIENTE"_s, u"ID_EMPRESA"_s, u"SERIE"_s, u"NUMERO"_s, u"ITEM"_s };
    return campos;
}
} // namespace

void TServiceNfeItem::doConsultarItemNfe(
    int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente, qint64 aIdEmpresa)
{
    // NCM_TEMP and STATUS are constants cast to VARCHAR(10), so they arrive as string columns of
    // that width for the screen to use. DESCRICAO comes from the product join.
    doNovo()
        ->Select(u"I.*, P.DESCRICAO, CAST('' AS VARCHAR(10)) AS NCM_TEMP, CAST('E' AS VARCHAR(10)) AS STATUS"_s)
        ->From(u"TB_NFE_ITEM I"_s)
        ->Join(u"TB_PRODUTO P"_s, u"P.ID_PRODUTO"_s, u"I.ID_PRODUTO"_s)
        ->Where(u"I.ID_EMPRESA = :EMPRESA AND I.NUMERO = :NUMERO AND I.SERIE = :SERIE AND I.AMBIENTE = :AMBIENTE"_s)
        ->OrderAsc(u"I.ITEM"_s)
        ->ParamInteger(u"EMPRESA"_s, aIdEmpresa)
        ->ParamInteger(u"NUMERO"_s, aNumero)
        ->ParamInteger(u"SERIE"_s, aSerie)
        ->ParamString(u"AMBIENTE"_s, aAmbiente)
        ->OpenSQL(&aCDS);
    // These three columns are not part of TB_NFE_ITEM. Clearing their flags keeps them out of
    // anything written back. FindField lets an absent column be skipped instead of raising.
    for (const QString &nome : { u"DESCRICAO"_s, u"NCM_TEMP"_s, u"STATUS"_s })
        if (TField *campo = aCDS.FindField(nome))
            campo->setProviderFlags(TProviderFlags());
    for (const QString &nome : doCamposChave())
        if (TField *campo = aCDS.FindField(nome))
            campo->setProviderFlags(TProviderFlags(pfInKey));

    // Masks are chosen per column: quantities show three decimals, the unit price four, money
    // columns two and VL_TOTAL three.
    for (const QString &nome : { u"QUANTIDADE"_s, u"QUANTIDADE_TRIBUTAVEL"_s })
        if (TField *campo = aCDS.FindField(nome))
            campo->setDisplayFormat(u"#0.000"_s);
    if (TField *campo = aCDS.FindField(u"VL_UNITARIO"_s))
        campo->setDisplayFormat(u"##,##0.0000"_s);
    for (const QString &nome : { u"SUB_TOTAL"_s, u"VL_DESCONTO"_s, u"VL_OUTROS"_s, u"VL_FRETE"_s, u"VL_SEGURO"_s })
        if (TField *campo = aCDS.FindField(nome))
            campo->setDisplayFormat(u"##,##0.00"_s);
    if (TField *campo = aCDS.FindField(u"VL_TOTAL"_s))
        campo->setDisplayFormat(u"##,##0.000"_s);
    // Every tax base, rate and amount: the remaining decimal columns.
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        TField &campo = aCDS.Fields(i);
        // Only float fields that still have no mask get the two-decimal default. For example,
        // VL_UNITARIO keeps ##,##0.0000, while a tax base column with no mask becomes #0.00.
        if (campo.DisplayFormat().isEmpty() && IsFloatType(campo.DataType()))
            campo.setDisplayFormat(u"#0.00"_s);
    }
}

// Removes exactly one row. The other items keep their ITEM numbers, because nothing here renumbers
// them.
void TServiceNfeItem::doExcluir(int aNumero, int aSerie, const QString &aAmbiente, int aItem, qint64 aIdEmpresa)
{
    doNovo()
        ->Sql(u"DELETE FROM TB_NFE_ITEM WHERE ITEM = :ITEM AND ID_EMPRESA = :EMPRESA AND NUMERO = :NUMERO "
              "AND SERIE = :SERIE AND AMBIENTE = :AMBIENTE"_s)
        ->ParamInteger(u"ITEM"_s, aItem)
        ->ParamInteger(u"EMPRESA"_s, aIdEmpresa)
        ->ParamInteger(u"NUMERO"_s, aNumero)
        ->ParamInteger(u"SERIE"_s, aSerie)
        ->ParamString(u"AMBIENTE"_s, aAmbiente)
        ->ExecSQL();
}

// Uses the same filter without ITEM, so every item of that invoice goes in one statement.
void TServiceNfeItem::doExcluirItensNFe(int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdEmpresa)
{
    doNovo()
        ->Sql(u"DELETE FROM TB_NFE_ITEM WHERE ID_EMPRESA = :EMPRESA AND NUMERO = :NUMERO AND SERIE = :SERIE "
              "AND AMBIENTE = :AMBIENTE"_s)
        ->ParamInteger(u"EMPRESA"_s, aIdEmpresa)
        ->ParamInteger(u"NUMERO"_s, aNumero)
        ->ParamInteger(u"SERIE"_s, aSerie)
        ->ParamString(u"AMBIENTE"_s, aAmbiente)
        ->ExecSQL();
}
