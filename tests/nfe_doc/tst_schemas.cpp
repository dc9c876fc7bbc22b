/*
 * Checks TSchemasNFe in several ways: installing the official XSD set into the installation folder
 * and restoring a damaged file, falling back to an embedded copy when nothing is installed, and
 * refusing hostile or oversized input with a single error. It also checks that schema loading
 * stays inside the schema's own folder and that documents are classified by their root element.
 * Slots that change the installation folder through THelperPastas rely on cleanup to clear it
 * after each slot. TServidorSchema runs a loopback HTTP server on its own thread that answers
 * every connection with one small schema and counts connections, so a test can prove nothing was
 * fetched over the network.
 */
#include "Helper.Pastas.h"
#include "NFe.Schemas.h"

#include "Fixture.NFe.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <future>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {
QByteArray leArquivo(const QString &caminho)
{
    QFile f(caminho);
    // Returns an empty array when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void grava(const QString &caminho, const QByteArray &conteudo)
{
    // Creates the parent folders first, so a schema can be written into a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

QByteArray schemaComElemento(const char *nome)
{
    // The smallest schema with target namespace urn:t and one string element of the given name. A
    // principal schema includes it from a file or a download.
    return QByteArray("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:t\" "
                      "elementFormDefault=\"qualified\"><xs:element name=\"")
        + nome + "\" type=\"xs:string\"/></xs:schema>";
}

// An HTTP server on loopback that hands out one schema to whoever asks, and counts who asked.
struct TServidorSchema
{
    // Incremented once per accepted connection, before anything is read, so even an incomplete
    // fetch is counted.
    std::atomic<int> pedidos = 0;
    std::atomic<bool> parar = false;
    quint16 porta = 0;
    std::thread atende;

    TServidorSchema()
    {
        // The constructor blocks on this promise until the thread reports its port, so porta is
        // set before url() can be used.
        std::promise<quint16> pronta;
        std::future<quint16> futura = pronta.get_future();
        atende = std::thread([this, &pronta] {
            QTcpServer servidor;
            // No port is given, so the system picks a free one, which is read back right after.
            servidor.listen(QHostAddress::LocalHost);
            pronta.set_value(servidor.serverPort());
            while (!parar) {
                // Waits at most 100 ms per round, so a set parar is noticed and the destructor's
                // join returns shortly after.
                if (!servidor.waitForNewConnection(100))
                    continue;
                std::unique_ptr<QTcpSocket> s(servidor.nextPendingConnection());
                ++pedidos;
                s->waitForReadyRead(2000);
                const QByteArray corpo = schemaComElemento("b");
                // Sends an HTTP/1.0 reply with an explicit length, then closes the connection.
                // Every request gets the same schema, whatever its path.
                s->write("HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\nContent-Length: "
                    + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
                s->waitForBytesWritten(2000);
                s->disconnectFromHost();
            }
        });
        porta = futura.get();
    }
    ~TServidorSchema()
    {
        parar = true;
        atende.join();
    }
    QString url() const { return u"http://127.0.0.1:%1/b.xsd"_s.arg(porta); }
};
} // namespace

class TstSchemas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The installation folder is global state. Clearing it after each slot keeps one slot's
    // temporary folder out of the next.
    void cleanup() { THelperPastas::doDefinePastaInstalacao(QString()); }

    void instalaOsSchemasOficiais()
    {
        QTemporaryDir dir;
        THelperPastas::doDefinePastaInstalacao(dir.path());
        const QString pasta = TSchemasNFe::doInstalarSchemas();
        // Schemas are installed under Schemas/NFe in the installation folder, and that path is
        // returned.
        QCOMPARE(pasta, QDir(dir.path()).filePath(u"Schemas/NFe"_s));
        const QDir oficiais(PastaSchemasOficiais(QStringLiteral(QUILLON_SHARED_DIR "/schemas/NFe"),
            QStringLiteral(QUILLON_SOURCE_DIR "/resources/schemas/NFe")));
        // Every official .xsd file must arrive byte for byte; nfe_v4.00.xsd must be among them, so
        // the list is not empty.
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
        // With nothing installed in the fresh folder, validation uses a folder elsewhere that
        // still holds the NF-e and signature schemas.
        QVERIFY(!pasta.startsWith(dir.path()));
        QVERIFY(QFile::exists(QDir(pasta).filePath(u"nfe_v4.00.xsd"_s)));
        QVERIFY(QFile::exists(QDir(pasta).filePath(u"xmldsig-core-schema_v1.01.xsd"_s)));
    }

    void entradaHostilRecusada_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("mensagem");
        // An external entity pointing at a local file; the single error must mention the DOCTYPE.
        QTest::newRow("entidade externa")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                          "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">&x;</NFe>")
            << u"DOCTYPE"_s;
        QTest::newRow("mal formado") << QByteArray("<NFe><infNFe></NFe>") << u"mal formado"_s;
        // One NFe root with 100 nested elements inside, which must be reported as too deeply
        // nested.
        QTest::newRow("aninhado") << QByteArray("<NFe>").repeated(1) + QByteArray("<a>").repeated(100) << u"aninhado"_s;
        // One byte over TAMANHO_MAXIMO.
        QTest::newRow("grande") << QByteArray(TSchemasNFe::TAMANHO_MAXIMO + 1, ' ') << u"tamanho máximo"_s;
    }

    void entradaHostilRecusada()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, mensagem);
        QStringList erros;
        QVERIFY(!TSchemasNFe::Validar(xml, u"nfe_v4.00.xsd"_s, &erros));
        // Each hostile input ends validation with exactly one error.
        QCOMPARE(erros.size(), 1);
        QVERIFY2(erros.first().contains(mensagem), qPrintable(erros.first()));
    }

    // A schema set is read from its own folder only: whatever it includes or imports from the network
    // or from elsewhere on the disk is refused, not fetched.
    void schemaNaoSaiDaPropriaPasta_data()
    {
        QTest::addColumn<QString>("localizacao");
        QTest::newRow("arquivo fora da pasta") << u"../fora/b.xsd"_s;
        QTest::newRow("url file fora da pasta") << u"@file"_s;
        QTest::newRow("http") << u"@http"_s;
#ifdef Q_OS_UNIX
        QTest::newRow("link para fora da pasta") << u"link.xsd"_s;
#endif
    }
    void schemaNaoSaiDaPropriaPasta()
    {
        QFETCH(QString, localizacao);
        QTemporaryDir raiz;
        const QString pasta = QDir(raiz.path()).filePath(u"schemas"_s);
        const QString fora = QDir(raiz.path()).filePath(u"fora/b.xsd"_s);
        grava(fora, schemaComElemento("b"));
        QFile::link(fora, QDir(pasta).filePath(u"link.xsd"_s));
        TServidorSchema servidor;
        if (localizacao == u"@http"_s)
            localizacao = servidor.url();
        else if (localizacao == u"@file"_s)
            localizacao = QUrl::fromLocalFile(fora).toString();
        // principal.xsd includes b from the chosen location and refers to t:b, so it loads only if
        // that include is followed.
        grava(QDir(pasta).filePath(u"principal.xsd"_s),
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:t\" xmlns:t=\"urn:t\" "
            "elementFormDefault=\"qualified\"><xs:include schemaLocation=\""
                + localizacao.toUtf8()
                + "\"/><xs:element name=\"a\"><xs:complexType><xs:sequence><xs:element ref=\"t:b\"/>"
                  "</xs:sequence></xs:complexType></xs:element></xs:schema>");
        QStringList erros;
        QVERIFY(!TSchemasNFe::Validar("<a xmlns=\"urn:t\"><b>x</b></a>", u"principal.xsd"_s, &erros, pasta));
        QVERIFY2(erros.join(u' ').contains(u"fora da pasta de schemas"_s), qPrintable(erros.join(u'\n')));
        // No connection reached the server, so the http include was refused without any request.
        QCOMPARE(servidor.pedidos.load(), 0);
    }

    // A schema that includes its neighbours (as the official set does) still loads.
    void schemaComVizinhosNaMesmaPasta()
    {
        QTemporaryDir raiz;
        grava(QDir(raiz.path()).filePath(u"b.xsd"_s), schemaComElemento("b"));
        grava(QDir(raiz.path()).filePath(u"principal.xsd"_s),
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:t\" xmlns:t=\"urn:t\" "
            "elementFormDefault=\"qualified\"><xs:include schemaLocation=\"b.xsd\"/><xs:element name=\"a\">"
            "<xs:complexType><xs:sequence><xs:element ref=\"t:b\"/></xs:sequence></xs:complexType></xs:element>"
            "</xs:schema>");
        QStringList erros;
        // A relative include of a file in the same folder is followed, and the document validates.
        QVERIFY2(TSchemasNFe::Validar("<a xmlns=\"urn:t\"><b>x</b></a>", u"principal.xsd"_s, &erros, raiz.path()),
            qPrintable(erros.join(u'\n')));
    }

    // The disablement's distribution document is ProcInutNFe, as the standard and the engine name it.
    void procInutNFeTemSchema()
    {
        const QStringList erros = TSchemasNFe::ValidarDocumento(
            "<ProcInutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"/>");
        // An empty ProcInutNFe fails validation but is recognized: its errors come from a schema
        // and mention inutNFe, not the unknown-document message.
        QVERIFY(!erros.isEmpty());
        QVERIFY2(!erros.first().contains(u"não é uma NF-e"_s), qPrintable(erros.first()));
        QVERIFY2(erros.join(u' ').contains(u"inutNFe"_s), qPrintable(erros.join(u'\n')));
    }

    void documentoDesconhecido()
    {
        const QStringList erros = TSchemasNFe::ValidarDocumento("<cteProc/>");
        // An unknown root gives exactly one message, naming the root.
        QCOMPARE(erros, QStringList { u"Documento \"cteProc\" não é uma NF-e, evento ou inutilização."_s });
    }

    void schemaAusente()
    {
        QTemporaryDir vazia;
        QStringList erros;
        QVERIFY(!TSchemasNFe::Validar("<NFe/>", u"nfe_v4.00.xsd"_s, &erros, vazia.path()));
        // A schema name looked up in an empty folder gives a not-found error.
        QVERIFY(erros.first().startsWith(u"Arquivo de schema não encontrado: "_s));
    }
};

QTEST_GUILESS_MAIN(TstSchemas)
#include "tst_schemas.moc"
