// Cancellation of an authorised invoice against the SEFAZ stand-in over real TLS, on embedded Firebird
// and PostgreSQL: each outcome ends with the invoice and the event store in the right state, the stored
// event is a signed procEventoNFe, and a cancellation whose answer was lost is still recorded.
#include "../data/BancoTeste.h"
#include "Ambiente.Sefaz.h"
#include "Autorizacao.NFe.h"
#include "Cancelamento.NFe.h"
#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Dataset.Factory.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "InstalacaoCtlSefaz.h"
#include "Quillon.Erro.h"
#include "Service.Instalacao.h"
#include "Service.NfeEvento.h"
#include "Teste.Xml.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using TServico = TFakeSefaz::TServico;
using TComportamento = TFakeSefaz::TComportamento;

// Runs TCancelamentoNFe and TServiceNfeEvento end to end. Each data-driven slot builds a fresh
// TCenario with doCenario, authorises an invoice through TAutorizacaoNFe against TFakeSefaz,
// scripts the next Evento or Consulta answer with doRoteiro, and then cancels. It then checks the
// returned TResultadoSefaz, the alerts and status steps captured in the scenario, the TB_NFE and
// TB_NFE_EVENTO rows, and the fake's call counters. Inside each slot the order is fixed:
// doCenario, then doNotaAutorizada, which clears the fake's history so call counts cover only the
// cancellation, then the script, then the call. The last slot repeats the flow through the
// command-line tool on its own installation.
Q_DECLARE_METATYPE(TTipoBanco)
Q_DECLARE_METATYPE(TTipoAlertaSefaz)

namespace {
// Every invoice here uses series 1, which is passed to doCancelar, doConsultarEventosNfe and
// doCapturaUltimaSequencia alike.
constexpr int SERIE = 1;
// Default justification, above the 15-character minimum that contador checks, and the text
// doVerificaEventoGravado expects in OBSERVACAO1 and inside xJust.
const QString kMotivo = u"Pedido desfeito pelo cliente antes da entrega"_s;

// Runs a statement with no result through a new dataset on the shared connection; doTexto and
// doInteiro below read through it the same way.
void doExec(const QString &aSql)
{
    TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ExecSQL();
}

// Returns the first result as text; Situacao uses it to read the invoice's SITUACAO letter.
QString doTexto(const QString &aSql)
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ToResultString();
}

// Returns the first result as an integer, used for COUNT queries such as the one in Eventos.
qint64 doInteiro(const QString &aSql)
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ToResultInteger();
}

// Builds a scripted answer for TFakeSefaz: aCStat is the event status, cStatProtocolo is fixed at
// 100, and aComportamento chooses how the fake delivers the answer; the lost-answer rows pass 0 as
// cStat together with a failing behaviour.
TFakeSefaz::TResposta resposta(int aCStat, TComportamento aComportamento = TComportamento::Normal)
{
    TFakeSefaz::TResposta r;
    r.cStat = aCStat;
    r.cStatProtocolo = 100;
    r.comportamento = aComportamento;
    return r;
}

} // namespace

using namespace TesteCtlSefaz;

// Qt Test fixture. FSefaz and FBancos live for the whole run, created in initTestCase and dropped
// in cleanupTestCase, while F is rebuilt for each data row by doCenario.
class TstCancelamento : public QObject
{
    Q_OBJECT

    std::unique_ptr<TAmbienteSefaz> FSefaz;
    // Source of test databases: Nova opens one of the requested kind, and HaPostgres tells whether
    // PostgreSQL rows can run.
    std::unique_ptr<TBancosTeste> FBancos;

    // Everything one data row needs; because F owns it, doCenario discards the previous row's
    // modules and connection with a single reset.
    struct TCenario
    {
        iConexaoPtr Conexao;
        std::unique_ptr<TdmDados> Dados;
        std::unique_ptr<TdmNFe> Dm;
        std::unique_ptr<TAutorizacaoNFe> Autorizacao;
        std::unique_ptr<TCancelamentoNFe> Cancelamento;
        // Alerts from OnAlerta, in order; a success is expected to give exactly one, and a refusal
        // none.
        QList<TResultadoSefaz> Alertas;
        // Status messages and '<fechada>' markers from the data module's callbacks, in order;
        // aceito compares the list as a whole.
        QStringList Passos;
        // Number handed to PassoCarregaDados and read back by PassoPreenche to build the invoice
        // document.
        int Numero = 0;
    };
    // Reset by doCenario, linhaDeComando and cleanupTestCase.
    std::unique_ptr<TCenario> F;

