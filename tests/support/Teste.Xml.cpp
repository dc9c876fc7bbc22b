/*
 * Test helpers for XML: validation against the NF-e XSD files through libxml2, with parsed schemas
 * cached per path across calls and threads, and signature checks that run the external xmlsec1
 * program on a temporary copy of the document. Both report problems as text, and schema validation
 * returns an empty string when the document is valid.
 */
#include "Teste.Xml.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <map>
#include <memory>
#include <mutex>

namespace QuillonTeste {

namespace {
// libxml2 error callback: formats the message into a 1024-byte buffer, which cuts off longer
// messages, and appends it to the QString passed as the context.
void juntaErro(void *ctx, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    static_cast<QString *>(ctx)->append(QString::fromUtf8(buf));
}

// Parsing a schema set costs far more than validating one document: keep each one parsed.
xmlSchemaPtr schema(const QString &caminho, QString *erro)
{
    // One lock covers both the lookup and the parse, so two callers never parse a path at once.
    // Parsed schemas are kept for the life of the process. A failed parse is not cached, so it is
    // tried again on every call, and its errors reach erro only on the calls that parse.
    static std::mutex trava;
    static std::map<QString, xmlSchemaPtr> cache;
    std::lock_guard g(trava);
    auto it = cache.find(caminho);
    if (it != cache.end())
        return it->second;
    xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(QFile::encodeName(caminho).constData());
    xmlSchemaSetParserErrors(p, &juntaErro, &juntaErro, erro);
    xmlSchemaPtr s = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    if (s)
        cache[caminho] = s;
    return s;
}
} // namespace

QString PastaSchemas()
{
    return QDir::cleanPath(QStringLiteral(QUILLON_SUPPORT_SHARED_DIR "/schemas/NFe"));
}

QString doValidarSchema(const QByteArray &aXml, const QString &aXsd)
{
    // A relative name is looked up in PastaSchemas().
    const QString caminho = QFileInfo(aXsd).isAbsolute() ? aXsd : PastaSchemas() + QLatin1Char('/') + aXsd;
    QString erros;
    xmlSchemaPtr s = schema(caminho, &erros);
    if (!s)
        return QStringLiteral("schema ilegível: ") + caminho + QLatin1Char(' ') + erros;
    // XML_PARSE_NONET stops libxml2 from fetching anything over the network while reading.
    xmlDocPtr doc = xmlReadMemory(aXml.constData(), int(aXml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc)
        return QStringLiteral("XML ilegível");
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidErrors(v, &juntaErro, &juntaErro, &erros);
    const int rc = xmlSchemaValidateDoc(v, doc);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
    // A non-zero result always yields some text, so an empty return means the document is valid.
    if (rc != 0 && erros.isEmpty())
        erros = QStringLiteral("inválido (código %1)").arg(rc);
    return erros;
}

QString ProgramaXmlsec()
{
    return QStandardPaths::findExecutable(QStringLiteral("xmlsec1"));
}

bool doXmlsecVerifica(const QByteArray &aXml, const QString &aIdAttr, const QString &aCaPem, QString *aSaida)
{
    // The document is written to a temporary file, removed when arquivo is destroyed after xmlsec1
    // has finished.
    QTemporaryFile arquivo(QDir::tempPath() + QStringLiteral("/xmlsec-XXXXXX.xml"));
    if (!arquivo.open())
        return false;
    arquivo.write(aXml);
    arquivo.close();
    // aIdAttr follows --id-attr:Id as the node name whose Id attribute counts as an ID for
    // same-document references; an empty aCaPem adds --insecure instead of a trusted authority.
    QStringList args { QStringLiteral("--verify"), QStringLiteral("--enabled-reference-uris"),
        QStringLiteral("same-doc"), QStringLiteral("--id-attr:Id"), aIdAttr };
    if (aCaPem.isEmpty())
        args << QStringLiteral("--insecure");
    else
        args << QStringLiteral("--trusted-pem") << aCaPem;
    args << arquivo.fileName();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ProgramaXmlsec(), args);
    // Waits up to 60 seconds; a timeout, a missing xmlsec1 or a non-zero exit code all make the
    // result false.
    const bool terminou = p.waitForFinished(60000);
    if (aSaida)
        *aSaida = QString::fromUtf8(p.readAll());
    return terminou && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace QuillonTeste
