/*
 * Turns stored NF-e XML, using libxml2, into the TNFe model, and protocol XML into TProcNFe. Input
 * first goes through nfeParseXmlSeguro, which refuses empty, oversized, DTD-bearing or too deeply
 * nested text and returns a document the caller must free; Ler and LerProtocolo hold it in TDocPtr
 * so it is freed on every return. Ler finds the single infNFe under an NFe or nfeProc root and
 * passes it to lerInfNFe, which sends each known child group to its own reader, each filling one
 * model struct. All readers share the helpers above them: filhos and filho to reach element
 * children, and texto, dbl, inteiro, data and dataHora to convert text. The output object is reset
 * only after the structural checks pass, so a false return leaves the caller's object as it was.
 */
#include "NFe.Schemas.h"
#include "NFe.Xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

using namespace Qt::Literals::StringLiterals;

// Reading a stored NFe or nfeProc into the model. Elements the model does not know (the tax-reform
// groups, for example) are skipped: each group reader only looks at the children it knows.

namespace {

// Deleter for TDocPtr, so a parsed document is released with xmlFreeDoc when the owning pointer
// leaves scope, early returns in Ler and LerProtocolo included.
struct TDocLivre
{
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using TDocPtr = std::unique_ptr<xmlDoc, TDocLivre>;

// Matches element nodes only, by local name; the namespace is not looked at here, so a same-named
// element from any namespace matches. A null node gives false, which lets callers pass the result
// of filho straight in.
bool nomeIgual(const xmlNode *n, const char *nome)
{
    return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(n->name), nome) == 0;
}

// Returns the concatenated text of the node and all its descendants, decoded as UTF-8; a null node
// gives a null QString, which dbl, inteiro and the date helpers then treat as an absent value.
QString texto(const xmlNode *n)
{
    if (!n)
        return QString();
    // xmlNodeGetContent hands back an allocated copy that must be released with xmlFree, so the
    // QString is built from it first and the buffer freed afterwards.
    xmlChar *c = xmlNodeGetContent(n);
    const QString s = QString::fromUtf8(reinterpret_cast<const char *>(c));
    xmlFree(c);
    return s;
}

QString atributo(const xmlNode *n, const char *nome)
{
    xmlChar *c = xmlGetProp(n, reinterpret_cast<const xmlChar *>(nome));
    if (!c)
        return QString();
    const QString s = QString::fromUtf8(reinterpret_cast<const char *>(c));
    xmlFree(c);
    return s;
}

// Calls f(child, localName) for each direct element child in document order; text, comment and
// other node kinds between them are skipped, and a null parent gives no calls. Every group reader
// is built on this, so a repeated tag is seen once per occurrence, in order.
template<typename F> void filhos(const xmlNode *pai, F &&f)
{
    for (const xmlNode *c = pai ? pai->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            f(c, reinterpret_cast<const char *>(c->name));
}

// Returns the first direct element child with that local name, or nullptr, and ignores later
// duplicates. Because a null parent is accepted, calls can be chained, as in filho(filho(c,
// "IPI"), "vIPIDevol"), giving nullptr at the first missing level.
const xmlNode *filho(const xmlNode *pai, const char *nome)
{
    for (const xmlNode *c = pai ? pai->children : nullptr; c; c = c->next)
        if (nomeIgual(c, nome))
            return c;
    return nullptr;
}

// In the NF-e namespace: a look-alike in another namespace (or none) is not the document.
bool isNFe(const xmlNode *n, const char *nome)
{
    // ns is null for an element with no namespace, so the test stops there before href is read.
    return nomeIgual(n, nome) && n->ns && xmlStrEqual(n->ns->href, BAD_CAST TNFeXML::NAMESPACE);
}

// Counts direct children with that local name in any namespace; Ler uses it to demand exactly one
// NFe or infNFe, so a document with a second copy is not read at all.
int quantos(const xmlNode *pai, const char *nome)
{
    int r = 0;
    for (const xmlNode *c = pai ? pai->children : nullptr; c; c = c->next)
        r += nomeIgual(c, nome) ? 1 : 0;
    return r;
}

// Finds the first element named nome below n (depth-first), n included.
const xmlNode *procura(const xmlNode *n, const char *nome)
{
    // Walks n and each of its following siblings, going into each one's children before moving on;
    // called on a root it searches the whole tree, called on s->children it searches only inside
    // s.
    for (; n; n = n->next) {
        if (nomeIgual(n, nome))
            return n;
        if (const xmlNode *r = procura(n->children, nome))
            return r;
    }
    return nullptr;
}

// Returns the deepest element nesting found under the sibling chain n, with nivel as the depth
// already reached. For a lone root called with nivel 0 the result is 1; a root with one child
// element gives 2. Non-element nodes add no depth.
int profundidade(const xmlNode *n, int nivel)
{
    int maior = nivel;
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        // Stops going down as soon as one more level would pass the limit and returns nivel + 1,
        // so the caller sees a value above PROFUNDIDADE_MAXIMA without the rest of the tree being
        // walked.
        if (nivel + 1 > TSchemasNFe::PROFUNDIDADE_MAXIMA)
            return nivel + 1;
        maior = std::max(maior, profundidade(n->children, nivel + 1));
        // An over-limit result from a deeper branch is passed up at once instead of scanning the
        // remaining siblings.
        if (maior > TSchemasNFe::PROFUNDIDADE_MAXIMA)
            return maior;
    }
    return maior;
}

double dbl(const xmlNode *n)
{
    return texto(n).trimmed().toDouble();
}

// Same trimming; an absent node or non-numeric text gives 0, so a missing tag and an explicit 0
// look the same to the caller.
int inteiro(const xmlNode *n)
{
    return texto(n).trimmed().toInt();
}

// Only the yyyy-MM-dd form is accepted; any other text, or an absent node, gives an invalid QDate.
QDate data(const xmlNode *n)
{
    return QDate::fromString(texto(n).trimmed(), u"yyyy-MM-dd"_s);
}

// Qt's ISO 8601 parser is tried first, which copes with a time-zone offset; if it fails, the first
// 19 characters are read as a plain date and time to the second and whatever follows is dropped.
// Absent or unreadable text gives an invalid QDateTime.
QDateTime dataHora(const xmlNode *n)
{
    const QString s = texto(n).trimmed();
    QDateTime d = QDateTime::fromString(s, Qt::ISODate);
    if (!d.isValid())
        d = QDateTime::fromString(s.left(19), u"yyyy-MM-ddTHH:mm:ss"_s);
    return d;
}

// One reader per group: `campos` maps the known tag names to assignments.
#define TXT(campo) else if (std::strcmp(nome, #campo) == 0) o.campo = texto(c)
// Each macro expands to an else-if branch, so each use must follow an if: readers open the chain
// with if (false) { } or with the real if of a nested group. The macros also rely on names in
// scope, o for the target struct, c for the child node and nome for its tag, which is why many
// lambdas shadow o or alias c and nome.
#define DBL(campo) else if (std::strcmp(nome, #campo) == 0) o.campo = dbl(c)
#define INT(campo) else if (std::strcmp(nome, #campo) == 0) o.campo = inteiro(c)
#define DAT(campo) else if (std::strcmp(nome, #campo) == 0) o.campo = data(c)
#define DTH(campo) else if (std::strcmp(nome, #campo) == 0) o.campo = dataHora(c)
// CNPJ and CPF share one field: whichever tag appears is stored in CNPJCPF, and if both appear the
// later one in document order wins.
#define CNPJ_CPF else if (std::strcmp(nome, "CNPJ") == 0 || std::strcmp(nome, "CPF") == 0) o.CNPJCPF = texto(c)

void lerEndereco(const xmlNode *n, TEndereco &o)
{
    // Country fields are optional: a document without them stays without them.
    o.cPais = 0;
    o.xPais.clear();
    // Fields other than the country ones are assigned only when their tag is present, so they keep
    // whatever the target held before the call.
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (false) { }
        TXT(xLgr);
        TXT(nro);
        TXT(xCpl);
        TXT(xBairro);
        INT(cMun);
        TXT(xMun);
        TXT(UF);
        INT(CEP);
        INT(cPais);
        TXT(xPais);
        TXT(fone);
    });
}