    // One database with the working issuer and the engine set up as the configuration leaves it; the
    // document of an invoice is the engine fixture with the invoice's number.
    void doCenario(TTipoBanco aBanco)
    {
        // PostgreSQL rows are skipped rather than failed when no server is available.
        if (aBanco == tbPostgreSQL && !TBancosTeste::HaPostgres())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        // Destroys the previous row's scenario before the next one is built.
        F.reset();
        F = std::make_unique<TCenario>();
        F->Conexao = FBancos->Nova(aBanco);
        F->Dados = std::make_unique<TdmDados>(F->Conexao);
        // Issuer 1 matches the TB_EMPRESA row below; historicoEventos switches to 2 for a moment
        // to write another issuer's event.
        F->Dados->fIdEmpresaEmissora = 1;
        // Issuer in environment 'H' at series 1 with EMAIL_AUTOMATICO off; the customer inserted
        // next is the ID_PESSOA that every TB_NFE row refers to.
        doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, SERIE, SERIE_INICIAL, WS_TIPO_AMBIENTE, "
               "EMAIL_AUTOMATICO) VALUES (1, 'EMISSOR', '11222333000181', 'SP', 1, 1, 'H', 0)"_s);
        doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (1, 1, 'CLIENTE')"_s);
        F->Dm = std::make_unique<TdmNFe>();
        // Each step is stored as environment text plus message, which is why every expected step
        // in aceito begins with the environment prefix.
        F->Dm->OnMensagemStatus
            = [this](const QString &aAmbiente, const QString &aMensagem) { F->Passos.append(aAmbiente + aMensagem); };
        F->Dm->OnFecharMensagem = [this] { F->Passos.append(u"<fechada>"_s); };
        // Shared by authorisation and cancellation, so both reach FSefaz with its authorities and
        // the test A1 certificate; the empty Aguardar removes waiting, and saving files and events
        // is turned off.
        const auto configura = [this] {
            TWebServicesNFe &ws = F->Dm->FiscalNFe;
            ws.Configuracoes.UF = u"SP"_s;
            ws.Configuracoes.Ambiente = TAmbienteWS::taHomologacao;
            ws.Configuracoes.TimeOut = 3000;
            ws.Configuracoes.Autoridades = FSefaz->Autoridades();
            ws.Configuracoes.UsarRepositorioSistema = false;
            ws.Configuracoes.Aguardar = [](int) {};
            ws.Configuracoes.PathSalvar = FSefaz->Pasta() + u"/tmp"_s;
            ws.Configuracoes.SalvarArquivos = false;
            ws.Configuracoes.SalvarEvento = false;
            ws.Certificados.DadosPFX(FSefaz->a1.pfx).Senha(FSefaz->a1.senha);
        };
        F->Autorizacao = std::make_unique<TAutorizacaoNFe>(*F->Dm);
        TAutorizacaoNFe &fl = *F->Autorizacao;
        // Only the number is kept; the other loading arguments are ignored.
        fl.PassoCarregaDados = [this](int aNumero, int, const QString &, qint64) { F->Numero = aNumero; };
        fl.PassoConfigura = configura;
        // Replaces the document with the engine fixture for that number. cNF is derived from the
        // number, for example 501 gives 10000000 + 5010 = 10005010, so each invoice gets its own
        // code.
        fl.PassoPreenche = [this] {
            TNotasFiscais &notas = F->Dm->FiscalNFe.NotasFiscais;
            notas.Clear();
            TNFe n = TAmbienteSefaz::doNFe(F->Numero);
            n.ide.cNF = 10000000 + F->Numero * 10;
            notas.Add().NFe = n;
        };
        // Business rules are not checked in these tests.
        fl.PassoValidaRegras = [] {};
        F->Cancelamento = std::make_unique<TCancelamentoNFe>(*F->Dm);
        F->Cancelamento->PassoConfigura = configura;
        // Collects alerts instead of showing them, so tests can assert type, title and text.
        F->Cancelamento->OnAlerta = [this](TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto) {
            TResultadoSefaz r;
            r.Tipo = aTipo;
            r.Titulo = aTitulo;
            r.Texto = aTexto;
            F->Alertas.append(r);
        };
        // Clears FSefaz and the fake's stored base so that no state from an earlier row carries
        // over.
        FSefaz->doLimpar();
        FSefaz->fake.doLimparBase();
    }

    // A new invoice authorised by the stand-in ("E", its nfeProc stored).
    void doNotaAutorizada(int aNumero)
    {
        // The row starts in 'A'; the authorisation below moves it to 'E' and stores its nfeProc,
        // the state a cancellation needs.
        doExec(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ID_PESSOA, SITUACAO) "
               "VALUES (1, 'H', 1, %1, 1, 'A')"_s.arg(aNumero));
        const TResultadoSefaz r = F->Autorizacao->doPreparaAutorizaNFe(aNumero, SERIE, u"H"_s, 1);
        // A failing QCOMPARE here only leaves this helper, so every caller checks
        // QTest::currentTestFailed before going on.
        QCOMPARE(r.Situacao, u"E"_s);
        // The cancellation works on its own engine state, as after a restart.
        F->Dm->FiscalNFe.NotasFiscais.Clear();
        // The authorisation's alerts and steps are dropped so the assertions see only the
        // cancellation's.
        F->Alertas.clear();
        F->Passos.clear();
        // Resets the fake's call history, so ChamadasEvento and Chamadas(Consulta) count only what
        // the cancellation sends.
        FSefaz->fake.doLimparHistorico();
    }

    TResultadoSefaz doCancelar(int aNumero, const QString &aMotivo = kMotivo)
    {
        // Environment 'H' matches the rows written by doCenario and doNotaAutorizada.
        return F->Cancelamento->doAutorizarCancelamento(aNumero, SERIE, u"H"_s, aMotivo);
    }

    // The cancellation is refused with the given text, nothing stored, and the number of event calls.
    void doVerificaRecusa(int aNumero, const QString &aMotivo, const QString &aTrecho)
    {
        // Stays empty if no EQuillon is thrown, and the startsWith check below then fails.
        QString erro;
        try {
            doCancelar(aNumero, aMotivo);
        } catch (const EQuillon &e) {
            erro = e.mensagem();
        }
        QVERIFY2(erro.startsWith(u"[CANCELAMENTO NF-E]\r\n"_s), qPrintable(erro));
        QVERIFY2(erro.contains(aTrecho), qPrintable(erro));
        // A refusal must leave the invoice authorised and write no event row.
        QCOMPARE(Situacao(aNumero), u"E"_s);
        QCOMPARE(Eventos(aNumero), 0);
        // The status window must end closed even when the cancellation throws.
        QCOMPARE(F->Passos.last(), u"<fechada>"_s);
    }

    static QString Situacao(int aNumero)
    {
        return doTexto(u"SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1"_s.arg(aNumero));
    }
    static int Eventos(int aNumero)
    {
        // Counts every event row for the number, across issuers and environments.
        return int(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_EVENTO WHERE NUMERO = %1"_s.arg(aNumero)));
    }
    // Event calls since the last doLimparHistorico.
    int ChamadasEvento() const { return FSefaz->fake.Chamadas(TServico::Evento); }

    // The stored event: one CANC row of sequence 1 with SEFAZ's protocol and a procEventoNFe that is valid
    // and signed.
    void doVerificaEventoGravado(int aNumero, int aCStat, const QString &aMotivo)
    {
        // Reads through the service rather than raw SQL, so the query that lists an invoice's
        // events is checked along with what was written.
        TClientDataSet cds;
        TServiceNfeEvento::doConsultarEventosNfe(aNumero, SERIE, cds, u"H"_s);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"TIPO"_s).AsString(), u"CANC"_s);
        QCOMPARE(cds.FieldByName(u"DESCRICAO"_s).AsString(), u"Cancelamento"_s);
        // An invoice's first event gets sequence 1.
        QCOMPARE(cds.FieldByName(u"SEQUENCIA"_s).AsInteger(), 1);
        QCOMPARE(cds.FieldByName(u"CSTAT"_s).AsInteger(), aCStat);
        QCOMPARE(cds.FieldByName(u"OBSERVACAO1"_s).AsString(), aMotivo);
        QCOMPARE(cds.FieldByName(u"ID_EMPRESA"_s).AsInteger(), 1);
        const QString protocolo = cds.FieldByName(u"PROTOCOLO"_s).AsString();
        QVERIFY(!protocolo.isEmpty());
        QVERIFY(cds.FieldByName(u"DTHRRECBTO"_s).AsDateTime().isValid());
        QVERIFY(cds.FieldByName(u"DTHR_EVENTO"_s).AsDateTime().isValid());
        const QString xml = cds.FieldByName(u"XML"_s).AsString();
        // The stored XML must carry the same protocol as the PROTOCOLO column.
        QVERIFY2(xml.contains(u"<nProt>"_s + protocolo + u"</nProt>"_s), qPrintable(xml));
        QVERIFY(xml.contains(u"<tpEvento>110111</tpEvento>"_s));
        // xJust holds the trimmed justification, while OBSERVACAO1 keeps the text as passed. For
        // example, '   DESISTENCIA DO CLIENTE   ' is stored whole in the column but appears as
        // 'DESISTENCIA DO CLIENTE' in the XML.
        QVERIFY(xml.contains(u"<xJust>"_s + aMotivo.trimmed() + u"</xJust>"_s));
        // An empty string from the schema check means no validation errors.
        QCOMPARE(QuillonTeste::doValidarSchema(xml.toUtf8(), u"procEventoNFe_v1.00.xsd"_s), QString());
        // The signature check runs only where the xmlsec program is found; the CA of FSefaz is
        // first written to a file for it.
        if (!QuillonTeste::ProgramaXmlsec().isEmpty()) {
            const QString ca = FSefaz->Pasta() + u"/ca.pem"_s;
            doGravar(ca, FSefaz->Autoridade().CaPem());
            QString saida;
            QVERIFY2(QuillonTeste::doXmlsecVerifica(xml.toUtf8(), u"infEvento"_s, ca, &saida), qPrintable(saida));
        }
        QCOMPARE(Situacao(aNumero), u"C"_s);
        // doCapturaUltimaSequencia must see the row just stored.
        QCOMPARE(TServiceNfeEvento::doCapturaUltimaSequencia(aNumero, SERIE, u"H"_s), 1);
    }

