// The invoice store on embedded Firebird and PostgreSQL: numbering, two workstations saving at once,
// the screen's save and the delete as single transactions, clone, status and XML writes, period
// queries and counts.
#include "../data/BancoTeste.h"
#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Helper.Pastas.h"
#include "Service.Nfe.h"
#include "Service.NfeItem.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr qint64 EMISSOR = 1;
constexpr qint64 OUTRO_EMISSOR = 2;

// One invoice as the invoice screen holds it: the header row (in insert state for a new invoice)
// and the item rows.
struct TNotaTela
{
    TClientDataSet Nfe;
    TClientDataSet Itens;
};
} // namespace

class TstStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<TBancosTeste> FBancos;
    QTemporaryDir FInstalacao;

    // A fresh database of the product with two issuers, a customer and two products; dmDados on it
    // with issuer 1 working.
    class TBanco
    {
    public:
        TBanco(TBancosTeste &aBancos, TTipoBanco aTipo)
            : Tipo(aTipo)
        {
            Conexao = aBancos.Nova(aTipo);
            Arquivo = aBancos.UltimoArquivo();
            FDados = std::make_unique<TdmDados>(Conexao);
            FDados->fIdEmpresaEmissora = EMISSOR;
            doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, SERIE, SERIE_INICIAL, NUMERO_NOTA, "
                   "WS_TIPO_AMBIENTE) VALUES (1, 'EMISSOR UM', 1, 1, NULL, 'H')"_s);
            doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, SERIE, SERIE_INICIAL, NUMERO_NOTA, "
                   "WS_TIPO_AMBIENTE) VALUES (2, 'EMISSOR DOIS', 1, 1, 900, 'H')"_s);
            doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (1, 1, 'CLIENTE 12 LTDA')"_s);
            doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (2, 1, 'MERCADO 100% BOM')"_s);
            doExec(u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, DESCRICAO) VALUES (1, 1, 'PARAFUSO')"_s);
            doExec(u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, DESCRICAO) VALUES (2, 1, 'PORCA')"_s);
        }

        // A second workstation on the same database.
        iConexaoPtr OutraEstacao() const { return TBancosTeste::Conectar(Tipo, Arquivo); }

        TTipoBanco Tipo;
        iConexaoPtr Conexao;
        QString Arquivo;

    private:
        std::unique_ptr<TdmDados> FDados;
    };

    static void doExec(const QString &aSql)
    {
        TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ExecSQL();
    }
    static qint64 doInteiro(const QString &aSql)
    {
        return TFactoryDataset::New()
            ->Connection(TFactoryConexao::ConexaoCompartilhada())
            ->Sql(aSql)
            ->ToResultInteger();
    }
    static QString doTexto(const QString &aSql)
    {
        return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ToResultString();
    }
    static QList<int> doNumeros(qint64 aEmpresa, const QString &aAmbiente = u"H"_s, int aSerie = 1)
    {
        auto cds = TFactoryDataset::New()
                       ->Connection(TFactoryConexao::ConexaoCompartilhada())
                       ->Sql(u"SELECT NUMERO FROM TB_NFE WHERE ID_EMPRESA = :E AND AMBIENTE = :A AND SERIE = :S "
                             "ORDER BY NUMERO"_s)
                       ->ParamInteger(u"E"_s, aEmpresa)
                       ->ParamString(u"A"_s, aAmbiente)
                       ->ParamInteger(u"S"_s, aSerie)
                       ->OpenSQLToCDS();
        QList<int> numeros;
        for (cds->First(); !cds->Eof(); cds->Next())
            numeros << cds->FieldByName(u"NUMERO"_s).AsInteger();
        return numeros;
    }
    // "ITEM:QUANTIDADE" of the stored items of an invoice of issuer 1, in item order.
    static QStringList doItens(int aNumero, const QString &aAmbiente = u"H"_s, int aSerie = 1)
    {
        TClientDataSet cds;
        TServiceNfeItem::doConsultarItemNfe(aNumero, aSerie, cds, aAmbiente, EMISSOR);
        QStringList itens;
        for (cds.First(); !cds.Eof(); cds.Next())
            itens << u"%1:%2"_s.arg(cds.FieldByName(u"ITEM"_s).AsInteger())
                         .arg(cds.FieldByName(u"QUANTIDADE"_s).AsFloat());
        return itens;
    }

    // A stored invoice written directly, as the screen or an older version left it.
    static void doInsereNota(qint64 aEmpresa, int aNumero, const QString &aSituacao = u"A"_s,
        const QString &aAmbiente = u"H"_s, int aSerie = 1, int aItens = 0)
    {
        TFactoryDataset::New()
            ->Connection(TFactoryConexao::ConexaoCompartilhada())
            ->Sql(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ID_PESSOA, SITUACAO, VL_TOTAL_NF) "
                  "VALUES (:E, :A, :S, :N, 1, :SIT, 10)"_s)
            ->ParamInteger(u"E"_s, aEmpresa)
            ->ParamString(u"A"_s, aAmbiente)
            ->ParamInteger(u"S"_s, aSerie)
            ->ParamInteger(u"N"_s, aNumero)
            ->ParamString(u"SIT"_s, aSituacao)
            ->ExecSQL();
        for (int i = 1; i <= aItens; ++i)
            TFactoryDataset::New()
                ->Connection(TFactoryConexao::ConexaoCompartilhada())
                ->Sql(u"INSERT INTO TB_NFE_ITEM (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ITEM, ID_PRODUTO, QUANTIDADE, "
                      "VL_UNITARIO, VL_TOTAL) VALUES (:E, :A, :S, :N, :I, 1, :Q, 2.5, 5)"_s)
                ->ParamInteger(u"E"_s, aEmpresa)
                ->ParamString(u"A"_s, aAmbiente)
                ->ParamInteger(u"S"_s, aSerie)
                ->ParamInteger(u"N"_s, aNumero)
                ->ParamInteger(u"I"_s, i)
                ->ParamFloat(u"Q"_s, i)
                ->ExecSQL();
    }

    // A new invoice as the list hands it to the screen: the number the list computed, nothing stored.
    static void doNovaNota(TNotaTela &aNota, int aNumero, const QList<int> &aItens = { 1, 2 },
        const QString &aAmbiente = u"H"_s, int aSerie = 1)
    {
        TServiceNfe::doConsultarNfe(-1, aSerie, aNota.Nfe, aAmbiente);
        TServiceNfeItem::doConsultarItemNfe(-1, aSerie, aNota.Itens, aAmbiente, EMISSOR);
        aNota.Nfe.Append();
        aNota.Nfe.FieldByName(u"AMBIENTE"_s).setAsString(aAmbiente);
        aNota.Nfe.FieldByName(u"SERIE"_s).setAsInteger(aSerie);
        if (aNumero > 0)
            aNota.Nfe.FieldByName(u"NUMERO"_s).setAsInteger(aNumero);
        aNota.Nfe.FieldByName(u"ID_PESSOA"_s).setAsInteger(1);
        aNota.Nfe.FieldByName(u"SITUACAO"_s).setAsString(u"A"_s);
        aNota.Nfe.FieldByName(u"VL_TOTAL_NF"_s).setAsFloat(12.5);
        aNota.Nfe.FieldByName(u"OBSERVACAO"_s).setAsString(u"ENTREGA D'OESTE"_s);
        for (int item : aItens)
            doNovoItem(aNota.Itens, item, item * 3);
    }
    static void doNovoItem(TClientDataSet &aItens, int aItem, double aQuantidade)
    {
        aItens.Append();
        aItens.FieldByName(u"ITEM"_s).setAsInteger(aItem);
        aItens.FieldByName(u"ID_PRODUTO"_s).setAsInteger(1 + aItem % 2);
        aItens.FieldByName(u"QUANTIDADE"_s).setAsFloat(aQuantidade);
        aItens.FieldByName(u"VL_UNITARIO"_s).setAsFloat(1.25);
        aItens.FieldByName(u"VL_TOTAL"_s).setAsFloat(aQuantidade * 1.25);
        aItens.FieldByName(u"STATUS"_s).setAsString(u"I"_s);
        aItens.Post();
    }
    // The stored invoice opened on the screen for editing.
    static void doAbreNota(TNotaTela &aNota, int aNumero)
    {
        TServiceNfe::doConsultarNfe(aNumero, 1, aNota.Nfe, u"H"_s);
        TServiceNfeItem::doConsultarItemNfe(aNumero, 1, aNota.Itens, u"H"_s, EMISSOR);
        aNota.Nfe.Edit();
    }

    static QString doErro(const std::function<void()> &aAcao)
    {
        try {
            aAcao();
        } catch (const EQuillon &e) {
            return e.mensagem();
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        THelperPastas::doDefinePastaInstalacao(FInstalacao.path());
        FBancos = std::make_unique<TBancosTeste>();
    }
    void cleanupTestCase() { FBancos.reset(); }

    // Numbering runs per issuer, series and environment from one past the highest stored number,
    // raised to the issuer's starting number; deleting the highest number frees it again.
    void numeracao_data() { doLinhasProdutos(false); }
    void numeracao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));

        QCOMPARE(TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s), 1);
        doInsereNota(EMISSOR, 120);
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s), 121);
        doExec(u"UPDATE TB_EMPRESA SET NUMERO_NOTA = 500 WHERE ID_EMPRESA = 1"_s);
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s), 500);

        // A new invoice without a number takes the next one; the following one comes after it.
        TNotaTela nota;
        doNovaNota(nota, 0);
        QCOMPARE(TServiceNfe::doGravarNfe(nota.Nfe, nota.Itens), 500);
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s), 501);

        // Another series, the other environment and another issuer count on their own.
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(EMISSOR, 2, u"H"_s), 500);
        doInsereNota(EMISSOR, 700, u"E"_s, u"P"_s);
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"P"_s), 701);
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s), 501);
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(OUTRO_EMISSOR, 1, u"H"_s), 900);
        doInsereNota(OUTRO_EMISSOR, 950);
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(OUTRO_EMISSOR, 1, u"H"_s), 951);
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s), 501);

        // Deleting the highest invoice frees its number; a lower one leaves a gap.
        doExec(u"UPDATE TB_EMPRESA SET NUMERO_NOTA = NULL WHERE ID_EMPRESA = 1"_s);
        TServiceNfe::doExcluir(500, 1, u"H"_s, EMISSOR);
        QCOMPARE(TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s), 121);
    }

    // A new invoice goes into the issuer's environment of the moment: homologation in SERIE_INICIAL,
    // production in the greater of SERIE_INICIAL and SERIE, numbered in that series.
    void numeracaoNovaNota_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("ambiente");
        QTest::addColumn<int>("serie");
        QTest::addColumn<int>("serieInicial");
        QTest::addColumn<int>("serieEsperada");
        QTest::addColumn<int>("numeroEsperado");
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", int(tbFirebird) }, { "postgresql", int(tbPostgreSQL) } }) {
            QTest::addRow("%s homologação", nome) << tipo << u"H"_s << 3 << 2 << 2 << 21;
            QTest::addRow("%s produção, SERIE maior", nome) << tipo << u"P"_s << 3 << 2 << 3 << 31;
            QTest::addRow("%s produção, SERIE_INICIAL maior", nome) << tipo << u"P"_s << 1 << 2 << 2 << 201;
        }
    }
    void numeracaoNovaNota()
    {
        QFETCH(int, tipo);
        QFETCH(QString, ambiente);
        QFETCH(int, serie);
        QFETCH(int, serieInicial);
        QFETCH(int, serieEsperada);
        QFETCH(int, numeroEsperado);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        doExec(u"UPDATE TB_EMPRESA SET WS_TIPO_AMBIENTE = '%1', SERIE = %2, SERIE_INICIAL = %3 WHERE ID_EMPRESA = 1"_s
                   .arg(ambiente)
                   .arg(serie)
                   .arg(serieInicial));
        doInsereNota(EMISSOR, 20, u"A"_s, u"H"_s, 2);
        doInsereNota(EMISSOR, 30, u"E"_s, u"P"_s, 3);
        doInsereNota(EMISSOR, 100, u"E"_s, u"P"_s, 1);
        doInsereNota(EMISSOR, 200, u"E"_s, u"P"_s, 2);
        const TNumeracaoNfe numeracao = TServiceNfe::doNumeracaoNovaNfe(EMISSOR);
        QCOMPARE(numeracao.Ambiente, ambiente);
        QCOMPARE(numeracao.Serie, serieEsperada);
        QCOMPARE(numeracao.Numero, numeroEsperado);
    }

    // Two workstations compute the same number for their new invoices; the second to save gets the
    // next free number instead of an error or a lost invoice, with its items under that number.
    void corrida_data() { doLinhasProdutos(false); }
    void corrida()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        const iConexaoPtr estacaoA = banco.Conexao;
        const iConexaoPtr estacaoB = banco.OutraEstacao();
        doInsereNota(EMISSOR, 7);

        TNotaTela notaA;
        TNotaTela notaB;
        TFactoryConexao::doDefineConexaoCompartilhada(estacaoA);
        doNovaNota(notaA, TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s), { 1 });
        TFactoryConexao::doDefineConexaoCompartilhada(estacaoB);
        doNovaNota(notaB, TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s), { 1, 2, 3 });
        QCOMPARE(notaA.Nfe.FieldByName(u"NUMERO"_s).AsInteger(), 8);
        QCOMPARE(notaB.Nfe.FieldByName(u"NUMERO"_s).AsInteger(), 8);

        TFactoryConexao::doDefineConexaoCompartilhada(estacaoA);
        QCOMPARE(TServiceNfe::doGravarNfe(notaA.Nfe, notaA.Itens), 8);
        TFactoryConexao::doDefineConexaoCompartilhada(estacaoB);
        QCOMPARE(TServiceNfe::doGravarNfe(notaB.Nfe, notaB.Itens), 9);
        QCOMPARE(notaB.Nfe.FieldByName(u"NUMERO"_s).AsInteger(), 9);
        QCOMPARE(notaB.Nfe.State(), dsBrowse);
        notaB.Itens.First();
        QCOMPARE(notaB.Itens.FieldByName(u"NUMERO"_s).AsInteger(), 9);
        QCOMPARE(notaB.Itens.FieldByName(u"STATUS"_s).AsString(), u"E"_s);

        TFactoryConexao::doDefineConexaoCompartilhada(estacaoA);
        QCOMPARE(doNumeros(EMISSOR), (QList<int> { 7, 8, 9 }));
        QCOMPARE(doItens(8), QStringList { u"1:3"_s });
        QCOMPARE(doItens(9), (QStringList { u"1:3"_s, u"2:6"_s, u"3:9"_s }));

        // With the tries used up the invoice is not stored, the operator is told why, and the screen's
        // rows are as they were, ready for another GRAVAR.
        TNotaTela notaC;
        doNovaNota(notaC, 9, { 1 });
        const QString erro = doErro([&] { TServiceNfe::doGravarNfe(notaC.Nfe, notaC.Itens, {}, 1); });
        QVERIFY2(
            erro.startsWith(u"[GRAVAR NF-E] Outras estações gravaram as notas de número 000009 a 000009 da série 1"_s),
            qPrintable(erro));
        QVERIFY2(erro.contains(u"Grave novamente"_s), qPrintable(erro));
        QCOMPARE(notaC.Nfe.State(), dsInsert);
        QCOMPARE(notaC.Nfe.FieldByName(u"NUMERO"_s).AsInteger(), 9);
        QCOMPARE(doNumeros(EMISSOR), (QList<int> { 7, 8, 9 }));
        QCOMPARE(doItens(9).size(), 3);
        QCOMPARE(TServiceNfe::doGravarNfe(notaC.Nfe, notaC.Itens), 10);

        // The database itself refuses a second invoice under a taken key, whoever writes it.
        QVERIFY(!doErro([] { doInsereNota(EMISSOR, 10); }).isEmpty());
        estacaoB->Desconectar();
    }

    // The same at the very same moment: workstation A's insert of the number is not committed yet
    // when B (its own connection, its own thread) inserts it. B waits for A, then goes on to the next
    // number; nothing is lost and no number is stored twice.
    void corridaSimultanea_data() { doLinhasProdutos(false); }
    void corridaSimultanea()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        const iConexaoPtr estacaoA = banco.Conexao;
        const int numero = TServiceNfe::doGeraNumeroNfe(EMISSOR, 1, u"H"_s);
        QCOMPARE(numero, 1);

        estacaoA->AbrirTransacao();
        TFactoryDataset::New()
            ->Connection(estacaoA)
            ->Sql(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, SITUACAO) VALUES (1, 'H', 1, :N, 'A')"_s)
            ->ParamInteger(u"N"_s, numero)
            ->ExecSQL();

        std::atomic<int> numeroB { -1 };
        QString erroB;
        const QString arquivo = banco.Arquivo;
        std::thread estacaoB([&, tipo] {
            // A connection belongs to the thread that opened it.
            iConexaoPtr conexao = TBancosTeste::Conectar(TTipoBanco(tipo), arquivo);
            TFactoryConexao::doDefineConexaoCompartilhada(conexao);
            try {
                TNotaTela nota;
                doNovaNota(nota, numero, { 1, 2 });
                numeroB = TServiceNfe::doGravarNfe(nota.Nfe, nota.Itens);
            } catch (const EQuillon &e) {
                erroB = e.mensagem();
                numeroB = 0;
            }
            // Closed here, in its own thread, not by whoever replaces the shared connection.
            TFactoryConexao::doDefineConexaoCompartilhada(nullptr);
            conexao->Desconectar();
            conexao.reset();
        });
        QThread::msleep(700);
        // B is still waiting for A's transaction.
        const int antes = numeroB;
        estacaoA->FecharTransacao();
        estacaoB.join();
        TFactoryConexao::doDefineConexaoCompartilhada(estacaoA);

        QCOMPARE(antes, -1);
        QVERIFY2(erroB.isEmpty(), qPrintable(erroB));
        QCOMPARE(int(numeroB), numero + 1);
        QCOMPARE(doNumeros(EMISSOR), (QList<int> { numero, numero + 1 }));
        QCOMPARE(doItens(numero + 1), (QStringList { u"1:3"_s, u"2:6"_s }));
    }

    // A new invoice whose item cannot be stored leaves no header behind.
    void novaNotaTudoOuNada_data() { doLinhasProdutos(false); }
    void novaNotaTudoOuNada()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        TNotaTela nota;
        doNovaNota(nota, 0, { 1, 2, 2 });
        const QString erro = doErro([&] { TServiceNfe::doGravarNfe(nota.Nfe, nota.Itens); });
        QVERIFY2(erro.startsWith(u"[GRAVAR NF-E] "_s), qPrintable(erro));
        QVERIFY(!erro.contains(u"Outras estações"_s));
        QCOMPARE(doNumeros(EMISSOR), QList<int>());
        QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_ITEM"_s), 0);
        QCOMPARE(nota.Nfe.State(), dsInsert);
        QVERIFY(nota.Nfe.FieldByName(u"NUMERO"_s).IsNull());
    }

    // Saving an open invoice writes the header, the new and changed items and the item deletions in
    // one transaction: when any statement fails, the stored invoice is as it was.
    void gravarComExclusoes_data() { doLinhasProdutos(false); }
    void gravarComExclusoes()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        doInsereNota(EMISSOR, 5, u"A"_s, u"H"_s, 1, 3);
        doInsereNota(EMISSOR, 6, u"A"_s, u"H"_s, 1, 2);

        {
            // Item 2 deleted, the total changed, and a new item under a number already stored.
            TNotaTela nota;
            doAbreNota(nota, 5);
            nota.Nfe.FieldByName(u"VL_TOTAL_NF"_s).setAsFloat(99);
            QVERIFY(nota.Itens.Locate(u"ITEM"_s, 2));
            nota.Itens.Delete();
            doNovoItem(nota.Itens, 3, 1);
            const QString erro = doErro([&] { TServiceNfe::doGravarNfe(nota.Nfe, nota.Itens, { 2 }); });
            QVERIFY2(erro.startsWith(u"[GRAVAR NF-E] "_s), qPrintable(erro));
            QCOMPARE(doItens(5), (QStringList { u"1:1"_s, u"2:2"_s, u"3:3"_s }));
            QCOMPARE(doTexto(u"SELECT CAST(VL_TOTAL_NF AS INTEGER) FROM TB_NFE WHERE NUMERO = 5"_s), u"10"_s);
            QCOMPARE(nota.Nfe.State(), dsEdit);
        }
        {
            TNotaTela nota;
            doAbreNota(nota, 5);
            nota.Nfe.FieldByName(u"VL_TOTAL_NF"_s).setAsFloat(99);
            QVERIFY(nota.Itens.Locate(u"ITEM"_s, 2));
            nota.Itens.Delete();
            QVERIFY(nota.Itens.Locate(u"ITEM"_s, 1));
            nota.Itens.Edit();
            nota.Itens.FieldByName(u"QUANTIDADE"_s).setAsFloat(7);
            nota.Itens.Post();
            doNovoItem(nota.Itens, 4, 8);
            QCOMPARE(TServiceNfe::doGravarNfe(nota.Nfe, nota.Itens, { 2 }), 5);
            QCOMPARE(doItens(5), (QStringList { u"1:7"_s, u"3:3"_s, u"4:8"_s }));
            QCOMPARE(doTexto(u"SELECT CAST(VL_TOTAL_NF AS INTEGER) FROM TB_NFE WHERE NUMERO = 5"_s), u"99"_s);
            QCOMPARE(nota.Nfe.State(), dsBrowse);
            QVERIFY(nota.Itens.Locate(u"ITEM"_s, 4));
            QCOMPARE(nota.Itens.FieldByName(u"STATUS"_s).AsString(), u"E"_s);
            // Saving again writes nothing twice: the new item is stored now.
            QCOMPARE(TServiceNfe::doGravarNfe(nota.Nfe, nota.Itens), 5);
            QCOMPARE(doItens(5), (QStringList { u"1:7"_s, u"3:3"_s, u"4:8"_s }));
        }
        QCOMPARE(doItens(6), (QStringList { u"1:1"_s, u"2:2"_s }));
    }

    // A clone is a new invoice in typing with the next number of the same series and environment,
    // the source's items and values, and nothing of the source's authorisation.
    void clone_data() { doLinhasProdutos(false); }
    void clone()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        doInsereNota(EMISSOR, 40, u"A"_s, u"H"_s, 1, 2);
        doInsereNota(EMISSOR, 41);
        const QString chave = u"35260112345678000195550010000000401000000404"_s;
        TServiceNfe::doGravarStatus(TStatusNfe::tnfAutorizada, 40, u"Autorizado o uso da NF-e"_s, 100, u"<nfeProc/>"_s,
            QDateTime(QDate(2026, 1, 10), QTime(9, 30)), u"135260000000001"_s, chave, u"H"_s, 1);
        doExec(u"UPDATE TB_NFE SET PROTOCOLO = 'PROTOCOLO 135260000000001', CODIGO_NUMERICO = 4, "
               "OBSERVACAO = 'PEDIDO 77', ID_TRANSPORTADORA = 3 WHERE NUMERO = 40"_s);

        const int novo = TServiceNfe::doClonarNFe(40, 1, u"H"_s);
        QCOMPARE(novo, 42);
        TClientDataSet copia;
        TServiceNfe::doConsultarNfe(42, 1, copia, u"H"_s);
        QCOMPARE(copia.RecordCount(), 1);
        QCOMPARE(copia.FieldByName(u"SITUACAO"_s).AsString(), u"A"_s);
        for (const QString &campo : { u"CHAVE_ACESSO"_s, u"NPROT"_s, u"XML"_s, u"PROTOCOLO"_s, u"XMOTIVO"_s })
            QVERIFY2(copia.FieldByName(campo).AsString().isEmpty(), qPrintable(campo));
        QVERIFY(copia.FieldByName(u"DHRECBTO"_s).IsNull());
        QCOMPARE(copia.FieldByName(u"CSTAT"_s).AsInteger(), 0);
        QCOMPARE(copia.FieldByName(u"OBSERVACAO"_s).AsString(), u"PEDIDO 77"_s);
        QCOMPARE(copia.FieldByName(u"ID_TRANSPORTADORA"_s).AsInteger(), 3);
        QCOMPARE(copia.FieldByName(u"ID_PESSOA"_s).AsInteger(), 1);
        QCOMPARE(copia.FieldByName(u"VL_TOTAL_NF"_s).AsFloat(), 10.0);
        QVERIFY(copia.FieldByName(u"DT_EMISSAO"_s).AsDateTime().secsTo(QDateTime::currentDateTime()) < 120);
        QVERIFY(copia.FieldByName(u"CODIGO_NUMERICO"_s).AsInteger() >= 0);
        QVERIFY(copia.FieldByName(u"CODIGO_NUMERICO"_s).AsInteger() <= 99999998);
        QCOMPARE(doItens(42), (QStringList { u"1:1"_s, u"2:2"_s }));

        // The source is untouched and the copy is no second way to its XML.
        QCOMPARE(TServiceNfe::doRetornaXMLNFePorChave(chave), u"<nfeProc/>"_s);
        QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE WHERE NPROT = '135260000000001'"_s), 1);
        QCOMPARE(doItens(40), (QStringList { u"1:1"_s, u"2:2"_s }));

        // A missing source is reported and copies nothing.
        const QString erro = doErro([] { TServiceNfe::doClonarNFe(77, 1, u"H"_s); });
        QVERIFY2(erro.startsWith(u"[CLONAR NF-E] "_s), qPrintable(erro));
        QCOMPARE(doNumeros(EMISSOR), (QList<int> { 40, 41, 42 }));
    }

    // Deleting an invoice removes its items with it, or nothing at all.
    void exclusao_data() { doLinhasProdutos(false); }
    void exclusao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        doInsereNota(EMISSOR, 1, u"A"_s, u"H"_s, 1, 2);
        doInsereNota(EMISSOR, 2, u"A"_s, u"H"_s, 1, 3);
        doInsereNota(EMISSOR, 3, u"A"_s, u"H"_s, 1, 1);
        doInsereNota(EMISSOR, 4, u"E"_s, u"H"_s, 1, 1);
        doInsereNota(EMISSOR, 1, u"A"_s, u"P"_s, 1, 1);

        TServiceNfe::doExcluir(1, 1, u"H"_s, EMISSOR);
        QCOMPARE(doNumeros(EMISSOR), (QList<int> { 2, 3, 4 }));
        QCOMPARE(doItens(1), QStringList());
        QCOMPARE(doItens(1, u"P"_s), QStringList { u"1:1"_s });

        // Something else still refers to the header: the items deleted before it come back.
        doExec(u"CREATE TABLE TB_TESTE_REF_NFE (ID_EMPRESA INTEGER NOT NULL, AMBIENTE VARCHAR(1) NOT NULL, "
               "SERIE INTEGER NOT NULL, NUMERO INTEGER NOT NULL, FOREIGN KEY (ID_EMPRESA, AMBIENTE, SERIE, NUMERO) "
               "REFERENCES TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO))"_s);
        doExec(u"INSERT INTO TB_TESTE_REF_NFE VALUES (1, 'H', 1, 2)"_s);
        QVERIFY(doErro([] { TServiceNfe::doExcluir(2, 1, u"H"_s, EMISSOR); }).startsWith(u"[EXCLUIR NF-E] "_s));
        QCOMPARE(doItens(2), (QStringList { u"1:1"_s, u"2:2"_s, u"3:3"_s }));

        // An item that cannot go keeps the whole invoice.
        doExec(u"CREATE TABLE TB_TESTE_REF_ITEM (ID_EMPRESA INTEGER NOT NULL, AMBIENTE VARCHAR(1) NOT NULL, "
               "SERIE INTEGER NOT NULL, NUMERO INTEGER NOT NULL, ITEM INTEGER NOT NULL, "
               "FOREIGN KEY (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ITEM) "
               "REFERENCES TB_NFE_ITEM (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ITEM))"_s);
        doExec(u"INSERT INTO TB_TESTE_REF_ITEM VALUES (1, 'H', 1, 3, 1)"_s);
        QVERIFY(doErro([] { TServiceNfe::doExcluir(3, 1, u"H"_s, EMISSOR); }).startsWith(u"[EXCLUIR NF-E] "_s));
        QCOMPARE(doNumeros(EMISSOR), (QList<int> { 2, 3, 4 }));
        QCOMPARE(doItens(3), QStringList { u"1:1"_s });

        // An invoice SEFAZ knows is never deleted.
        QCOMPARE(doErro([] { TServiceNfe::doExcluir(4, 1, u"H"_s, EMISSOR); }),
            u"[EXCLUIR NF-E] Somente uma nota em digitação pode ser excluída !"_s);
        QCOMPARE(doItens(4), QStringList { u"1:1"_s });

        // One item of an open invoice.
        TServiceNfeItem::doExcluir(2, 1, u"H"_s, 2, EMISSOR);
        QCOMPARE(doItens(2), (QStringList { u"1:1"_s, u"3:3"_s }));
    }

    // Status and XML writes, and the XML read back by number and by key.
    void statusEXml_data() { doLinhasProdutos(false); }
    void statusEXml()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        doInsereNota(EMISSOR, 1);
        doInsereNota(EMISSOR, 2);
        doInsereNota(OUTRO_EMISSOR, 1);

        // An XML far longer than any text column, with quotes and accents, stored and read back whole.
        QString xml = u"<NFe><infNFe Id=\"NFe1\"><xNome>JOÃO D'ÁVILA & FILHOS</xNome>"_s;
        while (xml.size() < 70000)
            xml += u"<det><xProd>AÇÚCAR 'CRISTAL' 1KG</xProd></det>"_s;
        xml += u"</infNFe></NFe>"_s;
        TServiceNfe::doGravaXMLNFe(1, 1, xml, TStatusNfe::tnfTimeout, u"H"_s);
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorNumero(1, 1, cds, u"H"_s);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"XML"_s).AsString(), xml);
        QCOMPARE(doTexto(u"SELECT SITUACAO FROM TB_NFE WHERE ID_EMPRESA = 1 AND NUMERO = 1"_s), u"T"_s);
        // The status alone, of the working issuer's invoice of that environment and series only.
        QCOMPARE(TServiceNfe::doSituacaoNfe(1, 1, u"H"_s).value_or(u"nenhuma"_s), u"T"_s);
        QCOMPARE(TServiceNfe::doSituacaoNfe(2, 1, u"H"_s).value_or(u"nenhuma"_s), u"A"_s);
        QVERIFY(!TServiceNfe::doSituacaoNfe(1, 1, u"P"_s));
        QVERIFY(!TServiceNfe::doSituacaoNfe(1, 2, u"H"_s));
        QVERIFY(!TServiceNfe::doSituacaoNfe(3, 1, u"H"_s));
        doInsereNota(OUTRO_EMISSOR, 3, u"E"_s);
        QVERIFY(!TServiceNfe::doSituacaoNfe(3, 1, u"H"_s));

        // The recovery query answered 217: back in typing with the XML emptied.
        TServiceNfe::doGravaXMLNFe(1, 1, QString(), TStatusNfe::tnfEmDigitacao, u"H"_s);
        TServiceNfe::doCapturaXMLNFePorNumero(1, 1, cds, u"H"_s);
        QVERIFY(cds.FieldByName(u"XML"_s).AsString().isEmpty());
        QCOMPARE(TServiceNfe::doQtdeNfeEmDigitacao(), 2);

        const QString chave = u"35260112345678000195550010000000011000000010"_s;
        const QDateTime recebida(QDate(2026, 1, 5), QTime(14, 2, 3));
        TServiceNfe::doGravarStatus(TStatusNfe::tnfAutorizada, 1, u"Autorizado o uso da NF-e"_s, 100, xml, recebida,
            u"135260000012345"_s, chave, u"H"_s, 1);
        QCOMPARE(TServiceNfe::doRetornaXMLNFePorChave(chave), xml);
        TServiceNfe::doCapturaXMLNFePorChave(chave, cds);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(doTexto(u"SELECT NPROT FROM TB_NFE WHERE ID_EMPRESA = 1 AND NUMERO = 1"_s), u"135260000012345"_s);
        QCOMPARE(doInteiro(u"SELECT CSTAT FROM TB_NFE WHERE ID_EMPRESA = 1 AND NUMERO = 1"_s), 100);
        TClientDataSet nota;
        TServiceNfe::doConsultarNfe(1, 1, nota, u"H"_s);
        QCOMPARE(nota.FieldByName(u"DHRECBTO"_s).AsDateTime(), recebida);
        QCOMPARE(nota.FieldByName(u"XMOTIVO"_s).AsString(), u"Autorizado o uso da NF-e"_s);
        // Only the working issuer's invoice was touched.
        QCOMPARE(doTexto(u"SELECT SITUACAO FROM TB_NFE WHERE ID_EMPRESA = 2 AND NUMERO = 1"_s), u"A"_s);

        // A key no row has: the prefixed not-found message; a text that looks like SQL is only a key.
        QCOMPARE(
            doErro([] { TServiceNfe::doRetornaXMLNFePorChave(u"35260112345678000195550010000000029999999999"_s); }),
            u"[CONSULTAR XML NF-E POR CHAVE] XML não encontrado !"_s);
        QCOMPARE(doErro([] { TServiceNfe::doRetornaXMLNFePorChave(u"' OR '1' = '1"_s); }),
            u"[CONSULTAR XML NF-E POR CHAVE] XML não encontrado !"_s);

        TServiceNfe::doGravaCancelamento(1, 1, u"H"_s);
        QCOMPARE(doTexto(u"SELECT SITUACAO FROM TB_NFE WHERE ID_EMPRESA = 1 AND NUMERO = 1"_s), u"C"_s);
        QCOMPARE(TServiceNfe::doQtdeNfeCancelada(), 1);
        QCOMPARE(TServiceNfe::doQtdeNfeProcessada(EMISSOR), 1);

        // The support adjustment moves the row to the new key.
        const QString nova = u"35260112345678000195550010000000011000000028"_s;
        TServiceNfe::doGravaAjusteNFe(TStatusNfe::tnfAutorizada, chave, 100, u"<ajustado/>"_s, nova);
        QCOMPARE(TServiceNfe::doRetornaXMLNFePorChave(nova), u"<ajustado/>"_s);
        QVERIFY(doErro([&] { TServiceNfe::doRetornaXMLNFePorChave(chave); }).endsWith(u"XML não encontrado !"_s));
        QCOMPARE(TServiceNfe::doQtdeNfeAutorizada(), 1);

        // A status write whose key matches no row changes nothing and says nothing.
        TServiceNfe::doGravarStatus(TStatusNfe::tnfDenegada, 99, u"Uso Denegado"_s, 110, QString(), QDateTime(),
            QString(), QString(), u"H"_s, 1);
        QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE WHERE SITUACAO = 'D'"_s), 0);
    }

    // The accountant's period: one status, the working issuer, SEFAZ's reception day within the two
    // days given (both included), newest number first.
    void periodo_data() { doLinhasProdutos(false); }
    void periodo()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        const struct
        {
            qint64 empresa;
            int numero;
            TStatusNfe status;
            QDateTime recebida;
        } notas[] = {
            { EMISSOR, 1, TStatusNfe::tnfAutorizada, QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59)) },
            { EMISSOR, 2, TStatusNfe::tnfAutorizada, QDateTime(QDate(2026, 3, 1), QTime(0, 0, 0)) },
            { EMISSOR, 3, TStatusNfe::tnfAutorizada, QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59)) },
            { EMISSOR, 4, TStatusNfe::tnfCancelada, QDateTime(QDate(2026, 3, 15), QTime(10, 0, 0)) },
            { EMISSOR, 5, TStatusNfe::tnfAutorizada, QDateTime(QDate(2026, 4, 1), QTime(0, 0, 1)) },
            { EMISSOR, 6, TStatusNfe::tnfAutorizada, QDateTime(QDate(2026, 3, 10), QTime(8, 0, 0)) },
            { OUTRO_EMISSOR, 7, TStatusNfe::tnfAutorizada, QDateTime(QDate(2026, 3, 10), QTime(8, 0, 0)) },
        };
        for (const auto &n : notas) {
            doInsereNota(n.empresa, n.numero);
            dmDados->fIdEmpresaEmissora = n.empresa;
            TServiceNfe::doGravarStatus(n.status, n.numero, QString(), 100, QString(), n.recebida, QString(),
                u"CHAVE%1"_s.arg(n.numero), u"H"_s, 1);
        }
        dmDados->fIdEmpresaEmissora = EMISSOR;

        TClientDataSet cds;
        TServiceNfe::doConsultarNfeStatusPeriodo(TStatusNfe::tnfAutorizada, cds, QDate(2026, 3, 1), QDate(2026, 3, 31));
        QStringList linhas;
        for (cds.First(); !cds.Eof(); cds.Next())
            linhas << u"%1 %2 %3"_s.arg(cds.FieldByName(u"NUMERO"_s).AsInteger())
                          .arg(cds.FieldByName(u"CHAVE_ACESSO"_s).AsString(), cds.FieldByName(u"NOME"_s).AsString());
        QCOMPARE(linhas,
            (QStringList {
                u"6 CHAVE6 CLIENTE 12 LTDA"_s, u"3 CHAVE3 CLIENTE 12 LTDA"_s, u"2 CHAVE2 CLIENTE 12 LTDA"_s }));
        TServiceNfe::doConsultarNfeStatusPeriodo(TStatusNfe::tnfCancelada, cds, QDate(2026, 3, 1), QDate(2026, 3, 31));
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(TServiceNfe::doQtdeNfeAutorizada(), 5);
        QCOMPARE(TServiceNfe::doQtdeNfeProcessada(OUTRO_EMISSOR), 1);
    }

    // The document filling's four data sets: the item's own values under the plain names, the
    // product's under "_1"; no carrier row for an invoice without one.
    void dadosDocumento_data() { doLinhasProdutos(false); }
    void dadosDocumento()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        doExec(u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (905, 'VENDA DE MERCADORIA')"_s);
        doExec(u"INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CIDADE) "
               "VALUES (3, 'TRANSPORTES RAPIDO', 3550308)"_s);
        doExec(u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, DESCRICAO, CEST, UND_VENDA) "
               "VALUES (3, 2, 'PRODUTO DO OUTRO EMISSOR', '9999999', 'CX')"_s);
        doExec(u"UPDATE TB_PRODUTO SET CEST = '0100100', UND_VENDA = 'PC' WHERE ID_PRODUTO = 1"_s);
        doInsereNota(EMISSOR, 8, u"A"_s, u"H"_s, 1, 2);
        doInsereNota(EMISSOR, 9, u"A"_s, u"H"_s, 1, 1);
        doExec(u"UPDATE TB_NFE SET ID_NATOPERACAO = 905 WHERE NUMERO IN (8, 9)"_s);
        doExec(u"UPDATE TB_NFE SET ID_TRANSPORTADORA = 3 WHERE NUMERO = 8"_s);
        doExec(u"UPDATE TB_NFE_ITEM SET CEST = '2806300', ID_PRODUTO = 2 WHERE NUMERO = 8 AND ITEM = 2"_s);
        doExec(u"UPDATE TB_NFE_ITEM SET CEST = '1700100' WHERE NUMERO = 8 AND ITEM = 1"_s);

        TClientDataSet nfe, cliente, transportadora, itens;
        TServiceNfe::doCarregaDataSetNotaFiscal(8, 1, nfe, cliente, transportadora, itens, u"H"_s, 1);
        QCOMPARE(nfe.RecordCount(), 1);
        QCOMPARE(nfe.FieldByName(u"NATUREZA_OPERACAO"_s).AsString(), u"VENDA DE MERCADORIA"_s);
        QCOMPARE(cliente.FieldByName(u"NOME"_s).AsString(), u"CLIENTE 12 LTDA"_s);
        QCOMPARE(transportadora.RecordCount(), 1);
        QCOMPARE(transportadora.FieldByName(u"RAZAO_SOCIAL"_s).AsString(), u"TRANSPORTES RAPIDO"_s);
        QCOMPARE(transportadora.FieldByName(u"UF"_s).AsString(), u"SP"_s);
        QVERIFY(!transportadora.FieldByName(u"CIDADE_DESCRICAO"_s).AsString().isEmpty());
        QCOMPARE(itens.RecordCount(), 2);
        itens.First();
        QCOMPARE(itens.FieldByName(u"ITEM"_s).AsInteger(), 1);
        QCOMPARE(itens.FieldByName(u"CEST"_s).AsString(), u"1700100"_s);
        QCOMPARE(itens.FieldByName(u"CEST_1"_s).AsString(), u"0100100"_s);
        QCOMPARE(itens.FieldByName(u"UND_VENDA"_s).AsString(), u"PC"_s);
        QCOMPARE(itens.FieldByName(u"DESCRICAO"_s).AsString(), u"PARAFUSO"_s);
        QCOMPARE(itens.FieldByName(u"QUANTIDADE"_s).AsFloat(), 1.0);
        // Every column of both tables, as a query of each describes them, and nothing else.
        const auto colunas = [](const QString &aTabela) {
            const auto cds = TFactoryDataset::New()
                                 ->Connection(TFactoryConexao::ConexaoCompartilhada())
                                 ->Sql(u"SELECT * FROM "_s + aTabela + u" WHERE 1 = 0"_s)
                                 ->OpenSQLToCDS();
            QStringList nomes;
            for (int i = 0; i < cds->FieldCount(); ++i)
                nomes << cds->Fields(i).FieldName().toUpper();
            return nomes;
        };
        QStringList esperadas = colunas(u"TB_NFE_ITEM"_s);
        const QStringList doItem = esperadas;
        for (const QString &nome : colunas(u"TB_PRODUTO"_s))
            esperadas << (doItem.contains(nome) ? nome + u"_1"_s : nome);
        QStringList obtidas;
        for (int i = 0; i < itens.FieldCount(); ++i)
            obtidas << itens.Fields(i).FieldName().toUpper();
        esperadas.sort();
        obtidas.sort();
        QCOMPARE(obtidas, esperadas);
        itens.Next();
        QCOMPARE(itens.FieldByName(u"CEST"_s).AsString(), u"2806300"_s);
        QCOMPARE(itens.FieldByName(u"DESCRICAO"_s).AsString(), u"PORCA"_s);

        TServiceNfe::doCarregaDataSetNotaFiscal(9, 1, nfe, cliente, transportadora, itens, u"H"_s, 1);
        QCOMPARE(transportadora.RecordCount(), 0);
        QCOMPARE(itens.RecordCount(), 1);
    }

    // The invoice list: the working issuer's newest invoices; a term is the number or a piece of the
    // customer's name, taken as typed.
    void lista_data() { doLinhasProdutos(false); }
    void lista()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        for (int numero : { 3, 12, 40, 41 })
            doInsereNota(EMISSOR, numero);
        doExec(u"UPDATE TB_NFE SET ID_PESSOA = 2 WHERE NUMERO IN (40, 41)"_s);
        doInsereNota(OUTRO_EMISSOR, 99);
        const auto numeros = [](const QString &aTermo, int aLimite) {
            TClientDataSet cds;
            TServiceNfe::doConsultar(aTermo, cds, aLimite);
            QList<int> lista;
            for (cds.First(); !cds.Eof(); cds.Next())
                lista << cds.FieldByName(u"NUMERO"_s).AsInteger();
            return lista;
        };
        QCOMPARE(numeros(QString(), 100), (QList<int> { 41, 40, 12, 3 }));
        QCOMPARE(numeros(QString(), 2), (QList<int> { 41, 40 }));
        QCOMPARE(numeros(u"12"_s, 100), (QList<int> { 12, 3 }));
        QCOMPARE(numeros(u"40"_s, 100), QList<int> { 40 });
        QCOMPARE(numeros(u"100%"_s, 100), (QList<int> { 41, 40 }));
        QCOMPARE(numeros(u"1_"_s, 100), QList<int>());
        QCOMPARE(numeros(u"' OR '1' = '1"_s, 100), QList<int>());

        TClientDataSet cds;
        TServiceNfe::doConsultar(QString(), cds, 1);
        QCOMPARE(cds.FieldByName(u"NUMERO"_s).ProviderFlags(), TProviderFlags(pfInKey));
        QCOMPARE(cds.FieldByName(u"NOME"_s).ProviderFlags(), TProviderFlags());
        QCOMPARE(cds.FieldByName(u"NUMERO"_s).DisplayText(), u"000041"_s);
    }

    // A name fragment a few customers share and one most customers share are searched differently;
    // both give the same rows, newest first, cut at the page, with the number still matching.
    void listaPorCliente_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("termo");
        QTest::addColumn<int>("limite");
        QTest::addColumn<QList<int>>("esperados");
        const QList<QPair<QString, int>> produtos { { u"firebird"_s, tbFirebird }, { u"postgresql"_s, tbPostgreSQL } };
        for (const auto &[nome, tipo] : produtos) {
            const auto linha = [&](const char *aCaso, const QString &aTermo, int aLimite, const QList<int> &aNumeros) {
                QTest::addRow("%s/%s", qPrintable(nome), aCaso) << tipo << aTermo << aLimite << aNumeros;
            };
            // 'ATACADO 7-1' is in 21 names, 'ATACADO' and '7' in 101; no name holds '120'.
            linha("poucos clientes", u"ATACADO 7-1"_s, 100, { 60, 51, 50 });
            linha("poucos clientes, mais que a página", u"ATACADO 7-1"_s, 2, { 60, 51 });
            linha("poucos clientes, sem limite", u"ATACADO 7-1"_s, 0, { 60, 51, 50 });
            linha("um cliente e o número", u"110"_s, 100, { 110, 60, 51 });
            linha("muitos clientes", u"ATACADO"_s, 100, { 60, 52, 51, 50 });
            linha("muitos clientes, mais que a página", u"ATACADO"_s, 2, { 60, 52 });
            linha("muitos clientes e o número", u"7"_s, 100, { 60, 52, 51, 50, 7 });
            linha("só o número", u"120"_s, 100, { 120 });
            linha("nenhum", u"ATACADO 7-999"_s, 100, {});
            linha("curinga no termo", u"ATACADO_7"_s, 100, {});
        }
    }
    void listaPorCliente()
    {
        QFETCH(int, tipo);
        QFETCH(QString, termo);
        QFETCH(int, limite);
        QFETCH(QList<int>, esperados);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBanco banco(*FBancos, TTipoBanco(tipo));
        for (int id = 10; id <= 110; ++id)
            doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (%1, 1, 'ATACADO 7-%1')"_s.arg(id));
        for (int numero : { 7, 40, 41, 50, 51, 52, 60, 110, 120 })
            doInsereNota(EMISSOR, numero);
        doExec(u"UPDATE TB_NFE SET ID_PESSOA = 2 WHERE NUMERO IN (40, 41)"_s);
        doExec(u"UPDATE TB_NFE SET ID_PESSOA = 10 WHERE NUMERO = 50"_s);
        doExec(u"UPDATE TB_NFE SET ID_PESSOA = 110 WHERE NUMERO IN (51, 60)"_s);
        doExec(u"UPDATE TB_NFE SET ID_PESSOA = 25 WHERE NUMERO = 52"_s);
        // Another issuer's invoice of a matching customer stays out.
        doInsereNota(OUTRO_EMISSOR, 70);
        doExec(u"UPDATE TB_NFE SET ID_PESSOA = 110 WHERE NUMERO = 70"_s);

        TClientDataSet cds;
        TServiceNfe::doConsultar(termo, cds, limite);
        QList<int> numeros;
        for (cds.First(); !cds.Eof(); cds.Next()) {
            numeros << cds.FieldByName(u"NUMERO"_s).AsInteger();
            QCOMPARE(cds.FieldByName(u"ID_EMPRESA"_s).AsInteger(), int(EMISSOR));
        }
        QCOMPARE(numeros, esperados);
    }
};

QTEST_GUILESS_MAIN(TstStore)
#include "tst_store.moc"
