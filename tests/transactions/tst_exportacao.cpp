// The stored documents leave as files and the numbering's gaps are found, on embedded Firebird and
// PostgreSQL with the rows set up directly: an authorised invoice's nfeProc is written unchanged with its
// events beside it, an invoice without one is refused, and a gap is a number neither used nor disabled
// in the working issuer's series and environment. quillon-ctl runs each command once.
#include "../data/BancoTeste.h"
#include "Ambiente.Sefaz.h"
#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Exportacao.NFe.h"
#include "InstalacaoCtlSefaz.h"
#include "Quillon.Erro.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace TesteCtlSefaz;

Q_DECLARE_METATYPE(TTipoBanco)

namespace {
// One fixed access key serves every nfeProc and event Id here; the export names event files after
// it.
const QString kChave = u"35261211222333000181550010000000051000000051"_s;

// An nfeProc as SEFAZ returns it: declaration, accents, line breaks and attributes in their own order.
QString NfeProc(int aNumero)
{
    // Built with a declaration, a line feed, indentation and accents, so a byte-for-byte
    // comparison of the exported file proves it was written unchanged. The key fills %1 and the
    // number fills %2.
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc versao=\"4.00\" "
           u"xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
           "<NFe><infNFe Id=\"NFe%1\" versao=\"4.00\"><ide><nNF>%2</nNF><natOp>VENDA DE MERCADORIA ÀÇÃO</natOp></ide>"
           "</infNFe></NFe>\n  <protNFe versao=\"4.00\"><infProt><cStat>100</cStat></infProt></protNFe></nfeProc>"_s
               .arg(kChave)
               .arg(aNumero);
}

QString ProcEvento(const QString &aTipoEvento, int aSequencia)
{
    // The multi-argument arg fills %1 (in both Id and tpEvento) with the event type, %2 with the
    // key and %3 with the sequence padded to two digits; %4 then gets the plain sequence. Sequence
    // 1 of type 110110 gives Id "ID110110" + key + "01".
    return u"<procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento versao=\"1.00\">"
           "<infEvento "
           "Id=\"ID%1%2%3\"><tpEvento>%1</tpEvento><nSeqEvento>%4</nSeqEvento><descEvento>Correção</descEvento>"
           "</infEvento></evento></procEventoNFe>"_s
               .arg(aTipoEvento, kChave, u"%1"_s.arg(aSequencia, 2, 10, QLatin1Char('0')))
               .arg(aSequencia);
}

// Inserts an invoice row directly, outside any flow, with the issuer, environment, series, number
// and situation given.
void doNota(iConexaoPtr aConexao, qint64 aEmpresa, const QString &aAmbiente, int aSerie, int aNumero,
    const QString &aSituacao, const QString &aXml = QString())
{
    // A null XML is left out of the row: the column then stays NULL as for an invoice never generated.
    auto ds = TFactoryDataset::New()->Connection(aConexao)->Sql(aXml.isNull()
            ? u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, SITUACAO) VALUES (:E, :A, :S, :N, :SIT)"_s
            : u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, SITUACAO, XML) "
              "VALUES (:E, :A, :S, :N, :SIT, :XML)"_s);
    ds->ParamInteger(u"E"_s, aEmpresa)->ParamString(u"A"_s, aAmbiente)->ParamInteger(u"S"_s, aSerie);
    ds->ParamInteger(u"N"_s, aNumero)->ParamString(u"SIT"_s, aSituacao);
    if (!aXml.isNull())
        ds->ParamString(u"XML"_s, aXml);
    ds->ExecSQL();
}