private Q_SLOTS:
    // Built once: the server environment and the database source outlive every data row.
    void initTestCase()
    {
        FSefaz = std::make_unique<TAmbienteSefaz>();
        FBancos = std::make_unique<TBancosTeste>();
    }
    void cleanupTestCase()
    {
        // F is released first, ahead of the databases and the server environment it uses.
        F.reset();
        FBancos.reset();
        FSefaz.reset();
    }

    void contador_data();
    void contador();
    void aceito_data();
    void aceito();
    void rejeitado_data();
    void rejeitado();
    void motivo_data();
    void motivo();
    void respostaPerdida_data();
    void respostaPerdida();
    void eventoDuplicado_data();
    void eventoDuplicado();
    void situacaoImpede_data();
    void situacaoImpede();
    void historicoEventos_data();
    void historicoEventos();
    void linhaDeComando();
};

// ------------------------------------------------------------------------------------------------

void TstCancelamento::contador_data()
{
    // Each row pairs a justification with the expected result of IsMotivoSuficiente and the
    // expected counter text.
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<bool>("suficiente");
    QTest::addColumn<QString>("contador");
    // An empty text gets its own wording instead of the Falta(m) form.
    QTest::newRow("vazio") << QString() << false << u"* Faltam 15 caracteres no Motivo"_s;
    QTest::newRow("um") << u"a"_s << false << u"* Falta(m) 14 caractere(s) no Motivo"_s;
    // The counter shows 15 minus the length, here 15 - 14 = 1.
    QTest::newRow("catorze") << u"12345678901234"_s << false << u"* Falta(m) 1 caractere(s) no Motivo"_s;
    QTest::newRow("quinze") << u"123456789012345"_s << true << u"* Motivo já possui os 15 caracteres obrigatórios"_s;
    // The screen counts the untrimmed text, the counter the trimmed one.
    QTest::newRow("quinze brancos") << QString(15, u' ') << true << u"* Faltam 15 caracteres no Motivo"_s;
    // Ten letters inside eight blanks: the 18 untrimmed characters are enough for the check, while
    // the trimmed 10 leave 15 - 10 = 5 missing on the counter.
    QTest::newRow("brancos em volta") << u"    abcdefghij    "_s << true << u"* Falta(m) 5 caractere(s) no Motivo"_s;
}

