/*
 * Keeps one issuer's products in TB_PRODUTO: searches and lists filtered by ID_EMPRESA, duplicate
 * checks, new-row defaults, validation, save and copy. Queries are built with the dataset factory
 * on the shared connection and opened into a TClientDataSet; the key column is then marked and
 * display formats are applied. Searches take the working issuer from dmDados, while the duplicate
 * checks take the current row of the issuer list, so both must be set before these calls. Saving
 * validates first and stamps the issuer only on a new row.
 */
#include "Service.Produto.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"
#include "Validador.Fiscal.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString TABELA = u"TB_PRODUTO"_s;
const QString CHAVE = u"ID_PRODUTO"_s;

// Shown with two decimals by doConsultar and zeroed on a new row by doNovoRegistro. doConsultar
// skips a missing column through FindField, but doNovoRegistro calls FieldByName on each name.
const QStringList COLUNAS_PERCENTUAIS
    = { u"REDUCAO_BC_ICMS"_s, u"ICMS_BASE"_s, u"ICMS_ALIQUOTA"_s, u"SN_ALIQCREDITO"_s, u"FCP_ALIQUOTA"_s,
          u"REDUCAO_BC_ICMS_ST"_s, u"ICMSST_BASE"_s, u"ICMSST_ALIQUOTA"_s, u"ICMSST_MVA"_s, u"ICMSST_RETVALOR_BASE"_s,
          u"ICMSST_RETALIQUOTA"_s, u"ICMSST_RETIDO_ANTERIORMENTE"_s, u"ICMSST_SUBSTITUTO"_s, u"PIS_BASE"_s,
          u"PIS_ALIQUOTA"_s, u"PIS_ALIQUOTAST"_s, u"COFINS_BASE"_s, u"COFINS_ALIQUOTA"_s, u"COFINS_ALIQUOTAST"_s,
          u"IPI_BASE"_s, u"IPI_ALIQUOTA"_s, u"PORCENTAGEM_GLP"_s, u"PORCENTAGEM_GNN"_s, u"PORCENTAGEM_GNI"_s };

// A fresh query builder on the shared connection, so each call starts a new statement.
iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

// The working issuer kept in dmDados, or 0 when the data module does not exist.
qint64 doEmissorTrabalho()
{
    return dmDados ? dmDados->fIdEmpresaEmissora : 0;
}

// The issuer of the current row of the issuer list, which the import and the checks of a new row use.
qint64 doEmissorDaLista()
{
    // Gives 0 when the data module is absent or the list is closed or empty; the duplicate checks
    // then count rows of issuer 0.
    if (dmDados && dmDados->cdsEmissores->Active() && !dmDados->cdsEmissores->IsEmpty())
        return dmDados->cdsEmissores->FieldByName(u"ID_EMPRESA"_s).AsLargeInt();
    return 0;
}

// An empty term adds no filter. Otherwise an AND clause follows the issuer filter and matches
// description, code or GTIN; the code and GTIN patterns are built by TermoLike with lengths 10 and
// 14.
QString doCondicaoTermo(const QString &aTermo)
{
    const QString termo = TServiceCadastro::TermoLimpo(aTermo);
    if (termo.isEmpty())
        return QString();
    return u"AND (DESCRICAO LIKE "_s + TServiceCadastro::TermoLike(termo) + u" OR CODIGO LIKE "_s
        + TServiceCadastro::TermoLike(termo, 10) + u" OR GTIN LIKE "_s + TServiceCadastro::TermoLike(termo, 14) + u')';
}

// Counts the list issuer's rows that meet aCondicao, with aValor bound to aParametro; any count
// above zero means the value exists. For example, ("CODIGO = :CODIGO", "CODIGO", "A1") runs
// COUNT(*) WHERE ID_EMPRESA = :ID AND CODIGO = :CODIGO.
bool IsExiste(const QString &aCondicao, const QString &aParametro, const QString &aValor)
{
    return doNovo()
               ->Select(u"COUNT(*)"_s)
               ->From(TABELA)
               ->Where(u"ID_EMPRESA = :ID AND "_s + aCondicao)
               ->ParamInteger(u"ID"_s, doEmissorDaLista())
               ->ParamString(aParametro, aValor)
               ->ToResultInteger()
        > 0;
}

// Spaces alone count as empty, because the text is trimmed before the test.
bool IsVazio(TClientDataSet &aCDS, const QString &aCampo)
{
    return aCDS.FieldByName(aCampo).AsString().trimmed().isEmpty();
}

// A column absent from the result is skipped instead of raising.
void doFormato(TClientDataSet &aCDS, const QString &aCampo, const QString &aFormato)
{
    if (TField *campo = aCDS.FindField(aCampo))
        campo->setDisplayFormat(aFormato);
}
} // namespace

