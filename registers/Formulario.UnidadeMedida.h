/*
 * Declares the unit-of-measure edit dialog and browse screen. The dialog only adds its own save,
 * and the browse screen overrides doNovoRegistro as well as the required calls.
 */
#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Formulario.PadraoConsulta.h"

#include "ui_FormularioUnidadeMedidaCampos.h"

class TfrmUnidadeMedidaCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    TfrmUnidadeMedidaCadastro(TClientDataSet *aDts, QWidget *parent);
    Ui::TfrmUnidadeMedidaCampos &Campos() { return m_campos; }

protected:
    void doGravar() override;

private:
    /* Generated controls for the symbol and the description. */
    Ui::TfrmUnidadeMedidaCampos m_campos;
};

class TfrmUnidadeMedidaConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT

public:
    explicit TfrmUnidadeMedidaConsulta(QWidget *parent = nullptr);

protected:
    void doPesquisarRegistro(const QString &aTermo) override;
    void doExcluirRegistro() override;
    TfrmPadraoCadastro *doCriaCadastro() override;
    void doNovoRegistro() override;
};
