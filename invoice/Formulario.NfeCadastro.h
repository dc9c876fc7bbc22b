#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Nfe.Calculo.h"

#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TClientDataSet;
class TDBGrid;
class TDBLookupComboBox;

// One invoice: its header, bound to the invoice list's current row (insert state for a new invoice,
// edit state for one in typing), and its items, kept in memory until GRAVAR. The items are added and
// opened on the item screen, which does every tax computation; this screen keeps the header totals
// equal to the sums over the items. GRAVAR stores the header, the items and the items deleted here in
// one transaction, so closing without saving leaves the stored invoice exactly as it was.
class TfrmNfeCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    explicit TfrmNfeCadastro(TClientDataSet *aDts, QWidget *parent = nullptr);
    ~TfrmNfeCadastro() override;

    TClientDataSet *cdsItem;
    TClientDataSet *cdsNatOperacao;
    TClientDataSet *cdsMeioPagamento;
    TClientDataSet *cdsMensagem;
    TClientDataSet *cdsTransportadora;
    TClientDataSet *cdsCliente;

    QTabWidget *pgcDados() const { return m_pgc; }
    TDBGrid *grdItens() const { return m_grdItens; }
    TDBGrid *grdCliente() const { return m_grdCliente; }
    QLineEdit *edtCliente() const { return m_edtCliente; }
    QLabel *lblTotalNfe() const { return m_lblTotalNfe; }
    QComboBox *cmbTipoAtendimento() const { return m_cmbTipoAtendimento; }
    // ITEM of the stored items deleted on this screen; they leave the database with GRAVAR.
    const QList<int> &ItensExcluidos() const { return m_itensExcluidos; }

    // The customer under the search grid's cursor becomes the invoice's.
    void doCarregaCliente();
    // Header totals as the sums over the items; the discount total only when aComDesconto.
    void doCalculaTotalItens(bool aComDesconto);
    void doZerarDescontoItens();
    // The item actions of the grid and the button beside it, on the current item row.
    void doIncluirItem();
    void doEditarItem();
    void doExcluirItem();

protected:
    void doGravar() override;
    void showEvent(QShowEvent *aEvento) override;
    bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;

private:
    void doMontaTela();
    void doFormShow();
    void doCarregaLookups();
    void doCarregaItensNfe();
    void doCalculaTotalNFe(const TDecimal &aTotalItens);
    void doPesquisaCliente(const QString &aTermo);
    void doMostraGradeCliente(bool aVisivel);
    void doEscolheMensagem();
    // The checks that come before an item may be added (the first three save checks).
    void doValidarInclusaoItem();
    TCabecalhoCalculo Cabecalho() const;
    QList<TItemNfeCalculo> Itens() const;
    // Runs aAcao and shows what it raises in the "ERRO" dialog.
    void doExecuta(const std::function<void()> &aAcao);

    QTabWidget *m_pgc = nullptr;
    TDBGrid *m_grdItens = nullptr;
    TDBGrid *m_grdCliente = nullptr;
    QLineEdit *m_edtCliente = nullptr;
    QLabel *m_lblTotalNfe = nullptr;
    QComboBox *m_cmbTipoAtendimento = nullptr;
    TDBLookupComboBox *m_cmbMensagem = nullptr;
    QList<int> m_itensExcluidos;
    bool m_nova = false;
    bool m_mostrada = false;
};
