#include "Danfe.Leitor.h"

#include "Quillon.Erro.h"

#include <QXmlStreamReader>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// A small element tree: the forms need random access to a few dozen fields, which a stream alone
// makes awkward. Namespaces are dropped; the documents use one.
struct TNo
{
    QString nome;
    QString texto;
    QList<QPair<QString, QString>> atributos;
    std::vector<std::unique_ptr<TNo>> filhos;

    TNo() = default;
    TNo(const TNo &) = delete;
    TNo &operator=(const TNo &) = delete;
    // Frees the subtree with a work list: the default destructor recurses once per level, and a file
    // nested a million levels deep would exhaust the stack before the reader's own limit could help.
    ~TNo()
    {
        std::vector<std::unique_ptr<TNo>> pendentes = std::move(filhos);
        while (!pendentes.empty()) {
            std::unique_ptr<TNo> no = std::move(pendentes.back());
            pendentes.pop_back();
            for (auto &f : no->filhos)
                pendentes.push_back(std::move(f));
            no->filhos.clear();
        }
    }

    const TNo *filho(QStringView aNome) const
    {
        for (const auto &f : filhos)
            if (f->nome == aNome)
                return f.get();
        return nullptr;
    }
    QList<const TNo *> todos(QStringView aNome) const
    {
        QList<const TNo *> r;
        for (const auto &f : filhos)
            if (f->nome == aNome)
                r.append(f.get());
        return r;
    }
    // "emit/enderEmit/xLgr"
    const TNo *caminho(QStringView aCaminho) const
    {
        const TNo *no = this;
        for (QStringView parte : aCaminho.split(u'/')) {
            if (!no)
                return nullptr;
            no = no->filho(parte);
        }
        return no;
    }
    QString valor(QStringView aCaminho) const
    {
        const TNo *no = caminho(aCaminho);
        return no ? no->texto : QString();
    }
    double numero(QStringView aCaminho) const { return valor(aCaminho).toDouble(); }
    int inteiro(QStringView aCaminho, int aPadrao = 0) const
    {
        bool ok = false;
        const int v = valor(aCaminho).toInt(&ok);
        return ok ? v : aPadrao;
    }
    QString atributo(QStringView aNome) const
    {
        for (const auto &a : atributos)
            if (a.first == aNome)
                return a.second;
        return {};
    }
};

std::unique_ptr<TNo> doLeArvore(const QByteArray &aXml, const QString &aOQue)
{
    QXmlStreamReader xml(aXml);
    std::unique_ptr<TNo> raiz;
    QList<TNo *> pilha;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            throw EQuillon(u"O arquivo não é %1: declarações DTD e entidades não são aceitas."_s.arg(aOQue));
        case QXmlStreamReader::StartElement: {
            if (pilha.size() >= TDanfeLeitor::PROFUNDIDADE_MAXIMA)
                throw EQuillon(u"O arquivo não é %1: XML aninhado demais (mais de %2 níveis)."_s.arg(aOQue).arg(
                    TDanfeLeitor::PROFUNDIDADE_MAXIMA));
            auto no = std::make_unique<TNo>();
            no->nome = xml.name().toString();
            for (const QXmlStreamAttribute &a : xml.attributes())
                no->atributos.append({ a.name().toString(), a.value().toString() });
            TNo *p = no.get();
            if (pilha.isEmpty()) {
                raiz = std::move(no);
            } else {
                pilha.last()->filhos.push_back(std::move(no));
            }
            pilha.append(p);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!pilha.isEmpty()) {
                pilha.last()->texto = pilha.last()->texto.trimmed();
                pilha.removeLast();
            }
            break;
        case QXmlStreamReader::Characters:
            if (!pilha.isEmpty())
                pilha.last()->texto += xml.text();
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || !raiz)
        throw EQuillon(u"O arquivo não é %1: XML inválido (%2)."_s.arg(aOQue, xml.errorString()));
    return raiz;
}

