// The invoice list through its real screen, on a fresh database of each product (embedded Firebird,
// the PostgreSQL server): search by number and customer within the row limit, the status cell and
// the actions each status enables, the inactive-issuer guard, delete, clone, the actions that a later
// version brings, and the defaults of a new invoice by the issuer's environment.
#include "../data/BancoTeste.h"
#include "../registers/InstalacaoTeste.h"

#include "ClientDataSet.h"
#include "DBGrid.h"
#include "Formulario.NfeCadastro.h"
#include "Formulario.NfeConsulta.h"
#include "Service.Nfe.h"
#include "Service.NfeNova.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr qint64 EMISSOR = 1;
constexpr qint64 EMISSOR_INATIVO = 2;

// Writes a PNG only when QUILLON_CAPTURAS names a folder. The folder is created if missing, and
// the file is named after aNome, so "lista_nfe" becomes <folder>/lista_nfe.png. With the variable
// unset, nothing is grabbed.
void doCaptura(QWidget &aTela, const QString &aNome)
{
    const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS");
    if (pasta.isEmpty())
        return;
    QDir().mkpath(pasta);
    aTela.grab().save(QDir(pasta).filePath(aNome + u".png"_s));
}

// A stored invoice of the issuer in series 1, homologation, for customer aCliente.
void doInsereNota(qint64 aEmpresa, int aNumero, const QString &aSituacao = u"A"_s, int aCliente = 1,
    const QString &aChave = QString(), int aItens = 0)
{
    // VL_TOTAL_NF is 1234.5 plus the number, so invoice 41 totals 1275.5, which the grid shows as
    // "R$ 1.275,50". NPROT stays empty for status "A" and is a fixed protocol for every other
    // status. DHRECBTO is the same instant for each row, so no test depends on the time of
    // receipt.
    TFactoryDataset::New()
        ->Connection(dmDados->fConexao)
        ->Sql(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ID_PESSOA, SITUACAO, VL_TOTAL_NF, "
              "CHAVE_ACESSO, NPROT, DHRECBTO) VALUES (:E, 'H', 1, :N, :C, :S, :V, :K, :P, :D)"_s)
        ->ParamInteger(u"E"_s, aEmpresa)
        ->ParamInteger(u"N"_s, aNumero)
        ->ParamInteger(u"C"_s, aCliente)
        ->ParamString(u"S"_s, aSituacao)
        ->ParamFloat(u"V"_s, 1234.5 + aNumero)
        ->ParamString(u"K"_s, aChave)
        ->ParamString(u"P"_s, aSituacao == u"A"_s ? QString() : u"135250000012345"_s)
        ->ParamDateTime(u"D"_s, QDateTime(QDate(2025, 3, 14), QTime(10, 30, 15)))
        ->ExecSQL();
    // Items are numbered 1 to aItens in the same environment 'H' and series 1 as the invoice. Each
    // has product 1, quantity 2, unit price 2.5 and total 5. The default aItens of 0 inserts no
    // items.
    for (int i = 1; i <= aItens; ++i)
        TInstalacaoTeste::doExec(
            u"INSERT INTO TB_NFE_ITEM (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ITEM, ID_PRODUTO, "
            "QUANTIDADE, VL_UNITARIO, VL_TOTAL) VALUES (%1, 'H', 1, %2, %3, 1, 2, 2.5, 5)"_s.arg(aEmpresa)
                .arg(aNumero)
                .arg(i));
}

// Counts invoices of every issuer, series and environment. Expected totals therefore include rows
// of the inactive issuer and rows the list never shows.
qint64 doContaNotas()
{
    return TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_NFE"_s);
}

// Runs aAcao and closes, without saving, every invoice screen it opens (after aVer looks at it);
// returns how many opened.
int doFechaTelaNota(const std::function<void()> &aAcao, const std::function<void(TfrmNfeCadastro &)> &aVer = {})
{
    // Counts each tick that finds an invoice screen as the active modal widget. reject() closes
    // that screen without saving, so the next tick no longer finds it.
    int abertas = 0;
    // Triggering the action runs the invoice screen's modal event loop, so aAcao only returns once
    // that screen closes. The timer fires inside that nested loop and is the only way to reach the
    // screen.
    QTimer vigia;
    vigia.setInterval(20);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (auto *tela = qobject_cast<TfrmNfeCadastro *>(QApplication::activeModalWidget())) {
            ++abertas;
            if (aVer)
                aVer(*tela);
            tela->reject();
        }
    });
    // Started before aAcao, because the modal loop blocks until something closes the screen.
    // Stopped right after, so no later tick can reach into another step of the test.
    vigia.start();
    aAcao();
    vigia.stop();
    return abertas;
}

// Reads NUMERO of every record by position and field index, in the dataset's order. Comparisons
// with this list therefore check the sort as well as the content.
QList<int> Numeros(const TClientDataSet &aCds)
{
    QList<int> numeros;
    for (int i = 0; i < aCds.RecordCount(); ++i)
        numeros << aCds.RecordValue(i, aCds.FieldByName(u"NUMERO"_s).Index()).toInt();
    return numeros;
}

// Makes the invoice aNumero the list's current row.
void doSeleciona(TfrmNfeConsulta &aTela, int aNumero)
{
    // indexOf gives -1 for a number not listed, and the check fails the test. Otherwise setRecNo
    // takes a 1-based position, so list row 0 becomes record 1.
    const int linha = int(Numeros(*aTela.cdsRegistro).indexOf(aNumero));
    QVERIFY2(linha >= 0, qPrintable(u"nota %1 fora da lista"_s.arg(aNumero)));
    aTela.cdsRegistro->setRecNo(linha + 1);
}

// Clicks the button of column aColuna in the row of invoice aNumero, as the user does.
void doClicaBotao(TfrmNfeConsulta &aTela, const QString &aColuna, int aNumero)
{
    // The row and column are found by invoice number and action name, not by fixed positions, so
    // the click follows the list's sort and column order.
    const int linha = int(Numeros(*aTela.cdsRegistro).indexOf(aNumero));
    QVERIFY2(linha >= 0, qPrintable(u"nota %1 fora da lista"_s.arg(aNumero)));
    TDBGrid *grade = aTela.Grid();
    const int coluna = grade->ColumnIndex(aColuna);
    QVERIFY2(coluna >= 0, qPrintable(aColuna));
    // Scrolled into view first, because the rectangle of a cell outside the viewport is not a
    // clickable area. Clicking its centre then sends a real mouse event through the grid's own
    // button handling.
    grade->scrollTo(grade->model()->index(linha, coluna));
    const QRect r = grade->visualRect(grade->model()->index(linha, coluna));
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, r.center());
}

