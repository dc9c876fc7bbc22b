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

    TExecucao roda(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, pasta.path());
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
            << QStringList { u"verificar"_s, u"@outroElemento"_s } << u"não infNFe"_s << true;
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
};

QTEST_GUILESS_MAIN(TstCliAssinatura)
#include "tst_cli_assinatura.moc"
