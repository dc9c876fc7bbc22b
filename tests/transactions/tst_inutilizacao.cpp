// Number disablement against the SEFAZ stand-in over real TLS, on embedded Firebird and PostgreSQL: a
// registered range is stored with its ProcInutNFe, a repeated or rejected range stores nothing, and a
// range holding a number of a stored invoice never reaches SEFAZ.
#include "../data/BancoTeste.h"
#include "Ambiente.Sefaz.h"
#include "ClientDataSet.h"
#include "Conexao.QtSql.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Dataset.Factory.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "InstalacaoCtlSefaz.h"
#include "Inutilizacao.NFe.h"
#include "Quillon.Erro.h"
#include "Service.Emissor.h"
#include "Service.Instalacao.h"
#include "Teste.Xml.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace TesteCtlSefaz;
using TServico = TFakeSefaz::TServico;

// Registers the database kind with QMetaType so data-driven rows can carry it through
// QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(TTipoBanco)

namespace {
// Default justification for every disablement here; it is longer than the 15 characters the entry
// check and the engine require.
const QString kMotivo = u"NUMERACAO PULADA POR FALHA NO SISTEMA"_s;

// Runs a statement that returns no rows on the shared connection. The seeded companies and
// invoices must be there for the flow and the history queries to see them.
void doExec(const QString &aSql)
{
    TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ExecSQL();
}

// Returns a one-value query as an integer; Linhas uses it to count stored ranges.
qint64 doInteiro(const QString &aSql)
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ToResultInteger();
}

} // namespace

// Each test row gets a fresh database and fresh data modules from doCenario. The SEFAZ environment
// in FSefaz lives for the whole run and is cleared at the start of every scenario.
class TstInutilizacao : public QObject
{
    Q_OBJECT

    std::unique_ptr<TAmbienteSefaz> FSefaz;
    // Makes a new test database of the requested kind for each scenario and is kept across tests.
    std::unique_ptr<TBancosTeste> FBancos;

    // Everything one test row owns; doCenario replaces it whole, so no modules, alerts or steps
    // carry over between rows. Members are destroyed in reverse order: the flow first, the
    // connection last.
    struct TCenario
    {
        // Declared first so it is destroyed last, after the modules that use it.
        iConexaoPtr Conexao;
        std::unique_ptr<TdmDados> Dados;
        std::unique_ptr<TdmNFe> Dm;
        // Built on a reference to *Dm; declared after Dm, it is destroyed before it.
        std::unique_ptr<TFluxoInutilizacaoNFe> Fluxo;
        // One "title|text" entry per alert the flow raises, in order.
        QStringList Alertas;
        // Status messages as environment text plus message, and "<fechada>" each time the status
        // window is closed; tests check the last entry to see that it closed on success and on
        // failure alike.
        QStringList Passos;
    };
    // The current scenario; linhaDeComando resets it because that test works on its own
    // installation.
    std::unique_ptr<TCenario> F;