// Inserts a registered event with cStat 135. DTHR_EVENTO and DTHRRECBTO both take aRecebido, and
// the description follows the type (CANC or a letter). The protocol is "1352600000000" plus the
// sequence: sequence 2 gives 13526000000002.
void doEvento(iConexaoPtr aConexao, qint64 aEmpresa, const QString &aAmbiente, int aNumero, const QString &aTipo,
    int aSequencia, const QDateTime &aRecebido, const QString &aTexto, const QString &aXml)
{
    TFactoryDataset::New()
        ->Connection(aConexao)
        ->Sql(u"INSERT INTO TB_NFE_EVENTO (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, TIPO, DESCRICAO, SEQUENCIA, "
              "DTHR_EVENTO, PROTOCOLO, DTHRRECBTO, CSTAT, XMOTIVO, OBSERVACAO, XML) VALUES (:E, :A, 1, :N, :T, :D, "
              ":SEQ, :DH, :P, :DH, 135, 'Evento registrado e vinculado a NF-e', :O, :X)"_s)
        ->ParamInteger(u"E"_s, aEmpresa)
        ->ParamString(u"A"_s, aAmbiente)
        ->ParamInteger(u"N"_s, aNumero)
        ->ParamString(u"T"_s, aTipo)
        ->ParamString(u"D"_s, aTipo == u"CANC"_s ? u"Cancelamento"_s : u"Carta de Correção"_s)
        ->ParamInteger(u"SEQ"_s, aSequencia)
        ->ParamDateTime(u"DH"_s, aRecebido)
        ->ParamString(u"P"_s, u"1352600000000%1"_s.arg(aSequencia))
        ->ParamString(u"O"_s, aTexto)
        ->ParamString(u"X"_s, aXml)
        ->ExecSQL();
}

// Records a disabled range from aInicio to aFim inclusive, with a fixed year. The values are
// formatted into the SQL text rather than bound.
void doFaixa(iConexaoPtr aConexao, qint64 aEmpresa, const QString &aAmbiente, int aSerie, int aInicio, int aFim)
{
    TFactoryDataset::New()
        ->Connection(aConexao)
        ->Sql(u"INSERT INTO TB_NFE_INUTILIZACAO (ID_EMPRESA, AMBIENTE, ANO, SERIE, NUM_INICIAL, NUM_FINAL) "
              "VALUES (%1, '%2', 2026, %3, %4, %5)"_s.arg(aEmpresa)
                  .arg(aAmbiente)
                  .arg(aSerie)
                  .arg(aInicio)
                  .arg(aFim))
        ->ExecSQL();
}

