// The six services end to end over real TLS on loopback against the SEFAZ stand-in.
#include "Ambiente.Sefaz.h"

#include "NFe.Schemas.h"
#include "Quillon.Erro.h"
#include "WebServices.Xml.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using TServico = TFakeSefaz::TServico;
using TResposta = TFakeSefaz::TResposta;
using TComportamento = TFakeSefaz::TComportamento;

// Registers TResposta with the meta-type system so it can be a QTest data column in
// autorizacaoRecusada_data.
Q_DECLARE_METATYPE(TFakeSefaz::TResposta)

namespace {
// Runs f and returns the message of any EQuillon it throws, or an empty string if it completes.
// Other exception types propagate and fail the test.
QString doErro(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EQuillon &e) {
        return e.mensagem();
    }
    return {};
}

// Collects bare file names, not paths, of every file under aPasta, recursively. Tests can look for
// a saved file without knowing the subfolder layout. A folder that does not exist gives an empty
// list.
QStringList doArquivos(const QString &aPasta)
{
    QStringList r;
    QDirIterator it(aPasta, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        r << QFileInfo(it.next()).fileName();
    return r;
}

// Validates the XML, encoded as UTF-8, against the named schema file. Errors are copied out only
// when aErros is given, for QVERIFY2 messages.
bool IsValido(const QString &aXML, const QString &aSchema, QStringList *aErros = nullptr)
{
    QStringList erros;
    const bool ok = TSchemasNFe::Validar(aXML.toUtf8(), aSchema, &erros);
    if (aErros)
        *aErros = erros;
    return ok;
}

// Builds a scripted answer. cStat is the answer's own status, and cStatProt is what the document's
// protocol carries (default 100, as when autorizacaoRecusada passes 110 and the document ends with
// 110). xMotivo is an optional reason text.
TResposta Resp(int cStat, int cStatProt = 100, const QString &xMotivo = {})
{
    TResposta r;
    r.cStat = cStat;
    r.cStatProtocolo = cStatProt;
    r.xMotivo = xMotivo;
    return r;
}

// Builds an answer that differs only in how it is delivered, with every other field left at its
// default.
TResposta Comp(TComportamento c)
{
    TResposta r;
    r.comportamento = c;
    return r;
}
} // namespace

class TstWebServices : public QObject
{
    Q_OBJECT

private:
    // Shared for the whole run and created once in initTestCase. It owns the server the engine
    // talks to, the test certificate authority, and the log, status and wait lists the tests
    // compare after each call. init resets it with doLimpar.
    std::unique_ptr<TAmbienteSefaz> m_amb;
    // Last document number handed out. It only grows across the run, so every document built by
    // doMotorComNotas gets a distinct number.
    int m_numero = 100;

    QString PastaTmp() const { return THelperPastas::Caminho(u"DOCUMENTOS/TMP"_s); }

    // Returns a fresh engine holding aQuantidade documents. The first call in a run numbers them
    // 101, 102 and so on; later calls continue from m_numero.
    std::unique_ptr<TWebServicesNFe> doMotorComNotas(int aQuantidade)
    {
        auto ws = m_amb->doNovoMotor();
        for (int i = 0; i < aQuantidade; ++i)
            ws->NotasFiscais.Add().NFe = TAmbienteSefaz::doNFe(++m_numero);
        return ws;
    }

private Q_SLOTS:
    void initTestCase() { m_amb = std::make_unique<TAmbienteSefaz>(); }
    // Before each test, resets the environment and deletes the whole DOCUMENTOS tree, so the file
    // counts and names checked below come only from the current test.
    void init()
    {
        m_amb->doLimpar();
        QDir(THelperPastas::Caminho(u"DOCUMENTOS"_s)).removeRecursively();
    }
    void cleanupTestCase() { m_amb.reset(); }

    // --- status and transport -----------------------------------------------------------------

    void statusServico_data()
    {
        // 107 is expected to make StatusServicoExecutar return true, 108 and 109 false. In every
        // case the returned cStat is kept.
        QTest::addColumn<int>("cStat");
        QTest::addColumn<bool>("sucesso");
        QTest::newRow("em operacao") << 107 << true;
        QTest::newRow("paralisado") << 108 << false;
        QTest::newRow("paralisado sem previsao") << 109 << false;
    }

    // Checks one status call end to end: the result, the parsed fields, a schema-valid answer, the
    // status sequence and first log line. It then checks the single request the server recorded,
    // with its path, content type, quoted action and exact envelope, and the two files saved.
    void statusServico()
    {
        QFETCH(int, cStat);
        QFETCH(bool, sucesso);
        m_amb->fake.doRoteiro(TServico::Status, Resp(cStat));
        auto ws = m_amb->doNovoMotor();
        QCOMPARE(ws->StatusServicoExecutar(), sucesso);
        QCOMPARE(ws->StatusServico.cStat, cStat);
        QVERIFY(!ws->StatusServico.xMotivo.isEmpty());
        // The cUF read from the answer equals the one sent in the envelope below.
        QCOMPARE(ws->StatusServico.cUF, 35);
        QVERIFY(IsValido(ws->StatusServico.RetornoWS, u"retConsStatServ_v4.00.xsd"_s));
        QCOMPARE(m_amb->status, (QList<int> { 1, 0 }));
        QCOMPARE(m_amb->log.value(0), u"Inicio NFeStatusServico4"_s);

        const auto reqs = m_amb->fake.Requisicoes();
        QCOMPARE(reqs.size(), 1);
        QVERIFY2(reqs.first().errosSchema.isEmpty(), qPrintable(reqs.first().errosSchema.join(u'\n')));
        QCOMPARE(reqs.first().caminho, u"/sp/ws/NFeStatusServico4"_s);
        QCOMPARE(reqs.first().contentType, u"application/soap+xml; charset=utf-8"_s);
        // The SOAPAction header value is wrapped in double quotes.
        QCOMPARE(reqs.first().soapAction,
            u"\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF\""_s);
        // Compared byte for byte, so any change in the XML declaration, the order of namespace
        // declarations or whitespace breaks this check.
        const QByteArray esperado
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
              "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\"><consStatServ "
              "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF>"
              "<xServ>STATUS</xServ></consStatServ></nfeDadosMsg></soap12:Body></soap12:Envelope>";
        QCOMPARE(reqs.first().envelope, esperado);

        // Exactly two files: the request, ending in -ped-sta.xml, and the answer, ending in
        // -sta.xml without ped.
        const QStringList salvos = doArquivos(PastaTmp());
        QCOMPARE(salvos.size(), 2);
        QVERIFY(std::any_of(
            salvos.cbegin(), salvos.cend(), [](const QString &s) { return s.endsWith(u"-ped-sta.xml"_s); }));
        QVERIFY(std::any_of(salvos.cbegin(), salvos.cend(),
            [](const QString &s) { return s.endsWith(u"-sta.xml"_s) && !s.contains(u"ped"_s); }));
    }

