/*
 * Declares the product edit dialog and the product browse screen. The dialog's generated field
 * controls are reachable through Campos(), and the browse screen adds the Duplicar and XML import
 * actions to the base screen.
 */
#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Formulario.PadraoConsulta.h"

#include "ui_FormularioProdutoCampos.h"

class QPushButton;

class TfrmProdutoCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    TfrmProdutoCadastro(TClientDataSet *aDts, QWidget *parent);
    Ui::TfrmProdutoCampos &Campos() { return m_campos; }

    // Whether the row may go to another issuer than the working one (a duplicate may).
    bool fHabilitaEmissor = false;

protected:
    void doGravar() override;
    void showEvent(QShowEvent *aEvento) override;

private:
    Ui::TfrmProdutoCampos m_campos;
    // Issuer list for the issuer combo, filled on the first show.
    TClientDataSet *cdsEmpresas;
    // Set on the first show so the loading there runs once.
    bool m_mostrado = false;
};

class TfrmProdutoConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT

public:
    explicit TfrmProdutoConsulta(QWidget *parent = nullptr);

    QPushButton *btnImportarXml() const { return m_btnImportarXml; }
    void doDuplicar();
    void doImportarXml();

protected:
    void doPesquisarRegistro(const QString &aTermo) override;
    void doExcluirRegistro() override;
    TfrmPadraoCadastro *doCriaCadastro() override;
    void doNovoRegistro() override;
    void doMostraErroPesquisa(const QString &aMensagem) override;

private:
    QPushButton *m_btnImportarXml;
};
