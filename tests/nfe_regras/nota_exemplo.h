#pragma once

// A document that passes every business rule, built through the model, for the rule tests and the benchmark.

#include "NFe.Modelo.h"
#include "Regras.Negocio.h"

#include <QTimeZone>

namespace nota_exemplo {

// The access key computed here on its own: 43 characters and the modulo-11 digit with weights 2..9 from the
// right, each character worth its code minus 48 (an alphanumeric CNPJ's letters included).
inline QString ComDigito(const QString &k)
{
    int soma = 0;
    int peso = 2;
    for (int i = k.size() - 1; i >= 0; --i) {
        soma += (k.at(i).unicode() - u'0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int r = soma % 11;
    return k + QString::number(r < 2 ? 0 : 11 - r);
}

inline QString Chave(int cUF, const QDateTime &dhEmi, const QString &cnpj14, int serie, int nNF, int tpEmis, int cNF)
{
    return ComDigito(QString::number(cUF).rightJustified(2, u'0') + dhEmi.toString(QStringLiteral("yyMM")) + cnpj14
        + QStringLiteral("55") + QString::number(serie).rightJustified(3, u'0')
        + QString::number(nNF).rightJustified(9, u'0') + QString::number(tpEmis)
        + QString::number(cNF).rightJustified(8, u'0'));
}

// The moment of the check in the tests: a fixed date, Brasília time.
inline QDateTime Agora()
{
    return QDateTime(QDate(2026, 12, 10), QTime(12, 0), QTimeZone(-3 * 3600));
}

inline TConfiguracaoRegras Configuracao()
{
    TConfiguracaoRegras c;
    c.VersaoDF = 4.00;
    c.Ambiente = 2;
    c.FormaEmissao = 1;
    c.UF = QStringLiteral("SP");
    c.Agora = Agora();
    return c;
}

// An item of 100.00 with ICMS 18 %, PIS and COFINS; values scaled by fator.
inline TDet Item(int nItem, double fator = 1.0)
{
    TDet d;
    d.nItem = nItem;
    TProd &p = d.prod;
    p.cProd = QString::number(nItem);
    p.cEAN = QStringLiteral("7891000315507");
    p.cEANTrib = QStringLiteral("7891000315507");
    p.xProd = QStringLiteral("CAMISETA ALGODAO");
    p.NCM = QStringLiteral("61091000");
    p.CFOP = QStringLiteral("5102");
    p.uCom = QStringLiteral("UN");
    p.uTrib = QStringLiteral("UN");
    p.qCom = 1;
    p.qTrib = 1;
    p.vUnCom = 100 * fator;
    p.vUnTrib = 100 * fator;
    p.vProd = 100 * fator;
    p.indTot = 1;
    TImposto &i = d.imposto;
    i.vTotTrib = 31.45 * fator;
    i.ICMS.CST = QStringLiteral("00");
    i.ICMS.vBC = 100 * fator;
    i.ICMS.pICMS = 18;
    i.ICMS.vICMS = 18 * fator;
    i.PIS.CST = QStringLiteral("01");
    i.PIS.vBC = 100 * fator;
    i.PIS.pPIS = 1.65;
    i.PIS.vPIS = 1.65 * fator;
    i.COFINS.CST = QStringLiteral("01");
    i.COFINS.vBC = 100 * fator;
    i.COFINS.pCOFINS = 7.6;
    i.COFINS.vCOFINS = 7.6 * fator;
    return d;
}

// Totals of ICMSTot as the sums of the items (no services).
inline void Totalizar(TNFe &n)
{
    TICMSTot t;
    for (const TDet &d : n.det) {
        t.vBC += d.imposto.ICMS.vBC;
        t.vICMS += d.imposto.ICMS.vICMS;
        t.vProd += d.prod.vProd;
        t.vPIS += d.imposto.PIS.vPIS;
        t.vCOFINS += d.imposto.COFINS.vCOFINS;
        t.vTotTrib += d.imposto.vTotTrib;
    }
    t.vNF = t.vProd;
    n.total.ICMSTot = t;
    n.pag.detPag.clear();
    TDetPag p;
    p.indPag = 0;
    p.tPag = QStringLiteral("01");
    p.vPag = t.vNF;
    n.pag.detPag.append(p);
}

// agora: the moment of the check the document is made for (emitted an hour before).
inline TNFe Nota(int itens = 2, const QDateTime &agora = Agora())
{
    TNFe n;
    n.infNFe.Versao = 4.00;
    TIde &ide = n.ide;
    ide.cUF = 35;
    ide.cNF = 24681357;
    ide.natOp = QStringLiteral("VENDA");
    ide.mod = 55;
    ide.serie = 1;
    ide.nNF = 123;
    ide.dhEmi = agora.addSecs(-3600);
    ide.dhSaiEnt = ide.dhEmi;
    ide.tpNF = 1;
    ide.idDest = 1;
    ide.cMunFG = 3550308;
    ide.tpImp = 1;
    ide.tpEmis = 1;
    ide.tpAmb = 2;
    ide.finNFe = 1;
    ide.indFinal = 0;
    ide.indPres = 1;
    ide.procEmi = 0;
    ide.verProc = QStringLiteral("Quillon");

    TEmit &e = n.emit;
    e.CNPJCPF = QStringLiteral("11222333000181");
    e.xNome = QStringLiteral("EMPRESA TESTE LTDA");
    e.enderEmit.xLgr = QStringLiteral("RUA DAS FLORES");
    e.enderEmit.nro = QStringLiteral("10");
    e.enderEmit.xBairro = QStringLiteral("CENTRO");
    e.enderEmit.cMun = 3550308;
    e.enderEmit.xMun = QStringLiteral("SAO PAULO");
    e.enderEmit.UF = QStringLiteral("SP");
    e.enderEmit.CEP = 1001000;
    e.IE = QStringLiteral("110042490114");
    e.CRT = 3;

    TDest &d = n.dest;
    d.CNPJCPF = QStringLiteral("52998224725");
    d.xNome = QStringLiteral("JOSE DA SILVA");
    d.enderDest.xLgr = QStringLiteral("AVENIDA PAULISTA");
    d.enderDest.nro = QStringLiteral("1000");
    d.enderDest.xBairro = QStringLiteral("BELA VISTA");
    d.enderDest.cMun = 3550308;
    d.enderDest.xMun = QStringLiteral("SAO PAULO");
    d.enderDest.UF = QStringLiteral("SP");
    d.indIEDest = 9;

    for (int i = 1; i <= itens; ++i)
        n.det.append(Item(i, 1 + i % 7)); // whole multiples keep every value at two decimals
    Totalizar(n);
    n.transp.modFrete = 9;

    n.infNFe.ID = QStringLiteral("NFe") + Chave(35, ide.dhEmi, e.CNPJCPF, 1, 123, 1, 24681357);
    return n;
}

} // namespace nota_exemplo
