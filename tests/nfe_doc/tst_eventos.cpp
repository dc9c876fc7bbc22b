/*
 * Builds cancellation, correction-letter and disablement documents from fixed data and checks them
 * four ways: exact bytes, schema validity after signing, text filtering read back through TNoXml,
 * and the disablement's own checks on CNPJ and justification. initTestCase sets up a test
 * authority once and loads an A1 certificate from it, which every signing slot then uses. evento
 * and inutilizacao return base data that each slot changes one field at a time. assina signs and
 * strips the XML declaration so the result can go inside a batch. verificaAssinatura checks the
 * signature with xmlsec, but only when that program is found.
 */
#include "Assinatura.Xml.h"
#include "Certificado.Digital.h"
#include "NFe.Evento.Gerador.h"
#include "NFe.Inutilizacao.Gerador.h"
#include "NFe.Xml.h"
#include "Quillon.Erro.h"
#include "Teste.Certificados.h"
#include "Teste.Xml.h"
#include "Xml.Arvore.h"

#include "Fixture.NFe.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;

// The event (cancellation, correction letter) and disablement documents: the same bytes the web-service
// client used to build, valid against the official schemas once signed, and their texts escaped and
// filtered like the NF-e's.
class TstEventos : public QObject
{
    Q_OBJECT

private:
    // Holds the test authority's files for the whole run; m_ac is created on its path in
    // initTestCase.
    QTemporaryDir m_dir;
    std::unique_ptr<QuillonTeste::TAutoridadeTeste> m_ac;
    // Loaded in initTestCase from the A1 that m_ac issues. assina dereferences it, so every
    // signing slot depends on initTestCase having passed.
    std::shared_ptr<TCertificado> m_cert;

    // Appears twice in each event: in chNFe and inside the infEvento Id.
    static inline const QString CHAVE = u"35240111222333000181550010000000101234567891"_s;

