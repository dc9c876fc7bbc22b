// produtos listar, importar-xml, criar.
#include "Ctl.Comandos.h"
#include "Ctl.Criacao.h"
#include "Ctl.ImportacaoXml.h"
#include "Ctl.Saida.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Service.Produto.h"

using namespace Qt::Literals::StringLiterals;

namespace {
int doListar(TCtlContexto &aContexto)
{
    // Extra arguments are rejected before the installation opens, so a usage error never reaches
    // the database.
    aContexto.doExigeSemArgumentos();
    aContexto.doAbreComEmissor();
    TClientDataSet produtos;
    // The list holds only the products of the issuer that doAbreComEmissor resolved into
    // dmDados->fIdEmpresaEmissora. When there are no rows, the message names that ID.
    TServiceProduto::doListar(produtos, dmDados->fIdEmpresaEmissora);
    TCtlSaida::doListar(aContexto, produtos,
        { { u"ID_PRODUTO"_s }, { u"CODIGO"_s }, { u"DESCRICAO"_s }, { u"UND"_s }, { u"VL_UNITARIO"_s }, { u"NCM"_s } },
        u"Nenhum produto cadastrado para o emissor %1."_s.arg(dmDados->fIdEmpresaEmissora));
    return 0;
}

int doCriar(TCtlContexto &aContexto)
{
    // The JSON file is read first, before the installation and the issuer are opened.
    const QJsonObject valores = TCtlCriacao::doLerJson(TCtlCriacao::doArquivo(aContexto));
    aContexto.doAbreComEmissor();
    // No product has this key: the query brings the table's columns and no row.
    TClientDataSet produto;
    TServiceProduto::doConsultarPorId(-1, produto);
    produto.Append();
    // The service's defaults are set on the appended row before the JSON values are applied, so a
    // key in the file takes the place of a default. ID_PRODUTO and ID_EMPRESA are excluded from
    // the file's keys.
    TServiceProduto::doNovoRegistro(produto);
    TCtlCriacao::doAplicar(valores, produto, { u"ID_PRODUTO"_s, u"ID_EMPRESA"_s });
    TServiceProduto::doGravar(produto, dmDados->fIdEmpresaEmissora);
    // The printed ID is read back from the row after doGravar has stored it.
    aContexto.Saida << "Produto " << produto.FieldByName(u"ID_PRODUTO"_s).AsLargeInt() << " gravado.\n";
    return 0;
}

// Each TCtlRegistro constant adds its command to the shared registry during static initialisation,
// before main runs. importar-xml takes its handler from TCtlImportacaoXml.
const TCtlRegistro listar({ u"produtos"_s, u"listar"_s, u"[--emissor ID|CNPJ] [--json]"_s,
    u"Lista os produtos do emissor (ID, código, descrição, unidade, valor unitário, NCM)."_s, doListar });
const TCtlRegistro importarXml({ u"produtos"_s, u"importar-xml"_s, u"[--emissor ID|CNPJ] ARQUIVO..."_s,
    u"Importa os itens das NF-e como produtos do emissor (lidos, inseridos, duplicados, erros)."_s,
    &TCtlImportacaoXml::doProdutos });
const TCtlRegistro criar({ u"produtos"_s, u"criar"_s, u"[--emissor ID|CNPJ] --json ARQUIVO"_s,
    u"Cadastra um produto do emissor a partir de um objeto JSON (chaves: colunas de TB_PRODUTO)."_s, doCriar });
} // namespace