    // Builds a clean scenario for one database kind. PostgreSQL rows are skipped when no server is
    // available. The database is seeded with issuer 1 and issuer 2, the callbacks are wired into
    // Passos and Alertas, and the SEFAZ state is cleared so request counts and registered ranges
    // start at zero.
    void doCenario(TTipoBanco aBanco)
    {
        if (aBanco == tbPostgreSQL && !TBancosTeste::HaPostgres())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        // The old scenario is destroyed before the new database is made, so the previous
        // connection and modules never exist alongside the new ones.
        F.reset();
        F = std::make_unique<TCenario>();
        F->Conexao = FBancos->Nova(aBanco);
        F->Dados = std::make_unique<TdmDados>(F->Conexao);
        // The flow and the history queries act for issuer 1; registrada switches to 2 later to
        // show the filtering.
        F->Dados->fIdEmpresaEmissora = 1;
        doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, SERIE, SERIE_INICIAL, WS_TIPO_AMBIENTE) "
               "VALUES (1, 'EMISSOR', '11222333000181', 'SP', 1, 1, 'H')"_s);
        // A second issuer with the same series and environment, so tests can show that its data
        // does not count for issuer 1.
        doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, SERIE, SERIE_INICIAL, WS_TIPO_AMBIENTE) "
               "VALUES (2, 'OUTRO', '44555666000181', 'SP', 1, 1, 'H')"_s);
        F->Dm = std::make_unique<TdmNFe>();
        // The callbacks capture this and reach F when they run, so they always log into the
        // current scenario.
        F->Dm->OnMensagemStatus
            = [this](const QString &aAmbiente, const QString &aMensagem) { F->Passos.append(aAmbiente + aMensagem); };
        F->Dm->OnFecharMensagem = [this] { F->Passos.append(u"<fechada>"_s); };
        F->Fluxo = std::make_unique<TFluxoInutilizacaoNFe>(*F->Dm);
        F->Fluxo->OnAlerta
            = [this](const QString &aTitulo, const QString &aTexto) { F->Alertas.append(aTitulo + u'|' + aTexto); };
        // The issuer's configuration has its own tests: the engine is set up as it leaves it.
        F->Fluxo->PassoConfigura = [this] {
            // Loads issuer 1 into cdsEmissor before the web-service settings are overwritten
            // below.
            TServiceEmissor::doCarregaEmissor(1, F->Dm->cdsEmissor);
            TWebServicesNFe &ws = F->Dm->FiscalNFe;
            ws.Configuracoes.UF = u"SP"_s;
            ws.Configuracoes.Ambiente = TAmbienteWS::taHomologacao;
            ws.Configuracoes.TimeOut = 3000;
            // TLS trusts the test environment's certificate authorities instead of the system
            // store (turned off on the next line), so the local service's certificate verifies.
            ws.Configuracoes.Autoridades = FSefaz->Autoridades();
            ws.Configuracoes.UsarRepositorioSistema = false;
            ws.Configuracoes.PathSalvar = FSefaz->Pasta() + u"/tmp"_s;
            ws.Configuracoes.SalvarArquivos = false;
            // Signs with the environment's A1 certificate; doVerificaAssinatura later checks that
            // signature against the same environment's CA.
            ws.Certificados.DadosPFX(FSefaz->a1.pfx).Senha(FSefaz->a1.senha);
        };
        // Clears the request log and the registered ranges, so Chamadas counts only this scenario
        // and a range registered by an earlier row does not come back as repeated.
        FSefaz->doLimpar();
        FSefaz->fake.doLimparBase();
    }

    // Asks for a disablement for year 2026 in environment "H" for the current issuer, returning
    // SEFAZ's result; refusals arrive as EQuillon.
    TResultadoInutilizacao doInutilizar(int aInicio, int aFim, const QString &aMotivo = kMotivo, int aSerie = 1)
    {
        return F->Fluxo->doAutorizarInutilizacao(aSerie, 2026, aMotivo, u"H"_s, aInicio, aFim);
    }

    // The error text of a disablement that must fail.
    QString doFalha(int aInicio, int aFim, const QString &aMotivo = kMotivo)
    {
        // Returns the EQuillon text. An empty string means nothing was thrown, which then fails
        // any comparison against an expected error.
        try {
            doInutilizar(aInicio, aFim, aMotivo);
        } catch (const EQuillon &e) {
            return e.mensagem();
        }
        return {};
    }

    // Disablement requests the SEFAZ service has received since doCenario cleared it.
    int Chamadas() const { return FSefaz->fake.Chamadas(TServico::Inutilizacao); }
    // Counts rows of every issuer, so a count that stays put shows nothing was stored for anyone.
    static qint64 Linhas() { return doInteiro(u"SELECT COUNT(*) FROM TB_NFE_INUTILIZACAO"_s); }

    // Verifies the signature on infInut with the xmlsec program against the environment's CA. When
    // that program is not found the check returns without failing.
    void doVerificaAssinatura(const QString &aXml)
    {
        if (QuillonTeste::ProgramaXmlsec().isEmpty())
            return;
        const QString ca = FSefaz->Pasta() + u"/ca.pem"_s;
        // The CA is written to a file because the verification takes it as a path.
        doGravar(ca, FSefaz->Autoridade().CaPem());
        QString saida;
        QVERIFY2(QuillonTeste::doXmlsecVerifica(aXml.toUtf8(), u"infInut"_s, ca, &saida), qPrintable(saida));
    }

