// The authorisation workflow against the SEFAZ stand-in over real TLS, on embedded Firebird and
// PostgreSQL: every outcome and every failure ends with the invoice in the right status, its signed
// document kept, and the stand-in holding at most one authorised document per number.
#include "../data/BancoTeste.h"
#include "Ambiente.Sefaz.h"
#include "Autorizacao.NFe.h"
#include "ClientDataSet.h"
#include "Conexao.QtSql.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Dataset.Factory.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Log.h"
#include "Helper.Pastas.h"
#include "InstalacaoCtlSefaz.h"
#include "Quillon.Erro.h"
#include "Service.Contingencia.h"
#include "Service.Instalacao.h"
#include "Service.Nfe.h"
#include "Service.NfeComposicao.h"
#include "Service.SefazRegistro.h"
#include "Teste.Xml.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using TServico = TFakeSefaz::TServico;
using TComportamento = TFakeSefaz::TComportamento;

// These metatype declarations let QTest data columns hold the database kind and the error
// treatment enums.
Q_DECLARE_METATYPE(TTipoBanco)
Q_DECLARE_METATYPE(TTratamentoErro)

namespace {
// The series used by every invoice in these tests. doNovaNota writes the literal 1, so the two
// must stay equal.
constexpr int SERIE = 1;

// doExec, doTexto and doInteiro all go through TFactoryConexao::ConexaoCompartilhada(), not
// through F->Conexao.
void doExec(const QString &aSql)
{
    TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ExecSQL();
}

QString doTexto(const QString &aSql)
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ToResultString();
}

qint64 doInteiro(const QString &aSql)
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ToResultInteger();
}

TFakeSefaz::TResposta resposta(int aCStat, int aProtocolo = 100, TComportamento aComportamento = TComportamento::Normal)
{
    TFakeSefaz::TResposta r;
    r.cStat = aCStat;
    r.cStatProtocolo = aProtocolo;
    r.comportamento = aComportamento;
    return r;
}

// A failure carries its meaning in the behaviour, so its status is 0 and the protocol keeps the
// default 100.
TFakeSefaz::TResposta falha(TComportamento aComportamento)
{
    return resposta(0, 100, aComportamento);
}
} // namespace

class TstAutorizacao : public QObject
{
    Q_OBJECT

    std::unique_ptr<TAmbienteSefaz> FSefaz;
    std::unique_ptr<TBancosTeste> FBancos;

    // One database with the working issuer and its invoices, the data module and the workflow on it.
    // The document of an invoice is the engine fixture with the invoice's number; aVariante changes
    // its cNF, as an edit of the invoice changes the document.
    struct TCenario
    {
        iConexaoPtr Conexao;
        std::unique_ptr<TdmDados> Dados;
        std::unique_ptr<TdmNFe> Dm;
        std::unique_ptr<TAutorizacaoNFe> Fluxo;
        // Every alert the workflow raises, in order. doAutorizar clears it before each call.
        QList<TResultadoSefaz> Alertas;
        // Each status message with the environment caption in front, plus "<fechada>" each time
        // the message window closes. Tests check both the order and the last entry.
        QStringList Passos;
        // Added to the invoice's cNF by PassoPreenche. Changing it gives a different document key
        // for the same number, as an edit would.
        int Variante = 0;
        // Written by PassoCarregaDados and read by PassoPreenche. This makes the number passed to
        // doPreparaAutorizaNFe reach the document.
        int Numero = 0; // the invoice being filled
    };
    std::unique_ptr<TCenario> F;