// Returns an empty array when the file cannot be opened, so a missing export fails the byte
// comparison instead of throwing.
QByteArray doLer(const QString &aCaminho)
{
    QFile f(aCaminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fixed receipt time; tests shift it by whole days to order events.
const QDateTime kDia(QDate(2026, 12, 10), QTime(10, 0));
} // namespace

// Each test builds its own database with doCenario and inserts rows directly; only linhaDeComando
// works on an installation made through quillon-ctl.
class TstExportacao : public QObject
{
    Q_OBJECT

    std::unique_ptr<TBancosTeste> FBancos;
    iConexaoPtr FConexao;
    std::unique_ptr<TdmDados> FDados;

    // A QSKIP here would only leave this function: the test itself checks SemPostgres first.
    static bool SemPostgres(TTipoBanco aBanco) { return aBanco == tbPostgreSQL && !TBancosTeste::HaPostgres(); }

    // Releases the previous data module before replacing the connection it was built on. Issuer 1
    // is the working issuer for every export and gap query here.
    void doCenario(TTipoBanco aBanco)
    {
        FDados.reset();
        FConexao = FBancos->Nova(aBanco);
        FDados = std::make_unique<TdmDados>(FConexao);
        FDados->fIdEmpresaEmissora = 1;
    }

    // Returns the EQuillon message of a failed export, or an empty string when the export
    // succeeds.
    static QString doFalhaExportar(int aNumero, const QString &aCaminho)
    {
        try {
            TExportacaoNFe::doExportarXMLNFe(aNumero, 1, u"H"_s, aCaminho);
        } catch (const EQuillon &e) {
            return e.mensagem();
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase() { FBancos = std::make_unique<TBancosTeste>(); }
    void cleanupTestCase()
    {
        FDados.reset();
        FConexao.reset();
        FBancos.reset();
    }

    void exportaNfeProcEEventos_data()
    {
        QTest::addColumn<TTipoBanco>("banco");
        QTest::addColumn<QString>("situacao");
        QTest::newRow("firebird, autorizada") << tbFirebird << u"E"_s;
        QTest::newRow("firebird, cancelada") << tbFirebird << u"C"_s;
        QTest::newRow("postgresql, cancelada") << tbPostgreSQL << u"C"_s;
    }
    void exportaNfeProcEEventos()
    {
        QFETCH(TTipoBanco, banco);
        QFETCH(QString, situacao);
        if (SemPostgres(banco))
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doCenario(banco);
        // Invoice 5 with situation E or C, both of which must export.
        doNota(FConexao, 1, u"H"_s, 1, 5, situacao, NfeProc(5));
        doEvento(FConexao, 1, u"H"_s, 5, u"CCE"_s, 1, kDia, u"Corrige o endereço"_s, ProcEvento(u"110110"_s, 1));
        doEvento(
            FConexao, 1, u"H"_s, 5, u"CANC"_s, 2, kDia.addDays(1), u"Cancelada por erro"_s, ProcEvento(u"110111"_s, 2));
        // Same number in production and at another issuer: not this invoice's events.
        doEvento(FConexao, 1, u"P"_s, 5, u"CCE"_s, 1, kDia, u"outro ambiente"_s, ProcEvento(u"110110"_s, 7));
        doEvento(FConexao, 2, u"H"_s, 5, u"CCE"_s, 1, kDia, u"outro emissor"_s, ProcEvento(u"110110"_s, 8));

        QTemporaryDir pasta;
        // The saida folder does not exist yet; the export must create it for the file to be read
        // back.
        const QString destino = pasta.filePath(u"saida/000005.xml"_s);
        const TArquivosExportados r = TExportacaoNFe::doExportarXMLNFe(5, 1, u"H"_s, destino);
        QCOMPARE(doLer(destino), NfeProc(5).toUtf8());
        // Event files go beside the nfeProc, named after the event's Id plus "-procEventoNFe.xml".
        const QString cce = pasta.filePath(u"saida/ID110110"_s + kChave + u"01-procEventoNFe.xml"_s);
        const QString canc = pasta.filePath(u"saida/ID110111"_s + kChave + u"02-procEventoNFe.xml"_s);
        // The letter comes before the cancellation, matching both their sequences and their
        // receipt times.
        QCOMPARE(r.Eventos, (QStringList { cce, canc }));
        QCOMPARE(doLer(cce), ProcEvento(u"110110"_s, 1).toUtf8());
        QCOMPARE(doLer(canc), ProcEvento(u"110111"_s, 2).toUtf8());
        // Three files: the production event and issuer 2's event, whose Ids end in 07 and 08, were
        // not written.
        QCOMPARE(QDir(pasta.filePath(u"saida"_s)).entryList(QDir::Files).size(), 3);
    }

    void recusaSemXmlAutorizado_data()
    {
        QTest::addColumn<TTipoBanco>("banco");
        QTest::addColumn<QString>("situacao");
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("texto");
        QTest::newRow("em digitação") << tbFirebird << u"A"_s << QString() << u"situação \"A\""_s;
        QTest::newRow("denegada") << tbFirebird << u"D"_s << NfeProc(6) << u"situação \"D\""_s;
        QTest::newRow("autorizada sem nfeProc")
            << tbPostgreSQL << u"E"_s << u"<NFe/>"_s << u"não tem o XML autorizado (nfeProc) gravado"_s;
        QTest::newRow("em digitação, postgresql") << tbPostgreSQL << u"A"_s << QString() << u"situação \"A\""_s;
    }
    void recusaSemXmlAutorizado()
    {
        QFETCH(TTipoBanco, banco);
        QFETCH(QString, situacao);
        QFETCH(QString, xml);
        QFETCH(QString, texto);
        if (SemPostgres(banco))
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doCenario(banco);
        doNota(FConexao, 1, u"H"_s, 1, 6, situacao, xml);
        QTemporaryDir pasta;
        const QString destino = pasta.filePath(u"000006.xml"_s);
        // Each row is refused with the export's heading and a reason. A and D are refused by
        // situation, even when D has a full nfeProc; E with only <NFe/> is refused for the missing
        // nfeProc.
        const QString erro = doFalhaExportar(6, destino);
        QVERIFY2(erro.startsWith(u"[EXPORTAR XML NF-E]\r\n"_s), qPrintable(erro));
        QVERIFY2(erro.contains(texto), qPrintable(erro));
        // A refused export writes no file.
        QVERIFY(!QFile::exists(destino));
        // A number the issuer does not have is refused the same way.
        QVERIFY(doFalhaExportar(7, destino).contains(u"não encontrada"_s));
    }

    void idDoEvento()
    {
        // IdEvento returns the infEvento Id attribute, or an empty string when there is none;
        // NomeProposto pads the number to six digits.
        QCOMPARE(TExportacaoNFe::IdEvento(ProcEvento(u"110111"_s, 1)), u"ID110111"_s + kChave + u"01"_s);
        QCOMPARE(TExportacaoNFe::IdEvento(u"<procEventoNFe/>"_s), QString());
        QCOMPARE(TExportacaoNFe::NomeProposto(42), u"000042.xml"_s);
    }

    void lacunas_data()
    {
        QTest::addColumn<TTipoBanco>("banco");
        QTest::addColumn<QString>("esperadas");
        QTest::newRow("firebird") << tbFirebird << u"3–4,9,15–16"_s;
        QTest::newRow("postgresql") << tbPostgreSQL << u"3–4,9,15–16"_s;
    }
    void lacunas()
    {
        QFETCH(TTipoBanco, banco);
        QFETCH(QString, esperadas);
        if (SemPostgres(banco))
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        doCenario(banco);
        // Series 1 in homologation: 1, 2, 5 to 8 used; 10 to 12 disabled; 13, 14 used; 18 used last.
        for (int n : { 1, 2, 5, 6, 7, 8, 13, 14, 18 })
            doNota(FConexao, 1, u"H"_s, 1, n, u"E"_s);
        doFaixa(FConexao, 1, u"H"_s, 1, 10, 12);
        // A disabled range reaching past the last invoice covers, it never adds numbers.
        doFaixa(FConexao, 1, u"H"_s, 1, 17, 30);
        // Other series, environment and issuer fill the holes of series 1 in homologation only there.
        for (int n : { 3, 4, 9, 15, 16 }) {
            doNota(FConexao, 1, u"H"_s, 2, n, u"E"_s);
            doNota(FConexao, 1, u"P"_s, 1, n, u"E"_s);
            doNota(FConexao, 2, u"H"_s, 1, n, u"E"_s);
        }
        doFaixa(FConexao, 1, u"P"_s, 1, 15, 17);
        doFaixa(FConexao, 2, u"H"_s, 1, 3, 9);
        doFaixa(FConexao, 1, u"H"_s, 2, 3, 9);

        QStringList textos;
        // Each gap prints as a single number or as "first–last" with an en dash, and the gaps come
        // in ascending order.
        for (const TLacunaNumeracao &l : TServiceNumeracaoLacunas::doLacunas(u"H"_s, 1))
            textos << l.Texto();
        QCOMPARE(textos.join(u','), esperadas);
        // Series 2 runs 3, 4, 9, 15, 16 with 3 to 9 disabled: only 10 to 14 are missing.
        QCOMPARE(TServiceNumeracaoLacunas::doLacunas(u"H"_s, 2), (QList<TLacunaNumeracao> { { 10, 14 } }));
        // A series with no invoices and no disabled ranges has no gaps.
        QVERIFY(TServiceNumeracaoLacunas::doLacunas(u"H"_s, 9).isEmpty());
    }

    void linhaDeComando()
    {
        // The per-test database is not used here; the rows go into the installation's own
        // database.
        FDados.reset();
        FConexao.reset();
        TAmbienteSefaz sefaz;
        QTemporaryDir raiz;
        QString pasta;
        // The returned id is used as the issuer of every row, and a non-positive one ends the test
        // without failing.
        const qint64 id = doInstalacao(raiz, sefaz, pasta);
        if (id <= 0)
            return;
        doNaInstalacao(pasta, [&](iConexaoPtr c) {
            doNota(c, id, u"H"_s, 1, 5, u"E"_s, NfeProc(5));
            doNota(c, id, u"H"_s, 1, 6, u"A"_s);
            doNota(c, id, u"H"_s, 1, 9, u"A"_s);
            // Registered in the opposite order of their sequences: the listing follows the receipt time.
            doEvento(c, id, u"H"_s, 5, u"CCE"_s, 2, kDia.addDays(2), u"Segunda\tcarta"_s, ProcEvento(u"110110"_s, 2));
            doEvento(c, id, u"H"_s, 5, u"CCE"_s, 1, kDia, u"Primeira carta"_s, ProcEvento(u"110110"_s, 1));
        });

        // Without --saida the file is written to the current folder under the proposed name, so
        // the current folder is set to raiz.
        QDir::setCurrent(raiz.path());
        const TExecucao xml = doCtl(pasta, { u"nota"_s, u"xml"_s, u"5"_s });
        QVERIFY2(xml.codigo == 0, qPrintable(xml.erro));
        QCOMPARE(doLer(raiz.filePath(u"000005.xml"_s)), NfeProc(5).toUtf8());
        // Three output lines: the nfeProc and the two event files.
        QCOMPARE(xml.saida.split(u'\n', Qt::SkipEmptyParts).size(), 3);
        QVERIFY(QFile::exists(raiz.filePath(u"ID110110%1%2-procEventoNFe.xml"_s.arg(kChave, u"02"_s))));
        const TExecucao recusada
            = doCtl(pasta, { u"nota"_s, u"xml"_s, u"6"_s, u"--saida"_s, raiz.filePath(u"seis.xml"_s) });
        // A refused export exits with code 1.
        QCOMPARE(recusada.codigo, 1);
        QVERIFY2(recusada.erro.contains(u"situação \"A\""_s), qPrintable(recusada.erro));

        const TExecucao eventos = doCtl(pasta, { u"--json"_s, u"nota"_s, u"eventos"_s, u"5"_s });
        QVERIFY2(eventos.codigo == 0, qPrintable(eventos.erro));
        // JSON lists events by receipt time: sequence 1 was received two days earlier, so it comes
        // first even though it was inserted second. The tab inside a text is kept.
        const QJsonArray lista = QJsonDocument::fromJson(eventos.saida.toUtf8()).array();
        QCOMPARE(lista.size(), 2);
        QCOMPARE(lista.at(0)[u"sequencia"_s].toInt(), 1);
        QCOMPARE(lista.at(1)[u"sequencia"_s].toInt(), 2);
        QCOMPARE(lista.at(1)[u"texto"_s].toString(), u"Segunda\tcarta"_s);
        QCOMPARE(lista.at(0)[u"cStat"_s].toInt(), 135);
        QCOMPARE(lista.at(0)[u"tipo"_s].toString(), u"CCE"_s);
        const TExecucao texto = doCtl(pasta, { u"nota"_s, u"eventos"_s, u"5"_s });
        QCOMPARE(texto.saida.split(u'\n', Qt::SkipEmptyParts).size(), 2);
        // Plain output is tab-separated with the text last, so a tab inside the text is printed as
        // a space.
        QVERIFY2(texto.saida.endsWith(u"\tSegunda carta\n"_s), qPrintable(texto.saida));

        const TExecucao lacunas = doCtl(pasta, { u"numeracao"_s, u"lacunas"_s, u"--serie"_s, u"1"_s });
        QVERIFY2(lacunas.codigo == 0, qPrintable(lacunas.erro));
        // Invoices 5, 6 and 9 are in series 1, so only 7 to 8 are missing: draft invoices count as
        // used, and nothing below 5 is reported.
        QCOMPARE(lacunas.saida, u"7–8\n"_s);
        // A series that is not a number is a usage error, exit code 2.
        QCOMPARE(doCtl(pasta, { u"numeracao"_s, u"lacunas"_s, u"--serie"_s, u"x"_s }).codigo, 2);
    }
};

QTEST_GUILESS_MAIN(TstExportacao)
#include "tst_exportacao.moc"
