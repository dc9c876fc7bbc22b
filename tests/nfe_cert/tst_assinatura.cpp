/*
 * Qt tests for XML signing and verification of NFe, inutilização and evento documents through
 * TAssinaturaXml. Each signed result is checked three ways: against an XSD schema, by the
 * library's own verifier, and by the external xmlsec1 tool. initTestCase builds a temporary
 * certificate authority and loads one A1 certificate into `cert`, which almost every test shares,
 * so it must run before them. The cases cover the signature layout, equal signatures for
 * differently spelled input, tampering, Id wrapping, CNPJ root matching, malformed input, chain
 * checks and signing from several threads.
 */
#include "Assinatura.Xml.h"
#include "Quillon.Erro.h"
#include "Teste.Certificados.h"
#include "Teste.Documentos.h"
#include "Teste.Xml.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace QuillonTeste;
using namespace Qt::Literals::StringLiterals;

namespace {
// What the schema validates: an event only exists inside its batch.
QByteArray paraValidar(const QByteArray &assinado, const QString &tag)
{
    // Only events need a wrapper; NFe and inutilização documents are validated as they come.
    if (tag != u"infEvento"_s)
        return assinado;
    QByteArray corpo = assinado;
    // The declaration must go, because it is only legal at the very start of a document and would
    // make the wrapped event malformed.
    corpo.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "");
    return "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>" + corpo
        + "</envEvento>";
}

// Runs `f` and returns the EQuillon message if it throws, or an empty string if it returns
// normally. Any other exception type passes through and fails the calling test.
QString erroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EQuillon &e) {
        return e.mensagem();
    }
    return {};
}
} // namespace

// Test fixture whose members are filled once by initTestCase and then read by every test slot.
class TstAssinatura : public QObject
{
    Q_OBJECT

    QTemporaryDir pasta;
    // Test CA whose files live in `pasta`; its PEM path is the trust anchor handed to xmlsec1 and
    // doVerificarCadeia.
    std::unique_ptr<TAutoridadeTeste> ac;
    // The A1 certificate issued by `ac`; it is shared, and the threaded test uses it from four
    // threads at once.
    std::shared_ptr<TCertificado> cert;

    // Signs a sample NFe with `itens` items using the shared certificate and the default digest.
    QByteArray nfeAssinada(int itens = 1)
    {
        TDadosNFeTeste d;
        d.itens = itens;
        return TAssinaturaXml::doAssinar(doNFeExemplo(d), u"infNFe"_s, *cert);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(pasta.isValid());
        // Without xmlsec1 no test could check signatures against an independent implementation, so
        // the whole suite stops here.
        QVERIFY2(!ProgramaXmlsec().isEmpty(), "xmlsec1 is needed as the independent judge of signatures");
        ac = std::make_unique<TAutoridadeTeste>(pasta.path());
        const TCertificadoTeste a1 = ac->doEmitirA1();
        // Loads the PFX back through the production loader, so the tests use the same path real
        // certificates take.
        cert = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
    }

