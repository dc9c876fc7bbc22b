/*
 * Runs the authorisation of an NF-e with SEFAZ through the data module's FiscalNFe engine, along
 * with service and document queries, recovery of invoices whose answer is unknown, and offers to
 * enter or leave SVC contingency. doPreparaAutorizaNFe is the entry point: it checks the waiting
 * window, asks SEFAZ first when the stored situation is not "A", loads and configures, then reuses
 * or builds and signs the document, and hands over to doAutorizarNFe, which sends it. Send
 * failures go to doFalhaEnvio, which weighs SEFAZ's answer and the transport text to decide what
 * to record, whether SEFAZ may hold the document and whether to offer contingency. m_nota and
 * m_xmlAssinado hold the current invoice across these calls, each alert also goes to OnAlerta, and
 * the Passo hooks and Agora stand in for the default steps and the clock.
 */
#include "Autorizacao.NFe.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Log.h"
#include "Quillon.Erro.h"
#include "Service.Emissor.h"
#include "Service.Nfe.h"
#include "Service.SefazRegistro.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kCrLf = u"\r\n"_s;
const QString kDica = u"CLIQUE NO BOTÃO \"AUTORIZAR\" OU \"OUTRAS AÇÕES > Consultar NF-e na SEFAZ\""_s;
// Shared by the time-out alert and the lot-in-processing alert, since both leave the answer to a
// later query.
const QString kTextoTimeout = u"POSSIVELMENTE OS SERVIDORES DA SEFAZ ESTÃO SOBRECARREGADOS"_s + kCrLf + kCrLf
    + u"AGUARDE ALGUNS MINUTOS E CONSULTE O STATUS DESSA NF-E"_s + kCrLf + kCrLf + kDica;

bool IsAutorizado(int aCStat)
{
    // Both codes count as authorised; doTrataNFeAutorizada gives 150 its own alert title.
    return aCStat == 100 || aCStat == 150;
}

bool IsSVC(TFormaEmissao aForma)
{
    return aForma == TFormaEmissao::teSVCAN || aForma == TFormaEmissao::teSVCRS;
}

bool IsDenegado(int aCStat)
{
    // The same four codes that TextoDenegacao names.
    return aCStat == 110 || aCStat == 301 || aCStat == 302 || aCStat == 303;
}

QString doNumero5(int aNumero)
{
    // Zero-pads to five digits, e.g. 42 gives "00042".
    return u"%1"_s.arg(aNumero, 5, 10, QLatin1Char('0'));
}

QString doDataHora(const QDateTime &aMomento)
{
    // Minute precision, used in the waiting-window messages.
    return aMomento.toString(u"dd/MM/yyyy HH:mm"_s);
}

// The stored XML a capture of the store brought (the first column of the first row).
QString doXmlGuardado(const TClientDataSet &aCds)
{
    return aCds.Active() && !aCds.IsEmpty() ? aCds.FieldByName(u"XML"_s).AsString().trimmed() : QString();
}

