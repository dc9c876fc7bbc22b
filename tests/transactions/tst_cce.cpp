// Correction letters of an authorised invoice against the SEFAZ stand-in over real TLS, on embedded
// Firebird and PostgreSQL: sequences follow the stored events, the stored event is a signed
// procEventoNFe, a rejection stores nothing, and the letter SEFAZ would refuse for the count is
// refused before anything is sent.
#include "../data/BancoTeste.h"
#include "Ambiente.Sefaz.h"
#include "Autorizacao.NFe.h"
#include "CartaCorrecao.NFe.h"
#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Dataset.Factory.h"
#include "InstalacaoCtlSefaz.h"
#include "Quillon.Erro.h"
#include "Service.NfeEvento.h"
#include "Teste.Xml.h"
#include "WebServices.NFe.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using TServico = TFakeSefaz::TServico;
using TComportamento = TFakeSefaz::TComportamento;

Q_DECLARE_METATYPE(TTipoBanco)

namespace {
constexpr int SERIE = 1;
// Both texts are well over the 15-character minimum checked in texto; kTexto2 extends kTexto, so
// the second letter of duasCartas differs from the first.
const QString kTexto = u"Endereço de entrega: Rua das Palmeiras, 45"_s;
const QString kTexto2 = u"Endereço de entrega: Rua das Palmeiras, 45 - fundos; volumes: 3"_s;

// All SQL helpers here run on the shared connection from TFactoryConexao, not on F->Conexao.
void doExec(const QString &aSql)
{
    TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ExecSQL();
}

// Returns the query's result as a string, used for single-value lookups such as SITUACAO or
// CHAVE_ACESSO.
QString doTexto(const QString &aSql)
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ToResultString();
}

// Integer counterpart of doTexto, used for the COUNT(*) in Eventos.
qint64 doInteiro(const QString &aSql)
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ToResultInteger();
}

// Builds a scripted answer for the fake service with the given cStat and behaviour; every answer
// built here sets the protocol status to 100. respostaPerdida passes cStat 0 together with a
// failure behaviour.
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

// FSefaz and FBancos live for the whole run, while F is rebuilt by doCenario for each row and
// holds everything tied to one database.
class TstCce : public QObject
{
    Q_OBJECT

    std::unique_ptr<TAmbienteSefaz> FSefaz;
    std::unique_ptr<TBancosTeste> FBancos;

    // Numero carries the invoice number from PassoCarregaDados to PassoPreenche, and Alertas
    // collects each alert as "title|text".
    struct TCenario
    {
        iConexaoPtr Conexao;
        std::unique_ptr<TdmDados> Dados;
        std::unique_ptr<TdmNFe> Dm;
        std::unique_ptr<TAutorizacaoNFe> Autorizacao;
        std::unique_ptr<TCartaCorrecaoNFe> Carta;
        QStringList Alertas;
        int Numero = 0;
    };
    std::unique_ptr<TCenario> F;

