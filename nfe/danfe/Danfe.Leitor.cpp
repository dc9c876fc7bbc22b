/*
 * Parses the stored NF-e, event and disablement XML into the plain structures the printed forms
 * use. TipoDocumento looks only at the first element, through a stream reader, to choose which
 * reader applies. Each doLe reader then builds the whole element tree with doLeArvore and finds
 * its info element under either the wrapping root or the bare one. After that it copies fields by
 * relative path. An EQuillon is thrown when the root, the info element or the identifying key is
 * missing. Optional groups that are absent leave the structure's defaults in place.
 */
#include "Danfe.Leitor.h"

#include "Quillon.Erro.h"
#include "Xml.Arvore.h"

#include <QXmlStreamReader>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The forms need random access to a few dozen fields, which a stream alone makes awkward: the
// stored document is read into the program's small element tree. Namespaces are not compared; the
// documents use one.
using TNo = TNoXml;
// Keeps the limit announced in the reader's header equal to the one the tree enforces, so changing
// one without the other fails to compile.
static_assert(TDanfeLeitor::PROFUNDIDADE_MAXIMA == TNoXml::PROFUNDIDADE_MAXIMA);

// The pointers do not own the nodes. They are only used while the caller still holds the root of
// the tree.
QList<const TNo *> doLista(const TNo *aNo, QStringView aNome)
{
    QList<const TNo *> r;
    for (const auto &f : aNo->Todos(aNome))
        r.append(f.get());
    return r;
}

std::shared_ptr<TNoXml> doLeArvore(const QByteArray &aXml, const QString &aOQue)
{
    QString erro;
    // The size is the caller's to limit: the command line caps its input, the program prints what it
    // stored itself.
    auto raiz = TNoXml::doLer(aXml, &erro, 0);
    // A null root means the tree could not be built. The message names what the file was expected
    // to be and adds the tree reader's own error text.
    if (!raiz)
        throw EQuillon(u"O arquivo não é %1: %2."_s.arg(aOQue, erro));
    return raiz;
}

QDateTime doLeDataHora(const QString &s)
{
    if (s.isEmpty())
        return {};
    // A full ISO date-time is tried first. A date-only value such as "YYYY-MM-DD" fails that, so
    // its first ten characters are read as a date at midnight. If that also fails, the result
    // stays invalid.
    QDateTime d = QDateTime::fromString(s, Qt::ISODate);
    if (!d.isValid())
        d = QDateTime(QDate::fromString(s.left(10), Qt::ISODate), QTime(0, 0));
    return d;
}

TDanfeParte doLeParte(const TNo *no, QStringView aEndereco)
{
    TDanfeParte p;
    // A missing group gives an empty party, so callers can pass a Caminho result straight in
    // without checking it.
    if (!no)
        return p;
    // CPF is read only when CNPJ is empty, so a party carrying both shows the CNPJ.
    p.cnpjCpf = no->Valor(u"CNPJ");
    if (p.cnpjCpf.isEmpty())
        p.cnpjCpf = no->Valor(u"CPF");
    p.idEstrangeiro = no->Valor(u"idEstrangeiro");
    p.nome = no->Valor(u"xNome");
    p.fantasia = no->Valor(u"xFant");
    p.ie = no->Valor(u"IE");
    p.iest = no->Valor(u"IEST");
    p.email = no->Valor(u"email");
    // The address element has a different name for each party (enderEmit, enderDest), which is why
    // its path is a parameter.
    if (const TNo *e = no->Caminho(aEndereco)) {
        p.endereco.logradouro = e->Valor(u"xLgr");
        p.endereco.numero = e->Valor(u"nro");
        p.endereco.complemento = e->Valor(u"xCpl");
        p.endereco.bairro = e->Valor(u"xBairro");
        p.endereco.municipio = e->Valor(u"xMun");
        p.endereco.uf = e->Valor(u"UF");
        p.endereco.cep = e->Valor(u"CEP");
        p.endereco.fone = e->Valor(u"fone");
    }
    return p;
}

const TNo *doPrimeiroFilho(const TNo *no)
{
    // Takes the first child whatever its element name is. A null node, or one with no children,
    // gives null.
    return (no && !no->Filhos.empty()) ? no->Filhos.front().get() : nullptr;
}

