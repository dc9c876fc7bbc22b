/*
 * Exercises TNoXml, which parses XML text or bytes into a tree and answers slash-separated path
 * queries for child nodes, attributes, text, numbers and repeated elements. Each test builds its
 * input inline and calls the static doLer, which returns a root that can be tested for null. When
 * given a QString pointer, doLer also fills it with the reason for a refusal. The refusals tested
 * here are a DTD, nesting deeper than 64 levels, malformed or blank text, several roots, and input
 * longer than an optional byte limit.
 */
#include "Xml.Arvore.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TstXmlArvore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void caminhosEValores()
    {
        const QString xml = u"<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe1\">"
                            "<emit><enderEmit><xLgr> Rua A </xLgr></enderEmit><CRT>3</CRT></emit>"
                            "<det nItem=\"1\"><vProd>10.50</vProd></det><det nItem=\"2\"/></infNFe></NFe>"
                            "<protNFe><infProt><cStat>100</cStat></infProt></protNFe></nfeProc>"_s;
        const auto raiz = TNoXml::doLer(xml);
        QVERIFY(raiz);
        // Paths start below the node they are asked of: the root is nfeProc, so the first step is
        // NFe, not nfeProc.
        const TNoXml *inf = raiz->Caminho(u"NFe/infNFe");
        QVERIFY(inf);
        QCOMPARE(inf->Atributo(u"Id"), u"NFe1"_s);
        // The surrounding spaces of " Rua A " are trimmed from the value.
        QCOMPARE(inf->Valor(u"emit/enderEmit/xLgr"), u"Rua A"_s);
        QCOMPARE(inf->Inteiro(u"emit/CRT"), 3);
        // A missing path yields the default passed as the second argument, here 9.
        QCOMPARE(inf->Inteiro(u"emit/ausente", 9), 9);
        // With two det siblings, the single path follows the first one, whose vProd is 10.50.
        QCOMPARE(inf->Numero(u"det/vProd"), 10.5);
        QCOMPARE(inf->Todos(u"det").size(), 2);
        QVERIFY(!raiz->Caminho(u"NFe/infNFe/dest"));
        // A missing middle step gives an empty string rather than failing.
        QCOMPARE(raiz->Valor(u"NFe/nada/xNome"), QString());
        // An element read from text comes back exactly as it was written.
        QCOMPARE(raiz->Caminho(u"protNFe")->Bruto(), u"<protNFe><infProt><cStat>100</cStat></infProt></protNFe>"_s);
        // infNFe declares no xmlns of its own, so it carries the default namespace inherited from
        // nfeProc.
        QCOMPARE(raiz->Caminho(u"NFe/infNFe")->NamespaceUri, u"http://www.portalfiscal.inf.br/nfe"_s);
    }

    // Bytes are decoded by the encoding the declaration names.
    void bytesNaCodificacaoDeclarada()
    {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><b>")
            + QByteArray("S\xc3O JO\xc3O") + QByteArray("</b></a>");
        const auto raiz = TNoXml::doLer(xml);
        QVERIFY(raiz);
        // The lone 0xC3 bytes are not valid UTF-8, so this text only comes out if the declared
        // Latin-1 encoding is applied.
        QCOMPARE(raiz->Valor(u"b"), u"SÃO JOÃO"_s);
    }

    void recusas_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("erro");
        QTest::newRow("DTD") << QByteArray("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>") << u"DTD"_s;
        QTest::newRow("65 níveis") << QByteArray("<a>").repeated(65) + QByteArray("</a>").repeated(65)
                                   << u"aninhado demais"_s;
        QTest::newRow("mal formado") << QByteArray("<a><b></a>") << u"XML inválido"_s;
        QTest::newRow("vazio") << QByteArray("   ") << u"XML"_s;
        QTest::newRow("duas raízes") << QByteArray("<a/><b/>") << u"XML"_s;
    }
    void recusas()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, erro);
        QString motivo;
        // Each row is fed both as bytes and as a QString, so both overloads must refuse it with
        // the same reason.
        QVERIFY(!TNoXml::doLer(xml, &motivo));
        QVERIFY2(motivo.contains(erro), qPrintable(motivo));
        motivo.clear();
        QVERIFY(!TNoXml::doLer(QString::fromUtf8(xml), &motivo));
        QVERIFY2(motivo.contains(erro), qPrintable(motivo));
    }

    void limites()
    {
        // Exactly 64 levels still read.
        QVERIFY(TNoXml::doLer(QByteArray("<a>").repeated(64) + QByteArray("</a>").repeated(64)));
        QString motivo;
        // The third argument is a size limit: the 12-byte text exceeds 8 and is refused, while
        // with 0 the same text is accepted.
        QVERIFY(!TNoXml::doLer(QByteArray("<a>12345</a>"), &motivo, 8));
        QVERIFY2(motivo.contains(u"maior"_s), qPrintable(motivo));
        QVERIFY(TNoXml::doLer(QByteArray("<a>12345</a>"), &motivo, 0));
    }
};

QTEST_GUILESS_MAIN(TstXmlArvore)
#include "tst_xml_arvore.moc"
