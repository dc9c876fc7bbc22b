/*
 * Builds one complete NF-e in memory, filled the way the invoice filling leaves it, for the
 * signing, key and benchmark tests. TOpcoesFixture chooses the tax regime, the number of items,
 * the ICMS codes and which optional groups are filled. NFeFixture reads those options and returns
 * a fresh TNFe with fixed identification and emitter data. Item values are derived from the item
 * index. The ICMSTot totals and the billing and payment amounts are summed from those same items,
 * so they agree with the lines.
 */
#pragma once

// Documents for the tests and the benchmark: a filled NF-e the way the invoice filling leaves it.

#include "NFe.Modelo.h"

#include <QFileInfo>
#include <QTimeZone>

// The official schema set: the shared copy beside the repository when present, else the copy the
// program embeds (the same files).
inline QString PastaSchemasOficiais(const QString &aCompartilhada, const QString &aRepositorio)
{
    // Only the main schema file is probed, and the first folder wins whenever it holds that file.
    return QFileInfo::exists(aCompartilhada + QStringLiteral("/nfe_v4.00.xsd")) ? aCompartilhada : aRepositorio;
}

struct TOpcoesFixture
{
    bool simples = false; // CRT 1 with CSOSN codes, else CRT 3 with CST codes
    // Number of det lines. Zero or less leaves det empty and every total at zero.
    int itens = 3;
    QStringList codigos; // ICMS code of each item, cycled; empty: "00" / "102"
    bool comDest = true;
    bool comTransp = true;
    bool comCobr = true;
    bool comPag = true;
    // Copied into ide.tpAmb unchanged.
    int tpAmb = 2;
};

