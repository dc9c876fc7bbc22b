/*
 * Builds NF-e, event and disablement XML for the DANFE tests and returns it as UTF-8 bytes, by
 * filling fixed templates with QString::arg. Chave puts together the 43 leading digits of an
 * access key from the issuer and the invoice number, and ChaveComDigito appends the check digit.
 * NFe, Evento and Inutilizacao then reuse that key, the header's fixed names and protocol numbers,
 * and one shared signature block, so a test can look for those same values in the printed form.
 * Each builder returns either the bare signed document or that document wrapped with the
 * authority's answer, chosen by the protocolo or aRegistrado flag.
 */
#include "Danfe.Documentos.h"

#include <QDate>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {
// Signature block appended after each signed element. Only %1, the Reference URI, changes: NFe
// passes "NFe" plus the key, and Evento and Inutilizacao pass their own Id, so the reference
// always names the Id of the element it follows. Every other value is the same in every document.
const QString Assinatura
    = u"<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
      "<Reference URI=\"#%1\"><Transforms>"
      "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
      "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
      "<DigestValue>AAECAwQFBgcICQoLDA0ODxAREhM=</DigestValue></Reference></SignedInfo>"
      "<SignatureValue>AAECAwQFBgcICQoLDA0ODxAREhM=</SignatureValue>"
      "<KeyInfo><X509Data><X509Certificate>AAECAwQFBgcICQoLDA0ODxAREhM=</X509Certificate></X509Data></KeyInfo>"
      "</Signature>"_s;

// Money with exactly two decimals and a decimal point, whatever the locale, as the XML expects:
// v2(11) gives "11.00" and v2(3.3000000000000003) gives "3.30".
QString v2(double v)
{
    return QString::number(v, 'f', 2);
}
} // namespace