// The access key of a stored document (the Id of its infNFe); empty when there is none.
QString doChaveDoXml(const QString &aXml)
{
    static const QRegularExpression re(u"Id\\s*=\\s*\"NFe([0-9A-Z]{44})\""_s);
    const auto m = re.match(aXml);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The transport's code in "Erro Interno: <code>", -1 when the text is not a transport error.
int doCodigoTransporte(const QString &aErro)
{
    static const QRegularExpression re(u"Erro Interno: (\\d+)"_s);
    const auto m = re.match(aErro);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
} // namespace

// Hooks the engine's progress and log events as soon as the workflow exists; the destructor
// unhooks them.
TAutorizacaoNFe::TAutorizacaoNFe(TdmNFe &aDm)
    : m_dm(aDm)
{
    doLigarMotor();
}

TAutorizacaoNFe::~TAutorizacaoNFe()
{
    // The handlers capture this, so they are cleared to keep the engine from calling into a
    // destroyed workflow.
    m_dm.FiscalNFe.OnStatusChange = nullptr;
    m_dm.FiscalNFe.OnGerarLog = nullptr;
}

void TAutorizacaoNFe::doLigarMotor()
{
    m_dm.FiscalNFe.OnStatusChange = [this](TStatusWS aStatus) { FiscalNFeStatusChange(aStatus); };
    m_dm.FiscalNFe.OnGerarLog = [this](const QString &aLinha) { FiscalNFeGerarLog(aLinha); };
}

void TAutorizacaoNFe::doConfigura()
{
    // When set, PassoConfigura replaces the data module's default configuration.
    if (PassoConfigura)
        PassoConfigura();
    else
        m_dm.doConfiguraNFe();
    // The configuration may have set its own handlers; progress and the log are this workflow's.
    doLigarMotor();
}

QDateTime TAutorizacaoNFe::doAgora() const
{
    // The Agora hook replaces the clock for every waiting-window check and registration.
    return Agora ? Agora() : QDateTime::currentDateTime();
}

TStatusNfe TAutorizacaoNFe::doStatusNfe(const QString &aLetra)
{
    return THelperStatusNfe::doStatusNfe(aLetra);
}

QString TAutorizacaoNFe::TextoAmbiente() const
{
    // Ends with CRLF because it is the heading line of each status message.
    return m_dm.FiscalNFe.Configuracoes.Ambiente == TAmbienteWS::taProducao ? u"Ambiente de Produção "_s + kCrLf
                                                                            : u"Ambiente de Homologação "_s + kCrLf;
}

void TAutorizacaoNFe::FiscalNFeStatusChange(TStatusWS aStatus)
{
    // Indexed by the numeric TStatusWS value: entry 0 is never shown because status 0 closes the
    // message, and values above 11 are ignored.
    static const QString mensagens[] = { QString(), u"Verificando Status do serviço NF-e ..."_s,
        u"Enviando dados da NF-e..."_s, u"Recebendo dados da NF-e..."_s, u"Consultando NF-e..."_s,
        u"Enviando cancelamento de NF-e..."_s, u"Enviando pedido de inutilização..."_s,
        u"Consultando recibo de lote..."_s, u"Consultando cadastro..."_s, u"Enviando NF-e por e-mail..."_s,
        u"Enviando carta de correção eletrônica..."_s, u"Enviando evento..."_s };
    const int s = static_cast<int>(aStatus);
    if (s == 0)
        m_dm.doFecharMensagem();
    else if (s > 0 && s <= 11)
        m_dm.doMensagemStatus(TextoAmbiente(), mensagens[s]);
    // Lets the message repaint while the engine blocks; skipped when no application object exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void TAutorizacaoNFe::FiscalNFeGerarLog(const QString &aLinha)
{
    // One SEFAZ log file per day, named from today's date.
    THelperLog::doGravaLog(THelperLog::NomeArquivoLogSefaz(QDate::currentDate()), u"rotinas-sefaz"_s, false, aLinha);
}

// ------------------------------------------------------------------------------------------------
// Classification

TTratamentoErro TAutorizacaoNFe::doClassificaErro(const QString &aErro, QString *aTag)
{
    // The locale upper-case form is used for the word tests, while the numeric codes are searched
    // in the raw text. Order decides ties: a text with both "12002" and "DUPLICIDADE" is
    // classified as Timeout.
    const QString upper = QLocale().toUpper(aErro);
    for (const QString &codigo : { u"12002"_s, u"12029"_s, u"12007"_s, u"10060"_s, u"10054"_s, u"TIMEOUT"_s })
        if (aErro.contains(codigo))
            return TTratamentoErro::Timeout;
    if (upper.contains(u"ERRO NAO CATALOGADO"_s))
        return TTratamentoErro::Timeout;
    if (upper.contains(u"LOTE EM PROCESSAMENTO"_s))
        return TTratamentoErro::EmProcessamento;
    if (upper.contains(u"CONSUMO INDEVIDO"_s))
        return TTratamentoErro::ConsumoIndevido;
    if (upper.contains(u"DUPLICIDADE"_s))
        return TTratamentoErro::Duplicidade;
    if (upper.contains(u"PARALISADO"_s))
        return TTratamentoErro::ServicoParalisado;
    for (const QString &tag : { u"ACCESS IS DENIED"_s, u"ERRO AO OBTER"_s })
        if (upper.contains(tag)) {
            if (aTag)
                *aTag = tag;
            return TTratamentoErro::ProblemaSefaz;
        }
    if (upper.contains(u"ERRO INTERNO: 0"_s) && upper.contains(u"ERRO HTTP: 500"_s))
        return TTratamentoErro::ErroInternoSefaz;
    // Reached only when no earlier test matched: "Erro Interno: 12030" becomes NaoEnviada, while
    // "Erro Interno: 12029" already returned Timeout.
    if (aErro.contains(u"12030"_s) || aErro.contains(u"10091"_s))
        return TTratamentoErro::NaoEnviada;
    return TTratamentoErro::Generico;
}

bool TAutorizacaoNFe::IsFalhaAntesDoEnvio(const QString &aErro)
{
    // The transport raises these only while connecting (name, TCP, TLS handshake), before a byte of
    // the request is written; once written, a failure is a time-out (12002), a reset (10054) or an
    // HTTP status (0).
    static const QList<int> antes = { 12006, 12007, 12029, 12030, 12175, 10060, 10091 };
    // A text with no transport code gives -1, which is not in the list: "Erro Interno: 12007" is
    // before the send, "Erro Interno: 12002" is not.
    return antes.contains(doCodigoTransporte(aErro));
}

QString TAutorizacaoNFe::doChaveDoMotivo(const QString &aMotivo)
{
    // Pulls the key out of a motive of the form "chNFe: <44 digits>"; doFalhaEnvio uses it to find
    // the other document behind a 539.
    static const QRegularExpression re(u"chNFe\\s*:\\s*(\\d{44})"_s);
    const auto m = re.match(aMotivo);
    return m.hasMatch() ? m.captured(1) : QString();
}

TFormaEmissao TAutorizacaoNFe::doFormaDaChave(const QString &aChave)
{
    // The character at index 34 of a 44-character key is read as tpEmis; a key of any other length
    // counts as normal issue.
    const QChar tpEmis = aChave.size() == 44 ? aChave.at(34) : QChar();
    if (tpEmis == u'6')
        return TFormaEmissao::teSVCAN;
    if (tpEmis == u'7')
        return TFormaEmissao::teSVCRS;
    return TFormaEmissao::teNormal;
}

QString TAutorizacaoNFe::TextoDenegacao(int aCStat)
{
    switch (aCStat) {
    case 110:
        return u"110 - Nota fiscal denegada"_s;
    case 301:
        return u"301 - Irregularidade fiscal do emitente"_s;
    case 302:
        return u"302 - Irregularidade fiscal do destinatário"_s;
    case 303:
        return u"303 - Destinatário não habilitado a operar na UF"_s;
    default:
        // Codes without a text are shown as the bare number.
        return QString::number(aCStat);
    }
}

// ------------------------------------------------------------------------------------------------
// Helpers

void TAutorizacaoNFe::doAlerta(
    TResultadoSefaz &aResultado, TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto)
{
    // The result always carries the last alert, whether or not OnAlerta is set.
    aResultado.Tipo = aTipo;
    aResultado.Titulo = aTitulo;
    aResultado.Texto = aTexto;
    if (OnAlerta)
        OnAlerta(aTipo, aTitulo, aTexto);
}

TResultadoSefaz TAutorizacaoNFe::doResultado() const
{
    // Only the invoice's identity is filled; callers set the rest.
    TResultadoSefaz r;
    r.Numero = m_nota.Numero;
    r.Serie = m_nota.Serie;
    r.Ambiente = m_nota.Ambiente;
    return r;
}

QString TAutorizacaoNFe::doSituacaoGravada(const TNota &aNota) const
{
    // A missing row throws; the upper-case form lets callers compare with "A" regardless of case.
    const std::optional<QString> situacao = TServiceNfe::doSituacaoNfe(aNota.Numero, aNota.Serie, aNota.Ambiente);
    if (!situacao)
        throw EQuillon(
            u"[CARREGAR DADOS DA NF-E]\r\nNF-e %1 série %2 não encontrada."_s.arg(aNota.Numero).arg(aNota.Serie));
    return situacao->toUpper();
}

QString TAutorizacaoNFe::AmbienteEmissor() const
{
    // The invoice's own environment: the row the outcome belongs to, even when the issuer has switched
    // environments since.
    if (!m_nota.Ambiente.isEmpty())
        return m_nota.Ambiente;
    // Used when m_nota has no environment, falling back to the issuer row; an empty string when
    // neither has one.
    if (m_dm.cdsEmissor.Active() && !m_dm.cdsEmissor.IsEmpty())
        return m_dm.cdsEmissor.FieldByName(u"WS_TIPO_AMBIENTE"_s).AsString();
    return QString();
}

bool TAutorizacaoNFe::doRecusaPorEspera(TResultadoSefaz &aResultado, const QString &aServico, const QString &aChave)
{
    // An invalid moment means no window is open, and the request may go out.
    const QDateTime liberado = TServiceEsperaSefaz::doLiberadoEm(aServico, aChave, doAgora());
    if (!liberado.isValid())
        return false;
    // Reports 656 locally, with no request sent, so callers can return this result as it stands.
    aResultado.CStat = 656;
    aResultado.Motivo = u"Consumo indevido: nova tentativa permitida a partir de "_s + doDataHora(liberado);
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"[CONSUMO INDEVIDO] - AGUARDE A LIBERAÇÃO DA SEFAZ !"_s,
        u"A SEFAZ BLOQUEOU NOVAS CONSULTAS DESSA NF-E POR CONSUMO INDEVIDO."_s + kCrLf + kCrLf
            + u"NOVA TENTATIVA PERMITIDA A PARTIR DE "_s + doDataHora(liberado) + u". NADA FOI ENVIADO À SEFAZ."_s);
    return true;
}

void TAutorizacaoNFe::doRegistraEspera(const QString &aServico, const QString &aChave)
{
    // The window ends MINUTOS_ESPERA minutes after now; the Agora hook shifts it too.
    TServiceEsperaSefaz::doRegistrar(aServico, aChave, doAgora().addSecs(TServiceEsperaSefaz::MINUTOS_ESPERA * 60));
}

void TAutorizacaoNFe::doGravaXml(TStatusNfe aStatus)
{
    // Records m_xmlAssinado under m_nota, so callers must have set both first; an empty
    // m_xmlAssinado records an empty document.
    TServiceNfe::doGravaXMLNFe(m_nota.Numero, m_nota.Serie, m_xmlAssinado, aStatus, m_nota.Ambiente);
}

// ------------------------------------------------------------------------------------------------
// Loading a stored document

void TAutorizacaoNFe::doCarregarXMLNFeFromNumero(int aNumero, int aSerie, const QString &aAmbiente)
{
    // Only EQuillon is caught and prefixed; any other exception passes through unchanged.
    try {
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorNumero(aNumero, aSerie, cds, aAmbiente);
        if (doXmlGuardado(cds).isEmpty())
            throw EQuillon(u"XML DA NF-E NÃO ENCONTRADO"_s);
        // Clearing first makes the loaded document Items(0), which the queries below read.
        m_dm.FiscalNFe.NotasFiscais.Clear();
        if (!m_dm.FiscalNFe.NotasFiscais.LoadFromString(doXmlGuardado(cds)))
            throw EQuillon(u"Não foi possível carregar o XML da Nota Eletrônica informada!"_s);
    } catch (const EQuillon &e) {
        throw EQuillon(u"[CARREGAR XML DA NF-E]"_s + kCrLf + e.mensagem());
    }
}

// Looks the document up by key alone, so no environment is needed.
void TAutorizacaoNFe::doCarregarXMLNFeFromChave(const QString &aChave)
{
    try {
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorChave(aChave, cds);
        if (doXmlGuardado(cds).isEmpty())
            throw EQuillon(u"XML DA NF-E NÃO ENCONTRADO"_s);
        m_dm.FiscalNFe.NotasFiscais.Clear();
        if (!m_dm.FiscalNFe.NotasFiscais.LoadFromString(doXmlGuardado(cds)))
            throw EQuillon(u"Não foi possível carregar o XML da Nota Eletrônica informada!"_s);
    } catch (const EQuillon &e) {
        throw EQuillon(u"[CARREGAR XML DA NF-E]"_s + kCrLf + e.mensagem());
    }
}

// ------------------------------------------------------------------------------------------------
// Authorisation

TResultadoSefaz TAutorizacaoNFe::doPreparaAutorizaNFe(
    int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdCliente)
{
    const TNota nota { aNumero, aSerie, aAmbiente };
    // m_nota is set and m_xmlAssinado cleared first, so any result or record made in this call
    // refers to this invoice.
    m_nota = nota;
    m_xmlAssinado.clear();

    // The signed document kept from an earlier send goes again untouched (same key, cNF, dhEmi).
    QString guardado;
    {
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorNumero(aNumero, aSerie, cds, aAmbiente);
        guardado = doXmlGuardado(cds);
    }
    // Inside SEFAZ's waiting window nothing about this document goes out, not even the recovery query.
    const QString chaveGuardada = doChaveDoXml(guardado);
    // With nothing stored, there is no key and no window to check.
    if (!chaveGuardada.isEmpty()) {
        TResultadoSefaz r = doResultado();
        r.Chave = chaveGuardada;
        if (doRecusaPorEspera(r, TServiceEsperaSefaz::Autorizacao, chaveGuardada)) {
            // The stored situation is still reported, so the caller sees the invoice's current
            // state.
            r.Situacao = doSituacaoGravada(nota);
            return r;
        }
    }

    // An invoice SEFAZ may already hold is never sent before SEFAZ says what it holds.
    if (doSituacaoGravada(nota) != u"A"_s) {
        // doConsultaNFeTimeout records SEFAZ's answer; the send goes on only when the invoice is
        // back to "A", as after a 217.
        TResultadoSefaz r = doConsultaNFeTimeout(aNumero, aSerie, aAmbiente);
        if (r.Situacao != u"A"_s)
            return r;
    }
    // The query overwrote m_nota and may have rewritten the stored document, so both are taken
    // again.
    m_nota = nota;
    {
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorNumero(aNumero, aSerie, cds, aAmbiente);
        guardado = doXmlGuardado(cds);
    }

    bool reusar = false;
    TResultadoSefaz estado; // what the state's own authoriser said, while in contingency
    // Any failure while preparing closes the status message before the exception goes on to the
    // caller.
    try {
        m_dm.doMensagemStatus(QString(), u"Carregando Dados Emissor ..."_s);
        if (PassoCarregaEmissor)
            PassoCarregaEmissor();
        else
            TServiceEmissor::doCarregaEmissor(dmDados ? dmDados->fIdEmpresaEmissora : 0, m_dm.cdsEmissor);
        m_dm.doMensagemStatus(QString(), u"Carregando Dados ..."_s);
        if (PassoCarregaDados)
            PassoCarregaDados(aNumero, aSerie, aAmbiente, aIdCliente);
        else
            m_dm.doCarregaDadosPreenchimentoNFe(aNumero, aSerie, aAmbiente, aIdCliente);
        m_dm.doMensagemStatus(QString(), u"Configurando Componente ..."_s);
        doConfigura();
        // In SVC this asks the state's own authoriser and fills estado with the offer to leave
        // contingency.
        doVerificaAutorizadorDoEstado(estado);
        // A document signed for another authoriser (normal vs. SVC) is signed again for this one only when
        // SEFAZ certainly does not hold it: otherwise it could end authorised twice, under two keys.
        const QString chaveGuardada = doChaveDoXml(guardado);
        // Any form other than the two SVC ones counts as normal, e.g. a stored key with tpEmis '6'
        // under normal issue does not match.
        const TFormaEmissao forma = IsSVC(m_dm.FiscalNFe.Configuracoes.FormaEmissao)
            ? m_dm.FiscalNFe.Configuracoes.FormaEmissao
            : TFormaEmissao::teNormal;
        if (!chaveGuardada.isEmpty() && doFormaDaChave(chaveGuardada) != forma) {
            // Unless the key is marked as not received, the stored document stays untouched and
            // the invoice is refused.
            if (!TServiceNfeAssinada::IsNaoRecebida(chaveGuardada)) {
                m_dm.doFecharMensagem();
                TResultadoSefaz r = doRecusaContingencia(chaveGuardada);
                r.OferecerSairContingencia = estado.OferecerSairContingencia;
                r.Contingencia = estado.Contingencia;
                r.TextoContingencia = estado.TextoContingencia;
                return r;
            }
            // Dropping the stored text makes the steps below build and sign a new document.
            guardado.clear();
        }
        m_dm.doMensagemStatus(QString(), u"Preenchendo Dados ..."_s);
        if (!guardado.isEmpty()) {
            m_dm.FiscalNFe.NotasFiscais.Clear();
            // Reuse needs a successful load, a signed XML and the same number; any failed check
            // rebuilds from the invoice.
            reusar = m_dm.FiscalNFe.NotasFiscais.LoadFromString(guardado)
                && !m_dm.FiscalNFe.NotasFiscais.Items(0).XMLAssinado.isEmpty()
                && m_dm.FiscalNFe.NotasFiscais.Items(0).NFe.ide.nNF == aNumero;
        }
        if (!reusar && PassoPreenche)
            PassoPreenche();
        else if (!reusar)
            m_dm.doPreencherDadosNFe();
        m_dm.doMensagemStatus(QString(), u"Validando Schemas e Assinando NF-e ..."_s);
        if (reusar) {
            try {
                // A reused document is only validated, never signed again, so its key, cNF and
                // dhEmi stay as sent; the short validation error is preferred for the message.
                m_dm.FiscalNFe.NotasFiscais.Validar();
            } catch (const EQuillon &e) {
                const QString curto = m_dm.FiscalNFe.NotasFiscais.Items(0).ErroValidacao;
                throw EQuillon(u"[VALIDAÇÃO NF-E]"_s + kCrLf + (curto.isEmpty() ? e.mensagem() : curto));
            }
        } else {
            doAssinaValidaPreenchimentoNFe();
        }
        m_dm.doMensagemStatus(QString(), u"Validando Regras de Negócio ..."_s);
        // A kept document passed the rules when it was built, and the invoice has not changed since.
        if (!reusar && PassoValidaRegras)
            PassoValidaRegras();
        else if (!reusar)
            m_dm.doValidarRegraNegocio();
        m_dm.doMensagemStatus(QString(), u"Iniciando Envio ..."_s);
    } catch (...) {
        m_dm.doFecharMensagem();
        throw;
    }
    TResultadoSefaz r;
    // The send has its own guard, so the message also closes when doAutorizarNFe throws.
    try {
        r = doAutorizarNFe();
    } catch (...) {
        m_dm.doFecharMensagem();
        throw;
    }
    // Carries the offer to leave contingency from the state check into the final result.
    if (estado.OferecerSairContingencia) {
        r.OferecerSairContingencia = true;
        r.Contingencia = estado.Contingencia;
        r.TextoContingencia = estado.TextoContingencia;
    }
    // Fires only for an authorised invoice, with a listener, and with the issuer's
    // EMAIL_AUTOMATICO set to 1; the customer e-mail may be empty.
    if (r.Autorizada() && OnEmailAutomatico && m_dm.cdsEmissor.Active() && !m_dm.cdsEmissor.IsEmpty()
        && m_dm.cdsEmissor.FieldByName(u"EMAIL_AUTOMATICO"_s).AsInteger() == 1) {
        const QString email = m_dm.cdsCliente.Active() && !m_dm.cdsCliente.IsEmpty()
            ? m_dm.cdsCliente.FieldByName(u"EMAIL"_s).AsString()
            : QString();
        OnEmailAutomatico(r.Numero, r.Serie, m_dm.cdsEmissor.FieldByName(u"WS_TIPO_AMBIENTE"_s).AsString(), email);
    }
    return r;
}

void TAutorizacaoNFe::doAssinaValidaPreenchimentoNFe()
{
    TNotasFiscais &notas = m_dm.FiscalNFe.NotasFiscais;
    try {
        // Signing generates the XML first: key, cNF and dhEmi are fixed here, once.
        notas.Assinar(
            [this](const QString &aXML, const TNFe &) { return m_dm.FiscalNFe.Assinador(aXML, u"infNFe"_s); });
        notas.Validar();
    } catch (const std::exception &e) {
        // The message is chosen by precedence: the validation error of the first document, then
        // the EQuillon text, then what().
        QString texto = e.what() ? QString::fromUtf8(e.what()) : QString();
        if (const auto *q = dynamic_cast<const EQuillon *>(&e))
            texto = q->mensagem();
        if (notas.Count() > 0 && !notas.Items(0).ErroValidacao.isEmpty())
            texto = notas.Items(0).ErroValidacao;
        throw EQuillon(u"[VALIDAÇÃO NF-E]"_s + kCrLf + texto);
    }
}

TResultadoSefaz TAutorizacaoNFe::doAutorizarNFe()
{
    TNotaFiscal &nota = m_dm.FiscalNFe.NotasFiscais.Items(0);
    // When the caller passed number 0, the number, series and environment come from the header
    // row.
    if (m_nota.Numero == 0 && m_dm.cdsCabecalho.Active() && !m_dm.cdsCabecalho.IsEmpty()) {
        m_nota.Numero = m_dm.cdsCabecalho.FieldByName(u"NUMERO"_s).AsInteger();
        m_nota.Serie = m_dm.cdsCabecalho.FieldByName(u"SERIE"_s).AsInteger();
        m_nota.Ambiente = m_dm.cdsCabecalho.FieldByName(u"AMBIENTE"_s).AsString();
    }
    // Taken from the signed document, so every later doGravaXml records exactly what was sent.
    m_xmlAssinado = nota.XMLAssinado;
    const QString chave = nota.NumID();
    TResultadoSefaz r = doResultado();
    r.Chave = chave;
    // Checked again on the key being sent, which differs from the stored key when the document was
    // rebuilt.
    if (doRecusaPorEspera(r, TServiceEsperaSefaz::Autorizacao, chave)) {
        m_dm.doFecharMensagem();
        r.Situacao = doSituacaoGravada(m_nota);
        return r;
    }

    // From here on SEFAZ may receive the document: it is kept for good, and the invoice says "answer
    // unknown" until the answer is recorded, so a crash mid-send leaves it for the recovery query.
    TServiceNfeAssinada::doGuardar(m_nota.Ambiente, m_nota.Serie, m_nota.Numero, chave, m_xmlAssinado);
    doGravaXml(TStatusNfe::tnfTimeout);

    const bool sincrono = THelperIni::doLeBoolean(Ini::PARAMETROS, Ini::MODO_SINCRONO, false);
    m_dm.FiscalNFe.Configuracoes.ReenviarAssinado = true;
    // Set before the send, so failure results also report that SEFAZ may have been reached.
    r.ConsultouSefaz = true;
    try {
        // Errors become a result through doFalhaEnvio instead of propagating; EQuillon gives its
        // message, other exceptions their what().
        m_dm.FiscalNFe.Enviar(1, false, sincrono, false);
    } catch (const EQuillon &e) {
        m_dm.doFecharMensagem();
        return doFalhaEnvio(e.mensagem());
    } catch (const std::exception &e) {
        m_dm.doFecharMensagem();
        return doFalhaEnvio(QString::fromUtf8(e.what()));
    }
    m_dm.doFecharMensagem();
    const TNotaFiscal &enviada = m_dm.FiscalNFe.NotasFiscais.Items(0);
    const int cStat = enviada.NFe.procNFe.cStat;
    if (IsAutorizado(cStat)) {
        doTrataNFeAutorizada(r, cStat);
    } else if (IsDenegado(cStat)) {
        doTrataNFeDenegada(r, cStat);
    } else {
        doTrataNFeRetornoDesconhecido(r);
        // Back to typing, with the same signed document kept.
        doGravaXml(TStatusNfe::tnfEmDigitacao);
        // Refused with a code of its own: SEFAZ did not take this document.
        if (cStat > 0 && cStat != 103 && cStat != 105 && cStat != 204 && cStat != 539)
            TServiceNfeAssinada::doMarcarNaoRecebida(chave);
    }
    r.Situacao = doSituacaoGravada(m_nota);
    return r;
}

TResultadoSefaz TAutorizacaoNFe::doFalhaEnvio(const QString &aErro)
{
    TResultadoSefaz r = doResultado();
    r.ConsultouSefaz = true;
    const TNotaFiscal &nota = m_dm.FiscalNFe.NotasFiscais.Items(0);
    r.Chave = nota.NumID();
    r.Motivo = aErro;

    // What SEFAZ answered, when it answered for certain.
    const TRetRecepcao &rec = m_dm.FiscalNFe.Recepcao;
    const TRetRetorno &ret = m_dm.FiscalNFe.Retorno;
    int cStat = 0;
    QString motivo;
    // No reception answer leaves cStat at 0. A lot status of 103 with a receipt number takes the
    // return's status, overridden by the protocol of this key; otherwise the reception's own
    // status counts.
    if (!rec.RetornoWS.isEmpty()) {
        if (rec.cStatLote == 103 && !rec.nRec.isEmpty()) {
            if (!ret.RetornoWS.isEmpty()) {
                cStat = ret.cStat;
                motivo = ret.xMotivo;
                for (const TProcNFe &p : ret.Protocolos)
                    if (p.chNFe == r.Chave) {
                        cStat = p.cStat;
                        motivo = p.xMotivo;
                    }
            }
        } else {
            cStat = rec.cStat;
            motivo = rec.xMotivo;
        }
    }
    // A definite refusal: e.g. 539 counts, while 0, 103 and 105 do not.
    const bool respondeu = cStat != 0 && cStat != 103 && cStat != 105 && !IsAutorizado(cStat);
    if (respondeu) {
        r.CStat = cStat;
        r.Motivo = motivo;
    }
    const QString upper = QLocale().toUpper(aErro);
    // Before the send means a connect-time transport code, or no reception answer with neither a
    // transport code nor "ERRO AO OBTER" in the text; "Erro Interno: 12002" with no answer is not
    // before, so it is treated as a time-out.
    const bool antes = !respondeu
        && (IsFalhaAntesDoEnvio(aErro)
            || (rec.RetornoWS.isEmpty() && doCodigoTransporte(aErro) < 0 && !upper.contains(u"ERRO AO OBTER"_s)));

    // The state's authoriser did not answer, or said it is stopped: contingency can be offered.
    bool oferecer = cStat == 108 || cStat == 109;
    // Every path ends here, reading the situation only after the handlers have recorded theirs.
    auto finaliza = [&] {
        r.Situacao = doSituacaoGravada(m_nota);
        // Back in typing after a definite answer or a failure before the send: SEFAZ does not hold it.
        if (r.Situacao == u"A"_s && (respondeu || antes) && cStat != 204 && cStat != 539)
            TServiceNfeAssinada::doMarcarNaoRecebida(r.Chave);
        if (oferecer)
            doOfereceContingencia(r);
        return r;
    };

    if (respondeu) {
        if (IsDenegado(cStat)) {
            doTrataNFeDenegada(r, cStat);
            return finaliza();
        }
        if (cStat == 204) {
            // SEFAZ holds this very document: its authorisation is ours.
            if (!doAdotaAutorizacao(r, r.Chave, m_xmlAssinado))
                doTrataErroDuplicidade(r, aErro);
            return finaliza();
        }
        if (cStat == 539) {
            // The other key is looked for in SEFAZ's motive and in the error text.
            const QString outra = doChaveDoMotivo(motivo + u' ' + aErro);
            const QString xmlOutra = outra.isEmpty()
                ? QString()
                : TServiceNfeAssinada::doXmlDaNota(m_nota.Ambiente, m_nota.Serie, m_nota.Numero, outra);
            // The other document is adopted only when it is one kept for this invoice and SEFAZ
            // authorised it.
            if (!xmlOutra.isEmpty() && doAdotaAutorizacao(r, outra, xmlOutra))
                return finaliza();
            // Another document holds this number at SEFAZ: say what it holds and stop.
            QString situacao;
            // A key that is not ours is queried only to show its situation; a failed query becomes
            // a fixed text.
            if (!outra.isEmpty() && xmlOutra.isEmpty()) {
                try {
                    m_dm.FiscalNFe.Consulta.NFeChave = outra;
                    m_dm.FiscalNFe.ConsultaExecutar();
                    situacao
                        = QString::number(m_dm.FiscalNFe.Consulta.cStat) + u" - "_s + m_dm.FiscalNFe.Consulta.xMotivo;
                } catch (const std::exception &) {
                    situacao = u"NÃO FOI POSSÍVEL CONSULTAR"_s;
                }
            }
            QString texto = aErro;
            if (!outra.isEmpty())
                texto += kCrLf + u"CHAVE NA SEFAZ: "_s + outra + kCrLf + u"SITUAÇÃO NA SEFAZ: "_s + situacao;
            doTrataErroDuplicidade(r, texto);
            return finaliza();
        }
        if (cStat == 656) {
            // Opens the authorisation window first, so the alert can name the moment it ends.
            doRegistraEspera(TServiceEsperaSefaz::Autorizacao, r.Chave);
            doTrataErroConsumoIndevido(
                r, TServiceEsperaSefaz::doLiberadoEm(TServiceEsperaSefaz::Autorizacao, r.Chave, doAgora()));
            return finaliza();
        }
    }

    QString tag;
    // Reached for a definite refusal with another code, or when SEFAZ's answer is not known, and
    // decided from the error text.
    switch (doClassificaErro(aErro, &tag)) {
    case TTratamentoErro::Timeout:
        oferecer = true;
        // Failing before the send leaves the invoice in typing; otherwise it stays in time-out for
        // the recovery query.
        if (antes) {
            doTrataErroNaoEnviada(r, aErro);
            doGravaXml(TStatusNfe::tnfEmDigitacao);
        } else {
            doTrataErroTimeout(r);
        }
        break;
    case TTratamentoErro::EmProcessamento:
        doTrataNFeEmProcessamento(r);
        break;
    case TTratamentoErro::ConsumoIndevido:
        doRegistraEspera(TServiceEsperaSefaz::Autorizacao, r.Chave);
        doTrataErroConsumoIndevido(
            r, TServiceEsperaSefaz::doLiberadoEm(TServiceEsperaSefaz::Autorizacao, r.Chave, doAgora()));
        break;
    case TTratamentoErro::Duplicidade:
        doTrataErroDuplicidade(r, aErro);
        break;
    case TTratamentoErro::ServicoParalisado:
        oferecer = true;
        doTrataErroServicoParalisado(r);
        doGravaXml(TStatusNfe::tnfEmDigitacao);
        break;
    case TTratamentoErro::ProblemaSefaz:
        oferecer = true;
        doTrataErroGeneridoSefaz(r, tag);
        if (respondeu || antes)
            doGravaXml(TStatusNfe::tnfEmDigitacao);
        break;
    case TTratamentoErro::ErroInternoSefaz:
        // The request reached the server: whether SEFAZ took it is for the recovery query to say.
        oferecer = true;
        doTrataErroInternoSefaz(r, aErro);
        if (respondeu || antes)
            doGravaXml(TStatusNfe::tnfEmDigitacao);
        break;
    case TTratamentoErro::NaoEnviada:
        // Contingency is offered only when SEFAZ gave no definite answer.
        oferecer = !respondeu;
        if (respondeu || antes) {
            doTrataErroNaoEnviada(r, aErro);
            doGravaXml(TStatusNfe::tnfEmDigitacao);
        } else {
            doTrataErroTimeout(r);
        }
        break;
    case TTratamentoErro::Generico:
        if (respondeu) {
            // SEFAZ refused this document for good. The next send builds a new one from the invoice and its
            // registers, where the cause is usually corrected (a customer's IE, a product's NCM); the refused
            // document stays in TB_NFE_ASSINADA, so a late authorisation of it is still recognised (539).
            doTrataErroGenerico(r, aErro);
            TServiceNfe::doGravaXMLNFe(
                m_nota.Numero, m_nota.Serie, QString(), TStatusNfe::tnfEmDigitacao, m_nota.Ambiente);
        } else if (antes) {
            doTrataErroGenerico(r, aErro);
            doGravaXml(TStatusNfe::tnfEmDigitacao);
        } else {
            // An unclassified failure after the send is treated as a time-out.
            oferecer = true;
            doTrataErroTimeout(r);
        }
        break;
    }
    return finaliza();
}

bool TAutorizacaoNFe::doAdotaAutorizacao(TResultadoSefaz &aResultado, const QString &aChave, const QString &aXml)
{
    // An open query window gives up at once, with no request sent.
    if (TServiceEsperaSefaz::doLiberadoEm(TServiceEsperaSefaz::Consulta, aChave, doAgora()).isValid())
        return false;
    TWebServicesNFe &ws = m_dm.FiscalNFe;
    ws.NotasFiscais.Clear();
    // The document is loaded into the engine so that the query fills its protocol.
    if (!ws.NotasFiscais.LoadFromString(aXml))
        return false;
    try {
        ws.Consulta.NFeChave = aChave;
        ws.ConsultaExecutar();
    } catch (const std::exception &) {
        return false;
    }
    // The window is opened, and adoption still fails below, because 656 is not an authorisation.
    if (ws.Consulta.cStat == 656)
        doRegistraEspera(TServiceEsperaSefaz::Consulta, aChave);
    const TNotaFiscal &nota = ws.NotasFiscais.Items(0);
    // Both an authorised status and a protocol number are required.
    if (!IsAutorizado(ws.Consulta.cStat) || nota.NFe.procNFe.nProt.isEmpty())
        return false;
    // The adopted document becomes m_xmlAssinado; doTrataNFeAutorizada reads it as Items(0).
    m_xmlAssinado = nota.XMLOriginal;
    doTrataNFeAutorizada(aResultado, nota.NFe.procNFe.cStat);
    return true;
}

// ------------------------------------------------------------------------------------------------
// Handlers

void TAutorizacaoNFe::doTrataNFeAutorizada(TResultadoSefaz &aResultado, int aCStat)
{
    const TNotaFiscal &nota = m_dm.FiscalNFe.NotasFiscais.Items(0);
    const TProcNFe &p = nota.NFe.procNFe;
    // The key is the protocol's chNFe, or the document's own id when the protocol has none.
    TServiceNfe::doGravarStatus(TStatusNfe::tnfAutorizada, nota.NFe.ide.nNF, p.xMotivo, p.cStat, nota.XMLOriginal,
        p.dhRecbto, p.nProt, p.chNFe.isEmpty() ? nota.NumID() : p.chNFe, AmbienteEmissor(), nota.NFe.ide.serie);
    aResultado.CStat = p.cStat;
    aResultado.Motivo = p.xMotivo;
    aResultado.Protocolo = p.nProt;
    aResultado.Chave = p.chNFe.isEmpty() ? nota.NumID() : p.chNFe;
    doAlerta(aResultado, TTipoAlertaSefaz::Sucesso,
        aCStat == 150 ? u"AUTORIZADA COM DATA DE EMISSÃO ATRASADA !"_s : u"AUTORIZADA COM SUCESSO !"_s,
        u"NF-e Nº "_s + doNumero5(nota.NFe.ide.nNF) + u" Autorizada com sucesso !"_s);
}

void TAutorizacaoNFe::doTrataNFeDenegada(TResultadoSefaz &aResultado, int aCStat)
{
    const TNotaFiscal &nota = m_dm.FiscalNFe.NotasFiscais.Items(0);
    // A copy, so a missing cStat can be filled from aCStat without changing the engine's protocol.
    TProcNFe p = nota.NFe.procNFe;
    if (p.cStat == 0)
        p.cStat = aCStat;
    TServiceNfe::doGravarStatus(TStatusNfe::tnfDenegada, nota.NFe.ide.nNF, p.xMotivo, p.cStat, nota.XMLOriginal,
        p.dhRecbto, p.nProt, p.chNFe.isEmpty() ? nota.NumID() : p.chNFe, AmbienteEmissor(), nota.NFe.ide.serie);
    aResultado.CStat = p.cStat;
    aResultado.Motivo = p.xMotivo;
    aResultado.Protocolo = p.nProt;
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"[DENEGADA] - IRREGULARIDADE NA NF-E"_s,
        u"NÚMERO: "_s + QString::number(nota.NFe.ide.nNF) + kCrLf + u"SÉRIE: "_s + QString::number(nota.NFe.ide.serie)
            + kCrLf + u"DATA: "_s + nota.NFe.ide.dhEmi.toString(u"dd/MM/yyyy"_s) + kCrLf + u"MOTIVO: "_s
            + TextoDenegacao(aCStat));
}

