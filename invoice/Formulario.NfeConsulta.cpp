/*
 * Shows the invoice list on the framework's search form, with a bar holding a spin box and an
 * actions menu under the header, a coloured status column, one button column per row action and
 * the invoice data. One status table, IsAcaoLiberada, decides which actions an invoice allows.
 * doLiberarControles applies it to the current row after every row change and search, and the grid
 * asks it again for each row's buttons. Actions that issue or send for the issuer first pass
 * IsEmissorBloqueado, and network ones then pass IsSemConexao. The SEFAZ work itself goes through
 * the static OperacoesFiscais hooks, and an unset hook ends in doIndisponivel's notice; operations
 * that change invoices search the list again afterwards.
 */
#include "Formulario.NfeConsulta.h"

#include "Helper.System.h"

#include "ui_Formulario.NfeConsulta.h"

#include "ClientDataSet.h"
#include "DBGrid.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.NfeCadastro.h"
#include "Formulario.PadraoCadastro.h"
#include "Helper.System.h"
#include "Nfe.Status.h"
#include "Quillon.Erro.h"
#include "Service.Nfe.h"
#include "Service.NfeNova.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>

using namespace Qt::Literals::StringLiterals;

namespace {
// What each later version brings, as the information dialog of a not-yet action says it.
const QString COM_AUTORIZACAO = u"a autorização das NF-e junto à SEFAZ"_s;
// Shared by cancel, correction letter, number disabling, DANFE and every document action of the
// menu, so all of them name the same later version in doIndisponivel.
const QString COM_EVENTOS = u"o cancelamento, a carta de correção, a inutilização e os documentos da NF-e "
                            "(DANFE, XML, eventos e validação)"_s;
const QString COM_EMAIL = u"o envio das NF-e por e-mail"_s;
const QString COM_MANUTENCAO = u"as telas de configuração e de suporte técnico"_s;
const QString COM_TELA_NOTA = u"a tela de digitação da NF-e"_s;

// The status cell: the caption of the stored letter on the status colour, kept on the selected row
// too, where the selection colour would otherwise hide which status the invoice is in.
class TSituacaoDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base initStyleOption calls this to fill the text. It hands back the caption
    // LegendaSituacao gives, so a status with no case of its own still shows as stored.
    QString displayText(const QVariant &aValor, const QLocale &) const override
    {
        return TfrmNfeConsulta::LegendaSituacao(aValor.toString()).Legenda;
    }

    void initStyleOption(QStyleOptionViewItem *aOpcao, const QModelIndex &aIndice) const override
    {
        QStyledItemDelegate::initStyleOption(aOpcao, aIndice);
        // The raw stored value comes through ValueRole, not the formatted display text, because
        // LegendaSituacao classifies the stored letter itself. The text is then set again from it.
        const TLegendaSituacaoNfe legenda
            = TfrmNfeConsulta::LegendaSituacao(aIndice.data(TClientDataSetModel::ValueRole).toString());
        aOpcao->text = legenda.Legenda;
        aOpcao->displayAlignment = Qt::AlignCenter;
        aOpcao->font.setBold(true);
        // Only a status with its own colour drops the selected state, so the style paints that
        // colour instead of the highlight. A row in digitação, whose colours are invalid, keeps
        // the normal selection look.
        if (legenda.Fundo.isValid()) {
            aOpcao->backgroundBrush = legenda.Fundo;
            aOpcao->state &= ~QStyle::State_Selected;
        }
        // Both roles get the status text colour; otherwise the selected row would switch to the
        // highlight text colour on top of the status background.
        if (legenda.Texto.isValid()) {
            aOpcao->palette.setColor(QPalette::Text, legenda.Texto);
            aOpcao->palette.setColor(QPalette::HighlightedText, legenda.Texto);
        }
    }
};

// Column index into each action's array in IsAcaoLiberada. The enumerators must stay in the same
// order as those array positions.
enum TLinhaAcoes
{
    laDigitacao,
    laAutorizada,
    laCancelada,
    laDenegada,
    // Every status not listed above, and the empty status of no row.
    laOutra
};
} // namespace

