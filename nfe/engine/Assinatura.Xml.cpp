#include "Assinatura.Xml.h"
#include "Certificado.Interno.h"

#include "Helper.System.h"
#include "Quillon.Erro.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>

#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr const char *NS_DSIG = "http://www.w3.org/2000/09/xmldsig#";
// Nothing the NF-e family exchanges comes near this; larger input is refused before parsing.
constexpr qsizetype TAMANHO_MAXIMO_XML = 20 * 1024 * 1024;

const QString ERRO_PARSE = u"Erro: Falha ao interpretar o XML \"xmlParseDoc\""_s;

void iniciaBibliotecas()
{
    static std::once_flag uma;
    static bool ok = false;
    std::call_once(uma, [] {
        CertificadoInterno::doCarregarProvedores();
        xmlInitParser();
        // The signed text must carry no line breaks: neither the template nor Base64 values get any.
        xmlSecSetDefaultLineFeed(BAD_CAST "");
        xmlSecBase64SetDefaultLineSize(1 << 20);
        ok = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0
            && xmlSecCryptoInit() >= 0;
    });
    if (!ok)
        throw EQuillon(u"Não foi possível iniciar a biblioteca de assinatura XML (xmlsec)."_s);
}

struct LiberaDoc
{
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using Documento = std::unique_ptr<xmlDoc, LiberaDoc>;

bool temDeclaracao(const QByteArray &xml)
{
    qsizetype i = 0;
    if (xml.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < xml.size() && (xml[i] == ' ' || xml[i] == '\t' || xml[i] == '\r' || xml[i] == '\n'))
        ++i;
    return xml.mid(i, 5) == "<?xml";
}

// Outside XML: no network, no entity substitution, no DTD (refused outright), libxml2's default
// depth and size limits.
Documento lerXml(const QByteArray &aXml, QString *aErro)
{
    if (aXml.size() > TAMANHO_MAXIMO_XML) {
        *aErro = u"O XML informado é grande demais para um documento fiscal."_s;
        return {};
    }
    if (aXml.trimmed().isEmpty()) {
        *aErro = ERRO_PARSE + u": o conteúdo está vazio."_s;
        return {};
    }
    // One parser per thread, reused: its name dictionary carries over from document to document.
    struct TParser
    {
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        ~TParser() { xmlFreeParserCtxt(ctxt); }
    };
    thread_local TParser parser;
    Documento doc(parser.ctxt ? xmlCtxtReadMemory(parser.ctxt, aXml.constData(), int(aXml.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT)
                              : nullptr);
    if (!doc) {
        const xmlError *e = xmlGetLastError();
        *aErro = ERRO_PARSE;
        if (e && e->message)
            *aErro += u": "_s + QString::fromUtf8(e->message).trimmed();
        xmlResetLastError();
        return {};
    }
    if (doc->intSubset || doc->extSubset) {
        *aErro = u"O XML não pode conter declaração de tipo de documento (DOCTYPE)."_s;
        return {};
    }
    if (!xmlDocGetRootElement(doc.get())) {
        *aErro = ERRO_PARSE;
        return {};
    }
    return doc;
}

bool nomeIgual(const xmlNode *n, const char *nome)
{
    return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST nome);
}

bool isDsig(const xmlNode *n, const char *nome)
{
    return nomeIgual(n, nome) && n->ns && xmlStrEqual(n->ns->href, BAD_CAST NS_DSIG);
}

// First element named aNome in document order.
xmlNode *procura(xmlNode *aRaiz, const char *aNome, bool aSomenteDsig = false)
{
    for (xmlNode *n = aRaiz; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (aSomenteDsig ? isDsig(n, aNome) : nomeIgual(n, aNome))
            return n;
        if (xmlNode *achado = procura(n->children, aNome, aSomenteDsig))
            return achado;
    }
    return nullptr;
}

xmlNode *filho(xmlNode *aPai, const char *aNome)
{
    for (xmlNode *n = aPai ? aPai->children : nullptr; n; n = n->next)
        if (nomeIgual(n, aNome))
            return n;
    return nullptr;
}

QString texto(const xmlNode *n)
{
    if (!n)
        return {};
    xmlChar *c = xmlNodeGetContent(n);
    QString r = QString::fromUtf8(reinterpret_cast<const char *>(c));
    xmlFree(c);
    return r;
}

QString semEspacos(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (!c.isSpace())
            r.append(c);
    return r;
}

QString atributo(const xmlNode *n, const char *nome)
{
    if (!n)
        return {};
    xmlChar *v = xmlGetProp(n, BAD_CAST nome);
    QString r = QString::fromUtf8(reinterpret_cast<const char *>(v));
    xmlFree(v);
    return r;
}

xmlAttr *atributoId(xmlNode *n)
{
    for (xmlAttr *a = n ? n->properties : nullptr; a; a = a->next)
        if (xmlStrEqual(a->name, BAD_CAST "Id"))
            return a;
    return nullptr;
}

// Elements with the given Id attribute, for a same-document reference. More than one means a
// forged document (a signed copy hidden beside altered content).
void porId(xmlNode *aRaiz, const QByteArray &aId, QList<xmlNode *> *aAchados)
{
    for (xmlNode *n = aRaiz; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (xmlAttr *a = atributoId(n)) {
            xmlChar *v = xmlNodeListGetString(n->doc, a->children, 1);
            if (xmlStrEqual(v, BAD_CAST aId.constData()))
                aAchados->append(n);
            xmlFree(v);
        }
        porId(n->children, aId, aAchados);
    }
}

// Every line break goes, in text and comments alike: the signed text must be one line.
void removeQuebras(xmlNode *n)
{
    for (; n; n = n->next) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE || n->type == XML_COMMENT_NODE) && n->content
            && (xmlStrchr(n->content, '\n') || xmlStrchr(n->content, '\r'))) {
            QByteArray c(reinterpret_cast<const char *>(n->content));
            c.replace('\r', QByteArray()).replace('\n', QByteArray());
            xmlNodeSetContentLen(n, BAD_CAST c.constData(), int(c.size()));
        } else if (n->type == XML_ELEMENT_NODE) {
            removeQuebras(n->children);
        }
    }
}