void TstCancelamento::contador()
{
    QFETCH(QString, motivo);
    QFETCH(bool, suficiente);
    QFETCH(QString, contador);
    // Both functions are static, so no scenario or database is needed.
    QCOMPARE(TCancelamentoNFe::IsMotivoSuficiente(motivo), suficiente);
    QCOMPARE(TCancelamentoNFe::TextoContador(motivo), contador);
}

// ------------------------------------------------------------------------------------------------

void TstCancelamento::aceito_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<int>("cStat");
    QTest::addColumn<TTipoAlertaSefaz>("tipo");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("texto");
    // Alert text expected for the two cStat values other than 135.
    const QString foraDoPrazo = u"O PRAZO DE CANCELAMENTO DA SEFAZ ESTADUAL FOI ULTRAPASSADO.\r\n\r\nPORÉM A SEFAZ "
                                "DEVOLVEU O PROTOCOLO DE CANCELAMENTO."_s;
    // Each outcome runs once per database engine, named by the row prefix.
    for (const auto &[nome, banco] : { std::pair { "firebird", tbFirebird }, std::pair { "postgres", tbPostgreSQL } }) {
        const QByteArray b(nome);
        QTest::newRow(b + " 135") << banco << 135 << TTipoAlertaSefaz::Sucesso << u"AVISO"_s
                                  << u"CANCELAMENTO ENVIADO COM SUCESSO !"_s;
        QTest::newRow(b + " 151") << banco << 151 << TTipoAlertaSefaz::Informacao << u"ATENÇÃO !"_s << foraDoPrazo;
        QTest::newRow(b + " 155") << banco << 155 << TTipoAlertaSefaz::Informacao << u"ATENÇÃO !"_s << foraDoPrazo;
    }
}

void TstCancelamento::aceito()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(int, cStat);
    QFETCH(TTipoAlertaSefaz, tipo);
    QFETCH(QString, titulo);
    QFETCH(QString, texto);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNotaAutorizada(501);
    // Stops the row when the authorisation failed inside doNotaAutorizada, whose QCOMPARE only
    // left that helper.
    if (QTest::currentTestFailed())
        return;
    // Scripts the event answer with the row's cStat.
    FSefaz->fake.doRoteiro(TServico::Evento, resposta(cStat));

    const TResultadoSefaz r = doCancelar(501);

    QCOMPARE(r.Situacao, u"C"_s);
    QCOMPARE(r.CStat, cStat);
    QCOMPARE(F->Alertas.size(), 1);
    QCOMPARE(F->Alertas.first().Tipo, tipo);
    QCOMPARE(F->Alertas.first().Titulo, titulo);
    QCOMPARE(F->Alertas.first().Texto, texto);
    // Exactly one event call: an accepted answer is not followed by another event.
    QCOMPARE(ChamadasEvento(), 1);
    doVerificaEventoGravado(501, cStat, kMotivo);
    // The protocol returned to the caller is the one stored.
    QCOMPARE(doTexto(u"SELECT PROTOCOLO FROM TB_NFE_EVENTO WHERE NUMERO = 501"_s), r.Protocolo);
    // The event went for the authorised document, with its authorisation protocol.
    const QString enviado = QString::fromUtf8(FSefaz->fake.Requisicoes().last().mensagem);
    QVERIFY(enviado.contains(u"<nProt>"_s + doTexto(u"SELECT NPROT FROM TB_NFE WHERE NUMERO = 501"_s) + u"</nProt>"_s));
    QVERIFY(enviado.contains(u"<chNFe>"_s + doTexto(u"SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = 501"_s)));
    // Two close markers: one after sending and one after storing, so the status window opens
    // twice.
    QCOMPARE(F->Passos,
        (QStringList { u"Ambiente de Homologação \r\nCarregando XML ..."_s,
            u"Ambiente de Homologação \r\nEnviando evento de Cancelamento ..."_s,
            u"Ambiente de Homologação \r\nEnviando evento..."_s, u"<fechada>"_s,
            u"Ambiente de Homologação \r\nGravando Dados do Cancelamento ..."_s, u"<fechada>"_s }));
}