// The header bar, the actions, the menu and the grid are built first. Action wiring and the first
// enablement come last, once every action pointer the handlers use is set.
TfrmNfeConsulta::TfrmNfeConsulta(QWidget *parent)
    : TfrmPadraoConsulta(parent)
    , m_barra(std::make_unique<Ui::TfrmNfeConsultaBarra>())
    , m_pmAcoes(new QMenu(this))
{
    setObjectName(u"frmNfeConsulta"_s);
    setTitulo(u"NOTA FISCAL ELETRÔNICA"_s);
    setDica(u"DIGITE O Nº DA NF-E OU RAZÃO SOCIAL DO CLIENTE"_s);

    // Under the search box, inside the framework's header.
    auto *cabecalho = findChild<QFrame *>(u"pnlCabecalho"_s);
    auto *barra = new QWidget(cabecalho);
    m_barra->setupUi(barra);
    // If the header's layout is not a box layout, the bar stays a child of the header without a
    // place in any layout.
    if (auto *caixa = qobject_cast<QBoxLayout *>(cabecalho->layout()))
        caixa->addWidget(barra);
    m_pmAcoes->setObjectName(u"pmAcoes"_s);
    m_barra->btnAcoes->setMenu(m_pmAcoes);

    // Every action is owned by the form. Its object name is also the name of its button column,
    // which is how clicks and per-row enablement find it.
    actIncluir = doCriaAcao(u"actIncluir"_s, u"Incluir"_s);
    actEditar = doCriaAcao(u"actEditar"_s, u"Editar"_s);
    actExcluir = doCriaAcao(u"actExcluir"_s, u"Excluir"_s);
    actAutorizar = doCriaAcao(u"actAutorizar"_s, u"Autorizar"_s);
    actCancelar = doCriaAcao(u"actCancelar"_s, u"Cancelar"_s);
    actDanfe = doCriaAcao(u"actDanfe"_s, u"DANFE"_s);
    actEmail = doCriaAcao(u"actEmail"_s, u"E-mail"_s);
    actClonar = doCriaAcao(u"actClonar"_s, u"Clonar NF-e"_s);
    actEnviarCartaCorrecao = doCriaAcao(u"actEnviarCartaCorrecao"_s, u"Enviar Carta de Correção"_s);
    actImprimirCartaCorrecao = doCriaAcao(u"actImprimirCartaCorrecao"_s, u"Imprimir Carta Correção"_s);
    actConsultarNfe = doCriaAcao(u"actConsultarNfe"_s, u"Consultar NF-e"_s);
    actConsultarTimeout = doCriaAcao(u"actConsultarTimeout"_s, u"Consultar NF-e Timeout/Duplicidade"_s);
    actConsultarEventos = doCriaAcao(u"actConsultarEventos"_s, u"Consultar Eventos NF-e"_s);
    actImprimirEventoCancelamento = doCriaAcao(u"actImprimirEventoCancelamento"_s, u"Imprimir Evento Cancelamento"_s);
    actInutilizar = doCriaAcao(u"actInutilizar"_s, u"Inutilizar Numeração"_s);
    actValidarOnline = doCriaAcao(u"actValidarOnline"_s, u"Validar NFe Online"_s);
    actExportarXml = doCriaAcao(u"actExportarXml"_s, u"Exportar XML"_s);
    actStatusSefaz = doCriaAcao(u"actStatusSefaz"_s, u"Status SEFAZ"_s);
    actRecuperarPendentes = doCriaAcao(u"actRecuperarPendentes"_s, u"Consultar NF-e pendentes na SEFAZ"_s);
    actAjusteSuporte = doCriaAcao(u"actAjusteSuporte"_s, u"Ajuste Suporte Técnico"_s);

    // The menu shows the time-out query under another caption; its entry follows the action.
    auto *consultarNaSefaz = new QAction(u"Consultar NF-e na SEFAZ"_s, this);
    consultarNaSefaz->setObjectName(u"mnuConsultarNfeSefaz"_s);
    // The menu entry only relays to actConsultarTimeout, so guard and handler stay in one place.
    // The lambda below copies the action's enabled state whenever the action changes.
    connect(consultarNaSefaz, &QAction::triggered, actConsultarTimeout, &QAction::trigger);
    connect(actConsultarTimeout, &QAction::changed, consultarNaSefaz,
        [this, consultarNaSefaz] { consultarNaSefaz->setEnabled(actConsultarTimeout->isEnabled()); });
    // Editar, Excluir, Autorizar, Cancelar, DANFE, E-mail and Clonar live only in the grid's
    // button columns, and Incluir only on the INCLUIR button; the menu holds the rest.
    m_pmAcoes->addActions({ actEnviarCartaCorrecao, actImprimirCartaCorrecao });
    m_pmAcoes->addSeparator();
    m_pmAcoes->addActions({ actConsultarNfe, consultarNaSefaz, actRecuperarPendentes, actConsultarEventos });
    m_pmAcoes->addSeparator();
    m_pmAcoes->addActions({ actImprimirEventoCancelamento, actInutilizar, actValidarOnline, actExportarXml });
    m_pmAcoes->addSeparator();
    m_pmAcoes->addActions({ actStatusSefaz, actAjusteSuporte });

    // The columns in the list's own order: the status first, the action buttons, then the data. The
    // button columns are named after their actions, so that the framework's own Editar and Excluir
    // handling never runs here.
    TDBGrid *grade = Grid();
    grade->ClearColumns();
    grade->AddColumn(u"SITUACAO"_s, u"Situação"_s, QString(), 150);
    // The order here is the order of the button columns after the status column.
    const std::pair<QAction *, QStyle::StandardPixmap> botoes[] = {
        { actEditar, QStyle::SP_FileDialogDetailedView },
        { actExcluir, QStyle::SP_TrashIcon },
        { actAutorizar, QStyle::SP_DialogApplyButton },
        { actCancelar, QStyle::SP_DialogCancelButton },
        { actDanfe, QStyle::SP_FileIcon },
        { actEmail, QStyle::SP_MessageBoxInformation },
        { actClonar, QStyle::SP_FileDialogNewFolder },
    };
    for (const auto &[acao, icone] : botoes) {
        // The column gets the short caption; the action keeps "Clonar NF-e" as its own text.
        const QString titulo = acao == actClonar ? u"Clonar"_s : acao->text();
        grade->AddButtonColumn(acao->objectName(), titulo, style()->standardIcon(icone));
    }
    grade->AddColumn(u"NUMERO"_s, u"Número"_s, u"000000"_s, 80);
    grade->AddColumn(u"NOME"_s, u"Cliente"_s, QString(), 300);
    grade->AddColumn(u"VL_TOTAL_NF"_s, u"Valor Total"_s, u"R$ ##,##0.00"_s, 120);
    grade->AddColumn(u"DHRECBTO"_s, u"Data Emissão"_s, u"dd/mm/yyyy hh:nn:ss"_s, 150);
    grade->AddColumn(u"CHAVE_ACESSO"_s, u"Chave de Acesso"_s, QString(), 330);
    // The column is looked up by name, so the delegate must be set after AddColumn has created
    // SITUACAO. The grid owns the delegate.
    grade->setItemDelegateForColumn(grade->ColumnIndex(u"SITUACAO"_s), new TSituacaoDelegate(grade));

    // Connected after the framework's handler, which has already moved to the clicked row. A button
    // of a disabled action does nothing: QAction::trigger does not fire then.
    connect(grade, &TDBGrid::buttonColumnClicked, this, [this](const QString &aNome, int) {
        // actClonar is matched here but absent from OnButtonEnabled's list below, so its button is
        // enabled on every row. This matches doLiberarControles, which always enables the action.
        for (QAction *acao : { actEditar, actExcluir, actAutorizar, actCancelar, actDanfe, actEmail, actClonar })
            if (acao->objectName() == aNome)
                acao->trigger();
    });
    // Every move of the current row runs the status table again for the new row.
    connect(grade->Model(), &TClientDataSetModel::currentRowChanged, this, &TfrmNfeConsulta::doLiberarControles);
    // Each row's buttons show what that row allows, not what the current row does.
    grade->OnButtonEnabled = [this, grade](int aLinha, int aColuna) {
        // The status is read from row aLinha itself through RecordValue and trimmed as Situacao
        // does; a missing SITUACAO field gives an empty status, which falls in the last table
        // column. For example, on an authorised row the Editar button is off and the Cancelar
        // button on, whatever row is current.
        const QString nome = grade->Column(aColuna).Name;
        for (QAction *acao : { actEditar, actExcluir, actAutorizar, actCancelar, actDanfe, actEmail })
            if (acao->objectName() == nome) {
                const TField *campo = cdsRegistro->FindField(u"SITUACAO"_s);
                const QString situacao
                    = campo ? cdsRegistro->RecordValue(aLinha, campo->Index()).toString() : QString();
                return IsAcaoLiberada(acao, situacao.trimmed()).value_or(true);
            }
        return true;
    };

    // INCLUIR runs the action (with its guard) instead of the framework's plain insert.
    auto *btnIncluir = findChild<QPushButton *>(u"sSpeedButton1"_s);
    // Removes every clicked connection whose receiver is this form, that is the framework's
    // insert. The button is then routed to actIncluir and its inactive-issuer check.
    disconnect(btnIncluir, &QPushButton::clicked, this, nullptr);
    connect(btnIncluir, &QPushButton::clicked, actIncluir, &QAction::trigger);

    doConectaAcoes();
    // With no search yet the current status is empty, so each table action takes its value from
    // the last column.
    doLiberarControles();
}

