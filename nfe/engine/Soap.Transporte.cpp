/*
 * Carries one SOAP 1.2 request over a kept mutual-TLS connection and frames the HTTP/1.1 answer.
 * doEnviar checks the certificate's expiry and the URL, drops a kept socket that points elsewhere
 * or has gone down, and calls doConecta to open and handshake a new one. It then writes the
 * request and waits in doAguarda while TLeitorHttp takes in the arriving bytes. Every failure
 * becomes an EQuillon with the text of doTextoErro, carrying a Codigo value. The socket, its
 * host:port and the last TLS session ticket are shared state under the recursive m_trava;
 * doEncerrar drops the socket but keeps the ticket, which doConfigura clears.
 */
#include "Soap.Transporte.h"

#include "Quillon.Erro.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {
// Line end used between the lines of every error text.
const QString kCrLf = u"\r\n"_s;

// The workflow classifies transport failures by these codes, so they keep the numbers of the
// Windows HTTP and socket layers the program has always reported.
enum Codigo : int
{
    // Used when the exchange itself worked but the status fell outside 200 to 202; the status then
    // goes on the "Erro HTTP" line.
    cHttpStatus = 0,
    cUrlInvalida = 12006,
    cTimeOut = 12002,
    cNomeNaoResolvido = 12007,
    cConexaoRecusada = 12029,
    cConexaoAbortada = 12030,
    cFalhaSeguranca = 12175,
    cRespostaGrandeDemais = 12183,
    cConexaoRedefinida = 10054,
    cConexaoTimeOut = 10060,
    cRedeIndisponivel = 10091,
};