// Same shape as lerEndereco, plus the identification and contact fields; the one reader serves
// both retirada and entrega.
void lerLocal(const xmlNode *n, TLocal &o)
{
    // Country fields are optional: a document without them stays without them.
    o.cPais = 0;
    o.xPais.clear();
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (false) { }
        CNPJ_CPF;
        TXT(xNome);
        TXT(xLgr);
        TXT(nro);
        TXT(xCpl);
        TXT(xBairro);
        INT(cMun);
        TXT(xMun);
        TXT(UF);
        INT(CEP);
        INT(cPais);
        TXT(xPais);
        TXT(fone);
        TXT(email);
        TXT(IE);
    });
}

void lerIde(const xmlNode *n, TIde &o)
{
    // -1 marks indIntermed as absent, so a document without the tag can be told apart from one
    // carrying 0.
    o.indIntermed = -1;
    filhos(n, [&](const xmlNode *c, const char *nome) {
        // This real if opens the chain, so the INT, TXT and DTH branches below run only for other
        // tags.
        if (std::strcmp(nome, "NFref") == 0) {
            TNFref r;
            filhos(c, [&](const xmlNode *c2, const char *nome2) {
                if (std::strcmp(nome2, "refNFe") == 0)
                    r.refNFe = texto(c2);
                else if (std::strcmp(nome2, "refCTe") == 0)
                    r.refCTe = texto(c2);
                else if (std::strcmp(nome2, "refNF") == 0) {
                    // This reference named o shadows the outer TIde so the field macros write into
                    // the referenced note instead of the identification group; refNFP and refECF
                    // below use the same binding.
                    TRefNF &o = r.refNF;
                    filhos(c2, [&](const xmlNode *c, const char *nome) {
                        if (false) { }
                        INT(cUF);
                        TXT(AAMM);
                        TXT(CNPJ);
                        TXT(mod);
                        INT(serie);
                        INT(nNF);
                    });
                } else if (std::strcmp(nome2, "refNFP") == 0) {
                    TRefNFP &o = r.refNFP;
                    filhos(c2, [&](const xmlNode *c, const char *nome) {
                        if (false) { }
                        INT(cUF);
                        TXT(AAMM);
                        CNPJ_CPF;
                        TXT(IE);
                        TXT(mod);
                        INT(serie);
                        INT(nNF);
                    });
                } else if (std::strcmp(nome2, "refECF") == 0) {
                    TRefECF &o = r.refECF;
                    filhos(c2, [&](const xmlNode *c, const char *nome) {
                        if (false) { }
                        TXT(mod);
                        INT(nECF);
                        INT(nCOO);
                    });
                }
            });
            // One TNFref is appended per NFref element, in document order, even when it held none
            // of the known reference kinds.
            o.NFref.append(r);
        }
        INT(cUF);
        INT(cNF);
        TXT(natOp);
        INT(mod);
        INT(serie);
        INT(nNF);
        DTH(dhEmi);
        DTH(dhSaiEnt);
        INT(tpNF);
        INT(idDest);
        INT(cMunFG);
        INT(tpImp);
        INT(tpEmis);
        INT(cDV);
        INT(tpAmb);
        INT(finNFe);
        INT(indFinal);
        INT(indPres);
        INT(indIntermed);
        INT(procEmi);
        TXT(verProc);
        DTH(dhCont);
        TXT(xJust);
    });
}

// enderEmit is handed to lerEndereco; the CNPJ_CPF branch continues the same chain, so the
// remaining tags fill TEmit directly.
void lerEmit(const xmlNode *n, TEmit &o)
{
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "enderEmit") == 0)
            lerEndereco(c, o.enderEmit);
        CNPJ_CPF;
        TXT(xNome);
        TXT(xFant);
        TXT(IE);
        TXT(IEST);
        TXT(IM);
        TXT(CNAE);
        INT(CRT);
    });
}