    // The request path on the server shows which section was used. RJ goes to /svrs and MA to
    // /svan, while SVC-AN sends both SP and RJ to /svc-an.
    void resolucao_data()
    {
        QTest::addColumn<QString>("uf");
        QTest::addColumn<int>("forma");
        QTest::addColumn<QString>("caminho");
        QTest::newRow("RJ por SVRS") << u"RJ"_s << int(TFormaEmissao::teNormal) << u"/svrs/ws/NFeStatusServico4"_s;
        QTest::newRow("MA por SVAN") << u"MA"_s << int(TFormaEmissao::teNormal) << u"/svan/ws/NFeStatusServico4"_s;
        QTest::newRow("SVC-AN de SP") << u"SP"_s << int(TFormaEmissao::teSVCAN) << u"/svc-an/ws/NFeStatusServico4"_s;
        QTest::newRow("SVC-AN de RJ") << u"RJ"_s << int(TFormaEmissao::teSVCAN) << u"/svc-an/ws/NFeStatusServico4"_s;
    }

    // Resolution follows UF and FormaEmissao as set in the engine's configuration, and the first
    // recorded request's path identifies the endpoint reached.
    void resolucao()
    {
        QFETCH(QString, uf);
        QFETCH(int, forma);
        QFETCH(QString, caminho);
        auto ws = m_amb->doNovoMotor();
        ws->Configuracoes.UF = uf;
        ws->Configuracoes.FormaEmissao = TFormaEmissao(forma);
        QVERIFY(ws->StatusServicoExecutar());
        QCOMPARE(m_amb->fake.Requisicoes().value(0).caminho, caminho);
    }

    // ArquivoServicos points the engine at a table whose SP section redirects to itself. The call
    // must fail before any request is made.
    void redirecionamentoCircularNaoEnvia()
    {
        QTemporaryFile tabela;
        QVERIFY(tabela.open());
        tabela.write("[NFe_SP_H]\nUsar=NFe_SP_H\n");
        tabela.close();
        auto ws = m_amb->doNovoMotor();
        ws->Configuracoes.ArquivoServicos = tabela.fileName();
        const QString erro = doErro([&] { ws->StatusServicoExecutar(); });
        QCOMPARE(erro, u"Redirecionamento circular detectado: Sessão \"NFe_SP_H\" no arquivo \"FiscalNFeServicos\""_s);
        // The same message reaches the log with an ERRO: prefix, and the status list still returns
        // to 0.
        QCOMPARE(m_amb->log.last(), u"ERRO: "_s + erro);
        QCOMPARE(m_amb->status, (QList<int> { 1, 0 }));
        QVERIFY(m_amb->fake.Requisicoes().isEmpty());
    }

    // Each failure is matched by fragments of the message rather than the whole, because parts
    // such as the server's port vary.
    void falhasDeTransporte_data()
    {
        QTest::addColumn<int>("comportamento");
        QTest::addColumn<QStringList>("trechos");
        // The URL fragment stops at the colon because the loopback port is not fixed.
        QTest::newRow("sem resposta") << int(TComportamento::SemResposta)
                                      << QStringList {
                                             u"Erro Interno: 12002\r\nErro HTTP: 0\r\nURL: https://127.0.0.1:"_s,
                                             u"\r\nErro: 12002 - "_s
                                         };
        QTest::newRow("http 500") << int(TComportamento::Http500)
                                  << QStringList { u"Erro Interno: 0\r\nErro HTTP: 500\r\n"_s, u"soap:Fault"_s };
        QTest::newRow("conexao redefinida") << int(TComportamento::ConexaoRedefinida)
                                            << QStringList { u"Erro Interno: 10054\r\n"_s, u"Erro: 10054 - "_s };
        QTest::newRow("xml malformado") << int(TComportamento::XmlMalformado)
                                        << QStringList {
                                               u"Erro ao obter resposta do webservice.\r\n<soap:Envelope>"_s
                                           };
    }

    // The scripted answer is used once; later calls get the default answer, which is why the same
    // engine must succeed right after the failure.
    void falhasDeTransporte()
    {
        QFETCH(int, comportamento);
        QFETCH(QStringList, trechos);
        m_amb->fake.doRoteiro(TServico::Status, Comp(TComportamento(comportamento)));
        auto ws = m_amb->doNovoMotor();
        // 1500 ms keeps the no-answer case short.
        ws->Configuracoes.TimeOut = 1500;
        const QString erro = doErro([&] { ws->StatusServicoExecutar(); });
        for (const QString &t : std::as_const(trechos))
            QVERIFY2(erro.contains(t), qPrintable(erro));
        QCOMPARE(m_amb->log.last(), u"ERRO: "_s + erro);
        QCOMPARE(m_amb->status.last(), 0);
        // The engine works again on the next call.
        QVERIFY(ws->StatusServicoExecutar());
    }