    // Resets the previous scenario first, so its data modules and connection are gone before a new
    // database is opened. It then seeds issuer 1 (SP, series 1, homologation) and customer 1,
    // wires the authorisation and letter flows to the fake service, and clears that service's
    // stored state and history.
    void doCenario(TTipoBanco aBanco)
    {
        F.reset();
        F = std::make_unique<TCenario>();
        F->Conexao = FBancos->Nova(aBanco);
        F->Dados = std::make_unique<TdmDados>(F->Conexao);
        F->Dados->fIdEmpresaEmissora = 1;
        doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, SERIE, SERIE_INICIAL, WS_TIPO_AMBIENTE, "
               "EMAIL_AUTOMATICO) VALUES (1, 'EMISSOR', '11222333000181', 'SP', 1, 1, 'H', 0)"_s);
        doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (1, 1, 'CLIENTE')"_s);
        F->Dm = std::make_unique<TdmNFe>();
        // Authorisation and letter share this configuration: homologation in SP, a 3000 ms
        // timeout, the environment's authorities instead of the system store, a wait callback that
        // returns at once, no files saved, and the environment's A1 certificate.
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
        // The authorisation flow reports the invoice number here, and PassoPreenche reads it back
        // from F->Numero.
        fl.PassoCarregaDados = [this](int aNumero, int, const QString &, qint64) { F->Numero = aNumero; };
        fl.PassoConfigura = configura;
        fl.PassoPreenche = [this] {
            TNotasFiscais &notas = F->Dm->FiscalNFe.NotasFiscais;
            notas.Clear();
            TNFe n = TAmbienteSefaz::doNFe(F->Numero);
            // cNF is derived from the number, so each invoice gets a distinct code: invoice 601
            // gives 10000000 + 6010 = 10006010.
            n.ide.cNF = 10000000 + F->Numero * 10;
            notas.Add().NFe = n;
        };
        // An empty step, so the generated invoice is not checked against business rules.
        fl.PassoValidaRegras = [] {};
        F->Carta = std::make_unique<TCartaCorrecaoNFe>(*F->Dm);
        F->Carta->PassoConfigura = configura;
        // Alerts are recorded instead of shown, so tests can compare them: duasCartas expects
        // exactly one success alert, and doVerificaRecusa expects none.
        F->Carta->OnAlerta = [this](TTipoAlertaSefaz, const QString &aTitulo, const QString &aTexto) {
            F->Alertas.append(aTitulo + u'|' + aTexto);
        };
        // Cleared last, after the flows are wired, so nothing from an earlier row stays in the
        // fake service.
        FSefaz->doLimpar();
        FSefaz->fake.doLimparBase();
    }

    // Inserts a draft invoice (situation A) and authorises it through the fake service, which must
    // leave it at E. The notes, alerts and request history are then cleared, so later counts of
    // calls and alerts see only the letters.
    void doNotaAutorizada(int aNumero)
    {
        doExec(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ID_PESSOA, SITUACAO) "
               "VALUES (1, 'H', 1, %1, 1, 'A')"_s.arg(aNumero));
        const TResultadoSefaz r = F->Autorizacao->doPreparaAutorizaNFe(aNumero, SERIE, u"H"_s, 1);
        QCOMPARE(r.Situacao, u"E"_s);
        F->Dm->FiscalNFe.NotasFiscais.Clear();
        F->Alertas.clear();
        FSefaz->fake.doLimparHistorico();
    }

    TResultadoCartaCorrecao doCarta(int aNumero, const QString &aTexto)
    {
        return F->Carta->doAutorizarCartaCorrecao(aNumero, SERIE, u"H"_s, aTexto);
    }

    // The letter is refused with the given text and the event table is as it was.
    void doVerificaRecusa(int aNumero, const QString &aTexto, const QString &aTrecho)
    {
        // Counted before the attempt, so any row stored by the failed try shows up as a
        // difference.
        const int antes = Eventos(aNumero);
        QString erro;
        // If no EQuillon is thrown, erro stays empty and the startsWith check below fails the
        // test.
        try {
            doCarta(aNumero, aTexto);
        } catch (const EQuillon &e) {
            erro = e.mensagem();
        }
        QVERIFY2(erro.startsWith(u"[CARTA DE CORREÇÃO NF-E]\r\n"_s), qPrintable(erro));
        QVERIFY2(erro.contains(aTrecho), qPrintable(erro));
        // A refusal must leave the event table, the invoice's situation and the alert list
        // unchanged.
        QCOMPARE(Eventos(aNumero), antes);
        QCOMPARE(Situacao(aNumero), u"E"_s);
        QVERIFY(F->Alertas.isEmpty());
    }

    static QString Situacao(int aNumero)
    {
        return doTexto(u"SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1"_s.arg(aNumero));
    }
    static int Eventos(int aNumero)
    {
        return int(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_EVENTO WHERE NUMERO = %1"_s.arg(aNumero)));
    }
    // Counts only Evento calls; Consulta calls are read separately where a test needs them.
    int ChamadasEvento() const { return FSefaz->fake.Chamadas(TServico::Evento); }

    // The newest stored letter: a CCE row of that sequence with SEFAZ's protocol, and a procEventoNFe
    // that is schema-valid, signed, and carries the text and the conditions of use.
    void doVerificaCartaGravada(int aNumero, int aSequencia, const QString &aTexto, const QString &aProtocolo)
    {
        TClientDataSet cds;
        TServiceNfeEvento::doConsultarEventosNfe(aNumero, SERIE, cds, u"H"_s);
        // The count equals the sequence only when the invoice's letters are its only events and
        // run 1, 2, … with none missing, as in every test here.
        QCOMPARE(cds.RecordCount(), aSequencia);
        // Last() is taken to be the newest letter, the one this check is about.
        cds.Last();
        QCOMPARE(cds.FieldByName(u"TIPO"_s).AsString(), u"CCE"_s);
        QCOMPARE(cds.FieldByName(u"DESCRICAO"_s).AsString(), u"Carta de Correção"_s);
        QCOMPARE(cds.FieldByName(u"SEQUENCIA"_s).AsInteger(), aSequencia);
        QCOMPARE(cds.FieldByName(u"CSTAT"_s).AsInteger(), 135);
        QCOMPARE(cds.FieldByName(u"OBSERVACAO1"_s).AsString(), aTexto);
        QCOMPARE(cds.FieldByName(u"PROTOCOLO"_s).AsString(), aProtocolo);
        QVERIFY(!aProtocolo.isEmpty());
        QVERIFY(cds.FieldByName(u"DTHRRECBTO"_s).AsDateTime().isValid());
        const QString xml = cds.FieldByName(u"XML"_s).AsString();
        QVERIFY2(xml.contains(u"<nProt>"_s + aProtocolo + u"</nProt>"_s), qPrintable(xml));
        QVERIFY(xml.contains(u"<tpEvento>110110</tpEvento>"_s));
        QVERIFY(xml.contains(u"<nSeqEvento>%1</nSeqEvento>"_s.arg(aSequencia)));
        QVERIFY(xml.contains(u"<xCondUso>"_s + TWebServicesNFe::TextoCondicaoUsoCCe() + u"</xCondUso>"_s));
        // An empty string from the schema check means no errors.
        QCOMPARE(QuillonTeste::doValidarSchema(xml.toUtf8(), u"procEventoNFe_v1.00.xsd"_s), QString());
        // The signature is verified only when the xmlsec program is available; the CA is first
        // written to a file, whose path is passed to the verifier.
        if (!QuillonTeste::ProgramaXmlsec().isEmpty()) {
            const QString ca = FSefaz->Pasta() + u"/ca.pem"_s;
            doGravar(ca, FSefaz->Autoridade().CaPem());
            QString saida;
            QVERIFY2(QuillonTeste::doXmlsecVerifica(xml.toUtf8(), u"infEvento"_s, ca, &saida), qPrintable(saida));
        }
        // Registering a letter must not change the invoice's situation.
        QCOMPARE(Situacao(aNumero), u"E"_s);
    }

    // aQuantas letters already stored for the invoice, as if registered earlier.
    static void doCartasAnteriores(int aNumero, int aQuantas)
    {
        // Each earlier letter gets sequence i, a receipt time one day back, and protocol
        // "13526000000" plus i padded to four digits: i = 3 gives 135260000000003.
        for (int i = 1; i <= aQuantas; ++i)
            TServiceNfeEvento::doGravaEvento(aNumero, SERIE, u"H"_s, u"CCE"_s, u"Carta de Correção"_s, i,
                QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime().addDays(-1),
                u"13526000000%1"_s.arg(i, 4, 10, QChar(u'0')), 135, u"Evento registrado e vinculado a NF-e"_s,
                u"Correção anterior número %1"_s.arg(i), u"<x/>"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fake service environment and the test databases are created once, for all rows.
        FSefaz = std::make_unique<TAmbienteSefaz>();
        FBancos = std::make_unique<TBancosTeste>();
    }
    void cleanupTestCase()
    {
        // Released in dependency order: the scenario holds a connection from FBancos and modules
        // configured from FSefaz.
        F.reset();
        FBancos.reset();
        FSefaz.reset();
    }

    void duasCartas_data();
    void duasCartas();
    void limite_data();
    void limite();
    void rejeitada_data();
    void rejeitada();
    void texto_data();
    void texto();
    void respostaPerdida_data();
    void respostaPerdida();
    void duplicada();
    void linhaDeComando();
};

// ------------------------------------------------------------------------------------------------

void TstCce::duasCartas_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::newRow("firebird") << tbFirebird;
    QTest::newRow("postgres") << tbPostgreSQL;
}

