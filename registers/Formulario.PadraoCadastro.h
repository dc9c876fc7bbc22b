#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmPadraoCadastro;
}
class TClientDataSet;

// The modal edit window of every register: it edits the browse screen's current row directly.
// GRAVAR validates and saves through the register's doGravar and closes with OK; the close image
// closes without saving.
class TfrmPadraoCadastro : public QDialog
{
    Q_OBJECT

public:
    TfrmPadraoCadastro(TClientDataSet *aDts, QWidget *parent);
    ~TfrmPadraoCadastro() override;

    TClientDataSet *dts() const { return m_dts; }
    // The area the register fills with its own controls.
    QWidget *pnlCampos() const;
    void setTitulo(const QString &aTitulo);

    // GRAVAR: errors are shown in the "ERRO" dialog and the window stays open.
    void doGravarClick();

protected:
    // Validates and saves the row; raises EQuillon.
    virtual void doGravar() = 0;
    bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;

    std::unique_ptr<Ui::TfrmPadraoCadastro> ui;

private:
    TClientDataSet *m_dts;
};
