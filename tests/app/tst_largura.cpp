// The main window must fit a 1366×768 screen whatever is open in it: the menu, the auxiliary
// sub-menu and an embedded register screen together may not ask for more width than that.
#include "InstalacaoTeste.h"

#include "ui_FormularioPrincipal.h"

#include "DataModule.Nfe.h"
#include "DataModule.Principal.h"
#include "Formulario.Principal.h"

#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

// Each row opens one register screen in a new main window sized to the target screen, with the
// auxiliary sub-menu also open, and fails if the window asks for more than 1366 px.
class TstLargura : public QObject
{
    Q_OBJECT

    // The widest chain of minimum widths under aRaiz, for the failure message.
    static QString doMaisLargos(QWidget *aRaiz)
    {
        // Lists every visible descendant whose minimum size hint is over 700 px, as
        // "name(class)=width", so the message names only the widest widgets.
        QStringList nomes;
        for (QWidget *w : aRaiz->findChildren<QWidget *>()) {
            if (w->isVisible() && w->minimumSizeHint().width() > 700)
                nomes << u"%1(%2)=%3"_s.arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))
                             .arg(w->minimumSizeHint().width());
        }
        // Empty when no visible widget is that wide.
        return nomes.join(u", "_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installation first, then the data modules built on it; cleanupTestCase releases them in
        // reverse.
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

    void cabeEm1366_data()
    {
        QTest::addColumn<QString>("tela");
        // The column holds the object name that doAbrirTela and Formulario look the screen up by.
        QTest::newRow("cfop") << u"frmCfopConsulta"_s;
        QTest::newRow("mensagens") << u"frmMensagemRodapeConsulta"_s;
        QTest::newRow("natureza") << u"frmNaturezaOperacaoConsulta"_s;
        QTest::newRow("unidade") << u"frmUnidadeMedidaConsulta"_s;
    }
    void cabeEm1366()
    {
        QFETCH(QString, tela);
        TfrmPrincipal janela;
        janela.resize(1366, 768);
        janela.show();
        QVERIFY(QTest::qWaitForWindowExposed(&janela));
        janela.doAbrirTela(tela);
        QVERIFY(janela.Formulario(tela));
        // Opens the auxiliary sub-menu so that menu, sub-menu and embedded screen are measured
        // side by side.
        janela.Tela().btnMenuCadatros->click();
        QVERIFY(janela.Tela().pnlSubMenuAuxiliares->isVisible());
        // Lets the layout requests posted by the click run before the size hint is read.
        QCoreApplication::processEvents();
        QVERIFY2(janela.minimumSizeHint().width() <= 1366,
            qPrintable(u"%1 px: %2"_s.arg(janela.minimumSizeHint().width()).arg(doMaisLargos(&janela))));
        // Also checks the real width, since the window can grow past the requested 1366 when its
        // minimum is larger.
        QVERIFY2(janela.width() <= 1366, qPrintable(QString::number(janela.width())));
    }

private:
    std::unique_ptr<TInstalacaoTeste> m_inst;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<TdmNFe> m_nfe;
};

QTEST_MAIN(TstLargura)
#include "tst_largura.moc"
