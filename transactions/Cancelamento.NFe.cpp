/*
 * Cancels a stored, authorised invoice. It checks the stored status, configures the engine, and
 * loads the stored document through the authorisation workflow to get its key and authorisation
 * protocol. It then builds one cancellation event and hands it to TEventoSefaz::doEnviar, with
 * IsAceito as the acceptance test. On an accepted answer, doGrava marks the invoice cancelled,
 * stores the event row and reports through OnAlerta. Any EQuillon on the way closes the progress
 * message and is raised again under the workflow's heading, while the two counter helpers serve
 * the justification field without touching the data module.
 */
#include "Cancelamento.NFe.h"

#include "ClientDataSet.h"
#include "DataModule.Nfe.h"
#include "Evento.Sefaz.h"
#include "Quillon.Erro.h"
#include "Service.Nfe.h"
#include "Service.NfeEvento.h"

#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kCrLf = u"\r\n"_s;
// TextoContador spells "15" out in its texts, so they follow this value only when edited together
// with it.
constexpr int kMinimoMotivo = 15;

// The codes that count as a registered cancellation; doGrava tells 135 apart from the other two.
bool IsAceito(int aCStat)
{
    return aCStat == 135 || aCStat == 151 || aCStat == 155;
}

} // namespace

TCancelamentoNFe::TCancelamentoNFe(TdmNFe &aDm)
    : m_dm(aDm)
    , m_autorizacao(aDm)
{ }

TCancelamentoNFe::~TCancelamentoNFe() = default;

bool TCancelamentoNFe::IsMotivoSuficiente(const QString &aMotivo)
{
    // Counts untrimmed characters, while TextoContador trims: a text of 3 spaces and 12 letters
    // passes here, yet the counter still asks for 3.
    return aMotivo.size() >= kMinimoMotivo;
}

QString TCancelamentoNFe::TextoContador(const QString &aMotivo)
{
    // Example: 10 characters after trimming gives "Falta(m) 5 caractere(s)".
    const qsizetype n = aMotivo.trimmed().size();
    if (n == 0)
        return u"* Faltam 15 caracteres no Motivo"_s;
    if (n < kMinimoMotivo)
        return u"* Falta(m) %1 caractere(s) no Motivo"_s.arg(kMinimoMotivo - n);
    return u"* Motivo já possui os 15 caracteres obrigatórios"_s;
}

void TCancelamentoNFe::doAlerta(
    TResultadoSefaz &aResultado, TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto)
{
    // The result carries the alert even without a hook, so a caller with no OnAlerta can still
    // show Titulo and Texto.
    aResultado.Tipo = aTipo;
    aResultado.Titulo = aTitulo;
    aResultado.Texto = aTexto;
    if (OnAlerta)
        OnAlerta(aTipo, aTitulo, aTexto);
}

void TCancelamentoNFe::doGrava(TResultadoSefaz &aResultado, const TEventoRegistrado &aEvento, const QDateTime &aMomento,
    const QString &aJustificativa)
{
    m_dm.doMensagemStatus(m_autorizacao.TextoAmbiente(), u"Gravando Dados do Cancelamento ..."_s);
    // The status is written before the event row; a failure between them leaves "C" without the
    // row, which the next call recovers by sending again.
    TServiceNfe::doGravaCancelamento(aResultado.Numero, aResultado.Serie, aResultado.Ambiente);
    // Sequence 1; SEFAZ's moment and text win when present, otherwise the moment sent and the
    // typed justification are stored.
    TServiceNfeEvento::doGravaEvento(aResultado.Numero, aResultado.Serie, aResultado.Ambiente, u"CANC"_s,
        u"Cancelamento"_s, 1, aEvento.Momento.isValid() ? aEvento.Momento : aMomento, aEvento.Registro,
        aEvento.Protocolo, aEvento.CStat, aEvento.Motivo, aEvento.Texto.isEmpty() ? aJustificativa : aEvento.Texto,
        aEvento.Xml);
    m_dm.doFecharMensagem();
    aResultado.Situacao = u"C"_s;
    aResultado.CStat = aEvento.CStat;
    aResultado.Motivo = aEvento.Motivo;
    aResultado.Protocolo = aEvento.Protocolo;
    // 135 is the plain success; any other accepted code is reported as the deadline case that
    // still returned a protocol.
    if (aEvento.CStat == 135)
        doAlerta(aResultado, TTipoAlertaSefaz::Sucesso, u"AVISO"_s, u"CANCELAMENTO ENVIADO COM SUCESSO !"_s);
    else
        doAlerta(aResultado, TTipoAlertaSefaz::Informacao, u"ATENÇÃO !"_s,
            u"O PRAZO DE CANCELAMENTO DA SEFAZ ESTADUAL FOI ULTRAPASSADO."_s + kCrLf + kCrLf
                + u"PORÉM A SEFAZ DEVOLVEU O PROTOCOLO DE CANCELAMENTO."_s);
}