TfrmNfeConsulta::~TfrmNfeConsulta() = default;

QSpinBox *TfrmNfeConsulta::edtQtdeRegistros() const
{
    return m_barra->edtQtdeRegistros;
}

QPushButton *TfrmNfeConsulta::btnAcoes() const
{
    return m_barra->btnAcoes;
}

// The status is trimmed before classification. An invalid colour tells the delegate to keep the
// grid's own, which is why the digitação case returns two default colours.
TLegendaSituacaoNfe TfrmNfeConsulta::LegendaSituacao(const QString &aSituacao)
{
    const QColor branco(Qt::white);
    switch (THelperStatusNfe::doStatusNfe(aSituacao.trimmed())) {
    case TStatusNfe::tnfEmDigitacao:
        return { u"DIGITAÇÃO"_s, QColor(), QColor() };
    case TStatusNfe::tnfAutorizada:
        return { u"AUTORIZADA"_s, QColor(22, 160, 133), branco };
    case TStatusNfe::tnfCancelada:
        return { u"CANCELADA"_s, QColor(Qt::red), branco };
    case TStatusNfe::tnfTimeout:
        return { u"TIMEOUT"_s, QColor(128, 128, 0), branco };
    case TStatusNfe::tnfDenegada:
        return { u"DENEGADA"_s, QColor(Qt::red), branco };
    case TStatusNfe::tnfProcessando:
        return { u"FILA DA SEFAZ"_s, QColor(0, 0, 128), branco };
    case TStatusNfe::tnfConsumoIndevido:
        return { u"CONSUMO INDEVIDO"_s, QColor(223, 113, 2), branco };
    case TStatusNfe::tnfDuplicada:
        return { u"DUPLICADA"_s, QColor(128, 0, 128), branco };
    case TStatusNfe::tnfNone:
        break;
    }
    // A letter this version does not know is shown as stored rather than hidden.
    return { aSituacao, QColor(), QColor() };
}

