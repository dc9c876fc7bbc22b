#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// What the printed forms show, already taken out of the XML. The renderer only formats and places these
// values; it never goes back to the XML.

struct TDanfeEndereco
{
    QString logradouro;
    QString numero;
    QString complemento;
    QString bairro;
    QString municipio;
    QString uf;
    QString cep;
    QString fone;
};

struct TDanfeParte
{
    QString cnpjCpf; // digits only; 14 digits a CNPJ, 11 a CPF
    QString idEstrangeiro;
    QString nome;
    QString fantasia;
    TDanfeEndereco endereco;
    QString ie;
    QString iest;
    QString email;
};

struct TDanfeItem
{
    int numero = 0;
    QString codigo;
    QString descricao;
    QString infAdicional;
    QString ncm;
    QString cst; // origin digit followed by CST (3 digits) or CSOSN (4 digits)
    QString cfop;
    QString unidade;
    double quantidade = 0;
    double valorUnitario = 0;
    double valorTotal = 0;
    double valorDesconto = 0;
    double baseIcms = 0;
    double valorIcms = 0;
    double aliquotaIcms = 0;
    double valorIpi = 0;
    double aliquotaIpi = 0;
};

struct TDanfeDuplicata
{
    QString numero;
    QDate vencimento;
    double valor = 0;
};

struct TDanfePagamento
{
    QString forma; // tPag, two digits
    QString descricao; // xPag, for "outros"
    double valor = 0;
};

struct TDanfeVolume
{
    QString quantidade;
    QString especie;
    QString marca;
    QString numeracao;
    double pesoBruto = 0;
    double pesoLiquido = 0;
};

struct TDanfeTotais
{
    double baseIcms = 0;
    double valorIcms = 0;
    double baseIcmsSt = 0;
    double valorIcmsSt = 0;
    double valorImportacao = 0;
    double icmsUfRemetente = 0;
    double fcpUfDestino = 0;
    double icmsUfDestino = 0;
    double valorPis = 0;
    double valorCofins = 0;
    double valorProdutos = 0;
    double valorFrete = 0;
    double valorSeguro = 0;
    double valorDesconto = 0;
    double outrasDespesas = 0;
    double valorIpi = 0;
    double valorTributos = 0;
    double valorNota = 0;
};

// ISSQNtot: present only on an invoice that carries services under the municipal tax.
struct TDanfeIssqn
{
    bool presente = false;
    double valorServicos = 0; // vServ
    double baseCalculo = 0; // vBC
    double valorIssqn = 0; // vISS
};

struct TDanfeTransporte
{
    int modalidadeFrete = 9;
    TDanfeParte transportadora; // endereco.logradouro holds the whole address (xEnder)
    QString placa;
    QString placaUf;
    QString rntc;
    QList<TDanfeVolume> volumes;
};

struct TDanfeProtocolo
{
    QString numero;
    QDateTime recebimento;
    int cStat = 0;
    QString motivo;
};

struct TDanfeNota
{
    QString chave; // 44 digits
    QString naturezaOperacao;
    int modelo = 55;
    int serie = 0;
    qint64 numero = 0;
    QDateTime emissao;
    QDateTime saidaEntrada;
    int tipoOperacao = 1; // 0 entrada, 1 saida
    int ambiente = 2; // 1 producao, 2 homologacao
    int tipoEmissao = 1;
    QDateTime contingenciaEntrada; // dhCont: outside normal emission, when the issuer entered contingency
    QString contingenciaJustificativa; // xJust
    int crt = 3; // 1 and 4: Simples Nacional / MEI, CSOSN on the items
    TDanfeParte emitente;
    QString inscricaoMunicipal;
    TDanfeParte destinatario;
    QList<TDanfeItem> itens;
    TDanfeTotais totais;
    TDanfeIssqn issqn;
    TDanfeTransporte transporte;
    QString fatura;
    double faturaValorOriginal = 0;
    double faturaValorLiquido = 0;
    QList<TDanfeDuplicata> duplicatas;
    QList<TDanfePagamento> pagamentos;
    double troco = 0;
    QString infFisco;
    QString infComplementar;
    TDanfeProtocolo protocolo;

    bool IsAutorizada() const
    {
        return !protocolo.numero.isEmpty() && (protocolo.cStat == 100 || protocolo.cStat == 150);
    }
    bool IsSimplesNacional() const { return crt == 1 || crt == 2 || crt == 4; }
};

// Cancellation (110111) or correction letter (110110) with the answer of the tax authority.
struct TDanfeEvento
{
    QString id; // digits of the Id attribute: type, key, sequence
    QString orgao;
    int ambiente = 2;
    QString autorCnpjCpf;
    QString chave;
    QDateTime dataEvento;
    QString tipo; // "110111", "110110"
    int sequencia = 1;
    QString descricao;
    QString protocoloNFe; // cancellation: the protocol of the cancelled invoice
    QString justificativa;
    QString correcao;
    QString condicaoUso;
    // Registration
    int cStat = 0;
    QString motivo;
    QString protocolo;
    QDateTime registro;

    bool IsCancelamento() const { return tipo == QLatin1String("110111"); }
    bool IsCartaCorrecao() const { return tipo == QLatin1String("110110"); }
};

struct TDanfeInutilizacao
{
    QString id; // digits of the Id attribute
    int ambiente = 2;
    QString uf;
    int ano = 0;
    QString cnpj;
    int modelo = 55;
    int serie = 0;
    qint64 numeroInicial = 0;
    qint64 numeroFinal = 0;
    QString justificativa;
    int cStat = 0;
    QString motivo;
    QString protocolo;
    QDateTime recebimento;
};