// Modulo 11 check digit. Walking back from the last character, the weights run 2, 3, …, 9 and then
// restart at 2, and the remainder of the weighted sum by 11 picks the digit. A remainder of 0 or 1
// gives 0, and any other r gives 11 - r; for a sum of 130, 130 % 11 = 9 and the appended digit is
// 2. A non-digit character has a digitValue() of -1 and still enters the sum.
QString TDocumentosTeste::ChaveComDigito(const QString &a43)
{
    int soma = 0;
    int peso = 2;
    for (qsizetype i = a43.size() - 1; i >= 0; --i) {
        soma += a43.at(i).digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    // The result is the input plus one character, so 43 digits become the 44-digit key.
    return a43 + QString::number(resto < 2 ? 0 : 11 - resto);
}

// Concatenates 6 + 14 + 5 + 9 + 1 + 8 = 43 digits ahead of the check digit. The invoice number is
// left-padded to nine digits, so 1234 becomes 000001234. rightJustified does not truncate, so a
// number of ten or more digits makes the key longer than 44. The trailing 24681357 is the same cNF
// that NFe writes in ide.
QString TDocumentosTeste::Chave(const TNotaTeste &n)
{
    return ChaveComDigito(u"352612"_s + CnpjEmitente() + u"55001"_s + QString::number(n.numero).rightJustified(9, u'0')
        + u"1"_s + u"24681357"_s);
}

// Sum of ValorItem over items 1..aItens, which is the vProd that NFe writes: 3 items give 11 + 12
// + 13 = 36. Zero or fewer items give 0.
double TDocumentosTeste::TotalNota(int aItens)
{
    double t = 0;
    for (int i = 1; i <= aItens; ++i)
        t += ValorItem(i);
    return t;
}

// Writes infNFe section by section in schema order and accumulates the tax totals while writing
// the items. It then appends the signature and, when n.protocolo is set, wraps the result in
// nfeProc with a protNFe answer. simples (crt 1) leaves out ICMS and IPI values, which changes
// both the items and the totals.
QByteArray TDocumentosTeste::NFe(const TNotaTeste &n)
{
    const QString chave = Chave(n);
    const bool simples = n.crt == 1;
    QString x;
    x += u"<infNFe versao=\"4.00\" Id=\"NFe%1\">"_s.arg(chave);
    // cDV is the key's last character, so it always agrees with the digit computed by Chave. tpNF
    // and tpAmb come from the note, and tpImp is fixed at 1.
    x += u"<ide><cUF>35</cUF><cNF>24681357</cNF><natOp>VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS</natOp><mod>55</mod>"
         "<serie>1</serie><nNF>%1</nNF><dhEmi>2026-12-14T10:15:30-03:00</dhEmi><dhSaiEnt>2026-12-14T11:20:00-03:00</"
         "dhSaiEnt>"
         "<tpNF>%2</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>%3</tpImp><tpEmis>1</tpEmis><cDV>%4</cDV>"
         "<tpAmb>%5</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal><indPres>1</indPres><indIntermed>0</indIntermed>"
         "<procEmi>0</procEmi><verProc>Quillon 3.0</verProc></ide>"_s.arg(n.numero)
             .arg(n.tpNF)
             .arg(1)
             .arg(chave.right(1))
             .arg(n.ambiente);
    // arg replaces the lowest-numbered placeholder left, wherever it sits in the text. The first
    // call fills %1 and %2, .arg(n.crt) fills %3, and the last call fills %4, which sits before
    // CRT and carries IM only for issqn notes.
    x += u"<emit><CNPJ>%1</CNPJ><xNome>%2</xNome><xFant>PECAS QUILLON</xFant><enderEmit><xLgr>RUA DAS INDUSTRIAS</xLgr>"
         "<nro>1500</nro><xCpl>GALPAO 3</xCpl><xBairro>DISTRITO INDUSTRIAL</xBairro><cMun>3550308</cMun><xMun>SAO "
         "PAULO</xMun>"
         "<UF>SP</UF><CEP>01234567</CEP><cPais>1058</cPais><xPais>BRASIL</xPais><fone>1133334444</fone></enderEmit>"
         "<IE>111222333444</IE>%4<CRT>%3</CRT></emit>"_s.arg(CnpjEmitente(), NomeEmitente())
             .arg(n.crt)
             .arg(n.issqn ? u"<IM>"_s + InscricaoMunicipal() + u"</IM>"_s : QString());
    x += u"<dest><CNPJ>99888777000114</CNPJ><xNome>%1</xNome><enderDest><xLgr>AVENIDA BOA VIAGEM</xLgr><nro>742</nro>"
         "<xBairro>BOA VIAGEM</xBairro><cMun>3509502</cMun><xMun>CAMPINAS</xMun><UF>SP</UF><CEP>13010000</CEP>"
         "<cPais>1058</cPais><xPais>BRASIL</xPais><fone>19987654321</fone></enderDest><indIEDest>1</indIEDest>"
         "<IE>244555666777</IE><email>compras@boaviagem.example</email></dest>"_s.arg(NomeDestinatario());
    // Running totals for ICMSTot. vBC stays 0 under Simples Nacional because no item adds to it.
    double vBC = 0, vICMS = 0, vIPI = 0, vProd = 0, vTrib = 0;
    for (int i = 1; i <= n.itens; ++i) {
        const double valor = ValorItem(i);
        vProd += valor;
        // Item i is worth 10 + i. For item 1 (11.00) this gives ICMS 1.98, IPI 0.55 and vTotTrib
        // 3.30 (30%). Under simples all of these are zero except vTrib.
        const double icms = simples ? 0 : valor * 0.18;
        const double ipi = simples ? 0 : valor * 0.05;
        vICMS += icms;
        vIPI += ipi;
        vBC += simples ? 0 : valor;
        vTrib += valor * 0.3;
        // .arg(i) fills every %1, both nItem and the number in xProd. The four-argument call then
        // fills %2..%5, and %4 appears twice so that vUnCom and vUnTrib match. descricaoLonga
        // follows the item number directly, and the product code is P plus four digits, P0001 for
        // item 1.
        x += u"<det nItem=\"%1\"><prod><cProd>P%2</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO DE TESTE NUMERO "
             u"%1%3</xProd>"
             "<NCM>84821010</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>%4</vUnCom><vProd>%5</"
             "vProd>"
             "<cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib><vUnTrib>%4</vUnTrib><indTot>1</indTot></prod>"_s
                 .arg(i)
                 .arg(QString::number(i).rightJustified(4, u'0'), n.descricaoLonga, QString::number(valor, 'f', 10),
                     v2(valor));
        x += u"<imposto><vTotTrib>%1</vTotTrib><ICMS>"_s.arg(v2(valor * 0.3));
        // Simples Nacional items get only the CSOSN 102 group and no IPI. Other items get ICMS00
        // at 18% and IPI at 5%, both on the full item value.
        if (simples)
            x += u"<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>"_s;
        else
            x += u"<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>%1</vBC><pICMS>18.0000</pICMS><vICMS>%2</"
                 u"vICMS></ICMS00></ICMS>"
                 "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>%1</vBC><pIPI>5.0000</pIPI><vIPI>%3</vIPI></IPITrib></IPI>"_s
                     .arg(v2(valor), v2(icms), v2(ipi));
        x += u"<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS></imposto>"_s;
        // Only the first item gets infAdProd, so its text appears once in the form.
        if (i == 1)
            x += u"<infAdProd>Lote 2026-12|Validade indeterminada</infAdProd>"_s;
        x += u"</det>"_s;
    }
    // The invoice total adds IPI to the products: one item gives 11.00 + 0.55 = 11.55, and under
    // simples vNF equals vProd.
    const double vNF = vProd + vIPI;
    // When requested, ISSQNtot carries fixed figures that match ValorServicos, BaseIssqn and
    // ValorIssqn in the header. Here they are written with decimal points; the header values are
    // the printed forms.
    x += u"<total><ICMSTot><vBC>%1</vBC><vICMS>%2</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>0.00</"
         u"vBCST>"
         "<vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>%3</vProd><vFrete>0.00</"
         "vFrete><vSeg>0.00</vSeg>"
         "<vDesc>0.00</vDesc><vII>0.00</vII><vIPI>%4</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</"
         "vCOFINS>"
         "<vOutro>0.00</vOutro><vNF>%5</vNF><vTotTrib>%6</vTotTrib></ICMSTot>%7</total>"_s.arg(v2(vBC), v2(vICMS),
             v2(vProd), v2(vIPI), v2(vNF), v2(vTrib),
             n.issqn ? u"<ISSQNtot><vServ>1250.00</vServ><vBC>1200.00</vBC><vISS>60.00</vISS>"
                       u"<dCompet>2026-12-14</dCompet><cRegTrib>6</cRegTrib></ISSQNtot>"_s
                     : QString());
    x += u"<transp><modFrete>0</modFrete><transporta><CNPJ>55666777000150</CNPJ><xNome>TRANSPORTES RAPIDOS LTDA</xNome>"
         "<IE>555666777888</IE><xEnder>RODOVIA ANHANGUERA KM 20</xEnder><xMun>JUNDIAI</xMun><UF>SP</UF></transporta>"
         "<veicTransp><placa>ABC1D23</placa><UF>SP</UF><RNTC>12345678</RNTC></veicTransp>"
         "<vol><qVol>3</qVol><esp>CAIXA</esp><marca>QUILLON</marca><nVol>1-3</nVol><pesoL>12.500</pesoL><pesoB>13.750</pesoB></vol></transp>"_s;
    // Billing group with the invoice number as nFat and n.parcelas instalments, each due one month
    // after the previous one.
    if (n.duplicatas) {
        x += u"<cobr><fat><nFat>%1</nFat><vOrig>%2</vOrig><vDesc>0.00</vDesc><vLiq>%2</vLiq></fat>"_s.arg(n.numero).arg(
            v2(vNF));
        // Each instalment is vNF / parcelas rounded down to cents, and the last one takes the rest
        // so that they sum to vNF. For example, 10.00 in 3 gives 3.33, 3.33 and 10.00 - 6.66 =
        // 3.34.
        const double parcela = std::floor(vNF / n.parcelas * 100) / 100;
        for (int p = 1; p <= n.parcelas; ++p)
            x += u"<dup><nDup>%1</nDup><dVenc>%2</dVenc><vDup>%3</vDup></dup>"_s.arg(
                QString::number(p).rightJustified(3, u'0'), QDate(2027, 1, 13).addMonths(p - 1).toString(Qt::ISODate),
                v2(p < n.parcelas ? parcela : vNF - (n.parcelas - 1) * parcela));
        x += u"</cobr>"_s;
    }
    // The payment type depends on whether instalments were written; the paid amount is always vNF.
    x += u"<pag><detPag><tPag>%1</tPag><vPag>%2</vPag></detPag></pag>"_s.arg(n.duplicatas ? u"15"_s : u"01"_s, v2(vNF));
    // infCpl is escaped so that &, < and > in a test's text keep the XML well formed. An empty
    // infCpl leaves infAdic out.
    if (!n.infCpl.isEmpty())
        x += u"<infAdic><infCpl>%1</infCpl></infAdic>"_s.arg(n.infCpl.toHtmlEscaped());
    x += u"</infNFe>"_s;

    QString nfe
        = u"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"_s + x + Assinatura.arg(u"NFe"_s + chave) + u"</NFe>"_s;
    // Without protocolo, the bare signed NFe is returned. With it, nfeProc holds the NFe followed
    // by protNFe, whose %1 is the environment, %2 the same key and %3 ProtocoloNFe().
    if (!n.protocolo)
        return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_s + nfe).toUtf8();
    const QString prot
        = u"<protNFe versao=\"4.00\"><infProt><tpAmb>%1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>%2</chNFe>"
          "<dhRecbto>2026-12-14T10:16:02-03:00</dhRecbto><nProt>%3</nProt><digVal>AAECAwQFBgcICQoLDA0ODxAREhM=</digVal>"
          "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>"_s.arg(n.ambiente)
              .arg(chave, ProtocoloNFe());
    return (
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"_s
        + nfe + prot + u"</nfeProc>"_s)
        .toUtf8();
}

