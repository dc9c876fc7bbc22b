// quillon-nfe status and consultar against the stand-in, in-process and as the fake-sefaz program.
#include "Ambiente.Sefaz.h"

#include <QProcess>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Test class that runs the QUILLON_NFE_CLI program as a child process against the fake SEFAZ
// server of one TAmbienteSefaz. The environment is built once in initTestCase and shared by every
// test, and init clears the fake's script and history before each test.
class TstCli : public QObject
{
    Q_OBJECT

private:
    // Built in initTestCase and released in cleanupTestCase. It owns the temporary folder, the
    // test authority and the running fake server, so all of them stay alive from the first test to
    // the last.
    std::unique_ptr<TAmbienteSefaz> m_amb;
    QString m_pfx;
    // Path of the file that holds the password, passed with --senha-arquivo so that the password
    // never appears among the program's arguments.
    QString m_senha;
    // Service table with only the NFe_SP_H section, written once in initTestCase and reused by
    // every test that runs the program.
    QString m_tabela;

    // Result of one run of the program. codigo stays -1 when the run timed out or did not end
    // normally.
    struct TSaida
    {
        int codigo = -1;
        QString out;
        QString err;
    };

    // Blocks for up to 60 s. On timeout it kills the process and returns a default TSaida (codigo
    // -1, empty output), so a hung program fails the comparisons instead of stalling the suite.
    // After a crash the output is still read, but codigo is -1. Both streams are read only once
    // the process has finished.
    static TSaida doRodar(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(QUILLON_NFE_CLI), args);
        TSaida s;
        if (!p.waitForFinished(60000)) {
            p.kill();
            return s;
        }
        s.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        s.out = QString::fromUtf8(p.readAllStandardOutput());
        s.err = QString::fromUtf8(p.readAllStandardError());
        return s;
    }

    // Options shared by every run: SP, environment 2, the issuer's PFX, the password file, the
    // given table and the authority's CA file, which lets the program accept the fake server's TLS
    // certificate. Callers put the subcommand in front.
    QStringList Opcoes(const QString &aTabela) const
    {
        return { u"--uf"_s, u"SP"_s, u"--ambiente"_s, u"2"_s, u"--pfx"_s, m_pfx, u"--senha-arquivo"_s, m_senha,
            u"--servicos"_s, aTabela, u"--ca"_s, m_amb->Autoridade().CaminhoCaPem() };
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_amb = std::make_unique<TAmbienteSefaz>();
        QuillonTeste::TDadosCertificadoTeste d;
        m_pfx = m_amb->Autoridade().doEmitirA1(d, u"emissor"_s).caminhoPfx;
        // The password file holds the password followed by a newline.
        m_senha = m_amb->Autoridade().doGravarSenha(d.senha + '\n', u"senha.txt"_s);
        m_tabela = m_amb->Pasta() + u"/tabela.ini"_s;
        QFile f(m_tabela);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m_amb->fake.TextoTabelaServicos({ u"NFe_SP_H"_s }).toUtf8());
    }
    // Clearing the script and the request history here means checks such as
    // Requisicoes().isEmpty() see only the calls made by the current test.
    void init() { m_amb->doLimpar(); }
    void cleanupTestCase() { m_amb.reset(); }

    // Each row maps a scripted status cStat to the exit code expected: 107 gives 0 and 109 gives
    // 1.
    void status_data()
    {
        QTest::addColumn<int>("cStat");
        QTest::addColumn<int>("codigo");
        QTest::newRow("107") << 107 << 0;
        QTest::newRow("109") << 109 << 1;
    }

    void status()
    {
        QFETCH(int, cStat);
        QFETCH(int, codigo);
        TFakeSefaz::TResposta r;
        r.cStat = cStat;
        m_amb->fake.doRoteiro(TFakeSefaz::TServico::Status, r);
        const TSaida s = doRodar(QStringList { u"status"_s } + Opcoes(m_tabela));
        QCOMPARE(s.codigo, codigo);
        // The failure message shows both streams, so the reason the program gave can be seen in
        // the test log.
        QVERIFY2(s.out.contains(u"cStat: "_s + QString::number(cStat) + u'\n'), qPrintable(s.out + s.err));
        QVERIFY(s.out.contains(u"xMotivo: Serviço"_s));
        // The password never shows up in what the program prints.
        QVERIFY(!s.out.contains(u"senha-teste"_s) && !s.err.contains(u"senha-teste"_s));
    }

    // An HTTP 500 from the fake makes the program exit with 1 and print the engine's error text,
    // with internal error 0, on standard error.
    void statusFalhaDeTransporte()
    {
        TFakeSefaz::TResposta r;
        r.comportamento = TFakeSefaz::TComportamento::Http500;
        m_amb->fake.doRoteiro(TFakeSefaz::TServico::Status, r);
        const TSaida s = doRodar(QStringList { u"status"_s } + Opcoes(m_tabela));
        QCOMPARE(s.codigo, 1);
        QVERIFY2(s.err.contains(u"Erro Interno: 0 | Erro HTTP: 500"_s), qPrintable(s.err));
    }

    // The options here leave out --servicos and --ca. The program exits with 2 and the fake sees
    // no request at all, so the refusal happens before any connection is made.
    void senhaNaLinhaDeComandoRecusada()
    {
        const TSaida s = doRodar(
            { u"status"_s, u"--uf"_s, u"SP"_s, u"--ambiente"_s, u"2"_s, u"--pfx"_s, m_pfx, u"--senha"_s, u"x"_s });
        QCOMPARE(s.codigo, 2);
        QVERIFY(m_amb->fake.Requisicoes().isEmpty());
    }

    // The fake has no authorisation for this key, so it answers 217 and the program still exits
    // with 0. The request it received carries the key. A three-character key is refused with exit
    // code 2.
    void consultar()
    {
        const QString chave = u"35240111222333000181550010000000011246813570"_s;
        const TSaida s = doRodar(QStringList { u"consultar"_s, chave } + Opcoes(m_tabela));
        QCOMPARE(s.codigo, 0);
        QVERIFY2(s.out.contains(u"cStat: 217\n"_s), qPrintable(s.out + s.err));
        QVERIFY(s.out.contains(u"Protocolo: "_s));
        QCOMPARE(m_amb->fake.Requisicoes().value(0).servico, TFakeSefaz::TServico::Consulta);
        QVERIFY(m_amb->fake.Requisicoes().value(0).mensagem.contains(chave.toUtf8()));

        const TSaida curta = doRodar(QStringList { u"consultar"_s, u"123"_s } + Opcoes(m_tabela));
        QCOMPARE(curta.codigo, 2);
    }

    // The fake runs as its own program. With --tabela it writes its service table to the given
    // path, and --responder scripts one status answer. The first status run gets 108 and exits
    // with 1, and the second gets the unscripted answer and exits with 0, which shows the scripted
    // answer is used only once.
    void programaFakeSefaz()
    {
        // The stand-in as a separate program, started as a person would to try the system offline.
        const QString tabela = m_amb->Pasta() + u"/tabela-programa.ini"_s;
        QProcess fake;
        fake.start(QStringLiteral(QUILLON_FAKE_SEFAZ),
            { u"--cert"_s, m_amb->servidor.caminhoCertificadoPem, u"--key"_s, m_amb->servidor.caminhoChavePem,
                u"--ca"_s, m_amb->Autoridade().CaminhoCaPem(), u"--tabela"_s, tabela, u"--responder"_s,
                u"status 108"_s });
        QVERIFY(fake.waitForStarted());
        QByteArray saida;
        // Polls up to 300 times in 100 ms steps, about 30 s, until the SIMULADOR banner appears or
        // the process stops. The table file is checked only after the banner.
        for (int i = 0; i < 300 && !saida.contains("SIMULADOR") && fake.state() == QProcess::Running; ++i) {
            fake.waitForReadyRead(100);
            saida += fake.readAllStandardOutput();
        }
        QVERIFY2(saida.contains("SIMULADOR"), fake.readAllStandardError().constData());
        QVERIFY(QFile::exists(tabela));
        const TSaida s = doRodar(QStringList { u"status"_s } + Opcoes(tabela));
        QVERIFY2(s.out.contains(u"cStat: 108\n"_s), qPrintable(s.out + s.err));
        QCOMPARE(s.codigo, 1);
        const TSaida s2 = doRodar(QStringList { u"status"_s } + Opcoes(tabela));
        QCOMPARE(s2.codigo, 0);
        // Killed and waited for, so the process does not outlive the test.
        fake.kill();
        fake.waitForFinished();
    }

    // The table printed on standard output is what an installation needs; the authorisers stay
    // stopped for as long as the program runs.
    void programaFakeSefazTabelaImpressaEParalisado()
    {
        // --imprimir-tabela prints the table on standard output before the banner, and
        // --paralisado 109 stops the authorisers.
        QProcess fake;
        fake.start(QStringLiteral(QUILLON_FAKE_SEFAZ),
            { u"--cert"_s, m_amb->servidor.caminhoCertificadoPem, u"--key"_s, m_amb->servidor.caminhoChavePem,
                u"--ca"_s, m_amb->Autoridade().CaminhoCaPem(), u"--imprimir-tabela"_s, u"--paralisado"_s, u"109"_s });
        QVERIFY(fake.waitForStarted());
        QByteArray saida;
        for (int i = 0; i < 300 && !saida.contains("SIMULADOR") && fake.state() == QProcess::Running; ++i) {
            fake.waitForReadyRead(100);
            saida += fake.readAllStandardOutput();
        }
        QVERIFY2(saida.contains("SIMULADOR"), fake.readAllStandardError().constData());
        // The printed table includes the contingency sections, not just the state's.
        QVERIFY(saida.contains("[NFe_SVC-RS_H]\n"));
        const QString tabela = m_amb->Pasta() + u"/tabela-impressa.ini"_s;
        QFile f(tabela);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Everything before the banner line is the table, and that part is saved as the
        // installation's table.
        f.write(saida.left(saida.indexOf("fake-sefaz: SIMULADOR")));
        f.close();
        // Both runs get 109. Unlike a --responder answer, the stopped state does not wear off
        // after one request.
        for (int i = 0; i < 2; ++i) {
            const TSaida s = doRodar(QStringList { u"status"_s } + Opcoes(tabela));
            QVERIFY2(s.out.contains(u"cStat: 109\n"_s), qPrintable(s.out + s.err));
            QVERIFY(s.out.contains(u"xMotivo: Serviço Paralisado sem Previsão"_s));
            QCOMPARE(s.codigo, 1);
        }
        fake.kill();
        fake.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