private Q_SLOTS:
    // One SEFAZ environment and one database factory serve the whole run; scenarios come and go
    // under them.
    void initTestCase()
    {
        FSefaz = std::make_unique<TAmbienteSefaz>();
        FBancos = std::make_unique<TBancosTeste>();
    }
    // Teardown order: the scenario first (its callbacks reach FSefaz and it holds a database
    // connection), then the databases, then the SEFAZ environment.
    void cleanupTestCase()
    {
        F.reset();
        FBancos.reset();
        FSefaz.reset();
    }

    void entrada_data();
    void entrada();
    void registrada_data();
    void registrada();
    void recusadas_data();
    void recusadas();
    void numerosUsados_data();
    void numerosUsados();
    // Reuses the database rows of recusadas.
    void gravacaoFalha_data() { recusadas_data(); }
    void gravacaoFalha();
    void linhaDeComando();
};

// Each row calls doVerificaEntrada directly, with no database or SEFAZ; an empty "erro" means the
// input passes. The first rows clear one field at a time, so the order of the checks decides the
// message: "ano zero" has every field at zero but gets only the year message.
void TstInutilizacao::entrada_data()
{
    QTest::addColumn<int>("ano");
    QTest::addColumn<int>("serie");
    QTest::addColumn<int>("inicio");
    QTest::addColumn<int>("fim");
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<QString>("erro");
    QTest::newRow("ano zero") << 0 << 0 << 0 << 0 << QString() << u"Informe o ANO !"_s;
    QTest::newRow("série zero") << 2026 << 0 << 0 << 0 << QString() << u"Informe a SÉRIE !"_s;
    QTest::newRow("inicial zero") << 2026 << 1 << 0 << 0 << QString() << u"Informe o NÚMERO INICIAL !"_s;
    // A final number of -1 is refused even though the initial one is set.
    QTest::newRow("final negativo") << 2026 << 1 << 5 << -1 << QString() << u"Informe o NÚMERO FINAL !"_s;
    // With 6 > 5 the range message appears; the equal bounds 5..5 in "número único" pass, so a
    // one-number range is allowed.
    QTest::newRow("inicial maior") << 2026 << 1 << 6 << 5 << kMotivo
                                   << u"NÚMERO INICIAL deve ser menor que o NÚMERO FINAL !"_s;
    // left(14) cuts the text to 14 characters, which fail; the row of 15 blanks passes, so 15
    // counted characters are enough here.
    QTest::newRow("motivo curto") << 2026 << 1 << 5 << 5 << u"MOTIVO CURTO 14"_s.left(14)
                                  << u"Informe o MOTIVO com mais de 15 caracteres !"_s;
    QTest::newRow("número único") << 2026 << 1 << 5 << 5 << kMotivo << QString();
    // Counted untrimmed: the engine refuses the blanks with its own text.
    QTest::newRow("quinze brancos") << 2026 << 1 << 5 << 9 << QString(15, u' ') << QString();
}

void TstInutilizacao::entrada()
{
    QFETCH(int, ano);
    QFETCH(int, serie);
    QFETCH(int, inicio);
    QFETCH(int, fim);
    QFETCH(QString, motivo);
    QFETCH(QString, erro);
    QCOMPARE(TFluxoInutilizacaoNFe::doVerificaEntrada(ano, serie, inicio, fim, motivo), erro);
}

// A range and a single number on Firebird, and the range again on PostgreSQL; 31..31 shows that
// equal bounds also go to SEFAZ.
void TstInutilizacao::registrada_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<int>("inicio");
    QTest::addColumn<int>("fim");
    QTest::newRow("firebird faixa") << tbFirebird << 20 << 29;
    QTest::newRow("firebird um número") << tbFirebird << 31 << 31;
    QTest::newRow("postgres faixa") << tbPostgreSQL << 20 << 29;
}

