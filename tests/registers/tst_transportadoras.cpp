// The carrier register through its real screens: on a fresh database of each product (embedded
// Firebird, the PostgreSQL server) a carrier is included with its address found by CEP, edited,
// searched and deleted; the mandatory fields are checked in their order; the CEP and CNPJ buttons ask
// the loopback stand-in of the look-up services.
#include "InstalacaoTeste.h"

#include "../data/BancoTeste.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "FakeConsultas.Servidor.h"
#include "Formulario.Transportadora.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using S = TFakeConsultas::TServico;
using C = TFakeConsultas::TComportamento;

namespace {
const QString CNPJ_ALFA = u"12ABC34501DE35"_s;

// Runs aAcao on the edit window once it is open (exec() returns only after aAcao closes it).
void doNoCadastro(std::function<void(TfrmTransportadoraCadastro &)> aAcao)
{
    // A zero-delay timer fires only once the click has entered the modal window's event loop, so
    // by then the window is the active modal widget. Call this before the click.
    QTimer::singleShot(0, [aAcao] {
        auto *cadastro = qobject_cast<TfrmTransportadoraCadastro *>(QApplication::activeModalWidget());
        // A failed check returns from the lambda only; the test still records it.
        QVERIFY2(cadastro, "a janela de edição não abriu");
        aAcao(*cadastro);
        // A check that failed half-way leaves the window open: it must not hold the test forever.
        if (cadastro->isVisible())
            cadastro->reject();
    });
}

// Takes the base edit window, so it works for any register. findChild searches only this window,
// which also holds an sSpeedButton1, so the consult screen's INCLUIR of the same name is not
// picked.
void doGravar(TfrmPadraoCadastro &aCadastro)
{
    aCadastro.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
}

// The edit bound to a column.
TDBEdit *Edit(TfrmTransportadoraCadastro &aCadastro, const QString &aCampo)
{
    // Finds the edit by its bound column, not by its widget name; the first match wins.
    for (TDBEdit *e : aCadastro.findChildren<TDBEdit *>()) {
        if (e->DataField() == aCampo)
            return e;
    }
    // qFatal ends the whole run, since there is no edit to type into for a misspelled column.
    qFatal("sem campo %s", qPrintable(aCampo));
}

// Replaces the text of a bound edit as the user does: focus, select all, type.
void doDigita(TfrmTransportadoraCadastro &aCadastro, const QString &aCampo, const QString &aTexto)
{
    TDBEdit *edit = Edit(aCadastro, aCampo);
    // Focus, select all and Delete clear the old text. keyClicks then types one character at a
    // time, so the edit's own key handling runs as it does for a user.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, aTexto);
}

// "CAMPO=texto;CAMPO=texto" typed into the window.
void doDigitaTodos(TfrmTransportadoraCadastro &aCadastro, const QString &aValores)
{
    // SkipEmptyParts makes an empty string type nothing, which the "nada" row relies on.
    for (const QString &par : aValores.split(u';', Qt::SkipEmptyParts)) {
        // The pair is split at its first '=', so a value may itself contain '='.
        const qsizetype igual = par.indexOf(u'=');
        doDigita(aCadastro, par.left(igual), par.mid(igual + 1));
    }
}

// With QUILLON_CAPTURAS set, the screens are saved there as PNG to be looked at.
void doCaptura(QWidget &aTela, const QString &aNome)
{
    // Without the variable, no file is written.
    const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS");
    if (pasta.isEmpty())
        return;
    QDir().mkpath(pasta);
    aTela.grab().save(QDir(pasta).filePath(aNome + u".png"_s));
}

QJsonObject Endereco(
    const QString &aRua, const QString &aBairro, const QString &aCidade, const QString &aUf, const QString &aIbge)
{
    return QJsonObject { { u"logradouro"_s, aRua }, { u"complemento"_s, u"lado par"_s }, { u"bairro"_s, aBairro },
        { u"localidade"_s, aCidade }, { u"uf"_s, aUf }, { u"ibge"_s, aIbge } };
}

// Port 0 lets the system pick a free port. Once the server is closed, nothing listens there, so a
// request to it fails to connect; cepFalha uses this for the "no internet" case.
quint16 PortaFechada()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 porta = s.serverPort();
    s.close();
    return porta;
}

// Takes the column first and the id second.
QString Coluna(const QString &aColuna, qint64 aId)
{
    return TInstalacaoTeste::doTexto(
        u"SELECT "_s + aColuna + u" FROM TB_TRANSPORTADORA WHERE ID_TRANSPORTADORA = "_s + QString::number(aId));
}
} // namespace

