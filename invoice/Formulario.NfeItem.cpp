/*
 * Edits one product line of an invoice in a dialog bound to the item row of the dataset it is
 * given, with a product search, quantity and value fields, and a tab per tax regime and tax. Every
 * calculation goes through the TCalculoItemNfe member: doExecuta reads the row into it
 * (doLeLinha), runs one step, writes changed values back (doGravaLinha), and shows any error in a
 * dialog. The step for each control is registered in m_aoSair and fired by eventFilter when that
 * control loses focus, and choosing a code or origin re-evaluates which tabs and groups show.
 * Typing in DESCRICAO fills a floating result grid from which a product is loaded into the item,
 * and doGravar validates the item and posts it.
 */
#include "Formulario.NfeItem.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DataModule.Dados.h"
#include "Dialog.WindowsAlert.h"
#include "Quillon.Erro.h"
#include "Service.NfeComposicao.h"
#include "Service.Produto.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString ESTILO_ROTULO = u"color: #143A74; font-weight: bold;"_s;
const QString ESTILO_GRUPO = u"QGroupBox { font-weight: bold; color: #143A74; }"_s;
const QString ESTILO_AJUDA = u"color: #8B0000;"_s;

// Reads only the current record of aCds. If two names differ only in letter case, the later one's
// value replaces the earlier one in the map.
QVariantMap Linha(const TClientDataSet &aCds)
{
    QVariantMap linha;
    // The kernel reads columns by their upper-case names; PostgreSQL gives them in lower case.
    for (const QString &nome : aCds.FieldNames())
        linha.insert(nome.toUpper(), aCds.FieldByName(nome).Value());
    return linha;
}

// A caption above its control, in the next free column of row aLinha of the grid.
void doCampo(QGridLayout *aGrade, int aLinha, int aColuna, const QString &aRotulo, QWidget *aControle, int aLargura = 1)
{
    auto *rotulo = new QLabel(aRotulo);
    rotulo->setStyleSheet(ESTILO_ROTULO);
    // Each logical row takes two grid rows: the caption at 2×aLinha and the control at 2×aLinha+1,
    // so aLinha 3 uses grid rows 6 and 7. Callers that add widgets directly use the same
    // arithmetic.
    aGrade->addWidget(rotulo, aLinha * 2, aColuna, 1, aLargura);
    aGrade->addWidget(aControle, aLinha * 2 + 1, aColuna, 1, aLargura);
}

QGridLayout *Grade(QWidget *aPai)
{
    // The layout is installed on aPai when it is constructed.
    auto *grade = new QGridLayout(aPai);
    grade->setHorizontalSpacing(8);
    grade->setVerticalSpacing(2);
    return grade;
}

QLabel *Ajuda(const QString &aTexto)
{
    auto *rotulo = new QLabel(aTexto);
    rotulo->setStyleSheet(ESTILO_AJUDA);
    rotulo->setWordWrap(true);
    return rotulo;
}
} // namespace

