#include "Helper.Pastas.h"
#include "NFe.Schemas.h"

#include "Fixture.NFe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
QByteArray leArquivo(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstSchemas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { THelperPastas::doDefinePastaInstalacao(QString()); }

    void instalaOsSchemasOficiais()
    {
        QTemporaryDir dir;
        THelperPastas::doDefinePastaInstalacao(dir.path());
        const QString pasta = TSchemasNFe::doInstalarSchemas();
        QCOMPARE(pasta, QDir(dir.path()).filePath(u"Schemas/NFe"_s));
        const QDir oficiais(PastaSchemasOficiais(QStringLiteral(QUILLON_SHARED_DIR "/schemas/NFe"),
            QStringLiteral(QUILLON_SOURCE_DIR "/resources/schemas/NFe")));
        const QStringList arquivos = oficiais.entryList({ u"*.xsd"_s }, QDir::Files);
        QVERIFY(arquivos.contains(u"nfe_v4.00.xsd"_s));
        for (const QString &a : arquivos)
            QCOMPARE(leArquivo(QDir(pasta).filePath(a)), leArquivo(oficiais.filePath(a)));
        QCOMPARE(TSchemasNFe::PastaValidacao(), pasta);

        // A damaged file is put right on the next installation.
        QFile f(QDir(pasta).filePath(u"nfe_v4.00.xsd"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("estragado");
        f.close();
        TSchemasNFe::doInstalarSchemas();
        QCOMPARE(leArquivo(QDir(pasta).filePath(u"nfe_v4.00.xsd"_s)), leArquivo(oficiais.filePath(u"nfe_v4.00.xsd"_s)));
    }

    void semInstalacaoUsaCopiaEmbutida()
    {
        QTemporaryDir dir;
        THelperPastas::doDefinePastaInstalacao(dir.path());
        const QString pasta = TSchemasNFe::PastaValidacao();
        QVERIFY(!pasta.startsWith(dir.path()));
        QVERIFY(QFile::exists(QDir(pasta).filePath(u"nfe_v4.00.xsd"_s)));
        QVERIFY(QFile::exists(QDir(pasta).filePath(u"xmldsig-core-schema_v1.01.xsd"_s)));
    }

    void entradaHostilRecusada_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("entidade externa")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                          "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">&x;</NFe>")
            << u"DOCTYPE"_s;
        QTest::newRow("mal formado") << QByteArray("<NFe><infNFe></NFe>") << u"mal formado"_s;
        QTest::newRow("aninhado") << QByteArray("<NFe>").repeated(1) + QByteArray("<a>").repeated(100) << u"aninhado"_s;
        QTest::newRow("grande") << QByteArray(TSchemasNFe::TAMANHO_MAXIMO + 1, ' ') << u"tamanho máximo"_s;
    }

    void entradaHostilRecusada()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, mensagem);
        QStringList erros;
        QVERIFY(!TSchemasNFe::Validar(xml, u"nfe_v4.00.xsd"_s, &erros));
        QCOMPARE(erros.size(), 1);
        QVERIFY2(erros.first().contains(mensagem), qPrintable(erros.first()));
    }

    void documentoDesconhecido()
    {
        const QStringList erros = TSchemasNFe::ValidarDocumento("<cteProc/>");
        QCOMPARE(erros, QStringList { u"Documento \"cteProc\" não é uma NF-e, evento ou inutilização."_s });
    }

    void schemaAusente()
    {
        QTemporaryDir vazia;
        QStringList erros;
        QVERIFY(!TSchemasNFe::Validar("<NFe/>", u"nfe_v4.00.xsd"_s, &erros, vazia.path()));
        QVERIFY(erros.first().startsWith(u"Arquivo de schema não encontrado: "_s));
    }
};

QTEST_GUILESS_MAIN(TstSchemas)
#include "tst_schemas.moc"
