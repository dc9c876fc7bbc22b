// The item screen driven as the operator does, on a fresh database of each product (embedded Firebird,
// the PostgreSQL server): searching and choosing a product, typing values and leaving the fields, the
// groups each regime and code show, and the first save checks in their order.
#include "../data/BancoTeste.h"
#include "../registers/InstalacaoTeste.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Formulario.NfeItem.h"
#include "Service.NfeItem.h"

#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr qint64 EMISSOR = 1;

void doCaptura(QWidget &aTela, const QString &aNome)
{
    const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS");
    if (pasta.isEmpty())
        return;
    QDir().mkpath(pasta);
    aTela.grab().save(QDir(pasta).filePath(aNome + u".png"_s));
}

// Two products: a plain sale taxed 18 % ICMS, 18 % PIS, 7.6 % COFINS; and one with deferred ICMS (CST 51).
void doInsereProdutos()
{
    TInstalacaoTeste::doExec(
        u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, UND, ORIGEM, CST, ICMS_ALIQUOTA, "
        "PIS_ALIQUOTA, COFINS_ALIQUOTA, ID_CSTPIS, ID_CSTCOFINS, ID_CSTIPI, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, "
        "NCM) VALUES (1, 1, 'P1', 'PARAFUSO SEXTAVADO', 'UN', 0, '00', 18, 18, 7.6, '01', '01', '53', 5102, 6102, "
        "'73181500')"_s);
    TInstalacaoTeste::doExec(
        u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, UND, ORIGEM, CST, ICMS_ALIQUOTA, "
        "ID_CSTPIS, ID_CSTCOFINS, ID_CSTIPI, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA) VALUES (2, 1, 'P2', "
        "'PORCA DIFERIDA', 'UN', 0, '51', 18, '49', '49', '53', 5102, 6102)"_s);
}

QString Texto(const TClientDataSet &aCds, const QString &aCampo)
{
    return QString::number(aCds.FieldByName(aCampo).AsFloat(), 'f', 2);
}
} // namespace

class TstItem : public QObject
{
    Q_OBJECT

