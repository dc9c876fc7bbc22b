/*
 * Runs the main window. Menu buttons call doAbrirTela with a screen name; it looks the name up in
 * Entradas, checks for a working issuer when the entry needs one, and then either switches to that
 * screen's page or creates a page and screen and records them in fListaFormularios. Page indices
 * and each screen's Tag property follow that list, and closing a screen renumbers them. The home
 * page shows either the first-steps panel or the dashboard counts, recomputed on first show, every
 * minute, on return to page 0 and on issuer change. Changing the issuer also refreshes
 * issuer-bound screens and the certificate expiry label.
 */
#include "Formulario.Principal.h"

#include "ui_FormularioPrincipal.h"

#include "Alerta.Certificado.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "DataModule.Principal.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.Cfop.h"
#include "Formulario.Cliente.h"
#include "Formulario.Emissor.h"
#include "Formulario.Fundo.h"
#include "Formulario.MensagemRodape.h"
#include "Formulario.NaturezaOperacao.h"
#include "Formulario.NfeConsulta.h"
#include "Formulario.PrimeirosPassos.h"
#include "Formulario.Produto.h"
#include "Formulario.Transportadora.h"
#include "Formulario.UnidadeMedida.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.System.h"
#include "Library.Traducao.h"
#include "Quillon.Erro.h"
#include "Service.Dashboard.h"
#include "Service.Nfe.h"
#include "Service.PrimeirosPassos.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

TfrmPrincipal *frmPrincipal = nullptr;

namespace {
// Factory stored in Entradas: builds a screen of type T with aDono as its parent.
template<class T> QWidget *doCria(QWidget *aDono)
{
    return new T(aDono);
}

// %1 is the button background: the highlight blue or transparent.
const QString kEstiloMenu = u"QPushButton { color: white; border: none; text-align: left; padding-left: 18px; "
                            "font-size: 11pt; background: %1; } QPushButton:hover { background: #3D3D3D; }"_s;
} // namespace

const std::vector<TfrmPrincipal::TEntrada> &TfrmPrincipal::Entradas()
{
    // Fields per entry are Nome, Aba, PrecisaEmissor, EscondeSubMenu, BotaoDestaque and Cria. An
    // empty BotaoDestaque leaves the menu colours as they are; an empty Cria makes doAbrirTela
    // report the screen as unavailable.
    static const std::vector<TEntrada> entradas = {
        { u"frmEmissoresConsulta"_s, u"Emissores"_s, false, false, u"btnMenuEmissores"_s,
            &doCria<TfrmEmissoresConsulta> },
        { u"frmClientesConsulta"_s, u"Clientes"_s, true, false, u"btnMenuClientes"_s, &doCria<TfrmClientesConsulta> },
        { u"frmProdutoConsulta"_s, u"Produtos"_s, true, false, u"btnMenuProdutos"_s, &doCria<TfrmProdutoConsulta> },
        { u"frmTransportadoraConsulta"_s, u"Transportadora"_s, false, true, u"btnMenuTransportadoras"_s,
            &doCria<TfrmTransportadoraConsulta> },
        { u"frmNfeConsulta"_s, u"Nota Fiscal Eletrônica"_s, true, true, u"btnMenuEmitirNFe"_s,
            &doCria<TfrmNfeConsulta> },
        { u"frmCfopConsulta"_s, u"CFOP"_s, false, true, QString(), &doCria<TfrmCfopConsulta> },
        { u"frmIbptConsulta"_s, u"Tabela IBPT"_s, false, true, QString(), {} },
        { u"frmMensagemRodapeConsulta"_s, u"Mensagem NF-e"_s, false, true, QString(),
            &doCria<TfrmMensagemRodapeConsulta> },
        { u"frmNaturezaOperacaoConsulta"_s, u"Natureza da Operação"_s, false, true, QString(),
            &doCria<TfrmNaturezaOperacaoConsulta> },
        { u"frmUnidadeMedidaConsulta"_s, u"Unidade de Medida"_s, false, true, QString(),
            &doCria<TfrmUnidadeMedidaConsulta> },
    };
    return entradas;
}

