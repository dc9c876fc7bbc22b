/*
 * Works out which first-use steps are done by counting rows in the issuer, customer and product
 * tables. It also tells whether any invoice was authorised and supplies each step's title and
 * explanation. Every count goes through the shared connection, and one helper builds each query
 * from its optional filter parts.
 */
#include "Service.PrimeirosPassos.h"

#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Nfe.Status.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// COUNT(*) of a table, restricted to one issuer when aIdEmpresa > 0; aCondicao may add a filter.
bool doExiste(const QString &aTabela, qint64 aIdEmpresa, const QString &aCondicao = QString())
{
    // Conditions are collected first, so WHERE is added only when there is one, joined with AND. A
    // condition plus issuer 5 gives "condition AND ID_EMPRESA = :ID".
    QStringList condicoes;
    if (!aCondicao.isEmpty())
        condicoes << aCondicao;
    if (aIdEmpresa > 0)
        condicoes << u"ID_EMPRESA = :ID"_s;
    auto consulta = TFactoryDataset::New()
                        ->Connection(TFactoryConexao::ConexaoCompartilhada())
                        ->Select(u"COUNT(*)"_s)
                        ->From(aTabela);
    if (!condicoes.isEmpty())
        consulta->Where(condicoes.join(u" AND "_s));
    // Binds the parameter only when its placeholder was added; both depend on the same aIdEmpresa
    // > 0 test.
    if (aIdEmpresa > 0)
        consulta->ParamInteger(u"ID"_s, aIdEmpresa);
    return consulta->ToResultInteger() > 0;
}
} // namespace

QList<TServicePrimeirosPassos::TSituacao> TServicePrimeirosPassos::doLerSituacao(qint64 aIdEmpresa)
{
    // Passing 0 skips the issuer filter, so any issuer row at all marks this step done.
    const bool emissor = doExiste(u"TB_EMPRESA"_s, 0);
    // The serial number is what both certificate kinds leave behind (an A1 file's or a token's).
    const bool certificado = emissor
        && doExiste(u"TB_EMPRESA"_s, aIdEmpresa, u"CERTIFICADO_NUMERO IS NOT NULL AND CERTIFICADO_NUMERO <> ''"_s);
    // Certificate, customer and product all require emissor, so with no issuer registered they
    // read false. EmissorTrabalho depends only on the id.
    return {
        { TPasso::Emissor, emissor },
        { TPasso::Certificado, certificado },
        { TPasso::EmissorTrabalho, aIdEmpresa > 0 },
        { TPasso::Cliente, emissor && doExiste(u"TB_PESSOA"_s, aIdEmpresa) },
        { TPasso::Produto, emissor && doExiste(u"TB_PRODUTO"_s, aIdEmpresa) },
    };
}

bool TServicePrimeirosPassos::IsPossuiNotaAutorizada()
{
    // Counts across all issuers, so an authorised invoice of any issuer makes this true.
    return int(TFactoryDataset::New()
                   ->Connection(TFactoryConexao::ConexaoCompartilhada())
                   ->Select(u"COUNT(*)"_s)
                   ->From(u"TB_NFE"_s)
                   ->Where(u"SITUACAO = :SITUACAO"_s)
                   ->ParamString(u"SITUACAO"_s, THelperStatusNfe::doLetra(TStatusNfe::tnfAutorizada))
                   ->ToResultInteger())
        > 0;
}

QString TServicePrimeirosPassos::Titulo(TPasso aPasso)
{
    switch (aPasso) {
    case TPasso::Emissor:
        return u"Cadastre a sua empresa como emissor"_s;
    case TPasso::Certificado:
        return u"Carregue e teste o certificado digital"_s;
    case TPasso::EmissorTrabalho:
        return u"Escolha o emissor de trabalho"_s;
    case TPasso::Cliente:
        return u"Cadastre um cliente"_s;
    case TPasso::Produto:
        return u"Cadastre um produto"_s;
    }
    // A value not handled by the switch gives an empty title.
    return QString();
}

QString TServicePrimeirosPassos::Explicacao(TPasso aPasso)
{
    switch (aPasso) {
    case TPasso::Emissor:
        return u"Razão social, CNPJ, endereço e regime. O ambiente já vem em Homologação (notas de teste, sem "
               "valor fiscal)."_s;
    case TPasso::Certificado:
        return u"Na aba \"Configurações NF-e\" do emissor: \"Carregar Certificado\", a senha e \"TESTAR "
               "CERTIFICADO\"."_s;
    case TPasso::EmissorTrabalho:
        return u"Selecione a empresa na lista \"Empresa Emissora\", no alto da janela. Clientes, produtos e "
               "notas são de cada emissor."_s;
    case TPasso::Cliente:
        return u"Quem vai receber a nota. Também é possível importar clientes de arquivos XML de NF-e."_s;
    case TPasso::Produto:
        return u"Com NCM, CFOP e a tributação. Também é possível importar produtos de arquivos XML de NF-e "
               "dos seus fornecedores."_s;
    }
    // A value not handled by the switch gives an empty explanation.
    return QString();
}