    // Sets up a new scenario. A missing PostgreSQL server skips the test instead of failing it.
    void doCenario(TTipoBanco aBanco)
    {
        if (aBanco == tbPostgreSQL && !TBancosTeste::HaPostgres())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        // The previous scenario's objects are destroyed before the new database is opened.
        F.reset();
        F = std::make_unique<TCenario>();
        F->Conexao = FBancos->Nova(aBanco);
        F->Dados = std::make_unique<TdmDados>(F->Conexao);
        // Issuer 1, which is the same id the TB_EMPRESA row below and every invoice use.
        F->Dados->fIdEmpresaEmissora = 1;
        doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, SERIE, SERIE_INICIAL, WS_TIPO_AMBIENTE, "
               "EMAIL_AUTOMATICO) VALUES (1, 'EMISSOR', '11222333000181', 'SP', 1, 1, 'H', 0)"_s);
        doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (1, 1, 'CLIENTE')"_s);
        F->Dm = std::make_unique<TdmNFe>();
        F->Dm->OnMensagemStatus
            = [this](const QString &aAmbiente, const QString &aMensagem) { F->Passos.append(aAmbiente + aMensagem); };
        F->Dm->OnFecharMensagem = [this] { F->Passos.append(u"<fechada>"_s); };
        F->Fluxo = std::make_unique<TAutorizacaoNFe>(*F->Dm);
        TAutorizacaoNFe &fl = *F->Fluxo;
        fl.OnAlerta = [this](TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto) {
            TResultadoSefaz r;
            r.Tipo = aTipo;
            r.Titulo = aTitulo;
            r.Texto = aTexto;
            F->Alertas.append(r);
        };
        // Filling and the issuer's configuration have their own tests; here the engine is set up as the
        // configuration leaves it and the document is the fixture with the invoice's number.
        fl.PassoCarregaDados = [this](int aNumero, int, const QString &, qint64) { F->Numero = aNumero; };
        fl.PassoConfigura = [this] {
            TWebServicesNFe &ws = F->Dm->FiscalNFe;
            ws.Configuracoes.UF = u"SP"_s;
            ws.Configuracoes.Ambiente = TAmbienteWS::taHomologacao;
            ws.Configuracoes.TimeOut = 3000;
            ws.Configuracoes.Autoridades = FSefaz->Autoridades();
            ws.Configuracoes.UsarRepositorioSistema = false;
            ws.Configuracoes.Aguardar = [](int) {};
            ws.Configuracoes.PathSalvar = FSefaz->Pasta() + u"/tmp"_s;
            ws.Configuracoes.SalvarArquivos = false;
            ws.Certificados.DadosPFX(FSefaz->a1.pfx).Senha(FSefaz->a1.senha);
        };
        // Builds the fixture document for the invoice. cNF is 10000000 + number × 10 + Variante,
        // so invoice 123 gets 10001230, and 10001231 after Variante = 1. That change is what gives
        // the edited document a new key.
        fl.PassoPreenche = [this] {
            const int numero = F->Numero;
            TNotasFiscais &notas = F->Dm->FiscalNFe.NotasFiscais;
            notas.Clear();
            TNFe n = TAmbienteSefaz::doNFe(numero);
            n.ide.cNF = 10000000 + numero * 10 + F->Variante;
            notas.Add().NFe = n;
        };
        // Business rules are skipped here. erroAntesDoEnvio replaces this step with one that
        // throws.
        fl.PassoValidaRegras = [] {};
        // Each scenario starts with an empty request history, no authorised documents, and the
        // state's authoriser answering again (0).
        FSefaz->doLimpar();
        FSefaz->fake.doLimparBase();
        FSefaz->fake.doParalisarAutorizador(0);
    }

    // Inserts an invoice of issuer 1, series 1, customer 1 in homologation, in typing status "A"
    // unless another is given.
    static void doNovaNota(int aNumero, const QString &aSituacao = u"A"_s)
    {
        doExec(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, ID_PESSOA, SITUACAO) "
               "VALUES (1, 'H', 1, %1, 1, '%2')"_s.arg(aNumero)
                   .arg(aSituacao));
    }

    TResultadoSefaz doAutorizar(int aNumero)
    {
        F->Alertas.clear();
        // The last argument is passed as 1 here, while pontaAPonta and contingencia pass 10.
        return F->Fluxo->doPreparaAutorizaNFe(aNumero, SERIE, u"H"_s, 1);
    }

    // Looks up by number alone. That works because every invoice of a scenario belongs to issuer 1
    // and series 1.
    static QString Situacao(int aNumero)
    {
        return doTexto(u"SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1"_s.arg(aNumero));
    }
    static QString Xml(int aNumero) { return doTexto(u"SELECT XML FROM TB_NFE WHERE NUMERO = %1"_s.arg(aNumero)); }
    // Returns the 44 characters after `Id="NFe`, which is 7 characters long. For `<infNFe
    // Id="NFe3524…` the key starts at the "3". Returns an empty string when there is no such
    // attribute, for example when XML is NULL.
    static QString ChaveDoXml(const QString &aXml)
    {
        const qsizetype i = aXml.indexOf(u"Id=\"NFe"_s);
        return i < 0 ? QString() : aXml.mid(i + 7, 44);
    }
    int Autorizadas(int aNumero) const { return FSefaz->fake.AutorizadasDoNumero(aNumero, SERIE); }
    // Requests of a service that reached the given authoriser's path ("svc-an", "sp").
    int ChamadasEm(TServico aServico, const QString &aAutorizador) const
    {
        // Matches the first path segment exactly. "/sp/…" counts for "sp", while "/svc-an/…" does
        // not.
        int n = 0;
        for (const auto &req : FSefaz->fake.Requisicoes())
            if (req.servico == aServico && req.caminho.startsWith(u'/' + aAutorizador + u'/'))
                ++n;
        return n;
    }
    // The engine set up as the fixture's configuration, with the emission type the issuer is in now (as
    // the issuer's configuration maps TIPO_ENVIO).
    void doConfiguraComContingencia(TAutorizacaoNFe &aFluxo)
    {
        // The current configure step is captured by value. aFluxo may be F->Fluxo itself, as in
        // contingenciaRecusaNotaEnviada, and a step that looked it up again would end up calling
        // itself.
        const auto base = F->Fluxo->PassoConfigura;
        aFluxo.PassoConfigura = [this, base] {
            base();
            // The emission form is read each time the engine is configured. Entering or leaving
            // contingency between two sends therefore takes effect on the next send.
            F->Dm->FiscalNFe.Configuracoes.FormaEmissao = TServiceContingencia::doEstado().Forma;
        };
    }

    // The issuer, a customer and products complete enough for the real filling and business rules;
    // returns a new invoice of aItens items of aProduto, composed as the command line composes it.
    static int doNotaCompleta(int aCrt, const QString &aProduto, int aItens)
    {
        // Completes issuer 1 with address, CRT and simples rate. It also adds customer 10,
        // operation 905 and two products: N00 with ICMS 00 and SN102 with CSOSN 102. These are the
        // registers the real filling and rules read.
        doExec(u"UPDATE TB_EMPRESA SET RAZAO_SOCIAL = 'EMISSOR UM LTDA', IE = '110042490114', CEP = '01310100', "
               "ENDERECO = 'AV PAULISTA', NUMERO = '1000', BAIRRO = 'BELA VISTA', CIDADE = 3550308, DESC_CIDADE = "
               "'SAO PAULO', FONE = '1130000000', STATUS = 'ATIVO', CRT = %1, ALIQUOTA_SN = 2.5 WHERE ID_EMPRESA = 1"_s
                   .arg(aCrt));
        doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, TIPO_PESSOA, CONTRIBUINTE, CNPJ_CPF, IE_RG, CEP, "
               "ENDERECO, NUMERO, BAIRRO, CIDADE, MUNICIPIO, UF, ATIVO, CONSUMIDOR_FINAL) VALUES (10, 1, 'COMERCIO "
               "PAULISTA LTDA', 'J', 'S', '44555666000181', '110.042.490.114', '13010000', 'RUA DAS FLORES', '10', "
               "'CENTRO', 3509502, 'CAMPINAS', 'SP', 'S', 0)"_s);
        doExec(u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (905, 'VENDA DE MERCADORIA')"_s);
        doExec(u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, GTIN, DESCRICAO, UND, NCM, ORIGEM, CST, "
               "ICMS_BASE, ICMS_ALIQUOTA, ID_CSTPIS, PIS_ALIQUOTA, ID_CSTCOFINS, COFINS_ALIQUOTA, ID_CSTIPI, IPI_BASE, "
               "IPI_ALIQUOTA, IPI_ENQUADRAMENTO, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, DEVOL_CFOP_DENTRO, "
               "DEVOL_CFOP_FORA) VALUES (1, 1, 'N00', '7891234567895', 'PRODUTO N00', 'UN', '73181500', 0, '00', 100, "
               "18, '01', 1.65, '01', 7.6, '53', 100, 0, '999', 5102, 6102, 5202, 6202)"_s);
        doExec(u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, GTIN, DESCRICAO, UND, NCM, ORIGEM, CST, "
               "ICMS_BASE, ICMS_ALIQUOTA, ID_CSTPIS, PIS_ALIQUOTA, ID_CSTCOFINS, COFINS_ALIQUOTA, ID_CSTIPI, IPI_BASE, "
               "IPI_ALIQUOTA, IPI_ENQUADRAMENTO, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, DEVOL_CFOP_DENTRO, "
               "DEVOL_CFOP_FORA) VALUES (2, 1, 'SN102', '7891234567895', 'PRODUTO SN102', 'UN', '73181500', 0, '102', "
               "100, 0, '49', 1.65, '49', 7.6, '53', 100, 0, '999', 5102, 6102, 5202, 6202)"_s);
        // Reloads the issuers so that composition and filling see the updated TB_EMPRESA row.
        dmDados->doCarregaEmissores();
        QJsonArray itens;
        // Item i has quantity 1 + i % 4, which cycles 1, 2, 3, 4, and unit price 3.35 + i × 0.17.
        // Item 0 costs 3.35 and item 29 costs 8.28, so the items differ in their values.
        for (int i = 0; i < aItens; ++i)
            itens.append(QJsonObject {
                { u"produto"_s, aProduto }, { u"QUANTIDADE"_s, 1 + i % 4 }, { u"VL_UNITARIO"_s, 3.35 + i * 0.17 } });
        const QJsonObject nota { { u"cliente"_s, u"44555666000181"_s },
            { u"cabecalho"_s,
                QJsonObject { { u"ID_NATOPERACAO"_s, 905 }, { u"MEIO_PAGAMENTO"_s, u"01"_s },
                    { u"INFO_COMPLEMENTAR"_s, u"PEDIDO 77"_s } } },
            { u"itens"_s, itens } };
        // Composes the invoice through the same service the command line uses. The number it
        // returns is the new invoice's number.
        const int numero = TServiceNfeComposicao::doCriar(nota).Numero;
        // SEFAZ refuses an emission time ahead of its clock.
        const QString quando = QDateTime::currentDateTime().addSecs(-7200).toString(u"yyyy-MM-dd hh:mm:ss"_s);
        doExec(u"UPDATE TB_NFE SET DT_EMISSAO = '%1', DTHR_SAIDA = '%1' WHERE NUMERO = %2"_s.arg(quando).arg(numero));
        return numero;
    }

private Q_SLOTS:
    void initTestCase()
    {
        FSefaz = std::make_unique<TAmbienteSefaz>();
        FBancos = std::make_unique<TBancosTeste>();
    }
    void cleanupTestCase()
    {
        F.reset();
        FBancos.reset();
        FSefaz.reset();
    }

    void classificacao_data();
    void classificacao();
    void resultadoPorCStat_data();
    void resultadoPorCStat();
    void falhas_data();
    void falhas();
    void duplicidade_data();
    void duplicidade();
    void consumoIndevido_data();
    void consumoIndevido();
    void edicaoDescartaDocumento_data();
    void edicaoDescartaDocumento();
    void recuperarPendentes_data();
    void recuperarPendentes();
    void consultaRecuperacao_data();
    void consultaRecuperacao();
    void erroAntesDoEnvio_data();
    void erroAntesDoEnvio();
    void pontaAPonta_data();
    void pontaAPonta();
    void linhaDeComando();
    void contingencia_data();
    void contingencia();
    void contingenciaRecusaNotaEnviada_data();
    void contingenciaRecusaNotaEnviada();
    void contingenciaLinhaDeComando();
    void pinA3LinhaDeComando();

