#pragma once

#include "Nfe.Decimal.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The tax kernel of an invoice item: every value the item screen shows, computed without a window so
// that the screen, quillon-ctl and the tests get the same numbers. Money is held in exact decimals; the
// two roundings are explicit: R (ABNT NBR 5891, TDecimal::doArredonda) and T (cut toward zero,
// TDecimal::doTrunca), both to 2 places, at the points where the stored value is decided.

// What the invoice header tells the item screen before it opens.
struct TCabecalhoCalculo
{
    int CRT = 3; // working issuer's CRT: 1 and 4 are Simples Nacional, 2 and 3 the normal regime
    int fFinalidadeNotaFiscal = 0; // 0 normal, 1 complementary, 2 adjustment, 3 return
    int fDestinoOperacao = 0; // 0 inside the state, 1 outside, 2 abroad
    int fTipoNotaFiscal = 1; // 0 entry, 1 exit
    int fModalidadeFrete = 0; // position of TIPOFRETE: 1 means the recipient pays the freight
    TDecimal ALIQUOTA_SN; // issuer's Simples Nacional credit rate, in percent
    QString fPedido; // header's order number, proposed for a new item

    bool IsSimplesNacional() const { return CRT == 1 || CRT == 4; }
    bool IsComplementar() const { return fFinalidadeNotaFiscal == 1; }
    bool IsDevolucao() const { return fFinalidadeNotaFiscal == 3; }
};

// The TB_PRODUTO columns the item reads. Percentages in percent.
struct TProdutoCalculo
{
    int ID_PRODUTO = 0;
    QString DESCRICAO, UND, UND_TRIBUTAVEL, ANP, INFO_PRODUTO, NCM;
    QString ID_CSTPIS, ID_CSTCOFINS, ID_CSTIPI, CST;
    QString IPI_ENQUADRAMENTO, IPI_CLASSE, IPI_SELO, IPI_CNPJPRODUTO;
    int ORIGEM = 0, MODALIDADE_ICMS = 3, MODALIDADE_ICMS_ST = 6, IPI_SELOQT = 0;
    int VENDA_CFOP_DENTRO = 0, VENDA_CFOP_FORA = 0, DEVOL_CFOP_DENTRO = 0, DEVOL_CFOP_FORA = 0;
    TDecimal QUANTIDADE_TRIBUTAVEL = 1, VL_UNITARIO;
    // Percent of the value that forms each base; 0 counts as 100 except for ICMSST_BASE, where 0 means no ST.
    TDecimal ICMS_BASE, ICMSST_BASE, PIS_BASE, COFINS_BASE, IPI_BASE;
    TDecimal ICMS_ALIQUOTA, REDUCAO_BC_ICMS, FCP_ALIQUOTA;
    TDecimal ICMSST_ALIQUOTA, ICMSST_MVA, REDUCAO_BC_ICMS_ST;
    // Withheld ICMS-ST: a rate and three amounts per unit.
    TDecimal ICMSST_RETALIQUOTA, ICMSST_RETVALOR_BASE, ICMSST_RETIDO_ANTERIORMENTE, ICMSST_SUBSTITUTO;
    TDecimal PIS_ALIQUOTA, COFINS_ALIQUOTA, IPI_ALIQUOTA;

    // From a TB_PRODUTO row keyed by column name (missing or null columns keep their defaults).
    static TProdutoCalculo doDeMapa(const QVariantMap &aRegistro);
};

// One TB_NFE_ITEM row as the kernel sees it, plus NCM_TEMP (the product's NCM for the approximate tax).
struct TItemNfeCalculo
{
    int ID_PRODUTO = 0, CFOP = 0;
    int ORIGEM = -1; // -1: no origin chosen
    int MODALIDADE_ICMS = 0, MODALIDADE_ICMS_ST = 0, IPI_SELOQT = 0;
    bool INCIDE_IPI_NO_ICMS = false;
    QString DESCRICAO, UND, UND_TRIBUTAVEL, CST, PIS_CST, COFINS_CST, IPI_CST;
    QString IPI_ENQUADRAMENTO, IPI_CLASSE, IPI_SELO, IPI_CNPJPRODUTO, ANP, PEDIDO, ITEM_PEDIDO, INF_ADICIONAL, NCM_TEMP;

