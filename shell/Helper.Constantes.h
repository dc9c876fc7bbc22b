#pragma once

#include <QList>
#include <QStringView>

// Names and defaults of every setting of String_Conexao.ini and VersaoServidor.ini. Code reads a
// setting with these names; the *Padrao helpers of THelperIni take the default from TConfiguracao.
namespace Ini {

// Files, relative to the installation folder.
inline constexpr QStringView ARQUIVO_CONEXAO = u"String_Conexao.ini";
inline constexpr QStringView ARQUIVO_VERSAO = u"VersaoServidor.ini";

// Sections.
inline constexpr QStringView CONEXAO = u"CONEXAO";
inline constexpr QStringView PARAMETROS = u"PARAMETROS";
inline constexpr QStringView SOFTWARE_HOUSE = u"SOFTWARE_HOUSE";
inline constexpr QStringView SISTEMA = u"SISTEMA";
inline constexpr QStringView RELATORIO_ERRO = u"RELATORIO_ERRO";
inline constexpr QStringView ATUALIZACAO = u"Atualizacao";

// CONEXAO
inline constexpr QStringView TIPO_BANCO = u"TIPO_BANCO";
inline constexpr QStringView TIPO_ENGINE = u"TIPO_ENGINE";
inline constexpr QStringView DATABASE = u"Database";
inline constexpr QStringView USER_NAME = u"User_name";
inline constexpr QStringView PASSWORD = u"Password";
inline constexpr QStringView PORTA = u"Porta";
inline constexpr QStringView SERVIDOR = u"Servidor";
inline constexpr QStringView DRIVER = u"Driver";

// PARAMETROS
inline constexpr QStringView GRAVAR_LOG_SQL = u"GRAVAR_LOG_SQL";
inline constexpr QStringView GRAVAR_LOG_CAMPOS = u"GRAVAR_LOG_CAMPOS";
inline constexpr QStringView EXIBE_DASHBOARD = u"EXIBE_DASHBOARD";
inline constexpr QStringView EXIGE_RESPONSAVEL_TECNICO = u"EXIGE_RESPONSAVEL_TECNICO";
inline constexpr QStringView MODO_SINCRONO = u"MODO_SINCRONO";
inline constexpr QStringView COMPUTADOR_SERVIDOR = u"COMPUTADOR_SERVIDOR";
inline constexpr QStringView CONSULTAR_SEGUNDO_WS_CEP = u"CONSULTAR_SEGUNDO_WS_CEP";
inline constexpr QStringView SMTP_HOST = u"SMTP_HOST";
inline constexpr QStringView SMTP_PORTA = u"SMTP_PORTA";
inline constexpr QStringView SMTP_USUARIO = u"SMTP_USUARIO";
inline constexpr QStringView SMTP_KEY = u"SMTP_KEY";
inline constexpr QStringView SMTP_TLS = u"SMTP_TLS";
inline constexpr QStringView SMTP_SSL = u"SMTP_SSL";
// The fixed sender address of the default relay's account (SMTP_HOST); other servers send as their user.
inline constexpr QStringView SMTP_REMETENTE_RELAY = u"SMTP_REMETENTE_RELAY";
// PEM file of certificate authorities trusted for the mail server besides the system's.
inline constexpr QStringView SMTP_CA_ADICIONAL = u"SMTP_CA_ADICIONAL";
// PEM file of certificate authorities trusted for the SEFAZ servers besides ICP-Brasil and the system's.
inline constexpr QStringView SEFAZ_CA_ADICIONAL = u"SEFAZ_CA_ADICIONAL";
// Key of the issuers' passwords kept in the database, shared by every workstation of that database.
inline constexpr QStringView CHAVE_BANCO = u"CHAVE_BANCO";
// Company look-ups (Service.Consultas.h says how each address is used).
inline constexpr QStringView URL_API_CONSULTA = u"URL_API_CONSULTA";
inline constexpr QStringView TEMPO_API_CONSULTA = u"TEMPO_API_CONSULTA"; // milliseconds
inline constexpr QStringView URL_CEP_VIACEP = u"URL_CEP_VIACEP";
inline constexpr QStringView URL_CEP_OPENCEP = u"URL_CEP_OPENCEP";
inline constexpr QStringView TEMPO_CEP = u"TEMPO_CEP"; // milliseconds, per service
inline constexpr QStringView URL_CNPJ_PUBLICO = u"URL_CNPJ_PUBLICO";
inline constexpr QStringView CAMPOS_CNPJ_PUBLICO = u"CAMPOS_CNPJ_PUBLICO";

// SOFTWARE_HOUSE (technical responsible of the NF-e)
inline constexpr QStringView CNPJ = u"CNPJ";
inline constexpr QStringView CONTATO = u"CONTATO";
inline constexpr QStringView EMAIL = u"EMAIL";
inline constexpr QStringView FONE = u"FONE";
inline constexpr QStringView ID_CSRT = u"ID_CSRT";
inline constexpr QStringView HASH_CRT = u"HASH_CRT";

// SISTEMA: the addresses the utilities talk to.
inline constexpr QStringView URL_TESTE_INTERNET = u"URL_TESTE_INTERNET";
inline constexpr QStringView TEMPO_TESTE_INTERNET = u"TEMPO_TESTE_INTERNET"; // milliseconds
inline constexpr QStringView URL_API = u"URL_API";
inline constexpr QStringView TEMPO_API = u"TEMPO_API"; // milliseconds

// RELATORIO_ERRO: the crash report.
inline constexpr QStringView ENVIAR = u"ENVIAR";
inline constexpr QStringView ASSUNTO = u"ASSUNTO";
inline constexpr QStringView EMAIL_SUPORTE = u"EMAIL_SUPORTE";
inline constexpr QStringView TITULO_BUGTRACKER = u"TITULO_BUGTRACKER";

// Atualizacao (VersaoServidor.ini, read only)
inline constexpr QStringView VERSAO = u"Versao";

enum class TTipoConfiguracao
{
    String,
    Integer,
    Boolean
};

struct TConfiguracao
{
    QStringView secao;
    QStringView campo;
    TTipoConfiguracao tipo;
    QStringView padrao; // integers and booleans as decimal text ("1" true, "0" false)
    bool segredo;
};

// Every setting of String_Conexao.ini with its default when absent.
inline const QList<TConfiguracao> &Configuracoes()
{
    using T = TTipoConfiguracao;
    static const QList<TConfiguracao> tabela = {
        { CONEXAO, TIPO_BANCO, T::Integer, u"0", false },
        { CONEXAO, TIPO_ENGINE, T::Integer, u"0", false },
        { CONEXAO, DATABASE, T::String, u"", false },
        { CONEXAO, USER_NAME, T::String, u"", false },
        { CONEXAO, PASSWORD, T::String, u"", true },
        { CONEXAO, PORTA, T::String, u"", false },
        { CONEXAO, SERVIDOR, T::String, u"", false },
        { CONEXAO, DRIVER, T::String, u"", false },
        { PARAMETROS, GRAVAR_LOG_SQL, T::Boolean, u"0", false },
        { PARAMETROS, GRAVAR_LOG_CAMPOS, T::Boolean, u"0", false },
        { PARAMETROS, EXIBE_DASHBOARD, T::Boolean, u"1", false },
        { PARAMETROS, EXIGE_RESPONSAVEL_TECNICO, T::Boolean, u"0", false },
        { PARAMETROS, MODO_SINCRONO, T::Boolean, u"0", false },
        { PARAMETROS, COMPUTADOR_SERVIDOR, T::Boolean, u"1", false },
        { PARAMETROS, CONSULTAR_SEGUNDO_WS_CEP, T::Boolean, u"1", false },
        { PARAMETROS, SMTP_HOST, T::String, u"smtp.quillon.com.br", false },
        { PARAMETROS, SMTP_PORTA, T::String, u"587", false },
        { PARAMETROS, SMTP_USUARIO, T::String, u"apikey", false },
        { PARAMETROS, SMTP_KEY, T::String, u"", true },
        { PARAMETROS, SMTP_TLS, T::String, u"T", false },
        { PARAMETROS, SMTP_SSL, T::String, u"F", false },
        { PARAMETROS, SMTP_REMETENTE_RELAY, T::String, u"naoresponda@quillon.com.br", false },
        { PARAMETROS, SMTP_CA_ADICIONAL, T::String, u"", false },
        { PARAMETROS, SEFAZ_CA_ADICIONAL, T::String, u"", false },
        { PARAMETROS, CHAVE_BANCO, T::String, u"", true },
        { PARAMETROS, URL_API_CONSULTA, T::String, u"", false },
        { PARAMETROS, TEMPO_API_CONSULTA, T::Integer, u"30000", false },
        { PARAMETROS, URL_CEP_VIACEP, T::String, u"https://viacep.com.br/ws/{cep}/json/", false },
        { PARAMETROS, URL_CEP_OPENCEP, T::String, u"https://opencep.com/v1/{cep}", false },
        { PARAMETROS, TEMPO_CEP, T::Integer, u"5000", false },
        { PARAMETROS, URL_CNPJ_PUBLICO, T::String, u"", false },
        { PARAMETROS, CAMPOS_CNPJ_PUBLICO, T::String,
            u"razao_social=razao_social;nome_fantasia=nome_fantasia;cnpj=cnpj;cep=cep;logradouro=logradouro;"
            u"numero=numero;bairro=bairro;cidade=municipio;uf=uf;cidade_ibge=codigo_municipio_ibge;"
            u"complemento=complemento",
            false },
        // Placeholder identity of the software house; the maker sets its own in the installed file.
        { SOFTWARE_HOUSE, CNPJ, T::String, u"11222333000181", false },
        { SOFTWARE_HOUSE, CONTATO, T::String, u"Suporte Quillon", false },
        { SOFTWARE_HOUSE, EMAIL, T::String, u"suporte@quillon.com.br", false },
        { SOFTWARE_HOUSE, FONE, T::String, u"1130000000", false },
        { SOFTWARE_HOUSE, ID_CSRT, T::Integer, u"0", false },
        { SOFTWARE_HOUSE, HASH_CRT, T::String, u"", true },
        { SISTEMA, URL_TESTE_INTERNET, T::String, u"https://www.nfe.fazenda.gov.br", false },
        { SISTEMA, TEMPO_TESTE_INTERNET, T::Integer, u"3000", false },
        { SISTEMA, URL_API, T::String, u"https://api.quillon.com.br/system/v1", false },
        { SISTEMA, TEMPO_API, T::Integer, u"15000", false },
        { RELATORIO_ERRO, ENVIAR, T::Boolean, u"0", false },
        { RELATORIO_ERRO, ASSUNTO, T::String, u"ERRO QUILLON CLIENTE: ", false },
        { RELATORIO_ERRO, EMAIL_SUPORTE, T::String, u"suporte@quillon.com.br", false },
        { RELATORIO_ERRO, TITULO_BUGTRACKER, T::String, u"SISTEMA QUILLON", false },
    };
    return tabela;
}

} // namespace Ini

// Log files and folders shared by the writers.
namespace Log {
inline constexpr QStringView PASTA = u"Log";
inline constexpr QStringView PASTA_SQL = u"SQL";
inline constexpr QStringView PASTA_SEFAZ = u"rotinas-sefaz";
inline constexpr QStringView ARQUIVO_CAMPOS = u"logSQL.txt";
inline constexpr int DIAS_SQL = 10;
inline constexpr int DIAS_SEFAZ = 30;
inline constexpr QStringView MASCARA = u"********";
} // namespace Log
