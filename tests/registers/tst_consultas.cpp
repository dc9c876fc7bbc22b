// The company look-ups against the loopback stand-in of their web services.
#include "FakeConsultas.Servidor.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Helper.System.h"
#include "Quillon.Erro.h"
#include "Service.Consultas.h"

#include <QDirIterator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using S = TFakeConsultas::TServico;
using C = TFakeConsultas::TComportamento;

// Registers the behaviour enum with Qt's meta-type system so that QTest::addColumn<C> and QFETCH
// can store it in data rows and read it back.
Q_DECLARE_METATYPE(TFakeConsultas::TComportamento)

namespace {
// Every error these look-ups raise is expected to begin with this prefix, and each failure check
// compares against PREFIXO plus the specific text, so changing the service's prefix breaks every
// failure row at once.
const QString PREFIXO = u"[ERRO AO CONSULTAR:] "_s;
// Messages shared by several data rows and by the SMTP tests; they must match the service's text
// character for character, including the space before the final "!".
const QString SEM_DADOS = u"Consulta não retornou dados !"_s;
const QString JURIDICA = u"Consulta disponível apenas para pessoa JURÍDICA !"_s;
const QString JSON_INVALIDO = u"Consulta retornou uma resposta inválida (JSON malformado) !"_s;
const QString SEM_INTERNET = u"Você não possui Conexão com a Internet !"_s;
// Password with an accented letter and the characters '/', '+' and '=', which all have meaning in
// Base64 text; it must come back unchanged, and smtpSettingsAreDecodedFromBase64 also searches
// every written file for its UTF-8 bytes.
const QString SENHA = u"sênha:Secreta/+=9"_s;
// A valid alphanumeric CNPJ: base 12ABC34501DE, check digits 3 and 5.
const QString CNPJ_ALFA = u"12ABC34501DE35"_s;

// Builds the flat company record the server answers with; only the CNPJ and the street number
// vary, and the other values are what the CNPJ tests check field by field. aNumero is a QJsonValue
// so streetNumberIsAWholeNumberOrZero can send text, a JSON number or null.
QJsonObject Empresa(const QString &aCnpj, const QJsonValue &aNumero)
{
    return QJsonObject { { u"razao_social"_s, u"COMERCIO DE TESTE LTDA"_s }, { u"nome_fantasia"_s, u"LOJA TESTE"_s },
        { u"cnpj"_s, aCnpj }, { u"ie"_s, u"110042490114"_s }, { u"regime"_s, u"Simples Nacional"_s },
        { u"cep"_s, u"01310100"_s }, { u"logradouro"_s, u"Avenida Paulista"_s }, { u"numero"_s, aNumero },
        { u"bairro"_s, u"Bela Vista"_s }, { u"cidade"_s, u"São Paulo"_s }, { u"uf"_s, u"SP"_s },
        { u"cidade_ibge"_s, u"3550308"_s }, { u"complemento"_s, u"Conjunto 12"_s } };
}

// Builds one address answer for a CEP; bairro is always "Centro", which cep() checks, and
// complemento is always "lado par", which cep() uses to confirm that the look-up leaves
// Complemento empty.
QJsonObject Endereco(const QString &aRua, const QString &aCidade, const QString &aUf, const QString &aIbge)
{
    return QJsonObject { { u"logradouro"_s, aRua }, { u"complemento"_s, u"lado par"_s }, { u"bairro"_s, u"Centro"_s },
        { u"localidade"_s, aCidade }, { u"uf"_s, aUf }, { u"ibge"_s, aIbge } };
}

// A loopback port nobody listens on.
quint16 PortaFechada()
{
    // Listening on port 0 makes the system pick a free loopback port; closing it at once leaves a
    // port with no listener, so a connection to it is refused quickly instead of waiting out a
    // timeout.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 porta = s.serverPort();
    s.close();
    return porta;
}

// Writes into the PARAMETROS section, which holds every look-up address, timeout and field map
// these tests change.
void doGrava(QStringView aChave, const QString &aValor)
{
    THelperIni::doGravaString(Ini::PARAMETROS, aChave, aValor);
}
} // namespace

// Each test slot runs after init() has reset every service on m_fake to Normal and rewritten the
// INI settings to point at it, so a slot changes only what its own case needs; m_pasta is the
// temporary install folder that receives the files the service writes.
class TstConsultas : public QObject
{
    Q_OBJECT

    QTemporaryDir m_pasta;
    // Local HTTP server that answers each service's paths according to its set behaviour and
    // records the request paths it receives; it is started in initTestCase and stopped in
    // cleanupTestCase.
    TFakeConsultas m_fake;

