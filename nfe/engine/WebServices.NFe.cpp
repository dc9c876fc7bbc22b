/*
 * Talks to the NF-e authorisation web services: it checks service status, sends document batches,
 * queries receipts and protocols, disables number ranges, and sends events. Each public operation
 * follows the same path: it builds the request XML, resolves the endpoint from the service table,
 * saves the request, sends it through the SOAP transport, parses the named answer element, copies
 * its fields into the matching result member, and saves the answer. Any failure is raised as
 * EQuillon. Every operation opens a TChamada first. TChamada holds the recursive lock, sets the
 * status, and counts nesting, so one operation can run another while the transport and the error
 * log are handled once by the outermost call. Protocols from the answers are attached back to the
 * loaded NotasFiscais by matching each document's NumID against the returned key.
 */
#include "WebServices.NFe.h"

#include "Assinatura.Xml.h"
#include "Helper.Arquivo.h"
#include "Helper.Pastas.h"
#include "NFe.Evento.Gerador.h"
#include "NFe.Inutilizacao.Gerador.h"
#include "NFe.Schemas.h"
#include "NFe.Xml.h"
#include "Quillon.Erro.h"
#include "WebServices.Xml.h"

#include <QDir>
#include <QFile>
#include <QSslKey>

#include <QThread>
#include <openssl/evp.h>

using namespace Qt::Literals::StringLiterals;
using namespace TWebServicesXml;

namespace {
const QString kCrLf = u"\r\n"_s;
const QString kNamespaceNFe = u"http://www.portalfiscal.inf.br/nfe"_s;
const QString kDeclaracao = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_s;
const QString kVersao = u"4.00"_s;
// Batch limits checked before anything is signed or sent: at most 50 documents per authorisation
// batch and 20 events per event batch; a larger count throws with the current count in the
// message.
constexpr int kMaximoNFeLote = 50;
constexpr int kMaximoEventosLote = 20;
// Compared against the character count of the batch decoded from UTF-8, not its byte count; 512000
// is 500 × 1024, the "500 Kbytes" named in the error message.
constexpr qsizetype kTamanhoMaximoLote = 512000;

// Case-insensitive lookup of a state's IBGE code; an unknown or empty UF gives 0, which is then
// sent as cUF in the status request and in the disablement data.
int CodigoUF(const QString &aUF)
{
    static const QHash<QString, int> codigos = { { u"RO"_s, 11 }, { u"AC"_s, 12 }, { u"AM"_s, 13 }, { u"RR"_s, 14 },
        { u"PA"_s, 15 }, { u"AP"_s, 16 }, { u"TO"_s, 17 }, { u"MA"_s, 21 }, { u"PI"_s, 22 }, { u"CE"_s, 23 },
        { u"RN"_s, 24 }, { u"PB"_s, 25 }, { u"PE"_s, 26 }, { u"AL"_s, 27 }, { u"SE"_s, 28 }, { u"BA"_s, 29 },
        { u"MG"_s, 31 }, { u"ES"_s, 32 }, { u"RJ"_s, 33 }, { u"SP"_s, 35 }, { u"PR"_s, 41 }, { u"SC"_s, 42 },
        { u"RS"_s, 43 }, { u"MS"_s, 50 }, { u"MT"_s, 51 }, { u"GO"_s, 52 }, { u"DF"_s, 53 } };
    return codigos.value(aUF.toUpper(), 0);
}

// Copies every field of one protProt element's infProt child into a TProcNFe and keeps the whole
// protNFe element's raw text in XML_prot. That raw text is what gets attached to the document, so
// it must be the element as received.
TProcNFe LerProtocolo(const TNoXml &aProt)
{
    TProcNFe p;
    const TNoXml &inf = aProt.Filho(u"infProt"_s);
    p.tpAmb = inf.Inteiro(u"tpAmb"_s);
    p.verAplic = inf.Valor(u"verAplic"_s);
    p.chNFe = inf.Valor(u"chNFe"_s);
    p.dhRecbto = inf.DataHora(u"dhRecbto"_s);
    p.nProt = inf.Valor(u"nProt"_s);
    p.digVal = inf.Valor(u"digVal"_s);
    p.cStat = inf.Inteiro(u"cStat"_s);
    p.xMotivo = inf.Valor(u"xMotivo"_s);
    p.cMsg = inf.Valor(u"cMsg"_s);
    p.xMsg = inf.Valor(u"xMsg"_s);
    p.XML_prot = aProt.Bruto();
    return p;
}

// The two cStat values this file treats as an authorised document; any other value is attached as
// a rejection and never turns the document into an nfeProc.
bool IsAutorizado(int aCStat)
{
    return aCStat == 100 || aCStat == 150;
}

// cStat values for which an event answer is wrapped into a procEventoNFe and optionally saved; any
// other value is only recorded in the event's RetInfEvento.
bool IsEventoRegistrado(int aCStat)
{
    return aCStat == 135 || aCStat == 136 || aCStat == 151 || aCStat == 155;
}

// Parses the raw result and looks up the element named aRaiz. When parsing fails or that element
// is absent, it throws with an excerpt of the raw answer, so each caller can read fields from the
// returned node without checking for null.
std::shared_ptr<TNoXml> LerResposta(const QByteArray &aResultado, const QString &aRaiz)
{
    QString erro;
    auto no = TNoXml::doLer(QString::fromUtf8(aResultado), &erro);
    const TNoXml *raiz = no ? no->Procura(aRaiz) : nullptr;
    if (!raiz)
        throw EQuillon(
            u"Erro ao obter resposta do webservice."_s + kCrLf + TSoapTransporte::TrechoResposta(aResultado));
    // Keep the tree alive while the caller holds the element.
    return std::shared_ptr<TNoXml>(no, const_cast<TNoXml *>(raiz));
}

} // namespace

