/*
 * Builds a MIME message and sends it by SMTP through libcurl. doEnviar checks the server and port,
 * reports stages through the caller's callback, and validates and merges the recipients. It then
 * has doMontarMime build the headers and body and gives the bytes to libcurl. The read, debug and
 * progress callbacks all share one TConversa. The debug callback follows the commands and replies
 * to move the stage and to remember the last command and refusal. After a failure, textoDoErro
 * turns that memory into a Portuguese message, and semSenha masks the credentials in it. An
 * exception from the stage callback is kept and rethrown once libcurl returns.
 */
#include "Mail.Envio.h"

#include "Quillon.Erro.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every message raised through falha starts with this tag.
const QString PREFIXO = u"[ENVIAR E-MAIL] "_s;

[[noreturn]] void falha(const QString &aTexto)
{
    throw EQuillon(PREFIXO + aTexto);
}

// ---------------------------------------------------------------------------------------------------
// Addresses and headers

// A header value must never carry a line break of its own: it would start a header of the sender's
// choosing (or end the headers early).
QString semQuebras(const QString &aTexto)
{
    QString r = aTexto;
    // A run of CR, LF or tab becomes one space, so "a\r\n\tb" turns into "a b". The ends are then
    // trimmed.
    r.replace(QRegularExpression(u"[\\r\\n\\t]+"_s), u" "_s);
    return r.trimmed();
}

// Plain addresses only (no display names, no SMTPUTF8): what goes in MAIL FROM and RCPT TO.
bool IsEnderecoValido(const QString &aEndereco)
{
    // The local part may hold letters, digits, the listed symbols and dots. The domain uses
    // letters, digits, dots and hyphens and must begin and end with a letter or digit. A
    // single-label domain such as "user@host" passes.
    static const QRegularExpression re(
        u"^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$"_s);
    return re.match(aEndereco).hasMatch() && !aEndereco.startsWith(u'.') && !aEndereco.contains(u".."_s);
}

QString enderecoValido(const QString &aEndereco, const QString &aPapel)
{
    // The address is trimmed before the check and returned trimmed. The error message shows it
    // with its line breaks flattened.
    const QString e = aEndereco.trimmed();
    if (!IsEnderecoValido(e))
        falha(u"Endereço de e-mail inválido (%1): \"%2\". Confira o endereço."_s.arg(aPapel, semQuebras(e)));
    return e;
}

// Screens let the user type several addresses in one field, separated by ";" or ",".
QStringList enderecos(const QStringList &aLista, const QString &aPapel)
{
    QStringList r;
    for (const QString &item : aLista) {
        const QStringList partes = item.split(QRegularExpression(u"[;,]"_s), Qt::SkipEmptyParts);
        for (const QString &parte : partes) {
            if (!parte.trimmed().isEmpty())
                r << enderecoValido(parte, aPapel);
        }
    }
    return r;
}