    static TDadosEventoNFe evento(int tipo)
    {
        TDadosEventoNFe e;
        e.tpEvento = tipo;
        e.cOrgao = 35;
        e.tpAmb = 2;
        e.CNPJ = u"11222333000181"_s;
        e.chNFe = CHAVE;
        // A fixed offset of -3 hours, written as 2024-05-01T10:20:30-03:00 in dhEvento.
        e.dhEvento = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), QTimeZone(-3 * 3600));
        // Sequence 2 ends the event Id as "02".
        e.nSeqEvento = 2;
        // nProt, xJust and xCorrecao carry surrounding blanks, so the expected bytes prove they
        // are trimmed.
        e.nProt = u" 135240000000123 "_s;
        e.xJust = u" Cancelamento por erro de digitacao "_s;
        e.xCorrecao = u" Endereco de entrega: Rua das Palmeiras, 45 "_s;
        return e;
    }

    static TDadosInutilizacaoNFe inutilizacao()
    {
        TDadosInutilizacaoNFe d;
        d.tpAmb = 2;
        d.cUF = 35;
        // The four-digit year is written as 24, both in ano and in the Id.
        d.ano = 2024;
        // A punctuated CNPJ and a padded justification; the expected output has digits only and
        // trimmed text.
        d.CNPJ = u"11.222.333/0001-81"_s;
        d.mod = 55;
        d.serie = 1;
        d.nNFIni = 10;
        d.nNFFin = 12;
        d.xJust = u"  Numeracao pulada por falha no sistema  "_s;
        return d;
    }

    QByteArray assina(const QByteArray &xml, const QString &elemento) const
    {
        // doAssinar's result may begin with an XML declaration. It is cut off so the signed
        // element starts with its root tag and can be embedded in a batch by GerarLote.
        QByteArray r = TAssinaturaXml::doAssinar(xml, elemento, *m_cert).trimmed();
        if (r.startsWith("<?xml"))
            r = r.mid(r.indexOf("?>") + 2).trimmed();
        return r;
    }

    void verificaAssinatura(const QByteArray &xml, const QString &elemento) const
    {
        // Without the xmlsec program the signature is not checked, and slots pass on the schema
        // and text checks alone.
        if (QuillonTeste::ProgramaXmlsec().isEmpty())
            return;
        QString saida;
        QVERIFY2(QuillonTeste::doXmlsecVerifica(xml, elemento, m_ac->CaminhoCaPem(), &saida), qPrintable(saida));
    }

    static QString valor(const QByteArray &xml, const QString &tag)
    {
        QString erro;
        const auto raiz = TNoXml::doLer(QString::fromUtf8(xml), &erro);
        // A failed parse or a missing tag returns a marker string instead of failing. QCOMPARE
        // then shows what went wrong next to the expected text.
        if (!raiz)
            return u"<não é XML: "_s + erro + u'>';
        const TNoXml *no = raiz->Procura(tag);
        return no ? no->Texto : u"<sem "_s + tag + u'>';
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ac = std::make_unique<QuillonTeste::TAutoridadeTeste>(m_dir.path());
        const QuillonTeste::TCertificadoTeste a1 = m_ac->doEmitirA1();
        m_cert = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        QVERIFY(m_cert);
    }

    // Captured from the web-service client's own string building before the writers existed.
    void mesmosBytesDeAntes_data()
    {
        QTest::addColumn<QByteArray>("gerado");
        QTest::addColumn<QByteArray>("esperado");
        const TConfiguracaoXML cfg;
        // The Id is built as: ID, cUF 35, year 24, the 14 CNPJ digits, model 55, series 001, then
        // start and end numbers padded to nine digits (000000010 and 000000012).
        QTest::newRow("inutilização")
            << TInutilizacaoNFeXML::Gerar(inutilizacao(), cfg)
            << QByteArray("<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infInut "
                          "Id=\"ID35241122233300018155001000000010000000012\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</"
                          "xServ><cUF>35</cUF><ano>24</ano><CNPJ>11222333000181</CNPJ><mod>55</mod><serie>1</"
                          "serie><nNFIni>10</nNFIni><nNFFin>12</nNFFin><xJust>Numeracao pulada por falha no "
                          "sistema</xJust></infInut></inutNFe>");
        // %1 occurs twice, in the Id and in tpEvento, and replace fills both with the event type.
        // The Id continues with the key and ends with sequence 02.
        const QByteArray cabecalho = "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento "
                                     "Id=\"ID%1"
            + CHAVE.toLatin1() + "02\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>"
            + CHAVE.toLatin1()
            + "</chNFe><dhEvento>2024-05-01T10:20:30-03:00</dhEvento><tpEvento>%1</tpEvento><nSeqEvento>2</"
              "nSeqEvento><verEvento>1.00</verEvento>";
        QTest::newRow("cancelamento") << TEventoNFeXML::Gerar(evento(TEventoNFeXML::teCancelamento), cfg)
                                      << QByteArray(cabecalho).replace("%1", "110111")
                + "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135240000000123</"
                  "nProt><xJust>Cancelamento por erro de digitacao</xJust></detEvento></infEvento></evento>";
        // The correction letter carries the fixed xCondUso text after xCorrecao, and its
        // description has no accents.
        QTest::newRow("carta de correção") << TEventoNFeXML::Gerar(evento(TEventoNFeXML::teCCe), cfg)
                                           << QByteArray(cabecalho).replace("%1", "110110")
                + "<detEvento versao=\"1.00\"><descEvento>Carta de Correcao</descEvento><xCorrecao>Endereco de "
                  "entrega: Rua das Palmeiras, 45</xCorrecao><xCondUso>A Carta de Correcao e disciplinada pelo "
                  "paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 e pode ser utilizada para "
                  "regularizacao de erro ocorrido na emissao de documento fiscal, desde que o erro nao esteja "
                  "relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, "
                  "aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de "
                  "dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao "
                  "ou de saida.</xCondUso></detEvento></infEvento></evento>";
        // GerarLote places the given event bytes unchanged after idLote, inside envEvento.
        QTest::newRow("lote") << TEventoNFeXML::GerarLote(7, { "<evento>a</evento>", "<evento>b</evento>" })
                              << QByteArray("<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                                            "versao=\"1.00\"><idLote>7</idLote><evento>a</evento><evento>b</"
                                            "evento></envEvento>");
    }

    void mesmosBytesDeAntes()
    {
        QFETCH(QByteArray, gerado);
        QFETCH(QByteArray, esperado);
        QCOMPARE(gerado, esperado);
    }

    void eventoAssinadoValidoNoSchema_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("texto"); // xJust or xCorrecao
        QTest::addColumn<bool>("retirarAcentos");
        QTest::addColumn<QString>("cnpj");
        QTest::newRow("cancelamento") << TEventoNFeXML::teCancelamento << u"Cancelamento por erro de digitacao"_s
                                      << true << u"11222333000181"_s;
        // An 11-character document is written in a CPF tag instead of CNPJ; the slot picks the tag
        // to read by the document's size.
        QTest::newRow("cancelamento por CPF")
            << TEventoNFeXML::teCancelamento << u"Cancelamento a pedido do cliente"_s << true << u"12345678909"_s;
        // One text that combines quotes, an ampersand, angle brackets, accents, CR LF, a bare LF
        // and doubled blanks.
        const QString especial = u"  Onde se lê \"R. A & B <nº 5>\",\nleia-se 'Rua Ação  Ltda'\r\nCEP 01001-000  "_s;
        QTest::newRow("carta com escapes e acentos") << TEventoNFeXML::teCCe << especial << true << u"11222333000181"_s;
        QTest::newRow("carta com acentos mantidos") << TEventoNFeXML::teCCe << especial << false << u"11222333000181"_s;
        QTest::newRow("cancelamento com escapes")
            << TEventoNFeXML::teCancelamento << u"Erro: \"quantidade\" < pedida & preço errado"_s << true
            << u"11222333000181"_s;
    }

    void eventoAssinadoValidoNoSchema()
    {
        QFETCH(int, tipo);
        QFETCH(QString, texto);
        QFETCH(bool, retirarAcentos);
        QFETCH(QString, cnpj);
        TConfiguracaoXML cfg;
        cfg.RetirarAcentos = retirarAcentos;
        TDadosEventoNFe e = evento(tipo);
        e.CNPJ = cnpj;
        e.xJust = texto;
        e.xCorrecao = texto;

        const QByteArray xml = TEventoNFeXML::Gerar(e, cfg);
        const QByteArray assinado = assina(xml, u"infEvento"_s);
        QVERIFY(assinado.startsWith("<evento"));
        // The signed event is validated inside a one-event batch against the envEvento schema. The
        // detail alone is validated against the schema SchemaDetalhe names for its type.
        const QByteArray lote = TEventoNFeXML::GerarLote(1, { assinado });
        QCOMPARE(QuillonTeste::doValidarSchema(lote, u"envEvento_v1.00.xsd"_s), QString());
        const QByteArray detalhe = TEventoNFeXML::GerarDetalhe(e, cfg, true);
        QCOMPARE(QuillonTeste::doValidarSchema(detalhe, TEventoNFeXML::SchemaDetalhe(tipo)), QString());
        verificaAssinatura(assinado, u"infEvento"_s);

        // The text reads back as the NF-e writer's filter leaves it: line breaks as "|", blanks made
        // one, accents as configured, and the escaped characters as themselves.
        const QString tag = tipo == TEventoNFeXML::teCCe ? u"xCorrecao"_s : u"xJust"_s;
        // FiltrarTexto is the NF-e writer's filter, so comparing against it ties the event text to
        // the same rules under both accent settings.
        const QString esperado = TNFeXML::FiltrarTexto(texto, cfg);
        QCOMPARE(valor(assinado, tag), esperado);
        QCOMPARE(valor(assinado, cnpj.size() == 11 ? u"CPF"_s : u"CNPJ"_s), cnpj);
        QVERIFY(!esperado.contains(u'\n'));
    }

    // The same text written by the NF-e writer (infCpl) and by the event writer (xCorrecao) comes out
    // byte for byte the same.
    void cartaSegueAsRegrasDaNFe_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("retirarAcentos");
        QTest::newRow("escapes") << u"A & B < C > D \"E\" 'F'"_s << true;
        QTest::newRow("acentos") << u"Correção do endereço: Avenida São João, nº 12"_s << true;
        QTest::newRow("acentos mantidos") << u"Correção do endereço: Avenida São João, nº 12"_s << false;
        QTest::newRow("quebras e brancos") << u"  primeira linha\r\nsegunda    linha\rterceira\nfim  "_s << true;
        QTest::newRow("controle e símbolos") << u"valor\t€ 10 — ok\u0007"_s << true;
    }

    void cartaSegueAsRegrasDaNFe()
    {
        QFETCH(QString, texto);
        QFETCH(bool, retirarAcentos);
        TConfiguracaoXML cfg;
        cfg.RetirarAcentos = retirarAcentos;
        TNFe n = NFeFixture();
        TNFeXML::doCalculaChave(n);
        n.infAdic.infCpl = texto;
        const QByteArray nfe = TNFeXML::Gerar(n, cfg);
        const qsizetype i = nfe.indexOf("<infCpl>");
        QVERIFY(i >= 0);
        // 8 is the length of "<infCpl>". The slice is the raw, still-escaped content between the
        // tags.
        const QByteArray daNFe = nfe.mid(i + 8, nfe.indexOf("</infCpl>", i) - i - 8);

        TDadosEventoNFe e = evento(TEventoNFeXML::teCCe);
        e.xCorrecao = texto;
        const QByteArray ev = TEventoNFeXML::Gerar(e, cfg);
        const qsizetype j = ev.indexOf("<xCorrecao>");
        QVERIFY(j >= 0);
        // 11 is the length of "<xCorrecao>"; the two raw slices must match byte for byte.
        QCOMPARE(ev.mid(j + 11, ev.indexOf("</xCorrecao>", j) - j - 11), daNFe);
        // In the raw bytes, < and " appear only as escapes.
        QVERIFY(!daNFe.contains('<'));
        QVERIFY(!daNFe.contains('"'));
    }

    void inutilizacaoAssinadaValidaNoSchema_data()
    {
        QTest::addColumn<QString>("justificativa");
        QTest::addColumn<QString>("esperada");
        QTest::newRow("simples") << u"Numeracao pulada por falha no sistema"_s
                                 << u"Numeracao pulada por falha no sistema"_s;
        // After trimming, the newline becomes "|", the default configuration removes the accent in
        // números, and the escaped characters read back as themselves.
        QTest::newRow("escapes e acentos")
            << u" Falha & \"erro\" <sistema>\nnúmeros pulados "_s << u"Falha & \"erro\" <sistema>|numeros pulados"_s;
    }

    void inutilizacaoAssinadaValidaNoSchema()
    {
        QFETCH(QString, justificativa);
        QFETCH(QString, esperada);
        TDadosInutilizacaoNFe d = inutilizacao();
        d.xJust = justificativa;
        const QByteArray assinado = assina(TInutilizacaoNFeXML::Gerar(d, TConfiguracaoXML()), u"infInut"_s);
        QCOMPARE(QuillonTeste::doValidarSchema(assinado, u"inutNFe_v4.00.xsd"_s), QString());
        verificaAssinatura(assinado, u"infInut"_s);
        QCOMPARE(valor(assinado, u"xJust"_s), esperada);
        // The punctuated CNPJ from inutilizacao is stored as digits only.
        QCOMPARE(valor(assinado, u"CNPJ"_s), u"11222333000181"_s);
    }

    void inutilizacaoVerificacoes_data()
    {
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<QString>("justificativa");
        QTest::addColumn<QString>("erro"); // empty: accepted
        QTest::addColumn<QString>("id");
        const QString just = u"Numeracao pulada por falha"_s;
        QTest::newRow("numérico") << u"11222333000181"_s << just << QString()
                                  << u"ID35241122233300018155001000000010000000012"_s;
        QTest::newRow("numérico com pontuação")
            << u"11.222.333/0001-81"_s << just << QString() << u"ID35241122233300018155001000000010000000012"_s;
        // Letters in an alphanumeric CNPJ are uppercased and its punctuation dropped, both in the
        // Id and in the CNPJ tag.
        QTest::newRow("alfanumérico") << u"12.ABC.345/01DE-35"_s << just << QString()
                                      << u"ID352412ABC34501DE3555001000000010000000012"_s;
        QTest::newRow("alfanumérico em minúsculas")
            << u"12abc34501de35"_s << just << QString() << u"ID352412ABC34501DE3555001000000010000000012"_s;
        // A wrong check digit, all zeros, or 13 characters each give the same message naming the
        // CNPJ as it was given.
        QTest::newRow("dígito errado") << u"11222333000182"_s << just << u"CNPJ: 11222333000182, inválido."_s
                                       << QString();
        QTest::newRow("alfanumérico com dígito errado")
            << u"12ABC34501DE36"_s << just << u"CNPJ: 12ABC34501DE36, inválido."_s << QString();
        QTest::newRow("repetido") << u"00000000000000"_s << just << u"CNPJ: 00000000000000, inválido."_s << QString();
        QTest::newRow("curto") << u"1122233300018"_s << just << u"CNPJ: 1122233300018, inválido."_s << QString();
        QTest::newRow("justificativa em branco")
            << u"11222333000181"_s << u"               "_s
            << u"Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"_s << QString();
        // Trimmed, "Numero pulado" has 13 characters and is refused. " Numero pulado 1 " trims to
        // 15 and passes, so the minimum of 15 is counted after trimming.
        QTest::newRow("justificativa curta")
            << u"11222333000181"_s << u"  Numero pulado  "_s
            << u"A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo 15 "
               u"caracteres"_s
            << QString();
        QTest::newRow("justificativa de 15") << u"11222333000181"_s << u" Numero pulado 1 "_s << QString()
                                             << u"ID35241122233300018155001000000010000000012"_s;
    }

    void inutilizacaoVerificacoes()
    {
        QFETCH(QString, cnpj);
        QFETCH(QString, justificativa);
        QFETCH(QString, erro);
        QFETCH(QString, id);
        TDadosInutilizacaoNFe d = inutilizacao();
        d.CNPJ = cnpj;
        d.xJust = justificativa;
        QString obtido;
        QByteArray xml;
        // Gerar throws EQuillon on rejected data. When it returns normally, obtido stays empty and
        // matches the empty erro of the accepted rows.
        try {
            xml = TInutilizacaoNFeXML::Gerar(d, TConfiguracaoXML());
        } catch (const EQuillon &e) {
            obtido = e.mensagem();
        }
        QCOMPARE(obtido, erro);
        if (erro.isEmpty()) {
            QCOMPARE(TInutilizacaoNFeXML::Id(d), id);
            QVERIFY(xml.contains("<infInut Id=\"" + id.toLatin1() + "\">"));
            // mid(6, 14) skips "ID", the UF and the year to take the 14 CNPJ characters out of the
            // Id.
            QVERIFY(xml.contains("<CNPJ>" + id.mid(6, 14).toLatin1() + "</CNPJ>"));
        }
    }
};

QTEST_GUILESS_MAIN(TstEventos)
#include "tst_eventos.moc"