// Waits in a local event loop (user input excluded) until the predicate holds or the time runs out.
// Returns false on time-out.
template<typename Pred> bool doAguarda(QSslSocket *s, int aMs, Pred pronto)
{
    // A condition already met costs no event loop at all.
    if (pronto())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The timer's quit wakes exec when no socket event comes at all, so a silent server still ends
    // the wait.
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The clock is read on every event too: a server that never stops sending keeps the loop busy,
    // and the time-out must hold all the same.
    QElapsedTimer relogio;
    relogio.start();
    // Runs on each socket signal. In doEnviar the predicate also feeds the HTTP reader, so every
    // signal both reads and tests.
    auto sair = [&] {
        if (pronto() || relogio.hasExpired(aMs))
            loop.quit();
    };
    // The connections have &loop as context, so Qt drops them when loop is destroyed on return and
    // no handler outlives this call.
    QObject::connect(s, &QSslSocket::encrypted, &loop, sair);
    QObject::connect(s, &QSslSocket::readyRead, &loop, sair);
    QObject::connect(s, &QSslSocket::disconnected, &loop, sair);
    QObject::connect(s, &QSslSocket::encryptedBytesWritten, &loop, sair);
    QObject::connect(s, &QSslSocket::errorOccurred, &loop, sair);
    timer.start(aMs);
    // The predicate is tested again after each exec returns. Either the timer having fired or the
    // clock having passed aMs ends the wait with false. With aMs 5000, a server trickling a byte
    // every second still stops after about five seconds.
    while (!pronto()) {
        if (!timer.isActive() || relogio.hasExpired(aMs))
            return false;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

// LT_all and LT_SSHv2 also reach the default branch.
QSsl::SslProtocol Protocolo(TSSLType t)
{
    switch (t) {
    case TSSLType::LT_TLSv1_2:
        return QSsl::TlsV1_2;
    case TSSLType::LT_TLSv1_3:
        return QSsl::TlsV1_3;
    // TLS 1.0 and 1.1 and the SSL versions are no longer offered by the authorisers nor by OpenSSL 3's
    // default security level: they fall back to the secure set.
    default:
        return QSsl::SecureProtocols;
    }
}

// What the reader gathered from one answer. It holds the status code and reason phrase of the
// status line and the de-chunked body. fechar says the connection cannot carry another request,
// because of Connection: close or a body that ran to the close.
struct RespostaHttp
{
    int status = 0;
    QByteArray razao;
    QByteArray corpo;
    bool fechar = false;
};

// Frames one HTTP/1.1 answer as its bytes arrive. Every byte is looked at a bounded number of times
// whatever the size of the pieces the server sends, and the answer is refused as soon as it passes
// the size limit, before it costs more memory or time.
class TLeitorHttp
{
public:
    // Only Incompleta asks for more bytes; doEnviar stops feeding the reader once either other
    // state is returned.
    enum class TEstado
    {
        Incompleta,
        Completa,
        GrandeDemais,
    };

    explicit TLeitorHttp(qint64 aMaximo)
        : m_maximo(aMaximo)
    { }

    RespostaHttp resposta;

    // The size check comes before the append, so a refused piece never enters the buffer. With a 4
    // MiB limit, a buffer 10 bytes short of it and a 20-byte piece, the result is GrandeDemais.
    TEstado doAcrescenta(const QByteArray &aBytes, bool aConexaoFechada)
    {
        if (m_buf.size() + aBytes.size() > m_maximo)
            return TEstado::GrandeDemais;
        m_buf += aBytes;
        if (!m_cabecalhoLido) {
            // The search resumes three bytes before where the last one stopped, so a terminator
            // split across two pieces is still found. Bytes already scanned are not scanned again.
            // After a 100-byte buffer without it, m_busca is 100 and the next search starts at 97.
            const qsizetype fimCab = m_buf.indexOf("\r\n\r\n", std::max<qsizetype>(0, m_busca - 3));
            if (fimCab < 0) {
                m_busca = m_buf.size();
                return TEstado::Incompleta;
            }
            doLeCabecalho(m_buf.left(fimCab));
            m_pos = fimCab + 4;
            m_busca = m_pos;
            m_cabecalhoLido = true;
            // A declared Content-Length above the limit is refused before any body byte is
            // awaited.
            if (m_tamanho > m_maximo)
                return TEstado::GrandeDemais;
        }
        // Chunked framing is tested first, so it wins when a Content-Length is also present.
        if (m_chunked)
            return doLePedacos(aConexaoFechada);
        if (m_tamanho >= 0) {
            if (m_buf.size() - m_pos < m_tamanho)
                return TEstado::Incompleta;
            // Bytes past the declared length are left in the buffer and not returned.
            resposta.corpo = m_buf.mid(m_pos, m_tamanho);
            return TEstado::Completa;
        }
        // No length: the body ends with the connection.
        if (!aConexaoFechada)
            return TEstado::Incompleta;
        // fechar tells doEnviar to drop the socket, since the end of this body was the end of the
        // connection.
        resposta.corpo = m_buf.mid(m_pos);
        resposta.fechar = true;
        return TEstado::Completa;
    }

private:
    // The header is split on LF and each line trimmed, which also removes the CR. "HTTP/1.1 200
    // OK" gives status 200 and reason "OK". A missing or non-numeric code gives 0, which doEnviar
    // rejects. Header names are compared in lower case, and a later Content-Length replaces an
    // earlier one.
    void doLeCabecalho(const QByteArray &aCabecalho)
    {
        const QList<QByteArray> linhas = aCabecalho.split('\n');
        const QList<QByteArray> primeira = linhas.value(0).trimmed().split(' ');
        resposta.status = primeira.value(1).toInt();
        resposta.razao = primeira.mid(2).join(' ');
        for (qsizetype i = 1; i < linhas.size(); ++i) {
            const QByteArray l = linhas.at(i).trimmed();
            const qsizetype dp = l.indexOf(':');
            // Skips lines with no colon or with an empty name.
            if (dp <= 0)
                continue;
            const QByteArray nome = l.left(dp).trimmed().toLower();
            const QByteArray valor = l.mid(dp + 1).trimmed();
            if (nome == "content-length")
                m_tamanho = valor.toLongLong();
            else if (nome == "transfer-encoding" && valor.toLower().contains("chunked"))
                m_chunked = true;
            else if (nome == "connection" && valor.toLower() == "close")
                resposta.fechar = true;
        }
    }

    // Reads as many whole chunks as are buffered. Each chunk is a hex size line, with extensions
    // after ';' dropped, then the data and its CRLF. "1a" gives 26 bytes, so 28 must be buffered
    // after the size line. The zero-size chunk completes the answer at once.
    TEstado doLePedacos(bool aConexaoFechada)
    {
        for (;;) {
            if (m_restantePedaco < 0) {
                // Starting one byte back finds a CRLF whose CR ended the previous piece.
                const qsizetype fimLinha = m_buf.indexOf("\r\n", std::max(m_pos, m_busca - 1));
                if (fimLinha < 0) {
                    m_busca = m_buf.size();
                    return TEstado::Incompleta;
                }
                bool ok = false;
                const qint64 n = m_buf.mid(m_pos, fimLinha - m_pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
                // An unreadable size line is taken as the end only once the connection is closed.
                // Otherwise the same line fails again on each new piece, so the wait ends by close
                // or time-out.
                if (!ok || n < 0)
                    return aConexaoFechada ? TEstado::Completa : TEstado::Incompleta;
                m_pos = fimLinha + 2;
                m_busca = m_pos;
                if (n == 0)
                    return TEstado::Completa;
                // This bounds one chunk; the total stays bounded by the check at the top of
                // doAcrescenta.
                if (n > m_maximo)
                    return TEstado::GrandeDemais;
                m_restantePedaco = n;
            }
            // The chunk data and the CRLF after it must both be buffered before anything is taken.
            if (m_buf.size() < m_pos + m_restantePedaco + 2)
                return TEstado::Incompleta;
            resposta.corpo.append(QByteArrayView(m_buf).sliced(m_pos, m_restantePedaco));
            // m_buf keeps every byte, so memory stays bounded by m_maximo rather than by the body
            // alone.
            m_pos += m_restantePedaco + 2;
            m_busca = m_pos;
            m_restantePedaco = -1;
        }
    }

    qint64 m_maximo;
    QByteArray m_buf;
    bool m_cabecalhoLido = false;
    bool m_chunked = false;
    // -1 while no Content-Length has been read.
    qint64 m_tamanho = -1;
    qsizetype m_pos = 0; // first byte not yet framed
    qsizetype m_busca = 0; // where the search for the next delimiter goes on
    // -1 means the next thing to read is a size line.
    qint64 m_restantePedaco = -1; // bytes of the current chunk; -1 while its size line is awaited
};
} // namespace

TSoapTransporte::TSoapTransporte() = default;

TSoapTransporte::~TSoapTransporte()
{
    // The socket is aborted here rather than left to its own destructor.
    doEncerrar();
}

void TSoapTransporte::doConfigura(const TSoapConfiguracao &aConfiguracao)
{
    std::lock_guard trava(m_trava);
    // No connection or session made under the old certificate and authorities is reused after
    // this.
    doEncerrar();
    m_config = aConfiguracao;
    m_sessaoTls.clear();
}

// Clears the counters behind TempoEsperaRedeNs, Handshakes and SessoesRetomadas. It takes no lock.
void TSoapTransporte::doZeraMedidas()
{
    m_esperaRedeNs = 0;
    m_handshakes = 0;
    m_sessoesRetomadas = 0;
}

// The namespace and the message are inserted byte for byte with no escaping, so the message must
// already be UTF-8 XML. The 400 reserved bytes cover the fixed text.
QByteArray TSoapTransporte::doMontaEnvelope(const QString &aNamespace, const QByteArray &aMensagem)
{
    QByteArray e;
    e.reserve(aMensagem.size() + 400);
    e += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
         "<soap12:Body><nfeDadosMsg xmlns=\"";
    e += aNamespace.toUtf8();
    e += "\">";
    e += aMensagem;
    e += "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
    return e;
}

// Takes the first element anywhere in the answer whose local name is in the list. It returns that
// element's inner content as the original text, not re-serialised.
QByteArray TSoapTransporte::doExtraiResultado(const QByteArray &aResposta)
{
    static const QStringList nomes = { u"nfeResultMsg"_s, u"nfeAutorizacaoLoteResult"_s,
        u"nfeRetAutorizacaoLoteResult"_s, u"nfeRecepcaoEventoNFResult"_s, u"nfeRecepcaoEventoResult"_s,
        u"nfeStatusServicoNFResult"_s, u"nfeConsultaNFResult"_s, u"nfeInutilizacaoNFResult"_s };
    const QString texto = QString::fromUtf8(aResposta);
    QXmlStreamReader r(texto);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || !nomes.contains(r.name()))
            continue;
        // Right after the start tag, characterOffset is the first character of the element's
        // content.
        const qint64 inicio = r.characterOffset();
        int profundidade = 1;
        bool temElemento = false;
        QString textoSimples;
        // Reads up to the matching end tag by counting depth. Text directly inside the element is
        // collected for the escaped form.
        while (!r.atEnd() && profundidade > 0) {
            const auto t = r.readNext();
            if (t == QXmlStreamReader::StartElement) {
                ++profundidade;
                temElemento = true;
            } else if (t == QXmlStreamReader::EndElement) {
                --profundidade;
            } else if (t == QXmlStreamReader::Characters && profundidade == 1) {
                textoSimples += r.text();
            }
        }
        // A malformed answer gives an empty result, as does an answer holding none of the names.
        if (r.hasError())
            return {};
        if (!temElemento) // some servers send the message escaped as text
            return textoSimples.trimmed().toUtf8();
        // After the end tag, characterOffset points just past it, so the last "</" before that
        // opens this end tag. "<nfeResultMsg><retX/></nfeResultMsg>" therefore yields "<retX/>".
        const qint64 fim = texto.lastIndexOf(u"</"_s, r.characterOffset() - 1);
        return QStringView(texto).mid(inicio, fim - inicio).toUtf8().trimmed();
    }
    return {};
}

