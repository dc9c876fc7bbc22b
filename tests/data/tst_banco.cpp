// The query builder, the script executor, the probes and the delivered schema on real databases:
// embedded Firebird always, PostgreSQL when the test server is configured, SQLite where cheap.
#include "BancoTeste.h"
#include "ClientDataSet.h"
#include "Dataset.Factory.h"
#include "ExecDDL.Factory.h"
#include "Helper.DataSet.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Service.AtualizacaoBanco.h"
#include "Service.Geral.h"

#include <QDirIterator>
#include <QtTest>

#include <atomic>
#include <thread>

// Each data-driven test fetches the product type, skips PostgreSQL when no server is configured,
// and gets a new database from Novo. Novo also installs that database as the shared connection,
// and the static TServiceGeral and migration calls, which take no connection, act on it.
class TstBanco : public QObject
{
    Q_OBJECT

    std::unique_ptr<TBancosTeste> FBancos;
    // Used as the installation folder, so the connection ini and the SQL log files are written
    // under a temporary directory.
    QTemporaryDir FInstalacao;

    // Reads the tipo column itself, so it can only be called from a data-driven test whose rows
    // define it.
    iConexaoPtr Novo()
    {
        QFETCH(int, tipo);
        iConexaoPtr conexao = FBancos->Nova(TTipoBanco(tipo));
        TFactoryConexao::doDefineConexaoCompartilhada(conexao);
        return conexao;
    }

    // A new builder on each call, so separate checks share no pending text or parameters.
    static iDatasetPtr Ds(const iConexaoPtr &aConexao) { return TFactoryDataset::New()->Connection(aConexao); }

private Q_SLOTS:
    void initTestCase()
    {
        // The installation folder is set before the fixture exists, so any ini or log path the
        // product computes falls inside the temporary folder.
        THelperPastas::doDefinePastaInstalacao(FInstalacao.path());
        FBancos = std::make_unique<TBancosTeste>();
    }

    void cleanupTestCase()
    {
        // The shared connection is cleared before the fixture is destroyed and drops its
        // PostgreSQL databases.
        TFactoryConexao::doDefineConexaoCompartilhada(nullptr);
        FBancos.reset();
    }

    // Each test starts without any String_Conexao.ini that an earlier test wrote.
    void init() { QFile::remove(FInstalacao.filePath(u"String_Conexao.ini"_qs)); }

    void estruturaEConteudo_data() { doLinhasProdutos(); }
    void estruturaEConteudo()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        // Every listed table must be found by its upper-case name.
        for (const char *tabela : { "TB_EMPRESA", "TB_PESSOA", "TB_PRODUTO", "TB_TRANSPORTADORA", "TB_NFE",
                 "TB_NFE_ITEM", "TB_NFE_EVENTO", "TB_NFE_INUTILIZACAO", "TB_NATOPERACAO", "TB_MENSAGEM_ADICIONAL",
                 "TB_CFOP", "TB_UNIDADE", "TB_CIDADE", "TB_IBPT", "TB_ORIGEM", "TB_CST", "TB_CSTPIS", "TB_CSTCOFINS",
                 "TB_CSTIPI", "TB_CRT", "TB_FORMA_PAGAMENTO" })
            QVERIFY2(TServiceGeral::IsTabelaExiste(QString::fromLatin1(tabela)), tabela);
        // The lookup is exact: a lower-case name, an unknown table and TB_LOG_VERSAO all report
        // absent.
        QVERIFY(!TServiceGeral::IsTabelaExiste(u"TB_NAO_EXISTE"_qs));
        QVERIFY(!TServiceGeral::IsTabelaExiste(u"tb_empresa"_qs));
        QVERIFY(!TServiceGeral::IsTabelaExiste(u"TB_LOG_VERSAO"_qs));
        // Column lookups are exact on both table and column name, and a column is found only in
        // its own table.
        QVERIFY(TServiceGeral::IsCampoExisteNaTabela(u"TB_EMPRESA"_qs, u"ALIQUOTA_SN"_qs));
        QVERIFY(!TServiceGeral::IsCampoExisteNaTabela(u"TB_EMPRESA"_qs, u"aliquota_sn"_qs));
        QVERIFY(!TServiceGeral::IsCampoExisteNaTabela(u"tb_empresa"_qs, u"ALIQUOTA_SN"_qs));
        QVERIFY(!TServiceGeral::IsCampoExisteNaTabela(u"TB_EMPRESA"_qs, u"NAO_EXISTE"_qs));
        QVERIFY(!TServiceGeral::IsCampoExisteNaTabela(u"TB_PESSOA"_qs, u"ALIQUOTA_SN"_qs));