TfrmPrincipal::TfrmPrincipal(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfrmPrincipal>())
    , tmr1Minuto(new QTimer(this))
{
    frmPrincipal = this;
    ui->setupUi(this);
    setObjectName(u"frmPrincipal"_s);
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(u"::: Quillon ::: versão [ %1 ]"_s.arg(THelperSystem::doGetBuildInfo()));
    // Parented to this window, so the backdrop filter lives exactly as long as it.
    m_fundo = new TFundoModal(this);
    // Hidden until doAjustaPrimeirosPassos decides; inserted at index 0, it sits at the top of the
    // home page.
    m_passos = new TPainelPrimeirosPassos(ui->tsPrincipal);
    m_passos->hide();
    ui->layoutPrincipal->insertWidget(0, m_passos);
    connect(m_passos, &TPainelPrimeirosPassos::passoEscolhido, this,
        [this](TServicePrimeirosPassos::TPasso aPasso) { doPassoEscolhido(int(aPasso)); });
    connect(m_passos, &TPainelPrimeirosPassos::ocultarSolicitado, this, [this] {
        // doAjustaPrimeirosPassos checks m_passosOcultos first, so the panel stays away until the
        // menu entry clears it again.
        m_passosOcultos = true;
        m_passosPedidos = false;
        doAjustaDashboard();
    });

    const QList<QPair<QPushButton *, QStyle::StandardPixmap>> icones = {
        { ui->btnMenuEmissores, QStyle::SP_ComputerIcon },
        { ui->btnMenuClientes, QStyle::SP_DirHomeIcon },
        { ui->btnMenuProdutos, QStyle::SP_DriveCDIcon },
        { ui->btnMenuTransportadoras, QStyle::SP_DriveNetIcon },
        { ui->btnMenuEmailContador, QStyle::SP_MessageBoxInformation },
        { ui->btnMenuCadatros, QStyle::SP_FileDialogListView },
        { ui->btnMenuEmitirNFe, QStyle::SP_FileIcon },
        { ui->btnMenuPrimeirosPassos, QStyle::SP_DialogHelpButton },
        { ui->btnMenuConfiguracao, QStyle::SP_FileDialogDetailedView },
        { ui->btnMenuSair, QStyle::SP_DialogCloseButton },
    };
    for (const auto &[botao, icone] : icones) {
        botao->setIcon(style()->standardIcon(icone));
        botao->setIconSize(QSize(22, 22));
        // The caption is saved in the "texto" property so doAlternaMenu can restore it after
        // collapsing the menu to icons.
        botao->setProperty("texto", botao->text());
    }
    // An empty name matches no button, so none starts highlighted.
    doAjustaCoresMenu(QString());

    // Without dmDados the combo gets no list, and doAlteraEmissor returns at once.
    if (dmDados) {
        ui->cmbEmpresaEmissora->setKeyField(u"ID_EMPRESA"_s);
        ui->cmbEmpresaEmissora->setListField(u"LABEL"_s);
        ui->cmbEmpresaEmissora->setListSource(dmDados->cdsEmissores);
    }
    connect(ui->cmbEmpresaEmissora, qOverload<int>(&QComboBox::activated), this, [this](int) { doAlteraEmissor(); });

    const QList<QPair<QPushButton *, QString>> telas = {
        { ui->btnMenuEmissores, u"frmEmissoresConsulta"_s },
        { ui->btnMenuClientes, u"frmClientesConsulta"_s },
        { ui->btnMenuProdutos, u"frmProdutoConsulta"_s },
        { ui->btnMenuTransportadoras, u"frmTransportadoraConsulta"_s },
        { ui->btnMenuEmitirNFe, u"frmNfeConsulta"_s },
        { ui->btnSubCfop, u"frmCfopConsulta"_s },
        { ui->btnSubIbpt, u"frmIbptConsulta"_s },
        { ui->btnSubMensagem, u"frmMensagemRodapeConsulta"_s },
        { ui->btnSubNatureza, u"frmNaturezaOperacaoConsulta"_s },
        { ui->btnSubUnidade, u"frmUnidadeMedidaConsulta"_s },
    };
    for (const auto &[botao, nome] : telas)
        connect(botao, &QPushButton::clicked, this, [this, nome = nome] { doAbrirTela(nome); });

    connect(ui->btnMenuCadatros, &QPushButton::clicked, this,
        [this] { ui->pnlSubMenuAuxiliares->setVisible(!ui->pnlSubMenuAuxiliares->isVisible()); });
    connect(ui->imgClose, &QToolButton::clicked, ui->pnlSubMenuAuxiliares, &QWidget::hide);
    connect(ui->btnMenuEmailContador, &QPushButton::clicked, this, [this] {
        // The unavailable notice appears only with an issuer selected; otherwise doExigeEmissor
        // shows its own alert.
        if (doExigeEmissor())
            doTelaIndisponivel(u"E-mail Contador"_s);
    });
    connect(ui->btnMenuConfiguracao, &QPushButton::clicked, this, [this] {
        doTelaIndisponivel(u"Configurações"_s);
        doAjustaDashboard();
    });
    connect(ui->btnMenuPrimeirosPassos, &QPushButton::clicked, this, [this] {
        m_passosOcultos = false;
        m_passosPedidos = true;
        // Switching to page 0 fires currentChanged, which refreshes the dashboard; the explicit
        // call covers page 0 already being current.
        ui->pgcContainer->setCurrentIndex(0);
        doAjustaDashboard();
    });
    // Coming back to the home page shows the steps done meanwhile on the other pages.
    connect(ui->pgcContainer, &QTabWidget::currentChanged, this, [this](int aIndice) {
        if (aIndice == 0)
            doAjustaDashboard();
    });
    connect(ui->btnMenuSair, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    connect(ui->imgFechar, &QToolButton::clicked, qApp, &QCoreApplication::quit);
    connect(ui->imgMinimizar, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(ui->img, &QToolButton::clicked, this, &TfrmPrincipal::doAlternaMenu);

    // The sub-menu opens over the page area instead of taking a column of its own: in the layout its
    // 250 px were added to the widest register screen's minimum and the window outgrew a 1366 px screen.
    ui->layoutCorpo->removeWidget(ui->pnlSubMenuAuxiliares);
    // Reparented to the window so it floats over the pages; doPosicionaSubMenu places it from the
    // event filter.
    ui->pnlSubMenuAuxiliares->setParent(this);
    ui->pnlSubMenuAuxiliares->hide();
    // The filter repositions the sub-menu when it is shown and when the menu moves or resizes.
    ui->pnlSubMenuAuxiliares->installEventFilter(this);
    ui->pnlMenu->installEventFilter(this);

    // Through eventFilter, entering the content area or the logo hides the sub-menu, a press on
    // the clock or Label1 drags the frameless window, and a press on the version label shows the
    // unavailable notice.
    ui->pnlConteudo->installEventFilter(this);
    ui->imgNFe->installEventFilter(this);
    ui->lblHora->installEventFilter(this);
    ui->Label1->installEventFilter(this);
    ui->lblVersao->installEventFilter(this);

    // The one-minute timer starts in showEvent, after the first refresh.
    tmr1Minuto->setInterval(60000);
    connect(tmr1Minuto, &QTimer::timeout, this, [this] {
        doAjustaDataHora();
        doAjustaDashboard();
    });
}

TfrmPrincipal::~TfrmPrincipal()
{
    // Screens are deleted here; an entry whose screen is already gone is a null QPointer, and
    // deleting null does nothing.
    for (auto &form : fListaFormularios)
        delete form.data();
    fListaFormularios.clear();
    if (frmPrincipal == this)
        frmPrincipal = nullptr;
}

void TfrmPrincipal::showEvent(QShowEvent *aEvento)
{
    QWidget::showEvent(aEvento);
    // Only the first show runs the setup below; later shows, such as after a restore from
    // minimised, return here.
    if (m_mostrado)
        return;
    m_mostrado = true;
    TTraducao::doAplicaPortugues(*qApp);
    fMenuExpandido = true;
    doAjustaDataHora();
    doAjustaDashboard();
    // Puts the combo back on the issuer already held in dmDados, if any.
    if (dmDados && dmDados->fIdEmpresaEmissora > 0)
        ui->cmbEmpresaEmissora->setKeyValue(QVariant(dmDados->fIdEmpresaEmissora));
    doAlertaValidadeCertificado();
    doAjustaVersao();
    tmr1Minuto->start();
    // After the window is on screen: the check may take a moment and may show a dialog.
    QTimer::singleShot(0, this, &TfrmPrincipal::doVerificaDataComputador);
}

void TfrmPrincipal::doAjustaVersao()
{
    // The label depends on the flag set on the global Tdm; without dm it shows the build version.
    if (dm && dm->FIsPossuiAtualizacao) {
        ui->lblVersao->setText(u"Nova Versão disponível, clique aqui !"_s);
        ui->lblVersao->setStyleSheet(u"color: yellow; font-weight: bold; text-decoration: underline;"_s);
    } else {
        ui->lblVersao->setText(u"Versão: [ "_s + THelperSystem::doGetBuildInfo() + u" ]"_s);
        ui->lblVersao->setStyleSheet(u"color: white; text-decoration: underline;"_s);
    }
}

void TfrmPrincipal::doVerificaDataComputador()
{
    try {
        // Any std::exception from the check becomes its own alert instead of leaving this slot.
        if (THelperSystem::doDataInternetDiferente())
            TfrmWindowsAlert::doExibeDialogDanger(u"DATA DO COMPUTADOR ERRADA"_s,
                u"A Data do seu Computador pode estar errada e causar problemas: "_s
                    + QDate::currentDate().toString(u"dd/MM/yyyy"_s),
                this);
    } catch (const std::exception &) {
        TfrmWindowsAlert::doExibeDialogDanger(
            u"ERRO AO CONSULTAR DATA VIA INTERNET"_s, u"Clique no botão \"OK\" para continuar."_s, this);
    }
}

QList<QPushButton *> TfrmPrincipal::BotoesMenu() const
{
    // Only direct children of pnlMenu count as menu buttons.
    return ui->pnlMenu->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly);
}

void TfrmPrincipal::doAjustaCoresMenu(const QString &aBotaoMenu)
{
    for (QPushButton *botao : BotoesMenu()) {
        // Matching by object name lets an entry's BotaoDestaque highlight exactly that button.
        const bool destaque = botao->objectName() == aBotaoMenu;
        botao->setProperty("destaque", destaque);
        botao->setStyleSheet(kEstiloMenu.arg(destaque ? u"#143A74"_s : u"transparent"_s));
    }
}

void TfrmPrincipal::doAlternaMenu()
{
    // The width comes from the state before the toggle: expanded goes to 65 px with icons only,
    // collapsed to 258 px with captions.
    const int largura = fMenuExpandido ? 65 : 258;
    ui->pnlMenu->setMinimumWidth(largura);
    ui->pnlMenu->setMaximumWidth(largura);
    for (QPushButton *botao : BotoesMenu())
        botao->setText(fMenuExpandido ? QString() : botao->property("texto").toString());
    // Flipped last, because the two lines above read the old state.
    fMenuExpandido = !fMenuExpandido;
}

void TfrmPrincipal::doAjustaDataHora()
{
    const QDateTime agora = QDateTime::currentDateTime();
    ui->lblHora->setText(agora.toString(u"HH:mm"_s));
    ui->lblData->setText(agora.toString(u"dd/MM/yyyy"_s));
}

void TfrmPrincipal::doAjustaPrimeirosPassos()
{
    bool visivel = false;
    // With no data module, or the panel hidden by the user, it stays hidden.
    if (dmDados && !m_passosOcultos) {
        try {
            // Shown when asked for from the menu, or else until an authorised invoice exists.
            visivel = m_passosPedidos || !TServicePrimeirosPassos::IsPossuiNotaAutorizada();
            if (visivel)
                m_passos->doAtualiza(TServicePrimeirosPassos::doLerSituacao(dmDados->fIdEmpresaEmissora));
        } catch (const EQuillon &e) {
            // A timer refresh must not pile up dialogs: the panel keeps what it showed.
            qWarning("%s", qUtf8Printable(e.mensagem()));
            // On failure the panel keeps the visibility it already had.
            visivel = m_passos->isVisibleTo(ui->tsPrincipal);
        }
    }
    m_passos->setVisible(visivel);
}

void TfrmPrincipal::doPassoEscolhido(int aPasso)
{
    using TPasso = TServicePrimeirosPassos::TPasso;
    // aPasso holds the TPasso value emitted by the panel.
    switch (TPasso(aPasso)) {
    case TPasso::Emissor:
        doAbrirTela(u"frmEmissoresConsulta"_s);
        // Until there is one, the step goes straight to a new issuer in homologation.
        if (!m_passos->IsFeito(TPasso::Emissor)) {
            // Deferred to the next event-loop turn so the screen just opened finishes showing
            // first; if it was not created the lookup gives null and nothing runs.
            if (auto *emissores = qobject_cast<TfrmEmissoresConsulta *>(Formulario(u"frmEmissoresConsulta"_s)))
                QTimer::singleShot(0, emissores, &TfrmEmissoresConsulta::doIncluirEmHomologacao);
        }
        break;
    case TPasso::Certificado:
        doAbrirTela(u"frmEmissoresConsulta"_s);
        break;
    case TPasso::EmissorTrabalho:
        // Opens the issuer list; the choice then goes through doAlteraEmissor on activation.
        ui->cmbEmpresaEmissora->setFocus();
        ui->cmbEmpresaEmissora->showPopup();
        break;
    case TPasso::Cliente:
        doAbrirTela(u"frmClientesConsulta"_s);
        break;
    case TPasso::Produto:
        doAbrirTela(u"frmProdutoConsulta"_s);
        break;
    }
}

void TfrmPrincipal::doAjustaDashboard()
{
    // The panel goes first, because its visibility decides whether the dashboard shows.
    doAjustaPrimeirosPassos();
    // 0 means no working issuer.
    const qint64 emissor = dmDados ? dmDados->fIdEmpresaEmissora : 0;
    // The first steps take the dashboard's place until the first invoice is authorised.
    const bool visivel = emissor > 0 && !m_passos->isVisibleTo(ui->tsPrincipal)
        && THelperIni::doLeBoolean(Ini::PARAMETROS, Ini::EXIBE_DASHBOARD, true);
    // The counts below are queried only when the dashboard is visible.
    ui->pnlDashboard->setVisible(visivel);
    if (!visivel)
        return;
    try {
        // If a later query throws, the labels set before it keep their new values.
        ui->lblNfeAutorizada->setText(QString::number(TServiceNfe::doQtdeNfeAutorizada()));
        ui->lblNfeCancelada->setText(QString::number(TServiceNfe::doQtdeNfeCancelada()));
        ui->lblNfeEmDigitacao->setText(QString::number(TServiceNfe::doQtdeNfeEmDigitacao()));
        ui->lblInutilizacao->setText(QString::number(TServiceDashboard::doQtdeNfeInutilizacao(emissor)));
    } catch (const EQuillon &e) {
        // A timer refresh must not pile up dialogs: the counts keep their last values.
        qWarning("%s", qUtf8Printable(e.mensagem()));
    }
}

bool TfrmPrincipal::doExigeEmissor()
{
    // Shows an alert and returns false when there is no data module or no working issuer.
    if (!dmDados || dmDados->fIdEmpresaEmissora <= 0) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ALERTA"_s, u"Selecione uma Empresa Emissora !"_s, this);
        return false;
    }
    return true;
}

