// The fiscal tables on a real installation: validations in order, key rules, searches that take any
// text, and the shared lookup data.
#include "InstalacaoTeste.h"

#include "ClientDataSet.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"
#include "Service.Cfop.h"
#include "Service.Crt.h"
#include "Service.MensagemRodape.h"
#include "Service.NaturezaOperacao.h"
#include "Service.UnidadeMedida.h"

using namespace Qt::Literals::StringLiterals;

namespace {
using TPesquisa = void (*)(const QString &, TClientDataSet &);
using TGravar = void (*)(TClientDataSet &);

// Picks the search function for a table name: "cfop", "natureza" and "mensagem" get their own
// services, and any other text, "unidade" included, falls through to the unit-of-measure search.
TPesquisa Pesquisa(const QString &aRegistro)
{
    if (aRegistro == u"cfop"_s)
        return &TServiceCfop::doConsultarCfop;
    if (aRegistro == u"natureza"_s)
        return &TServiceNaturezaOperacao::doConsultar;
    if (aRegistro == u"mensagem"_s)
        return &TServiceMensagemRodape::doConsultar;
    return &TServiceUnidadeMedida::doConsultar;
}

// Same name-to-service mapping as Pesquisa but for saving, with the same fallback to units, so a
// data row's "registro" column drives both calls.
TGravar Gravar(const QString &aRegistro)
{
    if (aRegistro == u"cfop"_s)
        return &TServiceCfop::doGravar;
    if (aRegistro == u"natureza"_s)
        return &TServiceNaturezaOperacao::doGravar;
    if (aRegistro == u"mensagem"_s)
        return &TServiceMensagemRodape::doGravar;
    return &TServiceUnidadeMedida::doGravar;
}

// "CAMPO=valor;CAMPO=valor" into the current row.
void doPreenche(TClientDataSet &aCDS, const QString &aValores)
{
    // SkipEmptyParts makes a null or empty string fill nothing, which is how the "mensagem vazia"
    // row leaves every field blank; a trailing ';' is also harmless.
    for (const QString &par : aValores.split(u';', Qt::SkipEmptyParts)) {
        // Only the first '=' splits the pair, so a value may itself contain '='; "CFOP=510" sets
        // field CFOP to "510".
        const qsizetype igual = par.indexOf(u'=');
        aCDS.FieldByName(par.left(igual)).setAsString(par.mid(igual + 1));
    }
}
} // namespace