// The first letter gets sequence 1; the second starts from the first's text and gets 2.
void TstCce::duasCartas()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNotaAutorizada(601);
    if (QTest::currentTestFailed())
        return;
    // Before any letter there is no text to start from.
    QCOMPARE(TCartaCorrecaoNFe::doTextoInicial(601, SERIE, u"H"_s), QString());

    const TResultadoCartaCorrecao r1 = doCarta(601, kTexto);
    QVERIFY(r1.Registrada());
    QCOMPARE(r1.Sequencia, 1);
    QCOMPARE(r1.Situacao, u"E"_s);
    QCOMPARE(F->Alertas, QStringList { u"AVISO|CORREÇÃO ENVIADA COM SUCESSO !"_s });
    doVerificaCartaGravada(601, 1, kTexto, r1.Protocolo);
    // The last request carries the letter, and it must name the invoice by the access key stored
    // when the invoice was authorised.
    const QString enviado = QString::fromUtf8(FSefaz->fake.Requisicoes().last().mensagem);
    QVERIFY(enviado.contains(u"<chNFe>"_s + doTexto(u"SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = 601"_s)));

    // After a letter, the starting text is the latest registered one.
    QCOMPARE(TCartaCorrecaoNFe::doTextoInicial(601, SERIE, u"H"_s), kTexto);
    const TResultadoCartaCorrecao r2 = doCarta(601, kTexto2);
    QCOMPARE(r2.Sequencia, 2);
    QVERIFY(r2.Protocolo != r1.Protocolo);
    doVerificaCartaGravada(601, 2, kTexto2, r2.Protocolo);
    QCOMPARE(TCartaCorrecaoNFe::doTextoInicial(601, SERIE, u"H"_s), kTexto2);
    // Two letters make two event calls: none was repeated.
    QCOMPARE(ChamadasEvento(), 2);
    // The other environment has no letters.
    QCOMPARE(TCartaCorrecaoNFe::doTextoInicial(601, SERIE, u"P"_s), QString());
}