void TAutorizacaoNFe::doTrataNFeRetornoDesconhecido(TResultadoSefaz &aResultado)
{
    const TNotaFiscal &nota = m_dm.FiscalNFe.NotasFiscais.Items(0);
    aResultado.CStat = nota.NFe.procNFe.cStat;
    aResultado.Motivo = nota.NFe.procNFe.xMotivo;
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"ALERTA"_s,
        u"ERRO AO ENVIAR NF-E!"_s + kCrLf + kCrLf + u"NÚMERO: "_s + QString::number(nota.NFe.ide.nNF) + kCrLf
            + u"SÉRIE: "_s + QString::number(nota.NFe.ide.serie) + kCrLf + u"DATA: "_s
            + nota.NFe.ide.dhEmi.toString(u"dd/MM/yyyy"_s) + kCrLf + u"MOTIVO: "_s + nota.NFe.procNFe.xMotivo);
}

void TAutorizacaoNFe::doTrataErroTimeout(TResultadoSefaz &aResultado)
{
    // Keeps the signed document under time-out, where the recovery query finds it.
    doGravaXml(TStatusNfe::tnfTimeout);
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !"_s, kTextoTimeout);
}

void TAutorizacaoNFe::doTrataNFeEmProcessamento(TResultadoSefaz &aResultado)
{
    // Recorded as processing, with the same signed document.
    doGravaXml(TStatusNfe::tnfProcessando);
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"[LOTE EM PROCESSAMENTO] - MENSAGEM DA SEFAZ"_s, kTextoTimeout);
}