    // Runs a look-up that must fail and gives its message.
    template<typename F> static QString Erro(F aChamada)
    {
        try {
            aChamada();
        } catch (const EQuillon &e) {
            return e.mensagem();
        }
        // Reached only when the call did not throw an EQuillon; this text never equals an expected
        // message, so a look-up that wrongly succeeds shows up as a readable mismatch. Exceptions
        // of any other type are not caught here.
        return u"(nenhum erro)"_s;
    }

    // Runs a CNPJ look-up with the fresh-copy flag off and compares the whole message. aPediu
    // states whether any request may reach the server: false means validation must reject the CNPJ
    // first. It relies on init() having cleared the request history.
    void doCnpjFalha(const QString &aCnpj, const QString &aMensagem, bool aPediu)
    {
        const QString erro = Erro([&] { TServiceConsultas::doRequestCNPJ(aCnpj, false); });
        QCOMPARE(erro, PREFIXO + aMensagem);
        QCOMPARE(!m_fake.Requisicoes().isEmpty(), aPediu);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_pasta.isValid());
        // The install folder is redirected before anything else runs, so the files the service
        // writes land under m_pasta, which the SMTP test later scans.
        THelperPastas::doDefinePastaInstalacao(m_pasta.path());
        // The server must be running before records are registered and before init() reads its
        // port and addresses.
        m_fake.doIniciar();

