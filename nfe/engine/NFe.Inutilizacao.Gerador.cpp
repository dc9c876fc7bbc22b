/*
 * Builds the unsigned inutNFe document, which asks to disable a range of NF-e numbers. Gerar runs
 * doVerificar first, so an invalid CNPJ or a short justification raises EQuillon before anything
 * is written. It then writes the infInut fields in layout order through TEscritorXml, with the Id
 * assembled by Digitos. The two-digit year helper feeds both the Id and the ano element, so the
 * two always agree.
 */
#include "NFe.Inutilizacao.Gerador.h"

#include "Helper.System.h"
#include "NFe.Xml.Escritor.h"
#include "NFe.Xml.h"
#include "Quillon.Erro.h"

using namespace Qt::Literals::StringLiterals;

namespace {
QString ano2(int ano)
{
    // Keeps the last two digits: 2024 gives "24" and 5 gives "05". 1999 is not above 2000, so it
    // stays "1999" and right(2) turns it into "99".
    return QString::number(ano > 2000 ? ano - 2000 : ano).rightJustified(2, u'0').right(2);
}
} // namespace

QString TInutilizacaoNFeXML::CNPJ(const QString &aCNPJ)
{
    // Since the alphanumeric CNPJ, letters are part of the number: only punctuation goes.
    return THelperSystem::ToDocumento(aCNPJ);
}

void TInutilizacaoNFeXML::doVerificar(const TDadosInutilizacaoNFe &aDados)
{
    if (!THelperSystem::IsCNPJ(CNPJ(aDados.CNPJ)))
        throw EQuillon(u"CNPJ: "_s + aDados.CNPJ + u", inválido."_s);
    const QString just = aDados.xJust.trimmed();
    if (just.isEmpty())
        throw EQuillon(u"Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"_s);
    if (just.size() < 15)
        throw EQuillon(u"A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no "
                       u"minimo 15 caracteres"_s);
}

QString TInutilizacaoNFeXML::Digitos(const TDadosInutilizacaoNFe &aDados)
{
    // Zero-padded fields in Id order. cUF 35, ano 2024, mod 55, serie 1 and numbers 10 to 20 give
    // "3524", then the CNPJ, then "55001000000010000000020".
    return QString::number(aDados.cUF).rightJustified(2, u'0') + ano2(aDados.ano) + CNPJ(aDados.CNPJ)
        + QString::number(aDados.mod).rightJustified(2, u'0') + QString::number(aDados.serie).rightJustified(3, u'0')
        + QString::number(aDados.nNFIni).rightJustified(9, u'0')
        + QString::number(aDados.nNFFin).rightJustified(9, u'0');
}

QByteArray TInutilizacaoNFeXML::Gerar(const TDadosInutilizacaoNFe &aDados, const TConfiguracaoXML &aConfig)
{
    doVerificar(aDados);
    TEscritorXml w(aConfig);
    w.Abre("inutNFe",
        TEscritorXml::Atributo("xmlns", TNFeXML::NAMESPACE) + ' ' + TEscritorXml::Atributo("versao", VERSAO));
    w.Abre("infInut", TEscritorXml::Atributo("Id", Id(aDados).toUtf8()));
    w.Valor("tpAmb", QByteArray::number(aDados.tpAmb));
    w.Valor("xServ", "INUTILIZAR");
    w.Valor("cUF", QByteArray::number(aDados.cUF).rightJustified(2, '0'));
    w.Valor("ano", ano2(aDados.ano).toLatin1());
    w.Texto("CNPJ", CNPJ(aDados.CNPJ));
    w.Valor("mod", QByteArray::number(aDados.mod));
    w.Valor("serie", QByteArray::number(aDados.serie));
    w.Valor("nNFIni", QByteArray::number(aDados.nNFIni));
    w.Valor("nNFFin", QByteArray::number(aDados.nNFFin));
    // Written trimmed, the same text that doVerificar measured.
    w.Texto("xJust", aDados.xJust.trimmed());
    w.Fecha("infInut");
    w.Fecha("inutNFe");
    return w.Buffer();
}