void TAutorizacaoNFe::doTrataErroConsumoIndevido(TResultadoSefaz &aResultado, const QDateTime &aLiberadoEm)
{
    // Recorded as consumo indevido, with the signed document kept.
    doGravaXml(TStatusNfe::tnfConsumoIndevido);
    // SEFAZ refuses the service for an hour, not thirty minutes: the text names the moment it allows.
    const QString espera = aLiberadoEm.isValid()
        ? u"AGUARDE ATÉ "_s + doDataHora(aLiberadoEm) + u" E CONSULTE O STATUS DESSA NF-E"_s
        : u"AGUARDE 1 HORA E CONSULTE O STATUS DESSA NF-E"_s;
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"[CONSUMO INDEVIDO] - MENSAGEM DA SEFAZ !"_s,
        espera + kCrLf + kCrLf + kDica);
}

void TAutorizacaoNFe::doTrataErroDuplicidade(TResultadoSefaz &aResultado, const QString &aErro)
{
    // Recorded as duplicated, with the signed document kept.
    doGravaXml(TStatusNfe::tnfDuplicada);
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"[DUPLICIDADE NF-E] - MENSAGEM DA SEFAZ !"_s,
        aErro + kCrLf + u"TENTE CONSULTAR ESSA NF-E "_s + kDica);
}

