// The mail sender against the SMTP stand-in over real TLS: delivery, the stages, every failure a user
// meets, the server certificate check, and the MIME read back with a reader of the test's own.
#include "FakeSmtp.Servidor.h"
#include "Mail.Envio.h"
#include "Quillon.Erro.h"
#include "Teste.Certificados.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using QuillonTeste::TAutoridadeTeste;
using QuillonTeste::TCertificadoTeste;
using P = TFakeSmtp::TPonto;
using A = TFakeSmtp::TAcao;

// Registers TFakeSmtp::TFalha with the meta-type system so it can be a QTest data column in
// falhas_data; aceitaSemDespedida_data passes only the action, as an int, and casts it back.
Q_DECLARE_METATYPE(TFakeSmtp::TFalha)

namespace {

// The same user and password are given to the shared fake server in initTestCase and to every
// account built by Conta, so login succeeds unless a row overrides the password.
const QString USUARIO = u"loja@exemplo.com.br"_s;
// The password mixes characters that are special in Base64 and in URLs, and falhas looks for it
// both as it is and Base64-encoded in every error text.
const QString SENHA = u"S3nh@-Secreta/+="_s;

// ---------------------------------------------------------------------------------------------------
// A small MIME reader, written from the RFCs and independent of the sender's writer.

struct TParte
{
    // Analisa stores header names lower-cased, so lookups must use lower-case names such as
    // "content-type"; a folded value arrives already joined with single spaces.
    QList<QPair<QByteArray, QByteArray>> cabecalhos; // lower-case name, unfolded raw value
    QByteArray corpo; // decoded
    // Child parts of a multipart entity, in the order they appear; empty for a leaf, whose content
    // is in corpo.
    QList<TParte> partes;