QString doSoDigitos(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (c.isDigit())
            r.append(c);
    return r;
}

QDateTime doLeDataHora(const QString &s)
{
    if (s.isEmpty())
        return {};
    QDateTime d = QDateTime::fromString(s, Qt::ISODate);
    if (!d.isValid())
        d = QDateTime(QDate::fromString(s.left(10), Qt::ISODate), QTime(0, 0));
    return d;
}

TDanfeParte doLeParte(const TNo *no, QStringView aEndereco)
{
    TDanfeParte p;
    if (!no)
        return p;
    p.cnpjCpf = no->valor(u"CNPJ");
    if (p.cnpjCpf.isEmpty())
        p.cnpjCpf = no->valor(u"CPF");
    p.idEstrangeiro = no->valor(u"idEstrangeiro");
    p.nome = no->valor(u"xNome");
    p.fantasia = no->valor(u"xFant");
    p.ie = no->valor(u"IE");
    p.iest = no->valor(u"IEST");
    p.email = no->valor(u"email");
    if (const TNo *e = no->filho(aEndereco)) {
        p.endereco.logradouro = e->valor(u"xLgr");
        p.endereco.numero = e->valor(u"nro");
        p.endereco.complemento = e->valor(u"xCpl");
        p.endereco.bairro = e->valor(u"xBairro");
        p.endereco.municipio = e->valor(u"xMun");
        p.endereco.uf = e->valor(u"UF");
        p.endereco.cep = e->valor(u"CEP");
        p.endereco.fone = e->valor(u"fone");
    }
    return p;
}

const TNo *doPrimeiroFilho(const TNo *no)
{
    return (no && !no->filhos.empty()) ? no->filhos.front().get() : nullptr;
}

TDanfeItem doLeItem(const TNo *det)
{
    TDanfeItem it;
    it.numero = det->atributo(u"nItem").toInt();
    const TNo *prod = det->filho(u"prod");
    if (prod) {
        it.codigo = prod->valor(u"cProd");
        it.descricao = prod->valor(u"xProd");
        it.ncm = prod->valor(u"NCM");
        it.cfop = prod->valor(u"CFOP");
        it.unidade = prod->valor(u"uCom");
        it.quantidade = prod->numero(u"qCom");
        it.valorUnitario = prod->numero(u"vUnCom");
        it.valorTotal = prod->numero(u"vProd");
        it.valorDesconto = prod->numero(u"vDesc");
    }
    it.infAdicional = det->valor(u"infAdProd");
    if (const TNo *icms = doPrimeiroFilho(det->caminho(u"imposto/ICMS"))) {
        const QString cst = icms->valor(u"CST");
        it.cst = icms->valor(u"orig") + (cst.isEmpty() ? icms->valor(u"CSOSN") : cst);
        it.baseIcms = icms->numero(u"vBC");
        it.aliquotaIcms = icms->numero(u"pICMS");
        it.valorIcms = icms->numero(u"vICMS");
    }
    if (const TNo *ipi = det->caminho(u"imposto/IPI/IPITrib")) {
        it.valorIpi = ipi->numero(u"vIPI");
        it.aliquotaIpi = ipi->numero(u"pIPI");
    }
    return it;
}

QString doIdDigitos(const TNo *no)
{
    return no ? doSoDigitos(no->atributo(u"Id")) : QString();
}

} // namespace

TDanfeLeitor::TTipoDocumento TDanfeLeitor::TipoDocumento(const QByteArray &aXml)
{
    QXmlStreamReader xml(aXml);
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::DTD)
            return TTipoDocumento::Desconhecido;
        if (t == QXmlStreamReader::StartElement) {
            const QStringView nome = xml.name();
            if (nome == u"NFe" || nome == u"nfeProc")
                return TTipoDocumento::NFe;
            if (nome == u"procEventoNFe" || nome == u"evento")
                return TTipoDocumento::Evento;
            if (nome == u"ProcInutNFe" || nome == u"procInutNFe" || nome == u"retInutNFe")
                return TTipoDocumento::Inutilizacao;
            return TTipoDocumento::Desconhecido;
        }
    }
    return TTipoDocumento::Desconhecido;
}

