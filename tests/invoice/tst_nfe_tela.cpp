// The invoice screen driven as the operator does, on a fresh database of each product (embedded
// Firebird, the PostgreSQL server): a customer chosen in the search, an item added through the item
// screen, GRAVAR; deleting an item and closing without saving; the save checks in their order; an
// invoice with no items; the chosen messages; the carrier "NENHUMA".
#include "../data/BancoTeste.h"
#include "../registers/InstalacaoTeste.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Formulario.NfeCadastro.h"
#include "Formulario.NfeItem.h"
#include "Service.Nfe.h"
#include "Service.NfeComposicao.h"
#include "Service.NfeNova.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {
// The issuing company's id, set as the emitter on each case's database. It matches the ID_EMPRESA
// 1 seeded in TB_EMPRESA and the ID_EMPRESA = 1 written into the queries below.
constexpr qint64 EMISSOR = 1;

// Saves a picture of the screen only when QUILLON_CAPTURAS names a folder; with the variable unset
// or empty it does nothing. mkpath creates the folder first, so a missing folder does not make the
// save fail.
void doCaptura(QWidget &aTela, const QString &aNome)
{
    const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS");
    if (pasta.isEmpty())
        return;
    QDir().mkpath(pasta);
    aTela.grab().save(QDir(pasta).filePath(aNome + u".png"_s));
}

// Formats a value with two decimals and a dot, the way every stored amount is compared in this
// file: 10.049 gives "10.05". A null, empty or non-numeric value reads as 0 and gives "0.00".
QString Centavos(const QVariant &aValor)
{
    return QString::number(aValor.toDouble(), 'f', 2);
}

// The header totals and every stored item column of one invoice, as text to the cent.
QMap<QString, QString> Gravado(int aNumero)
{
    // Header fields that are empty stay an empty string rather than "0.00", so a null total and a
    // zero total differ in the map. The item sums always pass through Centavos, so an invoice with
    // no items gives "0.00" for each of them.
    QMap<QString, QString> r;
    TClientDataSet nfe;
    // Reads the invoice header back from the database, so the totals are the ones GRAVAR stored
    // and not the ones the screen still holds.
    TServiceNfe::doConsultarNfe(aNumero, 1, nfe, u"H"_s);
    nfe.First();
    for (const QString &c : { u"VL_BASE_ICMS"_s, u"VL_ICMS"_s, u"VL_PIS"_s, u"VL_COFINS"_s, u"VL_PRODUTOS"_s,
             u"VL_DESCONTO"_s, u"VL_TOTAL_NF"_s, u"DESTINO_OPERACAO"_s, u"ID_PESSOA"_s, u"MEIO_PAGAMENTO"_s })
        r.insert(c, nfe.FieldByName(c).AsString().isEmpty() ? QString() : Centavos(nfe.FieldByName(c).Value()));
    // The item count sits in the same map, so comparing two maps also compares how many items each
    // invoice has.
    const auto itens = TInstalacaoTeste::doInteiro(
        u"SELECT COUNT(*) FROM TB_NFE_ITEM WHERE ID_EMPRESA = 1 AND NUMERO = %1"_s.arg(aNumero));
    r.insert(u"itens"_s, QString::number(itens));
    // The database rounds each sum to two decimals before Centavos formats it, so Firebird and
    // PostgreSQL give the same text for the same items.
    for (const QString &c : { u"VL_TOTAL"_s, u"ICMS_VBASE"_s, u"ICMS_VIMPOSTO"_s, u"PIS_VIMPOSTO"_s,
             u"COFINS_VIMPOSTO"_s, u"SUB_TOTAL"_s, u"VL_DESCONTO"_s })
        r.insert(u"soma "_s + c,
            Centavos(TInstalacaoTeste::doTexto(
                u"SELECT CAST(SUM(%1) AS NUMERIC(15,2)) FROM TB_NFE_ITEM WHERE ID_EMPRESA = 1 AND NUMERO = %2"_s.arg(c)
                    .arg(aNumero))));
    return r;
}
} // namespace

// Each data-driven test gets its product from the "tipo" column and passes it to
// QUILLON_PRODUTO_OU_PULA before it builds the database. A row for a product that is not set up is
// therefore handled before any data is written.
class TstNfeTela : public QObject
{
    Q_OBJECT