// ------------------------------------------------------------------------------------------------

void TstCancelamento::rejeitado_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<int>("cStat");
    QTest::addColumn<QString>("xMotivo");
    for (const auto &[nome, banco] : { std::pair { "firebird", tbFirebird }, std::pair { "postgres", tbPostgreSQL } }) {
        const QByteArray b(nome);
        QTest::newRow(b + " 501 prazo") << banco << 501 << u"Rejeicao: Prazo de cancelamento superior ao previsto"_s;
        QTest::newRow(b + " 580 com CT-e") << banco << 580 << u"Rejeicao: NF-e vinculada a CT-e"_s;
    }
}

void TstCancelamento::rejeitado()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(int, cStat);
    QFETCH(QString, xMotivo);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNotaAutorizada(502);
    if (QTest::currentTestFailed())
        return;
    TFakeSefaz::TResposta rejeicao = resposta(cStat);
    rejeicao.xMotivo = xMotivo;
    FSefaz->fake.doRoteiro(TServico::Evento, rejeicao);

    // The error joins SEFAZ's code and xMotivo, for example CÓDIGO: 580 followed by the row's
    // rejection text.
    doVerificaRecusa(
        502, kMotivo, u"ERRO AO CANCELAR NF-E: \r\nCÓDIGO: "_s + QString::number(cStat) + u"\r\nMOTIVO: "_s + xMotivo);
    // The rejected event was sent exactly once.
    QCOMPARE(ChamadasEvento(), 1);
    QVERIFY(F->Alertas.isEmpty());
    // A rejection does not send the protocol query either.
    QCOMPARE(FSefaz->fake.Chamadas(TServico::Consulta), 0);
}

// ------------------------------------------------------------------------------------------------

void TstCancelamento::motivo_data()
{
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<bool>("aceito");
    // Exactly 15 characters, the fewest accepted.
    QTest::newRow("exatamente 15") << u"DESISTENCIA 123"_s << true;
    QTest::newRow("brancos em volta") << u"   DESISTENCIA DO CLIENTE   "_s << true;
    // 255 characters, the most accepted.
    QTest::newRow("255") << QString(255, u'x') << true;
    // xJust is trimmed: blanks do not count; over 255 the event's schema refuses it.
    QTest::newRow("15 brancos") << QString(15, u' ') << false;
    // Longer than 15 with its blanks but shorter once trimmed, so it is refused.
    QTest::newRow("14 e brancos") << u"  DESISTENCIA 1   "_s << false;
    QTest::newRow("256") << QString(256, u'x') << false;
}

void TstCancelamento::motivo()
{
    QFETCH(QString, motivo);
    QFETCH(bool, aceito);
    // Uses Firebird only.
    doCenario(tbFirebird);
    doNotaAutorizada(503);
    if (QTest::currentTestFailed())
        return;
    if (aceito) {
        // With nothing scripted the fake answers, and the stored event is expected with cStat 135.
        QCOMPARE(doCancelar(503, motivo).Situacao, u"C"_s);
        doVerificaEventoGravado(503, 135, motivo);
    } else {
        // A refused text fails validation of the event data, and nothing is stored.
        doVerificaRecusa(503, motivo, u"Falha na validação dos dados do Evento"_s);
        // The validation happens before anything is sent.
        QCOMPARE(ChamadasEvento(), 0);
    }
}

// ------------------------------------------------------------------------------------------------

void TstCancelamento::respostaPerdida_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<TComportamento>("falha");
    QTest::addColumn<bool>("registrado");
    for (const auto &[nome, banco] : { std::pair { "firebird", tbFirebird }, std::pair { "postgres", tbPostgreSQL } }) {
        const QByteArray b(nome);
        // In the first three rows the fake processes the event and then loses, cuts or garbles the
        // answer; in the last two it fails without registering anything.
        QTest::newRow(b + " tempo esgotado após registrar")
            << banco << TComportamento::SemRespostaAposProcessar << true;
        QTest::newRow(b + " conexão redefinida após registrar")
            << banco << TComportamento::ConexaoRedefinidaAposProcessar << true;
        QTest::newRow(b + " xml malformado após registrar")
            << banco << TComportamento::XmlMalformadoAposProcessar << true;
        QTest::newRow(b + " tempo esgotado sem registrar") << banco << TComportamento::SemResposta << false;
        QTest::newRow(b + " http 500 sem registrar") << banco << TComportamento::Http500 << false;
    }
}

