// Start-up failures as a person meets them: each one ends in the danger dialog with what to do and a
// line in the program log; a password this user cannot decrypt is asked again and stored protected;
// a second copy on the same database is told so in Portuguese; SIGTERM ends the program normally.
#include "InstalacaoTeste.h"

#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "Formulario.SenhaBanco.h"
#include "Helper.Ini.h"
#include "Helper.Log.h"
#include "Helper.Segredo.h"
#include "Programa.Inicio.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

class TstInicio : public QObject
{
    Q_OBJECT

    // Runs the start-up on aPasta with our data module set aside; puts everything back afterwards.
    int doIniciaEm(const QString &aPasta)
    {
        THelperPastas::doDefinePastaInstalacao(aPasta);
        TdmDados *antigo = dmDados;
        const int codigo = TProgramaInicio::doExecutar(false);
        dmDados = antigo;
        TFactoryConexao::doDefineConexaoCompartilhada(dmDados->fConexao);
        THelperPastas::doDefinePastaInstalacao(m_inst->Pasta());
        return codigo;
    }

    static QString doLogPrograma(const QString &aPasta)
    {
        QFile arquivo(aPasta + u"/Log/programa/"_s + THelperLog::NomeArquivoLogPrograma(QDate::currentDate()));
        if (!arquivo.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(arquivo.readAll());
    }

    static QString doLinhaIni(const QString &aIni, const char *aInicio)
    {
        QFile arquivo(aIni);
        if (!arquivo.open(QIODevice::ReadOnly))
            return QString();
        for (const QByteArray &linha : arquivo.readAll().split('\n')) {
            if (linha.startsWith(aInicio))
                return QString::fromUtf8(linha.trimmed());
        }
        return QString();
    }

    QString doNovaInstalacao(const QString &aNome)
    {
        const QString pasta = m_raiz.filePath(aNome);
        TServiceInstalacao::doCriarInstalacao(pasta);
        return pasta;
    }

    // The one danger dialog of a failed start-up.
    TDialogoVisto doDialogoFalha()
    {
        for (const TDialogoVisto &d : m_inst->Dialogos) {
            if (d.Titulo == TProgramaInicio::TituloFalha())
                return d;
        }
        return { tmSuccess, QString(), QString() };
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_chaveA = m_raiz.filePath(u"chave-a.bin"_s);
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(m_chaveA));
        m_inst = std::make_unique<TInstalacaoTeste>();
    }
    void cleanupTestCase() { m_inst.reset(); }
    void init()
    {
        m_inst->Dialogos.clear();
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(m_chaveA));
    }

    // No settings file: the splash's own step says so, nothing falls back to a database (this
    // folder has none, so reading issuers anywhere would have failed first).
    void semArquivoIni()
    {
        const QString pasta = m_raiz.filePath(u"vazia"_s);
        QVERIFY(QDir().mkpath(pasta));
        QCOMPARE(doIniciaEm(pasta), 1);
        const TDialogoVisto d = doDialogoFalha();
        QCOMPARE(d.Tipo, tmDanger);
        QVERIFY2(d.Mensagem.startsWith(u"Arquivo INI não encontrado ..."_s), qPrintable(d.Mensagem));
        QVERIFY(d.Mensagem.contains(u"quillon --init"_s));
        QVERIFY(!QFile::exists(pasta + u"/QUILLON.FDB"_s));
        QVERIFY(doLogPrograma(pasta).contains(u"Falha ao iniciar: Arquivo INI não encontrado ..."_s));
    }

    // Settings that cannot be used end the start-up with a sentence that says what to change.
    void configuracaoInutil_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("binario") << (QByteArray("[CONEXAO]\nDatabase=x\n") + QByteArray("\0\0\x01\x02", 4))
                                 << u"está danificado: ele contém dados binários"_s;
        QTest::newRow("linha solta") << QByteArray("[CONEXAO]\nDatabase=x\nisto não é uma linha de INI\n")
                                     << u"a linha 3 (\"isto não é uma linha de INI\")"_s;
        QTest::newRow("sem secao conexao")
            << QByteArray("[PARAMETROS]\nEXIBE_DASHBOARD=1\n") << u"falta a seção [CONEXAO]"_s;
        QTest::newRow("banco ausente") << QByteArray("[CONEXAO]\nDatabase=%PASTA%/NAO_EXISTE.FDB\nUser_name=SYSDBA\n")
                                       << u"O arquivo do banco de dados %PASTA%/NAO_EXISTE.FDB não foi encontrado"_s;
        QTest::newRow("motor indisponivel") << QByteArray("[CONEXAO]\nTIPO_ENGINE=1\nDatabase=x\n")
                                            << u"Componente de Acesso SOCI (TIPO_ENGINE = 1) ainda não disponível"_s;
        QTest::newRow("driver ausente") << QByteArray("[CONEXAO]\nDatabase=x\nDriver=QNENHUM\n")
                                        << u"Driver de banco de dados \"QNENHUM\" não disponível nesta instalação"_s;
    }
    void configuracaoInutil()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, esperado);
        const QString pasta
            = m_raiz.filePath(u"cfg-%1"_s.arg(QString::fromUtf8(QTest::currentDataTag())).replace(u' ', u'-'));
        QVERIFY(QDir().mkpath(pasta));
        ini.replace("%PASTA%", pasta.toUtf8());
        esperado.replace(u"%PASTA%"_s, pasta);
        QFile arquivo(pasta + u"/String_Conexao.ini"_s);
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(ini);
        arquivo.close();

        QCOMPARE(doIniciaEm(pasta), 1);
        const TDialogoVisto d = doDialogoFalha();
        QCOMPARE(d.Tipo, tmDanger);
        QVERIFY2(d.Mensagem.contains(esperado), qPrintable(d.Mensagem));
        const QString log = doLogPrograma(pasta);
        QVERIFY2(log.contains(u"Falha ao iniciar: "_s) && log.contains(esperado.left(40)), qPrintable(log));
    }

    // A password protected under another key is asked again; the answer is stored protected and the
    // start-up goes on to the main window. Giving up ends it with the danger dialog.
    void senhaIlegivel_data()
    {
        QTest::addColumn<bool>("responde");
        QTest::newRow("informada") << true;
        QTest::newRow("desistiu") << false;
    }
    void senhaIlegivel()
    {
        QFETCH(bool, responde);
        const QString pasta = doNovaInstalacao(u"senha-%1"_s.arg(responde));
        const QString ini = pasta + u"/String_Conexao.ini"_s;
        THelperIni::doGravaString(u"CONEXAO", u"Password", u"senha-antiga"_s, ini);
        QVERIFY(doLinhaIni(ini, "Password=").startsWith(u"Password=ENC1:"_s));
        // Another computer: a key file that is not the one the value was protected with.
        const QString chaveB = m_raiz.filePath(u"chave-b-%1.bin"_s.arg(responde));
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(chaveB));
        QVERIFY_THROWS_EXCEPTION(ESegredoIlegivel, THelperIni::doLeString(u"CONEXAO", u"Password", {}, ini));

        QStringList perguntas;
        TfrmSenhaBanco::doDefineRespondedor([&](const QString &aMotivo) -> std::optional<QString> {
            perguntas << aMotivo;
            if (!responde)
                return std::nullopt;
            return u"senha-nova"_s;
        });
        const int codigo = doIniciaEm(pasta);
        TfrmSenhaBanco::doDefineRespondedor({});

        QCOMPARE(perguntas.size(), 1);
        QVERIFY2(perguntas.first().contains(u"CONEXAO/Password"_s), qPrintable(perguntas.first()));
        if (responde) {
            QCOMPARE(codigo, 0);
            QVERIFY(doDialogoFalha().Titulo.isEmpty());
            QVERIFY(doLinhaIni(ini, "Password=").startsWith(u"Password=ENC1:"_s));
            QCOMPARE(THelperIni::doLeString(u"CONEXAO", u"Password", {}, ini), u"senha-nova"_s);
            QVERIFY(doLogPrograma(pasta).contains(u"gravada protegida"_s));
        } else {
            QCOMPARE(codigo, 1);
            const TDialogoVisto d = doDialogoFalha();
            QCOMPARE(d.Tipo, tmDanger);
            QVERIFY(d.Mensagem.contains(u"A senha não foi informada"_s));
            QVERIFY_THROWS_EXCEPTION(ESegredoIlegivel, THelperIni::doLeString(u"CONEXAO", u"Password", {}, ini));
        }
    }