        // One numeric and one alphanumeric company; the alphanumeric record carries street number
        // "77" instead of "1000", so a row can tell which record was served.
        m_fake.doCadastrarEmpresa(u"11222333000181"_s, Empresa(u"11222333000181"_s, u"1000"_s));
        m_fake.doCadastrarEmpresa(CNPJ_ALFA, Empresa(CNPJ_ALFA, u"77"_s));
        // cep_data treats 70040010 as known only to the second CEP service and 20040020 as known
        // only to the first, matching the flag pairs given here; 01310100, registered without
        // flags, is found by the first.
        m_fake.doCadastrarCep(
            u"01310100"_s, { Endereco(u"Avenida Paulista"_s, u"São Paulo"_s, u"SP"_s, u"3550308"_s) });
        m_fake.doCadastrarCep(u"70040010"_s,
            { Endereco(u"Esplanada dos Ministérios"_s, u"Brasília"_s, u"DF"_s, u"5300108"_s), false, true });
        m_fake.doCadastrarCep(u"20040020"_s,
            { Endereco(u"Rua da Assembleia"_s, u"Rio de Janeiro"_s, u"RJ"_s, u"3304557"_s), true, false });
        // SMTP settings served at /api/config/smtp; smtpFieldNotInBase64IsRefusedWithoutShowingIt
        // swaps them out and then restores exactly these values.
        m_fake.doDefinirSmtp({ u"smtp.exemplo.test"_s, u"usuário@exemplo.test"_s, SENHA, u"465"_s, u"SSL"_s });
    }

    void init()
    {
        // Resets every service to Normal before each test and each data row, so a behaviour set by
        // the previous row cannot leak into the next.
        for (S s : { S::ViaCep, S::OpenCep, S::ApiCnpj, S::ApiSmtp, S::CnpjPublico })
            m_fake.doComportamento(s, C::Normal);
        // The internet check goes to the local server with a 2000 ms limit;
        // withoutInternetNothingIsAsked points it at a closed port instead.
        THelperIni::doGravaString(Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"http://127.0.0.1:%1"_s.arg(m_fake.Porta()));
        THelperIni::doGravaInteger(Ini::SISTEMA, Ini::TEMPO_TESTE_INTERNET, 2000);
        doGrava(Ini::URL_API_CONSULTA, m_fake.Url(S::ApiCnpj));
        // The public CNPJ address starts blank, so CNPJ look-ups go to the maker's API unless a
        // test says otherwise. The field map goes back to its default because rows may replace it.
        doGrava(Ini::URL_CNPJ_PUBLICO, QString());
        doGrava(Ini::CAMPOS_CNPJ_PUBLICO, THelperIni::Padrao(Ini::PARAMETROS, Ini::CAMPOS_CNPJ_PUBLICO));
        doGrava(Ini::URL_CEP_VIACEP, m_fake.Url(S::ViaCep));
        doGrava(Ini::URL_CEP_OPENCEP, m_fake.Url(S::OpenCep));
        // The second CEP service starts enabled; each cep row writes its own value for this flag.
        THelperIni::doGravaBoolean(Ini::PARAMETROS, Ini::CONSULTAR_SEGUNDO_WS_CEP, true);
        // Both timeouts are 1500 ms, which is where the "(1.5 s)" in the expected timeout messages
        // comes from.
        THelperIni::doGravaInteger(Ini::PARAMETROS, Ini::TEMPO_API_CONSULTA, 1500);
        THelperIni::doGravaInteger(Ini::PARAMETROS, Ini::TEMPO_CEP, 1500);
        // The history is cleared last, so Requisicoes() holds only the requests made by the
        // current test.
        m_fake.doLimparHistorico();
    }

    // Checks the built-in defaults through Padrao, which returns them regardless of the values
    // init() has written. The empty addresses mean CNPJ look-up is off until configured; timeouts
    // are stored as millisecond text, for example 30000 for 30 s and 5000 for 5 s.
    void addressesDefaultToThePublicServicesAndTheMakersApiIsOffUntilConfigured()
    {
        QCOMPARE(THelperIni::Padrao(Ini::PARAMETROS, Ini::URL_CEP_VIACEP), u"https://viacep.com.br/ws/{cep}/json/"_s);
        QCOMPARE(THelperIni::Padrao(Ini::PARAMETROS, Ini::URL_CEP_OPENCEP), u"https://opencep.com/v1/{cep}"_s);
        QCOMPARE(THelperIni::Padrao(Ini::PARAMETROS, Ini::URL_API_CONSULTA), QString());
        QCOMPARE(THelperIni::Padrao(Ini::PARAMETROS, Ini::URL_CNPJ_PUBLICO), QString());
        QCOMPARE(THelperIni::Padrao(Ini::PARAMETROS, Ini::TEMPO_API_CONSULTA), u"30000"_s);
        QCOMPARE(THelperIni::Padrao(Ini::PARAMETROS, Ini::TEMPO_CEP), u"5000"_s);
    }

    // Rows for the path /api/cnpj/find/<CNPJ>/<flag>/0, where the flag is 1 only when atualizado
    // is true. Punctuation is stripped and letters are upper-cased before sending:
    // "12.abc.345/01de-35" becomes 12ABC34501DE35.
    void cnpjFoundThroughTheMakersApi_data()
    {
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<bool>("atualizado");
        QTest::addColumn<QString>("caminho");
        QTest::addColumn<QString>("numero");
        QTest::newRow("punctuated") << u"11.222.333/0001-81"_s << false << u"/api/cnpj/find/11222333000181/0/0"_s
                                    << u"1000"_s;
        QTest::newRow("fresh copy") << u"11222333000181"_s << true << u"/api/cnpj/find/11222333000181/1/0"_s
                                    << u"1000"_s;
        QTest::newRow("alphanumeric, lower case")
            << u"12.abc.345/01de-35"_s << false << u"/api/cnpj/find/12ABC34501DE35/0/0"_s << u"77"_s;
    }
    void cnpjFoundThroughTheMakersApi()
    {
        QFETCH(QString, cnpj);
        QFETCH(bool, atualizado);
        QFETCH(QString, caminho);
        QFETCH(QString, numero);
        // The caller owns the result through unique_ptr; QVERIFY stops the test on a null result
        // before any field is read.
        const std::unique_ptr<TConfigEmpresa> e = TServiceConsultas::doRequestCNPJ(cnpj, atualizado);
        QVERIFY(e);
        // Exactly one recorded request, with the expected path, proves both the cleaning of the
        // input and that one look-up makes one call.
        QCOMPARE(m_fake.Requisicoes(), QList<QString> { caminho });
        QCOMPARE(e->FRazaoSocial, u"COMERCIO DE TESTE LTDA"_s);
        QCOMPARE(e->FNomeFantasia, u"LOJA TESTE"_s);
        // FCNPJ holds the cleaned, upper-cased input, for example "11.222.333/0001-81" becomes
        // 11222333000181.
        QCOMPARE(e->FCNPJ, THelperSystem::doLimparString(cnpj).toUpper());
        QCOMPARE(e->FInscricaoEstadual, u"110042490114"_s);
        QCOMPARE(e->FStrCRT, u"Simples Nacional"_s);
        QCOMPARE(e->FCEP, u"01310100"_s);
        QCOMPARE(e->FRua, u"Avenida Paulista"_s);
        QCOMPARE(e->FNumero, numero);
        QCOMPARE(e->FBairro, u"Bela Vista"_s);
        QCOMPARE(e->FCidade, u"São Paulo"_s);
        QCOMPARE(e->FUF, u"SP"_s);
        QCOMPARE(e->FIBGE, u"3550308"_s);
        QCOMPARE(e->FComplemento, u"Conjunto 12"_s);
        // Phone, e-mail and the coded CRT are absent from the answer and must stay empty; the
        // regime text goes only into FStrCRT.
        QVERIFY(e->FFone.isEmpty() && e->FEmail.isEmpty() && e->FCRT.isEmpty());
    }

    // Anything that is not made wholly of digits becomes "0"; leading zeros are dropped ("0042"
    // gives "42"), and a JSON number is accepted (250 gives "250").
    void streetNumberIsAWholeNumberOrZero_data()
    {
        QTest::addColumn<QJsonValue>("numero");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("S/N") << QJsonValue(u"S/N"_s) << u"0"_s;
        QTest::newRow("text with a letter") << QJsonValue(u"12A"_s) << u"0"_s;
        QTest::newRow("empty") << QJsonValue(u""_s) << u"0"_s;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << u"0"_s;
        QTest::newRow("JSON number") << QJsonValue(250) << u"250"_s;
        QTest::newRow("leading zero") << QJsonValue(u"0042"_s) << u"42"_s;
    }
    void streetNumberIsAWholeNumberOrZero()
    {
        QFETCH(QJsonValue, numero);
        QFETCH(QString, esperado);
        // Uses a CNPJ of its own so that re-registering it with each row's number leaves
        // 11222333000181 untouched for the other tests.
        const QString cnpj = u"11444777000161"_s;
        m_fake.doCadastrarEmpresa(cnpj, Empresa(cnpj, numero));
        QCOMPARE(TServiceConsultas::doRequestCNPJ(cnpj)->FNumero, esperado);
    }

    // After punctuation is stripped, anything other than 14 characters is refused as not a
    // company: an 11-digit CPF, 13 characters and 15 characters. Empty input or input made only of
    // spaces and punctuation asks for a CNPJ instead. No row may reach the server.
    void cnpjRefusedBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("CPF") << u"123.456.789-09"_s << JURIDICA;
        QTest::newRow("13 characters") << u"1122233300018"_s << JURIDICA;
        QTest::newRow("15 characters") << u"112223330001812"_s << JURIDICA;
        QTest::newRow("empty") << QString() << u"Informe um CNPJ para consulta !"_s;
        QTest::newRow("punctuation only") << u" ./- "_s << u"Informe um CNPJ para consulta !"_s;
    }
    void cnpjRefusedBeforeAnyRequest()
    {
        QFETCH(QString, cnpj);
        QFETCH(QString, mensagem);
        doCnpjFalha(cnpj, mensagem, false);
    }

    // An unregistered company, NaoEncontrado, HTTP 404 and HTTP 500 all become SEM_DADOS; only a
    // malformed body, a timeout (1500 ms, shown as 1.5 s) and an answer over the 1024 KB limit
    // give their own text.
    void failuresOfTheMakersCnpjService_data()
    {
        QTest::addColumn<C>("comportamento");
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<QString>("mensagem"); // exact, or the start of it when it ends with "..."
        QTest::newRow("unknown company (404)") << C::Normal << u"99888777000100"_s << SEM_DADOS;
        QTest::newRow("not found") << C::NaoEncontrado << u"11222333000181"_s << SEM_DADOS;
        QTest::newRow("HTTP 404") << C::Http404 << u"11222333000181"_s << SEM_DADOS;
        QTest::newRow("HTTP 500") << C::Http500 << u"11222333000181"_s << SEM_DADOS;
        QTest::newRow("malformed body") << C::Malformado << u"11222333000181"_s << JSON_INVALIDO;
        QTest::newRow("no answer") << C::SemResposta << u"11222333000181"_s
                                   << u"Não foi possível consultar o serviço: tempo de espera esgotado (1.5 s)"_s;
        QTest::newRow("oversized answer") << C::Enorme << u"11222333000181"_s
                                          << u"Não foi possível consultar o serviço: resposta maior que 1024 KB"_s;
    }
    void failuresOfTheMakersCnpjService()
    {
        QFETCH(C, comportamento);
        QFETCH(QString, cnpj);
        QFETCH(QString, mensagem);
        m_fake.doComportamento(S::ApiCnpj, comportamento);
        // true: each of these failures happens after the request has been sent.
        doCnpjFalha(cnpj, mensagem, true);
    }

    void unreachableServiceGivesTheNetworkError()
    {
        // Points the maker's API at a closed port so the connection is refused at once. Only the
        // prefix and the word "refused" are checked, since the rest of the text comes from the
        // network layer.
        doGrava(Ini::URL_API_CONSULTA, u"http://127.0.0.1:%1/api"_s.arg(PortaFechada()));
        const QString erro = Erro([] { TServiceConsultas::doRequestCNPJ(u"11222333000181"_s); });
        QVERIFY2(erro.startsWith(PREFIXO + u"Não foi possível consultar o serviço: "_s), qPrintable(erro));
        QVERIFY2(erro.contains(u"refused"_s, Qt::CaseInsensitive), qPrintable(erro));
    }

    void withoutInternetNothingIsAsked()
    {
        // With the internet check aimed at a closed port, both the CNPJ and SMTP look-ups must
        // stop before asking any service, so the history stays empty.
        THelperIni::doGravaString(Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"http://127.0.0.1:%1"_s.arg(PortaFechada()));
        QCOMPARE(Erro([] { TServiceConsultas::doRequestCNPJ(u"11222333000181"_s); }), PREFIXO + SEM_INTERNET);
        QCOMPARE(Erro([] { TServiceConsultas::doRequestSmtp(); }), PREFIXO + SEM_INTERNET);
        QVERIFY(m_fake.Requisicoes().isEmpty());
    }

    void lookUpsWithoutAnAddressSaySoInPortuguese()
    {
        // With the maker's API blank and the public address still blank from init(), the CNPJ
        // message names both keys. The SMTP message names only URL_API_CONSULTA, because SMTP
        // settings have no public fallback.
        doGrava(Ini::URL_API_CONSULTA, QString());
        QCOMPARE(Erro([] { TServiceConsultas::doRequestCNPJ(u"11222333000181"_s); }),
            PREFIXO
                + u"Consulta de CNPJ não configurada: informe o endereço do serviço em PARAMETROS/URL_API_CONSULTA "
                  u"ou PARAMETROS/URL_CNPJ_PUBLICO !"_s);
        QCOMPARE(Erro([] { TServiceConsultas::doRequestSmtp(); }),
            PREFIXO
                + u"Consulta das configurações de e-mail não configurada: informe o endereço do serviço em "
                  u"PARAMETROS/URL_API_CONSULTA !"_s);
        QVERIFY(m_fake.Requisicoes().isEmpty());
    }

    // Flat and nested answers from the public service. An empty campos keeps the default map
    // written by init(). The map is field=path items split by ';', with a space allowed after the
    // ';', and dotted paths that reach into nested objects. ie is expected empty under the default
    // map and filled only by the configured one.
    void cnpjThroughAPublicService_data()
    {
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<bool>("aninhado");
        QTest::addColumn<QString>("campos"); // empty: the default map
        QTest::addColumn<QString>("ie");
        QTest::newRow("flat answer, default map") << u"11.222.333/0001-81"_s << false << QString() << QString();
        QTest::newRow("nested answer, configured map")
            << u"11222333000181"_s << true
            << u"razao_social=razao_social; nome_fantasia=estabelecimento.nome_fantasia;cnpj=estabelecimento.cnpj;"
               u"ie=estabelecimento.inscricoes_estaduais.0.inscricao_estadual;cep=estabelecimento.cep;"
               u"logradouro=estabelecimento.logradouro;numero=estabelecimento.numero;bairro=estabelecimento.bairro;"
               u"cidade=estabelecimento.cidade.nome;uf=estabelecimento.estado.sigla;"
               u"cidade_ibge=estabelecimento.cidade.ibge_id;complemento=estabelecimento.complemento"_s
            << u"110042490114"_s;
        QTest::newRow("alphanumeric") << CNPJ_ALFA << false << QString() << QString();
    }
    void cnpjThroughAPublicService()
    {
        QFETCH(QString, cnpj);
        QFETCH(bool, aninhado);
        QFETCH(QString, campos);
        QFETCH(QString, ie);
        // Blanking the maker's API makes the look-up use the public address; the second argument
        // of Url chooses the nested-answer endpoint.
        doGrava(Ini::URL_API_CONSULTA, QString());
        doGrava(Ini::URL_CNPJ_PUBLICO, m_fake.Url(S::CnpjPublico, aninhado));
        if (!campos.isEmpty())
            doGrava(Ini::CAMPOS_CNPJ_PUBLICO, campos);
        const auto e = TServiceConsultas::doRequestCNPJ(cnpj);
        const QString limpo = THelperSystem::doLimparString(cnpj);
        // The public path is /publico/cnpj/ or /aninhado/cnpj/ followed by the cleaned CNPJ;
        // CNPJ_ALFA has no punctuation, so it is sent as written.
        QCOMPARE(
            m_fake.Requisicoes(), QList<QString> { (aninhado ? u"/aninhado/cnpj/"_s : u"/publico/cnpj/"_s) + limpo });
        QCOMPARE(e->FRazaoSocial, u"COMERCIO DE TESTE LTDA"_s);
        QCOMPARE(e->FNomeFantasia, u"LOJA TESTE"_s);
        QCOMPARE(e->FCNPJ, limpo);
        QCOMPARE(e->FInscricaoEstadual, ie);
        QCOMPARE(e->FCEP, u"01310100"_s);
        QCOMPARE(e->FRua, u"Avenida Paulista"_s);
        QCOMPARE(e->FBairro, u"Bela Vista"_s);
        QCOMPARE(e->FCidade, u"São Paulo"_s);
        QCOMPARE(e->FUF, u"SP"_s);
        QCOMPARE(e->FIBGE, u"3550308"_s); // a JSON number in both shapes
        QCOMPARE(e->FComplemento, u"Conjunto 12"_s);
        // Public answers carry no tax regime, so FStrCRT stays empty.
        QVERIFY(e->FStrCRT.isEmpty());
    }

    void publicServiceFailures_data()
    {
        QTest::addColumn<C>("comportamento");
        QTest::addColumn<QString>("campos");
        QTest::addColumn<QString>("mensagem");
        // The first three rows keep the default map and change only the server's behaviour; the
        // last two keep a Normal answer and change only the map.
        QTest::newRow("unknown company") << C::NaoEncontrado << QString() << SEM_DADOS;
        QTest::newRow("HTTP 500") << C::Http500 << QString() << SEM_DADOS;
        QTest::newRow("malformed body") << C::Malformado << QString() << JSON_INVALIDO;
        // The flat answer has none of these paths: an answer of another shape is not a company.
        QTest::newRow("map of another shape")
            << C::Normal << u"razao_social=empresa.nome;cidade=empresa.cidade"_s << SEM_DADOS;
        // A map item whose target field the service does not know is rejected before any data is
        // used, and the offending item is quoted in the message.
        QTest::newRow("unknown field in the map")
            << C::Normal << u"razao_social=razao_social;telefone=fone"_s
            << u"Item inválido em PARAMETROS/CAMPOS_CNPJ_PUBLICO: \"telefone=fone\""_s;
    }
    void publicServiceFailures()
    {
        QFETCH(C, comportamento);
        QFETCH(QString, campos);
        QFETCH(QString, mensagem);
        doGrava(Ini::URL_API_CONSULTA, QString());
        doGrava(Ini::URL_CNPJ_PUBLICO, m_fake.Url(S::CnpjPublico));
        if (!campos.isEmpty())
            doGrava(Ini::CAMPOS_CNPJ_PUBLICO, campos);
        m_fake.doComportamento(S::CnpjPublico, comportamento);
        QCOMPARE(Erro([] { TServiceConsultas::doRequestCNPJ(u"11222333000181"_s); }), PREFIXO + mensagem);
    }

    void smtpSettingsAreDecodedFromBase64()
    {
        // A single request to /api/config/smtp must return all five fields exactly as registered
        // in initTestCase, including the special-character password.
        const auto smtp = TServiceConsultas::doRequestSmtp();
        QCOMPARE(m_fake.Requisicoes(), QList<QString> { u"/api/config/smtp"_s });
        QCOMPARE(smtp->FServidor, u"smtp.exemplo.test"_s);
        QCOMPARE(smtp->FUsuario, u"usuário@exemplo.test"_s);
        QCOMPARE(smtp->FSenha, SENHA);
        QCOMPARE(smtp->FPorta, u"465"_s);
        QCOMPARE(smtp->FAutenticacao, u"SSL"_s);
        // Nothing of the exchange is written to the logs.
        QDirIterator arquivos(m_pasta.path(), QDir::Files, QDirIterator::Subdirectories);
        // Every file under m_pasta, in every subfolder, is read in full; none may contain the
        // password's UTF-8 bytes, and a failure names the offending file.
        while (arquivos.hasNext()) {
            QFile f(arquivos.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(SENHA.toUtf8()), qPrintable(f.fileName()));
        }
    }

    void smtpFieldNotInBase64IsRefusedWithoutShowingIt()
    {
        const QString senha = u"segredo!#"_s;
        // The settings are replaced by a record built with a trailing false, and the original
        // settings are put back right after the call, before any QCOMPARE can return early, so
        // later tests always see the initTestCase values.
        m_fake.doDefinirSmtp({ u"smtp.exemplo.test"_s, u"usuario"_s, senha, u"587"_s, u"TLS"_s, false });
        const QString erro = Erro([] { TServiceConsultas::doRequestSmtp(); });
        m_fake.doDefinirSmtp({ u"smtp.exemplo.test"_s, u"usuário@exemplo.test"_s, SENHA, u"465"_s, u"SSL"_s });
        // "smtp.exemplo.test" and "usuario" happen to be valid Base64; the password is not.
        QCOMPARE(erro, PREFIXO + u"O campo \"senha_smtp\" da consulta não está em Base64 !"_s);
        // The message names the field but must not repeat its value.
        QVERIFY(!erro.contains(senha));
    }

    // SMTP failures follow the CNPJ rules: 404 and 500 both give SEM_DADOS, and the timeout text
    // matches the 1500 ms limits init() writes.
    void smtpServiceFailures_data()
    {
        QTest::addColumn<C>("comportamento");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("HTTP 404") << C::Http404 << SEM_DADOS;
        QTest::newRow("HTTP 500") << C::Http500 << SEM_DADOS;
        QTest::newRow("malformed body") << C::Malformado << JSON_INVALIDO;
        QTest::newRow("no answer") << C::SemResposta
                                   << u"Não foi possível consultar o serviço: tempo de espera esgotado (1.5 s)"_s;
    }
    void smtpServiceFailures()
    {
        QFETCH(C, comportamento);
        QFETCH(QString, mensagem);
        m_fake.doComportamento(S::ApiSmtp, comportamento);
        QCOMPARE(Erro([] { TServiceConsultas::doRequestSmtp(); }), PREFIXO + mensagem);
    }

    // Each row sets both services' behaviour and whether the second may be asked. pedidos lists
    // the first path segment of each request in order, and municipio names the address expected.
    // erro is the exact text, which carries no PREFIXO.
    void cep_data()
    {
        QTest::addColumn<QString>("cep");
        QTest::addColumn<C>("viacep");
        QTest::addColumn<C>("opencep");
        QTest::addColumn<bool>("segundo");
        QTest::addColumn<QString>("municipio"); // the address found; empty when it fails
        QTest::addColumn<QString>("erro");
        QTest::addColumn<QStringList>("pedidos"); // services asked, in order

        // Rules the rows establish: the second service is asked only when it is enabled and the
        // first did not find the CEP. If the second finds it, any error from the first is dropped.
        const QStringList os2 = { u"viacep"_s, u"opencep"_s };
        const QStringList via = { u"viacep"_s };
        const QString via500 = u"Erro ao consultar o CEP no serviço ViaCEP: HTTP 500"_s;
        const QString open500 = u"Erro ao consultar o CEP no serviço OpenCEP: HTTP 500"_s;
        QTest::newRow("first service finds it")
            << u"01310-100"_s << C::Normal << C::Normal << true << u"São Paulo"_s << QString() << via;
        QTest::newRow("only the second knows it")
            << u"70040-010"_s << C::Normal << C::Normal << true << u"Brasília"_s << QString() << os2;
        // The CEP is trimmed before use, but the message quotes it with its hyphen, as typed: "
        // 70040-010 " gives "70040-010".
        QTest::newRow("second off: not found from the typed CEP")
            << u" 70040-010 "_s << C::Normal << C::Normal << false << QString()
            << u"CEP \"70040-010\" não encontrado !"_s << via;
        QTest::newRow("neither knows it") << u"99999999"_s << C::Normal << C::Normal << true << QString()
                                          << u"CEP \"99999999\" não encontrado !"_s << os2;
        QTest::newRow("only the first knows it, second off")
            << u"20040020"_s << C::Normal << C::Normal << false << u"Rio de Janeiro"_s << QString() << via;
        QTest::newRow("first down, second finds it")
            << u"01310100"_s << C::Http500 << C::Normal << true << u"São Paulo"_s << QString() << os2;
        // When the second service only fails to find the CEP, the first service's error is what
        // gets reported.
        QTest::newRow("first down, second does not know it")
            << u"01310100"_s << C::Http500 << C::NaoEncontrado << true << QString() << via500 << os2;
        QTest::newRow("first down, second off")
            << u"01310100"_s << C::Http500 << C::Normal << false << QString() << via500 << via;
        QTest::newRow("first does not know it, second down")
            << u"70040010"_s << C::Normal << C::Http500 << true << QString() << open500 << os2;
        // When both services fail, the two errors are joined with CRLF, the first service's error
        // first.
        QTest::newRow("both down") << u"01310100"_s << C::Http500 << C::Http500 << true << QString()
                                   << via500 + u"\r\n"_s + open500 << os2;
        // A 404 from the second service counts as not found, but a 404 from the first (next row)
        // is reported as that service's error.
        QTest::newRow("404 from the second is not found") << u"01310100"_s << C::NaoEncontrado << C::Http404 << true
                                                          << QString() << u"CEP \"01310100\" não encontrado !"_s << os2;
        QTest::newRow("404 from the first is its error")
            << u"01310100"_s << C::Http404 << C::NaoEncontrado << true << QString()
            << u"Erro ao consultar o CEP no serviço ViaCEP: HTTP 404"_s << os2;
        QTest::newRow("first malformed, second finds it")
            << u"01310100"_s << C::Malformado << C::Normal << true << u"São Paulo"_s << QString() << os2;
        QTest::newRow("second malformed")
            << u"70040010"_s << C::Normal << C::Malformado << true << QString()
            << u"Erro ao consultar o CEP no serviço OpenCEP: resposta inválida (JSON malformado)"_s << os2;
        QTest::newRow("first silent, second off")
            << u"01310100"_s << C::SemResposta << C::Normal << false << QString()
            << u"Erro ao consultar o CEP no serviço ViaCEP: tempo de espera esgotado (1.5 s)"_s << via;
        QTest::newRow("first silent, second finds it")
            << u"01310100"_s << C::SemResposta << C::Normal << true << u"São Paulo"_s << QString() << os2;
        QTest::newRow("first sends too much")
            << u"01310100"_s << C::Enorme << C::Normal << false << QString()
            << u"Erro ao consultar o CEP no serviço ViaCEP: resposta maior que 1024 KB"_s << via;
        // A blank CEP is no error and gives no address; a CEP with a wrong number of digits is
        // refused. In neither case is any service asked.
        QTest::newRow("empty CEP: nothing asked")
            << u"  "_s << C::Normal << C::Normal << true << QString() << QString() << QStringList();
        QTest::newRow("seven digits: nothing asked")
            << u"0131010"_s << C::Normal << C::Normal << true << QString()
            << u"CEP \"0131010\" inválido: informe os 8 dígitos !"_s << QStringList();
    }
    void cep()
    {
        QFETCH(QString, cep);
        QFETCH(C, viacep);
        QFETCH(C, opencep);
        QFETCH(bool, segundo);
        QFETCH(QString, municipio);
        QFETCH(QString, erro);
        QFETCH(QStringList, pedidos);
        m_fake.doComportamento(S::ViaCep, viacep);
        m_fake.doComportamento(S::OpenCep, opencep);
        THelperIni::doGravaBoolean(Ini::PARAMETROS, Ini::CONSULTAR_SEGUNDO_WS_CEP, segundo);

        TEndereco endereco;
        QString obtido;
        // On failure endereco stays default-constructed; the message is caught so an empty erro
        // can be compared even when no error was expected.
        try {
            endereco = TServiceConsultas::DoConsultaCEP(cep);
        } catch (const EQuillon &e) {
            obtido = e.mensagem();
        }
        QCOMPARE(obtido, erro);
        QStringList servicos;
        const QList<QString> requisicoes = m_fake.Requisicoes();
        for (const QString &r : requisicoes)
            servicos << r.section(QLatin1Char('/'), 1, 1);
        QCOMPARE(servicos, pedidos);
        // EnderecoOK must be true exactly when an address is expected.
        QCOMPARE(endereco.EnderecoOK, !municipio.isEmpty());
        QCOMPARE(endereco.Municipio, municipio);
        // Failure rows stop here; the remaining checks need an address.
        if (municipio.isEmpty())
            return;
        // The address comes from the last service asked, so the digits of the trimmed CEP must
        // appear in the last request and be stored in CEP: "01310-100" becomes 01310100.
        const QString digitos = THelperSystem::doLimparString(cep.trimmed());
        QCOMPARE(requisicoes.last().contains(digitos), true);
        QCOMPARE(endereco.CEP, digitos);
        // street, IBGE code, state
        static const QHash<QString, QStringList> esperados {
            { u"São Paulo"_s, { u"Avenida Paulista"_s, u"3550308"_s, u"SP"_s } },
            { u"Brasília"_s, { u"Esplanada dos Ministérios"_s, u"5300108"_s, u"DF"_s } },
            { u"Rio de Janeiro"_s, { u"Rua da Assembleia"_s, u"3304557"_s, u"RJ"_s } },
        };
        // Street, IBGE code and state are looked up by city name from the values registered in
        // initTestCase.
        const QStringList esperado = esperados.value(municipio);
        QCOMPARE(endereco.Logradouro, esperado.value(0));
        QCOMPARE(endereco.Bairro, u"Centro"_s);
        QCOMPARE(endereco.CodigoIBGE, esperado.value(1));
        QCOMPARE(endereco.UF, esperado.value(2));
        QVERIFY(endereco.Complemento.isEmpty()); // the services send one; the look-up does not fill it
    }

    // Stops the local server once all test functions have run.
    void cleanupTestCase() { m_fake.doParar(); }
};

// Runs the tests under a QCoreApplication with no GUI. The .moc include builds the meta-object
// code for this class, which is declared with Q_OBJECT inside a .cpp file.
QTEST_GUILESS_MAIN(TstConsultas)
#include "tst_consultas.moc"
