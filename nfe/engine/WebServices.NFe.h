#pragma once

#include "Certificado.Digital.h"
#include "NFe.NotasFiscais.h"
#include "Soap.Transporte.h"
#include "WebServices.Servicos.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// What the engine is doing, announced through OnStatusChange (the values the status window knows).
enum class TStatusWS : int
{
    stIdle = 0,
    stNFeStatusServico = 1,
    stNFeRecepcao = 2,
    stNFeRetRecepcao = 3,
    stNFeConsulta = 4,
    stNFeCancelamento = 5,
    stNFeInutilizacao = 6,
    stNFeRecibo = 7,
    stNFeCadastro = 8,
    stNFeEmail = 9,
    stNFeCCe = 10,
    stNFeEvento = 11,
};

enum class TAmbienteWS
{
    taProducao,
    taHomologacao
};

// The web-service group of the engine configuration and the folders it writes to.
struct TConfiguracoesWebServices
{
    QString UF = QStringLiteral("SP");
    TAmbienteWS Ambiente = TAmbienteWS::taHomologacao;
    TFormaEmissao FormaEmissao = TFormaEmissao::teNormal;
    int TimeOut = 5000; // ms for one HTTP exchange
    int AguardarConsultaRet = 0; // ms before the first receipt query
    int Tentativas = 5; // receipt queries repeated while the batch is in processing
    int IntervaloTentativas = 1000; // ms between them; never less than 1000
    TSSLType SSLType = TSSLType::LT_all;
    bool VerificarValidade = true; // an expired certificate stops every call
    bool ValidarDigest = true;
    // Documents that already carry their signature (a stored one sent again) go exactly as they are,
    // not generated and signed anew: the same key, cNF and dhEmi SEFAZ may already hold.
    bool ReenviarAssinado = false;

    // Authorities trusted for the servers besides the system store (PEM files or certificates).
    QList<QSslCertificate> Autoridades;
    bool UsarRepositorioSistema = true;
    // A service table file laid over the compiled one (besides FiscalNFeServicos.ini of the installation).
    QString ArquivoServicos;

    bool Salvar = true; // requests and answers into PathSalvar
    QString PathSalvar; // DOCUMENTOS/TMP/ when empty
    bool SalvarArquivos = true; // nfeProc, ProcInutNFe
    bool SalvarEvento = true; // procEventoNFe
    QString PathInu; // roots of the saved files; DOCUMENTOS/ARQUIVOS/ when empty
    QString PathEvento;
    QString PathSchemas; // Schemas/NFe/ of the installation when empty

    // How the engine waits between receipt queries; tests replace it.
    std::function<void(int aMs)> Aguardar;
};

// Answer of the status service.
struct TRetStatusServico
{
    int tpAmb = 0;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    int tMed = 0;
    QDateTime dhRetorno;
    QString xObs;
    QString RetornoWS; // the answer message as received
};

// Answer of the authorisation service (asynchronous: the receipt; synchronous: the protocol answer).
struct TRetRecepcao
{
    int tpAmb = 0;
    QString verAplic;
    int cStat = 0; // the protocol's when one came, otherwise the answer's
    QString xMotivo;
    int cStatLote = 0; // the answer's own cStat
    int cUF = 0;
    QDateTime dhRecbto;
    QString nRec;
    int tMed = 0;
    bool Sincrono = false;
    QString RetornoWS;
};

// Answer of the receipt query.
struct TRetRetorno
{
    int tpAmb = 0;
    QString verAplic;
    QString nRec;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QString cMsg;
    QString xMsg;
    int Consultas = 0; // receipt queries made
    QList<TProcNFe> Protocolos;
    QString RetornoWS;
};

// One event returned by the protocol query or by the event service.
struct TRetEventoNFe
{
    int tpEvento = 0;
    int nSeqEvento = 0;
    int cStat = 0;
    QString xMotivo;
    QString xEvento;
    QString chNFe;
    QString nProt;
    QDateTime dhRegEvento;
    QString XML; // procEventoNFe (event service) or the event elements as received (protocol query)
};

// Protocol query by key.
struct TConsultaNFe
{
    QString NFeChave; // set before Executar
    int tpAmb = 0;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QString Protocolo;
    QDateTime dhRecbto;
    TProcNFe protNFe;
    QList<TRetEventoNFe> Eventos;
    QString RetornoWS;
};

// Number disablement.
struct TInutilizacaoNFe
{
    QString ID; // "ID" + digits
    int cStat = 0;
    QString xMotivo;
    QString Protocolo;
    QDateTime dhRecbto;
    QString XML_ProcInutNFe;
    QString NomeArquivo;
    QString RetornoWS;
};

