#pragma once

#include <QColor>
#include <QDateTime>
#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace Ui {
class TfrmWindowsAlert;
}

enum TTipoMensagem
{
    tmDanger,
    tmSuccess,
    tmWarning,
    tmInformation,
    tmQuestion,
    tmQuestionWarning,
    tmQuestionDanger,
    tmQuestionSuccess
};

// The one alert and confirmation dialog: a borderless band as wide as the screen, coloured by kind,
// answered with the mouse or the keys S/N/Enter/Esc/Left/Right. Results: 6 yes, 7 no, 2 cancel,
// 1 count-down ended. Callers compare a confirmation's result with 6.
//
// Every operation takes an optional parent; without one the active window is the parent. Tests
// answer without a person through doDefineRespondedor.
class TfrmWindowsAlert : public QDialog
{
    Q_OBJECT

public:
    static constexpr int RESULTADO_SIM = 6;
    static constexpr int RESULTADO_NAO = 7;
    static constexpr int RESULTADO_CANCELAR = 2;
    static constexpr int RESULTADO_TEMPO = 1;
    static constexpr int ALTURA_INICIAL = 202;

    // AMilisegundos > 0 starts a count-down of that many one-second ticks on the yes button
    // ("OK ( n )"); when it runs out the dialog closes with 1.
    static int doExibeDialog(TTipoMensagem TipoMensagem, const QString &ATitulo, int AMilisegundos,
        const QString &AMensagem, QWidget *aPai = nullptr);
    static void doExibeDialogDanger(const QString &ATitulo, const QString &AMensagem, QWidget *aPai = nullptr);
    static void doExibeDialogSuccess(const QString &ATitulo, const QString &AMensagem, QWidget *aPai = nullptr);
    static void doExibeDialogWarning(const QString &ATitulo, const QString &AMensagem, QWidget *aPai = nullptr);
    static void doExibeDialogInformation(const QString &ATitulo, const QString &AMensagem, QWidget *aPai = nullptr);
    static int doExibeConfirmation(const QString &ATitulo, const QString &AMensagem, QWidget *aPai = nullptr);
    static int doExibeConfirmationWarning(const QString &ATitulo, const QString &AMensagem, QWidget *aPai = nullptr);
    static int doExibeConfirmationDanger(const QString &ATitulo, const QString &AMensagem, QWidget *aPai = nullptr);
    static int doExibeConfirmationSuccess(const QString &ATitulo, const QString &AMensagem, QWidget *aPai = nullptr);

    // While set, every dialog is answered by aRespondedor instead of being shown (tests). An empty
    // function restores the real dialog.
    using TRespondedor = std::function<int(TTipoMensagem, const QString &ATitulo, const QString &AMensagem)>;
    static void doDefineRespondedor(TRespondedor aRespondedor);

    // The dialog of the last call (null before the first one or after its parent was destroyed).
    static TfrmWindowsAlert *Instancia();

    static QColor CorDoTipo(TTipoMensagem aTipo);
    static bool IsPergunta(TTipoMensagem aTipo);

    ~TfrmWindowsAlert() override;

    // State for screens and tests.
    QColor Cor() const { return fColor; }
    bool IsFocoNoSim() const { return fFocoSim; }
    QString TextoBotaoSim() const;
    bool IsBotaoNaoVisivel() const;
    int LinhasMensagem() const { return fLinhas; }

protected:
    void keyPressEvent(QKeyEvent *aEvento) override;
    bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;
    void showEvent(QShowEvent *aEvento) override;
    void resizeEvent(QResizeEvent *aEvento) override;
    void reject() override;

private:
    explicit TfrmWindowsAlert(QWidget *aPai);
    void doPrepara(TTipoMensagem aTipo, const QString &aTitulo, int aMilisegundos, const QString &aMensagem);
    void doPosicionaBotoes();
    void doAtualizaEstiloBotoes();
    void doTick();
    bool doTrataTecla(QKeyEvent *aEvento);

    std::unique_ptr<Ui::TfrmWindowsAlert> ui;
    QTimer *tmrEspera = nullptr;
    QColor fColor;
    int fTempoEspera = 0;
    QDateTime fFinalEspera;
    bool fFocoSim = true;
    bool fMouseSim = false;
    bool fMouseNao = false;
    bool fDoisBotoes = false;
    int fLinhas = 0;
    QPoint fArraste;
    bool fArrastando = false;
};