// Codes without a case, cHttpStatus among them, give "Erro desconhecido". The size text works out
// to 4 MB: 4 * 1024 * 1024 divided by 1048576.
QString TSoapTransporte::DescricaoCodigo(int aCodigo)
{
    switch (aCodigo) {
    case cTimeOut:
        return u"A operação excedeu o tempo limite"_s;
    case cNomeNaoResolvido:
        return u"O nome do servidor não pôde ser resolvido"_s;
    case cConexaoRecusada:
        return u"Não foi possível conectar ao servidor"_s;
    case cConexaoAbortada:
        return u"A conexão com o servidor foi encerrada"_s;
    case cFalhaSeguranca:
        return u"Falha de segurança na conexão TLS"_s;
    case cRespostaGrandeDemais:
        return u"A resposta do servidor passa do tamanho máximo aceito (%1 MB) e foi recusada"_s.arg(
            TamanhoMaximoResposta / (1024 * 1024));
    case cUrlInvalida:
        return u"O endereço do serviço não é um endereço HTTPS válido"_s;
    case cConexaoRedefinida:
        return u"A conexão foi redefinida pelo servidor"_s;
    case cConexaoTimeOut:
        return u"Connection Time Out"_s;
    case cRedeIndisponivel:
        return u"O subsistema de rede não está disponível"_s;
    default:
        return u"Erro desconhecido"_s;
    }
}