private:
    void doInstalacaoCtl(QTemporaryDir &raiz, QString &aPasta, int &aNumero);
};

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::classificacao_data()
{
    // Each row gives an error text, its expected treatment, the tag doClassificaErro reports
    // (empty for most), and whether the failure counts as happening before the send.
    QTest::addColumn<QString>("erro");
    QTest::addColumn<TTratamentoErro>("tratamento");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("antesDoEnvio");
    // %1 is the internal code, used twice, and %2 the HTTP code. This mimics the transport error
    // text the engine produces.
    const QString transporte = u"Erro Interno: %1\r\nErro HTTP: %2\r\nURL: https://x/ws\r\nErro: %1 - texto\r\n"_s;
    QTest::newRow("12002 tempo esgotado")
        << transporte.arg(12002).arg(0) << TTratamentoErro::Timeout << QString() << false;
    QTest::newRow("10054 redefinida") << transporte.arg(10054).arg(0) << TTratamentoErro::Timeout << QString() << false;
    QTest::newRow("12029 recusada") << transporte.arg(12029).arg(0) << TTratamentoErro::Timeout << QString() << true;
    QTest::newRow("10060 ao conectar") << transporte.arg(10060).arg(0) << TTratamentoErro::Timeout << QString() << true;
    // Upper-case TIMEOUT counts as a timeout, but the lower-case text of the next row falls to
    // Generico, so the match is case-sensitive.
    QTest::newRow("TIMEOUT cru") << u"Read TIMEOUT"_s << TTratamentoErro::Timeout << QString() << false;
    QTest::newRow("timeout minúsculo não é") << u"read timeout"_s << TTratamentoErro::Generico << QString() << false;
    QTest::newRow("erro nao catalogado") << u"Erro Nao Catalogado"_s << TTratamentoErro::Timeout << QString() << false;
    QTest::newRow("lote em processamento")
        << u"Lote em processamento"_s << TTratamentoErro::EmProcessamento << QString() << false;
    QTest::newRow("consumo indevido") << u"Rejeição: Consumo Indevido"_s << TTratamentoErro::ConsumoIndevido
                                      << QString() << false;
    // A duplicity rejection also starts with "Rejeição". It must still classify as Duplicidade, so
    // that check has to come before the generic one.
    QTest::newRow("duplicidade antes do genérico")
        << u"Rejeição: Duplicidade de NF-e"_s << TTratamentoErro::Duplicidade << QString() << false;
    QTest::newRow("paralisado") << u"Serviço Paralisado sem Previsão"_s << TTratamentoErro::ServicoParalisado
                                << QString() << false;
    QTest::newRow("access is denied") << u"Access is denied."_s << TTratamentoErro::ProblemaSefaz
                                      << u"ACCESS IS DENIED"_s << false;
    QTest::newRow("erro ao obter") << u"Erro ao obter resposta do webservice."_s << TTratamentoErro::ProblemaSefaz
                                   << u"ERRO AO OBTER"_s << false;
    // Only the pair internal 0 with HTTP 500 is ErroInternoSefaz. The next row, internal 7 with
    // HTTP 500, falls through to Generico.
    QTest::newRow("interno 0 e http 500")
        << transporte.arg(0).arg(500) << TTratamentoErro::ErroInternoSefaz << QString() << false;
    QTest::newRow("só http 500 cai adiante")
        << u"Erro Interno: 7\r\nErro HTTP: 500"_s << TTratamentoErro::Generico << QString() << false;
    QTest::newRow("12030 não enviada") << transporte.arg(12030).arg(0) << TTratamentoErro::NaoEnviada << QString()
                                       << true;
    QTest::newRow("10091 não enviada") << transporte.arg(10091).arg(0) << TTratamentoErro::NaoEnviada << QString()
                                       << true;
    // This code counts as a failure before the send, yet its treatment stays Generico and not
    // Timeout or NaoEnviada.
    QTest::newRow("falha TLS 12175") << transporte.arg(12175).arg(0) << TTratamentoErro::Generico << QString() << true;
    QTest::newRow("rejeição genérica") << u"Rejeição: CNPJ do emitente inválido"_s << TTratamentoErro::Generico
                                       << QString() << false;
}

void TstAutorizacao::classificacao()
{
    QFETCH(QString, erro);
    QFETCH(TTratamentoErro, tratamento);
    QFETCH(QString, tag);
    QFETCH(bool, antesDoEnvio);
    QString visto;
    // visto receives the tag the classification matched, which is empty unless the row names one.
    QCOMPARE(TAutorizacaoNFe::doClassificaErro(erro, &visto), tratamento);
    QCOMPARE(visto, tag);
    // The before-the-send test works on the text alone, independently of the classification.
    QCOMPARE(TAutorizacaoNFe::IsFalhaAntesDoEnvio(erro), antesDoEnvio);
}

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::resultadoPorCStat_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<int>("cStat");
    QTest::addColumn<QString>("situacao");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("trecho");
    QTest::addColumn<int>("autorizadas");
    // Every status row runs on both Firebird and PostgreSQL.
    for (const auto &[nome, banco] : { std::pair { "firebird", tbFirebird }, std::pair { "postgres", tbPostgreSQL } }) {
        const QByteArray b(nome);
        QTest::newRow(b + " 100") << banco << 100 << u"E"_s << u"AUTORIZADA COM SUCESSO !"_s
                                  << u"NF-e Nº 00123 Autorizada com sucesso !"_s << 1;
        QTest::newRow(b + " 150") << banco << 150 << u"E"_s << u"AUTORIZADA COM DATA DE EMISSÃO ATRASADA !"_s
                                  << u"NF-e Nº 00123 Autorizada com sucesso !"_s << 1;
        QTest::newRow(b + " 110") << banco << 110 << u"D"_s << u"[DENEGADA] - IRREGULARIDADE NA NF-E"_s
                                  << u"MOTIVO: 110 - Nota fiscal denegada"_s << 0;
        QTest::newRow(b + " 301") << banco << 301 << u"D"_s << u"[DENEGADA] - IRREGULARIDADE NA NF-E"_s
                                  << u"MOTIVO: 301 - Irregularidade fiscal do emitente"_s << 0;
        QTest::newRow(b + " 302") << banco << 302 << u"D"_s << u"[DENEGADA] - IRREGULARIDADE NA NF-E"_s
                                  << u"MOTIVO: 302 - Irregularidade fiscal do destinatário"_s << 0;
        // A rejection leaves the invoice in typing ("A") and shows SEFAZ's own message under a
        // fixed title.
        QTest::newRow(b + " rejeição") << banco << 225 << u"A"_s << u"MENSAGEM DA SEFAZ"_s
                                       << u"SEFAZ ESTADUAL RETORNOU O SEGUINTE ERRO:\r\n"_s << 0;
    }
}

void TstAutorizacao::resultadoPorCStat()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(int, cStat);
    QFETCH(QString, situacao);
    QFETCH(QString, titulo);
    QFETCH(QString, trecho);
    QFETCH(int, autorizadas);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNovaNota(123);
    // The answer itself carries status 104, and the invoice's protocol carries the row's status.
    TFakeSefaz::TResposta roteiro = resposta(104, cStat);
    if (cStat == 225)
        roteiro.xMotivo = u"Rejeição: Falha no Schema XML da NFe"_s;
    FSefaz->fake.doRoteiro(TServico::Autorizacao, roteiro);

    const TResultadoSefaz r = doAutorizar(123);

    QCOMPARE(r.Situacao, situacao);
    QCOMPARE(Situacao(123), situacao);
    QCOMPARE(r.CStat, cStat);
    QCOMPARE(r.Titulo, titulo);
    QVERIFY2(r.Texto.contains(trecho), qPrintable(r.Texto));
    QCOMPARE(F->Alertas.size(), 1);
    QCOMPARE(F->Alertas.first().Titulo, titulo);
    QCOMPARE(Autorizadas(123), autorizadas);
    // The workflow's first seven steps, in order. The engine's own progress follows them, so only
    // this prefix is fixed.
    QCOMPARE(F->Passos.mid(0, 7),
        (QStringList { u"Carregando Dados Emissor ..."_s, u"Carregando Dados ..."_s, u"Configurando Componente ..."_s,
            u"Preenchendo Dados ..."_s, u"Validando Schemas e Assinando NF-e ..."_s,
            u"Validando Regras de Negócio ..."_s, u"Iniciando Envio ..."_s }));
    // The engine's progress under the environment's caption, and the window closed at the end.
    QVERIFY2(F->Passos.contains(u"Ambiente de Homologação \r\nEnviando dados da NF-e..."_s),
        qPrintable(F->Passos.join(u'|')));
    // The message window is closed after everything else, whatever the answer.
    QCOMPARE(F->Passos.last(), u"<fechada>"_s);
    // The document sent is kept whatever the answer, and only once.
    const QString xml
        = situacao == u"A"_s ? doTexto(u"SELECT XML FROM TB_NFE_ASSINADA WHERE NUMERO = 123"_s) : Xml(123);
    QVERIFY(xml.contains(u"<Signature"_s));
    // Exactly one signed copy per send, and its stored key is the key inside the document.
    QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA WHERE NUMERO = 123"_s), 1);
    QCOMPARE(doTexto(u"SELECT CHAVE FROM TB_NFE_ASSINADA WHERE NUMERO = 123"_s), ChaveDoXml(xml));

    if (situacao == u"E"_s) {
        QCOMPARE(r.Protocolo, FSefaz->fake.Autorizadas().first().nProt);
        QCOMPARE(doTexto(u"SELECT NPROT FROM TB_NFE WHERE NUMERO = 123"_s), r.Protocolo);
        QCOMPARE(doTexto(u"SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = 123"_s), ChaveDoXml(xml));
        QVERIFY(xml.contains(u"<nfeProc"_s));
        // An empty message list means the stored nfeProc is valid against the official procNFe
        // schema.
        QCOMPARE(QuillonTeste::doValidarSchema(xml.toUtf8(), u"procNFe_v4.00.xsd"_s), QString());
        // Runs only when xmlsec1 is installed. The CA goes into a file because doXmlsecVerifica
        // takes a path.
        if (!QuillonTeste::ProgramaXmlsec().isEmpty()) {
            const QString ca = FSefaz->Pasta() + u"/ca.pem"_s;
            QFile arquivo(ca);
            QVERIFY(arquivo.open(QIODevice::WriteOnly));
            arquivo.write(FSefaz->Autoridade().CaPem());
            arquivo.close();
            QString saida;
            QVERIFY2(QuillonTeste::doXmlsecVerifica(xml.toUtf8(), u"infNFe"_s, ca, &saida), qPrintable(saida));
        }
        // The SEFAZ log of the day holds the engine's lines.
        QFile log(
            THelperLog::PastaLog(u"rotinas-sefaz"_s) + u'/' + THelperLog::NomeArquivoLogSefaz(QDate::currentDate()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Inicio NFeAutorizacao"));
    } else if (situacao == u"A"_s) {
        // Refused for good: the invoice goes back to typing without the refused document (kept apart), so
        // the next send is built from the invoice and registers as they are then.
        QCOMPARE(Xml(123), QString());
        // A changed cNF stands for an edited register. The resend must be signed again with a new
        // key and be authorised once, leaving two signed copies stored.
        F->Variante = 1; // the customer's IE corrected in the register, say
        const TResultadoSefaz de_novo = doAutorizar(123);
        QCOMPARE(de_novo.Situacao, u"E"_s);
        QVERIFY(ChaveDoXml(Xml(123)) != ChaveDoXml(xml));
        QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA WHERE NUMERO = 123"_s), 2);
        QCOMPARE(Autorizadas(123), 1);
    }
}

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::falhas_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("situacao"); // right after the failed send
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<int>("autorizadasNaSefaz"); // what the stand-in holds after the failed send
    for (const auto &[nome, banco] : { std::pair { "firebird", tbFirebird }, std::pair { "postgres", tbPostgreSQL } }) {
        const QByteArray b(nome);
        const QString timeout = u"[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !"_s;
        QTest::newRow(b + " sem resposta após processar") << banco << u"sem-resposta-apos"_s << u"T"_s << timeout << 1;
        QTest::newRow(b + " sem resposta") << banco << u"sem-resposta"_s << u"T"_s << timeout << 0;
        QTest::newRow(b + " reset antes de ler") << banco << u"reset-antes"_s << u"T"_s << timeout << 0;
        QTest::newRow(b + " reset após processar") << banco << u"reset-apos"_s << u"T"_s << timeout << 1;
        // A connection reset before TLS never reached SEFAZ, so the invoice goes back to "A"
        // instead of "T".
        QTest::newRow(b + " reset antes do TLS")
            << banco << u"conexao"_s << u"A"_s << u"ALERTA - NÃO FOI POSSÍVEL COMUNICAÇÃO COM A SEFAZ !"_s << 0;
        QTest::newRow(b + " http 500") << banco << u"http500"_s << u"T"_s << u"[ERRO SEFAZ] - SEFAZ COM PROBLEMAS !"_s
                                       << 0;
        QTest::newRow(b + " http 500 após processar")
            << banco << u"http500-apos"_s << u"T"_s << u"[ERRO SEFAZ] - SEFAZ COM PROBLEMAS !"_s << 1;
        QTest::newRow(b + " xml malformado após processar")
            << banco << u"xml-malformado-apos"_s << u"T"_s << u"[ERRO AO OBTER] - SEFAZ COM PROBLEMAS !"_s << 1;
        // The lot is accepted with 103, then eight return queries in a row get 105.
        QTest::newRow(b + " 105 repetido")
            << banco << u"105"_s << u"P"_s << u"[LOTE EM PROCESSAMENTO] - MENSAGEM DA SEFAZ"_s << 0;
        QTest::newRow(b + " serviço paralisado")
            << banco << u"paralisado"_s << u"A"_s << u"[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ"_s << 0;
    }
}