// Reads the avulsa group flat, one TAvulsa field per known child; dEmi and dPag become valid dates
// only in yyyy-MM-dd form.
void lerAvulsa(const xmlNode *n, TAvulsa &o)
{
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (false) { }
        TXT(CNPJ);
        TXT(xOrgao);
        TXT(matr);
        TXT(xAgente);
        TXT(fone);
        TXT(UF);
        TXT(nDAR);
        DAT(dEmi);
        DBL(vDAR);
        TXT(repEmi);
        DAT(dPag);
    });
}

// Same pattern as lerEmit: the address goes to lerEndereco, the other known tags fill TDest, and
// unknown tags fall through every branch and are ignored.
void lerDest(const xmlNode *n, TDest &o)
{
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "enderDest") == 0)
            lerEndereco(c, o.enderDest);
        CNPJ_CPF;
        TXT(idEstrangeiro);
        TXT(xNome);
        INT(indIEDest);
        TXT(IE);
        TXT(ISUF);
        TXT(IM);
        TXT(email);
    });
}

// Reads one item's product group: NVE, DI, detExport, rastro and arma repeat and are appended in
// document order, while veicProd, med and comb are single structs filled in place.
void lerProd(const xmlNode *n, TProd &o)
{
    // Cleared first so an item without cEAN or cEANTrib ends with empty strings rather than
    // whatever the target held.
    o.cEAN.clear();
    o.cEANTrib.clear();
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "NVE") == 0)
            o.NVE.append(texto(c));
        else if (std::strcmp(nome, "DI") == 0) {
            // One TDI per DI element: its adi children become TAdi entries, and every other child
            // is matched against the TDI fields.
            TDI di;
            filhos(c, [&](const xmlNode *c2, const char *nome2) {
                if (std::strcmp(nome2, "adi") == 0) {
                    TAdi a;
                    TAdi &o = a;
                    filhos(c2, [&](const xmlNode *c, const char *nome) {
                        if (false) { }
                        INT(nAdicao);
                        INT(nSeqAdic);
                        TXT(cFabricante);
                        DBL(vDescDI);
                        TXT(nDraw);
                    });
                    di.adi.append(a);
                    // Returning here keeps an adi element from also being matched against the TDI
                    // field chain below.
                    return;
                }
                // o, c and nome are rebound so the same field macros, which expect those names,
                // write into the declaration instead of into TProd.
                TDI &o = di;
                const xmlNode *c = c2;
                const char *nome = nome2;
                if (false) { }
                TXT(nDI);
                DAT(dDI);
                TXT(xLocDesemb);
                TXT(UFDesemb);
                DAT(dDesemb);
                INT(tpViaTransp);
                DBL(vAFRMM);
                INT(tpIntermedio);
                TXT(CNPJ);
                TXT(UFTerceiro);
                TXT(cExportador);
            });
            o.DI.append(di);
        } else if (std::strcmp(nome, "detExport") == 0) {
            TDetExport e;
            // nDraw is read directly; the exportInd sub-group is optional, and when it is missing
            // nRE, chNFe and qExport keep their TDetExport defaults.
            e.nDraw = texto(filho(c, "nDraw"));
            if (const xmlNode *ind = filho(c, "exportInd")) {
                e.nRE = texto(filho(ind, "nRE"));
                e.chNFe = texto(filho(ind, "chNFe"));
                e.qExport = dbl(filho(ind, "qExport"));
            }
            o.detExport.append(e);
        } else if (std::strcmp(nome, "rastro") == 0) {
            // The list is bound before o is shadowed, because after the next line o no longer
            // names the product.
            QList<TRastro> &rastros = o.rastro;
            TRastro r;
            TRastro &o = r;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                TXT(nLote);
                DBL(qLote);
                DAT(dFab);
                DAT(dVal);
                TXT(cAgreg);
            });
            rastros.append(r);
        } else if (std::strcmp(nome, "veicProd") == 0) {
            // veicProd is a single struct, so a second veicProd element would overwrite fields of
            // the first instead of adding one.
            TVeicProd &v = o.veicProd;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                TVeicProd &o = v;
                if (false) { }
                INT(tpOp);
                TXT(chassi);
                TXT(cCor);
                TXT(xCor);
                TXT(pot);
                TXT(cilin);
                TXT(pesoL);
                TXT(pesoB);
                TXT(nSerie);
                TXT(tpComb);
                TXT(nMotor);
                TXT(CMT);
                TXT(dist);
                INT(anoMod);
                INT(anoFab);
                TXT(tpPint);
                INT(tpVeic);
                INT(espVeic);
                TXT(VIN);
                INT(condVeic);
                INT(cMod);
                INT(cCorDENATRAN);
                INT(lota);
                INT(tpRest);
            });
        } else if (std::strcmp(nome, "arma") == 0) {
            // Positional aggregate initialization: the values go in the order tpArma, nSerie,
            // nCano, descr, which must match TArma's member order.
            o.arma.append(TArma { inteiro(filho(c, "tpArma")), texto(filho(c, "nSerie")), texto(filho(c, "nCano")),
                texto(filho(c, "descr")) });
        } else if (std::strcmp(nome, "med") == 0) {
            // Each med field is taken from a fixed child; a missing child leaves empty text or 0.
            TMed &o2 = o.med;
            o2.cProdANVISA = texto(filho(c, "cProdANVISA"));
            o2.xMotivoIsencao = texto(filho(c, "xMotivoIsencao"));
            o2.vPMC = dbl(filho(c, "vPMC"));
        } else if (std::strcmp(nome, "comb") == 0) {
            // Inside comb, CIDE and encerrante are nested groups and the remaining known tags are
            // TComb fields, all handled in one else-if chain.
            TComb &cb = o.comb;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                TComb &o = cb;
                if (std::strcmp(nome, "CIDE") == 0) {
                    o.CIDE.qBCProd = dbl(filho(c, "qBCProd"));
                    o.CIDE.vAliqProd = dbl(filho(c, "vAliqProd"));
                    o.CIDE.vCIDE = dbl(filho(c, "vCIDE"));
                } else if (std::strcmp(nome, "encerrante") == 0) {
                    // o is shadowed again so the macros write into the encerrante struct, reached
                    // through cb because the o in scope is the TComb reference.
                    TEncerrante &o = cb.encerrante;
                    filhos(c, [&](const xmlNode *c, const char *nome) {
                        if (false) { }
                        INT(nBico);
                        INT(nBomba);
                        INT(nTanque);
                        DBL(vEncIni);
                        DBL(vEncFin);
                    });
                }
                TXT(cProdANP);
                TXT(descANP);
                DBL(pGLP);
                DBL(pGNn);
                DBL(pGNi);
                DBL(vPart);
                TXT(CODIF);
                DBL(qTemp);
                TXT(UFCons);
            });
        }
        // The plain product fields close the chain opened by the NVE test, so they match only when
        // no group name did.
        TXT(cProd);
        TXT(cEAN);
        TXT(cBarra);
        TXT(xProd);
        TXT(NCM);
        TXT(CEST);
        TXT(indEscala);
        TXT(CNPJFab);
        TXT(cBenef);
        TXT(EXTIPI);
        TXT(CFOP);
        TXT(uCom);
        DBL(qCom);
        DBL(vUnCom);
        DBL(vProd);
        TXT(cEANTrib);
        TXT(cBarraTrib);
        TXT(uTrib);
        DBL(qTrib);
        DBL(vUnTrib);
        DBL(vFrete);
        DBL(vSeg);
        DBL(vDesc);
        DBL(vOutro);
        INT(indTot);
        TXT(xPed);
        TXT(nItemPed);
        TXT(nFCI);
        TXT(nRECOPI);
    });
}

