// The SEFAZ stand-in as an authoriser with memory, driven through the engine's client over real TLS:
// what it authorised, duplicates, the protocol query from its base, failures after processing,
// consumption abuse, stopped services and the contingency authorisers.
#include "Ambiente.Sefaz.h"

#include "Assinatura.Xml.h"
#include "NFe.Schemas.h"
#include "Quillon.Erro.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using TServico = TFakeSefaz::TServico;
using TComportamento = TFakeSefaz::TComportamento;

namespace {
// Runs f and returns the message of an EQuillon it throws, or an empty string when it returns
// normally. Other exception types propagate. An empty result therefore means the call did not
// throw, so one QCOMPARE can check either success or the exact rejection text.
QString doErro(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EQuillon &e) {
        return e.mensagem();
    }
    return {};
}

// Text of the first DigestValue element in the signed XML, or an empty string when there is none.
// It is compared with the digVal the fake recorded and the one the query returns.
QString DigestDe(const QString &aXmlAssinado)
{
    const QRegularExpressionMatch m = QRegularExpression(u"<DigestValue>([^<]+)</DigestValue>"_s).match(aXmlAssinado);
    return m.captured(1);
}
} // namespace

// Drives the fake through the engine's client. Every test that sends takes a new number from
// m_numero, and init clears the fake's script and history and the DOCUMENTOS folder.
class TstFakeEstado : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TAmbienteSefaz> m_amb;
    // Pre-incremented by each sending test, so the first one uses 701. The offsets +500, +1000 and
    // +2000 give extra batch documents numbers of their own.
    int m_numero = 700;

    // An engine with one new document of the issuer, emission type aTpEmis, sent to the authoriser
    // aForma selects.
    std::unique_ptr<TWebServicesNFe> doMotor(
        int aNumero, int aTpEmis = 1, TFormaEmissao aForma = TFormaEmissao::teNormal)
    {
        // The timeout drops from the environment's 4000 ms to 1500 ms, so the no-answer scenarios
        // end quickly.
        auto ws = m_amb->doNovoMotor();
        ws->Configuracoes.TimeOut = 1500;
        ws->Configuracoes.FormaEmissao = aForma;
        TNFe n = TAmbienteSefaz::doNFe(aNumero);
        n.ide.tpEmis = aTpEmis;
        // Any emission type other than 1 also gets a contingency start one hour before emission
        // and a justification.
        if (aTpEmis != 1) {
            n.ide.dhCont = n.ide.dhEmi.addSecs(-3600);
            n.ide.xJust = u"Autorizador do estado sem resposta desde as nove horas"_s;
        }
        ws->NotasFiscais.Add().NFe = n;
        return ws;
    }

    // An engine holding a document exactly as signed before (same key, same signature).
    std::unique_ptr<TWebServicesNFe> doMotorCom(const QString &aXmlAssinado)
    {
        auto ws = m_amb->doNovoMotor();
        ws->Configuracoes.TimeOut = 1500;
        // qFatal ends the whole run when the signed text does not load, because every later check
        // would depend on it.
        if (!ws->NotasFiscais.LoadFromString(aXmlAssinado))
            qFatal("documento assinado não carregado");
        return ws;
    }

    // Queries the key with a new engine holding the signed document; returns the engine.
    std::unique_ptr<TWebServicesNFe> doConsultar(const QString &aXmlAssinado, const QString &aChave)
    {
        // The query uses a new engine, so nothing from the engine that sent the document carries
        // over. The engine is returned so the caller can read Consulta and the document.
        auto ws = doMotorCom(aXmlAssinado);
        ws->Consulta.NFeChave = aChave;
        ws->ConsultaExecutar();
        return ws;
    }

