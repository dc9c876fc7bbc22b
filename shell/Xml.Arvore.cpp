#include "Xml.Arvore.h"

#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr qsizetype kTamanhoMaximo = 16 * 1024 * 1024;
constexpr int kProfundidadeMaxima = 64;

const TNoXml &NoVazio()
{
    static const TNoXml vazio;
    return vazio;
}
} // namespace

std::shared_ptr<TNoXml> TNoXml::doLer(const QString &aTexto, QString *aErro)
{
    auto falha = [aErro](const QString &m) -> std::shared_ptr<TNoXml> {
        if (aErro)
            *aErro = m;
        return nullptr;
    };
    if (aTexto.size() > kTamanhoMaximo)
        return falha(u"XML maior que o permitido"_s);
    auto fonte = std::make_shared<const QString>(aTexto);
    QXmlStreamReader r(*fonte);
    std::shared_ptr<TNoXml> raiz;
    QList<TNoXml *> pilha;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        switch (t) {
        case QXmlStreamReader::DTD:
            return falha(u"XML com DTD não é aceito"_s);
        case QXmlStreamReader::StartElement: {
            if (pilha.size() >= kProfundidadeMaxima)
                return falha(u"XML com aninhamento excessivo"_s);
            auto no = std::make_shared<TNoXml>();
            no->Nome = r.name().toString();
            no->NamespaceUri = r.namespaceUri().toString();
            const auto atributos = r.attributes();
            for (const QXmlStreamAttribute &a : atributos)
                no->Atributos.insert(a.name().toString(), a.value().toString());
            no->m_fonte = fonte;
            // The offset after the start tag is exact; the one before it is not (the reader looks ahead),
            // and a start tag holds no other '<'.
            no->m_inicio = qMax<qint64>(0, fonte->lastIndexOf(u'<', r.characterOffset() - 1));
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
                pilha.last()->m_fim = r.characterOffset();
                pilha.removeLast();
            }
            break;
        case QXmlStreamReader::Characters:
            if (!pilha.isEmpty())
                pilha.last()->Texto += r.text();
            break;
        default:
            break;
        }
    }
    if (r.hasError())
        return falha(r.errorString());
    if (!raiz)
        return falha(u"XML vazio"_s);
    return raiz;
}

const TNoXml &TNoXml::Filho(const QString &aNome) const
{
    for (const auto &f : Filhos)
        if (f->Nome == aNome)
            return *f;
    return NoVazio();
}

bool TNoXml::Tem(const QString &aNome) const
{
    return !Filho(aNome).IsVazio();
}

QList<std::shared_ptr<TNoXml>> TNoXml::Todos(const QString &aNome) const
{
    QList<std::shared_ptr<TNoXml>> r;
    for (const auto &f : Filhos)
        if (f->Nome == aNome)
            r.append(f);
    return r;
}

const TNoXml *TNoXml::Procura(const QString &aNome) const
{
    if (Nome == aNome)
        return this;
    for (const auto &f : Filhos)
        if (const TNoXml *n = f->Procura(aNome))
            return n;
    return nullptr;
}

QString TNoXml::Valor(const QString &aNome) const
{
    return Filho(aNome).Texto.trimmed();
}

int TNoXml::Inteiro(const QString &aNome) const
{
    return Valor(aNome).toInt();
}

QDateTime TNoXml::DataHora(const QString &aNome) const
{
    return QDateTime::fromString(Valor(aNome), Qt::ISODate);
}

QString TNoXml::Bruto() const
{
    if (!m_fonte)
        return {};
    return m_fonte->mid(m_inicio, m_fim - m_inicio);
}