// ------------------------------------------------------------------------------------------------

void TstCce::limite_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<int>("anteriores");
    QTest::newRow("firebird vigésima") << tbFirebird << 19;
    QTest::newRow("firebird vigésima primeira") << tbFirebird << 20;
    QTest::newRow("postgres vigésima primeira") << tbPostgreSQL << 20;
}

// Twenty letters are all SEFAZ takes: the 20th is sent, the 21st refused before any request.
void TstCce::limite()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(int, anteriores);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNotaAutorizada(602);
    if (QTest::currentTestFailed())
        return;
    doCartasAnteriores(602, anteriores);
    // With 19 earlier letters the next one is the 20th and is still sent; with 20 the limit is
    // reached, and the check happens before any request.
    if (anteriores < TCartaCorrecaoNFe::kMaximoCartas) {
        const TResultadoCartaCorrecao r = doCarta(602, kTexto);
        QCOMPARE(r.Sequencia, 20);
        doVerificaCartaGravada(602, 20, kTexto, r.Protocolo);
        QCOMPARE(ChamadasEvento(), 1);
    } else {
        doVerificaRecusa(602, kTexto, u"ESTA NF-E JÁ TEM 20 CARTAS DE CORREÇÃO REGISTRADAS"_s);
        QCOMPARE(ChamadasEvento(), 0);
        // No request of any kind reaches the fake service.
        QCOMPARE(FSefaz->fake.Requisicoes().size(), 0);
    }
}

// ------------------------------------------------------------------------------------------------

void TstCce::rejeitada_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::newRow("firebird") << tbFirebird;
    QTest::newRow("postgres") << tbPostgreSQL;
}

// A rejection stores nothing and shows SEFAZ's code; the next try uses the same sequence.
void TstCce::rejeitada()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNotaAutorizada(603);
    if (QTest::currentTestFailed())
        return;
    // One earlier letter, so the rejected attempt would have been sequence 2.
    doCartasAnteriores(603, 1);
    TFakeSefaz::TResposta rejeicao = resposta(494);
    rejeicao.xMotivo = u"Rejeicao: Chave de Acesso inexistente"_s;
    // The retry below is answered normally, so this scripted rejection covers only the next event
    // call.
    FSefaz->fake.doRoteiro(TServico::Evento, rejeicao);

    // The message carries the code and the reason, each after a CRLF, following the heading
    // checked in doVerificaRecusa.
    doVerificaRecusa(603, kTexto, u"\r\nCÓDIGO:494\r\nMOTIVO: Rejeicao: Chave de Acesso inexistente"_s);
    QCOMPARE(ChamadasEvento(), 1);
    // After a rejection no query is made to learn whether the letter was registered.
    QCOMPARE(FSefaz->fake.Chamadas(TServico::Consulta), 0);

    const TResultadoCartaCorrecao r = doCarta(603, kTexto);
    // The rejected try used up no sequence, so the retry takes 2 again.
    QCOMPARE(r.Sequencia, 2);
    doVerificaCartaGravada(603, 2, kTexto, r.Protocolo);
}

// ------------------------------------------------------------------------------------------------

