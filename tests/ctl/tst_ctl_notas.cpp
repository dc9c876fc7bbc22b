// quillon-ctl nota on a real installation: an invoice composed from a JSON file carries the values the
// item screen computes (worked out by hand below) and header totals equal to the sums of its items;
// refused files store nothing; the list filters by status; a clone is a new invoice in typing without
// the source's protocol; only an invoice in typing can be deleted.
#include "BancoTeste.h"

#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "Dataset.Factory.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Service.Instalacao.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {
// Outcome of one run of the program; codigo stays -1 when the run did not finish in time or did
// not exit normally, and then both texts stay empty.
struct TResultado
{
    int codigo = -1;
    QString saida;
    QString erro;
};

// Two items over products of the register, the first with the operator's price, discount and freight
// typed over the product's, the second found by its GTIN with its ICMS rate typed over.
const char *const NOTA = R"({
  "cliente": "529.982.247-25",
  "cabecalho": {"ID_NATOPERACAO": 1, "MEIO_PAGAMENTO": "01", "INFO_COMPLEMENTAR": "PEDIDO VIA TELEFONE",
                "PEDIDO": "PC-77"},
  "itens": [
    {"produto": "P-1", "QUANTIDADE": 3, "VL_UNITARIO": 19.90, "VL_DESCONTO": 2.35, "VL_FRETE": 5.00},
    {"produto": "7891234567895", "QUANTIDADE": 2, "ICMS_ALIQUOTA": 12}
  ]
})";
} // namespace

class TstCtlNotas : public QObject
{
    Q_OBJECT

    QTemporaryDir FRaiz;
    QString FPastaFb;
    QString FPastaPg;
    std::unique_ptr<TBancosTeste> FBancos;

    // Runs the program on aPasta and waits at most 120 s. QUILLON_HOME is removed from the
    // inherited environment so that only --data-dir picks the installation. The environment is
    // read at call time, so the QUILLON_CHAVE_FILE set in initTestCase reaches every run. A crash
    // or timeout gives codigo -1, which no test accepts.
    static TResultado doRodar(const QString &aPasta, const QStringList &aArgs)
    {
        QProcess processo;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.remove(u"QUILLON_HOME"_s);
        processo.setProcessEnvironment(ambiente);
        processo.start(QStringLiteral(QUILLON_CTL), QStringList { u"--data-dir"_s, aPasta } + aArgs);
        TResultado r;
        if (!processo.waitForFinished(120000))
            return r;
        // A crash reports -1 instead of the exit code, which Qt leaves undefined for an abnormal
        // exit.
        r.codigo = processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1;
        r.saida = QString::fromUtf8(processo.readAllStandardOutput());
        r.erro = QString::fromUtf8(processo.readAllStandardError());
        return r;
    }

    // SQL on the installation's database through its settings file; closed before the program runs.
    static void doSql(const QString &aPasta, const QString &aSql)
    {
        // Points this process at aPasta, so the factory below connects with that folder's
        // String_Conexao.ini, the same one the program reads through --data-dir.
        THelperPastas::doDefinePastaInstalacao(aPasta);
        iConexaoPtr conexao = TFactoryConexao::New();
        conexao->Conectar();
        TFactoryDataset::New()->Connection(conexao)->Sql(aSql)->ExecSQL();
        // Each call opens its own connection and closes it physically here, so no connection of
        // the test stays open between statements.
        std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
    }

    // FPastaPg stays empty when initTestCase found no PostgreSQL, and every test skips on an empty
    // folder.
    QString doPasta(const QString &aBanco) const { return aBanco == u"pg"_s ? FPastaPg : FPastaFb; }