class TstTransportadoras : public QObject
{
    Q_OBJECT

    // A fresh database of the product becomes the program's shared connection for one test; the
    // installation's own comes back afterwards.
    class TBancoDoCaso
    {
    public:
        // Unlike the product test's, this one seeds nothing, so each test starts with an empty
        // carrier table.
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, TInstalacaoTeste &aInstalacao)
            : FInstalacao(aInstalacao)
        {
            FConexao = aBancos.Nova(aTipo);
            FDados = std::make_unique<TdmDados>(FConexao);
        }
        ~TBancoDoCaso()
        {
            // Same restore order as on the product side: data module first, then factory, shared
            // connection and dmDados back to the installation's.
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

    std::unique_ptr<TInstalacaoTeste> m_inst;
    std::unique_ptr<TBancosTeste> m_bancos;
    TFakeConsultas m_fake;

    // Opens INCLUIR on aTela, runs aAcao in the edit window and closes it.
    static void doIncluir(TfrmTransportadoraConsulta &aTela, std::function<void(TfrmTransportadoraCadastro &)> aAcao)
    {
        // The action is registered before the click, because the click blocks until the edit
        // window closes.
        doNoCadastro(std::move(aAcao));
        aTela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_inst = std::make_unique<TInstalacaoTeste>();
        m_bancos = std::make_unique<TBancosTeste>();
        m_fake.doIniciar();
        // 01310100 is the CEP found on inclusion; its municipality code 3550308 is the one
        // cadastro and cnpj expect.
        m_fake.doCadastrarCep(
            u"01310100"_s, { Endereco(u"Avenida Paulista"_s, u"Bela Vista"_s, u"São Paulo"_s, u"SP"_s, u"3550308"_s) });
        // Known only to the second service.
        m_fake.doCadastrarCep(u"70040010"_s,
            { Endereco(u"Esplanada dos Ministérios"_s, u"Zona Cívico-Administrativa"_s, u"Brasília"_s, u"DF"_s,
                  u"5300108"_s),
                false, true });
        // The company the CNPJ button fills in. The "S/N" number ends up in the row as "0", and
        // the CEP with a hyphen is stored as "01310100".
        QJsonObject empresa { { u"razao_social"_s, u"TRANSPORTES ALFA LTDA"_s }, { u"nome_fantasia"_s, u"ALFA"_s },
            { u"cnpj"_s, CNPJ_ALFA }, { u"ie"_s, u"110042490114"_s }, { u"regime"_s, u"Simples Nacional"_s },
            { u"cep"_s, u"01310-100"_s }, { u"logradouro"_s, u"AVENIDA PAULISTA"_s }, { u"numero"_s, u"S/N"_s },
            { u"bairro"_s, u"BELA VISTA"_s }, { u"cidade"_s, u"São Paulo"_s }, { u"uf"_s, u"SP"_s },
            { u"cidade_ibge"_s, u"3550308"_s }, { u"complemento"_s, u"GALPAO 3"_s } };
        m_fake.doCadastrarEmpresa(CNPJ_ALFA, empresa);
    }
    void cleanupTestCase()
    {
        m_fake.doParar();
        m_bancos.reset();
        m_inst.reset();
    }
    void init()
    {
        m_inst->Dialogos.clear();
        // cepFalha and cepStatus change the services' behaviour, so every test starts with all of
        // them answering normally.
        for (S s : { S::ViaCep, S::OpenCep, S::ApiCnpj })
            m_fake.doComportamento(s, C::Normal);
        THelperIni::doGravaString(Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"http://127.0.0.1:%1"_s.arg(m_fake.Porta()));
        THelperIni::doGravaInteger(Ini::SISTEMA, Ini::TEMPO_TESTE_INTERNET, 2000);
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::URL_API_CONSULTA, m_fake.Url(S::ApiCnpj));
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::URL_CEP_VIACEP, m_fake.Url(S::ViaCep));
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::URL_CEP_OPENCEP, m_fake.Url(S::OpenCep));
        // The second CEP service is enabled; only it knows 70040010.
        THelperIni::doGravaBoolean(Ini::PARAMETROS, Ini::CONSULTAR_SEGUNDO_WS_CEP, true);
        THelperIni::doGravaInteger(Ini::PARAMETROS, Ini::TEMPO_API_CONSULTA, 1500);
        THelperIni::doGravaInteger(Ini::PARAMETROS, Ini::TEMPO_CEP, 1500);
        // Requisicoes then counts only this test's requests.
        m_fake.doLimparHistorico();
    }

    void cadastro_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }
    // Include with the address found by CEP, edit, search and delete, as the user does it.
    void cadastro()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // A carrier whose municipality code matches no municipality is still listed.
        TInstalacaoTeste::doExec(u"INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF, CEP, "
                                 "ENDERECO, BAIRRO, CIDADE) VALUES (7, 'ZETA CARGAS', '11222333000181', '01001000', "
                                 "'RUA A', 'SE', 9999999)"_s);
        TfrmTransportadoraConsulta tela;
        tela.resize(1000, 500);
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QCOMPARE(cds.RecordCount(), 1);
        QVERIFY(cds.FieldByName(u"DESCRICAO"_s).AsString().isEmpty());
        QVERIFY(cds.FieldByName(u"ID_UF"_s).AsString().isEmpty());

        // INCLUIR: the CEP button fills street, district and municipality; the number stays empty,
        // which carriers allow.
        bool conferido = false;
        doIncluir(tela, [&](TfrmTransportadoraCadastro &c) {
            // The municipality look-up holds the full list, more than 5000 entries.
            QCOMPARE(c.Campos().cmbCidade->count() > 5000, true);
            // Name and CNPJ typed in lower case are stored in upper case, while the mixed-case
            // e-mail is stored in lower case, as checked after saving.
            doDigitaTodos(c,
                u"RAZAO_SOCIAL=transportes rapidos ltda;CNPJ_CPF=12abc34501de35;CEP=01310100;"
                "EMAIL=Contato@Rapido.COM.br;FONE=1133334444"_s);
            // The look-up has finished when click() returns, since the checks below read its
            // result at once.
            c.Campos().btnConsultaCep->click();
            QCOMPARE(m_inst->Dialogos.size(), 0);
            QCOMPARE(c.Campos().edtRua->text(), u"AVENIDA PAULISTA"_s);
            QCOMPARE(c.Campos().edtBairro->text(), u"BELA VISTA"_s);
            QCOMPARE(c.Campos().cmbCidade->KeyValue().toInt(), 3550308);
            QVERIFY(c.Campos().lblStatus->text().isEmpty());
            doCaptura(c, u"transportadora_cadastro"_s);
            doGravar(c);
            QCOMPARE(m_inst->Dialogos.size(), 0);
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        QVERIFY(conferido);
        // The new carrier gets key 8, one above ZETA's 7.
        QCOMPARE(Coluna(u"RAZAO_SOCIAL"_s, 8), u"TRANSPORTES RAPIDOS LTDA"_s);
        QCOMPARE(Coluna(u"CNPJ_CPF"_s, 8), CNPJ_ALFA);
        QCOMPARE(Coluna(u"EMAIL"_s, 8), u"contato@rapido.com.br"_s);
        QCOMPARE(Coluna(u"ENDERECO"_s, 8), u"AVENIDA PAULISTA"_s);
        QCOMPARE(Coluna(u"BAIRRO"_s, 8), u"BELA VISTA"_s);
        QCOMPARE(Coluna(u"CIDADE"_s, 8), u"3550308"_s);
        QCOMPARE(Coluna(u"CEP"_s, 8), u"01310100"_s);
        QCOMPARE(Coluna(u"NUMERO"_s, 8), QString());
        QCOMPARE(cds.RecordCount(), 2);
        // Ordered by name; the joined municipality is shown.
        cds.First();
        QCOMPARE(cds.FieldByName(u"ID_TRANSPORTADORA"_s).AsInteger(), 8);
        QCOMPARE(cds.FieldByName(u"ID_UF"_s).AsString(), u"SP"_s);
        // Grid column 2 shows the key padded to six digits: 8 becomes "000008".
        QCOMPARE(tela.Grid()->Model()->data(tela.Grid()->Model()->index(0, 2)).toString(), u"000008"_s);
        doCaptura(tela, u"transportadora_consulta"_s);

        // Editar: number and complement typed, then another CEP: the address changes, what the user
        // typed in number and complement stays.
        conferido = false;
        doNoCadastro([&](TfrmTransportadoraCadastro &c) {
            QCOMPARE(c.Campos().edtRazaoSocial->text(), u"TRANSPORTES RAPIDOS LTDA"_s);
            // 70040010 is known only to the second service, so finding it shows the fallback at
            // work.
            doDigitaTodos(c, u"NUMERO=1500;COMPLEMENTO=sala 2;CEP=70040010"_s);
            c.Campos().btnConsultaCep->click();
            QCOMPARE(m_inst->Dialogos.size(), 0);
            QCOMPARE(c.Campos().edtNumero->text(), u"1500"_s);
            doGravar(c);
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        // After First(), row 0 is carrier 8.
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, 0);
        QVERIFY(conferido);
        QCOMPARE(Coluna(u"ENDERECO"_s, 8), u"ESPLANADA DOS MINISTÉRIOS"_s);
        QCOMPARE(Coluna(u"BAIRRO"_s, 8), u"ZONA CÍVICO-ADMINISTRATIVA"_s);
        QCOMPARE(Coluna(u"CIDADE"_s, 8), u"5300108"_s);
        QCOMPARE(Coluna(u"NUMERO"_s, 8), u"1500"_s);
        QCOMPARE(Coluna(u"COMPLEMENTO"_s, 8), u"SALA 2"_s);
        // The other carrier is untouched.
        QCOMPARE(Coluna(u"RAZAO_SOCIAL"_s, 7), u"ZETA CARGAS"_s);
        QCOMPARE(Coluna(u"ENDERECO"_s, 7), u"RUA A"_s);

        // The document is compared by the first 14 characters of the term, the name by the whole term.
        tela.edtPesquisa()->setText(CNPJ_ALFA + u"XYZ"_s);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"ID_TRANSPORTADORA"_s).AsInteger(), 8);
        tela.edtPesquisa()->setText(u"ZETA"_s);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"ID_TRANSPORTADORA"_s).AsInteger(), 7);
        // The whole term matches no name, and its first 14 characters, "ZETA CARGAS 11", are no
        // document, so nothing is found.
        tela.edtPesquisa()->setText(u"ZETA CARGAS 11222333000181"_s);
        QCOMPARE(cds.RecordCount(), 0);
        tela.edtPesquisa()->clear();
        QCOMPARE(cds.RecordCount(), 2);

        // Excluir: confirmed, the row leaves the database and the grid; the other stays.
        QVERIFY(cds.Locate(u"ID_TRANSPORTADORA"_s, 8));
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_TRANSPORTADORA"_s), 1);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"ID_TRANSPORTADORA"_s).AsInteger(), 7);

        // Answered no: nothing is deleted.
        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, 0);
        // Set back before the checks, because init does not reset Resposta; a failing check would
        // otherwise leave "no" for the tests that follow.
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_TRANSPORTADORA"_s), 1);
        QCOMPARE(cds.RecordCount(), 1);
    }

    void validacoes_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("valores");
        QTest::addColumn<QString>("mensagem");
        // Each case pairs the typed values with the one message expected; every case runs on both
        // products. "sem cep" shows that an 11-digit CPF passes as the document.
        const QList<std::pair<const char *, std::pair<QString, QString>>> casos = {
            { "nada", { QString(), u"Informe a RAZÃO SOCIAL !"_s } },
            { "nome em branco",
                { u"RAZAO_SOCIAL=   ;CNPJ_CPF=11222333000181;CEP=01310100;ENDERECO=R;BAIRRO=B"_s,
                    u"Informe a RAZÃO SOCIAL !"_s } },
            { "sem documento", { u"RAZAO_SOCIAL=X;ENDERECO=R"_s, u"Informe a CNPJ/CPF !"_s } },
            { "cep curto",
                { u"RAZAO_SOCIAL=X;CNPJ_CPF=11222333000181;CEP=0131010;ENDERECO=R;BAIRRO=B"_s, u"Informe o CEP !"_s } },
            { "sem cep", { u"RAZAO_SOCIAL=X;CNPJ_CPF=12345678909"_s, u"Informe o CEP !"_s } },
            { "sem rua", { u"RAZAO_SOCIAL=X;CNPJ_CPF=11222333000181;CEP=01310100"_s, u"Informe a RUA !"_s } },
            { "sem bairro",
                { u"RAZAO_SOCIAL=X;CNPJ_CPF=11222333000181;CEP=01310100;ENDERECO=R;NUMERO=1"_s,
                    u"Informe o BAIRRO !"_s } },
        };
        for (const auto &[nome, caso] : casos) {
            QTest::newRow(qPrintable(u"firebird "_s + QLatin1StringView(nome)))
                << int(tbFirebird) << caso.first << caso.second;
            QTest::newRow(qPrintable(u"postgresql "_s + QLatin1StringView(nome)))
                << int(tbPostgreSQL) << caso.first << caso.second;
        }
    }
    // GRAVAR with a mandatory field missing: the first one in order is named, nothing is stored, the
    // window stays open with what was typed.
    void validacoes()
    {
        QFETCH(int, tipo);
        QFETCH(QString, valores);
        QFETCH(QString, mensagem);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TfrmTransportadoraConsulta tela;
        tela.show();
        bool conferido = false;
        doIncluir(tela, [&](TfrmTransportadoraCadastro &c) {
            doDigitaTodos(c, valores);
            doGravar(c);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, mensagem);
            QVERIFY(c.isVisible());
            QCOMPARE(tela.cdsRegistro->State(), dsInsert);
            // Only rows that typed ENDERECO check that the typed address is still on the row.
            if (valores.contains(u"ENDERECO=R"_s))
                QCOMPARE(tela.cdsRegistro->FieldByName(u"ENDERECO"_s).AsString(), u"R"_s);
            conferido = true;
        });
        QVERIFY(conferido);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_TRANSPORTADORA"_s), 0);
        // The refused insert is not left in the grid.
        QCOMPARE(tela.cdsRegistro->RecordCount(), 0);
    }

    void cepFalha_data()
    {
        QTest::addColumn<QString>("cep");
        // The behaviour is stored as int and cast back to TTipoBanco's counterpart C after QFETCH.
        QTest::addColumn<int>("comportamento");
        QTest::addColumn<bool>("semInternet");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("7 digitos") << u"0131010"_s << int(C::Normal) << false << u"CEP deve possuir 8 dígitos !"_s;
        QTest::newRow("vazio") << QString() << int(C::Normal) << false << u"CEP deve possuir 8 dígitos !"_s;
        QTest::newRow("sem internet") << u"01310100"_s << int(C::Normal) << true
                                      << u"Não existe conexão com a Internet !"_s;
        QTest::newRow("desconhecido") << u"99999999"_s << int(C::Normal) << false
                                      << u"CEP \"99999999\" não encontrado !"_s;
        // Both CEP services answer HTTP 500, and the dialog must contain "500".
        QTest::newRow("servicos fora") << u"01310100"_s << int(C::Http500) << false << u"500"_s;
    }
    // The CEP button refused or failing: the "ERRO" dialog with the reason, the address as it was,
    // no status left on the screen.
    void cepFalha()
    {
        QFETCH(QString, cep);
        QFETCH(int, comportamento);
        QFETCH(bool, semInternet);
        QFETCH(QString, mensagem);
        // Both CEP services get the row's behaviour; the CNPJ service stays normal.
        m_fake.doComportamento(S::ViaCep, C(comportamento));
        m_fake.doComportamento(S::OpenCep, C(comportamento));
        // The connectivity check goes to a port where nothing listens, so the internet counts as
        // unavailable.
        if (semInternet)
            THelperIni::doGravaString(
                Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"http://127.0.0.1:%1"_s.arg(PortaFechada()));
        TfrmTransportadoraConsulta tela;
        tela.show();
        bool conferido = false;
        doIncluir(tela, [&](TfrmTransportadoraCadastro &c) {
            // A previous address is typed first, to show that the failed look-up leaves it as it
            // was.
            doDigitaTodos(c, u"ENDERECO=RUA ANTIGA;BAIRRO=CENTRO"_s);
            // The "vazio" row types no CEP at all.
            if (!cep.isEmpty())
                doDigita(c, u"CEP"_s, cep);
            c.Campos().btnConsultaCep->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QVERIFY2(
                m_inst->Dialogos.first().Mensagem.contains(mensagem), qPrintable(m_inst->Dialogos.first().Mensagem));
            // Only the unknown CEP may be reported as "não encontrado"; a service failure must not
            // be.
            QVERIFY(!m_inst->Dialogos.first().Mensagem.contains(u"não encontrado"_s) || cep == u"99999999"_s);
            QCOMPARE(c.Campos().edtRua->text(), u"RUA ANTIGA"_s);
            QCOMPARE(c.Campos().edtBairro->text(), u"CENTRO"_s);
            QVERIFY(c.Campos().lblStatus->text().isEmpty());
            conferido = true;
        });
        QVERIFY(conferido);
        // Refused before any request.
        if (cep.length() != 8 || semInternet)
            QCOMPARE(m_fake.Requisicoes().size(), 0);
    }

    // While the services are slow the screen says what it waits for; afterwards the text is gone.
    void cepStatus()
    {
        // Both services stay silent, so the look-up ends only at TEMPO_CEP, 1500 ms.
        m_fake.doComportamento(S::ViaCep, C::SemResposta);
        m_fake.doComportamento(S::OpenCep, C::SemResposta);
        TfrmTransportadoraConsulta tela;
        tela.show();
        QString visto;
        doIncluir(tela, [&](TfrmTransportadoraCadastro &c) {
            doDigita(c, u"CEP"_s, u"01310100"_s);
            // Fires at 300 ms, while the click is still waiting inside its look-up, and reads the
            // status there. The window is the timer's context, so the timer is dropped if the
            // window is gone.
            QTimer::singleShot(300, &c, [&] { visto = c.Campos().lblStatus->text(); });
            c.Campos().btnConsultaCep->click();
            // When the wait ends, the status is cleared and one error dialog is left.
            QVERIFY(c.Campos().lblStatus->text().isEmpty());
            QCOMPARE(m_inst->Dialogos.size(), 1);
        });
        QCOMPARE(visto, u"Consultando CEP ..."_s);
    }

    // The CNPJ button fills the company's data, an alphanumeric CNPJ as well; a CPF is refused before
    // any request and nothing typed is lost.
    void cnpj()
    {
        // No TBancoDoCaso here, so the carrier is saved into the installation's own database.
        TfrmTransportadoraConsulta tela;
        tela.show();
        bool conferido = false;
        doIncluir(tela, [&](TfrmTransportadoraCadastro &c) {
            // An 11-digit CPF is refused with no request sent, and the e-mail typed beside it
            // stays.
            doDigitaTodos(c, u"CNPJ_CPF=12345678909;EMAIL=frete@alfa.com.br"_s);
            c.Campos().btnConsultaCnpj->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem,
                u"[ERRO AO CONSULTAR:] Consulta disponível apenas para pessoa JURÍDICA !"_s);
            QCOMPARE(m_fake.Requisicoes().size(), 0);
            QVERIFY(c.Campos().lblStatus->text().isEmpty());

            m_inst->Dialogos.clear();
            // Typed in lower case, the CNPJ is stored as CNPJ_ALFA.
            doDigita(c, u"CNPJ_CPF"_s, u"12abc34501de35"_s);
            c.Campos().btnConsultaCnpj->click();
            QCOMPARE(m_inst->Dialogos.size(), 0);
            TClientDataSet &cds = *c.dts();
            QCOMPARE(cds.FieldByName(u"RAZAO_SOCIAL"_s).AsString(), u"TRANSPORTES ALFA LTDA"_s);
            QCOMPARE(cds.FieldByName(u"CNPJ_CPF"_s).AsString(), CNPJ_ALFA);
            QCOMPARE(cds.FieldByName(u"IE_RG"_s).AsString(), u"110042490114"_s);
            QCOMPARE(cds.FieldByName(u"CEP"_s).AsString(), u"01310100"_s);
            // The service's "S/N" becomes "0".
            QCOMPARE(cds.FieldByName(u"NUMERO"_s).AsString(), u"0"_s);
            QCOMPARE(cds.FieldByName(u"COMPLEMENTO"_s).AsString(), u"GALPAO 3"_s);
            QCOMPARE(cds.FieldByName(u"CIDADE"_s).AsInteger(), 3550308);
            // The service sends no e-mail, so the one typed earlier is kept.
            QCOMPARE(cds.FieldByName(u"EMAIL"_s).AsString(), u"frete@alfa.com.br"_s);
            QCOMPARE(c.Campos().edtRazaoSocial->text(), u"TRANSPORTES ALFA LTDA"_s);
            QCOMPARE(c.Campos().cmbCidade->KeyValue().toInt(), 3550308);
            doGravar(c);
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        QVERIFY(conferido);
        // The key is looked up by CNPJ, since the installation's database may already hold other
        // carriers.
        const qint64 id = TInstalacaoTeste::doInteiro(
            u"SELECT ID_TRANSPORTADORA FROM TB_TRANSPORTADORA WHERE CNPJ_CPF = '12ABC34501DE35'"_s);
        QCOMPARE(Coluna(u"CIDADE"_s, id), u"3550308"_s);
        QCOMPARE(Coluna(u"RAZAO_SOCIAL"_s, id), u"TRANSPORTES ALFA LTDA"_s);
    }
};

QTEST_MAIN(TstTransportadoras)
#include "tst_transportadoras.moc"