// The answer is lost: the protocol query decides. A cancellation SEFAZ registered ends "C" with its
// event, from what the query shows; one it did not register leaves everything as it was, and the next
// try registers it.
void TstCancelamento::respostaPerdida()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(TComportamento, falha);
    QFETCH(bool, registrado);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNotaAutorizada(504);
    if (QTest::currentTestFailed())
        return;
    // cStat 0: the answer never arrives intact, so only the failing behaviour matters.
    FSefaz->fake.doRoteiro(TServico::Evento, resposta(0, falha));

    if (registrado) {
        // The result takes 135 and the protocol from the protocol query, not from the lost event
        // answer.
        const TResultadoSefaz r = doCancelar(504);
        QCOMPARE(r.Situacao, u"C"_s);
        QCOMPARE(r.CStat, 135);
        QCOMPARE(F->Alertas.size(), 1);
        QCOMPARE(F->Alertas.first().Titulo, u"AVISO"_s);
        // One protocol query follows the lost answer.
        QCOMPARE(FSefaz->fake.Chamadas(TServico::Consulta), 1);
        doVerificaEventoGravado(504, 135, kMotivo);
    } else {
        doVerificaRecusa(504, kMotivo, u"A SEFAZ NÃO REGISTROU O CANCELAMENTO."_s);
        QCOMPARE(FSefaz->fake.Chamadas(TServico::Consulta), 1);
        // History is cleared so the final check counts the second try's event call alone.
        FSefaz->fake.doLimparHistorico();
        // The second try gets the fake's normal answer and is registered.
        QCOMPARE(doCancelar(504).Situacao, u"C"_s);
        doVerificaEventoGravado(504, 135, kMotivo);
    }
    // One event call since the last clearing of the history: a registered one is never sent twice.
    QCOMPARE(ChamadasEvento(), 1);
}

// ------------------------------------------------------------------------------------------------

void TstCancelamento::eventoDuplicado_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<bool>("registradoAntes");
    // Both engines for the case where an earlier try registered the event; Firebird alone for a
    // 573 with no earlier registration.
    QTest::newRow("firebird registrado antes") << tbFirebird << true;
    QTest::newRow("postgres registrado antes") << tbPostgreSQL << true;
    QTest::newRow("firebird sem registro") << tbFirebird << false;
}

// 573 after an earlier try: the query brings the registered event and it is stored; without one the
// code is an ordinary refusal.
void TstCancelamento::eventoDuplicado()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(bool, registradoAntes);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNotaAutorizada(505);
    if (QTest::currentTestFailed())
        return;
    if (registradoAntes) {
        // The answer of the first try was lost and its query failed too.
        FSefaz->fake.doRoteiro(TServico::Evento, resposta(0, TComportamento::SemRespostaAposProcessar));
        // With the query failing as well, the outcome stays unknown: the first try is refused with
        // the unconfirmed message and nothing is stored.
        FSefaz->fake.doRoteiro(TServico::Consulta, resposta(0, TComportamento::Http500));
        doVerificaRecusa(505, kMotivo, u"NÃO FOI POSSÍVEL CONFIRMAR SE A SEFAZ REGISTROU O CANCELAMENTO"_s);
    }
    // Every row now scripts 573 for the next event call.
    FSefaz->fake.doRoteiro(TServico::Evento, resposta(573));
    if (!registradoAntes) {
        // Without an earlier registration, 573 is reported as a refusal carrying its code.
        doVerificaRecusa(505, kMotivo, u"CÓDIGO: 573"_s);
        return;
    }
    // Typed again differently: what is stored is the event SEFAZ holds, with its own justification and
    // date-time.
    const QDateTime segunda = QDateTime::currentDateTime().addSecs(600);
    F->Cancelamento->Agora = [segunda] { return segunda; };
    const TResultadoSefaz r = doCancelar(505, u"Outro motivo digitado na segunda vez"_s);
    QCOMPARE(r.Situacao, u"C"_s);
    // The stored justification is kMotivo from the first try, not the text just typed.
    doVerificaEventoGravado(505, 135, kMotivo);
    const QDateTime evento = TFactoryDataset::New()
                                 ->Connection(TFactoryConexao::ConexaoCompartilhada())
                                 ->Sql(u"SELECT DTHR_EVENTO FROM TB_NFE_EVENTO WHERE NUMERO = 505"_s)
                                 ->ToResultDate();
    QVERIFY(evento.isValid());
    // A gap of more than 300 seconds shows the stored date-time comes from the registered event
    // and not from the second try's clock, which is 600 seconds ahead.
    QVERIFY2(qAbs(evento.secsTo(segunda)) > 300, qPrintable(evento.toString(Qt::ISODate)));
}

// ------------------------------------------------------------------------------------------------

void TstCancelamento::situacaoImpede_data()
{
    QTest::addColumn<QString>("situacao");
    QTest::addColumn<QString>("trecho");
    // 'A', 'D' and 'T' share one message; an invoice already cancelled has its own.
    QTest::newRow("digitação") << u"A"_s << u"SOMENTE NF-E AUTORIZADA PODE SER CANCELADA."_s;
    QTest::newRow("denegada") << u"D"_s << u"SOMENTE NF-E AUTORIZADA PODE SER CANCELADA."_s;
    QTest::newRow("em processamento") << u"T"_s << u"SOMENTE NF-E AUTORIZADA PODE SER CANCELADA."_s;
    QTest::newRow("já cancelada") << u"C"_s << u"NF-E JÁ CANCELADA."_s;
}