TDanfeItem doLeItem(const TNo *det)
{
    TDanfeItem it;
    // A missing or non-numeric nItem becomes 0 through toInt.
    it.numero = det->Atributo(u"nItem").toInt();
    const TNo *prod = det->Caminho(u"prod");
    if (prod) {
        it.codigo = prod->Valor(u"cProd");
        it.descricao = prod->Valor(u"xProd");
        it.ncm = prod->Valor(u"NCM");
        it.cfop = prod->Valor(u"CFOP");
        it.unidade = prod->Valor(u"uCom");
        it.quantidade = prod->Numero(u"qCom");
        it.valorUnitario = prod->Numero(u"vUnCom");
        it.valorTotal = prod->Numero(u"vProd");
        it.valorDesconto = prod->Numero(u"vDesc");
    }
    it.infAdicional = det->Valor(u"infAdProd");
    if (const TNo *icms = doPrimeiroFilho(det->Caminho(u"imposto/ICMS"))) {
        const QString cst = icms->Valor(u"CST");
        // The origin digit is put in front of CST, or in front of CSOSN when CST is empty. For
        // example, orig "0" with CST "00" gives "000", and orig "0" with CSOSN "102" gives "0102".
        it.cst = icms->Valor(u"orig") + (cst.isEmpty() ? icms->Valor(u"CSOSN") : cst);
        it.baseIcms = icms->Numero(u"vBC");
        it.aliquotaIcms = icms->Numero(u"pICMS");
        it.valorIcms = icms->Numero(u"vICMS");
    }
    // IPI amounts are read only from IPITrib. Any other IPI content leaves the item's IPI fields
    // at their defaults.
    if (const TNo *ipi = det->Caminho(u"imposto/IPI/IPITrib")) {
        it.valorIpi = ipi->Numero(u"vIPI");
        it.aliquotaIpi = ipi->Numero(u"pIPI");
    }
    return it;
}

// The characters of an Id after its prefix ("NFe" of infNFe, "ID" of events and disablements): digits,
// and the letters an alphanumeric CNPJ puts into keys and Ids.
QString doIdChave(const QString &aId)
{
    // The prefix is removed and then only digits and upper-case A–Z are kept. "NFe" followed by
    // the key gives the bare key; lower-case letters, blanks and punctuation are dropped.
    QStringView id = QStringView(aId).trimmed();
    if (id.startsWith(u"NFe"))
        id = id.mid(3);
    else if (id.startsWith(u"ID"))
        id = id.mid(2);
    QString r;
    r.reserve(id.size());
    for (QChar c : id)
        if (c.isDigit() || (c >= u'A' && c <= u'Z'))
            r.append(c);
    return r;
}

QString doIdDigitos(const TNo *no)
{
    // A null node gives empty text.
    return no ? doIdChave(no->Atributo(u"Id")) : QString();
}

} // namespace

TDanfeLeitor::TTipoDocumento TDanfeLeitor::TipoDocumento(const QByteArray &aXml)
{
    QXmlStreamReader xml(aXml);
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        // A DTD is refused as it is met, before the first element, so no entity it declares is
        // ever expanded.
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
            // Only the first start element decides. Any other root name gives Desconhecido, and so
            // does a document with no element at all.
            return TTipoDocumento::Desconhecido;
        }
    }
    return TTipoDocumento::Desconhecido;
}