bool IsAsciiImprimivel(const QString &aTexto)
{
    // Only the range from space to tilde counts. A tab, a line break or any non-ASCII character
    // means the text has to be encoded.
    for (const QChar c : aTexto) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// RFC 2047 encoded words of at most 75 characters, cut between characters (never inside one).
QStringList palavrasCodificadas(const QString &aTexto)
{
    // 52 base64 characters inside "=?UTF-8?B?...?=": a word fits on the first line beside "Subject: ".
    constexpr int MAX_BYTES = 39;
    QStringList r;
    QByteArray pedaco;
    int i = 0;
    while (i < aTexto.size()) {
        // A surrogate pair is taken as one character, so both UTF-16 halves of an emoji land in
        // the same word. A lone high surrogate at the end is taken alone.
        int n = (aTexto.at(i).isHighSurrogate() && i + 1 < aTexto.size()) ? 2 : 1;
        const QByteArray bytes = aTexto.mid(i, n).toUtf8();
        // A word is closed before the bytes that would push it past 39, so a multi-byte character
        // is never split. For example, thirteen 3-byte characters fill exactly 39 bytes, and the
        // fourteenth starts a new word.
        if (pedaco.size() + bytes.size() > MAX_BYTES) {
            r << u"=?UTF-8?B?"_s + QString::fromLatin1(pedaco.toBase64()) + u"?="_s;
            pedaco.clear();
        }
        pedaco += bytes;
        i += n;
    }
    // Empty input yields no words at all.
    if (!pedaco.isEmpty())
        r << u"=?UTF-8?B?"_s + QString::fromLatin1(pedaco.toBase64()) + u"?="_s;
    return r;
}

// Non-ASCII text goes as encoded words; plain text keeps its own words.
QStringList palavrasDoTexto(const QString &aTexto)
{
    const QString valor = semQuebras(aTexto);
    // An empty or blank value yields no words, and the header then comes out as just "Subject:".
    return IsAsciiImprimivel(valor) ? valor.split(u' ', Qt::SkipEmptyParts) : palavrasCodificadas(valor);
}

// Writes "Nome: palavras" folded between words so that lines stay short.
QByteArray cabecalhoPalavras(const QString &aNome, const QStringList &aPalavras)
{
    const QStringList &palavras = aPalavras;
    QString linha = aNome + u":"_s;
    QString r;
    for (const QString &p : palavras) {
        // A break comes before a word that would take the line past 76 characters, but never while
        // the line holds only the name, so an overlong first word stays beside "Subject:". The
        // space added below starts the new line, which is what makes it a folded continuation.
        if (linha.size() + 1 + p.size() > 76 && linha.size() > aNome.size() + 1) {
            r += linha + u"\r\n"_s;
            linha.clear();
        }
        linha += u' ' + p;
    }
    r += linha + u"\r\n"_s;
    return r.toUtf8();
}

QByteArray cabecalho(const QString &aNome, const QString &aValor)
{
    return cabecalhoPalavras(aNome, palavrasDoTexto(aValor));
}

// "Nome" <endereco>, as words a header can be folded between.
QStringList caixaEndereco(const QString &aNome, const QString &aEndereco)
{
    // Without a display name the header carries the bare address.
    const QString nome = semQuebras(aNome);
    if (nome.isEmpty())
        return { aEndereco };
    if (IsAsciiImprimivel(nome)) {
        QString q = nome;
        q.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
        return { u"\""_s + q + u"\""_s, u"<"_s + aEndereco + u">"_s };
    }
    return palavrasCodificadas(nome) << u"<"_s + aEndereco + u">"_s;
}

QByteArray cabecalhoEnderecos(const QString &aNome, const QStringList &aEnderecos)
{
    // Each address goes on its own folded line after a comma, as a bare address with no display
    // name.
    return (aNome + u": "_s + aEnderecos.join(u",\r\n "_s) + u"\r\n"_s).toUtf8();
}

QByteArray base64EmLinhas(const QByteArray &aDados)
{
    const QByteArray b = aDados.toBase64();
    QByteArray r;
    // The reserve allows 76 characters plus CRLF per line, with 2 bytes for the last partial line.
    // For 100 input bytes, 136 base64 characters make lines of 76 and 60, 140 bytes in all, which
    // is exactly 136 + 2 + 2.
    r.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76)
        r += b.mid(i, 76) + "\r\n";
    return r;
}

// Text bodies travel with CR LF line ends, whatever the caller wrote.
QByteArray textoCrLf(const QString &aTexto)
{
    QString t = aTexto;
    // The order matters. CRLF first becomes LF, then each lone CR becomes LF, then every LF
    // becomes CRLF, so "a\r\nb\rc\nd" comes out as "a\r\nb\r\nc\r\nd". Turning CR into LF first
    // would double the CRLF endings.
    t.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s);
    return t.toUtf8();
}

QByteArray parteTexto(const char *aSubtipo, const QString &aTexto)
{
    // Text is sent in base64 split into 76-character lines, so no body line depends on how long
    // the caller's lines are or which bytes they hold.
    return QByteArray("Content-Type: text/") + aSubtipo + "; charset=UTF-8\r\n"
        + "Content-Transfer-Encoding: base64\r\n\r\n" + base64EmLinhas(textoCrLf(aTexto));
}

