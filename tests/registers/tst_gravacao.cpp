// Saves the database refuses, driven through the real screens on a fresh database of each product
// (embedded Firebird, the PostgreSQL server): the edit window keeps the row as typed with its key
// marks, the user corrects it and saves, closing without saving leaves the grid as the database
// holds it, and Excluir only ever reaches rows read from the database. The two-workstation race on
// a next-integer key takes the same road.
#include "InstalacaoTeste.h"

#include "../data/BancoTeste.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Formulario.Cfop.h"
#include "Formulario.NaturezaOperacao.h"
#include "Formulario.UnidadeMedida.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {
// Runs aAcao on the edit window once it is open (exec() returns only after aAcao closes it).
void doNoCadastro(std::function<void(TfrmPadraoCadastro &)> aAcao)
{
    QTimer::singleShot(0, [aAcao] {
        auto *cadastro = qobject_cast<TfrmPadraoCadastro *>(QApplication::activeModalWidget());
        QVERIFY2(cadastro, "a janela de edição não abriu");
        aAcao(*cadastro);
        // A check that failed half-way leaves the window open: it must not hold the test forever.
        if (cadastro->isVisible())
            cadastro->reject();
    });
}

void doGravar(TfrmPadraoCadastro &aCadastro)
{
    aCadastro.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
}

void doFecharSemGravar(TfrmPadraoCadastro &aCadastro)
{
    aCadastro.findChild<QToolButton *>(u"imgFechar"_s)->click();
}

// Replaces the text of a bound line edit as the user does: focus, select all, type.
void doDigita(QLineEdit *aEdit, const QString &aTexto)
{
    aEdit->setFocus();
    aEdit->selectAll();
    QTest::keyClick(aEdit, Qt::Key_Delete);
    QTest::keyClicks(aEdit, aTexto);
}

void doDigita(QPlainTextEdit *aMemo, const QString &aTexto)
{
    aMemo->setFocus();
    aMemo->selectAll();
    QTest::keyClick(aMemo, Qt::Key_Delete);
    QTest::keyClicks(aMemo, aTexto);
}

// With QUILLON_CAPTURAS set, the screens are saved there as PNG to be looked at.
void doCaptura(QWidget &aTela, const QString &aNome)
{
    const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS");
    if (pasta.isEmpty())
        return;
    QDir().mkpath(pasta);
    aTela.grab().save(QDir(pasta).filePath(aNome + u".png"_s));
}

// A register as the test drives it: its screen, the fields the user types and a key the delivered
// rows already hold.
struct TRegistro
{
    QString Tabela;
    QString Chave;
    QString Descricao;
    QString ChaveExistente;
    QString ChaveLivre;
    std::function<std::unique_ptr<TfrmPadraoConsulta>()> Tela;
    std::function<void(TfrmPadraoCadastro &, const QString &)> DigitaChave;
    std::function<void(TfrmPadraoCadastro &, const QString &)> DigitaDescricao;
};

TRegistro Registro(const QString &aNome)
{
    if (aNome == u"cfop"_s)
        return { u"TB_CFOP"_s, u"CFOP"_s, u"DESCRICAO"_s, u"5102"_s, u"5999"_s,
            [] { return std::make_unique<TfrmCfopConsulta>(); },
            [](TfrmPadraoCadastro &c, const QString &t) {
                doDigita(static_cast<TfrmCfopCadastro &>(c).Campos().edtCfop, t);
            },
            [](TfrmPadraoCadastro &c, const QString &t) {
                doDigita(static_cast<TfrmCfopCadastro &>(c).Campos().memDescricao, t);
            } };
    return { u"TB_UNIDADE"_s, u"ID_UNIDADE"_s, u"UNIDADE"_s, u"UN"_s, u"ZQ"_s,
        [] { return std::make_unique<TfrmUnidadeMedidaConsulta>(); },
        [](TfrmPadraoCadastro &c, const QString &t) {
            doDigita(static_cast<TfrmUnidadeMedidaCadastro &>(c).Campos().edtSigla, t);
        },
        [](TfrmPadraoCadastro &c, const QString &t) {
            doDigita(static_cast<TfrmUnidadeMedidaCadastro &>(c).Campos().edtUnidade, t);
        } };
}