TResultadoSefaz TCancelamentoNFe::doAutorizarCancelamento(
    int aNumero, int aSerie, const QString &aAmbiente, const QString &aJustificativa)
{
    TResultadoSefaz r;
    r.Numero = aNumero;
    r.Serie = aSerie;
    r.Ambiente = aAmbiente;
    try {
        // Taken once: it is both the event's date-time and the stored moment when SEFAZ's answer
        // has none.
        const QDateTime momento = Agora ? Agora() : QDateTime::currentDateTime();
        m_dm.doMensagemStatus(m_autorizacao.TextoAmbiente(), u"Carregando XML ..."_s);

        // Only an authorised invoice is cancelled. One already "C" without its event row is the failure
        // between the status and the event: sending again meets the registered event and stores it.
        const std::optional<QString> situacao = TServiceNfe::doSituacaoNfe(aNumero, aSerie, aAmbiente);
        if (!situacao)
            throw EQuillon(u"NF-e %1 série %2 não encontrada."_s.arg(aNumero).arg(aSerie));
        // Upper-cased so a lowercase stored letter compares equal.
        r.Situacao = situacao->toUpper();
        if (r.Situacao == u"C"_s) {
            TClientDataSet eventos;
            TServiceNfeEvento::doCapturaXMLEvento(aNumero, aSerie, eventos, u"CANC"_s);
            // An existing CANC row means it is really done; without one the send goes on.
            if (eventos.Active() && !eventos.IsEmpty())
                throw EQuillon(u"NF-E JÁ CANCELADA."_s);
        } else if (r.Situacao != u"E"_s)
            throw EQuillon(u"SOMENTE NF-E AUTORIZADA PODE SER CANCELADA."_s);

        if (PassoConfigura)
            PassoConfigura();
        else
            m_dm.doConfiguraNFe();
        m_autorizacao.doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
        TWebServicesNFe &ws = m_dm.FiscalNFe;
        // The configuration may have set its own handlers; progress and the log are this workflow's.
        ws.OnStatusChange = [this](TStatusWS aStatus) { m_autorizacao.FiscalNFeStatusChange(aStatus); };
        ws.OnGerarLog = [this](const QString &aLinha) { m_autorizacao.FiscalNFeGerarLog(aLinha); };
        // The document just loaded from storage; its key and authorisation protocol are what the
        // event must name.
        const TProcNFe &protocolo = ws.NotasFiscais[0].NFe.procNFe;
        r.Chave = protocolo.chNFe;

        // Cleared so that only this event goes out.
        ws.Eventos.clear();
        TEventoNFe ev;
        ev.tpEvento = TEventoNFe::teCancelamento;
        // The CNPJ is left empty when the issuer dataset is closed or has no row.
        if (m_dm.cdsEmissor.Active() && !m_dm.cdsEmissor.IsEmpty())
            ev.CNPJ = m_dm.cdsEmissor.FieldByName(u"CNPJ"_s).AsString();
        ev.dhEvento = momento;
        ev.chNFe = protocolo.chNFe;
        ev.nProt = protocolo.nProt;
        ev.xJust = aJustificativa;
        ev.nSeqEvento = 1;
        ws.Eventos.append(ev);

        m_dm.doMensagemStatus(m_autorizacao.TextoAmbiente(), u"Enviando evento de Cancelamento ..."_s);
        const TEventoSefaz::TPedidoEvento pedido { r.Chave, TEventoNFe::teCancelamento, 0, IsAceito, u"xJust"_s,
            u"O CANCELAMENTO"_s };
        const TEventoRegistrado registrado
            = TEventoSefaz::doEnviar(ws, pedido, r.CStat, r.Motivo, [](int aCStat, const QString &aMotivo) {
                  return u"ERRO AO CANCELAR NF-E: "_s + kCrLf + u"CÓDIGO: "_s + QString::number(aCStat) + kCrLf
                      + u"MOTIVO: "_s + aMotivo;
              });
        doGrava(r, registrado, momento, aJustificativa);
        return r;
    } catch (const EQuillon &e) {
        // Only EQuillon is wrapped; the progress message is closed first so it does not stay on
        // screen.
        m_dm.doFecharMensagem();
        throw EQuillon(u"[CANCELAMENTO NF-E]"_s + kCrLf + e.mensagem());
    }
}