TDanfeNota TDanfeLeitor::doLeNFe(const QByteArray &aXml)
{
    const QString oQue = u"uma NF-e"_s;
    const auto raiz = doLeArvore(aXml, oQue);
    // nfeProc wraps the NFe, while a bare NFe is used directly. Any other root leaves nfe null and
    // ends in the throw below.
    const TNo *nfe = raiz->Nome == u"nfeProc" ? raiz->Caminho(u"NFe") : (raiz->Nome == u"NFe" ? raiz.get() : nullptr);
    const TNo *inf = nfe ? nfe->Caminho(u"infNFe") : nullptr;
    if (!inf)
        throw EQuillon(u"O arquivo não é uma NF-e: falta o elemento infNFe de uma NFe ou nfeProc."_s);

    TDanfeNota n;
    n.chave = doIdChave(inf->Atributo(u"Id"));
    // The key is taken from the Id attribute, not from a separate element, so a wrong or missing
    // Id stops the read here.
    if (n.chave.size() != 44)
        throw EQuillon(u"O arquivo não é uma NF-e válida: a chave de acesso do atributo Id não tem 44 caracteres."_s);

    const TNo *ide = inf->Caminho(u"ide");
    if (!ide)
        throw EQuillon(u"O arquivo não é uma NF-e válida: falta o grupo ide."_s);
    n.naturezaOperacao = ide->Valor(u"natOp");
    n.modelo = ide->Inteiro(u"mod", 55);
    n.serie = ide->Inteiro(u"serie");
    n.numero = ide->Valor(u"nNF").toLongLong();
    n.emissao = doLeDataHora(ide->Valor(u"dhEmi"));
    // dhEmi carries date and time. When it is missing, dEmi (date only) is read and lands at
    // midnight through the fallback in doLeDataHora.
    if (!n.emissao.isValid())
        n.emissao = doLeDataHora(ide->Valor(u"dEmi"));
    n.saidaEntrada = doLeDataHora(ide->Valor(u"dhSaiEnt"));
    // When dhSaiEnt gives nothing, the separate date and time fields are combined. This happens
    // only when dSaiEnt has text.
    if (!n.saidaEntrada.isValid() && !ide->Valor(u"dSaiEnt").isEmpty())
        n.saidaEntrada = QDateTime(QDate::fromString(ide->Valor(u"dSaiEnt"), Qt::ISODate),
            QTime::fromString(ide->Valor(u"hSaiEnt"), Qt::ISODate));
    n.tipoOperacao = ide->Inteiro(u"tpNF", 1);
    n.ambiente = ide->Inteiro(u"tpAmb", 2);
    n.tipoEmissao = ide->Inteiro(u"tpEmis", 1);
    n.contingenciaEntrada = doLeDataHora(ide->Valor(u"dhCont"));
    n.contingenciaJustificativa = ide->Valor(u"xJust");

    const TNo *emit = inf->Caminho(u"emit");
    n.emitente = doLeParte(emit, u"enderEmit");
    // CRT and IM are read only when emit exists; otherwise the note keeps its defaults.
    if (emit) {
        n.crt = emit->Inteiro(u"CRT", 3);
        n.inscricaoMunicipal = emit->Valor(u"IM");
    }
    n.destinatario = doLeParte(inf->Caminho(u"dest"), u"enderDest");

    // Items are appended in document order.
    for (const TNo *det : doLista(inf, u"det"))
        n.itens.append(doLeItem(det));

    if (const TNo *t = inf->Caminho(u"total/ICMSTot")) {
        TDanfeTotais &tt = n.totais;
        tt.baseIcms = t->Numero(u"vBC");
        tt.valorIcms = t->Numero(u"vICMS");
        tt.baseIcmsSt = t->Numero(u"vBCST");
        tt.valorIcmsSt = t->Numero(u"vST");
        tt.valorImportacao = t->Numero(u"vII");
        tt.icmsUfRemetente = t->Numero(u"vICMSUFRemet");
        tt.fcpUfDestino = t->Numero(u"vFCPUFDest");
        tt.icmsUfDestino = t->Numero(u"vICMSUFDest");
        tt.valorPis = t->Numero(u"vPIS");
        tt.valorCofins = t->Numero(u"vCOFINS");
        tt.valorProdutos = t->Numero(u"vProd");
        tt.valorFrete = t->Numero(u"vFrete");
        tt.valorSeguro = t->Numero(u"vSeg");
        tt.valorDesconto = t->Numero(u"vDesc");
        tt.outrasDespesas = t->Numero(u"vOutro");
        tt.valorIpi = t->Numero(u"vIPI");
        tt.valorTributos = t->Numero(u"vTotTrib");
        tt.valorNota = t->Numero(u"vNF");
    }

    if (const TNo *t = inf->Caminho(u"total/ISSQNtot")) {
        // presente records that the group was in the document, which zero amounts alone would not
        // show.
        n.issqn.presente = true;
        n.issqn.valorServicos = t->Numero(u"vServ");
        n.issqn.baseCalculo = t->Numero(u"vBC");
        n.issqn.valorIssqn = t->Numero(u"vISS");
    }

    if (const TNo *tr = inf->Caminho(u"transp")) {
        n.transporte.modalidadeFrete = tr->Inteiro(u"modFrete", 9);
        // The transporter is read by hand because its address is the flat xEnder/xMun/UF, not a
        // nested address group that doLeParte could take.
        if (const TNo *t = tr->Caminho(u"transporta")) {
            TDanfeParte &p = n.transporte.transportadora;
            p.cnpjCpf = t->Valor(u"CNPJ");
            if (p.cnpjCpf.isEmpty())
                p.cnpjCpf = t->Valor(u"CPF");
            p.nome = t->Valor(u"xNome");
            p.ie = t->Valor(u"IE");
            p.endereco.logradouro = t->Valor(u"xEnder");
            p.endereco.municipio = t->Valor(u"xMun");
            p.endereco.uf = t->Valor(u"UF");
        }
        if (const TNo *v = tr->Caminho(u"veicTransp")) {
            n.transporte.placa = v->Valor(u"placa");
            n.transporte.placaUf = v->Valor(u"UF");
            n.transporte.rntc = v->Valor(u"RNTC");
        }
        for (const TNo *v : doLista(tr, u"vol")) {
            TDanfeVolume vol;
            vol.quantidade = v->Valor(u"qVol");
            vol.especie = v->Valor(u"esp");
            vol.marca = v->Valor(u"marca");
            vol.numeracao = v->Valor(u"nVol");
            vol.pesoLiquido = v->Numero(u"pesoL");
            vol.pesoBruto = v->Numero(u"pesoB");
            n.transporte.volumes.append(vol);
        }
    }

    if (const TNo *cobr = inf->Caminho(u"cobr")) {
        n.fatura = cobr->Valor(u"fat/nFat");
        n.faturaValorOriginal = cobr->Numero(u"fat/vOrig");
        n.faturaValorLiquido = cobr->Numero(u"fat/vLiq");
        for (const TNo *d : doLista(cobr, u"dup"))
            n.duplicatas.append(
                { d->Valor(u"nDup"), QDate::fromString(d->Valor(u"dVenc"), Qt::ISODate), d->Numero(u"vDup") });
    }
    if (const TNo *pag = inf->Caminho(u"pag")) {
        for (const TNo *d : doLista(pag, u"detPag"))
            n.pagamentos.append({ d->Valor(u"tPag"), d->Valor(u"xPag"), d->Numero(u"vPag") });
        n.troco = pag->Numero(u"vTroco");
    }
    n.infFisco = inf->Valor(u"infAdic/infAdFisco");
    n.infComplementar = inf->Valor(u"infAdic/infCpl");

    // The authorisation protocol exists only inside nfeProc. A bare NFe leaves protocolo at its
    // defaults.
    if (raiz->Nome == u"nfeProc") {
        if (const TNo *p = raiz->Caminho(u"protNFe/infProt")) {
            n.protocolo.numero = p->Valor(u"nProt");
            n.protocolo.recebimento = doLeDataHora(p->Valor(u"dhRecbto"));
            n.protocolo.cStat = p->Inteiro(u"cStat");
            n.protocolo.motivo = p->Valor(u"xMotivo");
        }
    }
    return n;
}