    // Answers no authoriser sends: far too big, a big body quoted in an error, a body that trickles in
    // for longer than the time-out. Each ends with its own error, the quoted answer cut to a bounded
    // length, and the engine works again on the next call.
    void respostasDesmedidas_data()
    {
        QTest::addColumn<int>("comportamento");
        QTest::addColumn<qint64>("tamanho");
        QTest::addColumn<int>("intervalo");
        QTest::addColumn<QStringList>("trechos");
        // Sizes are in bytes. 50 MB is over the 4 MB limit named in the expected message. 3 MB is
        // under it, so the body is read, but it is quoted cut, with the full size 3 × 1024 × 1024
        // = 3145728 in the note.
        const qint64 mb = 1024 * 1024;
        QTest::newRow("50 MB recusados") << int(TComportamento::Normal) << 50 * mb << 0
                                         << QStringList { u"Erro Interno: 12183\r\nErro HTTP: 200\r\n"_s,
                                                u"tamanho máximo aceito (4 MB)"_s };
        QTest::newRow("http 500 de 3 MB") << int(TComportamento::Http500) << 3 * mb << 0
                                          << QStringList { u"Erro Interno: 0\r\nErro HTTP: 500\r\n"_s,
                                                 u"[resposta cortada: %1 bytes no total]"_s.arg(3 * mb) };
        QTest::newRow("xml malformado de 3 MB") << int(TComportamento::XmlMalformado) << 3 * mb << 0
                                                << QStringList { u"Erro ao obter resposta do webservice.\r\n<!--xxx"_s,
                                                       u"[resposta cortada: %1 bytes no total]"_s.arg(3 * mb) };
        // 1 MB in 1 KB pieces every 20 ms takes some twenty seconds; the engine waits four.
        QTest::newRow("gotejando alem do tempo")
            << int(TComportamento::Normal) << mb << 20 << QStringList { u"Erro Interno: 12002\r\nErro HTTP: 0\r\n"_s };
    }

    void respostasDesmedidas()
    {
        QFETCH(int, comportamento);
        QFETCH(qint64, tamanho);
        QFETCH(int, intervalo);
        QFETCH(QStringList, trechos);
        // tamanho sets the body size and intervaloPedacosMs the pause between pieces; 0 means no
        // pause.
        TResposta r = Comp(TComportamento(comportamento));
        r.tamanho = tamanho;
        r.intervaloPedacosMs = intervalo;
        m_amb->fake.doRoteiro(TServico::Status, r);
        auto ws = m_amb->doNovoMotor();
        const QString erro = doErro([&] { ws->StatusServicoExecutar(); });
        for (const QString &t : std::as_const(trechos))
            QVERIFY2(erro.contains(t), qPrintable(erro.left(3000)));
        // The whole error, quoted excerpt included, must stay under TamanhoTrechoResposta plus 400
        // characters of fixed text.
        QVERIFY2(erro.size() < TSoapTransporte::TamanhoTrechoResposta + 400, qPrintable(QString::number(erro.size())));
        QCOMPARE(m_amb->log.last(), u"ERRO: "_s + erro);
        // Every log line is bounded at four times the excerpt size plus 100, so no huge answer
        // enters the log whole.
        for (const QString &linha : std::as_const(m_amb->log))
            QVERIFY(linha.size() < 4 * TSoapTransporte::TamanhoTrechoResposta + 100);
        QCOMPARE(m_amb->status.last(), 0);
        QVERIFY(ws->StatusServicoExecutar());
    }

    // A reason text of megabytes inside an answer that is otherwise in order reaches the log cut.
    void motivoEnormeNoLogCortado()
    {
        // The reason text is 300000 M characters. The call still succeeds, and at least one log
        // line must carry the cut marker.
        TResposta r = Resp(107, 100, QString(300000, u'M'));
        m_amb->fake.doRoteiro(TServico::Status, r);
        auto ws = m_amb->doNovoMotor();
        QVERIFY(ws->StatusServicoExecutar());
        QVERIFY(!m_amb->log.isEmpty());
        bool cortada = false;
        for (const QString &linha : std::as_const(m_amb->log)) {
            QVERIFY(linha.size() < 4 * TSoapTransporte::TamanhoTrechoResposta + 100);
            cortada = cortada || linha.contains(u"[linha cortada: "_s);
        }
        QVERIFY(cortada);
    }

    // Gets a free loopback port by listening on port 0 and closing straight away, so a connection
    // to it is expected to be refused. The table points the status service there.
    void conexaoRecusada()
    {
        QTemporaryFile tabela;
        QVERIFY(tabela.open());
        QTcpServer livre;
        QVERIFY(livre.listen(QHostAddress::LocalHost, 0));
        const quint16 porta = livre.serverPort();
        livre.close();
        tabela.write("[NFe_SP_H]\nNfeStatusServico_4.00=https://127.0.0.1:" + QByteArray::number(porta) + "/x\n");
        tabela.close();
        auto ws = m_amb->doNovoMotor();
        ws->Configuracoes.ArquivoServicos = tabela.fileName();
        const QString erro = doErro([&] { ws->StatusServicoExecutar(); });
        QVERIFY2(erro.startsWith(u"Erro Interno: 12029\r\nErro HTTP: 0\r\n"_s), qPrintable(erro));
    }

    // Only the system store is left, so the server's certificate, issued by the test authority,
    // cannot be verified. The handshake must fail and no request may reach the server.
    void servidorSemConfiancaNuncaAceito()
    {
        auto ws = m_amb->doNovoMotor();
        ws->Configuracoes.Autoridades.clear(); // only the system store: the test authority is unknown
        const QString erro = doErro([&] { ws->StatusServicoExecutar(); });
        QVERIFY2(erro.startsWith(u"Erro Interno: 12175\r\n"_s), qPrintable(erro));
        QVERIFY(m_amb->fake.Requisicoes().isEmpty());
    }