void TAutorizacaoNFe::doTrataErroServicoParalisado(TResultadoSefaz &aResultado)
{
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ"_s,
        u"SEFAZ ESTADUAL RETORNOU QUE O SERVIÇO ESTÁ PARALISADO E SEM PREVISÃO DE VOLTA."_s + kCrLf + kCrLf
            + u"AGUARDE ALGUMAS HORAS E TENTE ENVIAR NOVAMENTE ESSA NF-E."_s);
}

void TAutorizacaoNFe::doTrataErroGeneridoSefaz(TResultadoSefaz &aResultado, const QString &aTag)
{
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"["_s + aTag + u"] - SEFAZ COM PROBLEMAS !"_s,
        u"SEFAZ ESTADUAL COM PROBLEMAS, AGUARDE ALGUNS MINUTOS E TENTE NOVAMENTE O ENVIO."_s);
}

void TAutorizacaoNFe::doTrataErroInternoSefaz(TResultadoSefaz &aResultado, const QString &aErro)
{
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"[ERRO SEFAZ] - SEFAZ COM PROBLEMAS !"_s,
        u"AGUARDE ALGUNS MINUTOS E TENTE NOVAMENTE O ENVIO."_s + kCrLf + kCrLf + u"MOTIVO: "_s + aErro);
}

