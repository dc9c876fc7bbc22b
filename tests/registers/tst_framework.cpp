// The browse and edit screens end to end on a real installation, driven as the user drives them:
// search (with quotes), INCLUIR with the next key, Editar, closing without saving, Excluir.
#include "InstalacaoTeste.h"

#include "ui_FormularioNaturezaOperacaoCampos.h"
#include "ui_FormularioPadraoCadastro.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Formulario.NaturezaOperacao.h"
#include "Formulario.UnidadeMedida.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {
// Runs aAcao on the edit window once it is open (it is modal: exec() returns only after aAcao closes it).
template<class TCadastro> void doNoCadastro(std::function<void(TCadastro &)> aAcao)
{
    QTimer::singleShot(0, [aAcao] {
        auto *cadastro = qobject_cast<TCadastro *>(QApplication::activeModalWidget());
        QVERIFY2(cadastro, "a janela de edição não abriu");
        aAcao(*cadastro);
    });
}

QStringList Descricoes(TClientDataSet &aCDS)
{
    QStringList lista;
    for (int i = 0; i < aCDS.RecordCount(); ++i)
        lista << aCDS.RecordValue(i, aCDS.FieldByName(u"DESCRICAO"_s).Index()).toString();
    return lista;
}
} // namespace

class TstFramework : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_inst = std::make_unique<TInstalacaoTeste>();
        TInstalacaoTeste::doExec(u"DELETE FROM TB_NATOPERACAO"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_NATOPERACAO VALUES (5, 'VENDA')"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_NATOPERACAO VALUES (9, 'DEVOLUCAO D''AGUA')"_s);
    }
    void cleanupTestCase() { m_inst.reset(); }

    void ciclo()
    {
        TfrmNaturezaOperacaoConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QCOMPARE(cds.RecordCount(), 2);
        QCOMPARE(tela.Grid()->ColumnCount(), 4);
        QCOMPARE(tela.Grid()->Column(0).Caption, u"Editar"_s);
        QCOMPARE(tela.Grid()->Column(1).Caption, u"Excluir"_s);

        // Every keystroke searches; a quote is just a character; the box forces upper case.
        QTest::keyClicks(tela.edtPesquisa(), u"d'ag"_s);
        QCOMPARE(tela.edtPesquisa()->text(), u"D'AG"_s);
        QCOMPARE(Descricoes(cds), QStringList { u"DEVOLUCAO D'AGUA"_s });
        tela.edtPesquisa()->clear();
        QCOMPARE(cds.RecordCount(), 2);
        QTest::keyClicks(tela.edtPesquisa(), u"%' OR ''='"_s);
        QCOMPARE(cds.RecordCount(), 0);
        QVERIFY(m_inst->Dialogos.isEmpty());
        tela.edtPesquisa()->clear();

        // INCLUIR: a first GRAVAR with no text is refused and the window stays; then it saves.
        doNoCadastro<TfrmNaturezaOperacaoCadastro>([this](TfrmNaturezaOperacaoCadastro &c) {
            c.doGravarClick();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Informe a DESCRIÇÃO !"_s);
            QVERIFY(c.isVisible());
            c.Campos().memDescricao->setFocus();
            QTest::keyClicks(c.Campos().memDescricao, u"remessa"_s);
            c.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        m_inst->Dialogos.clear();
        QCOMPARE(cds.State(), dsBrowse);
        QCOMPARE(Descricoes(cds), (QStringList { u"DEVOLUCAO D'AGUA"_s, u"REMESSA"_s, u"VENDA"_s }));
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT DESCRICAO FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = 10"_s),
            u"REMESSA"_s);

        // Editar, change, close with the top bar's image: nothing stored, the grid shows the old text.
        QVERIFY(cds.Locate(u"ID_NATOPERACAO"_s, 5));
        doNoCadastro<TfrmNaturezaOperacaoCadastro>([](TfrmNaturezaOperacaoCadastro &c) {
            c.Campos().memDescricao->setFocus();
            c.Campos().memDescricao->moveCursor(QTextCursor::End);
            QTest::keyClicks(c.Campos().memDescricao, u" ALTERADA"_s);
            c.findChild<QToolButton *>(u"imgFechar"_s)->click();
        });
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, cds.RecNo() - 1);
        QCOMPARE(cds.FieldByName(u"DESCRICAO"_s).AsString(), u"VENDA"_s);
        QCOMPARE(
            TInstalacaoTeste::doTexto(u"SELECT DESCRICAO FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = 5"_s), u"VENDA"_s);

        // Editar and GRAVAR: an UPDATE of that row.
        QVERIFY(cds.Locate(u"ID_NATOPERACAO"_s, 5));
        doNoCadastro<TfrmNaturezaOperacaoCadastro>([](TfrmNaturezaOperacaoCadastro &c) {
            c.Campos().memDescricao->setFocus();
            c.Campos().memDescricao->moveCursor(QTextCursor::End);
            QTest::keyClicks(c.Campos().memDescricao, u" A PRAZO"_s);
            c.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        });
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, cds.RecNo() - 1);
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT DESCRICAO FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = 5"_s),
            u"VENDA A PRAZO"_s);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_NATOPERACAO"_s), 3);

        // Excluir: "No" keeps the row; "Yes" deletes it and the grid drops it without searching again.
        TInstalacaoTeste::doExec(u"INSERT INTO TB_NATOPERACAO VALUES (50, 'SO NO BANCO')"_s);
        QVERIFY(cds.Locate(u"ID_NATOPERACAO"_s, 10));
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        QCOMPARE(m_inst->Dialogos.last().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(m_inst->Dialogos.last().Mensagem, u"Deseja Excluir esse Registro ?"_s);
        QCOMPARE(cds.RecordCount(), 3);
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        QVERIFY(cds.Locate(u"ID_NATOPERACAO"_s, 10));
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        QCOMPARE(Descricoes(cds), (QStringList { u"DEVOLUCAO D'AGUA"_s, u"VENDA A PRAZO"_s }));
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = 10"_s), 0);

        // ATUALIZAR searches again with the current text.
        tela.btnAtualizar()->click();
        QCOMPARE(cds.RecordCount(), 3);

        // FECHAR asks the host to remove the screen by its name.
        QString pedido;
        connect(&tela, &TfrmPadraoConsulta::fecharSolicitado, this, [&](const QString &n) { pedido = n; });
        tela.findChild<QPushButton *>(u"sSpeedButton3"_s)->click();
        QCOMPARE(pedido, u"frmNaturezaOperacaoConsulta"_s);
        m_inst->Dialogos.clear();
    }

    // The key of an existing unit cannot be typed over; a new one can.
    void chaveNaturalSomenteLeitura()
    {
        TfrmUnidadeMedidaConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QVERIFY(cds.RecordCount() > 0);
        bool leituraEdicao = false;
        bool leituraNovo = true;
        doNoCadastro<TfrmUnidadeMedidaCadastro>([&](TfrmUnidadeMedidaCadastro &c) {
            leituraEdicao = c.Campos().edtSigla->isReadOnly();
            c.reject();
        });
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, 0);
        doNoCadastro<TfrmUnidadeMedidaCadastro>([&](TfrmUnidadeMedidaCadastro &c) {
            leituraNovo = c.Campos().edtSigla->isReadOnly();
            c.reject();
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(leituraEdicao);
        QVERIFY(!leituraNovo);
        QCOMPARE(cds.State(), dsBrowse);
    }

private:
    std::unique_ptr<TInstalacaoTeste> m_inst;
};

QTEST_MAIN(TstFramework)
#include "tst_framework.moc"