QAction *TfrmNfeConsulta::doCriaAcao(const QString &aNome, const QString &aTexto)
{
    auto *acao = new QAction(aTexto, this);
    acao->setObjectName(aNome);
    return acao;
}

// True while the dataset is closed, or open with no record. The actions that need a row test this
// first.
bool TfrmNfeConsulta::IsSemLinha() const
{
    return !cdsRegistro->Active() || cdsRegistro->IsEmpty();
}

// An empty string stands both for no row and for a dataset without SITUACAO; both end in the
// laOutra column of the status table.
QString TfrmNfeConsulta::Situacao() const
{
    if (IsSemLinha())
        return QString();
    const TField *campo = cdsRegistro->FindField(u"SITUACAO"_s);
    return campo ? campo->AsString().trimmed() : QString();
}

namespace {
// No trimming here, because callers pass an already trimmed status. Timeout, queue, improper use,
// duplicate and unknown statuses all share laOutra.
TLinhaAcoes LinhaDaSituacao(const QString &aSituacao)
{
    switch (THelperStatusNfe::doStatusNfe(aSituacao)) {
    case TStatusNfe::tnfEmDigitacao:
        return laDigitacao;
    case TStatusNfe::tnfAutorizada:
        return laAutorizada;
    case TStatusNfe::tnfCancelada:
        return laCancelada;
    case TStatusNfe::tnfDenegada:
        return laDenegada;
    default:
        return laOutra;
    }
}
} // namespace