inline TNFe NFeFixture(const TOpcoesFixture &o = TOpcoesFixture())
{
    TNFe n;
    // A fixed UTC−3 offset rather than a named zone, so dhEmi and dhSaiEnt keep the same offset on
    // any host.
    const QTimeZone fuso(-3 * 3600);
    n.ide.cUF = 35;
    n.ide.cNF = 24681357;
    n.ide.natOp = QStringLiteral("Venda de mercadoria");
    n.ide.serie = 1;
    n.ide.nNF = 1234;
    n.ide.dhEmi = QDateTime(QDate(2024, 1, 15), QTime(10, 30, 0), fuso);
    n.ide.dhSaiEnt = QDateTime(QDate(2024, 1, 15), QTime(11, 0, 0), fuso);
    n.ide.tpNF = 1;
    n.ide.idDest = 1;
    n.ide.cMunFG = 3550308;
    n.ide.tpAmb = o.tpAmb;
    n.ide.indFinal = 0;
    n.ide.indPres = 1;
    n.ide.indIntermed = 0;
    n.ide.verProc = QStringLiteral("1.0.0.0");

    n.emit.CNPJCPF = QStringLiteral("11222333000181");
    n.emit.xNome = QStringLiteral("Comércio de Peças Ltda");
    n.emit.xFant = QStringLiteral("Peças & Cia");
    n.emit.enderEmit.xLgr = QStringLiteral("Rua das Flores");
    n.emit.enderEmit.nro = QStringLiteral("100");
    n.emit.enderEmit.xBairro = QStringLiteral("Centro");
    n.emit.enderEmit.cMun = 3550308;
    n.emit.enderEmit.xMun = QStringLiteral("São Paulo");
    n.emit.enderEmit.UF = QStringLiteral("SP");
    n.emit.enderEmit.CEP = 1001000;
    n.emit.enderEmit.fone = QStringLiteral("(11) 3333-4444");
    n.emit.IE = QStringLiteral("110.042.490.114");
    n.emit.CRT = o.simples ? 1 : 3;

    if (o.comDest) {
        n.dest.CNPJCPF = QStringLiteral("12345678909");
        n.dest.xNome = QStringLiteral("José Ação");
        n.dest.enderDest.xLgr = QStringLiteral("Av. Brasil");
        n.dest.enderDest.nro = QStringLiteral("5");
        n.dest.enderDest.xBairro = QStringLiteral("Jardim");
        n.dest.enderDest.cMun = 3304557;
        n.dest.enderDest.xMun = QStringLiteral("Rio de Janeiro");
        n.dest.enderDest.UF = QStringLiteral("RJ");
        n.dest.enderDest.CEP = 20000000;
        n.dest.indIEDest = 9;
    }

    double total = 0;
    double vBC = 0, vICMS = 0, vBCST = 0, vST = 0;
    for (int i = 0; i < o.itens; ++i) {
        TDet d;
        d.nItem = i + 1;
        TProd &p = d.prod;
        p.cProd = QStringLiteral("P%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        p.xProd = QStringLiteral("Parafuso sextavado nº %1 - aço inox").arg(i + 1);
        p.NCM = QStringLiteral("73181500");
        p.CFOP = QStringLiteral("5102");
        p.uCom = QStringLiteral("UN");
        p.qCom = 3;
        p.vUnCom = 12.5 + i;
        // vProd = 3 × (12.5 + i). That gives 37.5, 40.5 and 43.5 for the three default items, so
        // total ends at 121.5.
        p.vProd = p.qCom * p.vUnCom;
        p.uTrib = QStringLiteral("UN");
        p.qTrib = 3;
        p.vUnTrib = p.vUnCom;
        total += p.vProd;

        TICMS &c = d.imposto.ICMS;
        // Codes are cycled by index. With five codes and twenty items, item 6 (i = 5) takes the
        // first code again.
        const QString codigo = o.codigos.isEmpty() ? (o.simples ? QStringLiteral("102") : QStringLiteral("00"))
                                                   : o.codigos.at(i % o.codigos.size());
        // In the simples regime every code goes to CSOSN except 61, which goes to CST. Outside it,
        // all codes go to CST.
        if (o.simples && codigo != QStringLiteral("61"))
            c.CSOSN = codigo;
        else
            c.CST = codigo;
        // Every ICMS field is set the same way whatever the code, so each code in codigos finds
        // values for its own fields. For the first item, vICMS is 37.5 × 0.18 = 6.75 and vBCST is
        // 37.5 × 1.4 = 52.5.
        c.modBC = 3;
        c.vBC = p.vProd;
        c.pICMS = 18;
        c.vICMS = p.vProd * 0.18;
        c.pRedBC = 10;
        c.modBCST = 4;
        c.pMVAST = 40;
        c.vBCST = p.vProd * 1.4;
        c.pICMSST = 18;
        c.vICMSST = 2.5;
        c.pCredSN = 1.25;
        c.vCredICMSSN = 0.47;
        c.pDif = 33.33;
        c.vICMSDif = 1.5;
        c.vICMSOp = c.vICMS + c.vICMSDif;
        c.vBCSTRet = 10;
        c.pST = 18;
        c.vICMSSubstituto = 1.2;
        c.vICMSSTRet = 1.8;
        c.pBCOp = 100;
        c.UFST = QStringLiteral("RJ");
        c.vBCSTDest = 10;
        c.vICMSSTDest = 1;
        c.adRemICMSRet = 1.4;
        c.qBCMonoRet = 3;
        c.vICMSMonoRet = 4.2;
        // Only these four sums feed ICMSTot; the other ICMS amounts are not totalled.
        vBC += c.vBC;
        vICMS += c.vICMS;
        vBCST += c.vBCST;
        vST += c.vICMSST;

        d.imposto.PIS.CST = o.simples ? QStringLiteral("99") : QStringLiteral("01");
        d.imposto.PIS.vBC = p.vProd;
        d.imposto.PIS.pPIS = 1.65;
        d.imposto.PIS.vPIS = 0.62;
        d.imposto.COFINS.CST = o.simples ? QStringLiteral("99") : QStringLiteral("01");
        d.imposto.COFINS.vBC = p.vProd;
        d.imposto.COFINS.pCOFINS = 7.6;
        d.imposto.COFINS.vCOFINS = 2.85;
        // IPI is filled on the first item only, and never in the simples regime.
        if (!o.simples && i == 0) {
            d.imposto.IPI.CST = QStringLiteral("50");
            d.imposto.IPI.vBC = p.vProd;
            d.imposto.IPI.pIPI = 5;
            d.imposto.IPI.vIPI = 1.88;
        }
        // The CR LF here and the LF in infCpl put line breaks into the text, which the signing
        // test requires to be absent from the signed XML.
        d.infAdProd = QStringLiteral("Lote A\r\nValidade indeterminada");
        n.det.append(d);
    }

    TICMSTot &t = n.total.ICMSTot;
    // In the simples regime the ICMS base and value totals stay zero. vBCST and vST still keep the
    // summed item values, for example 3 × 2.5 = 7.5 for vST with three items.
    t.vBC = o.simples ? 0 : vBC;
    t.vICMS = o.simples ? 0 : vICMS;
    t.vBCST = vBCST;
    t.vST = vST;
    t.vProd = total;
    // vNF equals the product sum only, with no tax added. The billing and payment blocks reuse
    // this same total.
    t.vNF = total;

    if (o.comTransp) {
        n.transp.modFrete = 0;
        n.transp.transporta.CNPJCPF = QStringLiteral("11444777000161");
        n.transp.transporta.xNome = QStringLiteral("Transportes Rápidos");
        n.transp.transporta.xEnder = QStringLiteral("Rod. BR 116, km 10");
        n.transp.transporta.xMun = QStringLiteral("Guarulhos");
        n.transp.transporta.UF = QStringLiteral("SP");
        n.transp.veicTransp.placa = QStringLiteral("ABC1D23");
        n.transp.veicTransp.UF = QStringLiteral("SP");
        TVol v;
        v.qVol = 2;
        v.esp = QStringLiteral("Caixa");
        v.pesoL = 10.5;
        v.pesoB = 11.25;
        n.transp.vol.append(v);
    }
    if (o.comCobr) {
        n.cobr.fat.nFat = QStringLiteral("1234");
        n.cobr.fat.vOrig = total;
        n.cobr.fat.vLiq = total;
        TDup d;
        d.nDup = QStringLiteral("001");
        d.dVenc = QDate(2024, 2, 15);
        d.vDup = total;
        n.cobr.dup.append(d);
    }
    if (o.comPag) {
        TDetPag p;
        p.indPag = 1;
        p.tPag = QStringLiteral("15");
        p.vPag = total;
        n.pag.detPag.append(p);
    }
    n.infAdic.infCpl = QStringLiteral("Pedido 55\nEntregar pela manhã");
    n.infRespTec.CNPJ = QStringLiteral("11222333000181");
    n.infRespTec.xContato = QStringLiteral("Suporte Quillon");
    n.infRespTec.email = QStringLiteral("suporte@example.com");
    n.infRespTec.fone = QStringLiteral("1133334444");
    return n;
}
