#pragma once

#include "Formulario.PadraoCadastro.h"
#include "Formulario.PadraoConsulta.h"

#include "ui_FormularioClienteCampos.h"

class QPushButton;

class TfrmClienteCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT

public:
    TfrmClienteCadastro(TClientDataSet *aDts, QWidget *parent);
    Ui::TfrmClienteCampos &Campos() { return m_campos; }

    // Whether the row may go to another issuer than the working one (a duplicate may).
    bool fHabilitaEmissor = false;

    // The CEP search of the main address (false) or of the delivery address (true).
    void doConsultaCep(bool aEntrega);
    void doConsultaCnpj();

protected:
    void doGravar() override;
    void showEvent(QShowEvent *aEvento) override;

private:
    void doAjustaTipoPessoa();
    void doStatus(const QString &aTexto);

    Ui::TfrmClienteCampos m_campos;
    TClientDataSet *cdsEmpresas;
    bool m_mostrado = false;
};

class TfrmClientesConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT

public:
    explicit TfrmClientesConsulta(QWidget *parent = nullptr);

    QPushButton *btnImportarXml() const { return m_btnImportarXml; }
    void doDuplicar();
    void doImportarXml();

protected:
    void doPesquisarRegistro(const QString &aTermo) override;
    void doExcluirRegistro() override;
    TfrmPadraoCadastro *doCriaCadastro() override;
    void doNovoRegistro() override;

private:
    QPushButton *m_btnImportarXml;
};
