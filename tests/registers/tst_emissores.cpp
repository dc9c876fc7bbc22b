// The issuer register through its real screens, on a fresh database of each product (embedded
// Firebird, the PostgreSQL server): a new issuer with its defaults, the save checks in their order,
// the same CNPJ at the same street, the delete guard by processed invoices, inactivation for good,
// the totals and the shared issuer list, an A1 file loaded with the wrong and the right password,
// the mail settings look-up against the loopback stand-in, the mail test against the SMTP stand-in
// over STARTTLS, and the passwords kept protected reaching the certificate and the mail sender in clear.
#include "InstalacaoTeste.h"
#include "TelaTeste.h"

#include "../data/BancoTeste.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "FakeConsultas.Servidor.h"
#include "FakeSmtp.Servidor.h"
#include "Formulario.Emissor.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.SegredoBanco.h"
#include "Service.Emissor.h"
#include "Teste.Certificados.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {
using TelaTeste::doCaptura;
using TelaTeste::doDigita;
using TelaTeste::doGravar;
using TelaTeste::Edit;
// Each test slot runs the issuer screens against either a fresh database of one product or the
// installation's own database, then checks what the screens show, what the recorded dialogs say
// and what lands in TB_EMPRESA. A case builds a TBancoDoCaso, which swaps the global dmDados to
// the new database and puts the installation's back when it goes out of scope, and then seeds rows
// with the SQL helpers of the anonymous namespace. Work on the register window is handed to
// doNoCadastro before the click on sSpeedButton1 or the grid's Editar button that brings the
// window up, so the action always comes first and the click second. Dialogs are recorded in
// m_inst->Dialogos and answered with m_inst->Resposta, which init resets before every case. The
// settings file and the test consultation and SMTP servers are prepared once in initTestCase, and
// cases that change the settings put them back.
const QString CNPJ_ALFA = u"12ABC34501DE35"_s;

void doNoCadastro(std::function<void(TfrmEmissoresCadastro &)> aAcao)
{
    // Forwards to the shared template with the register type fixed, so the lambdas here receive
    // the concrete window and can reach its named controls.
    TelaTeste::doNoCadastro<TfrmEmissoresCadastro>(std::move(aAcao));
}

// An issuer as the user types it: mixed case, the letters of the CNPJ in lower case.
const QString EMPRESA = u"RAZAO_SOCIAL=Comércio Alfa Ltda;NOME_FANTASIA=Loja Alfa;CNPJ=12abc34501de35;"
                        "IE=110042490114;FONE=(11) 3333-4444;EMAIL=Fiscal@Alfa.COM.BR;CEP=01310100;"
                        "ENDERECO=Avenida Paulista;NUMERO=1000;BAIRRO=Bela Vista;DESC_CIDADE=São Paulo;"
                        "CIDADE=3550308;UF=sp;COMPLEMENTO=Conj 12"_s;

void doEscolheCrt(TfrmEmissoresCadastro &aCadastro, qint64 aCrt)
{
    // The entry is selected by its key value, not its visible text; the cases use keys 1 and 3.
    aCadastro.cmbCrt->setKeyValue(QVariant(aCrt));
    // Focus goes to the combo and then moves to the name field, so the choice passes through the
    // same focus-out a user's pick would before GRAVAR runs.
    aCadastro.cmbCrt->setFocus();
    aCadastro.edtRazaoSocial->setFocus();
}

QString Coluna(qint64 aId, const QString &aColuna)
{
    // The column name and id are pasted into the SQL as they are, so only TB_EMPRESA column names
    // from this file belong here; for example, Coluna(5, "STATUS") runs SELECT STATUS FROM
    // TB_EMPRESA WHERE ID_EMPRESA = 5 and returns its text.
    return TInstalacaoTeste::doTexto(
        u"SELECT "_s + aColuna + u" FROM TB_EMPRESA WHERE ID_EMPRESA = "_s + QString::number(aId));
}

void doInsereEmissor(qint64 aId, const QString &aRazao, const QString &aCnpj, const QString &aEndereco,
    const QString &aStatus = u"ATIVO"_s)
{
    // Writes the row straight to the table, bypassing the screen and its checks, with CRT 1 and
    // city 3550308 fixed so the issuer is complete. The texts go inside quotes unescaped, so
    // callers pass values without apostrophes and in the upper case a saved issuer would have.
    TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, ENDERECO, CRT, CIDADE, STATUS) "
                             "VALUES (%1, '%2', '%3', '%4', 1, 3550308, '%5')"_s.arg(
                                 QString::number(aId), aRazao, aCnpj, aEndereco, aStatus));
}

// A protected value this workstation cannot open: its key is not the one kept here.
const QString SENHA_DE_OUTRA_CHAVE = u"ENCB1:00000000:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"_s;

// The unfolded value of a header of the message, its encoded words (RFC 2047, B and Q) decoded.
QString Cabecalho(const QByteArray &aEml, const QByteArray &aNome)
{
    // The headers end at the first blank line; the body is left out so that a body line which
    // looks like a header cannot match.
    QByteArray cabecalhos = aEml.left(aEml.indexOf("\r\n\r\n"));
    // Folded continuation lines are joined back to their header with a single space, so a long
    // encoded Subject split by the writer is read as one value.
    cabecalhos.replace("\r\n ", " ").replace("\r\n\t", " ");
    QByteArray valor;
    // Lines still end in \r after the split on \n, and trimmed() drops it. The name is matched
    // without regard to case and must be followed at once by a colon; if a header appears twice,
    // the later one wins.
    for (const QByteArray &linha : cabecalhos.split('\n'))
        if (linha.toLower().startsWith(aNome.toLower() + ':'))
            valor = linha.mid(aNome.size() + 1).trimmed();
    // One encoded word is a charset, B or Q, then the text. The trailing whitespace is part of the
    // match, so two adjacent encoded words join with no space between them, as RFC 2047 asks. The
    // charset is not read: every decoded word is taken as UTF-8.
    static const QRegularExpression palavra(u"=\\?[^?]+\\?([BbQq])\\?([^?]*)\\?=\\s*"_s);
    // Latin-1 keeps each byte as one character, so the encoded text survives the trip back through
    // toLatin1 unchanged.
    QString texto = QString::fromLatin1(valor);
    QString r;
    qsizetype pos = 0;
    for (auto it = palavra.globalMatch(texto); it.hasNext();) {
        const auto m = it.next();
        // Plain text between encoded words is copied as it stands.
        r += texto.mid(pos, m.capturedStart() - pos);
        QByteArray bytes = m.captured(2).toLatin1();
        // Q is quoted-printable with _ for a space. For example, =?UTF-8?Q?Ol=C3=A1_mundo?= gives
        // the UTF-8 bytes of "Olá mundo" once _ becomes a space and each =XX is read as one byte.
        bytes = m.captured(1).toUpper() == u"B"_s ? QByteArray::fromBase64(bytes)
                                                  : QByteArray::fromPercentEncoding(bytes.replace('_', ' '), '=');
        r += QString::fromUtf8(bytes);
        pos = m.capturedEnd();
    }
    // Whatever follows the last encoded word, or the whole value when there is none, is appended
    // at the end.
    return r + texto.mid(pos);
}