void lerICMS(const xmlNode *n, TICMS &o)
{
    // ICMS holds exactly one group; its name tells ICMSPart and ICMSST apart.
    filhos(n, [&](const xmlNode *g, const char *grupo) {
        // The flags are worked out again for each child group, so they reflect the last group
        // visited; every variant writes into the same flat TICMS.
        o.Partilha = std::strcmp(grupo, "ICMSPart") == 0;
        o.Repasse = std::strcmp(grupo, "ICMSST") == 0;
        // The field list covers the fields of every ICMS variant; a group sets only those it
        // carries and the rest keep their previous values.
        filhos(g, [&](const xmlNode *c, const char *nome) {
            if (false) { }
            INT(orig);
            TXT(CST);
            TXT(CSOSN);
            INT(modBC);
            DBL(pRedBC);
            TXT(cBenefRBC);
            DBL(vBC);
            DBL(pICMS);
            DBL(vICMS);
            DBL(vICMSOp);
            DBL(pDif);
            DBL(vICMSDif);
            DBL(vBCFCP);
            DBL(pFCP);
            DBL(vFCP);
            DBL(pFCPDif);
            DBL(vFCPDif);
            DBL(vFCPEfet);
            INT(modBCST);
            DBL(pMVAST);
            DBL(pRedBCST);
            DBL(vBCST);
            DBL(pICMSST);
            DBL(vICMSST);
            DBL(vBCFCPST);
            DBL(pFCPST);
            DBL(vFCPST);
            DBL(vICMSDeson);
            INT(motDesICMS);
            DBL(vICMSSTDeson);
            INT(motDesICMSST);
            DBL(vBCSTRet);
            DBL(pST);
            DBL(vICMSSubstituto);
            DBL(vICMSSTRet);
            DBL(vBCFCPSTRet);
            DBL(pFCPSTRet);
            DBL(vFCPSTRet);
            DBL(pRedBCEfet);
            DBL(vBCEfet);
            DBL(pICMSEfet);
            DBL(vICMSEfet);
            DBL(pBCOp);
            TXT(UFST);
            DBL(vBCSTDest);
            DBL(vICMSSTDest);
            DBL(pCredSN);
            DBL(vCredICMSSN);
            DBL(qBCMono);
            DBL(adRemICMS);
            DBL(vICMSMono);
            DBL(qBCMonoReten);
            DBL(adRemICMSReten);
            DBL(vICMSMonoReten);
            DBL(pRedAdRem);
            INT(motRedAdRem);
            DBL(vICMSMonoOp);
            DBL(vICMSMonoDif);
            DBL(qBCMonoRet);
            DBL(adRemICMSRet);
            DBL(vICMSMonoRet);
        });
    });
}

void lerIPI(const xmlNode *n, TIPI &o)
{
    filhos(n, [&](const xmlNode *c, const char *nome) {
        // Fields of IPITrib and IPINT land in the same TIPI; the plain fields after this if are
        // direct children of IPI itself.
        if (std::strcmp(nome, "IPITrib") == 0 || std::strcmp(nome, "IPINT") == 0) {
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                TXT(CST);
                DBL(vBC);
                DBL(pIPI);
                DBL(qUnid);
                DBL(vUnid);
                DBL(vIPI);
            });
        }
        TXT(CNPJProd);
        TXT(cSelo);
        INT(qSelo);
        TXT(cEnq);
    });
}

