// Start-up and the main window on a real installation: splash failure rules, page bookkeeping,
// the working-issuer refusal, the dashboard rule and the certificate texts.
#include "InstalacaoTeste.h"

#include "ui_FormularioPrincipal.h"

#include "Alerta.Certificado.h"
#include "Conexao.Factory.h"
#include "DBControls.h"
#include "DataModule.Nfe.h"
#include "DataModule.Principal.h"
#include "Formulario.Emissor.h"
#include "Formulario.Fundo.h"
#include "Formulario.PadraoConsulta.h"
#include "Formulario.PrimeirosPassos.h"
#include "Formulario.Principal.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Programa.Inicio.h"
#include "Quillon.Erro.h"
#include "Splash.Passos.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

// Every test builds its own TfrmPrincipal over a shared installation and data modules; tests that
// change the working issuer or the dashboard setting put them back to 0 and true before they end.
class TstPrincipal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Same order as the other application tests: installation, main data module, then the NF-e
    // module; cleanupTestCase releases them in reverse.
    void initTestCase()
    {
        m_inst = std::make_unique<TInstalacaoTeste>();
        m_dm = std::make_unique<Tdm>(false);
        m_nfe = std::make_unique<TdmNFe>();
    }
    void cleanupTestCase()
    {
        m_nfe.reset();
        m_dm.reset();
        m_inst.reset();
    }
    // Tests count recorded dialogs, so each one starts from an empty list.
    void init() { m_inst->Dialogos.clear(); }

    // Which step fails decides where the splash stops and whether the program goes on.
    void splashFalhas_data()
    {
        QTest::addColumn<QString>("falha");
        QTest::addColumn<bool>("segue");
        QTest::addColumn<int>("parouEm");
        QTest::addColumn<QString>("textoVermelho");
        // parouEm is the splash progress value: a clean run ends at 110. A failure loading issuers
        // stops at 20, a missing INI at 80 and IBPT at 90, and each of these ends the program. A
        // failed update check is shown in red but the run still reaches 110.
        QTest::newRow("nenhuma") << QString() << true << 110 << QString();
        QTest::newRow("emissores") << u"emissores"_s << false << 20 << u"Erro ao carregar Emissores ..."_s;
        QTest::newRow("atualizacao") << u"atualizacao"_s << true << 110 << u"Erro ao verificar atualizações ..."_s;
        QTest::newRow("ini") << u"ini"_s << false << 80 << u"Arquivo INI não encontrado ..."_s;
        QTest::newRow("ibpt") << u"ibpt"_s << false << 90 << u"Erro ao carregar Tabela IBPT ..."_s;
    }
    void splashFalhas()
    {
        QFETCH(QString, falha);
        QFETCH(bool, segue);
        QFETCH(int, parouEm);
        QFETCH(QString, textoVermelho);
        TSplashPassos passos;
        // No pause between steps, so the test runs at full speed.
        passos.doEspera = [](int) {};
        QStringList rodou;
        // Records the step and throws only when it is the step this row names, so every other step
        // succeeds.
        const auto falhaSe = [&](const QString &aPasso) {
            rodou << aPasso;
            if (falha == aPasso)
                throw EQuillon(u"falhou"_s);
        };
        passos.doCarregarEmissores = [&] { falhaSe(u"emissores"_s); };
        passos.doVerificarEmissorPadrao = [&] { rodou << u"padrao"_s; };
        passos.doVerificarAtualizacao = [&] {
            falhaSe(u"atualizacao"_s);
            return false;
        };
        // A missing INI is reported by returning false, not by throwing, so it is recorded and
        // decided here without falhaSe.
        passos.IsArquivoIniExiste = [&] {
            rodou << u"ini"_s;
            return falha != u"ini"_s;
        };
        passos.doCarregarIBPT = [&] { falhaSe(u"ibpt"_s); };
        QList<QPair<QString, QColor>> status;
        // Keeps every status text with its colour, in the order emitted, for the checks below.
        connect(&passos, &TSplashPassos::statusMudou, this, [&](const QString &aTexto, const QColor &aCor) {
            status.append({ aTexto, aCor });
        });

        QCOMPARE(passos.doExecutar(), segue);
        QCOMPARE(passos.Progresso(), parouEm);
        // The last message tells the two outcomes apart: going on says "Inicializando", stopping
        // says "Finalizando".
        QCOMPARE(status.last().first, segue ? u"Inicializando o programa..."_s : u"Finalizando programa..."_s);
        QCOMPARE(status.first().first, u"Iniciando ..."_s);
        bool achouVermelho = false;
        // Every red message must be the row's text, and one must appear exactly when the row
        // expects one; "nenhuma" therefore shows no red at all.
        for (const auto &[texto, cor] : status) {
            if (cor == QColor(Qt::red)) {
                QCOMPARE(texto, textoVermelho);
                achouVermelho = true;
            }
        }
        QCOMPARE(achouVermelho, !textoVermelho.isEmpty());
        // Checked only when start-up goes on. The "atualizacao" row falls here too, which shows
        // that a failed update check does not skip the INI and IBPT steps.
        if (segue)
            QCOMPARE(rodou, (QStringList { u"emissores"_s, u"padrao"_s, u"atualizacao"_s, u"ini"_s, u"ibpt"_s }));
    }

    // Without the settings file the program ends on the splash: no main window is made.
    void semArquivoIniNaoAbreJanela()
    {
        QTemporaryDir outra;
        const QString pasta = outra.filePath(u"inst"_s);
        // A second installation in its own temporary folder, so deleting its settings file leaves
        // the shared one untouched.
        TServiceInstalacao::doCriarInstalacao(pasta);
        QVERIFY(QFile::remove(pasta + u"/String_Conexao.ini"_s));
        THelperPastas::doDefinePastaInstalacao(pasta);
        // The start-up makes its own data modules; ours step aside meanwhile.
        m_nfe.reset();
        m_dm.reset();
        // Start-up works on dmDados, so the previous value is kept and put back afterwards.
        TdmDados *antigo = dmDados;
        const int codigo = TProgramaInicio::doExecutar(false);
        // Exit code 1 is the splash-failure path; frmPrincipal staying null shows no main window
        // was made.
        QCOMPARE(codigo, 1);
        QVERIFY(frmPrincipal == nullptr);
        dmDados = antigo;
        // Points the shared connection, the installation folder and fresh data modules back at the
        // fixture's installation, so later tests run as before.
        TFactoryConexao::doDefineConexaoCompartilhada(dmDados->fConexao);
        THelperPastas::doDefinePastaInstalacao(m_inst->Pasta());
        m_dm = std::make_unique<Tdm>(false);
        m_nfe = std::make_unique<TdmNFe>();
    }

    // Tag = position in the list = page index; removing a screen renumbers the rest.
    void paginas()
    {
        TfrmPrincipal janela;
        janela.show();
        auto &tela = janela.Tela();
        tela.btnSubCfop->click();
        tela.btnSubNatureza->click();
        tela.btnSubUnidade->click();
        QCOMPARE(janela.fListaFormularios.size(), size_t(3));
        // Four pages: page 0 is the home page, followed by the three screens in the order they
        // were opened.
        QCOMPARE(tela.pgcContainer->count(), 4);
        QCOMPARE(tela.pgcContainer->tabText(2), u"Natureza da Operação"_s);
        // The third screen sits on page 3, one past its position in fListaFormularios because the
        // home page comes first.
        QCOMPARE(janela.doFormularioEmMemoria(u"frmUnidadeMedidaConsulta"_s), 3);

        // A second click goes to the existing CFOP page (index 1) and does not add a screen.
        tela.btnSubCfop->click(); // again: the same page, no new screen
        QCOMPARE(janela.fListaFormularios.size(), size_t(3));
        QCOMPARE(tela.pgcContainer->currentIndex(), 1);

        // FECHAR of the second screen, as the user would press it.
        auto *natureza = qobject_cast<TfrmPadraoConsulta *>(janela.Formulario(u"frmNaturezaOperacaoConsulta"_s));
        QVERIFY(natureza);
        QPointer<QWidget> vigia(natureza);
        natureza->findChild<QPushButton *>(u"sSpeedButton3"_s)->click();
        // Destruction comes after the click returns, so this polls until the guarded pointer turns
        // null.
        QTRY_VERIFY(vigia.isNull());
        QCOMPARE(janela.fListaFormularios.size(), size_t(2));
        QCOMPARE(tela.pgcContainer->count(), 3);
        // Unit of measure moves from page 3 to 2, and its Tag follows.
        QCOMPARE(janela.Formulario(u"frmUnidadeMedidaConsulta"_s)->property("Tag").toInt(), 2);
        // -1 means the closed screen is no longer held.
        QCOMPARE(janela.doFormularioEmMemoria(u"frmNaturezaOperacaoConsulta"_s), -1);

        tela.pgcContainer->setCurrentIndex(0);
        // From the home page, reopening units selects its existing page 2 and closes the sub-menu.
        tela.btnSubUnidade->click();
        QCOMPARE(tela.pgcContainer->currentIndex(), 2);
        QCOMPARE(tela.pgcContainer->tabText(2), u"Unidade de Medida"_s);
        QVERIFY(!tela.pnlSubMenuAuxiliares->isVisible());
    }

    // Without a working issuer the issuer's own registers are refused; the shared ones open (or, while
    // their screen is still to come, say so).
    void exigeEmissor_data()
    {
        QTest::addColumn<QString>("botao");
        QTest::addColumn<int>("resultado"); // 0 refused, 1 not available yet, 2 opens
        QTest::newRow("clientes") << u"btnMenuClientes"_s << 0;
        QTest::newRow("produtos") << u"btnMenuProdutos"_s << 0;
        QTest::newRow("nfe") << u"btnMenuEmitirNFe"_s << 0;
        QTest::newRow("email contador") << u"btnMenuEmailContador"_s << 0;
        QTest::newRow("emissores") << u"btnMenuEmissores"_s << 2;
        QTest::newRow("transportadoras") << u"btnMenuTransportadoras"_s << 2;
    }
    void exigeEmissor()
    {
        QFETCH(QString, botao);
        QFETCH(int, resultado);
        // Clears the working issuer before the window is built, so the window starts without one.
        dmDados->fIdEmpresaEmissora = 0;
        TfrmPrincipal janela;
        janela.show();
        m_inst->Dialogos.clear();
        janela.findChild<QPushButton *>(botao)->click();
        if (resultado == 2) {
            QCOMPARE(m_inst->Dialogos.size(), 0);
            // An allowed register opens exactly one screen and shows no dialog.
            QCOMPARE(janela.fListaFormularios.size(), size_t(1));
            return;
        }
        QCOMPARE(m_inst->Dialogos.size(), 1);
        const TDialogoVisto d = m_inst->Dialogos.first();
        if (resultado == 0) {
            QCOMPARE(d.Tipo, tmDanger);
            QCOMPARE(d.Titulo, u"ALERTA"_s);
            QCOMPARE(d.Mensagem, u"Selecione uma Empresa Emissora !"_s);
        } else {
            QCOMPARE(d.Tipo, tmInformation);
            QVERIFY(d.Mensagem.contains(u"ainda não está disponível"_s));
        }
        // A refused or unavailable button adds no screen.
        QCOMPARE(janela.fListaFormularios.size(), size_t(0));
    }

    // Visible only with a working issuer and the setting on; the counts are the issuer's own.
    void dashboard()
    {
        // Two issuers. ALFA has 2 authorised, 1 cancelled and 3 typing invoices plus one void
        // record; BETA's authorised invoice must not be counted for ALFA.
        TInstalacaoTeste::doExec(u"DELETE FROM TB_EMPRESA"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ) VALUES "
                                 "(1, 'ALFA', '11222333000181')"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ) VALUES "
                                 "(2, 'BETA', '44555666000199')"_s);
        const QList<QPair<int, QString>> notas = { { 1, u"E"_s }, { 1, u"E"_s }, { 1, u"C"_s }, { 1, u"A"_s },
            { 1, u"A"_s }, { 1, u"A"_s }, { 2, u"E"_s } };
        int numero = 0;
        for (const auto &[empresa, situacao] : notas)
            TInstalacaoTeste::doExec(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, SITUACAO) VALUES "
                                     "(%1, 'H', 1, %2, '%3')"_s.arg(empresa)
                                         .arg(++numero)
                                         .arg(situacao));
        TInstalacaoTeste::doExec(u"INSERT INTO TB_NFE_INUTILIZACAO (ID_EMPRESA, SERIE) VALUES (1, 1)"_s);
        // Reloads the issuers so the combo lists the new rows.
        dmDados->doCarregaEmissores();
        THelperIni::doGravaBoolean(Ini::PARAMETROS, Ini::EXIBE_DASHBOARD, true);

        dmDados->fIdEmpresaEmissora = 0;
        TfrmPrincipal janela;
        janela.show();
        auto &tela = janela.Tela();
        // With the setting on but no working issuer, the dashboard stays hidden.
        QVERIFY(!tela.pnlDashboard->isVisible());

        // Choosing the issuer in the combo, as the user does.
        const int linha = tela.cmbEmpresaEmissora->findText(u"ALFA - 11222333000181"_s);
        QVERIFY(linha >= 0);
        tela.cmbEmpresaEmissora->setCurrentIndex(linha);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it
        // is emitted here by hand.
        Q_EMIT tela.cmbEmpresaEmissora->activated(linha);
        QCOMPARE(dmDados->fIdEmpresaEmissora, 1);
        QVERIFY(tela.pnlDashboard->isVisible());
        // 2, not 3: BETA's authorised invoice is left out.
        QCOMPARE(tela.lblNfeAutorizada->text(), u"2"_s);
        QCOMPARE(tela.lblNfeCancelada->text(), u"1"_s);
        QCOMPARE(tela.lblNfeEmDigitacao->text(), u"3"_s);
        QCOMPARE(tela.lblInutilizacao->text(), u"1"_s);

        THelperIni::doGravaBoolean(Ini::PARAMETROS, Ini::EXIBE_DASHBOARD, false);
        // With the setting now off, opening the configuration screen hides the dashboard, and a
        // later doAjustaDashboard keeps it hidden.
        tela.btnMenuConfiguracao->click();
        QVERIFY(!tela.pnlDashboard->isVisible());
        janela.doAjustaDashboard();
        QVERIFY(!tela.pnlDashboard->isVisible());
        // Restores the setting and the empty working issuer for the tests that follow.
        THelperIni::doGravaBoolean(Ini::PARAMETROS, Ini::EXIBE_DASHBOARD, true);
        dmDados->fIdEmpresaEmissora = 0;
    }

    void menuRecolhe()
    {
        TfrmPrincipal janela;
        janela.show();
        auto &tela = janela.Tela();
        QVERIFY(janela.fMenuExpandido);
        tela.img->click();
        // Collapsed, the menu is held to 65 px; expanded, it is held to 258 px and its button
        // texts come back.
        QCOMPARE(tela.pnlMenu->maximumWidth(), 65);
        QVERIFY(!janela.fMenuExpandido);
        tela.img->click();
        QCOMPARE(tela.pnlMenu->maximumWidth(), 258);
        QCOMPARE(tela.btnMenuSair->text(), u"Sair do Sistema"_s);

        tela.btnMenuCadatros->click();
        QVERIFY(tela.pnlSubMenuAuxiliares->isVisible());
        // imgClose hides the sub-menu that the Cadastros button opened.
        tela.imgClose->click();
        QVERIFY(!tela.pnlSubMenuAuxiliares->isVisible());
    }

    // A modal window gets the dimmed backdrop behind it; closing it takes the backdrop away.
    void fundoModal()
    {
        TfrmPrincipal janela;
        janela.show();
        // No backdrop exists until a modal window is opened over the main window.
        QVERIFY(!janela.findChild<TfrmFundo *>());
        bool visivelDurante = false;
        QDialog dialogo(&janela);
        // A zero-delay timer runs inside exec's own event loop, so the check happens while the
        // dialog is modal; reject then ends exec.
        QTimer::singleShot(0, &dialogo, [&] {
            auto *fundo = janela.findChild<TfrmFundo *>();
            visivelDurante = fundo && fundo->isVisible();
            dialogo.reject();
        });
        dialogo.exec();
        QVERIFY(visivelDurante);
        // The backdrop remains a child after the dialog closes, and is only hidden, so it is
        // polled until it is no longer visible.
        QTRY_VERIFY(!janela.findChild<TfrmFundo *>()->isVisible());
        // 180/255, about 0.706.
        QCOMPARE(janela.findChild<TfrmFundo *>()->windowOpacity(), 180.0 / 255.0);
    }

    void textoCertificado_data()
    {
        QTest::addColumn<int>("dias");
        QTest::addColumn<QString>("inicio");
        QTest::addColumn<bool>("negrito");
        QTest::addColumn<QColor>("cor");
        // The warning begins at 30 days and includes the due day itself (bold yellow); at 31 days
        // the text is plain white; past the due date the text changes to "vencido" with a leading
        // asterisk.
        QTest::newRow("30 dias") << 30 << u"Certificado vencendo "_s << true << QColor(0xE6, 0xE6, 0x00);
        QTest::newRow("31 dias") << 31 << u"Certificado vence em "_s << false << QColor(Qt::white);
        QTest::newRow("hoje") << 0 << u"Certificado vencendo "_s << true << QColor(0xE6, 0xE6, 0x00);
        QTest::newRow("ontem") << -1 << u"* Certificado vencido "_s << true << QColor(0xE6, 0xE6, 0x00);
    }
    void textoCertificado()
    {
        QFETCH(int, dias);
        QFETCH(QString, inicio);
        QFETCH(bool, negrito);
        QFETCH(QColor, cor);
        // A fixed day keeps the results independent of the clock.
        const QDate hoje(2026, 3, 10);
        const QDate vencimento = hoje.addDays(dias);
        const TTextoCertificado t = TTextoCertificado::doMonta(vencimento, hoje);
        // Prefix plus the due date; for example 10/03/2026 plus 30 days gives "Certificado
        // vencendo 09/04/2026".
        QCOMPARE(t.Texto, inicio + vencimento.toString(u"dd/MM/yyyy"_s));
        QCOMPARE(t.Negrito, negrito);
        QCOMPARE(t.Cor, cor);
    }

    // A missing certificate file is told in its own dialog and never stops the window.
    void certificadoAusente()
    {
        TInstalacaoTeste::doExec(u"DELETE FROM TB_EMPRESA"_s);
        // GAMA is an A1 issuer whose certificate path does not exist; DELTA is A3 and has no file
        // to read.
        TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, TIPO_CERTIFICADO, "
                                 "CERTIFICADO_NUMERO) VALUES (3, 'GAMA', '11222333000181', 'A1', '/nao/existe.pfx')"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, TIPO_CERTIFICADO) VALUES "
                                 "(4, 'DELTA', '44555666000199', 'A3')"_s);
        dmDados->doCarregaEmissores();
        TfrmPrincipal janela;
        dmDados->fIdEmpresaEmissora = 3;
        m_inst->Dialogos.clear();
        // Called directly, for the issuer chosen above.
        janela.doAlertaValidadeCertificado();
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO AO LER CERTIFICADO DIGITAL"_s);
        // The message puts the path on its own line after CR LF.
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Certificado não encontrado: \r\n/nao/existe.pfx"_s);
        QVERIFY(janela.Tela().lblCertificado->isHidden());

        dmDados->fIdEmpresaEmissora = 4;
        m_inst->Dialogos.clear();
        // An A3 issuer shows no dialog, and the label stays hidden.
        janela.doAlertaValidadeCertificado();
        QVERIFY(m_inst->Dialogos.isEmpty());
        QVERIFY(janela.Tela().lblCertificado->isHidden());
        dmDados->fIdEmpresaEmissora = 0;
    }

    // A new installation opens on the first steps; each ticks itself as the database shows it done,
    // and the first authorised invoice hands the page back to the dashboard.
    void primeirosPassos()
    {
        using TPasso = TServicePrimeirosPassos::TPasso;
        // Empties every table the steps count, issuers last, so the panel starts with nothing
        // done.
        for (const QString &tabela :
            { u"TB_NFE"_s, u"TB_NFE_INUTILIZACAO"_s, u"TB_PESSOA"_s, u"TB_PRODUTO"_s, u"TB_EMPRESA"_s })
            TInstalacaoTeste::doExec(u"DELETE FROM "_s + tabela);
        dmDados->doCarregaEmissores();
        dmDados->fIdEmpresaEmissora = 0;
        THelperIni::doGravaBoolean(Ini::PARAMETROS, Ini::EXIBE_DASHBOARD, true);

        TfrmPrincipal janela;
        janela.resize(1366, 768);
        janela.show();
        auto &tela = janela.Tela();
        TPainelPrimeirosPassos *painel = janela.PainelPrimeirosPassos();
        const QList<TPasso> passos
            = { TPasso::Emissor, TPasso::Certificado, TPasso::EmissorTrabalho, TPasso::Cliente, TPasso::Produto };
        // Returns the ticked steps in the order of passos, so the comparisons below depend on that
        // order.
        auto feitos = [&] {
            QList<TPasso> lista;
            for (TPasso passo : passos) {
                if (painel->IsFeito(passo))
                    lista << passo;
            }
            return lista;
        };
        // On a new installation the panel takes the dashboard's place.
        QVERIFY(painel->isVisible());
        QVERIFY(!tela.pnlDashboard->isVisible());
        QVERIFY(feitos().isEmpty());

        // The first step opens a new issuer with the environment already on homologation.
        QString ambiente;
        bool abriu = false;
        painel->Botao(TPasso::Emissor)->click();
        // The click returns before the issuer form is up. The timer fires while QTRY_VERIFY spins
        // the event loop, finds the modal form, reads the radio group bound to WS_TIPO_AMBIENTE,
        // and rejects the form.
        QTimer::singleShot(50, [&] {
            auto *cadastro = qobject_cast<TfrmEmissoresCadastro *>(QApplication::activeModalWidget());
            abriu = cadastro != nullptr;
            if (!cadastro)
                return;
            for (TDBRadioGroup *grupo : cadastro->findChildren<TDBRadioGroup *>()) {
                if (grupo->Field() && grupo->Field()->FieldName() == u"WS_TIPO_AMBIENTE"_s)
                    ambiente = grupo->Items().value(grupo->ItemIndex());
            }
            cadastro->reject();
        });
        QTRY_VERIFY(abriu);
        QCOMPARE(ambiente, u"Homologação"_s);
        // The issuer list is opened as a page behind the form; cancelling the form ticks nothing.
        QVERIFY(janela.Formulario(u"frmEmissoresConsulta"_s));
        tela.pgcContainer->setCurrentIndex(0);
        QVERIFY(feitos().isEmpty());

        // Customers and products of another issuer do not tick the working issuer's steps.
        TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, WS_TIPO_AMBIENTE) VALUES "
                                 "(1, 'ALFA', '11222333000181', 'H')"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CERTIFICADO_NUMERO) "
                                 "VALUES (2, 'BETA', '44555666000199', '')"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (1, 2, 'CLIENTE B')"_s);
        dmDados->doCarregaEmissores();
        janela.doAjustaDashboard();
        // With no working issuer the customer still ticks Cliente; Certificado stays off because
        // neither issuer has one.
        QCOMPARE(feitos(), QList<TPasso>({ TPasso::Emissor, TPasso::Cliente }));

        dmDados->fIdEmpresaEmissora = 1;
        janela.doAjustaDashboard();
        // Once ALFA is the working issuer, BETA's customer no longer counts, and EmissorTrabalho
        // is ticked instead.
        QCOMPARE(feitos(), QList<TPasso>({ TPasso::Emissor, TPasso::EmissorTrabalho }));
        QVERIFY(!tela.pnlDashboard->isVisible());

        // Gives ALFA an A1 certificate, a customer and a product, which completes all five steps.
        TInstalacaoTeste::doExec(u"UPDATE TB_EMPRESA SET TIPO_CERTIFICADO = 'A1', CERTIFICADO_NUMERO = "
                                 "'7A3F00C1' WHERE ID_EMPRESA = 1"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (2, 1, 'CLIENTE A')"_s);
        TInstalacaoTeste::doExec(
            u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO) VALUES (1, 1, '1', 'CANETA')"_s);
        // Going back to the home page is enough to see them ticked.
        tela.pgcContainer->setCurrentIndex(0);
        janela.doAjustaDashboard();
        QCOMPARE(feitos(), passos);
        // Saves a picture of the panel only when QUILLON_CAPTURAS names a folder.
        if (const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS"); !pasta.isEmpty()) {
            QDir().mkpath(pasta);
            janela.grab().save(pasta + u"/primeiros-passos.png"_s);
        }

        // A step's button takes the user to the screen where it is done.
        painel->Botao(TPasso::Cliente)->click();
        QVERIFY(janela.Formulario(u"frmClientesConsulta"_s));
        // The customers screen opens as the newest page, which is the last page.
        QCOMPARE(tela.pgcContainer->currentIndex(), tela.pgcContainer->count() - 1);
        tela.pgcContainer->setCurrentIndex(0);

        // Hidden on request; the menu brings it back.
        painel->btnOcultar()->click();
        QVERIFY(!painel->isVisible());
        QVERIFY(tela.pnlDashboard->isVisible());
        janela.doAjustaDashboard();
        // Once hidden, the panel stays hidden when the page is adjusted; only the menu button
        // brings it back, and then it covers the dashboard.
        QVERIFY(!painel->isVisible());
        tela.btnMenuPrimeirosPassos->click();
        QVERIFY(painel->isVisible());
        QVERIFY(!tela.pnlDashboard->isVisible());

        // The first authorised invoice (of any issuer) retires the panel, unless the menu asks for it.
        TInstalacaoTeste::doExec(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, SITUACAO) VALUES "
                                 "(2, 'H', 1, 1, 'E')"_s);
        TfrmPrincipal outra;
        outra.show();
        QVERIFY(!outra.PainelPrimeirosPassos()->isVisible());
        QVERIFY(outra.Tela().pnlDashboard->isVisible());
        outra.Tela().btnMenuPrimeirosPassos->click();
        QVERIFY(outra.PainelPrimeirosPassos()->isVisible());
        // Asked for from the menu, the panel comes back with its ticks intact.
        QVERIFY(outra.PainelPrimeirosPassos()->IsFeito(TPasso::Produto));

        // Removes the rows this test added, and clears the working issuer.
        for (const QString &tabela : { u"TB_NFE"_s, u"TB_PESSOA"_s, u"TB_PRODUTO"_s })
            TInstalacaoTeste::doExec(u"DELETE FROM "_s + tabela);
        dmDados->fIdEmpresaEmissora = 0;
    }

private:
    std::unique_ptr<TInstalacaoTeste> m_inst;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<TdmNFe> m_nfe;
};

QTEST_MAIN(TstPrincipal)
#include "tst_principal.moc"