// The issuer filter ends in a space so doCondicaoTermo's AND clause can follow it directly.
void TServiceProduto::doConsultar(const QString &aTermo, TClientDataSet &aCDS)
{
    doNovo()
        ->Select(u"*"_s)
        ->From(TABELA)
        ->Where(u"ID_EMPRESA = :ID "_s + doCondicaoTermo(aTermo))
        ->ParamInteger(u"ID"_s, doEmissorTrabalho())
        ->OrderAsc(u"DESCRICAO"_s)
        ->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, CHAVE);
    // Money columns get thousands grouping and two decimals, so 1234.5 shows as 1,234.50. Quantity
    // gets three decimals and the ad rem rate gets four.
    doFormato(aCDS, u"VL_UNITARIO"_s, u"##,##0.00"_s);
    doFormato(aCDS, u"VALOR_PARTIDA"_s, u"##,##0.00"_s);
    for (const QString &campo : COLUNAS_PERCENTUAIS)
        doFormato(aCDS, campo, u"0.00"_s);
    doFormato(aCDS, u"QUANTIDADE_TRIBUTAVEL"_s, u"##0.000"_s);
    doFormato(aCDS, u"ALIQUOTA_ADREM_ICMS_RET"_s, u"##0.0000"_s);
}

// Looks up by key alone, with no issuer filter, so a product of any issuer can be read.
void TServiceProduto::doConsultarPorId(qint64 aId, TClientDataSet &aCDS)
{
    doNovo()->Select(u"*"_s)->From(TABELA)->Where(u"ID_PRODUTO = :ID"_s)->ParamInteger(u"ID"_s, aId)->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, CHAVE);
}

// Uses the same filter and order as doConsultar, but returns only four columns, does no key
// marking and applies no formats.
void TServiceProduto::doPesquisaAutoComplete(const QString &aTermo, TClientDataSet &aCDS)
{
    doNovo()
        ->Select(u"ID_PRODUTO, DESCRICAO, GTIN, VL_UNITARIO"_s)
        ->From(TABELA)
        ->Where(u"ID_EMPRESA = :ID "_s + doCondicaoTermo(aTermo))
        ->ParamInteger(u"ID"_s, doEmissorTrabalho())
        ->OrderAsc(u"DESCRICAO"_s)
        ->Limit(20)
        ->OpenSQL(&aCDS);
}

bool TServiceProduto::IsCodigoJaExiste(const QString &aCodigo)
{
    if (aCodigo.trimmed().isEmpty())
        return false;
    return IsExiste(u"CODIGO = :CODIGO"_s, u"CODIGO"_s, aCodigo);
}

// Both sides are compared upper-cased, so "Parafuso" matches a stored "PARAFUSO".
bool TServiceProduto::IsDescricaoJaExiste(const QString &aDescricao)
{
    if (aDescricao.trimmed().isEmpty())
        return false;
    return IsExiste(u"UPPER(DESCRICAO) = :DESCRICAO"_s, u"DESCRICAO"_s, aDescricao.toUpper());
}

bool TServiceProduto::IsGtinJaExiste(const QString &aGtin)
{
    // The "SEM GTIN" marker, as TValidadorFiscal recognises it, is never reported as a duplicate,
    // so any number of products may carry it.
    if (aGtin.trimmed().isEmpty() || TValidadorFiscal::IsSemGTIN(aGtin))
        return false;
    return IsExiste(u"GTIN = :GTIN"_s, u"GTIN"_s, aGtin);
}

void TServiceProduto::doExcluir(qint64 aId)
{
    TServiceCadastro::doExcluir(TABELA, CHAVE, u"ID"_s, QVariant(aId));
}

// Origin 0, PIS/COFINS CST 49, IPI CST 53, unit "UN", ICMS modality 3, ST modality 6, "SEM GTIN",
// and zero for every percentage and both prices. The taxable quantity of 1 is what lets a new row
// pass doValidar's above-zero test.
void TServiceProduto::doNovoRegistro(TClientDataSet &aCDS)
{
    aCDS.FieldByName(u"ORIGEM"_s).setAsInteger(0);
    aCDS.FieldByName(u"ID_CSTPIS"_s).setAsString(u"49"_s);
    aCDS.FieldByName(u"ID_CSTCOFINS"_s).setAsString(u"49"_s);
    aCDS.FieldByName(u"ID_CSTIPI"_s).setAsString(u"53"_s);
    aCDS.FieldByName(u"QUANTIDADE_TRIBUTAVEL"_s).setAsFloat(1);
    aCDS.FieldByName(u"UND"_s).setAsString(u"UN"_s);
    aCDS.FieldByName(u"UND_TRIBUTAVEL"_s).setAsString(u"UN"_s);
    aCDS.FieldByName(u"ESCALA_RELEVANTE"_s).setAsString(u"NENHUM"_s);
    aCDS.FieldByName(u"GTIN"_s).setAsString(u"SEM GTIN"_s);
    aCDS.FieldByName(u"MODALIDADE_ICMS"_s).setAsInteger(3);
    aCDS.FieldByName(u"MODALIDADE_ICMS_ST"_s).setAsInteger(6);
    for (const QString &campo : COLUNAS_PERCENTUAIS)
        aCDS.FieldByName(campo).setAsFloat(0);
    for (const QString &campo : { u"VL_UNITARIO"_s, u"VALOR_PARTIDA"_s })
        aCDS.FieldByName(campo).setAsFloat(0);
}