    // One issuer of the normal regime in SP on homologation, a customer in SP and two products taxed
    // at 18 % ICMS, 1.65 % PIS and 7.6 % COFINS; no invoice.
    static void doCadastros(const QString &aPasta)
    {
        // Every table is emptied before the register is written, so each test starts with no
        // invoice and NUMERO_NOTA 0 makes the first created invoice number 1.
        for (const QString &tabela :
            { u"TB_NFE_ITEM"_s, u"TB_NFE"_s, u"TB_PESSOA"_s, u"TB_PRODUTO"_s, u"TB_EMPRESA"_s })
            doSql(aPasta, u"DELETE FROM "_s + tabela);
        doSql(aPasta,
            u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, WS_TIPO_AMBIENTE, STATUS, EMISSOR_PADRAO, "
            "CRT, SERIE, SERIE_INICIAL, NUMERO_NOTA) VALUES (1, 'ALFA COMERCIO LTDA', '11222333000181', 'SP', 'H', "
            "'ATIVO', 1, 3, 1, 1, 0)"_s);
        // CNPJ_CPF holds the digits of NOTA's formatted "cliente", so the lookup that criarMostrar
        // relies on must match it without the punctuation.
        doSql(aPasta,
            u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, CNPJ_CPF, MUNICIPIO, UF, ATIVO, CONSUMIDOR_FINAL) "
            "VALUES (10, 1, 'CLIENTE DA ALFA', '52998224725', 'CAMPINAS', 'SP', 'S', 1)"_s);
        // Template for both products: %1 to %4 are the id, code, GTIN and description, and each
        // takes a unit price of 10, so item 2 of NOTA is priced at 10.00.
        const QString produto
            = u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, GTIN, DESCRICAO, UND, VL_UNITARIO, NCM, CST, "
              "ORIGEM, ID_CSTPIS, ID_CSTCOFINS, ID_CSTIPI, ICMS_ALIQUOTA, PIS_ALIQUOTA, COFINS_ALIQUOTA, "
              "VENDA_CFOP_DENTRO, VENDA_CFOP_FORA) VALUES (%1, 1, '%2', '%3', '%4', 'UN', 10, '73181500', '00', 0, "
              "'01', '01', '53', 18, 1.65, 7.6, 5102, 6102)"_s;
        doSql(aPasta, produto.arg(u"1"_s, u"P-1"_s, u"7890000000017"_s, u"PARAFUSO"_s));
        // This GTIN is the one NOTA's second item names as "produto".
        doSql(aPasta, produto.arg(u"2"_s, u"P-2"_s, u"7891234567895"_s, u"PORCA"_s));
    }

    // Writes aConteudo to a new file under FRaiz and returns its path. The static counter gives
    // each call its own name, so two files written in one test never overwrite each other. A
    // failed or short write aborts the whole run through qFatal.
    QString doArquivo(const QByteArray &aConteudo)
    {
        static int sequencia = 0;
        const QString caminho = FRaiz.filePath(u"nota-%1.json"_s.arg(++sequencia));
        QFile arquivo(caminho);
        if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(aConteudo) != aConteudo.size())
            qFatal("arquivo da nota");
        return caminho;
    }

    // Parses the program's stdout as a JSON object. On bad output it only warns, with both
    // streams, and returns an empty object, so the test's own comparisons fail next.
    static QJsonObject doJsonObjeto(const TResultado &r)
    {
        QJsonParseError erro {};
        const QJsonDocument doc = QJsonDocument::fromJson(r.saida.toUtf8(), &erro);
        if (erro.error != QJsonParseError::NoError || !doc.isObject())
            qWarning("JSON inválido: %s / %s", qPrintable(r.saida), qPrintable(r.erro));
        return doc.object();
    }

    // Same as doJsonObjeto for a top-level array, as "listar --json" prints.
    static QJsonArray doJsonLista(const TResultado &r)
    {
        QJsonParseError erro {};
        const QJsonDocument doc = QJsonDocument::fromJson(r.saida.toUtf8(), &erro);
        if (erro.error != QJsonParseError::NoError || !doc.isArray())
            qWarning("JSON inválido: %s / %s", qPrintable(r.saida), qPrintable(r.erro));
        return doc.array();
    }

    // Creates an invoice from aNota, which defaults to NOTA through the implicit QByteArray
    // conversion. It returns the number the program prints on stdout, or -1 when the exit code is
    // not 0 or the text is not an integer.
    int doCriar(const QString &aPasta, const QByteArray &aNota = NOTA)
    {
        const TResultado r = doRodar(aPasta, { u"nota"_s, u"criar"_s, u"--json"_s, doArquivo(aNota) });
        if (r.codigo != 0)
            qWarning("nota criar: %s", qPrintable(r.erro));
        bool ok = false;
        const int numero = r.saida.trimmed().toInt(&ok);
        return r.codigo == 0 && ok ? numero : -1;
    }

    // A refusal must exit with 1 and print exactly one line, prefixed "quillon-ctl: " and
    // containing aTrecho, on stderr, with nothing on stdout. A failing QVERIFY here returns only
    // from this helper, and QtTest still records the failure.
    static void doVerificaRecusa(const TResultado &r, const QString &aTrecho)
    {
        QVERIFY2(r.codigo == 1, qPrintable(u"código %1, erro: %2"_s.arg(r.codigo).arg(r.erro)));
        QVERIFY2(r.erro.startsWith(u"quillon-ctl: "_s), qPrintable(r.erro));
        QCOMPARE(r.erro.count(u'\n'), 1);
        QVERIFY2(r.erro.contains(aTrecho), qPrintable(r.erro));
        QVERIFY(r.saida.isEmpty());
    }

    // Shared data rows for the tests that run once per database.
    static void doBancos()
    {
        QTest::addColumn<QString>("banco");
        QTest::newRow("firebird") << u"fb"_s;
        QTest::newRow("postgresql") << u"pg"_s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FRaiz.isValid());
        FPastaFb = FRaiz.filePath(u"instalacao fb"_s);
        // Set before the installation is created, so both the installation and every later run of
        // the program use this key file inside FRaiz.
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(FRaiz.filePath(u"chave.bin"_s)));
        TServiceInstalacao::doCriarInstalacao(FPastaFb);
        // Without PostgreSQL only the Firebird folder exists. FPastaPg stays empty, and doPasta
        // uses that to skip the "pg" rows.
        if (!TBancosTeste::HaPostgres())
            return;
        FBancos = std::make_unique<TBancosTeste>();
        // Creates a fresh PostgreSQL database. UltimoArquivo then gives the name the settings file
        // points at.
        FBancos->Nova(tbPostgreSQL);
        FPastaPg = FRaiz.filePath(u"instalacao pg"_s);
        QVERIFY(QDir().mkpath(FPastaPg));
        const QString ini = QDir(FPastaPg).filePath(u"String_Conexao.ini"_s);
        // Writes the settings file by hand: the folder only holds String_Conexao.ini, aimed at the
        // test server named by the QUILLON_TEST_PG_* variables.
        THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_BANCO", tbPostgreSQL, ini);
        THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_ENGINE", teQtSql, ini);
        THelperIni::doGravaString(u"CONEXAO", u"Database", FBancos->UltimoArquivo(), ini);
        THelperIni::doGravaString(u"CONEXAO", u"Servidor", qEnvironmentVariable("QUILLON_TEST_PG_HOST"), ini);
        THelperIni::doGravaString(u"CONEXAO", u"Porta", qEnvironmentVariable("QUILLON_TEST_PG_PORT"), ini);
        THelperIni::doGravaString(u"CONEXAO", u"User_name", qEnvironmentVariable("QUILLON_TEST_PG_USER"), ini);
        THelperIni::doGravaString(u"CONEXAO", u"Password", qEnvironmentVariable("QUILLON_TEST_PG_PASSWORD"), ini);
    }

    void cleanupTestCase() { FBancos.reset(); }

    // The stored invoice has the hand-worked values of each item and header totals equal to their sums;
    // money leaves "mostrar" with two places.
    void criarMostrar_data() { doBancos(); }
    void criarMostrar()
    {
        QFETCH(QString, banco);
        const QString pasta = doPasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doCadastros(pasta);
        const int numero = doCriar(pasta);
        // Number 1 follows from NUMERO_NOTA 0 in doCadastros and the empty TB_NFE.
        QCOMPARE(numero, 1);

        const TResultado r = doRodar(pasta, { u"nota"_s, u"mostrar"_s, u"1"_s, u"--json"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        const QJsonObject nota = doJsonObjeto(r);
        const QJsonObject cab = nota.value(u"cabecalho"_s).toObject();
        const QJsonArray itens = nota.value(u"itens"_s).toArray();
        QCOMPARE(itens.size(), 2);

        // Item 1: 3 × 19.90 = 59.70; total 59.70 + 5.00 freight − 2.35 discount = 62.35. ICMS base
        // (59.70 − 2.35) + 5.00 = 62.35, 18 % = 11.223 → 11.22 (R). The recipient pays the freight (the
        // list's default), so PIS and COFINS take 62.35 − 5.00 = 57.35: 1.65 % = 0.946… → 0.94 and
        // 7.6 % = 4.3586 → 4.35 (T).
        const QJsonObject i1 = itens.at(0).toObject();
        QCOMPARE(i1.value(u"ITEM"_s).toInt(), 1);
        QCOMPARE(i1.value(u"ID_PRODUTO"_s).toInt(), 1);
        QCOMPARE(i1.value(u"CFOP"_s).toInt(), 5102);
        QCOMPARE(i1.value(u"CST"_s).toString(), u"00"_s);
        QCOMPARE(i1.value(u"PEDIDO"_s).toString(), u"PC-77"_s);
        const QList<std::pair<const char *, double>> esperados1 { { "SUB_TOTAL", 59.70 }, { "VL_DESCONTO", 2.35 },
            { "VL_FRETE", 5.00 }, { "VL_TOTAL", 62.35 }, { "ICMS_VBASE", 62.35 }, { "ICMS_ALIQUOTA", 18 },
            { "ICMS_VIMPOSTO", 11.22 }, { "PIS_VBASE", 57.35 }, { "PIS_VIMPOSTO", 0.94 }, { "COFINS_VBASE", 57.35 },
            { "COFINS_VIMPOSTO", 4.35 }, { "IPI_VIMPOSTO", 0 } };
        // qFuzzyCompare never matches when one side is 0, so both sides are shifted by 1. That
        // lets IPI_VIMPOSTO 0 compare as 1 against 1.
        for (const auto &[campo, valor] : esperados1)
            QVERIFY2(qFuzzyCompare(1 + i1.value(QLatin1String(campo)).toDouble(), 1 + valor), campo);

        // Item 2 (found by GTIN): 2 × 10.00 = 20.00 at the typed 12 %: ICMS 2.40, PIS 0.33, COFINS 1.52.
        const QJsonObject i2 = itens.at(1).toObject();
        QCOMPARE(i2.value(u"ID_PRODUTO"_s).toInt(), 2);
        // Worked values: PIS 1.65 % of 20.00 = 0.33 and COFINS 7.6 % of 20.00 = 1.52, with no
        // freight or discount to take out of either base.
        const QList<std::pair<const char *, double>> esperados2 { { "VL_TOTAL", 20.00 }, { "ICMS_VBASE", 20.00 },
            { "ICMS_ALIQUOTA", 12 }, { "ICMS_VIMPOSTO", 2.40 }, { "PIS_VIMPOSTO", 0.33 }, { "COFINS_VIMPOSTO", 1.52 } };
        for (const auto &[campo, valor] : esperados2)
            QVERIFY2(qFuzzyCompare(1 + i2.value(QLatin1String(campo)).toDouble(), 1 + valor), campo);

        // The header: the customer's choices, the default and typed columns, the totals as the sums.
        QCOMPARE(cab.value(u"SITUACAO"_s).toString(), u"A"_s);
        QCOMPARE(cab.value(u"ID_PESSOA"_s).toInt(), 10);
        QCOMPARE(cab.value(u"DESTINO_OPERACAO"_s).toInt(), 0);
        QCOMPARE(cab.value(u"CLIENTE_CONSUMIDOR_FINAL"_s).toInt(), 1);
        QCOMPARE(cab.value(u"TIPOFRETE"_s).toInt(), 1);
        QCOMPARE(cab.value(u"OBSERVACAO"_s).toString(), u"PEDIDO VIA TELEFONE"_s);
        QCOMPARE(cab.value(u"AMBIENTE"_s).toString(), u"H"_s);
        // The header sums of items 1 and 2: products 59.70 + 20.00 = 79.70, ICMS base 62.35 +
        // 20.00 = 82.35, ICMS 11.22 + 2.40 = 13.62, PIS 0.94 + 0.33 = 1.27, COFINS 4.35 + 1.52 =
        // 5.87, and invoice total 62.35 + 20.00 = 82.35.
        const QList<std::pair<const char *, double>> totais { { "VL_PRODUTOS", 79.70 }, { "VL_DESCONTO", 2.35 },
            { "VL_FRETE", 5.00 }, { "VL_BASE_ICMS", 82.35 }, { "VL_ICMS", 13.62 }, { "VL_PIS", 1.27 },
            { "VL_COFINS", 5.87 }, { "VL_TOTAL_NF", 82.35 } };
        for (const auto &[campo, valor] : totais)
            QVERIFY2(qFuzzyCompare(1 + cab.value(QLatin1String(campo)).toDouble(), 1 + valor), campo);
        // Checks each header column against the sum the items actually carry, not only against the
        // numbers written above. SUB_TOTAL is the item column behind VL_PRODUTOS.
        for (const char *campo : { "VL_ICMS", "VL_PIS", "VL_COFINS", "VL_PRODUTOS" }) {
            double soma = 0;
            const QString coluna = QString::fromLatin1(campo);
            const QString item = coluna == u"VL_ICMS"_s ? u"ICMS_VIMPOSTO"_s
                : coluna == u"VL_PIS"_s                 ? u"PIS_VIMPOSTO"_s
                : coluna == u"VL_COFINS"_s              ? u"COFINS_VIMPOSTO"_s
                                                        : u"SUB_TOTAL"_s;
            for (const QJsonValue &i : itens)
                soma += i.toObject().value(item).toDouble();
            // Compares in whole cents, because a double sum such as 11.22 + 2.40 need not equal
            // 13.62 exactly.
            QCOMPARE(qRound64(cab.value(coluna).toDouble() * 100), qRound64(soma * 100));
        }
        // Two places in the text itself, not only in the value.
        QVERIFY2(r.saida.contains(u"\"VL_FRETE\": 5.00"_s), qPrintable(r.saida));
        QVERIFY2(r.saida.contains(u"\"VL_PRODUTOS\": 79.70"_s), qPrintable(r.saida));
        QVERIFY2(r.saida.contains(u"\"ICMS_VIMPOSTO\": 2.40"_s), qPrintable(r.saida));
    }

    // A refused file ends with 1 and one line, and stores nothing.
    void criarRecusado_data()
    {
        QTest::addColumn<QString>("banco");
        QTest::addColumn<QByteArray>("nota");
        QTest::addColumn<QString>("trecho");
        // The pieces below are valid on their own. Each row replaces just one of them with the bad
        // part, so the refusal can come only from that change.
        const QByteArray item = R"({"produto": "P-1", "QUANTIDADE": 1})";
        const QByteArray cab = R"("cabecalho": {"ID_NATOPERACAO": 1, "MEIO_PAGAMENTO": "01"})";
        // Builds a whole invoice file from a customer, a "cabecalho" member and one item.
        auto nota = [&](const QByteArray &aCliente, const QByteArray &aCab, const QByteArray &aItem) {
            return "{\"cliente\": \"" + aCliente + "\", " + aCab + ", \"itens\": [" + aItem + "]}";
        };
        // Each case gets one row per database, named with the database as a prefix so the names
        // stay unique. The "pg" rows skip at run time when there is no server.
        for (const QString &banco : { u"fb"_s, u"pg"_s }) {
            auto linha = [&](const char *aNome) -> QTestData & {
                return QTest::newRow(qPrintable(banco + u": "_s + QLatin1String(aNome)));
            };
            // A customer absent from the register must be named in the message.
            linha("cliente desconhecido") << banco << nota("11444777000161", cab, item) << u"cliente 11444777000161"_s;
            linha("produto desconhecido")
                << banco << nota("52998224725", cab, R"({"produto": "X-9"})") << u"produto X-9 não encontrado"_s;
            // NUMERO, SITUACAO and NPROT are values the program sets itself, so a file that types
            // any of them is refused by the column's name.
            linha("número informado") << banco
                                      << nota("52998224725", R"("cabecalho": {"NUMERO": 5, "ID_NATOPERACAO": 1})", item)
                                      << u"NUMERO"_s;
            linha("situação informada") << banco
                                        << nota("52998224725", R"("cabecalho": {"SITUACAO": "E", "ID_NATOPERACAO": 1})",
                                               item)
                                        << u"SITUACAO"_s;
            linha("protocolo informado") << banco
                                         << nota("52998224725", R"("cabecalho": {"NPROT": "135000000000001"})", item)
                                         << u"NPROT"_s;
            linha("coluna desconhecida") << banco << nota("52998224725", R"("cabecalho": {"COR": "AZUL"})", item)
                                         << u"\"COR\""_s;
            linha("sem meio de pagamento")
                << banco << nota("52998224725", R"("cabecalho": {"ID_NATOPERACAO": 1})", item)
                << u"Informe o MEIO DE PAGAMENTO !"_s;
            linha("quantidade zero") << banco << nota("52998224725", cab, R"({"produto": "P-1", "QUANTIDADE": 0})")
                                     << u"Preencha o campo QUANTIDADE !"_s;
            // VL_TOTAL is computed from the item, so typing it is refused, like any other computed
            // value.
            linha("total calculado informado")
                << banco << nota("52998224725", cab, R"({"produto": "P-1", "VL_TOTAL": 1.00})") << u"VL_TOTAL"_s;
            // Money must be a JSON number. A string with a comma decimal is refused by its column
            // name instead of being read.
            linha("preço como texto") << banco
                                      << nota("52998224725", cab, R"({"produto": "P-1", "VL_UNITARIO": "9,90"})")
                                      << u"VL_UNITARIO"_s;
        }
    }
    void criarRecusado()
    {
        QFETCH(QString, banco);
        QFETCH(QByteArray, nota);
        QFETCH(QString, trecho);
        const QString pasta = doPasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doCadastros(pasta);
        // doCadastros has just emptied TB_NFE, so the empty list checked below shows the refused
        // file stored nothing.
        doVerificaRecusa(doRodar(pasta, { u"nota"_s, u"criar"_s, u"--json"_s, doArquivo(nota) }), trecho);
        const TResultado lista = doRodar(pasta, { u"nota"_s, u"listar"_s, u"--json"_s });
        QCOMPARE(lista.codigo, 0);
        QCOMPARE(doJsonLista(lista).size(), 0);
    }

    // Bad command lines must end with code 2 and the usage text instead of the refusal format of
    // doVerificaRecusa.
    void usoIncorreto_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("criar sem arquivo") << QStringList { u"nota"_s, u"criar"_s };
        QTest::newRow("mostrar sem número") << QStringList { u"nota"_s, u"mostrar"_s, u"--json"_s };
        QTest::newRow("mostrar sem --json") << QStringList { u"nota"_s, u"mostrar"_s, u"1"_s };
        QTest::newRow("número inválido") << QStringList { u"nota"_s, u"excluir"_s, u"um"_s };
        QTest::newRow("situação inválida") << QStringList { u"nota"_s, u"listar"_s, u"--situacao"_s, u"X"_s };
        QTest::newRow("série sem valor") << QStringList { u"nota"_s, u"clonar"_s, u"1"_s, u"--serie"_s };
    }
    void usoIncorreto()
    {
        QFETCH(QStringList, args);
        // Always on the Firebird folder, since a bad command line does not depend on the database.
        const TResultado r = doRodar(FPastaFb, args);
        QCOMPARE(r.codigo, 2);
        QVERIFY2(r.erro.contains(u"Uso: quillon-ctl"_s), qPrintable(r.erro));
    }

    // listar --situacao, clonar and excluir on three invoices, one of them authorised.
    void listarClonarExcluir_data() { doBancos(); }
    void listarClonarExcluir()
    {
        QFETCH(QString, banco);
        const QString pasta = doPasta(banco);
        if (pasta.isEmpty())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doCadastros(pasta);
        // Both creations use NOTA, so invoices 1 and 2 have the same values, each with VL_TOTAL_NF
        // 82.35.
        QCOMPARE(doCriar(pasta), 1);
        QCOMPARE(doCriar(pasta), 2);
        // Marks invoice 2 authorised directly in the database, with a protocol and a 44-character
        // access key, so the clone and the deletion have one to refuse or strip.
        doSql(pasta,
            u"UPDATE TB_NFE SET SITUACAO = 'E', NPROT = '135240000000001', CHAVE_ACESSO = '%1' WHERE NUMERO = 2"_s.arg(
                QString(44, u'3')));

        TResultado r = doRodar(pasta, { u"nota"_s, u"listar"_s, u"--situacao"_s, u"E"_s, u"--json"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QJsonArray lista = doJsonLista(r);
        QCOMPARE(lista.size(), 1);
        QCOMPARE(lista.at(0).toObject().value(u"NUMERO"_s).toInt(), 2);
        QVERIFY2(r.saida.contains(u"\"VL_TOTAL_NF\": 82.35"_s), qPrintable(r.saida));
        // The option is also accepted in the --situacao=A form, and without --json the output is a
        // text table.
        r = doRodar(pasta, { u"nota"_s, u"listar"_s, u"--situacao=A"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QVERIFY2(r.saida.contains(u"CLIENTE DA ALFA"_s) && r.saida.contains(u"82.35"_s), qPrintable(r.saida));
        // One heading line plus one line per invoice, so 2 means invoice 2 was filtered out.
        QCOMPARE(r.saida.trimmed().split(u'\n').size(), 2); // heading and invoice 1
        // No invoice has this status. The program reports that in text and still exits with 0.
        r = doRodar(pasta, { u"nota"_s, u"listar"_s, u"--situacao"_s, u"C"_s });
        QVERIFY2(r.codigo == 0 && r.saida.contains(u"Nenhuma nota"_s), qPrintable(r.saida + r.erro));

        // The authorised invoice cloned: a new number in typing, without its protocol or key.
        r = doRodar(pasta, { u"nota"_s, u"clonar"_s, u"2"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        // The clone takes the next free number, 3, and prints it alone on stdout.
        QCOMPARE(r.saida.trimmed(), u"3"_s);
        r = doRodar(pasta, { u"nota"_s, u"mostrar"_s, u"3"_s, u"--serie"_s, u"1"_s, u"--json"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        const QJsonObject clone = doJsonObjeto(r);
        const QJsonObject cab = clone.value(u"cabecalho"_s).toObject();
        QCOMPARE(cab.value(u"SITUACAO"_s).toString(), u"A"_s);
        QVERIFY(cab.value(u"NPROT"_s).isNull());
        QVERIFY(cab.value(u"CHAVE_ACESSO"_s).isNull());
        // Values come along from the source, even though the status, protocol and key do not.
        QCOMPARE(cab.value(u"VL_TOTAL_NF"_s).toDouble(), 82.35);
        QCOMPARE(clone.value(u"itens"_s).toArray().size(), 2);

        // Only an invoice in typing is deleted; a missing one is refused rather than reported done.
        doVerificaRecusa(doRodar(pasta, { u"nota"_s, u"excluir"_s, u"2"_s }), u"Somente uma nota em digitação"_s);
        // The refused deletion left invoice 2 in place.
        QCOMPARE(doRodar(pasta, { u"nota"_s, u"mostrar"_s, u"2"_s, u"--json"_s }).codigo, 0);
        r = doRodar(pasta, { u"nota"_s, u"excluir"_s, u"1"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        // After a deletion, both showing and deleting the same number again must be refused with
        // "não encontrada".
        doVerificaRecusa(doRodar(pasta, { u"nota"_s, u"mostrar"_s, u"1"_s, u"--json"_s }), u"não encontrada"_s);
        doVerificaRecusa(doRodar(pasta, { u"nota"_s, u"excluir"_s, u"1"_s }), u"não encontrada"_s);
        r = doRodar(pasta, { u"nota"_s, u"listar"_s, u"--json"_s });
        lista = doJsonLista(r);
        // Only invoices 3 and 2 remain, and the list puts the higher number first.
        QCOMPARE(lista.size(), 2);
        QCOMPARE(lista.at(0).toObject().value(u"NUMERO"_s).toInt(), 3);
        QCOMPARE(lista.at(1).toObject().value(u"NUMERO"_s).toInt(), 2);

        // An inactive issuer's invoices are read, never added to.
        doSql(pasta, u"UPDATE TB_EMPRESA SET STATUS = 'INATIVO' WHERE ID_EMPRESA = 1"_s);
        doVerificaRecusa(doRodar(pasta, { u"nota"_s, u"criar"_s, u"--json"_s, doArquivo(NOTA) }), u"INATIVO"_s);
        doVerificaRecusa(doRodar(pasta, { u"nota"_s, u"clonar"_s, u"3"_s }), u"INATIVO"_s);
        // Neither refused run added an invoice.
        QCOMPARE(doJsonLista(doRodar(pasta, { u"nota"_s, u"listar"_s, u"--json"_s })).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstCtlNotas)
#include "tst_ctl_notas.moc"