// One call: the service status on entry, idle (or the enclosing call's status) on exit, also when it
// fails; the kept TLS connection is closed when the outermost call ends.
class TWebServicesNFe::TChamada
{
public:
    // Members are initialised in declaration order, so the previous status is read and then the
    // recursive lock is taken; the constructor body runs under the lock. Only the outermost call,
    // the one that moves the depth from zero to one, rebuilds the transport configuration.
    TChamada(TWebServicesNFe *aWs, TStatusWS aStatus, const QString &aNome)
        : m_ws(aWs)
        , m_anterior(aWs->m_status)
        , m_trava(aWs->m_trava)
    {
        if (m_ws->m_profundidade++ == 0)
            m_ws->doConfiguraTransporte();
        m_ws->doStatus(aStatus);
        m_ws->doLog(u"Inicio "_s + aNome);
    }
    // The destructor also runs while an exception unwinds. A nested call therefore hands the
    // status back to its enclosing call, and only the outermost one closes the connection and
    // reports idle.
    ~TChamada()
    {
        if (--m_ws->m_profundidade == 0) {
            m_ws->m_transporte.doEncerrar();
            m_ws->doStatus(TStatusWS::stIdle);
        } else {
            m_ws->doStatus(m_anterior);
        }
    }
    // True only for the outermost call; doLogErro uses it so an error is logged once.
    bool Externa() const { return m_ws->m_profundidade == 1; }

private:
    TWebServicesNFe *m_ws;
    TStatusWS m_anterior;
    // Recursive, so the same thread can open a nested call (EnviarEvento opens a protocol query
    // inside its own call) without deadlocking. A call on another thread waits until the outermost
    // call ends.
    std::lock_guard<std::recursive_mutex> m_trava;
};

TWebServicesNFe::TWebServicesNFe()
{
    // Default signer: it signs the element named by the second argument with the loaded
    // certificate. Every signature in this file goes through Assinador, so replacing this function
    // changes how batches, disablements and events are all signed.
    Assinador = [this](const QString &aXML, const QString &aElemento) {
        return QString::fromUtf8(TAssinaturaXml::doAssinar(aXML.toUtf8(), aElemento, *Certificados.Certificado()));
    };
}

TWebServicesNFe::~TWebServicesNFe() = default;

void TWebServicesNFe::doStatus(TStatusWS aStatus)
{
    m_status = aStatus;
    if (OnStatusChange)
        OnStatusChange(aStatus);
}

void TWebServicesNFe::doLog(const QString &aLinha)
{
    if (!OnGerarLog)
        return;
    // Lines quote what the server sent (its reasons, its answer); a server sending megabytes must not
    // turn into megabytes of log.
    constexpr qsizetype maximo = 4 * TSoapTransporte::TamanhoTrechoResposta;
    // The cut keeps the first maximo characters and appends the original length, so the log still
    // shows how large the line was.
    if (aLinha.size() <= maximo)
        OnGerarLog(aLinha);
    else
        OnGerarLog(aLinha.left(maximo) + u"\r\n[linha cortada: %1 caracteres no total]"_s.arg(aLinha.size()));
}

void TWebServicesNFe::doLogErro(const TChamada &aChamada, const EQuillon &aErro)
{
    // A failure inside a nested call is logged once, by the call that raises it to the caller.
    if (!aChamada.Externa())
        return;
    // Adds the "ERRO: " prefix only when it is missing, so the messages thrown below that already
    // start with it are not prefixed twice.
    doLog(aErro.mensagem().startsWith(u"ERRO: "_s) ? aErro.mensagem() : u"ERRO: "_s + aErro.mensagem());
}

TWebServicesServicos TWebServicesNFe::TabelaServicos() const
{
    // Rebuilt on every call from the defaults, overridden by the configured services file when one
    // is set. A changed ArquivoServicos therefore takes effect on the next resolution.
    TWebServicesServicos t = TWebServicesServicos::Padrao();
    if (!Configuracoes.ArquivoServicos.isEmpty())
        t.doSobrepoeArquivo(Configuracoes.ArquivoServicos);
    return t;
}

TServicoEndereco TWebServicesNFe::doResolve(TServicoNFe aServico) const
{
    // The endpoint is chosen by model, configured state, emission form, production or homologation
    // environment, service and the fixed layout version 4.00.
    return TabelaServicos().doResolve(u"NFe"_s, Configuracoes.UF, Configuracoes.FormaEmissao,
        Configuracoes.Ambiente == TAmbienteWS::taProducao, aServico, kVersao);
}

int TWebServicesNFe::ToCodigoUF() const
{
    return CodigoUF(Configuracoes.UF);
}

void TWebServicesNFe::doConfiguraTransporte()
{
    // Built fresh, without a certificate, at the start of each outermost call; doTransmitir
    // therefore loads the certificate again on that call's first transmission. A non-positive
    // TimeOut falls back to 5000.
    TSoapConfiguracao c;
    c.autoridades = Configuracoes.Autoridades;
    c.usarRepositorioSistema = Configuracoes.UsarRepositorioSistema;
    c.timeOut = Configuracoes.TimeOut > 0 ? Configuracoes.TimeOut : 5000;
    c.sslType = Configuracoes.SSLType;
    c.verificarValidade = Configuracoes.VerificarValidade;
    m_transporte.doConfigura(c);
}