// The value is trimmed first. "SEM GTIN" passes outright; any other value must pass both the GTIN
// check and the prefix check of TValidadorFiscal.
bool TServiceProduto::IsGtinAceito(const QString &aGtin)
{
    const QString gtin = aGtin.trimmed();
    if (TValidadorFiscal::IsSemGTIN(gtin))
        return true;
    return TValidadorFiscal::IsGTIN(gtin) && TValidadorFiscal::IsPrefixoGTIN(gtin);
}

void TServiceProduto::doValidar(TClientDataSet &aCDS)
{
    // The manufacturer's CNPJ is required only when ESCALA_RELEVANTE is "NAO"; the new-row default
    // "NENHUM" does not ask for it.
    if (aCDS.FieldByName(u"ESCALA_RELEVANTE"_s).AsString() == u"NAO"_s && IsVazio(aCDS, u"CNPJ_FABRICANTE"_s))
        throw EQuillon(u"Informe o CNPJ do FABRICANTE"_s);
    if (!IsGtinAceito(aCDS.FieldByName(u"GTIN"_s).AsString()))
        throw EQuillon(u"Informe o GTIN do Produto"_s);
    if (IsVazio(aCDS, u"DESCRICAO"_s))
        throw EQuillon(u"Informe a DESCRIÇÃO do Produto"_s);
    const QString ncm = aCDS.FieldByName(u"NCM"_s).AsString().trimmed();
    if (ncm.isEmpty())
        throw EQuillon(u"Informe o NCM do Produto"_s);
    // Only the length is checked, not the characters: "12" and "12345678" pass, while "1234" is
    // refused.
    if (ncm.length() != 2 && ncm.length() != 8)
        throw EQuillon(u"NCM deve conter 2 ou 8 dígitos"_s);
    const QString cest = aCDS.FieldByName(u"CEST"_s).AsString().trimmed();
    // CEST is optional, but when given it must have exactly 7 characters.
    if (!cest.isEmpty() && cest.length() != 7)
        throw EQuillon(u"CEST deve conter 7 dígitos"_s);
    // Null, or anything the edit could not read as a number, counts as 0: the item screen divides by it.
    const TField &quantidade = aCDS.FieldByName(u"QUANTIDADE_TRIBUTAVEL"_s);
    // Written as !(x > 0), so NaN is refused along with zero and negatives.
    if (quantidade.IsNull() || !(quantidade.AsFloat() > 0))
        throw EQuillon(u"Informe a QUANTIDADE TRIBUTÁVEL do Produto"_s);
    if (aCDS.FieldByName(u"ORIGEM"_s).IsNull())
        throw EQuillon(u"Informe a ORIGEM do Produto"_s);
    if (IsVazio(aCDS, u"CST"_s))
        throw EQuillon(u"Informe o CST/CSOSN do Produto"_s);
}

// The issuer is stamped only on insert. An edited row keeps its stored ID_EMPRESA whatever
// aIdEmpresa is.
void TServiceProduto::doGravar(TClientDataSet &aCDS, qint64 aIdEmpresa)
{
    doValidar(aCDS);
    if (aCDS.State() == dsInsert)
        aCDS.FieldByName(u"ID_EMPRESA"_s).setAsLargeInt(aIdEmpresa);
    TServiceCadastro::doGravar(TABELA, CHAVE, TServiceCadastro::rcProximoInteiro, aCDS);
}

// The source row is read into a local dataset first, so an unknown id raises before aDestino is
// touched.
void TServiceProduto::doDuplicar(qint64 aId, TClientDataSet &aDestino)
{
    TClientDataSet cdsMatriz;
    doConsultarPorId(aId, cdsMatriz);
    if (cdsMatriz.IsEmpty())
        throw EQuillon(u"Produto não encontrado !"_s);
    TServiceCadastro::doAcrescentaCopia(cdsMatriz, aDestino);
}

// Unlike doConsultar, this takes the issuer as a parameter and breaks description ties by key,
// which keeps the order the same between runs.
void TServiceProduto::doListar(TClientDataSet &aCDS, qint64 aIdEmpresa)
{
    TFactoryDataset::New()
        ->Connection(TFactoryConexao::ConexaoCompartilhada())
        ->Select(u"*"_s)
        ->From(u"TB_PRODUTO"_s)
        ->Where(u"ID_EMPRESA = :ID"_s)
        ->ParamInteger(u"ID"_s, aIdEmpresa)
        ->OrderAsc(u"DESCRICAO, ID_PRODUTO"_s)
        ->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, u"ID_PRODUTO"_s);
}