QString Literal(const QString &aChave, const QString &aTabela)
{
    return aTabela == u"TB_CFOP"_s ? aChave : u'\'' + aChave + u'\'';
}
} // namespace

class TstGravacao : public QObject
{
    Q_OBJECT

    // A fresh database of the product becomes the program's shared connection for one test; the
    // installation's own comes back afterwards.
    class TBancoDoCaso
    {
    public:
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, TInstalacaoTeste &aInstalacao)
            : FTipo(aTipo)
            , FInstalacao(aInstalacao)
        {
            FConexao = aBancos.Nova(aTipo);
            FNome = aBancos.UltimoArquivo();
            FDados = std::make_unique<TdmDados>(FConexao);
        }
        ~TBancoDoCaso()
        {
            FDados.reset();
            TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
            TFactoryConexao::doDefineConexaoCompartilhada(FInstalacao.Dados().fConexao);
            dmDados = &FInstalacao.Dados();
        }
        // A second workstation on the same database.
        iConexaoPtr OutraEstacao() const { return TBancosTeste::Conectar(FTipo, FNome); }

    private:
        TTipoBanco FTipo;
        TInstalacaoTeste &FInstalacao;
        iConexaoPtr FConexao;
        QString FNome;
        std::unique_ptr<TdmDados> FDados;
    };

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

    void insercaoRecusada_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("registro");
        for (const QString &r : { u"cfop"_s, u"unidade"_s }) {
            QTest::newRow(qPrintable(u"firebird "_s + r)) << int(tbFirebird) << r;
            QTest::newRow(qPrintable(u"postgresql "_s + r)) << int(tbPostgreSQL) << r;
        }
    }
    // INCLUIR with a key that exists: refused, corrected, saved; refused again and closed: no phantom row.
    void insercaoRecusada()
    {
        QFETCH(int, tipo);
        QFETCH(QString, registro);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        const TRegistro reg = Registro(registro);
        const auto contar = [&] { return TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM "_s + reg.Tabela); };
        const auto descricao = [&](const QString &aChave) {
            return TInstalacaoTeste::doTexto(u"SELECT "_s + reg.Descricao + u" FROM "_s + reg.Tabela + u" WHERE "_s
                + reg.Chave + u" = "_s + Literal(aChave, reg.Tabela));
        };
        const QString original = descricao(reg.ChaveExistente);
        QVERIFY(!original.isEmpty());
        const qint64 linhas = contar();

        auto tela = reg.Tela();
        tela->resize(900, 500);
        tela->show();
        TClientDataSet &cds = *tela->cdsRegistro;
        QCOMPARE(cds.RecordCount(), int(linhas));

        // Refused: the dialog carries the prefix and the engine's text; the row waits in the window
        // as typed, its key still only addresses rows. Corrected: saved as a new row.
        bool conferido = false;
        doNoCadastro([&](TfrmPadraoCadastro &c) {
            reg.DigitaChave(c, reg.ChaveExistente);
            reg.DigitaDescricao(c, u"LINHA RECUSADA"_s);
            doGravar(c);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            const TDialogoVisto erro = m_inst->Dialogos.first();
            QCOMPARE(erro.Titulo, u"ERRO"_s);
            QVERIFY2(erro.Mensagem.startsWith(u"Erro [EXECUTAR SQL]: "_s), qPrintable(erro.Mensagem));
            QVERIFY2(erro.Mensagem.size() > 30, qPrintable(erro.Mensagem));
            QVERIFY2(!erro.Mensagem.contains(u"pesquisa"_s, Qt::CaseInsensitive)
                    && !erro.Mensagem.contains(u"query"_s, Qt::CaseInsensitive),
                qPrintable(erro.Mensagem));
            QVERIFY(c.isVisible());
            QCOMPARE(cds.State(), dsInsert);
            QCOMPARE(cds.FieldByName(reg.Chave).ProviderFlags(), TProviderFlags(pfInKey));
            QCOMPARE(cds.FieldByName(reg.Chave).AsString(), reg.ChaveExistente);
            QCOMPARE(cds.FieldByName(reg.Descricao).AsString(), u"LINHA RECUSADA"_s);
            QCOMPARE(cds.ChangeCount(), 0);
            doCaptura(c, registro + u"_recusada"_s);

            reg.DigitaChave(c, reg.ChaveLivre);
            doGravar(c);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        tela->findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(conferido);
        QCOMPARE(contar(), linhas + 1);
        QCOMPARE(descricao(reg.ChaveLivre), u"LINHA RECUSADA"_s);
        QCOMPARE(descricao(reg.ChaveExistente), original);
        QCOMPARE(cds.State(), dsBrowse);
        QCOMPARE(cds.RecordCount(), int(linhas + 1));
        QVERIFY(cds.Locate(reg.Chave, reg.ChaveLivre));
        QCOMPARE(cds.FieldByName(reg.Chave).ProviderFlags(), TProviderFlags(pfInKey));
        doCaptura(*tela, registro + u"_gravada"_s);

        // Refused and closed without saving: the grid holds what the database holds.
        m_inst->Dialogos.clear();
        doNoCadastro([&](TfrmPadraoCadastro &c) {
            reg.DigitaChave(c, reg.ChaveExistente);
            reg.DigitaDescricao(c, u"FANTASMA"_s);
            doGravar(c);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            doFecharSemGravar(c);
        });
        tela->findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QCOMPARE(cds.State(), dsBrowse);
        QCOMPARE(cds.RecordCount(), int(contar()));
        QCOMPARE(cds.ChangeCount(), 0);
        QVERIFY(!cds.Locate(reg.Descricao, u"FANTASMA"_s));
        QVERIFY(cds.Locate(reg.Chave, reg.ChaveExistente));
        QCOMPARE(cds.FieldByName(reg.Descricao).AsString(), original);

        // Excluir on the row with that key now deletes the stored row, the one the user sees.
        m_inst->Dialogos.clear();
        Q_EMIT tela->Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(descricao(reg.ChaveExistente), QString());
        QCOMPARE(cds.RecordCount(), int(contar()));
    }

    void exclusaoSoDoQueFoiLido_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }
    // A row the table holds that was not read from the database (posted by code, or changed there)
    // never sends its key to a DELETE: the stored row with that key stays.
    void exclusaoSoDoQueFoiLido()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TfrmUnidadeMedidaConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        const int linhas = cds.RecordCount();

        cds.Append();
        cds.FieldByName(u"ID_UNIDADE"_s).setAsString(u"UN"_s);
        cds.FieldByName(u"UNIDADE"_s).setAsString(u"SO NA TELA"_s);
        cds.Post();
        QVERIFY(cds.Locate(u"UNIDADE"_s, u"SO NA TELA"_s));
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT UNIDADE FROM TB_UNIDADE WHERE ID_UNIDADE = 'UN'"_s), u"UNIDADE"_s);
        QCOMPARE(cds.RecordCount(), linhas);
        QVERIFY(!cds.Locate(u"UNIDADE"_s, u"SO NA TELA"_s));

        // A stored row whose key was changed in the table: not deleted under either key.
        m_inst->Dialogos.clear();
        QVERIFY(cds.Locate(u"ID_UNIDADE"_s, u"KG"_s));
        cds.Edit();
        cds.FieldByName(u"ID_UNIDADE"_s).setAsString(u"UN"_s);
        cds.Post();
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_UNIDADE WHERE ID_UNIDADE IN ('UN', 'KG')"_s), 2);
        QVERIFY(cds.Locate(u"ID_UNIDADE"_s, u"KG"_s));
    }

    void edicaoRecusada_data() { exclusaoSoDoQueFoiLido_data(); }
    // Editar with a value the database refuses: the window keeps it, the row stays in edit with its
    // key; corrected, it is saved; refused and closed, the grid shows the stored value again.
    void edicaoRecusada()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TInstalacaoTeste::doExec(
            u"ALTER TABLE TB_UNIDADE ADD CONSTRAINT CK_TESTE_UNIDADE CHECK (UNIDADE <> 'PROIBIDA')"_s);
        TfrmUnidadeMedidaConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        const auto editar = [&](std::function<void(TfrmUnidadeMedidaCadastro &)> aAcao) {
            QVERIFY(cds.Locate(u"ID_UNIDADE"_s, u"UN"_s));
            doNoCadastro([&](TfrmPadraoCadastro &c) { aAcao(static_cast<TfrmUnidadeMedidaCadastro &>(c)); });
            Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, cds.RecNo() - 1);
        };
        const auto armazenada
            = [] { return TInstalacaoTeste::doTexto(u"SELECT UNIDADE FROM TB_UNIDADE WHERE ID_UNIDADE = 'UN'"_s); };

        bool conferido = false;
        editar([&](TfrmUnidadeMedidaCadastro &c) {
            doDigita(c.Campos().edtUnidade, u"PROIBIDA"_s);
            doGravar(c);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QVERIFY2(m_inst->Dialogos.first().Mensagem.startsWith(u"Erro [EXECUTAR SQL]: "_s),
                qPrintable(m_inst->Dialogos.first().Mensagem));
            QVERIFY(c.isVisible());
            QCOMPARE(cds.State(), dsEdit);
            QCOMPARE(cds.FieldByName(u"ID_UNIDADE"_s).ProviderFlags(), TProviderFlags(pfInKey));
            QCOMPARE(cds.FieldByName(u"UNIDADE"_s).AsString(), u"PROIBIDA"_s);
            doDigita(c.Campos().edtUnidade, u"UNIDADES"_s);
            doGravar(c);
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        QVERIFY(conferido);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(armazenada(), u"UNIDADES"_s);
        QVERIFY(cds.Locate(u"ID_UNIDADE"_s, u"UN"_s));
        QCOMPARE(cds.FieldByName(u"UNIDADE"_s).AsString(), u"UNIDADES"_s);

        m_inst->Dialogos.clear();
        editar([&](TfrmUnidadeMedidaCadastro &c) {
            doDigita(c.Campos().edtUnidade, u"PROIBIDA"_s);
            doGravar(c);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            doFecharSemGravar(c);
        });
        QCOMPARE(cds.State(), dsBrowse);
        QCOMPARE(armazenada(), u"UNIDADES"_s);
        QVERIFY(cds.Locate(u"ID_UNIDADE"_s, u"UN"_s));
        QCOMPARE(cds.FieldByName(u"UNIDADE"_s).AsString(), u"UNIDADES"_s);
        QCOMPARE(cds.RecordCount(), int(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_UNIDADE"_s)));
    }

    void corridaDeChave_data() { exclusaoSoDoQueFoiLido_data(); }
    // Another workstation stores the key this one has just computed, before this one's INSERT runs.
    // The database refuses the second; the window keeps the row and the next GRAVAR takes a new key.
    void corridaDeChave()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TInstalacaoTeste::doExec(u"DELETE FROM TB_NATOPERACAO"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_NATOPERACAO VALUES (7, 'VENDA')"_s);
        const iConexaoPtr outra = banco.OutraEstacao();

        TfrmNaturezaOperacaoConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        TField &chave = cds.FieldByName(u"ID_NATOPERACAO"_s);
        // The key is assigned right after the largest one was read: the other workstation's row
        // goes in at that moment, with the same key.
        bool tomada = false;
        chave.OnChange = [&](TField &aCampo) {
            if (aCampo.IsNull() || tomada)
                return;
            tomada = true;
            TFactoryDataset::New()
                ->Connection(outra)
                ->Sql(u"INSERT INTO TB_NATOPERACAO VALUES (:ID, 'DA OUTRA ESTACAO')"_s)
                ->ParamInteger(u"ID"_s, aCampo.AsLargeInt())
                ->ExecSQL();
        };
        bool conferido = false;
        doNoCadastro([&](TfrmPadraoCadastro &c) {
            doDigita(static_cast<TfrmNaturezaOperacaoCadastro &>(c).Campos().memDescricao, u"REMESSA"_s);
            doGravar(c);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QVERIFY2(m_inst->Dialogos.first().Mensagem.startsWith(u"Erro [EXECUTAR SQL]: "_s),
                qPrintable(m_inst->Dialogos.first().Mensagem));
            QVERIFY(c.isVisible());
            QCOMPARE(cds.State(), dsInsert);
            QCOMPARE(chave.ProviderFlags(), TProviderFlags(pfInKey));
            QVERIFY(chave.IsNull());
            QCOMPARE(cds.FieldByName(u"DESCRICAO"_s).AsString(), u"REMESSA"_s);
            doGravar(c);
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        chave.OnChange = nullptr;
        QVERIFY(conferido);
        QVERIFY(tomada);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT DESCRICAO FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = 8"_s),
            u"DA OUTRA ESTACAO"_s);
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT DESCRICAO FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = 9"_s),
            u"REMESSA"_s);
        QCOMPARE(cds.RecordCount(), 3);
    }

    void pesquisaNaTela_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("termo");
        QTest::addColumn<QList<int>>("esperados");
        for (const auto &[tipo, nome] :
            { std::pair { tbFirebird, "firebird" }, std::pair { tbPostgreSQL, "postgresql" } }) {
            QTest::addRow("%s codigo", nome) << int(tipo) << u"5102"_s << QList<int> { 5102, 7002 };
            QTest::addRow("%s porcento", nome) << int(tipo) << u"100%"_s << QList<int> { 7001 };
            QTest::addRow("%s sublinhado", nome) << int(tipo) << u"A_B"_s << QList<int> { 7003 };
            QTest::addRow("%s barra e aspas", nome) << int(tipo) << u"\\'"_s << QList<int> { 7005 };
            QTest::addRow("%s aspas e injecao", nome) << int(tipo) << u"' OR ''='"_s << QList<int> {};
        }
    }
    // What the user types in the search box of a screen reaches each product as typed.
    void pesquisaNaTela()
    {
        QFETCH(int, tipo);
        QFETCH(QString, termo);
        QFETCH(QList<int>, esperados);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TInstalacaoTeste::doExec(u"DELETE FROM TB_CFOP WHERE CFOP <> 5102"_s);
        int codigo = 7000;
        for (const QString &texto :
            { u"100% ALGODAO"_s, u"CONTEM 5102"_s, u"A_B"_s, u"AXB"_s, u"BARRA \\' AQUI"_s, u"1000 FIOS"_s })
            TFactoryDataset::New()
                ->Connection(dmDados->fConexao)
                ->Sql(u"INSERT INTO TB_CFOP (CFOP, DESCRICAO) VALUES (:CFOP, :DESCRICAO)"_s)
                ->ParamInteger(u"CFOP"_s, ++codigo)
                ->ParamString(u"DESCRICAO"_s, texto)
                ->ExecSQL();
        TfrmCfopConsulta tela;
        tela.show();
        QTest::keyClicks(tela.edtPesquisa(), termo);
        QVERIFY(m_inst->Dialogos.isEmpty());
        TClientDataSet &cds = *tela.cdsRegistro;
        QList<int> achados;
        for (cds.First(); !cds.Eof(); cds.Next())
            achados << cds.FieldByName(u"CFOP"_s).AsInteger();
        QCOMPARE(achados, esperados);
    }

private:
    std::unique_ptr<TInstalacaoTeste> m_inst;
    std::unique_ptr<TBancosTeste> m_bancos;
};

QTEST_MAIN(TstGravacao)
#include "tst_gravacao.moc"