    void signsEveryDocumentOfTheFamily_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("pai");
        QTest::addColumn<QString>("schema");
        TDadosNFeTeste vinte;
        vinte.itens = 20;
        TDadosNFeTeste semDeclaracao;
        semDeclaracao.comDeclaracao = false;
        // Each row gives the signed element's tag, the parent that must end with the Signature,
        // and the schema for validation.
        QTest::newRow("NFe") << doNFeExemplo() << u"infNFe"_s << u"NFe"_s << u"nfe_v4.00.xsd"_s;
        QTest::newRow("NFe 20 itens") << doNFeExemplo(vinte) << u"infNFe"_s << u"NFe"_s << u"nfe_v4.00.xsd"_s;
        // Text and attribute values that canonical XML writes differently from how they were read.
        QByteArray especiais = doNFeExemplo();
        especiais.replace("CLIENTE TESTE SA", "CLIENTE &amp; FILHOS &lt;SA&gt; &quot;X&quot; 'Y'");
        // Single quotes and padding before `>` show that the output is rewritten, not copied, and
        // still keeps a valid digest.
        especiais.replace("versao=\"4.00\">", "versao='4.00'   >");
        QTest::newRow("NFe com caracteres especiais") << especiais << u"infNFe"_s << u"NFe"_s << u"nfe_v4.00.xsd"_s;
        QTest::newRow("NFe sem declaracao")
            << doNFeExemplo(semDeclaracao) << u"infNFe"_s << u"NFe"_s << u"nfe_v4.00.xsd"_s;
        // For inutilização the signed element is infInut and its parent is inutNFe.
        QTest::newRow("inutilizacao") << doInutilizacaoExemplo() << u"infInut"_s << u"inutNFe"_s
                                      << u"inutNFe_v4.00.xsd"_s;
        QTest::newRow("evento") << doEventoExemplo() << u"infEvento"_s << u"evento"_s << u"envEvento_v1.00.xsd"_s;
    }
    void signsEveryDocumentOfTheFamily()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, tag);
        QFETCH(QString, pai);
        QFETCH(QString, schema);
        // Signs with the default digest; otherDigestsWhenAsked covers the other digests.
        const QByteArray assinado = TAssinaturaXml::doAssinar(xml, tag, *cert);

        QVERIFY(!assinado.contains('\n'));
        QVERIFY(!assinado.contains('\r'));
        // The output has the double-quoted UTF-8 declaration exactly when the input had any
        // declaration; the "sem declaracao" row checks that none is added.
        QCOMPARE(assinado.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), xml.startsWith("<?xml"));
        // Signature is the last child of the signed element's parent.
        QVERIFY(assinado.endsWith("</Signature></" + pai.toUtf8() + ">"));
        // Validating against the XSD proves the Signature sits where the schema allows it, not
        // just that it verifies.
        const QString erros = doValidarSchema(paraValidar(assinado, tag), schema);
        QVERIFY2(erros.isEmpty(), qPrintable(erros));

        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(assinado);
        QVERIFY2(r.IsValida(), qPrintable(r.Erro));
        // The verifier must report the element that was actually signed; the row's tag is expected
        // back.
        QCOMPARE(r.Elemento, tag);
        QCOMPARE(r.Certificado.CNPJ, cert->CNPJ());

        QString saida;
        // xmlsec1 is told which element holds the Id and which CA to trust; its output is shown if
        // it refuses.
        QVERIFY2(doXmlsecVerifica(assinado, tag, ac->CaminhoCaPem(), &saida), qPrintable(saida));
    }

    void signatureHasTheLayoutTheServicesExpect()
    {
        // Builds the full expected start of the Signature up to DigestValue: inclusive C14N 1.0,
        // RSA-SHA1, a reference to "#NFe" plus the key, and the enveloped-signature and C14N
        // transforms.
        const QByteArray assinado = nfeAssinada();
        const QString xml = QString::fromUtf8(assinado);
        const QString chave = doChaveExemplo();
        const QString esperado
            = u"<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
              "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
              "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
              "<Reference URI=\"#NFe"_s
            + chave
            + u"\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
              "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
              "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>"_s;
        // On failure, the message shows everything from `<Signature` on, so the difference can be
        // read directly.
        QVERIFY2(xml.contains(esperado), qPrintable(xml.mid(xml.indexOf(u"<Signature"_s))));

        const TDadosAssinatura lida = TAssinaturaXml::doLerAssinatura(assinado);
        QCOMPARE(lida.URI, u"#NFe"_s + chave);
        // A SHA-1 digest is 20 bytes once decoded from base64.
        QCOMPARE(QByteArray::fromBase64(lida.DigestValue.toLatin1()).size(), 20);
        // A 256-byte PKCS#1 signature value means the test key has a 2048-bit modulus.
        QCOMPARE(QByteArray::fromBase64(lida.SignatureValue.toLatin1()).size(), 256);
        QCOMPARE(lida.X509Certificate, cert->CertificadoBase64());
        // KeyInfo holds only the certificate, and Signature closes straight after it.
        QVERIFY(xml.contains(u"<X509Data><X509Certificate>"_s + lida.X509Certificate
            + u"</X509Certificate></X509Data></KeyInfo></Signature>"_s));
    }

    void signingAgainReplacesTheSignature()
    {
        const QByteArray primeira = nfeAssinada();
        // Signs a document that is already signed; the old Signature must be dropped, not kept
        // beside the new one.
        const QByteArray segunda = TAssinaturaXml::doAssinar(primeira, u"infNFe"_s, *cert);
        QCOMPARE(segunda.count("<Signature "), 1);
        QVERIFY(TAssinaturaXml::doVerificar(segunda).IsValida());
        // SHA-1 with PKCS#1 v1.5 is deterministic: the same document gets the same signature.
        QCOMPARE(segunda, primeira);
    }

    void lineBreaksInTheInputDoNotBreakTheSignature()
    {
        QByteArray xml = doNFeExemplo();
        // Puts CR LF and indentation between every pair of tags.
        xml.replace("><", ">\r\n  <");
        // Adds line breaks inside text, both as a character reference and as a raw newline.
        xml.replace("DOCUMENTO DE TESTE", "LINHA 1&#10;LINHA 2\nLINHA 3");
        const QByteArray assinado = TAssinaturaXml::doAssinar(xml, u"infNFe"_s, *cert);
        // All three kinds of line break are gone from the output, including the decoded `&#10;`.
        QVERIFY(!assinado.contains('\n') && !assinado.contains('\r') && !assinado.contains("&#10;"));
        // The text lines are joined with nothing between them, and xmlsec1 still accepts the
        // result, so the removal happens before the digest is taken.
        QVERIFY(assinado.contains("LINHA 1LINHA 2LINHA 3"));
        QVERIFY(TAssinaturaXml::doVerificar(assinado).IsValida());
        QString saida;
        QVERIFY2(doXmlsecVerifica(assinado, u"infNFe"_s, ac->CaminhoCaPem(), &saida), qPrintable(saida));
    }

    void anyDeclaredEncodingComesOutAsUtf8()
    {
        QByteArray xml = doNFeExemplo();
        // The declaration now claims ISO-8859-1, and the replacement text below is written as
        // Latin-1 bytes to match it.
        xml.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
        xml.replace("DOCUMENTO DE TESTE", QString(u"INFORMAÇÃO"_s).toLatin1());
        const QByteArray assinado = TAssinaturaXml::doAssinar(xml, u"infNFe"_s, *cert);
        // Whatever encoding was declared, the output is re-declared and re-encoded as UTF-8.
        QVERIFY(assinado.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        QVERIFY(assinado.contains(u"INFORMAÇÃO"_s.toUtf8()));
        QVERIFY(TAssinaturaXml::doVerificar(assinado).IsValida());
        QString saida;
        QVERIFY2(doXmlsecVerifica(assinado, u"infNFe"_s, ac->CaminhoCaPem(), &saida), qPrintable(saida));
    }

    // The writer's own text is signed without a tree; any other spelling of the same document goes
    // through the tree (or xmlsec) and must come out with the very same digest and signature.
    void everySpellingOfADocumentSignsAlike_data()
    {
        // `escrito` is the plain form and `variante` the same document spelled another way; the
        // two must sign to identical values.
        QTest::addColumn<QByteArray>("escrito");
        QTest::addColumn<QByteArray>("variante");
        const QByteArray base = doNFeExemplo();
        const QByteArray id = "NFe" + doChaveExemplo().toLatin1();
        // Returns a copy of `base` with one substitution.
        auto troca = [&](const QByteArray &de, const QByteArray &para) {
            QByteArray r = base;
            r.replace(de, para);
            return r;
        };
        const QByteArray tagApice = "<infNFe Id=\"" + id + "\" versao=\"4.00\">";
        // Guards the rows below: if the sample's infNFe start tag changes, the replacements would
        // silently do nothing.
        QVERIFY(base.contains(tagApice));
        const QByteArray texto = "CLIENTE &amp; FILHOS &lt;SA&gt; \"X\" 'Y' A\xC3\x87\xC3\x83O\tT \xF0\x9F\x93\x84";
        const QByteArray comTexto = troca("CLIENTE TESTE SA", texto);
        // Like `troca`, but starts from `comTexto`, so the row varies how one piece of the special
        // text is written.
        auto variante = [&](const QByteArray &de, const QByteArray &para) {
            QByteArray r = comTexto;
            r.replace(de, para);
            return r;
        };
        QTest::newRow("maior que literal") << comTexto << variante("&gt;", ">");
        QTest::newRow("aspas escapadas no texto") << comTexto << variante("\"X\"", "&quot;X&quot;");
        QTest::newRow("apostrofo escapado") << comTexto << variante("'Y'", "&apos;Y&apos;");
        QTest::newRow("referencia numerica") << base << troca("CLIENTE TESTE SA", "CLIENTE TESTE S&#65;");
        QTest::newRow("aspas simples") << base << troca(tagApice, "<infNFe Id='" + id + "' versao='4.00'>");
        QTest::newRow("atributos fora de ordem")
            << base << troca(tagApice, "<infNFe versao=\"4.00\" Id=\"" + id + "\">");
        QTest::newRow("espacos na tag") << base << troca(tagApice, "<infNFe  Id=\"" + id + "\"\tversao=\"4.00\" >");
        // `<obsCont></obsCont>` and `<obsCont/>` canonicalize to the same element.
        QTest::newRow("elemento vazio") << troca("</infAdic>", "<obsCont></obsCont></infAdic>")
                                        << troca("</infAdic>", "<obsCont/></infAdic>");
        // Canonicalization without comments drops the comment, so the digest does not change.
        QTest::newRow("comentario") << base << troca("</infAdic>", "<!-- nota --></infAdic>");
        // Repeating the namespace already in scope adds nothing to the canonical form.
        QTest::newRow("namespace repetido")
            << base << troca("<emit>", "<emit xmlns=\"http://www.portalfiscal.inf.br/nfe\">");
        QByteArray evento = doEventoExemplo();
        QTest::newRow("evento, raiz com aspas simples")
            << evento << QByteArray(evento).replace("versao=\"1.00\"><infEvento", "versao='1.00'><infEvento");
        QByteArray inutilizacao = doInutilizacaoExemplo();
        QTest::newRow("inutilizacao, raiz com aspas simples")
            << inutilizacao << QByteArray(inutilizacao).replace("versao=\"4.00\"><infInut", "versao='4.00'><infInut");
        QTest::newRow("declaracao com aspas simples")
            << base << troca("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version='1.0' encoding='UTF-8'?>");
    }
    void everySpellingOfADocumentSignsAlike()
    {
        QFETCH(QByteArray, escrito);
        QFETCH(QByteArray, variante);
        // A row whose replacement matched nothing would compare a document with itself and prove
        // nothing.
        QVERIFY(escrito != variante);
        // Picks the signed tag from the content, checking event and inutilização markers before
        // falling back to infNFe.
        const QString tag = escrito.contains("<infEvento") ? u"infEvento"_s
            : escrito.contains("<infInut")                 ? u"infInut"_s
                                                           : u"infNFe"_s;
        const QByteArray assinado = TAssinaturaXml::doAssinar(escrito, tag, *cert);
        const QByteArray outro = TAssinaturaXml::doAssinar(variante, tag, *cert);
        const TDadosAssinatura a = TAssinaturaXml::doLerAssinatura(assinado);
        const TDadosAssinatura b = TAssinaturaXml::doLerAssinatura(outro);
        // The same digest shows both spellings canonicalize to the same bytes.
        QCOMPARE(a.DigestValue, b.DigestValue);
        // Equal SignatureValues follow from the deterministic signing checked in
        // signingAgainReplacesTheSignature.
        QCOMPARE(a.SignatureValue, b.SignatureValue);
        QVERIFY(TAssinaturaXml::doVerificar(assinado).IsValida());
        QString saida;
        QVERIFY2(doXmlsecVerifica(assinado, tag, ac->CaminhoCaPem(), &saida), qPrintable(saida));
        // Nothing of the signed text is touched but for the signature put in before the root's end.
        QByteArray semAssinatura = assinado;
        // Cuts from `<Signature ` through the end of `</Signature>`; the 12 added is the length of
        // that closing tag.
        semAssinatura.remove(
            assinado.indexOf("<Signature "), assinado.indexOf("</Signature>") + 12 - assinado.indexOf("<Signature "));
        // After the cut the plain form comes back byte for byte, so the signer only inserts the
        // Signature and changes nothing else.
        QCOMPARE(semAssinatura, escrito);
    }

    void otherDigestsWhenAsked_data()
    {
        QTest::addColumn<int>("digest");
        QTest::addColumn<QString>("metodo");
        // Digests are passed as int because the data column is typed int; they are cast back with
        // TDigestAssinatura(digest).
        QTest::newRow("sha256") << int(TDigestAssinatura::Sha256) << u"rsa-sha256"_s;
        QTest::newRow("sha512") << int(TDigestAssinatura::Sha512) << u"rsa-sha512"_s;
    }
    void otherDigestsWhenAsked()
    {
        QFETCH(int, digest);
        QFETCH(QString, metodo);
        const QByteArray assinado
            = TAssinaturaXml::doAssinar(doNFeExemplo(), u"infNFe"_s, *cert, TDigestAssinatura(digest));
        // The SignatureMethod URI must name the requested algorithm, for example "rsa-sha256".
        QVERIFY(assinado.contains(metodo.toUtf8()));
        QVERIFY(!assinado.contains('\n'));
        QVERIFY(TAssinaturaXml::doVerificar(assinado).IsValida());
        QString saida;
        QVERIFY2(doXmlsecVerifica(assinado, u"infNFe"_s, ac->CaminhoCaPem(), &saida), qPrintable(saida));
    }

    void tamperingIsCaught_data()
    {
        QTest::addColumn<QString>("de");
        QTest::addColumn<QString>("para");
        QTest::addColumn<bool>("digestOk");
        QTest::addColumn<bool>("assinaturaOk");
        // Changing signed content breaks the digest, but SignedInfo is untouched, so the RSA check
        // still passes.
        QTest::newRow("conteudo alterado") << u"CLIENTE TESTE SA"_s << u"CLIENTE TESTE SB"_s << false << true;
        QTest::newRow("valor alterado") << u"<vNF>"_s << u"<vNF>1"_s << false << true;
        // Adding "AAAA" to the base64 SignatureValue breaks only the RSA check; the referenced
        // content and its digest stay intact.
        QTest::newRow("assinatura alterada") << u"<SignatureValue>"_s << u"<SignatureValue>AAAA"_s << true << false;
        // Rewriting `<SignatureMethod .../>` as an open and close pair gives the same canonical
        // SignedInfo, so both checks must still pass.
        QTest::newRow("signedinfo alterado")
            << u"#rsa-sha1\"/>"_s << u"#rsa-sha1\"></SignatureMethod>"_s << true << true;
        // No element has the Id "nfe…" in lower case, so the reference resolves to nothing and
        // both checks fail.
        QTest::newRow("referencia trocada") << u"Reference URI=\"#NFe"_s << u"Reference URI=\"#nfe"_s << false << false;
    }
    void tamperingIsCaught()
    {
        QFETCH(QString, de);
        QFETCH(QString, para);
        QFETCH(bool, digestOk);
        QFETCH(bool, assinaturaOk);
        QByteArray xml = nfeAssinada();
        // Guards each row: if the text to replace were absent, the document would stay valid and
        // the expected flags would be meaningless.
        QVERIFY(xml.contains(de.toUtf8()));
        xml.replace(de.toUtf8(), para.toUtf8());
        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(xml);
        QCOMPARE(r.DigestOk, digestOk);
        QCOMPARE(r.AssinaturaOk, assinaturaOk);
        // An error message is expected exactly when one of the two checks fails.
        QCOMPARE(r.Erro.isEmpty(), digestOk && assinaturaOk);
        // xmlsec1 must agree with the verifier: it accepts only when both digest and signature
        // hold.
        QCOMPARE(doXmlsecVerifica(xml, u"infNFe"_s, ac->CaminhoCaPem()), digestOk && assinaturaOk);
    }

    void duplicatedIdIsForgery()
    {
        // The signed infNFe kept aside, an altered copy with the same Id in front of it.
        QByteArray xml = nfeAssinada();
        const qsizetype inicio = xml.indexOf("<infNFe");
        // Adding 9, the length of `</infNFe>`, makes `fim` point just past the closing tag.
        const qsizetype fim = xml.indexOf("</infNFe>") + 9;
        QByteArray copia = xml.mid(inicio, fim - inicio);
        copia.replace("CLIENTE TESTE SA", "CLIENTE FALSO SA");
        // The altered copy goes in front, so a lookup that stops at the first element with that Id
        // would find the forged one.
        xml.insert(inicio, copia);
        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(xml);
        QVERIFY(!r.IsValida());
        // The error names the exact-count rule for infNFe, not a digest failure.
        QVERIFY2(r.Erro.contains(u"exatamente um elemento infNFe"_s), qPrintable(r.Erro));

        // The same Id on an element of another name is as bad.
        xml = nfeAssinada();
        // An obsCont carrying the NFe Id makes two elements with that Id even though only one
        // infNFe exists.
        xml.replace("</infAdic>", "</infAdic><obsCont Id=\"NFe" + doChaveExemplo().toLatin1() + "\"/>");
        const TResultadoVerificacao outro = TAssinaturaXml::doVerificar(xml);
        QVERIFY(!outro.IsValida());
        QVERIFY2(outro.Erro.contains(u"mais de um elemento"_s), qPrintable(outro.Erro));
    }

    void aSignatureOverAnotherElementProvesNothing()
    {
        QByteArray xml = doNFeExemplo();
        // Gives infAdic an Id so the signer can reference it.
        xml.replace("<infAdic>", "<infAdic Id=\"adic\">");
        // Signing a non-standard element succeeds, but the Signature is then not where an NFe
        // signature belongs.
        const QByteArray assinado = TAssinaturaXml::doAssinar(xml, u"infAdic"_s, *cert);
        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(assinado);
        QVERIFY(!r.IsValida());
        // Verification rejects it because of where the Signature sits, even though the digest and
        // signature themselves are sound.
        QVERIFY2(r.Erro.contains(u"fora do lugar"_s), qPrintable(r.Erro));
    }

    void verifiesTheDistributionDocument()
    {
        // Three items make the signed NFe different from the default sample.
        QByteArray nfe = nfeAssinada(3);
        // The declaration is dropped so the NFe can be embedded inside nfeProc.
        nfe.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "");
        // digVal is taken from the NFe's own DigestValue, so the protocol block matches the signed
        // content.
        const QByteArray proc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
                                "xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
            + nfe
            + "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009</verAplic>"
              "<chNFe>"
            + doChaveExemplo().toLatin1()
            + "</chNFe><dhRecbto>2026-12-01T10:00:05-03:00</dhRecbto><nProt>135260000000001</nProt>"
              "<digVal>"
            + TAssinaturaXml::doLerAssinatura(nfe).DigestValue.toLatin1()
            + "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
              "</protNFe></nfeProc>";
        // The procNFe schema accepts the assembled document, so the structure under test is a
        // valid distribution document.
        const QString erros = doValidarSchema(proc, u"procNFe_v4.00.xsd"_s);
        QVERIFY2(erros.isEmpty(), qPrintable(erros));
        // The Signature is not the last child of the root here, yet the verifier must still find
        // and check the NFe signature inside nfeProc.
        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(proc);
        QVERIFY2(r.IsValida(), qPrintable(r.Erro));
        // The verifier reports the Id of the signed element, which is "NFe" plus the key.
        QCOMPARE(r.Id, u"NFe"_s + doChaveExemplo());
    }

    void companyRootMustMatchTheCertificate_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<QString>("erro");
        // Expected message when the document's company root differs from the certificate's.
        const QString diferente = u"O CNPJ do Documento é diferente do CNPJ do Certificado Digital"_s;
        QTest::newRow("mesma empresa, outra filial") << u"infNFe"_s << u"11222333000262"_s << QString();
        QTest::newRow("outra empresa") << u"infNFe"_s << u"44555666000181"_s << diferente;
        // An invalid document CNPJ fails with its own message prefix; only the prefix is compared.
        QTest::newRow("cnpj invalido") << u"infNFe"_s << u"11222333000182"_s << u"Erro CNPJ Documento: "_s;
        QTest::newRow("inutilizacao de outra empresa") << u"infInut"_s << u"44555666000181"_s << diferente;
        QTest::newRow("evento de outra empresa") << u"infEvento"_s << u"44555666000181"_s << diferente;
        QTest::newRow("alfanumerico de outra empresa") << u"infNFe"_s << u"44XYZ666000146"_s << diferente;
        QTest::newRow("alfanumerico invalido") << u"infNFe"_s << u"12ABC34501DE36"_s << u"Erro CNPJ Documento: "_s;
        QTest::newRow("evento alfanumerico de outra empresa") << u"infEvento"_s << u"44XYZ666000146"_s << diferente;
    }
    void companyRootMustMatchTheCertificate()
    {
        QFETCH(QString, tag);
        QFETCH(QString, cnpj);
        QFETCH(QString, erro);
        QByteArray xml;
        // Puts the row's CNPJ into the sample of the chosen document type as its issuer.
        if (tag == u"infNFe"_s) {
            TDadosNFeTeste d;
            d.cnpjEmitente = cnpj;
            xml = doNFeExemplo(d);
        } else if (tag == u"infInut"_s) {
            xml = doInutilizacaoExemplo(cnpj);
        } else {
            xml = doEventoExemplo(cnpj);
        }
        const QString obtido = erroDe([&] { TAssinaturaXml::doAssinar(xml, tag, *cert); });
        // An empty expected message means signing must not throw at all.
        if (erro.isEmpty())
            QVERIFY2(obtido.isEmpty(), qPrintable(obtido));
        else
            QVERIFY2(obtido.startsWith(erro), qPrintable(obtido));
    }

    // A company with an alphanumeric CNPJ: its root is letters and digits, compared as they are.
    void alphanumericCompanyRootMustMatch_data()
    {
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<bool>("aceito");
        // Both accepted rows share the first eight characters "12ABC345" with the certificate's
        // CNPJ.
        QTest::newRow("outra filial da mesma empresa") << u"12ABC34501DE35"_s << true;
        QTest::newRow("mesmo estabelecimento") << u"12ABC345000269"_s << true;
        QTest::newRow("outra empresa alfanumerica") << u"44XYZ666000146"_s << false;
        QTest::newRow("outra empresa numerica") << u"11222333000181"_s << false;
    }
    void alphanumericCompanyRootMustMatch()
    {
        QFETCH(QString, cnpj);
        QFETCH(bool, aceito);
        // Static, so the alphanumeric certificate is issued once and reused by all four data rows.
        static std::shared_ptr<TCertificado> alfanumerico;
        if (!alfanumerico) {
            TDadosCertificadoTeste dados;
            dados.cnpj = u"12ABC345000269"_s;
            const TCertificadoTeste a1 = ac->doEmitirA1(dados);
            alfanumerico = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        }
        // Confirms that loading the certificate reads the alphanumeric CNPJ exactly as it was
        // issued.
        QCOMPARE(alfanumerico->CNPJ(), u"12ABC345000269"_s);
        TDadosNFeTeste d;
        d.cnpjEmitente = cnpj;
        const QString obtido = erroDe([&] { TAssinaturaXml::doAssinar(doNFeExemplo(d), u"infNFe"_s, *alfanumerico); });
        if (aceito)
            QVERIFY2(obtido.isEmpty(), qPrintable(obtido));
        else
            QCOMPARE(obtido, u"O CNPJ do Documento é diferente do CNPJ do Certificado Digital"_s);
    }

    void personCertificateSkipsTheRootCheck()
    {
        TDadosCertificadoTeste dados;
        // Without a CNPJ and with a person-style common name, the certificate carries no company
        // root to compare.
        dados.cnpj.clear();
        dados.nomeComum = u"FULANO DE TAL:12345678909"_s;
        const TCertificadoTeste a1 = ac->doEmitirA1(dados);
        const auto pessoa = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        // CNPJ() comes back empty, which is the case in which signing skips the root check.
        QVERIFY(pessoa->CNPJ().isEmpty());
        const QByteArray assinado = TAssinaturaXml::doAssinar(doNFeExemplo(), u"infNFe"_s, *pessoa);
        // Signing lets it through; checking the signed document tells who signed it.
        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(assinado);
        // The signature is sound, yet SignatarioOk is false, and that alone makes IsValida false.
        QVERIFY(r.DigestOk && r.AssinaturaOk);
        QVERIFY(!r.SignatarioOk);
        QVERIFY(!r.IsValida());
    }

    void unusableInputIsRefused_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("erro");
        // Empty input must fail in the parser call itself; the message names xmlParseDoc.
        QTest::newRow("vazio") << QByteArray() << u"Erro: Falha ao interpretar o XML \"xmlParseDoc\""_s;
        QTest::newRow("nao e xml") << QByteArray("isto não é XML") << u"Erro: Falha ao interpretar o XML"_s;
        QTest::newRow("truncado") << doNFeExemplo().left(500) << u"Erro: Falha ao interpretar o XML"_s;
        // Well-formed XML lacking the requested element gets a message naming the element.
        QTest::newRow("sem infNFe") << QByteArray("<NFe><outro Id=\"x\"/></NFe>") << u"infNFe não encontrado"_s;
        QTest::newRow("sem Id") << QByteArray("<NFe><infNFe versao=\"4.00\"/></NFe>") << u"atributo Id"_s;
        // Malformed in ways a quick look at the text could miss.
        QTest::newRow("tags trocadas") << QByteArray("<NFe><infNFe Id=\"NFe1\"><a></b></infNFe></NFe>")
                                       << u"Erro: Falha ao interpretar o XML"_s;
        // Broken UTF-8 must be refused by the parser rather than signed with mangled text.
        QTest::newRow("utf-8 invalido") << QByteArray("<NFe><infNFe Id=\"NFe1\"><a>\xC3\x28</a></infNFe></NFe>")
                                        << u"Erro: Falha ao interpretar o XML"_s;
        QTest::newRow("utf-8 longo demais") << QByteArray("<NFe><infNFe Id=\"NFe1\"><a>\xC0\xBC</a></infNFe></NFe>")
                                            << u"Erro: Falha ao interpretar o XML"_s;
        QTest::newRow("entidade desconhecida") << QByteArray("<NFe><infNFe Id=\"NFe1\"><a>&x;</a></infNFe></NFe>")
                                               << u"Erro: Falha ao interpretar o XML"_s;
        QTest::newRow("atributo repetido") << QByteArray("<NFe><infNFe Id=\"NFe1\" Id=\"NFe1\"></infNFe></NFe>")
                                           << u"Erro: Falha ao interpretar o XML"_s;
        QTest::newRow("conteudo depois da raiz") << QByteArray("<NFe><infNFe Id=\"NFe1\"></infNFe></NFe><NFe></NFe>")
                                                 << u"Erro: Falha ao interpretar o XML"_s;
        QTest::newRow("caractere de controle") << QByteArray("<NFe><infNFe Id=\"NFe1\"><a>\x01</a></infNFe></NFe>")
                                               << u"Erro: Falha ao interpretar o XML"_s;
        // A document with a DOCTYPE is refused, and the message names DOCTYPE, so the external
        // entity is never resolved.
        QTest::newRow("entidade externa")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<NFe><infNFe Id=\"NFe1\"><x>&x;</x></infNFe></NFe>")
            << u"DOCTYPE"_s;
    }
    void unusableInputIsRefused()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, erro);
        // Signing must throw EQuillon with a message containing the row's text.
        const QString obtido = erroDe([&] { TAssinaturaXml::doAssinar(xml, u"infNFe"_s, *cert); });
        QVERIFY2(obtido.contains(erro), qPrintable(obtido));
        // Called outside erroDe, so verification must report the failure in its result: an
        // exception here would fail the test.
        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(xml);
        QVERIFY(!r.IsValida());
        QVERIFY(!r.Erro.isEmpty());
    }

    void deeplyNestedInputIsRefused()
    {
        QByteArray xml = "<NFe><infNFe Id=\"NFe1\">";
        // 5000 opening tags that are never closed; the input is both deeply nested and unfinished.
        for (int i = 0; i < 5000; ++i)
            xml += "<a>";
        const QString obtido = erroDe([&] { TAssinaturaXml::doAssinar(xml, u"infNFe"_s, *cert); });
        // Only a parse failure is required, whichever limit the parser hits first.
        QVERIFY2(obtido.startsWith(u"Erro: Falha ao interpretar o XML"_s), qPrintable(obtido));
    }

    void chainOfTheCarriedCertificate()
    {
        const QByteArray der = cert->CertificadoDER();
        // With the test CA as anchor, the chain is trusted and the message names that CA.
        TResultadoCadeia r = TAssinaturaXml::doVerificarCadeia(der, { ac->CaminhoCaPem() });
        QVERIFY2(r.Confiavel, qPrintable(r.Mensagem));
        QVERIFY(r.Mensagem.contains(u"AC QUILLON TESTE"_s));

        // With no anchors given, the test CA is not recognized.
        r = TAssinaturaXml::doVerificarCadeia(der);
        QVERIFY(!r.Confiavel);
        QCOMPARE(r.Mensagem, u"a autoridade certificadora não é reconhecida"_s);

        // At a check time three years ahead the certificate counts as expired, so its validity is
        // shorter than that.
        r = TAssinaturaXml::doVerificarCadeia(der, { ac->CaminhoCaPem() }, QDateTime::currentDateTimeUtc().addYears(3));
        QVERIFY(!r.Confiavel);
        QCOMPARE(r.Mensagem, u"certificado vencido"_s);

        // A missing anchor file gives a failure whose message names the file.
        r = TAssinaturaXml::doVerificarCadeia(der, { pasta.filePath(u"nao-existe.pem"_s) });
        QVERIFY(!r.Confiavel);
        QVERIFY(r.Mensagem.contains(u"nao-existe.pem"_s));
    }

    void signsFromSeveralThreadsWithOneCertificate()
    {
        const QByteArray xml = doNFeExemplo();
        // Reference signature from the main thread; since signing is deterministic, every thread
        // must produce these exact bytes.
        const QByteArray esperado = TAssinaturaXml::doAssinar(xml, u"infNFe"_s, *cert);
        std::atomic<int> iguais = 0;
        std::vector<std::thread> threads;
        // Four threads each sign 25 times with the same certificate object.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 25; ++i)
                    if (TAssinaturaXml::doAssinar(xml, u"infNFe"_s, *cert) == esperado)
                        ++iguais;
            });
        for (auto &t : threads)
            t.join();
        // 4 × 25 = 100: every signature made concurrently must match the reference.
        QCOMPARE(iguais.load(), 100);
    }
};

// Runs the suite without a GUI application object.
QTEST_GUILESS_MAIN(TstAssinatura)
#include "tst_assinatura.moc"
