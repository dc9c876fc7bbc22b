/*
 * Holds a list of NF-e notes and moves each one from its model to a signed, validated and
 * authorised document. Each TNotaFiscal pairs the TNFe model with its texts. GerarXML writes
 * XMLOriginal, Assinar regenerates and signs it into XMLAssinado, and Validar schema-checks the
 * NFe element of the signed text when there is one, else the original. doAnexarProtocolo wraps
 * that element and the protNFe into an nfeProc, and loading goes from text back to the model.
 * Elements are found by byte search, so the exact tag shapes matter.
 */
#include "NFe.NotasFiscais.h"

#include "Helper.Arquivo.h"
#include "NFe.Schemas.h"
#include "NFe.Xml.h"
#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

using namespace Qt::Literals::StringLiterals;

namespace {
const QByteArray DECLARACAO = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Returns the trimmed content between the first <tag> written without attributes and the next
// </tag>, or empty when either is missing. For example, "<DigestValue> ab= </DigestValue>" gives
// "ab=".
QByteArray entreTags(const QByteArray &xml, const QByteArray &tag)
{
    const QByteArray abre = '<' + tag + '>';
    const qsizetype i = xml.indexOf(abre);
    if (i < 0)
        return QByteArray();
    const qsizetype f = xml.indexOf("</" + tag + '>', i);
    if (f < 0)
        return QByteArray();
    return xml.mid(i + abre.size(), f - i - abre.size()).trimmed();
}

// The encoding named by the XML declaration, empty when there is none.
QByteArray encodingDeclarado(const QByteArray &xml)
{
    if (!xml.startsWith("<?xml"))
        return QByteArray();
    const qsizetype fim = xml.indexOf("?>");
    const QByteArray decl = xml.left(fim < 0 ? 0 : fim);
    const qsizetype i = decl.indexOf("encoding=");
    // For encoding="ISO-8859-1", i+9 is the opening quote, which may be single or double. The
    // value runs from i+10 to the next matching quote, and the size check guarantees the quote
    // plus one more character.
    if (i < 0 || i + 10 >= decl.size())
        return QByteArray();
    const char aspas = decl.at(i + 9);
    const qsizetype f = decl.indexOf(aspas, i + 10);
    return f < 0 ? QByteArray() : decl.mid(i + 10, f - i - 10);
}

QByteArray comoUtf8(const QByteArray &xml)
{
    const QByteArray enc = encodingDeclarado(xml).toLower();
    // Bytes from toUtf8 are UTF-8 whatever the declaration says, so a declaration naming another
    // encoding is replaced. Reaching here means "?>" was found, since without it the encoding
    // comes back empty.
    if (enc.isEmpty() || enc == "utf-8" || enc == "utf8")
        return xml;
    const qsizetype fim = xml.indexOf("?>");
    return DECLARACAO + xml.mid(fim + 2);
}

void gravaArquivo(const QString &caminho, const QByteArray &conteudo)
{
    THelperArquivo::doGravaAtomico(caminho, conteudo);
}
} // namespace

QString TNotaFiscal::NumID() const
{
    // The Id is "NFe" and the key; the key's CNPJ positions may hold the letters of an alphanumeric CNPJ.
    QStringView id = QStringView(NFe.infNFe.ID).trimmed();
    // Only a leading "NFe" is cut, and only digits and the capitals A to Z survive. A blank ID
    // gives an empty result, which doAnexarProtocolo treats as having no key.
    if (id.startsWith(u"NFe"))
        id = id.mid(3);
    QString r;
    for (QChar c : id)
        if (c.isDigit() || (c.unicode() >= u'A' && c.unicode() <= u'Z'))
            r.append(c);
    return r;
}

QString TNotaFiscal::NomeArquivo() const
{
    return NumID() + u"-nfe.xml"_s;
}

void TNotaFiscal::GerarXML(const TConfiguracaoXML &aConfig)
{
    // The key is computed first, so the Id and check digit are set before the document is written.
    // The writer's warnings go into Alertas, which Validar puts into its error message.
    TNFeXML::doCalculaChave(NFe);
    QStringList alertas;
    XMLOriginal = QString::fromUtf8(TNFeXML::Gerar(NFe, aConfig, &alertas));
    Alertas = alertas.join(u'\n');
}

void TNotaFiscal::Validar(const TConfiguracaoXML &aConfig)
{
    ErroValidacao.clear();
    ErroValidacaoCompleto.clear();
    const QString fonte = XMLAssinado.isEmpty() ? XMLOriginal : XMLAssinado;
    const QByteArray nfe = TNFeXML::ExtrairElementoNFe(fonte.toUtf8());
    QStringList erros;
    bool valido = false;
    // The schema file follows the layout version with two decimals: Versao 4.00 selects
    // nfe_v4.00.xsd.
    if (nfe.isEmpty())
        erros << u"NFe não encontrada no XML"_s;
    else
        valido = TSchemasNFe::Validar(
            nfe, u"nfe_v%1.xsd"_s.arg(NFe.infNFe.Versao, 0, 'f', 2), &erros, aConfig.PathSchemas);
    if (valido)
        return;
    ErroValidacao = u"Falha na validação dos dados da nota: "_s + QString::number(NFe.ide.nNF) + u"\r\n"_s + Alertas;
    ErroValidacaoCompleto = ErroValidacao + u"\r\n"_s + erros.join(u"\r\n"_s);
    throw EQuillon(ErroValidacaoCompleto);
}