    TDecimal QUANTIDADE, QUANTIDADE_TRIBUTAVEL, VL_UNITARIO;
    TDecimal SUB_TOTAL, VL_DESCONTO, VL_FRETE, VL_SEGURO, VL_OUTROS, VL_TOTAL;
    TDecimal ICMS_VBASE, ICMS_ALIQUOTA, ICMS_VIMPOSTO, REDUCAO_BC_ICMS;
    TDecimal ALIQUOTA_ICMS_DIFERIMENTO, VIMPOSTO_ICMS_DIFERIMENTO;
    TDecimal FCP_VBASE, FCP_ALIQUOTA, FCP_VIMPOSTO;
    TDecimal ICMSST_VBASE, ICMSST_MVA, ICMSST_ALIQUOTA, ICMSST_VIMPOSTO, REDUCAO_BC_ICMS_ST;
    TDecimal ICMSST_RETVALOR_BASE, ICMSSTRET_ALIQUOTA, ICMSSTRET_RETIDO_ANTERIORMENTE, ICMSSTRET_SUBSTITUTO;
    TDecimal SN_VBASE, SN_ALIQCREDITO, SN_VCREDITO;
    TDecimal IPI_VBASE, IPI_ALIQUOTA, IPI_VIMPOSTO, IPI_VDEVOLUCAO, DEVOLUCAO_PORCENTAGEM;
    TDecimal PIS_VBASE, PIS_ALIQUOTA, PIS_VIMPOSTO;
    TDecimal COFINS_VBASE, COFINS_ALIQUOTA, COFINS_VIMPOSTO;
    TDecimal V_BC_UF_DEST, P_ICMS_UF_DEST, P_ICMS_INTER, P_ICMS_INTER_PART, V_ICMS_UF_DEST, V_ICMS_UF_REMET;
    TDecimal VAPROXI_IMPOSTO;

    // A row as the invoice screen appends it: quantities 1, interstate share 100 %, everything else 0.
    static TItemNfeCalculo doNovo();
    // From a row keyed by column name; columns absent from the map keep their defaults.
    static TItemNfeCalculo doDeMapa(const QVariantMap &aRegistro);
    // Overwrites the columns present in the map (an operator's typed values, a stored row).
    void doAplicaMapa(const QVariantMap &aRegistro);
    // Every column above by name; decimals as doubles (what the in-memory tables hold), money exact to
    // the cent, ORIGEM null when none was chosen, INCIDE_IPI_NO_ICMS as 1 or 0.
    QVariantMap ToMapa() const;
};

// Approximate-tax rates of one NCM (IBPT table), in percent.
struct TAliquotasIbpt
{
    TDecimal ALIQ_NACIONAL, ALIQ_IMPORTADO, ALIQ_ESTADUAL, ALIQ_MUNICIPAL;
};
// Look-up of the IBPT rates by NCM; no value when the table has no row for it.
using TConsultaIbpt = std::function<std::optional<TAliquotasIbpt>(const QString &aNcm)>;

// Which groups of the item screen apply to the chosen code (regime and purpose taken from the header).
struct TEstadoCamposItem
{
    bool abaSimplesNacional = false; // else "Regime Normal" and "Partilha de ICMS"
    bool grupoIcmsProprio = false; // normal regime
    bool grupoST = false;
    bool grupoCreditoSimples = false;
    bool grupoDestaqueCsosn900 = false;
    bool grupoIpiDevolucao = false;
    bool valoresIcmsEditaveis = false; // ICMS and ICMS-ST amounts typed on complementary, adjustment, return
};

class TCalculoItemNfe
{
public:
    // An existing row (or a new row built by the caller).
    TCalculoItemNfe(TCabecalhoCalculo aCabecalho, TItemNfeCalculo aItem);
    // A new item: the appended row's values and the header's order number.
    static TCalculoItemNfe doNovoItem(TCabecalhoCalculo aCabecalho);

    const TCabecalhoCalculo &Cabecalho() const { return m_cabecalho; }
    TItemNfeCalculo &Item() { return m_item; }
    const TItemNfeCalculo &Item() const { return m_item; }
    const TProdutoCalculo &Produto() const { return m_produto; }
    void setConsultaIbpt(TConsultaIbpt aConsulta) { m_ibpt = std::move(aConsulta); }

    // Choosing a product: copies its data and, except on a return invoice, its rates into the item and
    // chooses the CFOP. No amount is computed until a value changes.
    void doCarregaProduto(const TProdutoCalculo &aProduto);
    // An item opened for editing: its product is known again (bases, withheld amounts per unit) and, when
    // the row has no NCM_TEMP, the product's NCM serves the approximate tax.
    void doCarregaProdutoDoItem(const TProdutoCalculo &aProduto);
    // Return invoice on opening: the code is preset to 900 (Simples Nacional) or 90.
    void doAjustaCampoDevolucao();