QByteArray serializa(xmlDoc *aDoc, bool aComDeclaracao)
{
    xmlBuffer *buf = xmlBufferCreate();
    xmlSaveCtxt *ctx = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    xmlSaveDoc(ctx, aDoc);
    xmlSaveClose(ctx);
    QByteArray r;
    if (aComDeclaracao)
        r = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    r.append(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    // Only the newline the serializer puts after the root can be left.
    r.replace('\n', QByteArray()).replace('\r', QByteArray());
    return r;
}

// The CNPJ the signed element speaks for: the emitter's for an NF-e, the author's for the others.
QString cnpjDoElemento(xmlNode *aElemento)
{
    if (nomeIgual(aElemento, "infNFe"))
        return texto(filho(filho(aElemento, "emit"), "CNPJ")).trimmed();
    return texto(filho(aElemento, "CNPJ")).trimmed();
}

// What a certificate keeps ready between signatures: the xmlsec key for the general signer and,
// per digest, a signing context already bound to the private key, copied for each document. Setting
// a key up (xmlsec duplicates it, and the copy's RSA blinding is built anew) costs more than the RSA
// operation itself.
struct TChavePronta
{
    xmlSecKeyPtr xmlsec = nullptr;
    EVP_MD_CTX *modelos[3] = { nullptr, nullptr, nullptr };

    ~TChavePronta()
    {
        if (xmlsec)
            xmlSecKeyDestroy(xmlsec);
        for (EVP_MD_CTX *m : modelos)
            EVP_MD_CTX_free(m);
    }
};

TChavePronta &chavePronta(TCertificado::TDados &d)
{
    if (!d.chaveAssinatura)
        d.chaveAssinatura = std::make_shared<TChavePronta>();
    return *static_cast<TChavePronta *>(d.chaveAssinatura.get());
}

// The xmlsec key of a certificate, built once and kept with it.
xmlSecKeyPtr chaveXmlSec(TCertificado::TDados &d)
{
    TChavePronta &pronta = chavePronta(d);
    if (pronta.xmlsec)
        return pronta.xmlsec;
    if (!d.chave || !d.certificado)
        throw EQuillon(u"Certificado digital sem chave privada: não é possível assinar."_s);
    xmlSecKeyPtr chave = xmlSecKeyCreate();
    std::unique_ptr<xmlSecKey, decltype(&xmlSecKeyDestroy)> guarda(chave, &xmlSecKeyDestroy);
    EVP_PKEY_up_ref(d.chave);
    xmlSecKeyDataPtr valor = xmlSecOpenSSLEvpKeyAdopt(d.chave);
    if (!valor) {
        EVP_PKEY_free(d.chave);
        throw EQuillon(u"Tipo de chave do certificado digital não suportado para assinatura XML."_s);
    }
    if (xmlSecKeySetValue(chave, valor) < 0) {
        xmlSecKeyDataDestroy(valor);
        throw EQuillon(u"Falha ao preparar a chave do certificado para assinatura."_s);
    }
    xmlSecKeyDataPtr x509 = xmlSecKeyEnsureData(chave, xmlSecOpenSSLKeyDataX509Id);
    X509 *paraChave = X509_dup(d.certificado);
    X509 *paraLista = X509_dup(d.certificado);
    if (!x509 || xmlSecOpenSSLKeyDataX509AdoptKeyCert(x509, paraChave) < 0) {
        X509_free(paraChave);
        X509_free(paraLista);
        throw EQuillon(u"Falha ao preparar o certificado para assinatura."_s);
    }
    if (xmlSecOpenSSLKeyDataX509AdoptCert(x509, paraLista) < 0) {
        X509_free(paraLista);
        throw EQuillon(u"Falha ao preparar o certificado para assinatura."_s);
    }
    pronta.xmlsec = guarda.release();
    return chave;
}

const EVP_MD *digestDe(TDigestAssinatura aDigest)
{
    switch (aDigest) {
    case TDigestAssinatura::Sha256:
        return EVP_sha256();
    case TDigestAssinatura::Sha512:
        return EVP_sha512();
    default:
        return EVP_sha1();
    }
}

// RSA signature of aDados with the certificate's key, from the context kept ready for the digest.
// Empty on failure.
QByteArray assinaRsa(TCertificado::TDados &d, TDigestAssinatura aDigest, const QByteArray &aDados)
{
    TChavePronta &pronta = chavePronta(d);
    EVP_MD_CTX *&modelo = pronta.modelos[int(aDigest)];
    if (!modelo) {
        modelo = EVP_MD_CTX_new();
        if (!modelo || EVP_DigestSignInit(modelo, nullptr, digestDe(aDigest), nullptr, d.chave) != 1) {
            EVP_MD_CTX_free(modelo);
            modelo = nullptr;
            return {};
        }
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t n = size_t(EVP_PKEY_get_size(d.chave));
    QByteArray r(qsizetype(n), Qt::Uninitialized);
    if (!ctx || EVP_MD_CTX_copy_ex(ctx.get(), modelo) != 1
        || EVP_DigestSignUpdate(ctx.get(), aDados.constData(), size_t(aDados.size())) != 1
        || EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char *>(r.data()), &n) != 1)
        return {};
    r.truncate(qsizetype(n));
    return r;
}

// --- verification: canonical XML of a subtree without the enveloped signature -------------------

struct TVisibilidade
{
    xmlNode *apice;
    xmlNode *excluir; // the enveloped Signature (may lie outside the apex)
};

int visivel(void *dados, xmlNode *no, xmlNode *pai)
{
    const auto *v = static_cast<const TVisibilidade *>(dados);
    // Namespace and attribute nodes belong to their element; xmlNs shares xmlNode's type offset.
    xmlNode *n = (no && (no->type == XML_NAMESPACE_DECL || no->type == XML_ATTRIBUTE_NODE)) ? pai : no;
    bool dentro = false;
    for (xmlNode *p = n; p; p = p->parent) {
        if (p == v->excluir)
            return 0;
        if (p == v->apice) {
            dentro = true;
            break;
        }
    }
    return dentro ? 1 : 0;
}

bool modoC14N(const QString &algoritmo, int *modo, int *comentarios)
{
    if (algoritmo == u"http://www.w3.org/TR/2001/REC-xml-c14n-20010315"_s)
        *modo = XML_C14N_1_0, *comentarios = 0;
    else if (algoritmo == u"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments"_s)
        *modo = XML_C14N_1_0, *comentarios = 1;
    else if (algoritmo == u"http://www.w3.org/2001/10/xml-exc-c14n#"_s)
        *modo = XML_C14N_EXCLUSIVE_1_0, *comentarios = 0;
    else if (algoritmo == u"http://www.w3.org/2006/12/xml-c14n11"_s)
        *modo = XML_C14N_1_1, *comentarios = 0;
    else
        return false;
    return true;
}

QByteArray canonico(xmlDoc *doc, xmlNode *apice, xmlNode *excluir, int modo, int comentarios)
{
    TVisibilidade v { apice, excluir };
    xmlBuffer *buf = xmlBufferCreate();
    xmlOutputBuffer *saida = xmlOutputBufferCreateBuffer(buf, nullptr);
    const int rc = xmlC14NExecute(doc, &visivel, &v, modo, nullptr, comentarios, saida);
    xmlOutputBufferClose(saida);
    QByteArray r;
    if (rc >= 0)
        r = QByteArray(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return rc >= 0 ? r : QByteArray();
}

const EVP_MD *digestDoAlgoritmo(const QString &a)
{
    if (a == u"http://www.w3.org/2000/09/xmldsig#sha1"_s || a == u"http://www.w3.org/2000/09/xmldsig#rsa-sha1"_s)
        return EVP_sha1();
    if (a == u"http://www.w3.org/2001/04/xmlenc#sha256"_s
        || a == u"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"_s)
        return EVP_sha256();
    if (a == u"http://www.w3.org/2001/04/xmlenc#sha512"_s
        || a == u"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"_s)
        return EVP_sha512();
    return nullptr;
}

// A key on a token has no private part xmlsec can see, so it refuses it for signing. The same
// signature is then made here: the template xmlsec built is filled with the digest of the canonical
// element, and SignedInfo in canonical form is signed through OpenSSL, which hands the operation to
// the token.
void assinaNoToken(
    xmlDoc *doc, xmlNode *elemento, xmlNode *assinatura, TCertificado::TDados &dados, TDigestAssinatura aDigest)
{
    const EVP_MD *md = aDigest == TDigestAssinatura::Sha256 ? EVP_sha256()
        : aDigest == TDigestAssinatura::Sha512              ? EVP_sha512()
                                                            : EVP_sha1();
    xmlNode *signedInfo = filho(assinatura, "SignedInfo");
    xmlNode *digestValue = filho(filho(signedInfo, "Reference"), "DigestValue");
    xmlNode *signatureValue = filho(assinatura, "SignatureValue");
    xmlNode *x509Certificate = filho(filho(filho(assinatura, "KeyInfo"), "X509Data"), "X509Certificate");
    if (!signedInfo)
        throw EQuillon(u"Node SignedInfo não encontrado"_s);
    if (!digestValue)
        throw EQuillon(u"Node DigestValue não encontrado"_s);
    if (!signatureValue)
        throw EQuillon(u"Node SignatureValue não encontrado"_s);
    if (!x509Certificate)
        throw EQuillon(u"Node X509Certificate não encontrado"_s);

    const QByteArray forma = canonico(doc, elemento, assinatura, XML_C14N_1_0, 0);
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (forma.isEmpty() || !EVP_Digest(forma.constData(), size_t(forma.size()), resumo, &tamanho, md, nullptr))
        throw EQuillon(u"Falha ao calcular o digest do XML."_s);
    const QByteArray digest = QByteArray(reinterpret_cast<const char *>(resumo), int(tamanho)).toBase64();
    xmlNodeSetContent(digestValue, BAD_CAST digest.constData());

    const QByteArray si = canonico(doc, signedInfo, nullptr, XML_C14N_1_0, 0);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t n = 0;
    QByteArray valor;
    bool ok = EVP_DigestSignInit(ctx, nullptr, md, nullptr, dados.chave) == 1
        && EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char *>(si.constData()), size_t(si.size()))
            == 1;
    if (ok) {
        valor.resize(qsizetype(n));
        ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(valor.data()), &n,
                 reinterpret_cast<const unsigned char *>(si.constData()), size_t(si.size()))
            == 1;
        valor.truncate(qsizetype(n));
    }
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        const QString motivo = CertificadoInterno::doUltimoErroOpenSsl();
        throw EQuillon(u"O token não assinou o XML"_s + (motivo.isEmpty() ? QString() : u": "_s + motivo));
    }
    xmlNodeSetContent(signatureValue, BAD_CAST valor.toBase64().constData());
    xmlNodeSetContent(x509Certificate, BAD_CAST dados.der.toBase64().constData());
}

