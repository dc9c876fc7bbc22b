/*
 * Resolves the SOAP address, WSDL namespace and SOAP action of each NF-e service from an INI-style
 * table, held as lower-cased section → lower-cased key → value hashes. Padrao parses the compiled
 * resource once, copies it, and lays an optional file from the installation folder over the copy
 * through doCarregaTexto, which replaces whole sections. doResolve builds a section name from
 * model, authoriser and environment, follows "Usar" redirections until a URL appears, and fills
 * defaults for the WSDL and SOAP action. The static name functions map each TServicoNFe to the
 * fixed strings the table keys and requests use.
 */
#include "WebServices.Servicos.h"

#include "Helper.Pastas.h"
#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

const QString TWebServicesServicos::NomeRecurso = u"FiscalNFeServicos"_s;
const QString TWebServicesServicos::ArquivoSobreposicao = u"FiscalNFeServicos.ini"_s;

namespace {
// The NF-e namespace fixed by the standard; the default WSDL namespace hangs below it.
const QString kNamespaceNFe = u"http://www.portalfiscal.inf.br/nfe"_s;
} // namespace

TWebServicesServicos TWebServicesServicos::Padrao()
{
    // The compiled text is parsed once; each caller gets its own copy to lay files over.
    static const TWebServicesServicos compilado = [] {
        // Registers the compiled resource so that the :/nfe/ path below can be opened.
        Q_INIT_RESOURCE(WebServices_Servicos);
        TWebServicesServicos t;
        QFile f(u":/nfe/"_s + NomeRecurso);
        // If the resource cannot be opened the table stays empty, and doResolve then throws "não
        // encontrada" for every section unless the overlay file supplies it.
        if (f.open(QIODevice::ReadOnly))
            t.doCarregaTexto(f.readAll());
        return t;
    }();
    // The copy is what receives the overlay, so the cached table never changes between calls.
    TWebServicesServicos t = compilado;
    const QString instalacao = THelperPastas::InstalacaoInformada();
    // With no installation folder there is no overlay path at all.
    const QString sobreposicao = instalacao.isEmpty() ? QString() : QDir(instalacao).filePath(ArquivoSobreposicao);
    // A missing file is skipped silently, while an existing file that cannot be read throws from
    // doSobrepoeArquivo.
    if (!sobreposicao.isEmpty() && QFile::exists(sobreposicao))
        t.doSobrepoeArquivo(sobreposicao);
    return t;
}

void TWebServicesServicos::doCarregaTexto(const QByteArray &aTexto)
{
    // Sections are collected apart and inserted at the end, so a section in this text replaces the
    // whole existing one. An overlay holding only one key of a section drops that section's other
    // keys.
    QHash<QString, QHash<QString, QString>> lidas;
    QString secao;
    bool emSecao = false;
    const QList<QByteArray> linhas = aTexto.split('\n');
    for (const QByteArray &bruta : linhas) {
        const QString linha = QString::fromUtf8(bruta).trimmed();
        // Lines starting with ';' or '#' are comments; blank lines are skipped.
        if (linha.isEmpty() || linha.startsWith(u';') || linha.startsWith(u'#'))
            continue;
        if (linha.startsWith(u'[') && linha.endsWith(u']')) {
            secao = linha.mid(1, linha.size() - 2).trimmed().toLower();
            emSecao = true;
            // A header repeated within the same text reuses the same inner hash, so its keys
            // merge. Within one section, the last duplicate key wins.
            lidas[secao]; // an empty section still exists
            continue;
        }
        const qsizetype igual = linha.indexOf(u'=');
        // Lines before the first header are ignored. igual is -1 when there is no '=' and 0 when
        // the key is empty, so both cases are skipped.
        if (!emSecao || igual <= 0)
            continue;
        lidas[secao].insert(linha.left(igual).trimmed().toLower(), linha.mid(igual + 1).trimmed());
    }
    // Section names are lower-cased, so this insert replaces a same-named section regardless of
    // its case.
    for (auto it = lidas.cbegin(); it != lidas.cend(); ++it)
        m_secoes.insert(it.key(), it.value());
}

void TWebServicesServicos::doSobrepoeArquivo(const QString &aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EQuillon(u"Não foi possível ler a tabela de serviços \""_s + aArquivo + u"\": "_s + f.errorString());
    doCarregaTexto(f.readAll());
}

