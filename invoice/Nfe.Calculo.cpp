/*
 * Reads invoice item and product records from QVariantMap rows into plain structs, computes every
 * value and tax of one item, and writes the item back as a map. The field tables below drive both
 * reading and writing, so a column listed there moves in both directions. TCalculoItemNfe holds
 * the invoice header, the item and the product whose rates and percent-of-base columns feed the
 * bases. Loading a product fills the item and zeroes its bases and amounts. doCalculaValorProduto
 * then recomputes everything in a fixed order, and the doAoAlterar methods each recompute one tax
 * after a single field changes. TTotaisNfe adds up a list of items into the header totals.
 */
#include "Nfe.Calculo.h"

#include "Quillon.Erro.h"

#include <initializer_list>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

using TItem = TItemNfeCalculo;
using TProduto = TProdutoCalculo;

// Pairs a column name with a pointer to the member that holds it, so one loop can read or write a
// whole group of columns of one type.
template<typename T, typename M> struct TCampo
{
    // Column name as it appears in the record map; it is converted with QLatin1String on lookup
    // and insert.
    const char *nome;
    // Applied as object.*membro to read or assign the member on a given record.
    M T::*membro;
};

// Column names of the item row and the members that hold them.
const std::initializer_list<TCampo<TItem, TDecimal>> kDecimaisItem = {
    { "QUANTIDADE", &TItem::QUANTIDADE },
    { "QUANTIDADE_TRIBUTAVEL", &TItem::QUANTIDADE_TRIBUTAVEL },
    { "VL_UNITARIO", &TItem::VL_UNITARIO },
    { "SUB_TOTAL", &TItem::SUB_TOTAL },
    { "VL_DESCONTO", &TItem::VL_DESCONTO },
    { "VL_FRETE", &TItem::VL_FRETE },
    { "VL_SEGURO", &TItem::VL_SEGURO },
    { "VL_OUTROS", &TItem::VL_OUTROS },
    { "VL_TOTAL", &TItem::VL_TOTAL },
    { "ICMS_VBASE", &TItem::ICMS_VBASE },
    { "ICMS_ALIQUOTA", &TItem::ICMS_ALIQUOTA },
    { "ICMS_VIMPOSTO", &TItem::ICMS_VIMPOSTO },
    { "REDUCAO_BC_ICMS", &TItem::REDUCAO_BC_ICMS },
    { "ALIQUOTA_ICMS_DIFERIMENTO", &TItem::ALIQUOTA_ICMS_DIFERIMENTO },
    { "VIMPOSTO_ICMS_DIFERIMENTO", &TItem::VIMPOSTO_ICMS_DIFERIMENTO },
    { "FCP_VBASE", &TItem::FCP_VBASE },
    { "FCP_ALIQUOTA", &TItem::FCP_ALIQUOTA },
    { "FCP_VIMPOSTO", &TItem::FCP_VIMPOSTO },
    { "ICMSST_VBASE", &TItem::ICMSST_VBASE },
    { "ICMSST_MVA", &TItem::ICMSST_MVA },
    { "ICMSST_ALIQUOTA", &TItem::ICMSST_ALIQUOTA },
    { "ICMSST_VIMPOSTO", &TItem::ICMSST_VIMPOSTO },
    { "REDUCAO_BC_ICMS_ST", &TItem::REDUCAO_BC_ICMS_ST },
    { "ICMSST_RETVALOR_BASE", &TItem::ICMSST_RETVALOR_BASE },
    { "ICMSSTRET_ALIQUOTA", &TItem::ICMSSTRET_ALIQUOTA },
    { "ICMSSTRET_RETIDO_ANTERIORMENTE", &TItem::ICMSSTRET_RETIDO_ANTERIORMENTE },
    { "ICMSSTRET_SUBSTITUTO", &TItem::ICMSSTRET_SUBSTITUTO },
    { "SN_VBASE", &TItem::SN_VBASE },
    { "SN_ALIQCREDITO", &TItem::SN_ALIQCREDITO },
    { "SN_VCREDITO", &TItem::SN_VCREDITO },
    { "IPI_VBASE", &TItem::IPI_VBASE },
    { "IPI_ALIQUOTA", &TItem::IPI_ALIQUOTA },
    { "IPI_VIMPOSTO", &TItem::IPI_VIMPOSTO },
    { "IPI_VDEVOLUCAO", &TItem::IPI_VDEVOLUCAO },
    { "DEVOLUCAO_PORCENTAGEM", &TItem::DEVOLUCAO_PORCENTAGEM },
    { "PIS_VBASE", &TItem::PIS_VBASE },
    { "PIS_ALIQUOTA", &TItem::PIS_ALIQUOTA },
    { "PIS_VIMPOSTO", &TItem::PIS_VIMPOSTO },
    { "COFINS_VBASE", &TItem::COFINS_VBASE },
    { "COFINS_ALIQUOTA", &TItem::COFINS_ALIQUOTA },
    { "COFINS_VIMPOSTO", &TItem::COFINS_VIMPOSTO },
    { "V_BC_UF_DEST", &TItem::V_BC_UF_DEST },
    { "P_ICMS_UF_DEST", &TItem::P_ICMS_UF_DEST },
    { "P_ICMS_INTER", &TItem::P_ICMS_INTER },
    { "P_ICMS_INTER_PART", &TItem::P_ICMS_INTER_PART },
    { "V_ICMS_UF_DEST", &TItem::V_ICMS_UF_DEST },
    { "V_ICMS_UF_REMET", &TItem::V_ICMS_UF_REMET },
    { "VAPROXI_IMPOSTO", &TItem::VAPROXI_IMPOSTO },
};

// Integer columns of the item; a null or absent value is read as 0, so CFOP 0 is what
// doValidarPreenchimento treats as missing.
const std::initializer_list<TCampo<TItem, int>> kInteirosItem = {
    { "ID_PRODUTO", &TItem::ID_PRODUTO },
    { "CFOP", &TItem::CFOP },
    { "MODALIDADE_ICMS", &TItem::MODALIDADE_ICMS },
    { "MODALIDADE_ICMS_ST", &TItem::MODALIDADE_ICMS_ST },
    { "IPI_SELOQT", &TItem::IPI_SELOQT },
};

