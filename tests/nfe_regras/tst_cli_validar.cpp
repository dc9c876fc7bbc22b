/*
 * Runs the command-line validator named by QUILLON_NFE_CLI as a child process and checks what it
 * prints and returns. initTestCase creates a test authority inside the temporary folder and loads
 * an A1 certificate from it. Each test then builds the sample note, serialises it, signs its
 * infNFe with that certificate, writes it to the same folder and calls the "validar" subcommand
 * with options and paths. The expected output is one stdout line per file, or one per broken rule,
 * each prefixed with the path. The exit code is 0 when everything passes, 1 when any file fails,
 * and 2 for usage errors, which go to stderr and leave stdout empty.
 */
#include "Assinatura.Xml.h"
#include "Certificado.Digital.h"
#include "NFe.NotasFiscais.h"
#include "NFe.Xml.h"
#include "Teste.Certificados.h"
#include "nota_exemplo.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {
// What one run produced; rc keeps -1 when the process times out or does not exit normally, so such
// a run matches none of the expected codes 0, 1 or 2.
struct TSaida
{
    int rc = -1;
    // Stdout split on newlines with empty pieces dropped, so a trailing newline adds no entry and
    // tests can compare the joined text exactly.
    QStringList linhas;
    QString err;
};
} // namespace

class TstCliValidar : public QObject
{
    Q_OBJECT

    QTemporaryDir m_pasta;
    // Authority rooted in m_pasta; it lives for the whole test case because m_certificado is
    // issued by it.
    std::unique_ptr<QuillonTeste::TAutoridadeTeste> m_ac;
    std::shared_ptr<TCertificado> m_certificado;