    // Returns the first header with that name, or an empty array when it is absent, so an empty
    // value and a missing header look the same; Tem tells them apart.
    QByteArray Cabecalho(const QByteArray &aNome) const
    {
        for (const auto &c : cabecalhos) {
            if (c.first == aNome)
                return c.second;
        }
        return {};
    }
    bool Tem(const QByteArray &aNome) const
    {
        for (const auto &c : cabecalhos) {
            if (c.first == aNome)
                return true;
        }
        return false;
    }
    // Media type without its parameters, lower-cased: "Text/Plain; charset=UTF-8" gives
    // "text/plain", and no Content-Type gives an empty array.
    QByteArray Tipo() const { return Cabecalho("content-type").split(';').value(0).trimmed().toLower(); }
};

// Encoded words (RFC 2047); blanks between two encoded words are dropped.
QString Decodifica(const QByteArray &aValor)
{
    // The groups are charset, encoding letter and encoded text; the charset is matched but
    // ignored, and every word is read as UTF-8.
    static const QRegularExpression re(u"=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="_s);
    // Latin-1 maps each byte to one character, so the raw header bytes go through the regular
    // expression and come back by toLatin1 unchanged.
    const QString v = QString::fromLatin1(aValor);
    QString r;
    qsizetype pos = 0;
    bool anteriorCodificada = false;
    auto it = re.globalMatch(v);
    while (it.hasNext()) {
        const auto m = it.next();
        // The text since the previous match; it is kept unless it is only blanks between two
        // encoded words, so "=?UTF-8?Q?a?= =?UTF-8?Q?b?=" gives "ab" while "x =?UTF-8?Q?a?=" gives
        // "x a".
        const QString entre = v.mid(pos, m.capturedStart() - pos);
        if (!(anteriorCodificada && entre.trimmed().isEmpty()))
            r += entre;
        QByteArray bytes = m.captured(3).toLatin1();
        // B words are Base64; Q words turn underscores into spaces first and then decode the =XX
        // escapes, so "Ol=C3=A1_mundo" becomes "Olá mundo".
        if (m.captured(2).toUpper() == u"B"_s)
            bytes = QByteArray::fromBase64(bytes);
        else
            bytes = QByteArray::fromPercentEncoding(bytes.replace('_', ' '), '=');
        r += QString::fromUtf8(bytes);
        pos = m.capturedEnd();
        anteriorCodificada = true;
    }
    // Whatever follows the last encoded word is appended as it is; a value with no encoded word
    // comes back whole.
    return r + v.mid(pos);
}

// Reads one parameter of a structured header such as Content-Type or Content-Disposition by
// splitting on every semicolon; returns an empty string when the name is absent.
QString Parametro(const QByteArray &aValor, const QByteArray &aNome)
{
    const QList<QByteArray> itens = aValor.split(';');
    for (QByteArray item : itens) {
        item = item.trimmed();
        // Extended form name*=charset'language'value: everything up to the two quotes is skipped
        // and the rest is percent-decoded as UTF-8, so "filename*=UTF-8''Relat%C3%B3rio.txt" gives
        // "Relatório.txt". Split continuations such as name*0*= are not matched.
        if (item.startsWith(aNome + "*=")) {
            const QByteArray v = item.mid(aNome.size() + 2);
            return QString::fromUtf8(QByteArray::fromPercentEncoding(v.mid(v.indexOf("''") + 2)));
        }
        if (item.startsWith(aNome + "=")) {
            QByteArray v = item.mid(aNome.size() + 1);
            // Plain form: the surrounding quotes are removed and any encoded words inside are
            // decoded, so a name written as RFC 2047 words also reads back.
            if (v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return Decodifica(v);
        }
    }
    return {};
}

// Parses one MIME entity recursively: headers up to the first empty line, then either the
// multipart children or the decoded body.
TParte Analisa(const QByteArray &aBruto)
{
    TParte p;
    const qsizetype fim = aBruto.indexOf("\r\n\r\n");
    // Without an empty line everything is taken as headers and the body is empty.
    QByteArray cab = fim < 0 ? aBruto : aBruto.left(fim);
    const QByteArray corpo = fim < 0 ? QByteArray() : aBruto.mid(fim + 4);
    // Unfolding: a line break followed by a space or tab continues the previous header, so it
    // becomes a single space before the lines are split.
    cab.replace("\r\n ", " ").replace("\r\n\t", " ");
    const QList<QByteArray> linhas = cab.split('\n');
    for (QByteArray l : linhas) {
        l = l.trimmed();
        const qsizetype dp = l.indexOf(':');
        // Lines whose colon is missing or comes first are dropped; names are trimmed and
        // lower-cased to match the lookups.
        if (dp > 0)
            p.cabecalhos.append({ l.left(dp).trimmed().toLower(), l.mid(dp + 1).trimmed() });
    }
    if (p.Tipo().startsWith("multipart/")) {
        // Delimiter lines are "--" followed by the boundary parameter, so boundary="abc" gives
        // "--abc".
        const QByteArray fronteira = "--" + Parametro(p.Cabecalho("content-type"), "boundary").toLatin1();
        QList<QByteArray> blocos;
        // Text before the first delimiter, the preamble, is skipped because the scan starts at the
        // first occurrence.
        qsizetype i = corpo.indexOf(fronteira);
        while (i >= 0) {
            // A part's content starts after the line break that ends its delimiter line.
            const qsizetype inicio = corpo.indexOf("\r\n", i) + 2;
            // The closing delimiter has "--" right after the boundary, as in "--abc--", and ends
            // the scan, so the epilogue is ignored.
            if (corpo.mid(i + fronteira.size(), 2) == "--")
                break;
            // The part ends at the line break before the next delimiter, which belongs to the
            // delimiter and not to the content; with no next delimiter the remaining text is
            // dropped.
            const qsizetype proximo = corpo.indexOf("\r\n" + fronteira, inicio);
            if (proximo < 0)
                break;
            blocos << corpo.mid(inicio, proximo - inicio);
            // Skips that line break so i points at the next delimiter on the next turn.
            i = proximo + 2;
        }
        for (const QByteArray &b : std::as_const(blocos))
            p.partes << Analisa(b);
    } else {
        const QByteArray cte = p.Cabecalho("content-transfer-encoding").toLower();
        // Only Base64 is decoded, after its line breaks are removed; any other transfer encoding
        // is kept as it came, so quoted-printable content would stay encoded.
        if (cte == "base64")
            p.corpo = QByteArray::fromBase64(QByteArray(corpo).replace("\r\n", ""));
        else
            p.corpo = corpo;
    }
    return p;
}

// Every leaf of the tree, in order.
void Folhas(const TParte &aParte, QList<TParte> &aFolhas)
{
    // Depth-first, parts with children add only their leaves: for mixed(alternative(text, html),
    // attachment) the list is text, html, attachment.
    if (aParte.partes.isEmpty())
        aFolhas << aParte;
    for (const TParte &p : aParte.partes)
        Folhas(p, aFolhas);
}

// An empty array when the file cannot be opened, which then fails the comparison with the stored
// content.
QByteArray LeArquivo(const QString &aCaminho)
{
    QFile f(aCaminho);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Lets the system pick a free local port and closes it at once, so a connection made soon after is
// refused; another program could take the port in between.
quint16 PortaFechada()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 porta = s.serverPort();
    s.close();
    return porta;
}

// Random binary content; entrega asks for 150000 bytes, so the seven bytes written at offset 100
// lie well inside.
QByteArray Binario(int aTamanho)
{
    QByteArray b(aTamanho, Qt::Uninitialized);
    for (char &c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    // The sequences SMTP gives a meaning to, where a careless writer would break the message.
    b.replace(100, 7, QByteArray("\r\n.\r\n\0.", 7));
    return b;
}

} // namespace

// m_fake is one server shared by most slots, so init clears injected failures and the sending
// slots clear its history before each send.
class TstEnvio : public QObject
{
    Q_OBJECT

private:
    // Temporary folder for both authorities' files and the fake server's mailbox, removed with the
    // object.
    QTemporaryDir m_pasta;
    std::unique_ptr<TAutoridadeTeste> m_ac;
    // A second authority whose file Conta never uses, so a server certified by it is untrusted
    // unless a row points CaAdicional at it.
    std::unique_ptr<TAutoridadeTeste> m_outraAc;
    TFakeSmtp m_fake;

    // Account for the shared server: implicit TLS goes to its TLS port with SSL set, otherwise to
    // the plain port with TLS set, which entrega shows to mean STARTTLS; CaAdicional trusts m_ac,
    // the issuer of the server's certificate.
    TContaSmtp Conta(bool aImplicito) const
    {
        TContaSmtp c;
        c.Servidor = u"127.0.0.1"_s;
        c.Porta = aImplicito ? m_fake.PortaTls() : m_fake.Porta();
        c.Usuario = USUARIO;
        c.Senha = SENHA;
        c.SSL = aImplicito;
        c.TLS = !aImplicito;
        // Five seconds per wait; the failure slots lower it to 1500 to stay short.
        c.TempoLimiteMs = 5000;
        c.CaAdicional = m_ac->CaminhoCaPem();
        return c;
    }

    static TMensagemEmail Mensagem()
    {
        TMensagemEmail m;
        m.RemetenteEndereco = USUARIO;
        // Accents, an ampersand and double quotes in the display name force the writer to encode
        // or quote it; entrega reads it back decoded.
        m.RemetenteNome = u"Açúcar & Cia \"Matriz\" Ltda"_s;
        m.ResponderPara = u"financeiro@exemplo.com.br"_s;
        m.Para = { u"cliente@destino.com.br"_s };
        // One entry holding two addresses separated by a semicolon; entrega expects them as two
        // envelope recipients and a comma-separated Cc header.
        m.Copia = { u"copia1@destino.com.br; copia2@destino.com.br"_s };
        m.CopiaOculta = { u"oculta@arquivo.com.br"_s };
        // Long and non-ASCII, so the subject must be encoded and folded to keep every line within
        // the 78-byte check in entrega.
        m.Assunto = u"Nota Eletrônica 000000123/001 - AÇÚCAR & CIA \"MATRIZ\" LTDA, emitida em São João da Boa "
                    u"Vista — confira os anexos"_s;
        // The lone "." line and the line starting with a dot are the ones SMTP dot-stuffing must
        // protect; entrega compares the body back unchanged.
        m.CorpoTexto = u"Prezados,\n\nNúmero:000000123\nSérie: 001\n.\n.linha com ponto\nAtenciosamente,"_s;
        return m;
    }

    // Sends and reads back what the stand-in stored; fails the test when nothing was stored.
    TFakeSmtp::TMensagemRecebida EnviaERecebe(const TContaSmtp &aConta, const TMensagemEmail &aMsg)
    {
        // Counts before sending so an older message in the mailbox is not taken for this one;
        // exceptions from doEnviar pass to the caller.
        const qsizetype antes = m_fake.Mensagens().size();
        TFiscalMail::doEnviar(aConta, aMsg);
        const auto msgs = m_fake.Mensagens();
        // Anything other than exactly one new message yields an empty record, whose empty caminho
        // the caller checks.
        if (msgs.size() != antes + 1)
            return {};
        return msgs.last();
    }

private Q_SLOTS:
    // Gives the shared server its account, certificate and mailbox folder before starting it; a
    // nonzero TLS port shows the TLS listener came up.
    void initTestCase()
    {
        QVERIFY(m_pasta.isValid());
        m_ac = std::make_unique<TAutoridadeTeste>(m_pasta.filePath(u"ac"_s));
        m_outraAc = std::make_unique<TAutoridadeTeste>(m_pasta.filePath(u"outra"_s), u"AC DESCONHECIDA"_s);
        // Signed by m_ac, whose file Conta puts in CaAdicional, so the default account trusts this
        // server.
        const TCertificadoTeste servidor = m_ac->doEmitirServidorTls();
        m_fake.doDefinirConta(USUARIO, SENHA);
        m_fake.doDefinirCertificado(servidor.certificadoPem, servidor.chavePem);
        m_fake.doDefinirPasta(m_pasta.filePath(u"caixa"_s));
        m_fake.doIniciar();
        QVERIFY(m_fake.PortaTls() != 0);
    }

    // A failure injected for one row would otherwise still be active in the next.
    void init() { m_fake.doLimparFalhas(); }

    void entrega_data()
    {
        // Each row runs entrega over one of the two ways Conta sets up TLS.
        QTest::addColumn<bool>("implicito");
        QTest::newRow("STARTTLS na porta de envio") << false;
        QTest::newRow("TLS implícito") << true;
    }

    // The message is delivered over TLS with the login, and read back from the .eml with every field,
    // the body and the attachments byte for byte; blind copies go in the envelope only.
    void entrega()
    {
        QFETCH(bool, implicito);
        TMensagemEmail msg = Mensagem();
        const QByteArray pdf = Binario(150000);
        const QByteArray xml
            = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc><xNome>Açúcar</xNome></nfeProc>"_s.toUtf8();
        msg.Anexos = { { u"35250111222333000181550010000001231000001234-nfe.pdf"_s, pdf, u"application/pdf"_s },
            { u"35250111222333000181550010000001231000001234-nfe.xml"_s, xml, {} },
            { u"Relatório de março.txt"_s, QByteArray("linha\r\n"), {} } };

        // Cleared so that Comandos below holds only this session's commands.
        m_fake.doLimparHistorico();
        const TFakeSmtp::TMensagemRecebida r = EnviaERecebe(Conta(implicito), msg);
        QVERIFY2(!r.caminho.isEmpty(), "nada foi gravado pelo servidor");
        // The tls flag confirms the message itself travelled encrypted in both modes.
        QVERIFY(r.tls);
        QCOMPARE(r.usuario, USUARIO);
        QCOMPARE(r.remetente, USUARIO);
        // The envelope carries all four recipients, the semicolon entry split in two and the blind
        // copy included.
        QCOMPARE(r.destinatarios,
            QStringList({ u"cliente@destino.com.br"_s, u"copia1@destino.com.br"_s, u"copia2@destino.com.br"_s,
                u"oculta@arquivo.com.br"_s }));
        const QStringList comandos = m_fake.Comandos();
        if (!implicito) {
            // STARTTLS must come before the first AUTH, so the credentials never cross in clear.
            QVERIFY(comandos.indexOf(u"STARTTLS"_s) >= 0);
            QVERIFY(comandos.indexOf(u"STARTTLS"_s) < comandos.indexOf(QRegularExpression(u"AUTH .*"_s)));
        }

        const QByteArray eml = LeArquivo(r.caminho);
        // The file the server wrote equals the bytes it received.
        QCOMPARE(eml, r.conteudo);
        // The blind copy appears nowhere in the stored message, not even in a header.
        QVERIFY(!eml.contains("oculta@arquivo.com.br"));
        const TParte raiz = Analisa(eml);
        QCOMPARE(Decodifica(raiz.Cabecalho("subject")), msg.Assunto);
        QCOMPARE(Decodifica(raiz.Cabecalho("from")), u"Açúcar & Cia \"Matriz\" Ltda <loja@exemplo.com.br>"_s);
        QCOMPARE(raiz.Cabecalho("to"), QByteArray("cliente@destino.com.br"));
        QCOMPARE(raiz.Cabecalho("cc"), QByteArray("copia1@destino.com.br, copia2@destino.com.br"));
        QCOMPARE(raiz.Cabecalho("reply-to"), QByteArray("financeiro@exemplo.com.br"));
        QVERIFY(!raiz.Tem("bcc"));
        QCOMPARE(raiz.Cabecalho("mime-version"), QByteArray("1.0"));
        // Message-ID must be a single angle-bracketed id whose domain is the sender's domain.
        QVERIFY(QRegularExpression(u"^<[^<>@\\s]+@exemplo\\.com\\.br>$"_s)
                    .match(QString::fromLatin1(raiz.Cabecalho("message-id")))
                    .hasMatch());
        // The Date header must parse as an RFC 2822 date and lie within 120 seconds of now, either
        // way.
        const QDateTime data = QDateTime::fromString(QString::fromLatin1(raiz.Cabecalho("date")), Qt::RFC2822Date);
        QVERIFY2(data.isValid(), raiz.Cabecalho("date").constData());
        QVERIFY(qAbs(data.secsTo(QDateTime::currentDateTime())) < 120);
        QCOMPARE(raiz.Tipo(), QByteArray("multipart/mixed"));

        QList<TParte> folhas;
        Folhas(raiz, folhas);
        // One text leaf plus the three attachments.
        QCOMPARE(folhas.size(), 4);
        QCOMPARE(folhas[0].Tipo(), QByteArray("text/plain"));
        QCOMPARE(Parametro(folhas[0].Cabecalho("content-type"), "charset").toUpper(), u"UTF-8"_s);
        QString esperado = msg.CorpoTexto;
        // The message carries CRLF line ends, so the expected text gets "\n" replaced by "\r\n"
        // before comparing; the dot lines must come back as written.
        QCOMPARE(QString::fromUtf8(folhas[0].corpo), esperado.replace(u"\n"_s, u"\r\n"_s));
        for (int i = 0; i < 3; ++i) {
            const TParte &a = folhas[i + 1];
            QVERIFY(a.Cabecalho("content-disposition").startsWith("attachment"));
            // Attachments keep their order, their names decode back exactly, the accented one too,
            // and their bytes match, including the SMTP sequences Binario inserts.
            QCOMPARE(Parametro(a.Cabecalho("content-disposition"), "filename"), msg.Anexos[i].NomeArquivo);
            QCOMPARE(a.corpo, msg.Anexos[i].Conteudo);
        }
        QCOMPARE(folhas[1].Tipo(), QByteArray("application/pdf"));
        // The XML attachment was given no media type, so only an XML subtype is required.
        QVERIFY2(folhas[2].Tipo().endsWith("/xml"), folhas[2].Tipo().constData());
        // Lines are split on '\n' only, so each keeps its '\r' and the limit leaves 77 characters
        // of text plus the CR.
        for (const QByteArray &linha : eml.split('\n'))
            QVERIFY2(linha.size() <= 78, linha.constData());
    }

    // The issuer's mail test shows these texts, one per stage, in this order.
    void etapasEmOrdem()
    {
        QStringList vistas;
        TMensagemEmail msg = Mensagem();
        // An HTML-only message, so this run also covers a body without plain text.
        msg.CorpoTexto.clear();
        msg.CorpoHtml = u"<h1>Mensagem de Teste enviada pelo Sistema</h1>"_s;
        // The callback receives each stage, and TextoEtapa gives the text the user sees for it.
        TFiscalMail::doEnviar(Conta(false), msg, [&](TEtapaEmail e) { vistas << TFiscalMail::TextoEtapa(e); });
        QCOMPARE(vistas,
            QStringList({ u"Iniciando processo de envio ..."_s, u"Configurando o cabeçalho do e-mail ..."_s,
                u"Logando no servidor de e-mail ..."_s, u"Iniciando os envios ..."_s,
                u"Processando lista de destinatários ..."_s, u"Enviando dados ..."_s,
                u"Fazendo Logout no servidor de e-mail ..."_s, u"Enviado com sucesso!"_s }));
        // The logout stage is the real QUIT, not one made up at the end.
        QCOMPARE(m_fake.Comandos().last(), u"QUIT"_s);
    }

    void falhas_data()
    {
        QTest::addColumn<TFakeSmtp::TFalha>("falha");
        QTest::addColumn<QString>("senha");
        QTest::addColumn<int>("porta"); // 0: the stand-in's STARTTLS port
        QTest::addColumn<QStringList>("textos");
        // The last stage reported before the error: connection and greeting failures come while
        // the header stage is current, login failures under the login stage, MAIL under the start
        // of the sends, RCPT under the recipient list, DATA and its end under sending data.
        QTest::addColumn<QString>("ultimaEtapa");

        // With code 0 and Responder, falhas injects nothing, so the rows using it fail for another
        // reason: a wrong password or a closed port.
        const TFakeSmtp::TFalha nenhuma { P::Saudacao, A::Responder, 0 };
        // A wrong password for a user the server knows; the text names the user and carries the
        // server's 535 5.7.8 reply.
        QTest::newRow("senha errada") << nenhuma << u"outra-senha-qualquer"_s << 0
                                      << QStringList { u"recusou o login do usuário \"loja@exemplo.com.br\""_s,
                                             u"Confira o usuário e a senha"_s, u"535 5.7.8"_s }
                                      << u"Logando no servidor de e-mail ..."_s;
        QTest::newRow("login recusado pelo servidor")
            << TFakeSmtp::TFalha { P::Auth, A::Responder, 535 } << SENHA << 0
            << QStringList { u"recusou o login"_s, u"535"_s } << u"Logando no servidor de e-mail ..."_s;
        QTest::newRow("conexão derrubada no MAIL")
            << TFakeSmtp::TFalha { P::Mail, A::Derrubar, 0 } << SENHA << 0
            << QStringList { u"caiu no envio do remetente"_s, u"Tente de novo"_s } << u"Iniciando os envios ..."_s;
        QTest::newRow("conexão derrubada na saudação")
            << TFakeSmtp::TFalha { P::Saudacao, A::Derrubar, 0 } << SENHA << 0 << QStringList { u"caiu na conexão"_s }
            << u"Configurando o cabeçalho do e-mail ..."_s;
        // Calar leaves the server silent; with TempoLimiteMs at 1500 in falhas, the text gives 1,5
        // seconds with a decimal comma.
        QTest::newRow("tempo esgotado na saudação")
            << TFakeSmtp::TFalha { P::Saudacao, A::Calar, 0 } << SENHA << 0
            << QStringList { u"não respondeu em 1,5 segundos (na conexão)"_s, u"porta"_s }
            << u"Configurando o cabeçalho do e-mail ..."_s;
        QTest::newRow("tempo esgotado no DATA")
            << TFakeSmtp::TFalha { P::Data, A::Calar, 0 } << SENHA << 0
            << QStringList { u"não respondeu em 1,5 segundos (no envio da mensagem)"_s } << u"Enviando dados ..."_s;
        // 5xx and 4xx replies give different texts; only the 4xx one says the failure is
        // temporary.
        QTest::newRow("5xx no RCPT") << TFakeSmtp::TFalha { P::Rcpt, A::Responder, 550 } << SENHA << 0
                                     << QStringList { u"recusou o destinatário \"cliente@destino.com.br\""_s,
                                            u"Resposta do servidor: 550 5.0.0"_s }
                                     << u"Processando lista de destinatários ..."_s;
        QTest::newRow("4xx no RCPT") << TFakeSmtp::TFalha { P::Rcpt, A::Responder,
            451 } << SENHA << 0 << QStringList { u"recusou o destinatário"_s, u"falha temporária"_s, u"451 4.0.0"_s }
                                     << u"Processando lista de destinatários ..."_s;
        QTest::newRow("4xx no MAIL") << TFakeSmtp::TFalha { P::Mail, A::Responder, 452 } << SENHA << 0
                                     << QStringList { u"recusou o remetente"_s, u"452"_s }
                                     << u"Iniciando os envios ..."_s;
        QTest::newRow("5xx no fim da mensagem")
            << TFakeSmtp::TFalha { P::FimDados, A::Responder, 554 } << SENHA << 0
            << QStringList { u"recusou a mensagem"_s, u"554"_s } << u"Enviando dados ..."_s;
        QTest::newRow("saudação 421") << TFakeSmtp::TFalha { P::Saudacao, A::Responder, 421 } << SENHA << 0
                                      << QStringList { u"recusou a conexão"_s, u"421"_s, u"falha temporária"_s }
                                      << u"Configurando o cabeçalho do e-mail ..."_s;
        // The port is chosen when the data is built, so nothing listens on it when the slot
        // connects.
        QTest::newRow("porta fechada") << nenhuma << SENHA << int(PortaFechada())
                                       << QStringList { u"recusou a conexão"_s, u"Confira o endereço e a porta"_s }
                                       << u"Configurando o cabeçalho do e-mail ..."_s;
    }

    // Each failure a user can meet gives its own Portuguese text, the server's answer when there is
    // one, nothing stored, and never the password.
    void falhas()
    {
        QFETCH(TFakeSmtp::TFalha, falha);
        QFETCH(QString, senha);
        QFETCH(int, porta);
        QFETCH(QStringList, textos);
        QFETCH(QString, ultimaEtapa);
        // A failure is injected only when the row has a code or an action other than Responder.
        if (falha.codigo != 0 || falha.acao != A::Responder)
            m_fake.doFalhar(falha);
        TContaSmtp conta = Conta(false);
        conta.Senha = senha;
        // 1.5 seconds per wait keeps the silent-server rows short, and the 8000 ms bound below
        // shows the timeout ends the whole attempt.
        conta.TempoLimiteMs = 1500;
        if (porta != 0)
            conta.Porta = porta;
        // Cleared so Mensagens and Comandos reflect only this attempt.
        m_fake.doLimparHistorico();
        QStringList etapas;
        QString erro;
        QElapsedTimer relogio;
        relogio.start();
        try {
            TFiscalMail::doEnviar(conta, Mensagem(), [&](TEtapaEmail e) { etapas << TFiscalMail::TextoEtapa(e); });
        } catch (const EQuillon &e) {
            erro = e.mensagem();
        }
        QVERIFY2(!erro.isEmpty(), "o envio deveria falhar");
        QVERIFY(relogio.elapsed() < 8000);
        // Every failure text starts with the operation label.
        QVERIFY2(erro.startsWith(u"[ENVIAR E-MAIL] "_s), qPrintable(erro));
        for (const QString &t : std::as_const(textos))
            QVERIFY2(erro.contains(t), qPrintable(u"falta \"%1\" em: %2"_s.arg(t, erro)));
        // The stages stop where the failure happened and never reach the success text.
        QCOMPARE(etapas.last(), ultimaEtapa);
        QVERIFY(!etapas.contains(u"Enviado com sucesso!"_s));
        QVERIFY(m_fake.Mensagens().isEmpty());
        // Neither the password nor its Base64 form, the one the SMTP AUTH exchange carries, may
        // appear in the text shown to the user.
        for (const QString &s : { senha, QString::fromLatin1(senha.toUtf8().toBase64()) })
            QVERIFY2(!erro.contains(s), qPrintable(erro));
    }

    // A server that accepted the message and then stalls or drops on the goodbye has delivered it: no
    // error, so nobody sends it again.
    void aceitaSemDespedida_data()
    {
        // The action injected at QUIT, held as int because only TFalha is declared as a meta-type
        // in this file.
        QTest::addColumn<int>("acao");
        QTest::newRow("silêncio no QUIT") << int(A::Calar);
        QTest::newRow("conexão derrubada no QUIT") << int(A::Derrubar);
    }

    void aceitaSemDespedida()
    {
        QFETCH(int, acao);
        // Only QUIT is affected, after the server has already stored the message.
        m_fake.doFalhar({ P::Quit, A(acao), 0 });
        m_fake.doLimparHistorico();
        TContaSmtp conta = Conta(false);
        conta.TempoLimiteMs = 1500;
        QStringList etapas;
        TFiscalMail::doEnviar(conta, Mensagem(), [&](TEtapaEmail e) { etapas << TFiscalMail::TextoEtapa(e); });
        // The delivery stands and the last stage is success, so no error reaches the caller.
        QCOMPARE(m_fake.Mensagens().size(), 1);
        QCOMPARE(etapas.last(), u"Enviado com sucesso!"_s);
    }

    // STARTTLS asked for and not offered: nothing goes out in clear.
    void tlsExigido()
    {
        // A separate server with no certificate, so it cannot offer STARTTLS; the shared server is
        // left untouched.
        TFakeSmtp semTls;
        semTls.doDefinirConta(USUARIO, SENHA);
        semTls.doIniciar();
        // Conta(false) asks for STARTTLS; only the port is moved to the server without TLS.
        TContaSmtp conta = Conta(false);
        conta.Porta = semTls.Porta();
        try {
            TFiscalMail::doEnviar(conta, Mensagem());
            QFAIL("enviado sem TLS");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().contains(u"não aceitou TLS (STARTTLS)"_s), qPrintable(e.mensagem()));
        }
        QVERIFY(semTls.Mensagens().isEmpty());
        // Neither the login nor the envelope reached the server, so nothing went out in clear.
        QVERIFY(semTls.Comandos().filter(QRegularExpression(u"^(AUTH|MAIL)"_s)).isEmpty());
    }

    void certificado_data()
    {
        QTest::addColumn<QString>("emissora"); // who issued the server's certificate
        QTest::addColumn<QStringList>("nomes"); // names in the server's certificate
        QTest::addColumn<QString>("caAdicional"); // "", "propria" or "outra"
        QTest::addColumn<bool>("implicito");
        QTest::addColumn<bool>("aceito");
        // Both forms of the loopback name, so among these rows only the last fails on the name.
        const QStringList local { u"localhost"_s, u"127.0.0.1"_s };
        // Without CaAdicional only the system store is used, and it holds neither test authority.
        QTest::newRow("AC desconhecida, só o sistema, STARTTLS") << u"outra"_s << local << QString() << false << false;
        QTest::newRow("AC desconhecida, só o sistema, TLS implícito")
            << u"outra"_s << local << QString() << true << false;
        // Trusting m_ac does not extend to a certificate issued by m_outraAc.
        QTest::newRow("AC desconhecida, outra AC adicional") << u"outra"_s << local << u"propria"_s << false << false;
        QTest::newRow("AC informada em CaAdicional, STARTTLS") << u"outra"_s << local << u"outra"_s << false << true;
        QTest::newRow("AC informada em CaAdicional, TLS implícito")
            << u"outra"_s << local << u"outra"_s << true << true;
        // The right authority but a name other than the address the client uses, so the name check
        // alone must refuse it.
        QTest::newRow("certificado de outro nome")
            << u"outra"_s << QStringList { u"mail.outro.com.br"_s } << u"outra"_s << false << false;
    }

    // The server's certificate is always checked: an unknown authority, or a certificate for another
    // name, stops the message before the login; the authority given in CaAdicional is trusted.
    void certificado()
    {
        QFETCH(QString, emissora);
        QFETCH(QStringList, nomes);
        QFETCH(QString, caAdicional);
        QFETCH(bool, implicito);
        QFETCH(bool, aceito);
        // Every row uses m_outraAc; m_ac is taken for any other value.
        TAutoridadeTeste *ac = emissora == u"outra"_s ? m_outraAc.get() : m_ac.get();
        const TCertificadoTeste cert = ac->doEmitirServidorTls(nomes);
        // A fresh server per row with that row's certificate, destroyed at the end of the slot.
        TFakeSmtp servidor;
        servidor.doDefinirConta(USUARIO, SENHA);
        servidor.doDefinirCertificado(cert.certificadoPem, cert.chavePem);
        servidor.doIniciar();
        TContaSmtp conta = Conta(implicito);
        // Conta sets the mode flags; the port is then moved to this row's server.
        conta.Porta = implicito ? servidor.PortaTls() : servidor.Porta();
        conta.CaAdicional = caAdicional.isEmpty()
            ? QString()
            : (caAdicional == u"outra"_s ? m_outraAc->CaminhoCaPem() : m_ac->CaminhoCaPem());
        QString erro;
        try {
            TFiscalMail::doEnviar(conta, Mensagem());
        } catch (const EQuillon &e) {
            erro = e.mensagem();
        }
        if (aceito) {
            QVERIFY2(erro.isEmpty(), qPrintable(erro));
            QCOMPARE(servidor.Mensagens().size(), 1);
        } else {
            // A refusal names the trust problem and the setting that changes it, and comes before
            // any AUTH.
            QVERIFY2(erro.contains(u"não é confiável"_s) && erro.contains(u"SMTP_CA_ADICIONAL"_s), qPrintable(erro));
            QVERIFY(servidor.Mensagens().isEmpty());
            QVERIFY(servidor.Comandos().filter(QRegularExpression(u"^AUTH"_s)).isEmpty());
        }
    }

    void caAdicionalIlegivel_data()
    {
        QTest::addColumn<QByteArray>("conteudo"); // empty: the file does not exist
        QTest::addColumn<QString>("texto");
        QTest::newRow("arquivo ausente") << QByteArray() << u"Não foi possível ler"_s;
        QTest::newRow("não é PEM") << QByteArray("não sou um certificado\n") << u"não contém certificados"_s;
    }

    // A broken CaAdicional is said, not ignored (and not a reason to skip the check).
    void caAdicionalIlegivel()
    {
        QFETCH(QByteArray, conteudo);
        QFETCH(QString, texto);
        // The data tag goes into the file name, so each row writes its own file and the
        // missing-file row never finds one left by another.
        const QString caminho
            = m_pasta.filePath(u"ca-adicional-%1.pem"_s.arg(QString::fromUtf8(QTest::currentDataTag())));
        // Empty content means no file is written at all.
        if (!conteudo.isEmpty()) {
            QFile f(caminho);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(conteudo);
        }
        TContaSmtp conta = Conta(false);
        conta.CaAdicional = caminho;
        m_fake.doLimparHistorico();
        try {
            TFiscalMail::doEnviar(conta, Mensagem());
            QFAIL("enviado com SMTP_CA_ADICIONAL ilegível");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().contains(texto) && e.mensagem().contains(u"SMTP_CA_ADICIONAL"_s),
                qPrintable(e.mensagem()));
        }
        // The unreadable file stops the send before any command reaches the server.
        QVERIFY(m_fake.Comandos().isEmpty());
    }