// Text columns of the item; a null value is read as an empty QString.
const std::initializer_list<TCampo<TItem, QString>> kTextosItem = {
    { "DESCRICAO", &TItem::DESCRICAO },
    { "UND", &TItem::UND },
    { "UND_TRIBUTAVEL", &TItem::UND_TRIBUTAVEL },
    { "CST", &TItem::CST },
    { "PIS_CST", &TItem::PIS_CST },
    { "COFINS_CST", &TItem::COFINS_CST },
    { "IPI_CST", &TItem::IPI_CST },
    { "IPI_ENQUADRAMENTO", &TItem::IPI_ENQUADRAMENTO },
    { "IPI_CLASSE", &TItem::IPI_CLASSE },
    { "IPI_SELO", &TItem::IPI_SELO },
    { "IPI_CNPJPRODUTO", &TItem::IPI_CNPJPRODUTO },
    { "ANP", &TItem::ANP },
    { "PEDIDO", &TItem::PEDIDO },
    { "ITEM_PEDIDO", &TItem::ITEM_PEDIDO },
    { "INF_ADICIONAL", &TItem::INF_ADICIONAL },
    { "NCM_TEMP", &TItem::NCM_TEMP },
};

// The product's own columns, read only by TProdutoCalculo::doDeMapa. Several names differ from the
// item's (ICMSST_RETALIQUOTA here, ICMSSTRET_ALIQUOTA on the item), so values pass from product to
// item only through doCarregaProduto.
const std::initializer_list<TCampo<TProduto, TDecimal>> kDecimaisProduto = {
    { "QUANTIDADE_TRIBUTAVEL", &TProduto::QUANTIDADE_TRIBUTAVEL },
    { "VL_UNITARIO", &TProduto::VL_UNITARIO },
    { "ICMS_BASE", &TProduto::ICMS_BASE },
    { "ICMSST_BASE", &TProduto::ICMSST_BASE },
    { "PIS_BASE", &TProduto::PIS_BASE },
    { "COFINS_BASE", &TProduto::COFINS_BASE },
    { "IPI_BASE", &TProduto::IPI_BASE },
    { "ICMS_ALIQUOTA", &TProduto::ICMS_ALIQUOTA },
    { "REDUCAO_BC_ICMS", &TProduto::REDUCAO_BC_ICMS },
    { "FCP_ALIQUOTA", &TProduto::FCP_ALIQUOTA },
    { "ICMSST_ALIQUOTA", &TProduto::ICMSST_ALIQUOTA },
    { "ICMSST_MVA", &TProduto::ICMSST_MVA },
    { "REDUCAO_BC_ICMS_ST", &TProduto::REDUCAO_BC_ICMS_ST },
    { "ICMSST_RETALIQUOTA", &TProduto::ICMSST_RETALIQUOTA },
    { "ICMSST_RETVALOR_BASE", &TProduto::ICMSST_RETVALOR_BASE },
    { "ICMSST_RETIDO_ANTERIORMENTE", &TProduto::ICMSST_RETIDO_ANTERIORMENTE },
    { "ICMSST_SUBSTITUTO", &TProduto::ICMSST_SUBSTITUTO },
    { "PIS_ALIQUOTA", &TProduto::PIS_ALIQUOTA },
    { "COFINS_ALIQUOTA", &TProduto::COFINS_ALIQUOTA },
    { "IPI_ALIQUOTA", &TProduto::IPI_ALIQUOTA },
};

// The four CFOP columns are chosen between in doCarregaProduto by the header's operation type and
// destination.
const std::initializer_list<TCampo<TProduto, int>> kInteirosProduto = {
    { "ID_PRODUTO", &TProduto::ID_PRODUTO },
    { "ORIGEM", &TProduto::ORIGEM },
    { "MODALIDADE_ICMS", &TProduto::MODALIDADE_ICMS },
    { "MODALIDADE_ICMS_ST", &TProduto::MODALIDADE_ICMS_ST },
    { "IPI_SELOQT", &TProduto::IPI_SELOQT },
    { "VENDA_CFOP_DENTRO", &TProduto::VENDA_CFOP_DENTRO },
    { "VENDA_CFOP_FORA", &TProduto::VENDA_CFOP_FORA },
    { "DEVOL_CFOP_DENTRO", &TProduto::DEVOL_CFOP_DENTRO },
    { "DEVOL_CFOP_FORA", &TProduto::DEVOL_CFOP_FORA },
};

const std::initializer_list<TCampo<TProduto, QString>> kTextosProduto = {
    { "DESCRICAO", &TProduto::DESCRICAO },
    { "UND", &TProduto::UND },
    { "UND_TRIBUTAVEL", &TProduto::UND_TRIBUTAVEL },
    { "ANP", &TProduto::ANP },
    { "INFO_PRODUTO", &TProduto::INFO_PRODUTO },
    { "NCM", &TProduto::NCM },
    { "ID_CSTPIS", &TProduto::ID_CSTPIS },
    { "ID_CSTCOFINS", &TProduto::ID_CSTCOFINS },
    { "ID_CSTIPI", &TProduto::ID_CSTIPI },
    { "CST", &TProduto::CST },
    { "IPI_ENQUADRAMENTO", &TProduto::IPI_ENQUADRAMENTO },
    { "IPI_CLASSE", &TProduto::IPI_CLASSE },
    { "IPI_SELO", &TProduto::IPI_SELO },
    { "IPI_CNPJPRODUTO", &TProduto::IPI_CNPJPRODUTO },
};

