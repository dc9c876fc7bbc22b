/*
 * Checks one NF-e, or a list of them, against the tax authority's business rules and returns each
 * broken rule as its rejection message. TVerificacao binds the document and the rule
 * configuration, fixes "now" and the emission time once, and runs the rule groups in a fixed
 * order: general, model 55 only, identification, items, totals, and payments from version 4.00 on.
 * The item pass both checks each item and fills fixed-point sums that the totals pass then
 * compares with the declared totals, so items must run before totals. TRegrasNegocio wraps this as
 * a plain list, as a formatted text per note, as a combined text over a list of notes, and as a
 * thrown EQuillon.
 */
#include "Regras.Negocio.h"

#include "NFe.NotasFiscais.h"
#include "Quillon.Erro.h"
#include "Validador.Fiscal.h"

#include <cmath>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace {

// Thirty days in milliseconds, 2,592,000,000, which is beyond a 32-bit int, so the product is
// built in qint64 from its first factor.
constexpr qint64 TRINTA_DIAS_MS = qint64(30) * 24 * 60 * 60 * 1000;
// Line separator for the error texts built by ErroRegrasdeNegocios and ValidarRegrasdeNegocios.
const QString CRLF = u"\r\n"_s;

// Absent dates count as the zero date of the original system.
const QDate DATA_ZERO(1899, 12, 30);

// An invalid date-time becomes midnight of DATA_ZERO, so an absent dhEmi lies far in the past and
// rule 228 fires instead of a comparison with an invalid value.
QDateTime ToDataHora(const QDateTime &d)
{
    return d.isValid() ? d : QDateTime(DATA_ZERO, QTime(0, 0));
}

// Same substitution for plain dates; absent dVenc, dFab and dVal all become DATA_ZERO.
QDate ToData(const QDate &d)
{
    return d.isValid() ? d : DATA_ZERO;
}

// True for an empty string too, since the loop then never runs; whitespace-only fields count as
// absent everywhere in the rules.
bool IsVazio(const QString &s)
{
    for (QChar c : s)
        if (!c.isSpace())
            return false;
    return true;
}

// Characters of a document number once its separators are dropped: digits, and the letters an
// alphanumeric CNPJ carries, so such a CNPJ is taken by its length like a numeric one.
int ToQtdeCaracteres(QStringView s)
{
    // Counts only ASCII letters and digits, so "123.456.789-09" gives 11 and is taken as a CPF;
    // the callers treat up to 11 as CPF and 14 as CNPJ.
    int n = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            ++n;
    }
    return n;
}