    // Full recalculation after a quantity, price, discount, freight, insurance or other expense changes.
    void doCalculaValorProduto();

    // The field events of the item screen.
    void doAoAlterarIcms(); // ICMS base, rate, reduction, deferral, "IPI integra B.C. do ICMS"
    void doAoAlterarIcmsSimples(); // CSOSN 900 ICMS base, rate, reduction
    void doAoAlterarIcmsST(); // any ICMS-ST input of either tab
    void doAoAlterarCreditoSimples(); // credit base or rate
    void doAoAlterarIPI(); // typed IPI base or rate
    void doAoAlterarPIS();
    void doAoAlterarCOFINS();
    void doAoAlterarPartilha(); // any input of "Partilha de ICMS"

    // The computations, by their screen names.
    TDecimal doCalculaSubTotal() const;
    TDecimal doCalculaValorTotal() const;
    TDecimal doCalculaBaseIcms() const;
    TDecimal doCalculaBaseIcmsComIPI() const;
    TDecimal doCalculaBaseIcmsST(const TDecimal &aBase) const;
    TDecimal doCalculaBaseIPI() const;
    TDecimal doCalculaBasePIS() const;
    TDecimal doCalculaBaseCOFINS() const;
    void doCalculaImpostoIcms(const TDecimal &aBase);
    void doCalculaImpostoIcmsST(const TDecimal &aBase);
    void doCalculaImpostoIPI(const TDecimal &aBase);
    void doCalculaImpostoPIS(const TDecimal &aBase);
    void doCalculaImpostoCOFINS(const TDecimal &aBase);
    void doCalculaImpostoFcp(const TDecimal &aBase);
    void doCalculaCreditoSimplesNacional(const TDecimal &aBase);
    void doCalculaImpostoLeiTransparencia();
    void doCalculaImpostoRetido();
    void doCalculaDilfalBaseSimples();
    // Raises EQuillon when the destination rate is 100 % or more (the double base has no value then).
    void doCalculaDilfalBaseDupla();

    // Group states for the item's current code.
    TEstadoCamposItem doEstadoCampos() const;
    // Checks before the item is posted; raises EQuillon with the first message that applies.
    void doValidarPreenchimento() const;

private:
    TDecimal doBaseComPercentual(const TDecimal &aValor, const TDecimal &aPercentualProduto) const;
    TDecimal doBaseIcms(const TDecimal &aAcrescimo) const;
    TDecimal doBasePisCofins(const TDecimal &aPercentualProduto) const;
    static void doCalculaContribuicao(
        bool aComplementar, const TDecimal &aBase, const TDecimal &aAliquota, TDecimal &aVBase, TDecimal &aVImposto);
    bool IsPartilhaInformada() const;

    TCabecalhoCalculo m_cabecalho;
    TItemNfeCalculo m_item;
    TProdutoCalculo m_produto;
    TConsultaIbpt m_ibpt;
};

// Header totals of an invoice as sums over its items, exact to the cent.
struct TTotaisNfe
{
    TDecimal VL_BASE_ICMS, VL_ICMS, VL_BASE_ICMS_ST, VL_ICMS_ST, VL_PRODUTOS, VL_FRETE, VL_SEGURO, VL_OUTRAS;
    TDecimal VL_IPI, VL_PIS, VL_COFINS, VL_APROXI_IMPOSTO, VL_IPI_DEVOLUCAO, V_ICMS_UF_DEST, V_ICMS_UF_REMET;
    TDecimal VL_DESCONTO;
    TDecimal VL_TOTAL_ITENS; // sum of the items' VL_TOTAL (not a column)
    TDecimal VL_TOTAL_NF; // items' totals + VL_IPI + VL_IPI_DEVOLUCAO + VL_ICMS_ST

    // Sums over the items.
    static TTotaisNfe doCalculaTotalItens(const QList<TItemNfeCalculo> &aItens);
    // TB_NFE columns by name as doubles; VL_DESCONTO only when aComDesconto (deleting an item leaves the
    // header's discount as it was).
    QVariantMap ToMapa(bool aComDesconto = true) const;
};

// "ZERAR DESCONTOS NOS ITENS": each item's discount goes back into its total; bases and taxes unchanged.
void doZerarDescontoItens(QList<TItemNfeCalculo> &aItens);