// An invalid QVariant (key with no value) and a null one are treated alike.
bool IsNulo(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// A column absent from the map leaves its member untouched, so applying a partial map to an
// existing item changes only the columns it carries. Decimals go through TDecimal::doDeVariant
// even when null, while integers and texts get 0 and an empty string.
template<typename T>
void doLeCampos(T &aDestino, const QVariantMap &aRegistro, std::initializer_list<TCampo<T, TDecimal>> aDecimais,
    std::initializer_list<TCampo<T, int>> aInteiros, std::initializer_list<TCampo<T, QString>> aTextos)
{
    // constFind keeps the lookup to one search per column instead of contains followed by value.
    for (const auto &c : aDecimais) {
        const auto it = aRegistro.constFind(QLatin1String(c.nome));
        if (it != aRegistro.cend())
            aDestino.*c.membro = TDecimal::doDeVariant(*it);
    }
    for (const auto &c : aInteiros) {
        const auto it = aRegistro.constFind(QLatin1String(c.nome));
        if (it != aRegistro.cend())
            aDestino.*c.membro = IsNulo(*it) ? 0 : it->toInt();
    }
    for (const auto &c : aTextos) {
        const auto it = aRegistro.constFind(QLatin1String(c.nome));
        if (it != aRegistro.cend())
            aDestino.*c.membro = IsNulo(*it) ? QString() : it->toString();
    }
}

// Compares the trimmed code with each listed code, so " 101 " matches u"101"; an empty list or
// empty code matches nothing unless an empty entry is listed.
bool IsCodigo(const QString &aCodigo, std::initializer_list<const char16_t *> aCodigos)
{
    const QString codigo = aCodigo.trimmed();
    for (const char16_t *c : aCodigos)
        if (codigo == QStringView(c))
            return true;
    return false;
}

// Percent-of-base columns of the product: exactly 0 counts as the whole value.
TDecimal ToPercentualBase(const TDecimal &aPercentual)
{
    // For example a product ICMS_BASE of 0 yields 100 here, while 70 stays 70; only bases of ICMS,
    // IPI, PIS and COFINS pass through this, not ICMSST_BASE.
    return aPercentual.IsZero() ? TDecimal(100) : aPercentual;
}

} // namespace

// Builds a product from a fresh default object, so columns absent from the map keep the struct's
// defaults.
TProdutoCalculo TProdutoCalculo::doDeMapa(const QVariantMap &aRegistro)
{
    TProdutoCalculo p;
    doLeCampos(p, aRegistro, kDecimaisProduto, kInteirosProduto, kTextosProduto);
    return p;
}

// A new item starts with one unit commercial and taxable, and the interstate share percent at 100,
// which also makes IsPartilhaInformada true for it until that field is cleared.
TItemNfeCalculo TItemNfeCalculo::doNovo()
{
    TItemNfeCalculo item;
    item.QUANTIDADE = 1;
    item.QUANTIDADE_TRIBUTAVEL = 1;
    item.P_ICMS_INTER_PART = 100;
    return item;
}

// Same as doAplicaMapa on a default item; absent columns keep the defaults, not the doNovo values.
TItemNfeCalculo TItemNfeCalculo::doDeMapa(const QVariantMap &aRegistro)
{
    TItemNfeCalculo item;
    item.doAplicaMapa(aRegistro);
    return item;
}

void TItemNfeCalculo::doAplicaMapa(const QVariantMap &aRegistro)
{
    doLeCampos(*this, aRegistro, kDecimaisItem, kInteirosItem, kTextosItem);
    // ORIGEM uses -1 for absent: a null or blank value gives -1, while a stored 0 stays 0, so
    // doValidarPreenchimento can tell an unset origin from origin 0.
    if (const auto it = aRegistro.constFind(u"ORIGEM"_s); it != aRegistro.cend())
        ORIGEM = IsNulo(*it) || it->toString().trimmed().isEmpty() ? -1 : it->toInt();
    // Only an integer value of exactly 1 sets the flag; null, 0 or any other number clears it.
    if (const auto it = aRegistro.constFind(u"INCIDE_IPI_NO_ICMS"_s); it != aRegistro.cend())
        INCIDE_IPI_NO_ICMS = !IsNulo(*it) && it->toInt() == 1;
}

// Writes every table column, so a round trip through doDeMapa and ToMapa keeps all listed columns;
// decimals leave as double.
QVariantMap TItemNfeCalculo::ToMapa() const
{
    QVariantMap mapa;
    for (const auto &c : kDecimaisItem)
        mapa.insert(QLatin1String(c.nome), (this->*c.membro).ToDouble());
    for (const auto &c : kInteirosItem)
        mapa.insert(QLatin1String(c.nome), this->*c.membro);
    for (const auto &c : kTextosItem)
        mapa.insert(QLatin1String(c.nome), this->*c.membro);
    // Inverse of the reading rule: -1 goes out as a null QVariant, so the row stays blank rather
    // than holding -1.
    mapa.insert(u"ORIGEM"_s, ORIGEM < 0 ? QVariant() : QVariant(ORIGEM));
    mapa.insert(u"INCIDE_IPI_NO_ICMS"_s, INCIDE_IPI_NO_ICMS ? 1 : 0);
    return mapa;
}

// Takes both by value and moves them in, so callers may pass temporaries without an extra copy.
TCalculoItemNfe::TCalculoItemNfe(TCabecalhoCalculo aCabecalho, TItemNfeCalculo aItem)
    : m_cabecalho(std::move(aCabecalho))
    , m_item(std::move(aItem))
{ }

// The item inherits the header's order number; everything else comes from doNovo.
TCalculoItemNfe TCalculoItemNfe::doNovoItem(TCabecalhoCalculo aCabecalho)
{
    TItemNfeCalculo item = TItemNfeCalculo::doNovo();
    item.PEDIDO = aCabecalho.fPedido;
    return TCalculoItemNfe(std::move(aCabecalho), std::move(item));
}

// ---- product ---------------------------------------------------------------------------------------