void TAutorizacaoNFe::doTrataErroNaoEnviada(TResultadoSefaz &aResultado, const QString &aErro)
{
    doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"ALERTA - NÃO FOI POSSÍVEL COMUNICAÇÃO COM A SEFAZ !"_s,
        u"MOTIVO: "_s + aErro);
}

void TAutorizacaoNFe::doTrataErroGenerico(TResultadoSefaz &aResultado, const QString &aErro)
{
    // A SEFAZ rejection gets its own title; the test is on the lower-case text.
    if (aErro.toLower().contains(u"rejeição"_s))
        doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"MENSAGEM DA SEFAZ"_s,
            u"SEFAZ ESTADUAL RETORNOU O SEGUINTE ERRO:"_s + kCrLf + aErro);
    else
        doAlerta(aResultado, TTipoAlertaSefaz::Perigo, u"ALERTA"_s,
            u"HOUVE UM ERRO AO TENTAR AUTORIZAR A NF-E !"_s + kCrLf + u"MOTIVO: "_s + aErro);
}

// ------------------------------------------------------------------------------------------------
// Queries

void TAutorizacaoNFe::doMostraConsulta(TResultadoSefaz &aResultado)
{
    const TConsultaNFe &c = m_dm.FiscalNFe.Consulta;
    aResultado.CStat = c.cStat;
    aResultado.Motivo = c.xMotivo;
    aResultado.Protocolo = c.Protocolo;
    doAlerta(aResultado, TTipoAlertaSefaz::Informacao, u"INFORMAÇÕES DA CONSULTA"_s,
        u"AMBIENTE: "_s + QString::number(c.tpAmb) + kCrLf + u"PROTOCOLO: "_s + c.Protocolo + kCrLf
            + u"CÓDIGO DO STATUS: "_s + QString::number(c.cStat) + kCrLf + u"MOTIVO: "_s + c.xMotivo);
}