// --- which element a document of the family signs ---------------------------------------------

constexpr const char *NS_NFE = "http://www.portalfiscal.inf.br/nfe";

bool isNFe(const xmlNode *n, const char *nome)
{
    return nomeIgual(n, nome) && n->ns && xmlStrEqual(n->ns->href, BAD_CAST NS_NFE);
}

// Direct children named aNome in the NF-e namespace; any other element of that name (no namespace,
// another one) counts too, so that a look-alike cannot hide beside the real one.
QList<xmlNode *> filhosNomeados(xmlNode *aPai, const char *aNome)
{
    QList<xmlNode *> r;
    for (xmlNode *n = aPai ? aPai->children : nullptr; n; n = n->next)
        if (nomeIgual(n, aNome))
            r.append(n);
    return r;
}

void assinaturasEm(xmlNode *n, xmlNode *aIgnorar, QList<xmlNode *> *aAchadas)
{
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || n == aIgnorar)
            continue;
        if (isDsig(n, "Signature"))
            aAchadas->append(n);
        assinaturasEm(n->children, aIgnorar, aAchadas);
    }
}

struct TAlvoAssinatura
{
    xmlNode *documento = nullptr; // NFe, inutNFe, evento
    xmlNode *assinado = nullptr; // infNFe, infInut, infEvento
    xmlNode *assinatura = nullptr; // the one Signature, sibling of assinado
};

// The document's own signed element and its signature, found by position and never by the Id the
// signature names: NFe/infNFe (also inside nfeProc), inutNFe/infInut (also inside ProcInutNFe),
// evento/infEvento (also inside procEventoNFe). Whatever a verifier, a reader or a printer shows
// comes from that element, so a valid signature over anything else proves nothing. Returns the
// reason for refusing, empty when found.
QString localizaAlvo(xmlNode *aRaiz, TAlvoAssinatura *aAlvo)
{
    struct TForma
    {
        const char *raiz;
        const char *documento; // nullptr: the root is the document
        const char *resposta; // the authority's answer inside the distribution document
        const char *assinado;
    };
    static const TForma formas[] = {
        { "NFe", nullptr, nullptr, "infNFe" },
        { "nfeProc", "NFe", "protNFe", "infNFe" },
        { "inutNFe", nullptr, nullptr, "infInut" },
        { "ProcInutNFe", "inutNFe", "retInutNFe", "infInut" },
        { "procInutNFe", "inutNFe", "retInutNFe", "infInut" },
        { "evento", nullptr, nullptr, "infEvento" },
        { "procEventoNFe", "evento", "retEvento", "infEvento" },
    };
    const TForma *forma = nullptr;
    for (const TForma &f : formas)
        if (nomeIgual(aRaiz, f.raiz))
            forma = &f;
    const QString nomeRaiz = QString::fromUtf8(reinterpret_cast<const char *>(aRaiz->name));
    if (!forma)
        return u"O documento não é uma NF-e, evento ou inutilização: o elemento principal é "_s + nomeRaiz + u'.';
    if (!isNFe(aRaiz, forma->raiz))
        return u"O elemento "_s + nomeRaiz + u" não está no namespace da NF-e ("_s + QString::fromLatin1(NS_NFE)
            + u")."_s;

    xmlNode *documento = aRaiz;
    xmlNode *resposta = nullptr;
    if (forma->documento) {
        const QList<xmlNode *> docs = filhosNomeados(aRaiz, forma->documento);
        if (docs.size() != 1)
            return u"O "_s + nomeRaiz + u" deve conter exatamente um elemento "_s
                + QString::fromLatin1(forma->documento) + u" (encontrados "_s + QString::number(docs.size()) + u")."_s;
        documento = docs.first();
        if (!isNFe(documento, forma->documento))
            return u"O elemento "_s + QString::fromLatin1(forma->documento) + u" não está no namespace da NF-e."_s;
        const QList<xmlNode *> respostas = filhosNomeados(aRaiz, forma->resposta);
        if (respostas.size() > 1)
            return u"O "_s + nomeRaiz + u" traz mais de um "_s + QString::fromLatin1(forma->resposta) + u'.';
        resposta = respostas.value(0);
    }
    const QString nomeAssinado = QString::fromLatin1(forma->assinado);
    const QList<xmlNode *> assinados = filhosNomeados(documento, forma->assinado);
    if (assinados.size() != 1)
        return u"O documento deve conter exatamente um elemento "_s + nomeAssinado + u" (encontrados "_s
            + QString::number(assinados.size()) + u")."_s;
    if (!isNFe(assinados.first(), forma->assinado))
        return u"O elemento "_s + nomeAssinado + u" não está no namespace da NF-e."_s;

    // The authority's answer may carry its own signature; any other one is a second signature.
    QList<xmlNode *> assinaturas;
    assinaturasEm(aRaiz, resposta, &assinaturas);
    if (assinaturas.isEmpty())
        return u"O documento não está assinado (elemento Signature não encontrado)."_s;
    if (assinaturas.size() > 1)
        return u"O documento traz "_s + QString::number(assinaturas.size())
            + u" elementos Signature; uma NF-e assinada tem exatamente um."_s;
    if (assinaturas.first()->parent != documento)
        return u"A assinatura não está ao lado de "_s + nomeAssinado + u" (elemento Signature fora do lugar)."_s;

    aAlvo->documento = documento;
    aAlvo->assinado = assinados.first();
    aAlvo->assinatura = assinaturas.first();
    return {};
}

// The identity the signed element speaks for: emit/CNPJ or emit/CPF of an NF-e, the author's CNPJ or
// CPF of a disablement or an event. Returns (kind, value).
QPair<QString, QString> identidadeDoElemento(xmlNode *aElemento)
{
    xmlNode *base = nomeIgual(aElemento, "infNFe") ? filho(aElemento, "emit") : aElemento;
    const QString cnpj = texto(filho(base, "CNPJ")).trimmed();
    if (!cnpj.isEmpty())
        return { u"CNPJ"_s, cnpj.toUpper() };
    const QString cpf = texto(filho(base, "CPF")).trimmed();
    if (!cpf.isEmpty())
        return { u"CPF"_s, cpf };
    return {};
}