// The table is rebuilt on each call from the current action pointers and searched linearly by
// pointer. An action not listed, such as Incluir, Clonar or Inutilizar, gives nullopt, and callers
// treat that as enabled. Example: Autorizar on a timed-out invoice lands in laOutra, index 4,
// which is true; doAutorizar then routes it to the time-out query.
std::optional<bool> TfrmNfeConsulta::IsAcaoLiberada(const QAction *aAcao, const QString &aSituacao) const
{
    // One row per action: enabled in "A", "E", "C", "D", any other status (or no row).
    const std::pair<const QAction *, std::array<bool, 5>> tabela[] = {
        { actEditar, { true, false, false, false, false } },
        { actExcluir, { true, false, false, false, false } },
        { actAutorizar, { true, false, false, false, true } },
        { actCancelar, { false, true, false, false, false } },
        { actDanfe, { true, true, true, false, true } },
        { actEmail, { false, true, true, false, false } },
        { actEnviarCartaCorrecao, { false, true, false, false, false } },
        { actImprimirCartaCorrecao, { false, true, false, false, false } },
        { actConsultarNfe, { true, true, true, true, true } },
        { actConsultarTimeout, { true, false, false, false, true } },
        { actImprimirEventoCancelamento, { false, false, true, false, false } },
        { actConsultarEventos, { false, true, true, false, false } },
    };
    const TLinhaAcoes linha = LinhaDaSituacao(aSituacao);
    for (const auto &[acao, liberada] : tabela)
        if (acao == aAcao)
            return liberada[linha];
    return std::nullopt;
}

// The first list is exactly the twelve actions of the status table. The second holds the eight
// whose use does not depend on the row, and they are always enabled.
void TfrmNfeConsulta::doLiberarControles()
{
    const QString situacao = Situacao();
    for (QAction *acao : { actEditar, actExcluir, actAutorizar, actCancelar, actDanfe, actEmail, actEnviarCartaCorrecao,
             actImprimirCartaCorrecao, actConsultarNfe, actConsultarTimeout, actImprimirEventoCancelamento,
             actConsultarEventos })
        acao->setEnabled(IsAcaoLiberada(acao, situacao).value_or(true));
    for (QAction *acao : { actStatusSefaz, actExportarXml, actValidarOnline, actInutilizar, actIncluir, actClonar,
             actAjusteSuporte, actRecuperarPendentes })
        acao->setEnabled(true);
}

void TfrmNfeConsulta::doPesquisarRegistro(const QString &aTermo)
{
    // The term and the spin box value go to the service, which refills cdsRegistro; enablement
    // then follows the new current row.
    TServiceNfe::doConsultar(aTermo, *cdsRegistro, m_barra->edtQtdeRegistros->value());
    doLiberarControles();
}

void TfrmNfeConsulta::doExcluirRegistro()
{
    // The invoice is identified by number, series, environment and company id, all read from the
    // current record.
    TServiceNfe::doExcluir(cdsRegistro->FieldByName(u"NUMERO"_s).AsInteger(),
        cdsRegistro->FieldByName(u"SERIE"_s).AsInteger(), cdsRegistro->FieldByName(u"AMBIENTE"_s).AsString(),
        cdsRegistro->FieldByName(u"ID_EMPRESA"_s).AsLargeInt());
}

TfrmPadraoCadastro *TfrmNfeConsulta::doCriaCadastro()
{
    // The screen shares cdsRegistro and is parented here. doAbrirNota owns it through a unique_ptr
    // and handles a null result.
    return new TfrmNfeCadastro(cdsRegistro, this);
}

bool TfrmNfeConsulta::IsExclusaoPermitida()
{
    // The framework's delete follows the status table: it is allowed only while actExcluir is
    // enabled for the current row, that is for an invoice in digitação.
    return actExcluir->isEnabled();
}

bool TfrmNfeConsulta::IsEmissorBloqueado()
{
    // Only an issuer the service reports as active lets the action go on. Both an inactive issuer
    // and an error raised during the check reach return true, so either one blocks the action.
    try {
        if (!TServiceNfeNova::IsEmissorInativo())
            return false;
        TfrmWindowsAlert::doExibeDialogDanger(u"ALERTA !"_s,
            u"Emissor selecionado está INATIVO.\r\n\r\nOs dados desse emissor ficam disponíveis apenas para "
            "consulta !"_s,
            this);
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
    }
    return true;
}

