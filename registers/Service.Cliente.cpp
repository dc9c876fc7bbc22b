/*
 * Works on the customer rows of TB_PESSOA through the dataset builder on the shared connection:
 * issuer-filtered searches, lookup by key, the duplicate-document check, defaults, validation,
 * save, delete and duplication. The searches scope rows by the issuer held in dmDados, or by 0
 * when it is absent. doGravar and doListar take the issuer from the caller instead. Reads that
 * fill a dataset for editing mark ID_PESSOA as the key, so TServiceCadastro::doGravar can build
 * the UPDATE from it.
 */
#include "Service.Cliente.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString TABELA = u"TB_PESSOA"_s;
const QString CHAVE = u"ID_PESSOA"_s;

iDatasetPtr doNovo()
{
    // Each query asks the factory for a new builder, so no clause or parameter carries over
    // between calls.
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

qint64 doEmissorTrabalho()
{
    // Without the data module the issuer is 0, so the searches only see rows stored with
    // ID_EMPRESA 0.
    return dmDados ? dmDados->fIdEmpresaEmissora : 0;
}

bool IsVazio(TClientDataSet &aCDS, const QString &aCampo)
{
    return aCDS.FieldByName(aCampo).AsString().trimmed().isEmpty();
}
} // namespace

void TServiceCliente::doConsultarClientes(const QString &aTermo, TClientDataSet &aCDS)
{
    QString condicao = u"ID_EMPRESA = :ID "_s;
    const QString termo = TServiceCadastro::TermoLimpo(aTermo);
    // The document column is compared with only the first 14 characters of the term, the length of
    // a bare CNPJ; name and e-mail use the whole term.
    if (!termo.isEmpty())
        condicao += u"AND (NOME LIKE "_s + TServiceCadastro::TermoLike(termo) + u" OR CNPJ_CPF LIKE "_s
            + TServiceCadastro::TermoLike(termo, 14) + u" OR EMAIL LIKE "_s + TServiceCadastro::TermoLike(termo) + u')';
    doNovo()
        ->Select(u"*"_s)
        ->From(TABELA)
        ->Where(condicao)
        ->ParamInteger(u"ID"_s, doEmissorTrabalho())
        ->OrderAsc(u"NOME"_s)
        ->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, CHAVE);
}

void TServiceCliente::doPesquisaAutoComplete(const QString &aTermo, TClientDataSet &aCDS)
{
    QString condicao = u"ATIVO = :STATUS AND ID_EMPRESA = :ID "_s;
    const QString termo = TServiceCadastro::TermoLimpo(aTermo);
    if (!termo.isEmpty())
        condicao += u"AND (NOME LIKE "_s + TServiceCadastro::TermoLike(termo) + u" OR CNPJ_CPF LIKE "_s
            + TServiceCadastro::TermoLike(termo, 14) + u')';
    // This is a read-only picking list: only the listed columns, at most 20 rows, and no key mark.
    doNovo()
        ->Select(u"DISTINCT ID_PESSOA, NOME, UF, CNPJ_CPF, CONSUMIDOR_FINAL, CONTRIBUINTE"_s)
        ->From(TABELA)
        ->Where(condicao)
        ->ParamString(u"STATUS"_s, u"S"_s)
        ->ParamInteger(u"ID"_s, doEmissorTrabalho())
        ->OrderAsc(u"NOME"_s)
        ->Limit(20)
        ->OpenSQL(&aCDS);
}

void TServiceCliente::doConsultarPorId(qint64 aId, TClientDataSet &aCDS)
{
    doNovo()->Select(u"*"_s)->From(TABELA)->Where(u"ID_PESSOA= :ID"_s)->ParamInteger(u"ID"_s, aId)->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, CHAVE);
}

bool TServiceCliente::IsDocumentoJaExiste(const QString &aDocumento)
{
    qint64 emissor = 0;
    // The issuer comes from the issuer list's current row, not from fIdEmpresaEmissora. When the
    // list is inactive or empty, the count runs for issuer 0.
    if (dmDados && dmDados->cdsEmissores->Active() && !dmDados->cdsEmissores->IsEmpty())
        emissor = dmDados->cdsEmissores->FieldByName(u"ID_EMPRESA"_s).AsLargeInt();
    return doNovo()
               ->Select(u"COUNT(*)"_s)
               ->From(TABELA)
               ->Where(u"ID_EMPRESA = :ID AND CNPJ_CPF = :CNPJ"_s)
               ->ParamInteger(u"ID"_s, emissor)
               ->ParamString(u"CNPJ"_s, aDocumento)
               ->ToResultInteger()
        > 0;
}

