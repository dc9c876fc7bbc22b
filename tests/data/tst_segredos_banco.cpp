// The issuers' passwords in the database: protected on the way in by the record-to-SQL helpers,
// revealed on the way out by the query builder, readable on every workstation that holds the database
// key and on none that does not, with the key carried between workstations by a passphrase file.
// Each "workstation" is its own settings folder and its own per-user key file.
#include "BancoTeste.h"
#include "ClientDataSet.h"
#include "Dataset.Factory.h"
#include "Helper.DataSet.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Helper.SegredoBanco.h"
#include "Service.AtualizacaoBanco.h"
#include "Service.Geral.h"

#include <QDirIterator>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString SENHA_SMTP = u"smtp-Segr3do-çã"_s;
const QString SENHA_PFX = u"pfx-Segr3do-1234"_s;
const QByteArray SENHA_ARQUIVO = "frase do arquivo da chave";
} // namespace

class TstSegredosBanco : public QObject
{
    Q_OBJECT

    std::unique_ptr<TBancosTeste> FBancos;
    QTemporaryDir FRaiz;
    iConexaoPtr FConexao;

    // Makes aNome the current workstation: its settings folder and its user's key file.
    void doEstacao(const QString &aNome)
    {
        const QString pasta = FRaiz.filePath(aNome);
        QVERIFY(QDir().mkpath(pasta));
        THelperPastas::doDefinePastaInstalacao(pasta);
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(pasta + u"/usuario/chave.bin"_s));
    }

    void doNovoBanco()
    {
        QFETCH(int, tipo);
        FConexao = FBancos->Nova(TTipoBanco(tipo));
        TFactoryConexao::doDefineConexaoCompartilhada(FConexao);
    }

    static iDatasetPtr Ds() { return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada()); }

    // The value as the database holds it, without the query builder.
    QString doBruto(const QString &aCampo, int aId = 1)
    {
        FConexao->Conectar();
        QSqlQuery query(FConexao->RetornaConexao());
        if (!query.exec(u"SELECT %1 FROM TB_EMPRESA WHERE ID_EMPRESA = %2"_s.arg(aCampo).arg(aId)) || !query.next())
            return u"<falhou: %1>"_s.arg(query.lastError().text());
        const QString valor = query.value(0).toString();
        query.finish();
        return valor;
    }

    // As the register framework saves: the key column is key-only and the statement comes from the row.
    static void doGrava(TClientDataSet &aCds)
    {
        const bool novo = aCds.State() == dsInsert;
        const QString sql = novo ? THelperDataSet::doMontaSQLInsert(u"TB_EMPRESA"_s, aCds, false)
                                 : THelperDataSet::doMontaSQLUpdate(u"TB_EMPRESA"_s, aCds, false);
        TParametros parametros;
        if (novo)
            THelperDataSet::doMontaParametrosInsert(parametros, aCds);
        else
            THelperDataSet::doMontaParametrosUpdate(parametros, aCds);
        Ds()->Sql(sql)->SetParams(parametros)->ExecSQL();
        aCds.Post();
        aCds.MergeChangeLog();
    }

    static void doAbreEmissor(TClientDataSet &aCds, int aId = 1)
    {
        Ds()->Select(u"*"_s)
            ->From(u"TB_EMPRESA"_s)
            ->Where(u"ID_EMPRESA = :ID"_s)
            ->ParamInteger(u"ID"_s, aId)
            ->OpenSQL(&aCds);
        aCds.FieldByName(u"ID_EMPRESA"_s).setProviderFlags(TProviderFlags(pfInKey));
    }

    // A new issuer 1 with both passwords, saved through the helpers.
    void doCriaEmissor(const QString &aSmtp = SENHA_SMTP, const QString &aPfx = SENHA_PFX)
    {
        TClientDataSet cds;
        doAbreEmissor(cds, -1);
        cds.Append();
        cds.FieldByName(u"ID_EMPRESA"_s).setAsInteger(1);
        cds.FieldByName(u"RAZAO_SOCIAL"_s).setAsString(u"ALFA LTDA"_s);
        cds.FieldByName(u"SMTP_SENHA"_s).setAsString(aSmtp);
        cds.FieldByName(u"CERTIFICADO_SENHA"_s).setAsString(aPfx);
        // Saved with the key as an ordinary column, so the row is issuer 1 on every product.
        cds.FieldByName(u"ID_EMPRESA"_s).setProviderFlags(TProviderFlags(pfInUpdate) | pfInWhere);
        doGrava(cds);
    }

    static QString doMensagem(const std::function<void()> &aAcao)
    {
        try {
            aAcao();
        } catch (const EQuillon &e) {
            return e.mensagem();
        }
        return QString();
    }

    static QByteArray doConteudoPasta(const QString &aPasta)
    {
        QByteArray tudo;
        QDirIterator it(aPasta, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile arquivo(it.next());
            if (arquivo.open(QIODevice::ReadOnly))
                tudo += arquivo.readAll();
        }
        return tudo;
    }

    static bool TemChaveLocal() { return !THelperIni::doLeString(u"PARAMETROS", u"CHAVE_BANCO").isEmpty(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FRaiz.isValid());
        FBancos = std::make_unique<TBancosTeste>();
    }

    void init() { doEstacao(u"estacao-%1"_s.arg(QRandomGenerator::global()->generate(), 0, 16)); }

    void cleanup()
    {
        TFactoryConexao::doDefineConexaoCompartilhada(nullptr);
        FConexao.reset();
    }

    void cleanupTestCase() { FBancos.reset(); }

    // Saved through the helpers, both passwords reach the database protected (under this workstation's
    // new key, bound to their column) and read back in clear in a table and as a single value; nothing
    // of them reaches the SQL or fields log.
    void gravaProtegidoLeClaro_data() { doLinhasProdutos(false); }
    void gravaProtegidoLeClaro()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doNovoBanco();
        THelperIni::doGravaBoolean(u"PARAMETROS", u"GRAVAR_LOG_SQL", true);
        THelperIni::doGravaBoolean(u"PARAMETROS", u"GRAVAR_LOG_CAMPOS", true);
        QVERIFY(!TemChaveLocal());
        doCriaEmissor();

        QVERIFY(TemChaveLocal());
        const QString id = THelperSegredoBanco::IdChave(THelperSegredoBanco::doLeChave());
        const QString smtp = doBruto(u"SMTP_SENHA"_s);
        const QString pfx = doBruto(u"CERTIFICADO_SENHA"_s);
        QVERIFY2(smtp.startsWith(u"ENCB1:"_s + id + u':'), qPrintable(smtp));
        QVERIFY2(pfx.startsWith(u"ENCB1:"_s + id + u':'), qPrintable(pfx));
        QVERIFY(!smtp.contains(SENHA_SMTP) && !pfx.contains(SENHA_PFX));
        // The key itself is protected in the settings file.
        QVERIFY(
            !doConteudoPasta(THelperPastas::PastaInstalacao()).contains(THelperSegredoBanco::doLeChave().toBase64()));

        TClientDataSet cds;
        doAbreEmissor(cds);
        QCOMPARE(cds.FieldByName(u"SMTP_SENHA"_s).AsString(), SENHA_SMTP);
        QCOMPARE(cds.FieldByName(u"CERTIFICADO_SENHA"_s).AsString(), SENHA_PFX);
        QCOMPARE(Ds()->Sql(u"SELECT CERTIFICADO_SENHA FROM TB_EMPRESA"_s)->ToResultString(), SENHA_PFX);
        QCOMPARE(
            THelperSegredoBanco::doSenhaClara(u"SMTP_SENHA", cds.FieldByName(u"SMTP_SENHA"_s).AsString()), SENHA_SMTP);

        // Another field changed: the stored password is not written again.
        cds.Edit();
        cds.FieldByName(u"RAZAO_SOCIAL"_s).setAsString(u"ALFA SA"_s);
        doGrava(cds);
        QCOMPARE(doBruto(u"SMTP_SENHA"_s), smtp);
        // A new password replaces it, protected again; an empty one stays empty.
        cds.Edit();
        cds.FieldByName(u"SMTP_SENHA"_s).setAsString(u"nova-senha"_s);
        cds.FieldByName(u"CERTIFICADO_SENHA"_s).setAsString(QString());
        doGrava(cds);
        QVERIFY(doBruto(u"SMTP_SENHA"_s).startsWith(u"ENCB1:"_s + id));
        QVERIFY(doBruto(u"SMTP_SENHA"_s) != smtp);
        QCOMPARE(doBruto(u"CERTIFICADO_SENHA"_s), QString());
        doAbreEmissor(cds);
        QCOMPARE(cds.FieldByName(u"SMTP_SENHA"_s).AsString(), u"nova-senha"_s);

        const QByteArray logs = doConteudoPasta(THelperPastas::Caminho(u"Log"_s));
        QVERIFY2(logs.contains("TB_EMPRESA"), "o log SQL não foi gravado");
        for (const QString &senha : { SENHA_SMTP, SENHA_PFX, u"nova-senha"_s })
            QVERIFY2(!logs.contains(senha.toUtf8()), qPrintable(senha));
        // Not even the protected values.
        QVERIFY(!logs.contains((u"ENCB1:"_s + id + u':').toUtf8()));
    }

    // Values of earlier versions read as they are and are protected in place, once.
    void legadoLeEProtege_data() { doLinhasProdutos(false); }
    void legadoLeEProtege()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doNovoBanco();
        TServiceGeral::doExecSQL(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, SMTP_SENHA, CERTIFICADO_SENHA) "
                                 "VALUES (1, 'ALFA', '%1', '%2')"_s.arg(SENHA_SMTP, SENHA_PFX));
        TServiceGeral::doExecSQL(
            u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, SMTP_SENHA) VALUES (2, 'BETA', '')"_s);
        TClientDataSet cds;
        doAbreEmissor(cds);
        QCOMPARE(cds.FieldByName(u"SMTP_SENHA"_s).AsString(), SENHA_SMTP);
        QCOMPARE(THelperSegredoBanco::doSenhaClara(u"CERTIFICADO_SENHA", SENHA_PFX), SENHA_PFX);

        QCOMPARE(THelperSegredoBanco::doProtegeLegados(FConexao), 2);
        QVERIFY(doBruto(u"SMTP_SENHA"_s).startsWith(u"ENCB1:"_s));
        QVERIFY(doBruto(u"CERTIFICADO_SENHA"_s).startsWith(u"ENCB1:"_s));
        QCOMPARE(doBruto(u"SMTP_SENHA"_s, 2), QString());
        doAbreEmissor(cds);
        QCOMPARE(cds.FieldByName(u"SMTP_SENHA"_s).AsString(), SENHA_SMTP);
        QCOMPARE(cds.FieldByName(u"CERTIFICADO_SENHA"_s).AsString(), SENHA_PFX);
        QCOMPARE(THelperSegredoBanco::doProtegeLegados(FConexao), 0);
    }

    // A second workstation of the same database: without the key it reads the stored value, is told to
    // import the key, and cannot make a key of its own; a wrong passphrase or another database's key is
    // refused; after the import both workstations read each other's passwords.
    void segundaEstacao_data() { doLinhasProdutos(false); }
    void segundaEstacao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doNovoBanco();
        const QString estacaoA = THelperPastas::PastaInstalacao();
        const QByteArray chaveA_env = qgetenv("QUILLON_CHAVE_FILE");
        doCriaEmissor();
        const QByteArray chaveA = THelperSegredoBanco::doLeChave();
        const QByteArray exportada = THelperSegredoBanco::doExporta(chaveA, SENHA_ARQUIVO);
        const QString armazenado = doBruto(u"CERTIFICADO_SENHA"_s);

        doEstacao(u"%1-b"_s.arg(QFileInfo(estacaoA).fileName()));
        TClientDataSet cds;
        doAbreEmissor(cds);
        QCOMPARE(cds.FieldByName(u"CERTIFICADO_SENHA"_s).AsString(), armazenado);
        QString erro = doMensagem([&] {
            THelperSegredoBanco::doSenhaClara(u"CERTIFICADO_SENHA", cds.FieldByName(u"CERTIFICADO_SENHA"_s).AsString());
        });
        QVERIFY2(erro.startsWith(u"A senha do certificado foi protegida em outro computador."_s), qPrintable(erro));
        QVERIFY2(erro.contains(u"quillon-ctl segredos importar"_s), qPrintable(erro));

        // Saving a password here would fork the key: refused, nothing stored, no key made.
        cds.Edit();
        cds.FieldByName(u"SMTP_SENHA"_s).setAsString(u"da-estacao-b"_s);
        erro = doMensagem([&] { doGrava(cds); });
        QVERIFY2(erro.contains(u"protegidas em outro computador"_s) && erro.contains(u"segredos importar"_s),
            qPrintable(erro));
        cds.Cancel();
        QVERIFY(!TemChaveLocal());
        QVERIFY(doBruto(u"SMTP_SENHA"_s).startsWith(u"ENCB1:"_s + THelperSegredoBanco::IdChave(chaveA)));

        // Wrong passphrase, then the key of another database: both refused, nothing stored.
        erro = doMensagem([&] { THelperSegredoBanco::doImporta(exportada, "frase errada", FConexao); });
        QVERIFY2(erro.contains(u"senha do arquivo da chave não confere"_s), qPrintable(erro));
        const QByteArray outra = THelperSegredoBanco::doExporta(QByteArray(32, 'x'), SENHA_ARQUIVO);
        erro = doMensagem([&] { THelperSegredoBanco::doImporta(outra, SENHA_ARQUIVO, FConexao); });
        QVERIFY2(erro.contains(u"não é a das senhas deste banco"_s), qPrintable(erro));
        QVERIFY(!TemChaveLocal());

        QCOMPARE(
            THelperSegredoBanco::doImporta(exportada, SENHA_ARQUIVO, FConexao), THelperSegredoBanco::IdChave(chaveA));
        doAbreEmissor(cds);
        QCOMPARE(cds.FieldByName(u"CERTIFICADO_SENHA"_s).AsString(), SENHA_PFX);
        cds.Edit();
        cds.FieldByName(u"SMTP_SENHA"_s).setAsString(u"da-estacao-b"_s);
        doGrava(cds);

        // Back on the first workstation: the second one's password reads there.
        THelperPastas::doDefinePastaInstalacao(estacaoA);
        qputenv("QUILLON_CHAVE_FILE", chaveA_env);
        doAbreEmissor(cds);
        QCOMPARE(cds.FieldByName(u"SMTP_SENHA"_s).AsString(), u"da-estacao-b"_s);
    }

    // A workstation holding another database's key does not read these values nor protect with its key.
    void estacaoComOutraChave_data() { doLinhasProdutos(false); }
    void estacaoComOutraChave()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doNovoBanco();
        doCriaEmissor();
        const QString idBanco = THelperSegredoBanco::IdChave(THelperSegredoBanco::doLeChave());
        doEstacao(u"outra-chave-%1"_s.arg(tipo));
        THelperSegredoBanco::doGravaChave(QByteArray(32, 'k'));
        const QString idLocal = THelperSegredoBanco::IdChave(QByteArray(32, 'k'));

        TClientDataSet cds;
        doAbreEmissor(cds);
        const QString erro = doMensagem(
            [&] { THelperSegredoBanco::doSenhaClara(u"SMTP_SENHA", cds.FieldByName(u"SMTP_SENHA"_s).AsString()); });
        QVERIFY2(erro.startsWith(u"A senha do e-mail foi protegida com outra chave de senhas"_s), qPrintable(erro));
        QVERIFY2(erro.contains(idBanco) && erro.contains(idLocal), qPrintable(erro));
        const QString recusa = doMensagem([&] { THelperSegredoBanco::doProtege(u"SMTP_SENHA", u"x"_s, FConexao); });
        QVERIFY2(recusa.contains(u"protegidas com outra chave (%1)"_s.arg(idBanco)), qPrintable(recusa));
    }

    // A value moved to the other column or altered does not open, and says so without blaming the
    // password; a settings key this user cannot read is not replaced by a new one.
    void valorAlteradoEChaveIlegivel_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
    }
    void valorAlteradoEChaveIlegivel()
    {
        doNovoBanco();
        doCriaEmissor();
        TServiceGeral::doExecSQL(u"UPDATE TB_EMPRESA SET CERTIFICADO_SENHA = SMTP_SENHA"_s);
        TClientDataSet cds;
        doAbreEmissor(cds);
        const QString movido = cds.FieldByName(u"CERTIFICADO_SENHA"_s).AsString();
        QVERIFY(movido.startsWith(u"ENCB1:"_s));
        THelperSegredoBanco::TEstado estado {};
        THelperSegredoBanco::doRevela(u"CERTIFICADO_SENHA", movido, &estado);
        QCOMPARE(estado, THelperSegredoBanco::TEstado::Alterado);
        QVERIFY(THelperSegredoBanco::MensagemIlegivel(u"CERTIFICADO_SENHA", estado)
                    .contains(u"danificada ou foi alterada"_s));

        QString alterado = doBruto(u"SMTP_SENHA"_s);
        alterado[alterado.size() - 3] = alterado.at(alterado.size() - 3) == u'A' ? u'B' : u'A';
        THelperSegredoBanco::doRevela(u"SMTP_SENHA", alterado, &estado);
        QCOMPARE(estado, THelperSegredoBanco::TEstado::Alterado);

        // The per-user key of the settings file is gone (another user on this computer).
        const QString ini = THelperIni::CaminhoArquivo({}, u"String_Conexao.ini");
        QFile arquivo(ini);
        QVERIFY(arquivo.open(QIODevice::ReadOnly));
        const QByteArray antes = arquivo.readAll();
        arquivo.close();
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(FRaiz.filePath(u"outro-usuario/chave.bin"_s)));
        THelperSegredoBanco::doRevela(u"SMTP_SENHA", doBruto(u"SMTP_SENHA"_s), &estado);
        QCOMPARE(estado, THelperSegredoBanco::TEstado::ChaveIlegivel);
        const QString recusa = doMensagem([&] { THelperSegredoBanco::doProtege(u"SMTP_SENHA", u"x"_s, FConexao); });
        QVERIFY2(recusa.contains(u"não pode ser lida por este usuário"_s), qPrintable(recusa));
        QVERIFY(arquivo.open(QIODevice::ReadOnly));
        QCOMPARE(arquivo.readAll(), antes);
    }

    // The exported key opens only with its passphrase and its header as written.
    void arquivoExportado_data()
    {
        QTest::addColumn<QByteArray>("de");
        QTest::addColumn<QByteArray>("para");
        QTest::addColumn<QString>("erro");
        QTest::newRow("senha errada") << QByteArray() << QByteArray() << u"não confere"_s;
        QTest::newRow("iteracoes alteradas")
            << QByteArray("iteracoes: 310000") << QByteArray("iteracoes: 310001") << u"não confere"_s;
        QTest::newRow("iteracoes abaixo do minimo")
            << QByteArray("iteracoes: 310000") << QByteArray("iteracoes: 1000") << u"não é uma chave"_s;
        QTest::newRow("id trocado") << QByteArray("id: ") << QByteArray("id: 0") << u"não"_s;
        QTest::newRow("outro formato") << QByteArray("QUILLON-CHAVE-BANCO 1") << QByteArray("QUILLON-CHAVE-BANCO 2")
                                       << u"não é uma chave"_s;
    }
    void arquivoExportado()
    {
        QFETCH(QByteArray, de);
        QFETCH(QByteArray, para);
        QFETCH(QString, erro);
        const QByteArray chave
            = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
        QByteArray texto = THelperSegredoBanco::doExporta(chave, SENHA_ARQUIVO);
        QVERIFY(texto.contains("iteracoes: 310000\n"));
        QVERIFY(!texto.contains(chave.toBase64()) && !texto.contains(chave.toHex()));
        QCOMPARE(THelperSegredoBanco::doLeExportado(texto, SENHA_ARQUIVO), chave);
        const QByteArray senha = de.isEmpty() ? QByteArray("outra frase qualquer") : SENHA_ARQUIVO;
        if (!de.isEmpty()) {
            QVERIFY(texto.contains(de));
            texto.replace(de, para);
        }
        const QString mensagem = doMensagem([&] { THelperSegredoBanco::doLeExportado(texto, senha); });
        QVERIFY2(mensagem.contains(erro), qPrintable(mensagem));
    }

    // A database of an earlier version: the mail password column is widened, so a protected long
    // password fits; one that cannot fit even there is refused in words.
    void colunaAlargada_data() { doLinhasProdutos(false); }
    void colunaAlargada()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        doNovoBanco();
        TServiceGeral::doExecSQL(u"ALTER TABLE TB_EMPRESA DROP SMTP_SENHA"_s);
        TServiceGeral::doExecSQL(u"ALTER TABLE TB_EMPRESA ADD SMTP_SENHA VARCHAR(200)"_s);
        QString erro;
        QVERIFY2(TServiceAtualizacaoBanco::doExecutaAtualizacoes(&erro), qPrintable(erro));
        const QString longa(200, u's');
        doCriaEmissor(longa);
        QVERIFY(doBruto(u"SMTP_SENHA"_s).size() > 200);
        TClientDataSet cds;
        doAbreEmissor(cds);
        QCOMPARE(cds.FieldByName(u"SMTP_SENHA"_s).AsString(), longa);
        erro = doMensagem([&] { THelperSegredoBanco::doProtege(u"SMTP_SENHA", QString(400, u'x'), FConexao); });
        QVERIFY2(erro.contains(u"longa demais"_s), qPrintable(erro));
        // A second run changes nothing.
        QVERIFY2(TServiceAtualizacaoBanco::doExecutaAtualizacoes(&erro), qPrintable(erro));
    }
};

QTEST_GUILESS_MAIN(TstSegredosBanco)
#include "tst_segredos_banco.moc"
