#pragma once

#include "Beans.Empresa.h"
#include "Beans.Endereco.h"
#include "Beans.Smtp.h"

#include <QString>

#include <memory>

// Look-ups on the web that fill register screens: a company by CNPJ, the recommended mail settings and
// an address by CEP. Each call is synchronous: it runs a local event loop until the answer comes or its
// time-out passes, so it works on the UI thread and in a command-line program alike (a
// QCoreApplication must exist). Failures are EQuillon; nothing is written anywhere.
//
// Settings (section PARAMETROS of String_Conexao.ini):
//   URL_API_CONSULTA     base address of the maker's API, e.g. "https://api.example/v1". The CNPJ look-up
//                        asks base + "/cnpj/find/{cnpj}/{completa}/0" and the mail look-up base +
//                        "/config/smtp"; both read the object under "result". Empty: not configured.
//   TEMPO_API_CONSULTA   time-out of those requests in ms (30000).
//   URL_CNPJ_PUBLICO     address of a public CNPJ service with "{cnpj}" where the number goes, asked only
//                        when URL_API_CONSULTA is empty. Empty (the default): off.
//   CAMPOS_CNPJ_PUBLICO  where that service puts each field: pairs "field=path" separated by ";". The
//                        fields are the maker's names (razao_social, nome_fantasia, cnpj, ie, regime, cep,
//                        logradouro, numero, bairro, cidade, uf, cidade_ibge, complemento); a path is
//                        keys and array indexes joined by "." from the root of the answer
//                        ("estabelecimento.cidade.ibge_id", "inscricoes.0.numero"). A field left out stays
//                        empty. The default fits a flat answer with "municipio" and
//                        "codigo_municipio_ibge".
//   URL_CEP_VIACEP       first CEP service, ViaCEP's answer shape, "{cep}" where the 8 digits go.
//   URL_CEP_OPENCEP      second CEP service, OpenCEP's answer shape (404 for an unknown CEP).
//   CONSULTAR_SEGUNDO_WS_CEP  ask the second service when the first does not find the CEP (on).
//   TEMPO_CEP            time-out of each CEP service in ms (5000).
// The Internet check before the CNPJ and mail look-ups is THelperSystem::IsPossuiInternet (section
// SISTEMA). TLS certificates are verified against the system's store.
class TServiceConsultas
{
public:
    // Every failure of the two look-ups below comes with this prefix.
    static inline const QString PREFIXO_ERRO = QStringLiteral("[ERRO AO CONSULTAR:] ");

    // Company data by CNPJ, numeric or alphanumeric (fourteen characters once the punctuation is
    // dropped; letters are sent upper-case). aAtualizado asks the maker's API for a fresh copy.
    static std::unique_ptr<TConfigEmpresa> doRequestCNPJ(const QString &aCnpj, bool aAtualizado = false);
    // The recommended mail settings; server, user and password arrive Base64-encoded and are decoded.
    static std::unique_ptr<TConfigSmtp> doRequestSmtp();
    // Address by CEP: the first service, then (when the setting allows) the second. An empty CEP gives
    // EnderecoOK false and no request. Raises the services' own error texts when neither found it and
    // one failed, else "CEP "<acep>" não encontrado !".
    static TEndereco DoConsultaCEP(const QString &acep);
};