private Q_SLOTS:
    void initTestCase() { m_amb = std::make_unique<TAmbienteSefaz>(); }
    void init()
    {
        m_amb->doLimpar();
        // Each test starts without the DOCUMENTOS folder an earlier test left in the installation.
        QDir(THelperPastas::Caminho(u"DOCUMENTOS"_s)).removeRecursively();
    }
    void cleanupTestCase() { m_amb.reset(); }

    // --- the base of authorised documents and duplicates -----------------------------------------

    void autorizacaoRegistrada_data()
    {
        QTest::addColumn<bool>("assincrona");
        QTest::addColumn<int>("tpEmis");
        QTest::addColumn<int>("forma");
        QTest::addColumn<QString>("autorizador");
        // Type 1 goes to sp in the normal form, 6 to svc-an and 7 to svc-rs. autorizador is the
        // path segment the request must reach.
        QTest::newRow("sincrona no estado") << false << 1 << int(TFormaEmissao::teNormal) << u"sp"_s;
        QTest::newRow("assincrona no estado") << true << 1 << int(TFormaEmissao::teNormal) << u"sp"_s;
        QTest::newRow("sincrona na SVC-AN") << false << 6 << int(TFormaEmissao::teSVCAN) << u"svc-an"_s;
        QTest::newRow("assincrona na SVC-RS") << true << 7 << int(TFormaEmissao::teSVCRS) << u"svc-rs"_s;
    }

    void autorizacaoRegistrada()
    {
        QFETCH(bool, assincrona);
        QFETCH(int, tpEmis);
        QFETCH(int, forma);
        QFETCH(QString, autorizador);
        const int numero = ++m_numero;
        auto ws = doMotor(numero, tpEmis, TFormaEmissao(forma));
        if (assincrona) // a second document makes the batch asynchronous
            ws->NotasFiscais.Add().NFe = doMotor(numero + 500, tpEmis)->NotasFiscais.Items(0).NFe;
        // The third argument is !assincrona, and the asynchronous rows must query the receipt
        // exactly once.
        QVERIFY(ws->Enviar(1, false, !assincrona));
        // Each table section points under its own path, so the first request's path shows which
        // authoriser the engine chose.
        QCOMPARE(m_amb->fake.Requisicoes().value(0).caminho, u'/' + autorizador + u"/ws/NFeAutorizacao4"_s);
        QCOMPARE(m_amb->fake.Chamadas(TServico::RetAutorizacao), assincrona ? 1 : 0);

        const TNotaFiscal &nota = ws->NotasFiscais.Items(0);
        // The second argument is the series: one authorisation in the document's series and none
        // in series 2.
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), 1);
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero, 2), 0);
        const auto autorizadas = m_amb->fake.Autorizadas();
        auto it = std::find_if(autorizadas.cbegin(), autorizadas.cend(),
            [&](const TFakeSefaz::TAutorizada &a) { return a.chave == nota.NumID(); });
        QVERIFY(it != autorizadas.cend());
        QCOMPARE(it->numero, numero);
        QCOMPARE(it->serie, nota.NFe.ide.serie);
        QCOMPARE(it->modelo, 55);
        QCOMPARE(it->cnpj, nota.NFe.emit.CNPJCPF);
        QCOMPARE(it->tpEmis, tpEmis);
        QCOMPARE(it->tpAmb, 2);
        QCOMPARE(it->autorizador, autorizador);
        QCOMPARE(it->cStat, 100);
        QCOMPARE(it->nProt, nota.NFe.procNFe.nProt);
        // The fake stores the digest of the document as signed, a 15-character receipt even on the
        // synchronous path, and the signed NFe element, whose signature must still verify.
        QCOMPARE(it->digVal, DigestDe(nota.XMLAssinado));
        QCOMPARE(it->nRec.size(), 15);
        QVERIFY(it->nfe.startsWith(u"<NFe"_s));
        QVERIFY(it->nfe.contains(u"Id=\"NFe"_s + nota.NumID() + u'"'));
        QVERIFY(TAssinaturaXml::doVerificar(it->nfe.toUtf8()).IsValida());
    }

    void duplicidade()
    {
        const int numero = ++m_numero;
        auto primeiro = doMotor(numero);
        QVERIFY(primeiro->Enviar(1));
        const TNotaFiscal &autorizada = primeiro->NotasFiscais.Items(0);
        // The last record holds the dhRecbto and nRec that the expected rejection texts quote.
        const auto registro = m_amb->fake.Autorizadas().last();

        // The same signed document again: 204 with the protocol and date-time of the authorisation.
        auto mesma = doMotorCom(autorizada.XMLAssinado);
        const QString erro204 = doErro([&] { mesma->Enviar(2); });
        QCOMPARE(erro204,
            u"Rejeição: Duplicidade de NF-e [nProt:"_s + autorizada.NFe.procNFe.nProt + u"][dhAut:"_s
                + registro.dhRecbto + u']');
        // The 204 is recorded in procNFe, but no protocol is taken from it and no nfeProc is
        // built.
        QCOMPARE(mesma->NotasFiscais.Items(0).NFe.procNFe.cStat, 204);
        QVERIFY(mesma->NotasFiscais.Items(0).NFe.procNFe.nProt.isEmpty());
        QVERIFY(!mesma->NotasFiscais.Items(0).XMLOriginal.contains(u"<nfeProc"_s));

        // The same number under another key: 539 naming the authorised key and its receipt.
        auto outra = doMotor(numero);
        // Changing cNF changes the key while keeping the number, which makes it a 539 rather than
        // a 204.
        outra->NotasFiscais.Items(0).NFe.ide.cNF += 1;
        const QString erro539 = doErro([&] { outra->Enviar(3); });
        QVERIFY(outra->NotasFiscais.Items(0).NumID() != autorizada.NumID());
        QCOMPARE(erro539,
            u"Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe:"_s + autorizada.NumID()
                + u"][nRec:"_s + registro.nRec + u']');
        QCOMPARE(outra->NotasFiscais.Items(0).NFe.procNFe.cStat, 539);

        // Asynchronously, and with a scripted authorisation: still refused.
        auto lote = doMotor(numero);
        lote->NotasFiscais.Items(0).NFe.ide.cNF += 2;
        lote->NotasFiscais.Add().NFe = doMotor(numero + 1000)->NotasFiscais.Items(0).NFe;
        m_amb->fake.doCarregarRoteiro(u"retautorizacao 104 100"_s);
        // Enviar still returns true, and each document in the batch gets its own status.
        QVERIFY(lote->Enviar(4, false, false)); // the other document is authorised
        QCOMPARE(lote->NotasFiscais.Items(0).NFe.procNFe.cStat, 539);
        QCOMPARE(lote->NotasFiscais.Items(1).NFe.procNFe.cStat, 100);

        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), 1);
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero + 1000), 1);
        // The other series is another number.
        auto serie2 = doMotor(numero);
        // Series 2 makes a separate number, so it is authorised, and the count over all series
        // becomes 2.
        serie2->NotasFiscais.Items(0).NFe.ide.serie = 2;
        QVERIFY(serie2->Enviar(5));
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), 2);
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero, 1), 1);
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero, 2), 1);
    }

    // --- the protocol query answers from the base ------------------------------------------------

    void consultaPelaBase()
    {
        auto ws = doMotor(++m_numero);
        QVERIFY(ws->Enviar(1));
        const TNotaFiscal &nota = ws->NotasFiscais.Items(0);

        auto q = doConsultar(nota.XMLAssinado, nota.NumID());
        QCOMPARE(q->Consulta.cStat, 100);
        QCOMPARE(q->Consulta.Protocolo, nota.NFe.procNFe.nProt);
        const TNotaFiscal &consultada = q->NotasFiscais.Items(0);
        QCOMPARE(consultada.NFe.procNFe.nProt, nota.NFe.procNFe.nProt);
        // The attached protocol produces an nfeProc that must validate against procNFe_v4.00.xsd.
        QCOMPARE(consultada.NFe.procNFe.digVal, DigestDe(nota.XMLAssinado));
        QVERIFY(consultada.XMLOriginal.contains(u"<nfeProc"_s));
        QStringList erros;
        QVERIFY2(TSchemasNFe::Validar(consultada.XMLOriginal.toUtf8(), u"procNFe_v4.00.xsd"_s, &erros),
            qPrintable(erros.join(u'\n')));

        // A key it never authorised.
        auto d = doMotor(++m_numero);
        // GerarNFe builds the XML without sending it. The unknown key gets 217, ConsultaExecutar
        // still returns true, and the document is left unchanged.
        d->NotasFiscais.GerarNFe();
        const QString antes = d->NotasFiscais.Items(0).XMLOriginal;
        d->Consulta.NFeChave = d->NotasFiscais.Items(0).NumID();
        QVERIFY(d->ConsultaExecutar());
        QCOMPARE(d->NotasFiscais.Items(0).XMLOriginal, antes);
        QCOMPARE(d->Consulta.cStat, 217);
        QCOMPARE(d->Consulta.xMotivo, u"Rejeição: NF-e não consta na base de dados da SEFAZ"_s);
        QVERIFY(!d->Consulta.RetornoWS.contains(u"<protNFe"_s));

        // A scripted answer comes first, even for an authorised key.
        m_amb->fake.doCarregarRoteiro(u"consulta 656"_s);
        auto s = doConsultar(nota.XMLAssinado, nota.NumID());
        QCOMPARE(s->Consulta.cStat, 656);
        QVERIFY(!s->Consulta.RetornoWS.contains(u"<protNFe"_s));
        QVERIFY(!s->NotasFiscais.Items(0).XMLOriginal.contains(u"<nfeProc"_s));
    }

    // --- failures before and after processing ----------------------------------------------------

    void falhas_data()
    {
        // roteiro is the script line, erro a text the error must contain, registrada whether the
        // fake recorded the authorisation despite the failure, and pedidos the authorisation
        // requests it counted.
        QTest::addColumn<QString>("roteiro");
        QTest::addColumn<bool>("assincrona");
        QTest::addColumn<QString>("erro");
        QTest::addColumn<bool>("registrada");
        QTest::addColumn<int>("pedidos"); // authorisation requests the stand-in saw
        QTest::newRow("sem resposta antes")
            << u"autorizacao sem-resposta"_s << false << u"Erro Interno: 12002\r\n"_s << false << 1;
        QTest::newRow("reset antes de processar")
            << u"autorizacao reset"_s << false << u"Erro Interno: 10054\r\n"_s << false << 1;
        QTest::newRow("http 500 antes") << u"autorizacao http500"_s << false << u"Erro HTTP: 500\r\n"_s << false << 1;
        QTest::newRow("xml malformado antes")
            << u"autorizacao xml-malformado"_s << false << u"Erro ao obter resposta do webservice."_s << false << 1;
        QTest::newRow("reset antes de ler")
            << u"autorizacao reset-antes"_s << false << u"Erro Interno: 10054\r\n"_s << false << 1;
        // The connection fails before any request, so there are no authorisation calls and
        // Requisicoes stays empty.
        QTest::newRow("conexao redefinida antes do envio")
            << u"conexao reset"_s << false << u"Erro Interno: 12030\r\n"_s << false << 0;
        // In the -apos variants the fake records the authorisation and then spoils its reply, so
        // the client gets an error although the document is authorised.
        QTest::newRow("sem resposta apos")
            << u"autorizacao sem-resposta-apos"_s << false << u"Erro Interno: 12002\r\n"_s << true << 1;
        QTest::newRow("reset apos") << u"autorizacao reset-apos"_s << false << u"Erro Interno: 10054\r\n"_s << true
                                    << 1;
        QTest::newRow("http 500 apos") << u"autorizacao http500-apos"_s << false << u"Erro HTTP: 500\r\n"_s << true
                                       << 1;
        QTest::newRow("xml malformado apos")
            << u"autorizacao xml-malformado-apos"_s << false << u"Erro ao obter resposta do webservice."_s << true << 1;
        QTest::newRow("lote assincrono sem resposta apos")
            << u"autorizacao sem-resposta-apos"_s << true << u"Erro Interno: 12002\r\n"_s << true << 1;
        // Here the authorisation request itself went through, and the failure hits the receipt
        // query that follows.
        QTest::newRow("recibo sem resposta apos")
            << u"retautorizacao sem-resposta-apos"_s << true << u"Erro Interno: 12002\r\n"_s << true << 1;
    }

    void falhas()
    {
        QFETCH(QString, roteiro);
        QFETCH(bool, assincrona);
        QFETCH(QString, erro);
        QFETCH(bool, registrada);
        QFETCH(int, pedidos);
        const int numero = ++m_numero;
        auto ws = doMotor(numero);
        if (assincrona)
            ws->NotasFiscais.Add().NFe = doMotor(numero + 2000)->NotasFiscais.Items(0).NFe;
        m_amb->fake.doCarregarRoteiro(roteiro);
        const QString texto = doErro([&] { ws->Enviar(1, false, !assincrona); });
        // On failure the message shows the fake's handshake and request counts and the engine's
        // log, to help find where the exchange stopped.
        QVERIFY2(texto.contains(erro),
            qPrintable(texto + u" | "_s + m_amb->log.join(u" / "_s) + u" hs="_s
                + QString::number(m_amb->fake.Handshakes()) + u" req="_s
                + QString::number(m_amb->fake.Requisicoes().size())));
        // In no row does the failed send attach a protocol.
        QVERIFY(!ws->NotasFiscais.Items(0).XMLOriginal.contains(u"<nfeProc"_s));
        QCOMPARE(m_amb->fake.Chamadas(TServico::Autorizacao), pedidos);
        QCOMPARE(m_amb->fake.Requisicoes().isEmpty(), pedidos == 0);

        const QString assinado = ws->NotasFiscais.Items(0).XMLAssinado;
        const QString chave = ws->NotasFiscais.Items(0).NumID();
        // In an asynchronous batch both documents share the same outcome.
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), registrada ? 1 : 0);
        if (assincrona)
            QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero + 2000), registrada ? 1 : 0);

        // What a client learns when it asks afterwards: authorised with a protocol it can attach, or unknown.
        auto q = doConsultar(assinado, chave);
        QCOMPARE(q->Consulta.cStat, registrada ? 100 : 217);
        QCOMPARE(q->NotasFiscais.Items(0).XMLOriginal.contains(u"<nfeProc"_s), registrada);
        if (registrada) {
            const auto autorizadas = m_amb->fake.Autorizadas();
            auto it = std::find_if(autorizadas.cbegin(), autorizadas.cend(),
                [&](const TFakeSefaz::TAutorizada &a) { return a.chave == chave; });
            QVERIFY(it != autorizadas.cend());
            QCOMPARE(q->NotasFiscais.Items(0).NFe.procNFe.nProt, it->nProt);
        }

        // Sending the same document again: authorised once, never twice.
        auto outra = doMotorCom(assinado);
        const QString segunda = doErro([&] { outra->Enviar(9); });
        if (registrada)
            QVERIFY2(segunda.startsWith(u"Rejeição: Duplicidade de NF-e [nProt:"_s), qPrintable(segunda));
        else
            QCOMPARE(segunda, QString());
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), 1);
    }

    // --- consumption abuse -----------------------------------------------------------------------

    void consumoIndevido()
    {
        const int numero = ++m_numero;
        // One script line for each service, so both the send and the later query are refused with
        // 656.
        m_amb->fake.doCarregarRoteiro(u"autorizacao 656\nconsulta 656"_s);
        auto ws = doMotor(numero);
        QCOMPARE(doErro([&] { ws->Enviar(1); }),
            u"Rejeição: Consumo Indevido (Deve ser aguardado 1 hora para efetuar nova solicitação)"_s);
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), 0);
        auto q = doConsultar(ws->NotasFiscais.Items(0).XMLAssinado, ws->NotasFiscais.Items(0).NumID());
        QCOMPARE(q->Consulta.cStat, 656);
        QVERIFY(q->Consulta.xMotivo.startsWith(u"Rejeição: Consumo Indevido"_s));

        // Every request counts for its own service, refused or not.
        QCOMPARE(m_amb->fake.Chamadas(TServico::Autorizacao), 1);
        QCOMPARE(m_amb->fake.Chamadas(TServico::Consulta), 1);
        QCOMPARE(m_amb->fake.Chamadas(TServico::Status), 0);
        // A status call increments only the Status counter.
        QVERIFY(m_amb->doNovoMotor()->StatusServicoExecutar());
        QCOMPARE(m_amb->fake.Chamadas(TServico::Status), 1);
        QCOMPARE(m_amb->fake.Chamadas(TServico::Autorizacao), 1);
        // Clearing the history resets every counter.
        m_amb->fake.doLimparHistorico();
        QCOMPARE(m_amb->fake.Chamadas(TServico::Consulta), 0);
    }

    // --- stopped services and contingency --------------------------------------------------------

    void servicoParalisadoRoteirizado_data()
    {
        QTest::addColumn<QString>("roteiro");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("108") << u"108"_s << u"Serviço Paralisado Momentaneamente (curto prazo)"_s;
        QTest::newRow("109") << u"109"_s << u"Serviço Paralisado sem Previsão"_s;
    }

    void servicoParalisadoRoteirizado()
    {
        QFETCH(QString, roteiro);
        QFETCH(QString, motivo);
        // Status and authorisation are scripted with the same code. The status call returns false,
        // and the send throws with xMotivo alone, without a Rejeição prefix.
        m_amb->fake.doCarregarRoteiro(u"status "_s + roteiro + u"\nautorizacao "_s + roteiro);
        auto st = m_amb->doNovoMotor();
        QVERIFY(!st->StatusServicoExecutar());
        QCOMPARE(st->StatusServico.cStat, roteiro.toInt());
        QCOMPARE(st->StatusServico.xMotivo, motivo);
        const int numero = ++m_numero;
        auto ws = doMotor(numero);
        QCOMPARE(doErro([&] { ws->Enviar(1); }), motivo);
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), 0);
    }

    void autorizadorParalisadoComSvc()
    {
        // Stops the state's authoriser for status and authorisation until the script line
        // "autorizador em-operacao".
        m_amb->fake.doCarregarRoteiro(u"autorizador paralisado 109"_s);
        auto sp = m_amb->doNovoMotor();
        QVERIFY(!sp->StatusServicoExecutar());
        QCOMPARE(sp->StatusServico.cStat, 109);
        QCOMPARE(sp->StatusServico.xMotivo, u"Serviço Paralisado sem Previsão"_s);
        const int numero = ++m_numero;
        auto normal = doMotor(numero);
        QCOMPARE(doErro([&] { normal->Enviar(1); }), u"Serviço Paralisado sem Previsão"_s);
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), 0);

        // The contingency authoriser works meanwhile.
        auto svcStatus = m_amb->doNovoMotor();
        // A status call with the SVC-AN form succeeds while SP is stopped.
        svcStatus->Configuracoes.FormaEmissao = TFormaEmissao::teSVCAN;
        QVERIFY(svcStatus->StatusServicoExecutar());
        // The same number is sent with type 6 through SVC-AN and recorded under svc-an.
        auto svc = doMotor(numero, 6, TFormaEmissao::teSVCAN);
        QVERIFY(svc->Enviar(2));
        QCOMPARE(m_amb->fake.Autorizadas().last().autorizador, u"svc-an"_s);
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), 1);

        // Back in operation: the state's authoriser knows the number the contingency one authorised.
        m_amb->fake.doCarregarRoteiro(u"autorizador em-operacao"_s);
        QVERIFY(m_amb->doNovoMotor()->StatusServicoExecutar());
        auto outra = doMotor(numero);
        // Once back in operation, the state's authoriser rejects a new key for that number with
        // 539 and names the SVC-AN key, so the check for duplicates covers both authorisers.
        QVERIFY(doErro([&] { outra->Enviar(3); })
                    .startsWith(u"Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe:"_s
                        + svc->NotasFiscais.Items(0).NumID()));
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), 1);
        // The "paralisado" line accepts only certain codes; with 107 doCarregarRoteiro throws an
        // EQuillon naming the invalid line.
        QCOMPARE(doErro([&] { m_amb->fake.doCarregarRoteiro(u"autorizador paralisado 107"_s); }),
            u"fake-sefaz: linha de roteiro inválida: autorizador paralisado 107"_s);
    }

    void tipoDeEmissaoPorAutorizador_data()
    {
        QTest::addColumn<int>("forma");
        QTest::addColumn<int>("tpEmis");
        QTest::addColumn<int>("cStat");
        QTest::addColumn<QString>("motivo");
        const QString r570 = u"Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"_s;
        const QString r713 = u"Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada"_s;
        // The state's authoriser accepts only type 1, SVC-AN only type 6 and SVC-RS only type 7.
        // The state answers 570 for type 6 or 7, and SVC answers 713 for any other type.
        QTest::newRow("estado, normal") << int(TFormaEmissao::teNormal) << 1 << 100 << QString();
        QTest::newRow("estado, SVC-AN") << int(TFormaEmissao::teNormal) << 6 << 570 << r570;
        QTest::newRow("estado, SVC-RS") << int(TFormaEmissao::teNormal) << 7 << 570 << r570;
        QTest::newRow("SVC-AN, SVC-AN") << int(TFormaEmissao::teSVCAN) << 6 << 100 << QString();
        QTest::newRow("SVC-AN, normal") << int(TFormaEmissao::teSVCAN) << 1 << 713 << r713;
        QTest::newRow("SVC-AN, SVC-RS") << int(TFormaEmissao::teSVCAN) << 7 << 713 << r713;
        QTest::newRow("SVC-RS, SVC-RS") << int(TFormaEmissao::teSVCRS) << 7 << 100 << QString();
        QTest::newRow("SVC-RS, normal") << int(TFormaEmissao::teSVCRS) << 1 << 713 << r713;
    }

    void tipoDeEmissaoPorAutorizador()
    {
        QFETCH(int, forma);
        QFETCH(int, tpEmis);
        QFETCH(int, cStat);
        QFETCH(QString, motivo);
        const int numero = ++m_numero;
        auto ws = doMotor(numero, tpEmis, TFormaEmissao(forma));
        // An empty motivo means Enviar did not throw, which is the case only for the rows with
        // 100.
        QCOMPARE(doErro([&] { ws->Enviar(1); }), motivo);
        QCOMPARE(ws->NotasFiscais.Items(0).NFe.procNFe.cStat, cStat);
        QCOMPARE(m_amb->fake.AutorizadasDoNumero(numero), cStat == 100 ? 1 : 0);
    }

    // --- the service table the program writes ----------------------------------------------------

    void tabelaPorAutorizador()
    {
        // Each section's URLs point at the fake's port under the authoriser's lower-cased path,
        // followed by the service's path name.
        const QString t = m_amb->fake.TextoTabelaHomologacao();
        const QString base = u"https://127.0.0.1:"_s + QString::number(m_amb->fake.Porta());
        QVERIFY(t.contains(u"[NFe_SVC-RS_H]\nNfeStatusServico_4.00="_s + base + u"/svc-rs/ws/NFeStatusServico4\n"_s));
        QVERIFY(t.contains(u"[NFe_SP_H]\nNfeStatusServico_4.00="_s + base + u"/sp/ws/NFeStatusServico4\n"_s));
        QVERIFY(t.contains(u"NFeAutorizacao_4.00="_s + base + u"/svc-an/ws/NFeAutorizacao4\n"_s));
    }
};

QTEST_GUILESS_MAIN(TstFakeEstado)
#include "tst_fake_estado.moc"
