/*
 * Builds documents with the test generator, reads them with TDanfeLeitor, renders them in process
 * with TDanfePdf, and checks the saved PDFs with external tools. doGrava writes each PDF into the
 * object's temporary folder. doTextoPaginas, doInfo and doCodigoDeBarras turn a PDF into per-page
 * text, metadata, or the decoded Code 128 content. doOpcoes gives every case the same options, so
 * the system and site strings it sets can be looked for in each form.
 */
#include "Danfe.Documentos.h"
#include "Danfe.Formato.h"
#include "Danfe.Leitor.h"
#include "Danfe.Pdf.h"
#include "Danfe.Render.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The forms are checked the way a person or a scanner reads them: the PDF's text through pdftotext,
// the barcode through a decoder on the rasterised page, the document information through pdfinfo.
// QUILLON_DANFE_AMOSTRAS=<folder> keeps the PDFs for a look.

namespace {

// Returns an empty string on success and an error text otherwise, so callers test isEmpty().
// Standard output is read only when aSaida is given, and a run longer than two minutes is reported
// instead of waited for.
QString doExecuta(const QString &aPrograma, const QStringList &aArgs, QByteArray *aSaida = nullptr)
{
    QProcess p;
    p.start(aPrograma, aArgs);
    if (!p.waitForFinished(120000))
        return aPrograma + u" não terminou"_s;
    if (aSaida)
        *aSaida = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return aPrograma + u" falhou: "_s + QString::fromUtf8(p.readAllStandardError());
    return {};
}

// danfe() looks for sistema and site on the first page, and informacoesDoPdf looks for sistema in
// the metadata. exibePagamento is on so that the payment line danfe() checks is printed.
TDanfeOpcoes doOpcoes(bool aPaisagem = false)
{
    TDanfeOpcoes o;
    o.paisagem = aPaisagem;
    o.sistema = u"Quillon - www.quillon.example"_s;
    o.site = u"www.pecasquillon.example"_s;
    o.exibePagamento = true;
    return o;
}

} // namespace