// Comparison after trimming and ignoring case; two empty values count as the same UF.
bool IsMesmaUF(QStringView a, QStringView b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Trimmed, case-insensitive match, so " ex" is taken as abroad here.
bool IsEX(QStringView uf)
{
    return uf.trimmed().compare(u"EX", Qt::CaseInsensitive) == 0;
}

// Sums over items are kept in fixed point with 4 decimals so that the order of the items never changes the
// result.
struct TSoma
{
    // The sum in ten-thousandths of a unit.
    qint64 v = 0;
    // Each addend is rounded to four decimals before adding, so 0.1 then 0.2 give 1000 + 2000 =
    // 3000, exactly 0.3.
    void operator+=(double x) { v += std::llround(x * 10000.0); }
    double valor() const { return double(v) / 10000.0; }
};

// An item counts as a service when its NCM is "00" or it carries an ISSQN service list code; this
// chooses between the product and the ISSQN totals.
bool IsServico(const TDet &det)
{
    return det.prod.NCM.trimmed() == u"00" || !IsVazio(det.imposto.ISSQN.cListServ);
}

// The cProdANP value that doItem treats as GLP for rules 461, 854 and 855.
const QString ANP_GLP = u"210203001"_s;

// CFOPs exempted from the medicine traceability rule 873; the value is trimmed before comparing.
bool IsCFOPSemRastro(QStringView cfop)
{
    static const char16_t *const lista[] = { u"5922", u"6922", u"5118", u"6118", u"5119", u"6119", u"5120", u"6120" };
    const QStringView t = cfop.trimmed();
    for (const char16_t *c : lista)
        if (t == QStringView(c))
            return true;
    return false;
}

// The issuer's CNPJ or CPF inside an access key: 14 characters, a CPF being left-padded with zeros.
bool IsDocumentoChave(QStringView doc14)
{
    // A 14-character CNPJ is accepted as is; otherwise the field must be "000" followed by a valid
    // 11-digit CPF.
    if (TValidadorFiscal::IsCNPJ(doc14))
        return true;
    return doc14.startsWith(u"000") && TValidadorFiscal::IsCPF(doc14.mid(3));
}

// Accepts the key with or without the "NFe" prefix of infNFe.ID and requires exactly 44 characters
// after trimming.
bool IsChaveAcessoValida(const QString &id)
{
    QStringView chave = QStringView(id).trimmed();
    if (chave.startsWith(u"NFe"))
        chave = chave.mid(3);
    if (chave.size() != 44)
        return false;
    // Every position is a digit except the issuer's document (positions 7 to 20), which may be an
    // alphanumeric CNPJ; the check digit weighs each character by its code minus 48.
    int d[44];
    for (int i = 0; i < 44; ++i) {
        const char16_t u = chave[i].unicode();
        // Letters are allowed only as uppercase A to Z and only at 0-based indices 6 to 19.
        const bool letra = u >= u'A' && u <= u'Z' && i >= 6 && i < 20;
        if (!letra && (u < u'0' || u > u'9'))
            return false;
        // A letter gets its code minus 48, so 'A' weighs 17 in the check digit sum.
        d[i] = u - u'0';
    }
    int soma = 0;
    int peso = 2;
    // Weights 2 to 9 cycle from the 43rd character leftwards; with remainder r the digit is 0 for
    // r of 0 or 1, otherwise 11 - r, so r = 5 requires 6.
    for (int i = 42; i >= 0; --i) {
        soma += d[i] * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int r = soma % 11;
    if ((r < 2 ? 0 : 11 - r) != d[43])
        return false;
    // The first two digits must be a known state code; 99 is refused outright.
    const int uf = d[0] * 10 + d[1];
    if (uf == 99 || TValidadorFiscal::ToSiglaUF(uf).isEmpty())
        return false;
    // Indices 4 and 5 hold the month of the year-month field and must lie in 1 to 12.
    const int mes = d[4] * 10 + d[5];
    if (mes < 1 || mes > 12)
        return false;
    // The 14 characters from index 6 are the issuer's document.
    return IsDocumentoChave(QStringView(chave).mid(6, 14));
}

// Runs the rules over one document; an instance is meant for a single executar call, since the
// sums and the error list only grow.
class TVerificacao
{
public:
    // A fixed cfg.Agora keeps "now" the same across notes; the 1e-9 margin lets a version stored
    // as slightly under 4.00 still count as 4.00.
    TVerificacao(const TNFe &nfe, const TConfiguracaoRegras &cfg)
        : n(nfe)
        , c(cfg)
        , agora(cfg.Agora.isValid() ? cfg.Agora : QDateTime::currentDateTime())
        , dhEmi(ToDataHora(nfe.ide.dhEmi))
        , v400(cfg.VersaoDF >= 4.00 - 1e-9)
    { }

    // Order matters: doTotais reads the sums and flags filled in by doItens.
    QStringList executar()
    {
        doGerais();
        if (n.ide.mod == 55)
            doModelo55();
        doIdentificacao();
        doItens();
        doTotais();
        if (v400)
            doPagamentos();
        return erros;
    }

private:
    // References only, so the document and configuration must outlive the instance.
    const TNFe &n;
    const TConfiguracaoRegras &c;
    const QDateTime agora;
    const QDateTime dhEmi;
    const bool v400;
    QStringList erros;

    void add(const QString &msg) { erros.append(msg); }
    // The item prefixes end in "[nItem: ", so this closes them, giving for example "...[nItem:
    // 3]".
    void addItem(const QString &prefixo, int nItem) { erros.append(prefixo + QString::number(nItem) + u']'); }

    bool IsFinNormalOuComplementar() const { return n.ide.finNFe == 1 || n.ide.finNFe == 2; }
    QString UFEmitente() const { return n.emit.enderEmit.UF; }

    // 1. rules of every document
    void doGerais()
    {
        // The integer division keeps the two leading digits of the seven-digit municipality code,
        // for example 3550308 / 100000 = 35, and compares them with the code of the configured UF.
        if (n.emit.enderEmit.cMun / 100000 != TValidadorFiscal::ToCodigoUF(c.UF))
            add(u"226-Rejeição: Código da UF do Emitente diverge da UF autorizadora"_s);
        // Positive only when emission is before now, so this fires for emissions older than thirty
        // days, including an absent dhEmi.
        if (dhEmi.msecsTo(agora) > TRINTA_DIAS_MS)
            add(u"228-Rejeição: Data de Emissão muito atrasada"_s);
        if (c.VersaoDF < 3.10 - 1e-9)
            add(u"701-Rejeição: Versão inválida"_s);
        if (dhEmi > agora)
            add(u"703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento"_s);
        if (!TValidadorFiscal::IsCodigoNumerico(n.ide.cNF, n.ide.nNF))
            add(u"897-Rejeição: Código numérico em formato inválido "_s);
    }

    // 2. rules of model 55
    void doModelo55()
    {
        const TIde &ide = n.ide;
        const TDest &dest = n.dest;
        // Only header references exist in the model, so this count drives rules 321, 254, 255, 864
        // and the complementary note checks.
        const qsizetype refs = ide.NFref.size();

        // The model has no item-level referenced document, so only the header references count.
        if (ide.finNFe == 4 && refs == 0)
            add(u"321-Rejeição: NF-e devolução não possui NF referenciada"_s);
        const bool temSaiEnt = ide.dhSaiEnt.isValid();
        const QDateTime saiEnt = ToDataHora(ide.dhSaiEnt);
        // An absent dhSaiEnt becomes DATA_ZERO, which is far in the past and never fires 504; 505
        // and 506 need temSaiEnt because DATA_ZERO would always fire them.
        if (agora.msecsTo(saiEnt) > TRINTA_DIAS_MS)
            add(u"504-Rejeição: Data de Entrada/Saída posterior ao permitido"_s);
        if (temSaiEnt && saiEnt.msecsTo(agora) > TRINTA_DIAS_MS)
            add(u"505-Rejeição: Data de Entrada/Saída anterior ao permitido"_s);
        if (temSaiEnt && saiEnt < dhEmi)
            add(u"506-Rejeição: Data de Saída menor que a Data de Emissão"_s);
        if (ide.tpImp == 4 || ide.tpImp == 5)
            add(u"710-Rejeição: NF-e com formato de DANFE inválido"_s);
        if (ide.tpEmis == 9)
            add(u"711-Rejeição: NF-e com contingência off-line"_s);
        if (ide.finNFe == 2 && refs == 0)
            add(u"254-Rejeição: NF-e complementar não possui NF referenciada"_s);
        if (ide.finNFe == 2 && refs > 1)
            add(u"255-Rejeição: NF-e complementar possui mais de uma NF referenciada"_s);
        if (ide.finNFe == 2 && refs == 1) {
            const TNFref &r = ide.NFref.first();
            const QString cnpjRef = !IsVazio(r.refNF.CNPJ) ? r.refNF.CNPJ : r.refNFP.CNPJCPF;
            if (!IsVazio(cnpjRef)
                && TValidadorFiscal::ToDocumento(cnpjRef) != TValidadorFiscal::ToDocumento(n.emit.CNPJCPF))
                add(u"269-Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada"_s);
            // -1 marks "no referenced number"; a referenced NF with nNF > 0 wins over a producer
            // note.
            int ufRef = -1;
            if (r.refNF.nNF > 0)
                ufRef = r.refNF.cUF;
            else if (r.refNFP.nNF > 0)
                ufRef = r.refNFP.cUF;
            if (ufRef >= 0 && ufRef != TValidadorFiscal::ToCodigoUF(UFEmitente()))
                add(u"678-Rejeição: NF referenciada com UF diferente da NF-e complementar"_s);
        }
        if (ide.indPres == 4)
            add(u"794-Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio"_s);
        // Only up to 11 characters is checked as a CPF here; 14-character values are checked by
        // rule 208 in doIdentificacao, and 12 or 13 characters by neither.
        const int digitosDest = ToQtdeCaracteres(dest.CNPJCPF);
        if (!IsVazio(dest.CNPJCPF) && digitosDest <= 11 && !TValidadorFiscal::IsCPF(dest.CNPJCPF))
            add(u"237-Rejeição: CPF do destinatário inválido"_s);
        if (ide.idDest == 2 && IsVazio(dest.CNPJCPF))
            add(u"721-Rejeição: Operação interestadual deve informar CNPJ ou CPF"_s);
        if (ide.idDest == 1 && !IsVazio(dest.idEstrangeiro) && ide.indFinal != 1)
            add(u"723-Rejeição: Operação interna com idEstrangeiro informado deve ser para consumidor final"_s);
        if (IsVazio(dest.xNome))
            add(u"724-Rejeição: NF-e sem o nome do destinatário"_s);
        if (IsVazio(dest.enderDest.xLgr))
            add(u"726-Rejeição: NF-e sem a informação de endereço do destinatário"_s);
        // A recipient abroad is identified by state "EX" and must carry the exterior municipality code.
        if (IsEX(dest.enderDest.UF) && dest.enderDest.cMun != 9999999)
            add(u"509-Rejeição: Informado código de município diferente de \"9999999\" para operação com o exterior"_s);
        // Rules 727 and 771 compare the trimmed UF with "EX" case-sensitively, unlike rule 509
        // above.
        if (ide.idDest == 3 && dest.enderDest.UF.trimmed() != u"EX")
            add(u"727-Rejeição: Operação com Exterior e UF diferente de EX"_s);
        if (ide.idDest == 2 && dest.enderDest.UF.trimmed() == u"EX")
            add(u"771-Rejeição: Operação Interestadual e UF de destino com EX"_s);
        if (ide.idDest == 1 && !IsMesmaUF(dest.enderDest.UF, UFEmitente()) && ide.indPres != 1)
            add(u"773-Rejeição: Operação Interna e UF de destino difere da UF do emitente - não presencial"_s);
        if (ide.idDest == 3 && dest.indIEDest != 9)
            add(u"790-Rejeição: Operação com Exterior para destinatário Contribuinte de ICMS"_s);
        // Exactly one of 768 and 769 can fire, depending on the version flag.
        if (!v400 && !n.pag.detPag.isEmpty())
            add(u"768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento"_s);
        if (v400 && n.pag.detPag.isEmpty())
            add(u"769-Rejeição: NF-e deve possuir o grupo de Formas de Pagamento"_s);

        // The remaining model 55 rules apply only from version 4.00.
        if (!v400)
            return;
        if (ide.indPres == 5 && refs == 0)
            add(u"864-Rejeição: NF-e com indicativo de Operação presencial, fora do estabelecimento e não informada "
                u"NF referenciada"_s);
        const TVeiculo &veic = n.transp.veicTransp;
        if (ide.idDest == 2
            && (!IsVazio(veic.placa) || !IsVazio(veic.UF) || !IsVazio(veic.RNTC) || !n.transp.reboque.isEmpty()))
            add(u"868-Rejeição: Grupos Veiculo Transporte e Reboque não devem ser informados"_s);
        // Invoice and instalment rules apply only to normal and complementary notes.
        if (!IsFinNormalOuComplementar())
            return;
        const TFat &fat = n.cobr.fat;
        if (TRegrasNegocio::ToComparaValor(fat.vDesc, fat.vOrig) > 0)
            add(u"895-Rejeição: Valor do Desconto da Fatura maior que Valor Original da Fatura"_s);
        if (TRegrasNegocio::ToComparaValor(fat.vLiq, fat.vOrig - fat.vDesc) != 0)
            add(u"902-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o Valor do Desconto"_s);
        if (n.cobr.dup.isEmpty())
            return;
        // The first instalment is compared with the emission date itself; an absent dVenc becomes
        // DATA_ZERO and so fires both 894 and 867.
        const QDate emissao = dhEmi.date();
        QDate anterior = emissao;
        TSoma somaDup;
        for (const TDup &dup : n.cobr.dup) {
            const QDate venc = ToData(dup.dVenc);
            if (IsVazio(dup.nDup))
                add(u"857-Rejeição: Número da parcela inválido ou não informado"_s);
            if (venc < emissao)
                add(u"894-Rejeição: Data de vencimento da parcela não informada ou menor que Data de Emissão"_s);
            if (venc < anterior)
                add(u"867-Rejeição: Data de vencimento da parcela não informada ou menor que a Data de vencimento "
                    u"da parcela anterior"_s);
            // Each instalment is compared with the one before it in list order, not with the
            // earliest.
            anterior = venc;
            somaDup += dup.vDup;
        }
        // With a positive vLiq the instalments are compared with it, otherwise with vOrig - vDesc;
        // only a shortfall fires, so vLiq 100 with 60 + 30 fires 851 while 60 + 50 does not.
        const bool menor = fat.vLiq > 0 ? TRegrasNegocio::ToComparaValor(somaDup.valor(), fat.vLiq) < 0
                                        : TRegrasNegocio::ToComparaValor(somaDup.valor(), fat.vOrig - fat.vDesc) < 0;
        if (menor)
            add(u"851-Rejeição: Soma do valor das parcelas difere do Valor Líquido da Fatura"_s);
    }

    // Shared rules for pickup and delivery places; exExato picks an exact "EX" match instead of
    // IsEX. An entirely empty place fires nothing: no EX, no xMun and no UF.
    void doLocal(const TLocal &local, bool exExato, const QString &m513, const QString &m276, const QString &m277)
    {
        const bool ex = exExato ? local.UF == u"EX" : IsEX(local.UF);
        if (ex && local.cMun != 9999999)
            add(m513);
        // The digit check is skipped for UF "EX" and when no municipality name is given.
        if (local.UF != u"EX" && !IsVazio(local.xMun) && !TValidadorFiscal::IsCodigoMunicipio(qint64(local.cMun)))
            add(m276);
        if (!IsVazio(local.UF) && local.cMun > 0
            && !IsMesmaUF(TValidadorFiscal::ToSiglaUFMunicipio(local.cMun), local.UF))
            add(m277);
    }

    // 3. identification, issuer, places, carrier and authorised parties
    void doIdentificacao()
    {
        const TIde &ide = n.ide;
        // See IsChaveAcessoValida; any failure in length, characters, check digit, state, month or
        // document gives this one message.
        if (!IsChaveAcessoValida(n.infNFe.ID))
            add(u"253-Rejeição: Digito Verificador da chave de acesso composta inválida"_s);
        if (!TValidadorFiscal::IsCodigoMunicipio(qint64(ide.cMunFG)))
            add(u"270-Rejeição: Código Município do Fato Gerador: dígito inválido"_s);
        if (!IsMesmaUF(TValidadorFiscal::ToSiglaUFMunicipio(ide.cMunFG), UFEmitente()))
            add(u"271-Rejeição: Código Município do Fato Gerador: difere da UF do emitente"_s);
        // Types 6 and 7 are the two SVC types accepted for the SVC forms in rule 713.
        const bool tpEmisSVC = ide.tpEmis == 6 || ide.tpEmis == 7;
        // c.FormaEmissao is the form the receiver runs in; DoDocumento copies it from the
        // document's own tpEmis.
        if ((ide.tpEmis == 3 || tpEmisSVC) && c.FormaEmissao == 1)
            add(u"570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"_s);
        if (ide.tpEmis != 3 && c.FormaEmissao == 3)
            add(u"571-Rejeição: Tipo de Emissão informado diferente de 3 para contingência SCAN"_s);
        if ((c.FormaEmissao == 6 || c.FormaEmissao == 7) && !tpEmisSVC)
            add(u"713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada"_s);
        if (ide.tpAmb != c.Ambiente)
            add(u"252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do ambiente da NF-e difere "
                u"do ambiente do Web Service)"_s);
        if ((ide.procEmi == 1 || ide.procEmi == 2) && ide.tpEmis != 1)
            add(u"370-Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido"_s);
        // Contingency justification and time must both be absent for normal emission, and the time
        // may be neither in the future nor older than thirty days.
        const bool temCont = ide.dhCont.isValid();
        if (ide.tpEmis == 1 && (!IsVazio(ide.xJust) || temCont))
            add(u"556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal"_s);
        if ((ide.tpEmis == 2 || ide.tpEmis == 5 || ide.tpEmis == 9) && IsVazio(ide.xJust))
            add(u"557-A Justificativa de entrada em contingência deve ser informada"_s);
        if (temCont && ide.dhCont > agora)
            add(u"558-Rejeição: Data de entrada em contingência posterior a data de recebimento"_s);
        if (temCont && ide.dhCont.msecsTo(agora) > TRINTA_DIAS_MS)
            add(u"569-Rejeição: Data de entrada em contingência muito atrasada"_s);

        const TEmit &emit = n.emit;
        // Rules 207, 272, 273, 229 and 209 are checked independently, so one bad issuer field can
        // add several messages.
        if (!TValidadorFiscal::IsCNPJouCPF(emit.CNPJCPF))
            add(u"207-Rejeição: CNPJ do emitente inválido"_s);
        if (!TValidadorFiscal::IsCodigoMunicipio(qint64(emit.enderEmit.cMun)))
            add(u"272-Rejeição: Código Município do Emitente: dígito inválido"_s);
        if (!IsMesmaUF(TValidadorFiscal::ToSiglaUFMunicipio(emit.enderEmit.cMun), emit.enderEmit.UF))
            add(u"273-Rejeição: Código Município do Emitente: difere da UF do emitente"_s);
        if (IsVazio(emit.IE))
            add(u"229-Rejeição: IE do emitente não informada"_s);
        if (!TValidadorFiscal::IsIE(emit.IE, emit.enderEmit.UF))
            add(u"209-Rejeição: IE do emitente inválida "_s);
        // More than 13 characters means CNPJ, so a formatted "12.345.678/0001-95" counts as 14.
        if (ToQtdeCaracteres(n.dest.CNPJCPF) > 13 && !TValidadorFiscal::IsCNPJ(n.dest.CNPJCPF))
            add(u"208-Rejeição: CNPJ do destinatário inválido"_s);

        // Pickup uses the loose EX match; delivery below uses the exact one.
        doLocal(n.retirada, false,
            u"513-Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF retirada = \"EX\""_s,
            u"276-Rejeição: Código Município do Local de Retirada: dígito inválido"_s,
            u"277-Rejeição: Código Município do Local de Retirada: difere da UF do Local de Retirada"_s);
        doLocal(n.entrega, true,
            u"515-Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF entrega = \"EX\""_s,
            u"278-Rejeição: Código Município do Local de Entrega: dígito inválido"_s,
            u"279-Rejeição: Código Município do Local de Entrega: difere da UF do Local de Entrega"_s);

        const TTransporta &t = n.transp.transporta;
        // The carrier's document is checked only when present; 12 or 13 characters pass both
        // checks.
        if (!IsVazio(t.CNPJCPF)) {
            const int digitos = ToQtdeCaracteres(t.CNPJCPF);
            if (digitos > 13 && !TValidadorFiscal::IsCNPJ(t.CNPJCPF))
                add(u"542-Rejeição: CNPJ do Transportador inválido"_s);
            if (digitos <= 11 && !TValidadorFiscal::IsCPF(t.CNPJCPF))
                add(u"543-Rejeição: CPF do Transportador inválido"_s);
        }
        // Carrier UF and IE are checked only when an IE is given.
        if (!IsVazio(t.IE)) {
            if (IsVazio(t.UF))
                add(u"559-Rejeição: UF do Transportador não informada"_s);
            if (!TValidadorFiscal::IsIE(t.IE, t.UF))
                add(u"544-Rejeição: IE do Transportador inválida"_s);
        }

        // Here anything over 11 characters is checked as a CNPJ, unlike the over-13 bound used for
        // recipient and carrier.
        for (const TAutXML &a : n.autXML) {
            if (IsVazio(a.CNPJCPF))
                continue;
            const int digitos = ToQtdeCaracteres(a.CNPJCPF);
            if (digitos <= 11 && !TValidadorFiscal::IsCPF(a.CNPJCPF))
                add(u"325-Rejeição: CPF autorizado para download inválido"_s);
            if (digitos > 11 && !TValidadorFiscal::IsCNPJ(a.CNPJCPF))
                add(u"323-Rejeição: CNPJ autorizado para download inválido"_s);
        }
    }

    // A GTIN field that holds a number (given and not "SEM GTIN").
    static bool IsGTINInformado(const QString &gtin) { return !IsVazio(gtin) && !TValidadorFiscal::IsSemGTIN(gtin); }
    // Numbers of GTIN shape (digits of a GTIN length) whose prefix is outside the assigned ranges; anything
    // else is already reported by the check digit rule.
    static bool IsPrefixoInvalido(const QString &gtin)
    {
        // Returns false for anything not of GTIN shape, so a malformed value gets only 611 or 612,
        // not the prefix rules as well.
        const QString t = gtin.trimmed();
        const qsizetype len = t.size();
        if (len != 8 && len != 12 && len != 13 && len != 14)
            return false;
        for (QChar ch : t)
            if (ch.unicode() < u'0' || ch.unicode() > u'9')
                return false;
        return !TValidadorFiscal::IsPrefixoGTIN(t);
    }

    // 4. item rules
    void doItem(const TDet &det, int nItem)
    {
        // Item checks; nItem is the number shown in each message.
        const TProd &prod = det.prod;
        const TImposto &imp = det.imposto;
        const bool servico = IsServico(det);

        // Goods must carry at least 8 NCM characters after trimming; services are exempt.
        if (!servico && prod.NCM.trimmed().size() < 8)
            addItem(u"777-Rejeição: Obrigatória a informação do NCM completo [nItem: "_s, nItem);
        const QString &cst = imp.ICMS.CST;
        // Only for CSTs 00, 10, 20 and 70 on normal notes: vBC 100 with pICMS 18 expects 18.00,
        // and with tolerance 0.01 a vICMS of 18.01 passes while 18.02 fires 528.
        if ((cst == u"00" || cst == u"10" || cst == u"20" || cst == u"70") && n.ide.finNFe == 1
            && TRegrasNegocio::ToComparaValor(imp.ICMS.vICMS, imp.ICMS.vBC * imp.ICMS.pICMS / 100.0, 0.01) != 0)
            addItem(u"528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: "_s, nItem);
        // Exemption reason 7 requires the recipient's SUFRAMA registration.
        if (imp.ICMS.motDesICMS == 7 && IsVazio(n.dest.ISUF))
            addItem(
                u"625-Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM [nItem: "_s, nItem);
        const TISSQN &iss = imp.ISSQN;
        // Any ISSQN value or code on the item needs the issuer's municipal registration.
        if (IsVazio(n.emit.IM)
            && (iss.vBC > 0 || iss.vAliq > 0 || iss.vISSQN > 0 || iss.cMunFG > 0 || !IsVazio(iss.cListServ)))
            addItem(
                u"530-Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal [nItem: "_s, nItem);
        if (iss.cMunFG > 0 && !TValidadorFiscal::IsCodigoMunicipio(qint64(iss.cMunFG)))
            addItem(u"287-Rejeição: Código Município do FG - ISSQN: dígito inválido [nItem: "_s, nItem);

        // GTIN, scale, fuel and traceability rules apply only from version 4.00.
        if (!v400)
            return;
        const bool ean = IsGTINInformado(prod.cEAN);
        const bool eanTrib = IsGTINInformado(prod.cEANTrib);
        if (ean && !TValidadorFiscal::IsGTIN(prod.cEAN.trimmed()))
            addItem(u"611-Rejeição: GTIN (cEAN) inválido [nItem: "_s, nItem);
        if (ean && IsPrefixoInvalido(prod.cEAN))
            addItem(u"882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: "_s, nItem);
        if (ean && !eanTrib)
            addItem(u"885-Rejeição: GTIN informado, mas não informado o GTIN da unidade tributável [nItem: "_s, nItem);
        if (eanTrib && !TValidadorFiscal::IsGTIN(prod.cEANTrib.trimmed()))
            addItem(u"612-Rejeição: GTIN da unidade tributável (cEANTrib) inválido [nItem: "_s, nItem);
        if (eanTrib && IsPrefixoInvalido(prod.cEANTrib))
            addItem(u"884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido [nItem: "_s, nItem);
        if (eanTrib && !ean)
            addItem(u"886-Rejeição: GTIN da unidade tributável informado, mas não informado o GTIN [nItem: "_s, nItem);
        // Only a blank cEAN fires 889; "SEM GTIN" counts as informed here.
        if (IsVazio(prod.cEAN))
            addItem(u"889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: "_s, nItem);
        if (prod.indEscala.trimmed() == u"N" && IsVazio(prod.CNPJFab))
            addItem(u"879-Rejeição: Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do "
                    u"Fabricante [nItem: "_s,
                nItem);
        if (!IsVazio(prod.CNPJFab) && !TValidadorFiscal::IsCNPJ(prod.CNPJFab))
            addItem(u"489-Rejeição: CNPJFab informado inválido (DV ou zeros) [nItem: "_s, nItem);
        const TComb &comb = prod.comb;
        const bool glp = comb.cProdANP.trimmed() == ANP_GLP;
        if (glp && prod.uTrib.trimmed().compare(u"KG", Qt::CaseInsensitive) != 0)
            addItem(
                u"854-Rejeição: Unidade Tributável (tag:uTrib) incompatível com produto informado [nItem: "_s, nItem);
        // An absent dFab becomes DATA_ZERO and never exceeds the emission date; an absent dVal is
        // DATA_ZERO and fires 870 unless dFab is absent too.
        for (const TRastro &r : prod.rastro) {
            const QDate fab = ToData(r.dFab);
            if (fab > dhEmi.date())
                addItem(u"877-Rejeição: Data de fabricação maior que a data de processamento [nItem: "_s, nItem);
            if (ToData(r.dVal) < fab)
                addItem(u"870-Rejeição: Data de validade incompatível com data de fabricação [nItem: "_s, nItem);
        }
        // Medicines need traceability only on normal outgoing notes whose indPres is neither 2 nor
        // 3, unless the CFOP is exempt.
        if (!IsVazio(prod.med.cProdANVISA) && prod.rastro.isEmpty() && n.ide.finNFe == 1 && n.ide.indPres != 2
            && n.ide.indPres != 3 && n.ide.tpNF == 1 && !IsCFOPSemRastro(prod.CFOP))
            addItem(u"873-Rejeição: Operação com medicamentos e não informado os campos de rastreabilidade [nItem: "_s,
                nItem);
        if (!glp && (comb.pGLP > 0 || comb.pGNn > 0 || comb.pGNi > 0))
            addItem(u"461-Rejeição: Informado campos de percentual de GLP e/ou GLGNn e/ou GLGNi para produto "
                    u"diferente de GLP [nItem: "_s,
                nItem);
        // The three percentages must add to exactly 100 at four decimals: 60.5 + 39.5 + 0 gives
        // 1,000,000 ten-thousandths and passes, 60.5 + 39.4 does not.
        if (glp) {
            TSoma p;
            p += comb.pGLP;
            p += comb.pGNn;
            p += comb.pGNi;
            if (p.v != 100 * 10000)
                addItem(u"855-Rejeição: Somatório percentuais de GLP derivado do petróleo, GLGNn e GLGNi diferente "
                        u"de 100 [nItem: "_s,
                    nItem);
        }
    }

    // Sums and flags gathered while visiting the items.
    TSoma sBC, sICMS, sBCST, sST, sFCP, sFCPST, sFCPSTRet, sMonoReten, sPISST, sCOFINSST, sProd;
    // PIS and COFINS split by service flag into the ICMS total and the ISSQN total.
    TSoma sPIS, sCOFINS, sPISServ, sCOFINSServ;
    // These sums take every item, whatever its indTot.
    TSoma sFrete, sSeg, sOutro, sDesc, sII, sIPI, sIPIDevol, sDeson, sTotTrib;
    // Set when any item's fuel is consumed in another UF; it suppresses rule 772.
    bool combOutraUF = false; // F
    // Set when any CFOP starts with 3; it skips the vNF rule 610.
    bool importacao = false; // I
    // Switches the vNF formula in doTotais.
    bool veiculoNovo = false; // V

    // Only items with indTot 1 feed the ICMS, ST, FCP and product sums; a service's vProd counts
    // there only on adjustment notes (finNFe 3).
    void doSomaItem(const TDet &det)
    {
        const TProd &prod = det.prod;
        const TImposto &imp = det.imposto;
        const bool servico = IsServico(det);
        if (prod.indTot == 1) {
            sBC += imp.ICMS.vBC;
            sICMS += imp.ICMS.vICMS;
            sBCST += imp.ICMS.vBCST;
            sST += imp.ICMS.vICMSST;
            sFCP += imp.ICMS.vFCP;
            sFCPST += imp.ICMS.vFCPST;
            sFCPSTRet += imp.ICMS.vFCPSTRet;
            sMonoReten += imp.ICMS.vICMSMonoReten;
            // ST PIS and COFINS enter the sums only when their own flag is 1.
            if (imp.PISST.indSomaPISST == 1)
                sPISST += imp.PISST.vPIS;
            if (imp.COFINSST.indSomaCOFINSST == 1)
                sCOFINSST += imp.COFINSST.vCOFINS;
            if (!servico || n.ide.finNFe == 3)
                sProd += prod.vProd;
        }
        if (servico) {
            sPISServ += imp.PIS.vPIS;
            sCOFINSServ += imp.COFINS.vCOFINS;
        } else {
            sPIS += imp.PIS.vPIS;
            sCOFINS += imp.COFINS.vCOFINS;
        }
        sFrete += prod.vFrete;
        sSeg += prod.vSeg;
        sOutro += prod.vOutro;
        sDesc += prod.vDesc;
        sII += imp.II.vII;
        sIPI += imp.IPI.vIPI;
        sIPIDevol += det.impostoDevol.vIPIDevol;
        sDeson += imp.ICMS.vICMSDeson;
        sTotTrib += imp.vTotTrib;

        if (!IsVazio(prod.comb.UFCons) && !IsMesmaUF(prod.comb.UFCons, UFEmitente()))
            combOutraUF = true;
        if (prod.CFOP.trimmed().startsWith(u'3'))
            importacao = true;
        // A new vehicle billed directly by the maker to the buyer leaves the ST amounts out of the total.
        if (prod.veicProd.tpOp == 2)
            veiculoNovo = true;
    }

    // An item without a positive nItem is reported by its 1-based position.
    void doItens()
    {
        for (qsizetype i = 0; i < n.det.size(); ++i) {
            const TDet &det = n.det.at(i);
            doItem(det, det.nItem > 0 ? det.nItem : int(i + 1));
            doSomaItem(det);
        }
    }

    // Compares a gathered sum with a declared total using the default tolerance of ToComparaValor.
    void doCompara(const TSoma &soma, double total, const QString &msg)
    {
        if (TRegrasNegocio::ToComparaValor(soma.valor(), total) != 0)
            add(msg);
    }

    // 5. totals
    void doTotais()
    {
        const TICMSTot &t = n.total.ICMSTot;
        const TISSQNtot &s = n.total.ISSQNtot;
        // Fires only when no item has fuel for another UF, the destination and delivery UFs match
        // the issuer's, and the recipient is not the issuer itself.
        if (!combOutraUF && n.ide.idDest == 2 && IsMesmaUF(n.dest.enderDest.UF, UFEmitente())
            && TValidadorFiscal::ToDocumento(n.dest.CNPJCPF) != TValidadorFiscal::ToDocumento(n.emit.CNPJCPF)
            && IsMesmaUF(n.entrega.UF, UFEmitente()))
            add(u"772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente"_s);
        doCompara(sBC, t.vBC, u"531-Rejeição: Total da BC ICMS difere do somatório dos itens"_s);
        doCompara(sICMS, t.vICMS, u"532-Rejeição: Total do ICMS difere do somatório dos itens"_s);
        doCompara(sDeson, t.vICMSDeson, u"795-Rejeição: Total do ICMS desonerado difere do somatório dos itens"_s);
        doCompara(sBCST, t.vBCST, u"533-Rejeição: Total da BC ICMS-ST difere do somatório dos itens"_s);
        doCompara(sST, t.vST, u"534-Rejeição: Total do ICMS-ST difere do somatório dos itens"_s);
        doCompara(sProd, t.vProd, u"564-Rejeição: Total do Produto / Serviço difere do somatório dos itens"_s);
        doCompara(sFrete, t.vFrete, u"535-Rejeição: Total do Frete difere do somatório dos itens"_s);
        doCompara(sSeg, t.vSeg, u"536-Rejeição: Total do Seguro difere do somatório dos itens"_s);
        doCompara(sDesc, t.vDesc, u"537-Rejeição: Total do Desconto difere do somatório dos itens"_s);
        doCompara(sII, t.vII, u"601-Rejeição: Total do II difere do somatório dos itens"_s);
        doCompara(sIPI, t.vIPI, u"538-Rejeição: Total do IPI difere do somatório dos itens"_s);
        doCompara(sPIS, t.vPIS, u"602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS"_s);
        doCompara(
            sCOFINS, t.vCOFINS, u"603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS"_s);
        doCompara(sOutro, t.vOutro, u"604-Rejeição: Total do vOutro difere do somatório dos itens"_s);
        doCompara(sPISServ, s.vPIS, u"608-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN"_s);
        doCompara(
            sCOFINSServ, s.vCOFINS, u"609-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ISSQN"_s);
        doCompara(sFCP, t.vFCP, u"861-Rejeição: Total do FCP difere do somatório dos itens"_s);
        doCompara(sFCPST, t.vFCPST, u"862-Rejeição: Total do FCP ST difere do somatório dos itens"_s);
        doCompara(sFCPSTRet, t.vFCPSTRet,
            u"859-Rejeição: Total do FCP retido anteriormente por Substituição Tributária difere do somatório "
            u"dos itens"_s);
        doCompara(sIPIDevol, t.vIPIDevol, u"863-Rejeição: Total do IPI devolvido difere do somatório dos itens"_s);

        // Import notes skip the vNF check entirely.
        if (!importacao) {
            double esperado;
            // vServ is taken from the ISSQN total as declared, not summed from the items; the
            // new-vehicle formula leaves out ST, FCP ST, retained monophasic ICMS and returned
            // IPI.
            if (veiculoNovo)
                esperado = sProd.valor() + sFrete.valor() + sSeg.valor() + sOutro.valor() + sII.valor() + sIPI.valor()
                    + s.vServ + sPISST.valor() + sCOFINSST.valor() - sDesc.valor() - sDeson.valor();
            else
                esperado = sProd.valor() + sST.valor() + sFrete.valor() + sSeg.valor() + sOutro.valor() + sII.valor()
                    + sIPI.valor() + s.vServ + sPISST.valor() + sCOFINSST.valor() + sFCPST.valor() + sMonoReten.valor()
                    + sIPIDevol.valor() - sDesc.valor() - sDeson.valor();
            // The relieved ICMS is not always deducted from the total, so that reading is accepted as well.
            if (TRegrasNegocio::ToComparaValor(t.vNF, esperado) != 0
                && TRegrasNegocio::ToComparaValor(t.vNF, esperado, 0.009) != 0
                && TRegrasNegocio::ToComparaValor(t.vNF, esperado + sDeson.valor(), 0.009) != 0)
                add(u"610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF."_s);
        }
        doCompara(sTotTrib, t.vTotTrib,
            u"685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens"_s);
    }

    // 6. payments
    void doPagamentos()
    {
        // Payment rules, run only from version 4.00.
        const TPag &pag = n.pag;
        const double vNF = n.total.ICMSTot.vNF;
        if (IsFinNormalOuComplementar()) {
            TSoma soma;
            for (const TDetPag &p : pag.detPag)
                soma += p.vPag;
            // Change below half a ten-thousandth counts as none.
            const bool semTroco = std::llround(pag.vTroco * 10000.0) == 0;
            if (semTroco && TRegrasNegocio::ToComparaValor(soma.valor(), vNF) > 0)
                add(u"866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total "
                    u"da nota"_s);
            // Payments minus change must equal vNF: vNF 95, paid 100, change 5 passes; change 4
            // fires 869.
            if (!semTroco && pag.vTroco > 0 && TRegrasNegocio::ToComparaValor(soma.valor() - pag.vTroco, vNF) != 0)
                add(u"869-Rejeição: Valor do troco incorreto"_s);
        }
        // On return notes each payment whose tPag is not "90" adds its own 871 message, so two
        // such payments add it twice.
        if (n.ide.finNFe == 4) {
            for (const TDetPag &p : pag.detPag)
                if (p.tPag.trimmed() != u"90")
                    add(u"871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento"_s);
        }
    }
};

} // namespace

// Builds a configuration from the document's own version, environment and emission type; the UF
// comes from ide.cUF and falls back to the issuer's UF, trimmed and uppercased, when the code is
// unknown.
TConfiguracaoRegras TConfiguracaoRegras::DoDocumento(const TNFe &aNFe)
{
    TConfiguracaoRegras c;
    c.VersaoDF = aNFe.infNFe.Versao;
    c.Ambiente = aNFe.ide.tpAmb;
    c.FormaEmissao = aNFe.ide.tpEmis;
    c.UF = TValidadorFiscal::ToSiglaUF(aNFe.ide.cUF);
    if (c.UF.isEmpty())
        c.UF = aNFe.emit.enderEmit.UF.trimmed().toUpper();
    return c;
}

// The difference is rounded to nine decimals to drop floating-point noise, so 0.1 + 0.2 against
// 0.3 gives 0; otherwise it returns the sign of a - b when outside the tolerance.
int TRegrasNegocio::ToComparaValor(double a, double b, double aTolerancia)
{
    const double d = std::round((a - b) * 1e9) / 1e9;
    if (std::fabs(d) <= aTolerancia)
        return 0;
    return d > 0 ? 1 : -1;
}

// A fresh TVerificacao per call, so sums never carry over between notes.
QStringList TRegrasNegocio::Violacoes(const TNFe &aNFe, const TConfiguracaoRegras &aConfig)
{
    return TVerificacao(aNFe, aConfig).executar();
}

// Empty when there is no violation; otherwise a header with the note number, then one message per
// line, each ending in CRLF.
QString TRegrasNegocio::ErroRegrasdeNegocios(const TNFe &aNFe, const TConfiguracaoRegras &aConfig)
{
    const QStringList erros = Violacoes(aNFe, aConfig);
    if (erros.isEmpty())
        return QString();
    QString texto = u"Erro(s) nas Regras de negócios da NF-e: "_s + QString::number(aNFe.ide.nNF) + CRLF;
    for (const QString &e : erros)
        texto += e + CRLF;
    return texto;
}

// aErrosPorNota gets one entry per note in order, empty for a clean note; the combined text skips
// a note's text already contained in it, so identical reports appear once. Returns true when no
// note fails.
bool TRegrasNegocio::ValidarRegrasdeNegocios(
    const TNotasFiscais &aNotas, const TConfiguracaoRegras &aConfig, QString *aErro, QStringList *aErrosPorNota)
{
    // "Now" is taken once for the whole list.
    TConfiguracaoRegras cfg = aConfig;
    if (!cfg.Agora.isValid())
        cfg.Agora = QDateTime::currentDateTime();
    QString total;
    if (aErrosPorNota)
        aErrosPorNota->clear();
    // Each note's NFe is checked with the same cfg, so all share one "now".
    for (int i = 0; i < aNotas.Count(); ++i) {
        const QString erro = ErroRegrasdeNegocios(aNotas.Items(i).NFe, cfg);
        if (aErrosPorNota)
            aErrosPorNota->append(erro);
        if (!erro.isEmpty() && !total.contains(erro))
            total += erro + CRLF;
    }
    if (aErro)
        *aErro = total;
    return total.isEmpty();
}

// Throws EQuillon carrying PREFIXO_ERRO, a line break and the combined text; returns normally when
// every note passes.
void TRegrasNegocio::doValidarRegrasdeNegocios(const TNotasFiscais &aNotas, const TConfiguracaoRegras &aConfig)
{
    QString erro;
    if (!ValidarRegrasdeNegocios(aNotas, aConfig, &erro))
        throw EQuillon(PREFIXO_ERRO + CRLF + erro);
}