void TNotaFiscal::doDefineXMLAssinado(const QString &aXMLAssinado)
{
    XMLAssinado = aXMLAssinado;
    XMLOriginal = aXMLAssinado;
    TNFe lido;
    // Only the Signature comes from the read-back model. If reading fails, the earlier Signature
    // stays, while both texts already hold the signed one.
    if (TNFeXML::Ler(aXMLAssinado.toUtf8(), lido))
        NFe.Signature = lido.Signature;
}

QString TNotaFiscal::doAnexarProtocolo(const QString &aProtNFe, bool aValidarDigest)
{
    const QString fonte = XMLAssinado.isEmpty() ? XMLOriginal : XMLAssinado;
    const QByteArray nfe = TNFeXML::ExtrairElementoNFe(fonte.toUtf8());
    if (nfe.isEmpty())
        throw EQuillon(u"NFe não encontrada no XML"_s);
    TProcNFe proc;
    if (!TNFeXML::LerProtocolo(aProtNFe.toUtf8(), proc))
        throw EQuillon(u"Protocolo de autorização não encontrado na resposta."_s);
    const QString chave = NumID().isEmpty() ? proc.chNFe : NumID();
    // Runs only when asked and when the protocol carries digVal. It compares digVal with the first
    // DigestValue in the NFe element, so a protocol for a different signing is refused.
    if (aValidarDigest && !proc.digVal.trimmed().isEmpty()) {
        const QByteArray digest = entreTags(nfe, "DigestValue");
        if (QString::fromLatin1(digest) != proc.digVal.trimmed())
            throw EQuillon(u"DigestValue do documento "_s + chave + u" não confere."_s);
    }
    // The protocol goes in exactly as received: only an XML declaration in front of it is cut.
    QByteArray prot = aProtNFe.toUtf8().trimmed();
    if (prot.startsWith("<?xml")) {
        const qsizetype fim = prot.indexOf("?>");
        prot = prot.mid(fim + 2).trimmed();
    }
    const qsizetype ini = prot.indexOf("<protNFe");
    // When protNFe does not open the text, as inside a service response, the slice runs through
    // the last "</protNFe>", which is 10 characters. When protNFe is absent, the whole text goes
    // in.
    if (ini > 0) {
        const qsizetype fim = prot.lastIndexOf("</protNFe>");
        prot = prot.mid(ini, fim < 0 ? -1 : fim + 10 - ini);
    }
    // Only XMLOriginal becomes the nfeProc. XMLAssinado keeps the signed NFe, so attaching again
    // starts from the same element.
    const QByteArray texto = TNFeXML::MontarNfeProc(nfe, prot);
    proc.XML_prot = QString::fromUtf8(prot);
    NFe.procNFe = proc;
    XMLOriginal = QString::fromUtf8(texto);
    return XMLOriginal;
}

TNotaFiscal &TNotasFiscais::Add()
{
    // Notes are held by shared_ptr, so the returned reference stays on the same note as the list
    // grows. It lasts until Clear or a load replaces the list.
    m_itens.append(std::make_shared<TNotaFiscal>());
    return *m_itens.last();
}

void TNotasFiscais::Clear()
{
    m_itens.clear();
}

int TNotasFiscais::Count() const
{
    return static_cast<int>(m_itens.size());
}

TNotaFiscal &TNotasFiscais::Items(int aIndice)
{
    if (aIndice < 0 || aIndice >= m_itens.size())
        throw EQuillon(u"Nota fiscal %1 não existe na lista."_s.arg(aIndice));
    return *m_itens[aIndice];
}

const TNotaFiscal &TNotasFiscais::Items(int aIndice) const
{
    if (aIndice < 0 || aIndice >= m_itens.size())
        throw EQuillon(u"Nota fiscal %1 não existe na lista."_s.arg(aIndice));
    return *m_itens.at(aIndice);
}

void TNotasFiscais::GerarNFe()
{
    for (auto &n : m_itens)
        n->GerarXML(Configuracoes);
}