void TCalculoItemNfe::doCarregaProduto(const TProdutoCalculo &aProduto)
{
    // The product is kept because the base methods read its percent-of-base and retained-ST
    // columns long after loading.
    m_produto = aProduto;
    TItemNfeCalculo &i = m_item;
    i.DESCRICAO = aProduto.DESCRICAO;
    i.ID_PRODUTO = aProduto.ID_PRODUTO;
    i.UND = aProduto.UND;
    i.UND_TRIBUTAVEL = aProduto.UND_TRIBUTAVEL;
    i.QUANTIDADE_TRIBUTAVEL = aProduto.QUANTIDADE_TRIBUTAVEL;
    i.VL_UNITARIO = aProduto.VL_UNITARIO;
    i.ANP = aProduto.ANP;
    i.INF_ADICIONAL = aProduto.INFO_PRODUTO;
    i.NCM_TEMP = aProduto.NCM;
    i.PIS_CST = aProduto.ID_CSTPIS;
    i.COFINS_CST = aProduto.ID_CSTCOFINS;
    i.IPI_CST = aProduto.ID_CSTIPI;
    i.ORIGEM = aProduto.ORIGEM;
    i.CST = aProduto.CST;
    i.REDUCAO_BC_ICMS = aProduto.REDUCAO_BC_ICMS;
    i.REDUCAO_BC_ICMS_ST = aProduto.REDUCAO_BC_ICMS_ST;
    i.MODALIDADE_ICMS = aProduto.MODALIDADE_ICMS;
    i.MODALIDADE_ICMS_ST = aProduto.MODALIDADE_ICMS_ST;

    // For Simples Nacional, codes 101 and 201 get the header's credit rate and every other code
    // gets a zero rate.
    if (m_cabecalho.IsSimplesNacional()) {
        // A credit rate left by a previous product would give a credit to a code that carries none.
        i.SN_ALIQCREDITO = IsCodigo(i.CST, { u"101", u"201" }) ? m_cabecalho.ALIQUOTA_SN : TDecimal();
    }

    // Any nonzero destination counts as outside the state, e.g. 1 or 2 both pick the _FORA CFOP.
    const bool fora = m_cabecalho.fDestinoOperacao != 0;
    // A return takes only the return CFOP from the product and leaves every rate, base and amount
    // the item already had.
    if (m_cabecalho.IsDevolucao()) {
        // The returned goods keep the rates of the original invoice, which the operator types.
        i.CFOP = fora ? aProduto.DEVOL_CFOP_FORA : aProduto.DEVOL_CFOP_DENTRO;
        return;
    }
    // For a normal operation, rates come from the product and every base and amount is zeroed, so
    // the item shows no tax until a recalculation such as doCalculaValorProduto fills them.
    i.CFOP = fora ? aProduto.VENDA_CFOP_FORA : aProduto.VENDA_CFOP_DENTRO;
    i.ICMS_VBASE = 0;
    i.ICMS_ALIQUOTA = aProduto.ICMS_ALIQUOTA;
    i.ICMS_VIMPOSTO = 0;
    i.FCP_ALIQUOTA = aProduto.FCP_ALIQUOTA;
    i.ICMSST_VBASE = 0;
    i.ICMSST_ALIQUOTA = aProduto.ICMSST_ALIQUOTA;
    i.ICMSST_MVA = aProduto.ICMSST_MVA;
    i.ICMSST_VIMPOSTO = 0;
    i.ICMSSTRET_ALIQUOTA = aProduto.ICMSST_RETALIQUOTA;
    i.ICMSST_RETVALOR_BASE = aProduto.ICMSST_RETVALOR_BASE;
    i.ICMSSTRET_RETIDO_ANTERIORMENTE = aProduto.ICMSST_RETIDO_ANTERIORMENTE;
    i.ICMSSTRET_SUBSTITUTO = aProduto.ICMSST_SUBSTITUTO;
    i.PIS_VBASE = 0;
    i.PIS_ALIQUOTA = aProduto.PIS_ALIQUOTA;
    i.PIS_VIMPOSTO = 0;
    i.COFINS_VBASE = 0;
    i.COFINS_ALIQUOTA = aProduto.COFINS_ALIQUOTA;
    i.COFINS_VIMPOSTO = 0;
    i.IPI_ALIQUOTA = aProduto.IPI_ALIQUOTA;
    i.IPI_ENQUADRAMENTO = aProduto.IPI_ENQUADRAMENTO;
    i.IPI_CLASSE = aProduto.IPI_CLASSE;
    i.IPI_SELO = aProduto.IPI_SELO;
    i.IPI_SELOQT = aProduto.IPI_SELOQT;
    i.IPI_CNPJPRODUTO = aProduto.IPI_CNPJPRODUTO;
    i.IPI_VBASE = 0;
    i.IPI_VIMPOSTO = 0;
}

void TCalculoItemNfe::doCarregaProdutoDoItem(const TProdutoCalculo &aProduto)
{
    // Used for an item already on the invoice: only the product (for the rates and bases read
    // later) and, when missing, the NCM are taken; the stored values of the item stay.
    m_produto = aProduto;
    if (m_item.NCM_TEMP.trimmed().isEmpty())
        m_item.NCM_TEMP = aProduto.NCM;
}

void TCalculoItemNfe::doAjustaCampoDevolucao()
{
    // Outside a return nothing changes; for a return the code is forced to 900 under Simples
    // Nacional and to 90 otherwise.
    if (m_cabecalho.IsDevolucao())
        m_item.CST = m_cabecalho.IsSimplesNacional() ? u"900"_s : u"90"_s;
}

// ---- full recalculation --------------------------------------------------------------------------

void TCalculoItemNfe::doCalculaValorProduto()
{
    // SUB_TOTAL must be stored first because doCalculaValorTotal and doCalculaBaseIPI read the
    // member, not a fresh product of quantity and price.
    m_item.SUB_TOTAL = doCalculaSubTotal();
    // VL_TOTAL must be stored before the PIS, COFINS and transparency steps, which all start from
    // it.
    m_item.VL_TOTAL = doCalculaValorTotal();
    // Base without IPI; ICMS-ST and FCP below use it even when the IPI enters the own ICMS base.
    const TDecimal base = doCalculaBaseIcms();
    if (m_cabecalho.IsSimplesNacional())
        doCalculaCreditoSimplesNacional(base);
    if (m_item.INCIDE_IPI_NO_ICMS) {
        // The IPI depends on nothing computed below, so taking it first changes no value; it lets the ICMS
        // agree with what leaving the ICMS fields gives when the IPI is part of its base.
        doCalculaImpostoIPI(doCalculaBaseIPI());
        doCalculaImpostoIcms(doCalculaBaseIcmsComIPI());
    } else {
        // Without IPI in the base the IPI is taken only once, after PIS and COFINS.
        doCalculaImpostoIcms(base);
    }
    doCalculaImpostoIcmsST(base);
    doCalculaImpostoPIS(doCalculaBasePIS());
    doCalculaImpostoCOFINS(doCalculaBaseCOFINS());
    // When the IPI was already taken above this repeats it with the same inputs, giving the same
    // amount.
    doCalculaImpostoIPI(doCalculaBaseIPI());
    doCalculaImpostoFcp(base);
    // Needs VL_TOTAL, NCM_TEMP and ORIGEM already on the item; the lookup callback may be unset,
    // which leaves the amount at zero.
    doCalculaImpostoLeiTransparencia();
    // Scales the product's per-unit retained values by the current quantity; it does not depend on
    // any tax computed above.
    doCalculaImpostoRetido();
}

// ---- field events --------------------------------------------------------------------------------

void TCalculoItemNfe::doAoAlterarIcms()
{
    // In a return the ICMS values typed by the operator are kept as they are.
    if (m_cabecalho.IsDevolucao())
        return;
    // Picks the same base as doCalculaValorProduto so leaving the field gives the same figure as a
    // full recalculation.
    doCalculaImpostoIcms(m_item.INCIDE_IPI_NO_ICMS ? doCalculaBaseIcmsComIPI() : doCalculaBaseIcms());
}