void TServiceCliente::doExcluir(qint64 aId)
{
    TServiceCadastro::doExcluir(TABELA, CHAVE, u"ID"_s, QVariant(aId));
}

void TServiceCliente::doNovoRegistro(TClientDataSet &aCDS)
{
    aCDS.FieldByName(u"ATIVO"_s).setAsString(u"S"_s);
    aCDS.FieldByName(u"CLIENTE"_s).setAsString(u"S"_s);
    aCDS.FieldByName(u"FORNECEDOR"_s).setAsString(u"N"_s);
    aCDS.FieldByName(u"TIPO_PESSOA"_s).setAsString(u"J"_s);
    aCDS.FieldByName(u"CONTRIBUINTE"_s).setAsString(u"N"_s);
    aCDS.FieldByName(u"CONSUMIDOR_FINAL"_s).setAsInteger(0);
}

void TServiceCliente::doValidar(TClientDataSet &aCDS)
{
    if (IsVazio(aCDS, u"NOME"_s))
        throw EQuillon(u"Informe a RAZÃO SOCIAL !"_s);
    if (IsVazio(aCDS, u"CNPJ_CPF"_s))
        throw EQuillon(u"Informe a CNPJ/CPF !"_s);
    // The check fails below 8 characters after trimming, so any text of 8 or more characters
    // passes here.
    if (aCDS.FieldByName(u"CEP"_s).AsString().trimmed().length() < 8)
        throw EQuillon(u"Informe o CEP !"_s);
    if (IsVazio(aCDS, u"ENDERECO"_s))
        throw EQuillon(u"Informe a RUA !"_s);
    if (IsVazio(aCDS, u"NUMERO"_s))
        throw EQuillon(u"Informe o NÚMERO !"_s);
    if (IsVazio(aCDS, u"CIDADE"_s))
        throw EQuillon(u"Informe o CÓDIGO IBGE !"_s);
    if (IsVazio(aCDS, u"MUNICIPIO"_s))
        throw EQuillon(u"Informe o CIDADE !"_s);
    if (IsVazio(aCDS, u"BAIRRO"_s))
        throw EQuillon(u"Informe o BAIRRO !"_s);
}

bool TServiceCliente::IsContribuinteSemInscricao(TClientDataSet &aCDS)
{
    // Only an exact 'S' counts as a contributor; an empty or any other value does not.
    return aCDS.FieldByName(u"CONTRIBUINTE"_s).AsString() == u"S"_s && IsVazio(aCDS, u"IE_RG"_s);
}

void TServiceCliente::doGravar(TClientDataSet &aCDS, qint64 aIdEmpresa)
{
    doValidar(aCDS);
    // Only a new row gets the issuer; an edited row keeps the ID_EMPRESA it was read with.
    if (aCDS.State() == dsInsert)
        aCDS.FieldByName(u"ID_EMPRESA"_s).setAsLargeInt(aIdEmpresa);
    TServiceCadastro::doGravar(TABELA, CHAVE, TServiceCadastro::rcProximoInteiro, aCDS);
}

void TServiceCliente::doDuplicar(qint64 aId, TClientDataSet &aDestino)
{
    // A local dataset receives the source row, so the read does not disturb aDestino's rows or
    // position.
    TClientDataSet cdsMatriz;
    doConsultarPorId(aId, cdsMatriz);
    // An unknown id raises here, before aDestino is touched; the lookup by id is not scoped by
    // issuer.
    if (cdsMatriz.IsEmpty())
        throw EQuillon(u"Cliente não encontrado !"_s);
    TServiceCadastro::doAcrescentaCopia(cdsMatriz, aDestino);
}

void TServiceCliente::doListar(TClientDataSet &aCDS, qint64 aIdEmpresa)
{
    // ID_PESSOA breaks ties between equal names, so rows with the same name always come in the
    // same order.
    TFactoryDataset::New()
        ->Connection(TFactoryConexao::ConexaoCompartilhada())
        ->Select(u"*"_s)
        ->From(u"TB_PESSOA"_s)
        ->Where(u"ID_EMPRESA = :ID"_s)
        ->ParamInteger(u"ID"_s, aIdEmpresa)
        ->OrderAsc(u"NOME, ID_PESSOA"_s)
        ->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, u"ID_PESSOA"_s);
}