// The calculation starts from the header the caller gives and from the current row of aDts as it
// stands now. doMontaTela runs last, once the datasets and the calculation exist, because its
// controls bind to them.
TfrmNfeCadastroProduto::TfrmNfeCadastroProduto(
    TClientDataSet *aDts, const TCabecalhoCalculo &aCabecalho, bool aPermiteDesconto, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
    , cdsProduto(new TClientDataSet(this))
    , cdsProdutosPesquisa(new TClientDataSet(this))
    , cdsCfop(new TClientDataSet(this))
    , m_calculo(aCabecalho, TItemNfeCalculo::doDeMapa(Linha(*aDts)))
    , m_permiteDesconto(aPermiteDesconto)
{
    setObjectName(u"frmNfeCadastroProduto"_s);
    setTitulo(u"PRODUTO - NOTA FISCAL ELETRÔNICA"_s);
    cdsProduto->setObjectName(u"cdsProduto"_s);
    cdsProdutosPesquisa->setObjectName(u"cdsProdutosPesquisa"_s);
    cdsCfop->setObjectName(u"cdsCfop"_s);
    // The calculation receives the IBPT lookup the composition service provides; it is set once,
    // here.
    m_calculo.setConsultaIbpt(TServiceNfeComposicao::doConsultaIbpt());
    doMontaTela();
}

TfrmNfeCadastroProduto::~TfrmNfeCadastroProduto() = default;

void TfrmNfeCadastroProduto::doMontaTela()
{
    TClientDataSet *d = dts();
    // A numeric edit bound to a field of the item row; computed values are created read-only.
    auto numero = [&](const QString &aNome, const QString &aCampo, bool aSomenteLeitura = false,
                      const QString &aFormato = u"##,##0.00"_s) {
        auto *e = new TDBNumericEdit;
        e->setObjectName(aNome);
        e->setDataSet(d);
        e->setDataField(aCampo);
        e->setDisplayFormat(aFormato);
        e->setReadOnlyControl(aSomenteLeitura);
        return e;
    };
    // A length of zero or less leaves the edit's own limit in place.
    auto texto = [&](const QString &aNome, const QString &aCampo, int aTamanho = 0) {
        auto *e = new TDBEdit;
        e->setObjectName(aNome);
        e->setDataSet(d);
        e->setDataField(aCampo);
        if (aTamanho > 0)
            e->setMaxLength(aTamanho);
        return e;
    };
    // The combo stores the aChave of the chosen aLista row into aCampo. aTexto may list several
    // fields separated by ";", as "ID_UNIDADE;UNIDADE" does for the unit.
    auto lista = [&](const QString &aNome, const QString &aCampo, TClientDataSet *aLista, const QString &aChave,
                     const QString &aTexto) {
        auto *c = new TDBLookupComboBox;
        c->setObjectName(aNome);
        c->setKeyField(aChave);
        c->setListField(aTexto);
        c->setListSource(aLista);
        c->setDataSet(d);
        c->setDataField(aCampo);
        return c;
    };
    // Groups start hidden and are kept in m_grupos by object name, which is how doAjustaCampos
    // shows them. A group meant to be visible from the start must call setVisible(true) itself.
    auto grupo = [&](const QString &aNome, const QString &aTitulo) {
        auto *g = new QGroupBox(aTitulo);
        g->setObjectName(aNome);
        g->setStyleSheet(ESTILO_GRUPO);
        g->setVisible(false);
        m_grupos.insert(aNome, g);
        return g;
    };
    // Registers the step eventFilter runs when aControle loses focus. Through doExecuta, that step
    // reads the row, calculates and writes the result back.
    auto sair = [&](QWidget *aControle, std::function<void(TCalculoItemNfe &)> aPasso) {
        m_aoSair.insert(aControle, std::move(aPasso));
    };
    const auto valorProduto = [](TCalculoItemNfe &c) { c.doCalculaValorProduto(); };
    const auto icms = [](TCalculoItemNfe &c) { c.doAoAlterarIcms(); };
    const auto icmsSimples = [](TCalculoItemNfe &c) { c.doAoAlterarIcmsSimples(); };
    const auto icmsST = [](TCalculoItemNfe &c) { c.doAoAlterarIcmsST(); };
    const auto credito = [](TCalculoItemNfe &c) { c.doAoAlterarCreditoSimples(); };
    const auto ipi = [](TCalculoItemNfe &c) { c.doAoAlterarIPI(); };
    const auto pis = [](TCalculoItemNfe &c) { c.doAoAlterarPIS(); };
    const auto cofins = [](TCalculoItemNfe &c) { c.doAoAlterarCOFINS(); };
    const auto partilha = [](TCalculoItemNfe &c) { c.doAoAlterarPartilha(); };

    auto *raiz = new QVBoxLayout(pnlCampos());
    raiz->setContentsMargins(0, 0, 0, 0);

    // Top: product, quantities and values.
    auto *topo = new QWidget;
    auto *gt = Grade(topo);
    gt->setContentsMargins(0, 0, 0, 0);
    m_edtDescricao = texto(u"DESCRICAO"_s, u"DESCRICAO"_s, 120);
    m_edtDescricao->setCharCase(ecUpperCase);
    m_edtDescricao->setPlaceholderText(u"Digite o Código Interno, Descrição do Produto ou GTIN"_s);
    doCampo(gt, 0, 0, u"Digite o Código Interno, Descrição do Produto ou GTIN"_s, m_edtDescricao, 6);
    auto *quantidade = numero(u"QUANTIDADE"_s, u"QUANTIDADE"_s, false, u"##,##0.0000"_s);
    doCampo(gt, 0, 6, u"Quantidade"_s, quantidade);
    auto *und = lista(u"UND"_s, u"UND"_s, dmDados->cdsUnidade, u"ID_UNIDADE"_s, u"ID_UNIDADE;UNIDADE"_s);
    // Wide enough for the unit's name after its code ("UN - UNIDADE").
    und->setMinimumWidth(150);
    doCampo(gt, 0, 7, u"UND"_s, und);
    // The CFOP list is the local copy that doAjustaCFOP filters, not the shared one.
    auto *cfop = lista(u"CFOP"_s, u"CFOP"_s, cdsCfop, u"CFOP"_s, u"CFOP;DESCRICAO"_s);
    doCampo(gt, 1, 0, u"CFOP"_s, cfop, 3);
    // The control's object name (VALOR_UNITARIO) differs from its field (VL_UNITARIO). findChild
    // lookups elsewhere use object names, such as VALOR_DESCONTO in doFormShow.
    auto *unitario = numero(u"VALOR_UNITARIO"_s, u"VL_UNITARIO"_s, false, u"##,##0.0000"_s);
    doCampo(gt, 1, 3, u"Valor Unitário"_s, unitario);
    auto *desconto = numero(u"VALOR_DESCONTO"_s, u"VL_DESCONTO"_s);
    doCampo(gt, 1, 4, u"Valor Desconto"_s, desconto);
    auto *seguro = numero(u"SEGURO"_s, u"VL_SEGURO"_s);
    doCampo(gt, 1, 5, u"Seguro"_s, seguro);
    auto *frete = numero(u"FRETE"_s, u"VL_FRETE"_s);
    doCampo(gt, 1, 6, u"Frete"_s, frete);
    auto *outros = numero(u"OUTROS"_s, u"VL_OUTROS"_s);
    doCampo(gt, 1, 7, u"Outros"_s, outros);
    doCampo(gt, 2, 0, u"Sub Total"_s, numero(u"SUB_TOTAL"_s, u"SUB_TOTAL"_s, true));
    doCampo(gt, 2, 1, u"Valor Total"_s, numero(u"VALOR_TOTAL"_s, u"VL_TOTAL"_s, true));
    doCampo(gt, 2, 2, u"Pedido"_s, texto(u"PEDIDO"_s, u"PEDIDO"_s, 15), 2);
    doCampo(gt, 2, 4, u"Item Pedido"_s, texto(u"ITEM_PEDIDO"_s, u"ITEM_PEDIDO"_s, 6));
    // Leaving any quantity or value control recalculates the product value; the read-only totals
    // are not registered.
    for (QWidget *w : { quantidade, unitario, desconto, seguro, frete, outros })
        sair(w, valorProduto);
    raiz->addWidget(topo);

    m_pgc = new QTabWidget;
    m_pgc->setObjectName(u"pgcDados"_s);
    raiz->addWidget(m_pgc, 1);

    // Groups that appear on both regime tabs (each tab its own controls).
    auto grupoFcp = [&](const QString &aSufixo) {
        auto *g = grupo(u"grpFcp"_s + aSufixo, u"ICMS FCP"_s);
        g->setVisible(true);
        auto *l = Grade(g);
        doCampo(l, 0, 0, u"B.C. FCP"_s, numero(u"FCP_VBASE"_s + aSufixo, u"FCP_VBASE"_s, true));
        doCampo(l, 0, 1, u"% FCP"_s, numero(u"FCP_ALIQUOTA"_s + aSufixo, u"FCP_ALIQUOTA"_s));
        doCampo(l, 0, 2, u"Vl. FCP"_s, numero(u"FCP_VIMPOSTO"_s + aSufixo, u"FCP_VIMPOSTO"_s, true));
        return g;
    };
    auto grupoRetido = [&](const QString &aSufixo) {
        // Named by suffix in the same way, as grpRepasseSimples or grpRepasse_RN. It is always
        // shown, and none of its controls triggers a calculation when left.
        auto *g = grupo(u"grpRepasse"_s + aSufixo, u"Repasse de ICMS ST"_s);
        g->setVisible(true);
        auto *l = Grade(g);
        doCampo(l, 0, 0, u"B.C. Retido"_s, numero(u"BC_RETIDO"_s + aSufixo, u"ICMSST_RETVALOR_BASE"_s));
        doCampo(l, 0, 1, u"Vl. ICMS Pago"_s, numero(u"VL_ICMS_PAGO"_s + aSufixo, u"ICMSSTRET_SUBSTITUTO"_s, true));
        doCampo(l, 0, 2, u"% Retido"_s, numero(u"ALIQUOTA_RETIDO"_s + aSufixo, u"ICMSSTRET_ALIQUOTA"_s));
        doCampo(l, 0, 3, u"Vl. Retido"_s, numero(u"VALOR_RETIDO"_s + aSufixo, u"ICMSSTRET_RETIDO_ANTERIORMENTE"_s));
        return g;
    };
    // aControles supplies the five object names in field order: base, MVA, rate, reduction, value.
    // The value is read-only, and leaving any of the other four recalculates ST. The group stays
    // hidden until doAjustaCampos shows the one that matches the regime.
    auto grupoST = [&](const QString &aNome, const QStringList &aControles) {
        auto *g = grupo(aNome, u"ICMS Substituição Tributária"_s);
        auto *l = Grade(g);
        auto *bc = numero(aControles[0], u"ICMSST_VBASE"_s);
        auto *mva = numero(aControles[1], u"ICMSST_MVA"_s);
        auto *aliq = numero(aControles[2], u"ICMSST_ALIQUOTA"_s);
        auto *red = numero(aControles[3], u"REDUCAO_BC_ICMS_ST"_s);
        doCampo(l, 0, 0, u"B.C. ST"_s, bc);
        doCampo(l, 0, 1, u"% MVA"_s, mva);
        doCampo(l, 0, 2, u"% ICMS ST"_s, aliq);
        doCampo(l, 0, 3, u"% Red. B.C. ST"_s, red);
        doCampo(l, 0, 4, u"Vl. ICMS ST"_s, numero(aControles[4], u"ICMSST_VIMPOSTO"_s, true));
        for (QWidget *w : { static_cast<QWidget *>(bc), static_cast<QWidget *>(mva), static_cast<QWidget *>(aliq),
                 static_cast<QWidget *>(red) })
            sair(w, icmsST);
        return g;
    };

    // Simples Nacional.
    {
        auto *aba = new QWidget;
        aba->setObjectName(u"tabSimplesNacional"_s);
        auto *l = Grade(aba);
        doCampo(l, 0, 0, u"Origem"_s,
            lista(u"ORIGEM_SIMPLES"_s, u"ORIGEM"_s, dmDados->cdsOrigem, u"ID_ORIGEM"_s, u"ROTULO"_s), 2);
        // CSOSN is bound to the same CST field, through the same code list, as the CST combo on
        // the normal-regime tab; the regime decides which tab shows.
        doCampo(l, 0, 2, u"CSOSN"_s, lista(u"CSOSN"_s, u"CST"_s, dmDados->cdsCstCsosn, u"ID_CST"_s, u"ROTULO"_s), 2);
        l->addWidget(grupoST(u"grpSTSimples"_s,
                         { u"BC_ST"_s, u"MVA"_s, u"ALIQUOTA_ST"_s, u"REDUCAO_BC_ST_SIMPLES"_s, u"VALOR_ST"_s }),
            2, 0, 1, 2);
        l->addWidget(grupoRetido(u"Simples"_s), 2, 2, 1, 2);
        l->addWidget(grupoFcp(u"_SIMPLES"_s), 3, 0, 1, 1);
        // Leaving the credit base or the credit rate recalculates the Simples credit.
        auto *gsn = grupo(u"grpCreditoSimples"_s, u"Créditos ICMS Simples Nacional"_s);
        {
            auto *g = Grade(gsn);
            auto *bc = numero(u"BC_SN"_s, u"SN_VBASE"_s, true);
            auto *aliq = numero(u"ALIQUOTA_SN"_s, u"SN_ALIQCREDITO"_s);
            doCampo(g, 0, 0, u"B.C. Crédito"_s, bc);
            doCampo(g, 0, 1, u"% Crédito"_s, aliq);
            doCampo(g, 0, 2, u"Vl. Crédito"_s, numero(u"VALOR_SN"_s, u"SN_VCREDITO"_s, true));
            sair(bc, credito);
            sair(aliq, credito);
        }
        l->addWidget(gsn, 3, 1, 1, 1);
        // Binds the same ICMS fields as the normal-regime ICMS group, under its own control names;
        // leaving them runs the Simples ICMS step instead.
        auto *g900 = grupo(u"grpDestaqueCsosn900"_s, u"Destaque Imposto ( CSOSN 900 )"_s);
        {
            auto *g = Grade(g900);
            auto *bc = numero(u"BC_ICMS_SIMPLES"_s, u"ICMS_VBASE"_s);
            auto *aliq = numero(u"ALIQUOTA_ICMS_SIMPLES"_s, u"ICMS_ALIQUOTA"_s);
            auto *red = numero(u"REDUCAO_BC_SIMPLES"_s, u"REDUCAO_BC_ICMS"_s);
            doCampo(g, 0, 0, u"B.C. ICMS"_s, bc);
            doCampo(g, 0, 1, u"% ICMS"_s, aliq);
            doCampo(g, 0, 2, u"Vl. ICMS"_s, numero(u"VALOR_ICMS_SIMPLES"_s, u"ICMS_VIMPOSTO"_s, true));
            doCampo(g, 0, 3, u"% Red. B.C."_s, red);
            for (QWidget *w : { static_cast<QWidget *>(bc), static_cast<QWidget *>(aliq), static_cast<QWidget *>(red) })
                sair(w, icmsSimples);
        }
        l->addWidget(g900, 3, 2, 1, 2);
        // Row 4 takes the spare height, so the groups stay at the top.
        l->setRowStretch(4, 1);
        m_pgc->addTab(aba, u"Simples Nacional"_s);
    }
    // Regime Normal.
    {
        auto *aba = new QWidget;
        aba->setObjectName(u"tabRegimeNormal"_s);
        auto *l = Grade(aba);
        doCampo(l, 0, 0, u"Origem"_s,
            lista(u"ORIGEM_RN"_s, u"ORIGEM"_s, dmDados->cdsOrigem, u"ID_ORIGEM"_s, u"ROTULO"_s), 2);
        doCampo(l, 0, 2, u"CST"_s, lista(u"CST"_s, u"CST"_s, dmDados->cdsCstCsosn, u"ID_CST"_s, u"ROTULO"_s), 2);
        // Leaving the base, the rate, the reduction or the deferral rate runs the ICMS step; both
        // computed values are read-only.
        auto *gp = grupo(u"grpIcmsProprio"_s, u"ICMS Próprio"_s);
        {
            auto *g = Grade(gp);
            auto *bc = numero(u"BC_ICMS"_s, u"ICMS_VBASE"_s);
            auto *aliq = numero(u"ALIQUOTA_ICMS"_s, u"ICMS_ALIQUOTA"_s);
            auto *red = numero(u"REDUCAO_BC_RN"_s, u"REDUCAO_BC_ICMS"_s);
            auto *dif = numero(u"ALIQUOTA_ICMS_DIFERIMENTO"_s, u"ALIQUOTA_ICMS_DIFERIMENTO"_s);
            doCampo(g, 0, 0, u"B.C. ICMS"_s, bc);
            doCampo(g, 0, 1, u"% ICMS"_s, aliq);
            doCampo(g, 0, 2, u"Vl. ICMS"_s, numero(u"VALOR_ICMS"_s, u"ICMS_VIMPOSTO"_s, true));
            doCampo(g, 0, 3, u"% Red. B.C."_s, red);
            doCampo(g, 0, 4, u"% ICMS Dif."_s, dif);
            doCampo(g, 0, 5, u"Vl. ICMS Dif."_s,
                numero(u"VIMPOSTO_ICMS_DIFERIMENTO"_s, u"VIMPOSTO_ICMS_DIFERIMENTO"_s, true));
            for (QWidget *w : { static_cast<QWidget *>(bc), static_cast<QWidget *>(aliq), static_cast<QWidget *>(red),
                     static_cast<QWidget *>(dif) })
                sair(w, icms);
        }
        l->addWidget(gp, 2, 0, 1, 4);
        l->addWidget(grupoST(u"grpSTNormal"_s,
                         { u"BC_ST_RN"_s, u"MVA_RN"_s, u"ALIQUOTA_ST_RN"_s, u"REDUCAO_BC_ST_RN"_s, u"VALOR_ST_RN"_s }),
            3, 0, 1, 4);
        l->addWidget(grupoFcp(u"_RN"_s), 4, 0, 1, 2);
        l->addWidget(grupoRetido(u"_RN"_s), 4, 2, 1, 2);
        l->setRowStretch(5, 1);
        m_pgc->addTab(aba, u"Regime Normal"_s);
    }
    // IPI.
    {
        auto *aba = new QWidget;
        aba->setObjectName(u"tabIpi"_s);
        auto *l = Grade(aba);
        doCampo(l, 0, 0, u"IPI"_s, lista(u"IPI"_s, u"IPI_CST"_s, dmDados->cdsIpi, u"ID_CSTIPI"_s, u"ROTULO"_s), 4);
        auto *bc = numero(u"BC_IPI"_s, u"IPI_VBASE"_s);
        auto *aliq = numero(u"ALIQUOTA_IPI"_s, u"IPI_ALIQUOTA"_s);
        doCampo(l, 1, 0, u"B.C. IPI"_s, bc);
        doCampo(l, 1, 1, u"% IPI"_s, aliq);
        doCampo(l, 1, 2, u"Vl. IPI"_s, numero(u"VALOR_IPI"_s, u"IPI_VIMPOSTO"_s, true));
        sair(bc, ipi);
        sair(aliq, ipi);
        doCampo(l, 2, 0, u"Enq."_s, texto(u"IPI_ENQUADRAMENTO"_s, u"IPI_ENQUADRAMENTO"_s, 3));
        doCampo(l, 2, 1, u"Classe"_s, texto(u"IPI_CLASSE"_s, u"IPI_CLASSE"_s, 5));
        doCampo(l, 2, 2, u"Selo"_s, texto(u"IPI_SELO"_s, u"IPI_SELO"_s, 60));
        doCampo(l, 2, 3, u"Qtde Selos"_s, texto(u"IPI_SELOQT"_s, u"IPI_SELOQT"_s, 9));
        doCampo(l, 3, 0, u"CNPJ Produto"_s, texto(u"IPI_CNPJPRODUTO"_s, u"IPI_CNPJPRODUTO"_s, 14), 2);
        auto *gd = grupo(u"grpIpiDevolucao"_s, u"Destaque de IPI na Devolução"_s);
        {
            auto *g = Grade(gd);
            doCampo(g, 0, 0, u"% Devolução"_s, numero(u"DEVOLUCAO_PORCENTAGEM"_s, u"DEVOLUCAO_PORCENTAGEM"_s));
            doCampo(g, 0, 1, u"Vl. IPI Devolução"_s, numero(u"IPI_VDEVOLUCAO"_s, u"IPI_VDEVOLUCAO"_s));
        }
        // doCampo row 3 ends at grid row 7, so the devolution group and the check box take row 8,
        // the help row 9 and the stretch row 10.
        l->addWidget(gd, 8, 0, 1, 2);
        auto *incide = new TDBCheckBox(u"IPI integra B.C. do ICMS"_s);
        incide->setObjectName(u"INCIDENCIA_IPI_ICMS"_s);
        incide->setValueChecked(u"1"_s);
        incide->setValueUnchecked(u"0"_s);
        incide->setDataSet(d);
        incide->setDataField(u"INCIDE_IPI_NO_ICMS"_s);
        // The check box is not in m_aoSair. A click runs the ICMS step at once, since its value
        // decides whether IPI enters the ICMS base.
        connect(incide, &QCheckBox::clicked, this, [this, icms] { doExecuta(icms); });
        l->addWidget(incide, 8, 2, 1, 2);
        l->addWidget(Ajuda(u"* % da B.C. = 0 o sistema considera 100% sobre o Valor Total"_s), 9, 0, 1, 4);
        l->setRowStretch(10, 1);
        m_pgc->addTab(aba, u"IPI"_s);
    }
    // PIS and COFINS.
    auto abaContribuicao = [&](const QString &aNome, TClientDataSet *aLista, const QString &aChave,
                               std::function<void(TCalculoItemNfe &)> aPasso) {
        auto *aba = new QWidget;
        aba->setObjectName(u"tab"_s + aNome);
        auto *l = Grade(aba);
        doCampo(l, 0, 0, aNome, lista(aNome, aNome + u"_CST"_s, aLista, aChave, u"ROTULO"_s), 3);
        auto *bc = numero(u"BC_"_s + aNome, aNome + u"_VBASE"_s);
        auto *aliq = numero(u"ALIQUOTA_"_s + aNome, aNome + u"_ALIQUOTA"_s);
        doCampo(l, 1, 0, u"B.C. "_s + aNome, bc);
        doCampo(l, 1, 1, u"% "_s + aNome, aliq);
        doCampo(l, 1, 2, u"Vl. "_s + aNome, numero(u"VALOR_"_s + aNome, aNome + u"_VIMPOSTO"_s, true));
        sair(bc, aPasso);
        sair(aliq, aPasso);
        // Row 1 of doCampo ends at grid row 3, so the help texts go to rows 4 and 5.
        l->addWidget(Ajuda(u"* % da B.C. = 0 o sistema considera 100% sobre o Valor Total"_s), 4, 0, 1, 4);
        l->addWidget(Ajuda(u"** Quando FRETE for por conta do Destinatário, o valor não compõe a Base de Cálculo"_s), 5,
            0, 1, 4);
        l->setRowStretch(6, 1);
        m_pgc->addTab(aba, aNome);
    };
    abaContribuicao(u"PIS"_s, dmDados->cdsPis, u"ID_CSTPIS"_s, pis);
    abaContribuicao(u"COFINS"_s, dmDados->cdsCofins, u"ID_CSTCOFINS"_s, cofins);
    // Additional information.
    {
        auto *aba = new QWidget;
        aba->setObjectName(u"tabInfAdicionais"_s);
        auto *l = new QVBoxLayout(aba);
        auto *memo = new TDBMemo;
        memo->setObjectName(u"INF_ADICIONAL"_s);
        memo->setDataSet(d);
        memo->setDataField(u"INF_ADICIONAL"_s);
        l->addWidget(memo);
        m_pgc->addTab(aba, u"Inf. Adicionais"_s);
    }
    // Fuel.
    {
        auto *aba = new QWidget;
        aba->setObjectName(u"tabCombustivel"_s);
        auto *l = Grade(aba);
        doCampo(l, 0, 0, u"Qtde Tributável"_s,
            numero(u"QUANTIDADE_TRIBUTAVEL"_s, u"QUANTIDADE_TRIBUTAVEL"_s, false, u"##,##0.0000"_s));
        auto *undTributavel = lista(u"UND_TRIBUTAVEL"_s, u"UND_TRIBUTAVEL"_s, dmDados->cdsUnidadeTributavel,
            u"ID_UNIDADE"_s, u"ID_UNIDADE;UNIDADE"_s);
        undTributavel->setMinimumWidth(180);
        doCampo(l, 0, 1, u"UND Tributável"_s, undTributavel);
        doCampo(l, 0, 2, u"Cód. ANP"_s, texto(u"ANP"_s, u"ANP"_s, 9));
        l->setRowStretch(2, 1);
        l->setColumnStretch(3, 1);
        m_pgc->addTab(aba, u"Combustível"_s);
    }
    // Interstate ICMS share.
    {
        auto *aba = new QWidget;
        aba->setObjectName(u"tabPartilha"_s);
        auto *l = Grade(aba);
        // Each entry is object name, field, caption and help text; leaving any of these values
        // recalculates the share.
        const QList<std::tuple<QString, QString, QString, QString>> entradas = {
            { u"bc_destino"_s, u"V_BC_UF_DEST"_s, u"B.C. UF Destino"_s, u"Base de Cálculo de ICMS na UF de Destino"_s },
            { u"P_ICMS_UF_DEST"_s, u"P_ICMS_UF_DEST"_s, u"% ICMS Destino"_s,
                u"Alíquota de ICMS nas operações internas da UF de Destino"_s },
            { u"P_ICMS_INTER_PART"_s, u"P_ICMS_INTER_PART"_s, u"% ICMS Partilha"_s,
                u"Percentual de ICMS interestadual para UF de Destino (100% desde 2019)"_s },
            { u"P_ICMS_INTER"_s, u"P_ICMS_INTER"_s, u"% ICMS Inter."_s,
                u"Alíquota de ICMS interestadual das UFs envolvidas (4%, 7% ou 12%)"_s },
        };
        int linha = 0;
        for (const auto &[nome, campo, rotulo, ajuda] : entradas) {
            auto *e = numero(nome, campo);
            doCampo(l, linha, 0, rotulo, e);
            // The help sits beside its control on grid row 2×linha+1, spanning three columns.
            l->addWidget(Ajuda(ajuda), linha * 2 + 1, 1, 1, 3);
            sair(e, partilha);
            ++linha;
        }
        // After the loop linha is 4, so the two computed values use grid rows 8 and 9, and the
        // button shares row 9.
        doCampo(l, linha, 0, u"Vl. ICMS UF Dest."_s, numero(u"V_ICMS_UF_DEST"_s, u"V_ICMS_UF_DEST"_s, true));
        doCampo(l, linha, 1, u"Vl. ICMS UF Remet."_s, numero(u"V_ICMS_UF_REMET"_s, u"V_ICMS_UF_REMET"_s, true));
        auto *dupla = new QPushButton(u"Calcular Difal \"Base dupla\""_s);
        dupla->setObjectName(u"btnDifalBaseDupla"_s);
        connect(dupla, &QPushButton::clicked, this,
            [this] { doExecuta([](TCalculoItemNfe &c) { c.doCalculaDilfalBaseDupla(); }); });
        l->addWidget(dupla, linha * 2 + 1, 2);
        l->setRowStretch(linha * 2 + 2, 1);
        l->setColumnStretch(3, 1);
        m_pgc->addTab(aba, u"Partilha de ICMS"_s);
    }

    // Choosing a code or origin changes which groups apply.
    for (const QString &nome : { u"CSOSN"_s, u"ORIGEM_SIMPLES"_s, u"ORIGEM_RN"_s, u"CST"_s })
        connect(findChild<TDBLookupComboBox *>(nome), &TDBLookupComboBox::keyValueChanged, this, [this] {
            doLeLinha();
            doAjustaCampos();
        });

    // The drop-down result grid of the product search floats over the screen under DESCRICAO.
    m_grdProduto = new TDBGrid(this);
    m_grdProduto->setObjectName(u"grdProduto"_s);
    m_grdProduto->setDataSet(cdsProdutosPesquisa);
    m_grdProduto->setVisible(false);
    connect(m_grdProduto, &QAbstractItemView::doubleClicked, this, [this] { doCarregaProduto(); });
    // The edit has already applied its letter case when this runs: search what it shows.
    connect(m_edtDescricao, &QLineEdit::textEdited, this, [this] {
        const QString texto = m_edtDescricao->text();
        if (!m_edtDescricao->hasFocus() || texto.trimmed().isEmpty()) {
            doMostraGrade(false);
            return;
        }
        doPesquisaProduto(texto);
    });

    // Only the widgets that exist now are filtered, including the result grid and its viewport. A
    // control created later would get no focus-out step and no Enter handling.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    resize(1100, 660);
}

void TfrmNfeCadastroProduto::showEvent(QShowEvent *aEvento)
{
    TfrmPadraoCadastro::showEvent(aEvento);
    // doFormShow runs once, on the first show, and its errors are shown without closing the
    // screen.
    if (m_mostrada)
        return;
    m_mostrada = true;
    try {
        doFormShow();
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

void TfrmNfeCadastroProduto::doFormShow()
{
    const TCabecalhoCalculo &cab = m_calculo.Cabecalho();
    m_pgc->setCurrentIndex(0);
    // The discount control is found by its object name and follows the permission the caller
    // passed.
    findChild<QWidget *>(u"VALOR_DESCONTO"_s)->setEnabled(m_permiteDesconto);
    // The codes load before doAjustaCFOP copies dmDados->cdsCfop. doLeLinha then runs before
    // doAjustaCampos, which reads the item it fills.
    dmDados->doCarregaCodigosFiscais();
    doAjustaCFOP();
    doLeLinha();
    if (cab.IsDevolucao())
        doExecuta([](TCalculoItemNfe &c) { c.doAjustaCampoDevolucao(); });
    doAjustaCampos();
    // A new item takes the header's order number. An existing item with a product reloads that
    // product into the item.
    if (dts()->State() == dsInsert) {
        doExecuta([](TCalculoItemNfe &c) { c.Item().PEDIDO = c.Cabecalho().fPedido; });
    } else if (m_calculo.Item().ID_PRODUTO > 0) {
        TServiceProduto::doConsultarPorId(m_calculo.Item().ID_PRODUTO, *cdsProduto);
        if (!cdsProduto->IsEmpty())
            doExecuta([p = TProdutoCalculo::doDeMapa(Linha(*cdsProduto))](
                          TCalculoItemNfe &c) { c.doCarregaProdutoDoItem(p); });
    }
    m_edtDescricao->setFocus();
}

void TfrmNfeCadastroProduto::doAjustaCFOP()
{
    const TCabecalhoCalculo &cab = m_calculo.Cabecalho();
    // Example: fTipoNotaFiscal 1 with fDestinoOperacao 1 keeps the CFOP rows with TIPO "S" and
    // OPERACAO "F". Any fDestinoOperacao other than 0 or 1 gives "E".
    const QString tipo = cab.fTipoNotaFiscal == 0 ? u"E"_s : u"S"_s;
    const QString operacao = cab.fDestinoOperacao == 0 ? u"D"_s : cab.fDestinoOperacao == 1 ? u"F"_s : u"E"_s;
    // Filtering is switched off during the copy and switched back on once the new predicate is
    // set, so that predicate alone decides which rows show.
    cdsCfop->setFiltered(false);
    cdsCfop->CopyFrom(*dmDados->cdsCfop);
    cdsCfop->OnFilterRecord = [tipo, operacao](TClientDataSet &aCds) {
        return aCds.FieldByName(u"TIPO"_s).AsString() == tipo && aCds.FieldByName(u"OPERACAO"_s).AsString() == operacao;
    };
    cdsCfop->setFiltered(true);
}

void TfrmNfeCadastroProduto::doAjustaCampos()
{
    const TEstadoCamposItem e = m_calculo.doEstadoCampos();
    // The Simples tab and the normal-regime tab exclude each other, and the ICMS share tab shows
    // only with the normal regime.
    m_pgc->setTabVisible(m_pgc->indexOf(findChild<QWidget *>(u"tabSimplesNacional"_s)), e.abaSimplesNacional);
    m_pgc->setTabVisible(m_pgc->indexOf(findChild<QWidget *>(u"tabRegimeNormal"_s)), !e.abaSimplesNacional);
    m_pgc->setTabVisible(m_pgc->indexOf(findChild<QWidget *>(u"tabPartilha"_s)), !e.abaSimplesNacional);
    // With no code chosen the groups keep the state they had.
    if (m_calculo.Item().CST.trimmed().isEmpty())
        return;
    m_grupos[u"grpIcmsProprio"_s]->setVisible(e.grupoIcmsProprio);
    // A single ST flag drives two groups, one per tab, chosen by the regime.
    m_grupos[u"grpSTNormal"_s]->setVisible(e.grupoST && !e.abaSimplesNacional);
    m_grupos[u"grpSTSimples"_s]->setVisible(e.grupoST && e.abaSimplesNacional);
    m_grupos[u"grpCreditoSimples"_s]->setVisible(e.grupoCreditoSimples);
    m_grupos[u"grpDestaqueCsosn900"_s]->setVisible(e.grupoDestaqueCsosn900);
    m_grupos[u"grpIpiDevolucao"_s]->setVisible(e.grupoIpiDevolucao);
    // The computed ICMS and ST values on both tabs become editable only when the field state
    // allows it.
    for (const QString &nome : { u"VALOR_ICMS"_s, u"VALOR_ICMS_SIMPLES"_s, u"VALOR_ST"_s, u"VALOR_ST_RN"_s })
        findChild<TDBEdit *>(nome)->setReadOnlyControl(!e.valoresIcmsEditaveis);
}

void TfrmNfeCadastroProduto::doPesquisaProduto(const QString &aTermo)
{
    try {
        TServiceProduto::doPesquisaAutoComplete(aTermo, *cdsProdutosPesquisa);
        // Columns are added once, on the first search that opens the dataset. Optional fields get
        // a column only if the result contains them.
        if (m_grdProduto->ColumnCount() == 0 && cdsProdutosPesquisa->Active()) {
            m_grdProduto->AddColumn(u"DESCRICAO"_s, u"Descrição"_s, QString(), 420);
            if (cdsProdutosPesquisa->FindField(u"CODIGO"_s))
                m_grdProduto->AddColumn(u"CODIGO"_s, u"Código"_s, QString(), 120);
            if (cdsProdutosPesquisa->FindField(u"GTIN"_s))
                m_grdProduto->AddColumn(u"GTIN"_s, u"GTIN"_s, QString(), 130);
            if (cdsProdutosPesquisa->FindField(u"VL_UNITARIO"_s))
                m_grdProduto->AddColumn(u"VL_UNITARIO"_s, u"Valor Unitário"_s, u"##,##0.00"_s, 110);
        }
        // An empty result hides the grid.
        doMostraGrade(!cdsProdutosPesquisa->IsEmpty());
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

void TfrmNfeCadastroProduto::doMostraGrade(bool aVisivel)
{
    if (aVisivel) {
        // Placed at DESCRICAO's lower left corner in dialog coordinates, at least 800 wide and 220
        // high; raise keeps it above the controls it covers.
        const QPoint canto = m_edtDescricao->mapTo(this, QPoint(0, m_edtDescricao->height()));
        m_grdProduto->setGeometry(canto.x(), canto.y(), qMax(m_edtDescricao->width(), 800), 220);
        m_grdProduto->raise();
    }
    m_grdProduto->setVisible(aVisivel);
}

void TfrmNfeCadastroProduto::doCarregaProduto()
{
    try {
        // A RecNo below 1 means no record is selected. The thrown error goes to the dialog in the
        // catch.
        if (!cdsProdutosPesquisa->Active() || cdsProdutosPesquisa->IsEmpty() || cdsProdutosPesquisa->RecNo() < 1)
            throw EQuillon(u"Seleciona um PRODUTO na grade !"_s);
        // The search row provides only the id, so the full product is read again by id before it
        // is loaded.
        TServiceProduto::doConsultarPorId(cdsProdutosPesquisa->FieldByName(u"ID_PRODUTO"_s).AsLargeInt(), *cdsProduto);
        if (cdsProduto->IsEmpty())
            throw EQuillon(u"PRODUTO não encontrado !"_s);
        const TProdutoCalculo produto = TProdutoCalculo::doDeMapa(Linha(*cdsProduto));
        doMostraGrade(false);
        // produto is captured by reference, and doExecuta runs the step before returning, while
        // produto is still in scope.
        doExecuta([&produto](TCalculoItemNfe &c) { c.doCarregaProduto(produto); });
        doAjustaCampos();
        findChild<QWidget *>(u"UND"_s)->setFocus();
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

void TfrmNfeCadastroProduto::doLeLinha()
{
    // The row is refreshed, then its upper-cased map is applied to the item, so edits made through
    // bound controls reach the calculation before any step runs.
    dts()->doAtualizaRegistro();
    m_calculo.Item().doAplicaMapa(Linha(*dts()));
}

void TfrmNfeCadastroProduto::doGravaLinha()
{
    TClientDataSet *d = dts();
    // Writing needs an edit state; an insert or edit that is already open is kept as it is.
    if (d->State() == dsBrowse)
        d->Edit();
    const QVariantMap valores = m_calculo.Item().ToMapa();
    for (auto it = valores.cbegin(); it != valores.cend(); ++it) {
        TField *campo = d->FindField(it.key());
        if (!campo || campo->ReadOnly())
            continue;
        const QVariant atual = campo->Value();
        // A null field and a non-null value always count as different, whatever QVariant equality
        // says. Apart from that, only changed values are written, so unchanged fields are left
        // alone.
        if (atual.isNull() != it.value().isNull() || atual != it.value())
            campo->setValue(it.value());
    }
}

// Every calculation runs read, step, write. If the step throws, the error is shown and the write
// is skipped.
void TfrmNfeCadastroProduto::doExecuta(const std::function<void(TCalculoItemNfe &)> &aPasso)
{
    try {
        doLeLinha();
        aPasso(m_calculo);
        doGravaLinha();
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

void TfrmNfeCadastroProduto::doGravar()
{
    // The row is read first, so validation sees what the controls hold; Post comes only after
    // doValidarPreenchimento returns.
    doLeLinha();
    m_calculo.doValidarPreenchimento();
    dts()->Post();
}

bool TfrmNfeCadastroProduto::eventFilter(QObject *aObjeto, QEvent *aEvento)
{
    // Every control is watched here, but only the top bar drags the frameless window: a press anywhere
    // else must stay the operator's click on the control.
    if (aEvento->type() == QEvent::MouseButtonPress) {
        const QString nome = aObjeto->objectName();
        if (nome == u"pnlTopo"_s || nome == u"lblTitulo"_s)
            return TfrmPadraoCadastro::eventFilter(aObjeto, aEvento);
        return QDialog::eventFilter(aObjeto, aEvento);
    }
    if (aEvento->type() == QEvent::FocusOut) {
        // Only controls registered through sair run a step, and the focus-out still goes on to the
        // base filter.
        if (const auto passo = m_aoSair.constFind(aObjeto); passo != m_aoSair.cend()) {
            // The typed value reaches the row first, then the kernel works on it.
            if (auto *edit = qobject_cast<TDBEdit *>(aObjeto))
                edit->DataLink().UpdateRecord();
            doExecuta(*passo);
        }
        return TfrmPadraoCadastro::eventFilter(aObjeto, aEvento);
    }
    // Events for the grid may arrive at the grid itself or at its viewport; both count as the
    // grid.
    const bool naGrade = aObjeto == m_grdProduto || aObjeto == m_grdProduto->viewport();
    if (aEvento->type() == QEvent::MouseButtonDblClick && aObjeto == m_edtDescricao) {
        if (m_grdProduto->isVisible())
            doMostraGrade(false);
        else
            doPesquisaProduto(QString());
        return true;
    }
    if (aEvento->type() != QEvent::KeyPress)
        return TfrmPadraoCadastro::eventFilter(aObjeto, aEvento);
    const int tecla = static_cast<QKeyEvent *>(aEvento)->key();
    const bool enter = tecla == Qt::Key_Return || tecla == Qt::Key_Enter;
    if (naGrade) {
        if (enter) {
            doCarregaProduto();
            return true;
        }
        // Escape, or Up on the first record, goes back to DESCRICAO; any other key keeps the
        // grid's own navigation.
        if (tecla == Qt::Key_Escape || (tecla == Qt::Key_Up && cdsProdutosPesquisa->RecNo() <= 1)) {
            doMostraGrade(false);
            m_edtDescricao->setFocus();
            return true;
        }
        return false;
    }
    if (aObjeto == m_edtDescricao && (enter || tecla == Qt::Key_Down)) {
        if (m_grdProduto->isVisible()) {
            m_grdProduto->setFocus();
            // Entering the grid with no current record selects the first one, so that Enter can
            // load it.
            if (cdsProdutosPesquisa->RecNo() < 1)
                cdsProdutosPesquisa->First();
            return true;
        }
        // Enter in DESCRICAO with no grid open is swallowed, so it does not move on to the next
        // field.
        if (enter)
            return true;
    }
    // Enter moves on like Tab everywhere else.
    if (enter && aObjeto->isWidgetType() && static_cast<QWidget *>(aObjeto)->hasFocus()) {
        // A key that a child ignores goes on to its parent, which is filtered too; the hasFocus
        // test keeps focus from moving once per ancestor.
        focusNextChild();
        return true;
    }
    return TfrmPadraoCadastro::eventFilter(aObjeto, aEvento);
}