void TfrmPrincipal::doTelaIndisponivel(const QString &aTela)
{
    TfrmWindowsAlert::doExibeDialogInformation(
        u"INFORMAÇÃO"_s, u"A tela \"%1\" ainda não está disponível nesta versão do Quillon."_s.arg(aTela), this);
}

// Returns the screen's Tag, which is its page index, or -1 when the screen is not open.
int TfrmPrincipal::doFormularioEmMemoria(const QString &aForm) const
{
    for (const auto &form : fListaFormularios) {
        if (form && form->objectName() == aForm)
            return form->property("Tag").toInt();
    }
    return -1;
}

// Null when no open screen has that name.
QWidget *TfrmPrincipal::Formulario(const QString &aNome) const
{
    for (const auto &form : fListaFormularios) {
        if (form && form->objectName() == aNome)
            return form;
    }
    return nullptr;
}

// Appending keeps the list in page order, as the Tag numbering requires.
void TfrmPrincipal::doAddFormualario(QWidget *aForm)
{
    fListaFormularios.emplace_back(aForm);
}

void TfrmPrincipal::doAbrirTela(const QString &aNome)
{
    // The last entry with the name wins; with distinct names in Entradas that is the only one.
    const TEntrada *entrada = nullptr;
    for (const TEntrada &e : Entradas()) {
        if (e.Nome == aNome)
            entrada = &e;
    }
    if (!entrada)
        return;
    // An issuer-bound screen stops here, after the alert from doExigeEmissor.
    if (entrada->PrecisaEmissor && !doExigeEmissor())
        return;
    // An entry without a factory only shows the unavailable notice, under its page title.
    if (!entrada->Cria) {
        doTelaIndisponivel(entrada->Aba);
        return;
    }
    try {
        // An open screen is reused: its page comes to the front and nothing new is built.
        const int indice = doFormularioEmMemoria(aNome);
        if (indice >= 0) {
            ui->pgcContainer->setCurrentIndex(indice);
        } else {
            // Each screen gets a wrapper page with a margin-free layout; the page parents the
            // screen, so deleting the page deletes the screen.
            auto *aba = new QWidget;
            auto *layout = new QVBoxLayout(aba);
            layout->setContentsMargins(0, 0, 0, 0);
            ui->pgcContainer->addTab(aba, entrada->Aba);
            QWidget *form = entrada->Cria(aba);
            form->setObjectName(aNome);
            layout->addWidget(form);
            // With two screens already open, the new one gets Tag 3, the index of the page just
            // added after the home page and those two.
            form->setProperty("Tag", int(fListaFormularios.size()) + 1);
            // Queued, so the screen's close request finishes its own handler before
            // doRemoveFormulario deletes it.
            if (auto *consulta = qobject_cast<TfrmPadraoConsulta *>(form))
                connect(consulta, &TfrmPadraoConsulta::fecharSolicitado, this, &TfrmPrincipal::doRemoveFormulario,
                    Qt::QueuedConnection);
            doAddFormualario(form);
            ui->pgcContainer->setCurrentIndex(ui->pgcContainer->count() - 1);
            form->show();
        }
    } catch (const std::exception &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), this);
    }
    // Runs even after an error, so the sub-menu and highlight follow the screen that was tried.
    if (entrada->EscondeSubMenu)
        ui->pnlSubMenuAuxiliares->hide();
    if (!entrada->BotaoDestaque.isEmpty())
        doAjustaCoresMenu(entrada->BotaoDestaque);
}

