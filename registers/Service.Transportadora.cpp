/*
 * Register service for the carriers in TB_TRANSPORTADORA, with no issuer filter. The search joins
 * each carrier's municipality by IBGE code. Saving validates the mandatory fields before the
 * shared helper writes the row with the next integer key.
 */
#include "Service.Transportadora.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// A document number is at most a CNPJ long.
constexpr int TAMANHO_DOCUMENTO = 14;
} // namespace

void TServiceTransportadora::doConsultar(const QString &aTermo, TClientDataSet &aCDS)
{
    // The builder is kept in ds so the where clause is added only when there is a term; with no
    // term, every carrier is returned.
    auto ds = TFactoryDataset::New()
                  ->Connection(TFactoryConexao::ConexaoCompartilhada())
                  ->Select(u"T.*, C.DESCRICAO, C.ID_UF"_s)
                  ->From(u"TB_TRANSPORTADORA T"_s)
                  ->LeftJoin(u"TB_CIDADE C"_s, u"C.COD_IBGE"_s, u"T.CIDADE"_s);
    const QString termo = TServiceCadastro::TermoLimpo(aTermo);
    if (!termo.isEmpty())
        ds->Where(u"(T.CNPJ_CPF LIKE "_s + TServiceCadastro::TermoLike(termo, TAMANHO_DOCUMENTO)
            + u" OR T.RAZAO_SOCIAL LIKE "_s + TServiceCadastro::TermoLike(termo) + u')');
    ds->OrderAsc(u"T.RAZAO_SOCIAL"_s)->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, u"ID_TRANSPORTADORA"_s);
    // The municipality's name and state come from the join: shown and set by the screen, never
    // written to the carrier.
    for (const QString &campo : { u"DESCRICAO"_s, u"ID_UF"_s }) {
        if (TField *f = aCDS.FindField(campo)) {
            // Empty provider flags keep these joined columns out of the written row, and clearing
            // read-only lets the screen assign them.
            f->setProviderFlags(TProviderFlags());
            f->setReadOnly(false);
        }
    }
}

void TServiceTransportadora::doExcluir(qint64 aId)
{
    TServiceCadastro::doExcluir(u"TB_TRANSPORTADORA"_s, u"ID_TRANSPORTADORA"_s, u"ID"_s, QVariant(aId));
}

void TServiceTransportadora::doValidar(TClientDataSet &aCDS)
{
    const auto vazio
        = [&aCDS](const QString &aCampo) { return aCDS.FieldByName(aCampo).AsString().trimmed().isEmpty(); };
    if (vazio(u"RAZAO_SOCIAL"_s))
        throw EQuillon(u"Informe a RAZÃO SOCIAL !"_s);
    if (vazio(u"CNPJ_CPF"_s))
        throw EQuillon(u"Informe a CNPJ/CPF !"_s);
    // CEP needs at least 8 characters after trimming: "1234" is refused, and a masked "12345-678"
    // passes.
    if (aCDS.FieldByName(u"CEP"_s).AsString().trimmed().length() < 8)
        throw EQuillon(u"Informe o CEP !"_s);
    if (vazio(u"ENDERECO"_s))
        throw EQuillon(u"Informe a RUA !"_s);
    if (vazio(u"BAIRRO"_s))
        throw EQuillon(u"Informe o BAIRRO !"_s);
}

void TServiceTransportadora::doGravar(TClientDataSet &aCDS)
{
    doValidar(aCDS);
    TServiceCadastro::doGravar(
        u"TB_TRANSPORTADORA"_s, u"ID_TRANSPORTADORA"_s, TServiceCadastro::rcProximoInteiro, aCDS);
}

// A plain table read without the municipality join, with name ties ordered by key.
void TServiceTransportadora::doListar(TClientDataSet &aCDS)
{
    TFactoryDataset::New()
        ->Connection(TFactoryConexao::ConexaoCompartilhada())
        ->Select(u"*"_s)
        ->From(u"TB_TRANSPORTADORA"_s)
        ->OrderAsc(u"RAZAO_SOCIAL, ID_TRANSPORTADORA"_s)
        ->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, u"ID_TRANSPORTADORA"_s);
}