// The signer must be the one the document speaks for: a company's certificate (its CNPJ root)
// for a CNPJ, the person's own certificate for a CPF. Returns the reason for refusing.
QString conferirSignatario(xmlNode *aElemento, const TInfoCertificado &aCertificado)
{
    const auto [tipo, valor] = identidadeDoElemento(aElemento);
    if (tipo.isEmpty())
        return u"O documento não informa o CNPJ ou CPF do emitente: não é possível conferir quem assinou."_s;
    if (tipo == u"CNPJ"_s) {
        const QString doCertificado = aCertificado.CNPJ.toUpper();
        if (doCertificado.size() != 14 || valor.size() != 14)
            return u"O certificado que assinou não traz o CNPJ do emitente ("_s + valor + u")."_s;
        if (doCertificado.left(8) != valor.left(8))
            return u"O documento do CNPJ "_s + valor + u" foi assinado pelo certificado de outra empresa (CNPJ "_s
                + doCertificado + u")."_s;
        return {};
    }
    if (!aCertificado.CNPJ.isEmpty() || aCertificado.CPF != valor)
        return u"O documento do CPF "_s + valor + u" não foi assinado pelo certificado desse CPF."_s;
    return {};
}

// --- signing the documents our own writer produces, without re-serializing them -------------------

constexpr const char *DECLARACAO = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

bool isIdSimples(const QByteArray &aId)
{
    if (aId.isEmpty())
        return false;
    for (char c : aId)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'
                || c == '.'))
            return false;
    return true;
}

void escapaC14N(QByteArray &aSaida, const xmlChar *aTexto, bool aAtributo)
{
    for (const xmlChar *c = aTexto; c && *c; ++c) {
        switch (*c) {
        case '&':
            aSaida.append("&amp;");
            break;
        case '<':
            aSaida.append("&lt;");
            break;
        case '>':
            aSaida.append(aAtributo ? ">" : "&gt;");
            break;
        case '"':
            aSaida.append(aAtributo ? "&quot;" : "\"");
            break;
        case '\t':
            aSaida.append(aAtributo ? "&#x9;" : "\t");
            break;
        case '\n':
            aSaida.append(aAtributo ? "&#xA;" : "\n");
            break;
        case '\r':
            aSaida.append("&#xD;");
            break;
        default:
            aSaida.append(char(*c));
        }
    }
}

// Canonical XML 1.0 of an element whose whole subtree lives in one namespace (the parent's default
// one, or none) without declarations of its own, namespaced attributes or anything but elements, text
// and comments: the shape of every document of the family. It is written straight from the tree;
// false for any other shape, which libxml2's general canonicalizer then handles.
bool canonicoSimples(const xmlNode *aNo, const xmlNs *aNs, bool aApice, QByteArray &aSaida)
{
    if (aNo->nsDef || aNo->ns != aNs)
        return false;
    aSaida.append('<').append(reinterpret_cast<const char *>(aNo->name));
    if (aApice && aNs) {
        aSaida.append(" xmlns=\"");
        escapaC14N(aSaida, aNs->href, true);
        aSaida.append('"');
    }
    QVarLengthArray<const xmlAttr *, 4> atributos;
    for (const xmlAttr *a = aNo->properties; a; a = a->next) {
        if (a->ns || (a->children && (a->children->type != XML_TEXT_NODE || a->children->next)))
            return false;
        atributos.append(a);
    }
    std::sort(atributos.begin(), atributos.end(),
        [](const xmlAttr *x, const xmlAttr *y) { return xmlStrcmp(x->name, y->name) < 0; });
    for (const xmlAttr *a : atributos) {
        aSaida.append(' ').append(reinterpret_cast<const char *>(a->name)).append("=\"");
        if (a->children)
            escapaC14N(aSaida, a->children->content, true);
        aSaida.append('"');
    }
    aSaida.append('>');
    for (const xmlNode *c = aNo->children; c; c = c->next) {
        switch (c->type) {
        case XML_ELEMENT_NODE:
            if (!canonicoSimples(c, aNs, false, aSaida))
                return false;
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            escapaC14N(aSaida, c->content, false);
            break;
        case XML_COMMENT_NODE:
            break;
        default:
            return false;
        }
    }
    aSaida.append("</").append(reinterpret_cast<const char *>(aNo->name)).append('>');
    return true;
}