// Each failure, then the recovery: whatever the stand-in holds, the invoice ends authorised exactly once
// with the document it first signed.
void TstAutorizacao::falhas()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(QString, falha);
    QFETCH(QString, situacao);
    QFETCH(QString, titulo);
    QFETCH(int, autorizadasNaSefaz);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNovaNota(7);
    TFakeSefaz &fake = FSefaz->fake;
    if (falha == u"conexao"_s) {
        fake.doRedefinirProximasConexoes(1);
    } else if (falha == u"105"_s) {
        fake.doRoteiro(TServico::Autorizacao, resposta(103));
        for (int i = 0; i < 8; ++i)
            fake.doRoteiro(TServico::RetAutorizacao, resposta(105));
    } else if (falha == u"paralisado"_s) {
        fake.doParalisarAutorizador(109);
    } else {
        fake.doCarregarRoteiro(u"autorizacao "_s + falha);
    }

    const TResultadoSefaz r = doAutorizar(7);
    QCOMPARE(r.Titulo, titulo);
    QCOMPARE(r.Situacao, situacao);
    QCOMPARE(Situacao(7), situacao);
    // Even a failed send leaves the signed document on the invoice. Its 44-character key is what
    // the recovery must keep.
    const QString chave = ChaveDoXml(Xml(7));
    QCOMPARE(chave.size(), 44);
    QCOMPARE(Autorizadas(7), autorizadasNaSefaz);

    // SEFAZ works again: the next authorisation (recovery query first when the answer is unknown)
    // ends authorised with the same signed document.
    fake.doLimparRoteiro();
    fake.doParalisarAutorizador(0);
    const TResultadoSefaz fim = doAutorizar(7);
    QCOMPARE(fim.Situacao, u"E"_s);
    QCOMPARE(Situacao(7), u"E"_s);
    // The recovery authorises the document first signed, never a new one. There is one
    // authorisation and one signed copy.
    QCOMPARE(ChaveDoXml(Xml(7)), chave);
    QCOMPARE(Autorizadas(7), 1);
    QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA WHERE NUMERO = 7"_s), 1);
    // For invoices that were not back in "A", the first alert of the second call comes from the
    // recovery query. That shows the query ran before any send.
    if (situacao != u"A"_s)
        QCOMPARE(F->Alertas.first().Titulo, u"INFORMAÇÕES DA CONSULTA"_s);
}

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::duplicidade_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<QString>("caso");
    for (const auto &[nome, banco] : { std::pair { "firebird", tbFirebird }, std::pair { "postgres", tbPostgreSQL } }) {
        const QByteArray b(nome);
        QTest::newRow(b + " 204 mesma chave") << banco << u"204"_s;
        QTest::newRow(b + " 539 chave anterior nossa") << banco << u"539-nossa"_s;
        QTest::newRow(b + " 539 chave alheia") << banco << u"539-alheia"_s;
        QTest::newRow(b + " 217 após time-out") << banco << u"217"_s;
    }
}

void TstAutorizacao::duplicidade()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(QString, caso);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNovaNota(55);
    TFakeSefaz &fake = FSefaz->fake;

    if (caso == u"539-alheia"_s) {
        // Another program authorised number 55 with a document this one never signed.
        auto motor = FSefaz->doNovoMotor();
        TNFe n = TAmbienteSefaz::doNFe(55);
        n.ide.cNF = 99887766;
        motor->NotasFiscais.Add().NFe = n;
        QVERIFY(motor->Enviar(1, false, true));
        const QString alheia = motor->NotasFiscais.Items(0).NumID();
        const TResultadoSefaz r = doAutorizar(55);
        QCOMPARE(r.Situacao, u"R"_s);
        QCOMPARE(r.Titulo, u"[DUPLICIDADE NF-E] - MENSAGEM DA SEFAZ !"_s);
        QVERIFY2(r.Texto.contains(u"CHAVE NA SEFAZ: "_s + alheia), qPrintable(r.Texto));
        QVERIFY2(r.Texto.contains(u"SITUAÇÃO NA SEFAZ: 100"_s), qPrintable(r.Texto));
        QVERIFY(!Xml(55).isEmpty());
        QVERIFY(ChaveDoXml(Xml(55)) != alheia);
        QCOMPARE(Autorizadas(55), 1);
        return;
    }

    // The first send leaves the answer unknown: SEFAZ authorised it, or (217) never took it.
    fake.doCarregarRoteiro(caso == u"217"_s ? u"autorizacao sem-resposta"_s : u"autorizacao sem-resposta-apos"_s);
    QCOMPARE(doAutorizar(55).Situacao, u"T"_s);
    const QString primeira = ChaveDoXml(Xml(55));

    if (caso == u"217"_s) {
        // The query finds nothing (217), so the invoice goes back to "A" while keeping its signed
        // document. The next send authorises that same key.
        const TResultadoSefaz r = F->Fluxo->doConsultaNFeTimeout(55, SERIE, u"H"_s);
        QCOMPARE(r.CStat, 217);
        QCOMPARE(Situacao(55), u"A"_s);
        // The signed document stays for the next send instead of being thrown away.
        QCOMPARE(ChaveDoXml(Xml(55)), primeira);
        QCOMPARE(doAutorizar(55).Situacao, u"E"_s);
        QCOMPARE(ChaveDoXml(Xml(55)), primeira);
        QCOMPARE(Autorizadas(55), 1);
        return;
    }

    // 204: status forced back to "A" with the document kept, so the same key is sent again. 539:
    // document dropped and Variante changed, so a new key is signed.
    if (caso == u"204"_s) {
        // The recovery query never ran (the "T" was lost): the same document goes again.
        doExec(u"UPDATE TB_NFE SET SITUACAO = 'A' WHERE NUMERO = 55"_s);
    } else {
        // The invoice was edited after SEFAZ stopped answering: a new document with another key.
        doExec(u"UPDATE TB_NFE SET SITUACAO = 'A', XML = NULL WHERE NUMERO = 55"_s);
        F->Variante = 1;
    }
    // The duplicity answer must cause exactly one query, through which the workflow learns the
    // document SEFAZ actually authorised.
    const int consultas = fake.Chamadas(TServico::Consulta);
    const TResultadoSefaz r = doAutorizar(55);
    QCOMPARE(r.Situacao, u"E"_s);
    QCOMPARE(r.Titulo, u"AUTORIZADA COM SUCESSO !"_s);
    QCOMPARE(fake.Chamadas(TServico::Consulta), consultas + 1);
    // What is stored is what SEFAZ authorised: the first document and its protocol.
    QCOMPARE(ChaveDoXml(Xml(55)), primeira);
    QCOMPARE(doTexto(u"SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = 55"_s), primeira);
    QCOMPARE(r.Protocolo, fake.Autorizadas().first().nProt);
    QVERIFY(Xml(55).contains(u"<nfeProc"_s));
    QCOMPARE(Autorizadas(55), 1);
    // The 539 case signed a second document that was never authorised, so two copies are stored,
    // while the 204 case signed only one.
    QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA WHERE NUMERO = 55"_s), caso == u"204"_s ? 1 : 2);
}

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::consumoIndevido_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::newRow("firebird") << tbFirebird;
    QTest::newRow("postgres") << tbPostgreSQL;
}