template<typename T> void lerPisCofins(const xmlNode *n, T &o)
{
    // PIS/COFINS hold one group (Aliq, Qtde, NT, Outr) with the same field names.
    filhos(n, [&](const xmlNode *g, const char *) {
        // The group's tag name is not looked at, so any child group of PIS or COFINS is read the
        // same way.
        filhos(g, [&](const xmlNode *c, const char *nome) {
            if (std::strcmp(nome, "CST") == 0)
                o.CST = texto(c);
            else if (std::strcmp(nome, "vBC") == 0)
                o.vBC = dbl(c);
            else if (std::strcmp(nome, "qBCProd") == 0)
                o.qBCProd = dbl(c);
            else if (std::strcmp(nome, "vAliqProd") == 0)
                o.vAliqProd = dbl(c);
            else if constexpr (std::is_same_v<T, TPIS>) {
                // Chosen at compile time: for TPIS only the PIS rate and value tags are read, and
                // any other T takes the COFINS branch, so it must have pCOFINS and vCOFINS
                // members.
                if (std::strcmp(nome, "pPIS") == 0)
                    o.pPIS = dbl(c);
                else if (std::strcmp(nome, "vPIS") == 0)
                    o.vPIS = dbl(c);
            } else {
                if (std::strcmp(nome, "pCOFINS") == 0)
                    o.pCOFINS = dbl(c);
                else if (std::strcmp(nome, "vCOFINS") == 0)
                    o.vCOFINS = dbl(c);
            }
        });
    });
}

// Sends each tax group of an item to its reader; vTotTrib is the one plain value, and II, ISSQN,
// PISST, COFINSST and ICMSUFDest are read inline.
void lerImposto(const xmlNode *n, TImposto &imp)
{
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "vTotTrib") == 0)
            imp.vTotTrib = dbl(c);
        else if (std::strcmp(nome, "ICMS") == 0)
            lerICMS(c, imp.ICMS);
        else if (std::strcmp(nome, "IPI") == 0)
            lerIPI(c, imp.IPI);
        else if (std::strcmp(nome, "II") == 0) {
            TII &o = imp.II;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                DBL(vBC);
                DBL(vDespAdu);
                DBL(vII);
                DBL(vIOF);
            });
        } else if (std::strcmp(nome, "ISSQN") == 0) {
            TISSQN &o = imp.ISSQN;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                DBL(vBC);
                DBL(vAliq);
                DBL(vISSQN);
                INT(cMunFG);
                TXT(cListServ);
                DBL(vDeducao);
                DBL(vOutro);
                DBL(vDescIncond);
                DBL(vDescCond);
                DBL(vISSRet);
                INT(indISS);
                TXT(cServico);
                INT(cMun);
                INT(cPais);
                TXT(nProcesso);
                INT(indIncentivo);
            });
        } else if (std::strcmp(nome, "PIS") == 0)
            lerPisCofins(c, imp.PIS);
        else if (std::strcmp(nome, "COFINS") == 0)
            lerPisCofins(c, imp.COFINS);
        else if (std::strcmp(nome, "PISST") == 0) {
            TPISST &o = imp.PISST;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                DBL(vBC);
                DBL(pPIS);
                DBL(qBCProd);
                DBL(vAliqProd);
                DBL(vPIS);
                INT(indSomaPISST);
            });
        } else if (std::strcmp(nome, "COFINSST") == 0) {
            TCOFINSST &o = imp.COFINSST;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                DBL(vBC);
                DBL(pCOFINS);
                DBL(qBCProd);
                DBL(vAliqProd);
                DBL(vCOFINS);
                INT(indSomaCOFINSST);
            });
        } else if (std::strcmp(nome, "ICMSUFDest") == 0) {
            TICMSUFDest &o = imp.ICMSUFDest;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                DBL(vBCUFDest);
                DBL(vBCFCPUFDest);
                DBL(pFCPUFDest);
                DBL(pICMSUFDest);
                DBL(pICMSInter);
                DBL(pICMSInterPart);
                DBL(vFCPUFDest);
                DBL(vICMSUFDest);
                DBL(vICMSUFRemet);
            });
        }
    });
}

void lerDet(const xmlNode *n, TDet &d)
{
    // nItem comes from the attribute; if it is missing or not numeric, the item number becomes 0.
    d.nItem = atributo(n, "nItem").toInt();
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "prod") == 0)
            lerProd(c, d.prod);
        else if (std::strcmp(nome, "imposto") == 0)
            lerImposto(c, d.imposto);
        else if (std::strcmp(nome, "impostoDevol") == 0) {
            // dbl(nullptr) gives 0, so a missing pDevol, a missing IPI group or a missing
            // vIPIDevol each leave 0 without extra checks.
            d.impostoDevol.pDevol = dbl(filho(c, "pDevol"));
            d.impostoDevol.vIPIDevol = dbl(filho(filho(c, "IPI"), "vIPIDevol"));
        } else if (std::strcmp(nome, "infAdProd") == 0)
            d.infAdProd = texto(c);
        else if (std::strcmp(nome, "obsItem") == 0) {
            // Only the first obsCont and the first obsFisco inside obsItem are kept; xCampo comes
            // from the attribute and xTexto from the child element.
            if (const xmlNode *o = filho(c, "obsCont")) {
                d.obsCont.xCampo = atributo(o, "xCampo");
                d.obsCont.xTexto = texto(filho(o, "xTexto"));
            }
            if (const xmlNode *o = filho(c, "obsFisco")) {
                d.obsFisco.xCampo = atributo(o, "xCampo");
                d.obsFisco.xTexto = texto(filho(o, "xTexto"));
            }
        }
    });
}