// The decoded body of the message's part of this type (the writer sends text parts in base64).
QString Parte(const QByteArray &aEml, const QByteArray &aTipo)
{
    // The search is for the exact text with one space after the colon, and only the first part of
    // that type is used.
    const qsizetype tipo = aEml.indexOf("Content-Type: " + aTipo);
    if (tipo < 0)
        return {};
    // The body starts after the blank line that ends that part's headers and runs up to the next
    // boundary line, which starts with --.
    const qsizetype inicio = aEml.indexOf("\r\n\r\n", tipo) + 4;
    const qsizetype fim = aEml.indexOf("\r\n--", inicio);
    // The writer wraps base64 with CRLF, so the line breaks are removed before decoding; the bytes
    // are then read as UTF-8.
    return QString::fromUtf8(QByteArray::fromBase64(aEml.mid(inicio, fim - inicio).replace("\r\n", "")));
}

void doInsereNota(qint64 aEmpresa, int aNumero, const QString &aSituacao)
{
    // The caller gives the numbers for each issuer; the environment is always H and the series
    // always 1, so only the situation letter varies between cases.
    TInstalacaoTeste::doExec(
        u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, SITUACAO) VALUES "
        "(%1, 'H', 1, %2, '%3')"_s.arg(QString::number(aEmpresa), QString::number(aNumero), aSituacao));
}
} // namespace

// A QtTest object: each private slot is a case, each _data slot feeds the case of the same name,
// and initTestCase, init and cleanupTestCase wrap them. Its members are the fixtures shared by all
// cases.
class TstEmissores : public QObject
{
    Q_OBJECT

    // A fresh database of the product; dmDados on it.
    class TBancoDoCaso
    {
    public:
        // The new database of that type is created first, then a TdmDados is built on its
        // connection; the cases call the global dmDados right after building this object.
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, TInstalacaoTeste &aInstalacao)
            : FInstalacao(aInstalacao)
        {
            FConexao = aBancos.Nova(aTipo);
            FDados = std::make_unique<TdmDados>(FConexao);
        }
        ~TBancoDoCaso()
        {
            // The case's TdmDados is destroyed before anything is restored.
            FDados.reset();
            // The connection factory then goes back to Firebird over QtSql with the installation's
            // shared connection, and dmDados goes back to the installation's module. This is what
            // later cases need, and so do the cases with no TBancoDoCaso (testeEmail,
            // certificadoSenhaIlegivel, atualizarSmtp). FConexao is released only after this body,
            // when the members are destroyed.
            TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
            TFactoryConexao::doDefineConexaoCompartilhada(FInstalacao.Dados().fConexao);
            dmDados = &FInstalacao.Dados();
        }