QByteArray novaFronteira()
{
    // "=_" never occurs in base64 text, so the boundary cannot collide with an encoded part.
    return "=_quillon_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "_"
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

QString nomeArquivoSeguro(const QString &aNome)
{
    QString n = semQuebras(aNome);
    // Only the last path segment is kept, so "C:\\notas\\nfe.xml" and "dir/nfe.xml" both give
    // "nfe.xml". Quotes are removed because the name sits inside a quoted parameter.
    n = n.mid(n.lastIndexOf(QRegularExpression(u"[/\\\\]"_s)) + 1);
    n.remove(u'"');
    return n.isEmpty() ? u"anexo"_s : n;
}

QByteArray parteAnexo(const TAnexoEmail &aAnexo)
{
    const QString nome = nomeArquivoSeguro(aAnexo.NomeArquivo);
    QString tipo = semQuebras(aAnexo.TipoMime);
    // A declared type without a slash counts as absent, and the type is then guessed from the
    // extension of the cleaned name.
    if (tipo.isEmpty() || !tipo.contains(u'/'))
        tipo = QMimeDatabase().mimeTypeForFile(nome, QMimeDatabase::MatchExtension).name();
    if (tipo.isEmpty())
        tipo = u"application/octet-stream"_s;
    QByteArray r = "Content-Type: " + tipo.toLatin1();
    if (IsAsciiImprimivel(nome)) {
        r += ";\r\n name=\"" + nome.toLatin1() + "\"\r\nContent-Disposition: attachment;\r\n filename=\""
            + nome.toLatin1() + "\"\r\n";
    } else {
        // RFC 2231 for the readers that follow it, an encoded word for the older ones.
        r += ";\r\n name=\"" + palavrasCodificadas(nome).join(u' ').toLatin1()
            + "\"\r\nContent-Disposition: attachment;\r\n filename*=UTF-8''"
            + QUrl::toPercentEncoding(nome, "!#$&+-.^_`|~") + "\r\n";
    }
    r += "Content-Transfer-Encoding: base64\r\n\r\n" + base64EmLinhas(aAnexo.Conteudo);
    return r;
}

QByteArray multiparte(const char *aSubtipo, const QList<QByteArray> &aPartes)
{
    const QByteArray f = novaFronteira();
    // Each call draws a new boundary, so an alternative part nested inside the mixed one gets a
    // different delimiter.
    QByteArray r = QByteArray("Content-Type: multipart/") + aSubtipo + ";\r\n boundary=\"" + f + "\"\r\n\r\n";
    for (const QByteArray &p : aPartes)
        r += "--" + f + "\r\n" + p + "\r\n";
    // The closing delimiter ends the last part. Each part above gets its own opening delimiter
    // line.
    r += "--" + f + "--\r\n";
    return r;
}

QString dataRfc5322(const QDateTime &aAgora)
{
    // The offset is converted to minutes: UTC-3 is -10800 s, which gives -180, which is written
    // "-0300".
    const int deslocamento = aAgora.offsetFromUtc() / 60;
    const int absoluto = qAbs(deslocamento);
    // The C locale gives English day and month names, whatever the application's default locale
    // is.
    return QLocale::c().toString(aAgora, u"ddd, dd MMM yyyy hh:mm:ss "_s) + (deslocamento < 0 ? u'-' : u'+')
        + u"%1%2"_s.arg(absoluto / 60, 2, 10, QChar(u'0')).arg(absoluto % 60, 2, 10, QChar(u'0'));
}

// ---------------------------------------------------------------------------------------------------
// The conversation with the server

struct TGlobalCurl
{
    TGlobalCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void iniciaCurl()
{
    static std::once_flag uma;
    // libcurl's global init is not thread-safe, so call_once runs it a single time, on the first
    // send, even if two threads send at once.
    std::call_once(uma, [] { static TGlobalCurl global; });
}

// The state of one transfer. It lives on doEnviar's stack and reaches every libcurl callback as
// their data pointer.
struct TConversa
{
    std::function<void(TEtapaEmail)> aoAvancar;
    TEtapaEmail etapa = TEtapaEmail::Inicio;
    // Holds the first exception thrown by the stage callback. Once it is set, no later stage is
    // reported and the progress callback aborts the transfer.
    std::exception_ptr erroCallback;

    QByteArray dados;
    // The number of bytes of dados already handed to libcurl.
    qsizetype enviado = 0;

    QString ultimoComando; // the verb of the last command sent before QUIT (EHLO, AUTH, MAIL, RCPT, DATA)
    bool quitEnviado = false;
    bool dadosEmCurso = false; // the server said 354
    bool dadosAceitos = false; // and then accepted the message
    QString ultimoDestinatario;
    QString ultimaResposta; // the last line the server answered
    QString respostaErro; // the last 4xx/5xx line

    // Refreshed by every debug and read callback, and used as the start of the silence count.
    std::chrono::steady_clock::time_point ultimaAtividade = std::chrono::steady_clock::now();
    qint64 tempoLimiteMs = 30000;
    bool esgotado = false;

    // Steps one stage at a time so the callback sees each stage in between: going from Cabecalho
    // to InicioEnvio reports Login and then InicioEnvio. Asking for a stage already reached does
    // nothing.
    void avanca(TEtapaEmail aEtapa)
    {
        while (etapa < aEtapa) {
            etapa = static_cast<TEtapaEmail>(static_cast<int>(etapa) + 1);
            if (aoAvancar && !erroCallback) {
                try {
                    aoAvancar(etapa);
                } catch (...) {
                    erroCallback = std::current_exception();
                }
            }
        }
    }

    void comandoEnviado(const QByteArray &aLinha)
    {
        // Only the verb and, for RCPT, the address are kept: AUTH lines and the answers to the server's
        // login prompts carry the credentials.
        const QByteArray verbo = aLinha.left(aLinha.indexOf(' ') < 0 ? 4 : aLinha.indexOf(' ')).trimmed().toUpper();
        if (verbo == "QUIT") {
            // libcurl also says goodbye after a failure: the stage counts only once the server agrees
            // (221) after a conversation without refusals, and the failure stays tied to the command
            // that caused it.
            quitEnviado = true;
            return;
        }
        if (verbo == "EHLO" || verbo == "HELO" || verbo == "STARTTLS" || verbo == "AUTH" || verbo == "MAIL"
            || verbo == "RCPT" || verbo == "DATA") {
            ultimoComando = QString::fromLatin1(verbo);
        } else {
            // Lines with any other start, such as base64 answers to login prompts, are neither
            // stored nor allowed to change ultimoComando.
            return; // a continuation of the login
        }
        // STARTTLS is recorded as the last command but moves no stage.
        if (verbo == "EHLO" || verbo == "HELO" || verbo == "AUTH")
            avanca(TEtapaEmail::Login);
        else if (verbo == "MAIL")
            avanca(TEtapaEmail::InicioEnvio);
        else if (verbo == "RCPT") {
            avanca(TEtapaEmail::Destinatarios);
            static const QRegularExpression re(u"<([^>]*)>"_s);
            // The address inside the angle brackets is kept so a refusal can name the recipient.
            const auto m = re.match(QString::fromLatin1(aLinha));
            ultimoDestinatario = m.hasMatch() ? m.captured(1) : QString();
        } else if (verbo == "DATA")
            avanca(TEtapaEmail::Dados);
    }

    void respostaRecebida(const QByteArray &aLinha)
    {
        QString linha = QString::fromUtf8(aLinha).trimmed();
        // Control characters are removed and the line is capped at 300 characters, so a server
        // reply cannot swell or break the error text.
        linha.remove(QRegularExpression(u"[\\x00-\\x1f\\x7f]"_s));
        if (linha.size() > 300)
            linha = linha.left(300) + u"…"_s;
        if (linha.isEmpty())
            return;
        ultimaResposta = linha;
        // Each 4xx or 5xx line replaces the previous one. Any 2xx that comes after a 354 and
        // before QUIT marks the message as accepted.
        if (linha.startsWith(u'4') || linha.startsWith(u'5'))
            respostaErro = linha;
        else if (linha.startsWith(u"354"_s))
            dadosEmCurso = true;
        else if (dadosEmCurso && linha.startsWith(u'2') && !quitEnviado)
            dadosAceitos = true;
        // Logout is reported on the server's 221 only if no refusal was seen and the conversation
        // had reached Dados.
        if (quitEnviado && linha.startsWith(u"221"_s) && respostaErro.isEmpty() && etapa == TEtapaEmail::Dados)
            avanca(TEtapaEmail::Logout);
    }
};

// Outgoing command lines (HEADER_OUT) and server lines (HEADER_IN) are split on LF and examined.
// Every other kind of block only refreshes the activity clock.
int aoDepurar(CURL *, curl_infotype aTipo, char *aDados, size_t aTamanho, void *aConversa)
{
    auto *c = static_cast<TConversa *>(aConversa);
    c->ultimaAtividade = std::chrono::steady_clock::now();
    const QByteArray bloco(aDados, qsizetype(aTamanho));
    if (aTipo == CURLINFO_HEADER_OUT) {
        const QList<QByteArray> linhas = bloco.split('\n');
        for (const QByteArray &l : linhas) {
            if (!l.trimmed().isEmpty())
                c->comandoEnviado(l.trimmed());
        }
    } else if (aTipo == CURLINFO_HEADER_IN) {
        const QList<QByteArray> linhas = bloco.split('\n');
        for (const QByteArray &l : linhas)
            c->respostaRecebida(l);
    }
    return 0;
}

size_t aoLer(char *aBuffer, size_t aTamanho, size_t aItens, void *aConversa)
{
    auto *c = static_cast<TConversa *>(aConversa);
    c->ultimaAtividade = std::chrono::steady_clock::now();
    // Copies at most what is left. When everything is sent it returns 0, which libcurl takes as
    // the end of the message: 100000 bytes through a 65536-byte buffer go as 65536, then 34464,
    // then 0.
    const qsizetype n = qMin(qsizetype(aTamanho * aItens), c->dados.size() - c->enviado);
    memcpy(aBuffer, c->dados.constData() + c->enviado, size_t(n));
    c->enviado += n;
    return size_t(n);
}

// A silent server (no answer, a stalled handshake, an upload that stopped) counts from the last byte
// that moved, so a large attachment on a slow line is not cut while it still goes.
int aoProgredir(void *aConversa, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *c = static_cast<TConversa *>(aConversa);
    // A nonzero return makes libcurl abort the transfer, which stops the send once the stage
    // callback has thrown.
    if (c->erroCallback)
        return 1;
    const auto parado
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - c->ultimaAtividade)
              .count();
    // With a 30000 ms limit, 30001 ms without a read or debug callback marks the send as timed out
    // and aborts it.
    if (parado > c->tempoLimiteMs) {
        c->esgotado = true;
        return 1;
    }
    return 0;
}

struct TLiberaCurl
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct TLiberaLista
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// The system's authorities plus the extra PEM file: libcurl takes one bundle, so both go in it.
QByteArray autoridades(CURL *aCurl, const QString &aCaAdicional)
{
    // An unreadable file, or one without a PEM certificate, is refused before any connection is
    // made.
    QFile extra(aCaAdicional);
    if (!extra.open(QIODevice::ReadOnly))
        falha(
            u"Não foi possível ler o arquivo de autoridades certificadoras adicionais \"%1\" (SMTP_CA_ADICIONAL): %2."_s
                .arg(aCaAdicional, extra.errorString()));
    const QByteArray pem = extra.readAll();
    if (!pem.contains("-----BEGIN CERTIFICATE-----"))
        falha(u"O arquivo de autoridades certificadoras adicionais \"%1\" (SMTP_CA_ADICIONAL) não contém certificados "
              u"em formato PEM."_s.arg(aCaAdicional));
    QByteArray bundle;
    char *padrao = nullptr;
    // CURLINFO_CAINFO gives libcurl's default bundle path. If that path is unknown or cannot be
    // read, the bundle holds only the extra file. The added "\n" keeps the two PEM texts on
    // separate lines.
    if (curl_easy_getinfo(aCurl, CURLINFO_CAINFO, &padrao) == CURLE_OK && padrao) {
        QFile sistema(QString::fromLocal8Bit(padrao));
        if (sistema.open(QIODevice::ReadOnly))
            bundle = sistema.readAll() + "\n";
    }
    return bundle + pem;
}

QString etapaEmPalavras(const TConversa &c)
{
    if (c.ultimoComando.isEmpty())
        return u"na conexão"_s;
    if (c.ultimoComando == u"EHLO"_s || c.ultimoComando == u"HELO"_s || c.ultimoComando == u"STARTTLS"_s)
        return u"na apresentação ao servidor"_s;
    if (c.ultimoComando == u"AUTH"_s)
        return u"no login"_s;
    if (c.ultimoComando == u"MAIL"_s)
        return u"no envio do remetente"_s;
    if (c.ultimoComando == u"RCPT"_s)
        return u"no envio dos destinatários"_s;
    if (c.ultimoComando == u"DATA"_s)
        return u"no envio da mensagem"_s;
    return u"no encerramento"_s;
}

QString comResposta(const QString &aTexto, const QString &aResposta)
{
    return aResposta.isEmpty() ? aTexto : aTexto + u"\r\nResposta do servidor: "_s + aResposta;
}

QString textoDoErro(CURLcode aCodigo, const TConversa &c, const TContaSmtp &aConta, const QString &aErroCurl)
{
    const QString servidor = u"%1:%2"_s.arg(aConta.Servidor.trimmed()).arg(aConta.Porta);
    // The "try later" hint is added only when the last refusal was a 4xx.
    const QString temporario = c.respostaErro.startsWith(u'4')
        ? u" O servidor indicou uma falha temporária: tente de novo mais tarde."_s
        : QString();
    // This is checked before the code, because a stall stopped by aoProgredir ends as an aborted
    // transfer rather than as a timeout. Seconds use Brazilian decimals, so 2500 ms reads "2,5".
    if (c.esgotado || aCodigo == CURLE_OPERATION_TIMEDOUT) {
        return u"O servidor de e-mail %1 não respondeu em %2 segundos (%3). Confira o endereço e a porta do "
               u"servidor e as opções SSL/TLS (a porta 465 usa SSL; a 587, TLS) e tente de novo mais tarde."_s.arg(
                   servidor,
                   QLocale(QLocale::Portuguese, QLocale::Brazil).toString(aConta.TempoLimiteMs / 1000.0, 'g', 3),
                   etapaEmPalavras(c));
    }
    // libcurl codes with a fixed cause get their own text before the server's reply is looked at.
    switch (aCodigo) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"Servidor de e-mail \"%1\" não encontrado. Confira o endereço do servidor SMTP e a conexão com a "
               u"Internet."_s.arg(aConta.Servidor.trimmed());
    case CURLE_COULDNT_CONNECT:
        return u"O servidor de e-mail %1 recusou a conexão. Confira o endereço e a porta do servidor SMTP e se ele "
               u"está no ar."_s.arg(servidor);
    case CURLE_LOGIN_DENIED:
        return comResposta(u"O servidor de e-mail %1 recusou o login do usuário \"%2\". Confira o usuário e a senha "
                           u"da conta de e-mail."_s.arg(servidor, aConta.Usuario.trimmed()),
            c.respostaErro);
    case CURLE_USE_SSL_FAILED:
        return comResposta(u"O servidor de e-mail %1 não aceitou TLS (STARTTLS). Se o servidor usa a porta 465, "
                           u"marque SSL em vez de TLS; senão, confira a porta."_s.arg(servidor),
            c.respostaErro);
    case CURLE_PEER_FAILED_VERIFICATION:
        return u"O certificado do servidor de e-mail %1 não é confiável (%2). O envio foi interrompido. Confira o "
               u"endereço do servidor; se ele usa uma autoridade certificadora própria, informe o arquivo PEM dela "
               u"em SMTP_CA_ADICIONAL."_s.arg(servidor, aErroCurl);
    case CURLE_SSL_CACERT_BADFILE:
        return u"Não foi possível carregar as autoridades certificadoras para conferir o servidor de e-mail (%1). "
               u"Confira o arquivo de SMTP_CA_ADICIONAL."_s.arg(aErroCurl);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return u"Falha na conexão segura (TLS) com o servidor de e-mail %1 (%2). Confira a porta e as opções "
               u"SSL/TLS (a porta 465 usa SSL; a 587, TLS)."_s.arg(servidor, aErroCurl);
    default:
        break;
    }
    // Otherwise a refusal picks its text by the command that drew it: a 550 after RCPT names
    // ultimoDestinatario.
    if (!c.respostaErro.isEmpty()) {
        if (c.ultimoComando == u"RCPT"_s)
            return comResposta(
                u"O servidor de e-mail recusou o destinatário \"%1\". Confira o endereço."_s.arg(c.ultimoDestinatario)
                    + temporario,
                c.respostaErro);
        if (c.ultimoComando == u"MAIL"_s)
            return comResposta(u"O servidor de e-mail recusou o remetente. Confira se o endereço do remetente "
                               u"pertence à conta de e-mail usada."_s
                    + temporario,
                c.respostaErro);
        if (c.ultimoComando == u"DATA"_s)
            return comResposta(u"O servidor de e-mail recusou a mensagem."_s + temporario, c.respostaErro);
        if (c.ultimoComando.isEmpty())
            return comResposta(
                u"O servidor de e-mail %1 recusou a conexão."_s.arg(servidor) + temporario, c.respostaErro);
        return comResposta(
            u"O servidor de e-mail %1 recusou o pedido %2."_s.arg(servidor, etapaEmPalavras(c)) + temporario,
            c.respostaErro);
    }
    // The connection dropped without any refusal, so the text names only the stage it reached.
    if (aCodigo == CURLE_SEND_ERROR || aCodigo == CURLE_RECV_ERROR || aCodigo == CURLE_GOT_NOTHING
        || aCodigo == CURLE_WEIRD_SERVER_REPLY || aCodigo == CURLE_PARTIAL_FILE) {
        return u"A conexão com o servidor de e-mail %1 caiu %2. Tente de novo; se continuar, confira a porta e as "
               u"opções SSL/TLS."_s.arg(servidor, etapaEmPalavras(c));
    }
    // As a last resort the message carries libcurl's own error text and the last line the server
    // sent.
    return comResposta(u"Falha no envio pelo servidor de e-mail %1 (%2)."_s.arg(servidor, aErroCurl), c.ultimaResposta);
}

