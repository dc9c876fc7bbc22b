// quillon-ctl email teste against the SMTP stand-in over STARTTLS, its certificate issued by an authority
// made at test time and named by the workstation's settings: the issuer screen's test message delivered
// with the stages on the error stream, the checks and a refused login told in one line without the
// password, and wrong usage refused before anything is sent.
#include "BancoTeste.h"
#include "FakeSmtp.Servidor.h"
#include "Teste.Certificados.h"

#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "Dataset.Factory.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Service.Instalacao.h"

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {
struct TResultado
{
    int codigo = -1;
    QString saida;
    QString erro;
};

const QString USUARIO_SMTP = u"loja@alfa.test"_s;
const QString SENHA_SMTP = u"smtp-s3nha-nao-mostrar"_s;
const QString SENHA_ERRADA = u"Errada-7731-nao-mostrar"_s;
const QString DESTINO = u"teste@destino.test"_s;

const QStringList ETAPAS = { u"Iniciando processo de envio ..."_s, u"Configurando o cabeçalho do e-mail ..."_s,
    u"Logando no servidor de e-mail ..."_s, u"Iniciando os envios ..."_s, u"Processando lista de destinatários ..."_s,
    u"Enviando dados ..."_s, u"Fazendo Logout no servidor de e-mail ..."_s };

struct TEstacao
{
    QString Pasta;
    QString ArquivoChave() const { return Pasta + u"/usuario/chave.bin"_s; }
    QString Ini() const { return QDir(Pasta).filePath(u"String_Conexao.ini"_s); }
};

QStringList Linhas(const QString &aTexto)
{
    return aTexto.split(u'\n', Qt::SkipEmptyParts);
}

// The unfolded value of a header, its encoded words (RFC 2047, B and Q) decoded.
QString Cabecalho(const QByteArray &aEml, const QByteArray &aNome)
{
    // The header block ends at the first blank line, so body text can never match a header name.
    QByteArray cabecalhos = aEml.left(aEml.indexOf("\r\n\r\n"));
    // Folded continuation lines are joined before splitting, so a long Subject split over several
    // lines comes back as one value.
    cabecalhos.replace("\r\n ", " ").replace("\r\n\t", " ");
    QByteArray valor;
    // Lines keep their trailing carriage return, which trimmed() removes; the name match ignores
    // case, mid() skips the name and its colon, and the last matching line wins.
    for (const QByteArray &linha : cabecalhos.split('\n'))
        if (linha.toLower().startsWith(aNome.toLower() + ':'))
            valor = linha.mid(aNome.size() + 1).trimmed();
    // Group 1 is the encoding letter and group 2 the encoded text; the trailing \s* swallows the
    // whitespace between adjacent encoded words, which RFC 2047 says to drop.
    static const QRegularExpression palavra(u"=\\?[^?]+\\?([BbQq])\\?([^?]*)\\?=\\s*"_s);
    const QString texto = QString::fromLatin1(valor);
    QString r;
    qsizetype pos = 0;
    for (auto it = palavra.globalMatch(texto); it.hasNext();) {
        const auto m = it.next();
        // Text outside encoded words is copied unchanged.
        r += texto.mid(pos, m.capturedStart() - pos);
        QByteArray bytes = m.captured(2).toLatin1();
        // For example "=?UTF-8?Q?configura=C3=A7=C3=A3o?=" takes the Q branch: underscores become
        // spaces, and =C3=A7 and =C3=A3 become the bytes decoded below as "ç" and "ã", giving
        // "configuração".
        bytes = m.captured(1).toUpper() == u"B"_s ? QByteArray::fromBase64(bytes)
                                                  : QByteArray::fromPercentEncoding(bytes.replace('_', ' '), '=');
        // The decoded bytes are read as UTF-8 whatever charset the word declares.
        r += QString::fromUtf8(bytes);
        pos = m.capturedEnd();
    }
    return r + texto.mid(pos);
}

// The decoded body of the first part of type aTipo (base64 or as it is).
QString Parte(const QByteArray &aEml, const QByteArray &aTipo)
{
    // The match is case-sensitive and needs exactly one space after the colon; without a match the
    // result is empty.
    const qsizetype tipo = aEml.indexOf("Content-Type: " + aTipo);
    if (tipo < 0)
        return {};
    // The part's body starts after the blank line that follows its own headers, so the span from
    // tipo to inicio holds only those headers.
    const qsizetype inicio = aEml.indexOf("\r\n\r\n", tipo) + 4;
    // The headers are lowercased so the transfer-encoding test ignores case.
    const QByteArray cabecalhos = aEml.mid(tipo, inicio - tipo).toLower();
    // The body runs up to the next boundary line, which starts with CRLF and two dashes.
    const QByteArray corpo = aEml.mid(inicio, aEml.indexOf("\r\n--", inicio) - inicio);
    if (cabecalhos.contains("content-transfer-encoding: base64"))
        return QString::fromUtf8(QByteArray::fromBase64(QByteArray(corpo).replace("\r\n", "")));
    return QString::fromUtf8(corpo).trimmed();
}
} // namespace