bool TWebServicesServicos::IsSecaoExiste(const QString &aSecao) const
{
    return m_secoes.contains(aSecao.toLower());
}

QString TWebServicesServicos::Valor(const QString &aSecao, const QString &aChave) const
{
    // A missing section and a missing key both give an empty string, the same as a key with an
    // empty value.
    const auto it = m_secoes.constFind(aSecao.toLower());
    if (it == m_secoes.cend())
        return {};
    return it->value(aChave.toLower());
}

QString TWebServicesServicos::Autorizador(const QString &aUF, TFormaEmissao aFormaEmissao)
{
    if (aFormaEmissao == TFormaEmissao::teSVCAN)
        return u"SVC-AN"_s;
    if (aFormaEmissao == TFormaEmissao::teSVCRS)
        return u"SVC-RS"_s;
    // Every other form, teContingencia and teSVCSP included, uses the state itself as the section
    // part.
    return aUF;
}

TFormaEmissao TWebServicesServicos::FormaContingencia(const QString &aUF) const
{
    // The state is the key, so a line "sp=svc-an" in [NFe_Contingencia] gives teSVCAN for "SP":
    // Valor lower-cases the key and the value is upper-cased here.
    const QString nome = Valor(u"NFe_Contingencia"_s, aUF.trimmed()).trimmed().toUpper();
    if (nome == u"SVC-AN"_s)
        return TFormaEmissao::teSVCAN;
    if (nome == u"SVC-RS"_s)
        return TFormaEmissao::teSVCRS;
    throw EQuillon(u"Autorizador de contingência (SVC) não definido para a UF \""_s + aUF
        + u"\" na sessão "
          "\"NFe_Contingencia\" do arquivo \""_s
        + NomeRecurso + u'"');
}

