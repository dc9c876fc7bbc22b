#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

class QThread;

// A stand-in on 127.0.0.1 (plain HTTP) for the web services of the company look-ups: the two public CEP
// services (ViaCEP's and OpenCEP's answer shapes), the maker's API (company by CNPJ, mail settings with
// Base64 fields) and a public CNPJ service in two shapes (flat, and nested as some services answer).
// Each service behaves as scripted until told otherwise. Runs on its own thread, so a client that
// blocks the caller's thread still gets its answers.
//
// Paths, from Url():
//   /viacep/ws/{cep}/json/         ViaCEP: 200 with the address, or 200 {"erro": true} when unknown
//   /opencep/v1/{cep}              OpenCEP: 200 with the address, or 404 when unknown
//   /api/cnpj/find/{cnpj}/{c}/{a}  maker's API: {"status": "ok", "result": {...}}, 404 when unknown
//   /api/config/smtp               maker's API: {"result": {servidor_smtp, usuario_smtp, senha_smtp in Base64,
//                                  porta_smtp, autenticacao_smtp}}
//   /publico/cnpj/{cnpj}           public CNPJ, flat: razao_social, municipio, codigo_municipio_ibge, ...
//   /aninhado/cnpj/{cnpj}          public CNPJ, nested: estabelecimento.{..., cidade.{nome, ibge_id},
//                                  estado.sigla, inscricoes_estaduais[0].inscricao_estadual}
class TFakeConsultas
{
public:
    enum class TServico
    {
        ViaCep,
        OpenCep,
        ApiCnpj,
        ApiSmtp,
        CnpjPublico, // both public shapes
    };

    enum class TComportamento
    {
        Normal, // answers from the registered data; an unknown key is "not found" in the service's way
        NaoEncontrado, // "not found" in the service's way, whatever was asked
        Http404, // 404 with a plain-text body
        Http500, // 500 with a plain-text body
        SemResposta, // reads the request and never answers
        Malformado, // 200 with a body that is not JSON
        Enorme, // 200 with a body of 2 MB
    };

    // An address in ViaCEP's field names (logradouro, complemento, bairro, localidade, uf, ibge).
    struct TCep
    {
        QJsonObject campos;
        bool viaCep = true; // which services know it
        bool openCep = true;
    };

    struct TSmtp
    {
        QString servidor;
        QString usuario;
        QString senha;
        QString porta;
        QString autenticacao;
        bool senhaBase64 = true; // false: the password goes out as it is (a broken answer)
    };

    TFakeConsultas();
    ~TFakeConsultas();
    TFakeConsultas(const TFakeConsultas &) = delete;
    TFakeConsultas &operator=(const TFakeConsultas &) = delete;

    // Listens on 127.0.0.1 (0: any free port); raises EQuillon when it cannot.
    void doIniciar(quint16 aPorta = 0);
    void doParar();
    quint16 Porta() const;
    // The address to put in the settings: a template with {cep} / {cnpj} for the CEP and public CNPJ
    // services (aAninhado picks the nested shape), the base address for the maker's API.
    QString Url(TServico aServico, bool aAninhado = false) const;

    void doComportamento(TServico aServico, TComportamento aComportamento);
    void doCadastrarCep(const QString &aCep, const TCep &aDados); // aCep: 8 digits
    // A company in the maker's field names (razao_social, nome_fantasia, cnpj, ie, regime, cep,
    // logradouro, numero, bairro, cidade, uf, cidade_ibge, complemento); the public shapes are made from it.
    void doCadastrarEmpresa(const QString &aCnpj, const QJsonObject &aDados);
    void doDefinirSmtp(const TSmtp &aSmtp);
    // A couple of addresses, a company and mail settings, for trying the program by hand.
    void doCarregarExemplos();

    // Paths of the HTTP requests received (a connection that sends no request is not one).
    QList<QString> Requisicoes() const;
    void doLimparHistorico();

    static bool doServicoPorNome(const QString &aNome, TServico &aServico);
    static bool doComportamentoPorNome(const QString &aNome, TComportamento &aComportamento);

    class TServidor;
    friend class TServidor;

private:
    struct TEstado;
    std::shared_ptr<TEstado> m_estado;
    std::unique_ptr<QThread> m_thread;
    TServidor *m_servidor = nullptr; // lives on m_thread
};