// Each totals group is optional and read from its first occurrence only; a missing group leaves
// its struct as it was.
void lerTotal(const xmlNode *n, TTotal &t)
{
    if (const xmlNode *g = filho(n, "ICMSTot")) {
        TICMSTot &o = t.ICMSTot;
        filhos(g, [&](const xmlNode *c, const char *nome) {
            if (false) { }
            DBL(vBC);
            DBL(vICMS);
            DBL(vICMSDeson);
            DBL(vFCPUFDest);
            DBL(vICMSUFDest);
            DBL(vICMSUFRemet);
            DBL(vFCP);
            DBL(vBCST);
            DBL(vST);
            DBL(vFCPST);
            DBL(vFCPSTRet);
            DBL(qBCMono);
            DBL(vICMSMono);
            DBL(qBCMonoReten);
            DBL(vICMSMonoReten);
            DBL(qBCMonoRet);
            DBL(vICMSMonoRet);
            DBL(vProd);
            DBL(vFrete);
            DBL(vSeg);
            DBL(vDesc);
            DBL(vII);
            DBL(vIPI);
            DBL(vIPIDevol);
            DBL(vPIS);
            DBL(vCOFINS);
            DBL(vOutro);
            DBL(vNF);
            DBL(vTotTrib);
        });
    }
    if (const xmlNode *g = filho(n, "ISSQNtot")) {
        TISSQNtot &o = t.ISSQNtot;
        filhos(g, [&](const xmlNode *c, const char *nome) {
            if (false) { }
            DBL(vServ);
            DBL(vBC);
            DBL(vISS);
            DBL(vPIS);
            DBL(vCOFINS);
            DAT(dCompet);
            DBL(vDeducao);
            DBL(vOutro);
            DBL(vDescIncond);
            DBL(vDescCond);
            DBL(vISSRet);
            INT(cRegTrib);
        });
    }
    if (const xmlNode *g = filho(n, "retTrib")) {
        TRetTrib &o = t.retTrib;
        filhos(g, [&](const xmlNode *c, const char *nome) {
            if (false) { }
            DBL(vRetPIS);
            DBL(vRetCOFINS);
            DBL(vRetCSLL);
            DBL(vBCIRRF);
            DBL(vIRRF);
            DBL(vBCRetPrev);
            DBL(vRetPrev);
        });
    }
}

// Used for veicTransp and for each reboque, so both read the same three fields.
void lerVeiculo(const xmlNode *n, TVeiculo &v)
{
    v.placa = texto(filho(n, "placa"));
    v.UF = texto(filho(n, "UF"));
    v.RNTC = texto(filho(n, "RNTC"));
}

void lerTransp(const xmlNode *n, TTransp &t)
{
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "modFrete") == 0)
            t.modFrete = inteiro(c);
        else if (std::strcmp(nome, "transporta") == 0) {
            TTransporta &o = t.transporta;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                CNPJ_CPF;
                TXT(xNome);
                TXT(IE);
                TXT(xEnder);
                TXT(xMun);
                TXT(UF);
            });
        } else if (std::strcmp(nome, "retTransp") == 0) {
            TRetTransp &o = t.retTransp;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                DBL(vServ);
                DBL(vBCRet);
                DBL(pICMSRet);
                DBL(vICMSRet);
                TXT(CFOP);
                INT(cMunFG);
            });
        } else if (std::strcmp(nome, "veicTransp") == 0)
            lerVeiculo(c, t.veicTransp);
        else if (std::strcmp(nome, "reboque") == 0) {
            // Each reboque is read into a fresh TVeiculo and appended, keeping document order.
            TVeiculo v;
            lerVeiculo(c, v);
            t.reboque.append(v);
        } else if (std::strcmp(nome, "vagao") == 0)
            t.vagao = texto(c);
        else if (std::strcmp(nome, "balsa") == 0)
            t.balsa = texto(c);
        else if (std::strcmp(nome, "vol") == 0) {
            TVol v;
            TVol &o = v;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                // Each lacres element adds its nLacre text as one entry; this test opens the
                // chain, so lacres is not also matched against the volume fields.
                if (std::strcmp(nome, "lacres") == 0)
                    o.lacres.append(texto(filho(c, "nLacre")));
                INT(qVol);
                TXT(esp);
                TXT(marca);
                TXT(nVol);
                DBL(pesoL);
                DBL(pesoB);
            });
            t.vol.append(v);
        }
    });
}

void lerCobr(const xmlNode *n, TCobr &cb)
{
    // fat is a single struct filled in place, while each dup element adds one TDup in document
    // order.
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "fat") == 0) {
            TFat &o = cb.fat;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                TXT(nFat);
                DBL(vOrig);
                DBL(vDesc);
                DBL(vLiq);
            });
        } else if (std::strcmp(nome, "dup") == 0) {
            TDup d;
            TDup &o = d;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                TXT(nDup);
                DAT(dVenc);
                DBL(vDup);
            });
            cb.dup.append(d);
        }
    });
}

void lerPag(const xmlNode *n, TPag &p)
{
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "vTroco") == 0)
            p.vTroco = dbl(c);
        else if (std::strcmp(nome, "detPag") == 0) {
            TDetPag d;
            TDetPag &o = d;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                // Card tags are written into the payment entry itself, since o is the TDetPag, so
                // the card fields sit beside indPag and the others on one struct.
                if (std::strcmp(nome, "card") == 0) {
                    filhos(c, [&](const xmlNode *c, const char *nome) {
                        if (false) { }
                        INT(tpIntegra);
                        TXT(CNPJ);
                        TXT(tBand);
                        TXT(cAut);
                    });
                }
                INT(indPag);
                TXT(tPag);
                TXT(xPag);
                DBL(vPag);
            });
            p.detPag.append(d);
        }
    });
}

void lerInfAdic(const xmlNode *n, TInfAdic &a)
{
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "infAdFisco") == 0)
            a.infAdFisco = texto(c);
        else if (std::strcmp(nome, "infCpl") == 0)
            a.infCpl = texto(c);
        else if (std::strcmp(nome, "obsCont") == 0 || std::strcmp(nome, "obsFisco") == 0) {
            // obsCont and obsFisco share TObsCont; the fourth character of the tag picks the list:
            // "obsCont"[3] is 'C', "obsFisco"[3] is 'F'.
            TObsCont o { atributo(c, "xCampo"), texto(filho(c, "xTexto")) };
            (nome[3] == 'C' ? a.obsCont : a.obsFisco).append(o);
        } else if (std::strcmp(nome, "procRef") == 0) {
            // Positional initialization in the order nProc, indProc, tpAto.
            TProcRef r { texto(filho(c, "nProc")), inteiro(filho(c, "indProc")), texto(filho(c, "tpAto")) };
            a.procRef.append(r);
        }
    });
}