void TstAutorizacao::consumoIndevido()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNovaNota(9);
    TFakeSefaz &fake = FSefaz->fake;
    fake.doRoteiro(TServico::Autorizacao, resposta(656));
    const QDateTime antes = QDateTime::currentDateTime();

    const TResultadoSefaz r = doAutorizar(9);
    QCOMPARE(r.Situacao, u"I"_s);
    QCOMPARE(r.Titulo, u"[CONSUMO INDEVIDO] - MENSAGEM DA SEFAZ !"_s);
    const QString chave = ChaveDoXml(Xml(9));
    const QDateTime liberado = TServiceEsperaSefaz::doLiberadoEm(TServiceEsperaSefaz::Autorizacao, chave);
    // The release is at least 59 minutes after the send, and the message names it to the minute.
    QVERIFY(liberado >= antes.addSecs(59 * 60));
    QVERIFY2(r.Texto.contains(u"AGUARDE ATÉ "_s + liberado.toString(u"dd/MM/yyyy HH:mm"_s)), qPrintable(r.Texto));

    // Too early: refused without a single call, by another workstation's program too.
    fake.doLimparHistorico();
    // A second workflow on the same data module also refuses before any request. The wait is kept
    // by TServiceEsperaSefaz and not inside one workflow object.
    TAutorizacaoNFe outro(*F->Dm);
    outro.PassoConfigura = F->Fluxo->PassoConfigura;
    const TResultadoSefaz cedo = outro.doPreparaAutorizaNFe(9, SERIE, u"H"_s, 1);
    QCOMPARE(cedo.ConsultouSefaz, false);
    QCOMPARE(cedo.Situacao, u"I"_s);
    QVERIFY2(cedo.Texto.contains(liberado.toString(u"dd/MM/yyyy HH:mm"_s)), qPrintable(cedo.Texto));
    QCOMPARE(fake.Requisicoes().size(), 0);

    // Once SEFAZ's window has passed the invoice goes on (recovery query first: SEFAZ never took it).
    F->Fluxo->Agora = [liberado] { return liberado.addSecs(1); };
    const TResultadoSefaz depois = doAutorizar(9);
    QCOMPARE(depois.Situacao, u"E"_s);
    QCOMPARE(ChaveDoXml(Xml(9)), chave);
    QCOMPARE(Autorizadas(9), 1);
}

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::edicaoDescartaDocumento_data()
{
    consumoIndevido_data();
}

// An invoice in typing whose signed document was kept (the service stopped) gets a new document once edited.
void TstAutorizacao::edicaoDescartaDocumento()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNovaNota(31);
    // A 109 answer leaves the invoice in "A" with its signed document kept. That is the state the
    // edit below starts from.
    FSefaz->fake.doRoteiro(TServico::Autorizacao, resposta(109));
    QCOMPARE(doAutorizar(31).Situacao, u"A"_s);
    QVERIFY(!Xml(31).isEmpty());

    TClientDataSet nfe;
    TClientDataSet itens;
    TServiceNfe::doConsultarNfe(31, SERIE, nfe, u"H"_s);
    nfe.Edit();
    nfe.FieldByName(u"OBSERVACAO"_s).setAsString(u"CORRIGIDA"_s);
    nfe.Post();
    // Saving an edited invoice in "A" empties XML, so the next send signs the edited invoice.
    TServiceNfe::doGravarNfe(nfe, itens);
    QCOMPARE(Xml(31), QString());

    // A stored invoice in another status keeps its document.
    doNovaNota(32, u"T"_s);
    doExec(u"UPDATE TB_NFE SET XML = 'x' WHERE NUMERO = 32"_s);
    TClientDataSet outra;
    TServiceNfe::doConsultarNfe(32, SERIE, outra, u"H"_s);
    outra.Edit();
    outra.FieldByName(u"OBSERVACAO"_s).setAsString(u"X"_s);
    outra.Post();
    TServiceNfe::doGravarNfe(outra, itens);
    QCOMPARE(Xml(32), u"x"_s);
}

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::recuperarPendentes_data()
{
    consumoIndevido_data();
}

void TstAutorizacao::recuperarPendentes()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    TFakeSefaz &fake = FSefaz->fake;
    for (int numero : { 41, 42, 43 })
        doNovaNota(numero);
    fake.doCarregarRoteiro(u"autorizacao sem-resposta-apos"_s);
    QCOMPARE(doAutorizar(41).Situacao, u"T"_s);
    fake.doCarregarRoteiro(u"autorizacao sem-resposta"_s);
    QCOMPARE(doAutorizar(42).Situacao, u"T"_s);

    // Only the "T" invoices are recovered, in number order: 41 ends authorised and 42 goes back to
    // "A" with its document. A second call finds nothing pending.
    const QList<TResultadoSefaz> r = F->Fluxo->doRecuperarPendentes();
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.at(0).Numero, 41);
    QCOMPARE(r.at(0).Situacao, u"E"_s);
    QCOMPARE(r.at(1).Numero, 42);
    QCOMPARE(r.at(1).Situacao, u"A"_s);
    QCOMPARE(Situacao(41), u"E"_s);
    QCOMPARE(Situacao(42), u"A"_s);
    QVERIFY(!Xml(42).isEmpty());
    QCOMPARE(Situacao(43), u"A"_s);
    QCOMPARE(F->Fluxo->doRecuperarPendentes().size(), 0);
}

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::consultaRecuperacao_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<QString>("antes");
    QTest::addColumn<int>("cStat");
    QTest::addColumn<QString>("depois");
    for (const auto &[nome, banco] : { std::pair { "firebird", tbFirebird }, std::pair { "postgres", tbPostgreSQL } }) {
        const QByteArray b(nome);
        // The status before the query, the query's answer, and the expected status after it. A
        // code the rows do not map leaves "T" unchanged.
        QTest::newRow(b + " T 110") << banco << u"T"_s << 110 << u"D"_s;
        QTest::newRow(b + " P 302") << banco << u"P"_s << 302 << u"D"_s;
        QTest::newRow(b + " I 217") << banco << u"I"_s << 217 << u"A"_s;
        QTest::newRow(b + " R 217") << banco << u"R"_s << 217 << u"A"_s;
        QTest::newRow(b + " D 217") << banco << u"D"_s << 217 << u"A"_s;
        QTest::newRow(b + " T outro código") << banco << u"T"_s << 108 << u"T"_s;
    }
}

// The recovery query records what SEFAZ says about the stored document; the document stays.
void TstAutorizacao::consultaRecuperacao()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(QString, antes);
    QFETCH(int, cStat);
    QFETCH(QString, depois);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNovaNota(21);
    // A document signed for the invoice, as a send to a stopped service leaves it.
    FSefaz->fake.doRoteiro(TServico::Autorizacao, resposta(109));
    QCOMPARE(doAutorizar(21).Situacao, u"A"_s);
    const QString xml = Xml(21);
    // The status is forced to the row's "antes" value, while the document signed above stays in
    // place.
    doExec(u"UPDATE TB_NFE SET SITUACAO = '%1' WHERE NUMERO = 21"_s.arg(antes));

    FSefaz->fake.doRoteiro(TServico::Consulta, resposta(cStat));
    F->Alertas.clear();
    // The query only records SEFAZ's answer. The stored key must be the same before and after.
    const TResultadoSefaz r = F->Fluxo->doConsultaNFeTimeout(21, SERIE, u"H"_s);
    QCOMPARE(r.CStat, cStat);
    QCOMPARE(r.Situacao, depois);
    QCOMPARE(Situacao(21), depois);
    QCOMPARE(ChaveDoXml(Xml(21)), ChaveDoXml(xml));
    QCOMPARE(F->Alertas.size(), 1);
    QCOMPARE(F->Alertas.first().Titulo, u"INFORMAÇÕES DA CONSULTA"_s);
    // The alert's text starts with the environment and the protocol and names the status code.
    QVERIFY2(F->Alertas.first().Texto.startsWith(u"AMBIENTE: 2\r\nPROTOCOLO: "_s), qPrintable(r.Texto));
    QVERIFY(F->Alertas.first().Texto.contains(u"\r\nCÓDIGO DO STATUS: %1\r\nMOTIVO: "_s.arg(cStat)));
    if (depois == u"D"_s)
        QCOMPARE(doInteiro(u"SELECT CSTAT FROM TB_NFE WHERE NUMERO = 21"_s), cStat);
}