QByteArray TWebServicesNFe::doTransmitir(const TServicoEndereco &aEndereco, const QByteArray &aMensagem)
{
    // The certificate is loaded on the first connection, so a wrong password surfaces here.
    TSoapConfiguracao c = m_transporte.Configuracao();
    // The certificate is attached only when the current transport configuration lacks one, so
    // later transmissions in the same outermost call reuse it.
    if (c.certificado.isNull()) {
        const std::shared_ptr<TCertificado> cert = Certificados.Certificado();
        c.certificado = QSslCertificate(cert->CertificadoDER(), QSsl::Der);
        const QByteArray pem = cert->ChavePrivadaPEM();
        if (pem.isEmpty()) {
            // A token key cannot be exported: QSslKey takes the handle over and frees it, so it gets
            // a reference of its own and the certificate object keeps its one.
            EVP_PKEY *chave = cert->ChavePrivada();
            EVP_PKEY_up_ref(chave);
            c.chave = QSslKey(reinterpret_cast<Qt::HANDLE>(chave), QSsl::PrivateKey);
        } else {
            // An exportable key is handed over as PEM and read as an RSA private key.
            c.chave = QSslKey(pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
        }
        const QList<QByteArray> cadeia = cert->CadeiaDER();
        for (const QByteArray &der : cadeia)
            c.cadeia.append(QSslCertificate(der, QSsl::Der));
        m_transporte.doConfigura(c);
    }
    const QByteArray envelope = TSoapTransporte::doMontaEnvelope(aEndereco.wsdl, aMensagem);
    const QByteArray resposta = m_transporte.doEnviar(aEndereco.url, aEndereco.soapAction, envelope);
    const QByteArray resultado = TSoapTransporte::doExtraiResultado(resposta);
    // No result body in the SOAP answer throws. The raw answer excerpt is appended only when
    // something came back, so an empty reply gives just the generic message.
    if (resultado.isEmpty()) {
        QString texto = u"Erro ao obter resposta do webservice."_s;
        if (!resposta.isEmpty())
            texto += kCrLf + TSoapTransporte::TrechoResposta(resposta);
        throw EQuillon(texto);
    }
    return resultado;
}

QString TWebServicesNFe::PastaSalvar() const
{
    // An empty configured path falls back to the application's DOCUMENTOS/TMP folder for request
    // and answer copies.
    return Configuracoes.PathSalvar.isEmpty() ? THelperPastas::Caminho(u"DOCUMENTOS/TMP"_s) : Configuracoes.PathSalvar;
}

QString TWebServicesNFe::PastaSchemas() const
{
    return Configuracoes.PathSchemas.isEmpty() ? TSchemasNFe::PastaValidacao() : Configuracoes.PathSchemas;
}

void TWebServicesNFe::doSalvar(const QString &aNome, const QByteArray &aConteudo)
{
    if (!Configuracoes.Salvar)
        return;
    // Written only when Configuracoes.Salvar is on. The write is atomic, so a crash never leaves a
    // half-written copy under the final name.
    THelperArquivo::doGravaAtomico(QDir(PastaSalvar()).filePath(aNome), aConteudo);
}

void TWebServicesNFe::doAguardar(int aMs)
{
    if (aMs <= 0)
        return;
    // A configured wait callback replaces the thread sleep, so the caller decides how the wait is
    // spent; values of zero or less skip the wait entirely.
    if (Configuracoes.Aguardar)
        Configuracoes.Aguardar(aMs);
    else
        QThread::msleep(static_cast<unsigned long>(aMs));
}

QString TWebServicesNFe::doPastaArquivo(
    const QString &aRaiz, const QString &aCNPJ, const QDate &aData, const QString &aLiteral)
{
    // The path takes the form <raiz>/<CNPJ>/NFe/<yyyyMM>/<literal>. The CNPJ level is left out
    // when the CNPJ is empty, an invalid date uses the current month, and the folder tree is
    // created before the path is returned.
    QString p = QDir::cleanPath(aRaiz);
    if (!aCNPJ.isEmpty())
        p += u'/' + aCNPJ;
    p += u"/NFe/"_s + (aData.isValid() ? aData : QDate::currentDate()).toString(u"yyyyMM"_s);
    if (!aLiteral.isEmpty() && !p.endsWith(u'/' + aLiteral))
        p += u'/' + aLiteral;
    QDir().mkpath(p);
    return p;
}

void TWebServicesNFe::doSalvarNFe(TNotaFiscal &aNota)
{
    // Either the documents' own setting or the web-service setting turns saving on. Without a
    // configured PathNFe, the file goes to the dated per-emitter folder under DOCUMENTOS/ARQUIVOS.
    if (!NotasFiscais.Configuracoes.SalvarArquivos && !Configuracoes.SalvarArquivos)
        return;
    QString pasta = NotasFiscais.Configuracoes.PathNFe;
    if (pasta.isEmpty())
        pasta = doPastaArquivo(THelperPastas::Caminho(u"DOCUMENTOS/ARQUIVOS"_s), aNota.NFe.emit.CNPJCPF,
            aNota.NFe.ide.dhEmi.date(), u"NFe"_s);
    const QString caminho = QDir(pasta).filePath(aNota.NumID() + u"-nfe.xml"_s);
    THelperArquivo::doGravaAtomico(caminho, aNota.XMLOriginal.toUtf8());
    // The saved path is kept on the document so the caller can find the file written for it.
    aNota.NomeArq = caminho;
}

// ------------------------------------------------------------------------------------------------
// Status

bool TWebServicesNFe::StatusServicoExecutar()
{
    // StatusServico is cleared before the request, so after a failure it holds no stale values
    // from an earlier query.
    TChamada chamada(
        this, TStatusWS::stNFeStatusServico, TWebServicesServicos::NomeServico(TServicoNFe::StatusServico));
    StatusServico = {};
    try {
        const TServicoEndereco end = doResolve(TServicoNFe::StatusServico);
        const QString msg = u"<consStatServ xmlns=\""_s + kNamespaceNFe + u"\" versao=\"4.00\">"_s
            + Tag(u"tpAmb"_s, Configuracoes.Ambiente == TAmbienteWS::taProducao ? u"1"_s : u"2"_s)
            + Tag(u"cUF"_s, QString::number(ToCodigoUF())) + Tag(u"xServ"_s, u"STATUS"_s) + u"</consStatServ>"_s;
        // One timestamp names both the request and answer files, so each pair can be matched on
        // disk.
        const QString prefixo = QDateTime::currentDateTime().toString(u"yyyyMMddhhmmss"_s);
        doSalvar(prefixo + u"-ped-sta.xml"_s, msg.toUtf8());
        const QByteArray resultado = doTransmitir(end, msg.toUtf8());
        const auto r = LerResposta(resultado, u"retConsStatServ"_s);
        StatusServico.tpAmb = r->Inteiro(u"tpAmb"_s);
        StatusServico.verAplic = r->Valor(u"verAplic"_s);
        StatusServico.cStat = r->Inteiro(u"cStat"_s);
        StatusServico.xMotivo = r->Valor(u"xMotivo"_s);
        StatusServico.cUF = r->Inteiro(u"cUF"_s);
        StatusServico.dhRecbto = r->DataHora(u"dhRecbto"_s);
        StatusServico.tMed = r->Inteiro(u"tMed"_s);
        StatusServico.dhRetorno = r->DataHora(u"dhRetorno"_s);
        StatusServico.xObs = r->Valor(u"xObs"_s);
        StatusServico.RetornoWS = QString::fromUtf8(resultado);
        doLog(u"Status do serviço: "_s + QString::number(StatusServico.cStat) + u" - "_s + StatusServico.xMotivo);
        doSalvar(prefixo + u"-sta.xml"_s, resultado);
    } catch (const EQuillon &e) {
        doLogErro(chamada, e);
        throw;
    }
    // Only cStat 107 counts as the service answering normally; every other value returns false
    // rather than throwing, with the details left in StatusServico.
    return StatusServico.cStat == 107;
}

// ------------------------------------------------------------------------------------------------
// Authorisation

void TWebServicesNFe::doAnexarProtocolo(const TProcNFe &aProt, bool aAutorizado)
{
    // Finds the loaded document whose NumID equals the protocol's key. A key that matches no
    // loaded document is ignored.
    for (int i = 0; i < NotasFiscais.Count(); ++i) {
        TNotaFiscal &nota = NotasFiscais.Items(i);
        if (nota.NumID() != aProt.chNFe)
            continue;
        if (!aAutorizado) {
            TProcNFe p = aProt;
            p.XML_prot.clear(); // only an authorisation protocol turns the document into an nfeProc
            nota.NFe.procNFe = p;
            return;
        }
        // Checked before attaching: a protocol whose digest differs from the signature of the
        // loaded document throws, and the document is left unchanged.
        if (Configuracoes.ValidarDigest && !aProt.digVal.isEmpty() && aProt.digVal != nota.NFe.Signature.DigestValue)
            throw EQuillon(u"DigestValue do documento "_s + aProt.chNFe + u" não confere."_s);
        nota.doAnexarProtocolo(aProt.XML_prot, Configuracoes.ValidarDigest);
        nota.NFe.procNFe = aProt;
        doSalvarNFe(nota);
        return;
    }
}

bool TWebServicesNFe::Enviar(qint64 aLote, bool aImprimir, bool aSincrono, bool aZipado)
{
    (void)aImprimir;
    (void)aZipado; // the authorisers take the batch as text
    // Both Recepcao and Retorno are cleared, because either path below (synchronous answer or
    // receipt query) may fill them.
    TChamada chamada(this, TStatusWS::stNFeRecepcao, TWebServicesServicos::NomeServico(TServicoNFe::Autorizacao));
    Recepcao = {};
    Retorno = {};
    try {
        const int quantidade = NotasFiscais.Count();
        if (quantidade > kMaximoNFeLote)
            throw EQuillon(u"ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: "_s
                + QString::number(quantidade));
        if (quantidade <= 0)
            throw EQuillon(u"ERRO: Nenhuma NF-e adicionada ao Lote"_s);

        // A document is always transmitted exactly as last signed.
        NotasFiscais.Configuracoes.PathSchemas = PastaSchemas();
        NotasFiscais.Configuracoes.ValidarDigest = Configuracoes.ValidarDigest;
        // Re-signing is skipped only when ReenviarAssinado is on and every document already has a
        // signed XML. A single unsigned document makes the whole batch be signed again.
        bool assinados = Configuracoes.ReenviarAssinado;
        for (int i = 0; assinados && i < quantidade; ++i)
            assinados = !NotasFiscais.Items(i).XMLAssinado.isEmpty();
        if (!assinados)
            NotasFiscais.Assinar([this](const QString &aXML, const TNFe &) { return Assinador(aXML, u"infNFe"_s); });
        // Validation runs after signing, against the schema folder set just above.
        NotasFiscais.Validar();

        const int tpAmb = Configuracoes.Ambiente == TAmbienteWS::taProducao ? 1 : 2;
        // Every document's tpAmb must match the configured environment, otherwise nothing is sent.
        for (int i = 0; i < quantidade; ++i)
            if (NotasFiscais.Items(i).NFe.ide.tpAmb != tpAmb)
                throw EQuillon(u"Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                               u"(Configuracoes.WebServices.Ambiente)"_s);

        // The authorisers refuse an asynchronous batch of a single document (rejection 452).
        const bool sincrono = aSincrono || quantidade == 1;
        Recepcao.Sincrono = sincrono;

        const TServicoEndereco end = doResolve(TServicoNFe::Autorizacao);
        QByteArray msg;
        msg.reserve(quantidade * 8192);
        msg += "<enviNFe xmlns=\"" + kNamespaceNFe.toUtf8() + "\" versao=\"4.00\"><idLote>" + QByteArray::number(aLote)
            + "</idLote><indSinc>" + (sincrono ? "1" : "0") + "</indSinc>";
        // Only each document's NFe element is taken from its signed XML, so the XML declaration
        // and any wrapper stay out of the batch.
        for (int i = 0; i < quantidade; ++i)
            msg += TNFeXML::ExtrairElementoNFe(NotasFiscais.Items(i).XMLAssinado.toUtf8());
        msg += "</enviNFe>";
        // Example: a batch of 600000 characters fails this check and is reported as 585 Kbytes,
        // because 600000 / 1024 is rounded down by integer division.
        const qsizetype tamanho = QString::fromUtf8(msg).size();
        if (tamanho > kTamanhoMaximoLote)
            throw EQuillon(u"Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: "_s
                + QString::number(tamanho / 1024) + u" Kbytes"_s);

        const QString lote = QString::number(aLote);
        doSalvar(lote + u"-env-lot.xml"_s, msg);
        const QByteArray resultado = doTransmitir(end, msg);
        const auto r = LerResposta(resultado, u"retEnviNFe"_s);
        Recepcao.tpAmb = r->Inteiro(u"tpAmb"_s);
        Recepcao.verAplic = r->Valor(u"verAplic"_s);
        Recepcao.cStatLote = r->Inteiro(u"cStat"_s);
        // cStatLote keeps the batch-level status; cStat starts equal to it and is overwritten
        // below with the document protocol's status when the synchronous answer carries one.
        Recepcao.cStat = Recepcao.cStatLote;
        Recepcao.xMotivo = r->Valor(u"xMotivo"_s);
        Recepcao.cUF = r->Inteiro(u"cUF"_s);
        Recepcao.dhRecbto = r->DataHora(u"dhRecbto"_s);
        // The receipt number is read from infRec first and from the root element when infRec has
        // none.
        Recepcao.nRec = r->Filho(u"infRec"_s).Valor(u"nRec"_s);
        if (Recepcao.nRec.isEmpty())
            Recepcao.nRec = r->Valor(u"nRec"_s);
        Recepcao.tMed = r->Filho(u"infRec"_s).Inteiro(u"tMed"_s);
        Recepcao.RetornoWS = QString::fromUtf8(resultado);
        doLog(
            u"Retorno do lote "_s + lote + u": "_s + QString::number(Recepcao.cStatLote) + u" - "_s + Recepcao.xMotivo);

        if (!sincrono) {
            doSalvar(lote + u"-rec.xml"_s, resultado);
            // An asynchronous batch must come back as 103; the authorisation itself is then
            // decided by the receipt query.
            if (Recepcao.cStatLote != 103)
                throw EQuillon(Recepcao.xMotivo);
            return doConsultarRecibo(Recepcao.nRec);
        }

        TProcNFe prot;
        const bool temProtocolo = r->Tem(u"protNFe"_s);
        if (temProtocolo) {
            prot = LerProtocolo(r->Filho(u"protNFe"_s));
            Recepcao.cStat = prot.cStat;
            if (!prot.xMotivo.isEmpty())
                Recepcao.xMotivo = prot.xMotivo;
        }
        // The answer is saved under the receipt number when there is one, otherwise under the
        // batch number.
        if (!Recepcao.nRec.isEmpty())
            doSalvar(Recepcao.nRec + u"-pro-rec.xml"_s, resultado);
        else
            doSalvar(lote + u"-pro-lot.xml"_s, resultado);

        // Even a synchronous request is followed by a receipt query when the server answers 103
        // and gives a receipt.
        if (Recepcao.cStatLote == 103 && !Recepcao.nRec.isEmpty())
            return doConsultarRecibo(Recepcao.nRec);
        // Success needs all three: batch status 104, a protocol in the answer, and that protocol
        // authorising the document. In every other case the document gets the rejection protocol
        // when one was returned, and the call throws with the protocol's reason if it had one, or
        // the batch's reason otherwise.
        if (Recepcao.cStatLote == 104 && temProtocolo && IsAutorizado(prot.cStat)) {
            doAnexarProtocolo(prot, true);
            return true;
        }
        if (temProtocolo)
            doAnexarProtocolo(prot, false);
        throw EQuillon(Recepcao.xMotivo);
    } catch (const EQuillon &e) {
        doLogErro(chamada, e);
        throw;
    }
}

// Within this file it is reached only from Enviar. It has no handler of its own, so its failures
// are logged by Enviar's handler, which runs after this call's TChamada has unwound and the depth
// is back to one.
bool TWebServicesNFe::doConsultarRecibo(const QString &aRecibo)
{
    TChamada chamada(this, TStatusWS::stNFeRetRecepcao, TWebServicesServicos::NomeServico(TServicoNFe::RetAutorizacao));
    Retorno = {};
    Retorno.nRec = aRecibo;
    const TServicoEndereco end = doResolve(TServicoNFe::RetAutorizacao);
    const QString msg = u"<consReciNFe xmlns=\""_s + kNamespaceNFe + u"\" versao=\"4.00\">"_s
        + Tag(u"tpAmb"_s, Configuracoes.Ambiente == TAmbienteWS::taProducao ? u"1"_s : u"2"_s) + Tag(u"nRec"_s, aRecibo)
        + u"</consReciNFe>"_s;
    std::shared_ptr<TNoXml> r;
    // Each query increments Consultas and replaces r, cStat and xMotivo, so after the loop they
    // describe the last answer only.
    auto consultar = [&] {
        doSalvar(aRecibo + u"-ped-rec.xml"_s, msg.toUtf8());
        const QByteArray resultado = doTransmitir(end, msg.toUtf8());
        ++Retorno.Consultas;
        r = LerResposta(resultado, u"retConsReciNFe"_s);
        Retorno.cStat = r->Inteiro(u"cStat"_s);
        Retorno.xMotivo = r->Valor(u"xMotivo"_s);
        Retorno.RetornoWS = QString::fromUtf8(resultado);
        doLog(
            u"Retorno do recibo "_s + aRecibo + u": "_s + QString::number(Retorno.cStat) + u" - "_s + Retorno.xMotivo);
        doSalvar(aRecibo + u"-pro-rec.xml"_s, resultado);
    };

    doAguardar(Configuracoes.AguardarConsultaRet);
    consultar();
    // Example: with Tentativas at 0 the default of 5 applies, so a server that keeps answering 105
    // is queried six times in all. Each repeat waits at least one second, however low
    // IntervaloTentativas is set.
    const int tentativas = Configuracoes.Tentativas > 0 ? Configuracoes.Tentativas : 5;
    for (int repetidas = 0; Retorno.cStat == 105 && repetidas < tentativas; ++repetidas) {
        doAguardar(qMax(1000, Configuracoes.IntervaloTentativas));
        consultar();
    }

    Retorno.tpAmb = r->Inteiro(u"tpAmb"_s);
    Retorno.verAplic = r->Valor(u"verAplic"_s);
    Retorno.cUF = r->Inteiro(u"cUF"_s);
    Retorno.cMsg = r->Valor(u"cMsg"_s);
    Retorno.xMsg = r->Valor(u"xMsg"_s);
    // Any final status other than 104, including a 105 that outlasted the retries, throws with the
    // server's reason; no protocol is read in that case.
    if (Retorno.cStat != 104)
        throw EQuillon(Retorno.xMotivo);

    bool algumAutorizado = false;
    QString naoConfirmadas;
    // Each returned protocol is recorded and attached to its document, authorised or not. The
    // digest check inside doAnexarProtocolo can throw partway through, leaving the earlier
    // documents already updated.
    const auto protocolos = r->Todos(u"protNFe"_s);
    for (const auto &no : protocolos) {
        const TProcNFe prot = LerProtocolo(*no);
        Retorno.Protocolos.append(prot);
        const bool autorizado = IsAutorizado(prot.cStat);
        doAnexarProtocolo(prot, autorizado);
        algumAutorizado = algumAutorizado || autorizado;
    }
    if (algumAutorizado)
        return true;
    // When no protocol authorised anything, the error lists every loaded document as
    // number->cStat-reason, using whatever procNFe each one now holds.
    for (int i = 0; i < NotasFiscais.Count(); ++i) {
        const TNotaFiscal &nota = NotasFiscais.Items(i);
        naoConfirmadas += QString::number(nota.NFe.ide.nNF) + u"->"_s + QString::number(nota.NFe.procNFe.cStat) + u'-'
            + nota.NFe.procNFe.xMotivo + kCrLf;
    }
    throw EQuillon(u"Nota(s) não confirmadas:"_s + kCrLf + naoConfirmadas);
}

// ------------------------------------------------------------------------------------------------
// Protocol query

bool TWebServicesNFe::ConsultaExecutar()
{
    TChamada chamada(this, TStatusWS::stNFeConsulta, TWebServicesServicos::NomeServico(TServicoNFe::ConsultaProtocolo));
    try {
        return doConsultarInterno();
    } catch (const EQuillon &e) {
        doLogErro(chamada, e);
        throw;
    }
}

bool TWebServicesNFe::doConsultarInterno()
{
    // Only the trimmed key survives the reset of Consulta; every other field comes from this
    // answer.
    const QString chave = Consulta.NFeChave.trimmed();
    Consulta = {};
    Consulta.NFeChave = chave;
    const TServicoEndereco end = doResolve(TServicoNFe::ConsultaProtocolo);
    const QString msg = u"<consSitNFe xmlns=\""_s + kNamespaceNFe + u"\" versao=\"4.00\">"_s
        + Tag(u"tpAmb"_s, Configuracoes.Ambiente == TAmbienteWS::taProducao ? u"1"_s : u"2"_s)
        + Tag(u"xServ"_s, u"CONSULTAR"_s) + Tag(u"chNFe"_s, chave) + u"</consSitNFe>"_s;
    doSalvar(chave + u"-ped-sit.xml"_s, msg.toUtf8());
    const QByteArray resultado = doTransmitir(end, msg.toUtf8());
    const auto r = LerResposta(resultado, u"retConsSitNFe"_s);
    Consulta.tpAmb = r->Inteiro(u"tpAmb"_s);
    Consulta.verAplic = r->Valor(u"verAplic"_s);
    Consulta.cStat = r->Inteiro(u"cStat"_s);
    Consulta.xMotivo = r->Valor(u"xMotivo"_s);
    Consulta.cUF = r->Inteiro(u"cUF"_s);
    Consulta.dhRecbto = r->DataHora(u"dhRecbto"_s);
    Consulta.RetornoWS = QString::fromUtf8(resultado);
    const bool temProtocolo = r->Tem(u"protNFe"_s);
    if (temProtocolo)
        Consulta.protNFe = LerProtocolo(r->Filho(u"protNFe"_s));

    const auto eventos = r->Todos(u"procEventoNFe"_s);
    QString elementosEventos;
    QString versaoEventos;
    const TRetEventoNFe *cancelamento = nullptr;
    for (const auto &pe : eventos) {
        const TNoXml &inf = pe->Filho(u"retEvento"_s).Filho(u"infEvento"_s);
        const TNoXml &infEnv = pe->Filho(u"evento"_s).Filho(u"infEvento"_s);
        TRetEventoNFe ev;
        // The event type is taken from the answer's infEvento and falls back to the type in the
        // sent event when the answer leaves it empty.
        ev.tpEvento = inf.Valor(u"tpEvento"_s).isEmpty() ? infEnv.Inteiro(u"tpEvento"_s) : inf.Inteiro(u"tpEvento"_s);
        ev.nSeqEvento = inf.Inteiro(u"nSeqEvento"_s);
        ev.cStat = inf.Inteiro(u"cStat"_s);
        ev.xMotivo = inf.Valor(u"xMotivo"_s);
        ev.xEvento = inf.Valor(u"xEvento"_s);
        ev.chNFe = inf.Valor(u"chNFe"_s);
        ev.nProt = inf.Valor(u"nProt"_s);
        ev.dhRegEvento = inf.DataHora(u"dhRegEvento"_s);
        ev.XML = pe->Bruto();
        Consulta.Eventos.append(ev);
        // The version of the first procEventoNFe is used for the single wrapper written into the
        // NFeDFe file, and the raw elements of all events are concatenated inside it.
        if (versaoEventos.isEmpty())
            versaoEventos = pe->Atributo(u"versao"_s);
        elementosEventos += pe->Bruto();
    }
    // The loop does not stop at the first match, so when several cancellation events are returned
    // the last one listed supplies the summary fields.
    for (const TRetEventoNFe &ev : std::as_const(Consulta.Eventos))
        if (ev.tpEvento == TEventoNFe::teCancelamento)
            cancelamento = &ev;
    // A cancellation takes precedence over the authorisation protocol for Protocolo, dhRecbto and
    // xMotivo; with neither, the values read from the root answer stay.
    if (cancelamento) {
        Consulta.Protocolo = cancelamento->nProt;
        Consulta.dhRecbto = cancelamento->dhRegEvento;
        Consulta.xMotivo = cancelamento->xMotivo;
    } else if (!Consulta.protNFe.nProt.isEmpty()) {
        Consulta.Protocolo = Consulta.protNFe.nProt;
        Consulta.dhRecbto = Consulta.protNFe.dhRecbto;
        Consulta.xMotivo = Consulta.protNFe.xMotivo;
    }
    doLog(u"Consulta "_s + chave + u": "_s + QString::number(Consulta.cStat) + u" - "_s + Consulta.xMotivo);
    doSalvar(chave + u"-sit.xml"_s, resultado);

    static const QList<int> conhecidos = { 100, 150, 101, 135, 151, 155 };
    // For any status outside this list, the loaded documents are left untouched and the query
    // still returns true; the result is only available in Consulta.
    if (!conhecidos.contains(Consulta.cStat))
        return true;
    for (int i = 0; i < NotasFiscais.Count(); ++i) {
        TNotaFiscal &nota = NotasFiscais.Items(i);
        if (nota.NumID() != chave)
            continue;
        // The matching document always gets the queried status, but its protocol and file are
        // replaced only when the answer carries an authorisation protocol.
        nota.NFe.procNFe.cStat = Consulta.cStat;
        if (temProtocolo && IsAutorizado(Consulta.protNFe.cStat)) {
            TProcNFe prot = Consulta.protNFe;
            // Single quotes in the raw protocol are turned into double quotes before it is
            // attached.
            prot.XML_prot.replace(u'\'', u'"');
            // The nfeProc is rebuilt from the stored signed document, never from a regenerated one.
            if (nota.XMLAssinado.isEmpty())
                nota.XMLAssinado = nota.XMLOriginal;
            nota.doAnexarProtocolo(prot.XML_prot, Configuracoes.ValidarDigest);
            nota.NFe.procNFe = prot;
            doSalvarNFe(nota);
        }
        // The NFeDFe file is written only when the answer lists events and either saving setting
        // is on. It pairs the stored original document with every returned event.
        if (!eventos.isEmpty() && (Configuracoes.SalvarArquivos || NotasFiscais.Configuracoes.SalvarArquivos)) {
            const QString dfe = kDeclaracao + u"<NFeDFe><procNFe versao=\""_s + r->Atributo(u"versao"_s) + u"\">"_s
                + SemDeclaracao(nota.XMLOriginal) + u"</procNFe><procEventoNFe versao=\""_s + versaoEventos + u"\">"_s
                + elementosEventos + u"</procEventoNFe></NFeDFe>"_s;
            QString pasta = NotasFiscais.Configuracoes.PathNFe;
            if (pasta.isEmpty())
                pasta = doPastaArquivo(THelperPastas::Caminho(u"DOCUMENTOS/ARQUIVOS"_s), nota.NFe.emit.CNPJCPF,
                    nota.NFe.ide.dhEmi.date(), u"NFe"_s);
            THelperArquivo::doGravaAtomico(QDir(pasta).filePath(chave + u"-NFeDFe.xml"_s), dfe.toUtf8());
        }
        break;
    }
    // Returns true on every path that does not throw.
    return true;
}

// ------------------------------------------------------------------------------------------------
// Number disablement

bool TWebServicesNFe::Inutiliza(const QString &aCNPJ, const QString &aJustificativa, int aAno, int aModelo, int aSerie,
    int aNumInicial, int aNumFinal)
{
    TChamada chamada(this, TStatusWS::stNFeInutilizacao, TWebServicesServicos::NomeServico(TServicoNFe::Inutilizacao));
    Inutilizacao = {};
    try {
        TDadosInutilizacaoNFe dados;
        dados.tpAmb = Configuracoes.Ambiente == TAmbienteWS::taProducao ? 1 : 2;
        dados.cUF = ToCodigoUF();
        dados.ano = aAno;
        dados.CNPJ = aCNPJ;
        dados.mod = aModelo;
        dados.serie = aSerie;
        dados.nNFIni = aNumInicial;
        dados.nNFFin = aNumFinal;
        dados.xJust = aJustificativa;
        // The data is checked before anything is generated or signed. The digits returned below
        // name both the request and answer files and, prefixed with "ID", the disablement
        // identifier.
        TInutilizacaoNFeXML::doVerificar(dados);
        const QString cnpj = TInutilizacaoNFeXML::CNPJ(aCNPJ);
        const QString digitos = TInutilizacaoNFeXML::Digitos(dados);
        Inutilizacao.ID = u"ID"_s + digitos;
        const QString semAssinatura = QString::fromUtf8(TInutilizacaoNFeXML::Gerar(dados, NotasFiscais.Configuracoes));
        QString assinado;
        try {
            assinado = SemDeclaracao(Assinador(semAssinatura, u"infInut"_s));
        } catch (const EQuillon &e) {
            throw EQuillon(u"Falha ao assinar Inutilização Nota Fiscal Eletrônica "_s + e.mensagem());
        }
        QStringList erros;
        // The signed request is checked against the disablement schema before it is sent; schema
        // errors are joined one per line into the thrown message.
        if (!TSchemasNFe::Validar(assinado.toUtf8(), u"inutNFe_v4.00.xsd"_s, &erros, PastaSchemas()))
            throw EQuillon(u"Falha na validação dos dados da inutilização: "_s + erros.join(kCrLf));

        const TServicoEndereco end = doResolve(TServicoNFe::Inutilizacao);
        doSalvar(digitos + u"-ped-inu.xml"_s, assinado.toUtf8());
        const QByteArray resultado = doTransmitir(end, assinado.toUtf8());
        const auto r = LerResposta(resultado, u"retInutNFe"_s);
        const TNoXml &inf = r->Filho(u"infInut"_s);
        Inutilizacao.cStat = inf.Inteiro(u"cStat"_s);
        Inutilizacao.xMotivo = inf.Valor(u"xMotivo"_s);
        Inutilizacao.Protocolo = inf.Valor(u"nProt"_s);
        Inutilizacao.dhRecbto = inf.DataHora(u"dhRecbto"_s);
        Inutilizacao.RetornoWS = QString::fromUtf8(resultado);
        doLog(u"Inutilização "_s + digitos + u": "_s + QString::number(Inutilizacao.cStat) + u" - "_s
            + Inutilizacao.xMotivo);
        doSalvar(digitos + u"-inu.xml"_s, resultado);

        // The ProcInutNFe is built and saved for both 102 and 563, but only 102 returns true. A
        // 563 still throws with the server's reason after the file has been written.
        if (Inutilizacao.cStat == 102 || Inutilizacao.cStat == 563) {
            Inutilizacao.XML_ProcInutNFe = kDeclaracao + u"<ProcInutNFe versao=\"4.00\" xmlns=\""_s + kNamespaceNFe
                + u"\">"_s + assinado + r->Bruto() + u"</ProcInutNFe>"_s;
            if (Configuracoes.SalvarArquivos) {
                const QString raiz = Configuracoes.PathInu.isEmpty() ? THelperPastas::Caminho(u"DOCUMENTOS/ARQUIVOS"_s)
                                                                     : Configuracoes.PathInu;
                // The dated folder uses the current date rather than a date in the request, and
                // the CNPJ level uses the normalised CNPJ.
                const QString pasta = doPastaArquivo(raiz, cnpj, QDate::currentDate(), u"Inu"_s);
                Inutilizacao.NomeArquivo = QDir(pasta).filePath(digitos + u"-procInutNFe.xml"_s);
                THelperArquivo::doGravaAtomico(Inutilizacao.NomeArquivo, Inutilizacao.XML_ProcInutNFe.toUtf8());
            }
        }
        if (Inutilizacao.cStat != 102)
            throw EQuillon(Inutilizacao.xMotivo);
        return true;
    } catch (const EQuillon &e) {
        doLogErro(chamada, e);
        throw;
    }
}

// ------------------------------------------------------------------------------------------------
// Events

QString TWebServicesNFe::TextoCondicaoUsoCCe()
{
    return TEventoNFeXML::TextoCondicaoUsoCCe();
}

bool TWebServicesNFe::EnviarEvento(qint64 aLote)
{
    TChamada chamada(this, TStatusWS::stNFeEvento, TWebServicesServicos::NomeServico(TServicoNFe::RecepcaoEvento));
    EnvEvento = {};
    try {
        if (Eventos.isEmpty())
            throw EQuillon(u"ERRO: Nenhum Evento adicionado ao Lote"_s);
        if (Eventos.size() > kMaximoEventosLote)
            throw EQuillon(u"ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: "_s
                + QString::number(Eventos.size()));
        const int tpAmb = Configuracoes.Ambiente == TAmbienteWS::taProducao ? 1 : 2;
        QList<QByteArray> assinados;
        // Events are completed in place, so defaults filled in here (sequence 1, emitter CNPJ,
        // body code, event time, protocol) remain in Eventos after the call.
        for (TEventoNFe &ev : Eventos) {
            if (ev.nSeqEvento == 0)
                ev.nSeqEvento = 1;
            const TNotaFiscal *nota = nullptr;
            // The referenced document must be loaded. When several loaded documents share the key,
            // the last one is used.
            for (int i = 0; i < NotasFiscais.Count(); ++i)
                if (NotasFiscais.Items(i).NumID() == ev.chNFe)
                    nota = &NotasFiscais.Items(i);
            if (!nota)
                throw EQuillon(u"Não existe NFe com a chave ["_s + ev.chNFe + u"] carregada"_s);
            if (ev.CNPJ.isEmpty())
                ev.CNPJ = nota->NFe.emit.CNPJCPF;
            if (ev.cOrgao == 0)
                ev.cOrgao = ev.chNFe.left(2).toInt();
            // A cancellation without a protocol number first queries the document's protocol
            // through a nested call. That query overwrites Consulta and can update the loaded
            // document; an empty protocol in the answer leaves nProt empty.
            if (ev.tpEvento == TEventoNFe::teCancelamento && ev.nProt.trimmed().isEmpty()) {
                Consulta.NFeChave = ev.chNFe;
                TChamada consulta(
                    this, TStatusWS::stNFeConsulta, TWebServicesServicos::NomeServico(TServicoNFe::ConsultaProtocolo));
                doConsultarInterno();
                ev.nProt = Consulta.protNFe.nProt;
            }
            if (!ev.dhEvento.isValid())
                ev.dhEvento = QDateTime::currentDateTime();

            TDadosEventoNFe dados;
            dados.tpEvento = ev.tpEvento;
            dados.cOrgao = ev.cOrgao;
            dados.tpAmb = tpAmb;
            dados.CNPJ = ev.CNPJ;
            dados.chNFe = ev.chNFe;
            dados.dhEvento = ev.dhEvento;
            dados.nSeqEvento = ev.nSeqEvento;
            dados.nProt = ev.nProt;
            dados.xJust = ev.xJust;
            dados.xCorrecao = ev.xCorrecao;
            ev.Id = TEventoNFeXML::Id(ev.tpEvento, ev.chNFe, ev.nSeqEvento);
            // An identifier of the wrong length is only logged; the event is still signed and
            // validated.
            if (ev.Id.size() != 54)
                doLog(u"ID de Evento inválido"_s);
            const QString evento = QString::fromUtf8(TEventoNFeXML::Gerar(dados, NotasFiscais.Configuracoes));
            try {
                ev.XMLAssinado = SemDeclaracao(Assinador(evento, u"infEvento"_s));
            } catch (const EQuillon &e) {
                throw EQuillon(u"Falha ao assinar o Envio de Evento "_s + e.mensagem());
            }

            const QString schemaDet = TEventoNFeXML::SchemaDetalhe(ev.tpEvento);
            if (schemaDet.isEmpty())
                throw EQuillon(u"Schema do Evento não foi definido"_s);
            QStringList erros;
            // Each signed event is validated on its own, wrapped in a one-event batch, and its
            // detail is validated separately against the type's own schema, so a failure names a
            // single event before any are sent.
            const QByteArray envUnico = TEventoNFeXML::GerarLote(1, { ev.XMLAssinado.toUtf8() });
            const QByteArray detNs = TEventoNFeXML::GerarDetalhe(dados, NotasFiscais.Configuracoes, true);
            if (!TSchemasNFe::Validar(envUnico, u"envEvento_v1.00.xsd"_s, &erros, PastaSchemas())
                || !TSchemasNFe::Validar(detNs, schemaDet, &erros, PastaSchemas()))
                throw EQuillon(u"Falha na validação dos dados do Evento: "_s + erros.join(kCrLf));
            assinados.append(ev.XMLAssinado.toUtf8());
        }

        const QString lote = QString::number(aLote);
        const QString msg = QString::fromUtf8(TEventoNFeXML::GerarLote(aLote, assinados));
        const TServicoEndereco end = doResolve(TServicoNFe::RecepcaoEvento);
        doSalvar(lote + u"-ped-eve.xml"_s, msg.toUtf8());
        const QByteArray resultado = doTransmitir(end, msg.toUtf8());
        const auto r = LerResposta(resultado, u"retEnvEvento"_s);
        EnvEvento.idLote = r->Valor(u"idLote"_s).toLongLong();
        EnvEvento.tpAmb = r->Inteiro(u"tpAmb"_s);
        EnvEvento.verAplic = r->Valor(u"verAplic"_s);
        EnvEvento.cOrgao = r->Inteiro(u"cOrgao"_s);
        EnvEvento.cStat = r->Inteiro(u"cStat"_s);
        EnvEvento.xMotivo = r->Valor(u"xMotivo"_s);
        EnvEvento.RetornoWS = QString::fromUtf8(resultado);
        doLog(u"Retorno do lote de eventos "_s + lote + u": "_s + QString::number(EnvEvento.cStat) + u" - "_s
            + EnvEvento.xMotivo);
        doSalvar(lote + u"-eve.xml"_s, resultado);

        const auto rets = r->Todos(u"retEvento"_s);
        for (const auto &re : rets) {
            const TNoXml &inf = re->Filho(u"infEvento"_s);
            TRetEventoNFe ret;
            ret.tpEvento = inf.Inteiro(u"tpEvento"_s);
            ret.nSeqEvento = inf.Inteiro(u"nSeqEvento"_s);
            ret.cStat = inf.Inteiro(u"cStat"_s);
            ret.xMotivo = inf.Valor(u"xMotivo"_s);
            ret.xEvento = inf.Valor(u"xEvento"_s);
            ret.chNFe = inf.Valor(u"chNFe"_s);
            ret.nProt = inf.Valor(u"nProt"_s);
            ret.dhRegEvento = inf.DataHora(u"dhRegEvento"_s);
            for (TEventoNFe &ev : Eventos) {
                // A returned result is matched to a sent event by key and type, and also by
                // sequence unless the result gives sequence 0. A result matching no event is still
                // added to retEvento.
                if (ev.chNFe != ret.chNFe || ev.tpEvento != ret.tpEvento
                    || (ret.nSeqEvento != 0 && ev.nSeqEvento != ret.nSeqEvento))
                    continue;
                if (IsEventoRegistrado(ret.cStat)) {
                    ret.XML = kDeclaracao + u"<procEventoNFe versao=\"1.00\" xmlns=\""_s + kNamespaceNFe + u"\">"_s
                        + ev.XMLAssinado + re->Bruto() + u"</procEventoNFe>"_s;
                    if (Configuracoes.SalvarEvento) {
                        const QString raiz = Configuracoes.PathEvento.isEmpty()
                            ? THelperPastas::Caminho(u"DOCUMENTOS/ARQUIVOS"_s)
                            : Configuracoes.PathEvento;
                        // Every event type other than CCe is filed under the Cancelamento folder.
                        const QString literal = u"Evento/"_s
                            + (ev.tpEvento == TEventoNFe::teCCe ? u"CartaCorrecao"_s : u"Cancelamento"_s);
                        const QString pasta = doPastaArquivo(raiz, ev.CNPJ, ev.dhEvento.date(), literal);
                        ev.NomeArquivo = QDir(pasta).filePath(ev.Id + u"-procEventoNFe.xml"_s);
                        THelperArquivo::doGravaAtomico(ev.NomeArquivo, ret.XML.toUtf8());
                    }
                }
                ev.RetInfEvento = ret;
                break;
            }
            EnvEvento.retEvento.append(ret);
        }
        // Only batch status 128 returns true. Any other status throws, even though each event's
        // result has already been stored and any registered events have already been saved.
        if (EnvEvento.cStat != 128)
            throw EQuillon(EnvEvento.xMotivo);
        return true;
    } catch (const EQuillon &e) {
        doLogErro(chamada, e);
        throw;
    }
}
