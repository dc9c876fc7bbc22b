/*
 * Writes the XML for NF-e events (cancellation and correction letter) and wraps signed events into
 * a submission batch. Gerar builds evento/infEvento with its Id and common fields, then calls the
 * shared detalhe writer. GerarDetalhe writes the same detEvento on its own, optionally carrying
 * the namespace. GerarLote expects events that are already signed and inserts them unchanged after
 * idLote.
 */
#include "NFe.Evento.Gerador.h"

#include "NFe.Xml.Escritor.h"
#include "NFe.Xml.h"

using namespace Qt::Literals::StringLiterals;

QString TEventoNFeXML::Id(int aTpEvento, const QString &aChNFe, int aNSeqEvento)
{
    // Example: type 110111, key K and sequence 1 give "ID110111K01". The padding does not
    // truncate, so a longer number makes the Id longer.
    return u"ID"_s + QString::number(aTpEvento).rightJustified(6, u'0') + aChNFe
        + QString::number(aNSeqEvento).rightJustified(2, u'0');
}

QString TEventoNFeXML::Descricao(int aTpEvento)
{
    // Any type other than teCCe is described as a cancellation.
    return aTpEvento == teCCe ? u"Carta de Correcao"_s : u"Cancelamento"_s;
}

QString TEventoNFeXML::TextoCondicaoUsoCCe()
{
    return u"A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro "
           u"de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde "
           u"que o erro nao esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: "
           u"base de calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a "
           u"correcao de dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de "
           u"emissao ou de saida."_s;
}

QString TEventoNFeXML::SchemaDetalhe(int aTpEvento)
{
    if (aTpEvento == teCancelamento)
        return u"e110111_v1.00.xsd"_s;
    if (aTpEvento == teCCe)
        return u"e110110_v1.00.xsd"_s;
    // Any other type returns an empty name.
    return QString();
}

namespace {
void detalhe(TEscritorXml &w, const TDadosEventoNFe &e, bool comNamespace)
{
    QByteArray atributos;
    if (comNamespace)
        atributos = TEscritorXml::Atributo("xmlns", TNFeXML::NAMESPACE) + ' ';
    atributos += TEscritorXml::Atributo("versao", TEventoNFeXML::VERSAO);
    w.Abre("detEvento", atributos);
    w.Texto("descEvento", TEventoNFeXML::Descricao(e.tpEvento));
    // Any type other than a cancellation is written as a correction letter; its schema check refuses
    // the types the engine does not know.
    if (e.tpEvento == TEventoNFeXML::teCancelamento) {
        w.Texto("nProt", e.nProt.trimmed());
        w.Texto("xJust", e.xJust.trimmed());
    } else {
        w.Texto("xCorrecao", e.xCorrecao.trimmed());
        w.Texto("xCondUso", TEventoNFeXML::TextoCondicaoUsoCCe());
    }
    w.Fecha("detEvento");
}
} // namespace

QByteArray TEventoNFeXML::GerarDetalhe(const TDadosEventoNFe &aEvento, const TConfiguracaoXML &aConfig, bool aNamespace)
{
    TEscritorXml w(aConfig);
    detalhe(w, aEvento, aNamespace);
    return w.Buffer();
}

QByteArray TEventoNFeXML::Gerar(const TDadosEventoNFe &aEvento, const TConfiguracaoXML &aConfig)
{
    TEscritorXml w(aConfig, 2048);
    w.Abre(
        "evento", TEscritorXml::Atributo("xmlns", TNFeXML::NAMESPACE) + ' ' + TEscritorXml::Atributo("versao", VERSAO));
    w.Abre("infEvento", TEscritorXml::Atributo("Id", Id(aEvento.tpEvento, aEvento.chNFe, aEvento.nSeqEvento).toUtf8()));
    w.Valor("cOrgao", QByteArray::number(aEvento.cOrgao));
    w.Valor("tpAmb", QByteArray::number(aEvento.tpAmb));
    // An 11-character document is written as CPF; any other length is written as CNPJ.
    w.Texto(aEvento.CNPJ.size() == 11 ? "CPF" : "CNPJ", aEvento.CNPJ);
    w.Texto("chNFe", aEvento.chNFe);
    w.Valor("dhEvento",
        TEscritorXml::DataHora(aEvento.dhEvento.isValid() ? aEvento.dhEvento : QDateTime::currentDateTime()));
    w.Valor("tpEvento", QByteArray::number(aEvento.tpEvento));
    w.Valor("nSeqEvento", QByteArray::number(aEvento.nSeqEvento));
    w.Valor("verEvento", VERSAO);
    // This detEvento is written without xmlns because it sits inside evento, which already
    // declares the namespace.
    detalhe(w, aEvento, false);
    w.Fecha("infEvento");
    w.Fecha("evento");
    return w.Buffer();
}

QByteArray TEventoNFeXML::GerarLote(qint64 aIdLote, const QList<QByteArray> &aEventosAssinados)
{
    // The batch only wraps what the signer returned; nothing in it goes through the text filter.
    const TConfiguracaoXML semFiltro;
    TEscritorXml w(semFiltro, 4096);
    w.Abre("envEvento",
        TEscritorXml::Atributo("xmlns", TNFeXML::NAMESPACE) + ' ' + TEscritorXml::Atributo("versao", VERSAO));
    // idLote must come before the events inside envEvento.
    w.Valor("idLote", QByteArray::number(aIdLote));
    for (const QByteArray &e : aEventosAssinados)
        w.Bruto(e);
    w.Fecha("envEvento");
    return w.Buffer();
}