// One SMTP server, one test certificate authority and the databases are shared by all test
// functions, while every data row builds a fresh workstation folder.
class TstCtlEmail : public QObject
{
    Q_OBJECT

    QTemporaryDir FRaiz;
    // Created only when PostgreSQL is available, so it stays null otherwise.
    std::unique_ptr<TBancosTeste> FBancos;
    std::unique_ptr<QuillonTeste::TAutoridadeTeste> FAutoridade;
    TFakeSmtp FSmtp;
    QString FBancoFb;
    // Stays empty without PostgreSQL; the "pg" rows skip before using it.
    QString FBancoPg;
    // Makes each workstation folder unique, for example "estacao-fb-1" and then "estacao-fb-2" for
    // the next row.
    int FSequencia = 0;

    // Runs quillon-ctl while this thread keeps serving its events, so nothing the program reaches on
    // loopback waits for it to end.
    static TResultado doRodar(const TEstacao &aEstacao, const QStringList &aArgs)
    {
        QProcess processo;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        // An inherited QUILLON_HOME is removed so the child sees only the workstation's folder and
        // key file.
        ambiente.remove(u"QUILLON_HOME"_s);
        ambiente.insert(u"QUILLON_CHAVE_FILE"_s, aEstacao.ArquivoChave());
        processo.setProcessEnvironment(ambiente);
        processo.setWorkingDirectory(aEstacao.Pasta);
        // The local loop ends when the process finishes, when it fails to start, or when the timer
        // fires.
        QEventLoop laco;
        QTimer limite;
        limite.setSingleShot(true);
        connect(&limite, &QTimer::timeout, &laco, &QEventLoop::quit);
        connect(&processo, &QProcess::finished, &laco, &QEventLoop::quit);
        // Only a failed start quits here; other errors are left to the finished signal or the
        // timer.
        connect(&processo, &QProcess::errorOccurred, &laco, [&laco](QProcess::ProcessError aErro) {
            if (aErro == QProcess::FailedToStart)
                laco.quit();
        });
        processo.start(QStringLiteral(QUILLON_CTL), QStringList { u"--data-dir"_s, aEstacao.Pasta } + aArgs);
        // The run gets at most 120000 ms, that is two minutes.
        limite.start(120000);
        laco.exec();
        TResultado r;
        // Still running means the timer fired: the child is killed and the result keeps codigo -1
        // with empty streams, so every exit-code check fails.
        if (processo.state() != QProcess::NotRunning) {
            processo.kill();
            processo.waitForFinished(5000);
            return r;
        }
        // A crash also yields -1, never one of the codes 0, 1 or 2 the tests expect.
        r.codigo = processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1;
        r.saida = QString::fromUtf8(processo.readAllStandardOutput());
        r.erro = QString::fromUtf8(processo.readAllStandardError());
        return r;
    }

