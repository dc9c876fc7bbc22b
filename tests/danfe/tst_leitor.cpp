/*
 * Tests the DANFE reader and formatters against documents generated by TDocumentosTeste. It first
 * checks that each generated NF-e, event and inutilização validates against its XML schema. It
 * then checks that the reader extracts the expected fields and rejects malformed, mistyped,
 * entity-bearing or too deeply nested input with a one-line EQuillon message. Finally it checks
 * that the option and number or document formatting helpers produce the expected Brazilian-style
 * text. The schema check calls libxml2 directly, independent of the reader under test.
 */
#include "Danfe.Documentos.h"
#include "Danfe.Formato.h"
#include "Danfe.Leitor.h"
#include "Danfe.Opcoes.h"
#include "Quillon.Erro.h"

#include <QTest>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

using namespace Qt::Literals::StringLiterals;

// The test documents must be what the authority's schemas accept, or the form tests prove nothing.
static QString doValidaSchema(const QByteArray &aXml, const QString &aSchema)
{
    // Schemas are read from the source tree, and the path is converted to local 8-bit encoding
    // because libxml2 takes a C string path.
    const QByteArray caminho
        = (QStringLiteral(QUILLON_SOURCE_DIR) + u"/resources/schemas/NFe/"_s + aSchema).toLocal8Bit();
    xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(caminho.constData());
    xmlSchemaPtr schema = xmlSchemaParse(pctx);
    xmlSchemaFreeParserCtxt(pctx);
    if (!schema)
        return u"schema ilegível"_s;
    // The error callback is a captureless lambda passed as a C function pointer, so it cannot
    // capture a local variable; a static string collects the messages instead and is cleared on
    // every call.
    static QString erros;
    erros.clear();
    xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(
        vctx, [](void *, xmlErrorPtr e) { erros += QString::fromUtf8(e->message); }, nullptr);
    // XML_PARSE_NONET forbids network access while loading, and a document that does not parse
    // counts as a failure with rc -1.
    xmlDocPtr doc = xmlReadMemory(aXml.constData(), int(aXml.size()), "doc.xml", nullptr, XML_PARSE_NONET);
    const int rc = doc ? xmlSchemaValidateDoc(vctx, doc) : -1;
    if (doc)
        xmlFreeDoc(doc);
    xmlSchemaFreeValidCtxt(vctx);
    xmlSchemaFree(schema);
    // An empty string means valid, so the QCOMPARE in the test prints libxml2's messages when a
    // document fails, or a generic word when there were none.
    return rc == 0 ? QString() : (erros.isEmpty() ? u"inválido"_s : erros);
}

class TstLeitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void documentosDeTesteSeguemOSchema_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("schema");
        TNotaTeste normal;
        TNotaTeste simples;
        simples.crt = 1;
        simples.ambiente = 2;
        simples.duplicatas = false;
        TNotaTeste semProtocolo;
        semProtocolo.protocolo = false;
        TNotaTeste servicos;
        servicos.issqn = true;
        const QString chave = TDocumentosTeste::Chave(normal);
        QTest::newRow("nfeProc") << TDocumentosTeste::NFe(normal) << u"procNFe_v4.00.xsd"_s;
        QTest::newRow("nfeProc simples") << TDocumentosTeste::NFe(simples) << u"procNFe_v4.00.xsd"_s;
        QTest::newRow("NFe") << TDocumentosTeste::NFe(semProtocolo) << u"nfe_v4.00.xsd"_s;
        QTest::newRow("nfeProc com ISSQN") << TDocumentosTeste::NFe(servicos) << u"procNFe_v4.00.xsd"_s;
        QTest::newRow("cancelamento") << TDocumentosTeste::Evento(chave, u"110111"_s) << u"procEventoNFe_v1.00.xsd"_s;
        QTest::newRow("carta de correcao")
            << TDocumentosTeste::Evento(chave, u"110110"_s) << u"procEventoNFe_v1.00.xsd"_s;
        QTest::newRow("inutilizacao") << TDocumentosTeste::Inutilizacao() << u"procInutNFe_v4.00.xsd"_s;
    }
    void documentosDeTesteSeguemOSchema()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, schema);
        QCOMPARE(doValidaSchema(xml, schema), QString());
    }

    void leNFeComProtocolo()
    {
        TNotaTeste t;
        t.itens = 3;
        const TDanfeNota n = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        QCOMPARE(n.chave, TDocumentosTeste::Chave(t));
        QCOMPARE(n.numero, t.numero);
        QCOMPARE(n.serie, 1);
        QCOMPARE(n.emitente.nome, TDocumentosTeste::NomeEmitente());
        QCOMPARE(n.emitente.endereco.municipio, u"SAO PAULO"_s);
        QCOMPARE(n.destinatario.nome, TDocumentosTeste::NomeDestinatario());
        QCOMPARE(n.destinatario.cnpjCpf, u"99888777000114"_s);
        QCOMPARE(n.itens.size(), 3);
        QCOMPARE(n.itens[0].cst, u"000"_s);
        QCOMPARE(n.itens[2].valorTotal, TDocumentosTeste::ValorItem(3));
        QCOMPARE(n.itens[0].infAdicional, u"Lote 2026-12|Validade indeterminada"_s);
        QCOMPARE(n.duplicatas.size(), 3);
        QCOMPARE(n.duplicatas[1].vencimento, QDate(2027, 2, 13));
        QCOMPARE(n.transporte.volumes.size(), 1);
        QCOMPARE(n.transporte.placa, u"ABC1D23"_s);
        QCOMPARE(n.protocolo.numero, TDocumentosTeste::ProtocoloNFe());
        QCOMPARE(n.protocolo.cStat, 100);
        QVERIFY(n.IsAutorizada());
        // The time of emission is the one written in the document, whatever the machine's zone.
        QCOMPARE(TDanfeFormato::DataHora(n.emissao), u"14/12/2026 10:15:30"_s);
    }

    void leNFeSimplesSemProtocolo()
    {
        TNotaTeste t;
        t.crt = 1;
        t.protocolo = false;
        const TDanfeNota n = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        QVERIFY(n.IsSimplesNacional());
        QCOMPARE(n.itens[0].cst, u"0102"_s);
        QVERIFY(!n.IsAutorizada());
        QVERIFY(n.protocolo.numero.isEmpty());
    }

    // Since July 2026 a CNPJ may hold letters, and so does the key built on it (positions 7 to 20).
    void leChaveComCnpjAlfanumerico()
    {
        TNotaTeste t;
        const QString numerica = TDocumentosTeste::Chave(t);
        // Keeps the first 43 characters, dropping the check digit, then overwrites the 14
        // characters from index 6, which are the one-based positions 7 to 20.
        QString a43 = numerica.left(43);
        a43.replace(6, 14, u"12ABC34501DE35"_s);
        int soma = 0;
        int peso = 2;
        // Modulus-11 check digit: weights 2 to 9 cycle from the rightmost character leftwards, and
        // each character counts as its code minus 48, so a digit keeps its value while a letter
        // such as A counts as 17.
        for (qsizetype i = a43.size() - 1; i >= 0; --i) {
            soma += (a43.at(i).unicode() - 48) * peso;
            peso = peso == 9 ? 2 : peso + 1;
        }
        const int resto = soma % 11;
        // A remainder of 0 or 1 gives digit 0, otherwise 11 minus the remainder; for example a sum
        // of 105 leaves 6 and yields digit 5.
        const QString alfanumerica = a43 + QString::number(resto < 2 ? 0 : 11 - resto);
        QByteArray xml = TDocumentosTeste::NFe(t);
        // Guards the replace below: if the generated document did not contain the numeric key, the
        // test would silently read an unchanged note.
        QVERIFY(xml.contains(numerica.toLatin1()));
        xml.replace(numerica.toLatin1(), alfanumerica.toLatin1());
        const TDanfeNota n = TDanfeLeitor::doLeNFe(xml);
        QCOMPARE(n.chave, alfanumerica);

        const TDanfeEvento canc = TDanfeLeitor::doLeEvento(TDocumentosTeste::Evento(alfanumerica, u"110111"_s));
        QCOMPARE(canc.chave, alfanumerica);
        // The expected event id is the event type, then the key, then a two-digit sequence, here
        // 01.
        QCOMPARE(canc.id, u"110111"_s + alfanumerica + u"01"_s);
    }

    void leEventosEInutilizacao()
    {
        const QString chave = TDocumentosTeste::Chave(TNotaTeste());
        const TDanfeEvento canc = TDanfeLeitor::doLeEvento(TDocumentosTeste::Evento(chave, u"110111"_s));
        QVERIFY(canc.IsCancelamento());
        QCOMPARE(canc.chave, chave);
        QCOMPARE(canc.justificativa, TDocumentosTeste::JustificativaCancelamento());
        QCOMPARE(canc.protocoloNFe, TDocumentosTeste::ProtocoloNFe());
        QCOMPARE(canc.cStat, 135);
        QCOMPARE(canc.id, u"110111"_s + chave + u"01"_s);
        const TDanfeEvento cce = TDanfeLeitor::doLeEvento(TDocumentosTeste::Evento(chave, u"110110"_s, false));
        QVERIFY(cce.IsCartaCorrecao());
        QCOMPARE(cce.sequencia, 2);
        QCOMPARE(cce.correcao, TDocumentosTeste::TextoCorrecao());
        QCOMPARE(cce.cStat, 0);
        const TDanfeInutilizacao inut = TDanfeLeitor::doLeInutilizacao(TDocumentosTeste::Inutilizacao());
        QCOMPARE(inut.numeroInicial, 101);
        QCOMPARE(inut.numeroFinal, 110);
        QCOMPARE(inut.cStat, 102);
        QCOMPARE(inut.protocolo, TDocumentosTeste::ProtocoloInutilizacao());
        QVERIFY(inut.id.startsWith(u"3526"_s));
    }

    void recusaOQueNaoEhODocumento_data()
    {
        QTest::addColumn<int>("leitor"); // 0 NF-e, 1 evento, 2 inutilizacao
        QTest::addColumn<QByteArray>("xml");
        const QByteArray nfe = TDocumentosTeste::NFe(TNotaTeste());
        const QByteArray evento = TDocumentosTeste::Evento(TDocumentosTeste::Chave(TNotaTeste()), u"110111"_s);
        QTest::newRow("texto") << 0 << QByteArray("isto nao e XML");
        QTest::newRow("vazio") << 0 << QByteArray();
        QTest::newRow("evento como NF-e") << 0 << evento;
        QTest::newRow("NF-e como evento") << 1 << nfe;
        QTest::newRow("NF-e como inutilizacao") << 2 << nfe;
        // Cut in the middle, so the XML is no longer well-formed.
        QTest::newRow("truncado") << 0 << nfe.left(nfe.size() / 2);
        // Declares an external entity pointing at a local file. The reader must refuse the
        // document, and the test checks that the message holds no "root:" text from that file.
        QTest::newRow("entidade externa")
            << 0
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<NFe><infNFe Id=\"NFe1\">&x;</infNFe></NFe>");
        // Both the Id prefix and every copy of the key are altered, so the reader finds no valid
        // 44-character key anywhere.
        QByteArray semChave = nfe;
        semChave.replace("Id=\"NFe", "Id=\"X");
        semChave.replace(TDocumentosTeste::Chave(TNotaTeste()).toLatin1(), "123");
        QTest::newRow("chave curta") << 0 << semChave;
        QByteArray outroEvento = evento;
        // Only the event type changes, to one with no form, so the document stays well-formed and
        // of the right kind but must still be refused.
        outroEvento.replace("<tpEvento>110111</tpEvento>", "<tpEvento>210200</tpEvento>");
        QTest::newRow("evento sem formulario") << 1 << outroEvento;
        // One level past the limit inside the document itself.
        QByteArray aninhado = nfe;
        const int niveis = TDanfeLeitor::PROFUNDIDADE_MAXIMA;
        // The at-limit test below reaches the limit with five fewer levels, so these
        // PROFUNDIDADE_MAXIMA levels overshoot it wherever infCpl sits.
        aninhado.replace(
            "<infCpl>", "<infCpl>" + QByteArray("<a>").repeated(niveis) + QByteArray("</a>").repeated(niveis));
        QTest::newRow("aninhado demais") << 0 << aninhado;
        // 100000 unclosed elements make the document both too deep and not well-formed; either way
        // the reader must end in an EQuillon.
        QTest::newRow("evento aninhado demais") << 1 << QByteArray("<a>").repeated(100000);
    }
    void recusaOQueNaoEhODocumento()
    {
        QFETCH(int, leitor);
        QFETCH(QByteArray, xml);
        // A reader that returns instead of throwing fails the row. Only EQuillon is caught, so any
        // other exception type also fails it. Its message must be non-empty and a single line.
        try {
            if (leitor == 0)
                TDanfeLeitor::doLeNFe(xml);
            else if (leitor == 1)
                TDanfeLeitor::doLeEvento(xml);
            else
                TDanfeLeitor::doLeInutilizacao(xml);
            QFAIL("documento aceito");
        } catch (const EQuillon &e) {
            QVERIFY(!e.mensagem().isEmpty());
            QVERIFY(!e.mensagem().contains(u'\n'));
            QVERIFY2(!e.mensagem().contains(u"root:"_s), "conteúdo de entidade externa vazou");
        }
    }

    void aninhamentoNoLimiteAceito()
    {
        // The documents' own nesting (nfeProc/NFe/infNFe/det/imposto/ICMS/ICMS00/...) is far below the
        // limit; markup inside infCpl (five levels down) reaching exactly the limit still reads.
        QByteArray xml = TDocumentosTeste::NFe(TNotaTeste());
        xml.replace("<infCpl>",
            "<infCpl>" + QByteArray("<a>").repeated(TDanfeLeitor::PROFUNDIDADE_MAXIMA - 5)
                + QByteArray("</a>").repeated(TDanfeLeitor::PROFUNDIDADE_MAXIMA - 5));
        const TDanfeNota n = TDanfeLeitor::doLeNFe(xml);
        QCOMPARE(n.destinatario.nome, TDocumentosTeste::NomeDestinatario());
        // Putting a b inside every a doubles the added depth to 2 × (PROFUNDIDADE_MAXIMA − 5),
        // past the limit; note that replace changes xml in place.
        QVERIFY_THROWS_EXCEPTION(
            EQuillon, TDanfeLeitor::doLeNFe(xml.replace("<a>", "<a><b>").replace("</a>", "</b></a>")));
    }

    void leIssqn()
    {
        TNotaTeste t;
        TDanfeNota n = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        // The default note has no ISSQN section, so presente starts false; setting issqn makes the
        // generator add the service values checked next.
        QVERIFY(!n.issqn.presente);
        t.issqn = true;
        n = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        QVERIFY(n.issqn.presente);
        QCOMPARE(n.issqn.valorServicos, 1250.0);
        QCOMPARE(n.issqn.baseCalculo, 1200.0);
        QCOMPARE(n.issqn.valorIssqn, 60.0);
        QCOMPARE(n.inscricaoMunicipal, TDocumentosTeste::InscricaoMunicipal());
    }

    void tipoDoDocumento()
    {
        const QString chave = TDocumentosTeste::Chave(TNotaTeste());
        QCOMPARE(TDanfeLeitor::TipoDocumento(TDocumentosTeste::NFe(TNotaTeste())), TDanfeLeitor::TTipoDocumento::NFe);
        QCOMPARE(TDanfeLeitor::TipoDocumento(TDocumentosTeste::Evento(chave, u"110110"_s)),
            TDanfeLeitor::TTipoDocumento::Evento);
        QCOMPARE(
            TDanfeLeitor::TipoDocumento(TDocumentosTeste::Inutilizacao()), TDanfeLeitor::TTipoDocumento::Inutilizacao);
        // A root the reader does not know, such as html, maps to Desconhecido rather than raising
        // an error.
        QCOMPARE(TDanfeLeitor::TipoDocumento("<html/>"), TDanfeLeitor::TTipoDocumento::Desconhecido);
    }

    void opcoesDoEmissor_data()
    {
        QTest::addColumn<QString>("orientacao");
        QTest::addColumn<int>("exibe");
        QTest::addColumn<bool>("paisagem");
        QTest::addColumn<bool>("pagamento");
        QTest::newRow("paisagem") << u"P"_s << 1 << true << true;
        QTest::newRow("retrato") << u"R"_s << 0 << false << false;
        // Empty orientation gives portrait, and exibe 2 leaves payment off just like exibe 0.
        QTest::newRow("vazio") << QString() << 2 << false << false;
        // Orientation is case-sensitive: only an uppercase P selects landscape, while exibe 1
        // still turns the payment section on.
        QTest::newRow("minuscula") << u"p"_s << 1 << false << true;
    }
    void opcoesDoEmissor()
    {
        QFETCH(QString, orientacao);
        QFETCH(int, exibe);
        QFETCH(bool, paisagem);
        QFETCH(bool, pagamento);
        const TDanfeOpcoes o = TDanfeOpcoes::DoEmissor(orientacao, u"/x/logo.png"_s, u"www.loja.example"_s, exibe);
        QCOMPARE(o.paisagem, paisagem);
        QCOMPARE(o.exibePagamento, pagamento);
        QCOMPARE(o.logo, u"/x/logo.png"_s);
        QCOMPARE(o.site, u"www.loja.example"_s);
        // Whatever its arguments, DoEmissor leaves all four margins at zero and fixes decimal
        // places at 3 for quantity, 4 for unit value and 2 for rate.
        QCOMPARE(o.margemEsquerda + o.margemDireita + o.margemSuperior + o.margemInferior, 0.0);
        QVERIFY(o.mostraSetup);
        QVERIFY(!o.cancelada);
        QVERIFY(o.marcaDagua.isEmpty());
        QCOMPARE(o.casasQuantidade, 3);
        QCOMPARE(o.casasValorUnitario, 4);
        QCOMPARE(o.casasAliquota, 2);
    }

    void mascaras_data()
    {
        QTest::addColumn<double>("valor");
        QTest::addColumn<int>("casas");
        QTest::addColumn<QString>("texto");
        // Brazilian style: a dot between thousands, a comma before the decimals, padded to the
        // requested number of places.
        QTest::newRow("quantidade") << 1234.5 << 3 << u"1.234,500"_s;
        QTest::newRow("valor unitario") << 0.12345 << 4 << u"0,1235"_s;
        QTest::newRow("aliquota") << 18.0 << 2 << u"18,00"_s;
        QTest::newRow("milhoes") << 1234567.891 << 2 << u"1.234.567,89"_s;
        // 2.675 is stored in binary slightly below itself, yet the expected text rounds it up to
        // 2,68.
        QTest::newRow("meio centavo") << 2.675 << 2 << u"2,68"_s;
        QTest::newRow("negativo") << -1500.0 << 2 << u"-1.500,00"_s;
        QTest::newRow("zero") << 0.0 << 2 << u"0,00"_s;
        // Zero places prints no decimal comma at all.
        QTest::newRow("cem mil") << 100000.0 << 0 << u"100.000"_s;
    }
    void mascaras()
    {
        QFETCH(double, valor);
        QFETCH(int, casas);
        QFETCH(QString, texto);
        QCOMPARE(TDanfeFormato::Numero(valor, casas), texto);
    }

    void documentos()
    {
        QCOMPARE(TDanfeFormato::CnpjCpf(u"11222333000181"_s), u"11.222.333/0001-81"_s);
        QCOMPARE(TDanfeFormato::CnpjCpf(u"12345678909"_s), u"123.456.789-09"_s);
        QCOMPARE(TDanfeFormato::Cep(u"01234567"_s), u"01234-567"_s);
        QCOMPARE(TDanfeFormato::Fone(u"19987654321"_s), u"(19) 98765-4321"_s);
        // Note numbers are padded to nine digits and grouped in threes.
        QCOMPARE(TDanfeFormato::NumeroNota(1234), u"000.001.234"_s);
        // The 44-character key is split into eleven groups of four.
        QCOMPARE(TDanfeFormato::Chave(u"35261211222333000181550010000012341246813570"_s),
            u"3526 1211 2223 3300 0181 5500 1000 0012 3412 4681 3570"_s);
    }
};

// No widgets are needed here, unlike the printing tests, so the test runs under the GUI-less main.
QTEST_GUILESS_MAIN(TstLeitor)
#include "tst_leitor.moc"