void TfrmPrincipal::doRemoveFormulario(const QString &aForm)
{
    // List position i is page i + 1, because page 0 is the home page.
    for (size_t i = 0; i < fListaFormularios.size(); ++i) {
        QWidget *form = fListaFormularios[i];
        if (form && form->objectName() == aForm) {
            fListaFormularios.erase(fListaFormularios.begin() + qsizetype(i));
            QWidget *aba = ui->pgcContainer->widget(int(i) + 1);
            ui->pgcContainer->removeTab(int(i) + 1);
            delete aba; // and the screen on it
            // The last page becomes current afterwards, whichever screen it holds.
            ui->pgcContainer->setCurrentIndex(ui->pgcContainer->count() - 1);
            break;
        }
    }
    // Screens after the removed one move down a page, so their Tags are renumbered: removing Tag 2
    // turns Tag 3 into 2.
    doAjustaIndiceLista();
}

void TfrmPrincipal::doAjustaIndiceLista()
{
    for (size_t i = 0; i < fListaFormularios.size(); ++i) {
        if (fListaFormularios[i])
            fListaFormularios[i]->setProperty("Tag", int(i) + 1);
    }
}

void TfrmPrincipal::doAjustaFiltrosTelas()
{
    // Screens that belong to the working issuer search again for the new one.
    for (const QString &nome : { u"frmProdutoConsulta"_s, u"frmClientesConsulta"_s, u"frmNfeConsulta"_s }) {
        // Only open screens are refreshed; clicking their Atualizar button runs their search
        // again.
        if (auto *consulta = qobject_cast<TfrmPadraoConsulta *>(Formulario(nome)))
            consulta->btnAtualizar()->click();
    }
}

