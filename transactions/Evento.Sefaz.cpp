#include "Evento.Sefaz.h"

#include "Autorizacao.NFe.h"

#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

QString TEventoSefaz::doDocumentoEvento(const QString &aProcEvento)
{
    QString xml = aProcEvento.trimmed();
    if (xml.startsWith(u"<?xml"_s))
        return xml;
    const qsizetype fim = xml.indexOf(u'>');
    if (xml.startsWith(u"<procEventoNFe"_s) && fim > 0 && !xml.left(fim).contains(u"xmlns="_s))
        xml.insert(14, u" xmlns=\"http://www.portalfiscal.inf.br/nfe\""_s);
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_s + xml;
}

QString TEventoSefaz::doValorTag(const QString &aXml, const QString &aTag)
{
    QXmlStreamReader leitor(aXml);
    while (!leitor.atEnd())
        if (leitor.readNext() == QXmlStreamReader::StartElement && leitor.name() == aTag)
            return leitor.readElementText();
    return QString();
}

bool TEventoSefaz::IsRecusadoAntesDoEnvio(const QString &aErro)
{
    for (const QString &inicio : { u"ERRO: "_s, u"Não existe NFe"_s, u"Falha ao assinar"_s, u"Schema do Evento"_s,
             u"Falha na validação"_s, u"URL não definida"_s, u"Servico não definido"_s, u"SoapAction não definido"_s })
        if (aErro.startsWith(inicio))
            return true;
    return TAutorizacaoNFe::IsFalhaAntesDoEnvio(aErro);
}