// Letter of correction (110110) gets sequence 2; every other type gets sequence 1 and cancellation
// contents. The Id is "ID" + type + key + the sequence padded to two digits: 2 + 6 + 44 + 2 = 54
// characters, such as ID110111 followed by the key and 01.
QByteArray TDocumentosTeste::Evento(const QString &aChave, const QString &aTipo, bool aRegistrado, int aAmbiente)
{
    const bool cce = aTipo == u"110110"_s;
    const QString seq = cce ? u"2"_s : u"1"_s;
    const QString id = u"ID"_s + aTipo + aChave + seq.rightJustified(2, u'0');
    QString det = u"<detEvento versao=\"1.00\">"_s;
    // The letter carries the correction text and the conditions of use. A cancellation carries the
    // NF-e protocol and the justification, so ProtocoloNFe can be found in a cancellation even
    // when no NF-e is given.
    if (cce)
        det += u"<descEvento>Carta de Correção</descEvento><xCorrecao>%1</xCorrecao><xCondUso>A Carta de Correção é "
               u"disciplinada pelo "
               "§ 1º-A do art. 7º do Convênio S/N, de 15 de dezembro de 1970 e pode ser utilizada para regularização "
               "de erro ocorrido "
               "na emissão de documento fiscal, desde que o erro não esteja relacionado com: I - as variáveis que "
               "determinam o valor "
               "do imposto tais como: base de cálculo, alíquota, diferença de preço, quantidade, valor da operação ou "
               "da prestação; "
               "II - a correção de dados cadastrais que implique mudança do remetente ou do destinatário; III - a data "
               "de emissão ou "
               "de saída.</xCondUso>"_s.arg(TextoCorrecao());
    else
        det += u"<descEvento>Cancelamento</descEvento><nProt>%1</nProt><xJust>%2</xJust>"_s.arg(
            ProtocoloNFe(), JustificativaCancelamento());
    det += u"</detEvento>"_s;
    // The first call fills %1..%5 and .arg(aAmbiente) fills %6, tpAmb. The signature follows
    // infEvento inside evento.
    const QString evento
        = u"<evento versao=\"1.00\"><infEvento Id=\"%1\"><cOrgao>35</cOrgao><tpAmb>%6</tpAmb><CNPJ>%2</CNPJ>"
          "<chNFe>%3</chNFe><dhEvento>2026-12-14T15:00:00-03:00</dhEvento><tpEvento>%4</tpEvento>"
          "<nSeqEvento>%5</nSeqEvento><verEvento>1.00</verEvento>"_s.arg(id, CnpjEmitente(), aChave, aTipo, seq)
              .arg(aAmbiente)
        + det + u"</infEvento>"_s + Assinatura.arg(id) + u"</evento>"_s;
    // An unregistered event stands alone, so the namespace must go on its root. left(7) is exactly
    // "<evento", and the attribute is inserted there, before the rest of the tag.
    if (!aRegistrado)
        return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_s + evento.left(7)
            + u" xmlns=\"http://www.portalfiscal.inf.br/nfe\""_s + evento.mid(7))
            .toUtf8();
    // The answer repeats the key, type, description and sequence (%1..%4), then the environment
    // (%5) and ProtocoloEvento (%6). In the registered case, evento has no xmlns of its own and
    // takes the default namespace declared on procEventoNFe.
    const QString ret
        = u"<retEvento "
          u"versao=\"1.00\"><infEvento><tpAmb>%5</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao>"
          "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a "
          "NF-e</xMotivo><chNFe>%1</chNFe><tpEvento>%2</tpEvento>"
          "<xEvento>%3</xEvento><nSeqEvento>%4</nSeqEvento><dhRegEvento>2026-12-14T15:00:05-03:00</dhRegEvento>"
          "<nProt>%6</nProt></infEvento></retEvento>"_s
              .arg(aChave, aTipo, cce ? u"Carta de Correção"_s : u"Cancelamento"_s, seq)
              .arg(aAmbiente)
              .arg(ProtocoloEvento());
    return (
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"_s
        + evento + ret + u"</procEventoNFe>"_s)
        .toUtf8();
}