    private:
        // Held by reference: the installation is reset only in cleanupTestCase, after every case.
        TInstalacaoTeste &FInstalacao;
        iConexaoPtr FConexao;
        std::unique_ptr<TdmDados> FDados;
    };

    static void doProdutos()
    {
        // One row per product, with its type stored as an int; the cases turn it back with
        // TTipoBanco(tipo).
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }

    // INCLUIR with the typed company, CRT 1; returns whether the window closed saved.
    bool doIncluir(TfrmEmissoresConsulta &aTela, const QString &aValores)
    {
        bool gravado = false;
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            // The extra values follow EMPRESA after a separator, so a key given again, such as
            // ENDERECO=Rua Augusta, is typed over the one in EMPRESA. With no extra values, the
            // text just ends in an empty entry.
            doDigita(c, EMPRESA + u';' + aValores);
            doEscolheCrt(c, 1);
            doGravar(c);
            // A refusal leaves the window open with an error dialog recorded, so a hidden window
            // after GRAVAR means the save went through.
            gravado = !c.isVisible();
        });
        // This click opens the register in insert mode and runs the action above; the result is
        // read only after the click returns.
        aTela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        return gravado;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_inst = std::make_unique<TInstalacaoTeste>();
        m_bancos = std::make_unique<TBancosTeste>();
        // The authority writes into m_pastaCert, which is declared earlier among the members and
        // so already exists here.
        m_autoridade = std::make_unique<QuillonTeste::TAutoridadeTeste>(m_pastaCert.path());
        // The consultation server is started before its port and URL are written, since they are
        // known only once it listens; the 2000 ms time-outs keep a failing look-up short.
        m_fake.doIniciar();
        THelperIni::doGravaString(Ini::SISTEMA, Ini::URL_TESTE_INTERNET, u"http://127.0.0.1:%1"_s.arg(m_fake.Porta()));
        THelperIni::doGravaInteger(Ini::SISTEMA, Ini::TEMPO_TESTE_INTERNET, 2000);
        THelperIni::doGravaString(
            Ini::PARAMETROS, Ini::URL_API_CONSULTA, m_fake.Url(TFakeConsultas::TServico::ApiCnpj));
        THelperIni::doGravaInteger(Ini::PARAMETROS, Ini::TEMPO_API_CONSULTA, 2000);
        // The mail account a new issuer starts from.
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_HOST, u"smtp.relay.test"_s);
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_PORTA, u"2525"_s);
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_KEY, u"chave-do-relay"_s);
        // The mail server of the mail test: STARTTLS with a certificate of the test's authority, which
        // the settings file names as an extra one.
        const QuillonTeste::TCertificadoTeste servidor = m_autoridade->doEmitirServidorTls();
        // The SMTP server accepts USUARIO_SMTP with SENHA_SMTP; envioTesteEmail logs in with this
        // pair, and falhaTesteEmail uses another password.
        m_smtp.doDefinirConta(USUARIO_SMTP, SENHA_SMTP);
        m_smtp.doDefinirCertificado(servidor.certificadoPem, servidor.chavePem);
        // Received messages are written as files under the temporary folder, and envioTesteEmail
        // reads one back by its path.
        m_smtp.doDefinirPasta(m_pastaCert.filePath(u"caixa"_s));
        m_smtp.doIniciar();
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_CA_ADICIONAL, m_autoridade->CaminhoCaPem());
    }
    void cleanupTestCase()
    {
        // Released in the reverse order of creation: the case databases before the installation.
        m_bancos.reset();
        m_inst.reset();
    }
    void init()
    {
        // Every case starts with no dialogs recorded and a Yes ready for any question, so
        // confirmations go through unless a case answers No.
        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
    }

    void inclusao_data() { doProdutos(); }
    // INCLUIR shows the defaults of a new issuer (the three lists on libWinCrypt, LT_TLSv1_2 and ve400,
    // the mail account of the settings file); GRAVAR stores the texts in their case with a key of the
    // database, ATIVO; the grid, the totals and the shared issuer list show it.
    void inclusao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // An inactive issuer is seeded before the shared list is loaded, so the totals start at 0
        // active and 1 inactive, and the new issuer is the only other row.
        doInsereEmissor(5, u"EMISSOR ANTIGO LTDA"_s, u"11222333000181"_s, u"RUA VELHA"_s, u"INATIVO"_s);
        dmDados->doCarregaEmissores();

        TfrmEmissoresConsulta tela;
        tela.resize(1300, 600);
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(tela.lblTotais()->text(), u"ATIVOS: 0 | INATIVOS: 1"_s);
        bool conferido = false;
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            // Opening through the INCLUIR button leaves the grid's dataset in insert mode while
            // the register is open.
            QCOMPARE(cds.State(), dsInsert);
            QCOMPARE(c.windowTitle(), u"EMISSORES"_s);
            QCOMPARE(c.pgcCadastro->count(), 3);
            QCOMPARE(c.pgcCadastro->tabText(0), u"Cadastro"_s);
            QCOMPARE(c.pgcCadastro->tabText(1), u"Configurações NF-e"_s);
            QCOMPARE(c.pgcCadastro->tabText(2), u"Servidor de E-mail"_s);
            QCOMPARE(c.pgcCadastro->currentIndex(), 0);
            QCOMPARE(c.cmbSslLib->currentText(), u"libWinCrypt"_s);
            QCOMPARE(c.cmbSslType->currentText(), u"LT_TLSv1_2"_s);
            QCOMPARE(c.cmbVersaoNfe->currentText(), u"ve400"_s);
            QCOMPARE(c.cmbSslLib->count(), 6);
            QCOMPARE(c.cmbSslType->count(), 8);
            QCOMPARE(c.rgAmbiente->ItemIndex(), 1);
            QCOMPARE(c.rgOrientacao->ItemIndex(), 0);
            QCOMPARE(c.edtSerie->text(), u"1"_s);
            QCOMPARE(c.edtTimeout->text(), u"30000"_s);
            QCOMPARE(c.edtSmtpServidor->text(), u"smtp.relay.test"_s);
            QCOMPARE(c.edtSmtpPorta->text(), u"2525"_s);
            QCOMPARE(c.edtSmtpUsuario->text(), u"apikey"_s);
            QVERIFY(c.chkSmtpTls->isChecked());
            QVERIFY(!c.chkSmtpSsl->isChecked());
            // The key from the settings file reaches the field in clear; only the edit hides it.
            QCOMPARE(cds.FieldByName(u"SMTP_SENHA"_s).AsString(), u"chave-do-relay"_s);
            // Secrets never show.
            QCOMPARE(c.edtSmtpSenha->echoMode(), QLineEdit::Password);
            QCOMPARE(c.edtCertificadoSenha->echoMode(), QLineEdit::Password);
            QVERIFY(!c.imgAjudaTimeout->toolTip().isEmpty());
            QCOMPARE(c.edtEmailTeste->placeholderText(), u"E-mail de teste"_s);
            // SMTP_USUARIO and EMAIL_CONTADOR are added in mixed case to check that e-mail
            // addresses are saved in lower case, unlike the other texts.
            doDigita(c, EMPRESA + u";SMTP_USUARIO=Contato@Alfa.com;EMAIL_CONTADOR=Contador@Escritorio.COM"_s);
            doEscolheCrt(c, 1);
            // Index 2 of the version list and item 0 of the environment come back below as
            // VERSAO_NFE 2 and WS_TIPO_AMBIENTE H.
            c.cmbVersaoNfe->setCurrentIndex(2);
            c.rgAmbiente->setItemIndex(0);
            // The three captures walk the tabs before GRAVAR; the page left open does not stop the
            // save.
            doCaptura(c, u"emissor_cadastro"_s);
            c.pgcCadastro->setCurrentIndex(1);
            doCaptura(c, u"emissor_nfe"_s);
            c.pgcCadastro->setCurrentIndex(2);
            doCaptura(c, u"emissor_email"_s);
            doGravar(c);
            // Any dialog at all means the save was refused or something failed, and its first
            // message is printed with the failure.
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(conferido);

        // The seeded issuer has id 5, so the new row is the only one with another id; that id
        // comes from the database.
        const qint64 id = TInstalacaoTeste::doInteiro(u"SELECT ID_EMPRESA FROM TB_EMPRESA WHERE ID_EMPRESA <> 5"_s);
        QVERIFY(id > 0);
        // Texts are stored in upper case with their accents kept. The CNPJ's lower-case letters
        // become CNPJ_ALFA, and the e-mail fields go to lower case.
        QCOMPARE(Coluna(id, u"RAZAO_SOCIAL"_s), u"COMÉRCIO ALFA LTDA"_s);
        QCOMPARE(Coluna(id, u"CNPJ"_s), CNPJ_ALFA);
        QCOMPARE(Coluna(id, u"EMAIL"_s), u"fiscal@alfa.com.br"_s);
        QCOMPARE(Coluna(id, u"SMTP_USUARIO"_s), u"contato@alfa.com"_s);
        QCOMPARE(Coluna(id, u"EMAIL_CONTADOR"_s), u"contador@escritorio.com"_s);
        QCOMPARE(Coluna(id, u"UF"_s), u"SP"_s);
        QCOMPARE(Coluna(id, u"DESC_CIDADE"_s), u"SÃO PAULO"_s);
        QCOMPARE(Coluna(id, u"STATUS"_s), u"ATIVO"_s);
        QCOMPARE(Coluna(id, u"CRT"_s), u"1"_s);
        // The SSL, version and environment columns hold codes, not the texts of the combos. The
        // NF-e tab defaults that the case never touches, such as TIPO_ENVIO, SERIE, NUMERO_NOTA
        // and INTERVALO_TENTATIVAS, are written too.
        QCOMPARE(Coluna(id, u"SSLLIB"_s), u"4"_s);
        QCOMPARE(Coluna(id, u"SSLTYPE"_s), u"5"_s);
        QCOMPARE(Coluna(id, u"VERSAO_NFE"_s), u"2"_s);
        QCOMPARE(Coluna(id, u"WS_TIPO_AMBIENTE"_s), u"H"_s);
        QCOMPARE(Coluna(id, u"DANFE_ORIENTACAO"_s), u"R"_s);
        QCOMPARE(Coluna(id, u"TIPO_ENVIO"_s), u"1"_s);
        QCOMPARE(Coluna(id, u"SERIE"_s), u"1"_s);
        QCOMPARE(Coluna(id, u"NUMERO_NOTA"_s), u"0"_s);
        QCOMPARE(Coluna(id, u"INTERVALO_TENTATIVAS"_s), u"3000"_s);
        QCOMPARE(Coluna(id, u"SMTP_SERVIDOR"_s), u"smtp.relay.test"_s);
        QCOMPARE(Coluna(id, u"SMTP_TLS"_s), u"T"_s);
        QCOMPARE(Coluna(id, u"SMTP_SSL"_s), u"F"_s);

        // The grid, the totals and the shared list have it.
        QCOMPARE(cds.RecordCount(), 2);
        QVERIFY(cds.Locate(u"ID_EMPRESA"_s, id));
        QCOMPARE(tela.lblTotais()->text(), u"ATIVOS: 1 | INATIVOS: 1"_s);
        // The shared list is refreshed at once, and its LABEL joins the stored name and CNPJ with
        // " - ".
        QVERIFY(dmDados->cdsEmissores->Locate(u"ID_EMPRESA"_s, id));
        QCOMPARE(dmDados->cdsEmissores->FieldByName(u"LABEL"_s).AsString(), u"COMÉRCIO ALFA LTDA - "_s + CNPJ_ALFA);

        // The search: the first 14 characters in the CNPJ, the whole term in the name; wildcards and
        // quotes are plain characters.
        tela.edtPesquisa()->setText(CNPJ_ALFA + u"XYZ"_s);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"ID_EMPRESA"_s).AsLargeInt(), id);
        tela.edtPesquisa()->setText(u"ANTIGO"_s);
        QCOMPARE(cds.RecordCount(), 1);
        // A lone % finds nothing, so it is not taken as a wildcard; the apostrophe below raises no
        // error dialog.
        tela.edtPesquisa()->setText(u"%"_s);
        QCOMPARE(cds.RecordCount(), 0);
        tela.edtPesquisa()->setText(u"O'BRIEN"_s);
        QCOMPARE(cds.RecordCount(), 0);
        QVERIFY(m_inst->Dialogos.isEmpty());
        // An empty search brings back both rows.
        tela.edtPesquisa()->clear();
        QCOMPARE(cds.RecordCount(), 2);
        doCaptura(tela, u"emissores_consulta"_s);
    }

    void validacoes_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("valores");
        QTest::addColumn<bool>("crt");
        QTest::addColumn<QString>("mensagem");
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            // Returns a pointer to the new row so the statements below can stream into
            // *linha(...); each row name joins the product and the case.
            const auto linha = [nome](const char *aCaso) {
                return &QTest::newRow(qPrintable(u"%1 %2"_s.arg(QLatin1StringView(nome), QLatin1StringView(aCaso))));
            };
            // Each check comes before the ones after it: every later field is wrong too.
            *linha("razão social") << int(tipo) << u"RAZAO_SOCIAL=;CNPJ=123;CIDADE="_s << false
                                   << u"Informe a RAZAO SOCIAL !"_s;
            *linha("cnpj de 12") << int(tipo) << u"CNPJ=112223330001;CIDADE="_s << false
                                 << u"CNPJ/CPF deve possuir 14 ou 11 dígitos !"_s;
            *linha("cnpj vazio") << int(tipo) << u"CNPJ="_s << true << u"CNPJ/CPF deve possuir 14 ou 11 dígitos !"_s;
            *linha("crt") << int(tipo) << u"CIDADE="_s << false << u"Informe o CRT do Emissor !"_s;
            *linha("ibge") << int(tipo) << u"CIDADE="_s << true << u"Informe o código IBGE !"_s;
            // Accepted: a CPF, a numeric and an alphanumeric CNPJ.
            *linha("cpf") << int(tipo) << u"CNPJ=52998224725"_s << true << QString();
            *linha("cnpj numérico") << int(tipo) << u"CNPJ=11222333000181"_s << true << QString();
            *linha("cnpj alfanumérico") << int(tipo) << u"CNPJ=12abc34501de35"_s << true << QString();
        }
    }
    // GRAVAR checks in order; a refusal keeps the window open with what was typed and writes nothing.
    void validacoes()
    {
        QFETCH(int, tipo);
        QFETCH(QString, valores);
        QFETCH(bool, crt);
        QFETCH(QString, mensagem);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TfrmEmissoresConsulta tela;
        tela.show();
        bool conferido = false;
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            // EMPRESA is typed first and the case's values over it, so only the fields named in
            // valores differ from a valid issuer.
            doDigita(c, EMPRESA);
            doDigita(c, valores);
            // crt picks key 3; rows without it leave the CRT empty, since EMPRESA names none.
            if (crt)
                doEscolheCrt(c, 3);
            doGravar(c);
            if (mensagem.isEmpty()) {
                QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
                QVERIFY(!c.isVisible());
            } else {
                // Exactly one dialog: the first failed check stops GRAVAR, so later checks never
                // add messages of their own.
                QCOMPARE(m_inst->Dialogos.size(), 1);
                QCOMPARE(m_inst->Dialogos.first().Tipo, tmDanger);
                QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
                QCOMPARE(m_inst->Dialogos.first().Mensagem, mensagem);
                QVERIFY(c.isVisible());
                // The dataset stays in insert mode with the typed IE still there, so the user can
                // correct the field and save again.
                QCOMPARE(tela.cdsRegistro->State(), dsInsert);
                QCOMPARE(tela.cdsRegistro->FieldByName(u"IE"_s).AsString(), u"110042490114"_s);
            }
            conferido = true;
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(conferido);
        // Nothing is written on a refusal and one row on success, since this database starts
        // empty.
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_EMPRESA"_s), mensagem.isEmpty() ? 1 : 0);
    }

    void mesmoCnpjEEndereco_data() { doProdutos(); }
    // Two active issuers share a CNPJ only at different streets; an inactive one never blocks, and an
    // issuer saved again does not clash with itself.
    void mesmoCnpjEEndereco()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Seeded in upper case, the form a save gives "Avenida Paulista", so the address typed
        // from EMPRESA collides with it.
        doInsereEmissor(1, u"MATRIZ"_s, CNPJ_ALFA, u"AVENIDA PAULISTA"_s);
        TfrmEmissoresConsulta tela;
        tela.show();
        const QString repetido = u"CNPJ/CPF e Endereço já existe como Emissor \"ATIVO\" !"_s;

        // Same CNPJ, same street and both active: the save is refused with one message and the
        // window stays open.
        QVERIFY(!doIncluir(tela, QString()));
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, repetido);
        m_inst->Dialogos.clear();
        // The second issuer shares the CNPJ at another street and is accepted, while issuer 1
        // stays active.
        QVERIFY(doIncluir(tela, u"ENDERECO=Rua Augusta"_s));
        QVERIFY(m_inst->Dialogos.isEmpty());
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_EMPRESA"_s), 2);

        // Editing the first one and saving it unchanged: it is its own row.
        QVERIFY(tela.cdsRegistro->Locate(u"ID_EMPRESA"_s, 1));
        // The action is set up first; the Editar button below opens the register on issuer 1 and
        // runs it.
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            doDigita(c, u"NOME_FANTASIA=Matriz Centro"_s);
            doGravar(c);
        });
        // Grid rows count from 0 and RecNo counts from 1, hence the minus one; every button below
        // uses the same conversion.
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, tela.cdsRegistro->RecNo() - 1);
        QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
        // Saving issuer 1 again compared its CNPJ and street with the table and was not blocked by
        // its own row; the changed fantasy name is stored in upper case.
        QCOMPARE(Coluna(1, u"NOME_FANTASIA"_s), u"MATRIZ CENTRO"_s);

        // Inactivated, the first no longer blocks its street.
        QVERIFY(tela.cdsRegistro->Locate(u"ID_EMPRESA"_s, 1));
        // Resposta is still Yes from init, so the confirmation is accepted.
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Inativar"_s, tela.cdsRegistro->RecNo() - 1);
        QCOMPARE(Coluna(1, u"STATUS"_s), u"INATIVO"_s);
        m_inst->Dialogos.clear();
        // The same values refused at the start now pass, since the only clash was with an active
        // issuer.
        QVERIFY(doIncluir(tela, QString()));
        QVERIFY(m_inst->Dialogos.isEmpty());
        // Two rows now sit at Avenida Paulista: the inactive first one and the new one.
        QCOMPARE(
            TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_EMPRESA WHERE ENDERECO = 'AVENIDA PAULISTA'"_s), 2);
    }

    void exclusao_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("situacoes");
        QTest::addColumn<bool>("excluivel");
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            const QString n = QString::fromLatin1(nome);
            QTest::newRow(qPrintable(n + u" sem notas"_s)) << int(tipo) << QString() << true;
            // Typing, and the letters left by failures (time-out, queued, abuse, duplicate).
            QTest::newRow(qPrintable(n + u" em digitação e pendentes"_s)) << int(tipo) << u"A,T,P,I,R"_s << true;
            // A alone would not block, so this row shows that a single E among deletable letters
            // is enough.
            QTest::newRow(qPrintable(n + u" autorizada"_s)) << int(tipo) << u"A,E"_s << false;
            QTest::newRow(qPrintable(n + u" cancelada"_s)) << int(tipo) << u"C"_s << false;
            QTest::newRow(qPrintable(n + u" denegada"_s)) << int(tipo) << u"D"_s << false;
        }
    }
    // An issuer with an authorised, cancelled or denied invoice is never deleted; others are, after
    // the confirmation, and leave the grid, the totals and the shared list at once.
    void exclusao()
    {
        QFETCH(int, tipo);
        QFETCH(QString, situacoes);
        QFETCH(bool, excluivel);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Two active issuers, so after issuer 2 is deleted the totals show one active and none
        // inactive.
        doInsereEmissor(1, u"ALFA"_s, u"11222333000181"_s, u"RUA A"_s);
        doInsereEmissor(2, u"BETA"_s, CNPJ_ALFA, u"RUA B"_s);
        int numero = 0;
        // Each letter becomes one invoice of issuer 2, numbered 1, 2 and so on in the order given;
        // an empty list inserts none.
        for (const QString &situacao : situacoes.split(u',', Qt::SkipEmptyParts))
            doInsereNota(2, ++numero, situacao);
        // Another issuer's authorised invoice does not count.
        doInsereNota(1, 1, u"E"_s);
        // Loaded after the seeding so that the shared list holds both issuers and can be checked
        // after the delete.
        dmDados->doCarregaEmissores();
        TfrmEmissoresConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QVERIFY(cds.Locate(u"ID_EMPRESA"_s, 2));
        // Deleting issuer 2 must look only at its own invoices; the E invoice seeded for issuer 1
        // above must not block it.
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        // One dialog either way: the notice when the delete is blocked, or the confirmation,
        // answered Yes since init, when it is allowed.
        QCOMPARE(m_inst->Dialogos.size(), 1);
        if (!excluivel) {
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ATENÇÃO"_s);
            QCOMPARE(
                m_inst->Dialogos.first().Mensagem, u"Esse emissor possui NF-e gravada e não pode ser excluído !"_s);
            // When blocked, no question is asked and both rows stay in the table and in the grid.
            QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_EMPRESA"_s), 2);
            QCOMPARE(cds.RecordCount(), 2);
            return;
        }
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Deseja Excluir esse Registro ?"_s);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_EMPRESA WHERE ID_EMPRESA = 2"_s), 0);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(tela.lblTotais()->text(), u"ATIVOS: 1 | INATIVOS: 0"_s);
        // After the delete, the shared list has lost issuer 2 without the case reloading it.
        QVERIFY(!dmDados->cdsEmissores->Locate(u"ID_EMPRESA"_s, 2));
        QCOMPARE(dmDados->cdsEmissores->RecordCount(), 1);
    }

    void inativacao_data() { doProdutos(); }
    // Inativar asks first and is final: the row turns light red, the totals and the shared list follow;
    // a second time only says it is already inactive.
    void inativacao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        doInsereEmissor(1, u"ALFA"_s, u"11222333000181"_s, u"RUA A"_s);
        doInsereEmissor(2, u"BETA"_s, CNPJ_ALFA, u"RUA B"_s);
        dmDados->doCarregaEmissores();
        TfrmEmissoresConsulta tela;
        tela.resize(1300, 400);
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QCOMPARE(tela.lblTotais()->text(), u"ATIVOS: 2 | INATIVOS: 0"_s);
        QVERIFY(cds.Locate(u"ID_EMPRESA"_s, 2));
        // The grid row of issuer 2, taken once for both clicks below.
        const int linha = cds.RecNo() - 1;

        // Answered No: nothing changes.
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Inativar"_s, linha);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        // A danger-type question; answered No, the status stays ATIVO.
        QCOMPARE(m_inst->Dialogos.first().Tipo, tmQuestionDanger);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem,
            u"Deseja realmente Inativar esse Emissor ?\r\n\r\nApós inativar esse emissor, ele não poderá mais ser "
            "\"REATIVADO\"."_s);
        QCOMPARE(Coluna(2, u"STATUS"_s), u"ATIVO"_s);

        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        m_inst->Dialogos.clear();
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Inativar"_s, linha);
        // Answered Yes, only the question is recorded: the status changes with no further dialog.
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(Coluna(2, u"STATUS"_s), u"INATIVO"_s);
        // Only issuer 2 changes.
        QCOMPARE(Coluna(1, u"STATUS"_s), u"ATIVO"_s);
        QCOMPARE(tela.lblTotais()->text(), u"ATIVOS: 1 | INATIVOS: 1"_s);
        QVERIFY(dmDados->cdsEmissores->Locate(u"ID_EMPRESA"_s, 2));
        QCOMPARE(dmDados->cdsEmissores->FieldByName(u"STATUS"_s).AsString(), u"INATIVO"_s);
        // The row is located again before it is styled, so the row number used is issuer 2's after
        // the change.
        QVERIFY(cds.Locate(u"ID_EMPRESA"_s, 2));
        const int linhaInativa = cds.RecNo() - 1;
        TCellStyle estilo;
        // OnRowStyle fills in the style of a row: #FF8282 for the inactive one, and no background,
        // an invalid colour, for an active one.
        tela.Grid()->OnRowStyle(linhaInativa, estilo);
        QCOMPARE(estilo.Background, QColor(u"#FF8282"_s));
        QVERIFY(cds.Locate(u"ID_EMPRESA"_s, 1));
        TCellStyle ativo;
        tela.Grid()->OnRowStyle(cds.RecNo() - 1, ativo);
        QVERIFY(!ativo.Background.isValid());
        doCaptura(tela, u"emissores_inativo"_s);

        // Once more: only the notice, no question, nothing written.
        m_inst->Dialogos.clear();
        // A second click on the inactive row gives only the ATENÇÃO notice, even though Resposta
        // is Yes.
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Inativar"_s, linhaInativa);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"ATENÇÃO"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Esse emissor já esta inativado !"_s);
        QCOMPARE(Coluna(2, u"STATUS"_s), u"INATIVO"_s);
    }

    void certificadoA1_data() { doProdutos(); }
    // "Carregar Certificado" with A1: the file goes into CERTIFICADO whatever the password; only the
    // serial number goes into CERTIFICADO_NUMERO, and a wrong password leaves it empty with the engine's
    // error. Without a type, the user is told to choose one.
    void certificadoA1()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        doInsereEmissor(1, u"ALFA"_s, u"11222333000181"_s, u"RUA A"_s);
        QuillonTeste::TDadosCertificadoTeste dados;
        // The A1 file is issued with this password; the case types a wrong one first and then this
        // one.
        dados.senha = "s3nha-certa";
        const QuillonTeste::TCertificadoTeste cert = m_autoridade->doEmitirA1(dados, u"alfa"_s);
        TfrmEmissoresConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QVERIFY(cds.Locate(u"ID_EMPRESA"_s, 1));
        bool conferido = false;
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            QStringList titulos;
            // The file chooser is replaced, so no dialog opens; the replacement records each title
            // it is asked for and always returns the PFX just issued.
            c.fEscolheArquivo = [&](QWidget *, const QString &aTitulo, const QString &aFiltro) {
                titulos << aTitulo;
                Q_UNUSED(aFiltro);
                return cert.caminhoPfx;
            };
            // No certificate type is chosen yet; the type check comes before the chooser, so no
            // title is recorded.
            c.btnCarregarCertificado->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Informe o Tipo do Certificado Digital !"_s);
            QVERIFY(titulos.isEmpty());

            m_inst->Dialogos.clear();
            // Item 0 is the type that TIPO_CERTIFICADO stores as A1, as checked after the save.
            c.rgTipoCertificado->setItemIndex(0);
            doDigita(c, u"CERTIFICADO_SENHA=errada"_s);
            c.btnCarregarCertificado->click();
            QCOMPARE(titulos, QStringList { u"Selecione o Certificado"_s });
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            // The error text must not echo the typed password.
            QVERIFY(!m_inst->Dialogos.first().Mensagem.contains(u"errada"_s));
            // The file is stored even though the password failed, and the serial number stays
            // empty.
            QCOMPARE(cds.FieldByName(u"CERTIFICADO"_s).AsBytes(), cert.pfx);
            QCOMPARE(cds.FieldByName(u"CERTIFICADO_NUMERO"_s).AsString(), QString());

            m_inst->Dialogos.clear();
            doDigita(c, u"CERTIFICADO_SENHA=s3nha-certa"_s);
            c.btnCarregarCertificado->click();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            // With the right password, the serial number is read from the file and shown in hex in
            // both the field and the edit.
            QCOMPARE(cds.FieldByName(u"CERTIFICADO_NUMERO"_s).AsString(), cert.numeroSerieHex);
            QCOMPARE(c.edtCertificadoNumero->text(), cert.numeroSerieHex);

            // TESTAR CERTIFICADO reports the certificate's serial number in an information dialog.
            c.btnTestarCertificado->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"INFORMAÇÕES DO CERTIFICADO"_s);
            QVERIFY2(m_inst->Dialogos.first().Mensagem.contains(u"Nº de Série: "_s + cert.numeroSerieHex),
                qPrintable(m_inst->Dialogos.first().Mensagem));
            m_inst->Dialogos.clear();
            doGravar(c);
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            conferido = true;
        });
        // Editar opens issuer 1 and runs the action; the results are read from the table after it
        // returns.
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, cds.RecNo() - 1);
        QVERIFY(conferido);
        QCOMPARE(Coluna(1, u"TIPO_CERTIFICADO"_s), u"A1"_s);
        QCOMPARE(Coluna(1, u"CERTIFICADO_NUMERO"_s), cert.numeroSerieHex);
        // The certificate is read as bytes through a dataset on the case's connection, since
        // Coluna gives only text.
        const auto pfx = TFactoryDataset::New()
                             ->Connection(dmDados->fConexao)
                             ->Sql(u"SELECT CERTIFICADO FROM TB_EMPRESA WHERE ID_EMPRESA = 1"_s)
                             ->OpenSQLToCDS();
        QCOMPARE(pfx->FieldByName(u"CERTIFICADO"_s).AsBytes(), cert.pfx);
    }

    void testeEmail_data()
    {
        QTest::addColumn<QString>("valores");
        QTest::addColumn<QString>("teste");
        QTest::addColumn<QString>("mensagem");
        // All four account fields are filled. Each row then blanks the field it tests and every
        // field after it, so only that field's check can answer, and the rows show the order:
        // server, user, password, port, test address.
        const QString tudo = u"SMTP_SERVIDOR=smtp.test;SMTP_USUARIO=a@b.test;SMTP_SENHA=x;SMTP_PORTA=587"_s;
        QTest::newRow("servidor") << tudo + u";SMTP_SERVIDOR=;SMTP_USUARIO=;SMTP_SENHA=;SMTP_PORTA="_s << QString()
                                  << u"Informe o endereço do servidor SMTP !"_s;
        QTest::newRow("usuário") << tudo + u";SMTP_USUARIO=;SMTP_SENHA=;SMTP_PORTA="_s << QString()
                                 << u"Informe o usuário da conta de e-mail!"_s;
        QTest::newRow("senha") << tudo + u";SMTP_SENHA=;SMTP_PORTA="_s << QString()
                               << u"Informe a senha da conta de e-mail!"_s;
        QTest::newRow("porta") << tudo + u";SMTP_PORTA="_s << QString() << u"Informe a porta do servidor SMTP!"_s;
        // Two spaces count as no test address, so the address is trimmed before the check.
        QTest::newRow("e-mail de teste") << tudo << u"  "_s << u"Informe a e-mail de teste !"_s;
    }
    // The mail test checks the account's fields in order before anything is sent.
    void testeEmail()
    {
        QFETCH(QString, valores);
        QFETCH(QString, teste);
        QFETCH(QString, mensagem);
        // With no TBancoDoCaso, this case runs on the installation database; no message is sent,
        // since every row fails a check.
        TfrmEmissoresConsulta tela;
        tela.show();
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            doDigita(c, valores);
            c.edtEmailTeste->setText(teste);
            c.btnTestarEmail->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, mensagem);
        });
        // The action runs on the new register this click opens; nothing is saved.
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
    }

    void envioTesteEmail_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("relay");
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            QTest::newRow(qPrintable(u"%1 conta própria"_s.arg(QLatin1StringView(nome)))) << int(tipo) << false;
            QTest::newRow(qPrintable(u"%1 relay padrão"_s.arg(QLatin1StringView(nome)))) << int(tipo) << true;
        }
    }
    // "TESTAR SERVIDOR DE E-MAIL" with the password kept protected in the row: the message goes out over
    // STARTTLS with the login while the window keeps handling events, the label shows every stage in
    // order and then the success, and the server stores one message to the test address only, from
    // "Quillon" at the user's address, or at the relay's fixed address when the server is the relay host.
    void envioTesteEmail()
    {
        QFETCH(int, tipo);
        QFETCH(bool, relay);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        doInsereEmissor(1, u"ALFA"_s, u"11222333000181"_s, u"RUA A"_s);
        // The password is protected with the case's connection, the form a stored one takes, and
        // IsProtegido confirms this before the value is written to the row.
        const QString protegida = THelperSegredoBanco::doProtege(u"SMTP_SENHA", SENHA_SMTP, dmDados->fConexao);
        QVERIFY(THelperSegredoBanco::IsProtegido(protegida));
        // Points issuer 1 at the test SMTP server with the protected password, which must be
        // opened back to SENHA_SMTP for the login to succeed.
        doContaSmtp(1, protegida);
        if (relay) {
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_HOST, u"127.0.0.1"_s);
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_REMETENTE_RELAY, u"avisos@relay.test"_s);
        }
        // The settings are put back on every way out of the case, including a failed check that
        // returns early.
        const auto restaura = qScopeGuard([] {
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_HOST, u"smtp.relay.test"_s);
            THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_REMETENTE_RELAY, QString());
        });
        // Clears messages and commands from earlier cases, so the counts below cover this case
        // only.
        m_smtp.doLimparHistorico();

        TfrmEmissoresConsulta tela;
        tela.show();
        QVERIFY(tela.cdsRegistro->Locate(u"ID_EMPRESA"_s, 1));
        QStringList vistas;
        bool conferido = false;
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            c.pgcCadastro->setCurrentIndex(2);
            // Connected with the window as context, so the connection ends when the window is
            // destroyed.
            connect(&c, &TfrmEmissoresCadastro::statusEmailAlterado, &c, [&](const QString &aTexto) {
                // What the label shows at that moment, not just what was announced.
                vistas << c.lblStatusEmail->text();
                QCOMPARE(c.lblStatusEmail->text(), aTexto);
                // The third stage is captured while the send is still under way.
                if (vistas.size() == 3)
                    doCaptura(c, u"emissor_email_enviando"_s);
            });
            // The spaces around the address are trimmed before sending, as the recipients below
            // show.
            c.edtEmailTeste->setText(u"  teste@destino.test "_s);
            c.btnTestarEmail->click();
            // The click returned before the conversation ended: the button waits for it.
            QVERIFY(c.IsEnviandoEmail());
            QVERIFY(!c.btnTestarEmail->isEnabled());
            QVERIFY(m_inst->Dialogos.isEmpty());
            // A second click while the first send is running is ignored, so the server stores a
            // single message.
            c.btnTestarEmail->click();
            // QTRY keeps the event loop running, which lets the send finish within up to 20 s.
            QTRY_VERIFY_WITH_TIMEOUT(!m_inst->Dialogos.isEmpty(), 20000);
            doCaptura(c, u"emissor_email_teste"_s);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Tipo, tmSuccess);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"MENSAGEM"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, u"E-mail enviado com sucesso!"_s);
            QVERIFY(c.btnTestarEmail->isEnabled());
            QCOMPARE(c.lblStatusEmail->text(), u"Enviado com sucesso!"_s);
            conferido = true;
        });
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, tela.cdsRegistro->RecNo() - 1);
        QVERIFY(conferido);
        // Every stage in order, as the label showed it, ending with the success text.
        QCOMPARE(vistas,
            QStringList({ u"Iniciando processo de envio ..."_s, u"Configurando o cabeçalho do e-mail ..."_s,
                u"Logando no servidor de e-mail ..."_s, u"Iniciando os envios ..."_s,
                u"Processando lista de destinatários ..."_s, u"Enviando dados ..."_s,
                u"Fazendo Logout no servidor de e-mail ..."_s, u"Enviado com sucesso!"_s }));

        // One message for the second click was never started.
        const auto mensagens = m_smtp.Mensagens();
        QCOMPARE(mensagens.size(), 1);
        const TFakeSmtp::TMensagemRecebida &m = mensagens.first();
        const QString remetente = relay ? u"avisos@relay.test"_s : USUARIO_SMTP;
        // The session went through STARTTLS and logged in as USUARIO_SMTP, so the protected
        // password was opened back to SENHA_SMTP.
        QVERIFY(m.tls);
        QCOMPARE(m.usuario, USUARIO_SMTP);
        QCOMPARE(m.remetente, remetente);
        QCOMPARE(m.destinatarios, QStringList { u"teste@destino.test"_s });
        QVERIFY(m_smtp.Comandos().contains(u"STARTTLS"_s));
        QFile arquivo(m.caminho);
        QVERIFY2(arquivo.open(QIODevice::ReadOnly), qPrintable(m.caminho));
        const QByteArray eml = arquivo.readAll();
        QCOMPARE(Cabecalho(eml, "Subject"), u"Teste configuração de E-mail NF-e"_s);
        // The From header may quote the display name, so the quotes are removed before comparing.
        QCOMPARE(Cabecalho(eml, "From").remove(u'"'), u"Quillon <%1>"_s.arg(remetente));
        QCOMPARE(Cabecalho(eml, "To"), u"teste@destino.test"_s);
        QCOMPARE(Parte(eml, "text/html"), u"<h1>Mensagem de Teste enviada pelo Sistema</h1>"_s);
        // The message file never carries the password.
        QVERIFY(!eml.contains(SENHA_SMTP.toUtf8()));
    }

    void falhaTesteEmail_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("legivel");
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            // With legivel, the stored password opens but is wrong, so the server refuses the
            // login; otherwise the stored value cannot be opened here at all.
            QTest::newRow(qPrintable(u"%1 login recusado"_s.arg(QLatin1StringView(nome)))) << int(tipo) << true;
            QTest::newRow(qPrintable(u"%1 senha de outra chave"_s.arg(QLatin1StringView(nome)))) << int(tipo) << false;
        }
    }
    // A refused login ends in the "ERRO" dialog with the server's answer and never the password, the
    // label cleared and the button back; a password this workstation cannot open is told so before
    // anything is sent, not passed to the server as if it were the password.
    void falhaTesteEmail()
    {
        QFETCH(int, tipo);
        QFETCH(bool, legivel);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        const QString errada = u"Errada-7731"_s;
        doInsereEmissor(1, u"ALFA"_s, u"11222333000181"_s, u"RUA A"_s);
        doContaSmtp(1,
            legivel ? THelperSegredoBanco::doProtege(u"SMTP_SENHA", errada, dmDados->fConexao) : SENHA_DE_OUTRA_CHAVE);
        // Clears earlier commands, so an empty command list later means nothing reached the
        // server.
        m_smtp.doLimparHistorico();

        TfrmEmissoresConsulta tela;
        tela.show();
        QVERIFY(tela.cdsRegistro->Locate(u"ID_EMPRESA"_s, 1));
        bool conferido = false;
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            c.pgcCadastro->setCurrentIndex(2);
            c.edtEmailTeste->setText(u"teste@destino.test"_s);
            c.btnTestarEmail->click();
            // The send runs while the event loop turns, and the error dialog ends it.
            QTRY_VERIFY_WITH_TIMEOUT(!m_inst->Dialogos.isEmpty(), 20000);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            const TDialogoVisto d = m_inst->Dialogos.first();
            QCOMPARE(d.Tipo, tmDanger);
            QCOMPARE(d.Titulo, u"ERRO"_s);
            if (legivel) {
                // The server's refusal, its code 535 and its text all appear, but never the
                // password.
                QVERIFY2(d.Mensagem.contains(u"recusou o login"_s) && d.Mensagem.contains(u"535"_s)
                        && d.Mensagem.contains(u"Usuário ou senha inválidos"_s),
                    qPrintable(d.Mensagem));
                QVERIFY(!d.Mensagem.contains(errada));
                doCaptura(c, u"emissor_email_erro"_s);
            } else {
                QVERIFY2(d.Mensagem.contains(u"foi protegida"_s), qPrintable(d.Mensagem));
                // The unreadable password is caught before any connection: the server saw no
                // command.
                QVERIFY2(m_smtp.Comandos().isEmpty(), qPrintable(m_smtp.Comandos().join(u", "_s)));
            }
            // Either way, the status label is cleared and the button can be used again.
            QCOMPARE(c.lblStatusEmail->text(), QString());
            QVERIFY(c.btnTestarEmail->isEnabled());
            conferido = true;
        });
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, tela.cdsRegistro->RecNo() - 1);
        QVERIFY(conferido);
        // No message is stored in either row.
        QVERIFY(m_smtp.Mensagens().isEmpty());
    }

    // "TESTAR CERTIFICADO" and reading an A1 file's serial number take the password in clear: one this
    // workstation cannot open is told so, not handed to the engine to fail as a wrong password.
    void certificadoSenhaIlegivel()
    {
        QuillonTeste::TDadosCertificadoTeste dados;
        // The default certificate data is used; the password the file was issued with plays no
        // part, since the stored one cannot be opened.
        const QuillonTeste::TCertificadoTeste cert = m_autoridade->doEmitirA1(dados, u"ilegivel"_s);
        TfrmEmissoresConsulta tela;
        tela.show();
        bool conferido = false;
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            TClientDataSet &cds = *tela.cdsRegistro;
            c.fEscolheArquivo = [&](QWidget *, const QString &, const QString &) { return cert.caminhoPfx; };
            c.rgTipoCertificado->setItemIndex(0);
            // Set on the field directly rather than typed, so it holds the protected form, as a
            // value read from a row would.
            cds.FieldByName(u"CERTIFICADO_SENHA"_s).setAsString(SENHA_DE_OUTRA_CHAVE);
            // Loading still stores the file; reading the serial number is the step that needs the
            // password, and it is refused.
            c.btnCarregarCertificado->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QVERIFY2(m_inst->Dialogos.first().Mensagem.contains(u"foi protegida"_s),
                qPrintable(m_inst->Dialogos.first().Mensagem));
            QCOMPARE(cds.FieldByName(u"CERTIFICADO"_s).AsBytes(), cert.pfx);
            QCOMPARE(cds.FieldByName(u"CERTIFICADO_NUMERO"_s).AsString(), QString());

            m_inst->Dialogos.clear();
            // A serial number is filled in by hand so that TESTAR CERTIFICADO gets past it and
            // reaches the password.
            cds.FieldByName(u"CERTIFICADO_NUMERO"_s).setAsString(cert.numeroSerieHex);
            c.btnTestarCertificado->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QVERIFY2(m_inst->Dialogos.first().Mensagem.contains(u"foi protegida"_s),
                qPrintable(m_inst->Dialogos.first().Mensagem));
            conferido = true;
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(conferido);
    }

    // "Atualizar Configurações de SMTP" fills the account from the maker's API and keeps it in the
    // settings file for the next new issuer, the password protected there.
    void atualizarSmtp()
    {
        // The consultation server's API answers with a host, user, password, port and the SSL
        // mode.
        m_fake.doDefinirSmtp({ u"smtp.novo.test"_s, u"envio@novo.test"_s, u"senha-api-123"_s, u"465"_s, u"SSL"_s });
        TfrmEmissoresConsulta tela;
        tela.show();
        doNoCadastro([&](TfrmEmissoresCadastro &c) {
            // The password comes back in clear in the field, SSL is ticked and TLS is not, and the
            // status label is left empty.
            c.btnAtualizarSmtp->click();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            QCOMPARE(c.edtSmtpServidor->text(), u"smtp.novo.test"_s);
            QCOMPARE(c.edtSmtpPorta->text(), u"465"_s);
            QVERIFY(c.chkSmtpSsl->isChecked());
            QVERIFY(!c.chkSmtpTls->isChecked());
            QCOMPARE(tela.cdsRegistro->FieldByName(u"SMTP_SENHA"_s).AsString(), u"senha-api-123"_s);
            QCOMPARE(c.lblStatusEmail->text(), QString());
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QCOMPARE(THelperIni::doLeString(Ini::PARAMETROS, Ini::SMTP_HOST), u"smtp.novo.test"_s);
        // Read through THelperIni the key comes back in clear, while the raw bytes of the file
        // must not contain it.
        QCOMPARE(THelperIni::doLeString(Ini::PARAMETROS, Ini::SMTP_KEY), u"senha-api-123"_s);
        QCOMPARE(THelperIni::doLeString(Ini::PARAMETROS, Ini::SMTP_SSL), u"T"_s);
        QCOMPARE(THelperIni::doLeString(Ini::PARAMETROS, Ini::SMTP_TLS), u"F"_s);
        QFile ini(THelperIni::CaminhoArquivo({}, Ini::ARQUIVO_CONEXAO));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains("senha-api-123"));
        // Put back for the other cases.
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_HOST, u"smtp.relay.test"_s);
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SMTP_KEY, u"chave-do-relay"_s);
    }