    class TBancoDoCaso
    {
    public:
        // Builds a new database of the row's product and a data module on it. It then seeds one
        // issuer in SP, one final-consumer customer in RJ, nature 905 and product P1 with ICMS 12,
        // PIS 1.65 and COFINS 7.6, plus its in-state and out-of-state sale and return CFOPs. The
        // emitters are loaded only after these rows exist, and the emitting company is set last.
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, TInstalacaoTeste &aInstalacao)
            : FInstalacao(aInstalacao)
        {
            FConexao = aBancos.Nova(aTipo);
            FDados = std::make_unique<TdmDados>(FConexao);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, SERIE, "
                                     "SERIE_INICIAL, WS_TIPO_AMBIENTE, CRT, UF) VALUES (1, 'EMISSOR UM LTDA', "
                                     "'11222333000181', 'ATIVO', 1, 1, 'H', 3, 'SP')"_s);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, CNPJ_CPF, UF, ATIVO, "
                                     "CONSUMIDOR_FINAL) VALUES (1, 1, 'COMERCIO CARIOCA LTDA', '44555666000172', "
                                     "'RJ', 'S', 1)"_s);
            TInstalacaoTeste::doExec(
                u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (905, 'VENDA DE MERCADORIA')"_s);
            TInstalacaoTeste::doExec(
                u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, UND, ORIGEM, CST, "
                "ICMS_ALIQUOTA, PIS_ALIQUOTA, COFINS_ALIQUOTA, ID_CSTPIS, ID_CSTCOFINS, ID_CSTIPI, "
                "VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, DEVOL_CFOP_DENTRO, DEVOL_CFOP_FORA, NCM) VALUES (1, 1, 'P1', "
                "'PARAFUSO SEXTAVADO', 'UN', 0, '00', 12, 1.65, 7.6, '01', '01', '53', 5102, 6102, 5202, 6202, "
                "'73181500')"_s);
            dmDados->doCarregaEmissores();
            dmDados->fIdEmpresaEmissora = EMISSOR;
        }
        // The order matters. The case's data module is released first. Then the connection
        // factory, the shared connection and dmDados are pointed back at the installation's data,
        // so the installation helpers and the next case do not touch a database that is gone.
        ~TBancoDoCaso()
        {
            FDados.reset();
            TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
            TFactoryConexao::doDefineConexaoCompartilhada(FInstalacao.Dados().fConexao);
            dmDados = &FInstalacao.Dados();
        }

    private:
        // The installation whose data module and connection are put back on destruction.
        TInstalacaoTeste &FInstalacao;
        // Connection to this case's new database, held for as long as the case runs.
        iConexaoPtr FConexao;
        // The case's own data module, owned here and released first in the destructor.
        std::unique_ptr<TdmDados> FDados;
    };

    // The invoice list's row (new, or an invoice read back) and the screen on it, shown and active.
    struct TTela
    {
        // Loads up to 100 invoices into the list dataset. With number 0 it appends a row and fills
        // it through doNovaNfe, which also assigns NUMERO. Otherwise it walks to the row with that
        // number and puts it in edit mode. The screen is then shown and must become the active
        // window, because the key clicks in the helpers go to it.
        explicit TTela(int aNumero = 0)
        {
            TServiceNfe::doConsultar(QString(), Nfe, 100);
            if (aNumero == 0) {
                Nfe.Append();
                TServiceNfeNova::doNovaNfe(Nfe);
            } else {
                for (Nfe.First(); !Nfe.Eof(); Nfe.Next())
                    if (Nfe.FieldByName(u"NUMERO"_s).AsInteger() == aNumero)
                        break;
                Nfe.Edit();
            }
            Tela = std::make_unique<TfrmNfeCadastro>(&Nfe);
            Tela->show();
            Tela->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Tela.get()));
        }
        // Types the search term into the customer box, which upper-cases it and opens the result
        // grid. Down moves focus into the grid and Return takes the current row and closes the
        // grid. With "carioca" the only seeded customer is the one found.
        void doEscolheCliente(const QString &aTermo)
        {
            QLineEdit *cliente = Tela->edtCliente();
            cliente->setFocus();
            QTest::keyClicks(cliente, aTermo);
            QCOMPARE(cliente->text(), aTermo.toUpper());
            QVERIFY(Tela->grdCliente()->isVisible());
            // The clerk reads names, not column names.
            QCOMPARE(Tela->grdCliente()->Column(0).Caption, u"Nome / Razão Social"_s);
            // Same capture rule as doCaptura: it saves only when QUILLON_CAPTURAS is set.
            if (const QByteArray pasta = qgetenv("QUILLON_CAPTURAS"); !pasta.isEmpty())
                Tela->grab().save(QString::fromLocal8Bit(pasta) + u"/nfe_tela_cliente.png"_s);
            QTest::keyClick(cliente, Qt::Key_Down);
            QVERIFY(Tela->grdCliente()->hasFocus());
            QTest::keyClick(Tela->grdCliente(), Qt::Key_Return);
            QVERIFY(!Tela->grdCliente()->isVisible());
        }
        // Adds one item: the product by its search, quantity, price and any other fields typed and left,
        // GRAVAR.
        void doAdicionaItem(const QString &aProduto, const QString &aQtde, const QString &aPreco,
            const QList<QPair<QString, QString>> &aOutros = {})
        {
            // The item screen is modal, so the click on btnIncluirItem does not return until it
            // closes. The zero-delay timer fires inside that modal loop and drives the item
            // screen. That is also why capturing locals by reference is sound here. dirigido shows
            // whether the timer found the item screen at all; if not, the test fails once the
            // click returns.
            bool dirigido = false;
            QTimer::singleShot(0, [&] {
                auto *item = qobject_cast<TfrmNfeCadastroProduto *>(QApplication::activeModalWidget());
                if (!item)
                    return;
                dirigido = true;
                QVERIFY(QTest::qWaitForWindowActive(item));
                QTest::qWait(50);
                // Product search as the operator does it: typing part of the description opens the
                // product grid, Down enters it and Return picks the row.
                auto *descricao = item->findChild<TDBEdit *>(u"DESCRICAO"_s);
                descricao->setFocus();
                QTest::keyClicks(descricao, aProduto);
                QTest::keyClick(descricao, Qt::Key_Down);
                QTest::keyClick(item->grdProduto(), Qt::Key_Return);
                // Quantity and price are typed first, then the extra fields in the order given. An
                // extra field named again after these overwrites what was typed before.
                const QList<QPair<QString, QString>> digitos
                    = QList<QPair<QString, QString>> { { u"QUANTIDADE"_s, aQtde }, { u"VALOR_UNITARIO"_s, aPreco } }
                    + aOutros;
                for (const auto &[nome, texto] : digitos) {
                    auto *e = item->findChild<TDBEdit *>(nome);
                    // A misspelt field name closes the item screen without saving. The test then
                    // continues and fails on the item count or totals, with this warning in the
                    // log.
                    if (!e) {
                        qWarning("campo %s não existe", qPrintable(nome));
                        item->reject();
                        return;
                    }
                    // Walks up from the field to the page of pgcDados that holds it and shows that
                    // page. A field on a hidden tab cannot take focus or keys.
                    for (QWidget *w = e; w; w = w->parentWidget())
                        if (const int aba = item->pgcDados()->indexOf(w); aba >= 0)
                            item->pgcDados()->setCurrentIndex(aba);
                    e->setFocus();
                    // Selecting first makes the typed text replace the value already in the field
                    // instead of being added to it.
                    e->selectAll();
                    QTest::keyClicks(e, texto);
                    // Leaves the field as the operator does, moving focus to PEDIDO. processEvents
                    // lets the screen finish reacting to that exit before the next field is typed.
                    item->findChild<QWidget *>(u"PEDIDO"_s)->setFocus();
                    QCoreApplication::processEvents();
                }
                // GRAVAR on the item screen. If the screen is still visible afterwards the save
                // was refused, so it is rejected to hand control back to the test. Any message the
                // refusal showed is left in Dialogos for the test's checks.
                item->findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
                if (item->isVisible())
                    item->reject();
            });
            Tela->findChild<QPushButton *>(u"btnIncluirItem"_s)->click();
            QVERIFY(dirigido);
        }
        // GRAVAR on the invoice screen. When the save passes its checks the dialog is accepted,
        // which the tests read through result(). When a check fails, one "ERRO" dialog is recorded
        // and the screen stays open.
        void doGravar() { Tela->findChild<QPushButton *>(u"sSpeedButton1"_s)->click(); }
        // The option of a radio group by its caption, clicked.
        void doEscolheOpcao(const QString &aGrupo, const QString &aTexto)
        {
            QRadioButton *botao = nullptr;
            // Compares every radio button of the group by caption. If two buttons share a caption,
            // the last one found is clicked, and the test fails when none matches.
            for (QRadioButton *b : Tela->findChild<QWidget *>(aGrupo)->findChildren<QRadioButton *>())
                if (b->text() == aTexto)
                    botao = b;
            QVERIFY(botao);
            botao->click();
        }
        // An entry of a list chosen as from its drop-down.
        void doEscolheNaLista(const QString &aLista, const QString &aTexto)
        {
            auto *lista = Tela->findChild<TDBLookupComboBox *>(aLista);
            const int i = lista->findText(aTexto);
            QVERIFY2(i >= 0, qPrintable(aTexto));
            lista->setFocus();
            lista->setCurrentIndex(i);
            Q_EMIT lista->activated(i);
        }
        // The invoice list row the screen edits. It is declared before Tela, so Tela, which holds
        // its address, is destroyed first.
        TClientDataSet Nfe;
        std::unique_ptr<TfrmNfeCadastro> Tela;
    };

    // One row per database product. Tests that use it take the product from "tipo".
    static void doProdutos()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }

    // All recorded dialog messages joined with " | ", used as failure text when a case expected no
    // dialog.
    QString Mensagens() const
    {
        QStringList r;
        for (const auto &d : m_inst->Dialogos)
            r << d.Mensagem;
        return r.join(u" | "_s);
    }

    // Kept for the whole run. Its Dialogos records each dialog the screens show, and its Resposta
    // is the answer those dialogs get.
    std::unique_ptr<TInstalacaoTeste> m_inst;
    std::unique_ptr<TBancosTeste> m_bancos;

