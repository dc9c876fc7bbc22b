/*
 * Builds the bytes of an authorised NF-e document and writes them to disk so the XML import of the
 * browse screens can be driven from real files. doNota fills one fixed document envelope with the
 * recipient's document and name and one det block per item, and returns it as UTF-8. doHostil
 * gives bytes that are not XML to go under an .xml name. doArquivo writes either one into a
 * temporary folder and returns the path, or an empty string, which the callers check before using
 * it.
 */
#pragma once

// A supplier's authorised NF-e (nfeProc around the NFe) with the fields the XML import reads, and a
// place to write it, for the tests of the import buttons of the browse screens.
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <utility>

namespace NotaXmlTeste {

using namespace Qt::Literals::StringLiterals;

// aItens: product code and description of each item (no GTIN).
inline QByteArray doNota(const QString &aDestDocumento, const QString &aDestNome,
    const QList<std::pair<QString, QString>> &aItens = { { u"A-1"_s, u"Farinha de trigo"_s } })
{
    // Each det block carries the same quantities, prices and taxes; only nItem, cProd and xProd
    // change. nItem counts from 1, so the item at index 0 becomes nItem="1". The three-argument
    // arg fills %1, %2 and %3 in a single pass, so a '%' inside a code or description is not
    // substituted again.
    QString itens;
    for (int i = 0; i < aItens.size(); ++i)
        itens += uR"(<det nItem="%1"><prod><cProd>%2</cProd><cEAN>SEM GTIN</cEAN><xProd>%3</xProd><NCM>21069090</NCM>)"
                 uR"(<CFOP>5102</CFOP><uCom>cx</uCom><qCom>12.0000</qCom><vUnCom>25.5000</vUnCom><vProd>306.00</vProd>)"
                 uR"(<cEANTrib>SEM GTIN</cEANTrib><uTrib>un</uTrib><qTrib>3.0000</qTrib><vUnTrib>102.0000</vUnTrib>)"
                 uR"(<indTot>1</indTot></prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC>)"
                 uR"(<vBC>306.00</vBC><pICMS>18.0000</pICMS><vICMS>55.08</vICMS></ICMS00></ICMS><PIS><PISAliq>)"
                 uR"(<CST>01</CST><vBC>306.00</vBC><pPIS>1.6500</pPIS><vPIS>5.05</vPIS></PISAliq></PIS><COFINS>)"
                 uR"(<COFINSAliq><CST>01</CST><vBC>306.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>23.26</vCOFINS>)"
                 uR"(</COFINSAliq></COFINS></imposto></det>)"_s.arg(
                     QString::number(i + 1), aItens.at(i).first, aItens.at(i).second);
    // %1 goes inside the CNPJ tag whatever its length, %2 into xNome and %3 takes the det blocks
    // built above. An empty aItens gives a document with no det at all. toUtf8 makes the bytes
    // match the encoding the declaration states, so the accented names survive.
    return (
        uR"(<?xml version="1.0" encoding="UTF-8"?><nfeProc versao="4.00" xmlns="http://www.portalfiscal.inf.br/nfe">)"
        uR"(<NFe><infNFe Id="NFe35260111222333000181550010000001231000001230" versao="4.00"><ide><cUF>35</cUF>)"
        uR"(<cNF>00000123</cNF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie><nNF>123</nNF>)"
        uR"(<dhEmi>2026-01-10T10:00:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>)"
        uR"(<tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>0</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal>)"
        uR"(<indPres>1</indPres><procEmi>0</procEmi><verProc>1.0</verProc></ide><emit><CNPJ>11222333000181</CNPJ>)"
        uR"(<xNome>Fornecedor Ltda</xNome><enderEmit><xLgr>Rua A</xLgr><nro>1</nro><xBairro>Centro</xBairro>)"
        uR"(<cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF><CEP>01310100</CEP></enderEmit>)"
        uR"(<IE>110042490114</IE><CRT>3</CRT></emit><dest><CNPJ>%1</CNPJ><xNome>%2</xNome><enderDest>)"
        uR"(<xLgr>Avenida Paulista</xLgr><nro>1000</nro><xBairro>Bela Vista</xBairro><cMun>3550308</cMun>)"
        uR"(<xMun>São Paulo</xMun><UF>SP</UF><CEP>1310100</CEP><fone>1133334444</fone></enderDest>)"
        uR"(<indIEDest>1</indIEDest><IE>110042490114</IE><email>Compras@Cliente.com.br</email></dest>%3)"
        uR"(</infNFe></NFe></nfeProc>)"_s.arg(aDestDocumento, aDestNome, itens))
        .toUtf8();
}

// Something handed over with the .xml name that is no XML at all.
inline QByteArray doHostil()
{
    // The content does not start with '<', so an XML reader fails at the first byte rather than
    // partway through.
    return QByteArrayLiteral("PK\x03\x04 planilha, não XML");
}

// Returns the full path of the written file, or an empty QString if the file could not be opened
// or was written only in part.
inline QString doArquivo(const QTemporaryDir &aPasta, const QString &aNome, const QByteArray &aConteudo)
{
    // The file is placed inside aPasta, so it lasts as long as that folder does.
    const QString caminho = aPasta.filePath(aNome);
    QFile arquivo(caminho);
    // Truncate overwrites any earlier file of the same name. A short write counts as a failure,
    // just as a failed open does.
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) || arquivo.write(aConteudo) != aConteudo.size())
        return QString();
    return caminho;
}

} // namespace NotaXmlTeste
