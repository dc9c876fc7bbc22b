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

using TEventoSefaz::doDocumentoEvento;
using TEventoSefaz::doValorTag;
using TEventoSefaz::IsRecusadoAntesDoEnvio;

TCartaCorrecaoNFe::TCartaCorrecaoNFe(TdmNFe &aDm)
    : m_dm(aDm)
    , m_autorizacao(aDm)
{ }

TCartaCorrecaoNFe::~TCartaCorrecaoNFe() = default;

bool TCartaCorrecaoNFe::IsTextoSuficiente(const QString &aCorrecao)
{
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

TCartaCorrecaoNFe::TEventoRegistrado TCartaCorrecaoNFe::doConsultaCarta(const QString &aChave, int aSequencia)
{
    TWebServicesNFe &ws = m_dm.FiscalNFe;
    ws.Consulta.NFeChave = aChave;
    ws.ConsultaExecutar();
    TEventoRegistrado achado;
    for (const TRetEventoNFe &ev : std::as_const(ws.Consulta.Eventos))
        if (ev.tpEvento == TEventoNFe::teCCe && ev.nSeqEvento == aSequencia && ev.cStat == 135) {
            achado.CStat = ev.cStat;
            achado.Motivo = ev.xMotivo;
            achado.Protocolo = ev.nProt;
            achado.Registro = ev.dhRegEvento;
            achado.Xml = doDocumentoEvento(ev.XML);
            achado.Momento = QDateTime::fromString(doValorTag(ev.XML, u"dhEvento"_s), Qt::ISODate);
            achado.Correcao = doValorTag(ev.XML, u"xCorrecao"_s);
        }
    return achado;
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
        const std::optional<QString> situacao = TServiceNfe::doSituacaoNfe(aNumero, aSerie, aAmbiente);
        if (!situacao)
            throw EQuillon(u"NF-e %1 série %2 não encontrada."_s.arg(aNumero).arg(aSerie));
        r.Situacao = situacao->toUpper();
        if (r.Situacao != u"E"_s)
            throw EQuillon(u"SOMENTE NF-E AUTORIZADA PODE RECEBER CARTA DE CORREÇÃO."_s);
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
        ev.nSeqEvento = r.Sequencia;
        ev.xCorrecao = aCorrecao;
        ws.Eventos.append(ev);

        TEventoRegistrado registrado;
        try {
            ws.EnviarEvento(1);
        } catch (const EQuillon &e) {
            if (IsRecusadoAntesDoEnvio(e.mensagem()) || ws.EnvEvento.cStat != 0)
                throw;
            // The request may have been registered with its answer lost.
            try {
                registrado = doConsultaCarta(r.Chave, r.Sequencia);
            } catch (const EQuillon &consulta) {
                throw EQuillon(e.mensagem() + kCrLf + kCrLf
                    + u"NÃO FOI POSSÍVEL CONFIRMAR SE A SEFAZ REGISTROU A CARTA DE CORREÇÃO: "_s + consulta.mensagem()
                    + kCrLf + u"ENVIE A CARTA DE CORREÇÃO NOVAMENTE."_s);
            }
            if (!registrado.CStat)
                throw EQuillon(e.mensagem() + kCrLf + kCrLf + u"A SEFAZ NÃO REGISTROU A CARTA DE CORREÇÃO."_s);
        }

        if (!registrado.CStat) {
            const TRetEventoNFe ret
                = ws.EnvEvento.retEvento.isEmpty() ? TRetEventoNFe() : ws.EnvEvento.retEvento.first();
            r.CStat = ret.cStat;
            r.Motivo = ret.xMotivo;
            if (ret.cStat == 135) {
                registrado.CStat = ret.cStat;
                registrado.Motivo = ret.xMotivo;
                registrado.Protocolo = ret.nProt;
                registrado.Registro = ret.dhRegEvento;
                registrado.Xml = ws.Eventos.first().RetInfEvento.XML;
            } else if (ret.cStat == 573) {
                registrado = doConsultaCarta(r.Chave, r.Sequencia);
            }
            if (!registrado.CStat)
                throw EQuillon(u"CÓDIGO:%1\r\nMOTIVO: %2"_s.arg(ret.cStat).arg(ret.xMotivo));
        }

        // The text is kept as typed unless the letter SEFAZ holds, found through the query, is another try's;
        // the document carries it filtered, so it is compared filtered.
        const QString correcao = registrado.Correcao.isEmpty()
                || TEscritorXml::FiltrarTexto(aCorrecao.trimmed(), ws.NotasFiscais.Configuracoes) == registrado.Correcao
            ? aCorrecao
            : registrado.Correcao;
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
        m_dm.doFecharMensagem();
        throw EQuillon(u"[CARTA DE CORREÇÃO NF-E]"_s + kCrLf + e.mensagem());
    }
}
