#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TfrmAguarde;
}

// White spinning arc, turning while the widget is visible.
class TIndicadorAtividade : public QWidget
{
    Q_OBJECT

public:
    explicit TIndicadorAtividade(QWidget *aPai = nullptr);
    bool IsAnimando() const { return m_timer.isActive(); }
    int Angulo() const { return m_angulo; }

protected:
    void paintEvent(QPaintEvent *aEvento) override;
    void showEvent(QShowEvent *aEvento) override;
    void hideEvent(QHideEvent *aEvento) override;

private:
    QTimer m_timer;
    int m_angulo = 0;
};

// The wait screen: a borderless band as wide as the screen with the spinning indicator, shown while a
// long operation runs. One instance lives for the whole program (created on first use or by doCria).
class TfrmAguarde : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ALTURA = 120;

    static void doCria();
    static TfrmAguarde *Instancia();
    // Shows the screen with AMessage ("Processando ..." when empty) and returns after pumping events
    // for about 31 ms; the caller works and then calls Fechar.
    static void AguardeProcessamento(const QString &AMessage);
    // Shows the screen, runs AProc on this thread and hides the screen, also when AProc raises (the
    // exception goes on to the caller).
    static void AguardeProcessamento(const QString &AMessage, const std::function<void()> &AProc);
    // Shows the screen and runs AProc on the shared thread pool; returns at once. When AProc ends the
    // screen is hidden on the main thread; an exception of AProc is shown there in the danger dialog.
    // AProc must not touch the user interface.
    static void AguardeProcessamentoThread(const QString &AMessage, std::function<void()> AProc = {});
    static void Fechar();

    ~TfrmAguarde() override;
    QString Mensagem() const;
    TIndicadorAtividade *Indicador() const;

private:
    TfrmAguarde();
    void doExibe(const QString &aMensagem);

    std::unique_ptr<Ui::TfrmAguarde> ui;
};