// 102: the row holds the range as entered, SEFAZ's protocol and receipt and the ProcInutNFe, which
// satisfies the official schema and carries the issuer's verifiable signature.
void TstInutilizacao::registrada()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(int, inicio);
    QFETCH(int, fim);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);

    const TResultadoInutilizacao r = doInutilizar(inicio, fim);
    QCOMPARE(r.CStat, 102);
    QVERIFY(!r.Protocolo.isEmpty());
    QCOMPARE(F->Alertas, QStringList { u"AVISO|INUTILIZAÇÃO ENVIADA COM SUCESSO !"_s });
    // OnMensagemStatus joins the environment text and the message, so the step is looked up as one
    // string.
    QVERIFY(F->Passos.contains(u"Ambiente de Homologação \r\nEnviando pedido de inutilização..."_s));
    // The status window is closed as the last step after a success.
    QCOMPARE(F->Passos.last(), u"<fechada>"_s);

    // What went out: the year as its last two digits, the range, signed and schema-valid.
    const auto reqs = FSefaz->fake.Requisicoes();
    // Exactly one request reached SEFAZ. Empty errosSchema and errosAssinatura mean the service
    // found it schema-valid and its signature good.
    QCOMPARE(reqs.size(), 1);
    QCOMPARE(reqs.first().errosSchema, QStringList());
    QCOMPARE(reqs.first().errosAssinatura, QStringList());
    const QString msg = QString::fromUtf8(reqs.first().mensagem);
    QVERIFY2(msg.contains(u"<ano>26</ano>"_s), qPrintable(msg));
    // The bounds go out as entered, unpadded; for the first row that is
    // "<nNFIni>20</nNFIni><nNFFin>29</nNFFin>".
    QVERIFY(msg.contains(u"<nNFIni>%1</nNFIni><nNFFin>%2</nNFFin>"_s.arg(inicio).arg(fim)));

    TClientDataSet cds;
    // Loads the current issuer's disablement history; one row, because the scenario started with
    // an empty table.
    TServiceNfeInutilizacao::doConsultaInutilizacao(cds);
    QCOMPARE(cds.RecordCount(), 1);
    QCOMPARE(cds.FieldByName(u"ANO"_s).AsInteger(), 2026);
    QCOMPARE(cds.FieldByName(u"NUM_INICIAL"_s).AsInteger(), inicio);
    QCOMPARE(cds.FieldByName(u"NUM_FINAL"_s).AsInteger(), fim);
    QCOMPARE(cds.FieldByName(u"SERIE"_s).AsInteger(), 1);
    QCOMPARE(cds.FieldByName(u"AMBIENTE"_s).AsString(), u"H"_s);
    QCOMPARE(cds.FieldByName(u"ID_EMPRESA"_s).AsInteger(), 1);
    QCOMPARE(cds.FieldByName(u"PROTOCOLO"_s).AsString(), r.Protocolo);
    QCOMPARE(cds.FieldByName(u"JUSTIFICATIVA1"_s).AsString(), kMotivo);
    // Both timestamps are only checked for validity, not for a value.
    QVERIFY(cds.FieldByName(u"DTHRRECBTO"_s).AsDateTime().isValid());
    QVERIFY(cds.FieldByName(u"DTHR_CADASTRO"_s).AsDateTime().isValid());
    // Counts only the ranges of fIdEmpresaEmissora, which is issuer 1 at this point.
    QCOMPARE(TServiceNfeInutilizacao::doQtdeNfeInutilizacao(), 1);

    const QString xml = cds.FieldByName(u"XML"_s).AsString();
    // The stored XML equals the one the result returned.
    QCOMPARE(xml, r.Xml);
    QVERIFY(xml.contains(u"<ProcInutNFe"_s));
    QVERIFY(xml.contains(u"<nProt>"_s + r.Protocolo + u"</nProt>"_s));
    // An empty string from doValidarSchema means no schema errors.
    QCOMPARE(QuillonTeste::doValidarSchema(xml.toUtf8(), u"procInutNFe_v4.00.xsd"_s), QString());
    doVerificaAssinatura(xml);

    // Another issuer's history does not show it.
    F->Dados->fIdEmpresaEmissora = 2;
    // Same table, other issuer: a count of 0 shows the count filters on fIdEmpresaEmissora.
    QCOMPARE(TServiceNfeInutilizacao::doQtdeNfeInutilizacao(), 0);
}

void TstInutilizacao::recusadas_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::newRow("firebird") << tbFirebird;
    QTest::newRow("postgres") << tbPostgreSQL;
}

