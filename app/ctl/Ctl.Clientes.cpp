// clientes listar, importar-xml, criar.
#include "Ctl.Comandos.h"
#include "Ctl.Criacao.h"
#include "Ctl.ImportacaoXml.h"
#include "Ctl.Saida.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Service.Cliente.h"

using namespace Qt::Literals::StringLiterals;

namespace {
int doListar(TCtlContexto &aContexto)
{
    // Wrong usage fails here, before the installation is opened.
    aContexto.doExigeSemArgumentos();
    aContexto.doAbreComEmissor();
    TClientDataSet clientes;
    // Only the customers of the working issuer chosen just above are listed.
    TServiceCliente::doListar(clientes, dmDados->fIdEmpresaEmissora);
    // CNPJ_CPF goes through TCtlSaida::doDocumento; the empty-list text names the issuer's key.
    TCtlSaida::doListar(aContexto, clientes,
        { { u"ID_PESSOA"_s }, { u"NOME"_s }, { u"CNPJ_CPF"_s, &TCtlSaida::doDocumento }, { u"MUNICIPIO"_s },
            { u"UF"_s }, { u"ATIVO"_s } },
        u"Nenhum cliente cadastrado para o emissor %1."_s.arg(dmDados->fIdEmpresaEmissora));
    return 0;
}

int doCriar(TCtlContexto &aContexto)
{
    // The JSON file is read and parsed before the installation is opened, so a bad file fails
    // without touching the database.
    const QJsonObject valores = TCtlCriacao::doLerJson(TCtlCriacao::doArquivo(aContexto));
    aContexto.doAbreComEmissor();
    // No customer has this key: the query brings the table's columns and no row.
    TClientDataSet cliente;
    TServiceCliente::doConsultarPorId(-1, cliente);
    // The new row gets the service's defaults first and the JSON values after, so any key in the
    // file overrides a default; the two key columns are refused because the save fills them.
    cliente.Append();
    TServiceCliente::doNovoRegistro(cliente);
    TCtlCriacao::doAplicar(valores, cliente, { u"ID_PESSOA"_s, u"ID_EMPRESA"_s });
    // Validation runs before the warning and the save.
    TServiceCliente::doValidar(cliente);
    // The screen warns and saves all the same.
    if (TServiceCliente::IsContribuinteSemInscricao(cliente))
        aContexto.Erro << "quillon-ctl: aviso: Cliente contribuinte de ICMS faltando Inscrição Estadual !\n";
    TServiceCliente::doGravar(cliente, dmDados->fIdEmpresaEmissora);
    // The key printed is the one the save filled in.
    aContexto.Saida << "Cliente " << cliente.FieldByName(u"ID_PESSOA"_s).AsLargeInt() << " gravado.\n";
    return 0;
}

const TCtlRegistro listar({ u"clientes"_s, u"listar"_s, u"[--emissor ID|CNPJ] [--json]"_s,
    u"Lista os clientes do emissor (ID, nome, CNPJ/CPF, município, UF, ativo)."_s, doListar });
const TCtlRegistro importarXml({ u"clientes"_s, u"importar-xml"_s, u"[--emissor ID|CNPJ] ARQUIVO..."_s,
    u"Importa os destinatários das NF-e como clientes do emissor (lidos, inseridos, duplicados, erros)."_s,
    &TCtlImportacaoXml::doClientes });
const TCtlRegistro criar({ u"clientes"_s, u"criar"_s, u"[--emissor ID|CNPJ] --json ARQUIVO"_s,
    u"Cadastra um cliente do emissor a partir de um objeto JSON (chaves: colunas de TB_PESSOA)."_s, doCriar });
} // namespace