    // Every call gets --data-dir pointing at the temporary folder and the subcommand validar
    // before the test's own arguments, so options are read after the subcommand name.
    TSaida executa(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(QUILLON_NFE_CLI), QStringList { u"--data-dir"_s, m_pasta.path(), u"validar"_s } + args);
        TSaida s;
        // Waits at most 120000 ms, that is two minutes; on timeout the default TSaida is returned
        // and the test fails on its rc comparison.
        if (!p.waitForFinished(120000))
            return s;
        s.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        s.linhas = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        s.err = QString::fromUtf8(p.readAllStandardError());
        return s;
    }

    // Writes the bytes under m_pasta and returns the full path the validator will echo in its
    // lines; returns an empty string if the file cannot be opened. WriteOnly truncates, so reusing
    // a name replaces the earlier content.
    QString grava(const QString &nome, const QByteArray &conteudo)
    {
        const QString caminho = m_pasta.filePath(nome);
        QFile f(caminho);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(conteudo);
        return caminho;
    }

    // The document as the engine writes it, signed with a certificate of the issuer's CNPJ.
    QByteArray xml(const TNFe &n, bool assinar = true)
    {
        // GerarXML fills XMLOriginal, which is the text that is signed, so the signature covers
        // exactly what the validator reads.
        TNotaFiscal nota;
        nota.NFe = n;
        nota.GerarXML(TConfiguracaoXML());
        const QByteArray texto = nota.XMLOriginal.toUtf8();
        // Passing assinar = false yields the unsigned text that semAssinaturaFalhaNoSchema relies
        // on.
        return assinar ? TAssinaturaXml::doAssinar(texto, u"infNFe"_s, *m_certificado) : texto;
    }

    // The sample note dated at the moment of the call.
    static TNFe nota() { return nota_exemplo::Nota(2, QDateTime::currentDateTime()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_pasta.isValid());
        // The authority writes its material under the same folder the validator receives as
        // --data-dir.
        m_ac = std::make_unique<QuillonTeste::TAutoridadeTeste>(m_pasta.path());
        const QuillonTeste::TCertificadoTeste a1 = m_ac->doEmitirA1();
        m_certificado = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
        // A null certificate here would make every later signing dereference nothing, so the whole
        // case stops early.
        QVERIFY(m_certificado);
    }

    void documentoValidoPassa()
    {
        const QString arquivo = grava(u"boa.xml"_s, xml(nota()));
        const TSaida s = executa({ arquivo });
        // A valid document prints exactly one line, "<path>: OK", and nothing else.
        QCOMPARE(s.linhas.join(u'\n'), QStringList { arquivo + u": OK"_s }.join(u'\n'));
        QCOMPARE(s.rc, 0);
    }

    void regrasQuebradasUmaLinhaCada()
    {
        TNFe n = nota();
        // tpImp 5 breaks rule 710, and a freight total of 1 that no item carries breaks 535; each
        // broken rule gets its own line, 710 before 535.
        n.ide.tpImp = 5;
        n.total.ICMSTot.vFrete = 1;
        const QString arquivo = grava(u"regras.xml"_s, xml(n));
        const TSaida s = executa({ arquivo });
        QCOMPARE(s.linhas.join(u'\n'),
            QStringList({ arquivo + u": 710-Rejeição: NF-e com formato de DANFE inválido"_s,
                            arquivo + u": 535-Rejeição: Total do Frete difere do somatório dos itens"_s })
                .join(u'\n'));
        QCOMPARE(s.rc, 1);

        // The schema alone has nothing to say about the rules.
        const TSaida schema = executa({ u"--somente-schema"_s, arquivo });
        // With --somente-schema the same file passes, so the rule lines above come from the rule
        // check alone.
        QCOMPARE(schema.linhas.join(u'\n'), QStringList { arquivo + u": OK"_s }.join(u'\n'));
        QCOMPARE(schema.rc, 0);
    }

    // An authorised document as stored (nfeProc) is read the same way; its rules are those of the NFe inside.
    void documentoAutorizado()
    {
        TNFe n = nota();
        n.ide.tpImp = 5;
        const QByteArray assinado = xml(n);
        // The access key is the Id without its three-character "NFe" prefix.
        const QString chave = n.infNFe.ID.mid(3);
        // The digest of the signature is copied into digVal so the protocol matches the signed
        // note.
        const QString digest = TAssinaturaXml::doLerAssinatura(assinado).DigestValue;
        // A hand-built authorisation protocol with cStat 100 and the receipt time at offset -3
        // hours.
        const QByteArray prot
            = (u"<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
               u"<chNFe>"_s
                + chave + u"</chNFe><dhRecbto>"_s
                + QDateTime::currentDateTime().toOffsetFromUtc(-3 * 3600).toString(Qt::ISODate)
                + u"</dhRecbto><nProt>135260000000001</nProt><digVal>"_s + digest
                + u"</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
                  u"</infProt></protNFe>"_s)
                  .toUtf8();
        // MontarNfeProc wraps the signed note and the protocol into one nfeProc document.
        const QString arquivo = grava(u"proc.xml"_s, TNFeXML::MontarNfeProc(assinado, prot));
        const TSaida s = executa({ arquivo });
        // Only the rule broken inside the NFe is reported; the protocol wrapper adds no line of
        // its own.
        QCOMPARE(s.linhas.join(u'\n'), arquivo + u": 710-Rejeição: NF-e com formato de DANFE inválido"_s);
        QCOMPARE(s.rc, 1);
        QCOMPARE(executa({ u"--somente-schema"_s, arquivo }).rc, 0);
    }

    // The configuration the rules compare with comes from the document unless an option says otherwise.
    void opcoesDeConfiguracao_data()
    {
        // Each row gives the options to pass and the single rule line they must provoke on an
        // otherwise valid note.
        QTest::addColumn<QStringList>("opcoes");
        QTest::addColumn<QString>("linha");
        // Lower-case "rj" is accepted as a UF; it differs from the note's own UF, which yields
        // 226.
        QTest::newRow("uf") << QStringList { u"--uf"_s, u"rj"_s }
                            << u"226-Rejeição: Código da UF do Emitente diverge da UF autorizadora"_s;
        QTest::newRow("ambiente") << QStringList { u"--ambiente"_s, u"1"_s }
                                  << u"252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do "
                                     u"ambiente da NF-e difere do ambiente do Web Service)"_s;
        QTest::newRow("tipo de emissao") << QStringList { u"--tipo-emissao"_s, u"6"_s }
                                         << u"713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da "
                                            u"SVC acessada"_s;
    }
    void opcoesDeConfiguracao()
    {
        QFETCH(QStringList, opcoes);
        QFETCH(QString, linha);
        const QString arquivo = grava(u"config.xml"_s, xml(nota()));
        // Options come before the path, as in the usage rows further down.
        const TSaida s = executa(opcoes + QStringList { arquivo });
        QCOMPARE(s.linhas.join(u'\n'), QStringList { arquivo + u": "_s + linha }.join(u'\n'));
        QCOMPARE(s.rc, 1);
    }

    void semAssinaturaFalhaNoSchema()
    {
        const QString arquivo = grava(u"sem-assinatura.xml"_s, xml(nota(), false));
        // Runs once with the full check and once with --somente-schema; both must fail the
        // unsigned file.
        for (const QStringList &opcoes : { QStringList(), QStringList { u"--somente-schema"_s } }) {
            const TSaida s = executa(opcoes + QStringList { arquivo });
            QCOMPARE(s.rc, 1);
            QVERIFY(!s.linhas.isEmpty());
            for (const QString &l : s.linhas)
                QVERIFY2(l.startsWith(arquivo + u": "_s) && !l.endsWith(u": OK"_s), qPrintable(l));
            // At least one line names the missing Signature element.
            QVERIFY(s.linhas.join(u'\n').contains(u"Signature"_s));
        }
    }

    void arquivosQueNaoSaoNFe_data()
    {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<QString>("linha");
        // Plain text fails at the very first character.
        QTest::newRow("texto") << QByteArray("isto nao e xml") << u"não é um XML válido (linha 1, coluna 1)"_s;
        // The error sits at column 56, which is the length of the input: 48 characters for the NFe
        // start tag plus 8 for "<infNFe>", so parsing stops at the end of the data.
        QTest::newRow("xml truncado") << QByteArray("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe>")
                                      << u"não é um XML válido (linha 1, coluna 56)"_s;
        // An empty file gets its own wording instead of a line and column.
        QTest::newRow("vazio") << QByteArray() << u"não é um XML válido (arquivo vazio)"_s;
        // Well-formed XML whose root is not an NFe is refused by name, and so is an NFe element
        // without the portal namespace.
        QTest::newRow("outro documento") << QByteArray("<?xml version=\"1.0\"?><pedido><item/></pedido>")
                                         << u"não é uma NF-e (elemento raiz \"pedido\")"_s;
        QTest::newRow("NFe sem namespace")
            << QByteArray("<NFe><infNFe/></NFe>") << u"não é uma NF-e (elemento raiz \"NFe\")"_s;
        // One NFe element plus 100 nested "a" elements gives 101 levels, above the limit of 64
        // named in the message.
        QTest::newRow("aninhado demais") << QByteArray("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">")
                + QByteArray("<a>").repeated(100) + QByteArray("</a>").repeated(100)
                + QByteArray("</NFe>") << u"XML aninhado demais (mais de 64 níveis)"_s;
        // A DOCTYPE is refused even when it only declares a small internal entity.
        QTest::newRow("doctype") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x \"y\">]><NFe/>")
                                 << u"XML com DOCTYPE não é aceito"_s;
    }
    void arquivosQueNaoSaoNFe()
    {
        QFETCH(QByteArray, conteudo);
        QFETCH(QString, linha);
        const QString arquivo = grava(u"estranho.xml"_s, conteudo);
        const TSaida s = executa({ arquivo });
        QCOMPARE(s.linhas.join(u'\n'), QStringList { arquivo + u": "_s + linha }.join(u'\n'));
        QCOMPARE(s.rc, 1);
    }

    void arquivoInexistente()
    {
        // The path is never written, so reading it fails.
        const QString arquivo = m_pasta.filePath(u"nao-existe.xml"_s);
        const TSaida s = executa({ arquivo });
        QCOMPARE(s.linhas.join(u'\n'), QStringList { arquivo + u": não foi possível ler o arquivo"_s }.join(u'\n'));
        QCOMPARE(s.rc, 1);
    }

    void variosArquivos()
    {
        // The .txt extension does not matter; the content "nada" decides, and it is rejected as
        // non-XML.
        const QString boa = grava(u"v-boa.xml"_s, xml(nota()));
        const QString ruim = grava(u"v-ruim.txt"_s, "nada");
        // Files are reported in argument order, and a path given twice is checked and printed
        // twice.
        const TSaida s = executa({ boa, ruim, boa });
        QCOMPARE(s.linhas.join(u'\n'),
            QStringList({ boa + u": OK"_s, ruim + u": não é um XML válido (linha 1, coluna 1)"_s, boa + u": OK"_s })
                .join(u'\n'));
        // A single bad file among good ones makes the run return 1, while two good files return 0.
        QCOMPARE(s.rc, 1);
        QCOMPARE(executa({ boa, boa }).rc, 0);
    }

    void usoIncorreto_data()
    {
        // Each row gives the arguments and the message that must follow the "quillon-nfe validar:
        // " prefix on stderr.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("sem arquivo") << QStringList() << u"informe ao menos um ARQUIVO"_s;
        QTest::newRow("uf desconhecida") << QStringList { u"--uf"_s, u"XX"_s, u"a.xml"_s } << u"UF desconhecida: XX"_s;
        // An option given without a value is reported even when no file is named.
        QTest::newRow("uf sem valor") << QStringList { u"--uf"_s } << u"a opção --uf precisa de um valor"_s;
        QTest::newRow("ambiente") << QStringList { u"--ambiente"_s, u"3"_s, u"a.xml"_s }
                                  << u"ambiente deve ser 1 (produção) ou 2 (homologação): 3"_s;
        QTest::newRow("tipo de emissao") << QStringList { u"--tipo-emissao"_s, u"0"_s, u"a.xml"_s }
                                         << u"tipo de emissão deve ser de 1 a 9: 0"_s;
        QTest::newRow("opcao") << QStringList { u"--rapido"_s, u"a.xml"_s } << u"opção desconhecida: --rapido"_s;
    }
    void usoIncorreto()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mensagem);
        const TSaida s = executa(args);
        // Usage errors exit with 2 and print nothing on stdout.
        QCOMPARE(s.rc, 2);
        QVERIFY2(s.err.contains(u"quillon-nfe validar: "_s + mensagem), qPrintable(s.err));
        QVERIFY(s.linhas.isEmpty());
    }
};

// A console test main without a GUI application, enough for QProcess and the file checks.
QTEST_GUILESS_MAIN(TstCliValidar)
#include "tst_cli_validar.moc"
