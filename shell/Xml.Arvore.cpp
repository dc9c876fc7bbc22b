/*
 * Builds an owned element tree from XML text or bytes in one streaming pass, refusing DTDs, entity
 * references, too many levels, several roots and oversized input. Text input is kept in a shared
 * string every node references, so Bruto can cut an element's exact source out later. Lookups walk
 * the tree by child name or slash path; misses yield an empty node, nullptr or the caller's
 * default instead of raising.
 */
#include "Xml.Arvore.h"

#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {
// A single shared empty node; its empty Nome makes IsVazio true, so Filho calls can be chained
// without null checks.
const TNoXml &NoVazio()
{
    static const TNoXml vazio;
    return vazio;
}

} // namespace

// One parse for both kinds of input. aFonte is the text when the tree was read from text (element
// offsets are then kept for Bruto()), nullptr when it was read from bytes.
struct TNoXmlMontagem
{
    static std::shared_ptr<TNoXml> doMonta(
        QXmlStreamReader &r, const std::shared_ptr<const QString> &aFonte, QString *aErro);
};

std::shared_ptr<TNoXml> TNoXmlMontagem::doMonta(
    QXmlStreamReader &r, const std::shared_ptr<const QString> &aFonte, QString *aErro)
{
    // Records the reason only when the caller asked for it, and always yields nullptr.
    auto falha = [aErro](const QString &m) -> std::shared_ptr<TNoXml> {
        if (aErro)
            *aErro = m;
        return nullptr;
    };
    std::shared_ptr<TNoXml> raiz;
    // Raw pointers to the elements still open; they stay alive through raiz or their parent's
    // Filhos. Its size is the current depth.
    QList<TNoXml *> pilha;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        switch (t) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return falha(u"declarações DTD e entidades não são aceitas"_s);
        case QXmlStreamReader::StartElement: {
            // With 64 elements open, a 65th start tag fails.
            if (pilha.size() >= TNoXml::PROFUNDIDADE_MAXIMA)
                return falha(u"XML aninhado demais (mais de %1 níveis)"_s.arg(TNoXml::PROFUNDIDADE_MAXIMA));
            auto no = std::make_shared<TNoXml>();
            no->Nome = r.name().toString();
            no->NamespaceUri = r.namespaceUri().toString();
            const auto atributos = r.attributes();
            for (const QXmlStreamAttribute &a : atributos)
                no->Atributos.insert(a.name().toString(), a.value().toString());
            if (aFonte) {
                // The offset after the start tag is exact; the one before it is not (the reader looks
                // ahead), and a start tag holds no other '<'.
                no->m_fonte = aFonte;
                // For "<a><b>" the offset after <b> is 6; searching back from 5 finds its '<' at
                // 3. qMax turns a miss (-1) into 0.
                no->m_inicio = qMax<qint64>(0, aFonte->lastIndexOf(u'<', r.characterOffset() - 1));
            }
            if (pilha.isEmpty()) {
                if (raiz)
                    return falha(u"XML com mais de um elemento raiz"_s);
                raiz = no;
            } else {
                pilha.last()->Filhos.append(no);
            }
            pilha.append(no.get());
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!pilha.isEmpty()) {
                // The end offset lies after the end tag, so Bruto spans the whole element, both
                // tags included.
                if (aFonte)
                    pilha.last()->m_fim = r.characterOffset();
                pilha.removeLast();
            }
            break;
        case QXmlStreamReader::Characters:
            // All direct character runs are joined: "<a>x<b/>y</a>" gives Texto "xy" on a.
            if (!pilha.isEmpty())
                pilha.last()->Texto += r.text();
            break;
        default:
            break;
        }
    }
    // Malformed or truncated input ends here; a partly built tree is dropped.
    if (r.hasError())
        return falha(u"XML inválido (%1)"_s.arg(r.errorString()));
    if (!raiz)
        return falha(u"XML vazio"_s);
    return raiz;
}

std::shared_ptr<TNoXml> TNoXml::doLer(const QString &aTexto, QString *aErro, qsizetype aTamanhoMaximo)
{
    // Checked before parsing; a limit of 0 or less turns the check off.
    if (aTamanhoMaximo > 0 && aTexto.size() > aTamanhoMaximo) {
        if (aErro)
            *aErro = u"XML maior que o permitido"_s;
        return nullptr;
    }
    // Held in a shared string that each node keeps, so Bruto still works after the caller's string
    // is gone.
    auto fonte = std::make_shared<const QString>(aTexto);
    QXmlStreamReader r(*fonte);
    return TNoXmlMontagem::doMonta(r, fonte, aErro);
}

std::shared_ptr<TNoXml> TNoXml::doLer(const QByteArray &aXml, QString *aErro, qsizetype aTamanhoMaximo)
{
    if (aTamanhoMaximo > 0 && aXml.size() > aTamanhoMaximo) {
        if (aErro)
            *aErro = u"XML maior que o permitido"_s;
        return nullptr;
    }
    QXmlStreamReader r(aXml);
    return TNoXmlMontagem::doMonta(r, nullptr, aErro);
}

const TNoXml &TNoXml::Filho(QStringView aNome) const
{
    // Linear scan; with duplicate names only the first is returned.
    for (const auto &f : Filhos)
        if (f->Nome == aNome)
            return *f;
    return NoVazio();
}

bool TNoXml::Tem(QStringView aNome) const
{
    return !Filho(aNome).IsVazio();
}

QList<std::shared_ptr<TNoXml>> TNoXml::Todos(QStringView aNome) const
{
    QList<std::shared_ptr<TNoXml>> r;
    for (const auto &f : Filhos)
        if (f->Nome == aNome)
            r.append(f);
    return r;
}

const TNoXml *TNoXml::Procura(QStringView aNome) const
{
    // Depth first, parent before children; the 64-level limit also bounds this recursion.
    if (Nome == aNome)
        return this;
    for (const auto &f : Filhos)
        if (const TNoXml *n = f->Procura(aNome))
            return n;
    return nullptr;
}

// "emit/enderEmit" takes two steps; an empty path or an empty step ("a//b") matches no child,
// since parsed elements always have a name, and gives nullptr.
const TNoXml *TNoXml::Caminho(QStringView aCaminho) const
{
    const TNoXml *no = this;
    for (QStringView parte : aCaminho.split(u'/')) {
        const TNoXml &f = no->Filho(parte);
        if (f.IsVazio())
            return nullptr;
        no = &f;
    }
    return no;
}

QString TNoXml::Valor(QStringView aCaminho) const
{
    const TNoXml *no = Caminho(aCaminho);
    return no ? no->Texto.trimmed() : QString();
}

int TNoXml::Inteiro(QStringView aCaminho, int aPadrao) const
{
    bool ok = false;
    // Absent, empty or non-integer text such as "12.5" fails toInt and gives aPadrao.
    const int v = Valor(aCaminho).toInt(&ok);
    return ok ? v : aPadrao;
}

double TNoXml::Numero(QStringView aCaminho, double aPadrao) const
{
    bool ok = false;
    const double v = Valor(aCaminho).toDouble(&ok);
    return ok ? v : aPadrao;
}

QDateTime TNoXml::DataHora(QStringView aCaminho) const
{
    // An invalid QDateTime when absent or not in ISO form.
    return QDateTime::fromString(Valor(aCaminho), Qt::ISODate);
}

QString TNoXml::Bruto() const
{
    // Nodes read from bytes, and the empty node, have no source to cut from.
    if (!m_fonte)
        return {};
    return m_fonte->mid(m_inicio, m_fim - m_inicio);
}