class TstFormularios : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns an empty path when the PDF cannot be written in full, which the callers' checks then
    // fail on.
    QString doGrava(const QString &aNome, const QByteArray &aPdf)
    {
        const QString caminho = m_dir.filePath(aNome + u".pdf"_s);
        QFile f(caminho);
        if (!f.open(QIODevice::WriteOnly) || f.write(aPdf) != aPdf.size())
            return {};
        f.close();
        const QString amostras = qEnvironmentVariable("QUILLON_DANFE_AMOSTRAS");
        // QFile::copy does not overwrite, so any older sample with the same name is removed first.
        if (!amostras.isEmpty()) {
            QFile::remove(amostras + u'/' + aNome + u".pdf"_s);
            QFile::copy(caminho, amostras + u'/' + aNome + u".pdf"_s);
        }
        return caminho;
    }

    // Text of every page, in reading order.
    QStringList doTextoPaginas(const QString &aPdf)
    {
        QByteArray saida;
        const QString erro = doExecuta(u"pdftotext"_s, { u"-layout"_s, u"-enc"_s, u"UTF-8"_s, aPdf, u"-"_s }, &saida);
        // On failure the error text becomes the only page, and the content checks that follow fail
        // on it.
        if (!erro.isEmpty())
            return { erro };
        // pdftotext ends every page with a form feed, so splitting leaves an empty last element,
        // which is dropped below.
        QStringList paginas = QString::fromUtf8(saida).split(u'\f');
        if (!paginas.isEmpty() && paginas.last().trimmed().isEmpty())
            paginas.removeLast();
        return paginas;
    }

    QString doInfo(const QString &aPdf)
    {
        QByteArray saida;
        const QString erro = doExecuta(u"pdfinfo"_s, { u"-enc"_s, u"UTF-8"_s, aPdf }, &saida);
        return erro.isEmpty() ? QString::fromUtf8(saida) : erro;
    }

    // Renders only page 1, at 300 dpi in grey, to the PDF path plus -p1.png; -singlefile keeps the
    // page number out of the name. zbarimg then decodes it with only Code 128 enabled and prints
    // the bare content. Its own error is ignored: a failed decode gives an empty string, which the
    // comparison rejects.
    QString doCodigoDeBarras(const QString &aPdf)
    {
        const QString base = aPdf + u"-p1"_s;
        const QString erro = doExecuta(u"pdftoppm"_s,
            { u"-r"_s, u"300"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-gray"_s, u"-singlefile"_s, u"-png"_s, aPdf,
                base });
        if (!erro.isEmpty())
            return erro;
        QByteArray saida;
        doExecuta(u"zbarimg"_s, { u"--quiet"_s, u"--raw"_s, u"-Sdisable"_s, u"-Scode128.enable"_s, base + u".png"_s },
            &saida);
        return QString::fromUtf8(saida).trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Each tool is needed by some case, so any missing one skips the whole class.
        for (const QString &programa : { u"pdftotext"_s, u"pdfinfo"_s, u"pdftoppm"_s, u"zbarimg"_s })
            if (QStandardPaths::findExecutable(programa).isEmpty())
                QSKIP(qPrintable(programa + u" não está instalado (poppler-utils, zbar-tools)"_s));
    }

    // Rows vary the item count (and with it the page count), the tax regime, environment,
    // protocol, orientation and cancellation. The last three rows expect a watermark line on every
    // page.
    void danfe_data()
    {
        QTest::addColumn<int>("itens");
        QTest::addColumn<int>("crt");
        QTest::addColumn<int>("ambiente");
        QTest::addColumn<bool>("protocolo");
        QTest::addColumn<bool>("paisagem");
        QTest::addColumn<bool>("cancelada");
        QTest::addColumn<QString>("marca"); // a line of the watermark expected on every page; empty for none
        QTest::newRow("um item retrato") << 1 << 3 << 1 << true << false << false << QString();
        QTest::newRow("30 itens") << 30 << 3 << 1 << true << false << false << QString();
        QTest::newRow("200 itens") << 200 << 3 << 1 << true << false << false << QString();
        QTest::newRow("simples nacional") << 5 << 1 << 1 << true << false << false << QString();
        QTest::newRow("paisagem") << 40 << 3 << 1 << true << true << false << QString();
        QTest::newRow("cancelada") << 3 << 3 << 1 << true << false << true << u"CANCELADA"_s;
        QTest::newRow("homologacao") << 2 << 1 << 2 << true << false << false << u"SEM VALOR FISCAL"_s;
        QTest::newRow("sem protocolo") << 2 << 3 << 1 << false << false << false << u"NÃO AUTORIZADA"_s;
    }
    void danfe()
    {
        QFETCH(int, itens);
        QFETCH(int, crt);
        QFETCH(int, ambiente);
        QFETCH(bool, protocolo);
        QFETCH(bool, paisagem);
        QFETCH(bool, cancelada);
        QFETCH(QString, marca);

        TNotaTeste t;
        t.itens = itens;
        t.crt = crt;
        t.ambiente = ambiente;
        t.protocolo = protocolo;
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        TDanfeOpcoes op = doOpcoes(paisagem);
        op.cancelada = cancelada;
        // Spaces in the data tag become hyphens in the file name.
        const QString pdf = doGrava(u"danfe-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'),
            TDanfePdf::GerarNFe(nota, op));
        QVERIFY(!pdf.isEmpty());

        const QStringList paginas = doTextoPaginas(pdf);
        QVERIFY(!paginas.isEmpty());
        const int total = int(paginas.size());
        const QString tudo = paginas.join(u'\n');

        // Identification, parties, totals and protocol on the first page.
        const QString p1 = paginas.first();
        // The key is expected in groups of four, as TDanfeFormato::Chave prints it.
        QVERIFY2(p1.contains(TDanfeFormato::Chave(TDocumentosTeste::Chave(t))), "chave em grupos de quatro");
        QVERIFY(p1.contains(TDocumentosTeste::NomeEmitente()));
        QVERIFY(p1.contains(TDocumentosTeste::NomeDestinatario()));
        // The two CNPJs of the XML in their formatted form, and invoice number 1234 as
        // 000.001.234.
        QVERIFY(p1.contains(u"11.222.333/0001-81"_s));
        QVERIFY(p1.contains(u"99.888.777/0001-14"_s));
        QVERIFY(p1.contains(u"Nº 000.001.234"_s));
        const double produtos = TDocumentosTeste::TotalNota(itens);
        // The products total for 30 items is 30 × 10 + (1 + … + 30) = 300 + 465 = 765. It is
        // formatted by the same TDanfeFormato::Numero the form uses.
        QVERIFY2(p1.contains(TDanfeFormato::Numero(produtos, 2)), qPrintable(TDanfeFormato::Numero(produtos, 2)));
        const double totalNota = crt == 1 ? produtos : produtos + std::round(produtos * 5) / 100;
        Q_UNUSED(totalNota);
        // The protocol is printed followed by the receipt time of protNFe. Without protocolo it
        // must appear nowhere.
        if (protocolo)
            QVERIFY(p1.contains(TDocumentosTeste::ProtocoloNFe() + u" - 14/12/2026 10:16:02"_s));
        else
            QVERIFY(!tudo.contains(TDocumentosTeste::ProtocoloNFe()));
        // The regime picks the column heading and the code: origin 0 with CSOSN 102 gives 0102,
        // and origin 0 with CST 00 gives 000.
        QVERIFY(p1.contains(crt == 1 ? u"O/CSOSN"_s : u"O/CST"_s));
        QVERIFY(p1.contains(crt == 1 ? u"0102"_s : u"000"_s));
        QVERIFY(p1.contains(u"RECEBEMOS DE "_s + TDocumentosTeste::NomeEmitente()));
        QVERIFY(p1.contains(u"www.pecasquillon.example"_s));
        QVERIFY(p1.contains(u"Quillon - www.quillon.example"_s));
        QVERIFY(p1.contains(u"Boleto Bancário R$"_s));
        // Both halves of the default infCpl, on either side of its '|', must be on the first page.
        QVERIFY(p1.contains(u"Pedido 4711"_s));
        QVERIFY(p1.contains(u"Entregar no horario comercial"_s));

        // Every page says which sheet it is, and every item is printed exactly once.
        for (int i = 0; i < total; ++i) {
            // Every page carries FOLHA i/total and the key, and with a watermark, that mark as
            // well.
            QVERIFY2(paginas[i].contains(u"FOLHA %1/%2"_s.arg(i + 1).arg(total)), qPrintable(u"folha %1"_s.arg(i + 1)));
            QVERIFY(paginas[i].contains(TDanfeFormato::Chave(TDocumentosTeste::Chave(t))));
            if (!marca.isEmpty())
                QVERIFY2(paginas[i].contains(marca), qPrintable(marca));
        }
        for (int i = 1; i <= itens; ++i) {
            const QString codigo = u"P"_s + QString::number(i).rightJustified(4, u'0');
            // Word boundaries count whole codes only. Each code must appear exactly once across
            // all pages, so no item is lost or repeated at a page break.
            QCOMPARE(tudo.count(QRegularExpression(u"\\b"_s + codigo + u"\\b"_s)), 1);
        }
        // Rows without a watermark must show neither mark.
        if (marca.isEmpty()) {
            QVERIFY(!tudo.contains(u"SEM VALOR FISCAL"_s));
            QVERIFY(!tudo.contains(u"CANCELADA"_s));
        }
        // One item fits on one page, and 200 items take at least three.
        if (itens == 1)
            QCOMPARE(total, 1);
        if (itens >= 200)
            QVERIFY2(total >= 3, qPrintable(QString::number(total)));
        if (total > 1) {
            // Continuation pages repeat the identification but not the receipt stub.
            QVERIFY(!paginas[1].contains(u"RECEBEMOS DE"_s));
            QVERIFY(paginas[1].contains(u"DADOS DOS PRODUTOS"_s));
        }
    }

    void codigoDeBarrasLegivel_data()
    {
        QTest::addColumn<bool>("paisagem");
        QTest::newRow("retrato") << false;
        QTest::newRow("paisagem") << true;
    }
    // A six-digit number gives a key different from the default. The decoded barcode must be the
    // full 44-digit key in both orientations.
    void codigoDeBarrasLegivel()
    {
        QFETCH(bool, paisagem);
        TNotaTeste t;
        t.numero = 987654;
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        const QString pdf = doGrava(u"barras"_s, TDanfePdf::GerarNFe(nota, doOpcoes(paisagem)));
        QCOMPARE(doCodigoDeBarras(pdf), TDocumentosTeste::Chave(t));
    }

    // Sixty lines of about 75 characters overflow the first page's additional-information box.
    // Every line must still appear, and the last page must be the continuation, numbered FOLHA
    // n/n.
    void informacoesComplementaresLongasContinuam()
    {
        TNotaTeste t;
        t.itens = 2;
        QStringList linhas;
        for (int i = 1; i <= 60; ++i)
            linhas << u"Observacao numero %1 sobre a entrega e as condicoes comerciais combinadas."_s.arg(i);
        t.infCpl = linhas.join(u'|');
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        const QString pdf = doGrava(u"adicionais-longos"_s, TDanfePdf::GerarNFe(nota, doOpcoes()));
        const QStringList paginas = doTextoPaginas(pdf);
        QVERIFY(paginas.size() >= 2);
        const QString tudo = paginas.join(u'\n');
        for (int i = 1; i <= 60; ++i)
            QVERIFY2(tudo.contains(u"Observacao numero %1 sobre"_s.arg(i)), qPrintable(QString::number(i)));
        QVERIFY(paginas.last().contains(u"DADOS ADICIONAIS (CONTINUAÇÃO)"_s));
        QVERIFY(paginas.last().contains(u"FOLHA %1/%1"_s.arg(paginas.size())));
    }

    void blocoDoIssqn_data()
    {
        QTest::addColumn<bool>("issqn");
        QTest::addColumn<bool>("paisagem");
        QTest::newRow("retrato") << true << false;
        QTest::newRow("paisagem") << true << true;
        QTest::newRow("sem ISSQNtot") << false << false;
    }
    // Three items fit on one page. The ISSQN block and the municipal registration appear only when
    // ISSQNtot and IM are in the XML.
    void blocoDoIssqn()
    {
        QFETCH(bool, issqn);
        QFETCH(bool, paisagem);
        TNotaTeste t;
        t.itens = 3;
        t.issqn = issqn;
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        const QString pdf = doGrava(u"issqn-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'),
            TDanfePdf::GerarNFe(nota, doOpcoes(paisagem)));
        const QStringList paginas = doTextoPaginas(pdf);
        QCOMPARE(paginas.size(), 1);
        const QString p1 = paginas.first();
        QCOMPARE(p1.contains(u"CÁLCULO DO ISSQN"_s), issqn);
        QCOMPARE(p1.contains(u"INSCRIÇÃO MUNICIPAL"_s), issqn);
        if (!issqn)
            return;
        // Header values in Brazilian format: 1.250,00, 1.200,00 and 60,00 for the 1250.00, 1200.00
        // and 60.00 of the XML.
        for (const QString &v : { TDocumentosTeste::InscricaoMunicipal(), TDocumentosTeste::ValorServicos(),
                 TDocumentosTeste::BaseIssqn(), TDocumentosTeste::ValorIssqn() })
            QVERIFY2(p1.contains(v), qPrintable(v));
        // Below the products and above the additional information, as the layout places it.
        const qsizetype bloco = p1.indexOf(u"CÁLCULO DO ISSQN"_s);
        // P0003 is the last of the three items, so the block follows every product row.
        QVERIFY(p1.lastIndexOf(u"P0003"_s) < bloco);
        QVERIFY(bloco < p1.indexOf(u"DADOS ADICIONAIS"_s));
        QVERIFY(p1.contains(u"Pedido 4711"_s));
    }

    // Each of the 12 items ends its description with the same long tail. Finding that tail 12
    // times shows no description was cut, and item 1's infAdProd line must be printed too.
    void descricoesLongasNaoSomem()
    {
        TNotaTeste t;
        t.itens = 12;
        t.descricaoLonga
            = u" COM ACABAMENTO ESPECIAL EM ACO INOXIDAVEL ESCOVADO E ROSCA METRICA FINA PARA APLICACAO AUTOMOTIVA"_s;
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        const QString pdf = doGrava(u"descricoes-longas"_s, TDanfePdf::GerarNFe(nota, doOpcoes()));
        const QString tudo = doTextoPaginas(pdf).join(u'\n');
        QCOMPARE(tudo.count(u"APLICACAO AUTOMOTIVA"_s), 12);
        QVERIFY(tudo.contains(u"Validade indeterminada"_s));
    }

    // Forty instalments: the reader must keep all of them. The form puts the first 18 in the grid
    // and starts the note in the additional information at instalment 019, and the items still
    // begin on the first page.
    void muitasDuplicatas()
    {
        TNotaTeste t;
        t.parcelas = 40;
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        QCOMPARE(nota.duplicatas.size(), 40);
        const QString pdf = doGrava(u"duplicatas"_s, TDanfePdf::GerarNFe(nota, doOpcoes()));
        const QStringList paginas = doTextoPaginas(pdf);
        const QString tudo = paginas.join(u'\n');
        // Every instalment is printed, the grid on the first page and the rest in the additional information.
        for (const TDanfeDuplicata &d : nota.duplicatas)
            QVERIFY2(tudo.contains(TDanfeFormato::Data(d.vencimento)), qPrintable(d.numero));
        QVERIFY(tudo.contains(u"DEMAIS DUPLICATAS: 019 venc."_s));
        QVERIFY(tudo.contains(u"P0001"_s));
        QVERIFY(paginas.first().contains(u"DADOS DOS PRODUTOS"_s));
    }

    // Rows pair tpEmis 6 and 7 with the mark each one must produce, and tpEmis 1 with no mark.
    void contingencia_data()
    {
        QTest::addColumn<int>("tpEmis");
        QTest::addColumn<QString>("marca");
        QTest::newRow("SVC-AN") << 6 << u"EMITIDA EM CONTINGÊNCIA SVC-AN"_s;
        QTest::newRow("SVC-RS") << 7 << u"EMITIDA EM CONTINGÊNCIA SVC-RS"_s;
        QTest::newRow("normal") << 1 << QString();
    }

    // A document authorised by a contingency authoriser carries the mark, the entry date-time and the
    // justification in the additional information, before the issuer's own text; a normal one none.
    void contingencia()
    {
        QFETCH(int, tpEmis);
        QFETCH(QString, marca);
        // The XML is edited as text. tpEmis is swapped and, for contingency, dhCont and xJust are
        // inserted right after verProc, at the end of ide.
        QString xml = QString::fromUtf8(TDocumentosTeste::NFe(TNotaTeste()));
        const QString justificativa = u"SEFAZ SP PARALISADA SEM PREVISAO"_s;
        xml.replace(u"<tpEmis>1</tpEmis>"_s, u"<tpEmis>%1</tpEmis>"_s.arg(tpEmis));
        if (tpEmis != 1)
            xml.replace(u"</verProc>"_s,
                u"</verProc><dhCont>2026-12-14T09:45:10-03:00</dhCont><xJust>"_s + justificativa + u"</xJust>"_s);
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(xml.toUtf8());
        const QString pdf = doGrava(u"contingencia-%1"_s.arg(tpEmis), TDanfePdf::GerarNFe(nota, doOpcoes()));
        // simplified() collapses line breaks and runs of spaces, so the mark, entry time and
        // justification match as one sentence however the layout wrapped them.
        const QString tudo = doTextoPaginas(pdf).join(u'\n').simplified();
        if (marca.isEmpty()) {
            QVERIFY(!tudo.contains(u"CONTINGÊNCIA"_s));
            return;
        }
        QVERIFY2(tudo.contains(marca + u" - ENTRADA EM 14/12/2026 09:45:10 - JUSTIFICATIVA: "_s + justificativa),
            qPrintable(tudo));
    }

    // A watermark requested through the options, without cancelada, still prints both of its
    // lines.
    void marcaDaguaPedida()
    {
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(TNotaTeste()));
        TDanfeOpcoes op = doOpcoes();
        op.marcaDagua = TDanfeRender::MarcaDaguaCancelada();
        const QString texto = doTextoPaginas(doGrava(u"marca"_s, TDanfePdf::GerarNFe(nota, op))).join(u'\n');
        QVERIFY(texto.contains(u"NOTA FISCAL"_s));
        QVERIFY(texto.contains(u"CANCELADA"_s));
    }

    // Title, Subject and Keywords must read Nota Fiscal Eletrônica, and Author, Creator and
    // Producer must carry the sistema string. MultilineOption makes ^ and $ match at each line of
    // the pdfinfo output.
    void informacoesDoPdf()
    {
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(TNotaTeste()));
        const QString info = doInfo(doGrava(u"info"_s, TDanfePdf::GerarNFe(nota, doOpcoes())));
        for (const QString &campo : { u"Title"_s, u"Subject"_s, u"Keywords"_s })
            QVERIFY2(info.contains(QRegularExpression(
                         u"^"_s + campo + u":\\s+Nota Fiscal Eletrônica$"_s, QRegularExpression::MultilineOption)),
                qPrintable(info));
        for (const QString &campo : { u"Author"_s, u"Creator"_s, u"Producer"_s })
            QVERIFY2(info.contains(QRegularExpression(u"^"_s + campo + u":\\s+Quillon - www.quillon.example$"_s,
                         QRegularExpression::MultilineOption)),
                qPrintable(info));
        // The form must be a single A4 page.
        QVERIFY(info.contains(QRegularExpression(u"^Pages:\\s+1$"_s, QRegularExpression::MultilineOption)));
        QVERIFY2(info.contains(u"(A4)"_s), qPrintable(info));
    }

    // Rows: a cancellation and a letter with the NF-e, a letter without it, and an unregistered
    // cancellation.
    void evento_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<bool>("registrado");
        QTest::addColumn<bool>("comNota");
        QTest::newRow("cancelamento") << u"110111"_s << true << true;
        QTest::newRow("carta de correcao") << u"110110"_s << true << true;
        QTest::newRow("carta sem nota") << u"110110"_s << true << false;
        QTest::newRow("nao registrado") << u"110111"_s << false << false;
    }
    void evento()
    {
        QFETCH(QString, tipo);
        QFETCH(bool, registrado);
        QFETCH(bool, comNota);
        const TNotaTeste t;
        const QString chave = TDocumentosTeste::Chave(t);
        const TDanfeEvento ev = TDanfeLeitor::doLeEvento(TDocumentosTeste::Evento(chave, tipo, registrado));
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        const QString pdf = doGrava(u"evento-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'),
            TDanfePdf::GerarEvento(ev, doOpcoes(), comNota ? &nota : nullptr));
        const QStringList paginas = doTextoPaginas(pdf);
        QCOMPARE(paginas.size(), 1);
        const QString texto = paginas.first();
        QVERIFY(texto.contains(TDanfeFormato::Chave(chave)));
        QCOMPARE(texto.contains(TDocumentosTeste::NomeDestinatario()), comNota);
        if (tipo == u"110110"_s) {
            QVERIFY(texto.contains(u"CARTA DE CORREÇÃO ELETRÔNICA"_s));
            QVERIFY(texto.contains(u"Onde se le placa ABC1234"_s));
            // The conditions of use, with the three kinds of error a letter cannot correct.
            QVERIFY(texto.contains(u"Convênio S/N"_s));
            QVERIFY(texto.contains(u"III - a data de emissão ou de saída."_s));
        } else {
            QVERIFY(texto.contains(u"CANCELAMENTO DE NF-e"_s));
            QVERIFY(texto.contains(TDocumentosTeste::JustificativaCancelamento()));
            // The NF-e protocol comes from the event's own nProt, so it shows even in the row
            // without the NF-e.
            QVERIFY(texto.contains(TDocumentosTeste::ProtocoloNFe()));
        }
        // The event protocol appears only with the authority's answer; without it, the
        // not-registered mark appears instead.
        QCOMPARE(texto.contains(TDocumentosTeste::ProtocoloEvento()), registrado);
        QCOMPARE(texto.contains(u"EVENTO NÃO REGISTRADO"_s), !registrado);
        // Events also carry the key as a barcode.
        QCOMPARE(doCodigoDeBarras(pdf), chave);
    }

    void inutilizacao_data()
    {
        QTest::addColumn<bool>("registrada");
        QTest::newRow("homologada") << true;
        QTest::newRow("rejeitada") << false;
    }
    // Both answers print the request: the range 101–110 grouped in threes, and the justification.
    // Only the approved one shows the protocol, and only the rejected one shows the not-approved
    // mark.
    void inutilizacao()
    {
        QFETCH(bool, registrada);
        const TDanfeInutilizacao inut = TDanfeLeitor::doLeInutilizacao(TDocumentosTeste::Inutilizacao(registrada));
        const QString pdf = doGrava(u"inutilizacao-"_s + QString::fromLatin1(QTest::currentDataTag()),
            TDanfePdf::GerarInutilizacao(inut, doOpcoes()));
        const QString texto = doTextoPaginas(pdf).join(u'\n');
        QVERIFY(texto.contains(u"INUTILIZAÇÃO DE NUMERAÇÃO DA NF-e"_s));
        QVERIFY(texto.contains(u"000.000.101"_s));
        QVERIFY(texto.contains(u"000.000.110"_s));
        QVERIFY(texto.contains(u"2026"_s));
        QVERIFY(texto.contains(u"Numeracao pulada por falha no sistema de faturamento"_s));
        QCOMPARE(texto.contains(TDocumentosTeste::ProtocoloInutilizacao()), registrada);
        QCOMPARE(texto.contains(u"NÃO HOMOLOGADA"_s), !registrada);
    }

    // Saved files go under the installation folder's DOCUMENTOS/PDF, which must be created. They
    // are named by the key, by the event Id without its ID prefix, and by the disablement Id. The
    // installation folder is reset at the end so later cases use the default again.
    void nomesDosArquivos()
    {
        QTemporaryDir instalacao;
        THelperPastas::doDefinePastaInstalacao(instalacao.path());
        const TNotaTeste t;
        const QString chave = TDocumentosTeste::Chave(t);
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        const TDanfeEvento ev = TDanfeLeitor::doLeEvento(TDocumentosTeste::Evento(chave, u"110111"_s));
        const TDanfeInutilizacao inut = TDanfeLeitor::doLeInutilizacao(TDocumentosTeste::Inutilizacao());
        const QString pasta = instalacao.path() + u"/DOCUMENTOS/PDF/"_s;

        // The PDF folder is created when missing.
        QCOMPARE(TDanfePdf::doSalvarNFe(nota, doOpcoes()), pasta + chave + u"-nfe.pdf"_s);
        QCOMPARE(TDanfePdf::doSalvarEvento(ev, doOpcoes()), pasta + u"110111"_s + chave + u"01-procEventoNFe.pdf"_s);
        QCOMPARE(TDanfePdf::doSalvarInutilizacao(inut, doOpcoes()), pasta + inut.id + u"-procInutNFe.pdf"_s);
        // 41 is the 43-character Id that Inutilizacao writes, less its two-letter ID prefix.
        QVERIFY(inut.id.size() == 41);
        // Each saved file must begin with the PDF header bytes, and exactly three files must
        // exist.
        for (const QString &arquivo : QDir(pasta).entryList(QDir::Files)) {
            QFile f(pasta + arquivo);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.read(5) == "%PDF-");
        }
        QCOMPARE(QDir(pasta).entryList(QDir::Files).size(), 3);
        THelperPastas::doDefinePastaInstalacao(QString());
    }

    // A plain file named DOCUMENTOS takes the folder's place, so creating DOCUMENTOS/PDF fails and
    // doSalvarNFe must throw.
    void pastaQueNaoPodeSerCriada()
    {
        QTemporaryDir instalacao;
        QFile bloqueio(instalacao.filePath(u"DOCUMENTOS"_s));
        QVERIFY(bloqueio.open(QIODevice::WriteOnly));
        bloqueio.close();
        THelperPastas::doDefinePastaInstalacao(instalacao.path());
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(TNotaTeste()));
        QVERIFY_THROWS_EXCEPTION(EQuillon, TDanfePdf::doSalvarNFe(nota, doOpcoes()));
        THelperPastas::doDefinePastaInstalacao(QString());
    }

    // Draws a 200×100 white PNG with a blue rectangle. pdfimages -list shows a row of type image
    // only if the logo was embedded.
    void logotipo()
    {
        QImage logo(200, 100, QImage::Format_RGB32);
        logo.fill(Qt::white);
        QPainter p(&logo);
        p.fillRect(20, 20, 160, 60, QColor(0, 90, 160));
        p.end();
        const QString arquivo = m_dir.filePath(u"logo.png"_s);
        QVERIFY(logo.save(arquivo));
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(TNotaTeste()));
        TDanfeOpcoes op = doOpcoes();
        op.logo = arquivo;
        const QString pdf = doGrava(u"logo"_s, TDanfePdf::GerarNFe(nota, op));
        QByteArray saida;
        QCOMPARE(doExecuta(u"pdfimages"_s, { u"-list"_s, pdf }, &saida), QString());
        QVERIFY2(saida.contains("image"), saida.constData());
        // A logo that is not an image is left out; the form still prints.
        op.logo = m_dir.filePath(u"nao-existe.png"_s);
        QVERIFY(doTextoPaginas(doGrava(u"sem-logo"_s, TDanfePdf::GerarNFe(nota, op)))
                    .first()
                    .contains(TDocumentosTeste::NomeEmitente()));
    }
};

// Creates a QGuiApplication, which in-process rendering of fonts and images needs.
QTEST_MAIN(TstFormularios)
#include "tst_formularios.moc"