TResultadoSefaz TAutorizacaoNFe::doConsultaStatusSEFAZ()
{
    // Clearing m_nota leaves Numero at 0, so a contingency offer here carries no invoice
    // paragraph.
    m_nota = {};
    TResultadoSefaz r;
    // The status window is checked before anything is configured or sent.
    if (doRecusaPorEspera(r, TServiceEsperaSefaz::Status, QString()))
        return r;
    try {
        doConfigura();
        r.ConsultouSefaz = true;
        m_dm.FiscalNFe.StatusServicoExecutar();
    } catch (const EQuillon &e) {
        throw EQuillon(u"[CONSULTA STATUS SEFAZ]"_s + kCrLf + e.mensagem());
    }
    r.CStat = m_dm.FiscalNFe.StatusServico.cStat;
    r.Motivo = m_dm.FiscalNFe.StatusServico.xMotivo;
    // A 656 opens the status window, so the next status query is refused locally.
    if (r.CStat == 656)
        doRegistraEspera(TServiceEsperaSefaz::Status, QString());
    if (r.CStat == 107)
        doAlerta(r, TTipoAlertaSefaz::Sucesso, u"RETORNO DA CONSULTA"_s, u"SERVIÇO EM OPERAÇÃO !"_s);
    else
        doAlerta(r, TTipoAlertaSefaz::Perigo, u"RETORNO DA CONSULTA"_s, u"SERVIÇO INOPERANTE !"_s);
    // In SVC the state's authoriser is checked for leaving contingency; otherwise 108 and 109
    // offer to enter it.
    if (IsSVC(m_dm.FiscalNFe.Configuracoes.FormaEmissao))
        doVerificaAutorizadorDoEstado(r);
    else if (r.CStat == 108 || r.CStat == 109)
        doOfereceContingencia(r);
    return r;
}

TResultadoSefaz TAutorizacaoNFe::doConsultaStatusNFe(const QString &aChave)
{
    m_nota = {};
    TResultadoSefaz r;
    r.Chave = aChave;
    if (doRecusaPorEspera(r, TServiceEsperaSefaz::Consulta, aChave))
        return r;
    try {
        doConfigura();
        doCarregarXMLNFeFromChave(aChave);
        // The form comes from the key, so the query goes to the authoriser the document was sent
        // to.
        m_dm.FiscalNFe.Configuracoes.FormaEmissao = doFormaDaChave(aChave);
        r.ConsultouSefaz = true;
        m_dm.FiscalNFe.Consulta.NFeChave = aChave;
        m_dm.FiscalNFe.ConsultaExecutar();
    } catch (const EQuillon &e) {
        throw EQuillon(u"[CONSULTA STATUS NF-E]"_s + kCrLf + e.mensagem());
    }
    if (m_dm.FiscalNFe.Consulta.cStat == 656)
        doRegistraEspera(TServiceEsperaSefaz::Consulta, aChave);
    doMostraConsulta(r);
    return r;
}

TResultadoSefaz TAutorizacaoNFe::doConsultaNFeTimeout(int aNumero, int aSerie, const QString &aAmbiente)
{
    // Sets m_nota so that the records below and the final situation refer to this invoice.
    m_nota = { aNumero, aSerie, aAmbiente };
    TResultadoSefaz r = doResultado();
    QString chave;
    try {
        doConfigura();
        doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
        chave = m_dm.FiscalNFe.NotasFiscais.Items(0).NumID();
        r.Chave = chave;
        // Asked where it was sent: a document of the state's authoriser is not known at the SVC, and
        // the other way round.
        m_dm.FiscalNFe.Configuracoes.FormaEmissao = doFormaDaChave(chave);
        // Checked only after loading, because the key is known only then.
        if (doRecusaPorEspera(r, TServiceEsperaSefaz::Consulta, chave)) {
            r.Situacao = doSituacaoGravada(m_nota);
            return r;
        }
        r.ConsultouSefaz = true;
        m_dm.FiscalNFe.Consulta.NFeChave = chave;
        m_dm.FiscalNFe.ConsultaExecutar();
    } catch (const EQuillon &e) {
        throw EQuillon(u"[CONSULTA NF-E EM TIMEOUT]"_s + kCrLf + e.mensagem());
    }
    doMostraConsulta(r);

    const TConsultaNFe &c = m_dm.FiscalNFe.Consulta;
    const TNotaFiscal &nota = m_dm.FiscalNFe.NotasFiscais.Items(0);
    const int cStat = c.cStat;
    // An authorised or denied answer is recorded with the query's protocol and date.
    if (IsAutorizado(cStat) || IsDenegado(cStat)) {
        TServiceNfe::doGravarStatus(IsAutorizado(cStat) ? TStatusNfe::tnfAutorizada : TStatusNfe::tnfDenegada,
            nota.NFe.ide.nNF, c.xMotivo, cStat, nota.XMLOriginal, c.dhRecbto, c.Protocolo, chave, AmbienteEmissor(),
            nota.NFe.ide.serie);
    } else if (cStat == 217) {
        // SEFAZ does not know the key now, but the earlier request may still reach it: the invoice
        // goes back to typing with the same signed document, so a resend meets 204 and adopts it.
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorNumero(aNumero, aSerie, cds, aAmbiente);
        m_xmlAssinado = doXmlGuardado(cds);
        TServiceNfe::doGravaXMLNFe(aNumero, aSerie, m_xmlAssinado, TStatusNfe::tnfEmDigitacao, aAmbiente);
    } else if (cStat == 656) {
        // A 656 opens the query window for this key.
        doRegistraEspera(TServiceEsperaSefaz::Consulta, chave);
    }
    r.Situacao = doSituacaoGravada(m_nota);
    return r;
}

