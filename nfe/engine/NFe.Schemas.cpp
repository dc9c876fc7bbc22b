#include "NFe.Schemas.h"

#include "Helper.Arquivo.h"
#include "Helper.Pastas.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <memory>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

xmlDoc *nfeParseXmlSeguro(const QByteArray &aXML); // NFe.Xml.Leitor.cpp

static void nfeInitSchemas()
{
    Q_INIT_RESOURCE(NFe_Schemas);
}

namespace {
const QString RECURSO = u":/quillon/schemas/NFe"_s;

void instalaEm(const QString &pasta)
{
    nfeInitSchemas();
    QDir().mkpath(pasta);
    QDirIterator it(RECURSO, QDir::Files);
    while (it.hasNext()) {
        const QString origem = it.next();
        QFile in(origem);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray conteudo = in.readAll();
        const QString destino = QDir(pasta).filePath(it.fileName());
        QFile atual(destino);
        if (atual.open(QIODevice::ReadOnly) && atual.readAll() == conteudo)
            continue;
        atual.close();
        // A schema that could not be written would only show up later as a confusing validation error.
        THelperArquivo::doGravaAtomico(destino, conteudo, u"o schema"_s);
    }
}

// Parsed schemas, one per file, kept for the life of the process: parsing nfe_v4.00.xsd costs far
// more than validating a document against it.
struct TCacheSchemas
{
    QMutex mutex;
    QHash<QString, xmlSchemaPtr> schemas;
    QHash<QString, QString> falhas;