// The internal code appears on both the first and the last line. With an empty body the text ends
// after the "Erro" line's CR LF.
QString TSoapTransporte::doTextoErro(
    int aCodigoInterno, int aStatusHttp, const QString &aUrl, const QString &aDescricao, const QByteArray &aCorpo)
{
    return u"Erro Interno: "_s + QString::number(aCodigoInterno) + kCrLf + u"Erro HTTP: "_s
        + QString::number(aStatusHttp) + kCrLf + u"URL: "_s + aUrl + kCrLf + u"Erro: "_s
        + QString::number(aCodigoInterno) + u" - "_s + aDescricao + kCrLf + TrechoResposta(aCorpo);
}

// Backing off continuation bytes (10xxxxxx) makes the cut land on the lead byte of a character,
// which left() then leaves out. If byte 2000 is the A7 of "ç" (C3 A7), fim stops at 1999 and bytes
// 0 to 1998 are quoted.
QString TSoapTransporte::TrechoResposta(const QByteArray &aResposta)
{
    if (aResposta.size() <= TamanhoTrechoResposta)
        return QString::fromUtf8(aResposta);
    // Cut between characters, not inside one.
    qsizetype fim = TamanhoTrechoResposta;
    while (fim > 0 && (static_cast<unsigned char>(aResposta.at(fim)) & 0xC0) == 0x80)
        --fim;
    return QString::fromUtf8(aResposta.left(fim))
        + u"\r\n[resposta cortada: %1 bytes no total]"_s.arg(aResposta.size());
}