// The signed document: aXml from inicio up to corte (a declaration before inicio is written anew), the
// Signature over the element whose canonical form has the Base64 digest given, then aXml from retomada
// on. Empty when the key does not sign.
QByteArray montaAssinado(const QByteArray &aXml, qsizetype inicio, qsizetype corte, qsizetype retomada,
    const QByteArray &aId, const QByteArray &digest, TCertificado::TDados &aDados, TDigestAssinatura aDigest)
{
    const char *metodo = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
    const char *metodoDigest = "http://www.w3.org/2000/09/xmldsig#sha1";
    if (aDigest == TDigestAssinatura::Sha256)
        metodo = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
        metodoDigest = "http://www.w3.org/2001/04/xmlenc#sha256";
    else if (aDigest == TDigestAssinatura::Sha512)
        metodo = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
        metodoDigest = "http://www.w3.org/2001/04/xmlenc#sha512";
    const QByteArray c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
    // The same SignedInfo twice: canonical (what is signed) and as written in the document.
    auto signedInfo = [&](bool canonica) {
        auto vazio = [&](const QByteArray &tag, const QByteArray &alg) {
            return "<" + tag + " Algorithm=\"" + alg + (canonica ? "\"></" + tag + ">" : "\"/>");
        };
        return QByteArray(canonica ? "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">" : "<SignedInfo>")
            + vazio("CanonicalizationMethod", c14n) + vazio("SignatureMethod", metodo) + "<Reference URI=\"#" + aId
            + "\"><Transforms>" + vazio("Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature")
            + vazio("Transform", c14n) + "</Transforms>" + vazio("DigestMethod", metodoDigest) + "<DigestValue>"
            + digest + "</DigestValue></Reference></SignedInfo>";
    };
    const QByteArray valor = assinaRsa(aDados, aDigest, signedInfo(true));
    if (valor.isEmpty())
        return {};

    QByteArray r;
    r.reserve(aXml.size() + 3072);
    if (inicio > 0)
        r.append(DECLARACAO);
    r.append(aXml.constData() + inicio, corte - inicio);
    r.append("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">");
    r.append(signedInfo(false));
    r.append("<SignatureValue>").append(valor.toBase64()).append("</SignatureValue>");
    r.append("<KeyInfo><X509Data><X509Certificate>").append(aDados.der.toBase64());
    r.append("</X509Certificate></X509Data></KeyInfo></Signature>");
    r.append(aXml.constData() + retomada, aXml.size() - retomada);
    return r;
}

// The signature of a plain document (UTF-8, one line, the signed element's parent is the root with at
// most a default namespace, no signature or one enveloped signature at its end) is built straight:
// the element is canonicalized and digested once, SignedInfo is written in its canonical form,
// signed with the key kept ready, and the Signature text goes in before the root's end tag of the
// very bytes that were canonicalized. Anything else goes through xmlsec. Empty when not plain.
QByteArray assinaDireto(const QByteArray &aXml, xmlDoc *aDoc, xmlNode *aElemento, const QByteArray &aId,
    TCertificado::TDados &aDados, TDigestAssinatura aDigest)
{
    xmlNode *raiz = xmlDocGetRootElement(aDoc);
    if (aElemento->parent != raiz || (raiz->ns && raiz->ns->prefix) || raiz->properties || !isIdSimples(aId)
        || !aDados.chave || EVP_PKEY_get_base_id(aDados.chave) != EVP_PKEY_RSA)
        return {};
    if (aDoc->encoding && !xmlStrEqual(aDoc->encoding, BAD_CAST "UTF-8")
        && !xmlStrEqual(aDoc->encoding, BAD_CAST "utf-8"))
        return {};
    // Canonical SignedInfo inherits every namespace in scope: only the default one may be there.
    for (xmlNs *ns = raiz->nsDef; ns; ns = ns->next)
        if (ns->prefix)
            return {};
    // At most one signature, the last child, unprefixed, with nothing but what a signature holds.
    xmlNode *antiga = nullptr;
    for (xmlNode *n = raiz->children; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && isDsig(n, "Signature")) {
            if (antiga || (n->ns && n->ns->prefix))
                return {};
            antiga = n;
        } else if (antiga) {
            return {};
        }
    }

    qsizetype inicio = 0;
    if (temDeclaracao(aXml)) {
        if (aXml.startsWith("\xEF\xBB\xBF"))
            return {};
        inicio = aXml.indexOf("?>");
        if (inicio < 0)
            return {};
        inicio += 2;
    }
    const QByteArray fimRaiz = "</" + QByteArray(reinterpret_cast<const char *>(raiz->name)) + '>';
    qsizetype fim = aXml.size();
    while (fim > 0 && (aXml[fim - 1] == ' ' || aXml[fim - 1] == '\t'))
        --fim;
    if (fim < fimRaiz.size() || aXml.mid(fim - fimRaiz.size(), fimRaiz.size()) != fimRaiz)
        return {};
    qsizetype corte = fim - fimRaiz.size();
    qsizetype retomada = corte;
    if (antiga) {
        // The old signature's text ends right before the root's end tag.
        if (!aXml.mid(0, corte).endsWith("</Signature>"))
            return {};
        corte = aXml.lastIndexOf("<Signature", corte);
        if (corte < inicio || (aXml[corte + 10] != ' ' && aXml[corte + 10] != '>'))
            return {};
    }

    QByteArray forma;
    forma.reserve(aXml.size());
    if (!canonicoSimples(aElemento, raiz->ns, true, forma))
        forma = canonico(aDoc, aElemento, nullptr, XML_C14N_1_0, 0);
    if (forma.isEmpty())
        return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (EVP_Digest(forma.constData(), size_t(forma.size()), md, &tamanho, digestDe(aDigest), nullptr) != 1)
        return {};
    const QByteArray digest = QByteArray(reinterpret_cast<const char *>(md), int(tamanho)).toBase64();
    return montaAssinado(aXml, inicio, corte, retomada, aId, digest, aDados, aDigest);
}

// --- signing the writer's own text without parsing it into a tree ---------------------------------

// What reading a document in the exact shape our writer produces found: where the signed element and
// the root's end tag lie, the element's canonical start tag, its Id and the CNPJ it speaks for.
struct TTextoPlano
{
    qsizetype inicio = 0; // after the declaration
    qsizetype fimTagApice = 0; // after the signed element's start tag
    qsizetype fimApice = 0; // after the signed element's end tag
    qsizetype fimRaiz = 0; // where the root's end tag starts
    QByteArray tagCanonica; // the signed element's start tag as canonical XML writes it
    QByteArray id;
    QByteArray cnpj;
};

constexpr const char *NS_NFE_TEXTO = "http://www.portalfiscal.inf.br/nfe";

// The bytes that end a run of plain text or attribute value: markup and references, quotes, control
// characters (line breaks and tabs included) and the lead of a multi-byte UTF-8 sequence.
struct TEspeciais
{
    bool em[256] {};
    constexpr TEspeciais()
    {
        for (int c = 0; c < 256; ++c)
            em[c] = c < 0x20 || c >= 0x80 || c == '<' || c == '>' || c == '&' || c == '"';
    }
};
constexpr TEspeciais ESPECIAIS;

inline bool inicioNome(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

inline bool restoNome(unsigned char c)
{
    return inicioNome(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Length of the well-formed UTF-8 sequence of an XML character at p (lead byte >= 0x80), 0 if not one.
int caractereUtf8(const unsigned char *p, const unsigned char *fim)
{
    const unsigned char c = p[0];
    int n;
    char32_t v;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, v = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, v = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, v = c & 0x07;
    else
        return 0;
    if (fim - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    const bool curto = (n == 3 && v < 0x800) || (n == 4 && v < 0x10000);
    if (curto || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF)
        return 0;
    return n;
}

// Reads aXml when it is, byte for byte, what canonical XML 1.0 would write for each element: one
// line, UTF-8, elements and text only (no comment, CDATA, processing instruction, DOCTYPE or empty-
// element tag), attributes in double quotes, sorted, one space apart, no namespace declaration but
// the NF-e default one on the root, no prefix, and text and attribute values escaped exactly as the
// canonical form escapes them. The element to sign must be a child of the root, and the root must
// not hold a signature yet. Then the canonical form of the element is its own bytes with the root's
// namespace declared on its start tag, and no tree is needed. False for anything else (well-formed
// or not): the tree path reads those and gives the reasons for refusing.
bool lerTextoPlano(const QByteArray &aXml, const QByteArray &aTag, TTextoPlano *aLido)
{
    const auto *base = reinterpret_cast<const unsigned char *>(aXml.constData());
    const unsigned char *p = base;
    const unsigned char *const fim = base + aXml.size();
    if (aXml.startsWith(DECLARACAO) || aXml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"))
        p += std::strlen(DECLARACAO);
    aLido->inicio = p - base;

    struct TAberto
    {
        const unsigned char *nome;
        int tamanho;
    };
    QVarLengthArray<TAberto, 32> abertos;
    constexpr int PROFUNDIDADE = 256;
    bool temNs = false;
    bool apiceVisto = false;
    int nivelApice = -1; // depth of the open signed element, -1 outside it
    int nivelEmit = -1;
    bool emitVisto = false;
    bool cnpjVisto = false;
    int nivelCnpj = -1;
    const bool noEmit = aTag == "infNFe";
    bool fechouRaiz = false;

    auto nomeEm = [&](const unsigned char *q) {
        const unsigned char *i = q;
        if (i >= fim || !inicioNome(*i))
            return 0;
        while (i < fim && restoNome(*i))
            ++i;
        return int(i - q);
    };
    auto igual = [](const unsigned char *q, int n, const char *nome) {
        return int(std::strlen(nome)) == n && std::memcmp(q, nome, size_t(n)) == 0;
    };
    // Text or an attribute value up to aFinal ('<' or '"'), checked against the canonical escaping.
    auto valor = [&](const unsigned char *q, unsigned char aFinal, QByteArray *aTexto) -> const unsigned char * {
        while (q < fim && *q != aFinal) {
            if (!aTexto) {
                // Runs of plain printable ASCII need no look but for their end.
                while (q < fim && !ESPECIAIS.em[*q])
                    ++q;
                if (q >= fim || *q == aFinal)
                    break;
            }
            const unsigned char c = *q;
            if (c == '&') {
                static const char *const texto[] = { "&amp;", "&lt;", "&gt;" };
                static const char *const atributo[] = { "&amp;", "&lt;", "&quot;" };
                const char *const *aceitas = aFinal == '<' ? texto : atributo;
                const char *achada = nullptr;
                for (int i = 0; i < 3; ++i) {
                    const size_t n = std::strlen(aceitas[i]);
                    if (size_t(fim - q) >= n && std::memcmp(q, aceitas[i], n) == 0)
                        achada = aceitas[i];
                }
                if (!achada)
                    return nullptr;
                if (aTexto)
                    aTexto->append(achada[1] == 'a' ? '&' : achada[1] == 'l' ? '<' : achada[1] == 'g' ? '>' : '"');
                q += std::strlen(achada);
                continue;
            }
            if (c == '<' || (c == '>' && aFinal == '<') || c == '\n' || c == '\r' || (c == '\t' && aFinal == '"')
                || (c < 0x20 && c != '\t'))
                return nullptr;
            if (c >= 0x80) {
                const int n = caractereUtf8(q, fim);
                if (!n)
                    return nullptr;
                if (aTexto)
                    aTexto->append(reinterpret_cast<const char *>(q), n);
                q += n;
                continue;
            }
            if (aTexto)
                aTexto->append(char(c));
            ++q;
        }
        return q < fim ? q : nullptr;
    };

    while (p < fim) {
        if (*p != '<') {
            if (abertos.isEmpty())
                return false; // text outside the root
            QByteArray *captura = nivelCnpj >= 0 && int(abertos.size()) == nivelCnpj ? &aLido->cnpj : nullptr;
            p = valor(p, '<', captura);
            if (!p)
                return false;
            continue;
        }
        const unsigned char *tag = p;
        ++p;
        if (p < fim && *p == '/') {
            ++p;
            const int n = nomeEm(p);
            if (!n || abertos.isEmpty() || abertos.last().tamanho != n
                || std::memcmp(abertos.last().nome, p, size_t(n)) != 0)
                return false;
            p += n;
            if (p >= fim || *p != '>')
                return false;
            ++p;
            const int nivel = int(abertos.size());
            abertos.removeLast();
            if (nivel == nivelCnpj)
                nivelCnpj = -1;
            if (nivel == nivelEmit)
                nivelEmit = -1;
            if (nivel == nivelApice) {
                nivelApice = -1;
                aLido->fimApice = p - base;
            }
            if (abertos.isEmpty()) {
                aLido->fimRaiz = tag - base;
                fechouRaiz = true;
                break;
            }
            continue;
        }
        const int n = nomeEm(p);
        if (!n || (fechouRaiz))
            return false;
        const unsigned char *nome = p;
        p += n;
        const int nivel = int(abertos.size()) + 1; // depth of this element; the root is 1
        const bool apice = !apiceVisto && igual(nome, n, aTag.constData());
        if (apice && nivel != 2)
            return false; // the first element of that name is not the root's child
        if (nivel == 2 && igual(nome, n, "Signature"))
            return false; // signing again goes through the tree, which takes the old signature out
        if (nivel > PROFUNDIDADE)
            return false;
        const unsigned char *anterior = nullptr;
        int tamanhoAnterior = 0;
        QByteArray atributos;
        while (p < fim && *p == ' ') {
            ++p;
            const int na = nomeEm(p);
            if (!na)
                return false;
            const unsigned char *nomeAtributo = p;
            p += na;
            if (fim - p < 2 || p[0] != '=' || p[1] != '"')
                return false;
            p += 2;
            const unsigned char *inicioValor = p;
            QByteArray id;
            const bool eId = apice && igual(nomeAtributo, na, "Id");
            p = valor(p, '"', eId ? &id : nullptr);
            if (!p)
                return false;
            ++p;
            if (nivel == 1 && igual(nomeAtributo, na, "xmlns")) {
                if (temNs || !igual(inicioValor, int(p - 1 - inicioValor), NS_NFE_TEXTO))
                    return false;
                temNs = true;
                continue;
            }
            if (na >= 5 && std::memcmp(nomeAtributo, "xmlns", 5) == 0)
                return false;
            // Strictly increasing names: sorted as canonical XML sorts them, and no duplicate.
            if (anterior) {
                const int c = std::memcmp(anterior, nomeAtributo, size_t(std::min(tamanhoAnterior, na)));
                if (c > 0 || (c == 0 && tamanhoAnterior >= na))
                    return false;
            }
            anterior = nomeAtributo;
            tamanhoAnterior = na;
            if (eId)
                aLido->id = id;
            if (apice)
                atributos.append(' ').append(reinterpret_cast<const char *>(nomeAtributo), p - nomeAtributo);
        }
        if (p >= fim || *p != '>')
            return false;
        ++p;
        abertos.append({ nome, n });
        if (apice) {
            apiceVisto = true;
            nivelApice = nivel;
            aLido->fimTagApice = p - base;
            aLido->tagCanonica = '<' + aTag;
            if (temNs)
                aLido->tagCanonica.append(" xmlns=\"").append(NS_NFE_TEXTO).append('"');
            aLido->tagCanonica.append(atributos).append('>');
        } else if (nivelApice > 0) {
            // The CNPJ the signed element speaks for: emit/CNPJ of an NF-e, CNPJ of the others.
            if (noEmit && !emitVisto && nivel == nivelApice + 1 && igual(nome, n, "emit"))
                emitVisto = true, nivelEmit = nivel;
            else if (!cnpjVisto && igual(nome, n, "CNPJ")
                && ((noEmit && nivelEmit > 0 && nivel == nivelEmit + 1) || (!noEmit && nivel == nivelApice + 1)))
                cnpjVisto = true, nivelCnpj = nivel;
            else if (nivelCnpj > 0)
                return false; // an element inside the CNPJ: leave such text to the tree
        }
    }
    return fechouRaiz && p == fim && apiceVisto && aLido->fimApice > 0 && isIdSimples(aLido->id);
}

// Signs a document that lerTextoPlano accepts: the canonical form is digested straight from its
// bytes. Empty when the document or the key is not for this path.
QByteArray assinaTexto(
    const QByteArray &aXml, const TTextoPlano &aLido, TCertificado::TDados &aDados, TDigestAssinatura aDigest)
{
    if (!aDados.chave || EVP_PKEY_get_base_id(aDados.chave) != EVP_PKEY_RSA)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), digestDe(aDigest), nullptr) != 1
        || EVP_DigestUpdate(ctx.get(), aLido.tagCanonica.constData(), size_t(aLido.tagCanonica.size())) != 1
        || EVP_DigestUpdate(ctx.get(), aXml.constData() + aLido.fimTagApice, size_t(aLido.fimApice - aLido.fimTagApice))
            != 1
        || EVP_DigestFinal_ex(ctx.get(), md, &tamanho) != 1)
        return {};
    const QByteArray digest = QByteArray(reinterpret_cast<const char *>(md), int(tamanho)).toBase64();
    return montaAssinado(aXml, aLido.inicio, aLido.fimRaiz, aLido.fimRaiz, aLido.id, digest, aDados, aDigest);
}

} // namespace

// ---------------------------------------------------------------------------------------------------

void TAssinaturaXml::doConferirCnpj(const QString &aCnpjDocumento, const TCertificado &aCertificado)
{
    // Letters count as much as digits: the alphanumeric CNPJ carries them in its root and branch.
    QString documento;
    for (QChar c : aCnpjDocumento)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            documento.append(c);
    const QString certificado = aCertificado.CNPJ().toUpper();
    if (documento.size() != 14 || certificado.size() != 14)
        return;
    if (!THelperSystem::IsCNPJ(documento))
        throw EQuillon(u"Erro CNPJ Documento: CNPJ "_s + documento + u" inválido (dígito verificador não confere)."_s);
    if (documento.left(8) != certificado.left(8))
        throw EQuillon(u"O CNPJ do Documento é diferente do CNPJ do Certificado Digital"_s);
}

QByteArray TAssinaturaXml::doAssinar(
    const QByteArray &aXml, const QString &aTagAssinada, const TCertificado &aCertificado, TDigestAssinatura aDigest)
{
    iniciaBibliotecas();
    const QByteArray tag = aTagAssinada.toUtf8();
    TCertificado::TDados &dados = aCertificado.Dados();
    const bool confereCnpj
        = aTagAssinada == u"infNFe"_s || aTagAssinada == u"infInut"_s || aTagAssinada == u"infEvento"_s;
    // What our own writer produces is signed from its text; the rest is read into a tree first.
    if (dados.tipo != TTipoCertificado::A3 && aXml.size() <= TAMANHO_MAXIMO_XML) {
        TTextoPlano lido;
        if (lerTextoPlano(aXml, tag, &lido)) {
            if (confereCnpj)
                doConferirCnpj(QString::fromUtf8(lido.cnpj).trimmed(), aCertificado);
            std::lock_guard g(dados.trava);
            QByteArray assinado = assinaTexto(aXml, lido, dados, aDigest);
            if (!assinado.isEmpty()) {
                ERR_clear_error();
                return assinado;
            }
        }
    }
    QString erro;
    Documento doc = lerXml(aXml, &erro);
    if (!doc)
        throw EQuillon(erro);
    xmlNode *elemento = procura(xmlDocGetRootElement(doc.get()), tag.constData());
    if (!elemento)
        throw EQuillon(u"Elemento "_s + aTagAssinada + u" não encontrado no XML a assinar."_s);
    xmlAttr *id = atributoId(elemento);
    const QString valorId = atributo(elemento, "Id");
    if (!id || valorId.isEmpty())
        throw EQuillon(u"O elemento "_s + aTagAssinada + u" não tem o atributo Id: não é possível assinar."_s);
    xmlNode *pai = elemento->parent;
    if (!pai || pai->type != XML_ELEMENT_NODE)
        throw EQuillon(u"O elemento "_s + aTagAssinada + u" precisa estar dentro do elemento do documento."_s);

    if (confereCnpj)
        doConferirCnpj(cnpjDoElemento(elemento), aCertificado);

    const bool umaLinha = !aXml.contains('\n') && !aXml.contains('\r') && !aXml.contains("&#");
    if (umaLinha && dados.tipo != TTipoCertificado::A3) {
        std::lock_guard g(dados.trava);
        QByteArray direto = assinaDireto(aXml, doc.get(), elemento, valorId.toUtf8(), dados, aDigest);
        if (!direto.isEmpty()) {
            ERR_clear_error();
            return direto;
        }
    }

    // Signing again (the send step does) replaces the old signature instead of adding a second one.
    for (xmlNode *n = pai->children; n;) {
        xmlNode *proximo = n->next;
        if (isDsig(n, "Signature")) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        n = proximo;
    }
    // Most documents come from our own writer without any: skip the walk then.
    if (!umaLinha)
        removeQuebras(doc->children);

    const QByteArray valorIdUtf8 = valorId.toUtf8();
    if (!xmlAddID(nullptr, doc.get(), BAD_CAST valorIdUtf8.constData(), id)) {
        // Already registered (a DTD would do it; we refuse those) or a duplicate Id.
        if (!xmlGetID(doc.get(), BAD_CAST valorIdUtf8.constData()))
            throw EQuillon(u"Não foi possível registrar o Id "_s + valorId + u" para a assinatura."_s);
    }

    xmlSecTransformId metodo = xmlSecTransformRsaSha1Id;
    xmlSecTransformId digest = xmlSecTransformSha1Id;
    if (aDigest == TDigestAssinatura::Sha256)
        metodo = xmlSecTransformRsaSha256Id, digest = xmlSecTransformSha256Id;
    else if (aDigest == TDigestAssinatura::Sha512)
        metodo = xmlSecTransformRsaSha512Id, digest = xmlSecTransformSha512Id;

    xmlNode *assinatura = xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformInclC14NId, metodo, nullptr);
    if (!assinatura)
        throw EQuillon(u"Node SignedInfo não encontrado"_s);
    xmlAddChild(pai, assinatura);
    const QByteArray uri = "#" + valorIdUtf8;
    xmlNode *referencia
        = xmlSecTmplSignatureAddReference(assinatura, digest, nullptr, BAD_CAST uri.constData(), nullptr);
    if (!referencia || !xmlSecTmplReferenceAddTransform(referencia, xmlSecTransformEnvelopedId)
        || !xmlSecTmplReferenceAddTransform(referencia, xmlSecTransformInclC14NId))
        throw EQuillon(u"Node DigestValue não encontrado"_s);
    xmlNode *keyInfo = xmlSecTmplSignatureEnsureKeyInfo(assinatura, nullptr);
    xmlNode *x509Data = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    if (!x509Data || !xmlSecTmplX509DataAddCertificate(x509Data))
        throw EQuillon(u"Node X509Certificate não encontrado"_s);

    if (dados.tipo == TTipoCertificado::A3) {
        std::lock_guard g(dados.trava);
        assinaNoToken(doc.get(), elemento, assinatura, dados, aDigest);
    } else {
        std::lock_guard g(dados.trava);
        xmlSecKeyPtr chave = chaveXmlSec(dados);
        xmlSecDSigCtx ctx;
        if (xmlSecDSigCtxInitialize(&ctx, nullptr) < 0)
            throw EQuillon(u"Falha ao preparar a assinatura XML."_s);
        // The key is borrowed: detach it before the context is finalized, which would destroy it.
        ctx.signKey = chave;
        ctx.enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
        const int rc = xmlSecDSigCtxSign(&ctx, assinatura);
        ctx.signKey = nullptr;
        xmlSecDSigCtxFinalize(&ctx);
        if (rc < 0) {
            const QString motivo = CertificadoInterno::doUltimoErroOpenSsl();
            throw EQuillon(u"Falha ao assinar o XML"_s + (motivo.isEmpty() ? QString() : u": "_s + motivo));
        }
    }
    ERR_clear_error();
    return serializa(doc.get(), temDeclaracao(aXml));
}

TDadosAssinatura TAssinaturaXml::doLerAssinatura(const QByteArray &aXml)
{
    QString erro;
    Documento doc = lerXml(aXml, &erro);
    if (!doc)
        throw EQuillon(erro);
    TDadosAssinatura r;
    xmlNode *assinatura = procura(xmlDocGetRootElement(doc.get()), "Signature", true);
    if (!assinatura)
        return r;
    xmlNode *signedInfo = filho(assinatura, "SignedInfo");
    xmlNode *referencia = filho(signedInfo, "Reference");
    r.URI = atributo(referencia, "URI");
    r.DigestValue = semEspacos(texto(filho(referencia, "DigestValue")));
    r.SignatureValue = semEspacos(texto(filho(assinatura, "SignatureValue")));
    r.X509Certificate = semEspacos(texto(filho(filho(filho(assinatura, "KeyInfo"), "X509Data"), "X509Certificate")));
    return r;
}

TResultadoVerificacao TAssinaturaXml::doVerificar(const QByteArray &aXml)
{
    TResultadoVerificacao r;
    try {
        iniciaBibliotecas();
    } catch (const EQuillon &e) {
        r.Erro = e.mensagem();
        return r;
    }
    Documento doc = lerXml(aXml, &r.Erro);
    if (!doc)
        return r;
    xmlNode *raiz = xmlDocGetRootElement(doc.get());
    TAlvoAssinatura documento;
    r.Erro = localizaAlvo(raiz, &documento);
    if (!r.Erro.isEmpty())
        return r;
    xmlNode *assinatura = documento.assinatura;
    xmlNode *alvo = documento.assinado;
    r.Elemento = QString::fromUtf8(reinterpret_cast<const char *>(alvo->name));
    r.Id = atributo(alvo, "Id");

    const QList<xmlNode *> signedInfos = filhosNomeados(assinatura, "SignedInfo");
    if (signedInfos.size() != 1) {
        r.Erro = signedInfos.isEmpty() ? u"Node SignedInfo não encontrado"_s
                                       : u"A assinatura traz mais de um SignedInfo: documento adulterado."_s;
        return r;
    }
    xmlNode *signedInfo = signedInfos.first();
    const QList<xmlNode *> referencias = filhosNomeados(signedInfo, "Reference");
    if (referencias.size() != 1) {
        r.Erro = u"A assinatura deve ter exatamente uma referência (Reference), ao elemento "_s + r.Elemento + u'.';
        return r;
    }
    xmlNode *referencia = referencias.first();
    r.Assinatura.URI = atributo(referencia, "URI");
    r.Assinatura.DigestValue = semEspacos(texto(filho(referencia, "DigestValue")));
    r.Assinatura.SignatureValue = semEspacos(texto(filho(assinatura, "SignatureValue")));
    r.Assinatura.X509Certificate
        = semEspacos(texto(filho(filho(filho(assinatura, "KeyInfo"), "X509Data"), "X509Certificate")));

    // The certificate the document carries.
    const QByteArray der = QByteArray::fromBase64(r.Assinatura.X509Certificate.toLatin1());
    X509 *certificado = nullptr;
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
        certificado = d2i_X509(nullptr, &p, long(der.size()));
    }
    std::unique_ptr<X509, decltype(&X509_free)> guardaCert(certificado, &X509_free);
    if (certificado)
        r.Certificado = TInfoCertificado::doLer(der);

    // The reference must name the document's own element; a valid signature over another one
    // (a copy tucked away elsewhere, a group inside the invoice) says nothing about it.
    if (r.Id.isEmpty()) {
        r.Erro = u"O elemento "_s + r.Elemento + u" não tem o atributo Id."_s;
        return r;
    }
    if (r.Assinatura.URI != u'#' + r.Id) {
        QList<xmlNode *> outros;
        if (r.Assinatura.URI.startsWith(u'#'))
            porId(raiz, r.Assinatura.URI.mid(1).toUtf8(), &outros);
        r.Erro = u"A assinatura referencia \""_s + r.Assinatura.URI + u'"'
            + (outros.size() == 1
                    ? u" (um elemento "_s + QString::fromUtf8(reinterpret_cast<const char *>(outros.first()->name))
                        + u" em outro lugar do arquivo)"_s
                    : QString())
            + u", não o "_s + r.Elemento + u" do documento (Id "_s + r.Id + u")."_s;
        return r;
    }
    QList<xmlNode *> alvos;
    porId(raiz, r.Id.toUtf8(), &alvos);
    if (alvos.size() > 1) {
        r.Erro = u"O Id "_s + r.Id + u" aparece em mais de um elemento: documento adulterado."_s;
        return r;
    }
    int modo = XML_C14N_1_0;
    int comentarios = 0;
    bool envelopada = false;
    for (xmlNode *t = filho(filho(referencia, "Transforms"), "Transform"); t; t = t->next) {
        if (!nomeIgual(t, "Transform"))
            continue;
        const QString alg = atributo(t, "Algorithm");
        if (alg == u"http://www.w3.org/2000/09/xmldsig#enveloped-signature"_s)
            envelopada = true;
        else if (!modoC14N(alg, &modo, &comentarios)) {
            r.Erro = u"Transformação da assinatura não suportada: "_s + alg;
            return r;
        }
    }
    const EVP_MD *mdReferencia = digestDoAlgoritmo(atributo(filho(referencia, "DigestMethod"), "Algorithm"));
    if (!mdReferencia) {
        r.Erro = u"Algoritmo de digest da assinatura não suportado."_s;
        return r;
    }
    const QByteArray formaCanonica = canonico(doc.get(), alvo, envelopada ? assinatura : nullptr, modo, comentarios);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_Digest(formaCanonica.constData(), size_t(formaCanonica.size()), md, &tamanho, mdReferencia, nullptr);
    r.DigestCalculado = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(tamanho)).toBase64());
    r.DigestOk = !formaCanonica.isEmpty() && r.DigestCalculado == r.Assinatura.DigestValue;

    // Signature: SignedInfo in its canonical form against SignatureValue with the carried key.
    int modoSi = XML_C14N_1_0;
    int comentariosSi = 0;
    const EVP_MD *mdAssinatura = digestDoAlgoritmo(atributo(filho(signedInfo, "SignatureMethod"), "Algorithm"));
    if (!certificado) {
        if (r.Erro.isEmpty())
            r.Erro = u"Node X509Certificate não encontrado"_s;
    } else if (!mdAssinatura
        || !modoC14N(atributo(filho(signedInfo, "CanonicalizationMethod"), "Algorithm"), &modoSi, &comentariosSi)) {
        r.Erro = u"Método de assinatura não suportado."_s;
    } else {
        const QByteArray si = canonico(doc.get(), signedInfo, nullptr, modoSi, comentariosSi);
        const QByteArray valor = QByteArray::fromBase64(r.Assinatura.SignatureValue.toLatin1());
        EVP_PKEY *publica = X509_get0_pubkey(certificado);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        r.AssinaturaOk = publica && !si.isEmpty()
            && EVP_DigestVerifyInit(ctx, nullptr, mdAssinatura, nullptr, publica) == 1
            && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(valor.constData()), size_t(valor.size()),
                   reinterpret_cast<const unsigned char *>(si.constData()), size_t(si.size()))
                == 1;
        EVP_MD_CTX_free(ctx);
    }
    ERR_clear_error();
    if (certificado) {
        const QString signatario = conferirSignatario(alvo, r.Certificado);
        r.SignatarioOk = signatario.isEmpty();
        if (r.Erro.isEmpty() && r.DigestOk && r.AssinaturaOk)
            r.Erro = signatario;
    }
    if (r.Erro.isEmpty()) {
        if (!r.DigestOk)
            r.Erro
                = u"O conteúdo de "_s + r.Elemento + u" foi alterado depois da assinatura (DigestValue não confere)."_s;
        else if (!r.AssinaturaOk)
            r.Erro = u"A assinatura (SignatureValue) não confere com o certificado do documento."_s;
    }
    return r;
}

