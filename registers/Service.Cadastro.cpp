#include "Service.Cadastro.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Helper.DataSet.h"
#include "Quillon.Erro.h"
#include "Service.Geral.h"

using namespace Qt::Literals::StringLiterals;

QString TServiceCadastro::QuotedStr(const QString &aTexto)
{
    QString texto = aTexto;
    texto.replace(u'\'', u"''"_s);
    return u'\'' + texto + u'\'';
}

QString TServiceCadastro::TermoLimpo(const QString &aTermo)
{
    return aTermo.left(TAMANHO_MAXIMO_TERMO);
}

QString TServiceCadastro::TermoLike(const QString &aTermo, int aPrimeiros)
{
    QString termo = TermoLimpo(aTermo);
    if (aPrimeiros > 0)
        termo = termo.left(aPrimeiros);
    return QuotedStr(u'%' + termo + u'%');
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
    // Bound widgets write what the user typed before anything is read from the row.
    Q_EMIT aCDS.updateRecord();
    QString sql;
    TParametros parametros;
    if (aCDS.State() == dsInsert) {
        doMarcaGravavel(aCDS, aCampoChave);
        if (aRegra == rcProximoInteiro)
            aCDS.FieldByName(aCampoChave)
                .setAsLargeInt(TServiceGeral::doMaiorValorCampoInteiro(aTabela, aCampoChave) + 1);
        sql = THelperDataSet::doMontaSQLInsert(aTabela, aCDS);
        THelperDataSet::doMontaParametrosInsert(parametros, aCDS);
    } else {
        sql = THelperDataSet::doMontaSQLUpdate(aTabela, aCDS);
        if (sql.isEmpty())
            return; // nothing changed
        THelperDataSet::doMontaParametrosUpdate(parametros, aCDS);
    }
    TFactoryDataset::New()
        ->Connection(TFactoryConexao::ConexaoCompartilhada())
        ->Sql(sql)
        ->SetParams(parametros)
        ->ExecSQL();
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

void TServiceCadastro::doConsultar(const QString &aTabela, const QString &aCondicao, const QString &aOrdem,
    const QString &aCampoChave, TClientDataSet &aCDS)
{
    auto ds
        = TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Select(u"*"_s)->From(aTabela);
    if (!aCondicao.isEmpty())
        ds->Where(aCondicao);
    ds->OrderAsc(aOrdem)->OpenSQL(&aCDS);
    if (!aCampoChave.isEmpty())
        doMarcaChave(aCDS, aCampoChave);
}