// One event of the batch to send (cancellation or correction letter) and, after the call, its result.
struct TEventoNFe
{
    static constexpr int teCancelamento = 110111;
    static constexpr int teCCe = 110110;

    int tpEvento = teCancelamento;
    QString chNFe;
    QString CNPJ; // from the loaded NF-e when empty
    int cOrgao = 0; // from the key when 0
    int nSeqEvento = 1;
    QDateTime dhEvento; // now when invalid
    // cancellation
    QString nProt; // queried when empty
    QString xJust;
    // correction letter
    QString xCorrecao;

    QString Id; // filled when sent
    QString XMLAssinado; // the evento element as sent
    TRetEventoNFe RetInfEvento;
    QString NomeArquivo;
};

// Answer of the event service.
struct TRetEnvEvento
{
    qint64 idLote = 0;
    int tpAmb = 0;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QList<TRetEventoNFe> retEvento;
    QString RetornoWS;
};

// The SEFAZ half of the NF-e engine: the six services over SOAP 1.2 with the issuer's certificate.
// Each call runs on the caller's thread, announces its status and logs every step; failures raise
// EQuillon (logged first as "ERRO: ").
class TWebServicesNFe
{
public:
    using TAssinador = std::function<QString(const QString &aXML, const QString &aElemento)>;

    TWebServicesNFe();
    ~TWebServicesNFe();
    TWebServicesNFe(const TWebServicesNFe &) = delete;
    TWebServicesNFe &operator=(const TWebServicesNFe &) = delete;

    TConfiguracoesWebServices Configuracoes;
    TConfigCertificado Certificados;
    TNotasFiscais NotasFiscais;
    QList<TEventoNFe> Eventos; // the event batch for EnviarEvento

    // Signs the element aElemento ("infNFe", "infInut", "infEvento") of aXML with the configured
    // certificate. Replaceable (tests).
    TAssinador Assinador;

    std::function<void(TStatusWS aStatus)> OnStatusChange;
    std::function<void(const QString &aLinha)> OnGerarLog;
    TStatusWS Status() const { return m_status; }

    // Results of the last call of each service.
    TRetStatusServico StatusServico;
    TRetRecepcao Recepcao;
    TRetRetorno Retorno;
    TConsultaNFe Consulta;
    TInutilizacaoNFe Inutilizacao;
    TRetEnvEvento EnvEvento;

    // Status service; true when cStat is 107.
    bool StatusServicoExecutar();
    // Authorisation of the loaded documents. A batch of one document always goes synchronously.
    bool Enviar(qint64 aLote, bool aImprimir = false, bool aSincrono = false, bool aZipado = false);
    // Protocol query of Consulta.NFeChave.
    bool ConsultaExecutar();
    // Number disablement; true when registered (102).
    bool Inutiliza(const QString &aCNPJ, const QString &aJustificativa, int aAno, int aModelo, int aSerie,
        int aNumInicial, int aNumFinal);
    // Sends Eventos; true when the batch was processed (128).
    bool EnviarEvento(qint64 aLote);

    // The conditions-of-use text of the correction letter, fixed by the standard.
    static QString TextoCondicaoUsoCCe();
    // The service table with the overrides of the installation and of Configuracoes.ArquivoServicos.
    TWebServicesServicos TabelaServicos() const;
    // The transport (measurements for the benchmark).
    TSoapTransporte &Transporte() { return m_transporte; }

    // Folder of the saved documents: <root>/<CNPJ>/NFe/<YYYYMM>/<kind>/ (created when missing).
    static QString doPastaArquivo(
        const QString &aRaiz, const QString &aCNPJ, const QDate &aData, const QString &aLiteral);

private:
    class TChamada;
    friend class TChamada;

    void doStatus(TStatusWS aStatus);
    void doLog(const QString &aLinha);
    void doLogErro(const TChamada &aChamada, const class EQuillon &aErro);
    TServicoEndereco doResolve(TServicoNFe aServico) const;
    void doConfiguraTransporte();
    QByteArray doTransmitir(const TServicoEndereco &aEndereco, const QByteArray &aMensagem);
    void doSalvar(const QString &aNome, const QByteArray &aConteudo);
    QString PastaSalvar() const;
    QString PastaSchemas() const;
    void doAguardar(int aMs);
    bool doConsultarRecibo(const QString &aRecibo);
    bool doConsultarInterno();
    void doAnexarProtocolo(const TProcNFe &aProt, bool aAutorizado);
    void doSalvarNFe(TNotaFiscal &aNota);
    int ToCodigoUF() const;

    TSoapTransporte m_transporte;
    TStatusWS m_status = TStatusWS::stIdle;
    int m_profundidade = 0;
    std::recursive_mutex m_trava;
};