// The server's answer or libcurl's text could, with a careless server, echo what the client sent.
QString semSenha(QString aTexto, const TContaSmtp &aConta)
{
    // Below three characters the text is returned unchanged.
    if (aConta.Senha.size() < 3)
        return aTexto;
    const QByteArray senha = aConta.Senha.toUtf8();
    // The forms masked are the plain password, its base64 as a LOGIN answer, and SASL PLAIN with
    // an empty or user authorization id, so any of them echoed back becomes "****".
    const QByteArray formas[] = { senha, senha.toBase64(),
        (QByteArray(1, '\0') + aConta.Usuario.toUtf8() + QByteArray(1, '\0') + senha).toBase64(),
        (aConta.Usuario.toUtf8() + QByteArray(1, '\0') + aConta.Usuario.toUtf8() + QByteArray(1, '\0') + senha)
            .toBase64() };
    for (const QByteArray &f : formas)
        aTexto.replace(QString::fromUtf8(f), u"****"_s);
    return aTexto;
}

} // namespace

QString TFiscalMail::TextoEtapa(TEtapaEmail aEtapa)
{
    switch (aEtapa) {
    case TEtapaEmail::Inicio:
        return u"Iniciando processo de envio ..."_s;
    case TEtapaEmail::Cabecalho:
        return u"Configurando o cabeçalho do e-mail ..."_s;
    case TEtapaEmail::Login:
        return u"Logando no servidor de e-mail ..."_s;
    case TEtapaEmail::InicioEnvio:
        return u"Iniciando os envios ..."_s;
    case TEtapaEmail::Destinatarios:
        return u"Processando lista de destinatários ..."_s;
    case TEtapaEmail::Dados:
        return u"Enviando dados ..."_s;
    case TEtapaEmail::Logout:
        return u"Fazendo Logout no servidor de e-mail ..."_s;
    case TEtapaEmail::Concluido:
        return u"Enviado com sucesso!"_s;
    }
    return {};
}

