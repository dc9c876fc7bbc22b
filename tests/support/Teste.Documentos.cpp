/*
 * Builds fixed NF-e family XML samples as UTF-8 bytes: an invoice, a number-disablement request
 * and a cancellation event. doChaveExemplo assembles the access key from constant pieces, the
 * emitter CNPJ and the invoice number, then appends a modulo-11 check digit. doNFeExemplo and
 * doEventoExemplo both embed that key, so the two agree for the same data. Item values are derived
 * from the item index, and the totals add up the same rounded figures each item prints.
 */
#include "Teste.Documentos.h"

#include <QStringList>

namespace QuillonTeste {

namespace {

// Weights the digits from the right with 2, 3 … 9, then restarts at 2; a remainder below 2 gives
// 0, otherwise 11 minus the remainder. E.g. "12": 2×2 + 1×3 = 7, remainder 7, check digit 4.
QString digitoModulo11(const QString &digitos)
{
    int soma = 0;
    int peso = 2;
    for (qsizetype i = digitos.size() - 1; i >= 0; --i) {
        soma += digitos.at(i).digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int r = soma % 11;
    return QString::number(r < 2 ? 0 : 11 - r);
}

// Left-pads v with zeros to n digits, e.g. zeros(12, 9) gives "000000012".
QString zeros(qint64 v, int n)
{
    return QStringLiteral("%1").arg(v, n, 10, QLatin1Char('0'));
}

// Fixed-point text with casas decimal places and '.' as the separator, e.g. valor(11.5, 10) gives
// "11.5000000000".
QString valor(double v, int casas = 2)
{
    return QString::number(v, 'f', casas);
}

} // namespace

QString doChaveExemplo(const TDadosNFeTeste &d)
{
    // Pieces of 2 + 4 + 14 (the CNPJ) + 2 + 3 + 9 + 1 + 8 digits make 43, and the check digit
    // brings it to 44 with a 14-digit CNPJ. "35", "55", "001", "1" and "24681357" are the values
    // doNFeExemplo writes in cUF, mod, serie, tpEmis and cNF; the number is padded to nine digits,
    // e.g. 123 becomes "000000123".
    const QString base = QStringLiteral("35") + QStringLiteral("2612") + d.cnpjEmitente + QStringLiteral("55")
        + zeros(1, 3) + zeros(d.numero, 9) + QStringLiteral("1") + QStringLiteral("24681357");
    return base + digitoModulo11(base);
}

QByteArray doNFeExemplo(const TDadosNFeTeste &d)
{
    const QString chave = doChaveExemplo(d);
    QString itens;
    double total = 0;
    double totalIcms = 0;
    double totalPis = 0;
    double totalCofins = 0;
    // Item i has quantity i and unit price 10.5 + i, so item 1 is 1 × 11.5 = 11.5, with ICMS 2.07,
    // PIS 0.19 and COFINS 0.87 after rounding to cents.
    for (int i = 1; i <= d.itens; ++i) {
        const double quantidade = i;
        const double unitario = 10.5 + i;
        const double produto = quantidade * unitario;
        const double icms = produto * 0.18;
        const double pis = produto * 0.0165;
        const double cofins = produto * 0.076;
        total += produto;
        // The totals add each tax already rounded to two places, the same text the item shows, so
        // the ICMSTot sums match the items' own values.
        totalIcms += QString::number(icms, 'f', 2).toDouble();
        totalPis += QString::number(pis, 'f', 2).toDouble();
        totalCofins += QString::number(cofins, 'f', 2).toDouble();
        // The first arg fills every %1 with the item number; the second fills %2 to %7 in one
        // pass, so quantity, unit price and product repeat wherever their markers do.
        itens += QStringLiteral("<det nItem=\"%1\"><prod><cProd>P%1</cProd><cEAN>SEM GTIN</cEAN>"
                                "<xProd>PRODUTO DE TESTE NUMERO %1 COM DESCRICAO LONGA</xProd><NCM>84713012</NCM>"
                                "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>%2</qCom><vUnCom>%3</vUnCom><vProd>%4</vProd>"
                                "<cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>%2</qTrib><vUnTrib>%3</vUnTrib>"
                                "<indTot>1</indTot></prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST>"
                                "<modBC>3</modBC><vBC>%4</vBC><pICMS>18.00</pICMS><vICMS>%5</vICMS></ICMS00></ICMS>"
                                "<PIS><PISAliq><CST>01</CST><vBC>%4</vBC><pPIS>1.6500</pPIS><vPIS>%6</vPIS></PISAliq>"
                                "</PIS><COFINS><COFINSAliq><CST>01</CST><vBC>%4</vBC><pCOFINS>7.6000</pCOFINS>"
                                "<vCOFINS>%7</vCOFINS></COFINSAliq></COFINS></imposto></det>")
                     .arg(i)
                     .arg(valor(quantidade, 4), valor(unitario, 10), valor(produto), valor(icms), valor(pis),
                         valor(cofins));
    }
    QString xml;
    // With comDeclaracao false the XML declaration is left out, and the document starts directly
    // at the NFe root.
    if (d.comDeclaracao)
        xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    xml += QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe%1\" versao=\"4.00\">")
               .arg(chave);
    xml += QStringLiteral("<ide><cUF>35</cUF><cNF>24681357</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod>"
                          "<serie>1</serie><nNF>%1</nNF><dhEmi>2026-12-01T10:00:00-03:00</dhEmi><tpNF>1</tpNF>"
                          "<idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis>"
                          "<cDV>%2</cDV><tpAmb>%3</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal><indPres>1</indPres>"
                          "<procEmi>0</procEmi><verProc>Quillon 3.0</verProc></ide>")
               .arg(d.numero)
               .arg(chave.right(1))
               .arg(d.tpAmb);
    xml += QStringLiteral("<emit><CNPJ>%1</CNPJ><xNome>EMPRESA TESTE LTDA</xNome><enderEmit><xLgr>RUA DAS FLORES</xLgr>"
                          "<nro>100</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF>"
                          "<CEP>01001000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderEmit>"
                          "<IE>111111111119</IE><CRT>3</CRT></emit>")
               .arg(d.cnpjEmitente);
    xml += QStringLiteral("<dest><CNPJ>44555666000181</CNPJ><xNome>CLIENTE TESTE SA</xNome><enderDest>"
                          "<xLgr>AVENIDA BRASIL</xLgr><nro>2000</nro><xBairro>JARDIM</xBairro><cMun>3550308</cMun>"
                          "<xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01430001</CEP><cPais>1058</cPais><xPais>BRASIL</xPais>"
                          "</enderDest><indIEDest>9</indIEDest></dest>");
    xml += itens;
    // The base, the product total and the invoice total all take the same product sum, since no
    // freight, discount or other charge is added.
    xml += QStringLiteral("<total><ICMSTot><vBC>%1</vBC><vICMS>%2</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP>"
                          "<vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet>"
                          "<vProd>%1</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII>"
                          "<vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>%3</vPIS><vCOFINS>%4</vCOFINS>"
                          "<vOutro>0.00</vOutro><vNF>%1</vNF></ICMSTot></total>")
               .arg(valor(total), valor(totalIcms), valor(totalPis), valor(totalCofins));
    xml += QStringLiteral("<transp><modFrete>9</modFrete></transp><pag><detPag><tPag>01</tPag><vPag>%1</vPag></detPag>"
                          "</pag><infAdic><infCpl>DOCUMENTO DE TESTE</infCpl></infAdic></infNFe></NFe>")
               .arg(valor(total));
    return xml.toUtf8();
}

QByteArray doInutilizacaoExemplo(const QString &aCnpj)
{
    // The Id strings together the same values the body holds: cUF 35, year 26, the CNPJ, model 55,
    // series 001, and the range 10 to 12 with each end padded to nine digits.
    const QString id = QStringLiteral("ID35") + QStringLiteral("26") + aCnpj + QStringLiteral("55") + zeros(1, 3)
        + zeros(10, 9) + zeros(12, 9);
    return QStringLiteral("<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infInut Id=\"%1\">"
                          "<tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>26</ano><CNPJ>%2</CNPJ>"
                          "<mod>55</mod><serie>1</serie><nNFIni>10</nNFIni><nNFFin>12</nNFFin>"
                          "<xJust>NUMERACAO PULADA POR FALHA DO SISTEMA</xJust></infInut></inutNFe>")
        .arg(id, aCnpj)
        .toUtf8();
}

QByteArray doEventoExemplo(const QString &aCnpj)
{
    // Uses a default TDadosNFeTeste with only the CNPJ changed, so the key equals the one
    // doNFeExemplo produces for that CNPJ with the default number and items.
    TDadosNFeTeste d;
    d.cnpjEmitente = aCnpj;
    const QString chave = doChaveExemplo(d);
    // The Id is "ID", the event type 110111, the 44-digit key and the sequence number 1 written as
    // two digits.
    const QString id = QStringLiteral("ID110111") + chave + QStringLiteral("01");
    return QStringLiteral("<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"%1\">"
                          "<cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>%2</CNPJ><chNFe>%3</chNFe>"
                          "<dhEvento>2026-12-02T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
                          "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                          "<descEvento>Cancelamento</descEvento><nProt>135260000000001</nProt>"
                          "<xJust>CANCELAMENTO POR ERRO NA DIGITACAO</xJust></detEvento></infEvento></evento>")
        .arg(id, aCnpj, chave)
        .toUtf8();
}

} // namespace QuillonTeste