TDanfeEvento TDanfeLeitor::doLeEvento(const QByteArray &aXml)
{
    const QString oQue = u"um evento de NF-e"_s;
    const auto raiz = doLeArvore(aXml, oQue);
    const TNo *evento
        = raiz->Nome == u"procEventoNFe" ? raiz->Caminho(u"evento") : (raiz->Nome == u"evento" ? raiz.get() : nullptr);
    const TNo *inf = evento ? evento->Caminho(u"infEvento") : nullptr;
    if (!inf)
        throw EQuillon(u"O arquivo não é um evento de NF-e: falta o elemento infEvento de um procEventoNFe."_s);

    TDanfeEvento e;
    // Event Ids start with "ID", which doIdChave removes.
    e.id = doIdDigitos(inf);
    e.orgao = inf->Valor(u"cOrgao");
    e.ambiente = inf->Inteiro(u"tpAmb", 2);
    e.autorCnpjCpf = inf->Valor(u"CNPJ");
    if (e.autorCnpjCpf.isEmpty())
        e.autorCnpjCpf = inf->Valor(u"CPF");
    e.chave = inf->Valor(u"chNFe");
    e.dataEvento = doLeDataHora(inf->Valor(u"dhEvento"));
    e.tipo = inf->Valor(u"tpEvento");
    e.sequencia = inf->Inteiro(u"nSeqEvento", 1);
    e.descricao = inf->Valor(u"detEvento/descEvento");
    e.protocoloNFe = inf->Valor(u"detEvento/nProt");
    e.justificativa = inf->Valor(u"detEvento/xJust");
    e.correcao = inf->Valor(u"detEvento/xCorrecao");
    e.condicaoUso = inf->Valor(u"detEvento/xCondUso");
    // The type is checked after every field has been read, so the message can name tpEvento.
    // Because it comes before the key check, an unprintable event is refused by its type even when
    // its key is also wrong.
    if (!e.IsCancelamento() && !e.IsCartaCorrecao())
        throw EQuillon(u"O evento %1 não tem formulário impresso: só cancelamento (110111) e carta de correção "
                       "(110110) são impressos."_s.arg(e.tipo));
    if (e.chave.size() != 44)
        throw EQuillon(u"O arquivo não é um evento de NF-e válido: a chave chNFe não tem 44 dígitos."_s);

    // retEvento sits beside evento under the root. A bare evento has none, so cStat, the protocol
    // and the registration time keep their defaults.
    if (const TNo *ret = raiz->Caminho(u"retEvento/infEvento")) {
        e.cStat = ret->Inteiro(u"cStat");
        e.motivo = ret->Valor(u"xMotivo");
        e.protocolo = ret->Valor(u"nProt");
        e.registro = doLeDataHora(ret->Valor(u"dhRegEvento"));
    }
    return e;
}

