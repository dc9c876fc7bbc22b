/*
 * Signs fixture documents with a certificate issued at test time and checks the result.
 * initTestCase must run first: it creates a temporary folder, a test certificate authority inside
 * it, and an A1 certificate loaded from its PFX into m_cert. Every test turns that certificate
 * into a signer through assinador(). The tests check schema validity and an external signature
 * check over several ICMS code sets. They also attach an authorisation protocol whose digVal
 * matches or differs from the signature, and check the errors raised with no signer or with an
 * emitter CNPJ the certificate does not match.
 */
#include "Assinatura.Xml.h"
#include "Certificado.Digital.h"
#include "NFe.Assinador.h"
#include "NFe.NotasFiscais.h"
#include "NFe.Schemas.h"
#include "NFe.Xml.h"
#include "Quillon.Erro.h"
#include "Teste.Certificados.h"
#include "Teste.Xml.h"

#include "Fixture.NFe.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Documents signed with a certificate made at test time: valid against the official schemas, verified
// by xmlsec1, and wrapped with their protocol into nfeProc.
class TstAssinado : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and holds the authority's files and the NFe files saved by
    // the schema test.
    QTemporaryDir m_dir;
    std::unique_ptr<QuillonTeste::TAutoridadeTeste> m_ac;
    std::shared_ptr<TCertificado> m_cert;

    // Built anew on each call from m_cert, so it is usable only after initTestCase has loaded the
    // certificate.
    TNotasFiscais::TAssinador assinador() const { return NFeAssinador(m_cert); }

    // protNFe as the authorisation service returns it.
    static QString protocolo(const QString &chave, const QString &digVal, int cStat = 100)
    {
        // The two strings fill %1 and %2 in one call; the chained arg(int) then fills the lowest
        // remaining marker, %3.
        return u"<protNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infProt>"
               "<tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>%1</chNFe>"
               "<dhRecbto>2024-01-15T10:31:02-03:00</dhRecbto><nProt>135240000000123</nProt>"
               "<digVal>%2</digVal><cStat>%3</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
               "</infProt></protNFe>"_s.arg(chave, digVal)
                   .arg(cStat);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ac = std::make_unique<QuillonTeste::TAutoridadeTeste>(m_dir.path());
        const QuillonTeste::TCertificadoTeste a1 = m_ac->doEmitirA1();
        m_cert = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        // A failure in initTestCase makes QTest skip every other test, so no test runs with a null
        // certificate.
        QVERIFY(m_cert);
    }

    void assinadoValidoNoSchema_data()
    {
        QTest::addColumn<bool>("simples");
        QTest::addColumn<QStringList>("codigos");
        QTest::addColumn<int>("itens");
        // Each row sets the items' ICMS codes by cycling its list; the twenty-item row runs
        // through four codes five times.
        QTest::newRow("normal") << false << QStringList { u"00"_s, u"10"_s, u"20"_s, u"60"_s, u"90"_s } << 5;
        QTest::newRow("simples") << true << QStringList { u"101"_s, u"102"_s, u"201"_s, u"500"_s, u"900"_s } << 5;
        QTest::newRow("vinte itens") << false << QStringList { u"00"_s, u"40"_s, u"51"_s, u"70"_s } << 20;
    }

    void assinadoValidoNoSchema()
    {
        QFETCH(bool, simples);
        QFETCH(QStringList, codigos);
        QFETCH(int, itens);
        TOpcoesFixture o;
        o.simples = simples;
        o.codigos = codigos;
        o.itens = itens;
        TNotasFiscais lista;
        // Saving is on so that signing writes the file checked below under PathNFe, named after
        // the key.
        lista.Configuracoes.SalvarArquivos = true;
        lista.Configuracoes.PathNFe = m_dir.filePath(u"NFe"_s);
        TNotaFiscal &n = lista.Add();
        n.NFe = NFeFixture(o);
        lista.Assinar(assinador());
        lista.Validar();

        QVERIFY(!n.XMLAssinado.contains(u'\n'));
        QVERIFY(!n.XMLAssinado.contains(u'\r'));
        // After signing, the original text is the signed text, and none of the fixture's CR LF and
        // LF breaks are left in it.
        QCOMPARE(n.XMLOriginal, n.XMLAssinado);
        QCOMPARE(n.NFe.Signature.URI, u"#NFe"_s + n.NumID());
        QVERIFY(!n.NFe.Signature.DigestValue.isEmpty());
        QVERIFY(!n.NFe.Signature.SignatureValue.isEmpty());
        QCOMPARE(n.NFe.Signature.X509Certificate, m_cert->CertificadoBase64());
        QCOMPARE(n.NomeArq, m_dir.filePath(u"NFe/"_s + n.NumID() + u"-nfe.xml"_s));
        QVERIFY(QFile::exists(n.NomeArq));

        const QByteArray bytes = n.XMLAssinado.toUtf8();
        QCOMPARE(QuillonTeste::doValidarSchema(bytes, u"nfe_v4.00.xsd"_s), QString());
        // The external check runs only when the xmlsec program is found; otherwise the case rests
        // on the schema check alone.
        if (!QuillonTeste::ProgramaXmlsec().isEmpty()) {
            QString saida;
            QVERIFY2(
                QuillonTeste::doXmlsecVerifica(bytes, u"infNFe"_s, m_ac->CaminhoCaPem(), &saida), qPrintable(saida));
        }
    }

    void nfeProcComDigestConferido()
    {
        TNotasFiscais lista;
        TNotaFiscal &n = lista.Add();
        n.NFe = NFeFixture();
        lista.Assinar(assinador());
        const QString assinado = n.XMLAssinado;
        const QString prot = protocolo(n.NumID(), n.NFe.Signature.DigestValue);

        // The protocol is passed with its own XML declaration. The result has a single declaration
        // at its start, so the protocol goes in without its own.
        const QString proc = n.doAnexarProtocolo(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_s + prot);
        QCOMPARE(n.XMLOriginal, proc);
        QVERIFY(proc.startsWith(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
                                "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe "_s));
        // The signed NFe and the protocol go in exactly as they were.
        const QString nfe = assinado.mid(assinado.indexOf(u"<NFe"_s));
        QVERIFY(proc.contains(nfe + prot + u"</nfeProc>"_s));
        QCOMPARE(n.NFe.procNFe.nProt, u"135240000000123"_s);
        QCOMPARE(n.NFe.procNFe.cStat, 100);
        QCOMPARE(QuillonTeste::doValidarSchema(proc.toUtf8(), u"procNFe_v4.00.xsd"_s), QString());
        QVERIFY(TSchemasNFe::ValidarDocumento(proc.toUtf8(), QuillonTeste::PastaSchemas()).isEmpty());
        QVERIFY(TAssinaturaXml::doVerificar(proc.toUtf8()).IsValida());

        // Reloaded from storage: the signed text is kept and the document regenerates as nfeProc.
        TNotasFiscais recarregada;
        // Loading the distribution text back keeps it verbatim as XMLOriginal and fills procNFe
        // and the signature from it.
        QVERIFY(recarregada.LoadFromString(proc));
        TNotaFiscal &r = recarregada.Items(0);
        QCOMPARE(r.XMLOriginal, proc);
        QCOMPARE(r.NFe.procNFe.nProt, u"135240000000123"_s);
        QCOMPARE(r.NFe.Signature.DigestValue, n.NFe.Signature.DigestValue);
        QVERIFY(TAssinaturaXml::doVerificar(r.XMLAssinado.toUtf8()).IsValida());
        // With procNFe filled, generating the reloaded document gives an nfeProc root rather than
        // a bare NFe.
        const QString regenerado = QString::fromUtf8(TNFeXML::Gerar(r.NFe, TConfiguracaoXML()));
        QVERIFY(regenerado.startsWith(u"<nfeProc versao=\"4.00\""_s));
        QCOMPARE(QuillonTeste::doValidarSchema(regenerado.toUtf8(), u"procNFe_v4.00.xsd"_s), QString());
        // A protocol attached again to the reloaded document gives the same distribution text.
        QCOMPARE(r.doAnexarProtocolo(prot), proc);
    }

    void nfeProcComDigestDiferente()
    {
        TNotasFiscais lista;
        TNotaFiscal &n = lista.Add();
        n.NFe = NFeFixture();
        lista.Assinar(assinador());
        const QString antes = n.XMLOriginal;
        // A digVal that differs from the signature's DigestValue, so attaching must throw and
        // change nothing.
        const QString prot = protocolo(n.NumID(), u"AAAAAAAAAAAAAAAAAAAAAAAAAAA="_s);
        try {
            n.doAnexarProtocolo(prot);
            QFAIL("a protocol with another digest was attached");
        } catch (const EQuillon &e) {
            QCOMPARE(e.mensagem(), u"DigestValue do documento "_s + n.NumID() + u" não confere."_s);
        }
        // The failed attach leaves both the stored text and procNFe as they were before the call.
        QCOMPARE(n.XMLOriginal, antes);
        QVERIFY(n.NFe.procNFe.nProt.isEmpty());
        // With the check off the protocol is attached as received.
        QVERIFY(n.doAnexarProtocolo(prot, false).contains(u"<digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal>"_s));
    }

    void assinaturaSemAssinador()
    {
        TNotasFiscais lista;
        lista.Add().NFe = NFeFixture();
        // An empty signer is refused when Assinar runs; a null certificate is refused already when
        // the signer is built.
        QVERIFY_THROWS_EXCEPTION(EQuillon, lista.Assinar({}));
        QVERIFY_THROWS_EXCEPTION(EQuillon, NFeAssinador(nullptr));
    }

    void cnpjDeOutraEmpresa()
    {
        TNotasFiscais lista;
        TNotaFiscal &n = lista.Add();
        n.NFe = NFeFixture();
        // The fixture's own emitter CNPJ signs in the other tests, so changing only this field is
        // what makes signing fail.
        n.NFe.emit.CNPJCPF = u"11444777000161"_s;
        try {
            lista.Assinar(assinador());
            QFAIL("signed a document of another company");
        } catch (const EQuillon &e) {
            QCOMPARE(e.mensagem(), u"O CNPJ do Documento é diferente do CNPJ do Certificado Digital"_s);
        }
        // Nothing is left signed when the check throws.
        QVERIFY(n.XMLAssinado.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstAssinado)
#include "tst_assinado.moc"