// A repeated range (563), a rejection and a justification the engine refuses store nothing and
// raise SEFAZ's (or the engine's) reason under the operation's prefix.
void TstInutilizacao::recusadas()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    // A first registration; its one row is the baseline that the refusals below must leave alone.
    doInutilizar(40, 45);
    QCOMPARE(Linhas(), 1);

    // The same range again is refused by SEFAZ, and its reason comes back under "[INUTILIZAÇÃO
    // NF-E]\r\n".
    QString erro = doFalha(40, 45);
    QCOMPARE(
        erro, u"[INUTILIZAÇÃO NF-E]\r\nRejeicao: Ja existe pedido de Inutilizacao com a mesma faixa de inutilizacao"_s);
    // Two calls: the repeat did reach SEFAZ; only the stored rows stay at one.
    QCOMPARE(FSefaz->fake.Chamadas(TServico::Inutilizacao), 2);
    QCOMPARE(Linhas(), 1);

    // Scripts the next disablement answer with cStat 241 and its xMotivo; that text becomes the
    // error.
    TFakeSefaz::TResposta rejeicao;
    rejeicao.cStat = 241;
    rejeicao.xMotivo = u"Rejeicao: Um numero da faixa ja foi utilizado"_s;
    FSefaz->fake.doRoteiro(TServico::Inutilizacao, rejeicao);
    erro = doFalha(50, 55);
    QCOMPARE(erro, u"[INUTILIZAÇÃO NF-E]\r\nRejeicao: Um numero da faixa ja foi utilizado"_s);
    QCOMPARE(Linhas(), 1);
    // The status window is closed even when the flow throws.
    QCOMPARE(F->Passos.last(), u"<fechada>"_s);

    // Blanks pass the entry checks and are refused by the engine before any request.
    const int antes = Chamadas();
    // Fifteen blanks pass doVerificaEntrada (the last entrada row) but the engine refuses them
    // with its own text.
    QCOMPARE(doFalha(60, 61, QString(15, u' ')),
        u"[INUTILIZAÇÃO NF-E]\r\nInformar uma Justificativa para Inutilização de numeração da Nota Fiscal "
        "Eletronica"_s);
    // "CURTA DEMAIS" plus three blanks is 15 characters untrimmed, so it passes the entry check.
    // The engine still answers with its 15-character minimum message.
    QCOMPARE(doFalha(60, 61, u"CURTA DEMAIS    "_s.left(15)),
        u"[INUTILIZAÇÃO NF-E]\r\nA Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve "
        "ter no minimo 15 caracteres"_s);
    QCOMPARE(Chamadas(), antes);
    QCOMPARE(Linhas(), 1);
}

void TstInutilizacao::numerosUsados_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<int>("inicio");
    QTest::addColumn<int>("fim");
    // A full text for two or one numbers checks the plural and singular wording; the shorter texts
    // check only the list of numbers at the end.
    QTest::addColumn<QString>("nomeados"); // empty: the range goes to SEFAZ
    // Stored: issuer 1 "H" series 1 numbers 10, 12 and 15; issuer 1 "P" series 1 number 20; issuer 1 "H"
    // series 2 number 21; issuer 2 "H" series 1 number 22.
    QTest::newRow("firebird dois no meio") << tbFirebird << 9 << 13
                                           << u"os números já usado(s) por NF-e "
                                              "gravada(s) neste emissor: 10, 12."_s;
    // 15..18 holds only 15, so the singular "o número" is used.
    QTest::newRow("firebird no início") << tbFirebird << 15 << 18
                                        << u"o número já usado(s) por NF-e gravada(s) "
                                           "neste emissor: 15."_s;
    // Only 15 of 13..15 is stored, at the end of the range.
    QTest::newRow("firebird no fim") << tbFirebird << 13 << 15 << u": 15."_s;
    QTest::newRow("firebird um só") << tbFirebird << 12 << 12 << u": 12."_s;
    // 13 and 14 lie between the stored 12 and 15, so the range goes to SEFAZ.
    QTest::newRow("firebird livre entre usados") << tbFirebird << 13 << 14 << QString();
    // 20 is stored only under environment "P", 21 only under series 2, and 22 only for issuer 2;
    // none of them blocks the range.
    QTest::newRow("firebird outro ambiente") << tbFirebird << 20 << 20 << QString();
    QTest::newRow("firebird outra série") << tbFirebird << 21 << 21 << QString();
    QTest::newRow("firebird outro emissor") << tbFirebird << 22 << 22 << QString();
    // The same two-number list on PostgreSQL.
    QTest::newRow("postgres dois no meio") << tbPostgreSQL << 9 << 13 << u": 10, 12."_s;
    QTest::newRow("postgres outro emissor") << tbPostgreSQL << 22 << 22 << QString();
}

