// Two workstations of one database, each with its own settings folder and its own user's key file:
// the first saves the issuer with its passwords protected and loads the certificate with them; the
// second is told to import the key instead of hearing of a wrong password, and after quillon-ctl
// segredos exportar / importar it loads the same certificate.
#include "BancoTeste.h"
#include "Teste.Certificados.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "Dataset.Factory.h"
#include "Helper.DataSet.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Service.Instalacao.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {
// Outcome of one run of the program; codigo stays -1 on a timeout or an abnormal exit.
struct TResultado
{
    int codigo = -1;
    QString saida;
    QString erro;
};

const QString SENHA_PFX = u"pfx-s3nha-nao-mostrar"_s;
const QString SENHA_SMTP = u"smtp-s3nha-nao-mostrar"_s;

// One workstation: its settings folder and its user's key file.
struct TEstacao
{
    QString Pasta;
    // Each workstation's key file lives inside its own folder, so a new workstation starts with no
    // key.
    QString ArquivoChave() const { return Pasta + u"/usuario/chave.bin"_s; }
};
} // namespace

class TstCtlSegredos : public QObject
{
    Q_OBJECT

    QTemporaryDir FRaiz;
    std::unique_ptr<TBancosTeste> FBancos;
    std::unique_ptr<QuillonTeste::TAutoridadeTeste> FAutoridade;
    QuillonTeste::TCertificadoTeste FCertificado;
    QString FBancoPg;
    QString FBancoFb;
    int FSequencia = 0;

    // Runs the program as aEstacao: its folder through --data-dir and as the working directory,
    // and its own key file through QUILLON_CHAVE_FILE, which replaces whatever this process has
    // set.
    static TResultado doRodar(const TEstacao &aEstacao, const QStringList &aArgs)
    {
        QProcess processo;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.remove(u"QUILLON_HOME"_s);
        ambiente.insert(u"QUILLON_CHAVE_FILE"_s, aEstacao.ArquivoChave());
        processo.setProcessEnvironment(ambiente);
        processo.setWorkingDirectory(aEstacao.Pasta);
        processo.start(QStringLiteral(QUILLON_CTL), QStringList { u"--data-dir"_s, aEstacao.Pasta } + aArgs);
        TResultado r;
        if (!processo.waitForFinished(120000))
            return r;
        r.codigo = processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1;
        r.saida = QString::fromUtf8(processo.readAllStandardOutput());
        r.erro = QString::fromUtf8(processo.readAllStandardError());
        return r;
    }