void TCalculoItemNfe::doAoAlterarIcmsSimples()
{
    // Unlike doAoAlterarIcms this always uses the base without IPI.
    if (!m_cabecalho.IsDevolucao())
        doCalculaImpostoIcms(doCalculaBaseIcms());
}

void TCalculoItemNfe::doAoAlterarIcmsST()
{
    // Uses the base without IPI, matching the ST step of doCalculaValorProduto.
    if (!m_cabecalho.IsDevolucao())
        doCalculaImpostoIcmsST(doCalculaBaseIcms());
}

void TCalculoItemNfe::doAoAlterarCreditoSimples()
{
    // Runs even in a return, since the credit depends only on the rate and the base.
    doCalculaCreditoSimplesNacional(doCalculaBaseIcms());
}

void TCalculoItemNfe::doAoAlterarIPI()
{
    // Takes the base currently on the item, so an IPI base typed by the operator is used as is
    // instead of being derived from SUB_TOTAL.
    doCalculaImpostoIPI(m_item.IPI_VBASE);
}

void TCalculoItemNfe::doAoAlterarPIS()
{
    doCalculaImpostoPIS(doCalculaBasePIS());
}

void TCalculoItemNfe::doAoAlterarCOFINS()
{
    doCalculaImpostoCOFINS(doCalculaBaseCOFINS());
}

void TCalculoItemNfe::doAoAlterarPartilha()
{
    // Only the single-base interstate share is recomputed here; doCalculaDilfalBaseDupla has no
    // field event of its own in this file.
    doCalculaDilfalBaseSimples();
}

// ---- values and bases ----------------------------------------------------------------------------

TDecimal TCalculoItemNfe::doCalculaSubTotal() const
{
    // For example quantity 3 at 2.50 gives 7.50 after doArredonda.
    return (m_item.QUANTIDADE * m_item.VL_UNITARIO).doArredonda();
}

TDecimal TCalculoItemNfe::doCalculaValorTotal() const
{
    const TItemNfeCalculo &i = m_item;
    // For example subtotal 100, freight 10, insurance 0, other 5 and discount 15 give a total of
    // 100.
    return (i.SUB_TOTAL + i.VL_FRETE + i.VL_SEGURO + i.VL_OUTROS - i.VL_DESCONTO).doArredonda();
}

TDecimal TCalculoItemNfe::doBaseIcms(const TDecimal &aAcrescimo) const
{
    const TItemNfeCalculo &i = m_item;
    // The percent of base applies only to the goods net of discount; freight, insurance, other
    // expenses and the extra amount enter whole.
    const TDecimal b = ToPercentualBase(m_produto.ICMS_BASE).doPercentual();
    // Computes the subtotal afresh instead of reading SUB_TOTAL, so the base is right even before
    // doCalculaValorProduto stores it; the sum is truncated, not rounded.
    const TDecimal g
        = ((doCalculaSubTotal() - i.VL_DESCONTO) * b + i.VL_FRETE + i.VL_SEGURO + i.VL_OUTROS + aAcrescimo).doTrunca();
    // A zero or negative reduction leaves the truncated base untouched; a positive one cuts that
    // percent and rounds the result.
    if (i.REDUCAO_BC_ICMS.IsPositivo())
        return (g - g * i.REDUCAO_BC_ICMS.doPercentual()).doArredonda();
    return g;
}

TDecimal TCalculoItemNfe::doCalculaBaseIcms() const
{
    return doBaseIcms(TDecimal());
}

// The extra amount is the IPI already on the item, so the IPI must be computed before this base is
// taken.
TDecimal TCalculoItemNfe::doCalculaBaseIcmsComIPI() const
{
    return doBaseIcms(m_item.IPI_VIMPOSTO);
}

TDecimal TCalculoItemNfe::doCalculaBaseIcmsST(const TDecimal &aBase) const
{
    // The MVA is added on top of the given base, then the product's ST percent of base applies to
    // the sum; a zero ICMSST_BASE is not turned into 100 here, unlike the other bases.
    const TDecimal v = m_produto.ICMSST_BASE.doPercentual() * (aBase + aBase * m_item.ICMSST_MVA.doPercentual());
    // Without a reduction the value returns untruncated; the caller truncates it for the stored
    // base but computes the tax from the untruncated figure.
    if (m_item.REDUCAO_BC_ICMS_ST.IsPositivo())
        return (v - v * m_item.REDUCAO_BC_ICMS_ST.doPercentual()).doTrunca();
    return v;
}

TDecimal TCalculoItemNfe::doCalculaBaseIPI() const
{
    // Starts from the stored SUB_TOTAL, so freight, insurance, other expenses and discount never
    // enter the IPI base.
    return (m_item.SUB_TOTAL * ToPercentualBase(m_produto.IPI_BASE).doPercentual()).doTrunca();
}

TDecimal TCalculoItemNfe::doBasePisCofins(const TDecimal &aPercentualProduto) const
{
    const TItemNfeCalculo &i = m_item;
    // VL_TOTAL already holds freight, insurance and other expenses: the percent of base applies to the
    // goods and the expenses enter once, whole, as in the ICMS base.
    const TDecimal despesas = i.VL_FRETE + i.VL_SEGURO + i.VL_OUTROS;
    // For example VL_TOTAL 115 with freight 10 and other expenses 5 gives goods of 100 scaled by
    // the product's percent, then 15 added back.
    TDecimal base
        = ((i.VL_TOTAL - despesas) * ToPercentualBase(aPercentualProduto).doPercentual() + despesas).doTrunca();
    // With freight modality 1 the freight is taken out again, so in the example above the base
    // drops by 10.
    if (m_cabecalho.fModalidadeFrete == 1)
        base = (base - i.VL_FRETE).doTrunca();
    return base;
}

TDecimal TCalculoItemNfe::doCalculaBasePIS() const
{
    return doBasePisCofins(m_produto.PIS_BASE);
}

TDecimal TCalculoItemNfe::doCalculaBaseCOFINS() const
{
    return doBasePisCofins(m_produto.COFINS_BASE);
}

// ---- amounts -------------------------------------------------------------------------------------