void lerCana(const xmlNode *n, TCana &o)
{
    filhos(n, [&](const xmlNode *c, const char *nome) {
        // Each forDia takes its day from the dia attribute and its quantity from qtde; each deduc
        // becomes one TDeduc.
        if (std::strcmp(nome, "forDia") == 0)
            o.forDia.append(TForDia { atributo(c, "dia").toInt(), dbl(filho(c, "qtde")) });
        else if (std::strcmp(nome, "deduc") == 0)
            o.deduc.append(TDeduc { texto(filho(c, "xDed")), dbl(filho(c, "vDed")) });
        // The plain cana fields continue the chain opened by the forDia test.
        TXT(safra);
        TXT(ref);
        DBL(qTotMes);
        DBL(qTotAnt);
        DBL(qTotGer);
        DBL(vFor);
        DBL(vTotDed);
        DBL(vLiqFor);
    });
}

void lerInfNFe(const xmlNode *n, TNFe &nfe)
{
    // Id and versao are attributes of infNFe; versao becomes 0 if missing or non-numeric. Each
    // known child group then goes to its reader, and the repeated ones, autXML and det, are
    // appended in order.
    nfe.infNFe.ID = atributo(n, "Id");
    nfe.infNFe.Versao = atributo(n, "versao").toDouble();
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (std::strcmp(nome, "ide") == 0)
            lerIde(c, nfe.ide);
        else if (std::strcmp(nome, "emit") == 0)
            lerEmit(c, nfe.emit);
        else if (std::strcmp(nome, "avulsa") == 0)
            lerAvulsa(c, nfe.avulsa);
        else if (std::strcmp(nome, "dest") == 0)
            lerDest(c, nfe.dest);
        else if (std::strcmp(nome, "retirada") == 0)
            lerLocal(c, nfe.retirada);
        else if (std::strcmp(nome, "entrega") == 0)
            lerLocal(c, nfe.entrega);
        else if (std::strcmp(nome, "autXML") == 0) {
            TAutXML a;
            // CNPJ is preferred; CPF is looked at only when CNPJ is missing or empty.
            a.CNPJCPF = texto(filho(c, "CNPJ"));
            if (a.CNPJCPF.isEmpty())
                a.CNPJCPF = texto(filho(c, "CPF"));
            nfe.autXML.append(a);
        } else if (std::strcmp(nome, "det") == 0) {
            // Each det is read into a fresh TDet before being appended, so no item carries fields
            // over from the one before.
            TDet d;
            lerDet(c, d);
            nfe.det.append(d);
        } else if (std::strcmp(nome, "total") == 0)
            lerTotal(c, nfe.total);
        else if (std::strcmp(nome, "transp") == 0)
            lerTransp(c, nfe.transp);
        else if (std::strcmp(nome, "cobr") == 0)
            lerCobr(c, nfe.cobr);
        else if (std::strcmp(nome, "pag") == 0)
            lerPag(c, nfe.pag);
        else if (std::strcmp(nome, "infIntermed") == 0) {
            nfe.infIntermed.CNPJ = texto(filho(c, "CNPJ"));
            nfe.infIntermed.idCadIntTran = texto(filho(c, "idCadIntTran"));
        } else if (std::strcmp(nome, "infAdic") == 0)
            lerInfAdic(c, nfe.infAdic);
        else if (std::strcmp(nome, "exporta") == 0) {
            nfe.exporta.UFSaidaPais = texto(filho(c, "UFSaidaPais"));
            nfe.exporta.xLocExporta = texto(filho(c, "xLocExporta"));
            nfe.exporta.xLocDespacho = texto(filho(c, "xLocDespacho"));
        } else if (std::strcmp(nome, "compra") == 0) {
            nfe.compra.xNEmp = texto(filho(c, "xNEmp"));
            nfe.compra.xPed = texto(filho(c, "xPed"));
            nfe.compra.xCont = texto(filho(c, "xCont"));
        } else if (std::strcmp(nome, "cana") == 0)
            lerCana(c, nfe.cana);
        else if (std::strcmp(nome, "infRespTec") == 0) {
            TInfRespTec &o = nfe.infRespTec;
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (false) { }
                TXT(CNPJ);
                TXT(xContato);
                TXT(email);
                TXT(fone);
                INT(idCSRT);
                TXT(hashCSRT);
            });
        } else if (std::strcmp(nome, "agropecuario") == 0) {
            // defensivo repeats and is appended per element, while guiaTransito is a single struct
            // filled in place.
            filhos(c, [&](const xmlNode *c, const char *nome) {
                if (std::strcmp(nome, "defensivo") == 0)
                    nfe.agropecuario.defensivo.append(
                        TDefensivo { texto(filho(c, "nReceituario")), texto(filho(c, "CPFRespTec")) });
                else if (std::strcmp(nome, "guiaTransito") == 0) {
                    TGuiaTransito &o = nfe.agropecuario.guiaTransito;
                    filhos(c, [&](const xmlNode *c, const char *nome) {
                        if (false) { }
                        INT(tpGuia);
                        TXT(UFGuia);
                        TXT(serieGuia);
                        TXT(nGuia);
                    });
                }
            });
        }
    });
}

void lerSignature(const xmlNode *s, TSignature &sig)
{
    // The signature parts are looked for anywhere inside Signature, first match of each; the URI
    // is set only when a Reference exists, and the three values are trimmed and end up empty if
    // their element is missing.
    if (const xmlNode *ref = procura(s->children, "Reference"))
        sig.URI = atributo(ref, "URI");
    sig.DigestValue = texto(procura(s->children, "DigestValue")).trimmed();
    sig.SignatureValue = texto(procura(s->children, "SignatureValue")).trimmed();
    sig.X509Certificate = texto(procura(s->children, "X509Certificate")).trimmed();
}