void TfrmPrincipal::doAlteraEmissor()
{
    if (!dmDados)
        return;
    // A null key (nothing chosen) sets the working issuer back to 0.
    const QVariant chave = ui->cmbEmpresaEmissora->KeyValue();
    dmDados->fIdEmpresaEmissora = chave.isNull() ? 0 : chave.toLongLong();
    // The dashboard, screen filters and certificate label all read the new issuer, so it is stored
    // first.
    doAjustaDashboard();
    doAjustaFiltrosTelas();
    doAlertaValidadeCertificado();
}

void TfrmPrincipal::doAlertaValidadeCertificado()
{
    // Hidden first, so a missing certificate or an error leaves no old expiry text.
    ui->lblCertificado->hide();
    // Without a working issuer there is no certificate to speak of.
    if (!dmDados || !dmNFe || dmDados->fIdEmpresaEmissora <= 0)
        return;
    try {
        // Moves the issuers dataset to the working issuer before the certificate is loaded from
        // it.
        dmDados->doLocalizaEmissor();
        // False means no certificate was loaded; the label stays hidden.
        if (!dmNFe->doCarregaCertificadoEmissor(*dmDados->cdsEmissores))
            return;
        // The expiry is taken as a local date before the text and colour are built.
        const QDate vencimento = dmNFe->Certificado.Certificado()->Vencimento().toLocalTime().date();
        const TTextoCertificado texto = TTextoCertificado::doMonta(vencimento);
        ui->lblCertificado->setText(texto.Texto);
        ui->lblCertificado->setStyleSheet(
            u"color: %1; font-weight: %2;"_s.arg(texto.Cor.name(), texto.Negrito ? u"bold"_s : u"normal"_s));
        ui->lblCertificado->show();
    } catch (const std::exception &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO AO LER CERTIFICADO DIGITAL"_s, QString::fromUtf8(e.what()), this);
    }
}