TResultadoCadeia TAssinaturaXml::doVerificarCadeia(
    const QByteArray &aDer, const QStringList &aCaExtras, const QDateTime &aMomento, const QByteArray &aCaPem)
{
    TResultadoCadeia r;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(aDer.constData());
    std::unique_ptr<X509, decltype(&X509_free)> certificado(d2i_X509(nullptr, &p, long(aDer.size())), &X509_free);
    if (!certificado) {
        ERR_clear_error();
        r.Mensagem = u"certificado ausente ou ilegível"_s;
        return r;
    }
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> loja(X509_STORE_new(), &X509_STORE_free);
    X509_STORE_set_default_paths(loja.get());
    for (const QString &arquivo : aCaExtras) {
        if (!QFileInfo(arquivo).isFile() || !X509_STORE_load_file(loja.get(), QFile::encodeName(arquivo).constData())) {
            ERR_clear_error();
            r.Mensagem = u"não foi possível ler as autoridades de "_s + arquivo;
            return r;
        }
    }
    if (!aCaPem.isEmpty()) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(aCaPem.constData(), int(aCaPem.size())), &BIO_free);
        while (X509 *ca = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(loja.get(), ca); // takes its own reference
            X509_free(ca);
        }
        ERR_clear_error(); // the end of the text reads as "no start line"
    }
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), loja.get(), certificado.get(), nullptr);
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), time_t(aMomento.toSecsSinceEpoch()));
    r.Confiavel = X509_verify_cert(ctx.get()) == 1;
    const int codigo = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    if (r.Confiavel) {
        X509 *raiz = nullptr;
        if (STACK_OF(X509) *cadeia = X509_STORE_CTX_get0_chain(ctx.get()))
            raiz = sk_X509_value(cadeia, sk_X509_num(cadeia) - 1);
        char nome[256] = {};
        if (raiz)
            X509_NAME_get_text_by_NID(X509_get_subject_name(raiz), NID_commonName, nome, sizeof nome);
        r.Mensagem = u"cadeia até "_s + QString::fromUtf8(nome);
        return r;
    }
    switch (codigo) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        r.Mensagem = u"a autoridade certificadora não é reconhecida"_s;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        r.Mensagem = u"certificado vencido"_s;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        r.Mensagem = u"certificado ainda não é válido"_s;
        break;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        r.Mensagem = u"a assinatura do certificado não confere"_s;
        break;
    default:
        r.Mensagem = QString::fromLatin1(X509_verify_cert_error_string(codigo));
    }
    return r;
}