void lerInfProt(const xmlNode *n, TProcNFe &o)
{
    // Fills the protocol fields of TProcNFe from the direct children of infProt; dhRecbto goes
    // through dataHora, so it accepts an offset or falls back to the first 19 characters.
    filhos(n, [&](const xmlNode *c, const char *nome) {
        if (false) { }
        INT(tpAmb);
        TXT(verAplic);
        TXT(chNFe);
        DTH(dhRecbto);
        TXT(nProt);
        TXT(digVal);
        INT(cStat);
        TXT(xMotivo);
        TXT(cMsg);
        TXT(xMsg);
    });
}

QString textoDoNo(xmlDoc *doc, const xmlNode *n)
{
    // Serializes the element and its subtree with xmlNodeDump at level 0 with formatting off, so
    // no indentation is added; the buffer is freed after its bytes are copied into the QString.
    xmlBuffer *buf = xmlBufferCreate();
    xmlNodeDump(buf, doc, const_cast<xmlNode *>(n), 0, 0);
    const QString s = QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return s;
}

} // namespace

// Parses outside XML safely: no network, no DTD loading, no entity substitution; a DOCTYPE,
// oversized or deeply nested input is refused. Returns nullptr on refusal.
xmlDoc *nfeParseXmlSeguro(const QByteArray &aXML)
{
    // The size cap is checked on the raw bytes before any parsing, and empty input is refused as
    // well.
    if (aXML.size() > TSchemasNFe::TAMANHO_MAXIMO || aXML.isEmpty())
        return nullptr;
    // Documents of the NF-e family never carry a DTD: one is refused before the parser sees it.
    if (aXML.contains("<!DOCTYPE") || aXML.contains("<!ENTITY"))
        return nullptr;
    // One parser per thread, reused: its name dictionary carries over from document to document.
    struct TParser
    {
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        ~TParser() { xmlFreeParserCtxt(ctxt); }
    };
    // thread_local gives each thread its own context, since a libxml2 parser context is not to be
    // shared between threads; the destructor frees it when the thread ends.
    thread_local TParser parser;
    // If creating the context failed, every call on this thread returns nullptr.
    if (!parser.ctxt)
        return nullptr;
    // NONET forbids network access, NOERROR and NOWARNING keep libxml2 from printing reports, and
    // COMPACT stores small text nodes compactly; entity substitution and DTD loading are not
    // requested.
    xmlDoc *doc = xmlCtxtReadMemory(parser.ctxt, aXML.constData(), static_cast<int>(aXML.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
    if (!doc)
        return nullptr;
    // The parsed tree is checked too: any internal or external subset is refused, and so is
    // nesting beyond PROFUNDIDADE_MAXIMA, which bounds the recursion in procura. A returned
    // document belongs to the caller.
    if (doc->intSubset || doc->extSubset
        || profundidade(xmlDocGetRootElement(doc), 0) > TSchemasNFe::PROFUNDIDADE_MAXIMA) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

bool TNFeXML::Ler(const QByteArray &aXML, TNFe &aNFe)
{
    // TDocPtr frees the document on every return path below.
    TDocPtr doc(nfeParseXmlSeguro(aXML));
    if (!doc)
        return false;
    const xmlNode *raiz = xmlDocGetRootElement(doc.get());
    const xmlNode *nfe = nullptr;
    // Accepted roots: NFe in the NF-e namespace, or nfeProc in that namespace with exactly one NFe
    // child that is itself in the namespace; any other root leaves nfe null and the call fails.
    if (isNFe(raiz, "NFe"))
        nfe = raiz;
    else if (isNFe(raiz, "nfeProc") && quantos(raiz, "NFe") == 1 && isNFe(filho(raiz, "NFe"), "NFe"))
        nfe = filho(raiz, "NFe");
    // The same infNFe the signature check looks at: the only one, right under NFe.
    const xmlNode *inf = nfe && quantos(nfe, "infNFe") == 1 ? filho(nfe, "infNFe") : nullptr;
    if (!isNFe(inf, "infNFe"))
        return false;
    // Reset only now, after every structural check, so a rejected document leaves the caller's
    // TNFe unchanged; the readers then assign only fields whose tags are present.
    aNFe = TNFe();
    lerInfNFe(inf, aNFe);
    // infNFeSupl and Signature are optional siblings of infNFe; when missing, those parts stay at
    // their defaults.
    if (const xmlNode *supl = filho(nfe, "infNFeSupl")) {
        aNFe.infNFeSupl.qrCode = texto(filho(supl, "qrCode")).trimmed();
        aNFe.infNFeSupl.urlChave = texto(filho(supl, "urlChave")).trimmed();
    }
    if (const xmlNode *sig = filho(nfe, "Signature"))
        lerSignature(sig, aNFe.Signature);
    // Protocol data is read only for an nfeProc root; XML_prot gets the serialized protNFe even
    // when it has no infProt child.
    if (nomeIgual(raiz, "nfeProc")) {
        if (const xmlNode *prot = filho(raiz, "protNFe")) {
            if (const xmlNode *infProt = filho(prot, "infProt"))
                lerInfProt(infProt, aNFe.procNFe);
            aNFe.procNFe.XML_prot = textoDoNo(doc.get(), prot);
        }
    }
    return true;
}

bool TNFeXML::LerProtocolo(const QByteArray &aXML, TProcNFe &aProc)
{
    TDocPtr doc(nfeParseXmlSeguro(aXML));
    if (!doc)
        return false;
    const xmlNode *raiz = xmlDocGetRootElement(doc.get());
    // Searches the whole tree depth-first for the first infProt in any namespace, so a bare
    // protNFe, an nfeProc or any other wrapper holding one is accepted.
    const xmlNode *infProt = procura(raiz, "infProt");
    if (!infProt)
        return false;
    aProc = TProcNFe();
    lerInfProt(infProt, aProc);
    // protNFe is looked up on its own, again the first in document order; without it XML_prot
    // stays empty.
    const xmlNode *prot = procura(raiz, "protNFe");
    if (prot)
        aProc.XML_prot = textoDoNo(doc.get(), prot);
    return true;
}
