/*
 * Tests the NF-e XML writer, reader and schema check against a fixture document. Most tests build
 * or alter a TNFe and generate it through gera, which adds a signature block of the right form and
 * computes the access key before calling TNFeXML::Gerar. They then check the output: the order of
 * child elements, text values, warnings, schema validity, or whether TNFeXML::Ler can read it
 * back. The helpers filhos and valor read the output with QXmlStreamReader, and valido validates
 * it against the folder chosen by schemasOficiais. The later tests go through TNotasFiscais to
 * load from strings and files, save to disk, and record validation errors on each note.
 */
#include "NFe.NotasFiscais.h"
#include "NFe.Schemas.h"
#include "NFe.Xml.h"
#include "Quillon.Erro.h"

#include "Fixture.NFe.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {
// Both candidate folders come from compile-time macros and are handed to PastaSchemasOficiais.
// valido and validarPreencheErros both use its result as the schema folder.
QString schemasOficiais()
{
    return PastaSchemasOficiais(
        QStringLiteral(QUILLON_SHARED_DIR "/schemas/NFe"), QStringLiteral(QUILLON_SOURCE_DIR "/resources/schemas/NFe"));
}

// A well-formed signature block (not a real signature): the schema requires one.
void assinaturaDeForma(TNFe &n)
{
    n.Signature.DigestValue = u"qZk+NkcGgWq6PiVxeFDCbJzQ2J0="_s;
    n.Signature.SignatureValue = u"c2lnbmF0dXJl"_s;
    n.Signature.X509Certificate = u"Y2VydGlmaWNhZG8="_s;
}

// Works on a copy, so the caller's document gets neither the signature nor the key. The order
// matters: signature, then key, then generation. Passing alertas as null means warnings are not
// collected, and cfg falls back to the default configuration.
QString gera(const TNFe &nfe, QStringList *alertas = nullptr, const TConfiguracaoXML &cfg = TConfiguracaoXML())
{
    TNFe n = nfe;
    assinaturaDeForma(n);
    // Fills n.infNFe.ID. The alertas test reads that field back after this call, and
    // textoFiltradoNoXml expects it as the Id attribute beginning with "NFe".
    TNFeXML::doCalculaChave(n);
    return QString::fromUtf8(TNFeXML::Gerar(n, cfg, alertas));
}

// Names of the child elements of the first element called `pai`.
QStringList filhos(const QString &xml, const QString &pai)
{
    QXmlStreamReader r(xml);
    QStringList nomes;
    // nivel is -1 until pai is found. After that it counts depth below pai, so only names seen at
    // depth 0 are listed. Trace for <infNFe><ide><cUF/></ide><emit/></infNFe>: ide is listed and
    // nivel becomes 1. cUF is skipped and nivel becomes 2, then falls back to 1 and then 0. emit
    // is listed. The end tag of infNFe at depth 0 stops the loop. Result: ide, emit. If pai is
    // absent, the list is empty.
    int nivel = -1;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (nivel < 0 && r.name() == pai) {
                nivel = 0;
                continue;
            }
            if (nivel >= 0) {
                if (nivel == 0)
                    nomes << r.name().toString();
                ++nivel;
            }
        } else if (r.isEndElement() && nivel >= 0) {
            if (nivel == 0)
                break;
            --nivel;
        }
    }
    return nomes;
}

QString valor(const QString &xml, const QString &caminho)
{
    // "dest/xNome": text of the first xNome inside the first dest.
    const QStringList partes = caminho.split(u'/');
    QXmlStreamReader r(xml);
    int i = 0;
    while (!r.atEnd()) {
        r.readNext();
        // No depth is checked. Each path part matches the next start element of that name in
        // document order, so the text returned comes from the first element named by the last part
        // that appears after the earlier matches. That element need not be nested inside them.
        if (r.isStartElement() && r.name() == partes.at(i)) {
            if (++i == partes.size())
                return r.readElementText();
        }
    }
    // campoDecimal expects this marker for optional fields that are left out.
    return u"<ausente>"_s;
}

bool valido(const QString &xml, QStringList *erros)
{
    // The output is encoded to UTF-8 and validated against nfe_v4.00.xsd. The messages put in
    // erros are what QVERIFY2 prints when validation fails.
    return TSchemasNFe::Validar(xml.toUtf8(), u"nfe_v4.00.xsd"_s, erros, schemasOficiais());
}
} // namespace