void TfrmNfeConsulta::doIndisponivel(const QString &aAcao, const QString &aQuando)
{
    // The action's own caption fills %1 and the capability text fills %2.
    TfrmWindowsAlert::doExibeDialogInformation(u"INFORMAÇÃO"_s,
        u"\"%1\" ainda não está disponível nesta versão do Quillon.\r\n\r\nChega na versão que traz %2."_s.arg(
            aAcao, aQuando),
        this);
}

// Called once from the constructor, after all actions exist, so each action is connected exactly
// once.
void TfrmNfeConsulta::doConectaAcoes()
{
    // Incluir stops on an inactive issuer; Editar opens the invoice without that check.
    connect(actIncluir, &QAction::triggered, this, [this] {
        if (!IsEmissorBloqueado())
            doAbrirNota(true);
    });
    connect(actEditar, &QAction::triggered, this, [this] { doAbrirNota(false); });
    // The framework's delete: unsaved-row check, confirmation, then the invoice and its items in one
    // transaction, and the row leaves the list without a new search.
    connect(actExcluir, &QAction::triggered, this, &TfrmNfeConsulta::doExcluir);
    connect(actClonar, &QAction::triggered, this, &TfrmNfeConsulta::doClonar);
    connect(actDanfe, &QAction::triggered, this, &TfrmNfeConsulta::doDanfe);
    connect(actConsultarNfe, &QAction::triggered, this, &TfrmNfeConsulta::doConsultarNfe);
    connect(actAjusteSuporte, &QAction::triggered, this, &TfrmNfeConsulta::doAjusteSuporte);

    connect(actAutorizar, &QAction::triggered, this, &TfrmNfeConsulta::doAutorizar);
    connect(actConsultarTimeout, &QAction::triggered, this, &TfrmNfeConsulta::doConsultarTimeout);
    connect(actStatusSefaz, &QAction::triggered, this, &TfrmNfeConsulta::doStatusSefaz);
    connect(actRecuperarPendentes, &QAction::triggered, this, &TfrmNfeConsulta::doRecuperarPendentes);

    // Actions that issue or send something for the issuer are refused for an inactive one first.
    const std::pair<QAction *, QString> comGuarda[] = {
        { actCancelar, COM_EVENTOS },
        { actEnviarCartaCorrecao, COM_EVENTOS },
        { actEmail, COM_EMAIL },
        { actInutilizar, COM_EVENTOS },
    };
    for (const auto &[acao, quando] : comGuarda) {
        // acao and quando are captured by value, so each lambda keeps its own copy after the local
        // array is gone.
        connect(acao, &QAction::triggered, this, [this, acao, quando] {
            if (!IsEmissorBloqueado())
                doIndisponivel(acao->text(), quando);
        });
    }
    const std::pair<QAction *, QString> semGuarda[] = {
        { actImprimirCartaCorrecao, COM_EVENTOS },
        { actConsultarEventos, COM_EVENTOS },
        { actImprimirEventoCancelamento, COM_EVENTOS },
        { actValidarOnline, COM_EVENTOS },
        { actExportarXml, COM_EVENTOS },
    };
    // These print, query or export documents. They are not refused for an inactive issuer and only
    // show the later-version notice.
    for (const auto &[acao, quando] : semGuarda)
        connect(acao, &QAction::triggered, this, [this, acao, quando] { doIndisponivel(acao->text(), quando); });
}

TOperacoesFiscaisNfe &TfrmNfeConsulta::OperacoesFiscais()
{
    // One function-local static, shared by every list form and built on the first call. Its hooks
    // stay empty until the program assigns them through this reference.
    static TOperacoesFiscaisNfe operacoes;
    return operacoes;
}

bool TfrmNfeConsulta::IsSemConexao()
{
    const TOperacoesFiscaisNfe &op = OperacoesFiscais();
    // The PossuiConexao hook, when set, replaces the general Internet check.
    if (op.PossuiConexao ? op.PossuiConexao() : THelperSystem::IsPossuiInternet())
        return false;
    TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, u"SEM CONEXÃO COM A INTERNET !"_s, this);
    return true;
}