// When the account's server matches the relay host after trimming, the relay's sender is used.
// Otherwise the login user is the sender.
QString TFiscalMail::doRemetente(
    const QString &aServidor, const QString &aUsuario, const QString &aHostRelay, const QString &aRemetenteRelay)
{
    const QString relay = aHostRelay.trimmed();
    if (!relay.isEmpty() && aServidor.trimmed() == relay)
        return aRemetenteRelay.trimmed();
    return aUsuario.trimmed();
}

QByteArray TFiscalMail::doMontarMime(const TMensagemEmail &aMsg)
{
    const QString remetente = enderecoValido(aMsg.RemetenteEndereco, u"remetente"_s);
    const QStringList para = enderecos(aMsg.Para, u"destinatário"_s);
    // Blind copies are not read here, so they appear in no header and reach the envelope only in
    // doEnviar.
    const QStringList copia = enderecos(aMsg.Copia, u"cópia"_s);
    const QString responder
        = aMsg.ResponderPara.trimmed().isEmpty() ? QString() : enderecoValido(aMsg.ResponderPara, u"responder para"_s);

    QByteArray r;
    r += "Date: " + dataRfc5322(QDateTime::currentDateTime()).toLatin1() + "\r\n";
    r += cabecalhoPalavras(u"From"_s, caixaEndereco(aMsg.RemetenteNome, remetente));
    if (!para.isEmpty())
        r += cabecalhoEnderecos(u"To"_s, para);
    else
        r += "To: undisclosed-recipients:;\r\n";
    if (!copia.isEmpty())
        r += cabecalhoEnderecos(u"Cc"_s, copia);
    if (!responder.isEmpty())
        r += "Reply-To: " + responder.toLatin1() + "\r\n";
    r += cabecalho(u"Subject"_s, aMsg.Assunto);
    // The Message-ID takes its domain from the sender's address.
    const QString dominio = remetente.mid(remetente.indexOf(u'@') + 1);
    r += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + dominio.toLatin1()
        + ">\r\n";
    r += "MIME-Version: 1.0\r\n";

    QList<QByteArray> corpo;
    const bool temTexto = !aMsg.CorpoTexto.isEmpty();
    const bool temHtml = !aMsg.CorpoHtml.isEmpty();
    // Plain text goes before HTML in the alternative part. With neither body an empty plain part
    // is sent, and the body is wrapped in multipart/mixed even without attachments.
    if (temTexto && temHtml)
        corpo << multiparte(
            "alternative", { parteTexto("plain", aMsg.CorpoTexto), parteTexto("html", aMsg.CorpoHtml) });
    else if (temHtml)
        corpo << parteTexto("html", aMsg.CorpoHtml);
    else
        corpo << parteTexto("plain", aMsg.CorpoTexto);
    for (const TAnexoEmail &a : aMsg.Anexos)
        corpo << parteAnexo(a);
    r += multiparte("mixed", corpo);
    return r;
}

