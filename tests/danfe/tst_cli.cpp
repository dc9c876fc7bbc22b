#include "Danfe.Documentos.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// quillon-nfe danfe / evento / inutilizacao as support staff run them.
class TstCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString doArquivo(const QString &aNome, const QByteArray &aConteudo)
    {
        const QString caminho = m_dir.filePath(aNome);
        QFile f(caminho);
        if (f.open(QIODevice::WriteOnly))
            f.write(aConteudo);
        return caminho;
    }

    int doExecuta(const QStringList &aArgs, QString *aErro = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // Qt warns on stderr without a runtime folder; the command's own messages are what is checked.
        const QString runtime = m_dir.filePath(u"runtime"_s);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUILLON_NFE_CLI), aArgs);
        if (!p.waitForFinished(120000))
            return -1;
        if (aErro)
            *aErro = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString doTexto(const QString &aPdf)
    {
        QProcess p;
        p.start(u"pdftotext"_s, { u"-layout"_s, aPdf, u"-"_s });
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext não está instalado (poppler-utils)");
    }

    void geraOsTresFormularios_data()
    {
        QTest::addColumn<QString>("comando");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("extras");
        QTest::addColumn<QString>("esperado");
        const TNotaTeste t;
        const QString chave = TDocumentosTeste::Chave(t);
        QTest::newRow("danfe") << u"danfe"_s << TDocumentosTeste::NFe(t) << QStringList()
                               << TDocumentosTeste::NomeDestinatario();
        QTest::newRow("danfe paisagem cancelada")
            << u"danfe"_s << TDocumentosTeste::NFe(t) << QStringList { u"--paisagem"_s, u"--cancelada"_s }
            << u"CANCELADA"_s;
        QTest::newRow("evento") << u"evento"_s << TDocumentosTeste::Evento(chave, u"110110"_s) << QStringList()
                                << TDocumentosTeste::TextoCorrecao();
        QTest::newRow("inutilizacao") << u"inutilizacao"_s << TDocumentosTeste::Inutilizacao() << QStringList()
                                      << TDocumentosTeste::ProtocoloInutilizacao();
    }
    void geraOsTresFormularios()
    {
        QFETCH(QString, comando);
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, extras);
        QFETCH(QString, esperado);
        const QString entrada = doArquivo(comando + u".xml"_s, xml);
        const QString saida = m_dir.filePath(u"saida/"_s + QString::fromLatin1(QTest::currentDataTag()) + u".pdf"_s);
        QString erro;
        QCOMPARE(doExecuta(QStringList { comando, entrada, saida } + extras, &erro), 0);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        QVERIFY(doTexto(saida).contains(esperado));
    }

    void recusaComUmaLinhaClara_data()
    {
        QTest::addColumn<QString>("comando");
        QTest::addColumn<QByteArray>("xml");
        const QString chave = TDocumentosTeste::Chave(TNotaTeste());
        QTest::newRow("danfe de um evento") << u"danfe"_s << TDocumentosTeste::Evento(chave, u"110111"_s);
        QTest::newRow("evento de uma NF-e") << u"evento"_s << TDocumentosTeste::NFe(TNotaTeste());
        QTest::newRow("inutilizacao de texto") << u"inutilizacao"_s << QByteArray("nada aqui");
        QTest::newRow("danfe de html") << u"danfe"_s << QByteArray("<html><body>oi</body></html>");
    }
    void recusaComUmaLinhaClara()
    {
        QFETCH(QString, comando);
        QFETCH(QByteArray, xml);
        const QString saida = m_dir.filePath(u"recusado.pdf"_s);
        QString erro;
        const int rc = doExecuta({ comando, doArquivo(u"errado.xml"_s, xml), saida }, &erro);
        QVERIFY(rc != 0 && rc != -1);
        QCOMPARE(erro.trimmed().count(u'\n'), 0);
        QVERIFY2(erro.startsWith(u"quillon-nfe: O arquivo não é"_s), qPrintable(erro));
        QVERIFY(!QFile::exists(saida));
    }

    void eventoComANota()
    {
        TNotaTeste t;
        const QString evento
            = doArquivo(u"canc.xml"_s, TDocumentosTeste::Evento(TDocumentosTeste::Chave(t), u"110111"_s));
        const QString nfe = doArquivo(u"nfe.xml"_s, TDocumentosTeste::NFe(t));
        const QString saida = m_dir.filePath(u"canc.pdf"_s);
        QString erro;
        QCOMPARE(doExecuta({ u"evento"_s, evento, saida, u"--nfe"_s, nfe }, &erro), 0);
        QVERIFY(doTexto(saida).contains(TDocumentosTeste::NomeDestinatario()));

        // The invoice of another key is refused rather than printed beside the wrong event.
        t.numero = 999;
        const QString outra = doArquivo(u"outra.xml"_s, TDocumentosTeste::NFe(t));
        QCOMPARE(doExecuta({ u"evento"_s, evento, m_dir.filePath(u"errado.pdf"_s), u"--nfe"_s, outra }, &erro), 1);
        QVERIFY2(erro.contains(u"não é a do evento"_s), qPrintable(erro));
        QVERIFY(!QFile::exists(m_dir.filePath(u"errado.pdf"_s)));
    }

    void argumentosErrados()
    {
        QString erro;
        QCOMPARE(doExecuta({ u"danfe"_s }, &erro), 2);
        QVERIFY(erro.contains(u"Uso: quillon-nfe danfe"_s));
        QCOMPARE(doExecuta({ u"danfe"_s, u"a.xml"_s, u"b.pdf"_s, u"--retrato"_s }, &erro), 2);
        QVERIFY(erro.contains(u"--retrato"_s));
        QVERIFY(doExecuta({ u"danfe"_s, m_dir.filePath(u"nao-existe.xml"_s), m_dir.filePath(u"x.pdf"_s) }, &erro) == 1);
        QVERIFY(erro.contains(u"nao-existe.xml"_s));
    }
};

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
