/*
 * Declares the footer message register: an edit window that holds the generated field form by
 * value, and a browse screen that overrides the base search, delete, create and new-row hooks.
 */
#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Formulario.PadraoConsulta.h"

#include "ui_FormularioMensagemRodapeCampos.h"

class TfrmMensagemRodapeCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    TfrmMensagemRodapeCadastro(TClientDataSet *aDts, QWidget *parent);
    /* Gives code outside the class direct access to the generated controls. */
    Ui::TfrmMensagemRodapeCampos &Campos() { return m_campos; }

protected:
    void doGravar() override;

private:
    Ui::TfrmMensagemRodapeCampos m_campos;
};

class TfrmMensagemRodapeConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT

public:
    explicit TfrmMensagemRodapeConsulta(QWidget *parent = nullptr);

protected:
    void doPesquisarRegistro(const QString &aTermo) override;
    void doExcluirRegistro() override;
    TfrmPadraoCadastro *doCriaCadastro() override;
    void doNovoRegistro() override;
};