void TNotasFiscais::Assinar(const TAssinador &aAssinador)
{
    if (!aAssinador)
        throw EQuillon(u"Nenhum certificado digital configurado para assinar a NF-e."_s);
    for (auto &n : m_itens) {
        // Each note is regenerated from its model before signing, so the signature covers the
        // current model. The signer receives the UTF-8 declaration followed by the document.
        n->GerarXML(Configuracoes);
        QString assinado = aAssinador(QString::fromUtf8(DECLARACAO) + n->XMLOriginal, n->NFe);
        // The signed text travels without line breaks.
        assinado.replace(u"\r\n"_s, u"\n"_s);
        assinado.replace(u'\r', u'\n');
        assinado.remove(u'\n');
        n->doDefineXMLAssinado(assinado);
        // Saved only when saving is enabled and PathNFe is set, under the name "<key>-nfe.xml".
        if (Configuracoes.SalvarArquivos && !Configuracoes.PathNFe.isEmpty()) {
            n->NomeArq = QDir(Configuracoes.PathNFe).filePath(n->NomeArquivo());
            gravaArquivo(n->NomeArq, assinado.toUtf8());
        }
    }
}

void TNotasFiscais::Validar()
{
    for (auto &n : m_itens)
        n->Validar(Configuracoes);
}

bool TNotasFiscais::LoadFromString(const QString &aXML)
{
    // The text is already decoded: a declaration naming another encoding no longer applies.
    const QByteArray bytes = comoUtf8(aXML.toUtf8());
    auto nota = std::make_shared<TNotaFiscal>();
    // On a failed read the list is left as it was. On success it is replaced by this single note.
    if (!TNFeXML::Ler(bytes, nota->NFe))
        return false;
    nota->XMLOriginal = aXML;
    if (!nota->NFe.Signature.SignatureValue.isEmpty()) {
        // The signed document as it was sent: the NFe element cut from the text, untouched, so a
        // protocol can be attached to it later.
        const QByteArray nfe = TNFeXML::ExtrairElementoNFe(bytes);
        nota->XMLAssinado = QString::fromUtf8(DECLARACAO + nfe);
    }
    m_itens.clear();
    m_itens.append(nota);
    return true;
}

bool TNotasFiscais::LoadFromFile(const QString &aCaminho)
{
    QFile f(aCaminho);
    if (!f.open(QIODevice::ReadOnly) || f.size() > TSchemasNFe::TAMANHO_MAXIMO)
        return false;
    const QByteArray bytes = f.readAll();
    const QByteArray encoding = encodingDeclarado(bytes).toLower();
    if (encoding.isEmpty() || encoding == "utf-8" || encoding == "utf8")
        return LoadFromString(QString::fromUtf8(bytes));
    // Other declared encodings are decoded by name, falling back to Latin-1 when Qt does not know
    // the name.
    QStringDecoder decoder(encoding.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1);
    return LoadFromString(decoder.decode(bytes));
}

void TNotasFiscais::GravarXML(const QString &aCaminho)
{
    for (auto &n : m_itens) {
        if (n->XMLOriginal.isEmpty())
            n->GerarXML(Configuracoes);
        QByteArray texto = n->XMLOriginal.toUtf8();
        if (!texto.startsWith("<?xml"))
            texto.prepend(DECLARACAO);
        gravaArquivo(aCaminho, texto);
        n->NomeArq = aCaminho;
    }
}

QByteArray TNFeXML::ExtrairElementoNFe(const QByteArray &aXML)
{
    qsizetype ini = -1;
    // Accepts the first "<NFe" followed by whitespace or '>', so longer element names starting
    // with NFe are skipped.
    for (qsizetype p = aXML.indexOf("<NFe"); p >= 0; p = aXML.indexOf("<NFe", p + 4)) {
        const char seguinte = p + 4 < aXML.size() ? aXML.at(p + 4) : '\0';
        if (seguinte == ' ' || seguinte == '>' || seguinte == '\t' || seguinte == '\n' || seguinte == '\r') {
            ini = p;
            break;
        }
    }
    if (ini < 0)
        return QByteArray();
    const qsizetype fim = aXML.indexOf("</NFe>", ini);
    if (fim < 0)
        return QByteArray();
    QByteArray nfe = aXML.mid(ini, fim + 6 - ini);
    // Inside an nfeProc the NFe element inherits the namespace; standing alone it must carry it.
    const qsizetype fimTag = nfe.indexOf('>');
    if (nfe.left(fimTag).indexOf("xmlns=") < 0)
        nfe.insert(4, QByteArray(" xmlns=\"") + NAMESPACE + '"');
    return nfe;
}

QByteArray TNFeXML::MontarNfeProc(const QByteArray &aNFeAssinada, const QByteArray &aProtNFe)
{
    QByteArray r;
    r.reserve(aNFeAssinada.size() + aProtNFe.size() + 160);
    r.append(DECLARACAO);
    r.append("<nfeProc versao=\"4.00\" xmlns=\"").append(NAMESPACE).append("\">");
    // Extracted again so that a whole signed document can be passed in. The protocol is appended
    // exactly as given.
    r.append(ExtrairElementoNFe(aNFeAssinada));
    r.append(aProtNFe);
    r.append("</nfeProc>");
    return r;
}