TDanfeNota TDanfeLeitor::doLeNFe(const QByteArray &aXml)
{
    const QString oQue = u"uma NF-e"_s;
    const auto raiz = doLeArvore(aXml, oQue);
    const TNo *nfe = raiz->nome == u"nfeProc" ? raiz->filho(u"NFe") : (raiz->nome == u"NFe" ? raiz.get() : nullptr);
    const TNo *inf = nfe ? nfe->filho(u"infNFe") : nullptr;
    if (!inf)
        throw EQuillon(u"O arquivo não é uma NF-e: falta o elemento infNFe de uma NFe ou nfeProc."_s);

    TDanfeNota n;
    n.chave = doSoDigitos(inf->atributo(u"Id"));
    if (n.chave.size() != 44)
        throw EQuillon(u"O arquivo não é uma NF-e válida: a chave de acesso do atributo Id não tem 44 dígitos."_s);

    const TNo *ide = inf->filho(u"ide");
    if (!ide)
        throw EQuillon(u"O arquivo não é uma NF-e válida: falta o grupo ide."_s);
    n.naturezaOperacao = ide->valor(u"natOp");
    n.modelo = ide->inteiro(u"mod", 55);
    n.serie = ide->inteiro(u"serie");
    n.numero = ide->valor(u"nNF").toLongLong();
    n.emissao = doLeDataHora(ide->valor(u"dhEmi"));
    if (!n.emissao.isValid())
        n.emissao = doLeDataHora(ide->valor(u"dEmi"));
    n.saidaEntrada = doLeDataHora(ide->valor(u"dhSaiEnt"));
    if (!n.saidaEntrada.isValid() && !ide->valor(u"dSaiEnt").isEmpty())
        n.saidaEntrada = QDateTime(QDate::fromString(ide->valor(u"dSaiEnt"), Qt::ISODate),
            QTime::fromString(ide->valor(u"hSaiEnt"), Qt::ISODate));
    n.tipoOperacao = ide->inteiro(u"tpNF", 1);
    n.ambiente = ide->inteiro(u"tpAmb", 2);
    n.tipoEmissao = ide->inteiro(u"tpEmis", 1);

    const TNo *emit = inf->filho(u"emit");
    n.emitente = doLeParte(emit, u"enderEmit");
    if (emit) {
        n.crt = emit->inteiro(u"CRT", 3);
        n.inscricaoMunicipal = emit->valor(u"IM");
    }
    n.destinatario = doLeParte(inf->filho(u"dest"), u"enderDest");

    for (const TNo *det : inf->todos(u"det"))
        n.itens.append(doLeItem(det));

    if (const TNo *t = inf->caminho(u"total/ICMSTot")) {
        TDanfeTotais &tt = n.totais;
        tt.baseIcms = t->numero(u"vBC");
        tt.valorIcms = t->numero(u"vICMS");
        tt.baseIcmsSt = t->numero(u"vBCST");
        tt.valorIcmsSt = t->numero(u"vST");
        tt.valorImportacao = t->numero(u"vII");
        tt.icmsUfRemetente = t->numero(u"vICMSUFRemet");
        tt.fcpUfDestino = t->numero(u"vFCPUFDest");
        tt.icmsUfDestino = t->numero(u"vICMSUFDest");
        tt.valorPis = t->numero(u"vPIS");
        tt.valorCofins = t->numero(u"vCOFINS");
        tt.valorProdutos = t->numero(u"vProd");
        tt.valorFrete = t->numero(u"vFrete");
        tt.valorSeguro = t->numero(u"vSeg");
        tt.valorDesconto = t->numero(u"vDesc");
        tt.outrasDespesas = t->numero(u"vOutro");
        tt.valorIpi = t->numero(u"vIPI");
        tt.valorTributos = t->numero(u"vTotTrib");
        tt.valorNota = t->numero(u"vNF");
    }

    if (const TNo *t = inf->caminho(u"total/ISSQNtot")) {
        n.issqn.presente = true;
        n.issqn.valorServicos = t->numero(u"vServ");
        n.issqn.baseCalculo = t->numero(u"vBC");
        n.issqn.valorIssqn = t->numero(u"vISS");
    }

    if (const TNo *tr = inf->filho(u"transp")) {
        n.transporte.modalidadeFrete = tr->inteiro(u"modFrete", 9);
        if (const TNo *t = tr->filho(u"transporta")) {
            TDanfeParte &p = n.transporte.transportadora;
            p.cnpjCpf = t->valor(u"CNPJ");
            if (p.cnpjCpf.isEmpty())
                p.cnpjCpf = t->valor(u"CPF");
            p.nome = t->valor(u"xNome");
            p.ie = t->valor(u"IE");
            p.endereco.logradouro = t->valor(u"xEnder");
            p.endereco.municipio = t->valor(u"xMun");
            p.endereco.uf = t->valor(u"UF");
        }
        if (const TNo *v = tr->filho(u"veicTransp")) {
            n.transporte.placa = v->valor(u"placa");
            n.transporte.placaUf = v->valor(u"UF");
            n.transporte.rntc = v->valor(u"RNTC");
        }
        for (const TNo *v : tr->todos(u"vol")) {
            TDanfeVolume vol;
            vol.quantidade = v->valor(u"qVol");
            vol.especie = v->valor(u"esp");
            vol.marca = v->valor(u"marca");
            vol.numeracao = v->valor(u"nVol");
            vol.pesoLiquido = v->numero(u"pesoL");
            vol.pesoBruto = v->numero(u"pesoB");
            n.transporte.volumes.append(vol);
        }
    }

    if (const TNo *cobr = inf->filho(u"cobr")) {
        n.fatura = cobr->valor(u"fat/nFat");
        n.faturaValorOriginal = cobr->numero(u"fat/vOrig");
        n.faturaValorLiquido = cobr->numero(u"fat/vLiq");
        for (const TNo *d : cobr->todos(u"dup"))
            n.duplicatas.append(
                { d->valor(u"nDup"), QDate::fromString(d->valor(u"dVenc"), Qt::ISODate), d->numero(u"vDup") });
    }
    if (const TNo *pag = inf->filho(u"pag")) {
        for (const TNo *d : pag->todos(u"detPag"))
            n.pagamentos.append({ d->valor(u"tPag"), d->valor(u"xPag"), d->numero(u"vPag") });
        n.troco = pag->numero(u"vTroco");
    }
    n.infFisco = inf->valor(u"infAdic/infAdFisco");
    n.infComplementar = inf->valor(u"infAdic/infCpl");

    if (raiz->nome == u"nfeProc") {
        if (const TNo *p = raiz->caminho(u"protNFe/infProt")) {
            n.protocolo.numero = p->valor(u"nProt");
            n.protocolo.recebimento = doLeDataHora(p->valor(u"dhRecbto"));
            n.protocolo.cStat = p->inteiro(u"cStat");
            n.protocolo.motivo = p->valor(u"xMotivo");
        }
    }
    return n;
}

