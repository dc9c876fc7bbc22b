#include "NFe.NotasFiscais.h"
#include "NFe.Xml.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Golden cases: each folder of cases/ holds entrada.xml (a stored NFe or nfeProc, as another program or
// an older version may have written it) and esperado.xml (what the engine writes after reading it);
// alertas.txt, when present, holds the expected warnings. Adding a case is adding a folder.
// QUILLON_GRAVAR_CASOS=1 rewrites the expected files from the current output, for review.
namespace {
QByteArray le(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void grava(const QString &caminho, const QByteArray &conteudo)
{
    QFile f(caminho);
    if (f.open(QIODevice::WriteOnly))
        f.write(conteudo);
}
} // namespace

class TstCasos : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void caso_data()
    {
        QTest::addColumn<QString>("pasta");
        const QDir casos(QStringLiteral(QUILLON_SOURCE_DIR "/tests/nfe_doc/cases"));
        const QStringList nomes = casos.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QVERIFY(!nomes.isEmpty());
        for (const QString &n : nomes)
            QTest::newRow(qPrintable(n)) << casos.filePath(n);
    }

    void caso()
    {
        QFETCH(QString, pasta);
        const QDir dir(pasta);
        const QByteArray entrada = le(dir.filePath(u"entrada.xml"_s));
        QVERIFY(!entrada.isEmpty());
        TNotasFiscais lista;
        QVERIFY(lista.LoadFromString(QString::fromUtf8(entrada)));
        TNotaFiscal &n = lista.Items(0);
        QCOMPARE(n.XMLOriginal.toUtf8(), entrada);

        QStringList alertas;
        const QByteArray saida = TNFeXML::Gerar(n.NFe, lista.Configuracoes, &alertas) + '\n';
        const QByteArray textoAlertas = alertas.isEmpty() ? QByteArray() : alertas.join(u'\n').toUtf8() + '\n';
        if (qEnvironmentVariableIntValue("QUILLON_GRAVAR_CASOS") == 1) {
            grava(dir.filePath(u"esperado.xml"_s), saida);
            if (!textoAlertas.isEmpty())
                grava(dir.filePath(u"alertas.txt"_s), textoAlertas);
        }
        QCOMPARE(QString::fromUtf8(saida), QString::fromUtf8(le(dir.filePath(u"esperado.xml"_s))));
        QCOMPARE(QString::fromUtf8(textoAlertas), QString::fromUtf8(le(dir.filePath(u"alertas.txt"_s))));

        // What the engine writes reads back to the same text.
        TNFe relido;
        QVERIFY(TNFeXML::Ler(saida, relido));
        QCOMPARE(QString::fromUtf8(TNFeXML::Gerar(relido, lista.Configuracoes) + '\n'), QString::fromUtf8(saida));
    }
};

QTEST_GUILESS_MAIN(TstCasos)
#include "tst_casos.moc"