// Nothing goes to SEFAZ for an invoice that is not authorised, nor for one already cancelled with its
// event; one left "C" without its event row (the failure between the two writes) is sent again and
// the registered event stored.
void TstCancelamento::situacaoImpede()
{
    QFETCH(QString, situacao);
    QFETCH(QString, trecho);
    doCenario(tbFirebird);
    doNotaAutorizada(506);
    if (QTest::currentTestFailed())
        return;
    // 'C' is reached by a real cancellation, so its event row exists; the other letters are set
    // directly over an authorised invoice.
    if (situacao == u"C"_s) {
        QCOMPARE(doCancelar(506).Situacao, u"C"_s);
        // History is cleared so the check below can show the refusal made no event call.
        FSefaz->fake.doLimparHistorico();
    } else {
        doExec(u"UPDATE TB_NFE SET SITUACAO = '%1' WHERE NUMERO = 506"_s.arg(situacao));
    }
    QString erro;
    try {
        doCancelar(506);
    } catch (const EQuillon &e) {
        erro = e.mensagem();
    }
    QVERIFY2(erro.contains(trecho), qPrintable(erro));
    QCOMPARE(ChamadasEvento(), 0);
    // The refusal leaves the letter unchanged.
    QCOMPARE(Situacao(506), situacao);

    if (situacao == u"C"_s) {
        // Deleting the event row produces that state; the scripted 573 then leads to the
        // registered event being stored with 135 and kMotivo.
        doExec(u"DELETE FROM TB_NFE_EVENTO WHERE NUMERO = 506"_s);
        FSefaz->fake.doRoteiro(TServico::Evento, resposta(573));
        QCOMPARE(doCancelar(506).Situacao, u"C"_s);
        doVerificaEventoGravado(506, 135, kMotivo);
    }
}

// ------------------------------------------------------------------------------------------------

void TstCancelamento::historicoEventos_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::newRow("firebird") << tbFirebird;
    QTest::newRow("postgres") << tbPostgreSQL;
}

// The store's reads: by type and environment, of the working issuer only, in their orders.
void TstCancelamento::historicoEventos()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    // Fixed base time; each grava passes it together with a second time aMinutos later.
    const QDateTime t0(QDate(2026, 3, 2), QTime(10, 0));
    // Writes an event for number 700 whose protocol, text and XML derive from the sequence; for
    // example, CCE sequence 2 gets observation 'CCE texto 2' and XML '<xml 2/>'.
    const auto grava = [&](const QString &aAmbiente, const QString &aTipo, int aSequencia, int aMinutos) {
        TServiceNfeEvento::doGravaEvento(700, SERIE, aAmbiente, aTipo,
            aTipo == u"CCE"_s ? u"Carta de Correção"_s : u"Cancelamento"_s, aSequencia, t0, t0.addSecs(aMinutos * 60),
            u"13526%1"_s.arg(aSequencia), 135, u"Evento registrado"_s, u"%1 texto %2"_s.arg(aTipo).arg(aSequencia),
            u"<xml %1/>"_s.arg(aSequencia));
    };
    // Three events in 'H', written out of sequence order, plus one in 'P', so that ordering and
    // the environment filter both show.
    grava(u"H"_s, u"CCE"_s, 2, 10);
    grava(u"H"_s, u"CCE"_s, 1, 20);
    grava(u"H"_s, u"CANC"_s, 3, 5);
    grava(u"P"_s, u"CCE"_s, 7, 1);
    // Another issuer's event with the same number.
    F->Dados->fIdEmpresaEmissora = 2;
    grava(u"H"_s, u"CCE"_s, 9, 0);
    F->Dados->fIdEmpresaEmissora = 1;

    // Highest sequence per environment: 3 in 'H' from the CANC row and 7 in 'P'. Issuer 2's
    // sequence 9 is not counted, and a number with no events gives 0.
    QCOMPARE(TServiceNfeEvento::doCapturaUltimaSequencia(700, SERIE, u"H"_s), 3);
    QCOMPARE(TServiceNfeEvento::doCapturaUltimaSequencia(700, SERIE, u"P"_s), 7);
    QCOMPARE(TServiceNfeEvento::doCapturaUltimaSequencia(701, SERIE, u"H"_s), 0);

    TClientDataSet historico;
    // Only CCE rows of 'H' for issuer 1, highest sequence first: 2, then 1.
    TServiceNfeEvento::doCapturaHistoricoCCE(700, SERIE, historico, u"H"_s);
    QStringList visto;
    for (historico.First(); !historico.Eof(); historico.Next())
        visto << historico.FieldByName(u"SEQUENCIA"_s).AsString() + u'='
                + historico.FieldByName(u"OBSERVACAO"_s).AsString();
    QCOMPARE(visto, (QStringList { u"2=CCE texto 2"_s, u"1=CCE texto 1"_s }));

    TClientDataSet xmls;
    // Filters by type and not by environment, so the 'P' event with sequence 7 joins the 'H' ones,
    // highest sequence first.
    TServiceNfeEvento::doCapturaXMLEvento(700, SERIE, xmls, u"CCE"_s);
    visto.clear();
    for (xmls.First(); !xmls.Eof(); xmls.Next())
        visto << xmls.FieldByName(u"XML"_s).AsString();
    QCOMPARE(visto, (QStringList { u"<xml 7/>"_s, u"<xml 2/>"_s, u"<xml 1/>"_s }));

    TClientDataSet todos;
    // Every type in 'H' for issuer 1, expected as CANC3, CCE2, CCE1.
    TServiceNfeEvento::doConsultarEventosNfe(700, SERIE, todos, u"H"_s);
    visto.clear();
    for (todos.First(); !todos.Eof(); todos.Next())
        visto << todos.FieldByName(u"TIPO"_s).AsString() + todos.FieldByName(u"SEQUENCIA"_s).AsString() + u'='
                + todos.FieldByName(u"OBSERVACAO1"_s).AsString();
    QCOMPARE(visto, (QStringList { u"CANC3=CANC texto 3"_s, u"CCE2=CCE texto 2"_s, u"CCE1=CCE texto 1"_s }));

    // The same event twice is an error with the operation's prefix.
    QString erro;
    try {
        // CCE sequence 2 in 'H' already exists, so writing it again throws.
        grava(u"H"_s, u"CCE"_s, 2, 30);
    } catch (const EQuillon &e) {
        erro = e.mensagem();
    }
    QVERIFY2(erro.startsWith(u"[GRAVAR EVENTO NF-E] "_s), qPrintable(erro));
}