TDanfeEvento TDanfeLeitor::doLeEvento(const QByteArray &aXml)
{
    const QString oQue = u"um evento de NF-e"_s;
    const auto raiz = doLeArvore(aXml, oQue);
    const TNo *evento
        = raiz->nome == u"procEventoNFe" ? raiz->filho(u"evento") : (raiz->nome == u"evento" ? raiz.get() : nullptr);
    const TNo *inf = evento ? evento->filho(u"infEvento") : nullptr;
    if (!inf)
        throw EQuillon(u"O arquivo não é um evento de NF-e: falta o elemento infEvento de um procEventoNFe."_s);

    TDanfeEvento e;
    e.id = doIdDigitos(inf);
    e.orgao = inf->valor(u"cOrgao");
    e.ambiente = inf->inteiro(u"tpAmb", 2);
    e.autorCnpjCpf = inf->valor(u"CNPJ");
    if (e.autorCnpjCpf.isEmpty())
        e.autorCnpjCpf = inf->valor(u"CPF");
    e.chave = inf->valor(u"chNFe");
    e.dataEvento = doLeDataHora(inf->valor(u"dhEvento"));
    e.tipo = inf->valor(u"tpEvento");
    e.sequencia = inf->inteiro(u"nSeqEvento", 1);
    e.descricao = inf->valor(u"detEvento/descEvento");
    e.protocoloNFe = inf->valor(u"detEvento/nProt");
    e.justificativa = inf->valor(u"detEvento/xJust");
    e.correcao = inf->valor(u"detEvento/xCorrecao");
    e.condicaoUso = inf->valor(u"detEvento/xCondUso");
    if (!e.IsCancelamento() && !e.IsCartaCorrecao())
        throw EQuillon(u"O evento %1 não tem formulário impresso: só cancelamento (110111) e carta de correção "
                       "(110110) são impressos."_s.arg(e.tipo));
    if (e.chave.size() != 44)
        throw EQuillon(u"O arquivo não é um evento de NF-e válido: a chave chNFe não tem 44 dígitos."_s);

    if (const TNo *ret = raiz->caminho(u"retEvento/infEvento")) {
        e.cStat = ret->inteiro(u"cStat");
        e.motivo = ret->valor(u"xMotivo");
        e.protocolo = ret->valor(u"nProt");
        e.registro = doLeDataHora(ret->valor(u"dhRegEvento"));
    }
    return e;
}