        // Counts rows of the delivered data; an empty aWhere applies no filter and counts the
        // whole table.
        const auto contar = [&](const QString &aTabela, const QString &aWhere = QString()) {
            return Ds(conexao)->Select(u"COUNT(*)"_qs)->From(aTabela)->Where(aWhere)->ToResultInteger();
        };
        // These counts pin the delivered reference rows, so changing the shipped data means
        // updating them.
        QCOMPARE(contar(u"TB_CIDADE"_qs), 5570);
        QCOMPARE(contar(u"TB_CIDADE"_qs, u"ID_UF = 'SP'"_qs), 645);
        QCOMPARE(contar(u"TB_ORIGEM"_qs), 9);
        QCOMPARE(contar(u"TB_CRT"_qs), 4);
        QCOMPARE(contar(u"TB_CST"_qs, u"SIMPLES_NACIONAL = 'S'"_qs), 10);
        QCOMPARE(contar(u"TB_CST"_qs, u"SIMPLES_NACIONAL IN ('N', 'A')"_qs), 11);
        QCOMPARE(contar(u"TB_CSTPIS"_qs), contar(u"TB_CSTCOFINS"_qs));
        QVERIFY(contar(u"TB_CFOP"_qs, u"CFOP IN (5102, 6102, 1102, 2102, 5405, 6108, 5949)"_qs) == 7);
        // Counts CFOPs below 5000 whose TIPO is not E and CFOPs above 5000 whose TIPO is not S;
        // none may exist.
        QCOMPARE(contar(u"TB_CFOP"_qs, u"(CFOP < 5000 AND TIPO <> 'E') OR (CFOP > 5000 AND TIPO <> 'S')"_qs), 0);
        QCOMPARE(contar(u"TB_FORMA_PAGAMENTO"_qs, u"CODIGO IN ('01', '17', '90', '99')"_qs), 4);
        QVERIFY(contar(u"TB_UNIDADE"_qs, u"ID_UNIDADE = 'UN'"_qs) == 1);
        // Accented text must come back intact from every product.
        QCOMPARE(Ds(conexao)
                     ->Select(u"DESCRICAO"_qs)
                     ->From(u"TB_CIDADE"_qs)
                     ->Where(u"COD_IBGE = 3550308"_qs)
                     ->ToResultString(),
            u"São Paulo"_qs);
        QCOMPARE(Ds(conexao)->Select(u"DESCRICAO"_qs)->From(u"TB_CRT"_qs)->Where(u"ID_CRT = 4"_qs)->ToResultString(),
            u"SIMPLES NACIONAL - MICROEMPREENDEDOR INDIVIDUAL (MEI)"_qs);
    }

    void chaveDoEmissorEStatusPadrao_data() { doLinhasProdutos(); }
    void chaveDoEmissorEStatusPadrao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        // As the issuer screen saves: the key column is key-only, so it stays out of the INSERT.
        TClientDataSet cds;
        cds.AddFieldDef(u"ID_EMPRESA"_qs, ftInteger);
        cds.AddFieldDef(u"RAZAO_SOCIAL"_qs, ftString, 150);
        cds.AddFieldDef(u"CRT"_qs, ftInteger);
        cds.CreateDataSet();
        cds.FieldByName(u"ID_EMPRESA"_qs).setProviderFlags(TProviderFlags(pfInKey));
        for (const auto &[nome, crt] : { std::pair { u"EMPRESA A"_qs, 1 }, std::pair { u"EMPRESA B"_qs, 3 } }) {
            cds.Append();
            // The -1 is never sent. The keys read back must be positive and increasing, which
            // shows the database assigned them.
            cds.FieldByName(u"ID_EMPRESA"_qs).setAsInteger(-1);
            cds.FieldByName(u"RAZAO_SOCIAL"_qs).setAsString(nome);
            cds.FieldByName(u"CRT"_qs).setAsInteger(crt);
            const QString sql = THelperDataSet::doMontaSQLInsert(u"TB_EMPRESA"_qs, cds);
            TParametros parametros;
            THelperDataSet::doMontaParametrosInsert(parametros, cds);
            Ds(conexao)->Sql(sql)->SetParams(parametros)->ExecSQL();
        }
        // Reading back checks the schema defaults on rows inserted without those columns: STATUS
        // is ATIVO and ALIQUOTA_SN is zero.
        TClientDataSet lidos;
        Ds(conexao)
            ->Select(u"ID_EMPRESA, RAZAO_SOCIAL, STATUS, ALIQUOTA_SN"_qs)
            ->From(u"TB_EMPRESA"_qs)
            ->OrderAsc(u"ID_EMPRESA"_qs)
            ->OpenSQL(&lidos);
        QCOMPARE(lidos.RecordCount(), 2);
        lidos.First();
        const int primeiro = lidos.FieldByName(u"ID_EMPRESA"_qs).AsInteger();
        QVERIFY(primeiro > 0);
        QCOMPARE(lidos.FieldByName(u"STATUS"_qs).AsString(), u"ATIVO"_qs);
        QCOMPARE(lidos.FieldByName(u"ALIQUOTA_SN"_qs).AsFloat(), 0.0);
        lidos.Next();
        QVERIFY(lidos.FieldByName(u"ID_EMPRESA"_qs).AsInteger() > primeiro);
        // The first company was given CRT 1 and the second CRT 3. An id with no row counts as not
        // Simples Nacional.
        QVERIFY(TServiceGeral::IsEmpresaSimplesNacional(primeiro));
        QVERIFY(!TServiceGeral::IsEmpresaSimplesNacional(lidos.FieldByName(u"ID_EMPRESA"_qs).AsInteger()));
        QVERIFY(!TServiceGeral::IsEmpresaSimplesNacional(99999));
    }

    // On Firebird every CRT from 1 to 4 is tried, and 1 and 4 are expected to count as Simples
    // Nacional. PostgreSQL repeats one case of each kind.
    void simplesNacional_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("crt");
        QTest::addColumn<bool>("simples");
        for (int crt = 1; crt <= 4; ++crt)
            QTest::addRow("fb-crt%d", crt) << int(tbFirebird) << crt << (crt == 1 || crt == 4);
        QTest::newRow("pg-crt4") << int(tbPostgreSQL) << 4 << true;
        QTest::newRow("pg-crt2") << int(tbPostgreSQL) << 2 << false;
    }
    void simplesNacional()
    {
        QFETCH(int, tipo);
        QFETCH(int, crt);
        QFETCH(bool, simples);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        // An explicit id 7 is inserted, so the check does not depend on key generation.
        Ds(conexao)
            ->Sql(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CRT) VALUES (7, 'X', :CRT)"_qs)
            ->ParamInteger(u"CRT"_qs, crt)
            ->ExecSQL();
        QCOMPARE(TServiceGeral::IsEmpresaSimplesNacional(7), simples);
    }

    void ligacaoPosicional_data() { doLinhasProdutos(); }
    void ligacaoPosicional()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        iDatasetPtr ds = Ds(conexao);
        // Rebuilds the same select on the one builder each time. The builder empties its text and
        // parameters after each run, which the final checks confirm.
        const auto consulta = [&] {
            return ds->Select(u"COD_IBGE"_qs)->From(u"TB_CIDADE"_qs)->Where(u"ID_UF = :UF AND DESCRICAO = :NOME"_qs);
        };
        // The name carries an apostrophe and reaches the database as a bound value.
        QCOMPARE(consulta()
                     ->ParamString(u"UF"_qs, u"RO"_qs)
                     ->ParamString(u"NOME"_qs, u"Alta Floresta D'Oeste"_qs)
                     ->ToResultInteger(),
            1100015);
        // Names are not matched, positions are: the same values under swapped names find the same rows,
        // the same names added in the other order bind to the other placeholders.
        const auto padrao = [&] {
            return ds->Select(u"COUNT(*)"_qs)
                ->From(u"TB_CIDADE"_qs)
                ->Where(u"ID_UF = :UF AND DESCRICAO LIKE :PADRAO"_qs);
        };
        // Values bind in the order they are added. UF=RO then PADRAO=A% counts the RO cities whose
        // name starts with A. Swapping only the names binds the same values to the same positions
        // and gives the same count. Keeping the names but adding them in reverse order binds A% to
        // ID_UF and RO to the LIKE, which matches no row.
        const qint64 roA
            = padrao()->ParamString(u"UF"_qs, u"RO"_qs)->ParamString(u"PADRAO"_qs, u"A%"_qs)->ToResultInteger();
        QVERIFY(roA > 0);
        QCOMPARE(
            padrao()->ParamString(u"PADRAO"_qs, u"RO"_qs)->ParamString(u"UF"_qs, u"A%"_qs)->ToResultInteger(), roA);
        QCOMPARE(padrao()->ParamString(u"PADRAO"_qs, u"A%"_qs)->ParamString(u"UF"_qs, u"RO"_qs)->ToResultInteger(), 0);
        // A value with quotes is data, never SQL.
        QCOMPARE(
            consulta()->ParamString(u"UF"_qs, u"RO"_qs)->ParamString(u"NOME"_qs, u"x' OR '1'='1"_qs)->ToCount(), 0);
        // A placeholder used twice takes the one value of its name.
        QCOMPARE(ds->Select(u"COUNT(*)"_qs)
                     ->From(u"TB_CIDADE"_qs)
                     ->Where(u"ID_UF = :UF OR (ID_UF = :UF AND COD_IBGE = :COD)"_qs)
                     ->ParamString(u"UF"_qs, u"AC"_qs)
                     ->ParamInteger(u"COD"_qs, 0)
                     ->ToResultInteger(),
            22);
        // After running, the builder has dropped its text and parameters, so reusing it starts
        // clean.
        QVERIFY(ds->Texto().isEmpty());
        QVERIFY(ds->Parametros().isEmpty());
    }

    void resultadosValores_data() { doLinhasProdutos(); }
    void resultadosValores()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        const QDateTime momento(QDate(2024, 3, 15), QTime(14, 30, 5));
        // 5000 ASCII characters followed by three accented ones, 5003 in all, to check that long
        // text is stored whole, including multi-byte characters at the end.
        const QString longo = QString(5000, QLatin1Char('X')) + u"ÇÃO"_qs;
        // Values bind in VALUES order. T is a null integer (an empty QVariant), and M mixes a
        // semicolon with double and single quotes that must be stored as data.
        TParametros p { { u"E"_qs, TTipoParametro::ptInteger, 1 }, { u"A"_qs, TTipoParametro::ptString, u"H"_qs },
            { u"S"_qs, TTipoParametro::ptInteger, 1 }, { u"N"_qs, TTipoParametro::ptInteger, 10 },
            { u"D"_qs, TTipoParametro::ptDateTime, momento }, { u"V"_qs, TTipoParametro::ptFloat, 1234.56 },
            { u"M"_qs, TTipoParametro::ptString, u"Autorizado o uso; ação \"ok\" d'água"_qs },
            { u"T"_qs, TTipoParametro::ptInteger, QVariant() }, { u"O"_qs, TTipoParametro::ptString, longo } };
        Ds(conexao)
            ->Sql(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, DT_EMISSAO, VL_TOTAL_NF, XMOTIVO, "
                  "ID_TRANSPORTADORA, OBSERVACAO) VALUES (:E, :A, :S, :N, :D, :V, :M, :T, :O)"_qs)
            ->SetParams(p)
            ->ExecSQL();
        // ExecSQL outside a transaction disconnects once it is done.
        QVERIFY(!conexao->isConectado());
        const auto campo = [&](const QString &aCampo) {
            return Ds(conexao)->Select(aCampo)->From(u"TB_NFE"_qs)->Where(u"NUMERO = 10"_qs);
        };
        QCOMPARE(campo(u"VL_TOTAL_NF"_qs)->ToResultDouble(), 1234.56);
        QCOMPARE(campo(u"XMOTIVO"_qs)->ToResultString(), u"Autorizado o uso; ação \"ok\" d'água"_qs);
        QCOMPARE(campo(u"DT_EMISSAO"_qs)->ToResultDate(), momento);
        QCOMPARE(campo(u"OBSERVACAO"_qs)->ToResultString(), longo);
        // WhereAdd appends to the current filter, giving NUMERO = 10 AND ID_TRANSPORTADORA IS NOT
        // NULL; the null bound for T left that column null, so nothing matches.
        QCOMPARE(campo(u"COUNT(*)"_qs)->WhereAdd(u"AND ID_TRANSPORTADORA IS NOT NULL"_qs)->ToResultInteger(), 0);
        QCOMPARE(Ds(conexao)
                     ->Select(u"COUNT(*)"_qs)
                     ->From(u"TB_NFE"_qs)
                     ->Where(u"ID_TRANSPORTADORA IS NULL"_qs)
                     ->ToResultInteger(),
            1);
        // Empty results: zero values.
        const auto vazio = [&](const QString &aCampo) {
            return Ds(conexao)->Select(aCampo)->From(u"TB_NFE"_qs)->Where(u"NUMERO = -1"_qs);
        };
        QCOMPARE(vazio(u"NUMERO"_qs)->ToResultInteger(), 0);
        QCOMPARE(vazio(u"VL_TOTAL_NF"_qs)->ToResultDouble(), 0.0);
        QCOMPARE(vazio(u"XMOTIVO"_qs)->ToResultString(), QString());
        // A missing date comes back as a null value.
        QVERIFY(vazio(u"DT_EMISSAO"_qs)->ToResultDate().isNull());
        QCOMPARE(vazio(u"NUMERO"_qs)->ToCount(), 0);
        // Text blobs come into in-memory tables whole, as text.
        TClientDataSet cds;
        // Besides arriving whole as a memo field, the text column must also be writable in the
        // in-memory table.
        TServiceGeral::doOpenConsulta(u"SELECT NUMERO, OBSERVACAO FROM TB_NFE"_qs, &cds);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"OBSERVACAO"_qs).DataType(), ftMemo);
        QCOMPARE(cds.FieldByName(u"OBSERVACAO"_qs).AsString(), longo);
        QVERIFY(!cds.FieldByName(u"OBSERVACAO"_qs).ReadOnly());
        // The stored text has 5003 characters, more than the 3000 of the cast, so fetching fails.
        // Both the table load and the single-value read must raise the failure rather than report
        // an empty result.
        if (tipo == tbFirebird) {
            // A row that fails while it is fetched is an error, not the end of the result.
            QVERIFY_THROWS_EXCEPTION(EQuillon,
                TServiceGeral::doOpenConsulta(u"SELECT CAST(OBSERVACAO AS VARCHAR(3000)) FROM TB_NFE"_qs, &cds));
            QVERIFY_THROWS_EXCEPTION(EQuillon,
                Ds(conexao)->Sql(u"SELECT CAST(OBSERVACAO AS VARCHAR(3000)) FROM TB_NFE"_qs)->ToResultString());
        }
        // The one inserted row has NUMERO 10, so the largest value is 10.
        QCOMPARE(TServiceGeral::doMaiorValorCampoInteiro(u"TB_NFE"_qs, u"NUMERO"_qs), 10);
        // Decimals and date-times keep their types in in-memory tables.
        TServiceGeral::doOpenConsulta(u"SELECT VL_TOTAL_NF, DT_EMISSAO, SERIE FROM TB_NFE"_qs, &cds);
        QCOMPARE(cds.FieldByName(u"VL_TOTAL_NF"_qs).AsFloat(), 1234.56);
        QCOMPARE(cds.FieldByName(u"SERIE"_qs).AsInteger(), 1);
        QVERIFY(IsIntegerType(cds.FieldByName(u"SERIE"_qs).DataType()));
        // SQLite's dynamic typing gives no separate decimal or date-time column types, so only the
        // value checks above apply to it.
        if (tipo != tbSQLite) {
            QCOMPARE(cds.FieldByName(u"VL_TOTAL_NF"_qs).DataType(), ftFloat);
            QCOMPARE(cds.FieldByName(u"DT_EMISSAO"_qs).DataType(), ftDateTime);
            QCOMPARE(cds.FieldByName(u"DT_EMISSAO"_qs).AsDateTime(), momento);
        }
    }

    void conexaoFechaForaDeTransacao_data() { doLinhasProdutos(); }
    void conexaoFechaForaDeTransacao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        const auto inserir = [&](int aId) {
            Ds(conexao)
                ->Sql(u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (:ID, 'T')"_qs)
                ->ParamInteger(u"ID"_qs, aId)
                ->ExecSQL();
        };
        const auto existe = [&](int aId) {
            return Ds(conexao)
                       ->Select(u"ID_NATOPERACAO"_qs)
                       ->From(u"TB_NATOPERACAO"_qs)
                       ->Where(u"ID_NATOPERACAO = :ID"_qs)
                       ->ParamInteger(u"ID"_qs, aId)
                       ->ToCount()
                > 0;
        };
        // Outside a transaction, a write connects, runs and disconnects.
        inserir(100);
        QVERIFY(!conexao->isConectado());
        QVERIFY(existe(100));
        // A query leaves the connection open.
        QVERIFY(conexao->isConectado());
        // Disconnected by hand so that the transaction below starts from a closed connection.
        conexao->Desconectar();

        // Inside a transaction the connection stays open across writes until a commit or rollback,
        // and either one closes it.
        conexao->AbrirTransacao();
        QVERIFY(conexao->isTransacaoAberta());
        inserir(101);
        QVERIFY(conexao->isConectado());
        QVERIFY(conexao->isTransacaoAberta());
        inserir(102);
        conexao->FecharTransacao();
        QVERIFY(!conexao->isConectado());
        QVERIFY(!conexao->isTransacaoAberta());
        QVERIFY(existe(101) && existe(102));

        conexao->AbrirTransacao();
        inserir(103);
        // The rollback discards row 103 and also closes the connection.
        conexao->CancelarTransacao();
        QVERIFY(!conexao->isConectado());
        QVERIFY(!existe(103));

        // Without a transaction, commit does nothing and leaves the connection as it was.
        conexao->Conectar();
        conexao->FecharTransacao();
        QVERIFY(conexao->isConectado());
        conexao->Desconectar();
    }

    // One dataset that runs the same INSERT many times prepares it once per transaction: rows of a
    // transaction rolled back go, and the next transaction (after a commit, a rollback or a refused
    // row) runs it again with its own values.
    void mesmaInstrucaoRepetida_data() { doLinhasProdutos(); }
    void mesmaInstrucaoRepetida()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        // A single builder on purpose: the same INSERT text runs through it again and again, which
        // is the case the statement preparation must handle.
        const iDatasetPtr insercao = Ds(conexao);
        const auto inserir = [&](int aId, const QString &aDescricao) {
            insercao->Sql(u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (:ID, :DESCRICAO)"_qs)
                ->ParamInteger(u"ID"_qs, aId)
                ->ParamString(u"DESCRICAO"_qs, aDescricao)
                ->ExecSQL();
        };
        const auto descricao = [&](int aId) {
            return Ds(conexao)
                ->Select(u"DESCRICAO"_qs)
                ->From(u"TB_NATOPERACAO"_qs)
                ->Where(u"ID_NATOPERACAO = :ID"_qs)
                ->ParamInteger(u"ID"_qs, aId)
                ->ToResultString();
        };
        conexao->AbrirTransacao();
        inserir(201, u"A"_qs);
        inserir(202, u"B"_qs);
        // Rolling back removes both 201 and 202; a missing row reads as an empty string.
        conexao->CancelarTransacao();
        QCOMPARE(descricao(201), QString());

        conexao->AbrirTransacao();
        inserir(203, u"C"_qs);
        inserir(204, u"D"_qs);
        conexao->FecharTransacao();
        // A key that exists already: refused and rolled back (as a file's import is); the next
        // transaction prepares the statement afresh.
        conexao->AbrirTransacao();
        inserir(205, u"E"_qs);
        // Row 203 was committed earlier, so inserting it again is refused with EQuillon. The
        // rollback also removes 205 from the same transaction, which is why 205 can be inserted
        // again in the next one.
        QVERIFY_THROWS_EXCEPTION(EQuillon, inserir(203, u"X"_qs));
        conexao->CancelarTransacao();
        conexao->AbrirTransacao();
        inserir(205, u"E"_qs);
        inserir(206, u"F"_qs);
        conexao->FecharTransacao();
        // Outside a transaction every run stands alone.
        inserir(207, u"G"_qs);
        inserir(208, u"H"_qs);
        // 201 and 202 are absent and 205 is present once, with E, so ids 203 to 208 read C to H in
        // order.
        const QStringList esperadas = { u"C"_qs, u"D"_qs, u"E"_qs, u"F"_qs, u"G"_qs, u"H"_qs };
        QStringList lidas;
        for (int id = 203; id <= 208; ++id)
            lidas << descricao(id);
        QCOMPARE(lidas, esperadas);
    }

    void errosTemPrefixoELimpam_data() { doLinhasProdutos(); }
    void errosTemPrefixoELimpam()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        iDatasetPtr ds = Ds(conexao);
        try {
            // The query fails on the unknown table. Its message must start with the operation
            // prefix and carry the driver's text after it, hence the length check.
            ds->Select(u"NADA"_qs)->From(u"TB_NAO_EXISTE"_qs)->ParamInteger(u"X"_qs, 1)->OpenSQL();
            QFAIL("a consulta deveria falhar");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().startsWith(u"Erro [EXECUTAR CONSULTA]: "_qs), qPrintable(e.mensagem()));
            QVERIFY(e.mensagem().size() > 30);
        }
        // Even after a failure the builder's text and parameters are cleared.
        QVERIFY(ds->Texto().isEmpty());
        QVERIFY(ds->Parametros().isEmpty());
        try {
            // Whichever of the two inserts of id 50 fails, the message carries the EXECUTAR SQL
            // prefix and the connection ends up closed.
            ds->Sql(u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO) VALUES (50)"_qs)->ExecSQL();
            ds->Sql(u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO) VALUES (50)"_qs)->ExecSQL();
            QFAIL("a chave repetida deveria falhar");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().startsWith(u"Erro [EXECUTAR SQL]: "_qs), qPrintable(e.mensagem()));
        }
        QVERIFY(ds->Texto().isEmpty());
        QVERIFY(!conexao->isConectado());
        try {
            ds->Sql(u"SELECT * FROM TB_NAO_EXISTE"_qs)->OpenSQLToCDS();
            QFAIL("a consulta deveria falhar");
        } catch (const EQuillon &e) {
            // Loading into an in-memory table nests the prefixes: the outer operation's prefix
            // comes first, then the query's.
            QVERIFY2(e.mensagem().startsWith(u"Erro [RETORNAR CLIENTDATASET]: Erro [EXECUTAR CONSULTA]: "_qs),
                qPrintable(e.mensagem()));
        }
        // The builder still works after its failures.
        QCOMPARE(ds->Select(u"COUNT(*)"_qs)->From(u"TB_NATOPERACAO"_qs)->ToResultInteger(), 13);
    }

    void logSql()
    {
        // Firebird only: the log is independent of the product.
        iConexaoPtr conexao = FBancos->Nova(tbFirebird);
        // Turns the SQL log on through the ini setting. The file name carries day, month, year and
        // hour, so there is one file per hour.
        THelperIni::doGravaBoolean(u"PARAMETROS", u"GRAVAR_LOG_SQL", true);
        const QString arquivo = FInstalacao.filePath(
            u"Log/SQL/LogSQL_"_qs + QDateTime::currentDateTime().toString(u"ddMMyyyyhh"_qs) + u".txt"_qs);
        QFile::remove(arquivo);
        Ds(conexao)
            ->Select(u"COUNT(*)"_qs)
            ->From(u"TB_CIDADE"_qs)
            ->Where(u"ID_UF = :UF"_qs)
            ->ParamString(u"UF"_qs, u"PR"_qs)
            ->ToResultInteger();
        // A failing statement is logged too, with its text.
        QVERIFY_THROWS_EXCEPTION(EQuillon, Ds(conexao)->Sql(u"UPDATE TB_QUE_FALHA SET X = 1"_qs)->ExecSQL());
        QFile log(arquivo);
        // The statement may straddle the hour; accept the next file too.
        if (!log.exists())
            log.setFileName(FInstalacao.filePath(
                u"Log/SQL/LogSQL_"_qs + QDateTime::currentDateTime().toString(u"ddMMyyyyhh"_qs) + u".txt"_qs));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString texto = QString::fromUtf8(log.readAll());
        QVERIFY2(texto.contains(u"FROM TB_CIDADE"_qs), qPrintable(texto));
        // Each bound parameter is logged as PARAM [name] -> value.
        QVERIFY(texto.contains(u"PARAM [UF] -> PR"_qs));
        QVERIFY(texto.contains(u"UPDATE TB_QUE_FALHA SET X = 1"_qs));
        // With logging off again, a new query must leave the file's size unchanged.
        THelperIni::doGravaBoolean(u"PARAMETROS", u"GRAVAR_LOG_SQL", false);
        const qint64 tamanho = QFileInfo(arquivo).size();
        Ds(conexao)->Select(u"COUNT(*)"_qs)->From(u"TB_CIDADE"_qs)->ToResultInteger();
        QCOMPARE(QFileInfo(arquivo).size(), tamanho);
    }

    void scripts_data() { doLinhasProdutos(); }
    void scripts()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        iExecDDLPtr ddl = TFactoryExecDDL::New(conexao);
        // Each statement of the list ends with a semicolon; the semicolon inside the quoted 'a;b'
        // must not split its statement.
        ddl->doExecInstrucao({ u"CREATE TABLE TB_TESTE (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(20));"_qs,
            u"INSERT INTO TB_TESTE (ID, NOME) VALUES (1, 'a;b');"_qs,
            u"INSERT INTO TB_TESTE (ID, NOME) VALUES (2, 'c');"_qs });
        QVERIFY(!conexao->isConectado());
        QVERIFY(TServiceGeral::IsTabelaExiste(u"TB_TESTE"_qs));
        // Three statements separated by CRLF, the middle one repeating key 1. Afterwards row 3 is
        // kept and row 4 never runs, so the table holds rows 1, 2 and 3, and the error message
        // ends with the whole script text.
        const QString falho = u"INSERT INTO TB_TESTE (ID, NOME) VALUES (3, 'd');\r\n"
                              "INSERT INTO TB_TESTE (ID, NOME) VALUES (1, 'repetido');\r\n"
                              "INSERT INTO TB_TESTE (ID, NOME) VALUES (4, 'nunca');"_qs;
        try {
            ddl->doExecInstrucaoDireta(falho, false);
            QFAIL("o script deveria falhar");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().startsWith(u"Erro [EXECUTAR SQL]: "_qs), qPrintable(e.mensagem()));
            QVERIFY(e.mensagem().endsWith(falho));
        }
        QVERIFY(!conexao->isConectado());
        QCOMPARE(Ds(conexao)->Select(u"ID"_qs)->From(u"TB_TESTE"_qs)->OrderAsc(u"ID"_qs)->ToCount(), 3);
        QCOMPARE(
            Ds(conexao)->Select(u"NOME"_qs)->From(u"TB_TESTE"_qs)->Where(u"ID = 1"_qs)->ToResultString(), u"a;b"_qs);
        QCOMPARE(ddl->doPreparaScritpSQL({ u"A"_qs, u"B"_qs }), u"A\r\nB\r\n"_qs);
        // Unlike the list form, a direct run that succeeds leaves the connection open, hence the
        // explicit disconnect.
        ddl->doExecInstrucaoDireta(u"UPDATE TB_TESTE SET NOME = 'x' WHERE ID = 2"_qs, false);
        QVERIFY(conexao->isConectado());
        conexao->Desconectar();
    }

    void gatilhoFirebird()
    {
        iConexaoPtr conexao = FBancos->Nova(tbFirebird);
        // SET TERM switches the terminator to ^ so that the trigger body's own semicolons stay
        // inside one statement, then switches it back for the final insert. The trigger replaces
        // the inserted 1 with 42 and sets NOME to a value that contains a semicolon.
        TFactoryExecDDL::New(conexao)->doExecInstrucao(
            { u"CREATE TABLE TB_T (ID INTEGER, NOME VARCHAR(10));"_qs, u"SET TERM ^ ;"_qs,
                u"CREATE TRIGGER TB_T_BI FOR TB_T BEFORE INSERT AS BEGIN NEW.ID = 42; NEW.NOME = 'x;y'; END^"_qs,
                u"SET TERM ; ^"_qs, u"INSERT INTO TB_T (ID) VALUES (1);"_qs });
        QCOMPARE(Ds(conexao)->Select(u"ID"_qs)->From(u"TB_T"_qs)->ToResultInteger(), 42);
        QCOMPARE(Ds(conexao)->Select(u"NOME"_qs)->From(u"TB_T"_qs)->ToResultString(), u"x;y"_qs);
    }

    void migracoes_data() { doLinhasProdutos(); }
    void migracoes()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        // A database of an earlier version: the migrated columns are missing and rows exist.
        const QStringList colunas { u"TB_PRODUTO.REDUCAO_BC_ICMS"_qs, u"TB_PRODUTO.REDUCAO_BC_ICMS_ST"_qs,
            u"TB_NFE_ITEM.REDUCAO_BC_ICMS"_qs, u"TB_NFE_ITEM.REDUCAO_BC_ICMS_ST"_qs,
            u"TB_NFE_ITEM.ALIQUOTA_ICMS_DIFERIMENTO"_qs, u"TB_NFE_ITEM.VIMPOSTO_ICMS_DIFERIMENTO"_qs,
            u"TB_EMPRESA.CERTIFICADO"_qs, u"TB_EMPRESA.ALIQUOTA_SN"_qs, u"TB_MENSAGEM_ADICIONAL.MENSAGEM_PADRAO"_qs,
            u"TB_EMPRESA.CONTINGENCIA_DTHR"_qs, u"TB_EMPRESA.CONTINGENCIA_JUSTIFICATIVA"_qs,
            // Dropped with its table below: the table made again must carry the column.
            u"TB_NFE_ASSINADA.NAO_RECEBIDA"_qs };
        // Each column is dropped through the shared connection and must be gone before the
        // migration runs.
        for (const QString &c : colunas) {
            const QStringList partes = c.split(QLatin1Char('.'));
            TServiceGeral::doExecSQL(u"ALTER TABLE %1 DROP %2"_qs.arg(partes[0], partes[1]));
            QVERIFY(!TServiceGeral::IsCampoExisteNaTabela(partes[0], partes[1]));
        }
        // The invoice list's indexes came later too.
        TServiceGeral::doExecSQL(u"DROP INDEX IX_TB_NFE_NUMERO"_qs);
        TServiceGeral::doExecSQL(u"DROP INDEX IX_TB_NFE_PESSOA"_qs);
        // So did the tables of the signed documents and of SEFAZ's waiting windows.
        const QStringList tabelas { u"TB_NFE_ASSINADA"_qs, u"TB_SEFAZ_ESPERA"_qs };
        for (const QString &t : tabelas) {
            TServiceGeral::doExecSQL(u"DROP TABLE "_qs + t);
            QVERIFY(!TServiceGeral::IsTabelaExiste(t));
        }
        // Rows that exist before the migration check the values the added columns receive on old
        // rows: ALIQUOTA_SN zero and not null, MENSAGEM_PADRAO '0'.
        TServiceGeral::doExecSQL(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL) VALUES (5, 'A')"_qs);
        TServiceGeral::doExecSQL(u"INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO) VALUES (1, 'M')"_qs);

        QString erro;
        // doExecutaAtualizacoes returns false and fills erro when a step fails; the text is shown
        // if it does.
        QVERIFY2(TServiceAtualizacaoBanco::doExecutaAtualizacoes(&erro), qPrintable(erro));
        for (const QString &c : colunas) {
            const QStringList partes = c.split(QLatin1Char('.'));
            QVERIFY2(TServiceGeral::IsCampoExisteNaTabela(partes[0], partes[1]), qPrintable(c));
        }
        const auto valor = [&](const QString &aSql) { return Ds(conexao)->Sql(aSql)->ToResultString(); };
        QCOMPARE(valor(u"SELECT ALIQUOTA_SN FROM TB_EMPRESA WHERE ID_EMPRESA = 5"_qs).toDouble(), 0.0);
        // A non-empty result means the migrated column got a value on the old company row, not
        // NULL.
        QVERIFY(!valor(u"SELECT ALIQUOTA_SN FROM TB_EMPRESA WHERE ID_EMPRESA = 5"_qs).isEmpty());
        QCOMPARE(valor(u"SELECT MENSAGEM_PADRAO FROM TB_MENSAGEM_ADICIONAL"_qs), u"0"_qs);
        for (const QString &t : tabelas)
            QVERIFY2(TServiceGeral::IsTabelaExiste(t), qPrintable(t));
        TServiceGeral::doExecSQL(u"INSERT INTO TB_NFE_ASSINADA (CHAVE, ID_EMPRESA, AMBIENTE, SERIE, NUMERO, XML) "
                                 "VALUES ('1', 5, 'H', 1, 1, '<NFe/>')"_qs);
        QCOMPARE(valor(u"SELECT XML FROM TB_NFE_ASSINADA WHERE CHAVE = '1'"_qs), u"<NFe/>"_qs);
        // Widened mail password and a certificate blob.
        TServiceGeral::doExecSQL(u"UPDATE TB_EMPRESA SET SMTP_SENHA = '%1'"_qs.arg(QString(200, QLatin1Char('s'))));
        Ds(conexao)
            ->Sql(u"UPDATE TB_EMPRESA SET CERTIFICADO = :C"_qs)
            ->ParamBloby(u"C"_qs, QByteArray("\x00\x01\xff pfx", 8))
            ->ExecSQL();
        TClientDataSet cds;
        TServiceGeral::doOpenConsulta(u"SELECT CERTIFICADO FROM TB_EMPRESA"_qs, &cds);
        QCOMPARE(cds.FieldByName(u"CERTIFICADO"_qs).AsBytes(), QByteArray("\x00\x01\xff pfx", 8));
        // A second run finds every column and changes nothing.
        TServiceGeral::doExecSQL(u"UPDATE TB_EMPRESA SET ALIQUOTA_SN = 4"_qs);
        QVERIFY(TServiceAtualizacaoBanco::doExecutaAtualizacoes(&erro));
        QCOMPARE(valor(u"SELECT ALIQUOTA_SN FROM TB_EMPRESA"_qs).toDouble(), 4.0);
        // Made once, by the first run: dropping them again works only if they are there.
        TServiceGeral::doExecSQL(u"DROP INDEX IX_TB_NFE_NUMERO"_qs);
        TServiceGeral::doExecSQL(u"DROP INDEX IX_TB_NFE_PESSOA"_qs);
        TServiceGeral::doExecSQL(u"DROP INDEX IX_TB_NFE_ASSINADA_NOTA"_qs);
    }

    void migracaoParaNoPrimeiroErro()
    {
        iConexaoPtr conexao = FBancos->Nova(tbFirebird);
        // Installed as the shared connection by hand, because this test calls Nova directly
        // instead of Novo.
        TFactoryConexao::doDefineConexaoCompartilhada(conexao);
        // With TB_PRODUTO gone, the migration step that alters it fails. The dropped TB_NFE_ITEM
        // column stays missing afterwards, which shows the run stopped at that first error.
        TServiceGeral::doExecSQL(u"DROP TABLE TB_PRODUTO"_qs);
        TServiceGeral::doExecSQL(u"ALTER TABLE TB_NFE_ITEM DROP REDUCAO_BC_ICMS"_qs);
        QString erro;
        QVERIFY(!TServiceAtualizacaoBanco::doExecutaAtualizacoes(&erro));
        QVERIFY2(erro.startsWith(u"Erro [EXECUTAR SQL]: "_qs), qPrintable(erro));
        QVERIFY(erro.contains(u"TB_PRODUTO"_qs));
        // The rows after the failing one did not run.
        QVERIFY(!TServiceGeral::IsCampoExisteNaTabela(u"TB_NFE_ITEM"_qs, u"REDUCAO_BC_ICMS"_qs));
        QCOMPARE(TServiceAtualizacaoBanco::TituloErro(), u"ERRO AO ATUALIZAR BANCO !"_qs);
    }

    void servidorDerrubaALigacao()
    {
        if (!TBancosTeste::HaPostgres())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        iConexaoPtr conexao = FBancos->Nova(tbPostgreSQL);
        // The backend process id identifies this session on the server.
        const qint64 pid = Ds(conexao)->Sql(u"SELECT pg_backend_pid()"_qs)->ToResultInteger();
        conexao->Desconectar();
        // The server ends the session (a restart, a dropped network), as seen from another session.
        iConexaoPtr outra = TBancosTeste::Conectar(tbPostgreSQL, FBancos->UltimoArquivo());
        // A second connection ends the session behind the first one.
        Ds(outra)->Sql(u"SELECT pg_terminate_backend(:PID)"_qs)->ParamInteger(u"PID"_qs, pid)->ToResultString();
        // A validation time of zero makes the next use check the session at once. The query must
        // then run on a new backend with a different pid, and the time is set back to 30000
        // afterwards for the tests that follow.
        TConexaoQtSql::doDefineTempoValidacao(0);
        const qint64 novo = Ds(conexao)->Sql(u"SELECT pg_backend_pid()"_qs)->ToResultInteger();
        TConexaoQtSql::doDefineTempoValidacao(30000);
        QVERIFY(novo != pid);
    }

    // Only Firebird and PostgreSQL rows run here.
    void duasEstacoesMesmaChave_data() { doLinhasProdutos(false); }
    void duasEstacoesMesmaChave()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        iConexaoPtr conexao = Novo();
        const QString banco = FBancos->UltimoArquivo();
        // The test's own connection and the shared one are released, so only the two workstation
        // connections use the database.
        conexao.reset();
        TFactoryConexao::doDefineConexaoCompartilhada(nullptr);

        // Two workstations, each with its own connection, read the next key and insert at the same
        // moment.
        std::atomic<int> leram { 0 };
        std::atomic<int> gravaram { 0 };
        std::atomic<int> falharam { 0 };
        QStringList mensagens;
        QMutex mutex;
        const auto estacao = [&](int aEstacao) {
            try {
                iConexaoPtr propria = TBancosTeste::Conectar(TTipoBanco(tipo), banco);
                // Both threads read the same maximum, so both compute the same next key.
                const qint64 chave = TFactoryDataset::New()
                                         ->Connection(propria)
                                         ->Select(u"COALESCE(MAX(ID_PESSOA), 0)"_qs)
                                         ->From(u"TB_PESSOA"_qs)
                                         ->ToResultInteger()
                    + 1;
                propria->Desconectar();
                ++leram;
                // Waits until both threads have read, so that neither inserts before the other has
                // taken its key.
                while (leram.load() < 2)
                    std::this_thread::yield();
                // Both threads insert the same key, so the primary key lets one row in and refuses
                // the other with EQuillon.
                TFactoryDataset::New()
                    ->Connection(propria)
                    ->Sql(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (:ID, :EMP, :NOME)"_qs)
                    ->ParamInteger(u"ID"_qs, chave)
                    ->ParamInteger(u"EMP"_qs, aEstacao)
                    ->ParamString(u"NOME"_qs, u"CLIENTE DA ESTAÇÃO %1"_qs.arg(aEstacao))
                    ->ExecSQL();
                ++gravaram;
            } catch (const EQuillon &e) {
                ++falharam;
                // The message list is shared between the threads and is appended under the mutex;
                // the counters are atomics.
                QMutexLocker lock(&mutex);
                mensagens << e.mensagem();
            }
        };
        std::thread a(estacao, 1);
        std::thread b(estacao, 2);
        a.join();
        b.join();
        // Exactly one insert succeeded and one failed, and the table holds a single row.
        QCOMPARE(gravaram.load(), 1);
        QCOMPARE(falharam.load(), 1);
        QVERIFY2(mensagens.value(0).startsWith(u"Erro [EXECUTAR SQL]: "_qs), qPrintable(mensagens.value(0)));
        iConexaoPtr verifica = TBancosTeste::Conectar(TTipoBanco(tipo), banco);
        QCOMPARE(Ds(verifica)->Select(u"COUNT(*)"_qs)->From(u"TB_PESSOA"_qs)->ToResultInteger(), 1);
    }
};

QTEST_GUILESS_MAIN(TstBanco)
#include "tst_banco.moc"