// A range with a number of a stored invoice of the issuer, series and environment is refused with the
// numbers named, and no request reaches SEFAZ; numbers of other series, environments or issuers do not
// count.
void TstInutilizacao::numerosUsados()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(int, inicio);
    QFETCH(int, fim);
    QFETCH(QString, nomeados);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    // Inserts a stored invoice with SITUACAO 'E', formatting the values straight into the SQL on
    // the shared connection.
    const auto nota = [](int aEmpresa, const QString &aAmbiente, int aSerie, int aNumero) {
        doExec(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, SITUACAO) VALUES (%1, '%2', %3, %4, 'E')"_s
                   .arg(aEmpresa)
                   .arg(aAmbiente)
                   .arg(aSerie)
                   .arg(aNumero));
    };
    for (int n : { 10, 12, 15 })
        nota(1, u"H"_s, 1, n);
    nota(1, u"P"_s, 1, 20);
    nota(1, u"H"_s, 2, 21);
    nota(2, u"H"_s, 1, 22);

    // A free range is sent: one request, one stored row.
    if (nomeados.isEmpty()) {
        QCOMPARE(doInutilizar(inicio, fim).CStat, 102);
        QCOMPARE(Chamadas(), 1);
        QCOMPARE(Linhas(), 1);
        return;
    }
    const QString erro = doFalha(inicio, fim);
    // The message names the range and series, e.g. for 9..13 "A faixa de 9 a 13 da série 1 contém
    // ", followed by the numbers found.
    QVERIFY2(erro.startsWith(u"[INUTILIZAÇÃO NF-E]\r\nA faixa de %1 a %2 da série 1 contém "_s.arg(inicio).arg(fim)),
        qPrintable(erro));
    QVERIFY2(erro.contains(nomeados), qPrintable(erro));
    QVERIFY(erro.endsWith(u"Inutilizar o número de uma nota emitida é erro fiscal: revise a faixa."_s));
    // No request, no row and no alert: the stored-number check runs before anything reaches SEFAZ.
    QCOMPARE(Chamadas(), 0);
    QCOMPARE(Linhas(), 0);
    QVERIFY(F->Alertas.isEmpty());
}

// SEFAZ registered the range but the row cannot be written: the error says so under both prefixes, the
// success alert is not shown, and the range stays registered at SEFAZ.
void TstInutilizacao::gravacaoFalha()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    // With the table gone, the write after SEFAZ's 102 fails.
    doExec(u"DROP TABLE TB_NFE_INUTILIZACAO"_s);
    const QString erro = doFalha(90, 91);
    // The storage error is nested: the flow's prefix, then the storage step's prefix, then the
    // database's text.
    QVERIFY2(erro.startsWith(u"[INUTILIZAÇÃO NF-E]\r\n[GRAVAR INUTILIZAÇÃO NUMERAÇÃO] "_s), qPrintable(erro));
    // One call: SEFAZ was reached and registered the range even though nothing was stored.
    QCOMPARE(Chamadas(), 1);
    QVERIFY(F->Alertas.isEmpty());
    QCOMPARE(F->Passos.last(), u"<fechada>"_s);
    // Sending it again finds it registered already.
    QVERIFY2(doFalha(90, 91).contains(u"Ja existe pedido de Inutilizacao"_s), "563 esperado");
}

// ------------------------------------------------------------------------------------------------

