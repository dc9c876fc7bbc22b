// The product register through its real screens, on a fresh database of each product (embedded
// Firebird, the PostgreSQL server): typed in with the defaults of a new product, the mandatory fields
// and the barcode in their order, edited, duplicated to another issuer, deleted.
#include "InstalacaoTeste.h"
#include "TelaTeste.h"

#include "../data/BancoTeste.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Formulario.ImportacaoXml.h"
#include "Formulario.Produto.h"
#include "NotaXmlTeste.h"
#include "Service.Produto.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {
using TelaTeste::doCaptura;
using TelaTeste::doGravar;
using TelaTeste::Edit;
// Fixes the window type for TelaTeste::doNoCadastro, so each test passes only the action to run
// inside the product edit window. The action must be registered before the click that opens the
// window.
void doNoCadastro(std::function<void(TfrmProdutoCadastro &)> aAcao)
{
    TelaTeste::doNoCadastro<TfrmProdutoCadastro>(std::move(aAcao));
}

// Types each "CAMPO=valor" and leaves the edit, which writes what was typed into the row.
void doDigita(QWidget &aTela, const QString &aValores)
{
    TelaTeste::doDigita(aTela, aValores, true);
}

// A valid GTIN-13 of a Brazilian prefix (789).
const QString GTIN = u"7891000315507"_s;
// A complete product that passes every check. Each semicolon-separated pair is one field, and
// values are typed as a user would, with comma decimals. For example, "12,50" is stored as 12.5,
// which inclusao checks in SQL. Its GTIN equals GTIN. validacoes types it first and then
// overwrites only the fields a row breaks.
const QString PRODUTO = u"CODIGO=abc-01;DESCRICAO=Café Torrado 500g;GTIN=7891000315507;NCM=09012100;"
                        "CEST=1709600;VL_UNITARIO=12,50;VENDA_CFOP_DENTRO=5102;VENDA_CFOP_FORA=6102;"
                        "ICMS_ALIQUOTA=18,00"_s;

// Reads one column of one product as text through the installation's helper. The column name and
// id are concatenated into the SQL, so only the test's own literals go here. Numbers come back as
// text, e.g. MODALIDADE_ICMS as "0".
QString Coluna(qint64 aId, const QString &aColuna)
{
    return TInstalacaoTeste::doTexto(
        u"SELECT "_s + aColuna + u" FROM TB_PRODUTO WHERE ID_PRODUTO = "_s + QString::number(aId));
}

// Writes a complete product row straight into the table, with no screen involved. CODIGO becomes
// 'C' followed by the id; id 9 gives 'C9', which inclusao uses for the other issuer's code.
// Description and GTIN are pasted inside quotes, so they must hold no single quote.
// MODALIDADE_ICMS 1, MODALIDADE_ICMS_ST 4 and INFO_PRODUTO 'GELADO' are what edicaoEExclusao reads
// back on the screen.
void doInsereProduto(qint64 aId, qint64 aEmpresa, const QString &aDescricao, const QString &aGtin)
{
    TInstalacaoTeste::doExec(u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, GTIN, UND, "
                             "UND_TRIBUTAVEL, QUANTIDADE_TRIBUTAVEL, VL_UNITARIO, NCM, ORIGEM, CST, "
                             "MODALIDADE_ICMS, MODALIDADE_ICMS_ST, ICMS_ALIQUOTA, ID_CSTPIS, ID_CSTCOFINS, "
                             "ID_CSTIPI, VENDA_CFOP_DENTRO, ESCALA_RELEVANTE, INFO_PRODUTO) VALUES "
                             "(%1, %2, 'C%1', '%3', '%4', 'UN', 'UN', 1, 9.9, '22021000', 0, '00', 1, 4, 18, '01', "
                             "'01', '50', 5102, 'NENHUM', 'GELADO')"_s.arg(
                                 QString::number(aId), QString::number(aEmpresa), aDescricao, aGtin));
}
} // namespace

// QtTest runs initTestCase once, init before each test, and each data-driven test once per row of
// its _data slot. Every test that touches a database builds its own TBancoDoCaso.
class TstProdutos : public QObject
{
    Q_OBJECT