    // The client certificate comes from a second, unrelated authority, and any of three error
    // codes is accepted. QTRY_VERIFY keeps processing events until the server has counted a
    // refused connection or the wait times out.
    void certificadoClienteRecusado()
    {
        QTemporaryDir outra;
        QuillonTeste::TAutoridadeTeste estranha(outra.path(), u"AC ESTRANHA"_s);
        const auto cert = estranha.doEmitirA1();
        auto ws = m_amb->doNovoMotor();
        ws->Certificados.doDescarregar();
        ws->Certificados.DadosPFX(cert.pfx).Senha(cert.senha);
        const QString erro = doErro([&] { ws->StatusServicoExecutar(); });
        QVERIFY2(erro.startsWith(u"Erro Interno: 12030\r\n"_s) || erro.startsWith(u"Erro Interno: 12175\r\n"_s)
                || erro.startsWith(u"Erro Interno: 10054\r\n"_s),
            qPrintable(erro));
        QVERIFY(m_amb->fake.Requisicoes().isEmpty());
        QTRY_VERIFY(m_amb->fake.ConexoesRecusadas() > 0);
    }

    // Validity started 400 days ago and ended 2 days ago. The engine must refuse before connecting
    // and end the message with a date of two, two and four digits.
    void certificadoVencidoParaAntes()
    {
        QuillonTeste::TDadosCertificadoTeste d;
        d.diasInicio = -400;
        d.diasValidade = -2;
        const auto vencido = m_amb->Autoridade().doEmitirA1(d);
        auto ws = m_amb->doNovoMotor();
        ws->Certificados.doDescarregar();
        ws->Certificados.DadosPFX(vencido.pfx).Senha(vencido.senha);
        const QString erro = doErro([&] { ws->StatusServicoExecutar(); });
        QVERIFY2(erro.startsWith(u"Data de Validade do Certificado já expirou: "_s), qPrintable(erro));
        QVERIFY(erro.contains(QRegularExpression(u"\\d{2}/\\d{2}/\\d{4}$"_s)));
        QVERIFY(m_amb->fake.Requisicoes().isEmpty());
    }

    // Authorisation answers 103, then two receipt queries get 105 and 104, making three requests.
    // The server must see only one handshake, and the first and last requests must share a
    // connection.
    void sessaoTlsReutilizadaNaOperacao()
    {
        m_amb->fake.doRoteiro(TServico::Autorizacao, Resp(103));
        m_amb->fake.doRoteiro(TServico::RetAutorizacao, Resp(105));
        m_amb->fake.doRoteiro(TServico::RetAutorizacao, Resp(104));
        auto ws = doMotorComNotas(1);
        QVERIFY(ws->Enviar(1));
        const auto reqs = m_amb->fake.Requisicoes();
        QCOMPARE(reqs.size(), 3);
        QCOMPARE(m_amb->fake.Handshakes(), 1);
        QCOMPARE(reqs.at(0).conexao, reqs.at(2).conexao);
    }

    // --- authorisation --------------------------------------------------------------------------

    void autorizacaoSincrona_data()
    {
        QTest::addColumn<int>("cStatProt");
        QTest::newRow("100") << 100;
        QTest::newRow("150") << 150;
    }

    // Protocol codes 100 and 150 must both count as authorised. The document gets its protocol,
    // and an nfeProc wrapper that passes the procNFe schema.
    void autorizacaoSincrona()
    {
        QFETCH(int, cStatProt);
        m_amb->fake.doRoteiro(TServico::Autorizacao, Resp(104, cStatProt));
        auto ws = doMotorComNotas(1);
        // Asked asynchronous: a single document still goes synchronously.
        QVERIFY(ws->Enviar(1, false, false));
        const auto reqs = m_amb->fake.Requisicoes();
        QCOMPARE(reqs.size(), 1); // no receipt query
        QVERIFY2(reqs.first().errosSchema.isEmpty() && reqs.first().errosAssinatura.isEmpty(),
            qPrintable(reqs.first().errosSchema.join(u'\n') + reqs.first().errosAssinatura.join(u'\n')));
        // indSinc 1 marks the synchronous request, and idLote carries the number passed to Enviar.
        QVERIFY(reqs.first().mensagem.contains("<indSinc>1</indSinc>"));
        QVERIFY(reqs.first().mensagem.startsWith(
            "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>1</idLote>"));
        QVERIFY(IsValido(ws->Recepcao.RetornoWS, u"retEnviNFe_v4.00.xsd"_s));

        const TNotaFiscal &nota = ws->NotasFiscais.Items(0);
        QCOMPARE(nota.NFe.procNFe.cStat, cStatProt);
        QCOMPARE(nota.NFe.procNFe.chNFe, nota.NumID());
        // The protocol number is checked by its length, 15, only.
        QCOMPARE(nota.NFe.procNFe.nProt.size(), 15);
        QVERIFY(nota.XMLOriginal.contains(u"<nfeProc"_s));
        QStringList erros;
        QVERIFY2(IsValido(nota.XMLOriginal, u"procNFe_v4.00.xsd"_s, &erros), qPrintable(erros.join(u'\n')));
        QCOMPARE(m_amb->status, (QList<int> { 2, 0 }));

        // Searches the whole DOCUMENTOS tree for the batch request and answer, named by batch
        // number 1, and for the document, named by its key.
        const QStringList arquivos = doArquivos(THelperPastas::Caminho(u"DOCUMENTOS"_s));
        QVERIFY(arquivos.contains(u"1-env-lot.xml"_s));
        QVERIFY(arquivos.contains(u"1-pro-lot.xml"_s));
        QVERIFY(arquivos.contains(nota.NumID() + u"-nfe.xml"_s));
    }