void TstAutorizacao::erroAntesDoEnvio_data()
{
    consumoIndevido_data();
}

// A failure of a step before the send closes the window, passes on with its text unchanged and stores
// nothing: SEFAZ was never asked.
void TstAutorizacao::erroAntesDoEnvio()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    doNovaNota(12);
    const QString texto = u"[REGRAS DE NEGÓCIO]\r\nRejeição prevista: CFOP incompatível"_s;
    // Any failure thrown before the send must reach the caller with its own text.
    F->Fluxo->PassoValidaRegras = [texto] { throw EQuillon(texto); };
    QString visto;
    try {
        doAutorizar(12);
    } catch (const EQuillon &e) {
        visto = e.mensagem();
    }
    QCOMPARE(visto, texto);
    QCOMPARE(F->Passos.last(), u"<fechada>"_s);
    QCOMPARE(Situacao(12), u"A"_s);
    QCOMPARE(Xml(12), QString());
    QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA"_s), 0);
    QCOMPARE(FSefaz->fake.Requisicoes().size(), 0);
}

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::pontaAPonta_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<int>("crt");
    QTest::addColumn<QString>("produto");
    QTest::newRow("firebird simples nacional") << tbFirebird << 1 << u"SN102"_s;
    QTest::newRow("firebird regime normal") << tbFirebird << 3 << u"N00"_s;
    QTest::newRow("postgres simples nacional") << tbPostgreSQL << 1 << u"SN102"_s;
    QTest::newRow("postgres regime normal") << tbPostgreSQL << 3 << u"N00"_s;
}

// A 30-item invoice composed as the command line composes it goes through the real loading, filling
// and business rules, and its stored nfeProc is what SEFAZ authorised.
void TstAutorizacao::pontaAPonta()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(int, crt);
    QFETCH(QString, produto);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    const int numero = doNotaCompleta(crt, produto, 30);

    // A fresh workflow keeps its own loading, filling and rules. Only configuration is taken from
    // the scenario, so the real steps run.
    TAutorizacaoNFe fluxo(*F->Dm);
    fluxo.PassoConfigura = F->Fluxo->PassoConfigura;
    QStringList titulos;
    // Alerts are collected locally because this workflow is not wired to F->Alertas.
    fluxo.OnAlerta = [&titulos](TTipoAlertaSefaz, const QString &aTitulo, const QString &) { titulos << aTitulo; };
    const TResultadoSefaz r = fluxo.doPreparaAutorizaNFe(numero, SERIE, u"H"_s, 10);

    QCOMPARE(titulos, QStringList { u"AUTORIZADA COM SUCESSO !"_s });
    QCOMPARE(r.Situacao, u"E"_s);
    QCOMPARE(Situacao(numero), u"E"_s);
    QCOMPARE(Autorizadas(numero), 1);
    const QString xml = Xml(numero);
    // All 30 items reached the stored document.
    QCOMPARE(xml.count(u"<det "_s), 30);
    QCOMPARE(QuillonTeste::doValidarSchema(xml.toUtf8(), u"procNFe_v4.00.xsd"_s), QString());
    QCOMPARE(ChaveDoXml(xml), FSefaz->fake.Autorizadas().first().chave);
    QVERIFY(xml.contains(u"<nProt>"_s + r.Protocolo + u"</nProt>"_s));
    if (!QuillonTeste::ProgramaXmlsec().isEmpty()) {
        const QString ca = FSefaz->Pasta() + u"/ca.pem"_s;
        QFile arquivo(ca);
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(FSefaz->Autoridade().CaPem());
        arquivo.close();
        QString saida;
        QVERIFY2(QuillonTeste::doXmlsecVerifica(xml.toUtf8(), u"infNFe"_s, ca, &saida), qPrintable(saida));
    }
}

// ------------------------------------------------------------------------------------------------

using namespace TesteCtlSefaz;

// A fresh installation whose issuer has the test A1 and points at the stand-in, with one invoice composed
// on the command line (its number in aNumero).
void TstAutorizacao::doInstalacaoCtl(QTemporaryDir &raiz, QString &aPasta, int &aNumero)
{
    F.reset();
    FSefaz->doLimpar();
    FSefaz->fake.doLimparBase();
    // Composes the invoice only when the issuer was created. Otherwise the failure is already
    // reported and aNumero stays 0.
    if (TesteCtlSefaz::doInstalacao(raiz, *FSefaz, aPasta) > 0)
        aNumero = TesteCtlSefaz::doNotaCtl(raiz, aPasta);
}

void TstAutorizacao::linhaDeComando()
{
    QTemporaryDir raiz;
    QString pasta;
    int numero = 0;
    doInstalacaoCtl(raiz, pasta, numero);
    // doInstalacaoCtl reports failures with QTest::qFail, which does not return from this
    // function, so the check is needed here.
    if (QTest::currentTestFailed())
        return;
    const TExecucao r = doCtl(pasta, { u"nota"_s, u"autorizar"_s, QString::number(numero) });
    QVERIFY2(r.codigo == 0, qPrintable(r.erro + r.saida));
    // quillon-ctl prints the result as four tab-separated fields. The first is the status, the
    // second the status code and the last the protocol.
    const QStringList campos = r.saida.trimmed().split(u'\t');
    QCOMPARE(campos.size(), 4);
    QCOMPARE(campos.at(0), u"E"_s);
    QCOMPARE(campos.at(1), u"100"_s);
    QCOMPARE(campos.at(3), FSefaz->fake.Autorizadas().first().nProt);
    // Progress messages and alerts go to standard error, so standard output holds only the result
    // line.
    QVERIFY2(r.erro.contains(u"Iniciando Envio ..."_s), qPrintable(r.erro));
    QVERIFY2(r.erro.contains(u"AUTORIZADA COM SUCESSO !"_s), qPrintable(r.erro));
    QCOMPARE(Autorizadas(numero), 1);

    // Asking again finds it authorised; authorising again sends nothing new.
    const TExecucao consulta = doCtl(pasta, { u"nota"_s, u"consultar"_s, QString::number(numero) });
    QVERIFY2(consulta.codigo == 0, qPrintable(consulta.erro));
    QVERIFY(consulta.saida.startsWith(u"E\t100\t"_s));
    const TExecucao status = doCtl(pasta, { u"sefaz"_s, u"status"_s });
    QCOMPARE(status.codigo, 0);
    QVERIFY(status.saida.startsWith(u"107\t"_s));
    QCOMPARE(Autorizadas(numero), 1);
}

// ------------------------------------------------------------------------------------------------

void TstAutorizacao::contingencia_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::newRow("firebird") << tbFirebird;
    QTest::newRow("postgres") << tbPostgreSQL;
}