    // A fresh database of the product with two issuers of the normal regime; the first is the working one.
    class TBancoDoCaso
    {
    public:
        // Opens a new database of aTipo and builds a data module on it. The destructor points
        // dmDados back at the installation's module, so for the life of this object the screens
        // work on the fresh database.
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, TInstalacaoTeste &aInstalacao)
            : FInstalacao(aInstalacao)
        {
            FConexao = aBancos.Nova(aTipo);
            FDados = std::make_unique<TdmDados>(FConexao);
            // The two issuers are seeded only when the database has none. Issuer 2 carries an
            // alphanumeric CNPJ.
            if (TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_EMPRESA"_s) == 0) {
                TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, CRT) "
                                         "VALUES (1, 'EMISSOR UM LTDA', '11222333000181', 'ATIVO', 3)"_s);
                TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, CRT) "
                                         "VALUES (2, 'EMISSOR DOIS LTDA', '12ABC34501DE35', 'ATIVO', 3)"_s);
            }
            // The issuers are loaded first, then issuer 1 is chosen, and only then is it located.
            // inclusao expects issuer 1 on the screen, and importarXml expects the name "EMISSOR
            // UM LTDA" in its confirmation.
            dmDados->doCarregaEmissores();
            dmDados->fIdEmpresaEmissora = 1;
            dmDados->doLocalizaEmissor();
        }
        // The data module is destroyed first, while its connection is still held in FConexao.
        // After that, the factory, the shared connection and dmDados go back to the
        // installation's, so the next test starts from it.
        ~TBancoDoCaso()
        {
            FDados.reset();
            TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
            TFactoryConexao::doDefineConexaoCompartilhada(FInstalacao.Dados().fConexao);
            dmDados = &FInstalacao.Dados();
        }

    private:
        // Must outlive this object, because the destructor restores from it.
        TInstalacaoTeste &FInstalacao;
        // Keeps the fresh database's connection open for the whole test.
        iConexaoPtr FConexao;
        std::unique_ptr<TdmDados> FDados;
    };

    // Shared data function with one row per database product. The type is stored as int and cast
    // back to TTipoBanco after QFETCH.
    static void doProdutos()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }

    // Types a whole product and picks its ICMS situation.
    static void doPreenche(TfrmProdutoCadastro &c, const QString &aExtra = QString())
    {
        // aExtra is typed after PRODUTO, so a field named in both ends with aExtra's value. For
        // example, aceitos' "GTIN=96385074" replaces PRODUTO's GTIN.
        doDigita(c, PRODUTO + (aExtra.isEmpty() ? QString() : u";"_s + aExtra));
        // The CST is a look-up rather than a typed edit, so it is picked by key. inclusao then
        // finds "00" stored.
        c.Campos().cmbCst->setKeyValue(u"00"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The installation is created before the database pool, and cleanupTestCase releases them
        // in the reverse order.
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
        // Each test sees only its own dialogs. Confirmations (delete, duplicate, import) are
        // answered yes unless a test changes Resposta.
        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
    }

    void inclusao_data() { doProdutos(); }
    // INCLUIR: the defaults of a new product, the fiscal look-ups filled, the texts in upper case, the
    // next key and the working issuer; the grid lists it and never the other issuer's products.
    void inclusao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        // Declared before the screen, so the screen is destroyed first, while this database is
        // still the current one.
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Product 7 belongs to the working issuer and product 9 to the other. The grid below lists
        // only 7, yet the new key must still clear 9.
        doInsereProduto(7, 1, u"PRODUTO ANTIGO"_s, u"SEM GTIN"_s);
        doInsereProduto(9, 2, u"PRODUTO DE OUTRO EMISSOR"_s, u"SEM GTIN"_s);

        TfrmProdutoConsulta tela;
        tela.resize(1100, 500);
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        // Only issuer 1's product is listed, so product 9 is left out.
        QCOMPARE(cds.RecordCount(), 1);
        bool conferido = false;
        // Registered before the INCLUIR click below, because that click opens the modal window and
        // does not return until the action has closed it.
        doNoCadastro([&](TfrmProdutoCadastro &c) {
            auto &k = c.Campos();
            // INCLUIR has put the consult screen's dataset into insert; the edit window edits that
            // same row.
            QCOMPARE(cds.State(), dsInsert);
            QCOMPARE(k.edtGtin->text(), u"SEM GTIN"_s);
            QCOMPARE(k.cmbEscalaRelevante->currentText(), u"NENHUM"_s);
            QCOMPARE(k.cmbModalidadeIcms->currentText(), u"dbiValorOperacao"_s);
            QCOMPARE(k.cmbModalidadeIcmsSt->currentText(), u"dbisValordaOperacao"_s);
            // A new product opens on the ICMS tab.
            QCOMPARE(k.pgcProduto->currentWidget(), k.tabIcms);
            QCOMPARE(k.cmbUnd->KeyValue().toString(), u"UN"_s);
            QCOMPARE(k.cmbPis->KeyValue().toString(), u"49"_s);
            QCOMPARE(k.cmbIpi->KeyValue().toString(), u"53"_s);
            QCOMPARE(k.cmbOrigem->KeyValue().toInt(), 0);
            // With QUILLON_CAPTURAS set, the new product's window is saved there to be looked at.
            if (const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS"); !pasta.isEmpty()) {
                QDir().mkpath(pasta);
                c.grab().save(QDir(pasta).filePath(u"produto-novo.png"_s));
            }
            QVERIFY(k.cmbOrigem->count() > 1);
            // A normal-regime issuer is offered CSTs, never CSOSNs.
            QVERIFY(k.cmbCst->findText(u"00 - "_s, Qt::MatchStartsWith) >= 0);
            QCOMPARE(k.cmbCst->findText(u"101 - "_s, Qt::MatchStartsWith), -1);
            // On inclusion the issuer is locked to the working one; duplicacao shows that it is
            // enabled there.
            QVERIFY(!k.cmbEmpresa->isEnabled());
            QCOMPARE(k.cmbEmpresa->KeyValue().toLongLong(), 1);
            doPreenche(c);
            // Index 0 is stored as MODALIDADE_ICMS "0", which is checked below.
            k.cmbModalidadeIcms->setCurrentIndex(0);
            k.memInfoProduto->setPlainText(u"Manter em local seco"_s);
            doCaptura(c, u"produto_icms"_s);
            doGravar(c);
            // value(0) gives an empty entry when there is no dialog, so the failure text can be
            // built either way.
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            // A hidden window means GRAVAR accepted the product.
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        // On the consult screen sSpeedButton1 is INCLUIR. The edit window has its own button with
        // that name, which doGravar finds there.
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        // A failed check inside the action returns from the lambda early, so this flag proves the
        // action ran to its end.
        QVERIFY(conferido);

        // The new key is 10, one above the highest existing key 9, even though product 9 belongs
        // to the other issuer.
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT MAX(ID_PRODUTO) FROM TB_PRODUTO"_s), 10);
        QCOMPARE(Coluna(10, u"ID_EMPRESA"_s), u"1"_s);
        // Texts are stored in upper case, accented letters too: "Café" becomes "CAFÉ".
        QCOMPARE(Coluna(10, u"DESCRICAO"_s), u"CAFÉ TORRADO 500G"_s);
        QCOMPARE(Coluna(10, u"CODIGO"_s), u"ABC-01"_s);
        QCOMPARE(Coluna(10, u"GTIN"_s), GTIN);
        QCOMPARE(Coluna(10, u"NCM"_s), u"09012100"_s);
        QCOMPARE(Coluna(10, u"CST"_s), u"00"_s);
        QCOMPARE(Coluna(10, u"ID_CSTPIS"_s), u"49"_s);
        QCOMPARE(Coluna(10, u"ID_CSTIPI"_s), u"53"_s);
        QCOMPARE(Coluna(10, u"UND_TRIBUTAVEL"_s), u"UN"_s);
        QCOMPARE(Coluna(10, u"ESCALA_RELEVANTE"_s), u"NENHUM"_s);
        QCOMPARE(Coluna(10, u"MODALIDADE_ICMS"_s), u"0"_s);
        // The ST default shown as "dbisValordaOperacao" is stored as 6.
        QCOMPARE(Coluna(10, u"MODALIDADE_ICMS_ST"_s), u"6"_s);
        QCOMPARE(Coluna(10, u"VENDA_CFOP_FORA"_s), u"6102"_s);
        // Decimals are compared in SQL, so the check does not depend on how each database prints
        // 12.5.
        QCOMPARE(
            TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PRODUTO WHERE ID_PRODUTO = 10 AND "
                                        "VL_UNITARIO = 12.5 AND QUANTIDADE_TRIBUTAVEL = 1 AND ICMS_ALIQUOTA = 18"_s),
            1);
        QCOMPARE(Coluna(10, u"INFO_PRODUTO"_s), u"MANTER EM LOCAL SECO"_s);

        // The working issuer's list, ordered by description; the search takes the code and the GTIN.
        QCOMPARE(cds.RecordCount(), 2);
        QVERIFY(!cds.Locate(u"ID_PRODUTO"_s, 9));
        QCOMPARE(cds.FieldByName(u"VL_UNITARIO"_s).DisplayFormat(), u"##,##0.00"_s);
        tela.edtPesquisa()->setText(GTIN);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"ID_PRODUTO"_s).AsInteger(), 10);
        // A term longer than the code finds nothing. Compare the carriers' search, which cuts the
        // document at 14 characters.
        tela.edtPesquisa()->setText(u"ABC-01XXXXXYYY"_s);
        QCOMPARE(cds.RecordCount(), 0);
        tela.edtPesquisa()->setText(u"ABC-01"_s);
        QCOMPARE(cds.RecordCount(), 1);
        // The other issuer's description is not found.
        tela.edtPesquisa()->setText(u"OUTRO EMISSOR"_s);
        QCOMPARE(cds.RecordCount(), 0);
        // The filter is cleared so the capture shows the full list.
        tela.edtPesquisa()->clear();
        doCaptura(tela, u"produtos_consulta"_s);

        // The existence checks of the import see the issuer's own products only.
        QVERIFY(TServiceProduto::IsGtinJaExiste(GTIN));
        // "SEM GTIN" does not count as an existing GTIN, even though product 7 carries it.
        QVERIFY(!TServiceProduto::IsGtinJaExiste(u"SEM GTIN"_s));
        // The description is matched regardless of case: lower-case "café" finds the stored
        // "CAFÉ".
        QVERIFY(TServiceProduto::IsDescricaoJaExiste(u"café torrado 500g"_s));
        QVERIFY(TServiceProduto::IsCodigoJaExiste(u"ABC-01"_s));
        // "C9" is product 9's code, but product 9 belongs to issuer 2.
        QVERIFY(!TServiceProduto::IsCodigoJaExiste(u"C9"_s));
        // An empty code never counts as existing.
        QVERIFY(!TServiceProduto::IsCodigoJaExiste(QString()));
    }

    void validacoes_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("digitar");
        QTest::addColumn<bool>("escalaNao");
        QTest::addColumn<bool>("semCst");
        QTest::addColumn<QString>("mensagem");
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            // Returns a pointer to the new row so it can be streamed with *linha(...). Row names
            // read like "firebird fabricante".
            const auto linha = [&](const char *aCaso) {
                return &QTest::newRow(qPrintable(u"%1 %2"_s.arg(QLatin1StringView(nome), QLatin1StringView(aCaso))));
            };
            // Each row breaks one field and every field checked after it: the first message is its own.
            *linha("fabricante") << int(tipo) << u"GTIN=123;DESCRICAO=;NCM="_s << true << true
                                 << u"Informe o CNPJ do FABRICANTE"_s;
            *linha("gtin digito") << int(tipo) << u"GTIN=7891000315508;DESCRICAO=;NCM="_s << false << true
                                  << u"Informe o GTIN do Produto"_s;
            *linha("gtin prefixo") << int(tipo) << u"GTIN=2001234567893;DESCRICAO="_s << false << false
                                   << u"Informe o GTIN do Produto"_s;
            *linha("gtin vazio") << int(tipo) << u"GTIN="_s << false << false << u"Informe o GTIN do Produto"_s;
            *linha("descricao") << int(tipo) << u"DESCRICAO=   ;NCM="_s << false << true
                                << u"Informe a DESCRIÇÃO do Produto"_s;
            *linha("ncm") << int(tipo) << u"NCM=;CEST=123"_s << false << true << u"Informe o NCM do Produto"_s;
            *linha("ncm 4") << int(tipo) << u"NCM=1234;CEST=123"_s << false << true
                            << u"NCM deve conter 2 ou 8 dígitos"_s;
            *linha("cest 6") << int(tipo) << u"CEST=123456;QUANTIDADE_TRIBUTAVEL=0"_s << false << true
                             << u"CEST deve conter 7 dígitos"_s;
            *linha("quantidade 0") << int(tipo) << u"QUANTIDADE_TRIBUTAVEL=0"_s << false << true
                                   << u"Informe a QUANTIDADE TRIBUTÁVEL do Produto"_s;
            *linha("quantidade vazia") << int(tipo) << u"QUANTIDADE_TRIBUTAVEL="_s << false << false
                                       << u"Informe a QUANTIDADE TRIBUTÁVEL do Produto"_s;
            *linha("quantidade ilegivel") << int(tipo) << u"QUANTIDADE_TRIBUTAVEL=abc"_s << false << false
                                          << u"Informe a QUANTIDADE TRIBUTÁVEL do Produto"_s;
            *linha("cst") << int(tipo) << QString() << false << true << u"Informe o CST/CSOSN do Produto"_s;
        }
    }
    // GRAVAR checks the fields in order; the window stays open with what was typed and nothing is written.
    void validacoes()
    {
        // Every field the row does not break comes from PRODUTO, so the one dialog must name the
        // first broken field. For example, "fabricante" also breaks GTIN, description and NCM, yet
        // its message is the manufacturer's.
        QFETCH(int, tipo);
        QFETCH(QString, digitar);
        QFETCH(bool, escalaNao);
        QFETCH(bool, semCst);
        QFETCH(QString, mensagem);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TfrmProdutoConsulta tela;
        tela.show();
        bool conferido = false;
        doNoCadastro([&](TfrmProdutoCadastro &c) {
            // PRODUTO goes in first, so digitar overrides only the fields the row breaks.
            doDigita(c, PRODUTO);
            if (!semCst)
                c.Campos().cmbCst->setKeyValue(u"00"_s);
            if (escalaNao)
                c.Campos().cmbEscalaRelevante->setCurrentIndex(2);
            doDigita(c, digitar);
            doGravar(c);
            // Exactly one dialog: the checks stop at the first failure.
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Tipo, tmDanger);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, mensagem);
            QVERIFY(c.isVisible());
            QCOMPARE(tela.cdsRegistro->State(), dsInsert);
            // The typed code is still on the row, already in upper case, so nothing typed was
            // lost.
            QCOMPARE(tela.cdsRegistro->FieldByName(u"CODIGO"_s).AsString(), u"ABC-01"_s);
            conferido = true;
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(conferido);
        // The fresh database still has no product.
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PRODUTO"_s), 0);
    }

    void aceitos_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("digitar");
        QTest::addColumn<QString>("coluna");
        QTest::addColumn<QString>("gravado");
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            const auto linha = [&](const char *aCaso) {
                return &QTest::newRow(qPrintable(u"%1 %2"_s.arg(QLatin1StringView(nome), QLatin1StringView(aCaso))));
            };
            *linha("sem gtin") << int(tipo) << u"GTIN=sem gtin"_s << u"GTIN"_s << u"SEM GTIN"_s;
            *linha("gtin-8") << int(tipo) << u"GTIN=96385074"_s << u"GTIN"_s << u"96385074"_s;
            *linha("ncm 2") << int(tipo) << u"NCM=12"_s << u"NCM"_s << u"12"_s;
            *linha("cest vazio") << int(tipo) << u"CEST="_s << u"CEST"_s << QString();
        }
    }
    // The limits the checks let through are saved.
    void aceitos()
    {
        QFETCH(int, tipo);
        QFETCH(QString, digitar);
        QFETCH(QString, coluna);
        QFETCH(QString, gravado);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TfrmProdutoConsulta tela;
        tela.show();
        // doPreenche also picks CST "00", so only the row's field differs from a valid product.
        doNoCadastro([&](TfrmProdutoCadastro &c) {
            doPreenche(c, digitar);
            doGravar(c);
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        // Checked after the window has closed: no dialog means no check refused the value.
        QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
        // On the fresh database the first product gets key 1.
        QCOMPARE(Coluna(1, coluna), gravado);
    }

    void edicaoEExclusao_data() { doProdutos(); }
    // Editar shows the stored modalities and changes the row in place, keeping its issuer; Excluir
    // removes it from the database and the grid.
    void edicaoEExclusao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Both rows belong to issuer 1; only product 4 has a real GTIN.
        doInsereProduto(3, 1, u"ALFA"_s, u"SEM GTIN"_s);
        doInsereProduto(4, 1, u"BETA"_s, GTIN);
        TfrmProdutoConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        // Makes product 4 the current record. Editar is then sent for grid row RecNo() - 1,
        // because RecNo counts from 1.
        QVERIFY(cds.Locate(u"ID_PRODUTO"_s, 4));
        bool conferido = false;
        doNoCadastro([&](TfrmProdutoCadastro &c) {
            auto &k = c.Campos();
            QCOMPARE(cds.State(), dsEdit);
            QCOMPARE(k.edtDescricao->text(), u"BETA"_s);
            // The stored modalities 1 and 4 come back as the combos' indexes 1 and 4.
            QCOMPARE(k.cmbModalidadeIcms->currentIndex(), 1);
            QCOMPARE(k.cmbModalidadeIcmsSt->currentIndex(), 4);
            QCOMPARE(k.cmbCst->KeyValue().toString(), u"00"_s);
            QCOMPARE(k.memInfoProduto->toPlainText(), u"GELADO"_s);
            doDigita(c, u"DESCRICAO=Beta Gelada;CEST=0300100"_s);
            // Index 2 is stored as "2", checked after the window closes.
            k.cmbModalidadeIcmsSt->setCurrentIndex(2);
            k.memInfoProduto->setPlainText(u"servir frio"_s);
            doGravar(c);
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            conferido = true;
        });
        // The grid's button column is driven through its signal, with the row and the caption
        // "Editar".
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, cds.RecNo() - 1);
        QVERIFY(conferido);
        QCOMPARE(Coluna(4, u"DESCRICAO"_s), u"BETA GELADA"_s);
        QCOMPARE(Coluna(4, u"CEST"_s), u"0300100"_s);
        QCOMPARE(Coluna(4, u"MODALIDADE_ICMS"_s), u"1"_s);
        QCOMPARE(Coluna(4, u"MODALIDADE_ICMS_ST"_s), u"2"_s);
        QCOMPARE(Coluna(4, u"INFO_PRODUTO"_s), u"SERVIR FRIO"_s);
        QCOMPARE(Coluna(4, u"ID_EMPRESA"_s), u"1"_s);

        // Only the delete confirmation counts from here on.
        m_inst->Dialogos.clear();
        QVERIFY(cds.Locate(u"ID_PRODUTO"_s, 3));
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        // Resposta is still yes from init, so the delete goes ahead.
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Deseja Excluir esse Registro ?"_s);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PRODUTO"_s), 1);
        QCOMPARE(cds.RecordCount(), 1);
        QVERIFY(!cds.Locate(u"ID_PRODUTO"_s, 3));
    }

    void duplicacao_data() { doProdutos(); }
    // Duplicar copies every column into a new row; saved unchanged to another issuer it gets a new key.
    void duplicacao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // The description holds double quotes, so the confirmation below shows them inside the
        // message's own quotes with no escaping.
        doInsereProduto(5, 1, u"GAMA \"ESPECIAL\""_s, GTIN);
        TfrmProdutoConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        bool conferido = false;
        doNoCadastro([&](TfrmProdutoCadastro &c) {
            // Duplicar opens an insert filled from the current row, not an edit of it.
            QCOMPARE(cds.State(), dsInsert);
            QCOMPARE(c.Campos().edtDescricao->text(), u"GAMA \"ESPECIAL\""_s);
            QCOMPARE(c.Campos().cmbModalidadeIcmsSt->currentIndex(), 4);
            // Unlike an inclusion, a duplicate may change its issuer.
            QVERIFY(c.Campos().cmbEmpresa->isEnabled());
            c.Campos().cmbEmpresa->setKeyValue(QVariant(qint64(2)));
            doGravar(c);
            // The only dialog expected is the confirmation; a second one would be an error, and
            // last() shows its text.
            QVERIFY2(m_inst->Dialogos.size() == 1, qPrintable(m_inst->Dialogos.last().Mensagem));
            conferido = true;
        });
        // Row 0 is product 5, the only product listed.
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Duplicar"_s, 0);
        QVERIFY(conferido);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Deseja DUPLICAR o Produto \"GAMA \"ESPECIAL\"\" ?"_s);
        // The copy gets key 6, one above product 5.
        QCOMPARE(Coluna(6, u"ID_EMPRESA"_s), u"2"_s);
        for (const QString &c : { u"DESCRICAO"_s, u"GTIN"_s, u"NCM"_s, u"CST"_s, u"ID_CSTIPI"_s, u"INFO_PRODUTO"_s,
                 u"VENDA_CFOP_DENTRO"_s, u"MODALIDADE_ICMS"_s })
            QCOMPARE(Coluna(6, c), Coluna(5, c));
        // The copy went to the other issuer: the working issuer's list is unchanged.
        QCOMPARE(cds.RecordCount(), 1);

        // Closed without saving, nothing is added.
        m_inst->Dialogos.clear();
        // The action does nothing, so the window is closed without GRAVAR.
        doNoCadastro([](TfrmProdutoCadastro &) {});
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Duplicar"_s, 0);
        // Still two rows: product 5 and its copy 6.
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PRODUTO"_s), 2);
        QCOMPARE(cds.RecordCount(), 1);
        // The discarded insert leaves the dataset browsing, not inserting.
        QCOMPARE(cds.State(), dsBrowse);
    }

    void importarXml_data() { doProdutos(); }
    // IMPORTAR VIA XML: confirmed for the working issuer, a good invoice of two items and a file that is
    // no XML; both items come in and the grid lists them, the hostile file is counted with its reason.
    void importarXml()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        doInsereProduto(1, 2, u"FARINHA DE TRIGO"_s, u"SEM GTIN"_s); // the other issuer's: no duplicate here
        // The directory and both files are removed when the test ends.
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        const QString hostil = NotaXmlTeste::doArquivo(pasta, u"lixo.xml"_s, NotaXmlTeste::doHostil());
        const QString boa = NotaXmlTeste::doArquivo(pasta, u"boa.xml"_s,
            NotaXmlTeste::doNota(u"12345678000195"_s, u"Cliente Ltda"_s,
                { { u"A-1"_s, u"Farinha de trigo"_s }, { u"A-2"_s, u"Óleo de soja"_s } }));
        QVERIFY(!boa.isEmpty() && !hostil.isEmpty());
        // Replaces the file dialog, so the import reads the hostile file first and then the good
        // one.
        TImportacaoXmlTela::EscolheArquivos = [&](QWidget *) { return QStringList { hostil, boa }; };
        // Clears the hook on every exit from the test, early failures included. Without it the
        // lambda would keep pointing at this test's dead locals.
        struct TRestaura
        {
            ~TRestaura() { TImportacaoXmlTela::EscolheArquivos = {}; }
        } restaura;

        TfrmProdutoConsulta tela;
        tela.resize(1000, 500);
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        // Issuer 1 has no products, so the list starts empty.
        QCOMPARE(cds.RecordCount(), 0);
        tela.btnImportarXml()->click();

        // Two dialogs: the confirmation answered yes, then the summary.
        QCOMPARE(m_inst->Dialogos.size(), 2);
        QCOMPARE(
            m_inst->Dialogos.first().Mensagem, u"Deseja IMPORTAR os produtos para o Emissor \r\nEMISSOR UM LTDA ?"_s);
        const TDialogoVisto aviso = m_inst->Dialogos.last();
        QCOMPARE(aviso.Tipo, tmInformation);
        QCOMPARE(aviso.Titulo, u"AVISO !"_s);
        // Two files were read, and the good one's two items were inserted. Nothing counts as a
        // duplicate, even though issuer 2 holds "FARINHA DE TRIGO", and lixo.xml is the one error.
        // Only the start is compared, because the reason after the file name is not fixed.
        QVERIFY2(aviso.Mensagem.startsWith(u"XML(s) Lido(s): 2\r\nRegistro(s) inserido(s): 2\r\n"
                                           "Registro(s) duplicado(s): 0\r\nXML(s) com erro: 1\r\nlixo.xml: "_s),
            qPrintable(aviso.Mensagem));
        QCOMPARE(cds.RecordCount(), 2);
        QVERIFY(cds.Locate(u"DESCRICAO"_s, u"FARINHA DE TRIGO"_s));
        QVERIFY(cds.Locate(u"DESCRICAO"_s, u"ÓLEO DE SOJA"_s));
        // Both items went to the working issuer.
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PRODUTO WHERE ID_EMPRESA = 1"_s), 2);
        doCaptura(tela, u"produtos-importados-xml"_s);
    }

private:
    // Created in initTestCase and released in cleanupTestCase, the database pool first.
    std::unique_ptr<TInstalacaoTeste> m_inst;
    std::unique_ptr<TBancosTeste> m_bancos;
};

// Creates the QApplication that the screens need and runs the slots in order.
QTEST_MAIN(TstProdutos)
#include "tst_produtos.moc"