    // Covers denied documents (protocol cStat 110 and 301 to 303), a rejected document with its
    // reason, and whole-batch refusals (656, 225). In the batch refusals no protocol is read, so
    // the document keeps cStat 0.
    void autorizacaoRecusada_data()
    {
        QTest::addColumn<TResposta>("resposta");
        QTest::addColumn<QString>("erro");
        QTest::addColumn<int>("cStatDocumento");
        QTest::newRow("denegada 110") << Resp(104, 110) << u"Uso Denegado"_s << 110;
        QTest::newRow("denegada 301") << Resp(104, 301) << u"Uso Denegado: Irregularidade fiscal do emitente"_s << 301;
        QTest::newRow("denegada 302") << Resp(104, 302) << u"Uso Denegado: Irregularidade fiscal do destinatario"_s
                                      << 302;
        QTest::newRow("denegada 303") << Resp(104, 303) << u"Uso Denegado: Destinatario nao habilitado a operar na UF"_s
                                      << 303;
        QTest::newRow("rejeitada 539") << Resp(
            104, 539, u"Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso"_s)
                                       << u"Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso"_s << 539;
        QTest::newRow("lote consumo indevido")
            << Resp(656) << u"Rejeição: Consumo Indevido (Deve ser aguardado 1 hora para efetuar nova solicitação)"_s
            << 0;
        QTest::newRow("lote rejeitado com texto") << Resp(225, 0, u"Rejeicao: Falha no Schema XML do lote de NFe"_s)
                                                  << u"Rejeicao: Falha no Schema XML do lote de NFe"_s << 0;
    }

    // Whatever the refusal, the document must not get an nfeProc wrapper, the message must reach
    // the log, and the status list must end at 0.
    void autorizacaoRecusada()
    {
        QFETCH(TResposta, resposta);
        QFETCH(QString, erro);
        QFETCH(int, cStatDocumento);
        m_amb->fake.doRoteiro(TServico::Autorizacao, resposta);
        auto ws = doMotorComNotas(1);
        QCOMPARE(doErro([&] { ws->Enviar(1); }), erro);
        QCOMPARE(ws->NotasFiscais.Items(0).NFe.procNFe.cStat, cStatDocumento);
        QVERIFY(!ws->NotasFiscais.Items(0).XMLOriginal.contains(u"<nfeProc"_s));
        QCOMPARE(m_amb->log.last(), u"ERRO: "_s + erro);
        QCOMPARE(m_amb->status.last(), 0);
    }

    // digValErrado makes the answer's digest differ from the document sent. The engine must refuse
    // to attach the protocol and name the document's key in the error.
    void digestDiferenteRecusado()
    {
        TResposta r = Resp(104);
        r.digValErrado = true;
        m_amb->fake.doRoteiro(TServico::Autorizacao, r);
        auto ws = doMotorComNotas(1);
        const QString erro = doErro([&] { ws->Enviar(1); });
        QCOMPARE(erro, u"DigestValue do documento "_s + ws->NotasFiscais.Items(0).NumID() + u" não confere."_s);
        QVERIFY(!ws->NotasFiscais.Items(0).XMLOriginal.contains(u"<nfeProc"_s));
    }

    void sincronaComReciboConsulta()
    {
        // 103 with a receipt, then 105 twice, then 104: three receipt queries.
        m_amb->fake.doRoteiro(TServico::Autorizacao, Resp(103));
        m_amb->fake.doRoteiro(TServico::RetAutorizacao, Resp(105));
        m_amb->fake.doRoteiro(TServico::RetAutorizacao, Resp(105));
        m_amb->fake.doRoteiro(TServico::RetAutorizacao, Resp(104));
        auto ws = doMotorComNotas(1);
        // AguardarConsultaRet is the wait before the first receipt query and IntervaloTentativas
        // the wait before each later one, as the recorded waits 250, 1500, 1500 show.
        ws->Configuracoes.AguardarConsultaRet = 250;
        ws->Configuracoes.IntervaloTentativas = 1500;
        QVERIFY(ws->Enviar(1, false, true));
        QCOMPARE(ws->Retorno.Consultas, 3);
        QCOMPARE(m_amb->esperas, (QList<int> { 250, 1500, 1500 }));
        QCOMPARE(m_amb->status, (QList<int> { 2, 3, 2, 0 }));
        QVERIFY(IsValido(ws->Retorno.RetornoWS, u"retConsReciNFe_v4.00.xsd"_s));
        QCOMPARE(ws->NotasFiscais.Items(0).NFe.procNFe.cStat, 100);
        const QStringList arquivos = doArquivos(PastaTmp());
        const QString rec = ws->Recepcao.nRec;
        QVERIFY(arquivos.contains(rec + u"-pro-rec.xml"_s));
        QVERIFY(arquivos.contains(rec + u"-ped-rec.xml"_s));
        // Because the result came through the receipt, files are named by the receipt number, and
        // no batch-answer file 1-pro-lot.xml is written.
        QVERIFY(!arquivos.contains(u"1-pro-lot.xml"_s));
    }

    void limitesDaConsultaDoRecibo()
    {
        // Tentativas 3, IntervaloTentativas 500: no wait before the first query, the lower bound of
        // 1000 ms between the others, four queries in all.
        m_amb->fake.doRoteiro(TServico::Autorizacao, Resp(103));
        // Six 105 answers are scripted but only four queries run, so the limit comes from
        // Tentativas rather than from the script.
        for (int i = 0; i < 6; ++i)
            m_amb->fake.doRoteiro(TServico::RetAutorizacao, Resp(105));
        auto ws = doMotorComNotas(1);
        ws->Configuracoes.AguardarConsultaRet = 0;
        ws->Configuracoes.Tentativas = 3;
        ws->Configuracoes.IntervaloTentativas = 500;
        // The last query still answers 105, so the call fails with this message.
        QCOMPARE(doErro([&] { ws->Enviar(1); }), u"Lote em processamento"_s);
        QCOMPARE(m_amb->esperas, (QList<int> { 1000, 1000, 1000 }));
        int consultas = 0;
        const auto reqs = m_amb->fake.Requisicoes();
        for (const auto &r : reqs)
            consultas += r.servico == TServico::RetAutorizacao;
        QCOMPARE(consultas, 4);
    }