QAction *Acao(TfrmNfeConsulta &aTela, const QString &aNome)
{
    // Found by object name among the screen's children. A missing action yields null plus a
    // warning, so the caller's QVERIFY(a && …) fails instead of dereferencing null.
    auto *acao = aTela.findChild<QAction *>(aNome);
    if (!acao)
        qWarning("ação %s não existe", qPrintable(aNome));
    return acao;
}
} // namespace

// Each test builds its own TBancoDoCaso and TTela. Data-driven rows for both products therefore
// start from an empty database and a freshly searched list.
class TstLista : public QObject
{
    Q_OBJECT

    // A fresh database of the product: an active issuer (1) and an inactive one (2), both in
    // homologation, two customers and a product; issuer 1 working.
    class TBancoDoCaso
    {
    public:
        // The connection for the product comes from aBancos, and a new data module is built over
        // it. The issuer, customer and product rows are then written, and the issuers are loaded
        // only after both TB_EMPRESA rows exist. Making EMISSOR the working issuer comes last.
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, TInstalacaoTeste &aInstalacao)
            : FInstalacao(aInstalacao)
        {
            FConexao = aBancos.Nova(aTipo);
            FDados = std::make_unique<TdmDados>(FConexao);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, SERIE, "
                                     "SERIE_INICIAL, WS_TIPO_AMBIENTE) VALUES (1, 'EMISSOR UM LTDA', "
                                     "'11222333000181', 'ATIVO', 1, 1, 'H')"_s);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, SERIE, "
                                     "SERIE_INICIAL, WS_TIPO_AMBIENTE) VALUES (2, 'EMISSOR DOIS LTDA', "
                                     "'44555666000199', 'INATIVO', 1, 1, 'H')"_s);
            TInstalacaoTeste::doExec(
                u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (1, 1, 'COMERCIO ALFA LTDA')"_s);
            TInstalacaoTeste::doExec(
                u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (2, 1, 'MERCADO BOM PRECO')"_s);
            TInstalacaoTeste::doExec(
                u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, DESCRICAO) VALUES (1, 1, 'PARAFUSO')"_s);
            dmDados->doCarregaEmissores();
            dmDados->fIdEmpresaEmissora = EMISSOR;
        }
        // The case's data module goes first, while FConexao is still alive. After that, the
        // factory goes back to Firebird over QtSql and to the installation's shared connection,
        // and dmDados points at the installation's module again. The next test then begins from
        // the installation's database, not this case's.
        ~TBancoDoCaso()
        {
            FDados.reset();
            TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
            TFactoryConexao::doDefineConexaoCompartilhada(FInstalacao.Dados().fConexao);
            dmDados = &FInstalacao.Dados();
        }

    private:
        // The installation whose data module and connection the destructor restores; it must
        // outlive the case.
        TInstalacaoTeste &FInstalacao;
        // Kept as a member so the case's database stays open as long as the data module that uses
        // it.
        iConexaoPtr FConexao;
        std::unique_ptr<TdmDados> FDados;
    };

    // The list shown at a usable size, searched once as on its first showing.
    struct TTela
    {
        // Shown and exposed before any test reads visualRect or grabs pixels. Both need real
        // geometry.
        TTela()
        {
            Tela.resize(1500, 640);
            Tela.show();
            QVERIFY(QTest::qWaitForWindowExposed(&Tela));
        }
        TfrmNfeConsulta Tela;
    };

    // Two rows named "firebird" and "postgresql". Each data-driven test runs once per product,
    // with the product in column "tipo".
    static void doProdutos()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }

    // Created once in initTestCase and shared by every test.
    std::unique_ptr<TInstalacaoTeste> m_inst;
    std::unique_ptr<TBancosTeste> m_bancos;

