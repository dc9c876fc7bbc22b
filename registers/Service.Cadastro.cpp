/*
 * Shared data-access helpers for the register services: SQL text pieces for the database type in
 * use, key and update flags on dataset fields, and generic insert, update, delete, copy and query
 * over a table. Saving builds the INSERT or UPDATE from the row being edited and runs it on the
 * shared connection. Only then does it post the row and merge its change log, so the dataset shows
 * only what the database accepted.
 */
#include "Service.Cadastro.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Helper.DataSet.h"
#include "Helper.SegredoBanco.h"
#include "Quillon.Erro.h"
#include "Service.Geral.h"
#include "Sql.Texto.h"

using namespace Qt::Literals::StringLiterals;

namespace {
TTipoBanco doTipoBanco()
{
    const iConexaoPtr conexao = TFactoryConexao::ConexaoCompartilhada();
    // Uses the shared connection's database type, or the factory's configured type when there is
    // no shared connection.
    return conexao ? conexao->TipoBanco() : TFactoryConexao::TipoBanco();
}
} // namespace

QString TServiceCadastro::QuotedStr(const QString &aTexto)
{
    return TSqlTexto::Literal(doTipoBanco(), aTexto);
}

QString TServiceCadastro::OrdemTexto(const QString &aCampo)
{
    return TSqlTexto::OrdemTexto(doTipoBanco(), aCampo);
}

QString TServiceCadastro::TermoLimpo(const QString &aTermo)
{
    // Long terms are cut to TAMANHO_MAXIMO_TERMO characters; shorter ones pass unchanged.
    return aTermo.left(TAMANHO_MAXIMO_TERMO);
}

QString TServiceCadastro::TermoLike(const QString &aTermo, int aPrimeiros)
{
    QString termo = TermoLimpo(aTermo);
    // A positive aPrimeiros cuts the term further: "ABCDEF" with 3 searches for "ABC". Zero or
    // less keeps the whole cleaned term.
    if (aPrimeiros > 0)
        termo = termo.left(aPrimeiros);
    return TSqlTexto::Contem(doTipoBanco(), termo);
}

void TServiceCadastro::doMarcaChave(TClientDataSet &aCDS, const QString &aCampo)
{
    if (TField *campo = aCDS.FindField(aCampo))
        campo->setProviderFlags(TProviderFlags(pfInKey));
}

void TServiceCadastro::doMarcaGravavel(TClientDataSet &aCDS, const QString &aCampo)
{
    if (TField *campo = aCDS.FindField(aCampo))
        campo->setProviderFlags(TProviderFlags(pfInUpdate) | pfInWhere);
}

void TServiceCadastro::doGravar(
    const QString &aTabela, const QString &aCampoChave, TRegraChave aRegra, TClientDataSet &aCDS)
{
    TField &chave = aCDS.FieldByName(aCampoChave);
    // The key's flags, state and typed value are captured first so that a failed statement can
    // restore them.
    const TProviderFlags marcasChave = chave.ProviderFlags();
    const bool novo = aCDS.State() == dsInsert;
    const QVariant chaveDigitada = chave.Value();
    const bool chaveAtribuida = chave.NewValue().has_value();
    try {
        QString sql;
        TParametros parametros;
        if (novo) {
            // A new row's key is made writable so the INSERT includes it.
            doMarcaGravavel(aCDS, aCampoChave);
            // With rcProximoInteiro the key is the table's largest key plus one; for example, 41
            // becomes 42.
            if (aRegra == rcProximoInteiro)
                chave.setAsLargeInt(TServiceGeral::doMaiorValorCampoInteiro(aTabela, aCampoChave) + 1);
            // Built from the row as it is being edited: posting it before the statement ran would
            // show a row the database may refuse.
            sql = THelperDataSet::doMontaSQLInsert(aTabela, aCDS, false);
            THelperDataSet::doMontaParametrosInsert(parametros, aCDS);
        } else {
            sql = THelperDataSet::doMontaSQLUpdate(aTabela, aCDS, false);
            THelperDataSet::doMontaParametrosUpdate(parametros, aCDS);
        }
        // An UPDATE with nothing changed has no text and runs nothing.
        TFactoryDataset::New()
            ->Connection(TFactoryConexao::ConexaoCompartilhada())
            ->Sql(sql)
            ->SetParams(parametros)
            ->ExecSQL();
    } catch (...) {
        // The flags go back before the rethrow, and the row stays unposted.
        chave.setProviderFlags(marcasChave);
        // A computed key is computed again on the next try, when another workstation may have
        // taken this one.
        if (novo && aRegra == rcProximoInteiro) {
            chave.setValue(chaveDigitada);
            if (!chaveAtribuida)
                chave.setModified(false);
        }
        throw;
    }
    chave.setProviderFlags(marcasChave);
    // Posting happens only after the statement has succeeded.
    aCDS.Post();
    // A register table holds only rows as the database has them: this one now is.
    aCDS.MergeChangeLog();
    // Passwords an earlier version left in the clear become protected when an issuer is saved.
    if (aTabela.compare(u"TB_EMPRESA"_s, Qt::CaseInsensitive) == 0)
        THelperSegredoBanco::doTentaProtegerLegados(TFactoryConexao::ConexaoCompartilhada());
}

void TServiceCadastro::doExcluir(
    const QString &aTabela, const QString &aCampoChave, const QString &aParametro, const QVariant &aChave)
{
    auto ds = TFactoryDataset::New()
                  ->Connection(TFactoryConexao::ConexaoCompartilhada())
                  ->Sql(u"DELETE FROM "_s + aTabela + u" WHERE "_s + aCampoChave + u" = :"_s + aParametro);
    if (aChave.typeId() == QMetaType::QString)
        ds->ParamString(aParametro, aChave.toString());
    else
        ds->ParamInteger(aParametro, aChave.toLongLong());
    ds->ExecSQL();
}

void TServiceCadastro::doAcrescentaCopia(const TClientDataSet &aOrigem, TClientDataSet &aDestino)
{
    // The copy is left appended and unposted for the caller to edit or post; a field missing from
    // the destination is skipped.
    aDestino.Append();
    try {
        for (int i = 0; i < aOrigem.FieldCount(); ++i) {
            const TField &origem = aOrigem.Fields(i);
            if (TField *destino = aDestino.FindField(origem.FieldName()))
                destino->setValue(origem.Value());
        }
    } catch (...) {
        // A failed copy cancels the appended row before the error is passed on.
        aDestino.Cancel();
        throw;
    }
}

void TServiceCadastro::doConsultar(const QString &aTabela, const QString &aCondicao, const QString &aOrdem,
    const QString &aCampoChave, TClientDataSet &aCDS)
{
    auto ds
        = TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Select(u"*"_s)->From(aTabela);
    // An empty condition selects every row.
    if (!aCondicao.isEmpty())
        ds->Where(aCondicao);
    ds->OrderAsc(aOrdem)->OpenSQL(&aCDS);
    // The key is marked after opening, so the fields exist by then.
    if (!aCampoChave.isEmpty())
        doMarcaChave(aCDS, aCampoChave);
}