// Runs against one installed database shared by every slot, so rows written by one test are still
// there for later ones and the order of slots matters.
class TstFiscais : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One installation for the whole run, created before the first slot and destroyed after the
    // last.
    void initTestCase() { m_inst = std::make_unique<TInstalacaoTeste>(); }
    void cleanupTestCase() { m_inst.reset(); }

    // Each row gives a table, the fields to fill on a new row and the exact message the save must
    // raise. "DESCRICAO=  " shows that a value of only spaces counts as empty, and
    // "ID_UNIDADE=CAIXA" is five letters against the three allowed.
    void validacoes_data()
    {
        QTest::addColumn<QString>("registro");
        QTest::addColumn<QString>("valores");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("cfop vazio") << u"cfop"_s << u"DESCRICAO=VENDA"_s << u"Informe o CFOP !"_s;
        QTest::newRow("cfop 3 digitos") << u"cfop"_s << u"CFOP=510;DESCRICAO=VENDA"_s
                                        << u"CFOP deve possuir 4 dígitos !"_s;
        QTest::newRow("cfop sem descricao") << u"cfop"_s << u"CFOP=5102"_s << u"Informe a DESCRIÇÃO DO CFOP !"_s;
        QTest::newRow("natureza vazia") << u"natureza"_s << u"DESCRICAO=  "_s << u"Informe a DESCRIÇÃO !"_s;
        QTest::newRow("mensagem vazia") << u"mensagem"_s << QString() << u"Informe a MENSAGEM !"_s;
        QTest::newRow("unidade sem sigla") << u"unidade"_s << u"UNIDADE=CAIXA"_s << u"Informe a SIGLA !"_s;
        QTest::newRow("unidade 5 letras")
            << u"unidade"_s << u"ID_UNIDADE=CAIXA;UNIDADE=CAIXA"_s << u"SIGLA deve possuir no máximo 3 letras !"_s;
        QTest::newRow("unidade sem descricao")
            << u"unidade"_s << u"ID_UNIDADE=CX"_s << u"Informe a Descrição da UNIDADE DE MEDIDA !"_s;
    }
    void validacoes()
    {
        QFETCH(QString, registro);
        QFETCH(QString, valores);
        QFETCH(QString, mensagem);
        TClientDataSet cds;
        // A term that matches nothing still opens the dataset with the table's fields, so Append
        // has fields to fill; the count is the baseline for the check below.
        Pesquisa(registro)(u"NADA QUE EXISTA"_s, cds);
        const int antes = cds.RecordCount();
        cds.Append();
        doPreenche(cds, valores);
        try {
            // The save must raise EQuillon with the row's message; a save that returns reaches
            // QFAIL, and any other exception type escapes the slot.
            Gravar(registro)(cds);
            QFAIL("a linha inválida foi gravada");
        } catch (const EQuillon &e) {
            QCOMPARE(e.mensagem(), mensagem);
        }
        // Cancel drops the rejected appended row before the same search is run again.
        cds.Cancel();
        Pesquisa(registro)(u"NADA QUE EXISTA"_s, cds);
        // An unchanged count for the same term shows that the failed save wrote nothing.
        QCOMPARE(cds.RecordCount(), antes);
    }

    // Natures and messages take the largest key plus one; CFOP and units keep the typed key.
    void chaves()
    {
        // Seeds key 41, so the next nature key is expected to be 42 (41 + 1).
        TInstalacaoTeste::doExec(u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (41, 'X')"_s);
        TClientDataSet cds;
        TServiceNaturezaOperacao::doConsultar(QString(), cds);
        cds.Append();
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"VENDA DE MERCADORIA"_s);
        TServiceNaturezaOperacao::doGravar(cds);
        // Cancel after a successful save only clears the dataset state; the row is checked in the
        // database instead.
        cds.Cancel();
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT DESCRICAO FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = 42"_s),
            u"VENDA DE MERCADORIA"_s);

        // COALESCE turns an empty table into 0, so the new message is expected at key 1 in that
        // case, otherwise at the old maximum plus one.
        const qint64 maiorMensagem
            = TInstalacaoTeste::doInteiro(u"SELECT COALESCE(MAX(ID_MENSAGEM), 0) FROM TB_MENSAGEM_ADICIONAL"_s);
        TServiceMensagemRodape::doConsultar(QString(), cds);
        cds.Append();
        TServiceMensagemRodape::doNovoRegistro(cds);
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"DOCUMENTO EMITIDO POR ME"_s);
        TServiceMensagemRodape::doGravar(cds);
        cds.Cancel();
        // doNovoRegistro is expected to leave MENSAGEM_PADRAO at 0 on the stored row.
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT MENSAGEM_PADRAO FROM TB_MENSAGEM_ADICIONAL WHERE ID_MENSAGEM = "_s
                     + QString::number(maiorMensagem + 1)),
            0);

        TServiceCfop::doConsultarCfop(QString(), cds);
        cds.Append();
        TServiceCfop::doNovoRegistro(cds);
        doPreenche(cds, u"CFOP=5998;DESCRICAO=OUTRA SAIDA NAO ESPECIFICADA"_s);
        TServiceCfop::doGravar(cds);
        cds.Cancel();
        // Concatenates two columns in SQL; the typed CFOP 5998 with the defaults from
        // doNovoRegistro must store them as "S" and "D".
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT TIPO || OPERACAO FROM TB_CFOP WHERE CFOP = 5998"_s), u"SD"_s);

        TServiceUnidadeMedida::doConsultar(QString(), cds);
        cds.Append();
        // Units keep the typed key: the row must be found under 'ZZ' exactly.
        doPreenche(cds, u"ID_UNIDADE=ZZ;UNIDADE=ZETA"_s);
        TServiceUnidadeMedida::doGravar(cds);
        cds.Cancel();
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT UNIDADE FROM TB_UNIDADE WHERE ID_UNIDADE = 'ZZ'"_s), u"ZETA"_s);
    }

    // An existing natural key is addressed by its stored value and never rewritten.
    void atualizacaoChaveNatural()
    {
        TInstalacaoTeste::doExec(u"INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES ('QQ', 'ANTIGA')"_s);
        TClientDataSet cds;
        // The search must return the seeded row, or Locate fails and the edit would apply to
        // another row.
        TServiceUnidadeMedida::doConsultar(u"QQ"_s, cds);
        QVERIFY(cds.Locate(u"ID_UNIDADE"_s, u"QQ"_s));
        cds.Edit();
        cds.FieldByName(u"UNIDADE"_s).setAsString(u"NOVA"_s);
        // Only UNIDADE changed; the update must still find the row by its stored key 'QQ'.
        TServiceUnidadeMedida::doGravar(cds);
        cds.Cancel();
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT UNIDADE FROM TB_UNIDADE WHERE ID_UNIDADE = 'QQ'"_s), u"NOVA"_s);
    }

    // An edited message text, a blob, reaches the database.
    void mensagemSempreAtualizada()
    {
        TInstalacaoTeste::doExec(
            u"INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO, MENSAGEM_PADRAO) VALUES (900, 'VELHA', 0)"_s);
        TClientDataSet cds;
        // Searching by the message text must return row 900 so that the edit lands on it.
        TServiceMensagemRodape::doConsultar(u"VELHA"_s, cds);
        QVERIFY(cds.Locate(u"ID_MENSAGEM"_s, 900));
        cds.Edit();
        cds.FieldByName(u"DESCRICAO"_s).setAsString(u"NOVA MENSAGEM"_s);
        TServiceMensagemRodape::doGravar(cds);
        cds.Cancel();
        QCOMPARE(TInstalacaoTeste::doTexto(u"SELECT DESCRICAO FROM TB_MENSAGEM_ADICIONAL WHERE ID_MENSAGEM = 900"_s),
            u"NOVA MENSAGEM"_s);
    }

    // The list of messages is in the order of their text, though the text is a blob written in
    // another order.
    void mensagensPorTexto()
    {
        // Emptying the table leaves only the three rows below, so the list order depends on them
        // alone.
        TInstalacaoTeste::doExec(u"DELETE FROM TB_MENSAGEM_ADICIONAL"_s);
        int id = 600;
        // The pre-increment gives keys 601, 602 and 603 to ZEBRA, MANGA and ABACAXI, the reverse
        // of alphabetical order, so ordering by key would fail the check.
        for (const QString &texto : { u"ZEBRA"_s, u"MANGA"_s, u"ABACAXI"_s })
            TInstalacaoTeste::doExec(
                u"INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO) VALUES (%1, '%2')"_s.arg(++id).arg(texto));
        TClientDataSet cds;
        TServiceMensagemRodape::doConsultar(QString(), cds);
        QStringList textos;
        for (cds.First(); !cds.Eof(); cds.Next())
            textos << cds.FieldByName(u"DESCRICAO"_s).AsString();
        QCOMPARE(textos, (QStringList { u"ABACAXI"_s, u"MANGA"_s, u"ZEBRA"_s }));
    }

    // "5102" matches code 5102 and also 6001, whose description contains "5102"; "CONTEM 5102"
    // matches only the description; a word with no digits matches only 6002.
    void pesquisaCfop_data()
    {
        QTest::addColumn<QString>("termo");
        QTest::addColumn<QList<int>>("esperados");
        QTest::newRow("codigo") << u"5102"_s << QList<int> { 5102, 6001 };
        QTest::newRow("palavra") << u"CONTEM 5102"_s << QList<int> { 6001 };
        QTest::newRow("palavra sem codigo") << u"PALAVRAUNICA"_s << QList<int> { 6002 };
    }
    void pesquisaCfop()
    {
        // The slot runs once per data row; the static flag rebuilds TB_CFOP only on the first, so
        // the three rows are the whole table for every term.
        static bool preparado = false;
        if (!preparado) {
            TInstalacaoTeste::doExec(u"DELETE FROM TB_CFOP"_s);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_CFOP (CFOP, DESCRICAO) VALUES (5102, 'VENDA')"_s);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_CFOP (CFOP, DESCRICAO) VALUES (6001, 'CONTEM 5102 NO TEXTO')"_s);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_CFOP (CFOP, DESCRICAO) VALUES (6002, 'PALAVRAUNICA')"_s);
            preparado = true;
        }
        QFETCH(QString, termo);
        QFETCH(QList<int>, esperados);
        TClientDataSet cds;
        TServiceCfop::doConsultarCfop(termo, cds);
        QList<int> achados;
        for (cds.First(); !cds.Eof(); cds.Next())
            achados << cds.FieldByName(u"CFOP"_s).AsInteger();
        // The comparison includes order, so matches must come back as listed in the data row.
        QCOMPARE(achados, esperados);
        // The CFOP field must carry exactly pfInKey and no other provider flag.
        QCOMPARE(cds.FieldByName(u"CFOP"_s).ProviderFlags(), TProviderFlags(pfInKey));
    }

    // The symbol is compared with the first three characters, the description with the whole term.
    void pesquisaUnidadeTresPrimeiros()
    {
        TInstalacaoTeste::doExec(u"INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES ('KGX', 'PESO')"_s);
        TClientDataSet cds;
        // The first three characters "KGX" match the symbol exactly, while the whole term finds no
        // description.
        TServiceUnidadeMedida::doConsultar(u"KGXQUALQUER"_s, cds);
        QVERIFY(cds.Locate(u"ID_UNIDADE"_s, u"KGX"_s));
    }

    // Any text is a search term: no statement breaks and a quote finds the rows that hold it.
    void termosHostis_data()
    {
        QTest::addColumn<QString>("registro");
        QTest::addColumn<QString>("termo");
        // Four terms for each of the four tables, sixteen rows in all; the 20000-character term
        // and "100%" only have to leave the dataset open.
        for (const QString &r : { u"cfop"_s, u"natureza"_s, u"mensagem"_s, u"unidade"_s }) {
            QTest::newRow(qPrintable(r + u" aspas"_s)) << r << u"D'AGUA"_s;
            QTest::newRow(qPrintable(r + u" injecao"_s)) << r << u"' OR 1=1 --"_s;
            QTest::newRow(qPrintable(r + u" porcento"_s)) << r << u"100%"_s;
            QTest::newRow(qPrintable(r + u" longo"_s)) << r << QString(20000, u'X');
        }
    }
    void termosHostis()
    {
        QFETCH(QString, registro);
        QFETCH(QString, termo);
        // Each table gets a "CAIXA D'AGUA" row once; in the SQL literal the doubled quote stores a
        // single quote.
        static bool preparado = false;
        if (!preparado) {
            TInstalacaoTeste::doExec(u"INSERT INTO TB_CFOP (CFOP, DESCRICAO) VALUES (1949, 'CAIXA D''AGUA')"_s);
            TInstalacaoTeste::doExec(
                u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (77, 'CAIXA D''AGUA')"_s);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO) VALUES "
                                     "(77, 'CAIXA D''AGUA')"_s);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES ('CDA', 'CAIXA D''AGUA')"_s);
            preparado = true;
        }
        TClientDataSet cds;
        Pesquisa(registro)(termo, cds);
        QVERIFY(cds.Active());
        // Only "D'AGUA" has a quote without "OR", and it must find exactly one row in each table.
        if (termo.contains(u'\'') && !termo.contains(u"OR"_s)) {
            QCOMPARE(cds.RecordCount(), 1);
            QVERIFY(cds.Fields(0).DataSet().FindField(u"DESCRICAO"_s) || cds.FindField(u"UNIDADE"_s));
        } else if (termo.startsWith(u"'"_s)) {
            QCOMPARE(cds.RecordCount(), 0);
        }
    }

    void crt()
    {
        TClientDataSet cds;
        TServiceCrt::doCarregaCrt(cds);
        // Starting from -1 means the first ID_CRT must be at least 0, and each following one
        // strictly larger than the last.
        QVERIFY(cds.RecordCount() >= 3);
        int anterior = -1;
        for (cds.First(); !cds.Eof(); cds.Next()) {
            QVERIFY(cds.FieldByName(u"ID_CRT"_s).AsInteger() > anterior);
            anterior = cds.FieldByName(u"ID_CRT"_s).AsInteger();
        }
    }

    // The working issuer's regime decides the ICMS code list; codes for both regimes come first.
    void codigosFiscaisPorRegime_data()
    {
        QTest::addColumn<int>("crt");
        QTest::addColumn<QString>("permitidos");
        // "permitidos" lists the allowed SIMPLES_NACIONAL values in the order they must appear:
        // regimes 2 and 3 get "A" then "N", regimes 1 and 4 get "A" then "S".
        QTest::newRow("regime normal") << 3 << u"AN"_s;
        QTest::newRow("crt 2") << 2 << u"AN"_s;
        QTest::newRow("simples") << 1 << u"AS"_s;
        QTest::newRow("mei") << 4 << u"AS"_s;
    }
    void codigosFiscaisPorRegime()
    {
        QFETCH(int, crt);
        QFETCH(QString, permitidos);
        TInstalacaoTeste::doExec(u"DELETE FROM TB_EMPRESA WHERE ID_EMPRESA = 500"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CRT) VALUES "
                                 "(500, 'EMPRESA', '11222333000181', %1)"_s.arg(crt));
        // Sets the issuer on the shared data module; it is put back to 0 at the end so later slots
        // start with no issuer selected.
        dmDados->fIdEmpresaEmissora = 500;
        dmDados->doCarregaCodigosFiscais();
        // An empty dialog list means loading raised no message to the user.
        QVERIFY(m_inst->Dialogos.isEmpty());
        TClientDataSet &lista = *dmDados->cdsCstCsosn;
        QVERIFY(lista.RecordCount() > 0);
        QString vistos;
        for (lista.First(); !lista.Eof(); lista.Next()) {
            const QString id = lista.FieldByName(u"ID_CST"_s).AsString();
            const QString regime
                = TInstalacaoTeste::doTexto(u"SELECT SIMPLES_NACIONAL FROM TB_CST WHERE ID_CST = '%1'"_s.arg(id));
            QVERIFY2(permitidos.contains(regime), qPrintable(id));
            QVERIFY2(lista.FieldByName(u"ROTULO"_s).AsString().startsWith(id + u" - "_s), qPrintable(id));
            // Adds a letter only when the regime changes, so A, A, N, N gives "AN"; comparing with
            // "permitidos" proves that both groups are present and that no group is split or out
            // of order.
            if (vistos.isEmpty() || vistos.back() != regime.at(0))
                vistos += regime;
        }
        QCOMPARE(vistos, permitidos);
        QVERIFY(dmDados->cdsUnidade->RecordCount() > 0);
        // The unit and taxable-unit lists must have the same number of rows.
        QCOMPARE(dmDados->cdsUnidade->RecordCount(), dmDados->cdsUnidadeTributavel->RecordCount());
        QVERIFY(dmDados->cdsCfop->RecordCount() > 0);
        dmDados->fIdEmpresaEmissora = 0;
    }

    void filtraCidade()
    {
        dmDados->doFiltraCidade(u"SP"_s);
        QVERIFY(dmDados->cdsCidade->RecordCount() > 500);
        QVERIFY(dmDados->cdsCidade->FieldByName(u"DESCRICAO"_s).AsString().endsWith(u" - SP"_s));
        // A quote in the state filter must match no city and raise no dialog.
        dmDados->doFiltraCidade(u"S' OR '1'='1"_s);
        QCOMPARE(dmDados->cdsCidade->RecordCount(), 0);
        QVERIFY(m_inst->Dialogos.isEmpty());
        // An empty filter returns every city.
        dmDados->doFiltraCidade(QString());
        QVERIFY(dmDados->cdsCidade->RecordCount() > 5000);
    }

    void localizaEmissor()
    {
        TInstalacaoTeste::doExec(u"DELETE FROM TB_EMPRESA"_s);
        dmDados->doCarregaEmissores();
        dmDados->fIdEmpresaEmissora = 0;
        // With no issuers loaded and no issuer id set, locating must return without raising.
        dmDados->doLocalizaEmissor(); // empty list: nothing to do, nothing raised

        TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS) VALUES "
                                 "(7, 'BETA', '11222333000181', 'INATIVO')"_s);
        TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ) VALUES "
                                 "(8, 'ALFA', '44555666000199')"_s);
        dmDados->doCarregaEmissores();
        // The inactive issuer 7 is still listed, so the list does not filter by STATUS.
        QCOMPARE(dmDados->cdsEmissores->RecordCount(), 2);
        dmDados->cdsEmissores->First();
        // ALFA comes first though its key is higher, and its LABEL is the name, " - " and the
        // CNPJ.
        QCOMPARE(dmDados->cdsEmissores->FieldByName(u"LABEL"_s).AsString(), u"ALFA - 44555666000199"_s);

        // Returns the EQuillon message, or an empty string when the call succeeds.
        const auto mensagem = [] {
            try {
                dmDados->doLocalizaEmissor();
                return QString();
            } catch (const EQuillon &e) {
                return e.mensagem();
            }
        };
        // Id 0 means no issuer chosen; 99 is chosen but absent from the list; 7 must be found and
        // become the current row.
        QCOMPARE(mensagem(), u"Emissor não selecionado !"_s);
        dmDados->fIdEmpresaEmissora = 99;
        QCOMPARE(mensagem(), u"Emissor não encontrado !"_s);
        dmDados->fIdEmpresaEmissora = 7;
        QCOMPARE(mensagem(), QString());
        QCOMPARE(dmDados->cdsEmissores->FieldByName(u"RAZAO_SOCIAL"_s).AsString(), u"BETA"_s);
        dmDados->fIdEmpresaEmissora = 0;
    }

    void quoted()
    {
        // Every quote is doubled and the whole is wrapped in quotes: D'A''B becomes 'D''A''''B'.
        QCOMPARE(TServiceCadastro::QuotedStr(u"D'A''B"_s), u"'D''A''''B'"_s);
        // The length argument cuts the term to "ABC" before it is wrapped in '%' and given '!' as
        // the escape character.
        QCOMPARE(TServiceCadastro::TermoLike(u"ABCDEF"_s, 3), u"'%ABC%' ESCAPE '!'"_s);
        // Each '%', '_' and '!' gets a '!' in front, so "10%_!" becomes 10!%!_!! inside the
        // wildcards.
        QCOMPARE(TServiceCadastro::TermoLike(u"10%_!"_s), u"'%10!%!_!!%' ESCAPE '!'"_s);
    }

private:
    // Holds the installation between initTestCase and cleanupTestCase; its Dialogos list is read
    // by the tests above.
    std::unique_ptr<TInstalacaoTeste> m_inst;
};

// Generates the main function, which runs the private slots in declaration order, each data row
// separately.
QTEST_MAIN(TstFiscais)
#include "tst_fiscais.moc"