TDanfeInutilizacao TDanfeLeitor::doLeInutilizacao(const QByteArray &aXml)
{
    const QString oQue = u"uma inutilização de NF-e"_s;
    const auto raiz = doLeArvore(aXml, oQue);
    const bool proc = raiz->nome == u"ProcInutNFe" || raiz->nome == u"procInutNFe";
    const TNo *pedido = proc ? raiz->caminho(u"inutNFe/infInut") : nullptr;
    const TNo *ret = proc ? raiz->caminho(u"retInutNFe/infInut")
                          : (raiz->nome == u"retInutNFe" ? raiz->filho(u"infInut") : nullptr);
    if (!pedido && !ret)
        throw EQuillon(u"O arquivo não é uma inutilização de NF-e: falta o elemento infInut de um ProcInutNFe."_s);

    TDanfeInutilizacao i;
    const TNo *base = pedido ? pedido : ret;
    i.id = doIdDigitos(pedido ? pedido : ret);
    i.ambiente = base->inteiro(u"tpAmb", 2);
    i.uf = base->valor(u"cUF");
    i.ano = base->inteiro(u"ano");
    i.cnpj = base->valor(u"CNPJ");
    if (i.cnpj.isEmpty())
        i.cnpj = base->valor(u"CPF");
    i.modelo = base->inteiro(u"mod", 55);
    i.serie = base->inteiro(u"serie");
    i.numeroInicial = base->valor(u"nNFIni").toLongLong();
    i.numeroFinal = base->valor(u"nNFFin").toLongLong();
    i.justificativa = pedido ? pedido->valor(u"xJust") : QString();
    if (ret) {
        i.cStat = ret->inteiro(u"cStat");
        i.motivo = ret->valor(u"xMotivo");
        i.protocolo = ret->valor(u"nProt");
        i.recebimento = doLeDataHora(ret->valor(u"dhRecbto"));
        if (i.id.isEmpty())
            i.id = doIdDigitos(ret);
    }
    return i;
}