class TstXml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row is one rule of FiltrarTexto under the default configuration. Accented letters lose
    // their accent. Some letters map to lookalikes, such as Ø to 0, ß to B and ÷ to /. Ordinal and
    // degree signs become blanks. Runs of blanks collapse and both ends are trimmed.
    void filtroDeTexto_data()
    {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("saida");
        QTest::newRow("acentos") << u"José Ação"_s << u"Jose Acao"_s;
        QTest::newRow("ordinal") << u"Rua X, Nº 5"_s << u"Rua X, N 5"_s;
        // CRLF becomes one '|', not two, while a lone CR or LF also becomes '|'.
        QTest::newRow("linhas") << u"linha 1\r\nlinha 2\rlinha 3\nfim"_s << u"linha 1|linha 2|linha 3|fim"_s;
        QTest::newRow("maiusculas") << u"ÀÁÂÃÄÅÆ Ç ÈÉÊË ÌÍÎÏ Ð Ñ ÒÓÔÕÖ × Ø ÙÚÛÜ Ý Þ ß"_s
                                    << u"AAAAAAA C EEEE IIII D N OOOOO x 0 UUUU Y b B"_s;
        QTest::newRow("minusculas") << u"àáâãäåæ ç èéêë ìíîï ð ñ òóôõö ÷ ø ùúûü ý þ ÿ"_s
                                    << u"aaaaaaa c eeee iiii o n ooooo / 0 uuuu y b y"_s;
        QTest::newRow("simbolos viram branco") << u"1ª via § 2º 30°C"_s << u"1 via 2 30 C"_s;
        // A character with no mapping becomes '?'.
        QTest::newRow("fora do code page") << u"Café ☕ ok"_s << u"Cafe ? ok"_s;
        // These typographic quotes, the dash and the euro sign leave nothing behind. Once blanks
        // collapse, only "aspas 5" remains.
        QTest::newRow("cp1252 especiais") << u"“aspas” – € 5"_s << u"aspas 5"_s;
        QTest::newRow("brancos e bordas") << u"  muitos     brancos  "_s << u"muitos brancos"_s;
        // Tab and the backspace control character each become a single blank.
        QTest::newRow("tab e controle") << u"a\tb\u0008c"_s << u"a b c"_s;
    }

    void filtroDeTexto()
    {
        QFETCH(QString, entrada);
        QFETCH(QString, saida);
        QCOMPARE(TNFeXML::FiltrarTexto(entrada, TConfiguracaoXML()), saida);
    }

    void textoFiltradoNoXml()
    {
        // The fixture's accented recipient name and multi-line infCpl come out filtered in the
        // document.
        const QString xml = gera(NFeFixture());
        QCOMPARE(valor(xml, u"dest/xNome"_s), u"Jose Acao"_s);
        QCOMPARE(valor(xml, u"infAdic/infCpl"_s), u"Pedido 55|Entregar pela manha"_s);
        QCOMPARE(valor(xml, u"emit/xFant"_s), u"Pecas & Cia"_s);
        // valor returns the decoded text, so this raw check is what proves the ampersand is
        // escaped as &amp; in the output.
        QVERIFY(xml.contains(u"<xFant>Pecas &amp; Cia</xFant>"_s));
        // The whole document is a single line.
        QVERIFY(!xml.contains(u'\n'));
        // Gerar writes no XML declaration: the root NFe with its namespace comes first, followed
        // at once by infNFe. gravarXml shows the declaration being added on save.
        QVERIFY(xml.startsWith(u"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe"_s));
        QVERIFY(xml.contains(u"versao=\"4.00\""_s));
    }

    void ordemDosGrupos()
    {
        // Every optional group gets data so that all of them appear. The expected list is the
        // schema's sequence order, and valido confirms it. The three det entries are the fixture's
        // default items.
        TNFe n = NFeFixture();
        n.avulsa.CNPJ = u"00394460005887"_s;
        n.avulsa.xOrgao = u"SEFAZ"_s;
        n.avulsa.matr = u"123"_s;
        n.avulsa.xAgente = u"Fiscal"_s;
        n.avulsa.UF = u"SP"_s;
        n.avulsa.repEmi = u"Central"_s;
        n.retirada.CNPJCPF = n.emit.CNPJCPF;
        n.retirada.xLgr = u"Rua A"_s;
        n.retirada.nro = u"1"_s;
        n.retirada.xBairro = u"Centro"_s;
        n.retirada.cMun = 3550308;
        n.retirada.xMun = u"Sao Paulo"_s;
        n.retirada.UF = u"SP"_s;
        // entrega copies retirada, including the emitter's CNPJ/CPF.
        n.entrega = n.retirada;
        n.autXML.append(TAutXML { u"11444777000161"_s });
        n.infIntermed.CNPJ = u"11444777000161"_s;
        n.infIntermed.idCadIntTran = u"loja-1"_s;
        n.exporta.UFSaidaPais = u"SP"_s;
        n.exporta.xLocExporta = u"Santos"_s;
        n.compra.xPed = u"77"_s;
        n.cana.safra = u"2023/2024"_s;
        n.cana.ref = u"01/2024"_s;
        n.cana.forDia.append(TForDia { 1, 10 });
        QStringList erros;
        const QString xml = gera(n);
        QCOMPARE(filhos(xml, u"infNFe"_s),
            QStringList({ u"ide"_s, u"emit"_s, u"avulsa"_s, u"dest"_s, u"retirada"_s, u"entrega"_s, u"autXML"_s,
                u"det"_s, u"det"_s, u"det"_s, u"total"_s, u"transp"_s, u"cobr"_s, u"pag"_s, u"infIntermed"_s,
                u"infAdic"_s, u"exporta"_s, u"compra"_s, u"cana"_s, u"infRespTec"_s }));
        QVERIFY2(valido(xml, &erros), qPrintable(erros.join(u'\n')));
    }

    void gruposOpcionaisSoComDados()
    {
        // A group is written only when its key fields hold data, and blanks count as empty. Here
        // retirada has a blank xLgr even though xMun is filled, avulsa has no CNPJ, and compra has
        // only a blank xCont, so none of the three is written.
        TOpcoesFixture o;
        o.comCobr = false;
        o.comTransp = false;
        TNFe n = NFeFixture(o);
        n.infAdic = TInfAdic();
        n.infRespTec = TInfRespTec();
        n.retirada.xLgr = u"   "_s;
        n.retirada.xMun = u"preenchido"_s;
        n.avulsa.xOrgao = u"sem CNPJ"_s;
        n.compra.xCont = u"  "_s;
        const QString xml = gera(n);
        QCOMPARE(filhos(xml, u"infNFe"_s),
            QStringList(
                { u"ide"_s, u"emit"_s, u"dest"_s, u"det"_s, u"det"_s, u"det"_s, u"total"_s, u"transp"_s, u"pag"_s }));
        // transp stays in the document even without the fixture's transport data, with only
        // modFrete.
        QCOMPARE(filhos(xml, u"transp"_s), QStringList({ u"modFrete"_s }));

        // Model 55 always carries dest: an empty recipient is written and warned about.
        TOpcoesFixture semDest;
        semDest.comDest = false;
        QStringList alertas;
        const QString xmlSemDest = gera(NFeFixture(semDest), &alertas);
        QVERIFY(filhos(xmlSemDest, u"infNFe"_s).contains(u"dest"_s));
        // The warning names the empty CPF under dest. filter matches a substring anywhere in each
        // warning.
        QVERIFY(!alertas.filter(u"<dest>CPF ]"_s).isEmpty());
        QStringList erros;
        QVERIFY2(valido(xml, &erros), qPrintable(erros.join(u'\n')));
    }

    void campoDecimal_data()
    {
        QTest::addColumn<QString>("caminho");
        QTest::addColumn<QString>("esperado");
        // Required fields are written even when 0, optional ones are left out.
        QTest::newRow("obrigatorio zero") << u"ICMSTot/vII"_s << u"0.00"_s;
        QTest::newRow("opcional zero") << u"imposto/vTotTrib"_s << u"<ausente>"_s;
        // Decimal places depend on the field: quantities take 4, unit prices 10, rates 4, weights
        // 3 and money 2.
        QTest::newRow("quatro casas") << u"prod/qCom"_s << u"3.0000"_s;
        QTest::newRow("dez casas") << u"prod/vUnCom"_s << u"12.5000000000"_s;
        QTest::newRow("aliquota") << u"ICMS00/pICMS"_s << u"18.0000"_s;
        QTest::newRow("peso") << u"vol/pesoB"_s << u"11.250"_s;
        // A numeric CEP is left-padded to eight digits.
        QTest::newRow("inteiro com zeros") << u"enderEmit/CEP"_s << u"01001000"_s;
        QTest::newRow("codigo numerico") << u"ide/cNF"_s << u"24681357"_s;
        // The date-time carries its UTC offset, while dVenc is written as a date only.
        QTest::newRow("data hora com fuso") << u"ide/dhEmi"_s << u"2024-01-15T10:30:00-03:00"_s;
        QTest::newRow("data") << u"dup/dVenc"_s << u"2024-02-15"_s;
        QTest::newRow("cnpj do emitente") << u"emit/CNPJ"_s << u"11222333000181"_s;
        QTest::newRow("cpf do destinatario") << u"dest/CPF"_s << u"12345678909"_s;
        QTest::newRow("ie so digitos") << u"emit/IE"_s << u"110042490114"_s;
    }

    void campoDecimal()
    {
        QFETCH(QString, caminho);
        QFETCH(QString, esperado);
        QCOMPARE(valor(gera(NFeFixture()), caminho), esperado);
    }

    void alertas_data()
    {
        QTest::addColumn<int>("caso");
        QTest::addColumn<QString>("alerta");
        // Each alert has this form: "[ ", then the element path with its attributes, then " ]",
        // three blanks, the field description, " - ", the reason, and the offending value in
        // brackets. %1 is later replaced by the digits of the key.
        QTest::newRow("vazio") << 0
                               << u"[ <infNFe Id=\"NFe%1\" versao=\"4.00\"><emit>xNome ]   Razão social ou nome do "
                                  "emitente - Nenhum valor informado"_s;
        QTest::newRow("maior") << 1
                               << u"[ <infNFe Id=\"NFe%1\" versao=\"4.00\"><det nItem=\"1\"><prod>CFOP ]   CFOP - "
                                  "Tamanho maior que o máximo permitido [51020]"_s;
        QTest::newRow("menor") << 2
                               << u"[ <infNFe Id=\"NFe%1\" versao=\"4.00\"><emit><enderEmit>UF ]   Sigla da UF - "
                                  "Tamanho menor que o mínimo permitido [S]"_s;
        // The caso numbers do not follow row order. The switch in alertas matches them by number.
        QTest::newRow("invalido") << 4
                                  << u"[ <infNFe Id=\"NFe%1\" versao=\"4.00\"><dest>CPF ]   CNPJ/CPF do destinatário - "
                                     "Conteúdo inválido [12345678900]"_s;
        QTest::newRow("casas") << 3
                               << u"[ <infNFe Id=\"NFe%1\" versao=\"4.00\"><det nItem=\"2\"><prod>vProd ]   Valor "
                                  "total bruto dos produtos ou serviços - Numero máximo de casas decimais "
                                  "permitidas: 2 [10.125]"_s;
    }

    void alertas()
    {
        QFETCH(int, caso);
        QFETCH(QString, alerta);
        TNFe n = NFeFixture();
        switch (caso) {
        case 0:
            n.emit.xNome = u"  "_s;
            break;
        case 1:
            n.det[0].prod.CFOP = u"51020"_s;
            break;
        case 2:
            n.emit.enderEmit.UF = u"S"_s;
            break;
        case 3:
            n.det[1].prod.vProd = 10.125;
            break;
        case 4:
            // The punctuation is stripped before the check, so the warning shows only the digits,
            // 12345678900.
            n.dest.CNPJCPF = u"123.456.789-00"_s;
            break;
        }
        // Gerar is called directly, without gera's signature block, and still yields exactly the
        // one expected alert. ID.mid(3) drops the "NFe" prefix so the key can fill %1.
        TNFeXML::doCalculaChave(n);
        QStringList alertas;
        TNFeXML::Gerar(n, TConfiguracaoXML(), &alertas);
        // The whole list is compared, so any extra warning fails the row.
        QCOMPARE(alertas, QStringList { alerta.arg(n.infNFe.ID.mid(3)) });
    }

    void fatComCamposObrigatorios()
    {
        TNFe n = NFeFixture();
        // With the default configuration, fat writes nFat, vDesc and vLiq even when they are empty
        // or zero. Only the empty nFat raises a warning; the zero amounts do not.
        n.cobr = TCobr();
        n.cobr.fat.vOrig = 100;
        QStringList alertas;
        const QString xml = gera(n, &alertas);
        QVERIFY(xml.contains(u"<fat><nFat></nFat><vOrig>100.00</vOrig><vDesc>0.00</vDesc><vLiq>0.00</vLiq></fat>"_s));
        QCOMPARE(alertas.size(), 1);
        QVERIFY(alertas.first().contains(u"<cobr><fat>nFat ]"_s));
        QVERIFY(alertas.first().endsWith(u"Nenhum valor informado"_s));

        TConfiguracaoXML cfg;
        // With CamposFatObrigatorios off, only the field that has data is written.
        cfg.CamposFatObrigatorios = false;
        QVERIFY(gera(n, nullptr, cfg).contains(u"<cobr><fat><vOrig>100.00</vOrig></fat></cobr>"_s));
    }

    void stRetidoPorAmbiente_data()
    {
        QTest::addColumn<int>("tpAmb");
        QTest::addColumn<bool>("escrito");
        QTest::newRow("producao") << 1 << true;
        QTest::newRow("homologacao") << 2 << false;
    }

    void stRetidoPorAmbiente()
    {
        QFETCH(int, tpAmb);
        QFETCH(bool, escrito);
        TOpcoesFixture o;
        o.codigos = { u"60"_s };
        o.tpAmb = tpAmb;
        TNFe n = NFeFixture(o);
        // All retained-ST values are zeroed, so the environment alone decides whether they are
        // written. tpAmb 1 writes them as zeros, and tpAmb 2 leaves them out.
        for (TDet &d : n.det) {
            d.imposto.ICMS.vBCSTRet = 0;
            d.imposto.ICMS.pST = 0;
            d.imposto.ICMS.vICMSSubstituto = 0;
            d.imposto.ICMS.vICMSSTRet = 0;
        }
        const QString xml = gera(n);
        const QString grupo = u"<ICMS60><orig>0</orig><CST>60</CST>"_s
            + (escrito ? u"<vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST><vICMSSubstituto>0.00</vICMSSubstituto>"
                         "<vICMSSTRet>0.00</vICMSSTRet>"_s
                       : QString())
            + u"</ICMS60>"_s;
        // On failure, this prints 200 characters starting at the ICMS60 group.
        QVERIFY2(xml.contains(grupo), qPrintable(xml.mid(xml.indexOf(u"<ICMS60>"_s), 200)));
        QStringList erros;
        QVERIFY2(valido(xml, &erros), qPrintable(erros.join(u'\n')));
    }

    void documentosValidosNoSchema_data()
    {
        QTest::addColumn<bool>("simples");
        QTest::addColumn<QStringList>("codigos");
        // The flags combine. 6 drops transp and cobr, 8 drops pag, and 14 drops transp, cobr and
        // pag. dest is kept in every row.
        QTest::addColumn<int>("semGrupos"); // bit 0 dest, 1 transp, 2 cobr, 3 pag
        QTest::addColumn<QString>("grupo");
        const QStringList normais
            = { u"00"_s, u"10"_s, u"20"_s, u"30"_s, u"40"_s, u"41"_s, u"50"_s, u"51"_s, u"60"_s, u"70"_s, u"90"_s };
        for (const QString &c : normais)
            QTest::newRow(qPrintable(u"CST "_s + c))
                << false << QStringList { c } << 0 << (c == u"41"_s || c == u"50"_s ? u"ICMS40"_s : u"ICMS"_s + c);
        const QStringList simples
            = { u"101"_s, u"102"_s, u"103"_s, u"201"_s, u"202"_s, u"203"_s, u"300"_s, u"400"_s, u"500"_s, u"900"_s };
        // CSOSN 103, 300 and 400 are written in ICMSSN102, and 203 in ICMSSN202. The other codes
        // use ICMSSN plus the code.
        const QHash<QString, QString> grupoSN = { { u"103"_s, u"ICMSSN102"_s }, { u"300"_s, u"ICMSSN102"_s },
            { u"400"_s, u"ICMSSN102"_s }, { u"203"_s, u"ICMSSN202"_s } };
        for (const QString &c : simples)
            QTest::newRow(qPrintable(u"CSOSN "_s + c))
                << true << QStringList { c } << 0 << grupoSN.value(c, u"ICMSSN"_s + c);
        // All eleven normal codes share one document. ICMS70 is the group the row expects to find.
        QTest::newRow("misto") << false << normais << 0 << u"ICMS70"_s;
        QTest::newRow("sem transp e cobr") << true << simples << 6 << u"ICMSSN900"_s;
        QTest::newRow("sem pag") << false << QStringList { u"00"_s } << 8 << u"ICMS00"_s;
        QTest::newRow("minimo") << true << QStringList { u"102"_s } << 14 << u"ICMSSN102"_s;
    }

    void documentosValidosNoSchema()
    {
        QFETCH(bool, simples);
        QFETCH(QStringList, codigos);
        QFETCH(int, semGrupos);
        QFETCH(QString, grupo);
        TOpcoesFixture o;
        o.simples = simples;
        o.codigos = codigos;
        // At least three items, and one per code when the list is longer, as in the mixed row with
        // eleven.
        o.itens = std::max<int>(3, codigos.size());
        o.comDest = !(semGrupos & 1);
        o.comTransp = !(semGrupos & 2);
        o.comCobr = !(semGrupos & 4);
        o.comPag = !(semGrupos & 8);
        QStringList alertas;
        const QString xml = gera(NFeFixture(o), &alertas);
        // The closing '>' stops a shorter name such as ICMS40 from matching the start of a longer
        // tag.
        QVERIFY2(xml.contains(u'<' + grupo + u'>'), qPrintable(grupo));
        QVERIFY2(alertas.isEmpty(), qPrintable(alertas.join(u'\n')));
        QStringList erros;
        QVERIFY2(valido(xml, &erros), qPrintable(erros.join(u'\n')));
    }

    // Attribute values come from the operator's text like any other field: a character that means
    // something in XML must not end the value nor start a tag.
    void atributosEscapados_data()
    {
        QTest::addColumn<QString>("campo");
        QTest::newRow("e comercial") << u"Pecas & Cia"_s;
        QTest::newRow("menor e maior") << u"<pedido> 5"_s;
        QTest::newRow("aspas") << u"Ref \"A\""_s;
        QTest::newRow("tudo junto") << u"a&b<c\"d'e>"_s;
    }
    // xCampo is written as an attribute. The schema check proves the markup stays intact, and
    // reading back proves each character comes back unchanged, at both document and item level.
    void atributosEscapados()
    {
        QFETCH(QString, campo);
        TNFe n = NFeFixture();
        n.infAdic.obsCont.append(TObsCont { campo, u"texto do contribuinte"_s });
        n.infAdic.obsFisco.append(TObsCont { campo, u"texto do fisco"_s });
        n.det[0].obsCont = TObsItem { campo, u"item do contribuinte"_s };
        n.det[0].obsFisco = TObsItem { campo, u"item do fisco"_s };
        const QString xml = gera(n);
        QStringList erros;
        QVERIFY2(valido(xml, &erros), qPrintable(erros.join(u'\n')));
        TNFe lido;
        QVERIFY(TNFeXML::Ler(xml.toUtf8(), lido));
        QCOMPARE(lido.infAdic.obsCont.size(), 1);
        QCOMPARE(lido.infAdic.obsCont.first().xCampo, campo);
        QCOMPARE(lido.infAdic.obsFisco.first().xCampo, campo);
        QCOMPARE(lido.det[0].obsCont.xCampo, campo);
        QCOMPARE(lido.det[0].obsFisco.xCampo, campo);
    }

    // The reader takes the document's own NFe/infNFe, in the NF-e namespace, and nothing that only
    // looks like it: whatever a signature check approves is what gets read.
    void leituraSoDoProprioInfNFe_data()
    {
        QTest::addColumn<QString>("de");
        QTest::addColumn<QString>("para");
        QTest::newRow("sem namespace") << u" xmlns=\"http://www.portalfiscal.inf.br/nfe\""_s << QString();
        QTest::newRow("outro namespace") << u"http://www.portalfiscal.inf.br/nfe\""_s << u"urn:falso\""_s;
        QTest::newRow("dois infNFe") << u"</infNFe>"_s << u"</infNFe><infNFe Id=\"NFe0\" versao=\"4.00\"/>"_s;
        QTest::newRow("NFe aninhado") << u"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"_s
                                      << u"<lote xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe>"_s;
    }
    void leituraSoDoProprioInfNFe()
    {
        QFETCH(QString, de);
        QFETCH(QString, para);
        QString xml = gera(NFeFixture());
        TNFe lido;
        // The untouched document must read first, and de must occur in it. Otherwise a failed
        // replace would leave the text unchanged and the test would prove nothing.
        QVERIFY(TNFeXML::Ler(xml.toUtf8(), lido));
        QVERIFY(xml.contains(de));
        xml.replace(de, para);
        // Only the nested row's de starts with "<NFe". Closing lote keeps the text well-formed, so
        // the rejection comes from the nesting and not from a parse error.
        if (de.startsWith(u"<NFe"_s))
            xml += u"</lote>"_s;
        QVERIFY(!TNFeXML::Ler(xml.toUtf8(), lido));
    }

    void partilhaERepasseValidos()
    {
        TNFe n = NFeFixture();
        // CST 10 with Partilha yields ICMSPart, and CST 41 with Repasse yields ICMSST. Item 2 gets
        // the interstate ICMSUFDest group.
        n.det[0].imposto.ICMS.CST = u"10"_s;
        n.det[0].imposto.ICMS.Partilha = true;
        n.det[1].imposto.ICMS.CST = u"41"_s;
        n.det[1].imposto.ICMS.Repasse = true;
        n.det[2].imposto.ICMSUFDest.vBCUFDest = 37.5;
        n.det[2].imposto.ICMSUFDest.pICMSUFDest = 18;
        n.det[2].imposto.ICMSUFDest.pICMSInter = 12;
        n.det[2].imposto.ICMSUFDest.pICMSInterPart = 100;
        n.det[2].imposto.ICMSUFDest.vICMSUFDest = 2.25;
        // finNFe 4 is set together with a referenced key and the devolution group on item 2.
        n.ide.finNFe = 4;
        n.det[2].impostoDevol.pDevol = 100;
        n.det[2].impostoDevol.vIPIDevol = 1;
        n.ide.NFref.append(TNFref { u"35240111111111000111550010000001231246813578"_s, {}, {}, {}, {} });
        const QString xml = gera(n);
        QVERIFY(xml.contains(u"<ICMSPart>"_s));
        QVERIFY(xml.contains(u"<ICMSST>"_s));
        // pICMSInter has two decimals, unlike the four used by pICMS.
        QVERIFY(xml.contains(u"<pICMSInter>12.00</pICMSInter>"_s));
        QStringList erros;
        QVERIFY2(valido(xml, &erros), qPrintable(erros.join(u'\n')));
    }

    void produtosEspecificos()
    {
        TNFe n = NFeFixture();
        // Item 0 gets a vehicle, item 1 a weapon and item 2 a medicine. All three must produce no
        // warning, pass the schema and survive reading.
        TVeicProd &v = n.det[0].prod.veicProd;
        v.tpOp = 2;
        v.chassi = u"9BWZZZ377VT004251"_s;
        v.cCor = u"1"_s;
        v.xCor = u"Branco"_s;
        v.pot = u"100"_s;
        v.cilin = u"1600"_s;
        v.pesoL = u"1000"_s;
        v.pesoB = u"1100"_s;
        v.nSerie = u"123"_s;
        v.tpComb = u"16"_s;
        v.nMotor = u"M123"_s;
        v.CMT = u"1500"_s;
        v.dist = u"2500"_s;
        v.anoMod = 2024;
        v.anoFab = 2023;
        v.tpPint = u"S"_s;
        v.tpVeic = 6;
        v.espVeic = 1;
        v.VIN = u"N"_s;
        v.cMod = 123456;
        v.cCorDENATRAN = 16;
        v.lota = 5;
        n.det[1].prod.arma.append(TArma { 0, u"S1"_s, u"C1"_s, u"Pistola calibre .380"_s });
        n.det[2].prod.med.cProdANVISA = u"1234567890123"_s;
        n.det[2].prod.med.vPMC = 10;
        QStringList alertas;
        const QString xml = gera(n, &alertas);
        QVERIFY2(alertas.isEmpty(), qPrintable(alertas.join(u'\n')));
        QStringList erros;
        QVERIFY2(valido(xml, &erros), qPrintable(erros.join(u'\n')));
        TNFe lido;
        QVERIFY(TNFeXML::Ler(xml.toUtf8(), lido));
        QCOMPARE(lido.det[0].prod.veicProd.tpOp, 2);
        QCOMPARE(lido.det[0].prod.veicProd.chassi, v.chassi);
        QCOMPARE(lido.det[1].prod.arma.size(), 1);
        QCOMPARE(lido.det[2].prod.med.cProdANVISA, u"1234567890123"_s);
        // Regenerating from what was read must give exactly the original text, so Ler has to
        // restore every field the writer emits.
        QCOMPARE(QString::fromUtf8(TNFeXML::Gerar(lido, TConfiguracaoXML())), xml);
    }

    void monofasicoNoGrupoProprio()
    {
        // The monophasic groups came with a later schema package; the group is written as that
        // package defines it.
        TOpcoesFixture o;
        // simples is set, yet CST 61 is still written in its own ICMS61 group. The quantity and
        // rate have four decimals, the value two.
        o.simples = true;
        o.codigos = { u"61"_s };
        const QString xml = gera(NFeFixture(o));
        QVERIFY(xml.contains(u"<ICMS61><orig>0</orig><CST>61</CST><qBCMonoRet>3.0000</qBCMonoRet>"
                             "<adRemICMSRet>1.4000</adRemICMSRet><vICMSMonoRet>4.20</vICMSMonoRet></ICMS61>"_s));
    }

    void idaEVolta()
    {
        TOpcoesFixture o;
        o.codigos = { u"00"_s, u"10"_s, u"51"_s, u"60"_s, u"90"_s };
        o.itens = 5;
        // The fixture's items carry five different CSTs, and two items add batch tracking and fuel
        // data.
        TNFe n = NFeFixture(o);
        n.det[0].prod.rastro.append(TRastro { u"L1"_s, 2, QDate(2023, 1, 1), QDate(2025, 1, 1), {} });
        n.det[1].prod.comb.cProdANP = u"210203001"_s;
        n.det[1].prod.comb.descANP = u"GLP"_s;
        n.det[1].prod.comb.UFCons = u"SP"_s;
        n.det[1].prod.comb.pGLP = 50;
        TNFeXML::doCalculaChave(n);
        const QByteArray primeiro = TNFeXML::Gerar(n, TConfiguracaoXML());
        TNFe lido;
        QVERIFY(TNFeXML::Ler(primeiro, lido));
        // Optional fields absent from a stored document stay absent.
        TNFe semPais = n;
        semPais.dest.enderDest.cPais = 0;
        semPais.dest.enderDest.xPais.clear();
        const QByteArray xmlSemPais = TNFeXML::Gerar(semPais, TConfiguracaoXML());
        TNFe lidoSemPais;
        QVERIFY(TNFeXML::Ler(xmlSemPais, lidoSemPais));
        // Generate, read and generate again must produce the same bytes even with cPais and xPais
        // missing. The reader does not fill them with defaults.
        QCOMPARE(TNFeXML::Gerar(lidoSemPais, TConfiguracaoXML()), xmlSemPais);
        QCOMPARE(lido.emit.xNome, u"Comercio de Pecas Ltda"_s);
        QCOMPARE(lido.det.size(), 5);
        QCOMPARE(lido.det[2].imposto.ICMS.CST, u"51"_s);
        QCOMPARE(lido.det[0].prod.rastro.size(), 1);
        QCOMPARE(lido.ide.dhEmi, n.ide.dhEmi);
        QCOMPARE(lido.total.ICMSTot.vNF, n.total.ICMSTot.vNF);
        QCOMPARE(QString::fromUtf8(TNFeXML::Gerar(lido, TConfiguracaoXML())), QString::fromUtf8(primeiro));
    }

    void gruposDesconhecidosIgnorados()
    {
        TNotasFiscais lista;
        TNotaFiscal &a = lista.Add();
        a.NFe = NFeFixture();
        // GerarNFe fills a.XMLOriginal with the generated text.
        lista.GerarNFe();
        QString xml = a.XMLOriginal;
        // QString::replace changes every occurrence, so each of the three items gets the IBSCBS
        // block and vItem. IBSCBSTot and vNFTot are added once. The model has no fields for any of
        // them.
        xml.replace(u"</imposto>"_s,
            u"<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>37.50</vBC></gIBSCBS>"
            "</IBSCBS></imposto><vItem>37.50</vItem>"_s);
        xml.replace(u"</ICMSTot>"_s, u"</ICMSTot><IBSCBSTot><vBCIBSCBS>100.00</vBCIBSCBS></IBSCBSTot>"_s);
        xml.replace(u"</total>"_s, u"</total><vNFTot>120.00</vNFTot>"_s);
        TNotasFiscais outra;
        // Loading still succeeds, and XMLOriginal keeps the text exactly, including the unknown
        // elements. The known fields, such as item count, PIS CST, vNF and NumID, are read as
        // before.
        QVERIFY(outra.LoadFromString(xml));
        QCOMPARE(outra.Items(0).XMLOriginal, xml);
        QCOMPARE(outra.Items(0).NFe.det.size(), 3);
        QCOMPARE(outra.Items(0).NFe.det[0].imposto.PIS.CST, u"01"_s);
        QCOMPARE(outra.Items(0).NFe.total.ICMSTot.vNF, a.NFe.total.ICMSTot.vNF);
        QCOMPARE(outra.Items(0).NumID(), a.NumID());
    }

    void textoQueNaoENFe_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::newRow("vazio") << QString();
        QTest::newRow("nao xml") << u"isto não é xml"_s;
        QTest::newRow("outro documento") << u"<cteProc><CTe/></cteProc>"_s;
        // The DOCTYPE declares an external entity used inside natOp. The load must fail rather
        // than resolve it.
        QTest::newRow("doctype com entidade")
            << u"<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
               "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"><ide><natOp>&x;</natOp>"
               "</ide></infNFe></NFe>"_s;
        // 200 nested, unclosed elements below infNFe.
        QString fundo = u"<NFe><infNFe>"_s;
        for (int i = 0; i < 200; ++i)
            fundo += u"<a>"_s;
        QTest::newRow("aninhado demais") << fundo;
    }

    void textoQueNaoENFe()
    {
        QFETCH(QString, texto);
        TNotasFiscais lista;
        // The note added first must remain after the failed load.
        lista.Add();
        QVERIFY(!lista.LoadFromString(texto));
        QCOMPARE(lista.Count(), 1); // the list is left as it was
    }

    void arquivoEmLatin1()
    {
        TNotasFiscais lista;
        lista.Add().NFe = NFeFixture();
        lista.GerarNFe();
        QString xml = lista.Items(0).XMLOriginal;
        // The generator's filtered name is swapped for an accented one, so decoding can be
        // checked.
        xml.replace(u"<xNome>Jose Acao</xNome>"_s, u"<xNome>José Ação</xNome>"_s);
        const QString texto = u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"_s + xml;
        QTemporaryDir dir;
        QFile f(dir.filePath(u"latin1.xml"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file bytes are Latin-1, matching the declaration, so the accents are single bytes
        // that are not valid UTF-8 sequences.
        f.write(texto.toLatin1());
        f.close();
        TNotasFiscais lida;
        QVERIFY(lida.LoadFromFile(f.fileName()));
        QCOMPARE(lida.Items(0).NFe.dest.xNome, u"José Ação"_s);
        TNotasFiscais doTexto;
        QVERIFY(doTexto.LoadFromString(texto));
        QCOMPARE(doTexto.Items(0).NFe.dest.xNome, u"José Ação"_s);
        // The loaded text is kept exactly as given, declaration included.
        QCOMPARE(doTexto.Items(0).XMLOriginal, texto);
    }

    void gravarXml()
    {
        QTemporaryDir dir;
        TNotasFiscais lista;
        lista.Add().NFe = NFeFixture();
        // The exportados subfolder does not exist yet in the fresh temporary directory, and
        // GravarXML still writes the file. No GerarNFe call comes first, yet the file holds the
        // document.
        const QString caminho = dir.filePath(u"exportados/nota.xml"_s);
        lista.GravarXML(caminho);
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray conteudo = f.readAll();
        // The saved file starts with a UTF-8 declaration, directly followed by the NFe root.
        QVERIFY(conteudo.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe "));
        QCOMPARE(lista.Items(0).NomeArq, caminho);
    }

    void validarPreencheErros()
    {
        TNotasFiscais lista;
        lista.Configuracoes.PathSchemas = schemasOficiais();
        TNotaFiscal &a = lista.Add();
        a.NFe = NFeFixture();
        a.NFe.emit.xNome.clear();
        // This path does not go through gera, so the signature block is added before GerarNFe by
        // hand.
        assinaturaDeForma(a.NFe);
        lista.GerarNFe();
        try {
            lista.Validar();
            QFAIL("a document without the issuer's name passed the schema");
        } catch (const EQuillon &e) {
            // ErroValidacao is the short form: a header line, CRLF, then the first alert.
            // ErroValidacaoCompleto adds CRLF and the rest, including the name of the failing
            // element. The exception carries the complete form.
            QVERIFY(a.ErroValidacao.startsWith(u"Falha na validação dos dados da nota: 1234\r\n[ <infNFe"_s));
            QVERIFY(a.ErroValidacao.contains(u"Nenhum valor informado"_s));
            QVERIFY(a.ErroValidacaoCompleto.startsWith(a.ErroValidacao + u"\r\n"_s));
            QVERIFY(a.ErroValidacaoCompleto.contains(u"xNome"_s));
            QCOMPARE(e.mensagem(), a.ErroValidacaoCompleto);
        }
        a.NFe.emit.xNome = u"Emitente"_s;
        // After the name is restored, the document must be generated again before validating. A
        // passing validation leaves ErroValidacao empty.
        lista.GerarNFe();
        lista.Validar();
        QVERIFY(a.ErroValidacao.isEmpty());
    }

    void validarSemNFe()
    {
        TNotasFiscais lista;
        TNotaFiscal &a = lista.Add();
        a.XMLOriginal = u"<outro/>"_s;
        // With no NFe element in XMLOriginal, the note's own Validar throws. The complete error
        // ends with this reason.
        QVERIFY_THROWS_EXCEPTION(EQuillon, a.Validar(TConfiguracaoXML()));
        QVERIFY(a.ErroValidacaoCompleto.endsWith(u"NFe não encontrada no XML"_s));
    }
};

// A console test main, with no GUI application object. The moc include is needed because a
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstXml)
#include "tst_xml.moc"
