// The scoped transaction: all statements of a write or none, on every product.
#include "BancoTeste.h"
#include "Dataset.Factory.h"
#include "Helper.Pastas.h"
#include "Transacao.Escopo.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// Each data-driven test fetches a product kind from doLinhasProdutos and skips it through
// QUILLON_PRODUTO_OU_PULA when that product is not available. It then opens a fresh connection
// from FBancos and uses doNovas to judge what the database really kept.
class TstTransacao : public QObject
{
    Q_OBJECT

    std::unique_ptr<TBancosTeste> FBancos;
    // Given to THelperPastas as the installation folder. Being declared after FBancos, it is
    // destroyed before it, which is why cleanupTestCase releases FBancos explicitly.
    QTemporaryDir FInstalacao;

    // Inserts one unit with a fixed name under the given id. Inserting an id that already exists
    // makes the database refuse the statement, and erroDesfazTudo relies on that.
    static void doInsere(const iConexaoPtr &aConexao, const QString &aId)
    {
        TFactoryDataset::New()
            ->Connection(aConexao)
            ->Sql(u"INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:ID, :NOME)"_s)
            ->ParamString(u"ID"_s, aId)
            ->ParamString(u"NOME"_s, u"Unidade de teste"_s)
            ->ExecSQL();
    }
    // Counts each of the three test ids separately and returns those that exist, always in the
    // order TX1, TX2, TX3, so a plain list comparison checks the result.
    static QStringList doNovas(const iConexaoPtr &aConexao)
    {
        QStringList ids;
        for (const QString &id : { u"TX1"_s, u"TX2"_s, u"TX3"_s }) {
            const qint64 n = TFactoryDataset::New()
                                 ->Connection(aConexao)
                                 ->Select(u"COUNT(*)"_s)
                                 ->From(u"TB_UNIDADE"_s)
                                 ->Where(u"ID_UNIDADE = :ID"_s)
                                 ->ParamString(u"ID"_s, id)
                                 ->ToResultInteger();
            if (n > 0)
                ids << id;
        }
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The installation folder is set before TBancosTeste is constructed.
        THelperPastas::doDefinePastaInstalacao(FInstalacao.path());
        FBancos = std::make_unique<TBancosTeste>();
    }
    // Releases the databases while FInstalacao's folder still exists.
    void cleanupTestCase() { FBancos.reset(); }

    void confirmadaGravaTudo_data() { doLinhasProdutos(); }
    void confirmadaGravaTudo()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = FBancos->Nova(TTipoBanco(tipo));
        {
            TTransacaoEscopo transacao(conexao);
            // No transaction was open on the fresh connection, so the guard opened its own.
            QVERIFY(transacao.IsPropria());
            QVERIFY(conexao->isTransacaoAberta());
            doInsere(conexao, u"TX1"_s);
            doInsere(conexao, u"TX2"_s);
            // Confirming inside the block means the guard's destructor at the closing brace has
            // nothing left to undo.
            transacao.doConfirmar();
        }
        QVERIFY(!conexao->isTransacaoAberta());
        QCOMPARE(doNovas(conexao), (QStringList { u"TX1"_s, u"TX2"_s }));
    }

    void erroDesfazTudo_data() { doLinhasProdutos(); }
    void erroDesfazTudo()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = FBancos->Nova(TTipoBanco(tipo));
        bool falhou = false;
        try {
            TTransacaoEscopo transacao(conexao);
            doInsere(conexao, u"TX1"_s);
            doInsere(conexao, u"TX2"_s);
            doInsere(conexao, u"TX1"_s); // the key already exists: the database refuses it
            transacao.doConfirmar();
        } catch (const EQuillon &) {
            falhou = true;
        }
        QVERIFY(falhou);
        QVERIFY(!conexao->isTransacaoAberta());
        // Even TX1 and TX2, whose inserts succeeded, are gone.
        QCOMPARE(doNovas(conexao), QStringList());

        // The connection is usable afterwards and a new write goes through.
        TTransacaoEscopo depois(conexao);
        doInsere(conexao, u"TX3"_s);
        depois.doConfirmar();
        QCOMPARE(doNovas(conexao), QStringList { u"TX3"_s });
    }

    void semConfirmarDesfaz_data() { doLinhasProdutos(); }
    void semConfirmarDesfaz()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = FBancos->Nova(TTipoBanco(tipo));
        {
            // The block ends without doConfirmar, so the guard's destructor undoes the insert.
            TTransacaoEscopo transacao(conexao);
            doInsere(conexao, u"TX1"_s);
        }
        QVERIFY(!conexao->isTransacaoAberta());
        QCOMPARE(doNovas(conexao), QStringList());
    }

    // A guard inside the caller's transaction joins it: its confirmation commits nothing, and an error
    // after it still undoes the inner statements.
    void aninhadaSegueAExterna_data() { doLinhasProdutos(); }
    void aninhadaSegueAExterna()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = FBancos->Nova(TTipoBanco(tipo));
        try {
            TTransacaoEscopo externa(conexao);
            doInsere(conexao, u"TX1"_s);
            {
                TTransacaoEscopo interna(conexao);
                // The outer guard already holds the transaction, so the inner one only joins it.
                QVERIFY(!interna.IsPropria());
                doInsere(conexao, u"TX2"_s);
                interna.doConfirmar();
            }
            // The inner confirmation closed nothing, because the transaction still belongs to the
            // outer guard.
            QVERIFY(conexao->isTransacaoAberta());
            throw EQuillon(u"falha depois do trecho interno"_s);
        } catch (const EQuillon &e) {
            QCOMPARE(e.mensagem(), u"falha depois do trecho interno"_s);
        }
        QVERIFY(!conexao->isTransacaoAberta());
        // TX2, confirmed by the inner guard, was undone together with TX1.
        QCOMPARE(doNovas(conexao), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstTransacao)
#include "tst_transacao.moc"