// The state's authoriser stops: the failed invoice (never received) is offered to the SVC; after
// entering, the real filling signs it again as tpEmis 6 with the entry's moment and justification and
// SVC-AN authorises it; when the state answers again, leaving is offered and emission is normal again.
void TstAutorizacao::contingencia()
{
    QFETCH(TTipoBanco, banco);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    const int numero = doNotaCompleta(3, u"N00"_s, 3);
    TAutorizacaoNFe fluxo(*F->Dm);
    doConfiguraComContingencia(fluxo);
    QStringList titulos;
    fluxo.OnAlerta = [&titulos](TTipoAlertaSefaz, const QString &aTitulo, const QString &) { titulos << aTitulo; };
    TFakeSefaz &fake = FSefaz->fake;
    // The state's authoriser answers 109, so the first send is refused and the invoice stays in
    // "A", with contingency offered.
    fake.doParalisarAutorizador(109);

    const TResultadoSefaz parada = fluxo.doPreparaAutorizaNFe(numero, SERIE, u"H"_s, 10);
    QCOMPARE(titulos, QStringList { u"[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ"_s });
    QCOMPARE(parada.Situacao, u"A"_s);
    QVERIFY(parada.OferecerContingencia);
    QVERIFY(!parada.OferecerSairContingencia);
    QCOMPARE(parada.Contingencia, u"SVC-AN"_s);
    QVERIFY2(parada.TextoContingencia.contains(u"A SEFAZ NÃO A RECEBEU"_s), qPrintable(parada.TextoContingencia));
    const QString chaveNormal = ChaveDoXml(Xml(numero));
    // The character at index 34 of the normal key is "1". The key signed in contingency is checked
    // below to be different.
    QCOMPARE(chaveNormal.mid(34, 1), u"1"_s);

    // Too short a justification changes nothing.
    QVERIFY_THROWS_EXCEPTION(EQuillon, TServiceContingencia::doEntrar(u"  SEFAZ PARADA  "_s));
    QVERIFY(!TServiceContingencia::doEstado().Ativa());
    // The entry time is one minute back and is compared to the second. The stored justification is
    // the trimmed text.
    const QDateTime entrada = QDateTime::currentDateTime().addSecs(-60);
    const QString justificativa = u"SEFAZ SP PARALISADA SEM PREVISAO DE RETORNO"_s;
    TServiceContingencia::doEntrar(u"  "_s + justificativa + u' ', entrada);
    const TEstadoContingencia estado = TServiceContingencia::doEstado();
    QCOMPARE(int(estado.Forma), int(TFormaEmissao::teSVCAN));
    QCOMPARE(estado.Justificativa, justificativa);
    QCOMPARE(estado.Entrada.toString(u"yyyy-MM-dd HH:mm:ss"_s), entrada.toString(u"yyyy-MM-dd HH:mm:ss"_s));
    QCOMPARE(doTexto(u"SELECT TIPO_ENVIO FROM TB_EMPRESA WHERE ID_EMPRESA = 1"_s), u"6"_s);
    // Entering again while contingency is active throws.
    QVERIFY_THROWS_EXCEPTION(EQuillon, TServiceContingencia::doEntrar(justificativa));

    titulos.clear();
    // The history is emptied so that the request counts below cover only the contingency send.
    fake.doLimparHistorico();
    const TResultadoSefaz svc = fluxo.doPreparaAutorizaNFe(numero, SERIE, u"H"_s, 10);
    QCOMPARE(titulos, QStringList { u"AUTORIZADA COM SUCESSO !"_s });
    QCOMPARE(svc.Situacao, u"E"_s);
    QVERIFY(!svc.OferecerSairContingencia); // the state still answers 109
    QCOMPARE(Autorizadas(numero), 1);
    const auto autorizada = fake.Autorizadas().first();
    QCOMPARE(autorizada.tpEmis, 6);
    QCOMPARE(autorizada.autorizador, u"svc-an"_s);
    // Before sending to SVC-AN the workflow asks the state's status once.
    QCOMPARE(ChamadasEm(TServico::Status, u"sp"_s), 1); // the state was asked before the send
    const QString xml = Xml(numero);
    QCOMPARE(ChaveDoXml(xml), autorizada.chave);
    QVERIFY(ChaveDoXml(xml) != chaveNormal);
    QVERIFY(xml.contains(u"<tpEmis>6</tpEmis>"_s));
    QVERIFY2(xml.contains(u"<dhCont>"_s + entrada.toString(u"yyyy-MM-ddTHH:mm:ss"_s)), qPrintable(xml.left(1500)));
    QVERIFY(xml.contains(u"<xJust>"_s + justificativa + u"</xJust>"_s));
    QCOMPARE(QuillonTeste::doValidarSchema(xml.toUtf8(), u"procNFe_v4.00.xsd"_s), QString());
    // Two signed copies: the normal document and the one re-signed for contingency.
    QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA WHERE NUMERO = %1"_s.arg(numero)), 2);

    // The state answers again: the status offers to leave, and leaving makes emission normal.
    fake.doParalisarAutorizador(0);
    // With the state back, the status query offers to leave the contingency in use.
    const TResultadoSefaz status = fluxo.doConsultaStatusSEFAZ();
    QCOMPARE(status.CStat, 107);
    QVERIFY(status.OferecerSairContingencia);
    QCOMPARE(status.Contingencia, u"SVC-AN"_s);
    QVERIFY(status.TextoContingencia.contains(u"SAIR DA CONTINGÊNCIA SVC-AN"_s));
    TServiceContingencia::doSair();
    QVERIFY(!TServiceContingencia::doEstado().Ativa());
    // Leaving restores TIPO_ENVIO "1" and clears the justification, and the status then offers
    // nothing.
    QCOMPARE(doTexto(u"SELECT TIPO_ENVIO FROM TB_EMPRESA WHERE ID_EMPRESA = 1"_s), u"1"_s);
    QVERIFY(doTexto(u"SELECT CONTINGENCIA_JUSTIFICATIVA FROM TB_EMPRESA WHERE ID_EMPRESA = 1"_s).isEmpty());
    const TResultadoSefaz normal = fluxo.doConsultaStatusSEFAZ();
    QVERIFY(!normal.OferecerSairContingencia);
    QVERIFY(!normal.OferecerContingencia);
}

void TstAutorizacao::contingenciaRecusaNotaEnviada_data()
{
    QTest::addColumn<TTipoBanco>("banco");
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("situacao"); // after the try in contingency
    for (const auto &[nome, banco] : { std::pair { "firebird", tbFirebird }, std::pair { "postgres", tbPostgreSQL } }) {
        const QByteArray b(nome);
        QTest::newRow(b + " nunca chegou") << banco << u"sem-resposta"_s << u"A"_s;
        QTest::newRow(b + " autorizada no estado") << banco << u"sem-resposta-apos"_s << u"E"_s;
        // Refused by a stopped authoriser, then sent again without an answer: the second send may have
        // reached SEFAZ, whatever the first one did.
        QTest::newRow(b + " paralisada e depois sem resposta") << banco << u"paralisado+sem-resposta"_s << u"A"_s;
    }
}

// An invoice whose request may have reached the state's authoriser is never signed again for the SVC:
// in contingency the recovery query asks the state, and what SEFAZ does not know there still waits.
void TstAutorizacao::contingenciaRecusaNotaEnviada()
{
    QFETCH(TTipoBanco, banco);
    QFETCH(QString, falha);
    QFETCH(QString, situacao);
    QUILLON_PRODUTO_OU_PULA(banco);
    doCenario(banco);
    TAutorizacaoNFe &fluxo = *F->Fluxo;
    doConfiguraComContingencia(fluxo);
    // Fills contingency fields as the real filling does. tpEmis follows the emission form, and
    // dhCont and xJust come from the stored entry. After leaving, a send carries tpEmis 1, as the
    // last check shows.
    fluxo.PassoPreenche = [this] {
        const TEstadoContingencia e = TServiceContingencia::doEstado();
        TNotasFiscais &notas = F->Dm->FiscalNFe.NotasFiscais;
        notas.Clear();
        TNFe n = TAmbienteSefaz::doNFe(F->Numero);
        n.ide.cNF = 10000000 + F->Numero * 10 + F->Variante;
        n.ide.tpEmis = int(e.Forma) + 1;
        n.ide.dhCont = e.Entrada;
        n.ide.xJust = e.Justificativa;
        notas.Add().NFe = n;
    };
    TFakeSefaz &fake = FSefaz->fake;
    doNovaNota(7);
    // The "paralisado+" rows first send to a stopped authoriser (109) and then restore it. mid(11)
    // drops the 11-character prefix "paralisado+" to leave the script name.
    if (falha.startsWith(u"paralisado+"_s)) {
        fake.doParalisarAutorizador(109);
        QCOMPARE(doAutorizar(7).Situacao, u"A"_s);
        fake.doParalisarAutorizador(0);
        falha = falha.mid(11);
    }
    fake.doCarregarRoteiro(u"autorizacao "_s + falha);
    // The send without an answer goes to "T". Contingency is offered, but the text warns that this
    // invoice will not be sent there.
    const TResultadoSefaz timeout = doAutorizar(7);
    QCOMPARE(timeout.Situacao, u"T"_s);
    QVERIFY(timeout.OferecerContingencia);
    QVERIFY2(timeout.TextoContingencia.contains(u"NÃO SERÁ ENVIADA À CONTINGÊNCIA"_s),
        qPrintable(timeout.TextoContingencia));
    const QString chave = ChaveDoXml(Xml(7));

    fake.doLimparRoteiro();
    // The state stops and contingency is entered. The history is cleared so the counts below cover
    // the next send only.
    fake.doParalisarAutorizador(109);
    TServiceContingencia::doEntrar(u"SEFAZ SP PARALISADA SEM PREVISAO"_s);
    fake.doLimparHistorico();
    const TResultadoSefaz r = doAutorizar(7);
    QCOMPARE(r.Situacao, situacao);
    QCOMPARE(Situacao(7), situacao);
    // The only request is a recovery query to the state. Nothing goes to SVC-AN, and the same
    // signed document stays.
    QCOMPARE(ChamadasEm(TServico::Consulta, u"sp"_s), 1);
    QCOMPARE(ChamadasEm(TServico::Autorizacao, u"svc-an"_s), 0);
    QCOMPARE(ChaveDoXml(Xml(7)), chave);
    QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA WHERE NUMERO = 7"_s), 1);
    QCOMPARE(Autorizadas(7), situacao == u"E"_s ? 1 : 0);
    if (situacao == u"E"_s)
        return;
    QCOMPARE(r.Titulo, u"[CONTINGÊNCIA] - NF-E NÃO ENVIADA !"_s);
    QVERIFY2(r.Texto.contains(u"NÃO SERÁ ASSINADA DE NOVO PARA A CONTINGÊNCIA SVC-AN"_s), qPrintable(r.Texto));

    // The state answers again: the try offers to leave contingency and still sends nothing to the SVC;
    // back in normal emission the same signed document is authorised once.
    fake.doParalisarAutorizador(0);
    const TResultadoSefaz volta = doAutorizar(7);
    QVERIFY(volta.OferecerSairContingencia);
    QCOMPARE(volta.Situacao, u"A"_s);
    QCOMPARE(ChamadasEm(TServico::Autorizacao, u"svc-an"_s), 0);
    TServiceContingencia::doSair();
    const TResultadoSefaz fim = doAutorizar(7);
    QCOMPARE(fim.Situacao, u"E"_s);
    QCOMPARE(ChaveDoXml(Xml(7)), chave);
    QCOMPARE(Autorizadas(7), 1);
    QCOMPARE(fake.Autorizadas().first().tpEmis, 1);
}