    class TBancoDoCaso
    {
    public:
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, TInstalacaoTeste &aInstalacao, int aCrt)
            : FInstalacao(aInstalacao)
        {
            FConexao = aBancos.Nova(aTipo);
            FDados = std::make_unique<TdmDados>(FConexao);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, SERIE, "
                                     "SERIE_INICIAL, WS_TIPO_AMBIENTE, CRT, ALIQUOTA_SN) VALUES (1, "
                                     "'EMISSOR UM LTDA', '11222333000181', 'ATIVO', 1, 1, 'H', %1, 2.5)"_s.arg(aCrt));
            doInsereProdutos();
            dmDados->doCarregaEmissores();
            dmDados->fIdEmpresaEmissora = EMISSOR;
        }
        ~TBancoDoCaso()
        {
            FDados.reset();
            TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
            TFactoryConexao::doDefineConexaoCompartilhada(FInstalacao.Dados().fConexao);
            dmDados = &FInstalacao.Dados();
        }

    private:
        TInstalacaoTeste &FInstalacao;
        iConexaoPtr FConexao;
        std::unique_ptr<TdmDados> FDados;
    };

    // A new item row as the invoice screen appends it, and the screen on it, shown and active.
    struct TTela
    {
        explicit TTela(const TCabecalhoCalculo &aCabecalho)
        {
            TServiceNfeItem::doConsultarItemNfe(0, 1, Itens, u"H"_s, EMISSOR);
            Itens.Append();
            const QVariantMap novo = TItemNfeCalculo::doNovo().ToMapa();
            for (auto it = novo.cbegin(); it != novo.cend(); ++it)
                if (TField *f = Itens.FindField(it.key()))
                    f->setValue(it.value());
            doAbre(aCabecalho);
        }
        // The first stored item of invoice aNumero, opened for editing as the invoice screen does.
        TTela(const TCabecalhoCalculo &aCabecalho, int aNumero)
        {
            TServiceNfeItem::doConsultarItemNfe(aNumero, 1, Itens, u"H"_s, EMISSOR);
            QVERIFY(!Itens.IsEmpty());
            Itens.First();
            Itens.Edit();
            doAbre(aCabecalho);
        }
        void doAbre(const TCabecalhoCalculo &aCabecalho)
        {
            Tela = std::make_unique<TfrmNfeCadastroProduto>(&Itens, aCabecalho);
            Tela->resize(1366 - 40, 700);
            Tela->show();
            Tela->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Tela.get()));
        }
        template<typename T = QWidget> T *Campo(const QString &aNome) const
        {
            T *w = Tela->findChild<T *>(aNome);
            if (!w)
                qWarning("campo %s não existe", qPrintable(aNome));
            return w;
        }
        // Types into a field and leaves it, as Tab does.
        void doDigita(const QString &aNome, const QString &aTexto)
        {
            auto *e = Campo<TDBEdit>(aNome);
            QTabWidget *pgc = Tela->pgcDados();
            for (int i = 0; i < pgc->count(); ++i)
                if (pgc->widget(i)->isAncestorOf(e))
                    pgc->setCurrentIndex(i);
            e->setFocus();
            QVERIFY2(e->hasFocus(), qPrintable(aNome));
            e->selectAll();
            QTest::keyClicks(e, aTexto);
            Tela->findChild<QWidget *>(u"PEDIDO"_s)->setFocus();
            QCoreApplication::processEvents();
        }
        // Searches by the typed text and chooses the first row with Enter in the grid.
        void doEscolheProduto(const QString &aTermo)
        {
            auto *descricao = Campo<TDBEdit>(u"DESCRICAO"_s);
            descricao->setFocus();
            QTest::keyClicks(descricao, aTermo);
            QVERIFY(Tela->grdProduto()->isVisible());
            QTest::keyClick(descricao, Qt::Key_Down);
            QVERIFY(Tela->grdProduto()->hasFocus());
            QTest::keyClick(Tela->grdProduto(), Qt::Key_Return);
            QVERIFY(!Tela->grdProduto()->isVisible());
        }
        TClientDataSet Itens;
        std::unique_ptr<TfrmNfeCadastroProduto> Tela;
    };

    static TCabecalhoCalculo Cabecalho(int aCrt, int aFinalidade = 0)
    {
        TCabecalhoCalculo c;
        c.CRT = aCrt;
        c.fFinalidadeNotaFiscal = aFinalidade;
        c.ALIQUOTA_SN = TDecimal::doDeTexto(u"2.5");
        c.fPedido = u"PED-77"_s;
        return c;
    }

    static void doProdutos()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }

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
        m_bancos.reset();
        m_inst.reset();
    }
    void init() { m_inst->Dialogos.clear(); }

    // Choosing a product copies it into the item without computing; leaving quantity and price runs the
    // full recalculation: 3 × 3,35 = 10.05, ICMS rounded 1.81, PIS cut 1.80, COFINS cut 0.76.
    void produtoEValores_data() { doProdutos(); }
    void produtoEValores()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst, 3);
        TTela t(Cabecalho(3));
        TClientDataSet &item = t.Itens;
        QCOMPARE(item.FieldByName(u"PEDIDO"_s).AsString(), u"PED-77"_s);

        t.doEscolheProduto(u"paraf"_s);
        QVERIFY2(m_inst->Dialogos.isEmpty(),
            qPrintable(m_inst->Dialogos.isEmpty() ? QString() : m_inst->Dialogos.first().Mensagem));
        QCOMPARE(item.FieldByName(u"ID_PRODUTO"_s).AsInteger(), 1);
        QCOMPARE(item.FieldByName(u"DESCRICAO"_s).AsString(), u"PARAFUSO SEXTAVADO"_s);
        QCOMPARE(item.FieldByName(u"CFOP"_s).AsInteger(), 5102);
        QCOMPARE(item.FieldByName(u"CST"_s).AsString(), u"00"_s);
        QCOMPARE(item.FieldByName(u"NCM_TEMP"_s).AsString(), u"73181500"_s);
        QCOMPARE(Texto(item, u"ICMS_ALIQUOTA"_s), u"18.00"_s);
        QCOMPARE(Texto(item, u"VL_TOTAL"_s), u"0.00"_s);
        QVERIFY(t.Campo(u"UND"_s)->hasFocus());
        // CST 00 shows the own ICMS group, not the ST one.
        QVERIFY(t.Campo(u"grpIcmsProprio"_s)->isVisibleTo(t.Tela.get()));
        QVERIFY(!t.Campo(u"grpSTNormal"_s)->isVisibleTo(t.Tela.get()));

        t.doDigita(u"QUANTIDADE"_s, u"3"_s);
        t.doDigita(u"VALOR_UNITARIO"_s, u"3,35"_s);
        QCOMPARE(Texto(item, u"SUB_TOTAL"_s), u"10.05"_s);
        QCOMPARE(Texto(item, u"VL_TOTAL"_s), u"10.05"_s);
        QCOMPARE(Texto(item, u"ICMS_VBASE"_s), u"10.05"_s);
        QCOMPARE(Texto(item, u"ICMS_VIMPOSTO"_s), u"1.81"_s);
        QCOMPARE(Texto(item, u"PIS_VIMPOSTO"_s), u"1.80"_s);
        QCOMPARE(Texto(item, u"COFINS_VIMPOSTO"_s), u"0.76"_s);
        // What the screen shows is the row.
        QCOMPARE(t.Campo<TDBEdit>(u"VALOR_ICMS"_s)->text(), u"1,81"_s);

        // Typing a PIS base and leaving it runs only the PIS step: the typed base is replaced by the
        // computed one, so a hand edit never leaves base and amount out of step.
        t.doDigita(u"BC_PIS"_s, u"50"_s);
        QCOMPARE(Texto(item, u"PIS_VBASE"_s), u"10.05"_s);
        QCOMPARE(Texto(item, u"PIS_VIMPOSTO"_s), u"1.80"_s);

        // GRAVAR posts the row and closes with OK.
        t.Campo<QPushButton>(u"sSpeedButton1"_s)->click();
        QCOMPARE(m_inst->Dialogos.size(), 0);
        QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        QCOMPARE(item.State(), dsBrowse);
        QCOMPARE(Texto(item, u"VL_TOTAL"_s), u"10.05"_s);
    }

    // Leaving the deferral rate recomputes the own ICMS: 18.00 of which T(5.9994) = 5.99 is deferred.
    void diferimento()
    {
        QUILLON_PRODUTO_OU_PULA(int(tbFirebird));
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst, 3);
        TTela t(Cabecalho(3));
        t.doEscolheProduto(u"porca"_s);
        t.doDigita(u"QUANTIDADE"_s, u"1"_s);
        t.doDigita(u"VALOR_UNITARIO"_s, u"100"_s);
        QCOMPARE(Texto(t.Itens, u"ICMS_VIMPOSTO"_s), u"18.00"_s);
        t.Tela->pgcDados()->setCurrentWidget(t.Campo(u"tabRegimeNormal"_s));
        t.doDigita(u"ALIQUOTA_ICMS_DIFERIMENTO"_s, u"33,33"_s);
        QCOMPARE(Texto(t.Itens, u"VIMPOSTO_ICMS_DIFERIMENTO"_s), u"5.99"_s);
        QCOMPARE(Texto(t.Itens, u"ICMS_VIMPOSTO"_s), u"12.01"_s);
    }

    // The tabs and groups of each regime, by the code the product brings.
    void estadoPorRegime_data()
    {
        QTest::addColumn<int>("crt");
        QTest::addColumn<QString>("codigo");
        QTest::addColumn<QStringList>("abas");
        QTest::addColumn<QStringList>("gruposVisiveis");
        QTest::addColumn<QStringList>("gruposOcultos");
        QTest::newRow("simples 101") << 1 << u"101"_s << QStringList { u"tabSimplesNacional"_s }
                                     << QStringList { u"grpCreditoSimples"_s }
                                     << QStringList { u"grpSTSimples"_s, u"grpDestaqueCsosn900"_s };
        QTest::newRow("simples 900") << 4 << u"900"_s << QStringList { u"tabSimplesNacional"_s }
                                     << QStringList { u"grpCreditoSimples"_s, u"grpSTSimples"_s,
                                            u"grpDestaqueCsosn900"_s, u"grpIpiDevolucao"_s }
                                     << QStringList {};
        QTest::newRow("normal 10") << 3 << u"10"_s << QStringList { u"tabRegimeNormal"_s, u"tabPartilha"_s }
                                   << QStringList { u"grpIcmsProprio"_s, u"grpSTNormal"_s }
                                   << QStringList { u"grpIpiDevolucao"_s };
        QTest::newRow("normal 41") << 2 << u"41"_s << QStringList { u"tabRegimeNormal"_s, u"tabPartilha"_s }
                                   << QStringList {} << QStringList { u"grpIcmsProprio"_s, u"grpSTNormal"_s };
    }
    void estadoPorRegime()
    {
        QFETCH(int, crt);
        QFETCH(QString, codigo);
        QFETCH(QStringList, abas);
        QFETCH(QStringList, gruposVisiveis);
        QFETCH(QStringList, gruposOcultos);
        QUILLON_PRODUTO_OU_PULA(int(tbFirebird));
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst, crt);
        TInstalacaoTeste::doExec(u"UPDATE TB_PRODUTO SET CST = '%1' WHERE ID_PRODUTO = 1"_s.arg(codigo));
        TTela t(Cabecalho(crt));
        QTabWidget *pgc = t.Tela->pgcDados();
        const QStringList regimes { u"tabSimplesNacional"_s, u"tabRegimeNormal"_s, u"tabPartilha"_s };
        for (const QString &aba : regimes)
            QCOMPARE(pgc->isTabVisible(pgc->indexOf(t.Campo(aba))), abas.contains(aba));
        t.doEscolheProduto(u"paraf"_s);
        QCOMPARE(t.Itens.FieldByName(u"CST"_s).AsString(), codigo);
        for (const QString &g : gruposVisiveis)
            QVERIFY2(!t.Campo(g)->isHidden(), qPrintable(g));
        for (const QString &g : gruposOcultos)
            QVERIFY2(t.Campo(g)->isHidden(), qPrintable(g));
        if (codigo == u"101"_s)
            QCOMPARE(Texto(t.Itens, u"SN_ALIQCREDITO"_s), u"2.50"_s);
        // A normal invoice never lets the operator type the ICMS amount.
        QVERIFY(t.Campo<TDBEdit>(u"VALOR_ICMS"_s)->isReadOnly());
        for (int i = 0; i < pgc->count(); ++i) {
            if (!pgc->isTabVisible(i))
                continue;
            pgc->setCurrentIndex(i);
            doCaptura(*t.Tela,
                u"item-%1-%2"_s.arg(QString::fromUtf8(QTest::currentDataTag()).replace(u" "_s, u"-"_s))
                    .arg(pgc->widget(i)->objectName()));
        }
    }

    // The interstate share on a sale to another state, on an ICMS base of 3 × 33,33 = 99.99. Leaving any
    // input runs the single base: d = R(17.49825) = 17.50, g = R(17.50 − 6.9993) = 10.50, h = 10.50.
    // The button runs the double base: i = R(6.9993) = 7.00, b2 = R(92.99 / 0.825) = 112.72,
    // R(19.726) − 7.00 = 12.73. Both clear the sender's share.
    void partilha_data() { doProdutos(); }
    void partilha()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst, 3);
        TCabecalhoCalculo cabecalho = Cabecalho(3);
        cabecalho.fDestinoOperacao = 1;
        TTela t(cabecalho);
        TClientDataSet &item = t.Itens;
        t.doEscolheProduto(u"paraf"_s);
        QCOMPARE(item.FieldByName(u"CFOP"_s).AsInteger(), 6102);
        t.doDigita(u"QUANTIDADE"_s, u"3"_s);
        t.doDigita(u"VALOR_UNITARIO"_s, u"33,33"_s);
        QCOMPARE(Texto(item, u"ICMS_VBASE"_s), u"99.99"_s);
        item.FieldByName(u"V_ICMS_UF_REMET"_s).setValue(5);

        t.doDigita(u"bc_destino"_s, u"99,99"_s);
        t.doDigita(u"P_ICMS_UF_DEST"_s, u"17,5"_s);
        t.doDigita(u"P_ICMS_INTER"_s, u"7"_s);
        t.doDigita(u"P_ICMS_INTER_PART"_s, u"100"_s);
        QVERIFY(m_inst->Dialogos.isEmpty());
        QCOMPARE(Texto(item, u"V_ICMS_UF_DEST"_s), u"10.50"_s);
        QCOMPARE(Texto(item, u"V_ICMS_UF_REMET"_s), u"0.00"_s);
        QCOMPARE(t.Campo<TDBEdit>(u"V_ICMS_UF_DEST"_s)->text(), u"10,50"_s);

        item.FieldByName(u"V_ICMS_UF_REMET"_s).setValue(5);
        auto *dupla = t.Campo<QPushButton>(u"btnDifalBaseDupla"_s);
        QCOMPARE(dupla->text(), u"Calcular Difal \"Base dupla\""_s);
        QVERIFY(dupla->isVisible());
        // Clicked with the mouse, as the operator does: a press on a control must not be taken for a drag of
        // the window.
        QTest::mouseClick(dupla, Qt::LeftButton);
        QVERIFY(m_inst->Dialogos.isEmpty());
        QCOMPARE(Texto(item, u"V_ICMS_UF_DEST"_s), u"12.73"_s);
        QCOMPARE(Texto(item, u"V_ICMS_UF_REMET"_s), u"0.00"_s);
        // The double base neither reads nor writes the destination base and the share percent.
        QCOMPARE(Texto(item, u"V_BC_UF_DEST"_s), u"99.99"_s);
        QCOMPARE(Texto(item, u"P_ICMS_INTER_PART"_s), u"100.00"_s);

        // Leaving an input again is the single base once more: R(0.5 × 10.50) = 5.25.
        t.doDigita(u"P_ICMS_INTER_PART"_s, u"50"_s);
        QCOMPARE(Texto(item, u"V_ICMS_UF_DEST"_s), u"5.25"_s);
        // The full recalculation leaves the share alone.
        t.doDigita(u"QUANTIDADE"_s, u"4"_s);
        QCOMPARE(Texto(item, u"VL_TOTAL"_s), u"133.32"_s);
        QCOMPARE(Texto(item, u"V_ICMS_UF_DEST"_s), u"5.25"_s);

        QTest::mouseClick(t.Campo<QPushButton>(u"sSpeedButton1"_s), Qt::LeftButton);
        QCOMPARE(m_inst->Dialogos.size(), 0);
        QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        QCOMPARE(Texto(item, u"V_ICMS_UF_DEST"_s), u"5.25"_s);
    }

    // A saved item opened again: its product is loaded again (its percent of the ICMS base, 50 %, counts)
    // and its NCM serves the approximate tax, but nothing changes until a value field is left; the
    // item's own rates (ICMS 12 %, PIS 1.65 %, not the product's 18 %) stay.
    void itemGravadoReaberto_data() { doProdutos(); }
    void itemGravadoReaberto()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst, 3);
        TInstalacaoTeste::doExec(u"UPDATE TB_PRODUTO SET ICMS_BASE = 50 WHERE ID_PRODUTO = 1"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, ALIQ_NACIONAL, ALIQ_IMPORTADO, "
                                 "ALIQ_ESTADUAL, ALIQ_MUNICIPAL, DESCRICAO) VALUES ('73181500', '', 0, 13.45, 20, "
                                 "18, 2, 'PARAFUSOS')"_s);
        TInstalacaoTeste::doExec(
            u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, SITUACAO) VALUES (1, 'H', 1, 10, 'A')"_s);
        TInstalacaoTeste::doExec(
            u"INSERT INTO TB_NFE_ITEM (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ITEM, ID_PRODUTO, UND, QUANTIDADE, "
            "VL_UNITARIO, SUB_TOTAL, VL_TOTAL, CFOP, ORIGEM, CST, ICMS_VBASE, ICMS_ALIQUOTA, ICMS_VIMPOSTO, "
            "PIS_CST, PIS_VBASE, PIS_ALIQUOTA, PIS_VIMPOSTO, COFINS_CST, COFINS_VBASE, COFINS_ALIQUOTA, "
            "COFINS_VIMPOSTO, IPI_CST, VAPROXI_IMPOSTO, PEDIDO, INF_ADICIONAL) VALUES (1, 'H', 1, 10, 1, 1, "
            "'UN', 2, 50, 100, 100, 5102, 0, '00', 50, 12, 6, '01', 100, 1.65, 1.65, '01', 100, 7.6, 7.6, "
            "'53', 9.99, 'PED-1', 'LOTE 42')"_s);
        const TCabecalhoCalculo cabecalho = Cabecalho(3);
        TTela t(cabecalho, 10);
        TClientDataSet &item = t.Itens;
        QCOMPARE(item.State(), dsEdit);
        QCOMPARE(t.Tela->cdsProduto->FieldByName(u"ID_PRODUTO"_s).AsInteger(), 1);
        QCOMPARE(item.FieldByName(u"NCM_TEMP"_s).AsString(), u"73181500"_s);
        QCOMPARE(item.FieldByName(u"DESCRICAO"_s).AsString(), u"PARAFUSO SEXTAVADO"_s);
        // An existing item keeps its own order number.
        QCOMPARE(item.FieldByName(u"PEDIDO"_s).AsString(), u"PED-1"_s);

        // Saved again at once: every value as stored.
        const QStringList guardados { u"VL_TOTAL"_s, u"ICMS_VBASE"_s, u"ICMS_ALIQUOTA"_s, u"ICMS_VIMPOSTO"_s,
            u"PIS_VIMPOSTO"_s, u"COFINS_VIMPOSTO"_s, u"VAPROXI_IMPOSTO"_s };
        const QStringList valores { u"100.00"_s, u"50.00"_s, u"12.00"_s, u"6.00"_s, u"1.65"_s, u"7.60"_s, u"9.99"_s };
        t.Campo<QPushButton>(u"sSpeedButton1"_s)->click();
        QCOMPARE(m_inst->Dialogos.size(), 0);
        QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        QCOMPARE(item.State(), dsBrowse);
        for (qsizetype i = 0; i < guardados.size(); ++i)
            QCOMPARE(Texto(item, guardados[i]), valores[i]);

        // Opened once more and the quantity changed: 3 × 50 = 150; ICMS base T(150 × 50 %) = 75.00 at the
        // item's 12 % = 9.00; PIS T(2.475) = 2.47; COFINS 11.40; approximate tax R(20.175) = 20.18 federal
        // + 27.00 state + 3.00 municipal = 50.18.
        item.Edit();
        t.doAbre(cabecalho);
        t.doDigita(u"QUANTIDADE"_s, u"3"_s);
        QCOMPARE(Texto(item, u"VL_TOTAL"_s), u"150.00"_s);
        QCOMPARE(Texto(item, u"ICMS_VBASE"_s), u"75.00"_s);
        QCOMPARE(Texto(item, u"ICMS_ALIQUOTA"_s), u"12.00"_s);
        QCOMPARE(Texto(item, u"ICMS_VIMPOSTO"_s), u"9.00"_s);
        QCOMPARE(Texto(item, u"PIS_VIMPOSTO"_s), u"2.47"_s);
        QCOMPARE(Texto(item, u"COFINS_VIMPOSTO"_s), u"11.40"_s);
        QCOMPARE(Texto(item, u"VAPROXI_IMPOSTO"_s), u"50.18"_s);
        t.Campo<QPushButton>(u"sSpeedButton1"_s)->click();
        QCOMPARE(m_inst->Dialogos.size(), 0);
        QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        QCOMPARE(item.RecordCount(), 1);
        QCOMPARE(item.FieldByName(u"ITEM"_s).AsInteger(), 1);
        QCOMPARE(item.FieldByName(u"CFOP"_s).AsInteger(), 5102);
        QCOMPARE(item.FieldByName(u"INF_ADICIONAL"_s).AsString(), u"LOTE 42"_s);
        QCOMPARE(Texto(item, u"VAPROXI_IMPOSTO"_s), u"50.18"_s);
    }

    // A return to another state: the code starts at 90, the product brings its return CFOP and none of its
    // rates (its 18 % ICMS and PIS are not taken; the typed 12 % and 1.65 % stay); leaving a tax field computes
    // nothing, while the full recalculation still runs: 2 × 50 = 100, ICMS 12.00, PIS 1.65. The ICMS amount can be
    // typed.
    void devolucao_data() { doProdutos(); }
    void devolucao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst, 3);
        TInstalacaoTeste::doExec(
            u"UPDATE TB_PRODUTO SET DEVOL_CFOP_DENTRO = 5202, DEVOL_CFOP_FORA = 6202 WHERE ID_PRODUTO = 1"_s);
        TCabecalhoCalculo cabecalho = Cabecalho(3, 3);
        cabecalho.fDestinoOperacao = 1;
        TTela t(cabecalho);
        TClientDataSet &item = t.Itens;
        QCOMPARE(item.FieldByName(u"CST"_s).AsString(), u"90"_s);
        t.doDigita(u"ALIQUOTA_ICMS"_s, u"12"_s);
        t.doDigita(u"ALIQUOTA_PIS"_s, u"1,65"_s);

        t.doEscolheProduto(u"paraf"_s);
        QVERIFY(m_inst->Dialogos.isEmpty());
        QCOMPARE(item.FieldByName(u"ID_PRODUTO"_s).AsInteger(), 1);
        QCOMPARE(item.FieldByName(u"CFOP"_s).AsInteger(), 6202);
        QCOMPARE(item.FieldByName(u"NCM_TEMP"_s).AsString(), u"73181500"_s);
        QCOMPARE(Texto(item, u"ICMS_ALIQUOTA"_s), u"12.00"_s);
        QCOMPARE(Texto(item, u"PIS_ALIQUOTA"_s), u"1.65"_s);
        QCOMPARE(Texto(item, u"COFINS_ALIQUOTA"_s), u"0.00"_s);

        t.doDigita(u"QUANTIDADE"_s, u"2"_s);
        t.doDigita(u"VALOR_UNITARIO"_s, u"50"_s);
        QCOMPARE(Texto(item, u"VL_TOTAL"_s), u"100.00"_s);
        QCOMPARE(Texto(item, u"ICMS_VBASE"_s), u"100.00"_s);
        QCOMPARE(Texto(item, u"ICMS_VIMPOSTO"_s), u"12.00"_s);
        QCOMPARE(Texto(item, u"PIS_VIMPOSTO"_s), u"1.65"_s);
        QCOMPARE(Texto(item, u"COFINS_VIMPOSTO"_s), u"0.00"_s);

        auto *valorIcms = t.Campo<TDBEdit>(u"VALOR_ICMS"_s);
        QVERIFY(!valorIcms->isReadOnly());
        t.doDigita(u"VALOR_ICMS"_s, u"11,5"_s);
        t.doDigita(u"BC_ICMS"_s, u"90"_s);
        QCOMPARE(Texto(item, u"ICMS_VBASE"_s), u"90.00"_s);
        QCOMPARE(Texto(item, u"ICMS_VIMPOSTO"_s), u"11.50"_s);

        t.Campo<QPushButton>(u"sSpeedButton1"_s)->click();
        QCOMPARE(m_inst->Dialogos.size(), 0);
        QCOMPARE(t.Tela->result(), int(QDialog::Accepted));
        QCOMPARE(item.FieldByName(u"CFOP"_s).AsInteger(), 6202);
        QCOMPARE(Texto(item, u"ICMS_VIMPOSTO"_s), u"11.50"_s);
    }

    // GRAVAR stops at the first check that fails, shows it in "ERRO" and keeps the screen open.
    void validacaoEmOrdem()
    {
        QUILLON_PRODUTO_OU_PULA(int(tbFirebird));
        TBancoDoCaso banco(tbFirebird, *m_bancos, *m_inst, 3);
        TTela t(Cabecalho(3));
        auto *gravar = t.Campo<QPushButton>(u"sSpeedButton1"_s);
        auto ultima = [this] { return m_inst->Dialogos.isEmpty() ? QString() : m_inst->Dialogos.last().Mensagem; };
        gravar->click();
        QCOMPARE(ultima(), u"Informe a DESCRICAO do Produto !"_s);
        QVERIFY(t.Tela->isVisible());
        // Right after choosing a product nothing is computed yet.
        t.doEscolheProduto(u"paraf"_s);
        gravar->click();
        QCOMPARE(ultima(), u"Não existe VALOR TOTAL calculado !"_s);
        t.Itens.FieldByName(u"UND"_s).Clear();
        gravar->click();
        QCOMPARE(ultima(), u"Preencha o campo UND !"_s);
        QVERIFY(t.Tela->isVisible());
        QCOMPARE(t.Itens.State(), dsInsert);
    }
};

QTEST_MAIN(TstItem)
#include "tst_item.moc"