private:
    // The installation under test: dialogs are recorded in Dialogos, questions are answered with
    // Resposta, and its database is used when no TBancoDoCaso is active.
    std::unique_ptr<TInstalacaoTeste> m_inst;
    // Creates the fresh database of each product for TBancoDoCaso.
    std::unique_ptr<TBancosTeste> m_bancos;
    // Holds the test authority's files and the SMTP server's mail folder; it is removed when the
    // test object is destroyed.
    QTemporaryDir m_pastaCert;
    // Issues the TLS certificate of the test SMTP server and the A1 files of the certificate
    // cases.
    std::unique_ptr<QuillonTeste::TAutoridadeTeste> m_autoridade;
    // Answers the internet check, the CNPJ API and the SMTP settings API.
    TFakeConsultas m_fake;
    // The test SMTP server with STARTTLS, which records commands and stores the messages it
    // receives.
    TFakeSmtp m_smtp;

    // The account the test SMTP server accepts; on the issuer's row the password is written by
    // doContaSmtp in whatever form the case passes.
    static inline const QString USUARIO_SMTP = u"loja@alfa.test"_s;
    static inline const QString SENHA_SMTP = u"S3nh@-Do-Smtp"_s;

    // The issuer's account on the SMTP stand-in (STARTTLS on its submission port); aSenha as stored.
    void doContaSmtp(qint64 aId, const QString &aSenha)
    {
        // The password is pasted into the SQL as given, so aSenha is the stored form, protected or
        // not; TLS T and SSL F select STARTTLS on the test server's port.
        TInstalacaoTeste::doExec(
            u"UPDATE TB_EMPRESA SET SMTP_SERVIDOR = '127.0.0.1', SMTP_PORTA = '%1', "
            "SMTP_USUARIO = '%2', SMTP_SENHA = '%3', SMTP_TLS = 'T', SMTP_SSL = 'F' "
            "WHERE ID_EMPRESA = %4"_s.arg(QString::number(m_smtp.Porta()), USUARIO_SMTP, aSenha, QString::number(aId)));
    }
};

// Builds the application object the widgets need and runs the slots; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstEmissores)
#include "tst_emissores.moc"