void TFiscalMail::doEnviar(
    const TContaSmtp &aConta, const TMensagemEmail &aMsg, const std::function<void(TEtapaEmail)> &aEtapa)
{
    TConversa c;
    c.aoAvancar = aEtapa;
    // The silence limit is at least 100 ms.
    c.tempoLimiteMs = qMax(100, aConta.TempoLimiteMs);
    // Inicio is reported directly, because avanca starts from Inicio and would never report it.
    if (aEtapa)
        aEtapa(TEtapaEmail::Inicio);

    const QString servidor = aConta.Servidor.trimmed();
    if (servidor.isEmpty())
        falha(u"Informe o endereço do servidor SMTP !"_s);
    // The server goes into a URL, where whitespace, "/", "@", "?" or "#" would change its meaning.
    if (servidor.contains(QRegularExpression(u"[\\s/@?#]"_s)))
        falha(u"Endereço do servidor SMTP inválido: \"%1\"."_s.arg(semQuebras(servidor)));
    if (aConta.Porta <= 0 || aConta.Porta > 65535)
        falha(u"Porta do servidor SMTP inválida: %1."_s.arg(aConta.Porta));

    c.avanca(TEtapaEmail::Cabecalho);
    // An exception from the stage callback stops the send here, before any address is checked.
    if (c.erroCallback)
        std::rethrow_exception(c.erroCallback);
    const QString remetente = enderecoValido(aMsg.RemetenteEndereco, u"remetente"_s);
    QStringList destinatarios;
    const QStringList todos = enderecos(aMsg.Para, u"destinatário"_s) + enderecos(aMsg.Copia, u"cópia"_s)
        + enderecos(aMsg.CopiaOculta, u"cópia oculta"_s);
    for (const QString &e : todos) {
        if (!destinatarios.contains(e, Qt::CaseInsensitive))
            destinatarios << e;
    }
    if (destinatarios.isEmpty())
        falha(u"Informe o e-mail do destinatário!"_s);
    // The whole message is built before connecting, so a bad header address raises without
    // touching the server.
    c.dados = doMontarMime(aMsg);

    iniciaCurl();
    std::unique_ptr<CURL, TLiberaCurl> curl(curl_easy_init());
    if (!curl)
        falha(u"Não foi possível iniciar o envio de e-mail (libcurl)."_s);
    CURL *h = curl.get();

    // A colon marks an IPv6 literal, which must be bracketed in the URL: "::1" becomes "[::1]".
    const QString hostUrl = servidor.contains(u':') ? u"["_s + servidor + u"]"_s : servidor;
    const QByteArray url
        = ((aConta.SSL ? u"smtps://"_s : u"smtp://"_s) + hostUrl + u":"_s + QString::number(aConta.Porta)).toUtf8();
    const QByteArray de = "<" + remetente.toLatin1() + ">";
    std::unique_ptr<curl_slist, TLiberaLista> rcpt;
    for (const QString &d : std::as_const(destinatarios)) {
        // curl_slist_append returns the list head, or NULL and leaves the old list intact.
        // Releasing before reset keeps the unique_ptr from freeing the very list it is handed
        // back.
        curl_slist *nova = curl_slist_append(rcpt.get(), ("<" + d.toLatin1() + ">").constData());
        if (!nova)
            falha(u"Memória insuficiente para a lista de destinatários."_s);
        rcpt.release();
        rcpt.reset(nova);
    }
    const QByteArray usuario = aConta.Usuario.trimmed().toUtf8();
    QByteArray senha = aConta.Senha.toUtf8();
    char erroCurl[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, de.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    // Without a user, no credentials are set on the handle.
    if (!usuario.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, senha.constData());
    }
    // CURLUSESSL_ALL makes the transfer fail when TLS cannot be set up, instead of going on in
    // plain text.
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(aConta.TLS || aConta.SSL ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    QByteArray bundle;
    if (!aConta.CaAdicional.trimmed().isEmpty()) {
        bundle = autoridades(h, aConta.CaAdicional.trimmed());
        // CURL_BLOB_COPY makes libcurl keep its own copy, so the blob can go out of scope after
        // setopt.
        curl_blob blob { bundle.data(), size_t(bundle.size()), CURL_BLOB_COPY };
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &aoLer);
    curl_easy_setopt(h, CURLOPT_READDATA, &c);
    // libcurl calls the debug function only in verbose mode, and that function is how the
    // conversation is followed.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &aoDepurar);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &c);
    // Progress must be turned on for the silence watch in aoProgredir to run at all.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &aoProgredir);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &c);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erroCurl);
    // The connect limit is the same as the silence limit.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(c.tempoLimiteMs));
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when sending from
    // a thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // One connection per message: the QUIT goes out now, inside the transfer, and its stage is seen.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);

    const CURLcode codigo = curl_easy_perform(h);
    // The handle is freed first, then the password bytes in senha are overwritten.
    curl.reset();
    senha.fill('\0');
    // An exception from the stage callback takes precedence over whatever libcurl returned.
    if (c.erroCallback)
        std::rethrow_exception(c.erroCallback);
    // Once the server has accepted the message it is delivered, whatever happens to the goodbye: sending
    // it again would make a copy.
    if (codigo != CURLE_OK && !c.dadosAceitos)
        falha(semSenha(textoDoErro(codigo, c, aConta, QString::fromUtf8(erroCurl).trimmed()), aConta));
    // Stepping to Concluido reports any stage not yet reached on the way, Logout included, even
    // when the goodbye failed after the message was accepted.
    c.avanca(TEtapaEmail::Concluido);
    if (c.erroCallback)
        std::rethrow_exception(c.erroCallback);
}
