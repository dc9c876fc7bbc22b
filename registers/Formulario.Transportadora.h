/*
 * Declares the carrier edit dialog, with its CEP and CNPJ look-ups, and the carrier browse screen.
 */
#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Formulario.PadraoConsulta.h"

#include "ui_FormularioTransportadoraCampos.h"

class TfrmTransportadoraCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    TfrmTransportadoraCadastro(TClientDataSet *aDts, QWidget *parent);
    Ui::TfrmTransportadoraCampos &Campos() { return m_campos; }

    // The look-up buttons: the address by CEP, the company data by CNPJ. Errors in the "ERRO" dialog.
    void doConsultaCep();
    void doConsultaCnpj();

protected:
    void doGravar() override;
    void showEvent(QShowEvent *aEvento) override;

private:
    // Writes the progress text and repaints the label at once.
    void doStatus(const QString &aTexto);
    // Sets the city combo and the CIDADE column from an IBGE code text, or 0 when the text does
    // not parse.
    void doDefineCidade(const QString &aCodigoIbge);

    Ui::TfrmTransportadoraCampos m_campos;
    // Guards the city load so it runs on the first show that has a data module.
    bool m_mostrado = false;
};

class TfrmTransportadoraConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT

public:
    explicit TfrmTransportadoraConsulta(QWidget *parent = nullptr);

protected:
    void doPesquisarRegistro(const QString &aTermo) override;
    void doExcluirRegistro() override;
    TfrmPadraoCadastro *doCriaCadastro() override;
    void doMostraErroPesquisa(const QString &aMensagem) override;
};