void TCalculoItemNfe::doCalculaImpostoIcms(const TDecimal &aBase)
{
    TItemNfeCalculo &i = m_item;
    // In a complementary invoice the given base is ignored and the deferral is left as it was.
    if (m_cabecalho.IsComplementar()) {
        // A complementary invoice carries the difference the operator typed as the base.
        i.ICMS_VIMPOSTO = (i.ICMS_VBASE * i.ICMS_ALIQUOTA.doPercentual()).doTrunca();
        return;
    }
    // Base, amount and deferred part are cleared first so a rate removed since the last run leaves
    // no stale figures.
    i.ICMS_VBASE = 0;
    i.ICMS_VIMPOSTO = 0;
    i.VIMPOSTO_ICMS_DIFERIMENTO = 0;
    // A zero or negative rate leaves base and amount at zero.
    if (i.ICMS_ALIQUOTA.IsPositivo()) {
        i.ICMS_VBASE = aBase;
        i.ICMS_VIMPOSTO = (aBase * i.ICMS_ALIQUOTA.doPercentual()).doArredonda();
    }
    // The deferred share is taken out of the own ICMS already computed, so the stored ICMS amount
    // is net of deferral.
    if (i.ALIQUOTA_ICMS_DIFERIMENTO.IsPositivo()) {
        i.VIMPOSTO_ICMS_DIFERIMENTO = (i.ICMS_VIMPOSTO * i.ALIQUOTA_ICMS_DIFERIMENTO.doPercentual()).doTrunca();
        i.ICMS_VIMPOSTO = i.ICMS_VIMPOSTO - i.VIMPOSTO_ICMS_DIFERIMENTO;
    }
}

void TCalculoItemNfe::doCalculaImpostoIcmsST(const TDecimal &aBase)
{
    TItemNfeCalculo &i = m_item;
    i.ICMSST_VBASE = 0;
    i.ICMSST_VIMPOSTO = 0;
    // All three of the product's ST percent of base, the ST rate and the MVA must be positive;
    // otherwise ST base and amount stay zero.
    if (!m_produto.ICMSST_BASE.IsPositivo() || !i.ICMSST_ALIQUOTA.IsPositivo() || !i.ICMSST_MVA.IsPositivo())
        return;
    // The own ICMS to be deducted uses the item's ICMS rate, or the ST rate when the item has no
    // ICMS rate.
    const TDecimal proprio
        = (aBase * (i.ICMS_ALIQUOTA.IsPositivo() ? i.ICMS_ALIQUOTA : i.ICMSST_ALIQUOTA).doPercentual()).doTrunca();
    // Receives the same base passed in, so both the own ICMS and the ST base start from one
    // figure.
    const TDecimal v = doCalculaBaseIcmsST(aBase);
    i.ICMSST_VBASE = v.doTrunca();
    // ST due is the ICMS at the ST rate on the ST base minus the own ICMS, each step truncated.
    const TDecimal st = ((v * i.ICMSST_ALIQUOTA.doPercentual()).doTrunca() - proprio).doTrunca();
    // When the own ICMS exceeds the ICMS on the ST base nothing is due by substitution; a negative amount
    // is no tax and the document's schema refuses it.
    i.ICMSST_VIMPOSTO = st.IsNegativo() ? TDecimal() : st;
}

void TCalculoItemNfe::doCalculaImpostoIPI(const TDecimal &aBase)
{
    TItemNfeCalculo &i = m_item;
    i.IPI_VIMPOSTO = 0;
    // With a non-positive base or rate the amount is zero and IPI_VBASE keeps whatever it held
    // before.
    if (aBase.IsPositivo() && i.IPI_ALIQUOTA.IsPositivo()) {
        i.IPI_VBASE = aBase;
        i.IPI_VIMPOSTO = (aBase * i.IPI_ALIQUOTA.doPercentual()).doTrunca();
    }
}

void TCalculoItemNfe::doCalculaContribuicao(
    bool aComplementar, const TDecimal &aBase, const TDecimal &aAliquota, TDecimal &aVBase, TDecimal &aVImposto)
{
    // Shared by PIS and COFINS, which pass their own rate, base and amount members by reference.
    if (!aAliquota.IsPositivo()) {
        // A rate taken away takes its amount with it; a stale amount would reach the totals.
        aVImposto = 0;
        return;
    }
    // In a complementary invoice the typed base stays and only the amount is recomputed from it.
    if (!aComplementar)
        aVBase = aBase;
    // A non-positive base gives a zero amount even with a positive rate.
    aVImposto = aVBase.IsPositivo() ? (aAliquota.doPercentual() * aVBase).doTrunca() : TDecimal();
}

void TCalculoItemNfe::doCalculaImpostoPIS(const TDecimal &aBase)
{
    doCalculaContribuicao(
        m_cabecalho.IsComplementar(), aBase, m_item.PIS_ALIQUOTA, m_item.PIS_VBASE, m_item.PIS_VIMPOSTO);
}

void TCalculoItemNfe::doCalculaImpostoCOFINS(const TDecimal &aBase)
{
    doCalculaContribuicao(
        m_cabecalho.IsComplementar(), aBase, m_item.COFINS_ALIQUOTA, m_item.COFINS_VBASE, m_item.COFINS_VIMPOSTO);
}

void TCalculoItemNfe::doCalculaImpostoFcp(const TDecimal &aBase)
{
    TItemNfeCalculo &i = m_item;
    i.FCP_VBASE = 0;
    i.FCP_VIMPOSTO = 0;
    if (i.FCP_ALIQUOTA.IsPositivo()) {
        i.FCP_VBASE = aBase;
        i.FCP_VIMPOSTO = (i.FCP_ALIQUOTA.doPercentual() * i.FCP_VBASE).doTrunca();
    }
}

void TCalculoItemNfe::doCalculaCreditoSimplesNacional(const TDecimal &aBase)
{
    TItemNfeCalculo &i = m_item;
    i.SN_VBASE = 0;
    i.SN_VCREDITO = 0;
    if (i.SN_ALIQCREDITO.IsPositivo()) {
        i.SN_VBASE = aBase;
        i.SN_VCREDITO = (aBase * i.SN_ALIQCREDITO.doPercentual()).doTrunca();
    }
}