void TstCce::texto_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("suficiente"); // the screen's check
    QTest::addColumn<bool>("aceito"); // and the event's validation
    QTest::newRow("catorze") << u"12345678901234"_s << false << false;
    QTest::newRow("exatamente 15") << u"VOLUMES: 3 CXS."_s << true << true;
    QTest::newRow("1000") << QString(1000, u'x') << true << true;
    // xCorrecao is trimmed: blanks do not count; over 1000 the event's schema refuses it.
    QTest::newRow("15 brancos") << QString(15, u' ') << true << false;
    QTest::newRow("14 e brancos") << u"  VOLUMES: 3 CX   "_s << true << false;
    QTest::newRow("1001") << QString(1001, u'x') << true << false;
}

void TstCce::texto()
{
    QFETCH(QString, texto);
    QFETCH(bool, suficiente);
    QFETCH(bool, aceito);
    // The screen's check counts characters without trimming: 15 blanks pass it, 14 characters do
    // not. Rows that fail it stop here, before any database is set up.
    QCOMPARE(TCartaCorrecaoNFe::IsTextoSuficiente(texto), suficiente);
    if (!suficiente)
        return;
    doCenario(tbFirebird);
    doNotaAutorizada(604);
    if (QTest::currentTestFailed())
        return;
    if (aceito) {
        const TResultadoCartaCorrecao r = doCarta(604, texto);
        doVerificaCartaGravada(604, 1, texto, r.Protocolo);
    } else {
        // Refused by the event's validation before sending, so no event call is made.
        doVerificaRecusa(604, texto, u"Falha na validação dos dados do Evento"_s);
        QCOMPARE(ChamadasEvento(), 0);
    }
}

// ------------------------------------------------------------------------------------------------

void TstCce::respostaPerdida_data()
{
    QTest::addColumn<TComportamento>("falha");
    QTest::addColumn<bool>("registrada");
    QTest::newRow("tempo esgotado após registrar") << TComportamento::SemRespostaAposProcessar << true;
    QTest::newRow("tempo esgotado sem registrar") << TComportamento::SemResposta << false;
}

// The answer is lost: the protocol query decides whether the letter of that sequence was registered.
void TstCce::respostaPerdida()
{
    QFETCH(TComportamento, falha);
    QFETCH(bool, registrada);
    doCenario(tbFirebird);
    doNotaAutorizada(605);
    if (QTest::currentTestFailed())
        return;
    // In the first row the letter is registered before the answer is lost; in the second it is
    // not. The flow must tell these apart with a query.
    FSefaz->fake.doRoteiro(TServico::Evento, resposta(0, falha));
    if (registrada) {
        const TResultadoCartaCorrecao r = doCarta(605, kTexto);
        QVERIFY(r.Registrada());
        doVerificaCartaGravada(605, 1, kTexto, r.Protocolo);
    } else {
        doVerificaRecusa(605, kTexto, u"A SEFAZ NÃO REGISTROU A CARTA DE CORREÇÃO."_s);
    }
    // Both rows make exactly one query and one send: the send is not repeated after the answer is
    // lost.
    QCOMPARE(FSefaz->fake.Chamadas(TServico::Consulta), 1);
    QCOMPARE(ChamadasEvento(), 1);
}

// 573: SEFAZ holds a letter of that sequence that was never recorded here (its row lost). The query
// brings it, and it is stored with the text SEFAZ registered, not the one of this try.
void TstCce::duplicada()
{
    doCenario(tbFirebird);
    doNotaAutorizada(606);
    if (QTest::currentTestFailed())
        return;
    const QString registrado = u"Volumes: 3 caixas de papelao"_s;
    const TResultadoCartaCorrecao r1 = doCarta(606, registrado);
    // Deleting the row makes the next try compute sequence 1 again, a sequence the fake service
    // already holds.
    doExec(u"DELETE FROM TB_NFE_EVENTO WHERE NUMERO = 606"_s);
    // History is cleared, so the Consulta count below covers only the second try.
    FSefaz->fake.doLimparHistorico();
    FSefaz->fake.doRoteiro(TServico::Evento, resposta(573));

    const TResultadoCartaCorrecao r = doCarta(606, kTexto);
    QCOMPARE(r.Sequencia, 1);
    // The protocol is the first letter's, brought back by the query, not a new one.
    QCOMPARE(r.Protocolo, r1.Protocolo);
    QCOMPARE(FSefaz->fake.Chamadas(TServico::Consulta), 1);
    doVerificaCartaGravada(606, 1, registrado, r1.Protocolo);
}

// ------------------------------------------------------------------------------------------------

