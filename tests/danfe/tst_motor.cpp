/*
 * Builds a full invoice model in memory, runs it through the program's XML generation, optionally
 * attaches an authorization protocol, then reads the stored XML back into the printing model,
 * renders a PDF and checks the printed text. doNFe fills the model with fixed issuer, recipient
 * and item data, and derives the totals from the item count. doTexto writes the PDF into the
 * test's temporary directory and extracts its text with the external pdftotext tool. The
 * data-driven test has three rows, which vary the tax regime and whether the protocol is attached.
 */
#include "Danfe.Formato.h"
#include "Danfe.Leitor.h"
#include "Danfe.Pdf.h"
#include "NFe.NotasFiscais.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Documents as the engine writes them (the model filled as the invoice screens fill it, the XML
// generated, the protocol attached) and printed from the text the program stores.
class TstMotor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns a new model on each call. aCrt 1 gives each item the Simples Nacional ICMS group
    // (CSOSN 101 with credit fields); any other value gives CST 00 with base, rate and tax. aItens
    // identical items are appended and the totals are summed from them, so four items give vProd =
    // vNF = 4 × 308.64 = 1234.56 and, outside CRT 1, vICMS = 4 × 37.04 = 148.16.
    static TNFe doNFe(int aCrt, int aItens)
    {
        TNFe n;
        n.ide.cUF = 35;
        n.ide.cNF = 13572468;
        n.ide.natOp = u"Venda de produção do estabelecimento"_s;
        n.ide.serie = 2;
        n.ide.nNF = 4321;
        // The fixed offset of minus three hours makes the emission time independent of the
        // machine's zone; the protocol built in the test uses the same offset.
        n.ide.dhEmi = QDateTime(QDate(2026, 12, 10), QTime(9, 0), Qt::OffsetFromUTC, -3 * 3600);
        n.ide.tpNF = 1;
        n.ide.cMunFG = 3550308;
        n.ide.tpAmb = 1;
        n.ide.verProc = u"Quillon"_s;
        n.emit.CNPJCPF = u"11222333000181"_s;
        n.emit.xNome = u"Fábrica de Móveis Ação Ltda"_s;
        n.emit.enderEmit = { u"Rua São João"_s, u"10"_s, QString(), u"Centro"_s, 3550308, u"São Paulo"_s, u"SP"_s,
            1001000, 1058, u"BRASIL"_s, u"1130001000"_s };
        n.emit.IE = u"111222333444"_s;
        n.emit.CRT = aCrt;
        n.dest.CNPJCPF = u"12345678909"_s;
        n.dest.xNome = u"José da Conceição"_s;
        n.dest.enderDest = { u"Avenida Brasil"_s, u"200"_s, u"Apto 3"_s, u"Jardim América"_s, 3304557,
            u"Rio de Janeiro"_s, u"RJ"_s, 20040002, 1058, u"BRASIL"_s, QString() };
        n.dest.indIEDest = 9;
        double total = 0;
        for (int i = 1; i <= aItens; ++i) {
            TDet d;
            d.nItem = i;
            d.prod.cProd = u"M%1"_s.arg(i, 3, 10, QChar(u'0'));
            d.prod.xProd = u"Cadeira de madeira maciça modelo %1"_s.arg(i);
            d.prod.NCM = u"94016100"_s;
            d.prod.CFOP = u"6101"_s;
            d.prod.uCom = d.prod.uTrib = u"PC"_s;
            d.prod.qCom = d.prod.qTrib = 2.5;
            d.prod.vUnCom = d.prod.vUnTrib = 123.4567;
            // vProd is set here, not computed; 2.5 × 123.4567 = 308.64175, so 308.64 is that
            // product rounded to two places.
            d.prod.vProd = 308.64;
            d.imposto.ICMS.orig = 0;
            if (aCrt == 1) {
                d.imposto.ICMS.CSOSN = u"101"_s;
                d.imposto.ICMS.pCredSN = 2.56;
                d.imposto.ICMS.vCredICMSSN = 7.90;
            } else {
                d.imposto.ICMS.CST = u"00"_s;
                d.imposto.ICMS.vBC = 308.64;
                d.imposto.ICMS.pICMS = 12;
                d.imposto.ICMS.vICMS = 37.04;
            }
            d.imposto.PIS.CST = u"07"_s;
            d.imposto.COFINS.CST = u"07"_s;
            n.det.append(d);
            total += 308.64;
        }
        n.total.ICMSTot.vProd = total;
        n.total.ICMSTot.vNF = total;
        // Only the normal regime fills the ICMS base and tax of the totals; under CRT 1 this code
        // leaves them unset.
        if (aCrt != 1) {
            n.total.ICMSTot.vBC = total;
            n.total.ICMSTot.vICMS = 37.04 * aItens;
        }
        n.transp.modFrete = 9;
        TDetPag p;
        p.tPag = u"17"_s;
        p.vPag = total;
        n.pag.detPag.append(p);
        n.infAdic.infCpl = u"Documento emitido por ME ou EPP optante pelo Simples Nacional."_s;
        return n;
    }

    // Overwrites the same file on each call and returns pdftotext's layout-preserving output, read
    // from standard output because the output file is given as "-". If the file cannot be opened
    // the result is an empty string. A tool that fails or exceeds the 60-second wait yields
    // whatever output was read, so the later contains() checks fail instead of the test stopping.
    QString doTexto(const QByteArray &aPdf)
    {
        const QString caminho = m_dir.filePath(u"motor.pdf"_s);
        QFile f(caminho);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(aPdf);
        f.close();
        QProcess p;
        p.start(u"pdftotext"_s, { u"-layout"_s, caminho, u"-"_s });
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private Q_SLOTS:
    // QSKIP here skips every row of the test, because each one needs pdftotext to read the
    // rendered form back.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext não está instalado (poppler-utils)");
    }

    // CRT 3 and CRT 1 each get the protocol; the third row keeps CRT 3 without it, to check the
    // not-authorized marking.
    void documentoDoMotor_data()
    {
        QTest::addColumn<int>("crt");
        QTest::addColumn<bool>("autorizado");
        QTest::newRow("regime normal autorizado") << 3 << true;
        QTest::newRow("simples nacional autorizado") << 1 << true;
        QTest::newRow("em digitacao") << 3 << false;
    }
    void documentoDoMotor()
    {
        QFETCH(int, crt);
        QFETCH(bool, autorizado);
        TNotasFiscais notas;
        // The note is added to the collection before its model is filled. GerarNFe then generates
        // the XML for the collection, and NumID returns the 44-character access key of the
        // generated document.
        TNotaFiscal &nota = notas.Add();
        nota.NFe = doNFe(crt, 4);
        notas.GerarNFe();
        const QString chave = nota.NumID();
        QCOMPARE(chave.size(), 44);
        // Only authorized rows attach the protocol. Its chNFe must be the key just generated, and
        // attaching it wraps the stored XML in an nfeProc envelope.
        if (autorizado) {
            const QString prot
                = u"<protNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infProt><tpAmb>1</tpAmb>"
                  "<verAplic>SP_NFE_PL009_V4</verAplic><chNFe>%1</chNFe><dhRecbto>2026-12-10T09:01:02-03:00</dhRecbto>"
                  "<nProt>135260000424242</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
                  "</infProt></protNFe>"_s.arg(chave);
            nota.doAnexarProtocolo(prot, false);
            QVERIFY(nota.XMLOriginal.contains(u"<nfeProc"_s));
        }

        // The reader works only from the stored XML, so the form shows what the program keeps, not
        // the in-memory model.
        const TDanfeNota danfe = TDanfeLeitor::doLeNFe(nota.XMLOriginal.toUtf8());
        QCOMPARE(danfe.chave, chave);
        QCOMPARE(danfe.itens.size(), 4);
        QCOMPARE(danfe.IsAutorizada(), autorizado);
        QCOMPARE(danfe.IsSimplesNacional(), crt == 1);
        const QString texto = doTexto(TDanfePdf::GerarNFe(danfe, TDanfeOpcoes()));
        QVERIFY(texto.contains(TDanfeFormato::Chave(chave)));
        // The engine writes names without accents; the form prints what the document says.
        QVERIFY(texto.contains(u"Fabrica de Moveis Acao Ltda"_s));
        QVERIFY(texto.contains(u"Jose da Conceicao"_s));
        QVERIFY(texto.contains(u"123.456.789-09"_s));
        QVERIFY(texto.contains(u"1.234,56"_s)); // total of four items of 308,64
        QVERIFY(texto.contains(u"123,4567"_s)); // unit value with four decimals
        QVERIFY(texto.contains(u"2,500"_s)); // quantity with three decimals
        // The tax situation column prints the origin digit followed by the code: 0 + 101 gives
        // 0101 under Simples Nacional, and 0 + 00 gives 000 otherwise.
        QVERIFY(texto.contains(crt == 1 ? u"0101"_s : u"000"_s));
        // The protocol number and receipt time appear only on authorized rows; the time is printed
        // as the protocol states it, 09:01:02.
        QCOMPARE(texto.contains(u"135260000424242 - 10/12/2026 09:01:02"_s), autorizado);
        QCOMPARE(texto.contains(u"NÃO AUTORIZADA"_s), !autorizado);
        // Number 4321 is printed zero-padded to nine digits in groups of three, and series 2 is
        // printed padded to three digits.
        QVERIFY(texto.contains(u"Nº 000.004.321"_s));
        QVERIFY(texto.contains(u"SÉRIE 002"_s));
    }
};

QTEST_MAIN(TstMotor)
#include "tst_motor.moc"