void TfrmNfeConsulta::doAutorizar()
{
    // Stops silently when there is no row, when the row is being inserted or edited, or when the
    // issuer is inactive. The guard runs before the hook check, so an inactive issuer never sees
    // the not-yet notice.
    if (IsSemLinha() || cdsRegistro->State() != dsBrowse || IsEmissorBloqueado())
        return;
    const TOperacoesFiscaisNfe &op = OperacoesFiscais();
    if (!op.Autorizar) {
        doIndisponivel(actAutorizar->text(), COM_AUTORIZACAO);
        return;
    }
    if (IsSemConexao())
        return;
    if (TfrmWindowsAlert::doExibeConfirmation(u"CONFIRMAÇÃO"_s, u"DESEJA AUTORIZAR ESSA NF-E ?"_s, this)
        != TfrmWindowsAlert::RESULTADO_SIM)
        return;
    const int numero = cdsRegistro->FieldByName(u"NUMERO"_s).AsInteger();
    const int serie = cdsRegistro->FieldByName(u"SERIE"_s).AsInteger();
    const QString ambiente = cdsRegistro->FieldByName(u"AMBIENTE"_s).AsString();
    // The status table also enables Autorizar for statuses in the last column. Those are sent to
    // the time-out query instead of a new authorisation, and if that hook is unset nothing is
    // called.
    if (THelperStatusNfe::doStatusNfe(Situacao()) == TStatusNfe::tnfEmDigitacao)
        op.Autorizar(this, numero, serie, ambiente, cdsRegistro->FieldByName(u"ID_PESSOA"_s).AsLargeInt());
    else if (op.ConsultarTimeout)
        op.ConsultarTimeout(this, numero, serie, ambiente);
    // The list is searched again in both branches, so the row shows the status the operation left.
    doPesquisar();
}

void TfrmNfeConsulta::doConsultarTimeout()
{
    // No issuer guard here: querying an invoice already sent is allowed for an inactive issuer.
    if (IsSemLinha() || cdsRegistro->State() != dsBrowse)
        return;
    const TOperacoesFiscaisNfe &op = OperacoesFiscais();
    if (!op.ConsultarTimeout) {
        doIndisponivel(actConsultarTimeout->text(), COM_AUTORIZACAO);
        return;
    }
    if (IsSemConexao())
        return;
    op.ConsultarTimeout(this, cdsRegistro->FieldByName(u"NUMERO"_s).AsInteger(),
        cdsRegistro->FieldByName(u"SERIE"_s).AsInteger(), cdsRegistro->FieldByName(u"AMBIENTE"_s).AsString());
    doPesquisar();
}

void TfrmNfeConsulta::doRecuperarPendentes()
{
    // Works on every pending invoice, so no current row is needed.
    const TOperacoesFiscaisNfe &op = OperacoesFiscais();
    if (!op.RecuperarPendentes) {
        doIndisponivel(actRecuperarPendentes->text(), COM_AUTORIZACAO);
        return;
    }
    if (IsSemConexao())
        return;
    op.RecuperarPendentes(this);
    doPesquisar();
}

void TfrmNfeConsulta::doStatusSefaz()
{
    const TOperacoesFiscaisNfe &op = OperacoesFiscais();
    if (!op.StatusSefaz) {
        doIndisponivel(actStatusSefaz->text(), COM_AUTORIZACAO);
        return;
    }
    if (IsSemConexao())
        return;
    // Only reports on the service, so the list is not searched again.
    op.StatusSefaz(this);
}