// A fresh installation pointed at the stand-in: quillon-ctl sends a letter for an invoice it authorised
// and exits 0 only when the letter is registered.
void TstCce::linhaDeComando()
{
    // The installation has its own database, so F is released and the fake service is reset
    // directly.
    F.reset();
    FSefaz->doLimpar();
    FSefaz->fake.doLimparBase();
    QTemporaryDir raiz;
    QString pasta;
    // A non-positive result ends the test early without failing it.
    if (TesteCtlSefaz::doInstalacao(raiz, *FSefaz, pasta) <= 0)
        return;
    const int numeroNota = TesteCtlSefaz::doNotaCtl(raiz, pasta);
    if (numeroNota <= 0)
        return;
    const QString numero = QString::number(numeroNota);

    // Usage errors exit with code 2: no --texto, or a text of 15 characters or fewer ("curto
    // demais" has 12).
    const TExecucao semTexto = doCtl(pasta, { u"nota"_s, u"cce"_s, numero });
    QCOMPARE(semTexto.codigo, 2);
    const TExecucao curto = doCtl(pasta, { u"nota"_s, u"cce"_s, numero, u"--texto"_s, u"curto demais"_s });
    QCOMPARE(curto.codigo, 2);
    QVERIFY2(curto.erro.contains(u"Informe o MOTIVO com mais de 15 caracteres !"_s), qPrintable(curto.erro));

    // Before authorisation the letter is refused with exit code 1.
    const TExecucao antes = doCtl(pasta, { u"nota"_s, u"cce"_s, numero, u"--texto"_s, kTexto });
    QCOMPARE(antes.codigo, 1);
    QVERIFY2(antes.erro.contains(u"SOMENTE NF-E AUTORIZADA"_s), qPrintable(antes.erro));

    const TExecucao autorizada = doCtl(pasta, { u"nota"_s, u"autorizar"_s, numero });
    QVERIFY2(autorizada.codigo == 0, qPrintable(autorizada.erro + autorizada.saida));

    // A rejection exits with code 1, puts its code on stderr and prints nothing on stdout.
    FSefaz->fake.doRoteiro(TServico::Evento, resposta(494));
    const TExecucao rejeitada = doCtl(pasta, { u"nota"_s, u"cce"_s, numero, u"--texto"_s, kTexto });
    QCOMPARE(rejeitada.codigo, 1);
    QVERIFY2(rejeitada.erro.contains(u"CÓDIGO:494"_s), qPrintable(rejeitada.erro));
    QCOMPARE(rejeitada.saida, QString());

    // Cleared, so ChamadasEvento below counts only the successful send.
    FSefaz->fake.doLimparHistorico();
    const TExecucao r = doCtl(pasta, { u"nota"_s, u"cce"_s, numero, u"--serie"_s, u"1"_s, u"--texto"_s, kTexto });
    QVERIFY2(r.codigo == 0, qPrintable(r.erro + r.saida));
    // On success stdout holds one tab-separated line of four fields: sequence, cStat, an unchecked
    // third field, and the protocol. The success alert goes to stderr.
    const QStringList campos = r.saida.trimmed().split(u'\t');
    QCOMPARE(campos.size(), 4);
    QCOMPARE(campos.at(0), u"1"_s);
    QCOMPARE(campos.at(1), u"135"_s);
    QVERIFY(!campos.at(3).isEmpty());
    QVERIFY2(r.erro.contains(u"CORREÇÃO ENVIADA COM SUCESSO !"_s), qPrintable(r.erro));
    QCOMPARE(ChamadasEvento(), 1);

    // Reads the installation's own database: the situation is unchanged, and the stored protocol
    // and text match what was printed and sent.
    TesteCtlSefaz::doNaInstalacao(pasta, [&](iConexaoPtr aConexao) {
        const auto valor = [&](const QString &aSql) {
            return TFactoryDataset::New()->Connection(aConexao)->Sql(aSql.arg(numero))->ToResultString();
        };
        QCOMPARE(valor(u"SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1"_s), u"E"_s);
        QCOMPARE(valor(u"SELECT PROTOCOLO FROM TB_NFE_EVENTO WHERE NUMERO = %1 AND TIPO = 'CCE'"_s), campos.at(3));
        QCOMPARE(valor(u"SELECT OBSERVACAO FROM TB_NFE_EVENTO WHERE NUMERO = %1 AND TIPO = 'CCE'"_s), kTexto);
    });
}

QTEST_MAIN(TstCce)
#include "tst_cce.moc"
