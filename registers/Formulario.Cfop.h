/*
 * Declares the CFOP edit form and the CFOP search screen that opens it.
 */
#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Formulario.PadraoConsulta.h"

#include "ui_FormularioCfopCampos.h"

class TfrmCfopCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    TfrmCfopCadastro(TClientDataSet *aDts, QWidget *parent);
    Ui::TfrmCfopCampos &Campos() { return m_campos; }

protected:
    void doGravar() override;

private:
    /* Filled by setupUi in the constructor on a child widget of pnlCampos. */
    Ui::TfrmCfopCampos m_campos;
};

class TfrmCfopConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT

public:
    explicit TfrmCfopConsulta(QWidget *parent = nullptr);

protected:
    void doPesquisarRegistro(const QString &aTermo) override;
    void doExcluirRegistro() override;
    TfrmPadraoCadastro *doCriaCadastro() override;
    void doNovoRegistro() override;
};