    // Two documents go asynchronously, with indSinc 0 and batch number 7. One receipt query with
    // the default answer follows, so two requests in all.
    void assincronaVariasNotas()
    {
        auto ws = doMotorComNotas(2);
        ws->Configuracoes.Tentativas = 0; // becomes 5
        QVERIFY(ws->Enviar(7, false, false));
        const auto reqs = m_amb->fake.Requisicoes();
        QCOMPARE(reqs.size(), 2);
        QVERIFY(reqs.first().mensagem.contains("<idLote>7</idLote><indSinc>0</indSinc>"));
        QVERIFY(IsValido(ws->Recepcao.RetornoWS, u"retEnviNFe_v4.00.xsd"_s));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(ws->NotasFiscais.Items(i).NFe.procNFe.cStat, 100);
        const QStringList arquivos = doArquivos(PastaTmp());
        QVERIFY(arquivos.contains(u"7-env-lot.xml"_s));
        QVERIFY(arquivos.contains(u"7-rec.xml"_s));
    }

    // When the receipt answer rejects every document, the message lists each by nNF with code and
    // reason, each line ending in CRLF.
    void nenhumaNotaConfirmada()
    {
        m_amb->fake.doRoteiro(TServico::RetAutorizacao, Resp(104, 778, u"Rejeicao: Informado NCM inexistente"_s));
        auto ws = doMotorComNotas(2);
        const QString erro = doErro([&] { ws->Enviar(1, false, false); });
        const QString esperado = u"Nota(s) não confirmadas:\r\n"_s
            + QString::number(ws->NotasFiscais.Items(0).NFe.ide.nNF)
            + u"->778-Rejeicao: Informado NCM inexistente\r\n"_s
            + QString::number(ws->NotasFiscais.Items(1).NFe.ide.nNF)
            + u"->778-Rejeicao: Informado NCM inexistente\r\n"_s;
        QCOMPARE(erro, esperado);
    }

    // Refused before sending: an empty batch, a batch of 51 documents against a maximum of 50, and
    // a document built with a different tpAmb. The final check shows none of them made a request.
    void limitesDoLote()
    {
        auto vazio = m_amb->doNovoMotor();
        QCOMPARE(doErro([&] { vazio->Enviar(1); }), u"ERRO: Nenhuma NF-e adicionada ao Lote"_s);
        QCOMPARE(m_amb->log.last(), u"ERRO: Nenhuma NF-e adicionada ao Lote"_s);
        auto muitas = m_amb->doNovoMotor();
        for (int i = 0; i < 51; ++i)
            muitas->NotasFiscais.Add().NFe = TAmbienteSefaz::doNFe(5000 + i);
        QCOMPARE(doErro([&] { muitas->Enviar(1); }),
            u"ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51"_s);
        auto producao = m_amb->doNovoMotor();
        producao->NotasFiscais.Add().NFe = TAmbienteSefaz::doNFe(6000, 1);
        QCOMPARE(doErro([&] { producao->Enviar(1); }),
            u"Ambiente do XML (tpAmb) é diferente do configurado no Componente (Configuracoes.WebServices.Ambiente)"_s);
        QVERIFY(m_amb->fake.Requisicoes().isEmpty());
    }

    // --- protocol query -------------------------------------------------------------------------

    void consultaDeAutorizada()
    {
        // Authorises a document with default answers. A second engine, holding only the signed
        // XML, then queries it, so the protocol it ends with must come from the query.
        auto ws = doMotorComNotas(1);
        QVERIFY(ws->Enviar(1));
        const QString chave = ws->NotasFiscais.Items(0).NumID();
        const QString assinado = ws->NotasFiscais.Items(0).XMLAssinado;

        auto outro = m_amb->doNovoMotor();
        QVERIFY(outro->NotasFiscais.LoadFromString(assinado));
        outro->Consulta.NFeChave = chave;
        // Cleared so that only the query's own status sequence is compared.
        m_amb->status.clear();
        QVERIFY(outro->ConsultaExecutar());
        QCOMPARE(m_amb->status, (QList<int> { 4, 0 }));
        QCOMPARE(outro->Consulta.cStat, 100);
        QCOMPARE(outro->Consulta.Protocolo, ws->NotasFiscais.Items(0).NFe.procNFe.nProt);
        QVERIFY(IsValido(outro->Consulta.RetornoWS, u"retConsSitNFe_v4.00.xsd"_s));
        const TNotaFiscal &nota = outro->NotasFiscais.Items(0);
        QCOMPARE(nota.NFe.procNFe.cStat, 100);
        QStringList erros;
        QVERIFY2(IsValido(nota.XMLOriginal, u"procNFe_v4.00.xsd"_s, &erros), qPrintable(erros.join(u'\n')));
        // The first 200 characters of the signed document, without its XML declaration, must
        // appear inside the wrapped result, so the signed content is carried over as sent.
        QVERIFY(nota.XMLOriginal.contains(TWebServicesXml::SemDeclaracao(assinado).left(200)));
        const QStringList arquivos = doArquivos(PastaTmp());
        QVERIFY(arquivos.contains(chave + u"-ped-sit.xml"_s));
        QVERIFY(arquivos.contains(chave + u"-sit.xml"_s));
    }

    void consultaSemEfeitoNoDocumento_data()
    {
        QTest::addColumn<int>("cStat");
        QTest::newRow("217 desconhecida") << 217;
        QTest::newRow("110 denegada") << 110;
        QTest::newRow("302 denegada") << 302;
    }

    // 217 is what the server answers, unscripted, for a key it never authorised, so that row
    // scripts nothing. Each answer here must leave the document untouched: the same XML and a
    // protocol cStat of 0.
    void consultaSemEfeitoNoDocumento()
    {
        QFETCH(int, cStat);
        if (cStat != 217)
            m_amb->fake.doRoteiro(TServico::Consulta, Resp(cStat));
        auto ws = doMotorComNotas(1);
        // Generates the XML so there is something to compare before and after the query.
        ws->NotasFiscais.GerarNFe();
        const QString antes = ws->NotasFiscais.Items(0).XMLOriginal;
        ws->Consulta.NFeChave = ws->NotasFiscais.Items(0).NumID();
        QVERIFY(ws->ConsultaExecutar());
        QCOMPARE(ws->Consulta.cStat, cStat);
        QVERIFY(!ws->Consulta.xMotivo.isEmpty());
        QCOMPARE(ws->NotasFiscais.Items(0).XMLOriginal, antes);
        QCOMPARE(ws->NotasFiscais.Items(0).NFe.procNFe.cStat, 0);
    }