    // Headers a caller fills from user input cannot grow new headers, and the alternatives are
    // both there when the message has text and HTML.
    void mime()
    {
        TMensagemEmail m = Mensagem();
        // Line breaks in the subject try to add a Bcc header and start the body early; the display
        // name tries the same with a header of its own.
        m.Assunto = u"Teste\r\nBcc: espiao@fora.com\r\n\r\ncorpo falso"_s;
        m.RemetenteNome = u"Loja\nX-Injetado: sim"_s;
        m.CorpoHtml = u"<p>Olá</p>"_s;
        m.Anexos = { { u"C:\\pasta\\\"nota\".xml"_s, QByteArray("<a/>"), {} } };
        // doMontarMime builds the message without sending, so no server is involved.
        const QByteArray eml = TFiscalMail::doMontarMime(m);
        const TParte raiz = Analisa(eml);
        QVERIFY(!raiz.Tem("bcc"));
        QVERIFY(!raiz.Tem("x-injetado"));
        QVERIFY(!eml.contains("\r\nBcc:"));
        // The breaks read back as single spaces and the text stays inside the subject.
        QCOMPARE(Decodifica(raiz.Cabecalho("subject")), u"Teste Bcc: espiao@fora.com corpo falso"_s);
        QList<TParte> folhas;
        Folhas(raiz, folhas);
        // Text and HTML sit together in the root's first part, followed by the attachment.
        QCOMPARE(folhas.size(), 3);
        QCOMPARE(raiz.partes[0].Tipo(), QByteArray("multipart/alternative"));
        QCOMPARE(folhas[0].Tipo(), QByteArray("text/plain"));
        QCOMPARE(folhas[1].Tipo(), QByteArray("text/html"));
        QCOMPARE(QString::fromUtf8(folhas[1].corpo), u"<p>Olá</p>"_s);
        // Only the base name survives from the Windows path, and the double quotes are gone.
        QCOMPARE(Parametro(folhas[2].Cabecalho("content-disposition"), "filename"), u"nota.xml"_s);
    }