QList<TResultadoSefaz> TAutorizacaoNFe::doRecuperarPendentes()
{
    // Pending invoices are collected first; an EQuillon for one becomes an ERRO result, so the
    // rest are still queried.
    const auto cds = TServiceNfeAssinada::doPendentes();
    QList<TNota> pendentes;
    for (cds->First(); !cds->Eof(); cds->Next())
        pendentes.append({ cds->FieldByName(u"NUMERO"_s).AsInteger(), cds->FieldByName(u"SERIE"_s).AsInteger(),
            cds->FieldByName(u"AMBIENTE"_s).AsString() });
    QList<TResultadoSefaz> resultados;
    for (const TNota &n : std::as_const(pendentes)) {
        try {
            resultados.append(doConsultaNFeTimeout(n.Numero, n.Serie, n.Ambiente));
        } catch (const EQuillon &e) {
            m_nota = n;
            TResultadoSefaz r = doResultado();
            // Reading the situation can itself throw, which stops the whole recovery.
            r.Situacao = doSituacaoGravada(n);
            r.Titulo = u"ERRO"_s;
            r.Texto = e.mensagem();
            resultados.append(r);
        }
    }
    return resultados;
}

// ------------------------------------------------------------------------------------------------
// Contingency

void TAutorizacaoNFe::doOfereceContingencia(TResultadoSefaz &aResultado)
{
    const TConfiguracoesWebServices &c = m_dm.FiscalNFe.Configuracoes;
    // Already in SVC, so there is nothing to offer.
    if (IsSVC(c.FormaEmissao))
        return;
    QString svc;
    try {
        // Without a contingency authoriser for the state, no offer is made.
        svc = TWebServicesServicos::Autorizador(c.UF, m_dm.FiscalNFe.TabelaServicos().FormaContingencia(c.UF));
    } catch (const EQuillon &) {
        return;
    }
    aResultado.OferecerContingencia = true;
    aResultado.Contingencia = svc;
    QString texto = u"O AUTORIZADOR DA SEFAZ ESTADUAL NÃO ESTÁ RESPONDENDO OU ESTÁ PARALISADO."_s + kCrLf + kCrLf
        + u"DESEJA ENTRAR EM CONTINGÊNCIA "_s + svc + u" ? AS NF-E SERÃO ASSINADAS PARA A "_s + svc
        + u" E ENVIADAS A ELA, COM A DATA E HORA DE ENTRADA E A JUSTIFICATIVA INFORMADA."_s;
    if (aResultado.Numero > 0) {
        texto += kCrLf + kCrLf + u"NF-e Nº "_s + doNumero5(aResultado.Numero) + u": "_s;
        // Relies on Situacao being set before the call, as finaliza does.
        if (aResultado.Situacao == u"A"_s)
            texto += u"A SEFAZ NÃO A RECEBEU; ELA PODERÁ SER ENVIADA À "_s + svc + u'.';
        else
            texto += u"ELA PODE TER CHEGADO AO AUTORIZADOR DO ESTADO E NÃO SERÁ ENVIADA À CONTINGÊNCIA. "
                     "AGUARDA A CONSULTA NO AUTORIZADOR DO ESTADO, PARA NÃO SER AUTORIZADA DUAS VEZES."_s;
    }
    aResultado.TextoContingencia = texto;
}

void TAutorizacaoNFe::doVerificaAutorizadorDoEstado(TResultadoSefaz &aResultado)
{
    TConfiguracoesWebServices &c = m_dm.FiscalNFe.Configuracoes;
    const TFormaEmissao forma = c.FormaEmissao;
    if (!IsSVC(forma))
        return;
    aResultado.Contingencia = TWebServicesServicos::Autorizador(c.UF, forma);
    // While the status window for this state is open, the state's authoriser is not asked.
    if (TServiceEsperaSefaz::doLiberadoEm(TServiceEsperaSefaz::Status, c.UF, doAgora()).isValid())
        return;
    int cStat = 0;
    // Switches to normal issue only for this query; the form is restored afterwards, whether the
    // query answered or threw.
    c.FormaEmissao = TFormaEmissao::teNormal;
    try {
        m_dm.FiscalNFe.StatusServicoExecutar();
        cStat = m_dm.FiscalNFe.StatusServico.cStat;
    } catch (const std::exception &) {
        // Not answering is what keeps the issuer in contingency.
    }
    c.FormaEmissao = forma;
    if (cStat == 656)
        doRegistraEspera(TServiceEsperaSefaz::Status, c.UF);
    // Anything but 107, including no answer at all, keeps the issuer in contingency.
    if (cStat != 107)
        return;
    aResultado.OferecerSairContingencia = true;
    aResultado.TextoContingencia = u"O AUTORIZADOR DA SEFAZ ESTADUAL ("_s + c.UF
        + u") VOLTOU A RESPONDER: 107 - SERVIÇO EM OPERAÇÃO."_s + kCrLf + kCrLf + u"DESEJA SAIR DA CONTINGÊNCIA "_s
        + aResultado.Contingencia + u" E VOLTAR À EMISSÃO NORMAL ?"_s;
}

TResultadoSefaz TAutorizacaoNFe::doRecusaContingencia(const QString &aChave)
{
    const TConfiguracoesWebServices &c = m_dm.FiscalNFe.Configuracoes;
    TResultadoSefaz r = doResultado();
    r.Chave = aChave;
    r.Situacao = doSituacaoGravada(m_nota);
    // The key tells where the document was sent, and destino tells where it would go now.
    const TFormaEmissao origem = doFormaDaChave(aChave);
    const QString onde = origem == TFormaEmissao::teNormal ? u"AO AUTORIZADOR DO ESTADO ("_s + c.UF + u')'
                                                           : u"À "_s + TWebServicesServicos::Autorizador(c.UF, origem);
    const QString destino = IsSVC(c.FormaEmissao)
        ? u"A CONTINGÊNCIA "_s + TWebServicesServicos::Autorizador(c.UF, c.FormaEmissao)
        : u"A EMISSÃO NORMAL"_s;
    doAlerta(r, TTipoAlertaSefaz::Perigo, u"[CONTINGÊNCIA] - NF-E NÃO ENVIADA !"_s,
        u"A NF-E Nº "_s + doNumero5(m_nota.Numero) + u" JÁ FOI ENVIADA "_s + onde + u" E A SEFAZ PODE TÊ-LA RECEBIDO."_s
            + kCrLf + kCrLf + u"PARA NÃO SER AUTORIZADA DUAS VEZES, ELA NÃO SERÁ ASSINADA DE NOVO PARA "_s + destino
            + u": AGUARDA A CONSULTA ONDE FOI ENVIADA."_s + kCrLf + kCrLf
            + u"QUANDO ESSE AUTORIZADOR RESPONDER, CLIQUE EM \"OUTRAS AÇÕES > Consultar NF-e na SEFAZ\"."_s);
    return r;
}