    // Makes aEstacao the one this process acts as (settings folder and key file).
    static void doAtua(const TEstacao &aEstacao)
    {
        THelperPastas::doDefinePastaInstalacao(aEstacao.Pasta);
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(aEstacao.ArquivoChave()));
    }

    // A new workstation whose settings file points at the test's database of aBanco.
    TEstacao doNovaEstacao(const QString &aBanco)
    {
        // FSequencia makes every workstation folder unique within the run, so no test finds a key
        // file left by another.
        TEstacao estacao { FRaiz.filePath(u"estacao-%1-%2"_s.arg(aBanco).arg(++FSequencia)) };
        if (!QDir().mkpath(estacao.Pasta))
            qFatal("pasta da estação");
        doAtua(estacao);
        const QString ini = QDir(estacao.Pasta).filePath(u"String_Conexao.ini"_s);
        // Both kinds of settings point at one shared database: the installation's embedded
        // Firebird file, or the PostgreSQL database made in initTestCase.
        THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_ENGINE", teQtSql, ini);
        if (aBanco == u"fb"_s) {
            THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_BANCO", tbFirebird, ini);
            THelperIni::doGravaString(u"CONEXAO", u"Database", FBancoFb, ini);
            THelperIni::doGravaString(u"CONEXAO", u"User_name", u"SYSDBA"_s, ini);
        } else {
            THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_BANCO", tbPostgreSQL, ini);
            THelperIni::doGravaString(u"CONEXAO", u"Database", FBancoPg, ini);
            THelperIni::doGravaString(u"CONEXAO", u"Servidor", qEnvironmentVariable("QUILLON_TEST_PG_HOST"), ini);
            THelperIni::doGravaString(u"CONEXAO", u"Porta", qEnvironmentVariable("QUILLON_TEST_PG_PORT"), ini);
            THelperIni::doGravaString(u"CONEXAO", u"User_name", qEnvironmentVariable("QUILLON_TEST_PG_USER"), ini);
            THelperIni::doGravaString(u"CONEXAO", u"Password", qEnvironmentVariable("QUILLON_TEST_PG_PASSWORD"), ini);
        }
        return estacao;
    }

    // Runs aAcao on the database as aEstacao, through its settings file; the connection is closed
    // before any program runs.
    static void doNoBanco(const TEstacao &aEstacao, const std::function<void()> &aAcao)
    {
        doAtua(aEstacao);
        iConexaoPtr conexao = TFactoryConexao::New();
        conexao->Conectar();
        // The shared connection is what Ds and doBruto use, so those work only inside aAcao.
        TFactoryConexao::doDefineConexaoCompartilhada(conexao);
        try {
            aAcao();
        } catch (...) {
            TFactoryConexao::doDefineConexaoCompartilhada(nullptr);
            std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
            throw;
        }
        TFactoryConexao::doDefineConexaoCompartilhada(nullptr);
        std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
    }

    // A dataset on the shared connection set by doNoBanco.
    static iDatasetPtr Ds() { return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada()); }

    // Issuer 1 with its A1 certificate and both passwords, saved by the record-to-SQL helpers as
    // aEstacao.
    void doCriaEmissor(const TEstacao &aEstacao)
    {
        doNoBanco(aEstacao, [this] {
            Ds()->Sql(u"DELETE FROM TB_EMPRESA"_s)->ExecSQL();
            TClientDataSet cds;
            // "1 = 0" opens TB_EMPRESA with no rows, so cds gets the table's columns and Append
            // adds the one record to save.
            Ds()->Select(u"*"_s)->From(u"TB_EMPRESA"_s)->Where(u"1 = 0"_s)->OpenSQL(&cds);
            cds.Append();
            cds.FieldByName(u"ID_EMPRESA"_s).setAsInteger(1);
            cds.FieldByName(u"RAZAO_SOCIAL"_s).setAsString(u"ALFA COMERCIO LTDA"_s);
            cds.FieldByName(u"CNPJ"_s).setAsString(u"11222333000181"_s);
            cds.FieldByName(u"UF"_s).setAsString(u"SP"_s);
            cds.FieldByName(u"STATUS"_s).setAsString(u"ATIVO"_s);
            cds.FieldByName(u"EMISSOR_PADRAO"_s).setAsInteger(1);
            cds.FieldByName(u"TIPO_CERTIFICADO"_s).setAsString(u"A1"_s);
            cds.FieldByName(u"CERTIFICADO"_s).setAsBytes(FCertificado.pfx);
            cds.FieldByName(u"CERTIFICADO_SENHA"_s).setAsString(SENHA_PFX);
            cds.FieldByName(u"SMTP_SENHA"_s).setAsString(SENHA_SMTP);
            // The insert is built from the record by the helpers, not typed as SQL. duasEstacoes
            // then expects the password it stored to come out protected.
            const QString sql = THelperDataSet::doMontaSQLInsert(u"TB_EMPRESA"_s, cds, false);
            TParametros parametros;
            THelperDataSet::doMontaParametrosInsert(parametros, cds);
            Ds()->Sql(sql)->SetParams(parametros)->ExecSQL();
        });
    }

    // Reads one TB_EMPRESA column of issuer 1 as stored, through a plain QSqlQuery instead of the
    // helpers. It returns an empty string when the query fails or finds no row. aCampo is pasted
    // into the SQL as is.
    QString doBruto(const TEstacao &aEstacao, const QString &aCampo)
    {
        QString valor;
        doNoBanco(aEstacao, [&] {
            QSqlQuery query(TFactoryConexao::ConexaoCompartilhada()->RetornaConexao());
            if (query.exec(u"SELECT %1 FROM TB_EMPRESA WHERE ID_EMPRESA = 1"_s.arg(aCampo)) && query.next())
                valor = query.value(0).toString();
        });
        return valor;
    }

    QString doArquivo(const QString &aNome, const QByteArray &aConteudo)
    {
        const QString caminho = FRaiz.filePath(aNome);
        QFile arquivo(caminho);
        // Truncate lets a later write with the same name replace the earlier content.
        if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) || arquivo.write(aConteudo) != aConteudo.size())
            qFatal("arquivo de teste");
        return caminho;
    }

    // Unlike tst_ctl_notas, this refusal check says nothing about stdout.
    static void doVerificaRecusa(const TResultado &r, const QString &aTrecho)
    {
        QVERIFY2(r.codigo == 1, qPrintable(u"código %1, erro: %2"_s.arg(r.codigo).arg(r.erro)));
        QVERIFY2(r.erro.startsWith(u"quillon-ctl: "_s), qPrintable(r.erro));
        QCOMPARE(r.erro.count(u'\n'), 1);
        QVERIFY2(r.erro.contains(aTrecho), qPrintable(r.erro));
    }

    // Neither test password may appear on stdout or stderr.
    static void doSemSenhas(const TResultado &r)
    {
        for (const QString &senha : { SENHA_PFX, SENHA_SMTP })
            QVERIFY2(!r.saida.contains(senha) && !r.erro.contains(senha), qPrintable(senha));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FRaiz.isValid());
        FAutoridade = std::make_unique<QuillonTeste::TAutoridadeTeste>(FRaiz.path());
        QuillonTeste::TDadosCertificadoTeste dados;
        dados.razaoSocial = u"ALFA COMERCIO LTDA"_s;
        dados.senha = SENHA_PFX.toUtf8();
        // The certificate is protected by SENHA_PFX, so it loads only when the stored password is
        // read back to its plain value.
        FCertificado = FAutoridade->doEmitirA1(dados);

        // The embedded database of a new installation, reached by both workstations' settings.
        const QString instalacao = FRaiz.filePath(u"instalacao"_s);
        // The installation gets its own key file, distinct from both workstations' keys.
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(FRaiz.filePath(u"instalacao-chave.bin"_s)));
        TServiceInstalacao::doCriarInstalacao(instalacao);
        FBancoFb = QDir(instalacao).filePath(TServiceInstalacao::NomeBanco());
        if (!TBancosTeste::HaPostgres())
            return;
        FBancos = std::make_unique<TBancosTeste>();
        FBancos->Nova(tbPostgreSQL);
        FBancoPg = FBancos->UltimoArquivo();
    }

    void cleanupTestCase() { FBancos.reset(); }

    void duasEstacoes_data()
    {
        QTest::addColumn<QString>("banco");
        QTest::newRow("firebird") << u"fb"_s;
        QTest::newRow("postgresql") << u"pg"_s;
    }
    void duasEstacoes()
    {
        QFETCH(QString, banco);
        // The Firebird row always runs, because FBancoFb is set before the PostgreSQL check in
        // initTestCase.
        if (banco == u"pg"_s && !TBancosTeste::HaPostgres())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        const TEstacao a = doNovaEstacao(banco);
        const TEstacao b = doNovaEstacao(banco);
        doCriaEmissor(a);
        const QString protegido = doBruto(a, u"CERTIFICADO_SENHA"_s);
        // Stored with the "ENCB1:" prefix and without the plain text, so doCriaEmissor's save
        // protected the password with station a's key.
        QVERIFY2(protegido.startsWith(u"ENCB1:"_s) && !protegido.contains(SENHA_PFX), qPrintable(protegido));

        // The first workstation loads the certificate with the protected password.
        TResultado r = doRodar(a, { u"emissor"_s, u"certificado"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QVERIFY2(r.saida.contains(u"Nº de Série: "_s + FCertificado.numeroSerieHex), qPrintable(r.saida));
        doSemSenhas(r);

        // The second one is told what to do, not that the password is wrong, and cannot make a key.
        r = doRodar(b, { u"emissor"_s, u"certificado"_s });
        doVerificaRecusa(r, u"A senha do certificado foi protegida em outro computador."_s);
        QVERIFY2(r.erro.contains(u"quillon-ctl segredos importar"_s), qPrintable(r.erro));
        doSemSenhas(r);
        const QString frase = doArquivo(u"frase-%1.txt"_s.arg(banco), "uma frase longa o bastante\n");
        const QString chave = FRaiz.filePath(u"chave-%1.txt"_s.arg(banco));
        r = doRodar(b, { u"segredos"_s, u"exportar"_s, chave, u"--senha-arquivo"_s, frase });
        // Station b holds no key to export, so the refusal must leave no file behind.
        doVerificaRecusa(r, u"protegidas em outro computador"_s);
        QVERIFY(!QFile::exists(chave));
        r = doRodar(b, { u"segredos"_s, u"situacao"_s });
        QCOMPARE(r.codigo, 0);
        // "ENCB1:" is 6 characters long, so this takes the 8 characters that follow it. "situacao"
        // on b, and both the export and the import, must show the same text.
        const QString id = protegido.mid(6, 8);
        QVERIFY2(r.saida.contains(u"Chave deste computador: nenhuma"_s) && r.saida.contains(id), qPrintable(r.saida));

        r = doRodar(a, { u"segredos"_s, u"exportar"_s, chave, u"--senha-arquivo"_s, frase });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QVERIFY2(r.saida.contains(id), qPrintable(r.saida));
        // The exported key file must be readable by neither its group nor others.
        QCOMPARE(
            QFile::permissions(chave) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

        const QString errada = doArquivo(u"errada-%1.txt"_s.arg(banco), "outra frase qualquer");
        // The phrase used for the import differs from the one used for the export.
        r = doRodar(b, { u"segredos"_s, u"importar"_s, chave, u"--senha-arquivo"_s, errada });
        doVerificaRecusa(r, u"A senha do arquivo da chave não confere"_s);
        r = doRodar(b, { u"emissor"_s, u"certificado"_s });
        // The failed import gave station b no key, so loading still fails.
        doVerificaRecusa(r, u"protegida em outro computador"_s);

        // The options can come before the file, in the other order from the export.
        r = doRodar(b, { u"segredos"_s, u"importar"_s, u"--senha-arquivo"_s, frase, chave });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QVERIFY2(r.saida.contains(id), qPrintable(r.saida));
        r = doRodar(b, { u"emissor"_s, u"certificado"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        QVERIFY2(r.saida.contains(u"Nº de Série: "_s + FCertificado.numeroSerieHex), qPrintable(r.saida));
        doSemSenhas(r);
    }

    // Plain passwords of an earlier version: read as they are, protected on request, still loading.
    void protegerLegados()
    {
        const TEstacao a = doNovaEstacao(u"fb"_s);
        doCriaEmissor(a);
        // Writes the plain passwords over the protected ones, as stored data from before
        // protection would hold them.
        doNoBanco(a, [] {
            Ds()->Sql(u"UPDATE TB_EMPRESA SET CERTIFICADO_SENHA = '%1', SMTP_SENHA = '%2'"_s.arg(SENHA_PFX, SENHA_SMTP))
                ->ExecSQL();
        });
        TResultado r = doRodar(a, { u"emissor"_s, u"certificado"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        r = doRodar(a, { u"segredos"_s, u"proteger"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        // 2 counts both CERTIFICADO_SENHA and SMTP_SENHA.
        QCOMPARE(r.saida, u"2 senha(s) protegida(s) no banco.\n"_s);
        QVERIFY(doBruto(a, u"CERTIFICADO_SENHA"_s).startsWith(u"ENCB1:"_s));
        QVERIFY(doBruto(a, u"SMTP_SENHA"_s).startsWith(u"ENCB1:"_s));
        r = doRodar(a, { u"emissor"_s, u"certificado"_s });
        QVERIFY2(r.codigo == 0, qPrintable(r.erro));
        r = doRodar(a, { u"segredos"_s, u"proteger"_s });
        // A second "proteger" finds nothing left to change and says so.
        QCOMPARE(r.saida, u"Nenhuma senha sem proteção no banco.\n"_s);
    }

    void usoIncorreto_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("exportar sem arquivo") << QStringList { u"segredos"_s, u"exportar"_s };
        QTest::newRow("importar sem senha") << QStringList { u"segredos"_s, u"importar"_s, u"x.txt"_s };
        QTest::newRow("senha sem valor") << QStringList { u"segredos"_s, u"importar"_s, u"x.txt"_s,
            u"--senha-arquivo"_s };
        QTest::newRow("dois arquivos") << QStringList { u"segredos"_s, u"importar"_s, u"x.txt"_s, u"y.txt"_s,
            u"--senha-arquivo"_s, u"f"_s };
        QTest::newRow("proteger com argumento") << QStringList { u"segredos"_s, u"proteger"_s, u"tudo"_s };
    }
    void usoIncorreto()
    {
        QFETCH(QStringList, args);
        // An unmade workstation on the installation folder is enough, since these command lines
        // are refused before any database use.
        const TResultado r = doRodar(TEstacao { FRaiz.filePath(u"instalacao"_s) }, args);
        QCOMPARE(r.codigo, 2);
        QVERIFY2(r.erro.contains(u"Uso: quillon-ctl"_s), qPrintable(r.erro));
    }
};

QTEST_GUILESS_MAIN(TstCtlSegredos)
#include "tst_ctl_segredos.moc"