    // --- events ---------------------------------------------------------------------------------

    void cancelamento_data()
    {
        QTest::addColumn<int>("cStat");
        QTest::newRow("135") << 135;
        QTest::newRow("151") << 151;
        QTest::newRow("155") << 155;
    }

    // Cancels an authorised document without giving nProt. The status list passes through 4, the
    // value a query alone reports in consultaDeAutorizada, and r.nProt ends equal to the
    // document's protocol.
    void cancelamento()
    {
        QFETCH(int, cStat);
        auto ws = doMotorComNotas(1);
        QVERIFY(ws->Enviar(1));
        const QString chave = ws->NotasFiscais.Items(0).NumID();
        m_amb->fake.doRoteiro(TServico::Evento, Resp(cStat));
        TEventoNFe ev;
        ev.tpEvento = TEventoNFe::teCancelamento;
        ev.chNFe = chave;
        // nSeqEvento 0 still yields 01 at the end of the Id checked below.
        ev.nSeqEvento = 0;
        ev.xJust = u"Cancelamento por erro na digitação do pedido"_s;
        ws->Eventos = { ev }; // no protocol: queried first
        m_amb->status.clear();
        QVERIFY(ws->EnviarEvento(1));
        QCOMPARE(m_amb->status, (QList<int> { 11, 4, 11, 0 }));
        QVERIFY(IsValido(ws->EnvEvento.RetornoWS, u"retEnvEvento_v1.00.xsd"_s));
        // 128 is the status of the event batch as a whole; the event's own cStat is the row's
        // value.
        QCOMPARE(ws->EnvEvento.cStat, 128);
        const TEventoNFe &r = ws->Eventos.first();
        QCOMPARE(r.nProt, ws->NotasFiscais.Items(0).NFe.procNFe.nProt);
        // ID, then a code that differs per event type (110111 here, 110110 for the correction
        // letter), then the 44-digit key and a two-digit sequence.
        QCOMPARE(r.Id, u"ID110111"_s + chave + u"01"_s);
        QCOMPARE(r.RetInfEvento.cStat, cStat);
        QCOMPARE(r.RetInfEvento.nProt.size(), 15);
        QStringList erros;
        QVERIFY2(IsValido(r.RetInfEvento.XML, u"procEventoNFe_v1.00.xsd"_s, &erros), qPrintable(erros.join(u'\n')));
        QVERIFY(QFile::exists(r.NomeArquivo));
        QVERIFY(r.NomeArquivo.endsWith(r.Id + u"-procEventoNFe.xml"_s));
        const auto reqs = m_amb->fake.Requisicoes();
        QVERIFY(reqs.last().errosSchema.isEmpty() && reqs.last().errosAssinatura.isEmpty());

        // The query now finds it cancelled and writes the combined file.
        auto outro = m_amb->doNovoMotor();
        QVERIFY(outro->NotasFiscais.LoadFromString(ws->NotasFiscais.Items(0).XMLAssinado));
        outro->Consulta.NFeChave = chave;
        QVERIFY(outro->ConsultaExecutar());
        // After cancellation the query answers 101 and reports the event's protocol, while the
        // document keeps its own cStat of 100.
        QCOMPARE(outro->Consulta.cStat, 101);
        QCOMPARE(outro->Consulta.Protocolo, r.RetInfEvento.nProt);
        QCOMPARE(outro->NotasFiscais.Items(0).NFe.procNFe.cStat, 100);
        QVERIFY(IsValido(outro->Consulta.RetornoWS, u"retConsSitNFe_v4.00.xsd"_s));
        // The file combining document and event goes under DOCUMENTOS/ARQUIVOS, named by the key.
        QVERIFY(doArquivos(THelperPastas::Caminho(u"DOCUMENTOS/ARQUIVOS"_s)).contains(chave + u"-NFeDFe.xml"_s));
    }

    // An event answered 573 still makes EnviarEvento return true, but leaves no processed event
    // XML.
    void eventoRejeitadoNaoGeraDocumento()
    {
        auto ws = doMotorComNotas(1);
        QVERIFY(ws->Enviar(1));
        m_amb->fake.doRoteiro(TServico::Evento, Resp(573));
        TEventoNFe ev;
        ev.chNFe = ws->NotasFiscais.Items(0).NumID();
        ev.nProt = ws->NotasFiscais.Items(0).NFe.procNFe.nProt;
        ev.xJust = u"Cancelamento por erro na digitação do pedido"_s;
        ws->Eventos = { ev };
        QVERIFY(ws->EnviarEvento(1));
        QCOMPARE(ws->Eventos.first().RetInfEvento.cStat, 573);
        QVERIFY(ws->Eventos.first().RetInfEvento.XML.isEmpty());
    }