    ~TCacheSchemas()
    {
        for (xmlSchemaPtr s : std::as_const(schemas))
            xmlSchemaFree(s);
    }
};

TCacheSchemas &cache()
{
    static TCacheSchemas c;
    return c;
}

void coletaErro(void *ctx, const xmlError *erro)
{
    auto *lista = static_cast<QStringList *>(ctx);
    if (!erro || !lista)
        return;
    QString msg = QString::fromUtf8(erro->message ? erro->message : "erro desconhecido").trimmed();
    if (erro->line > 0)
        msg = u"Linha %1: %2"_s.arg(erro->line).arg(msg);
    lista->append(msg);
}

void coletaErroCompat(void *ctx, xmlErrorPtr erro)
{
    coletaErro(ctx, erro);
}

// While a schema is parsed, every file it pulls in (xs:include, xs:import, xs:redefine, a DTD) must
// be a local file inside the schema's own folder: a schema set never reaches the network nor the
// rest of the disk. The loader is process-wide; outside a schema parse it hands over to the previous
// one, which keeps each parser's own options (no network) in force.
thread_local QString t_pastaSchemas;
thread_local QStringList *t_recusas = nullptr;
xmlExternalEntityLoader g_carregadorAnterior = nullptr;

xmlParserInputPtr carregaDaPastaSchemas(const char *aUrl, const char *aId, xmlParserCtxtPtr aCtxt)
{
    if (t_pastaSchemas.isEmpty())
        return g_carregadorAnterior ? g_carregadorAnterior(aUrl, aId, aCtxt) : nullptr;
    const QString url = QString::fromUtf8(aUrl ? aUrl : "");
    QString local;
    const QUrl u(url);
    if (u.scheme().compare(u"file"_s, Qt::CaseInsensitive) == 0)
        local = u.toLocalFile();
    else if (u.scheme().size() <= 1) // no scheme, or a Windows drive letter
        local = url;
    const QString canonico = local.isEmpty() ? QString() : QFileInfo(local).canonicalFilePath();
    if (canonico.isEmpty() || !canonico.startsWith(t_pastaSchemas + u'/')) {
        if (t_recusas)
            t_recusas->append(u"referência a \"%1\" fora da pasta de schemas recusada"_s.arg(url));
        return nullptr;
    }
    const QByteArray nativo = QFile::encodeName(canonico);
    return xmlNewInputFromFile(aCtxt, nativo.constData());
}

void instalaCarregador()
{
    static std::once_flag uma;
    std::call_once(uma, [] {
        xmlInitParser();
        g_carregadorAnterior = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(&carregaDaPastaSchemas);
    });
}

xmlSchemaPtr schema(const QString &caminho, QString *falha)
{
    TCacheSchemas &c = cache();
    QMutexLocker trava(&c.mutex);
    if (xmlSchemaPtr s = c.schemas.value(caminho))
        return s;
    if (c.falhas.contains(caminho)) {
        *falha = c.falhas.value(caminho);
        return nullptr;
    }
    if (!QFileInfo::exists(caminho)) {
        *falha = u"Arquivo de schema não encontrado: %1"_s.arg(QDir::toNativeSeparators(caminho));
        return nullptr;
    }
    QStringList erros;
    QStringList recusas;
    instalaCarregador();
    t_pastaSchemas = QFileInfo(QFileInfo(caminho).canonicalFilePath()).absolutePath();
    t_recusas = &recusas;
    xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(QFile::encodeName(caminho).constData());
    xmlSchemaSetParserStructuredErrors(pctx, coletaErroCompat, &erros);
    xmlSchemaPtr s = xmlSchemaParse(pctx);
    xmlSchemaFreeParserCtxt(pctx);
    t_pastaSchemas.clear();
    t_recusas = nullptr;
    if (s && !recusas.isEmpty()) {
        // libxml2 only warns about an import it could not load; a schema set with a hole is refused.
        xmlSchemaFree(s);
        s = nullptr;
    }
    if (!s) {
        erros = recusas + erros;
        *falha = u"Schema inválido %1: %2"_s.arg(QDir::toNativeSeparators(caminho), erros.join(u"; "_s));
        c.falhas.insert(caminho, *falha);
        return nullptr;
    }
    c.schemas.insert(caminho, s);
    return s;
}

struct TDocLivre
{
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

// A parsed schema is shared between threads; validation contexts are kept one per thread and
// schema, since creating one costs a good part of a validation.
xmlSchemaValidCtxtPtr contextoValidacao(xmlSchemaPtr schema)
{
    struct TContextos
    {
        QHash<xmlSchemaPtr, xmlSchemaValidCtxtPtr> porSchema;
        ~TContextos()
        {
            for (xmlSchemaValidCtxtPtr c : std::as_const(porSchema))
                xmlSchemaFreeValidCtxt(c);
        }
    };
    thread_local TContextos contextos;
    xmlSchemaValidCtxtPtr &c = contextos.porSchema[schema];
    if (!c)
        c = xmlSchemaNewValidCtxt(schema);
    return c;
}
// Most documents the program validates are valid: they are checked as they are read, without
// building a tree. Any DTD, nesting beyond the limit, malformed text or schema error makes this answer
// false, and the caller's tree path (which refuses the same input with its reasons) takes over.
struct TLeituraCorrida
{
    int profundidade = 0;
    bool recusado = false;
};

void corridaInicio(
    void *ctx, const xmlChar *, const xmlChar *, const xmlChar *, int, const xmlChar **, int, int, const xmlChar **)
{
    auto *l = static_cast<TLeituraCorrida *>(ctx);
    if (++l->profundidade > TSchemasNFe::PROFUNDIDADE_MAXIMA)
        l->recusado = true;
}

void corridaFim(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    --static_cast<TLeituraCorrida *>(ctx)->profundidade;
}

void corridaDtd(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    static_cast<TLeituraCorrida *>(ctx)->recusado = true;
}

void semErro(void *, const xmlError *) { }
void semErroCompat(void *ctx, xmlErrorPtr erro)
{
    semErro(ctx, erro);
}

bool validaSemArvore(xmlSchemaValidCtxtPtr aVctx, const QByteArray &aXML)
{
    if (aXML.isEmpty() || aXML.contains("<!DOCTYPE") || aXML.contains("<!ENTITY"))
        return false;
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &corridaInicio;
    sax.endElementNs = &corridaFim;
    sax.internalSubset = &corridaDtd;
    sax.externalSubset = &corridaDtd;
    TLeituraCorrida leitura;
    xmlParserInputBufferPtr entrada
        = xmlParserInputBufferCreateMem(aXML.constData(), int(aXML.size()), XML_CHAR_ENCODING_NONE);
    if (!entrada)
        return false;
    // Nothing is reported from here: a failure is looked at again on the tree path.
    xmlStructuredErrorFunc anterior = xmlStructuredError;
    void *contextoAnterior = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(nullptr, semErroCompat);
    xmlSchemaSetValidStructuredErrors(aVctx, semErroCompat, nullptr);
    const int rc = xmlSchemaValidateStream(aVctx, entrada, XML_CHAR_ENCODING_NONE, &sax, &leitura);
    xmlSchemaSetValidStructuredErrors(aVctx, nullptr, nullptr);
    xmlSetStructuredErrorFunc(contextoAnterior, anterior);
    return rc == 0 && !leitura.recusado;
}
} // namespace

void TSchemasNFe::doRegistrarRecursos()
{
    nfeInitSchemas();
}

QString TSchemasNFe::doInstalarSchemas()
{
    const QString pasta = THelperPastas::Caminho(u"Schemas/NFe"_s);
    instalaEm(pasta);
    return pasta;
}

QString TSchemasNFe::PastaValidacao()
{
    const QString instalacao = THelperPastas::InstalacaoInformada();
    const QString instalada = instalacao.isEmpty() ? QString() : QDir(instalacao).filePath(u"Schemas/NFe"_s);
    if (!instalada.isEmpty() && QFileInfo::exists(QDir(instalada).filePath(u"nfe_v4.00.xsd"_s)))
        return instalada;
    static QMutex mutex;
    static std::unique_ptr<QTemporaryDir> temporaria;
    QMutexLocker trava(&mutex);
    if (!temporaria) {
        temporaria = std::make_unique<QTemporaryDir>();
        instalaEm(temporaria->path());
    }
    return temporaria->path();
}

bool TSchemasNFe::Validar(
    const QByteArray &aXML, const QString &aArquivoSchema, QStringList *aErros, const QString &aPasta)
{
    QStringList erros;
    auto termina = [&](bool ok) {
        if (aErros)
            *aErros = erros;
        return ok;
    };
    if (aXML.size() > TAMANHO_MAXIMO) {
        erros << u"XML maior que o tamanho máximo aceito (%1 MB)."_s.arg(TAMANHO_MAXIMO / (1024 * 1024));
        return termina(false);
    }
    QString falha;
    const QString pasta = aPasta.isEmpty() ? PastaValidacao() : aPasta;
    xmlSchemaPtr s = schema(QDir(pasta).filePath(aArquivoSchema), &falha);
    if (!s) {
        erros << falha;
        return termina(false);
    }
    xmlSchemaValidCtxtPtr vctx = contextoValidacao(s);
    if (validaSemArvore(vctx, aXML))
        return termina(true);
    // Refused or invalid: the tree path below gives the reasons.
    std::unique_ptr<xmlDoc, TDocLivre> doc(nfeParseXmlSeguro(aXML));
    if (!doc) {
        erros << u"XML mal formado, com DOCTYPE ou aninhado demais."_s;
        return termina(false);
    }
    xmlSchemaSetValidStructuredErrors(vctx, coletaErroCompat, &erros);
    const int rc = xmlSchemaValidateDoc(vctx, doc.get());
    xmlSchemaSetValidStructuredErrors(vctx, nullptr, nullptr);
    if (rc != 0 && erros.isEmpty())
        erros << u"Documento inválido para o schema %1."_s.arg(aArquivoSchema);
    return termina(rc == 0);
}

QStringList TSchemasNFe::ValidarDocumento(const QByteArray &aXML, const QString &aPasta)
{
    std::unique_ptr<xmlDoc, TDocLivre> doc(nfeParseXmlSeguro(aXML));
    if (!doc)
        return { u"Não é um XML legível (mal formado, com DOCTYPE, grande ou aninhado demais)."_s };
    const xmlNode *raiz = xmlDocGetRootElement(doc.get());
    const QString nome = QString::fromUtf8(reinterpret_cast<const char *>(raiz->name));
    static const QHash<QString, QString> schemas = {
        { u"NFe"_s, u"nfe_v4.00.xsd"_s },
        { u"nfeProc"_s, u"procNFe_v4.00.xsd"_s },
        { u"enviNFe"_s, u"enviNFe_v4.00.xsd"_s },
        { u"envEvento"_s, u"envEvento_v1.00.xsd"_s },
        { u"procEventoNFe"_s, u"procEventoNFe_v1.00.xsd"_s },
        { u"inutNFe"_s, u"inutNFe_v4.00.xsd"_s },
        // The standard names the root ProcInutNFe; older writers used the lower-case form.
        { u"ProcInutNFe"_s, u"procInutNFe_v4.00.xsd"_s },
        { u"procInutNFe"_s, u"procInutNFe_v4.00.xsd"_s },
    };
    const QString arquivo = schemas.value(nome);
    if (arquivo.isEmpty())
        return { u"Documento \"%1\" não é uma NF-e, evento ou inutilização."_s.arg(nome) };
    QStringList erros;
    if (Validar(aXML, arquivo, &erros, aPasta))
        return {};
    return erros;
}