void TSoapTransporte::doEncerrar()
{
    std::lock_guard trava(m_trava);
    // disconnect() removes every signal connection of the socket first, so abort's state changes
    // reach no handler. The lock is recursive because doEnviar and doConfigura call this while
    // holding it.
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
        m_socket.reset();
    }
    m_hostPorta.clear();
}

// Runs under doEnviar's lock. It replaces m_socket and either returns with an encrypted connection
// or throws.
void TSoapTransporte::doConecta(const QUrl &aUrl)
{
    const QString url = aUrl.toString();
    const QString host = aUrl.host();
    const int porta = aUrl.port(443);

    m_socket = std::make_unique<QSslSocket>();
    QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
    // Reading the system store parses every file of it: once per process is enough.
    static const QList<QSslCertificate> sistema = QSslConfiguration::systemCaCertificates();
    // The configured authorities are added to the system store, or stand alone when
    // usarRepositorioSistema is false.
    QList<QSslCertificate> cas = m_config.usarRepositorioSistema ? sistema : QList<QSslCertificate> {};
    cas += m_config.autoridades;
    cfg.setCaCertificates(cas);
    // Without a certificate the connection is made with no client identity.
    if (!m_config.certificado.isNull()) {
        cfg.setLocalCertificate(m_config.certificado);
        if (!m_config.cadeia.isEmpty()) {
            // The chain given to the TLS layer starts with the client certificate itself, followed
            // by the intermediates.
            QList<QSslCertificate> cadeia { m_config.certificado };
            cadeia += m_config.cadeia;
            cfg.setLocalCertificateChain(cadeia);
        }
        cfg.setPrivateKey(m_config.chave);
    }
    cfg.setProtocol(Protocolo(m_config.sslType));
    // A token key (one that cannot be exported) signs for sure only with PKCS#1 v1.5: RSA-PSS, which
    // TLS 1.3 demands and OpenSSL prefers in TLS 1.2 too, needs raw RSA from the token, which many cards
    // lack. The authorisers speak TLS 1.2, so a token stays there with PKCS#1 v1.5 signatures unless
    // the issuer asked for TLS 1.3 alone.
    if (!m_config.certificado.isNull() && !m_config.chave.isNull() && m_config.sslType != TSSLType::LT_TLSv1_3
        && (m_config.chave.algorithm() == QSsl::Opaque || m_config.chave.toDer().isEmpty())) {
        // A key counts as a token's when Qt reports it opaque or it exports no DER. The signature
        // list then admits only RSA PKCS#1 v1.5 with SHA-2.
        cfg.setProtocol(QSsl::TlsV1_2);
        cfg.setBackendConfigurationOption(
            QByteArrayLiteral("ClientSignatureAlgorithms"), QByteArrayLiteral("RSA+SHA256:RSA+SHA384:RSA+SHA512"));
    }
    cfg.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Persistence and tickets stay enabled so the ticket can be read after the handshake and
    // offered to the next connection.
    cfg.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    cfg.setSslOption(QSsl::SslOptionDisableSessionTickets, false);
    // A ticket is offered only to the host:port that issued it.
    if (!m_sessaoTls.isEmpty() && m_hostSessao == host + u':' + QString::number(porta))
        cfg.setSessionTicket(m_sessaoTls);
    m_socket->setSslConfiguration(cfg);
    m_socket->setPeerVerifyName(host);
    m_hostPorta = host + u':' + QString::number(porta);

    QSslSocket *s = m_socket.get();
    QElapsedTimer relogio;
    relogio.start();
    s->connectToHostEncrypted(host, static_cast<quint16>(porta));
    // The wait ends on encryption, on any socket error or on the socket falling back to
    // unconnected.
    const bool pronto = doAguarda(s, m_config.timeOut, [s] {
        return s->isEncrypted() || s->error() != QAbstractSocket::UnknownSocketError
            || s->state() == QAbstractSocket::UnconnectedState;
    });
    // The time is added on failure too, before the outcome is examined.
    m_esperaRedeNs += relogio.nsecsElapsed();
    if (s->isEncrypted()) {
        ++m_handshakes;
        if (!s->sslConfiguration().sessionTicket().isEmpty()) {
            m_sessaoTls = s->sslConfiguration().sessionTicket();
            m_hostSessao = m_hostPorta;
        }
        return;
    }
    // Without encryption the failure is classified. A wait that ran out gives a time-out;
    // otherwise the socket error decides the code. The handshake errors, or else the socket's own
    // error text, become the detail.
    int codigo = cConexaoAbortada;
    QString descricao;
    if (!pronto) {
        codigo = cConexaoTimeOut;
    } else {
        switch (s->error()) {
        case QAbstractSocket::HostNotFoundError:
            codigo = cNomeNaoResolvido;
            break;
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::NetworkError:
            codigo = cConexaoRecusada;
            break;
        case QAbstractSocket::SocketTimeoutError:
            codigo = cConexaoTimeOut;
            break;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInvalidUserDataError:
        case QAbstractSocket::SslInternalError:
            codigo = cFalhaSeguranca;
            break;
        case QAbstractSocket::SocketResourceError:
        case QAbstractSocket::UnsupportedSocketOperationError:
            codigo = cRedeIndisponivel;
            break;
        default:
            codigo = cConexaoAbortada;
            break;
        }
        QStringList detalhes;
        const QList<QSslError> erros = s->sslHandshakeErrors();
        for (const QSslError &e : erros)
            detalhes << e.errorString();
        if (detalhes.isEmpty())
            detalhes << s->errorString();
        descricao = detalhes.join(u"; "_s);
    }
    s->disconnect();
    s->abort();
    m_socket.reset();
    m_hostPorta.clear();
    QString d = DescricaoCodigo(codigo);
    // A time-out text carries no detail.
    if (!descricao.isEmpty() && codigo != cConexaoTimeOut)
        d += u" ("_s + descricao + u')';
    throw EQuillon(doTextoErro(codigo, 0, url, d, {}));
}