// The contingency commands: show, entering (with a justification the layout accepts) and leaving;
// in contingency quillon-ctl authorises at the state's SVC through the issuer's real configuration and
// filling, and the status says when the state's authoriser is back.
void TstAutorizacao::contingenciaLinhaDeComando()
{
    QTemporaryDir raiz;
    QString pasta;
    int numero = 0;
    doInstalacaoCtl(raiz, pasta, numero);
    if (QTest::currentTestFailed())
        return;
    TFakeSefaz &fake = FSefaz->fake;
    const QStringList contingencia { u"sefaz"_s, u"contingencia"_s };

    // The show command prints NORMAL. A justification that is too short exits with 2, names the
    // accepted range and changes nothing.
    const TExecucao normal = doCtl(pasta, contingencia);
    QCOMPARE(normal.codigo, 0);
    QCOMPARE(normal.saida, u"NORMAL\n"_s);
    const TExecucao curta = doCtl(pasta, contingencia + QStringList { u"entrar"_s, u"--justificativa"_s, u"PARADA"_s });
    QCOMPARE(curta.codigo, 2);
    QVERIFY2(curta.erro.contains(u"15 a 256"_s), qPrintable(curta.erro));
    QCOMPARE(doCtl(pasta, contingencia).saida, u"NORMAL\n"_s);

    fake.doParalisarAutorizador(109);
    // A stopped authoriser makes the send exit with 1. Standard output starts with status "A" and
    // standard error suggests entering contingency.
    const TExecucao parada = doCtl(pasta, { u"nota"_s, u"autorizar"_s, QString::number(numero) });
    QCOMPARE(parada.codigo, 1);
    QVERIFY2(parada.erro.contains(u"sefaz contingencia entrar"_s), qPrintable(parada.erro));
    QVERIFY(parada.saida.startsWith(u"A\t"_s));

    const QString justificativa = u"SEFAZ SP PARALISADA SEM PREVISAO"_s;
    const TExecucao entrou
        = doCtl(pasta, contingencia + QStringList { u"entrar"_s, u"--justificativa"_s, justificativa });
    QVERIFY2(entrou.codigo == 0, qPrintable(entrou.erro));
    // Entering prints three tab-separated fields. The first is the form and the last is the
    // justification.
    const QStringList campos = entrou.saida.trimmed().split(u'\t');
    QCOMPARE(campos.size(), 3);
    QCOMPARE(campos.at(0), u"SVC-AN"_s);
    QCOMPARE(campos.at(2), justificativa);

    const TExecucao svc = doCtl(pasta, { u"nota"_s, u"autorizar"_s, QString::number(numero) });
    QVERIFY2(svc.codigo == 0, qPrintable(svc.erro + svc.saida));
    QCOMPARE(Autorizadas(numero), 1);
    QCOMPARE(fake.Autorizadas().first().tpEmis, 6);
    QCOMPARE(fake.Autorizadas().first().autorizador, u"svc-an"_s);
    QVERIFY(fake.Autorizadas().first().nfe.contains(u"<xJust>"_s + justificativa + u"</xJust>"_s));

    fake.doParalisarAutorizador(0);
    // The status command suggests leaving on standard error. Once contingency is left, it no
    // longer mentions it.
    const TExecucao status = doCtl(pasta, { u"sefaz"_s, u"status"_s });
    QCOMPARE(status.codigo, 0);
    QVERIFY2(status.erro.contains(u"sefaz contingencia sair"_s), qPrintable(status.erro));
    const TExecucao saiu = doCtl(pasta, contingencia + QStringList { u"sair"_s });
    QCOMPARE(saiu.codigo, 0);
    QCOMPARE(saiu.saida, u"NORMAL\n"_s);
    const TExecucao depois = doCtl(pasta, { u"sefaz"_s, u"status"_s });
    QVERIFY(!depois.erro.contains(u"contingencia"_s));
}

// An A3 issuer on the command line: the PIN comes from the file QUILLON_PIN_ARQUIVO names, read only
// when the operation needs it; without it the operation stops saying how to give it.
void TstAutorizacao::pinA3LinhaDeComando()
{
    F.reset();
    QTemporaryDir raiz;
    QString pasta;
    const qint64 emissor = TesteCtlSefaz::doInstalacao(raiz, *FSefaz, pasta);
    if (emissor <= 0)
        return;
    // Switches the issuer to A3 directly in the installation's database. It gets a certificate
    // number and no stored certificate or password.
    TesteCtlSefaz::doNaInstalacao(pasta, [&](iConexaoPtr aConexao) {
        TFactoryDataset::New()
            ->Connection(aConexao)
            ->Sql(u"UPDATE TB_EMPRESA SET TIPO_CERTIFICADO = 'A3', CERTIFICADO_NUMERO = '0A1B2C3D', "
                  "CERTIFICADO_SENHA = NULL, CERTIFICADO = NULL WHERE ID_EMPRESA = %1"_s.arg(emissor))
            ->ExecSQL();
    });
    const int chamadasAntes = FSefaz->fake.Chamadas(TServico::Status);
    // doCtl starts quillon-ctl with a copy of this process's environment, so the variable is set
    // here. Its previous value is saved for restoring afterwards.
    const QByteArray anterior = qgetenv("QUILLON_PIN_ARQUIVO");
    const auto status = [&](const QString &aArquivo) {
        if (aArquivo.isEmpty())
            qunsetenv("QUILLON_PIN_ARQUIVO");
        else
            qputenv("QUILLON_PIN_ARQUIVO", aArquivo.toLocal8Bit());
        return doCtl(pasta, { u"sefaz"_s, u"status"_s });
    };

    // With the variable unset, the command exits with 1 and names the variable through which the
    // PIN is given.
    const TExecucao semArquivo = status(QString());
    QCOMPARE(semArquivo.codigo, 1);
    QVERIFY2(semArquivo.erro.contains(u"pede o PIN"_s) && semArquivo.erro.contains(u"QUILLON_PIN_ARQUIVO"_s),
        qPrintable(semArquivo.erro));

    // A variable pointing at a missing file gives a distinct message.
    const TExecucao arquivoAusente = status(raiz.filePath(u"nao-existe"_s));
    QCOMPARE(arquivoAusente.codigo, 1);
    QVERIFY2(arquivoAusente.erro.contains(u"não foi possível ler o arquivo do PIN"_s), qPrintable(arquivoAusente.erro));

    // With the file the PIN is read and tried on the token; there is no such token here, so the
    // operation stops further on, at the certificate, not at the PIN.
    doGravar(raiz.filePath(u"pin"_s), "1234\n");
    const TExecucao comArquivo = status(raiz.filePath(u"pin"_s));
    // The variable is restored before the checks. A failing QCOMPARE returns at once and would
    // leave it set for later tests.
    if (anterior.isEmpty())
        qunsetenv("QUILLON_PIN_ARQUIVO");
    else
        qputenv("QUILLON_PIN_ARQUIVO", anterior);
    QCOMPARE(comArquivo.codigo, 1);
    // The error is not the missing-PIN message, and it names the certificate number the token
    // lookup failed on.
    QVERIFY2(!comArquivo.erro.contains(u"PIN"_s) || !comArquivo.erro.contains(u"QUILLON_PIN_ARQUIVO"_s),
        qPrintable(comArquivo.erro));
    QVERIFY2(comArquivo.erro.contains(u"0A1B2C3D"_s), qPrintable(comArquivo.erro));
    // Nothing reached SEFAZ without a certificate.
    QCOMPARE(FSefaz->fake.Chamadas(TServico::Status), chamadasAntes);
}

// A full application main, unlike the GUI-less main in the certificate tests.
QTEST_MAIN(TstAutorizacao)
#include "tst_autorizacao.moc"