    // A workstation on the test's database of aBanco, reaching the stand-in as the issuer's mail server:
    // the Internet check goes to a loopback listener and the stand-in's authority is trusted.
    TEstacao doNovaEstacao(const QString &aBanco)
    {
        // For example the third workstation built for PostgreSQL lives in "estacao-pg-3" under
        // FRaiz.
        TEstacao estacao { FRaiz.filePath(u"estacao-%1-%2"_s.arg(aBanco).arg(++FSequencia)) };
        if (!QDir().mkpath(estacao.Pasta))
            qFatal("pasta da estação");
        const QString ini = estacao.Ini();
        THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_ENGINE", teQtSql, ini);
        // Firebird uses the database file made by initTestCase; PostgreSQL takes host, port, user
        // and password from the QUILLON_TEST_PG_* environment variables.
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
        // The Internet check is pointed at FSmtp's own loopback port, which is listening; the
        // "internet" case of recusa overwrites it with a closed port.
        THelperIni::doGravaString(
            Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"http://127.0.0.1:%1"_s.arg(FSmtp.Porta()), ini);
        THelperIni::doGravaInteger(Ini::SISTEMA, Ini::TEMPO_TESTE_INTERNET, 2000, ini);
        // The test authority's PEM is added so the server certificate issued in initTestCase
        // verifies during STARTTLS.
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_CA_ADICIONAL, FAutoridade->CaminhoCaPem(), ini);
        return estacao;
    }

    // The only issuer of the database, the default one, with the mail account on the stand-in's
    // submission port and aSenha kept in clear as an earlier version did. Written through aEstacao's
    // settings; the connection is closed before the program runs.
    void doEmissor(const TEstacao &aEstacao, const QString &aSenha)
    {
        // The installation folder and key file point at this workstation so the connection below
        // opens the database named in its settings.
        THelperPastas::doDefinePastaInstalacao(aEstacao.Pasta);
        // This is the same key file doRodar hands to the child.
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(aEstacao.ArquivoChave()));
        iConexaoPtr conexao = TFactoryConexao::New();
        conexao->Conectar();
        // The guard closes the connection physically when the function returns, so nothing stays
        // open while quillon-ctl runs.
        const auto fecha
            = qScopeGuard([&conexao] { std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente(); });
        auto ds = [&conexao] { return TFactoryDataset::New()->Connection(conexao); };
        // Clearing the table leaves the inserted row as the only issuer.
        ds()->Sql(u"DELETE FROM TB_EMPRESA"_s)->ExecSQL();
        // SMTP_TLS 'T' with SMTP_SSL 'F' on FSmtp's port asks for STARTTLS on a plain connection,
        // which envio checks; an empty aSenha stores an empty string.
        ds()->Sql(
                u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, ENDERECO, CRT, CIDADE, UF, STATUS, "
                "EMISSOR_PADRAO, SMTP_SERVIDOR, SMTP_PORTA, SMTP_USUARIO, SMTP_SENHA, SMTP_TLS, SMTP_SSL) VALUES "
                "(1, 'ALFA COMERCIO LTDA', '11222333000181', 'RUA A', 1, 3550308, 'SP', 'ATIVO', 1, "
                "'127.0.0.1', '%1', '%2', '%3', 'T', 'F')"_s.arg(QString::number(FSmtp.Porta()), USUARIO_SMTP, aSenha))
            ->ExecSQL();
    }

    // Both passwords are checked in both streams whichever one was stored, and stderr is shown on
    // failure.
    static void doSemSenhas(const TResultado &r)
    {
        for (const QString &senha : { SENHA_SMTP, SENHA_ERRADA })
            QVERIFY2(!r.saida.contains(senha) && !r.erro.contains(senha), qPrintable(r.erro));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FRaiz.isValid());
        // The authority's files live under FRaiz/ac and it issues the server certificate given to
        // FSmtp.
        FAutoridade = std::make_unique<QuillonTeste::TAutoridadeTeste>(FRaiz.filePath(u"ac"_s));
        const QuillonTeste::TCertificadoTeste servidor = FAutoridade->doEmitirServidorTls();
        // Only this user and password are accepted; SENHA_ERRADA is refused, which recusa expects
        // to surface as 535.
        FSmtp.doDefinirConta(USUARIO_SMTP, SENHA_SMTP);
        FSmtp.doDefinirCertificado(servidor.certificadoPem, servidor.chavePem);
        // Delivered messages are written under "caixa" as the .eml files that envio reads back.
        FSmtp.doDefinirPasta(FRaiz.filePath(u"caixa"_s));
        FSmtp.doIniciar();
        // A port of zero means the server did not start listening.
        QVERIFY(FSmtp.Porta() != 0);

        const QString instalacao = FRaiz.filePath(u"instalacao"_s);
        // The installation gets its own key file, separate from the workstations' keys.
        qputenv("QUILLON_CHAVE_FILE", QFile::encodeName(FRaiz.filePath(u"instalacao-chave.bin"_s)));
        // The Firebird database created here is shared by every "fb" workstation.
        TServiceInstalacao::doCriarInstalacao(instalacao);
        FBancoFb = QDir(instalacao).filePath(TServiceInstalacao::NomeBanco());
        // Without PostgreSQL, FBancos stays null and FBancoPg empty.
        if (!TBancosTeste::HaPostgres())
            return;
        FBancos = std::make_unique<TBancosTeste>();
        FBancos->Nova(tbPostgreSQL);
        FBancoPg = FBancos->UltimoArquivo();
    }

    void cleanupTestCase()
    {
        FSmtp.doParar();
        FBancos.reset();
    }

    void init()
    {
        // Runs before every data row, so Mensagens() and Comandos() reflect only the run under
        // test.
        FSmtp.doLimparFalhas();
        FSmtp.doLimparHistorico();
    }

    void envio_data()
    {
        QTest::addColumn<QString>("banco");
        QTest::addColumn<QStringList>("para");
        QTest::newRow("firebird") << u"fb"_s << QStringList { u"--para"_s, DESTINO };
        // Spaces around the value must be trimmed: the output below expects the bare DESTINO.
        QTest::newRow("firebird --para=") << u"fb"_s << QStringList { u"--para=  %1 "_s.arg(DESTINO) };
        QTest::newRow("postgresql") << u"pg"_s << QStringList { u"--para"_s, DESTINO };
    }
    // The screen's test message goes out over STARTTLS with the login, to the test address only, from
    // "Quillon" at the account's address; the stages come on the error stream in order, the result on
    // the output, and the password in neither.
    void envio()
    {
        QFETCH(QString, banco);
        QFETCH(QStringList, para);
        if (banco == u"pg"_s && !TBancosTeste::HaPostgres())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        const TEstacao estacao = doNovaEstacao(banco);
        doEmissor(estacao, SENHA_SMTP);

        const TResultado r = doRodar(estacao, QStringList { u"email"_s, u"teste"_s } + para);
        QVERIFY2(r.codigo == 0, qPrintable(u"código %1, erro: %2"_s.arg(r.codigo).arg(r.erro)));
        // The error stream must hold exactly the stages, in order, and nothing more.
        QCOMPARE(Linhas(r.erro), ETAPAS);
        QCOMPARE(r.saida,
            u"E-mail enviado com sucesso para %1 (remetente %2, servidor 127.0.0.1:%3).\n"_s.arg(
                DESTINO, USUARIO_SMTP, QString::number(FSmtp.Porta())));
        doSemSenhas(r);

        const auto mensagens = FSmtp.Mensagens();
        QCOMPARE(mensagens.size(), 1);
        const TFakeSmtp::TMensagemRecebida &m = mensagens.first();
        // The message must have arrived after TLS was set up.
        QVERIFY(m.tls);
        QCOMPARE(m.usuario, USUARIO_SMTP);
        QCOMPARE(m.remetente, USUARIO_SMTP);
        QCOMPARE(m.destinatarios, QStringList { DESTINO });
        const QStringList comandos = FSmtp.Comandos();
        QVERIFY(comandos.contains(u"STARTTLS"_s));
        // If no AUTH command had been seen, indexOf would return -1 and this check would fail.
        QVERIFY(comandos.indexOf(u"STARTTLS"_s) < comandos.indexOf(QRegularExpression(u"AUTH .*"_s)));
        QFile arquivo(m.caminho);
        QVERIFY2(m.caminho.endsWith(u".eml"_s) && arquivo.open(QIODevice::ReadOnly), qPrintable(m.caminho));
        const QByteArray eml = arquivo.readAll();
        // The saved file must match byte for byte what the server received.
        QCOMPARE(eml, m.conteudo);
        QCOMPARE(Cabecalho(eml, "Subject"), u"Teste configuração de E-mail NF-e"_s);
        // Quotes are removed so a quoted or unquoted display name both pass.
        QCOMPARE(Cabecalho(eml, "From").remove(u'"'), u"Quillon <%1>"_s.arg(USUARIO_SMTP));
        QCOMPARE(Cabecalho(eml, "To"), DESTINO);
        QCOMPARE(Parte(eml, "text/html"), u"<h1>Mensagem de Teste enviada pelo Sistema</h1>"_s);
        QVERIFY(!eml.contains(SENHA_SMTP.toUtf8()));
    }

    void recusa_data()
    {
        QTest::addColumn<QString>("banco");
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QStringList>("etapas");
        QTest::addColumn<QStringList>("trechos");
        // A refused login must name the user in quotes and carry the server's 535 reply.
        const QStringList login
            = { u"recusou o login do usuário \"%1\""_s.arg(USUARIO_SMTP), u"Resposta do servidor: 535"_s };
        // The first three stages, up to the login, must come before the error line.
        QTest::newRow("firebird login recusado") << u"fb"_s << u"senha"_s << ETAPAS.mid(0, 3) << login;
        QTest::newRow("postgresql login recusado") << u"pg"_s << u"senha"_s << ETAPAS.mid(0, 3) << login;
        // Neither check case expects any stage: the run must stop before the first one.
        QTest::newRow("sem internet") << u"fb"_s << u"internet"_s << QStringList()
                                      << QStringList { u"Não existe Conexão com a Internet !"_s };
        QTest::newRow("sem senha") << u"fb"_s << u"vazia"_s << QStringList()
                                   << QStringList { u"Informe a senha da conta de e-mail!"_s };
    }
    // A refusal ends the program with code 1 and one line that says why (with the server's answer for
    // a refused login) after the stages already reached; the checks of the screen stop it before the
    // server is reached; the password shows nowhere and nothing is delivered.
    void recusa()
    {
        QFETCH(QString, banco);
        QFETCH(QString, caso);
        QFETCH(QStringList, etapas);
        QFETCH(QStringList, trechos);
        if (banco == u"pg"_s && !TBancosTeste::HaPostgres())
            QSKIP(qPrintable(TBancosTeste::MensagemSemPostgres()));
        const TEstacao estacao = doNovaEstacao(banco);
        // "senha" stores the wrong password, "vazia" an empty one, and "internet" the right one,
        // so only the Internet check can fail.
        doEmissor(estacao, caso == u"senha"_s ? SENHA_ERRADA : caso == u"vazia"_s ? QString() : SENHA_SMTP);
        if (caso == u"internet"_s) {
            // Binding to port 0 picks a free port, and closing it leaves the URL pointing at a
            // port with no listener.
            QTcpServer fechado;
            QVERIFY(fechado.listen(QHostAddress::LocalHost, 0));
            const quint16 porta = fechado.serverPort();
            fechado.close();
            THelperIni::doGravaString(
                Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"http://127.0.0.1:%1"_s.arg(porta), estacao.Ini());
        }

        const TResultado r = doRodar(estacao, { u"email"_s, u"teste"_s, u"--para"_s, DESTINO });
        QVERIFY2(r.codigo == 1, qPrintable(u"código %1, erro: %2"_s.arg(r.codigo).arg(r.erro)));
        QVERIFY2(r.saida.isEmpty(), qPrintable(r.saida));
        QStringList linhas = Linhas(r.erro);
        QVERIFY2(!linhas.isEmpty(), "nada no fluxo de erro");
        // The last line is the error; every line before it must equal the expected stages.
        const QString erro = linhas.takeLast();
        QCOMPARE(linhas, etapas);
        QVERIFY2(erro.startsWith(u"quillon-ctl: "_s), qPrintable(erro));
        for (const QString &trecho : trechos)
            QVERIFY2(erro.contains(trecho), qPrintable(erro));
        doSemSenhas(r);
        QVERIFY(FSmtp.Mensagens().isEmpty());
        // When no stage is expected the server must not have seen even a greeting command; a
        // refused login does reach it.
        if (etapas.isEmpty())
            QVERIFY2(FSmtp.Comandos().isEmpty(), qPrintable(FSmtp.Comandos().join(u" | "_s)));
    }

    void usoIncorreto_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("sem --para") << QStringList() << u"informe o endereço de teste com --para ENDERECO"_s;
        QTest::newRow("--para sem valor") << QStringList { u"--para"_s } << u"a opção --para precisa de um valor"_s;
        QTest::newRow("--para vazio") << QStringList { u"--para= "_s } << u"a opção --para precisa de um valor"_s;
        QTest::newRow("--para duas vezes") << QStringList { u"--para"_s, DESTINO, u"--para=outro@destino.test"_s }
                                           << u"a opção --para foi informada mais de uma vez"_s;
        QTest::newRow("argumento a mais") << QStringList { u"--para"_s, DESTINO, u"outro@destino.test"_s }
                                          << u"argumento inesperado: outro@destino.test"_s;
    }
    // Wrong usage is told with the usage text, code 2, on a workstation that could send: nothing is.
    void usoIncorreto()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, motivo);
        // A Firebird workstation with the right password, so nothing but the arguments can stop
        // the send.
        const TEstacao estacao = doNovaEstacao(u"fb"_s);
        doEmissor(estacao, SENHA_SMTP);
        const TResultado r = doRodar(estacao, QStringList { u"email"_s, u"teste"_s } + args);
        QCOMPARE(r.codigo, 2);
        // The reason must be the very first line, and the usage text must follow it.
        QVERIFY2(r.erro.startsWith(u"quillon-ctl: %1\n"_s.arg(motivo)), qPrintable(r.erro));
        QVERIFY2(r.erro.contains(u"Uso: quillon-ctl"_s), qPrintable(r.erro));
        QVERIFY(r.saida.isEmpty());
        QVERIFY2(FSmtp.Comandos().isEmpty(), qPrintable(FSmtp.Comandos().join(u" | "_s)));
    }
};

// A core application with no GUI is enough, and it provides the event loop doRodar runs.
QTEST_GUILESS_MAIN(TstCtlEmail)
#include "tst_ctl_email.moc"