void TCalculoItemNfe::doCalculaImpostoLeiTransparencia()
{
    TItemNfeCalculo &i = m_item;
    i.VAPROXI_IMPOSTO = 0;
    // No NCM, a non-positive total or no lookup set leaves the approximate tax at zero.
    if (i.NCM_TEMP.trimmed().isEmpty() || !i.VL_TOTAL.IsPositivo() || !m_ibpt)
        return;
    // The NCM is trimmed before the lookup; an empty result leaves the amount at zero as well.
    const std::optional<TAliquotasIbpt> aliquotas = m_ibpt(i.NCM_TEMP.trimmed());
    if (!aliquotas)
        return;
    const TDecimal &v = i.VL_TOTAL;
    // Origins 0, 3, 4, 5 and 8 use the national federal rate; every other value, including -1,
    // uses the imported rate.
    const bool nacional = i.ORIGEM == 0 || i.ORIGEM == 3 || i.ORIGEM == 4 || i.ORIGEM == 5 || i.ORIGEM == 8;
    const TDecimal federal
        = (v * (nacional ? aliquotas->ALIQ_NACIONAL : aliquotas->ALIQ_IMPORTADO).doPercentual()).doArredonda();
    const TDecimal estadual = (v * aliquotas->ALIQ_ESTADUAL.doPercentual()).doArredonda();
    const TDecimal municipal = (v * aliquotas->ALIQ_MUNICIPAL.doPercentual()).doArredonda();
    // Each share is rounded on its own before the sum is rounded again, so the total may differ by
    // cents from rounding the combined rate once.
    i.VAPROXI_IMPOSTO = (municipal + (estadual + federal)).doArredonda();
}

void TCalculoItemNfe::doCalculaImpostoRetido()
{
    TItemNfeCalculo &i = m_item;
    // The product holds these values per unit; for example 2.50 per unit at quantity 4 gives
    // 10.00.
    i.ICMSST_RETVALOR_BASE = (m_produto.ICMSST_RETVALOR_BASE * i.QUANTIDADE).doArredonda();
    i.ICMSSTRET_RETIDO_ANTERIORMENTE = (m_produto.ICMSST_RETIDO_ANTERIORMENTE * i.QUANTIDADE).doArredonda();
    i.ICMSSTRET_SUBSTITUTO = (m_produto.ICMSST_SUBSTITUTO * i.QUANTIDADE).doArredonda();
}

bool TCalculoItemNfe::IsPartilhaInformada() const
{
    const TItemNfeCalculo &i = m_item;
    // Any one of the four share fields being positive is enough for the share to be computed.
    return i.V_BC_UF_DEST.IsPositivo() || i.P_ICMS_INTER_PART.IsPositivo() || i.P_ICMS_INTER.IsPositivo()
        || i.P_ICMS_UF_DEST.IsPositivo();
}

void TCalculoItemNfe::doCalculaDilfalBaseSimples()
{
    if (!IsPartilhaInformada())
        return;
    TItemNfeCalculo &i = m_item;
    const TDecimal base = doCalculaBaseIcms();
    // Destination ICMS is the destination rate on the destination base typed in V_BC_UF_DEST, not
    // on the item's own ICMS base.
    const TDecimal d = (i.P_ICMS_UF_DEST.doPercentual() * i.V_BC_UF_DEST).doArredonda();
    // The interstate ICMS is taken on the item's ICMS base without IPI and subtracted; the
    // difference is rounded.
    const TDecimal g = (d - i.P_ICMS_INTER.doPercentual() * base).doArredonda();
    // Only the destination's share of the difference is kept; a negative result is stored as zero
    // and the sender's part is always zeroed.
    const TDecimal h = (i.P_ICMS_INTER_PART.doPercentual() * g).doArredonda();
    i.V_ICMS_UF_DEST = h.IsNegativo() ? TDecimal() : h;
    i.V_ICMS_UF_REMET = 0;
}

void TCalculoItemNfe::doCalculaDilfalBaseDupla()
{
    if (!IsPartilhaInformada())
        return;
    TItemNfeCalculo &i = m_item;
    const TDecimal pInter = i.P_ICMS_INTER.doPercentual();
    const TDecimal pDestino = i.P_ICMS_UF_DEST.doPercentual();
    // The destination rate is grossed up, so the rate as a factor must stay below one for the
    // division to be valid.
    const TDecimal divisor = TDecimal(1) - pDestino;
    // Zero or a negative divisor throws EQuillon and leaves both share values untouched.
    if (!divisor.IsPositivo())
        throw EQuillon(u"A alíquota de ICMS da UF de destino deve ser menor que 100% para o cálculo do Difal "
                       u"\"Base dupla\" !"_s);
    const TDecimal base = doCalculaBaseIcms();
    // Interstate ICMS on the ordinary ICMS base, rounded; it is both removed from the base before
    // grossing up and subtracted at the end.
    const TDecimal interestadual = (base * pInter).doArredonda();
    // Twelve places are far below the tolerance of the rounding that follows.
    const TDecimal baseDupla = (base - interestadual).doDivide(divisor, 12).doArredonda();
    // Destination ICMS on the doubled base minus the interstate ICMS; a negative result is stored
    // as zero and the sender's part is zeroed.
    const TDecimal h = (baseDupla * pDestino).doArredonda() - interestadual;
    i.V_ICMS_UF_DEST = h.IsNegativo() ? TDecimal() : h;
    i.V_ICMS_UF_REMET = 0;
}

// ---- field states and checks ---------------------------------------------------------------------

TEstadoCamposItem TCalculoItemNfe::doEstadoCampos() const
{
    TEstadoCamposItem e;
    const QString &codigo = m_item.CST;
    const bool escolhido = !codigo.trimmed().isEmpty();
    // The Simples Nacional branch never sets grupoIcmsProprio, which keeps the struct's default
    // there.
    e.abaSimplesNacional = m_cabecalho.IsSimplesNacional();
    if (e.abaSimplesNacional) {
        e.grupoST = IsCodigo(codigo, { u"201", u"202", u"203", u"900" });
        e.grupoCreditoSimples = IsCodigo(codigo, { u"101", u"201", u"900" });
        e.grupoDestaqueCsosn900 = IsCodigo(codigo, { u"900" });
        e.grupoIpiDevolucao = e.grupoDestaqueCsosn900;
    } else {
        // Codes are compared trimmed, so a code with spaces still opens its groups; an unknown
        // code opens none.
        e.grupoIcmsProprio = IsCodigo(codigo, { u"00", u"10", u"20", u"51", u"70", u"90" });
        e.grupoST = IsCodigo(codigo, { u"10", u"30", u"70", u"90" });
        e.grupoIpiDevolucao = IsCodigo(codigo, { u"90" });
    }
    // ICMS values become editable only with a code chosen and an invoice purpose from 1 to 3;
    // purpose 0 keeps them computed.
    e.valoresIcmsEditaveis
        = escolhido && m_cabecalho.fFinalidadeNotaFiscal >= 1 && m_cabecalho.fFinalidadeNotaFiscal <= 3;
    return e;
}

