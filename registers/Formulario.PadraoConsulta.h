#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TfrmPadraoConsulta;
}
class TClientDataSet;
class TDBGrid;
class TfrmPadraoCadastro;
class QLineEdit;
class QPushButton;

// The browse screen of every register, embedded as a page of the main window: a search box that
// searches on every keystroke, the grid with the "Editar" and "Excluir" button columns, and the
// ATUALIZAR, INCLUIR and FECHAR buttons.
class TfrmPadraoConsulta : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmPadraoConsulta(QWidget *parent = nullptr);
    ~TfrmPadraoConsulta() override;

    TClientDataSet *cdsRegistro;

    TDBGrid *Grid() const;
    QLineEdit *edtPesquisa() const;
    QPushButton *btnAtualizar() const;

    void doPesquisar();
    void doIncluir();
    void doEditar();
    void doExcluir();
    void doFechar();

Q_SIGNALS:
    // FECHAR: the host removes this screen by its name.
    void fecharSolicitado(const QString &aNome);

protected:
    void setTitulo(const QString &aTitulo);
    void setDica(const QString &aDica);

    // What a register supplies.
    virtual void doPesquisarRegistro(const QString &aTermo) = 0;
    virtual void doExcluirRegistro() = 0;
    virtual TfrmPadraoCadastro *doCriaCadastro() = 0;
    virtual void doNovoRegistro() { }
    // Asked before the delete confirmation; a register that refuses says why itself.
    virtual bool IsExclusaoPermitida() { return true; }
    // Shows a search error (the danger dialog by default).
    virtual void doMostraErroPesquisa(const QString &aMensagem);

    void showEvent(QShowEvent *aEvento) override;

    std::unique_ptr<Ui::TfrmPadraoConsulta> ui;

private:
    void doAbreCadastro(bool aNovo);
    void aoClicarBotao(const QString &aNome, int aLinha);
    bool m_mostrado = false;
};