#ifdef QUILLON_PROGRAMA
    // A running copy holds the database: a second start is refused in Portuguese, with the engine's
    // text only after it. SIGTERM then ends the first copy through the normal exit.
    void segundaCopiaESigterm()
    {
        const QString pasta = doNovaInstalacao(u"duas-copias"_s);
        QProcess primeira;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        ambiente.remove(u"XDG_RUNTIME_DIR"_s);
        primeira.setProcessEnvironment(ambiente);
        primeira.start(QStringLiteral(QUILLON_PROGRAMA), { u"--data-dir"_s, pasta });
        QVERIFY(primeira.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(doLogPrograma(pasta).contains(u"Janela principal aberta."_s), 60000);

        QCOMPARE(doIniciaEm(pasta), 1);
        const TDialogoVisto d = doDialogoFalha();
        QCOMPARE(d.Tipo, tmDanger);
        QVERIFY2(d.Mensagem.startsWith(u"O Quillon já está aberto neste computador"_s), qPrintable(d.Mensagem));
        QVERIFY(d.Mensagem.contains(u"Mensagem original: "_s));

        primeira.terminate();
        QVERIFY(primeira.waitForFinished(30000));
        QCOMPARE(primeira.exitStatus(), QProcess::NormalExit);
        QCOMPARE(primeira.exitCode(), 0);
        const QString log = doLogPrograma(pasta);
        QVERIFY2(log.contains(u"Sinal SIGTERM recebido: encerrando o Quillon."_s), qPrintable(log));
        QVERIFY(log.contains(u"Quillon encerrado (código 0)."_s));
        const QByteArray saida = primeira.readAllStandardError();
        QVERIFY2(!saida.contains("XDG_RUNTIME_DIR"), saida.constData());
    }
#endif

private:
    QTemporaryDir m_raiz;
    QString m_chaveA;
    std::unique_ptr<TInstalacaoTeste> m_inst;
};

QTEST_MAIN(TstInicio)
#include "tst_inicio.moc"