    void remetente_data()
    {
        QTest::addColumn<QString>("servidor");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("servidor próprio") << u"smtp.loja.com.br"_s << u"vendas@loja.com.br"_s;
        QTest::newRow("relay padrão") << u"smtp.quillon.com.br"_s << u"nfe@quillon.com.br"_s;
        // Spaces around the server name are ignored when it is compared with the relay host.
        QTest::newRow("relay padrão com espaços") << u" smtp.quillon.com.br "_s << u"nfe@quillon.com.br"_s;
        // Only the exact relay host matches; another host of the same domain keeps the account's
        // user.
        QTest::newRow("outro host do mesmo domínio") << u"mail.quillon.com.br"_s << u"vendas@loja.com.br"_s;
        // An empty server also keeps the account's user.
        QTest::newRow("servidor vazio") << QString() << u"vendas@loja.com.br"_s;
    }

    // The default relay sends with its own fixed address; any other server with the account's user.
    void remetente()
    {
        QFETCH(QString, servidor);
        QFETCH(QString, esperado);
        // Arguments: the account's server, its user, the relay host and the relay's fixed sender.
        QCOMPARE(TFiscalMail::doRemetente(
                     servidor, u"vendas@loja.com.br"_s, u"smtp.quillon.com.br"_s, u"nfe@quillon.com.br"_s),
            esperado);
    }

