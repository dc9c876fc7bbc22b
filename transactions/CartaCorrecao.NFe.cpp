/*
 * Sends a correction letter for an authorised invoice, whose status stays "E". It takes the next
 * sequence after the last stored one and checks it against kMaximoCartas. It then configures the
 * engine, loads the stored document for its key, sends one CCe event through
 * TEventoSefaz::doEnviar accepting only 135, and stores the event with its text. doTextoInicial
 * offers the screen the observation of the first row of the letter history. Failures are raised
 * again under "[CARTA DE CORREÇÃO NF-E]" after the progress message is closed.
 */
#include "CartaCorrecao.NFe.h"

#include "ClientDataSet.h"
#include "DataModule.Nfe.h"
#include "Evento.Sefaz.h"
#include "NFe.Xml.Escritor.h"
#include "Quillon.Erro.h"
#include "Service.Nfe.h"
#include "Service.NfeEvento.h"

#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kCrLf = u"\r\n"_s;
constexpr int kMinimoTexto = 15;

} // namespace

TCartaCorrecaoNFe::TCartaCorrecaoNFe(TdmNFe &aDm)
    : m_dm(aDm)
    , m_autorizacao(aDm)
{ }

TCartaCorrecaoNFe::~TCartaCorrecaoNFe() = default;

bool TCartaCorrecaoNFe::IsTextoSuficiente(const QString &aCorrecao)
{
    // Untrimmed size; a text of exactly 15 characters passes.
    return aCorrecao.size() >= kMinimoTexto;
}

QString TCartaCorrecaoNFe::MensagemTextoCurto()
{
    return u"Informe o MOTIVO com mais de 15 caracteres !"_s;
}

QString TCartaCorrecaoNFe::doTextoInicial(int aNumero, int aSerie, const QString &aAmbiente)
{
    TClientDataSet historico;
    TServiceNfeEvento::doCapturaHistoricoCCE(aNumero, aSerie, historico, aAmbiente);
    // Empty when the history is closed or has no row; otherwise the first row's OBSERVACAO.
    if (!historico.Active() || historico.IsEmpty())
        return QString();
    historico.First();
    return historico.FieldByName(u"OBSERVACAO"_s).AsString();
}

void TCartaCorrecaoNFe::doAlerta(
    TResultadoSefaz &aResultado, TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto)
{
    aResultado.Tipo = aTipo;
    aResultado.Titulo = aTitulo;
    aResultado.Texto = aTexto;
    if (OnAlerta)
        OnAlerta(aTipo, aTitulo, aTexto);
}

TResultadoCartaCorrecao TCartaCorrecaoNFe::doAutorizarCartaCorrecao(
    int aNumero, int aSerie, const QString &aAmbiente, const QString &aCorrecao)
{
    TResultadoCartaCorrecao r;
    r.Numero = aNumero;
    r.Serie = aSerie;
    r.Ambiente = aAmbiente;
    try {
        const QDateTime momento = Agora ? Agora() : QDateTime::currentDateTime();
        // Checked before any engine work, so an invoice that is not authorised costs no
        // configuration or loading.
        const std::optional<QString> situacao = TServiceNfe::doSituacaoNfe(aNumero, aSerie, aAmbiente);
        if (!situacao)
            throw EQuillon(u"NF-e %1 série %2 não encontrada."_s.arg(aNumero).arg(aSerie));
        r.Situacao = situacao->toUpper();
        if (r.Situacao != u"E"_s)
            throw EQuillon(u"SOMENTE NF-E AUTORIZADA PODE RECEBER CARTA DE CORREÇÃO."_s);
        // Example: a last stored sequence of 3 makes this letter 4.
        r.Sequencia = TServiceNfeEvento::doCapturaUltimaSequencia(aNumero, aSerie, aAmbiente) + 1;
        // SEFAZ would refuse it anyway; saying so here spares a signed request that cannot succeed.
        if (r.Sequencia > kMaximoCartas)
            throw EQuillon(
                u"ESTA NF-E JÁ TEM %1 CARTAS DE CORREÇÃO REGISTRADAS, O MÁXIMO QUE A SEFAZ ACEITA."_s.arg(kMaximoCartas)
                + kCrLf + u"NENHUMA NOVA CARTA DE CORREÇÃO PODE SER ENVIADA PARA ELA."_s);

        if (PassoConfigura)
            PassoConfigura();
        else
            m_dm.doConfiguraNFe();
        m_autorizacao.doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
        TWebServicesNFe &ws = m_dm.FiscalNFe;
        ws.OnStatusChange = [this](TStatusWS aStatus) { m_autorizacao.FiscalNFeStatusChange(aStatus); };
        ws.OnGerarLog = [this](const QString &aLinha) { m_autorizacao.FiscalNFeGerarLog(aLinha); };
        r.Chave = ws.NotasFiscais[0].NFe.procNFe.chNFe;

        ws.Eventos.clear();
        TEventoNFe ev;
        ev.tpEvento = TEventoNFe::teCCe;
        if (m_dm.cdsEmissor.Active() && !m_dm.cdsEmissor.IsEmpty())
            ev.CNPJ = m_dm.cdsEmissor.FieldByName(u"CNPJ"_s).AsString();
        ev.dhEvento = momento;
        ev.chNFe = r.Chave;
        // Must be the same sequence as in the request below and in the stored row.
        ev.nSeqEvento = r.Sequencia;
        ev.xCorrecao = aCorrecao;
        ws.Eventos.append(ev);

        const TEventoSefaz::TPedidoEvento pedido { r.Chave, TEventoNFe::teCCe, r.Sequencia,
            [](int aCStat) { return aCStat == 135; }, u"xCorrecao"_s, u"A CARTA DE CORREÇÃO"_s };
        const TEventoRegistrado registrado = TEventoSefaz::doEnviar(ws, pedido, r.CStat, r.Motivo,
            [](int aCStat, const QString &aMotivo) { return u"CÓDIGO:%1\r\nMOTIVO: %2"_s.arg(aCStat).arg(aMotivo); });

        // The text is kept as typed unless the letter SEFAZ holds, found through the query, is another try's;
        // the document carries it filtered, so it is compared filtered.
        const QString correcao = registrado.Texto.isEmpty()
                || TEscritorXml::FiltrarTexto(aCorrecao.trimmed(), ws.NotasFiscais.Configuracoes) == registrado.Texto
            ? aCorrecao
            : registrado.Texto;
        // Stored under r.Sequencia, so the next call reads it as the last one and sends
        // r.Sequencia + 1.
        TServiceNfeEvento::doGravaEvento(aNumero, aSerie, aAmbiente, u"CCE"_s, u"Carta de Correção"_s, r.Sequencia,
            registrado.Momento.isValid() ? registrado.Momento : momento, registrado.Registro, registrado.Protocolo,
            registrado.CStat, registrado.Motivo, correcao, registrado.Xml);
        m_dm.doFecharMensagem();
        r.CStat = registrado.CStat;
        r.Motivo = registrado.Motivo;
        r.Protocolo = registrado.Protocolo;
        doAlerta(r, TTipoAlertaSefaz::Sucesso, u"AVISO"_s, u"CORREÇÃO ENVIADA COM SUCESSO !"_s);
        return r;
    } catch (const EQuillon &e) {
        // Only EQuillon is wrapped; the progress message is closed before raising.
        m_dm.doFecharMensagem();
        throw EQuillon(u"[CARTA DE CORREÇÃO NF-E]"_s + kCrLf + e.mensagem());
    }
}