void TCalculoItemNfe::doValidarPreenchimento() const
{
    const TItemNfeCalculo &i = m_item;
    // Quantity and total are required only for purpose 0 or a return; other purposes may carry a
    // zero quantity or total.
    const bool normalOuDevolucao = m_cabecalho.fFinalidadeNotaFiscal == 0 || m_cabecalho.IsDevolucao();
    auto falha = [](const QString &aMensagem) { throw EQuillon(aMensagem); };
    // The checks throw on the first failure, so their order decides which message the operator
    // sees when several fields are empty.
    if (i.DESCRICAO.trimmed().isEmpty())
        falha(u"Informe a DESCRICAO do Produto !"_s);
    if (i.UND.trimmed().isEmpty())
        falha(u"Preencha o campo UND !"_s);
    if (i.CFOP == 0)
        falha(u"Preencha o campo CFOP !"_s);
    if (normalOuDevolucao && i.QUANTIDADE.IsZero())
        falha(u"Preencha o campo QUANTIDADE !"_s);
    if (normalOuDevolucao && i.VL_TOTAL.IsZero())
        falha(u"Não existe VALOR TOTAL calculado !"_s);
    if (i.ORIGEM < 0)
        falha(u"Preencha o campo ORIGEM !"_s);
    if (i.CST.trimmed().isEmpty())
        falha(m_cabecalho.IsSimplesNacional() ? u"Preencha o campo CSOSN !"_s : u"Preencha o campo CST !"_s);
    if (i.PIS_CST.trimmed().isEmpty())
        falha(u"Preencha o campo PIS !"_s);
    if (i.COFINS_CST.trimmed().isEmpty())
        falha(u"Preencha o campo COFINS !"_s);
    if (i.IPI_CST.trimmed().isEmpty())
        falha(u"Preencha o campo IPI !"_s);
}

// ---- header totals -------------------------------------------------------------------------------

TTotaisNfe TTotaisNfe::doCalculaTotalItens(const QList<TItemNfeCalculo> &aItens)
{
    // Sums straight from the stored item values; nothing is recomputed, so items must already be
    // calculated.
    TTotaisNfe t;
    for (const TItemNfeCalculo &i : aItens) {
        t.VL_BASE_ICMS += i.ICMS_VBASE;
        t.VL_ICMS += i.ICMS_VIMPOSTO;
        t.VL_BASE_ICMS_ST += i.ICMSST_VBASE;
        t.VL_ICMS_ST += i.ICMSST_VIMPOSTO;
        t.VL_PRODUTOS += i.SUB_TOTAL;
        t.VL_FRETE += i.VL_FRETE;
        t.VL_SEGURO += i.VL_SEGURO;
        t.VL_OUTRAS += i.VL_OUTROS;
        t.VL_IPI += i.IPI_VIMPOSTO;
        t.VL_PIS += i.PIS_VIMPOSTO;
        t.VL_COFINS += i.COFINS_VIMPOSTO;
        t.VL_APROXI_IMPOSTO += i.VAPROXI_IMPOSTO;
        t.VL_IPI_DEVOLUCAO += i.IPI_VDEVOLUCAO;
        t.V_ICMS_UF_DEST += i.V_ICMS_UF_DEST;
        t.V_ICMS_UF_REMET += i.V_ICMS_UF_REMET;
        t.VL_DESCONTO += i.VL_DESCONTO;
        t.VL_TOTAL_ITENS += i.VL_TOTAL;
    }
    // The item totals already include freight, insurance and other expenses net of discount; for
    // example items 100, IPI 5, IPI return 0 and ST 3 give 108.
    t.VL_TOTAL_NF = t.VL_TOTAL_ITENS + t.VL_IPI + t.VL_IPI_DEVOLUCAO + t.VL_ICMS_ST;
    return t;
}

QVariantMap TTotaisNfe::ToMapa(bool aComDesconto) const
{
    QVariantMap m {
        { u"VL_BASE_ICMS"_s, VL_BASE_ICMS.ToDouble() },
        { u"VL_ICMS"_s, VL_ICMS.ToDouble() },
        { u"VL_BASE_ICMS_ST"_s, VL_BASE_ICMS_ST.ToDouble() },
        { u"VL_ICMS_ST"_s, VL_ICMS_ST.ToDouble() },
        { u"VL_PRODUTOS"_s, VL_PRODUTOS.ToDouble() },
        { u"VL_FRETE"_s, VL_FRETE.ToDouble() },
        { u"VL_SEGURO"_s, VL_SEGURO.ToDouble() },
        { u"VL_OUTRAS"_s, VL_OUTRAS.ToDouble() },
        { u"VL_IPI"_s, VL_IPI.ToDouble() },
        { u"VL_PIS"_s, VL_PIS.ToDouble() },
        { u"VL_COFINS"_s, VL_COFINS.ToDouble() },
        { u"VL_APROXI_IMPOSTO"_s, VL_APROXI_IMPOSTO.ToDouble() },
        { u"VL_IPI_DEVOLUCAO"_s, VL_IPI_DEVOLUCAO.ToDouble() },
        { u"V_ICMS_UF_DEST"_s, V_ICMS_UF_DEST.ToDouble() },
        { u"V_ICMS_UF_REMET"_s, V_ICMS_UF_REMET.ToDouble() },
        { u"VL_TOTAL_NF"_s, VL_TOTAL_NF.ToDouble() },
    };
    // The discount total is written only when asked; VL_TOTAL_ITENS never goes into the map.
    if (aComDesconto)
        m.insert(u"VL_DESCONTO"_s, VL_DESCONTO.ToDouble());
    return m;
}

void doZerarDescontoItens(QList<TItemNfeCalculo> &aItens)
{
    // Each item's discount is added back into its total before being cleared, e.g. total 90 with
    // discount 10 becomes total 100 and discount 0; no tax is recomputed here.
    for (TItemNfeCalculo &i : aItens) {
        i.VL_TOTAL += i.VL_DESCONTO;
        i.VL_DESCONTO = 0;
    }
}
