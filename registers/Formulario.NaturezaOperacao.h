/*
 * Declares the nature-of-operation register: an edit window that holds its generated field form by
 * value, and a browse screen that overrides the base search, delete, create and new-row hooks.
 */
#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Formulario.PadraoConsulta.h"

#include "ui_FormularioNaturezaOperacaoCampos.h"

class TfrmNaturezaOperacaoCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    TfrmNaturezaOperacaoCadastro(TClientDataSet *aDts, QWidget *parent);
    /* Gives code outside the class direct access to the generated controls. */
    Ui::TfrmNaturezaOperacaoCampos &Campos() { return m_campos; }

protected:
    void doGravar() override;

private:
    Ui::TfrmNaturezaOperacaoCampos m_campos;
};

class TfrmNaturezaOperacaoConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT

public:
    explicit TfrmNaturezaOperacaoConsulta(QWidget *parent = nullptr);

protected:
    void doPesquisarRegistro(const QString &aTermo) override;
    void doExcluirRegistro() override;
    TfrmPadraoCadastro *doCriaCadastro() override;
    void doNovoRegistro() override;
};