private Q_SLOTS:
    void initTestCase()
    {
        // Created once before any test and released in reverse order in cleanupTestCase.
        m_inst = std::make_unique<TInstalacaoTeste>();
        m_bancos = std::make_unique<TBancosTeste>();
    }
    void cleanupTestCase()
    {
        m_bancos.reset();
        m_inst.reset();
    }
    void init()
    {
        // Every case starts with no recorded dialogs and with confirmations answered yes. This is
        // why deleting an item in excluirItem goes ahead after its question.
        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
    }

    // Customer from another state, one item of 3 × 3,35, GRAVAR: the stored header totals are the sums
    // of the stored items, and they equal the command line's composition of the same input.
    void compoeEGrava_data() { doProdutos(); }
    // Drives a new invoice through the screen, then composes the same input through
    // TServiceNfeComposicao and checks that both stored invoices read back identically.
    void compoeEGrava()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        int numero = 0;
        {
            // The screen lives only in this block, so it and its dataset are gone before the
            // database is read back.
            TTela t;
            // Read now: the number exists only once doNovaNfe has filled the new row.
            numero = t.Nfe.FieldByName(u"NUMERO"_s).AsInteger();
            t.doEscolheCliente(u"carioca"_s);
            QCOMPARE(t.Tela->edtCliente()->text(), u"COMERCIO CARIOCA LTDA"_s);
            // Choosing the customer also fills the operation destination and the final-consumer
            // flag from the seeded customer, whose CONSUMIDOR_FINAL is 1.
            QCOMPARE(t.Nfe.FieldByName(u"DESTINO_OPERACAO"_s).AsInteger(), 1);
            QCOMPARE(t.Nfe.FieldByName(u"CLIENTE_CONSUMIDOR_FINAL"_s).AsInteger(), 1);
            // The lists are set by key rather than by a user pick, and the check below confirms
            // the bound field followed.
            t.Tela->findChild<TDBLookupComboBox *>(u"NATUREZA_OPERACAO"_s)->setKeyValue(905);
            t.Tela->findChild<TDBLookupComboBox *>(u"MEIO_PAGAMENTO"_s)->setKeyValue(u"01"_s);
            QCOMPARE(t.Nfe.FieldByName(u"ID_NATOPERACAO"_s).AsInteger(), 905);
            t.doAdicionaItem(u"paraf"_s, u"3"_s, u"3,35"_s);
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(Mensagens()));
            QCOMPARE(t.Tela->cdsItem->RecordCount(), 1);
            // The product's out-of-state sale CFOP (VENDA_CFOP_FORA 6102), since the customer is
            // in RJ and the issuer in SP.
            QCOMPARE(t.Tela->cdsItem->FieldByName(u"CFOP"_s).AsInteger(), 6102);
            // 3 × 3,35 = 10,05 with no discount, so the invoice total is 10.05. The label below
            // shows it as "R$ 10,05".
            QCOMPARE(Centavos(t.Nfe.FieldByName(u"VL_TOTAL_NF"_s).Value()), u"10.05"_s);
            QCOMPARE(t.Tela->lblTotalNfe()->text(), u"R$ 10,05"_s);
            doCaptura(*t.Tela, u"nfe_tela"_s);
            t.doGravar();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(Mensagens()));
            // Accepted means GRAVAR passed every check and closed the screen.
            QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        }
        const QMap<QString, QString> tela = Gravado(numero);
        QCOMPARE(tela.value(u"itens"_s), u"1"_s);
        QCOMPARE(tela.value(u"VL_TOTAL_NF"_s), tela.value(u"soma VL_TOTAL"_s));
        QCOMPARE(tela.value(u"VL_ICMS"_s), tela.value(u"soma ICMS_VIMPOSTO"_s));
        QCOMPARE(tela.value(u"VL_PIS"_s), tela.value(u"soma PIS_VIMPOSTO"_s));
        QCOMPARE(tela.value(u"VL_COFINS"_s), tela.value(u"soma COFINS_VIMPOSTO"_s));
        QCOMPARE(tela.value(u"VL_PRODUTOS"_s), u"10.05"_s);
        // ICMS at the product's 12 % of 10.05 is 1.206, stored rounded as 1.21.
        QCOMPARE(tela.value(u"VL_ICMS"_s), u"1.21"_s);

        // The same customer (here with its CNPJ punctuated), nature, payment and item as typed on
        // the screen.
        const QJsonObject nota = QJsonDocument::fromJson(
            R"({"cliente": "44.555.666/0001-72", "cabecalho": {"ID_NATOPERACAO": 905, "MEIO_PAGAMENTO": "01"},
                "itens": [{"produto": "P1", "QUANTIDADE": 3, "VL_UNITARIO": 3.35}]})")
                                     .object();
        const TNumeracaoNfe criada = TServiceNfeComposicao::doCriar(nota);
        // The composition gets its own number, so two invoices exist. The whole maps are compared:
        // every header total, the item count and every item sum must match.
        QVERIFY(criada.Numero != numero);
        QCOMPARE(Gravado(criada.Numero), tela);
    }

    // Deleting a stored item and closing without GRAVAR leaves the stored invoice as it was; deleting
    // and saving removes it and the totals follow, all in one go.
    void excluirItem_data() { doProdutos(); }
    void excluirItem()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Two items: 3 × 3.35 − 0.05 = 10.00 and 1 × 7.00. Together they give the 17.00 checked
        // below.
        const QJsonObject nota = QJsonDocument::fromJson(
            R"({"cliente": "44555666000172", "cabecalho": {"ID_NATOPERACAO": 905, "MEIO_PAGAMENTO": "01"},
                "itens": [{"produto": "P1", "QUANTIDADE": 3, "VL_UNITARIO": 3.35, "VL_DESCONTO": 0.05},
                          {"produto": "P1", "QUANTIDADE": 1, "VL_UNITARIO": 7.00}]})")
                                     .object();
        const int numero = TServiceNfeComposicao::doCriar(nota).Numero;
        const QMap<QString, QString> antes = Gravado(numero);
        QCOMPARE(antes.value(u"VL_TOTAL_NF"_s), u"17.00"_s);
        {
            // Opens the stored invoice, so the screen holds both stored items.
            TTela t(numero);
            QCOMPARE(t.Tela->cdsItem->RecordCount(), 2);
            QCOMPARE(t.Tela->edtCliente()->text(), u"COMERCIO CARIOCA LTDA"_s);
            t.Tela->cdsItem->First();
            // Deleting asks for confirmation, which init answers yes. It removes the first item,
            // 10.00, which leaves 7.00 on the label.
            t.Tela->doExcluirItem();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Deseja Excluir esse Registro ?"_s);
            QCOMPARE(t.Tela->cdsItem->RecordCount(), 1);
            QCOMPARE(t.Tela->lblTotalNfe()->text(), u"R$ 7,00"_s);
            // The discount total stays until recalculated.
            QCOMPARE(Centavos(t.Nfe.FieldByName(u"VL_DESCONTO"_s).Value()), u"0.05"_s);
            // RECALCULAR rebuilds the discount total from the remaining item, which has none.
            t.Tela->findChild<QPushButton *>(u"btnRecalcular"_s)->click();
            QCOMPARE(Centavos(t.Nfe.FieldByName(u"VL_DESCONTO"_s).Value()), u"0.00"_s);
            // Closing without GRAVAR. The read-back below must equal the map taken before the
            // screen opened.
            t.Tela->reject();
        }
        QCOMPARE(Gravado(numero), antes);
        // The second opening counts its dialogs from zero.
        m_inst->Dialogos.clear();
        {
            TTela t(numero);
            t.Tela->cdsItem->First();
            t.Tela->doExcluirItem();
            t.doGravar();
            // The one dialog is the delete confirmation; GRAVAR adds none.
            QVERIFY2(m_inst->Dialogos.size() == 1, qPrintable(Mensagens()));
            QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        }
        // Only the second item remains, 7.00. RECALCULAR was not clicked this time, so the stored
        // discount stays 0.05.
        const QMap<QString, QString> depois = Gravado(numero);
        QCOMPARE(depois.value(u"itens"_s), u"1"_s);
        QCOMPARE(depois.value(u"VL_TOTAL_NF"_s), u"7.00"_s);
        QCOMPARE(depois.value(u"VL_TOTAL_NF"_s), depois.value(u"soma VL_TOTAL"_s));
        // Deleting leaves the discount total as it was until RECALCULAR.
        QCOMPARE(depois.value(u"VL_DESCONTO"_s), u"0.05"_s);
    }

    // One invoice of each other purpose, chosen on the radio group, with one item through the item screen
    // and GRAVAR: a complementary invoice keeps the ICMS base the operator typed (the amount is that
    // base at the product's rate), an adjustment is saved with no quantity, a return takes the product's
    // return CFOP and none of the product's rates. The stored header totals are the item sums.
    void finalidades_data()
    {
        // Columns: the product, the purpose's caption and stored value, the quantity, price and
        // ICMS base as typed (with a decimal comma), and then the stored CFOP, ICMS rate, ICMS
        // base, ICMS and invoice total.
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("finalidade");
        QTest::addColumn<int>("valor");
        QTest::addColumn<QString>("qtde");
        QTest::addColumn<QString>("preco");
        QTest::addColumn<QString>("baseDigitada");
        QTest::addColumn<int>("cfop");
        QTest::addColumn<QString>("aliquota");
        QTest::addColumn<QString>("baseIcms");
        QTest::addColumn<QString>("icms");
        QTest::addColumn<QString>("total");
        for (const auto &[tipo, nome] :
            { std::pair { int(tbFirebird), "firebird" }, { int(tbPostgreSQL), "postgresql" } }) {
            // Complementary: quantity 1 at price 0 with a typed base of 100,00. The ICMS is 12 %
            // of 100.00, 12.00, and the invoice total is 0.00.
            QTest::newRow(qPrintable(u"%1 complementar"_s.arg(QLatin1StringView(nome))))
                << tipo << u"Complementar"_s << 2 << u"1"_s << u"0"_s << u"100,00"_s << 6102 << u"12.00"_s
                << u"100.00"_s << u"12.00"_s << u"0.00"_s;
            // Adjustment: quantity 0 at 10,00. Base, ICMS and total are all 0.00, while the
            // product's 12 % rate is still stored.
            QTest::newRow(qPrintable(u"%1 ajuste"_s.arg(QLatin1StringView(nome))))
                << tipo << u"Ajuste"_s << 3 << u"0"_s << u"10,00"_s << QString() << 6102 << u"12.00"_s << u"0.00"_s
                << u"0.00"_s << u"0.00"_s;
            // Return: 2 × 5,00 = 10.00 total. It takes the product's out-of-state return CFOP
            // 6202, and its ICMS rate is 0.
            QTest::newRow(qPrintable(u"%1 devolução"_s.arg(QLatin1StringView(nome))))
                << tipo << u"Devolução"_s << 4 << u"2"_s << u"5,00"_s << QString() << 6202 << u"0.00"_s << u"0.00"_s
                << u"0.00"_s << u"10.00"_s;
        }
    }
    void finalidades()
    {
        QFETCH(int, tipo);
        QFETCH(QString, finalidade);
        QFETCH(int, valor);
        QFETCH(QString, qtde);
        QFETCH(QString, preco);
        QFETCH(QString, baseDigitada);
        QFETCH(int, cfop);
        QFETCH(QString, aliquota);
        QFETCH(QString, baseIcms);
        QFETCH(QString, icms);
        QFETCH(QString, total);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Referenced-invoice key, set on the header and read back unchanged from TB_NFE.
        const QString chave = u"35250311222333000181550010000000071000000071"_s;
        int numero = 0;
        {
            TTela t;
            numero = t.Nfe.FieldByName(u"NUMERO"_s).AsInteger();
            t.doEscolheCliente(u"carioca"_s);
            t.Tela->findChild<TDBLookupComboBox *>(u"NATUREZA_OPERACAO"_s)->setKeyValue(905);
            const bool devolucao = valor == 4;
            // GRAVAR refuses a return whose payment is not "Sem Pagamento" (see validacao). The
            // return row uses code "90", which passes that check; the others use "01".
            t.Tela->findChild<TDBLookupComboBox *>(u"MEIO_PAGAMENTO"_s)->setKeyValue(devolucao ? u"90"_s : u"01"_s);
            QRadioButton *botao = nullptr;
            for (QRadioButton *b : t.Tela->findChild<QWidget *>(u"FINALIDADE"_s)->findChildren<QRadioButton *>())
                if (b->text() == finalidade)
                    botao = b;
            QVERIFY(botao);
            botao->click();
            QCOMPARE(t.Nfe.FieldByName(u"FINALIDADE"_s).AsInteger(), valor);
            // Set straight on the field: a return without a referenced key is refused at GRAVAR.
            // The other purposes store it as well.
            t.Nfe.FieldByName(u"NFE_REFERENCIADA"_s).setAsString(chave);
            QList<QPair<QString, QString>> outros;
            // Only the complementary row types an ICMS base. For the others the item screen's own
            // value is kept.
            if (!baseDigitada.isEmpty())
                outros << qMakePair(u"BC_ICMS"_s, baseDigitada);
            t.doAdicionaItem(u"paraf"_s, qtde, preco, outros);
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(Mensagens()));
            QCOMPARE(t.Tela->cdsItem->RecordCount(), 1);
            t.doGravar();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(Mensagens()));
            QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        }
        const QString onde = u"ID_EMPRESA = 1 AND NUMERO = %1"_s.arg(numero);
        // Each query finds exactly one invoice and one item, because the case's database is new
        // and the screen added a single item.
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT FINALIDADE FROM TB_NFE WHERE "_s + onde), valor);
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT NFE_REFERENCIADA FROM TB_NFE WHERE "_s + onde), chave);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT CFOP FROM TB_NFE_ITEM WHERE "_s + onde), cfop);
        QCOMPARE(
            Centavos(TInstalacaoTeste::doTexto(u"SELECT ICMS_ALIQUOTA FROM TB_NFE_ITEM WHERE "_s + onde)), aliquota);
        // A return carries none of the product's contribution rates either.
        QCOMPARE(Centavos(TInstalacaoTeste::doTexto(u"SELECT PIS_ALIQUOTA FROM TB_NFE_ITEM WHERE "_s + onde)),
            valor == 4 ? u"0.00"_s : u"1.65"_s);
        const QMap<QString, QString> gravado = Gravado(numero);
        QCOMPARE(gravado.value(u"itens"_s), u"1"_s);
        QCOMPARE(gravado.value(u"VL_BASE_ICMS"_s), baseIcms);
        QCOMPARE(gravado.value(u"VL_ICMS"_s), icms);
        QCOMPARE(gravado.value(u"VL_TOTAL_NF"_s), total);
        // Whatever the purpose, each stored header total equals the sum of the same column over
        // the stored items.
        QCOMPARE(gravado.value(u"VL_BASE_ICMS"_s), gravado.value(u"soma ICMS_VBASE"_s));
        QCOMPARE(gravado.value(u"VL_ICMS"_s), gravado.value(u"soma ICMS_VIMPOSTO"_s));
        QCOMPARE(gravado.value(u"VL_PIS"_s), gravado.value(u"soma PIS_VIMPOSTO"_s));
        QCOMPARE(gravado.value(u"VL_COFINS"_s), gravado.value(u"soma COFINS_VIMPOSTO"_s));
        QCOMPARE(gravado.value(u"VL_PRODUTOS"_s), gravado.value(u"soma SUB_TOTAL"_s));
        QCOMPARE(gravado.value(u"VL_TOTAL_NF"_s), gravado.value(u"soma VL_TOTAL"_s));
    }

    // GRAVAR stops at the first check that fails, shows it in "ERRO", keeps the screen open and
    // stores nothing.
    void validacao_data()
    {
        // ajuste lists the header fields filled before GRAVAR. N is nature 905, C the customer, M
        // payment "01", D purpose 4 and R the referenced key. Each row fills one more field than
        // the one before, so the next check in order fails and only its message is shown.
        QTest::addColumn<QString>("ajuste");
        QTest::addColumn<QString>("mensagem");
        // Nothing filled: the nature check comes first.
        QTest::newRow("natureza") << u""_s << u"Informe a NATUREZA DA OPERAÇÃO !"_s;
        QTest::newRow("cliente") << u"N"_s << u"Informe a RAZÃO SOCIAL do cliente !"_s;
        QTest::newRow("meio") << u"NC"_s << u"Informe o MEIO DE PAGAMENTO !"_s;
        // Nature, customer and payment are filled and the purpose is 4 with no key, so the
        // referenced-invoice check fails.
        QTest::newRow("devolução sem chaves") << u"NCMD"_s << u"Informe as NOTAS REFERENCIADAS para devolução !"_s;
        // With the key set, a return paid with "01" fails on its payment.
        QTest::newRow("devolução com pagamento")
            << u"NCMDR"_s << u"MEIO DE PAGAMENTO para NF-e de Devolução deve ser \"Sem Pagamento\" !"_s;
    }
    void validacao()
    {
        QFETCH(QString, ajuste);
        QFETCH(QString, mensagem);
        // Firebird only: these checks run before anything is written.
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst);
        TTela t;
        if (ajuste.contains(u'N'))
            t.Nfe.FieldByName(u"ID_NATOPERACAO"_s).setAsInteger(905);
        if (ajuste.contains(u'C'))
            t.doEscolheCliente(u"carioca"_s);
        if (ajuste.contains(u'M'))
            t.Nfe.FieldByName(u"MEIO_PAGAMENTO"_s).setAsString(u"01"_s);
        if (ajuste.contains(u'D'))
            t.Nfe.FieldByName(u"FINALIDADE"_s).setAsInteger(4);
        if (ajuste.contains(u'R'))
            t.Nfe.FieldByName(u"NFE_REFERENCIADA"_s).setAsString(u"35250311222333000181550010000000071000000071"_s);
        // Drops any dialogs raised while the header was filled, so only GRAVAR's message is
        // counted.
        m_inst->Dialogos.clear();
        t.doGravar();
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, mensagem);
        QVERIFY(t.Tela->isVisible());
        // No invoice at all in the case's new database: neither the failed GRAVAR nor opening a
        // new invoice stored one.
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_NFE"_s), 0);
    }
    // The Simples Nacional text check on GRAVAR: only an outgoing normal invoice of a Simples Nacional
    // (or MEI) issuer needs a complementary text. Every invoice here has no items: when it passes the
    // checks it is stored with every total 0.
    void informacaoComplementar_data()
    {
        // Columns: the product, the issuer's CRT written into TB_EMPRESA, the operation and
        // purpose captions, the text typed in the memo and the expected error, where an empty
        // error means the save must pass.
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("crt");
        QTest::addColumn<QString>("operacao");
        QTest::addColumn<QString>("finalidade");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("erro");
        const QString exigido = u"Informe o texto obrigatório nas INFORMAÇÕES COMPLEMENTARES !"_s;
        for (const auto &[tipo, nome] :
            { std::pair { int(tbFirebird), "firebird" }, { int(tbPostgreSQL), "postgresql" } }) {
            const auto linha = [&](const char *aCaso) {
                return &QTest::newRow(qPrintable(u"%1 %2"_s.arg(QLatin1StringView(nome), QLatin1StringView(aCaso))));
            };
            *linha("simples sem texto") << tipo << 1 << u"Saída"_s << u"Normal"_s << QString() << exigido;
            *linha("mei sem texto") << tipo << 4 << u"Saída"_s << u"Normal"_s << QString() << exigido;
            *linha("simples com texto") << tipo << 1 << u"Saída"_s << u"Normal"_s << u"ME OPTANTE"_s << QString();
            *linha("simples entrada") << tipo << 1 << u"Entrada"_s << u"Normal"_s << QString() << QString();
            *linha("simples complementar") << tipo << 1 << u"Saída"_s << u"Complementar"_s << QString() << QString();
            *linha("regime normal") << tipo << 3 << u"Saída"_s << u"Normal"_s << QString() << QString();
        }
    }
    void informacaoComplementar()
    {
        QFETCH(int, tipo);
        QFETCH(int, crt);
        QFETCH(QString, operacao);
        QFETCH(QString, finalidade);
        QFETCH(QString, texto);
        QFETCH(QString, erro);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Changed before the screen opens, so both the screen and GRAVAR see the row's CRT.
        TInstalacaoTeste::doExec(u"UPDATE TB_EMPRESA SET CRT = %1 WHERE ID_EMPRESA = 1"_s.arg(crt));
        int numero = 0;
        {
            TTela t;
            numero = t.Nfe.FieldByName(u"NUMERO"_s).AsInteger();
            t.doEscolheCliente(u"carioca"_s);
            t.Tela->findChild<TDBLookupComboBox *>(u"NATUREZA_OPERACAO"_s)->setKeyValue(905);
            t.Tela->findChild<TDBLookupComboBox *>(u"MEIO_PAGAMENTO"_s)->setKeyValue(u"01"_s);
            t.doEscolheOpcao(u"TIPO_OPERACAO"_s, operacao);
            t.doEscolheOpcao(u"FINALIDADE"_s, finalidade);
            auto *memo = t.Tela->findChild<TDBMemo *>(u"INFO_COMPLEMENTAR"_s);
            // The memo sits on page 2 and can take focus and keys only when that page is shown.
            t.Tela->pgcDados()->setCurrentIndex(2);
            memo->setFocus();
            QTest::keyClicks(memo, texto);
            // Leaves the memo, as the operator does, before saving.
            t.Tela->findChild<QWidget *>(u"PEDIDO"_s)->setFocus();
            m_inst->Dialogos.clear();
            t.doGravar();
            if (!erro.isEmpty()) {
                QCOMPARE(m_inst->Dialogos.size(), 1);
                QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
                QCOMPARE(m_inst->Dialogos.first().Mensagem, erro);
                QVERIFY(t.Tela->isVisible());
                QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_NFE"_s), 0);
                // Nothing was stored, so there is no invoice to read back.
                return;
            }
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(Mensagens()));
            QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        }
        const QString onde = u"ID_EMPRESA = 1 AND NUMERO = %1"_s.arg(numero);
        // What was typed in the memo is stored in OBSERVACAO.
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT OBSERVACAO FROM TB_NFE WHERE "_s + onde), texto);
        const QMap<QString, QString> gravado = Gravado(numero);
        QCOMPARE(gravado.value(u"itens"_s), u"0"_s);
        for (const QString &c : { u"VL_BASE_ICMS"_s, u"VL_ICMS"_s, u"VL_PIS"_s, u"VL_COFINS"_s, u"VL_PRODUTOS"_s,
                 u"VL_DESCONTO"_s, u"VL_TOTAL_NF"_s })
            QVERIFY2(gravado.value(c).isEmpty() || gravado.value(c) == u"0.00"_s,
                qPrintable(c + u" = "_s + gravado.value(c)));
    }

    // An invoice with no items whose stored totals are stale: RECALCULAR brings every sum and the
    // invoice total to 0, the discount total included.
    void recalcularSemItens_data() { doProdutos(); }
    void recalcularSemItens()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // A stored invoice with one item of 7.00, from which the item is then removed.
        const QJsonObject nota = QJsonDocument::fromJson(
            R"({"cliente": "44555666000172", "cabecalho": {"ID_NATOPERACAO": 905, "MEIO_PAGAMENTO": "01"},
                "itens": [{"produto": "P1", "QUANTIDADE": 1, "VL_UNITARIO": 7.00}]})")
                                     .object();
        const int numero = TServiceNfeComposicao::doCriar(nota).Numero;
        // The item goes away and the header keeps made-up totals (IPI, ICMS ST, returned IPI, a
        // discount and 10.75), which no item explains.
        TInstalacaoTeste::doExec(u"DELETE FROM TB_NFE_ITEM WHERE NUMERO = %1"_s.arg(numero));
        TInstalacaoTeste::doExec(u"UPDATE TB_NFE SET VL_IPI = 1.5, VL_ICMS_ST = 2, VL_IPI_DEVOLUCAO = 0.25, "
                                 "VL_DESCONTO = 0.75, VL_TOTAL_NF = 10.75 WHERE NUMERO = %1"_s.arg(numero));
        {
            TTela t(numero);
            QCOMPARE(t.Tela->cdsItem->RecordCount(), 0);
            // On opening, the label shows the stored total as it is, not a sum of the items.
            QCOMPARE(t.Tela->lblTotalNfe()->text(), u"R$ 10,75"_s);
            // RECALCULAR with no items must bring each of these fields to 0, including those that
            // are not item sums, such as the discount.
            t.Tela->findChild<QPushButton *>(u"btnRecalcular"_s)->click();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(Mensagens()));
            QCOMPARE(t.Tela->lblTotalNfe()->text(), u"R$ 0,00"_s);
            for (const QString &c : { u"VL_IPI"_s, u"VL_ICMS_ST"_s, u"VL_IPI_DEVOLUCAO"_s, u"VL_DESCONTO"_s,
                     u"VL_PRODUTOS"_s, u"VL_TOTAL_NF"_s })
                QCOMPARE(Centavos(t.Nfe.FieldByName(c).Value()), u"0.00"_s);
            t.doGravar();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(Mensagens()));
        }
        QCOMPARE(Gravado(numero).value(u"VL_TOTAL_NF"_s), u"0.00"_s);
    }

    // Choosing a message appends it after two line breaks to what the observation holds (the default
    // message of a new invoice, or nothing); choosing nothing changes nothing; the text is stored as
    // composed.
    void mensagem_data()
    {
        // Columns: the product, whether message 1 is the default, the messages chosen in order and
        // the observation expected.
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("padrao");
        QTest::addColumn<QStringList>("escolhas");
        QTest::addColumn<QString>("esperado");
        const QString doc = u"DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL"_s;
        const QString ent = u"ENTREGA NO ENDERECO DO PEDIDO"_s;
        for (const auto &[tipo, nome] :
            { std::pair { int(tbFirebird), "firebird" }, { int(tbPostgreSQL), "postgresql" } }) {
            const auto linha = [&](const char *aCaso) {
                return &QTest::newRow(qPrintable(u"%1 %2"_s.arg(QLatin1StringView(nome), QLatin1StringView(aCaso))));
            };
            *linha("padrão e outra") << tipo << true << QStringList { ent } << doc + u"\r\n\r\n"_s + ent;
            *linha("sem padrão") << tipo << false << QStringList { ent } << u"\r\n\r\n"_s + ent;
            *linha("duas escolhas") << tipo << false << QStringList { ent, doc }
                                    << u"\r\n\r\n"_s + ent + u"\r\n\r\n"_s + doc;
            *linha("nada escolhido") << tipo << true << QStringList {} << doc;
        }
    }
    void mensagem()
    {
        QFETCH(int, tipo);
        QFETCH(bool, padrao);
        QFETCH(QStringList, escolhas);
        QFETCH(QString, esperado);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // The messages exist before the screen opens, so the new invoice can take message 1 as its
        // default when padrao is true.
        TInstalacaoTeste::doExec(
            u"INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO, MENSAGEM_PADRAO) VALUES "
            "(1, 'DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL', %1)"_s.arg(padrao ? 1 : 0));
        TInstalacaoTeste::doExec(u"INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO, MENSAGEM_PADRAO) VALUES "
                                 "(2, 'ENTREGA NO ENDERECO DO PEDIDO', 0)"_s);
        int numero = 0;
        {
            TTela t;
            numero = t.Nfe.FieldByName(u"NUMERO"_s).AsInteger();
            t.doEscolheCliente(u"carioca"_s);
            t.Tela->findChild<TDBLookupComboBox *>(u"NATUREZA_OPERACAO"_s)->setKeyValue(905);
            t.Tela->findChild<TDBLookupComboBox *>(u"MEIO_PAGAMENTO"_s)->setKeyValue(u"01"_s);
            // The message list sits on page 2.
            t.Tela->pgcDados()->setCurrentIndex(2);
            for (const QString &m : escolhas)
                t.doEscolheNaLista(u"MENSAGEM"_s, m);
            // The observation is checked before GRAVAR and again after reading it back, so the
            // text is stored exactly as composed.
            QCOMPARE(t.Nfe.FieldByName(u"OBSERVACAO"_s).AsString(), esperado);
            t.doGravar();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(Mensagens()));
            QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        }
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT OBSERVACAO FROM TB_NFE WHERE NUMERO = %1"_s.arg(numero)), esperado);
    }

    // The carrier list starts with "NENHUMA", which stores no carrier, on a new invoice and on a stored
    // one that had a carrier.
    void transportadora_data()
    {
        // Columns: the product, whether the invoice was stored with carrier 7, the entry picked
        // last and the carrier id expected, where 0 means no carrier.
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("existente");
        QTest::addColumn<QString>("escolha");
        QTest::addColumn<int>("esperado");
        for (const auto &[tipo, nome] :
            { std::pair { int(tbFirebird), "firebird" }, { int(tbPostgreSQL), "postgresql" } }) {
            const auto linha = [&](const char *aCaso) {
                return &QTest::newRow(qPrintable(u"%1 %2"_s.arg(QLatin1StringView(nome), QLatin1StringView(aCaso))));
            };
            *linha("nova, transportadora") << tipo << false << u"TRANSPORTES RAPIDO LTDA"_s << 7;
            *linha("nova, nenhuma depois de outra") << tipo << false << u"NENHUMA"_s << 0;
            *linha("gravada, nenhuma") << tipo << true << u"NENHUMA"_s << 0;
        }
    }
    void transportadora()
    {
        QFETCH(int, tipo);
        QFETCH(bool, existente);
        QFETCH(QString, escolha);
        QFETCH(int, esperado);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // A single carrier, so the list holds "NENHUMA" plus this entry.
        TInstalacaoTeste::doExec(u"INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL) VALUES "
                                 "(7, 'TRANSPORTES RAPIDO LTDA')"_s);
        int numero = 0;
        // The stored case is composed with carrier 7, and the query below confirms it before the
        // screen opens.
        if (existente) {
            const QJsonObject nota = QJsonDocument::fromJson(
                R"({"cliente": "44555666000172",
                    "cabecalho": {"ID_NATOPERACAO": 905, "MEIO_PAGAMENTO": "01", "ID_TRANSPORTADORA": 7},
                    "itens": [{"produto": "P1", "QUANTIDADE": 1, "VL_UNITARIO": 7.00}]})")
                                         .object();
            numero = TServiceNfeComposicao::doCriar(nota).Numero;
            QCOMPARE(
                TInstalacaoTeste::doInteiro(u"SELECT ID_TRANSPORTADORA FROM TB_NFE WHERE NUMERO = %1"_s.arg(numero)),
                7);
        }
        {
            // Number 0 opens a new invoice, which gets its number only then, so the number is read
            // again from the row.
            TTela t(numero);
            numero = t.Nfe.FieldByName(u"NUMERO"_s).AsInteger();
            auto *lista = t.Tela->findChild<TDBLookupComboBox *>(u"TRANSPORTADORA"_s);
            QCOMPARE(lista->itemText(0), u"NENHUMA"_s);
            // Two entries: "NENHUMA" first, then the one seeded carrier.
            QCOMPARE(lista->count(), 2);
            // A new invoice needs customer, nature and payment to pass GRAVAR. The stored one
            // already has them.
            if (!existente) {
                t.doEscolheCliente(u"carioca"_s);
                t.Tela->findChild<TDBLookupComboBox *>(u"NATUREZA_OPERACAO"_s)->setKeyValue(905);
                t.Tela->findChild<TDBLookupComboBox *>(u"MEIO_PAGAMENTO"_s)->setKeyValue(u"01"_s);
            }
            // The carrier list sits on page 1.
            t.Tela->pgcDados()->setCurrentIndex(1);
            // A carrier is picked first, so the "NENHUMA" rows clear a carrier that is actually
            // set.
            t.doEscolheNaLista(u"TRANSPORTADORA"_s, u"TRANSPORTES RAPIDO LTDA"_s);
            QCOMPARE(t.Nfe.FieldByName(u"ID_TRANSPORTADORA"_s).AsInteger(), 7);
            t.doEscolheNaLista(u"TRANSPORTADORA"_s, escolha);
            // "NENHUMA" leaves the field null rather than holding an id.
            QCOMPARE(t.Nfe.FieldByName(u"ID_TRANSPORTADORA"_s).IsNull(), esperado == 0);
            t.doGravar();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(Mensagens()));
            QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        }
        const QString sql = u"SELECT COUNT(*) FROM TB_NFE WHERE NUMERO = %1 AND "_s.arg(numero);
        // Expected 0 is checked as IS NULL in the database, not as the value 0.
        if (esperado == 0)
            QCOMPARE(TInstalacaoTeste::doInteiro(sql + u"ID_TRANSPORTADORA IS NULL"_s), 1);
        else
            QCOMPARE(TInstalacaoTeste::doInteiro(sql + u"ID_TRANSPORTADORA = %1"_s.arg(esperado)), 1);
    }
};

// One application runs every slot in order: initTestCase, then init before each data row, then
// cleanupTestCase.
QTEST_MAIN(TstNfeTela)
#include "tst_nfe_tela.moc"