// A fresh installation whose issuer has the test A1 and points at the stand-in: quillon-ctl registers a
// range (exit 0 with SEFAZ's line), refuses it again (563, exit 1) and refuses a range holding a stored
// invoice's number without calling SEFAZ.
void TstInutilizacao::linhaDeComando()
{
    // This test uses its own installation, so the scenario is dropped and the SEFAZ state cleared
    // here, as doCenario would do.
    F.reset();
    FSefaz->doLimpar();
    FSefaz->fake.doLimparBase();
    QTemporaryDir raiz;
    QString pasta;
    // A non-positive issuer id ends the test here with no further checks.
    const qint64 idEmissor = TesteCtlSefaz::doInstalacao(raiz, *FSefaz, pasta);
    if (idEmissor <= 0)
        return;
    // Runs a step with a connection to the installation in pasta.
    const auto naInstalacao
        = [&](const std::function<void(iConexaoPtr)> &aPasso) { TesteCtlSefaz::doNaInstalacao(pasta, aPasso); };
    // Stores invoice 70 for the installed issuer in "H", series 1, which the range 69..71 below
    // runs into.
    naInstalacao([&](iConexaoPtr aConexao) {
        TFactoryDataset::New()
            ->Connection(aConexao)
            ->Sql(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, SITUACAO) VALUES (%1, 'H', 1, 70, 'E')"_s
                      .arg(idEmissor))
            ->ExecSQL();
    });

    // Kept as one list so the same range can be sent twice.
    const QStringList faixa { u"inutilizar"_s, u"--serie"_s, u"1"_s, u"--inicio"_s, u"60"_s, u"--fim"_s, u"62"_s,
        u"--motivo"_s, kMotivo };
    const TExecucao r = doCtl(pasta, faixa);
    QVERIFY2(r.codigo == 0, qPrintable(r.erro + r.saida));
    // Standard output is one line of four tab-separated fields: cStat 102 first, and a third field
    // that must match the stored PROTOCOLO below.
    const QStringList campos = r.saida.trimmed().split(u'\t');
    QCOMPARE(campos.size(), 4);
    QCOMPARE(campos.at(0), u"102"_s);
    QVERIFY(!campos.at(2).isEmpty());
    // The success alert goes to the error stream, not to standard output.
    QVERIFY2(r.erro.contains(u"INUTILIZAÇÃO ENVIADA COM SUCESSO !"_s), qPrintable(r.erro));

    const TExecucao repetida = doCtl(pasta, faixa);
    // The repeat exits with 1 and SEFAZ's repeated-range reason.
    QCOMPARE(repetida.codigo, 1);
    QVERIFY2(repetida.erro.contains(u"Ja existe pedido de Inutilizacao"_s), qPrintable(repetida.erro));

    // Options in the --name=value form; the range holds the stored number 70.
    const TExecucao usada = doCtl(pasta, { u"inutilizar"_s, u"--inicio=69"_s, u"--fim=71"_s, u"--motivo"_s, kMotivo });
    QCOMPARE(usada.codigo, 1);
    QVERIFY2(usada.erro.contains(u"já usado(s) por NF-e gravada(s) neste emissor: 70."_s), qPrintable(usada.erro));
    // Two calls: both runs of the first range reached SEFAZ, and the used-number run did not.
    QCOMPARE(Chamadas(), 2);

    const TExecucao semMotivo = doCtl(pasta, { u"inutilizar"_s, u"--inicio"_s, u"80"_s, u"--fim"_s, u"81"_s });
    // A missing --motivo exits with 2, apart from the 1 of a refused disablement.
    QCOMPARE(semMotivo.codigo, 2);

    // One row: the registered range, with its protocol.
    naInstalacao([&](iConexaoPtr aConexao) {
        const auto cds = TFactoryDataset::New()
                             ->Connection(aConexao)
                             ->Sql(u"SELECT NUM_INICIAL, NUM_FINAL, PROTOCOLO FROM TB_NFE_INUTILIZACAO"_s)
                             ->OpenSQLToCDS();
        // One row: only the first run stored anything.
        QCOMPARE(cds->RecordCount(), 1);
        QCOMPARE(cds->FieldByName(u"NUM_INICIAL"_s).AsInteger(), 60);
        QCOMPARE(cds->FieldByName(u"NUM_FINAL"_s).AsInteger(), 62);
        QCOMPARE(cds->FieldByName(u"PROTOCOLO"_s).AsString(), campos.at(2));
    });
}

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstInutilizacao)
#include "tst_inutilizacao.moc"