TDanfeInutilizacao TDanfeLeitor::doLeInutilizacao(const QByteArray &aXml)
{
    const QString oQue = u"uma inutilização de NF-e"_s;
    const auto raiz = doLeArvore(aXml, oQue);
    // Both spellings of the wrapping root are accepted.
    const bool proc = raiz->Nome == u"ProcInutNFe" || raiz->Nome == u"procInutNFe";
    const TNo *pedido = proc ? raiz->Caminho(u"inutNFe/infInut") : nullptr;
    const TNo *ret = proc ? raiz->Caminho(u"retInutNFe/infInut")
                          : (raiz->Nome == u"retInutNFe" ? raiz->Caminho(u"infInut") : nullptr);
    if (!pedido && !ret)
        throw EQuillon(u"O arquivo não é uma inutilização de NF-e: falta o elemento infInut de um ProcInutNFe."_s);

    TDanfeInutilizacao i;
    // The request is preferred for the shared fields, and the return is used when there is no
    // request. At least one of the two is non-null after the check above.
    const TNo *base = pedido ? pedido : ret;
    i.id = doIdDigitos(pedido ? pedido : ret);
    i.ambiente = base->Inteiro(u"tpAmb", 2);
    i.uf = base->Valor(u"cUF");
    i.ano = base->Inteiro(u"ano");
    i.cnpj = base->Valor(u"CNPJ");
    if (i.cnpj.isEmpty())
        i.cnpj = base->Valor(u"CPF");
    i.modelo = base->Inteiro(u"mod", 55);
    i.serie = base->Inteiro(u"serie");
    i.numeroInicial = base->Valor(u"nNFIni").toLongLong();
    i.numeroFinal = base->Valor(u"nNFFin").toLongLong();
    i.justificativa = pedido ? pedido->Valor(u"xJust") : QString();
    if (ret) {
        i.cStat = ret->Inteiro(u"cStat");
        i.motivo = ret->Valor(u"xMotivo");
        i.protocolo = ret->Valor(u"nProt");
        i.recebimento = doLeDataHora(ret->Valor(u"dhRecbto"));
        // The Id is taken from the return only when the request gave none.
        if (i.id.isEmpty())
            i.id = doIdDigitos(ret);
    }
    return i;
}