QByteArray TSoapTransporte::doEnviar(const QString &aUrl, const QString &aSoapAction, const QByteArray &aEnvelope)
{
    std::lock_guard trava(m_trava);

    // The expiry is checked before any network traffic.
    if (m_config.verificarValidade && !m_config.certificado.isNull()
        && m_config.certificado.expiryDate() < QDateTime::currentDateTimeUtc())
        throw EQuillon(u"Data de Validade do Certificado já expirou: "_s
            + m_config.certificado.expiryDate().toLocalTime().toString(u"dd/MM/yyyy"_s));

    const QUrl url(aUrl);
    // Only an https URL with a host is accepted.
    if (!url.isValid() || url.scheme().compare(u"https"_s, Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        throw EQuillon(doTextoErro(cUrlInvalida, 0, aUrl, DescricaoCodigo(cUrlInvalida), {}));

    const QString hostPorta = url.host() + u':' + QString::number(url.port(443));
    // A kept connection the server has meanwhile closed is replaced before anything is written.
    if (m_socket
        && (m_hostPorta != hostPorta || m_socket->state() != QAbstractSocket::ConnectedState
            || !m_socket->isEncrypted())) {
        // The socket is dropped here without doEncerrar; doConecta sets m_hostPorta again.
        m_socket->disconnect();
        m_socket->abort();
        m_socket.reset();
    }
    if (!m_socket)
        doConecta(url);

    // An empty path becomes "/", and the query is appended in its encoded form.
    QByteArray caminho = url.path(QUrl::FullyEncoded).toUtf8();
    if (caminho.isEmpty())
        caminho = "/";
    if (url.hasQuery())
        caminho += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url.host().toUtf8();
    // url.port() is -1 without an explicit port, so the Host header carries a port only when one
    // other than 443 is written.
    if (url.port() > 0 && url.port() != 443)
        host += ':' + QByteArray::number(url.port());

    QByteArray pedido;
    pedido.reserve(aEnvelope.size() + 300);
    // Content-Length is the envelope's size in bytes. keep-alive asks the server to leave the
    // connection open for the next call.
    pedido += "POST " + caminho + " HTTP/1.1\r\nHost: " + host
        + "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nSOAPAction: \"" + aSoapAction.toUtf8()
        + "\"\r\nContent-Length: " + QByteArray::number(aEnvelope.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    pedido += aEnvelope;

    QSslSocket *s = m_socket.get();
    QElapsedTimer relogio;
    relogio.start();
    // The bytes are handed to the socket and leave while doAguarda runs the event loop.
    s->write(pedido);
    TLeitorHttp leitor(TamanhoMaximoResposta);
    auto estado = TLeitorHttp::TEstado::Incompleta;
    // Each evaluation reads everything available and feeds it to the reader until the reader
    // leaves Incompleta. RemoteHostClosedError counts as a close, not as a failure, so a body that
    // runs to the close is still framed.
    const bool noPrazo = doAguarda(s, m_config.timeOut, [&] {
        const bool fechada
            = s->state() == QAbstractSocket::UnconnectedState || s->error() == QAbstractSocket::RemoteHostClosedError;
        if (estado == TLeitorHttp::TEstado::Incompleta)
            estado = leitor.doAcrescenta(s->readAll(), fechada);
        return estado != TLeitorHttp::TEstado::Incompleta || fechada
            || (s->error() != QAbstractSocket::UnknownSocketError
                && s->error() != QAbstractSocket::RemoteHostClosedError);
    });
    m_esperaRedeNs += relogio.nsecsElapsed();
    const RespostaHttp &resposta = leitor.resposta;

    if (estado == TLeitorHttp::TEstado::GrandeDemais) {
        // What is still on its way belongs to this answer: the connection cannot serve another call.
        doEncerrar();
        throw EQuillon(
            doTextoErro(cRespostaGrandeDemais, resposta.status, aUrl, DescricaoCodigo(cRespostaGrandeDemais), {}));
    }
    // Incomplete within the time means the connection closed or failed before a whole answer
    // arrived; that is reported as a reset. The error text is read before doEncerrar destroys the
    // socket.
    if (estado != TLeitorHttp::TEstado::Completa) {
        const int codigo = !noPrazo ? cTimeOut : cConexaoRedefinida;
        const QString erroSocket = s->errorString();
        doEncerrar();
        QString d = DescricaoCodigo(codigo);
        if (codigo == cConexaoRedefinida && !erroSocket.isEmpty())
            d += u" ("_s + erroSocket + u')';
        throw EQuillon(doTextoErro(codigo, 0, aUrl, d, {}));
    }
    // A server that announced close, or whose body ran to the close, leaves no connection to
    // reuse.
    if (resposta.fechar)
        doEncerrar();
    // Only statuses 200 to 202 count as success. Any other, 500 included, raises with the body
    // quoted through TrechoResposta.
    if (resposta.status < 200 || resposta.status > 202)
        throw EQuillon(doTextoErro(cHttpStatus, resposta.status, aUrl,
            u"HTTP "_s + QString::number(resposta.status) + u' ' + QString::fromLatin1(resposta.razao),
            resposta.corpo));
    // The whole body is returned; doExtraiResultado takes the result out of it.
    return resposta.corpo;
}
