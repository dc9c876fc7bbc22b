#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// The dimmed backdrop behind every modal window.
class TfrmFundo : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmFundo(QWidget *parent = nullptr);
};

// Watches the application for modal windows: shows the backdrop (created on first use, owned by
// aDono) when one appears and hides it when the last one goes.
class TFundoModal : public QObject
{
    Q_OBJECT

public:
    explicit TFundoModal(QWidget *aDono);
    ~TFundoModal() override;
    TfrmFundo *Fundo() const { return m_fundo; }

protected:
    bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;

private:
    QPointer<QWidget> m_dono;
    QPointer<TfrmFundo> m_fundo;
};
