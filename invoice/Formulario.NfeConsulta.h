#pragma once

#include <optional>

#include "Formulario.PadraoConsulta.h"

#include <QColor>

#include <functional>
#include <memory>

namespace Ui {
class TfrmNfeConsultaBarra;
}
class QAction;
class QMenu;
class QSpinBox;

// How the status cell shows a stored status letter; an invalid colour keeps the grid's own.
struct TLegendaSituacaoNfe
{
    QString Legenda;
    QColor Fundo;
    QColor Texto;
};

// The fiscal operations the list hands an invoice to. They live in a library above the list's and the
// program sets them once at start-up; an unset one says which version brings it.
struct TOperacoesFiscaisNfe
{
    // Whether SEFAZ can be reached; unset: the general Internet check.
    std::function<bool()> PossuiConexao;
    std::function<void(QWidget *aPai, int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdCliente)> Autorizar;
    std::function<void(QWidget *aPai, int aNumero, int aSerie, const QString &aAmbiente)> ConsultarTimeout;
    std::function<void(QWidget *aPai, const QString &aChave)> ConsultarNfe;
    std::function<void(QWidget *aPai)> StatusSefaz;
    // Every invoice still waiting for SEFAZ's final word, through the recovery query in one step.
    std::function<void(QWidget *aPai)> RecuperarPendentes;
};

// The invoice list: the working issuer's invoices, newest number first, each status in its colour,
// and every invoice action, enabled by the status of the selected invoice. Actions whose work comes
// with a later version of the program say so in an information dialog instead of pretending.
class TfrmNfeConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT

public:
    explicit TfrmNfeConsulta(QWidget *parent = nullptr);
    ~TfrmNfeConsulta() override;

    static TLegendaSituacaoNfe LegendaSituacao(const QString &aSituacao);
    static TOperacoesFiscaisNfe &OperacoesFiscais();

    QSpinBox *edtQtdeRegistros() const;
    QPushButton *btnAcoes() const;
    QMenu *pmAcoes() const { return m_pmAcoes; }

    QAction *actIncluir, *actEditar, *actExcluir, *actAutorizar, *actCancelar, *actDanfe, *actEmail, *actClonar,
        *actEnviarCartaCorrecao, *actImprimirCartaCorrecao, *actConsultarNfe, *actConsultarTimeout,
        *actConsultarEventos, *actImprimirEventoCancelamento, *actInutilizar, *actValidarOnline, *actExportarXml,
        *actStatusSefaz, *actAjusteSuporte, *actRecuperarPendentes;

    // Enables the actions for the status of the current row.
    void doLiberarControles();
    // Whether an action of the status table is allowed for an invoice in aSituacao; nullopt for an action
    // the status does not decide.
    std::optional<bool> IsAcaoLiberada(const QAction *aAcao, const QString &aSituacao) const;

protected:
    void doPesquisarRegistro(const QString &aTermo) override;
    void doExcluirRegistro() override;
    // The invoice screen that edits the current row; none yet (null), so INCLUIR and Editar say so.
    TfrmPadraoCadastro *doCriaCadastro() override;
    bool IsExclusaoPermitida() override;

private:
    QAction *doCriaAcao(const QString &aNome, const QString &aTexto);
    void doConectaAcoes();
    QString Situacao() const;
    // The connectivity probe of the network actions: true (after the error dialog) when there is none.
    bool IsSemConexao();
    void doAutorizar();
    void doConsultarTimeout();
    void doStatusSefaz();
    void doRecuperarPendentes();
    bool IsSemLinha() const;
    // The inactive-issuer guard: true (after the warning) when the action must stop.
    bool IsEmissorBloqueado();
    void doAbrirNota(bool aNova);
    void doClonar();
    void doDanfe();
    void doConsultarNfe();
    void doAjusteSuporte();
    void doIndisponivel(const QString &aAcao, const QString &aQuando);

    std::unique_ptr<Ui::TfrmNfeConsultaBarra> m_barra;
    QMenu *m_pmAcoes;
};
