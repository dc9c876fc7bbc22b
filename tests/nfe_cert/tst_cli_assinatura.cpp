#include "Assinatura.Xml.h"
#include "Teste.Certificados.h"
#include "Teste.Documentos.h"
#include "Teste.Xml.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace QuillonTeste;
using namespace Qt::Literals::StringLiterals;

namespace {
struct TExecucao
{
    int codigo = -1;
    bool normal = false;
    QString saida;
    QString erro;
};
} // namespace

class TstCliAssinatura : public QObject
{
    Q_OBJECT

    QTemporaryDir pasta;
    std::unique_ptr<TAutoridadeTeste> ac;
    TCertificadoTeste a1;
    QString senha;
    QString nfe;

    TExecucao roda(const QStringList &args, const QString &pastaTrabalho = {}, const QString &home = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, pasta.path());
        env.remove(u"QUILLON_HOME"_s);
        if (!home.isEmpty())
            env.insert(u"QUILLON_HOME"_s, home);
        if (!pastaTrabalho.isEmpty())
            p.setWorkingDirectory(pastaTrabalho);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUILLON_NFE_CLI), args);
        TExecucao r;
        if (!p.waitForFinished(120000))
            return r;
        r.codigo = p.exitCode();
        r.normal = p.exitStatus() == QProcess::NormalExit;
        r.saida = QString::fromUtf8(p.readAllStandardOutput());
        r.erro = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString grava(const QString &nome, const QByteArray &conteudo)
    {
        QFile f(pasta.filePath(nome));
        f.open(QIODevice::WriteOnly);
        f.write(conteudo);
        return f.fileName();
    }

    QByteArray le(const QString &caminho)
    {
        QFile f(caminho);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QByteArray assina(const QByteArray &xml, const QString &tag, const TCertificadoTeste &quem)
    {
        const auto cert = TCertificado::doCarregarPFX(quem.pfx, quem.senha);
        return TAssinaturaXml::doAssinar(xml, tag, *cert);
    }

    // Signs again with xmlsec1 and another key: the engine's own signer would refuse a certificate
    // of another company, an attacker's tool does not.
    QByteArray assinaComXmlsec(const QByteArray &assinado, const TCertificadoTeste &quem)
    {
        // An empty X509Certificate is a template slot xmlsec1 fills with the signing certificate.
        QByteArray modelo = assinado;
        const qsizetype ini = modelo.indexOf("<X509Certificate>") + 17;
        modelo.remove(ini, modelo.indexOf("</X509Certificate>") - ini);
        const QString entrada = grava(u"para-xmlsec.xml"_s, modelo);
        const QString saida = pasta.filePath(u"de-xmlsec.xml"_s);
        QFile::remove(saida);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(ProgramaXmlsec(),
            { u"--sign"_s, u"--privkey-pem"_s, quem.caminhoChavePem + u',' + quem.caminhoCertificadoPem,
                u"--id-attr:Id"_s, u"infNFe"_s, u"--output"_s, saida, entrada });
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            qWarning("xmlsec1: %s", p.readAll().constData());
        return le(saida);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(pasta.isValid());
        ac = std::make_unique<TAutoridadeTeste>(pasta.path());
        // Valid long before the document's emission date, at which the chain is judged.
        TDadosCertificadoTeste dados;
        dados.diasInicio = -3650;
        a1 = ac->doEmitirA1(dados, u"emissor"_s);
        // An editor leaves a line break at the end of the password file.
        senha = ac->doGravarSenha(a1.senha + "\n", u"senha.txt"_s);
        TDadosNFeTeste d;
        d.itens = 5;
        nfe = grava(u"nfe.xml"_s, doNFeExemplo(d));
    }

    void signsAndVerifies()
    {
        const QString saida = pasta.filePath(u"assinada.xml"_s);
        TExecucao r = roda({ u"assinar"_s, u"--pfx"_s, a1.caminhoPfx, u"--senha-arquivo"_s, senha, nfe, saida });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QVERIFY(r.saida.contains(doChaveExemplo()));
        QFile f(saida);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray assinado = f.readAll();
        QString xmlsec;
        QVERIFY2(doXmlsecVerifica(assinado, u"infNFe"_s, ac->CaminhoCaPem(), &xmlsec), qPrintable(xmlsec));
        QVERIFY(doValidarSchema(assinado, u"nfe_v4.00.xsd"_s).isEmpty());
        // Nothing but the inputs and the output is left in the folder (the write is atomic).
        const QStringList sobras = QDir(pasta.path()).entryList({ u"assinada*"_s }, QDir::Files);
        QCOMPARE(sobras, QStringList { u"assinada.xml"_s });

        r = roda({ u"verificar"_s, saida });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QVERIFY(r.saida.contains(u"Digest: confere"_s));
        QVERIFY(r.saida.contains(u"Assinatura: confere"_s));
        QVERIFY(r.saida.contains(u"CNPJ 11222333000181"_s));
        QVERIFY(r.saida.contains(u"Cadeia de certificação: não confiável"_s));

        r = roda({ u"verificar"_s, u"--ca"_s, ac->CaminhoCaPem(), saida });
        QCOMPARE(r.codigo, 0);
        QVERIFY2(r.saida.contains(u"Cadeia de certificação: confiável (cadeia até AC QUILLON TESTE)"_s),
            qPrintable(r.saida));
    }

    void failuresGiveOneLineAndNonZeroExit_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("trecho");
        QTest::addColumn<bool>("temSaida");
        QTest::newRow("senha errada") << QStringList { u"assinar"_s, u"--pfx"_s, u"@pfx"_s, u"--senha-arquivo"_s,
            u"@errada"_s, u"@nfe"_s, u"@saida"_s }
                                      << u"Senha do certificado digital inválida"_s << false;
        QTest::newRow("pfx inexistente") << QStringList { u"assinar"_s, u"--pfx"_s, u"@nada"_s, u"--senha-arquivo"_s,
            u"@senha"_s, u"@nfe"_s, u"@saida"_s }
                                         << u"não encontrado"_s << false;
        QTest::newRow("pfx que nao e pfx") << QStringList { u"assinar"_s, u"--pfx"_s, u"@nfe"_s, u"--senha-arquivo"_s,
            u"@senha"_s, u"@nfe"_s, u"@saida"_s }
                                           << u"não é um certificado digital PFX"_s << false;
        QTest::newRow("senha inexistente") << QStringList { u"assinar"_s, u"--pfx"_s, u"@pfx"_s, u"--senha-arquivo"_s,
            u"@nada"_s, u"@nfe"_s, u"@saida"_s }
                                           << u"Arquivo de senha não encontrado"_s << false;
        QTest::newRow("entrada nao e xml") << QStringList { u"assinar"_s, u"--pfx"_s, u"@pfx"_s, u"--senha-arquivo"_s,
            u"@senha"_s, u"@texto"_s, u"@saida"_s }
                                           << u"Falha ao interpretar o XML"_s << false;
        QTest::newRow("entrada nao e nfe") << QStringList { u"assinar"_s, u"--pfx"_s, u"@pfx"_s, u"--senha-arquivo"_s,
            u"@senha"_s, u"@outro"_s, u"@saida"_s }
                                           << u"não é uma NF-e"_s << false;
        QTest::newRow("senha na linha de comando")
            << QStringList { u"assinar"_s, u"--pfx"_s, u"@pfx"_s, u"--senha"_s, u"x"_s, u"@nfe"_s, u"@saida"_s }
            << u"--senha-arquivo"_s << false;
        QTest::newRow("verificar adulterada")
            << QStringList { u"verificar"_s, u"@adulterada"_s } << u"DigestValue não confere"_s << true;
        QTest::newRow("verificar assinatura de outro elemento")
            << QStringList { u"verificar"_s, u"@outroElemento"_s } << u"fora do lugar"_s << false;
        QTest::newRow("verificar sem assinatura")
            << QStringList { u"verificar"_s, u"@nfe"_s } << u"não está assinado"_s << false;
        QTest::newRow("verificar nao e nfe")
            << QStringList { u"verificar"_s, u"@outro"_s } << u"não é uma NF-e"_s << false;
        QTest::newRow("verificar nao e xml")
            << QStringList { u"verificar"_s, u"@texto"_s } << u"Falha ao interpretar o XML"_s << false;
        QTest::newRow("verificar inexistente")
            << QStringList { u"verificar"_s, u"@nada"_s } << u"não encontrado"_s << false;
    }
    void failuresGiveOneLineAndNonZeroExit()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, trecho);
        QFETCH(bool, temSaida);

        QByteArray adulterada;
        {
            const QString assinada = pasta.filePath(u"base.xml"_s);
            QCOMPARE(
                roda({ u"assinar"_s, u"--pfx"_s, a1.caminhoPfx, u"--senha-arquivo"_s, senha, nfe, assinada }).codigo,
                0);
            QFile f(assinada);
            f.open(QIODevice::ReadOnly);
            adulterada = f.readAll().replace("CLIENTE TESTE SA", "CLIENTE TESTE SB");
        }
        // Validly signed, but the signature covers infAdic and not the invoice.
        QByteArray outroElemento;
        {
            QFile f(nfe);
            f.open(QIODevice::ReadOnly);
            QByteArray xml = f.readAll().replace("<infAdic>", "<infAdic Id=\"adic\">");
            const auto cert = TCertificado::doCarregarPFX(a1.pfx, a1.senha);
            outroElemento = TAssinaturaXml::doAssinar(xml, u"infAdic"_s, *cert);
        }
        const QMap<QString, QString> arquivos {
            { u"@pfx"_s, a1.caminhoPfx },
            { u"@senha"_s, senha },
            { u"@errada"_s, ac->doGravarSenha("errada", u"errada.txt"_s) },
            { u"@nfe"_s, nfe },
            { u"@nada"_s, pasta.filePath(u"nao-existe"_s) },
            { u"@texto"_s, grava(u"texto.xml"_s, "isto nao e xml") },
            { u"@outro"_s, grava(u"outro.xml"_s, "<pedido><item/></pedido>") },
            { u"@adulterada"_s, grava(u"adulterada.xml"_s, adulterada) },
            { u"@saida"_s, pasta.filePath(u"falhou.xml"_s) },
            { u"@outroElemento"_s, grava(u"outro-elemento.xml"_s, outroElemento) },
        };
        QStringList reais;
        for (const QString &a : std::as_const(args))
            reais << arquivos.value(a, a);
        const TExecucao r = roda(reais);
        QVERIFY(r.normal);
        QVERIFY(r.codigo != 0);
        const QStringList linhas = r.erro.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(linhas.size(), 1);
        QVERIFY2(linhas.first().contains(trecho), qPrintable(linhas.first()));
        QCOMPARE(!r.saida.isEmpty(), temSaida);
        QVERIFY(!QFile::exists(pasta.filePath(u"falhou.xml"_s)));
        QVERIFY(!r.erro.contains(QString::fromUtf8(a1.senha)));
    }

    // Documents that hold a genuinely signed infNFe somewhere, and something else where a reader
    // looks. None may come out as "confere".
    void hostileDocumentsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("trecho");

        const QByteArray ns = "http://www.portalfiscal.inf.br/nfe";
        const QByteArray assinado = assina(le(nfe), u"infNFe"_s, a1);
        const qsizetype iniInf = assinado.indexOf("<infNFe");
        const qsizetype fimInf = assinado.indexOf("</infNFe>") + 9;
        const QByteArray inf = assinado.mid(iniInf, fimInf - iniInf);
        const QByteArray sig = assinado.mid(fimInf, assinado.indexOf("</NFe>") - fimInf);
        const QByteArray cabecalho = assinado.left(iniInf); // declaration and <NFe xmlns=...>
        // Spelling the inherited namespace out leaves the canonical form, and so the digest, as it was.
        QByteArray verdadeiro = inf;
        verdadeiro.replace("<infNFe ", "<infNFe xmlns=\"" + ns + "\" ");
        QByteArray falso = inf;
        falso.replace("CLIENTE TESTE SA", "CLIENTE FALSO SA").replace("Id=\"NFe", "Id=\"NFe9");
        const QByteArray protocolo = "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic>"
                                     "<chNFe>"
            + doChaveExemplo().toLatin1()
            + "</chNFe><dhRecbto>2026-12-01T10:00:05-03:00</dhRecbto><nProt>135260000000001</nProt>"
              "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>";

        QTest::newRow("verdadeiro escondido em Signature/Object") << cabecalho + falso
                + QByteArray(sig).replace("</Signature>", "<Object>" + verdadeiro + "</Object></Signature>")
                + "</NFe>" << u"não o infNFe do documento"_s;
        QTest::newRow("verdadeiro escondido no protocolo do nfeProc") << "<nfeProc versao=\"4.00\" xmlns=\"" + ns
                + "\"><NFe>" + falso + sig + "</NFe>" + protocolo + verdadeiro
                + "</protNFe></nfeProc>" << u"não o infNFe do documento"_s;
        QTest::newRow("dois infNFe no NFe")
            << cabecalho + falso + inf + sig + "</NFe>" << u"exatamente um elemento infNFe"_s;
        QTest::newRow("dois NFe no nfeProc") << "<nfeProc versao=\"4.00\" xmlns=\"" + ns + "\"><NFe>" + falso
                + "</NFe><NFe>" + inf + sig + "</NFe>" + protocolo
                + "</protNFe></nfeProc>" << u"exatamente um elemento NFe"_s;
        QTest::newRow("segunda Signature")
            << cabecalho + inf + sig + QByteArray(sig).replace("<SignatureValue>", "<SignatureValue>AAAA") + "</NFe>"
            << u"2 elementos Signature"_s;
        QTest::newRow("Signature dentro de infNFe")
            << cabecalho + QByteArray(inf).replace("</infNFe>", sig + "</infNFe>") + "</NFe>" << u"fora do lugar"_s;

        // Validly signed, but not in the NF-e namespace: a look-alike of the document.
        QByteArray semNamespace = le(nfe);
        semNamespace.replace(" xmlns=\"" + ns + "\"", "");
        QTest::newRow("sem namespace") << assina(semNamespace, u"infNFe"_s, a1) << u"namespace da NF-e"_s;
        QByteArray outroNamespace = le(nfe);
        outroNamespace.replace(ns, "http://www.portalfiscal.inf.br/nfe/falsa");
        QTest::newRow("outro namespace") << assina(outroNamespace, u"infNFe"_s, a1) << u"namespace da NF-e"_s;
    }
    void hostileDocumentsAreRefused()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, trecho);
        const TExecucao r = roda({ u"verificar"_s, grava(u"hostil.xml"_s, xml) });
        QVERIFY(r.normal);
        QCOMPARE(r.codigo, 1);
        QVERIFY2(!r.saida.contains(u"Digest: confere"_s), qPrintable(r.saida));
        const QStringList linhas = r.erro.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(linhas.size(), 1);
        QVERIFY2(linhas.first().contains(trecho), qPrintable(linhas.first()));
    }

    // The certificate must be the emitter's: its company root, or the same person for a CPF.
    void signerMustBeTheEmitter_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("aceito");
        QTest::addColumn<QString>("trecho");

        TDadosCertificadoTeste dadosOutra;
        dadosOutra.razaoSocial = u"OUTRA EMPRESA SA"_s;
        dadosOutra.cnpj = u"44555666000181"_s;
        const TCertificadoTeste outra = ac->doEmitirA1(dadosOutra, u"outra"_s);
        TDadosCertificadoTeste dadosPessoa;
        dadosPessoa.cnpj.clear();
        dadosPessoa.nomeComum = u"FULANO DE TAL:12345678909"_s;
        const TCertificadoTeste pessoa = ac->doEmitirA1(dadosPessoa, u"pessoa"_s);
        TDadosCertificadoTeste dadosFilial;
        dadosFilial.cnpj = u"11222333000262"_s;
        const TCertificadoTeste filial = ac->doEmitirA1(dadosFilial, u"filial"_s);

        QByteArray doCpf = le(nfe);
        doCpf.replace("<emit><CNPJ>11222333000181</CNPJ>", "<emit><CPF>12345678909</CPF>");

        QTest::newRow("certificado do emitente") << assina(le(nfe), u"infNFe"_s, a1) << true << QString();
        QTest::newRow("outra filial da mesma empresa") << assina(le(nfe), u"infNFe"_s, filial) << true << QString();
        QTest::newRow("certificado de outra empresa") << assinaComXmlsec(assina(le(nfe), u"infNFe"_s, a1), outra)
                                                      << false << u"outra empresa (CNPJ 44555666000181)"_s;
        QTest::newRow("pessoa assinando por empresa")
            << assina(le(nfe), u"infNFe"_s, pessoa) << false << u"não traz o CNPJ do emitente"_s;
        QTest::newRow("emitente CPF, a própria pessoa") << assina(doCpf, u"infNFe"_s, pessoa) << true << QString();
        QTest::newRow("emitente CPF, certificado de empresa")
            << assina(doCpf, u"infNFe"_s, outra) << false << u"CPF 12345678909"_s;
        QTest::newRow("inutilização assinada por pessoa") << assina(doInutilizacaoExemplo(u"44555666000181"_s),
            u"infInut"_s, pessoa) << false << u"não traz o CNPJ do emitente"_s;
    }
    void signerMustBeTheEmitter()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, aceito);
        QFETCH(QString, trecho);
        QVERIFY(!xml.isEmpty());
        const TExecucao r = roda({ u"verificar"_s, grava(u"signatario.xml"_s, xml) });
        QVERIFY(r.normal);
        // The signature itself is sound in every row: only who signed differs.
        QVERIFY2(r.saida.contains(u"Digest: confere"_s) && r.saida.contains(u"Assinatura: confere"_s),
            qPrintable(r.saida + r.erro));
        QCOMPARE(r.codigo, aceito ? 0 : 1);
        QCOMPARE(r.saida.contains(u"Signatário: é o emitente"_s), aceito);
        if (!aceito)
            QVERIFY2(r.erro.contains(trecho), qPrintable(r.erro));
    }

    // A folder the command happens to run in is not an installation: schemas lying there are only
    // used when --data-dir or QUILLON_HOME names it.
    void schemasOfTheWorkingFolderNeedAnInstallation()
    {
        const QString trabalho = pasta.filePath(u"trabalho"_s);
        QVERIFY(QDir().mkpath(trabalho + u"/Schemas/NFe"_s));
        // A schema set in which no NF-e is valid.
        QFile xsd(trabalho + u"/Schemas/NFe/nfe_v4.00.xsd"_s);
        QVERIFY(xsd.open(QIODevice::WriteOnly));
        xsd.write("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                  "targetNamespace=\"http://www.portalfiscal.inf.br/nfe\"><xs:element name=\"outro\"/></xs:schema>");
        xsd.close();
        const QString arquivo = grava(u"para-validar.xml"_s, assina(le(nfe), u"infNFe"_s, a1));

        TExecucao r = roda({ u"validar"_s, u"--somente-schema"_s, arquivo }, trabalho);
        QVERIFY2(r.codigo == 0, qPrintable(r.saida + r.erro));
        r = roda({ u"--data-dir"_s, trabalho, u"validar"_s, u"--somente-schema"_s, arquivo }, trabalho);
        QCOMPARE(r.codigo, 1);
        r = roda({ u"validar"_s, u"--somente-schema"_s, arquivo }, pasta.path(), trabalho);
        QCOMPARE(r.codigo, 1);
    }

    // The engine writes the disablement's distribution document with the root ProcInutNFe.
    void disablementDistributionDocumentVerifies()
    {
        QByteArray inut = assina(doInutilizacaoExemplo(), u"infInut"_s, a1);
        inut.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "");
        const QByteArray proc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"4.00\" "
                                "xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
            + inut
            + "<retInutNFe versao=\"4.00\"><infInut><tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>102</cStat>"
              "<xMotivo>Inutilizacao de numero homologado</xMotivo><cUF>35</cUF><ano>26</ano>"
              "<CNPJ>11222333000181</CNPJ><mod>55</mod><serie>1</serie><nNFIni>10</nNFIni><nNFFin>12</nNFFin>"
              "<dhRecbto>2026-12-01T10:00:05-03:00</dhRecbto><nProt>135260000000002</nProt></infInut>"
              "</retInutNFe></ProcInutNFe>";
        const QString erros = doValidarSchema(proc, u"procInutNFe_v4.00.xsd"_s);
        QVERIFY2(erros.isEmpty(), qPrintable(erros));
        const QString arquivo = grava(u"proc-inut.xml"_s, proc);
        TExecucao r = roda({ u"verificar"_s, arquivo });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QVERIFY2(r.saida.contains(u"Documento: ID352611222333000181"_s), qPrintable(r.saida));
        QVERIFY(r.saida.contains(u"Assinatura: confere"_s));
        // The schema check picks the disablement's schema for that root.
        r = roda({ u"validar"_s, u"--somente-schema"_s, arquivo });
        QVERIFY2(r.codigo == 0, qPrintable(r.saida + r.erro));
    }
};

QTEST_GUILESS_MAIN(TstCliAssinatura)
#include "tst_cli_assinatura.moc"
