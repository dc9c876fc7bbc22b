/*
 * Builds and runs the invoice screen: its header controls are bound to the dataset handed in, and
 * its items live in cdsItem, loaded once at construction. Five lookup datasets are filled before
 * the controls are built, and the widgets are created after them. The item buttons open the item
 * dialog on the current cdsItem row, and each accepted change recomputes the header totals from
 * all item rows through Itens and doCalculaTotalItens. A floating customer grid, driven by the
 * customer edit's typing and by eventFilter, fills the header's customer fields. doGravar hands
 * the header, the items and the list of deleted stored items to the saving service together.
 */
#include "Formulario.NfeCadastro.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.NfeItem.h"
#include "Quillon.Erro.h"
#include "Service.Cliente.h"
#include "Service.Geral.h"
#include "Service.Nfe.h"
#include "Service.NfeComposicao.h"
#include "Service.NfeItem.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Shared styles for the labels, the large total label and the action buttons of every tab.
const QString ESTILO_ROTULO = u"color: #143A74; font-weight: bold;"_s;
const QString ESTILO_TOTAL = u"color: #143A74; font-weight: bold; font-size: 20px;"_s;
const QString ESTILO_BOTAO
    = u"QPushButton { background: #143A74; color: white; font-weight: bold; padding: 6px 12px; }"_s;

// Copies the current row of aCds into a map keyed by upper-cased field names. If two names differ
// only in case, the later one replaces the earlier, because QVariantMap::insert overwrites an
// existing key.
QVariantMap Linha(const TClientDataSet &aCds)
{
    QVariantMap linha;
    // The kernel reads columns by their upper-case names; PostgreSQL gives them in lower case.
    for (const QString &nome : aCds.FieldNames())
        linha.insert(nome.toUpper(), aCds.FieldByName(nome).Value());
    return linha;
}

// Each logical row takes two grid rows, the label above the control: aLinha 3 puts the label in
// grid row 6 and the control in row 7. aLargura spans columns, so calls that use addWidget
// directly must use doubled row numbers to line up.
void doCampo(QGridLayout *aGrade, int aLinha, int aColuna, const QString &aRotulo, QWidget *aControle, int aLargura = 1)
{
    auto *rotulo = new QLabel(aRotulo);
    rotulo->setStyleSheet(ESTILO_ROTULO);
    aGrade->addWidget(rotulo, aLinha * 2, aColuna, 1, aLargura);
    aGrade->addWidget(aControle, aLinha * 2 + 1, aColuna, 1, aLargura);
}

// Uses the Brazilian locale with two decimals and group separators, so 1234.5 shows as "R$
// 1.234,50". The value goes through double, so exactness ends here.
QString Moeda(const TDecimal &aValor)
{
    return u"R$ "_s + QLocale(QLocale::Portuguese, QLocale::Brazil).toString(aValor.ToDouble(), 'f', 2);
}

// A fresh query builder on the shared connection, used for one-off lookups such as the issuing
// company's UF.
iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

// Gives 0 when the data module does not exist, so the queries and the ID_EMPRESA of new items then
// use company 0.
qint64 doEmpresa()
{
    return dmDados ? dmDados->fIdEmpresaEmissora : 0;
}
} // namespace