void TfrmNfeConsulta::doAbrirNota(bool aNova)
{
    // Inserting or editing needs the dataset in browse state; a click while a row is already open
    // does nothing.
    if (cdsRegistro->State() != dsBrowse)
        return;
    try {
        if (aNova) {
            // Append opens the new row before the service fills it. If either step throws, the
            // catch cancels the open insert or edit, so the dataset is back in browse state.
            cdsRegistro->Append();
            TServiceNfeNova::doNovaNfe(*cdsRegistro);
        } else {
            if (IsSemLinha())
                return;
            cdsRegistro->Edit();
        }
    } catch (const std::exception &e) {
        if (cdsRegistro->State() == dsInsert || cdsRegistro->State() == dsEdit)
            cdsRegistro->Cancel();
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), this);
        return;
    }
    // The unique_ptr deletes the screen on every return below, even though the screen is also a
    // child of this form.
    std::unique_ptr<TfrmPadraoCadastro> tela(doCriaCadastro());
    if (!tela) {
        cdsRegistro->Cancel();
        TfrmWindowsAlert::doExibeDialogInformation(u"INFORMAÇÃO"_s,
            u"A tela de digitação da NF-e ainda não está disponível nesta versão do Quillon.\r\n\r\nChega na "
            "versão que traz %1."_s.arg(COM_TELA_NOTA),
            this);
        return;
    }
    const bool gravado = tela->exec() == QDialog::Accepted;
    // The screen is destroyed before Cancel, which then closes any insert or edit it left open.
    // The list is searched again when the screen was accepted or the dataset still holds pending
    // changes.
    tela.reset();
    cdsRegistro->Cancel();
    if (gravado || cdsRegistro->ChangeCount() > 0)
        doPesquisar();
}

void TfrmNfeConsulta::doClonar()
{
    if (IsSemLinha() || cdsRegistro->State() != dsBrowse)
        return;
    if (IsEmissorBloqueado())
        return;
    const int numero = cdsRegistro->FieldByName(u"NUMERO"_s).AsInteger();
    const int serie = cdsRegistro->FieldByName(u"SERIE"_s).AsInteger();
    const QString ambiente = cdsRegistro->FieldByName(u"AMBIENTE"_s).AsString();
    // The number is zero-padded to six digits, so 42 becomes "000042"; the success message formats
    // the new invoice the same way.
    if (TfrmWindowsAlert::doExibeConfirmation(
            u"CONFIRMAÇÃO"_s, u"DESEJA CLONAR A NF-e %1 ?"_s.arg(numero, 6, 10, QChar(u'0')), this)
        != TfrmWindowsAlert::RESULTADO_SIM)
        return;
    try {
        // An error from the clone service shows its message and skips the refresh; only a
        // successful clone searches again.
        const int nova = TServiceNfe::doClonarNFe(numero, serie, ambiente);
        TfrmWindowsAlert::doExibeDialogSuccess(
            u"AVISO"_s, u"NF-E %1 GERADA COM SUCESSO !"_s.arg(nova, 6, 10, QChar(u'0')), this);
    } catch (const EQuillon &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), this);
        return;
    }
    doPesquisar();
}

void TfrmNfeConsulta::doDanfe()
{
    // In digitação the issuer must be active before the notice. Authorised and cancelled invoices
    // go straight to the notice below.
    switch (THelperStatusNfe::doStatusNfe(Situacao())) {
    case TStatusNfe::tnfEmDigitacao:
        if (IsEmissorBloqueado())
            return;
        break;
    case TStatusNfe::tnfDenegada:
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, u"NOTA FISCAL DENEGADA NÃO PODE SER IMPRESSA !"_s, this);
        return;
    case TStatusNfe::tnfAutorizada:
    case TStatusNfe::tnfCancelada:
        break;
    default:
        // Time-out, queue, improper use, duplicate or no row: SEFAZ has not settled the invoice, so
        // there is nothing to print.
        return;
    }
    doIndisponivel(actDanfe->text(), COM_EVENTOS);
}

void TfrmNfeConsulta::doConsultarNfe()
{
    // The key is read only when a row exists. No row, no CHAVE_ACESSO field and a blank key all
    // give the same error.
    const TField *chave = IsSemLinha() ? nullptr : cdsRegistro->FindField(u"CHAVE_ACESSO"_s);
    if (!chave || chave->AsString().trimmed().isEmpty()) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, u"Essa NF-e ainda não possui CHAVE DE ACESSO !"_s, this);
        return;
    }
    const TOperacoesFiscaisNfe &op = OperacoesFiscais();
    if (!op.ConsultarNfe) {
        doIndisponivel(actConsultarNfe->text(), COM_AUTORIZACAO);
        return;
    }
    if (IsSemConexao())
        return;
    // The key is passed trimmed, as it was checked above.
    op.ConsultarNfe(this, chave->AsString().trimmed());
}

void TfrmNfeConsulta::doAjusteSuporte()
{
    // Needs a row, but whatever row is current, the result is the notice.
    if (IsSemLinha())
        return;
    doIndisponivel(actAjusteSuporte->text(), COM_MANUTENCAO);
}