    void enderecoInvalido_data()
    {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("endereco");
        QTest::newRow("destinatário sem arroba") << u"para"_s << u"cliente.destino.com.br"_s;
        // A line break here could carry a second RCPT command into the session.
        QTest::newRow("destinatário com quebra de linha") << u"para"_s << u"a@b.com\r\nRCPT TO:<c@d.com>"_s;
        QTest::newRow("cópia com espaço") << u"copia"_s << u"joao da silva@destino.com.br"_s;
        QTest::newRow("remetente vazio") << u"remetente"_s << QString();
    }

    // A bad address is refused with its text before anything is sent.
    void enderecoInvalido()
    {
        QFETCH(QString, campo);
        QFETCH(QString, endereco);
        TMensagemEmail m = Mensagem();
        // The row's field decides where the bad address goes; the other fields keep Mensagem's
        // valid values.
        if (campo == u"para"_s)
            m.Para = { endereco };
        else if (campo == u"copia"_s)
            m.Copia = { endereco };
        else
            m.RemetenteEndereco = endereco;
        m_fake.doLimparHistorico();
        try {
            TFiscalMail::doEnviar(Conta(false), m);
            QFAIL("aceito");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().contains(u"Endereço de e-mail inválido"_s), qPrintable(e.mensagem()));
        }
        // The refusal comes before connecting: the server records no command at all.
        QVERIFY(m_fake.Comandos().isEmpty());
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstEnvio)
#include "tst_envio.moc"