QString TWebServicesServicos::ChaveServico(TServicoNFe aServico)
{
    switch (aServico) {
    case TServicoNFe::StatusServico:
        return u"NfeStatusServico"_s;
    case TServicoNFe::Autorizacao:
        return u"NFeAutorizacao"_s;
    case TServicoNFe::RetAutorizacao:
        return u"NFeRetAutorizacao"_s;
    case TServicoNFe::ConsultaProtocolo:
        return u"NfeConsultaProtocolo"_s;
    case TServicoNFe::Inutilizacao:
        return u"NfeInutilizacao"_s;
    case TServicoNFe::RecepcaoEvento:
        return u"RecepcaoEvento"_s;
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString TWebServicesServicos::NomeServico(TServicoNFe aServico)
{
    switch (aServico) {
    case TServicoNFe::StatusServico:
        return u"NFeStatusServico4"_s;
    case TServicoNFe::Autorizacao:
        return u"NFeAutorizacao4"_s;
    case TServicoNFe::RetAutorizacao:
        return u"NFeRetAutorizacao4"_s;
    case TServicoNFe::ConsultaProtocolo:
        return u"NFeConsultaProtocolo4"_s;
    case TServicoNFe::Inutilizacao:
        return u"NFeInutilizacao4"_s;
    case TServicoNFe::RecepcaoEvento:
        return u"NFeRecepcaoEvento4"_s;
    }
    return {};
}

QString TWebServicesServicos::Operacao(TServicoNFe aServico)
{
    switch (aServico) {
    case TServicoNFe::StatusServico:
        return u"nfeStatusServicoNF"_s;
    case TServicoNFe::Autorizacao:
        return u"nfeAutorizacaoLote"_s;
    case TServicoNFe::RetAutorizacao:
        return u"nfeRetAutorizacaoLote"_s;
    case TServicoNFe::ConsultaProtocolo:
        return u"nfeConsultaNF"_s;
    case TServicoNFe::Inutilizacao:
        return u"nfeInutilizacaoNF"_s;
    case TServicoNFe::RecepcaoEvento:
        return u"nfeRecepcaoEvento"_s;
    }
    return {};
}

QString TWebServicesServicos::RaizPedido(TServicoNFe aServico)
{
    switch (aServico) {
    case TServicoNFe::StatusServico:
        return u"consStatServ"_s;
    case TServicoNFe::Autorizacao:
        return u"enviNFe"_s;
    case TServicoNFe::RetAutorizacao:
        return u"consReciNFe"_s;
    case TServicoNFe::ConsultaProtocolo:
        return u"consSitNFe"_s;
    case TServicoNFe::Inutilizacao:
        return u"inutNFe"_s;
    case TServicoNFe::RecepcaoEvento:
        return u"envEvento"_s;
    }
    return {};
}

TServicoEndereco TWebServicesServicos::doResolve(const QString &aModelo, const QString &aUF,
    TFormaEmissao aFormaEmissao, bool aProducao, TServicoNFe aServico, const QString &aVersao) const
{
    if (aModelo.trimmed().isEmpty())
        throw EQuillon(u"ModeloDFe não pode ser vazio"_s);
    if (aUF.trimmed().isEmpty())
        throw EQuillon(u"UF não pode ser vazia"_s);

    // For Autorizacao at the default version the key is "NFeAutorizacao_4.00"; Valor lower-cases
    // it for the look-up.
    const QString chave = ChaveServico(aServico) + u'_' + aVersao;
    const QString nome = NomeServico(aServico);
    // For example "NFe", "SP", teNormal and production give "NFe_SP_P", while teSVCAN gives
    // "NFe_SVC-AN_P".
    QString secao = aModelo + u'_' + Autorizador(aUF, aFormaEmissao) + u'_' + (aProducao ? u'P' : u'H');

    TServicoEndereco r;
    // WSDL and SoapAction name further sections, and those sections are searched with the same
    // service key. Each call overwrites url and secao. The wsdl and soapAction fields change only
    // when this section names such a section, so values read earlier in the chain survive.
    auto lerChaves = [&](const QString &s) {
        r.url = Valor(s, chave);
        const QString secaoWsdl = Valor(s, u"WSDL"_s);
        if (!secaoWsdl.isEmpty())
            r.wsdl = Valor(secaoWsdl, chave);
        const QString secaoSoap = Valor(s, u"SoapAction"_s);
        if (!secaoSoap.isEmpty())
            r.soapAction = Valor(secaoSoap, chave);
        r.secao = s;
    };

    QSet<QString> visitadas;
    lerChaves(secao);
    while (r.url.isEmpty()) {
        // The existence check runs only while no URL has been found; an existing section without
        // the key falls through to its "Usar" entry.
        if (!IsSecaoExiste(secao))
            throw EQuillon(u"Sessão \""_s + secao + u"\", não encontrada no arquivo \""_s + NomeRecurso + u'"');
        visitadas.insert(secao.toLower());
        const QString usar = Valor(secao, u"Usar"_s);
        if (usar.isEmpty())
            throw EQuillon(u"URL para o serviço \""_s + nome + u"\" não encontrada na sessão \""_s + secao
                + u"\" no arquivo \""_s + NomeRecurso + u'"');
        // For example, A with Usar=B and B with Usar=A: after A and B are visited, "a" is already
        // in the set and this throws. A section that names itself is caught the same way.
        if (visitadas.contains(usar.toLower()))
            throw EQuillon(u"Redirecionamento circular detectado: Sessão \""_s + usar + u"\" no arquivo \""_s
                + NomeRecurso + u'"');
        secao = usar;
        lerChaves(secao);
    }

    // With no WSDL in the chain, Autorizacao gets kNamespaceNFe + "/wsdl/NFeAutorizacao4".
    if (r.wsdl.isEmpty())
        r.wsdl = kNamespaceNFe + u"/wsdl/"_s + nome;
    // The default action appends the operation, e.g.
    // ".../wsdl/NFeAutorizacao4/nfeAutorizacaoLote".
    if (r.soapAction.isEmpty())
        r.soapAction = r.wsdl + u'/' + Operacao(aServico);
    if (r.url.isEmpty())
        throw EQuillon(u"URL não definida para: "_s + nome);
    if (r.wsdl.isEmpty())
        throw EQuillon(u"Servico não definido para: "_s + nome);
    if (r.soapAction.isEmpty())
        throw EQuillon(u"SoapAction não definido para: "_s + nome);
    // "*" in the table means "send no SOAP action". It is cleared only after the defaults, so the
    // empty value is not replaced.
    if (r.soapAction == u"*"_s)
        r.soapAction.clear();
    return r;
}
