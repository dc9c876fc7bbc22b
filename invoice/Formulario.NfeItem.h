#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Nfe.Calculo.h"

#include <QMap>

#include <functional>

class QGroupBox;
class QTabWidget;
class TClientDataSet;
class TDBEdit;
class TDBGrid;

// One item of the invoice being composed: product, quantities, values, fiscal codes and every tax of
// the item. It edits the invoice screen's current item row in place (insert or edit state); every
// number comes from the tax kernel, which this screen feeds with the row and whose results it writes
// back. GRAVAR runs the kernel's save checks and posts the row; nothing reaches the database here.
class TfrmNfeCadastroProduto : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    // aPermiteDesconto: the header lets items carry a discount.
    TfrmNfeCadastroProduto(TClientDataSet *aDts, const TCabecalhoCalculo &aCabecalho, bool aPermiteDesconto = true,
        QWidget *parent = nullptr);
    ~TfrmNfeCadastroProduto() override;

    TClientDataSet *cdsProduto;
    TClientDataSet *cdsProdutosPesquisa;
    TClientDataSet *cdsCfop;

    TDBGrid *grdProduto() const { return m_grdProduto; }
    QTabWidget *pgcDados() const { return m_pgc; }
    const TCalculoItemNfe &Calculo() const { return m_calculo; }

    // The product under the search grid's cursor becomes the item's.
    void doCarregaProduto();

protected:
    void doGravar() override;
    void showEvent(QShowEvent *aEvento) override;
    bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;

private:
    void doMontaTela();
    void doFormShow();
    void doAjustaCFOP();
    void doAjustaCampos();
    void doPesquisaProduto(const QString &aTermo);
    void doMostraGrade(bool aVisivel);
    // Runs one kernel step on the row as it stands (typed values included) and writes the result back.
    void doExecuta(const std::function<void(TCalculoItemNfe &)> &aPasso);
    void doLeLinha();
    void doGravaLinha();

    TCalculoItemNfe m_calculo;
    bool m_permiteDesconto = true;
    QTabWidget *m_pgc = nullptr;
    TDBGrid *m_grdProduto = nullptr;
    TDBEdit *m_edtDescricao = nullptr;
    QMap<QString, QGroupBox *> m_grupos;
    // What leaving each value field runs, by the field's widget.
    QMap<QObject *, std::function<void(TCalculoItemNfe &)>> m_aoSair;
    bool m_mostrada = false;
};