// m_nova is fixed at construction from the header's state; doFormShow later uses it to decide
// whether to propose the default message.
TfrmNfeCadastro::TfrmNfeCadastro(TClientDataSet *aDts, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
    , cdsItem(new TClientDataSet(this))
    , cdsNatOperacao(new TClientDataSet(this))
    , cdsMeioPagamento(new TClientDataSet(this))
    , cdsMensagem(new TClientDataSet(this))
    , cdsTransportadora(new TClientDataSet(this))
    , cdsCliente(new TClientDataSet(this))
    , m_nova(aDts->State() == dsInsert)
{
    setObjectName(u"frmNfeCadastro"_s);
    setTitulo(u"NOTA FISCAL ELETRÔNICA"_s);
    cdsItem->setObjectName(u"cdsItem"_s);
    // The lists must be open before the controls bound to them are built.
    try {
        // If the lookups fail, the exception skips the item load too. The screen is still built,
        // with whatever the datasets hold.
        doCarregaLookups();
        doCarregaItensNfe();
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
    // Runs after the loads so that the combo boxes and the item grid see open datasets.
    doMontaTela();
}

TfrmNfeCadastro::~TfrmNfeCadastro() = default;

void TfrmNfeCadastro::doMontaTela()
{
    // The lambdas below bind every control they create to this header dataset, except a lookup
    // given an empty field name.
    TClientDataSet *d = dts();
    // Text edits force upper case; a positive aTamanho caps the length, and 0 leaves it uncapped.
    auto texto = [&](const QString &aNome, const QString &aCampo, int aTamanho = 0) {
        auto *e = new TDBEdit;
        e->setObjectName(aNome);
        e->setDataSet(d);
        e->setDataField(aCampo);
        e->setCharCase(ecUpperCase);
        if (aTamanho > 0)
            e->setMaxLength(aTamanho);
        return e;
    };
    // The default pattern groups thousands with two decimals: read as in FormatFloat, 1234.5 shows
    // as "1.234,50".
    auto numero = [&](const QString &aNome, const QString &aCampo, bool aSomenteLeitura,
                      const QString &aFormato = u"##,##0.00"_s) {
        auto *e = new TDBNumericEdit;
        e->setObjectName(aNome);
        e->setDataSet(d);
        e->setDataField(aCampo);
        e->setDisplayFormat(aFormato);
        e->setReadOnlyControl(aSomenteLeitura);
        return e;
    };
    // An empty aCampo gives a combo that only lists aLista and writes no header field; the message
    // combo relies on this.
    auto lista = [&](const QString &aNome, const QString &aCampo, TClientDataSet *aLista, const QString &aChave,
                     const QString &aTexto) {
        auto *c = new TDBLookupComboBox;
        c->setObjectName(aNome);
        c->setKeyField(aChave);
        c->setListField(aTexto);
        c->setListSource(aLista);
        if (!aCampo.isEmpty()) {
            c->setDataSet(d);
            c->setDataField(aCampo);
        }
        return c;
    };
    // One column per item keeps each group on a single line. aValores are the strings stored in
    // the field, in step with aItens.
    auto radio = [&](const QString &aNome, const QString &aTitulo, const QString &aCampo, const QStringList &aItens,
                     const QStringList &aValores) {
        auto *r = new TDBRadioGroup(aTitulo);
        r->setObjectName(aNome);
        r->setItems(aItens);
        r->setValues(aValores);
        r->setColumns(int(aItens.size()));
        r->setDataSet(d);
        r->setDataField(aCampo);
        return r;
    };
    // The field stores "1" when checked and "0" when unchecked.
    auto marca = [&](const QString &aNome, const QString &aTexto, const QString &aCampo) {
        auto *c = new TDBCheckBox(aTexto);
        c->setObjectName(aNome);
        c->setValueChecked(u"1"_s);
        c->setValueUnchecked(u"0"_s);
        c->setDataSet(d);
        c->setDataField(aCampo);
        return c;
    };
    auto data = [&](const QString &aNome, const QString &aCampo) {
        auto *e = new TDBDateEdit;
        e->setObjectName(aNome);
        e->setDataSet(d);
        e->setDataField(aCampo);
        return e;
    };

    auto *raiz = new QVBoxLayout(pnlCampos());
    auto *topo = new QWidget;
    auto *g = new QGridLayout(topo);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(2);
    doCampo(g, 0, 0, u"Natureza da Operação"_s,
        lista(u"NATUREZA_OPERACAO"_s, u"ID_NATOPERACAO"_s, cdsNatOperacao, u"ID_NATOPERACAO"_s, u"DESCRICAO"_s), 3);
    // Number and series are the key the items are stored under: they are the list's, not typed here.
    auto *edtNumero = texto(u"NUMERO"_s, u"NUMERO"_s);
    edtNumero->setReadOnlyControl(true);
    auto *edtSerie = texto(u"SERIE"_s, u"SERIE"_s);
    edtSerie->setReadOnlyControl(true);
    doCampo(g, 0, 3, u"Número"_s, edtNumero);
    doCampo(g, 0, 4, u"Série"_s, edtSerie);
    doCampo(g, 0, 5, u"Emissão"_s, data(u"DT_EMISSAO"_s, u"DT_EMISSAO"_s));
    doCampo(g, 0, 6, u"Saída"_s, data(u"DTHR_SAIDA"_s, u"DTHR_SAIDA"_s));
    // Grid row 2 is logical row 1 under doCampo's doubling. Spanning two rows puts the group level
    // with the label-and-control pairs.
    g->addWidget(radio(u"TIPO_OPERACAO"_s, u"Tipo"_s, u"TIPO_NFE"_s, { u"Entrada"_s, u"Saída"_s }, { u"0"_s, u"1"_s }),
        2, 0, 2, 1);
    g->addWidget(radio(u"DESTINO_OPERACAO"_s, u"Destino da Operação"_s, u"DESTINO_OPERACAO"_s,
                     { u"Dentro do Estado"_s, u"Fora do Estado"_s }, { u"0"_s, u"1"_s }),
        2, 1, 2, 2);
    // FINALIDADE stores 1 to 4, not a zero-based index.
    g->addWidget(
        radio(u"FINALIDADE"_s, u"Finalidade"_s, u"FINALIDADE"_s,
            { u"Normal"_s, u"Complementar"_s, u"Ajuste"_s, u"Devolução"_s }, { u"1"_s, u"2"_s, u"3"_s, u"4"_s }),
        2, 3, 2, 4);
    g->addWidget(radio(u"FORMA_PAGAMENTO"_s, u"Forma de Pagamento"_s, u"FORMA_PAGAMENTO"_s,
                     { u"À Vista"_s, u"À Prazo"_s }, { u"0"_s, u"1"_s }),
        4, 0, 2, 2);
    // Logical row 2 becomes grid rows 4 and 5, beside the payment form group and above the
    // consumer checkbox in row 5.
    doCampo(g, 2, 2, u"Meio de Pagamento"_s,
        lista(u"MEIO_PAGAMENTO"_s, u"MEIO_PAGAMENTO"_s, cdsMeioPagamento, u"CODIGO"_s, u"DESCRICAO"_s), 3);
    g->addWidget(marca(u"CONSUMIDOR_FINAL"_s, u"Consumidor Final"_s, u"CLIENTE_CONSUMIDOR_FINAL"_s), 5, 5, 1, 2);
    // A plain edit, not bound to the dataset. Its text reaches the header only through
    // doCarregaCliente, which also fills NOME and ID_PESSOA.
    m_edtCliente = new QLineEdit;
    m_edtCliente->setObjectName(u"CLIENTE"_s);
    m_edtCliente->setPlaceholderText(u"Digite a Razão Social do Cliente"_s);
    doCampo(g, 3, 0, u"Digite a Razão Social do Cliente"_s, m_edtCliente, 4);
    g->addWidget(
        marca(u"USAR_ENDERECO_ENTREGA"_s, u"Usar Endereço de Entrega"_s, u"USAR_ENDERECO_ENTREGA"_s), 7, 4, 1, 2);
    doCampo(g, 3, 6, u"Nº Pedido (opcional)"_s, texto(u"PEDIDO"_s, u"PEDIDO"_s, 15));
    raiz->addWidget(topo);

    m_pgc = new QTabWidget;
    m_pgc->setObjectName(u"pgcDados"_s);
    raiz->addWidget(m_pgc, 1);

    // Items.
    {
        auto *aba = new QWidget;
        auto *l = new QVBoxLayout(aba);
        auto *incluir = new QPushButton(u"ADICIONAR PRODUTO"_s);
        incluir->setObjectName(u"btnIncluirItem"_s);
        incluir->setStyleSheet(ESTILO_BOTAO);
        connect(incluir, &QPushButton::clicked, this, [this] { doIncluirItem(); });
        auto *linha = new QHBoxLayout;
        linha->addStretch();
        linha->addWidget(incluir);
        l->addLayout(linha);
        m_grdItens = new TDBGrid;
        m_grdItens->setObjectName(u"grdItens"_s);
        // Button columns report their name through buttonColumnClicked; the lambda at the connect
        // below tells "Editar" from "Excluir" by it.
        m_grdItens->AddButtonColumn(u"Editar"_s, u"Editar"_s, QIcon(), 60).ButtonText = u"Editar"_s;
        m_grdItens->AddButtonColumn(u"Excluir"_s, u"Excluir"_s, QIcon(), 60).ButtonText = u"Excluir"_s;
        // "000" pads the code to three digits, so 7 shows as "007". "#0.0000" on the next columns
        // shows a quantity of 2.5 as "2,5000".
        m_grdItens->AddColumn(u"ID_PRODUTO"_s, u"Código"_s, u"000"_s, 70);
        m_grdItens->AddColumn(u"DESCRICAO"_s, u"Produto"_s, QString(), 380);
        m_grdItens->AddColumn(u"CFOP"_s, u"CFOP"_s, QString(), 60);
        m_grdItens->AddColumn(u"QUANTIDADE"_s, u"Qtde"_s, u"#0.0000"_s, 90);
        m_grdItens->AddColumn(u"VL_UNITARIO"_s, u"Vl. Unit."_s, u"R$ ##,##0.0000"_s, 120);
        m_grdItens->AddColumn(u"VL_DESCONTO"_s, u"Vl. Desc."_s, u"R$ ##,##0.00"_s, 110);
        m_grdItens->AddColumn(u"VL_TOTAL"_s, u"Vl. Total"_s, u"R$ ##,##0.00"_s, 120);
        m_grdItens->setEmptyText(u"Não existem produtos"_s);
        m_grdItens->setDataSet(cdsItem);
        // The grid's row is zero-based and RecNo is one-based, so row 0 selects record 1. The
        // cursor must move first, because editing and deleting act on the current record.
        connect(m_grdItens, &TDBGrid::buttonColumnClicked, this, [this](const QString &aNome, int aLinha) {
            cdsItem->setRecNo(aLinha + 1);
            if (aNome == u"Editar"_s)
                doEditarItem();
            else if (aNome == u"Excluir"_s)
                doExcluirItem();
        });
        l->addWidget(m_grdItens, 1);
        m_pgc->addTab(aba, u"Produtos"_s);
    }
    // Carrier and volumes.
    {
        auto *aba = new QWidget;
        auto *t = new QGridLayout(aba);
        // Stores 0, 1, 2 or 9, in step with the four captions.
        t->addWidget(radio(u"MODALIDADE_FRETE"_s, u"Frete por Conta"_s, u"TIPOFRETE"_s,
                         { u"Emitente"_s, u"Destinatário"_s, u"Terceiros"_s, u"Sem Frete"_s },
                         { u"0"_s, u"1"_s, u"2"_s, u"9"_s }),
            0, 0, 2, 6);
        doCampo(t, 1, 0, u"Transportadora"_s,
            lista(u"TRANSPORTADORA"_s, u"ID_TRANSPORTADORA"_s, cdsTransportadora, u"ID_TRANSPORTADORA"_s,
                u"RAZAO_SOCIAL"_s),
            6);
        doCampo(t, 2, 0, u"Espécie"_s, texto(u"VOL_ESPECIE"_s, u"VOL_ESPECIE"_s));
        doCampo(t, 2, 1, u"Marca"_s, texto(u"VOL_MARCA"_s, u"VOL_MARCA"_s));
        doCampo(t, 2, 2, u"Número"_s, texto(u"VOL_NUMERO"_s, u"VOL_NUMERO"_s));
        // "0" shows the volume count as a whole number; the weights keep three decimals.
        doCampo(t, 2, 3, u"Quantidade"_s, numero(u"VOL_QUANTIDADE"_s, u"VOL_QUANTIDADE"_s, false, u"0"_s));
        doCampo(t, 2, 4, u"Peso Bruto"_s, numero(u"VOL_PESOBRUTO"_s, u"VOL_PESOBRUTO"_s, false, u"##,##0.000"_s));
        doCampo(t, 2, 5, u"Peso Líquido"_s, numero(u"VOL_PESOLIQUIDO"_s, u"VOL_PESOLIQUIDO"_s, false, u"##,##0.000"_s));
        // Stretching the empty row below the fields keeps them at the top of the tab.
        t->setRowStretch(6, 1);
        m_pgc->addTab(aba, u"Transportadora"_s);
    }
    // Complementary information.
    {
        auto *aba = new QWidget;
        auto *l = new QVBoxLayout(aba);
        auto *rotulo = new QLabel(u"Selecione uma mensagem pré-cadastrada"_s);
        rotulo->setStyleSheet(ESTILO_ROTULO);
        l->addWidget(rotulo);
        // Keyed and listed on DESCRICAO and bound to no field, so choosing an entry only triggers
        // doEscolheMensagem, which appends the text to OBSERVACAO.
        m_cmbMensagem = lista(u"MENSAGEM"_s, QString(), cdsMensagem, u"DESCRICAO"_s, u"DESCRICAO"_s);
        // Starts with no entry selected, so nothing is appended until the user chooses one.
        m_cmbMensagem->setCurrentIndex(-1);
        connect(m_cmbMensagem, &TDBLookupComboBox::keyValueChanged, this, [this] { doEscolheMensagem(); });
        l->addWidget(m_cmbMensagem);
        auto *memo = new TDBMemo;
        memo->setObjectName(u"INFO_COMPLEMENTAR"_s);
        memo->setDataSet(d);
        memo->setDataField(u"OBSERVACAO"_s);
        l->addWidget(memo, 1);
        m_pgc->addTab(aba, u"Inf. Complementar"_s);
    }
    // Referenced invoices.
    {
        auto *aba = new QWidget;
        auto *l = new QVBoxLayout(aba);
        auto *dica = new QLabel(u"Chave de Acesso NF-e Referenciada separadas por \",\" vírgula. (Casos de NF-e "
                                "Complementar ou NF-e de Devolução ou SAT CF-e Referenciado)"_s);
        dica->setStyleSheet(ESTILO_ROTULO);
        dica->setWordWrap(true);
        l->addWidget(dica);
        auto *memo = new TDBMemo;
        memo->setObjectName(u"NOTAS_REFERENCIADAS"_s);
        memo->setDataSet(d);
        memo->setDataField(u"NFE_REFERENCIADA"_s);
        l->addWidget(memo, 1);
        m_pgc->addTab(aba, u"NF-e Referênciada"_s);
    }
    // Totals.
    {
        auto *aba = new QWidget;
        auto *t = new QGridLayout(aba);
        // Seventeen read-only totals, filled by doCalculaTotalItens and doCalculaTotalNFe rather
        // than typed.
        const QList<QPair<QString, QString>> totais { { u"VL_BASE_ICMS"_s, u"Base ICMS"_s },
            { u"VL_ICMS"_s, u"Valor ICMS"_s }, { u"VL_BASE_ICMS_ST"_s, u"Base ICMS ST"_s },
            { u"VL_ICMS_ST"_s, u"Valor ICMS ST"_s }, { u"V_ICMS_UF_REMET"_s, u"ICMS UF Remet."_s },
            { u"V_ICMS_UF_DEST"_s, u"ICMS UF Dest."_s }, { u"VL_PIS"_s, u"Valor PIS"_s },
            { u"VL_COFINS"_s, u"Valor COFINS"_s }, { u"VL_IPI"_s, u"Valor IPI"_s },
            { u"VL_IPI_DEVOLUCAO"_s, u"IPI Devolvido"_s }, { u"VL_PRODUTOS"_s, u"Total Produtos"_s },
            { u"VL_DESCONTO"_s, u"Desconto"_s }, { u"VL_SEGURO"_s, u"Seguro"_s }, { u"VL_FRETE"_s, u"Frete"_s },
            { u"VL_OUTRAS"_s, u"Outras Despesas"_s }, { u"VL_APROXI_IMPOSTO"_s, u"Total Lei 12741"_s },
            { u"VL_TOTAL_NF"_s, u"Total NF-e"_s } };
        // Six per logical row: i = 16 (VL_TOTAL_NF) goes to logical row 2, column 4, which is grid
        // rows 4 and 5, so the buttons fit in grid row 6.
        for (int i = 0; i < totais.size(); ++i)
            doCampo(t, i / 6, i % 6, totais[i].second, numero(totais[i].first, totais[i].first, true));
        auto *recalcular = new QPushButton(u"RECALCULAR TOTALIZADORES"_s);
        recalcular->setObjectName(u"btnRecalcular"_s);
        recalcular->setStyleSheet(ESTILO_BOTAO);
        // Recalculates with the discount total included, then shows any raised error.
        connect(recalcular, &QPushButton::clicked, this, [this] { doExecuta([this] { doCalculaTotalItens(true); }); });
        auto *zerar = new QPushButton(u"ZERAR DESCONTOS NOS ITENS"_s);
        zerar->setObjectName(u"btnZerarDescontos"_s);
        zerar->setStyleSheet(ESTILO_BOTAO);
        // Clears each item's discount first, then recomputes the header totals from the changed
        // items.
        connect(zerar, &QPushButton::clicked, this, [this] {
            doExecuta([this] {
                doZerarDescontoItens();
                doCalculaTotalItens(true);
            });
        });
        t->addWidget(recalcular, 6, 0, 1, 3);
        t->addWidget(zerar, 6, 3, 1, 3);
        t->setRowStretch(7, 1);
        m_pgc->addTab(aba, u"Totalizadores"_s);
    }
    // Other information.
    {
        auto *aba = new QWidget;
        auto *t = new QGridLayout(aba);
        // The item index is the stored code: index 2 is code 2. doFormShow sets the index from
        // TIPO_ATENDIMENTO, and doGravar writes it back.
        m_cmbTipoAtendimento = new QComboBox;
        m_cmbTipoAtendimento->setObjectName(u"cmbTipoAtendimento"_s);
        m_cmbTipoAtendimento->addItems(
            { u"0 - Não se aplica"_s, u"1 - Operação Presencial"_s, u"2 - Operação NÂO Presencial, pela INTERNET"_s,
                u"3 - Operação NÂO Presencial, pela TELEATENDIMENTO"_s, u"4 - Operação NÂO Presencial, OUTROS"_s });
        doCampo(t, 0, 0, u"Tipo de Atendimento"_s, m_cmbTipoAtendimento);
        t->setRowStretch(2, 1);
        t->setColumnStretch(1, 1);
        m_pgc->addTab(aba, u"Outras Informações"_s);
    }

    // A placeholder until doFormShow shows the stored total.
    m_lblTotalNfe = new QLabel(u"R$ 0,00"_s);
    m_lblTotalNfe->setObjectName(u"lblTotalNfe"_s);
    m_lblTotalNfe->setStyleSheet(ESTILO_TOTAL);
    m_lblTotalNfe->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    raiz->addWidget(m_lblTotalNfe);

    // The customer search's result grid floats over the screen under CLIENTE.
    m_grdCliente = new TDBGrid(this);
    m_grdCliente->setObjectName(u"grdCliente"_s);
    m_grdCliente->setDataSet(cdsCliente);
    // Named columns the clerk can read, the name widest.
    m_grdCliente->AddColumn(u"NOME"_s, u"Nome / Razão Social"_s, QString(), 300);
    m_grdCliente->AddColumn(u"CNPJ_CPF"_s, u"CNPJ / CPF"_s, QString(), 130);
    m_grdCliente->AddColumn(u"UF"_s, u"UF"_s, QString(), 40);
    m_grdCliente->AddColumn(u"CONTRIBUINTE"_s, u"Contribuinte"_s, QString(), 90);
    // "000000" pads the code to six digits, so 42 shows as "000042".
    m_grdCliente->AddColumn(u"ID_PESSOA"_s, u"Código"_s, u"000000"_s, 70);
    m_grdCliente->setVisible(false);
    connect(m_grdCliente, &QAbstractItemView::doubleClicked, this, [this] { doCarregaCliente(); });
    // textEdited fires only on the user's typing, not on setText, so the setText calls here and in
    // doCarregaCliente start no new search.
    connect(m_edtCliente, &QLineEdit::textEdited, this, [this](const QString &aTexto) {
        // Names are stored in upper case, so typing is too (as in the registers' search boxes): the
        // search then finds "carioca" typed in any case.
        const QString texto = aTexto.toUpper();
        if (texto != aTexto) {
            // setText moves the cursor to the end, so its position is saved and restored, letting
            // typing in the middle of the name continue in place.
            const int cursor = m_edtCliente->cursorPosition();
            m_edtCliente->setText(texto);
            m_edtCliente->setCursorPosition(cursor);
        }
        // A blank term or a lost focus hides the grid instead of searching.
        if (!m_edtCliente->hasFocus() || texto.trimmed().isEmpty()) {
            doMostraGradeCliente(false);
            return;
        }
        doPesquisaCliente(texto);
    });
    // eventFilter gives these two widgets the keyboard and double-click handling of the search.
    m_edtCliente->installEventFilter(this);
    m_grdCliente->installEventFilter(this);
    resize(1200, 720);
}

void TfrmNfeCadastro::showEvent(QShowEvent *aEvento)
{
    // The base class handles every show, but doFormShow runs only on the first, so hiding and
    // showing again keeps what the user has typed.
    TfrmPadraoCadastro::showEvent(aEvento);
    if (m_mostrada)
        return;
    m_mostrada = true;
    doExecuta([this] { doFormShow(); });
}

void TfrmNfeCadastro::doFormShow()
{
    // The Products tab is always the one shown first.
    m_pgc->setCurrentIndex(0);
    TClientDataSet *d = dts();
    // The default message is proposed to a new invoice only: an existing text is the operator's.
    if (m_nova) {
        // Only the first message with MENSAGEM_PADRAO = 1 is used, in DESCRICAO order; the loop
        // stops there. The cursor is not restored afterwards.
        for (cdsMensagem->First(); !cdsMensagem->Eof(); cdsMensagem->Next())
            if (cdsMensagem->FieldByName(u"MENSAGEM_PADRAO"_s).AsInteger() == 1) {
                d->FieldByName(u"OBSERVACAO"_s).setAsString(cdsMensagem->FieldByName(u"DESCRICAO"_s).AsString());
                break;
            }
    }
    // FindField returns null when the header has no NOME column; the customer edit then stays
    // empty.
    if (TField *nome = d->FindField(u"NOME"_s))
        m_edtCliente->setText(nome->AsString());
    const TField &atendimento = d->FieldByName(u"TIPO_ATENDIMENTO"_s);
    // A null gives index 0, and out-of-range codes are clamped: 7 shows as 4 and -1 as 0.
    m_cmbTipoAtendimento->setCurrentIndex(atendimento.IsNull() ? 0 : std::clamp(atendimento.AsInteger(), 0, 4));
    m_lblTotalNfe->setText(Moeda(TDecimal::doDeVariant(d->FieldByName(u"VL_TOTAL_NF"_s).Value())));
}

void TfrmNfeCadastro::doCarregaLookups()
{
    // Opened before the controls that list them are built; the constructor relies on this order.
    TServiceGeral::doOpenConsulta(u"SELECT * FROM TB_NATOPERACAO ORDER BY DESCRICAO"_s, cdsNatOperacao);
    TServiceGeral::doOpenConsulta(
        u"SELECT CODIGO, DESCRICAO FROM TB_FORMA_PAGAMENTO ORDER BY CODIGO"_s, cdsMeioPagamento);
    TServiceGeral::doOpenConsulta(u"SELECT CAST(DESCRICAO AS VARCHAR(3000)) AS DESCRICAO, MENSAGEM_PADRAO FROM "
                                  "TB_MENSAGEM_ADICIONAL ORDER BY DESCRICAO"_s,
        cdsMensagem);
    TServiceGeral::doOpenConsulta(
        u"SELECT ID_TRANSPORTADORA, RAZAO_SOCIAL FROM TB_TRANSPORTADORA ORDER BY ID_TRANSPORTADORA"_s,
        cdsTransportadora);
    // "NENHUMA" first: choosing it stores no carrier.
    cdsTransportadora->Append();
    cdsTransportadora->FieldByName(u"RAZAO_SOCIAL"_s).setAsString(u"NENHUMA"_s);
    cdsTransportadora->Post();
    cdsTransportadora->setIndexFieldNames(u"ID_TRANSPORTADORA"_s);
    cdsTransportadora->First();
}

// The items are fetched by the header's NUMERO, SERIE and AMBIENTE together with the issuing
// company.
void TfrmNfeCadastro::doCarregaItensNfe()
{
    const TClientDataSet *d = dts();
    TServiceNfeItem::doConsultarItemNfe(d->FieldByName(u"NUMERO"_s).AsInteger(), d->FieldByName(u"SERIE"_s).AsInteger(),
        *cdsItem, d->FieldByName(u"AMBIENTE"_s).AsString(), doEmpresa());
}

void TfrmNfeCadastro::doPesquisaCliente(const QString &aTermo)
{
    // The results replace the contents of cdsCliente. An empty term, sent by a double-click, is
    // passed on as is.
    TServiceCliente::doPesquisaAutoComplete(aTermo, *cdsCliente);
    // An empty result hides the grid, so no empty list hangs under the edit.
    doMostraGradeCliente(!cdsCliente->IsEmpty());
}

void TfrmNfeCadastro::doMostraGradeCliente(bool aVisivel)
{
    if (aVisivel) {
        // The edit's lower left corner is mapped into this form's coordinates, because the grid is
        // a child of the form and not of the edit's layout.
        const QPoint canto = m_edtCliente->mapTo(this, QPoint(0, m_edtCliente->height()));
        // At least 600 wide: an edit 450 wide still gets a 600-wide grid. raise keeps it above the
        // tabs it covers.
        m_grdCliente->setGeometry(canto.x(), canto.y(), std::max(m_edtCliente->width(), 600), 220);
        m_grdCliente->raise();
    }
    m_grdCliente->setVisible(aVisivel);
}

void TfrmNfeCadastro::doCarregaCliente()
{
    // With no search result there is no current customer to copy.
    if (cdsCliente->IsEmpty())
        return;
    TClientDataSet *d = dts();
    // The issuing company's UF. If no row is found, ufEmissor is empty, so any customer with a UF
    // is treated as out of state.
    const auto emissor = doNovo()
                             ->Select(u"UF"_s)
                             ->From(u"TB_EMPRESA"_s)
                             ->Where(u"ID_EMPRESA = :EMPRESA"_s)
                             ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                             ->OpenSQLToCDS();
    const QString ufEmissor = emissor->IsEmpty() ? QString() : emissor->FieldByName(u"UF"_s).AsString().trimmed();
    const QString ufCliente = cdsCliente->FieldByName(u"UF"_s).AsString().trimmed();
    if (d->State() == dsBrowse)
        d->Edit();
    // The comparison ignores case after trimming: "SP" and "sp " give 0 (inside the state), and
    // "SP" against "RJ" gives 1.
    d->FieldByName(u"DESTINO_OPERACAO"_s).setAsInteger(ufEmissor.compare(ufCliente, Qt::CaseInsensitive) != 0 ? 1 : 0);
    const QString nome = cdsCliente->FieldByName(u"NOME"_s).AsString();
    // Sets the edit with setText, which does not fire textEdited, so the search does not reopen.
    m_edtCliente->setText(nome);
    if (TField *campo = d->FindField(u"NOME"_s))
        campo->setAsString(nome);
    d->FieldByName(u"ID_PESSOA"_s).setAsLargeInt(cdsCliente->FieldByName(u"ID_PESSOA"_s).AsLargeInt());
    // The consumer flag is copied from the customer and can be changed afterwards with the
    // checkbox.
    d->FieldByName(u"CLIENTE_CONSUMIDOR_FINAL"_s)
        .setAsInteger(cdsCliente->FieldByName(u"CONSUMIDOR_FINAL"_s).AsInteger());
    doMostraGradeCliente(false);
    // Jumps to the payment-method combo, found by the object name lista gave it.
    findChild<QWidget *>(u"MEIO_PAGAMENTO"_s)->setFocus();
}

void TfrmNfeCadastro::doEscolheMensagem()
{
    // A null key means no entry is selected, for example right after the combo is built with index
    // -1.
    const QVariant escolhida = m_cmbMensagem->KeyValue();
    if (escolhida.isNull())
        return;
    TClientDataSet *d = dts();
    if (d->State() == dsBrowse)
        d->Edit();
    d->doAtualizaRegistro();
    TField &observacao = d->FieldByName(u"OBSERVACAO"_s);
    // Two CRLF pairs separate the texts. An empty OBSERVACAO therefore ends up starting with the
    // blank lines.
    observacao.setAsString(observacao.AsString() + u"\r\n\r\n"_s + escolhida.toString());
}

TCabecalhoCalculo TfrmNfeCadastro::Cabecalho() const
{
    // The tax header is read from the header's current values each time; it is not cached.
    return TServiceNfeComposicao::doCabecalhoCalculo(*dts());
}

QList<TItemNfeCalculo> TfrmNfeCadastro::Itens() const
{
    QList<TItemNfeCalculo> itens;
    // The current record is saved and restored, because the loop moves the cursor the grid shows.
    // With no record (0) nothing is restored.
    const int atual = cdsItem->RecNo();
    for (cdsItem->First(); !cdsItem->Eof(); cdsItem->Next())
        itens << TItemNfeCalculo::doDeMapa(Linha(*cdsItem));
    if (atual > 0)
        cdsItem->setRecNo(atual);
    return itens;
}

void TfrmNfeCadastro::doCalculaTotalItens(bool aComDesconto)
{
    // Every item row counts, so the totals always cover the whole cdsItem list and not just the
    // row that changed.
    const TTotaisNfe totais = TTotaisNfe::doCalculaTotalItens(Itens());
    TClientDataSet *d = dts();
    if (d->State() == dsBrowse)
        d->Edit();
    const QVariantMap valores = totais.ToMapa(aComDesconto);
    // Each key except VL_TOTAL_NF is written to the header field of the same name, so every key
    // ToMapa returns must exist there. The grand total comes from doCalculaTotalNFe.
    for (auto it = valores.cbegin(); it != valores.cend(); ++it)
        if (it.key() != u"VL_TOTAL_NF"_s)
            d->FieldByName(it.key()).setValue(it.value());
    doCalculaTotalNFe(totais.VL_TOTAL_ITENS);
}

void TfrmNfeCadastro::doCalculaTotalNFe(const TDecimal &aTotalItens)
{
    TClientDataSet *d = dts();
    auto valor = [&](const QString &aCampo) { return TDecimal::doDeVariant(d->FieldByName(aCampo).Value()); };
    // Items plus IPI, returned IPI and ICMS ST, read from the fields just written: 100 + 10 + 0 +
    // 5 gives 115, shown as "R$ 115,00".
    const TDecimal total = aTotalItens + valor(u"VL_IPI"_s) + valor(u"VL_IPI_DEVOLUCAO"_s) + valor(u"VL_ICMS_ST"_s);
    d->FieldByName(u"VL_TOTAL_NF"_s).setValue(total.ToDouble());
    m_lblTotalNfe->setText(Moeda(total));
}

void TfrmNfeCadastro::doZerarDescontoItens()
{
    if (cdsItem->IsEmpty())
        return;
    for (cdsItem->First(); !cdsItem->Eof(); cdsItem->Next()) {
        // Wraps the row in a one-element list for the global ::doZerarDescontoItens. The leading
        // :: calls that function, not this member.
        QList<TItemNfeCalculo> item { TItemNfeCalculo::doDeMapa(Linha(*cdsItem)) };
        ::doZerarDescontoItens(item);
        const QVariantMap valores = item.first().ToMapa();
        cdsItem->Edit();
        // Only these two values go back to the row; the other fields of the recomputed item are
        // not written.
        for (const QString &campo : { u"VL_TOTAL"_s, u"VL_DESCONTO"_s })
            cdsItem->FieldByName(campo).setValue(valores.value(campo));
        cdsItem->Post();
    }
}

void TfrmNfeCadastro::doValidarInclusaoItem()
{
    const TClientDataSet *d = dts();
    // The checks run in this order, and the first failure is raised as the message shown.
    if (d->FieldByName(u"ID_NATOPERACAO"_s).IsNull())
        throw EQuillon(u"Informe a NATUREZA DA OPERAÇÃO !"_s);
    if (m_edtCliente->text().trimmed().isEmpty() || d->FieldByName(u"ID_PESSOA"_s).IsNull())
        throw EQuillon(u"Informe a RAZÃO SOCIAL do cliente !"_s);
    if (d->FieldByName(u"MEIO_PAGAMENTO"_s).AsString().trimmed().isEmpty())
        throw EQuillon(u"Informe o MEIO DE PAGAMENTO !"_s);
}

void TfrmNfeCadastro::doIncluirItem()
{
    // Does nothing while an item is already being edited or inserted.
    if (cdsItem->State() != dsBrowse)
        return;
    // The header is read before the row is appended, so a failed check leaves no half-made row.
    TCabecalhoCalculo cabecalho;
    try {
        dts()->doAtualizaRegistro();
        doValidarInclusaoItem();
        cabecalho = Cabecalho();
        // Numbers are never reused: after deleting item 2 of 3 the next one is 4.
        int maior = 0;
        // Items 1, 2 and 4 give maior = 4, so the new item is 5.
        for (cdsItem->First(); !cdsItem->Eof(); cdsItem->Next())
            maior = std::max(maior, cdsItem->FieldByName(u"ITEM"_s).AsInteger());
        const TClientDataSet *d = dts();
        cdsItem->Append();
        const QVariantMap novo = TItemNfeCalculo::doNovo().ToMapa();
        // Defaults are set only on fields cdsItem has; keys with no matching column are skipped.
        for (auto it = novo.cbegin(); it != novo.cend(); ++it)
            if (TField *f = cdsItem->FindField(it.key()))
                f->setValue(it.value());
        // "I" marks a row not yet stored, and doExcluirItem only records rows marked "E".
        cdsItem->FieldByName(u"STATUS"_s).setAsString(u"I"_s);
        cdsItem->FieldByName(u"ID_EMPRESA"_s).setAsLargeInt(doEmpresa());
        // The item takes the header's key, so it is saved under the same invoice.
        for (const QString &campo : { u"NUMERO"_s, u"SERIE"_s, u"AMBIENTE"_s })
            cdsItem->FieldByName(campo).setValue(d->FieldByName(campo).Value());
        cdsItem->FieldByName(u"ITEM"_s).setAsInteger(maior + 1);
    } catch (const EQuillon &e) {
        // Cancels only an insert that was started; errors raised before Append leave cdsItem
        // untouched.
        if (cdsItem->State() == dsInsert)
            cdsItem->Cancel();
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
        return;
    }
    TfrmNfeCadastroProduto tela(cdsItem, cabecalho, true, this);
    // On acceptance the totals are recomputed. Otherwise the row is cancelled, unless the dialog
    // already left browse state itself.
    if (tela.exec() == QDialog::Accepted) {
        doExecuta([this] { doCalculaTotalItens(true); });
    } else if (cdsItem->State() != dsBrowse) {
        cdsItem->Cancel();
    }
}

void TfrmNfeCadastro::doEditarItem()
{
    // Needs an existing row, and no other edit in progress.
    if (cdsItem->IsEmpty() || cdsItem->State() != dsBrowse)
        return;
    TCabecalhoCalculo cabecalho;
    try {
        dts()->doAtualizaRegistro();
        // The header's freight responsibility is passed as for a new item: the PIS and COFINS bases of
        // an item must not change because it was opened again.
        cabecalho = Cabecalho();
        // The row goes into edit state only after the header has been read without error.
        cdsItem->Edit();
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
        return;
    }
    TfrmNfeCadastroProduto tela(cdsItem, cabecalho, true, this);
    // Cancelling the dialog cancels the edit, so the row returns to its previous values.
    if (tela.exec() == QDialog::Accepted) {
        doExecuta([this] { doCalculaTotalItens(true); });
    } else if (cdsItem->State() != dsBrowse) {
        cdsItem->Cancel();
    }
}

void TfrmNfeCadastro::doExcluirItem()
{
    // The same guards as editing, applied before the confirmation is asked.
    if (cdsItem->IsEmpty() || cdsItem->State() != dsBrowse)
        return;
    if (TfrmWindowsAlert::doExibeConfirmationDanger(u"CONFIRMAÇÃO"_s, u"Deseja Excluir esse Registro ?"_s, this)
        != TfrmWindowsAlert::RESULTADO_SIM)
        return;
    // A stored item leaves the database with the rest of the invoice on GRAVAR, never before: closing
    // without saving must leave the stored items and the stored totals agreeing.
    if (cdsItem->FieldByName(u"STATUS"_s).AsString() == u"E"_s)
        m_itensExcluidos << cdsItem->FieldByName(u"ITEM"_s).AsInteger();
    // A row marked "I" is simply dropped, since it was never stored.
    cdsItem->Delete();
    // Recomputed without the discount total, unlike inclusion and editing, which pass true.
    doExecuta([this] { doCalculaTotalItens(false); });
}

void TfrmNfeCadastro::doGravar()
{
    // Validation comes before any change, so a rejected header is not put into edit state.
    TServiceNfeComposicao::doValidarCabecalho(*dts());
    TClientDataSet *d = dts();
    if (d->State() == dsBrowse)
        d->Edit();
    // The combo's index is the stored code, written just before saving.
    d->FieldByName(u"TIPO_ATENDIMENTO"_s).setAsInteger(m_cmbTipoAtendimento->currentIndex());
    TServiceNfe::doGravarNfe(*d, *cdsItem, m_itensExcluidos);
    // Cleared only when doGravarNfe returns normally; if it raises, the list is kept for the next
    // attempt.
    m_itensExcluidos.clear();
}

// Only EQuillon is caught and shown; any other exception passes on to the caller.
void TfrmNfeCadastro::doExecuta(const std::function<void()> &aAcao)
{
    try {
        aAcao();
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
}

bool TfrmNfeCadastro::eventFilter(QObject *aObjeto, QEvent *aEvento)
{
    if (aObjeto == m_edtCliente) {
        // A double-click hides an open grid, or otherwise lists every customer through an empty
        // search, and is consumed.
        if (aEvento->type() == QEvent::MouseButtonDblClick) {
            if (m_grdCliente->isVisible())
                doMostraGradeCliente(false);
            else
                doExecuta([this] { doPesquisaCliente(QString()); });
            return true;
        }
        if (aEvento->type() == QEvent::KeyPress) {
            const int tecla = static_cast<QKeyEvent *>(aEvento)->key();
            const bool enter = tecla == Qt::Key_Return || tecla == Qt::Key_Enter;
            // Down or Enter moves into an open grid and selects its first row, if there is one.
            if (tecla == Qt::Key_Down || enter) {
                if (m_grdCliente->isVisible()) {
                    m_grdCliente->setFocus();
                    if (m_grdCliente->model()->rowCount() > 0)
                        m_grdCliente->setCurrentIndex(m_grdCliente->model()->index(0, 0));
                    return true;
                }
                // Enter is consumed even when the grid is hidden, so it does not reach the base
                // class's handling.
                if (enter)
                    return true;
            }
        }
    } else if (aObjeto == m_grdCliente && aEvento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent *>(aEvento)->key();
        if (tecla == Qt::Key_Escape) {
            doMostraGradeCliente(false);
            m_edtCliente->setFocus();
            return true;
        }
        // Up on the first row, or with no current row (-1), returns focus to the edit.
        if (tecla == Qt::Key_Up && m_grdCliente->currentIndex().row() <= 0) {
            m_edtCliente->setFocus();
            return true;
        }
        // Enter loads the customer under the cursor; double-clicking does the same through the
        // doubleClicked connection.
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            doExecuta([this] { doCarregaCliente(); });
            return true;
        }
    }
    // Every event not consumed above, on any object, goes to the base class.
    return TfrmPadraoCadastro::eventFilter(aObjeto, aEvento);
}