private Q_SLOTS:
    void initTestCase()
    {
        m_inst = std::make_unique<TInstalacaoTeste>();
        m_bancos = std::make_unique<TBancosTeste>();
    }
    void cleanupTestCase()
    {
        // Released in the reverse order of creation: the test databases before the installation.
        m_bancos.reset();
        m_inst.reset();
    }
    void init()
    {
        // Runs before every test row. The dialog record starts empty, and the default answer is
        // "yes", so a "no" set by one row never carries into the next.
        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
    }

    // Number or customer name, every keystroke searching again, newest number first, the working
    // issuer's invoices only, at most the row limit.
    void pesquisa_data() { doProdutos(); }
    // Worked case: numbers 3 and 12 belong to customer 1, and 40 and 41 to customer 2. The
    // inactive issuer's own 12 must never appear. The first search lists 41, 40, 12, 3, newest
    // first, under the default limit of 100.
    void pesquisa()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        for (int numero : { 3, 12, 40, 41 })
            doInsereNota(EMISSOR, numero, u"A"_s, numero >= 40 ? 2 : 1);
        // Same number as an active invoice, so a search for "12" returning one row shows the list
        // keeps to the working issuer.
        doInsereNota(EMISSOR_INATIVO, 12);
        TTela t;
        TfrmNfeConsulta &tela = t.Tela;
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 41, 40, 12, 3 }));
        QCOMPARE(tela.edtQtdeRegistros()->value(), 100);
        QCOMPARE(tela.edtPesquisa()->placeholderText(), u"DIGITE O Nº DA NF-E OU RAZÃO SOCIAL DO CLIENTE"_s);

        // "12" finds only invoice 12.
        QTest::keyClicks(tela.edtPesquisa(), u"12"_s);
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 12 }));
        // Backspace leaves "1", and the list comes back empty. Numbers are matched whole, so "1"
        // does not bring in 12 or 41, and neither customer name contains it.
        QTest::keyClick(tela.edtPesquisa(), Qt::Key_Backspace);
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>());

        // Typed in lower case, searched in upper case, anywhere in the name.
        tela.edtPesquisa()->clear();
        // "bom" is shown as "BOM" and matches inside "MERCADO BOM PRECO", the customer of 40 and
        // 41.
        QTest::keyClicks(tela.edtPesquisa(), u"bom"_s);
        QCOMPARE(tela.edtPesquisa()->text(), u"BOM"_s);
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 41, 40 }));

        // The limit takes effect with the next search.
        tela.edtPesquisa()->clear();
        // Changing the limit alone leaves the four rows; only the refresh button applies it,
        // keeping the two newest.
        tela.edtQtdeRegistros()->setValue(2);
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 41, 40, 12, 3 }));
        tela.btnAtualizar()->click();
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 41, 40 }));
        QCOMPARE(m_inst->Dialogos.size(), 0);

        // The customer's name is what the grid shows in "Cliente", the money as reais.
        const TDBGrid *grade = tela.Grid();
        // Row 0 is invoice 41. Its customer name, its total of 1234.5 + 41 = 1275.5 in reais, and
        // its number padded to six digits are what the grid shows.
        QCOMPARE(grade->model()->data(grade->model()->index(0, grade->ColumnIndex(u"NOME"_s))).toString(),
            u"MERCADO BOM PRECO"_s);
        QCOMPARE(grade->model()->data(grade->model()->index(0, grade->ColumnIndex(u"VL_TOTAL_NF"_s))).toString(),
            u"R$ 1.275,50"_s);
        QCOMPARE(
            grade->model()->data(grade->model()->index(0, grade->ColumnIndex(u"NUMERO"_s))).toString(), u"000041"_s);
    }

    // Caption and colours of the status cell, and which actions the status enables.
    void situacoes_data()
    {
        // Each row gives a status code, its caption, its cell background, and the exact set of
        // "act" actions it leaves enabled.
        QTest::addColumn<QString>("situacao");
        QTest::addColumn<QString>("legenda");
        QTest::addColumn<QColor>("fundo");
        QTest::addColumn<QStringList>("liberadas");
        // Nine actions enabled whatever the status, and also with an empty list.
        const QStringList sempre { u"actIncluir"_s, u"actClonar"_s, u"actConsultarNfe"_s, u"actInutilizar"_s,
            u"actRecuperarPendentes"_s, u"actValidarOnline"_s, u"actExportarXml"_s, u"actStatusSefaz"_s,
            u"actAjusteSuporte"_s };
        // The set shared by T, P, I, R and the empty list: the nine plus Autorizar, DANFE and the
        // time-out query.
        const QStringList outra = sempre + QStringList { u"actAutorizar"_s, u"actDanfe"_s, u"actConsultarTimeout"_s };
        // Typing "A" has no background colour (invalid QColor); only this status adds Editar and
        // Excluir.
        QTest::newRow("A") << u"A"_s << u"DIGITAÇÃO"_s << QColor()
                           << sempre
                + QStringList { u"actEditar"_s, u"actExcluir"_s, u"actAutorizar"_s, u"actDanfe"_s,
                      u"actConsultarTimeout"_s };
        QTest::newRow("E") << u"E"_s << u"AUTORIZADA"_s << QColor(22, 160, 133)
                           << sempre
                + QStringList { u"actCancelar"_s, u"actDanfe"_s, u"actEmail"_s, u"actEnviarCartaCorrecao"_s,
                      u"actImprimirCartaCorrecao"_s, u"actConsultarEventos"_s };
        QTest::newRow("C") << u"C"_s << u"CANCELADA"_s << QColor(255, 0, 0)
                           << sempre
                + QStringList { u"actDanfe"_s, u"actEmail"_s, u"actImprimirEventoCancelamento"_s,
                      u"actConsultarEventos"_s };
        // A denied invoice enables nothing beyond the nine.
        QTest::newRow("D") << u"D"_s << u"DENEGADA"_s << QColor(255, 0, 0) << sempre;
        QTest::newRow("T") << u"T"_s << u"TIMEOUT"_s << QColor(128, 128, 0) << outra;
        QTest::newRow("P") << u"P"_s << u"FILA DA SEFAZ"_s << QColor(0, 0, 128) << outra;
        QTest::newRow("I") << u"I"_s << u"CONSUMO INDEVIDO"_s << QColor(223, 113, 2) << outra;
        QTest::newRow("R") << u"R"_s << u"DUPLICADA"_s << QColor(128, 0, 128) << outra;
        // No invoices at all: the status is empty and the enabled set is the same as for T.
        QTest::newRow("sem linha") << QString() << QString() << QColor() << outra;
    }
    void situacoes()
    {
        QFETCH(QString, situacao);
        QFETCH(QString, legenda);
        QFETCH(QColor, fundo);
        QFETCH(QStringList, liberadas);
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst);
        // The row under test sits between two invoices of another status, so that it must follow the
        // current row and not the first one.
        if (!situacao.isEmpty()) {
            // Numbers 3, 2 and 1 are listed in that order, putting the tested invoice 2 in grid
            // row 1 and number 1 in row 2. Number 1 is C when the tested status is E, otherwise E,
            // so it is never in typing and never offers Editar.
            doInsereNota(EMISSOR, 1, situacao == u"E"_s ? u"C"_s : u"E"_s);
            doInsereNota(EMISSOR, 2, situacao);
            // Number 3 gets D when the tested status is A, otherwise A, so the first row always
            // differs from the tested one.
            doInsereNota(EMISSOR, 3, situacao == u"A"_s ? u"D"_s : u"A"_s);
        }
        TTela t;
        TfrmNfeConsulta &tela = t.Tela;
        // With an empty list there is no row to make current.
        if (!situacao.isEmpty())
            doSeleciona(tela, 2);

        // Only names starting with "act" are gathered; menu entries such as mnuConsultarNfeSefaz
        // are checked apart. Both lists are sorted, so only membership counts, not findChildren
        // order.
        QStringList vistas;
        for (QAction *acao : tela.findChildren<QAction *>())
            if (acao->objectName().startsWith(u"act"_s) && acao->isEnabled())
                vistas << acao->objectName();
        vistas.sort();
        liberadas.sort();
        QCOMPARE(vistas, liberadas);
        // The menu's time-out entry follows its action.
        auto *menuTimeout = tela.findChild<QAction *>(u"mnuConsultarNfeSefaz"_s);
        // The time-out menu entry must be enabled exactly when the time-out action is.
        QCOMPARE(menuTimeout->isEnabled(), liberadas.contains(u"actConsultarTimeout"_s));
        if (situacao.isEmpty()) {
            // With nothing listed the support adjustment has nothing to adjust.
            tela.actAjusteSuporte->trigger();
            QCOMPARE(m_inst->Dialogos.size(), 0);
            return;
        }

        // The grid's buttons of each row follow that row's status: the tested row's as the actions above; the
        // last row (number 1, authorised or cancelled) never offers Editar, whatever the current row allows.
        TDBGrid *botoes = tela.Grid();
        // The grid asks this callback, per row and column, whether a button is enabled. Without it
        // no row-specific answer could be checked.
        QVERIFY(botoes->OnButtonEnabled);
        for (const QString &nome :
            { u"actEditar"_s, u"actExcluir"_s, u"actAutorizar"_s, u"actCancelar"_s, u"actDanfe"_s, u"actEmail"_s })
            QVERIFY2(
                botoes->OnButtonEnabled(1, botoes->ColumnIndex(nome)) == liberadas.contains(nome), qPrintable(nome));
        // Row 2 holds invoice 1, which is E or C, so its Editar button stays off even when the
        // current row is in typing.
        QVERIFY(!botoes->OnButtonEnabled(2, botoes->ColumnIndex(u"actEditar"_s)));

        // White text is required only where the status has a background; for A the colours are
        // left to the grid.
        const TLegendaSituacaoNfe estilo = TfrmNfeConsulta::LegendaSituacao(situacao);
        QCOMPARE(estilo.Legenda, legenda);
        QCOMPARE(estilo.Fundo, fundo);
        if (fundo.isValid())
            QCOMPARE(estilo.Texto, QColor(Qt::white));
        // What the grid paints: the caption and the background of the status, on the selected row too.
        TDBGrid *grade = tela.Grid();
        const int coluna = grade->ColumnIndex(u"SITUACAO"_s);
        // The status column must be first, matching the "Situação" caption in menuAcoes.
        QCOMPARE(coluna, 0);
        const QModelIndex indice = grade->model()->index(1, coluna);
        auto *delegate = grade->itemDelegateForIndex(indice);
        // The delegate turns the stored code into the caption, e.g. "E" into "AUTORIZADA".
        QCOMPARE(static_cast<QStyledItemDelegate *>(delegate)->displayText(situacao, QLocale()), legenda);
        const QImage imagem = grade->viewport()->grab().toImage();
        const QRect r = grade->visualRect(indice);
        // Sampled three pixels inside the top-left of the tested cell. That row is also the
        // current (selected) one, so a status background must win over the selection colour. For A
        // the highlight colour shows through.
        const QColor pintado = imagem.pixelColor(r.left() + 3, r.top() + 3);
        if (fundo.isValid())
            QCOMPARE(pintado, fundo);
        else // the grid's own colour of the selected row
            QCOMPARE(pintado, grade->palette().color(QPalette::Highlight));
    }

    // The guarded actions of an inactive working issuer warn and stop; nothing is written. The same
    // actions of an active issuer go on (to their information dialog, or to the clone confirmation).
    void emissorInativo_data()
    {
        QTest::addColumn<QString>("acao");
        QTest::addColumn<QString>("situacao");
        // Each action is paired with a status that enables it, so the guard, not the status, is
        // what stops it.
        QTest::newRow("incluir") << u"actIncluir"_s << u"A"_s;
        QTest::newRow("autorizar") << u"actAutorizar"_s << u"A"_s;
        QTest::newRow("cancelar") << u"actCancelar"_s << u"E"_s;
        QTest::newRow("carta de correção") << u"actEnviarCartaCorrecao"_s << u"E"_s;
        QTest::newRow("clonar") << u"actClonar"_s << u"A"_s;
        QTest::newRow("e-mail") << u"actEmail"_s << u"E"_s;
        QTest::newRow("inutilizar") << u"actInutilizar"_s << u"E"_s;
        QTest::newRow("danfe em digitação") << u"actDanfe"_s << u"A"_s;
    }
    void emissorInativo()
    {
        QFETCH(QString, acao);
        QFETCH(QString, situacao);
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst);
        // Invoice 7 with one item for both issuers. The list of either issuer then has exactly one
        // row to act on.
        for (qint64 emissor : { EMISSOR, EMISSOR_INATIVO })
            doInsereNota(emissor, 7, situacao, 1, QString(), 1);
        // Each pass changes the working issuer before building a new screen, so the list is read
        // for that issuer alone.
        for (qint64 emissor : { EMISSOR_INATIVO, EMISSOR }) {
            m_inst->Dialogos.clear();
            dmDados->fIdEmpresaEmissora = emissor;
            TTela t;
            TfrmNfeConsulta &tela = t.Tela;
            doSeleciona(tela, 7);
            // Every confirmation is answered "no". Clone and similar actions of the active issuer
            // then stop at their question without writing.
            m_inst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
            QAction *a = Acao(tela, acao);
            QVERIFY(a && a->isEnabled());
            // Any invoice screen the action opens is counted and closed unsaved.
            const int telas = doFechaTelaNota([a] { a->trigger(); });
            // Incluir of the active issuer reaches the invoice screen without a dialog. Closing it
            // stores nothing, so the total stays 2.
            if (acao == u"actIncluir"_s && emissor == EMISSOR) {
                // An active issuer goes on to the invoice screen.
                QCOMPARE(telas, 1);
                QVERIFY(m_inst->Dialogos.isEmpty());
                QCOMPARE(doContaNotas(), 2);
                continue;
            }
            // Every other case shows exactly one dialog. For the inactive issuer it is the danger
            // alert; for the active issuer it is any other dialog.
            QCOMPARE(telas, 0);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            const TDialogoVisto d = m_inst->Dialogos.first();
            if (emissor == EMISSOR_INATIVO) {
                QCOMPARE(d.Tipo, tmDanger);
                QCOMPARE(d.Titulo, u"ALERTA !"_s);
                QCOMPARE(d.Mensagem,
                    u"Emissor selecionado está INATIVO.\r\n\r\nOs dados desse emissor ficam disponíveis apenas "
                    "para consulta !"_s);
            } else {
                QVERIFY2(d.Titulo != u"ALERTA !"_s, qPrintable(d.Mensagem));
            }
            // Whatever was shown, both invoices remain, the list is not left editing, and it still
            // shows only invoice 7.
            QCOMPARE(doContaNotas(), 2);
            QCOMPARE(tela.cdsRegistro->State(), dsBrowse);
            QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 7 }));
        }
    }

    // Only an invoice in typing is deleted, with its items, after the danger confirmation; the row
    // leaves the list at once. A button of an invoice SEFAZ knows does nothing; a row whose invoice
    // changed status since it was listed is refused by the store.
    void exclusao_data() { doProdutos(); }
    void exclusao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Invoice 5 is in typing with 3 items; 6 is authorised with 2 items and a key; 8 and 9 are
        // in typing with one item each. The list reads 9, 8, 6, 5.
        doInsereNota(EMISSOR, 5, u"A"_s, 1, QString(), 3);
        doInsereNota(EMISSOR, 6, u"E"_s, 1, u"35250311222333000181550010000000061000000069"_s, 2);
        doInsereNota(EMISSOR, 8, u"A"_s, 2, QString(), 1);
        doInsereNota(EMISSOR, 9, u"A"_s, 2, QString(), 1);
        TTela t;
        TfrmNfeConsulta &tela = t.Tela;
        const auto itens = [](int aNumero) {
            return TInstalacaoTeste::doInteiro(
                u"SELECT COUNT(*) FROM TB_NFE_ITEM WHERE ID_EMPRESA = 1 AND NUMERO = %1"_s.arg(aNumero));
        };

        // "No" keeps everything.
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
        // With "no", the only dialog is the danger question, and all three items of 5 remain.
        doClicaBotao(tela, u"actExcluir"_s, 5);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Tipo, tmQuestionDanger);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Deseja Excluir esse Registro ?"_s);
        QCOMPARE(itens(5), 3);

        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        // With "yes", invoice 5 and its items are deleted, and the row leaves the list without a
        // refresh.
        doClicaBotao(tela, u"actExcluir"_s, 5);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 9, 8, 6 }));
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_NFE WHERE NUMERO = 5"_s), 0);
        QCOMPARE(itens(5), 0);

        // Authorised: the button is there but does nothing.
        m_inst->Dialogos.clear();
        // Clicking the delete button of an authorised invoice shows nothing and changes nothing.
        doClicaBotao(tela, u"actExcluir"_s, 6);
        QCOMPARE(m_inst->Dialogos.size(), 0);
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 9, 8, 6 }));
        QCOMPARE(itens(6), 2);

        // Authorised by another workstation after the list was read.
        TInstalacaoTeste::doExec(u"UPDATE TB_NFE SET SITUACAO = 'E' WHERE NUMERO = 8"_s);
        doClicaBotao(tela, u"actExcluir"_s, 8);
        QCOMPARE(m_inst->Dialogos.size(), 2);
        QCOMPARE(m_inst->Dialogos.at(1).Tipo, tmDanger);
        QCOMPARE(m_inst->Dialogos.at(1).Titulo, u"ERRO"_s);
        QVERIFY2(m_inst->Dialogos.at(1).Mensagem.contains(u"Somente uma nota em digitação pode ser excluída !"_s),
            qPrintable(m_inst->Dialogos.at(1).Mensagem));
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 9, 8, 6 }));
        // Neither the refused invoice nor its neighbour 9 loses an item.
        QCOMPARE(itens(8), 1);
        QCOMPARE(itens(9), 1);
    }

    // Clone asks, copies the invoice with its items into the next number in typing without the
    // source's authorisation, says which number it got and lists it.
    void clonagem_data() { doProdutos(); }
    void clonagem()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // The authorised source 12 has customer 2, a key and two items. Invoice 41 is the highest
        // number, so the copy must become 41 + 1 = 42.
        doInsereNota(EMISSOR, 12, u"E"_s, 2, u"35250311222333000181550010000000121000000125"_s, 2);
        doInsereNota(EMISSOR, 41, u"A"_s, 1);
        TTela t;
        TfrmNfeConsulta &tela = t.Tela;

        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
        // The confirmation names the source padded to six digits; "no" stores nothing.
        doClicaBotao(tela, u"actClonar"_s, 12);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"DESEJA CLONAR A NF-e 000012 ?"_s);
        QCOMPARE(doContaNotas(), 2);

        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        // "Yes" adds a success notice naming 000042. The new row heads the list, followed by 41
        // and 12.
        doClicaBotao(tela, u"actClonar"_s, 12);
        QCOMPARE(m_inst->Dialogos.size(), 2);
        QCOMPARE(m_inst->Dialogos.at(1).Tipo, tmSuccess);
        QCOMPARE(m_inst->Dialogos.at(1).Titulo, u"AVISO"_s);
        QCOMPARE(m_inst->Dialogos.at(1).Mensagem, u"NF-E 000042 GERADA COM SUCESSO !"_s);
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 42, 41, 12 }));
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT SITUACAO FROM TB_NFE WHERE NUMERO = 42"_s), u"A"_s);
        // The copy keeps the source's customer and items but has neither protocol nor access key.
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_NFE WHERE NUMERO = 42 AND NPROT IS NULL "
                                             "AND CHAVE_ACESSO IS NULL AND ID_PESSOA = 2"_s),
            1);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_NFE_ITEM WHERE NUMERO = 42"_s), 2);
        // The copy is in typing: the list enables its edit and delete.
        doSeleciona(tela, 42);
        QVERIFY(tela.actExcluir->isEnabled());
    }

    // Incluir opens the invoice screen on a new row with the defaults; Editar on the chosen invoice.
    // Closing without saving stores nothing and leaves the list as it was.
    void abreTelaDaNota()
    {
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst);
        doInsereNota(EMISSOR, 7, u"A"_s, 1, QString(), 1);
        TTela t;
        TfrmNfeConsulta &tela = t.Tela;
        // Read while the invoice screen is open. The list's current row is then the new record,
        // numbered 7 + 1 = 8.
        QString numeroNovo;
        QCOMPARE(doFechaTelaNota([&] { tela.actIncluir->trigger(); },
                     [&](TfrmNfeCadastro &) { numeroNovo = tela.cdsRegistro->FieldByName(u"NUMERO"_s).AsString(); }),
            1);
        QCOMPARE(numeroNovo.toInt(), 8);
        QVERIFY(m_inst->Dialogos.isEmpty());
        // Closing unsaved leaves only invoice 7 stored, and the list out of its insert state.
        QCOMPARE(doContaNotas(), 1);
        QCOMPARE(tela.cdsRegistro->State(), dsBrowse);

        doSeleciona(tela, 7);
        QString numeroEditado;
        // Editar opens the screen on the current row, so the number read meanwhile is 7.
        QCOMPARE(doFechaTelaNota([&] { tela.actEditar->trigger(); },
                     [&](TfrmNfeCadastro &) { numeroEditado = tela.cdsRegistro->FieldByName(u"NUMERO"_s).AsString(); }),
            1);
        QCOMPARE(numeroEditado.toInt(), 7);
        QCOMPARE(tela.cdsRegistro->State(), dsBrowse);
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 7 }));
    }

    // Once the program has set the fiscal operations, the list hands them the current row: Autorizar of an
    // invoice in typing after the connectivity probe and the confirmation, the recovery query for any other
    // status; no connection or a "no" answer hands nothing on.
    void operacoesFiscais_data()
    {
        // Each row gives the action, the invoice's status, whether the probe reports a connection,
        // the answer to any confirmation, and the one expected call (empty for none).
        QTest::addColumn<QString>("acao");
        QTest::addColumn<QString>("situacao");
        QTest::addColumn<bool>("conexao");
        QTest::addColumn<int>("resposta");
        QTest::addColumn<QString>("chamada");
        const int sim = TfrmWindowsAlert::RESULTADO_SIM;
        const int nao = TfrmWindowsAlert::RESULTADO_NAO;
        // "autorizar 7 1 H 1" reads number 7, series 1, environment H, customer 1.
        QTest::newRow("autorizar A") << u"actAutorizar"_s << u"A"_s << true << sim << u"autorizar 7 1 H 1"_s;
        // Autorizar of a T or R invoice goes to the time-out query instead, without the customer.
        QTest::newRow("autorizar T") << u"actAutorizar"_s << u"T"_s << true << sim << u"timeout 7 1 H"_s;
        QTest::newRow("autorizar R") << u"actAutorizar"_s << u"R"_s << true << sim << u"timeout 7 1 H"_s;
        QTest::newRow("autorizar nao") << u"actAutorizar"_s << u"A"_s << true << nao << QString();
        // Without a connection no call is made; only the no-connection dialog appears.
        QTest::newRow("autorizar sem conexao") << u"actAutorizar"_s << u"A"_s << false << sim << QString();
        QTest::newRow("consultar timeout") << u"actConsultarTimeout"_s << u"P"_s << true << sim << u"timeout 7 1 H"_s;
        QTest::newRow("consultar timeout sem conexao")
            << u"actConsultarTimeout"_s << u"P"_s << false << sim << QString();
        QTest::newRow("consultar nfe") << u"actConsultarNfe"_s << u"E"_s << true << sim
                                       << u"consultar 35250311222333000181550010000000071000000071"_s;
        QTest::newRow("status sefaz") << u"actStatusSefaz"_s << u"A"_s << true << sim << u"status"_s;
        QTest::newRow("pendentes") << u"actRecuperarPendentes"_s << u"E"_s << true << sim << u"pendentes"_s;
        QTest::newRow("status sefaz sem conexao") << u"actStatusSefaz"_s << u"A"_s << false << sim << QString();
    }
    void operacoesFiscais()
    {
        QFETCH(QString, acao);
        QFETCH(QString, situacao);
        QFETCH(bool, conexao);
        QFETCH(int, resposta);
        QFETCH(QString, chamada);
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst);
        doInsereNota(EMISSOR, 7, situacao, 1, u"35250311222333000181550010000000071000000071"_s, 1);
        QStringList chamadas;
        // A shared set of callbacks of the list's class. A copy is taken so the callbacks can be
        // put back once the screen is gone.
        TOperacoesFiscaisNfe &op = TfrmNfeConsulta::OperacoesFiscais();
        const TOperacoesFiscaisNfe antes = op;
        // The lambdas capture conexao and chamadas by reference. They must be replaced by the
        // saved copy before this function returns.
        op.PossuiConexao = [&] { return conexao; };
        op.Autorizar = [&](QWidget *, int aNumero, int aSerie, const QString &aAmbiente, qint64 aCliente) {
            chamadas << u"autorizar %1 %2 %3 %4"_s.arg(aNumero).arg(aSerie).arg(aAmbiente).arg(aCliente);
        };
        op.ConsultarTimeout = [&](QWidget *, int aNumero, int aSerie, const QString &aAmbiente) {
            chamadas << u"timeout %1 %2 %3"_s.arg(aNumero).arg(aSerie).arg(aAmbiente);
        };
        op.ConsultarNfe = [&](QWidget *, const QString &aChave) { chamadas << u"consultar "_s + aChave; };
        op.StatusSefaz = [&](QWidget *) { chamadas << u"status"_s; };
        op.RecuperarPendentes = [&](QWidget *) { chamadas << u"pendentes"_s; };
        m_inst->Resposta = resposta;
        {
            // The screen lives in its own scope, so it is destroyed before the callbacks are
            // restored.
            TTela t;
            QAction *a = Acao(t.Tela, acao);
            QVERIFY(a && a->isEnabled());
            a->trigger();
        }
        op = antes;
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        // Exactly one recorded call, or none, per row.
        QCOMPARE(chamadas, chamada.isEmpty() ? QStringList() : QStringList { chamada });
        if (!conexao) {
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, u"SEM CONEXÃO COM A INTERNET !"_s);
        } else if (acao == u"actAutorizar"_s) {
            // For Autorizar the first dialog is always the confirmation asked before any call.
            QCOMPARE(m_inst->Dialogos.first().Mensagem, u"DESEJA AUTORIZAR ESSA NF-E ?"_s);
        }
    }

    // Every action whose work a later version brings says so in an information dialog and changes
    // nothing; DANFE of an unsettled invoice and a query without an access key do what the list
    // itself decides.
    void indisponiveis_data()
    {
        QTest::addColumn<QString>("acao");
        QTest::addColumn<QString>("situacao");
        QTest::addColumn<QString>("chave");
        QTest::addColumn<int>("tipo"); // dialog kind; -1 none
        QTest::addColumn<QString>("mensagem");
        const QString chave = u"35250311222333000181550010000000071000000071"_s;
        // Each such row expects one information dialog containing the not-yet-available text.
        const auto info = [&](const char *aNome, const QString &aAcao, const QString &aSituacao) {
            QTest::newRow(aNome) << aAcao << aSituacao << chave << int(tmInformation) << u"ainda não está disponível"_s;
        };
        info("autorizar", u"actAutorizar"_s, u"A"_s);
        info("autorizar timeout", u"actAutorizar"_s, u"T"_s);
        info("cancelar", u"actCancelar"_s, u"E"_s);
        info("danfe", u"actDanfe"_s, u"E"_s);
        info("e-mail", u"actEmail"_s, u"C"_s);
        info("enviar carta", u"actEnviarCartaCorrecao"_s, u"E"_s);
        info("imprimir carta", u"actImprimirCartaCorrecao"_s, u"E"_s);
        info("consultar", u"actConsultarNfe"_s, u"E"_s);
        info("consultar timeout", u"actConsultarTimeout"_s, u"P"_s);
        info("eventos", u"actConsultarEventos"_s, u"C"_s);
        info("evento cancelamento", u"actImprimirEventoCancelamento"_s, u"C"_s);
        info("inutilizar", u"actInutilizar"_s, u"A"_s);
        info("validar", u"actValidarOnline"_s, u"A"_s);
        info("exportar", u"actExportarXml"_s, u"E"_s);
        info("status sefaz", u"actStatusSefaz"_s, u"A"_s);
        info("pendentes", u"actRecuperarPendentes"_s, u"T"_s);
        info("suporte", u"actAjusteSuporte"_s, u"E"_s);
        info("menu consultar na sefaz", u"mnuConsultarNfeSefaz"_s, u"R"_s);
        // DANFE of a T invoice does nothing at all and shows no dialog.
        QTest::newRow("danfe timeout") << u"actDanfe"_s << u"T"_s << chave << -1 << QString();
        // A query with status A and no key stops with a danger message about the missing key.
        QTest::newRow("consultar sem chave") << u"actConsultarNfe"_s << u"A"_s << QString() << int(tmDanger)
                                             << u"Essa NF-e ainda não possui CHAVE DE ACESSO !"_s;
    }
    void indisponiveis()
    {
        QFETCH(QString, acao);
        QFETCH(QString, situacao);
        QFETCH(QString, chave);
        QFETCH(int, tipo);
        QFETCH(QString, mensagem);
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst);
        doInsereNota(EMISSOR, 7, situacao, 1, chave, 1);
        TTela t;
        TfrmNfeConsulta &tela = t.Tela;
        QAction *a = Acao(tela, acao);
        // The action must be enabled for the row's status, or triggering would prove nothing.
        QVERIFY(a && a->isEnabled());
        a->trigger();
        if (tipo < 0) {
            QCOMPARE(m_inst->Dialogos.size(), 0);
        } else {
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(int(m_inst->Dialogos.first().Tipo), tipo);
            QVERIFY2(
                m_inst->Dialogos.first().Mensagem.contains(mensagem), qPrintable(m_inst->Dialogos.first().Mensagem));
            // The dialog names the version that brings the action.
            if (tipo == tmInformation)
                QVERIFY2(m_inst->Dialogos.first().Mensagem.contains(u"Chega na versão que traz "_s),
                    qPrintable(m_inst->Dialogos.first().Mensagem));
        }
        // No row is added or removed, the status is unchanged, and the list stays in browse mode
        // showing 7.
        QCOMPARE(doContaNotas(), 1);
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT SITUACAO FROM TB_NFE WHERE NUMERO = 7"_s), situacao);
        QCOMPARE(tela.cdsRegistro->State(), dsBrowse);
        QCOMPARE(Numeros(*tela.cdsRegistro), QList<int>({ 7 }));
    }

    // The menu under "OUTRAS AÇÕES", in its order.
    void menuAcoes()
    {
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst);
        TTela t;
        QStringList itens;
        // Separators become "-", so position and grouping are checked as well as the texts.
        for (QAction *a : t.Tela.pmAcoes()->actions())
            itens << (a->isSeparator() ? u"-"_s : a->text());
        QCOMPARE(itens,
            QStringList({ u"Enviar Carta de Correção"_s, u"Imprimir Carta Correção"_s, u"-"_s, u"Consultar NF-e"_s,
                u"Consultar NF-e na SEFAZ"_s, u"Consultar NF-e pendentes na SEFAZ"_s, u"Consultar Eventos NF-e"_s,
                u"-"_s, u"Imprimir Evento Cancelamento"_s, u"Inutilizar Numeração"_s, u"Validar NFe Online"_s,
                u"Exportar XML"_s, u"-"_s, u"Status SEFAZ"_s, u"Ajuste Suporte Técnico"_s }));
        // The "OUTRAS AÇÕES" button must drop down this very menu.
        QCOMPARE(t.Tela.btnAcoes()->menu(), t.Tela.pmAcoes());
        QStringList colunas;
        for (int i = 0; i < t.Tela.Grid()->ColumnCount(); ++i)
            colunas << t.Tela.Grid()->Column(i).Caption;
        // Thirteen columns in order: status, seven action buttons, then the data columns.
        QCOMPARE(colunas,
            QStringList({ u"Situação"_s, u"Editar"_s, u"Excluir"_s, u"Autorizar"_s, u"Cancelar"_s, u"DANFE"_s,
                u"E-mail"_s, u"Clonar"_s, u"Número"_s, u"Cliente"_s, u"Valor Total"_s, u"Data Emissão"_s,
                u"Chave de Acesso"_s }));
    }

    // Where a new invoice goes by the issuer's environment, and the values it starts with.
    void novaNota_data()
    {
        QTest::addColumn<int>("tipo");
        // The environment, SERIE, SERIE_INICIAL and NUMERO_NOTA to store for the issuer (0 stored
        // as NULL), then the expected environment, series and number of the new invoice.
        QTest::addColumn<QString>("ambiente"); // issuer's WS_TIPO_AMBIENTE ("" stored as NULL)
        QTest::addColumn<int>("serie");
        QTest::addColumn<int>("serieInicial");
        QTest::addColumn<int>("numeroNota");
        QTest::addColumn<QString>("ambienteNota");
        QTest::addColumn<int>("serieNota");
        QTest::addColumn<int>("numero");
        for (const auto &[nome, produto] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            const auto linha
                = [&](const char *aCaso) -> QTestData & { return QTest::addRow("%s %s", nome, aCaso) << int(produto); };
            // Numbered within series 900, apart from the invoices of series 1 and of production.
            linha("homologação série inicial") << u"H"_s << 1 << 900 << 0 << u"H"_s << 900 << 8;
            // Series 3 over initial 2 gives series 3. The P/3 invoice is 20, so the new one is 21;
            // H/3 60 is not counted.
            linha("produção série maior") << u"P"_s << 3 << 2 << 0 << u"P"_s << 3 << 21;
            // P/900 holds no invoice, so numbering starts at 1, although H/900 has 7.
            linha("produção série inicial maior") << u"P"_s << 1 << 900 << 0 << u"P"_s << 900 << 1;
            // The issuer's NUMERO_NOTA of 500 gives 500, above the 21 the series' own invoices
            // would give.
            linha("número inicial do emissor") << u"P"_s << 3 << 1 << 500 << u"P"_s << 3 << 500;
            // A NULL environment gives H, and otherwise behaves as the first case.
            linha("sem ambiente") << QString() << 1 << 900 << 0 << u"H"_s << 900 << 8;
        }
    }
    void novaNota()
    {
        QFETCH(int, tipo);
        QFETCH(QString, ambiente);
        QFETCH(int, serie);
        QFETCH(int, serieInicial);
        QFETCH(int, numeroNota);
        QFETCH(QString, ambienteNota);
        QFETCH(int, serieNota);
        QFETCH(int, numero);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TFactoryDataset::New()
            ->Connection(dmDados->fConexao)
            ->Sql(u"UPDATE TB_EMPRESA SET WS_TIPO_AMBIENTE = :A, SERIE = :S, SERIE_INICIAL = :I, NUMERO_NOTA = :N "
                  "WHERE ID_EMPRESA = 1"_s)
            ->ParamString(u"A"_s, ambiente)
            ->ParamInteger(u"S"_s, serie)
            ->ParamInteger(u"I"_s, serieInicial)
            ->ParamInteger(u"N"_s, numeroNota)
            ->ExecSQL();
        // An empty environment and a zero NUMERO_NOTA are written as NULL by a separate statement
        // after the parameterised update.
        if (ambiente.isEmpty())
            TInstalacaoTeste::doExec(u"UPDATE TB_EMPRESA SET WS_TIPO_AMBIENTE = NULL WHERE ID_EMPRESA = 1"_s);
        if (numeroNota == 0)
            TInstalacaoTeste::doExec(u"UPDATE TB_EMPRESA SET NUMERO_NOTA = NULL WHERE ID_EMPRESA = 1"_s);
        // Invoices of every series and environment around the one the new invoice goes into.
        const auto nota = [](const QString &aAmbiente, int aSerie, int aNumero) {
            TInstalacaoTeste::doExec(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ID_PESSOA, SITUACAO) "
                                     "VALUES (1, '%1', %2, %3, 1, 'E')"_s.arg(aAmbiente)
                                         .arg(aSerie)
                                         .arg(aNumero));
        };
        // Five invoices of various environments and series around the case's target: H/900, H/1,
        // P/3, H/3 and P/2.
        nota(u"H"_s, 900, 7);
        nota(u"H"_s, 1, 50);
        nota(u"P"_s, 3, 20);
        nota(u"H"_s, 3, 60);
        nota(u"P"_s, 2, 70);
        // The issuers are reloaded after TB_EMPRESA changed, so the service reads this case's
        // environment and series.
        dmDados->doCarregaEmissores();

        TClientDataSet cds;
        // The list's query supplies the dataset and its fields; the appended row is only filled,
        // never posted.
        TServiceNfe::doConsultar(u"-"_s, cds, 1);
        cds.Append();
        const QDateTime agora(QDate(2025, 6, 30), QTime(9, 15, 0));
        TServiceNfeNova::doNovaNfe(cds, agora);
        QCOMPARE(cds.FieldByName(u"AMBIENTE"_s).AsString(), ambienteNota);
        QCOMPARE(cds.FieldByName(u"SERIE"_s).AsInteger(), serieNota);
        QCOMPARE(cds.FieldByName(u"NUMERO"_s).AsInteger(), numero);
        QCOMPARE(cds.FieldByName(u"SITUACAO"_s).AsString(), u"A"_s);
        QCOMPARE(cds.FieldByName(u"ID_EMPRESA"_s).AsLargeInt(), EMISSOR);
        QCOMPARE(cds.FieldByName(u"DT_EMISSAO"_s).AsDateTime(), agora);
        QCOMPARE(cds.FieldByName(u"DTHR_SAIDA"_s).AsDateTime(), agora);
        // Fixed starting values; each must be set, not null.
        const std::pair<const char *, int> fixos[] = { { "TIPO_NFE", 1 }, { "TIPO_EMISSAO", 1 }, { "FINALIDADE", 1 },
            { "FORMA_PAGAMENTO", 0 }, { "TIPOFRETE", 1 }, { "DESTINO_OPERACAO", 0 }, { "CLIENTE_CONSUMIDOR_FINAL", 0 },
            { "USAR_ENDERECO_ENTREGA", 0 } };
        for (const auto &[coluna, valor] : fixos) {
            const TField &campo = cds.FieldByName(QString::fromLatin1(coluna));
            QVERIFY2(!campo.IsNull(), coluna);
            QCOMPARE(campo.AsInteger(), valor);
        }
        QVERIFY(!cds.FieldByName(u"VL_DESCONTO"_s).IsNull());
        QCOMPARE(cds.FieldByName(u"VL_DESCONTO"_s).AsFloat(), 0.0);
        QCOMPARE(cds.FieldByName(u"VOL_PESOLIQUIDO"_s).AsFloat(), 0.0);
        const int codigo = cds.FieldByName(u"CODIGO_NUMERICO"_s).AsInteger();
        // The random numeric code may be any value from 0 to 99999998.
        QVERIFY(codigo >= 0 && codigo <= 99999998);
        // Nothing is stored before the invoice screen saves.
        QCOMPARE(doContaNotas(), 5);
    }

    // Without a working issuer no new invoice is made up.
    void novaNotaSemEmissor()
    {
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst);
        // Issuer id 0 leaves no working issuer.
        dmDados->fIdEmpresaEmissora = 0;
        QString erro;
        try {
            TServiceNfeNova::doValoresNovaNfe();
        } catch (const EQuillon &e) {
            erro = e.mensagem();
        }
        // If nothing is thrown, erro stays empty and this comparison fails.
        QCOMPARE(erro, u"Emissor não selecionado !"_s);
    }

    // With QUILLON_CAPTURAS=<folder>: the list with an invoice of every status, for a person to look at.
    void captura()
    {
        // Runs only when a folder for captures is given.
        if (qEnvironmentVariableIsEmpty("QUILLON_CAPTURAS"))
            QSKIP("QUILLON_CAPTURAS not set");
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst);
        int numero = 1;
        for (const QString &s : { u"A"_s, u"E"_s, u"C"_s, u"T"_s, u"D"_s, u"P"_s, u"I"_s, u"R"_s, u"A"_s })
            doInsereNota(EMISSOR, numero++, s, 1 + numero % 2,
                s == u"A"_s ? QString() : u"352503112223330001815500100000000%1"_s.arg(numero, 11, 10, QChar(u'0')));
        TTela t;
        // Invoice 8 is made current, so the image shows the selection over a coloured status cell.
        // The short wait lets the grid paint before the grab.
        doSeleciona(t.Tela, 8);
        QTest::qWait(50);
        doCaptura(t.Tela, u"lista_nfe"_s);
    }
};

// Creates the QApplication the widgets need and runs each test slot in order.
QTEST_MAIN(TstLista)
#include "tst_lista.moc"