void TfrmPrincipal::doPosicionaSubMenu()
{
    const QRect menu = ui->pnlMenu->geometry();
    // Placed right of the menu at the menu's top and height, at the sub-menu's maximum width;
    // raise puts it over the page area.
    ui->pnlSubMenuAuxiliares->setGeometry(
        menu.right() + 1, menu.top(), ui->pnlSubMenuAuxiliares->maximumWidth(), menu.height());
    ui->pnlSubMenuAuxiliares->raise();
}

bool TfrmPrincipal::eventFilter(QObject *aObjeto, QEvent *aEvento)
{
    // Repositions whenever the sub-menu appears or the menu moves or resizes, such as when
    // doAlternaMenu narrows it.
    if ((aObjeto == ui->pnlSubMenuAuxiliares && aEvento->type() == QEvent::Show)
        || (aObjeto == ui->pnlMenu && (aEvento->type() == QEvent::Resize || aEvento->type() == QEvent::Move)))
        doPosicionaSubMenu();
    if (aEvento->type() == QEvent::Enter && (aObjeto == ui->pnlConteudo || aObjeto == ui->imgNFe))
        ui->pnlSubMenuAuxiliares->hide();
    if (aEvento->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(aEvento)->button() == Qt::LeftButton) {
        // With no native window handle yet, the press goes on to the default handling.
        if ((aObjeto == ui->lblHora || aObjeto == ui->Label1) && windowHandle()) {
            windowHandle()->startSystemMove();
            // Returning true consumes the press so the label does not handle it too.
            return true;
        }
        if (aObjeto == ui->lblVersao) {
            doTelaIndisponivel(u"Atualização do Sistema"_s);
            return true;
        }
    }
    // Every other event goes on to the base handler.
    return QWidget::eventFilter(aObjeto, aEvento);
}