// ------------------------------------------------------------------------------------------------

// A fresh installation whose issuer has the test A1 and points at the stand-in: an invoice composed and
// authorised on the command line is cancelled by quillon-ctl, which exits 0 only when the event is
// registered.
void TstCancelamento::linhaDeComando()
{
    // Drops any database scenario; this slot works on an installation of its own.
    F.reset();
    FSefaz->doLimpar();
    FSefaz->fake.doLimparBase();
    QTemporaryDir raiz;
    QString pasta;
    // The helpers return zero or less when setup could not be done, and the slot then returns
    // without further checks.
    if (TesteCtlSefaz::doInstalacao(raiz, *FSefaz, pasta) <= 0)
        return;
    const int numeroNota = TesteCtlSefaz::doNotaCtl(raiz, pasta);
    if (numeroNota <= 0)
        return;
    const QString numero = QString::number(numeroNota);

    // Wrong usage is refused before anything is opened or sent.
    const TExecucao semMotivo = doCtl(pasta, { u"nota"_s, u"cancelar"_s, numero });
    // Exit code 2 marks a usage error, here a missing --motivo and, next, one that is too short.
    QCOMPARE(semMotivo.codigo, 2);
    const TExecucao curto = doCtl(pasta, { u"nota"_s, u"cancelar"_s, numero, u"--motivo"_s, u"curto demais"_s });
    QCOMPARE(curto.codigo, 2);
    QVERIFY2(curto.erro.contains(u"Informe o MOTIVO com 15 caracteres ou mais !"_s), qPrintable(curto.erro));

    // Not yet authorised: refused.
    const TExecucao antes = doCtl(pasta, { u"nota"_s, u"cancelar"_s, numero, u"--motivo"_s, kMotivo });
    // Exit code 1 marks a refusal by the cancellation itself.
    QCOMPARE(antes.codigo, 1);
    QVERIFY2(antes.erro.contains(u"SOMENTE NF-E AUTORIZADA PODE SER CANCELADA."_s), qPrintable(antes.erro));

    const TExecucao autorizada = doCtl(pasta, { u"nota"_s, u"autorizar"_s, numero });
    QVERIFY2(autorizada.codigo == 0, qPrintable(autorizada.erro + autorizada.saida));

    // A rejection: exit 1 with SEFAZ's code, nothing stored.
    FSefaz->fake.doRoteiro(TServico::Evento, resposta(501));
    const TExecucao rejeitada = doCtl(pasta, { u"nota"_s, u"cancelar"_s, numero, u"--motivo"_s, kMotivo });
    QCOMPARE(rejeitada.codigo, 1);
    QVERIFY2(rejeitada.erro.contains(u"CÓDIGO: 501"_s), qPrintable(rejeitada.erro));
    // Standard output stays empty on a refusal; the result line is printed only on success.
    QCOMPARE(rejeitada.saida, QString());

    // Cleared so that ChamadasEvento below counts only the successful try.
    FSefaz->fake.doLimparHistorico();
    const TExecucao r
        = doCtl(pasta, { u"nota"_s, u"cancelar"_s, numero, u"--serie"_s, u"1"_s, u"--motivo"_s, kMotivo });
    QVERIFY2(r.codigo == 0, qPrintable(r.erro + r.saida));
    // Standard output is one tab-separated line of four fields, with the letter first, cStat
    // second and the protocol fourth.
    const QStringList campos = r.saida.trimmed().split(u'\t');
    QCOMPARE(campos.size(), 4);
    QCOMPARE(campos.at(0), u"C"_s);
    QCOMPARE(campos.at(1), u"135"_s);
    QVERIFY(!campos.at(3).isEmpty());
    // Status messages and the success text go to standard error.
    QVERIFY2(r.erro.contains(u"Enviando evento de Cancelamento ..."_s), qPrintable(r.erro));
    QVERIFY2(r.erro.contains(u"CANCELAMENTO ENVIADO COM SUCESSO !"_s), qPrintable(r.erro));
    QCOMPARE(ChamadasEvento(), 1);

    // The installation holds the event and the cancelled invoice.
    TesteCtlSefaz::doNaInstalacao(pasta, [&](iConexaoPtr aConexao) {
        const auto valor = [&](const QString &aSql) {
            return TFactoryDataset::New()->Connection(aConexao)->Sql(aSql.arg(numero))->ToResultString();
        };
        QCOMPARE(valor(u"SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1"_s), u"C"_s);
        QCOMPARE(valor(u"SELECT PROTOCOLO FROM TB_NFE_EVENTO WHERE NUMERO = %1 AND TIPO = 'CANC'"_s), campos.at(3));
    });
}

// Expands to main, which runs every slot in declaration order.
QTEST_MAIN(TstCancelamento)
#include "tst_cancelamento.moc"
