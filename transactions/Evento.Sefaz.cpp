/*
 * Sends one SEFAZ event and works out whether SEFAZ registered it, falling back on the protocol
 * query when the answer is lost or SEFAZ reports 573. doEnviar drives the engine's batch and reads
 * its answer. doConsultar reads the key's events from the query and keeps the one matching the
 * request. doDocumentoEvento and doValorTag turn a stored procEventoNFe into a document of its own
 * and read its fields. The send and the query both write to the same TWebServicesNFe, so a query
 * run after a send replaces its Consulta state.
 */
#include "Evento.Sefaz.h"

#include "Autorizacao.NFe.h"
#include "WebServices.NFe.h"

#include "Quillon.Erro.h"

#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

QString TEventoSefaz::doDocumentoEvento(const QString &aProcEvento)
{
    QString xml = aProcEvento.trimmed();
    // A text that already starts with a declaration is returned as it stands, with no namespace
    // check.
    if (xml.startsWith(u"<?xml"_s))
        return xml;
    const qsizetype fim = xml.indexOf(u'>');
    // Index 14 is the length of "<procEventoNFe", so the namespace lands right after the tag name:
    // "<procEventoNFe versao=..." becomes "<procEventoNFe xmlns=... versao=...". Only the opening
    // tag, up to its first '>', is searched for an existing xmlns.
    if (xml.startsWith(u"<procEventoNFe"_s) && fim > 0 && !xml.left(fim).contains(u"xmlns="_s))
        xml.insert(14, u" xmlns=\"http://www.portalfiscal.inf.br/nfe\""_s);
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_s + xml;
}

QString TEventoSefaz::doValorTag(const QString &aXml, const QString &aTag)
{
    QXmlStreamReader leitor(aXml);
    // Start elements are read in order and the first with that local name is returned; an
    // unreadable document or a missing element gives an empty string.
    while (!leitor.atEnd())
        if (leitor.readNext() == QXmlStreamReader::StartElement && leitor.name() == aTag)
            return leitor.readElementText();
    return QString();
}

bool TEventoSefaz::IsRecusadoAntesDoEnvio(const QString &aErro)
{
    // These are matched against the start of the engine's message; anything they miss is left to
    // the authorisation's own test.
    for (const QString &inicio : { u"ERRO: "_s, u"Não existe NFe"_s, u"Falha ao assinar"_s, u"Schema do Evento"_s,
             u"Falha na validação"_s, u"URL não definida"_s, u"Servico não definido"_s, u"SoapAction não definido"_s })
        if (aErro.startsWith(inicio))
            return true;
    return TAutorizacaoNFe::IsFalhaAntesDoEnvio(aErro);
}

TEventoSefaz::TEventoRegistrado TEventoSefaz::doConsultar(TWebServicesNFe &aWs, const TPedidoEvento &aPedido)
{
    aWs.Consulta.NFeChave = aPedido.Chave;
    aWs.ConsultaExecutar();
    TEventoRegistrado achado;
    // Every matching event overwrites achado, so when several match (sequence 0 matches all of
    // them) the last one in the query's list wins.
    for (const TRetEventoNFe &ev : std::as_const(aWs.Consulta.Eventos))
        if (ev.tpEvento == aPedido.Tipo && (aPedido.Sequencia == 0 || ev.nSeqEvento == aPedido.Sequencia)
            && aPedido.IsRegistrado(ev.cStat)) {
            achado.CStat = ev.cStat;
            achado.Motivo = ev.xMotivo;
            achado.Protocolo = ev.nProt;
            achado.Registro = ev.dhRegEvento;
            achado.Xml = doDocumentoEvento(ev.XML);
            // The date-time and the text come from the stored event itself, because they can
            // differ from those of this request.
            achado.Momento = QDateTime::fromString(doValorTag(ev.XML, u"dhEvento"_s), Qt::ISODate);
            achado.Texto = doValorTag(ev.XML, aPedido.TagTexto);
        }
    return achado;
}

TEventoSefaz::TEventoRegistrado TEventoSefaz::doEnviar(TWebServicesNFe &aWs, const TPedidoEvento &aPedido, int &aCStat,
    QString &aMotivo, const std::function<QString(int aCStat, const QString &aMotivo)> &aTextoRecusa)
{
    const QString crLf = u"\r\n"_s;
    TEventoRegistrado registrado;
    try {
        aWs.EnviarEvento(1);
    } catch (const EQuillon &e) {
        // Nothing left the machine, or SEFAZ answered the batch: the error stands as it is.
        if (IsRecusadoAntesDoEnvio(e.mensagem()) || aWs.EnvEvento.cStat != 0)
            throw;
        // The request may have been registered with its answer lost.
        try {
            // A query that fails leaves the outcome unknown, so its error is reported together
            // with the send's error.
            registrado = doConsultar(aWs, aPedido);
        } catch (const EQuillon &consulta) {
            throw EQuillon(e.mensagem() + crLf + crLf + u"NÃO FOI POSSÍVEL CONFIRMAR SE A SEFAZ REGISTROU "_s
                + aPedido.Nome + u": "_s + consulta.mensagem() + crLf + u"ENVIE "_s + aPedido.Nome + u" NOVAMENTE."_s);
        }
        // The query worked but found no registered matching event, so the send's error stands with
        // that conclusion added; on this path aCStat and aMotivo are not written.
        if (!registrado.CStat)
            throw EQuillon(e.mensagem() + crLf + crLf + u"A SEFAZ NÃO REGISTROU "_s + aPedido.Nome + u'.');
        return registrado;
    }

    // An answer without retEvento gives a default event, whose code 0 falls through to the refusal
    // below.
    const TRetEventoNFe ret = aWs.EnvEvento.retEvento.isEmpty() ? TRetEventoNFe() : aWs.EnvEvento.retEvento.first();
    aCStat = ret.cStat;
    aMotivo = ret.xMotivo;
    if (aPedido.IsRegistrado(ret.cStat)) {
        registrado.CStat = ret.cStat;
        registrado.Motivo = ret.xMotivo;
        registrado.Protocolo = ret.nProt;
        registrado.Registro = ret.dhRegEvento;
        registrado.Xml = aWs.Eventos.first().RetInfEvento.XML;
    } else if (ret.cStat == 573) {
        // Already registered: an earlier try whose answer was lost, or a record that failed after SEFAZ
        // registered it.
        registrado = doConsultar(aWs, aPedido);
    }
    if (!registrado.CStat)
        throw EQuillon(aTextoRecusa(ret.cStat, ret.xMotivo));
    return registrado;
}