    // The signed event must carry the fixed conditions-of-use text and the description. nSeqEvento
    // 2 shows in the Id as 02, and the files take batch number 3.
    void cartaDeCorrecao()
    {
        auto ws = doMotorComNotas(1);
        QVERIFY(ws->Enviar(1));
        TEventoNFe ev;
        ev.tpEvento = TEventoNFe::teCCe;
        ev.chNFe = ws->NotasFiscais.Items(0).NumID();
        ev.nSeqEvento = 2;
        ev.xCorrecao = u"Endereço de entrega: Rua das Palmeiras, 45"_s;
        ws->Eventos = { ev };
        QVERIFY(ws->EnviarEvento(3));
        const TEventoNFe &r = ws->Eventos.first();
        QCOMPARE(r.RetInfEvento.cStat, 135);
        QVERIFY(r.XMLAssinado.contains(u"<xCondUso>"_s + TWebServicesNFe::TextoCondicaoUsoCCe() + u"</xCondUso>"_s));
        QVERIFY(r.XMLAssinado.contains(u"<descEvento>Carta de Correcao</descEvento>"_s));
        QCOMPARE(r.Id, u"ID110110"_s + ev.chNFe + u"02"_s);
        QStringList erros;
        QVERIFY2(IsValido(r.RetInfEvento.XML, u"procEventoNFe_v1.00.xsd"_s, &erros), qPrintable(erros.join(u'\n')));
        const QStringList arquivos = doArquivos(PastaTmp());
        QVERIFY(arquivos.contains(u"3-ped-eve.xml"_s));
        QVERIFY(arquivos.contains(u"3-eve.xml"_s));
    }

    // Refused before sending: zero events, 21 events against a maximum of 20, and an event whose
    // key matches no loaded document, with the key quoted in the message.
    void limitesDeEventos()
    {
        auto ws = m_amb->doNovoMotor();
        QCOMPARE(doErro([&] { ws->EnviarEvento(1); }), u"ERRO: Nenhum Evento adicionado ao Lote"_s);
        // 21 default-constructed events, so the count check must come before any check of their
        // content.
        ws->Eventos = QList<TEventoNFe>(21);
        QCOMPARE(doErro([&] { ws->EnviarEvento(1); }),
            u"ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21"_s);
        TEventoNFe ev;
        ev.chNFe = u"35240111222333000181550010000000011246813570"_s;
        ws->Eventos = { ev };
        QCOMPARE(doErro([&] { ws->EnviarEvento(1); }),
            u"Não existe NFe com a chave [35240111222333000181550010000000011246813570] carregada"_s);
    }

    // --- disablement ----------------------------------------------------------------------------

    void inutilizacao()
    {
        // A formatted CNPJ and a justification with spaces around it are accepted; the message
        // sent carries the trimmed text.
        auto ws = m_amb->doNovoMotor();
        QVERIFY(ws->Inutiliza(
            u"11.222.333/0001-81"_s, u"  Numeracao pulada por falha no sistema  "_s, 2024, 55, 1, 10, 12));
        // Built from fields joined together: ID, 35 (the cUF seen in statusServico), 24 from 2024,
        // the CNPJ digits, model 55, series 001, then 000000010 and 000000012 for the range 10 to
        // 12.
        QCOMPARE(ws->Inutilizacao.ID, u"ID35241122233300018155001000000010000000012"_s);
        QCOMPARE(ws->Inutilizacao.cStat, 102);
        QCOMPARE(ws->Inutilizacao.Protocolo.size(), 15);
        QCOMPARE(m_amb->status, (QList<int> { 6, 0 }));
        QStringList erros;
        QVERIFY2(IsValido(ws->Inutilizacao.XML_ProcInutNFe, u"procInutNFe_v4.00.xsd"_s, &erros),
            qPrintable(erros.join(u'\n')));
        QVERIFY(ws->Inutilizacao.XML_ProcInutNFe.startsWith(
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><inutNFe"_s));
        QVERIFY(
            ws->Inutilizacao.NomeArquivo.endsWith(u"/Inu/35241122233300018155001000000010000000012-procInutNFe.xml"_s));
        QVERIFY(QFile::exists(ws->Inutilizacao.NomeArquivo));
        const auto req = m_amb->fake.Requisicoes().last();
        QVERIFY(req.errosSchema.isEmpty() && req.errosAssinatura.isEmpty());
        QVERIFY(req.mensagem.contains("<xJust>Numeracao pulada por falha no sistema</xJust>"));
        QVERIFY(doArquivos(PastaTmp()).contains(u"35241122233300018155001000000010000000012-ped-inu.xml"_s));

        // The same range again: 563 keeps the result document but the call fails.
        const QString erro = doErro([&] {
            // The bare CNPJ is accepted as well as the formatted one.
            ws->Inutiliza(u"11222333000181"_s, u"Numeracao pulada por falha no sistema"_s, 2024, 55, 1, 10, 12);
        });
        QCOMPARE(erro, u"Rejeicao: Ja existe pedido de Inutilizacao com a mesma faixa de inutilizacao"_s);
        QCOMPARE(ws->Inutilizacao.cStat, 563);
        QVERIFY(IsValido(ws->Inutilizacao.XML_ProcInutNFe, u"procInutNFe_v4.00.xsd"_s));
    }

    // All three are refused before any request. The CNPJ ends in 182 where 181 is valid. The blank
    // justification trims to nothing. Numero pulado with two trailing spaces is 15 characters
    // long, but trimmed it is 13, under the minimum of 15, so the length is measured after
    // trimming.
    void inutilizacaoVerificacoesPrevias_data()
    {
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<QString>("justificativa");
        QTest::addColumn<QString>("erro");
        QTest::newRow("cnpj") << u"11222333000182"_s << u"Numeracao pulada por falha"_s
                              << u"CNPJ: 11222333000182, inválido."_s;
        QTest::newRow("em branco")
            << u"11222333000181"_s << u"               "_s
            << u"Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"_s;
        QTest::newRow("curta")
            << u"11222333000181"_s << u"Numero pulado  "_s
            << u"A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo 15 caracteres"_s;
    }

    void inutilizacaoVerificacoesPrevias()
    {
        QFETCH(QString, cnpj);
        QFETCH(QString, justificativa);
        QFETCH(QString, erro);
        auto ws = m_amb->doNovoMotor();
        // Every call uses the single-number range 1 to 1, so only the CNPJ and justification
        // decide the outcome.
        QCOMPARE(doErro([&] { ws->Inutiliza(cnpj, justificativa, 2024, 55, 1, 1, 1); }), erro);
        QCOMPARE(m_amb->log.last(), u"ERRO: "_s + erro);
        QVERIFY(m_amb->fake.Requisicoes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstWebServices)
#include "tst_webservices.moc"