// Always disables numbers 101 to 110 of series 1, and aRegistrado chooses between an answer with a
// protocol and a rejection. The Id is 4 + 2 + 14 + 2 + 3 + 9 + 9 = 43 characters: ID followed by
// 41 digits. It serves as both infInut's Id and the signature's reference.
QByteArray TDocumentosTeste::Inutilizacao(bool aRegistrado)
{
    const QString id = u"ID35"_s + u"26"_s + CnpjEmitente() + u"55"_s + u"001"_s + u"000000101"_s + u"000000110"_s;
    const QString pedido
        = u"<inutNFe versao=\"4.00\"><infInut Id=\"%1\"><tpAmb>1</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF>"
          "<ano>26</ano><CNPJ>%2</CNPJ><mod>55</mod><serie>1</serie><nNFIni>101</nNFIni><nNFFin>110</nNFFin>"
          "<xJust>Numeracao pulada por falha no sistema de faturamento</xJust></infInut>"_s.arg(id, CnpjEmitente())
        + Assinatura.arg(id) + u"</inutNFe>"_s;
    // The rejection answer has no range, CNPJ or nProt, so ProtocoloInutilizacao appears only when
    // the disablement is registered.
    const QString ret = aRegistrado
        ? u"<retInutNFe versao=\"4.00\"><infInut><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>102</cStat>"
          "<xMotivo>Inutilizacao de numero homologado</xMotivo><cUF>35</cUF><ano>26</ano><CNPJ>%1</CNPJ><mod>55</mod>"
          "<serie>1</serie><nNFIni>101</nNFIni><nNFFin>110</nNFFin><dhRecbto>2026-12-14T16:30:00-03:00</dhRecbto>"
          "<nProt>%2</nProt></infInut></retInutNFe>"_s.arg(CnpjEmitente(), ProtocoloInutilizacao())
        : u"<retInutNFe versao=\"4.00\"><infInut><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>241</cStat>"
          "<xMotivo>Rejeicao: Um numero da faixa ja foi utilizado</xMotivo><cUF>35</cUF></infInut></retInutNFe>"_s;
    return (
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"_s
        + pedido + ret + u"</ProcInutNFe>"_s)
        .toUtf8();
}
