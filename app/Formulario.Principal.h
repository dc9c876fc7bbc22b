#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TfrmPrincipal;
}
class QPushButton;
class QTimer;
class TFundoModal;
class TPainelPrimeirosPassos;

// The main window: top bar with the working issuer, menu, and the page area where browse screens
// live, one page each. A screen's Tag is its 1-based position in fListaFormularios, which is also
// the index of its page.
class TfrmPrincipal : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmPrincipal(QWidget *parent = nullptr);
    ~TfrmPrincipal() override;

    // Embedded screens, in page order (owned: removing one destroys it).
    std::vector<QPointer<QWidget>> fListaFormularios;
    bool fMenuExpandido = true;

    // Screens the window can embed, by component name.
    struct TEntrada
    {
        QString Nome;
        QString Aba;
        bool PrecisaEmissor = false;
        bool EscondeSubMenu = false;
        QString BotaoDestaque;
        // Null while the screen is not part of this version.
        std::function<QWidget *(QWidget *aDono)> Cria;
    };
    static const std::vector<TEntrada> &Entradas();

    void doAbrirTela(const QString &aNome);
    void doRemoveFormulario(const QString &aForm);
    void doAjustaDashboard();
    int doFormularioEmMemoria(const QString &aForm) const;
    void doAjustaCoresMenu(const QString &aBotaoMenu);
    void doAjustaDataHora();
    void doAlertaValidadeCertificado();
    void doAlteraEmissor();
    void doAlternaMenu();

    // The menu's buttons and parts, for tests and screenshots.
    Ui::TfrmPrincipal &Tela() { return *ui; }
    TPainelPrimeirosPassos *PainelPrimeirosPassos() const { return m_passos; }
    QWidget *Formulario(const QString &aNome) const;

protected:
    void showEvent(QShowEvent *aEvento) override;
    bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;

private:
    void doAddFormualario(QWidget *aForm);
    void doAjustaIndiceLista();
    void doAjustaFiltrosTelas();
    void doVerificaDataComputador();
    void doAjustaVersao();
    void doPosicionaSubMenu();
    void doTelaIndisponivel(const QString &aTela);
    bool doExigeEmissor();
    void doAjustaPrimeirosPassos();
    void doPassoEscolhido(int aPasso);
    QList<QPushButton *> BotoesMenu() const;

    std::unique_ptr<Ui::TfrmPrincipal> ui;
    QTimer *tmr1Minuto;
    TFundoModal *m_fundo;
    bool m_mostrado = false;
    TPainelPrimeirosPassos *m_passos;
    // Hidden by the user for this session / brought back from the menu after the first invoice.
    bool m_passosOcultos = false;
    bool m_passosPedidos = false;
};

extern TfrmPrincipal *frmPrincipal;
