#include "FakeSefaz.Servidor.h"

#include "Assinatura.Xml.h"
#include "NFe.Schemas.h"
#include "Quillon.Erro.h"
#include "WebServices.Xml.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

using namespace Qt::Literals::StringLiterals;
using TWebServicesXml::DataHoraUTC;
using TWebServicesXml::Tag;

namespace {
// Namespace that Cabecalho writes on every result root.
const QString kNs = u"http://www.portalfiscal.inf.br/nfe"_s;
// Sent as verAplic in every answer and every protocol.
const QString kVerAplic = u"SIMULADOR-QUILLON"_s;

// Returns the fixed text for a status code. Any code outside the table gets a made-up rejection
// text naming it, e.g. 999 gives "Rejeicao: Codigo 999 (simulador)".
QString TextoPadrao(int aCStat)
{
    static const QHash<int, QString> textos = {
        { 100, u"Autorizado o uso da NF-e"_s },
        { 101, u"Cancelamento de NF-e homologado"_s },
        { 102, u"Inutilizacao de numero homologado"_s },
        { 103, u"Lote recebido com sucesso"_s },
        { 104, u"Lote processado"_s },
        { 105, u"Lote em processamento"_s },
        { 106, u"Lote nao localizado"_s },
        { 107, u"Serviço em Operação"_s },
        { 108, u"Serviço Paralisado Momentaneamente (curto prazo)"_s },
        { 109, u"Serviço Paralisado sem Previsão"_s },
        { 110, u"Uso Denegado"_s },
        { 128, u"Lote de Evento Processado"_s },
        { 135, u"Evento registrado e vinculado a NF-e"_s },
        { 136, u"Evento registrado, mas nao vinculado a NF-e"_s },
        { 150, u"Autorizado o uso da NF-e, autorizacao fora de prazo"_s },
        { 151, u"Cancelamento de NF-e homologado fora de prazo"_s },
        { 155, u"Cancelamento homologado fora de prazo"_s },
        { 204, u"Rejeição: Duplicidade de NF-e"_s },
        { 215, u"Rejeicao: Falha no schema XML"_s },
        { 217, u"Rejeição: NF-e não consta na base de dados da SEFAZ"_s },
        { 252, u"Rejeicao: Ambiente informado diverge do Ambiente de recebimento"_s },
        { 297, u"Rejeicao: Assinatura difere do calculado"_s },
        { 301, u"Uso Denegado: Irregularidade fiscal do emitente"_s },
        { 302, u"Uso Denegado: Irregularidade fiscal do destinatario"_s },
        { 303, u"Uso Denegado: Destinatario nao habilitado a operar na UF"_s },
        { 452, u"Rejeicao: Solicitada resposta assincrona para Lote com somente uma NF-e (indSinc=0)"_s },
        { 539, u"Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso"_s },
        { 563, u"Rejeicao: Ja existe pedido de Inutilizacao com a mesma faixa de inutilizacao"_s },
        { 570, u"Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"_s },
        { 573, u"Rejeicao: Duplicidade de Evento"_s },
        { 656, u"Rejeição: Consumo Indevido (Deve ser aguardado 1 hora para efetuar nova solicitação)"_s },
        { 713, u"Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada"_s },
    };
    return textos.value(aCStat, u"Rejeicao: Codigo "_s + QString::number(aCStat) + u" (simulador)"_s);
}

// Codes that carry an authorisation. They receive a protocol number and enter the list used to
// detect a reused number.
bool IsAutorizado(int c)
{
    return c == 100 || c == 150;
}
// Denial codes. They also receive a protocol number and are kept in the base, but never enter the
// authorised list, so the same number can be sent again without 204 or 539.
bool IsDenegado(int c)
{
    return c == 110 || c == 301 || c == 302 || c == 303;
}
// Event codes under which an event is stored with its document and gets its own protocol number.
bool IsEventoRegistrado(int c)
{
    return c == 135 || c == 136 || c == 151 || c == 155;
}

// One document's result as an authoriser keeps it; written out as protNFe.
struct TProtocoloSefaz
{
    QString chave;
    int cStat = 0;
    QString xMotivo;
    QString nProt; // authorised and denied only
    QString dhRecbto;
    QString digVal;

    // Builds protNFe with its tags in a fixed order and leaves out nProt and digVal when they are
    // empty. With aDigValErrado, the digest sent is the Base64 SHA-1 of the real digest's text, so
    // it cannot match the document the client holds.
    QString Xml(bool aDigValErrado = false) const
    {
        QString p = u"<protNFe versao=\"4.00\"><infProt>"_s + Tag(u"tpAmb"_s, u"2"_s) + Tag(u"verAplic"_s, kVerAplic)
            + Tag(u"chNFe"_s, chave) + Tag(u"dhRecbto"_s, dhRecbto);
        if (!nProt.isEmpty())
            p += Tag(u"nProt"_s, nProt);
        if (!digVal.isEmpty()) {
            const QString dv = aDigValErrado
                ? QString::fromLatin1(QCryptographicHash::hash(digVal.toUtf8(), QCryptographicHash::Sha1).toBase64())
                : digVal;
            p += Tag(u"digVal"_s, dv);
        }
        return p + Tag(u"cStat"_s, QString::number(cStat)) + Tag(u"xMotivo"_s, xMotivo) + u"</infProt></protNFe>"_s;
    }
};

struct TDocumentoSefaz
{
    int cStat = 0; // situation: 100, 150, 110..., 101 when cancelled
    // False for a document known only from its events; a query then makes up a protocol for it.
    bool temProtocolo = false;
    TProtocoloSefaz protocolo; // the authorisation or denial
    QList<QString> eventos; // procEventoNFe elements
};

struct TDocumentoLote
{
    QString chave;
    QString digVal;
    QString nfe;
    // Taken from the NFe's ide, falling back to the batch's tpAmb. The duplicate check compares
    // it.
    int tpAmb = 2;
    // Set on the first decision; later calls keep the protocol as it is.
    bool processado = false;
    TProtocoloSefaz protocolo;
};

// A received batch; its documents are decided when it is processed (the first receipt answered 104,
// a protocol query of one of its keys, a later batch, or its answer being lost).
struct TLote
{
    // Receipt number. Empty until the batch is accepted with 103 or decided with 104.
    QString nRec;
    // Lowercased path segment before /ws/, empty for a plain address. It decides which emission
    // types are accepted.
    QString autorizador;
    QList<TDocumentoLote> documentos;
};

// The emission type a contingency authoriser takes; 0 for a state's authoriser.
int TpEmisDoAutorizador(const QString &aAutorizador)
{
    if (aAutorizador == u"svc-an"_s)
        return 6;
    if (aAutorizador == u"svc-rs"_s)
        return 7;
    return 0;
}

// The authoriser a path names: the part before "/ws/" ("/svc-an/ws/NFeAutorizacao4" -> "svc-an").
QString AutorizadorDoCaminho(const QString &aCaminho)
{
    // The query string is dropped first. For example, "/ws/NFeStatusServico4" has "ws" at index 0,
    // so there is no authoriser and the result is empty.
    const QStringList partes = aCaminho.section(u'?', 0, 0).split(u'/', Qt::SkipEmptyParts);
    const qsizetype ws = partes.indexOf(u"ws"_s);
    return ws > 0 ? partes.at(ws - 1).toLower() : QString();
}
} // namespace

struct TFakeSefaz::TEstado
{
    // Guards every field below. The server thread and the callers' threads all lock it.
    mutable QMutex trava;
    TConfiguracao config;
    quint16 porta = 0;
    // Scripted answers per service, keyed by the enum's int value. Each answer is used by one
    // request, first in, first out.
    QHash<int, QList<TResposta>> roteiro;
    QList<TRequisicao> requisicoes;
    // Completed TLS handshakes and connections aborted for certificate errors. doLimparHistorico
    // clears both.
    int handshakes = 0;
    int recusadas = 0;
    // Numbers accepted TLS connections from 1 upward. Each request records its number, so callers
    // can tell when a connection was reused.
    int conexoes = 0;
    // One counter shared by receipts and protocol numbers, so the sequence part of any two numbers
    // issued never repeats.
    qint64 sequencia = 0;
    int paralisado = 0; // 108 or 109: the states' authorisers are stopped
    // How many of the next connections are reset at once instead of served.
    int conexoesRedefinir = 0;
    // Situation per access key, filled by authorisations, denials and registered events.
    QHash<QString, TDocumentoSefaz> documentos;
    QList<TLote> lotes; // in the order received
    // Authorised documents. Each new decision searches them to answer 204 or 539.
    QList<TAutorizada> autorizadas;
    // infInut Id attributes already used; a second request with the same Id gets 563.
    QSet<QString> faixasInutilizadas;

    // Pops the next scripted answer. With none left, a default-constructed TResposta stands for
    // plain handling.
    TResposta doProxima(TServico s)
    {
        QMutexLocker l(&trava);
        QList<TResposta> &fila = roteiro[static_cast<int>(s)];
        return fila.isEmpty() ? TResposta {} : fila.takeFirst();
    }
    // Takes the next answer of the service only when it is aComportamento.
    bool doTomarSe(TServico s, TComportamento aComportamento)
    {
        QMutexLocker l(&trava);
        QList<TResposta> &fila = roteiro[static_cast<int>(s)];
        // Only the head of the queue is looked at, so an early-reset answer scripted behind
        // another one waits its turn. Any other answer stays queued for doAtender.
        if (fila.isEmpty() || fila.first().comportamento != aComportamento)
            return false;
        fila.removeFirst();
        return true;
    }
    // Locking variant, for callers that do not already hold trava.
    QString doNumero(int aCUF)
    {
        QMutexLocker l(&trava);
        return doNumeroTravado(aCUF);
    }
    // Concatenates the last digit of the cUF, the cUF padded to two digits, the two-digit year and
    // the sequence padded to ten digits. With cUF 35 and sequence 1 that is "5", "35", the year,
    // then "0000000001": 15 characters. RetAutorizacao reads the cUF back from positions 1 and 2.
    QString doNumeroTravado(int aCUF)
    {
        ++sequencia;
        return QString::number(aCUF % 10) + QString::number(aCUF).rightJustified(2, u'0')
            + QDate::currentDate().toString(u"yy"_s) + QString::number(sequencia).rightJustified(10, u'0');
    }

    // Decides one document as an authoriser does: the emission type the authoriser takes, then the
    // number already authorised (204 with the same key, 539 with another), then the scripted code.
    // An authorisation goes into the base. Called with the lock held; a decided document keeps its result.
    void doProcessarTravado(TDocumentoLote &d, const QString &aAutorizador, const QString &aNRec, int aCStatRoteiro,
        const QString &aMotivoRoteiro)
    {
        // A document already decided keeps its result, so repeated receipt queries or a later
        // query by key return the same protocol.
        if (d.processado)
            return;
        d.processado = true;
        TProtocoloSefaz &p = d.protocolo;
        p.chave = d.chave;
        // The receipt time is when the document is decided, not when its batch arrived.
        p.dhRecbto = DataHoraUTC(QDateTime::currentDateTime());
        p.digVal = d.digVal;
        // Fields are cut from the key by position: 0-1 cUF, 6-19 CNPJ, 20-21 model, 22-24 series,
        // 25-33 number, 34 emission type. A shorter key yields empty or zero fields.
        const QString cnpj = d.chave.mid(6, 14);
        const int modelo = d.chave.mid(20, 2).toInt();
        const int serie = d.chave.mid(22, 3).toInt();
        const int numero = d.chave.mid(25, 9).toInt();
        const int tpEmis = d.chave.mid(34, 1).toInt();
        const int cUF = d.chave.left(2).toInt();
        const int tpEmisSvc = TpEmisDoAutorizador(aAutorizador);
        // Environment, CNPJ, model, series and number must all match. When several entries match,
        // the last one wins.
        const TAutorizada *anterior = nullptr;
        for (const TAutorizada &a : std::as_const(autorizadas))
            if (a.tpAmb == d.tpAmb && a.cnpj == cnpj && a.modelo == modelo && a.serie == serie && a.numero == numero)
                anterior = &a;
        // Precedence: a contingency authoriser rejects any other emission type (713), and a state
        // authoriser rejects types 3, 6 and 7 (570). Next, a number already authorised gives 204
        // with the same key or 539 with a different one. Only then does the scripted code apply,
        // or 100.
        if (tpEmisSvc && tpEmis != tpEmisSvc) {
            p.cStat = 713;
        } else if (!tpEmisSvc && (tpEmis == 3 || tpEmis == 6 || tpEmis == 7)) {
            p.cStat = 570;
        } else if (anterior && anterior->chave == d.chave) {
            p.cStat = 204;
            p.xMotivo = TextoPadrao(204) + u" [nProt:"_s + anterior->nProt + u"][dhAut:"_s + anterior->dhRecbto + u']';
        } else if (anterior) {
            p.cStat = 539;
            p.xMotivo = TextoPadrao(539) + u" [chNFe:"_s + anterior->chave + u"][nRec:"_s + anterior->nRec + u']';
        } else {
            // For example, a scripted code of 0 gives 100, and a scripted 110 gives a denial.
            p.cStat = aCStatRoteiro ? aCStatRoteiro : 100;
            p.xMotivo = aMotivoRoteiro;
        }
        // A scripted motive survives only in the scripted branch; the code's own text fills every
        // other case.
        if (p.xMotivo.isEmpty())
            p.xMotivo = TextoPadrao(p.cStat);
        // Rejections stop here: no protocol number and nothing in the base. A later query of the
        // key then answers 217 unless the key was already known.
        if (!IsAutorizado(p.cStat) && !IsDenegado(p.cStat))
            return;
        // The cUF from the key seeds the protocol number, which RetAutorizacao and Consulta will
        // later show.
        p.nProt = doNumeroTravado(cUF);
        TDocumentoSefaz &doc = documentos[d.chave];
        doc.cStat = p.cStat;
        doc.temProtocolo = true;
        doc.protocolo = p;
        // Only authorisations count as duplicates for later documents. The stored entry carries
        // the receipt and the NFe text.
        if (IsAutorizado(p.cStat))
            autorizadas.append({ d.tpAmb, cnpj, modelo, serie, numero, tpEmis, d.chave, aAutorizador, p.cStat, p.nProt,
                p.dhRecbto, d.digVal, aNRec, d.nfe });
    }

    // Batches still waiting are processed before anything that would see their outcome, as the
    // authoriser would have done meanwhile: all of them, or only those holding aChave.
    void doProcessarPendentesTravado(const QString &aChave = {})
    {
        // Runs under the caller's lock. Pending documents get no scripted code, so they come out
        // 100 unless the emission-type or duplicate rules say otherwise. For example, a batch
        // answered 103 and never queried is authorised here as soon as its key is looked up.
        for (TLote &lote : lotes)
            for (TDocumentoLote &d : lote.documentos)
                if (!d.processado && (aChave.isEmpty() || d.chave == aChave))
                    doProcessarTravado(d, lote.autorizador, lote.nRec, 0, {});
    }
};

// The TCP server with its connections; lives on the stand-in's thread.
class TFakeSefaz::TServidor : public QTcpServer
{
public:
    // Shares the state with TFakeSefaz, so scripts loaded from other threads reach the
    // connections.
    explicit TServidor(std::shared_ptr<TEstado> aEstado)
        : m_estado(std::move(aEstado))
    { }

protected:
    void incomingConnection(qintptr aDescritor) override
    {
        // Parented to the server, so sockets still open go with it when it is deleted at the
        // thread's end.
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(aDescritor)) {
            delete s;
            return;
        }
        // Drops the socket's read buffer however the socket goes away.
        connect(s, &QObject::destroyed, this, [this, s] { m_buffers.remove(s); });
        bool redefinir = false;
        {
            QMutexLocker l(&m_estado->trava);
            // One reset is consumed per connection under the lock, so N scheduled resets hit the
            // next N connections.
            redefinir = m_estado->conexoesRedefinir > 0;
            if (redefinir)
                --m_estado->conexoesRedefinir;
        }
        if (redefinir) {
            // Reset when the client's first handshake bytes arrive: a reset before the client has seen
            // its connection established makes the socket layer quietly connect again.
            connect(s, &QSslSocket::readyRead, this, [s] {
                doRedefinir(s);
                s->deleteLater();
            });
            connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
            return;
        }
        // The certificate, key and client authorities are read for each connection, so the
        // configuration given to doIniciar applies to every TLS session.
        QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
        {
            QMutexLocker l(&m_estado->trava);
            cfg.setLocalCertificate(QSslCertificate(m_estado->config.certificadoPem, QSsl::Pem));
            cfg.setPrivateKey(QSslKey(m_estado->config.chavePem, QSsl::Rsa, QSsl::Pem));
            cfg.setCaCertificates(m_estado->config.autoridadesClientes);
            // Only served connections are numbered; reset ones take no number.
            s->setProperty("conexao", ++m_estado->conexoes);
        }
        // VerifyPeer makes the client certificate mandatory. A certificate not signed by one of
        // autoridadesClientes raises sslErrors, which counts the connection as refused and aborts
        // it.
        cfg.setPeerVerifyMode(QSslSocket::VerifyPeer);
        s->setSslConfiguration(cfg);
        // Counts completed handshakes. A connection aborted in sslErrors never reaches this.
        connect(s, &QSslSocket::encrypted, this, [this] {
            QMutexLocker l(&m_estado->trava);
            ++m_estado->handshakes;
        });
        connect(s, &QSslSocket::sslErrors, this, [this, s](const QList<QSslError> &) {
            QMutexLocker l(&m_estado->trava);
            ++m_estado->recusadas;
            s->abort();
        });
        connect(s, &QSslSocket::readyRead, this, [this, s] { doLer(s); });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        // The handshake starts at once; readyRead then fires only with decrypted data.
        s->startServerEncryption();
    }

private:
    // Closes with a reset instead of an orderly shutdown (linger 0).
    static void doRedefinir(QAbstractSocket *s)
    {
        // Linger on with a zero timeout makes the close send a reset instead of the orderly close
        // sequence.
        struct linger lg;
        lg.l_onoff = 1;
        lg.l_linger = 0;
        ::setsockopt(static_cast<decltype(::socket(0, 0, 0))>(s->socketDescriptor()), SOL_SOCKET, SO_LINGER,
            reinterpret_cast<const char *>(&lg), sizeof lg);
        // abort closes the descriptor at once, and that close sends the reset.
        s->abort();
    }

    void doLer(QSslSocket *s)
    {
        // Bytes are kept per socket across readyRead calls, since a request can arrive in pieces.
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        // Loops so that several requests arriving in one read are all answered, in order.
        for (;;) {
            const qsizetype fimCab = buf.indexOf("\r\n\r\n");
            // Headers are not complete yet; wait for more data.
            if (fimCab < 0)
                return;
            QHash<QByteArray, QByteArray> cab;
            const QList<QByteArray> linhas = buf.left(fimCab).split('\n');
            // The first entry is the request line. Header names are lowercased, so the lookups
            // below use lowercase keys.
            for (qsizetype i = 1; i < linhas.size(); ++i) {
                const qsizetype dp = linhas.at(i).indexOf(':');
                if (dp > 0)
                    cab.insert(linhas.at(i).left(dp).trimmed().toLower(), linhas.at(i).mid(dp + 1).trimmed());
            }
            const QList<QByteArray> primeira = linhas.value(0).trimmed().split(' ');
            const QString caminho = QString::fromUtf8(primeira.value(1));
            TServico servico;
            // The service is the path's last segment without its query, e.g.
            // "/svc-an/ws/NFeAutorizacao4" gives "NFeAutorizacao4". The early reset is checked
            // before the body is awaited, so that request is recorded without an envelope.
            if (doServicoPorNome(caminho.section(u'/', -1).section(u'?', 0, 0), servico)
                && m_estado->doTomarSe(servico, TComportamento::ConexaoRedefinidaAntesDeLer)) {
                TRequisicao req;
                req.servico = servico;
                req.caminho = caminho;
                req.soapAction = QString::fromUtf8(cab.value("soapaction"));
                req.contentType = QString::fromUtf8(cab.value("content-type"));
                req.conexao = s->property("conexao").toInt();
                registrar(req);
                buf.clear();
                doRedefinir(s);
                return;
            }
            // A missing Content-Length counts as an empty body.
            const qint64 tamanho = cab.value("content-length").toLongLong();
            // Body incomplete: the headers stay in the buffer and are parsed again on the next
            // read.
            if (buf.size() < fimCab + 4 + tamanho)
                return;
            const QByteArray corpo = buf.mid(fimCab + 4, tamanho);
            // Only this request's bytes are removed; anything after them is the start of the next
            // request.
            buf.remove(0, fimCab + 4 + tamanho);
            doAtender(s, caminho, cab, corpo);
        }
    }

    // Pads an XML body to aTamanho bytes with a comment after the declaration (at the start without one).
    static QByteArray Preenchido(const QByteArray &aCorpo, qint64 aTamanho)
    {
        // Seven is the length of "<!--" plus "-->", so the result is exactly aTamanho bytes: a
        // 100-byte body padded to 1048576 gets 1048469 x's. A size no larger than the body plus
        // seven leaves the body as it is, so a tamanho of 0 means no padding.
        const qint64 falta = aTamanho - aCorpo.size() - 7;
        if (falta <= 0)
            return aCorpo;
        // The comment goes after the XML declaration, because the declaration must stay first for
        // the body to remain well-formed XML.
        const qsizetype fimDeclaracao = aCorpo.startsWith("<?xml") ? aCorpo.indexOf("?>") + 2 : 0;
        QByteArray r;
        r.reserve(aTamanho);
        r += aCorpo.left(fimDeclaracao);
        r += "<!--";
        r += QByteArray(falta, 'x');
        r += "-->";
        r += aCorpo.mid(fimDeclaracao);
        return r;
    }

    void doResponder(QSslSocket *s, int aStatus, const QByteArray &aCorpo, const TResposta &aRoteiro)
    {
        const QByteArray corpo = Preenchido(aCorpo, aRoteiro.tamanho);
        // Any status other than 200 is sent with the reason phrase "Internal Server Error".
        QByteArray r = "HTTP/1.1 " + QByteArray::number(aStatus) + (aStatus == 200 ? " OK" : " Internal Server Error")
            + "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nX-Simulador: fake-sefaz (Quillon, "
              "homologacao)\r\nContent-Length: "
            + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo;
        // QPointer lets delayed sends see that the client went away and the socket was deleted.
        QPointer<QSslSocket> p(s);
        const int intervalo = aRoteiro.intervaloPedacosMs;
        auto enviar = [p, r, intervalo] {
            if (!p)
                return;
            if (intervalo <= 0) {
                // A few hundred kilobytes at a time, more as they leave: the client sees the answer
                // begin at once, however big it is, and the stand-in's thread stays free.
                auto enviado = std::make_shared<qsizetype>(0);
                auto escrever = [p, r, enviado] {
                    constexpr qsizetype fatia = 64 * 1024;
                    // At most four 64 KB slices wait in the socket, counting plain and encrypted
                    // buffers. Each encryptedBytesWritten tops the socket up until the whole
                    // answer is written.
                    while (p && *enviado < r.size() && p->bytesToWrite() + p->encryptedBytesToWrite() < 4 * fatia) {
                        const qsizetype n = std::min(fatia, r.size() - *enviado);
                        p->write(r.constData() + *enviado, n);
                        *enviado += n;
                    }
                };
                connect(p, &QSslSocket::encryptedBytesWritten, p, escrever);
                escrever();
                return;
            }
            // One piece per tick until the answer is out or the client has gone.
            auto *relogio = new QTimer(p);
            auto enviado = std::make_shared<qsizetype>(0);
            connect(relogio, &QTimer::timeout, p, [p, r, enviado, relogio] {
                // Stops once everything is written or the connection has dropped. The last piece
                // may be shorter, since mid clips at the end.
                if (!p || p->state() != QAbstractSocket::ConnectedState || *enviado >= r.size()) {
                    relogio->stop();
                    relogio->deleteLater();
                    return;
                }
                p->write(r.mid(*enviado, PedacoLento));
                *enviado += PedacoLento;
            });
            relogio->start(intervalo);
        };
        // The scripted delay only postpones sending; the request has already been recorded and
        // processed by then.
        if (aRoteiro.atrasoMs > 0)
            QTimer::singleShot(aRoteiro.atrasoMs, this, enviar);
        else
            enviar();
    }

    // Wraps a result in a SOAP 1.2 envelope whose nfeResultMsg namespace ends with the service's
    // WSDL name.
    static QByteArray Envelope(const QString &aServico, const QString &aMensagem)
    {
        return (
            u"<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
            u"xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
            u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
            u"<soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/"_s
            + aServico + u"\">"_s + aMensagem + u"</nfeResultMsg></soap:Body></soap:Envelope>"_s)
            .toUtf8();
    }

    void doAtender(
        QSslSocket *s, const QString &aCaminho, const QHash<QByteArray, QByteArray> &aCab, const QByteArray &aCorpo)
    {
        TRequisicao req;
        req.caminho = aCaminho;
        req.soapAction = QString::fromUtf8(aCab.value("soapaction"));
        req.contentType = QString::fromUtf8(aCab.value("content-type"));
        req.envelope = aCorpo;
        req.conexao = s->property("conexao").toInt();
        // Only the last path segment picks the service. An unknown name gets a 500 and is not
        // recorded.
        const QString ultimo = aCaminho.section(u'/', -1).section(u'?', 0, 0);
        if (!doServicoPorNome(ultimo, req.servico)) {
            doResponder(s, 500, "<erro>servico desconhecido</erro>", {});
            return;
        }
        // The scripted answer is consumed before parsing, so even an envelope that fails to parse
        // uses up one entry.
        const TResposta roteiro = m_estado->doProxima(req.servico);

        QString erro;
        const auto env = TNoXml::doLer(QString::fromUtf8(aCorpo), &erro);
        const TNoXml *dados = env ? env->Procura(u"nfeDadosMsg"_s) : nullptr;
        // The message is the first child of nfeDadosMsg, wherever that element sits in the parsed
        // tree.
        const TNoXml *msg = dados && !dados->Filhos.isEmpty() ? dados->Filhos.first().get() : nullptr;
        // The envelope check only supplies the error text that is recorded when no message is
        // found.
        if (env && (env->Nome != u"Envelope"_s || env->NamespaceUri != u"http://www.w3.org/2003/05/soap-envelope"_s))
            erro = u"Envelope SOAP 1.2 esperado"_s;
        if (dados)
            req.namespaceDadosMsg = dados->NamespaceUri;
        // Without a message, the request is recorded with the reason and answered 500, and no
        // scripted behaviour is applied.
        if (!msg) {
            req.errosSchema << (erro.isEmpty() ? u"nfeDadosMsg sem mensagem"_s : erro);
            registrar(req);
            doResponder(s, 500, "<erro>envelope invalido</erro>", {});
            return;
        }
        req.mensagem = msg->Bruto().toUtf8();
        QString schema;
        // The schema file depends on the service. Validation errors are collected, not thrown.
        switch (req.servico) {
        case TServico::Status:
            schema = u"consStatServ_v4.00.xsd"_s;
            break;
        case TServico::Autorizacao:
            schema = u"enviNFe_v4.00.xsd"_s;
            break;
        case TServico::RetAutorizacao:
            schema = u"consReciNFe_v4.00.xsd"_s;
            break;
        case TServico::Consulta:
            schema = u"consSitNFe_v4.00.xsd"_s;
            break;
        case TServico::Inutilizacao:
            schema = u"inutNFe_v4.00.xsd"_s;
            break;
        case TServico::Evento:
            schema = u"envEvento_v1.00.xsd"_s;
            break;
        }
        QString pasta;
        bool verificar = true;
        {
            QMutexLocker l(&m_estado->trava);
            pasta = m_estado->config.pastaSchemas;
            verificar = m_estado->config.verificarAssinatura;
        }
        // The schema errors end up in the request history and trigger the 215 rejection.
        TSchemasNFe::Validar(req.mensagem, schema, &req.errosSchema, pasta);
        if (verificar) {
            // The signed parts are each NFe and evento directly under the message, plus the
            // inutNFe message itself.
            QList<const TNoXml *> assinados;
            for (const auto &f : msg->Filhos)
                if (f->Nome == u"NFe"_s || f->Nome == u"evento"_s)
                    assinados << f.get();
            if (msg->Nome == u"inutNFe"_s)
                assinados << msg;
            // Each failed signature adds its error, or a generic text when the verifier gives
            // none.
            for (const TNoXml *a : std::as_const(assinados)) {
                const TResultadoVerificacao v = TAssinaturaXml::doVerificar(a->Bruto().toUtf8());
                if (!v.IsValida())
                    req.errosAssinatura << (v.Erro.isEmpty() ? u"assinatura inválida"_s : v.Erro);
            }
        }
        // The request is recorded, with its schema and signature errors, before any scripted
        // failure acts on it.
        registrar(req);

        // These failures happen without processing: the base is left untouched, as if the request
        // never reached the authoriser.
        switch (roteiro.comportamento) {
        case TComportamento::SemResposta:
        case TComportamento::Http500:
        case TComportamento::ConexaoRedefinida:
        case TComportamento::XmlMalformado:
            doFalhar(s, roteiro.comportamento, roteiro);
            return;
        default:
            break;
        }

        // Uses the first tpAmb found anywhere in the message. Since every answer here carries
        // tpAmb 2, a request with 1 is rejected with 252.
        const bool producao = msg->Procura(u"tpAmb"_s) && msg->Procura(u"tpAmb"_s)->Texto.trimmed() == u"1"_s;
        // Precedence: schema errors (215), then signature errors (297), then tpAmb 1 (252).
        int rejeicao = 0;
        if (!req.errosSchema.isEmpty())
            rejeicao = 215;
        else if (!req.errosAssinatura.isEmpty())
            rejeicao = 297;
        else if (producao)
            rejeicao = 252;
        // Cleared so that only a batch accepted by this request marks it; doMontarResposta sets it
        // when it answers 103.
        m_loteRecebido.clear();
        const QString resposta = doMontarResposta(req.servico, AutorizadorDoCaminho(aCaminho), *msg, roteiro, rejeicao);
        switch (roteiro.comportamento) {
        case TComportamento::SemRespostaAposProcessar:
        case TComportamento::Http500AposProcessar:
        case TComportamento::ConexaoRedefinidaAposProcessar:
        case TComportamento::XmlMalformadoAposProcessar:
            // The receipt is lost with the answer, but the authoriser goes on with the batch.
            if (!m_loteRecebido.isEmpty()) {
                // For example, a batch answered 103 under reset-apos: the client never gets its
                // receipt, yet the batch is decided now, so a later query by key finds the
                // document authorised.
                QMutexLocker l(&m_estado->trava);
                m_estado->doProcessarPendentesTravado();
            }
            doFalhar(s, roteiro.comportamento, roteiro);
            return;
        default:
            // Normal handling and code-only scripts end here and are sent with status 200.
            doResponder(s, 200, Envelope(NomeWsdl(req.servico), resposta), roteiro);
        }
    }

    void doFalhar(QSslSocket *s, TComportamento aComportamento, const TResposta &aRoteiro)
    {
        switch (aComportamento) {
        case TComportamento::SemResposta:
        case TComportamento::SemRespostaAposProcessar:
            // Sends nothing and leaves the connection open.
            return;
        case TComportamento::Http500:
        case TComportamento::Http500AposProcessar:
            doResponder(s, 500,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/"
                "05/soap-envelope\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value>"
                "</soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">Erro interno do simulador</soap:Text>"
                "</soap:Reason></soap:Fault></soap:Body></soap:Envelope>",
                aRoteiro);
            return;
        case TComportamento::ConexaoRedefinida:
        case TComportamento::ConexaoRedefinidaAposProcessar:
        case TComportamento::ConexaoRedefinidaAntesDeLer:
            doRedefinir(s);
            return;
        case TComportamento::XmlMalformado:
        case TComportamento::XmlMalformadoAposProcessar:
            // A 200 whose body stops in the middle of an element, so an XML parser fails on it.
            doResponder(
                s, 200, "<soap:Envelope><soap:Body><nfeResultMsg><retConsStatServ versao=\"4.00\"><cStat>1", aRoteiro);
            return;
        case TComportamento::Normal:
            return;
        }
    }

    // Same names as TFakeSefaz::NomeServico; used for the result's namespace.
    static QString NomeWsdl(TServico s)
    {
        switch (s) {
        case TServico::Status:
            return u"NFeStatusServico4"_s;
        case TServico::Autorizacao:
            return u"NFeAutorizacao4"_s;
        case TServico::RetAutorizacao:
            return u"NFeRetAutorizacao4"_s;
        case TServico::Consulta:
            return u"NFeConsultaProtocolo4"_s;
        case TServico::Inutilizacao:
            return u"NFeInutilizacao4"_s;
        case TServico::Evento:
            return u"NFeRecepcaoEvento4"_s;
        }
        return {};
    }

    void registrar(const TRequisicao &r)
    {
        QMutexLocker l(&m_estado->trava);
        m_estado->requisicoes.append(r);
    }

    // Root element with the portal namespace and version, left open for the caller to close.
    static QString Cabecalho(const QString &aRaiz, const QString &aVersao)
    {
        return u'<' + aRaiz + u" xmlns=\""_s + kNs + u"\" versao=\""_s + aVersao + u"\">"_s;
    }

    // The scripted motive is used only when the code sent is the scripted code. For example, a
    // script of 105 with its own motive still gets the standard 215 text when the schema check
    // rejects.
    static QString Motivo(const TResposta &r, int aCStat)
    {
        return r.xMotivo.isEmpty() || r.cStat != aCStat ? TextoPadrao(aCStat) : r.xMotivo;
    }

    QString doMontarResposta(
        TServico aServico, const QString &aAutorizador, const TNoXml &aMsg, const TResposta &r, int aRejeicao)
    {
        const QString agora = DataHoraUTC(QDateTime::currentDateTime());
        int paralisado = 0;
        // Only state authorisers see the stoppage; the svc-an and svc-rs paths keep answering.
        if (!TpEmisDoAutorizador(aAutorizador)) {
            QMutexLocker l(&m_estado->trava);
            paralisado = m_estado->paralisado;
        }
        switch (aServico) {
        case TServico::Status: {
            // Order: rejection, then stoppage (108 or 109), then the scripted code, then 107.
            int c = aRejeicao ? aRejeicao : (paralisado ? paralisado : (r.cStat ? r.cStat : 107));
            return Cabecalho(u"retConsStatServ"_s, u"4.00"_s) + Tag(u"tpAmb"_s, u"2"_s) + Tag(u"verAplic"_s, kVerAplic)
                + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c))
                + Tag(u"cUF"_s, aMsg.Valor(u"cUF"_s).isEmpty() ? u"35"_s : aMsg.Valor(u"cUF"_s))
                + Tag(u"dhRecbto"_s, agora) + Tag(u"tMed"_s, u"1"_s)
                + Tag(u"xObs"_s, u"Simulador local do Quillon: nada aqui tem validade fiscal"_s)
                + u"</retConsStatServ>"_s;
        }
        case TServico::Autorizacao: {
            TLote lote;
            lote.autorizador = aAutorizador;
            // Batch-level tpAmb, used for documents whose ide has none.
            const QString tpAmb = aMsg.Procura(u"tpAmb"_s) ? aMsg.Procura(u"tpAmb"_s)->Texto.trimmed() : u"2"_s;
            const auto nfes = aMsg.Todos(u"NFe"_s);
            for (const auto &n : nfes) {
                // The key and digest of the NFe's own infNFe and Signature, as an authoriser reads
                // them: never a look-alike nested deeper in the document.
                const TNoXml &inf = n->Filho(u"infNFe"_s);
                const TNoXml &dv
                    = n->Filho(u"Signature"_s).Filho(u"SignedInfo"_s).Filho(u"Reference"_s).Filho(u"DigestValue"_s);
                TDocumentoLote d;
                // The Id attribute minus its three-character prefix gives the key.
                d.chave = inf.Atributo(u"Id"_s).mid(3);
                d.digVal = dv.Texto.trimmed();
                d.nfe = n->Bruto();
                d.tpAmb = inf.Filho(u"ide"_s).Inteiro(u"tpAmb"_s, tpAmb.toInt());
                lote.documentos.append(d);
            }
            // The answer's cUF comes from the first document's key, or 35 when the batch holds no
            // NFe.
            const int cUF = lote.documentos.isEmpty() ? 35 : lote.documentos.first().chave.left(2).toInt();
            const bool sincrono = aMsg.Valor(u"indSinc"_s) == u"1"_s;
            int c = aRejeicao ? aRejeicao : (paralisado ? paralisado : r.cStat);
            if (!c)
                c = sincrono ? 104 : 103;
            // An asynchronous batch of one document gets 452, unless a code was scripted, a
            // rejection applied or the authoriser is stopped.
            if (!aRejeicao && !paralisado && !r.cStat && !sincrono && lote.documentos.size() == 1)
                c = 452; // as the authorisers do
            QString ret = Cabecalho(u"retEnviNFe"_s, u"4.00"_s) + Tag(u"tpAmb"_s, u"2"_s)
                + Tag(u"verAplic"_s, kVerAplic) + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c))
                + Tag(u"cUF"_s, QString::number(cUF)) + Tag(u"dhRecbto"_s, agora);
            // Pending batches are settled first, so later duplicate checks see them. The new batch
            // waits until a receipt query, a key query or the next batch.
            if (c == 103) {
                QMutexLocker l(&m_estado->trava);
                m_estado->doProcessarPendentesTravado();
                lote.nRec = m_estado->doNumeroTravado(cUF);
                m_estado->lotes.append(lote);
                m_loteRecebido = lote.nRec;
                ret += u"<infRec>"_s + Tag(u"nRec"_s, lote.nRec) + Tag(u"tMed"_s, u"1"_s) + u"</infRec>"_s;
            } else if (c == 104 && !lote.documentos.isEmpty()) {
                TDocumentoLote &d = lote.documentos.first();
                QMutexLocker l(&m_estado->trava);
                m_estado->doProcessarPendentesTravado();
                lote.nRec = m_estado->doNumeroTravado(cUF);
                // The script's cStatProtocolo sets the document's code. The scripted motive is
                // used only when the script asked for 104.
                m_estado->doProcessarTravado(
                    d, aAutorizador, lote.nRec, r.cStatProtocolo, r.cStat == 104 ? r.xMotivo : QString());
                ret += d.protocolo.Xml(r.digValErrado);
            }
            return ret + u"</retEnviNFe>"_s;
        }
        case TServico::RetAutorizacao: {
            const QString nRec = aMsg.Valor(u"nRec"_s);
            int c = aRejeicao ? aRejeicao : r.cStat;
            QList<TDocumentoLote> docs;
            {
                QMutexLocker l(&m_estado->trava);
                TLote *lote = nullptr;
                for (TLote &t : m_estado->lotes)
                    if (t.nRec == nRec)
                        lote = &t;
                // Without a scripted code, a known receipt answers 104 and an unknown one 106.
                if (!c)
                    c = lote ? 104 : 106;
                if (c == 104 && lote) {
                    // The documents are decided the first time the batch is answered processed;
                    // later queries of the receipt repeat that result.
                    for (TDocumentoLote &d : lote->documentos)
                        m_estado->doProcessarTravado(
                            d, lote->autorizador, lote->nRec, r.cStatProtocolo, r.cStat == 104 ? r.xMotivo : QString());
                    docs = lote->documentos;
                }
            }
            // Reads the cUF back from positions 1-2 of the receipt, where doNumeroTravado wrote
            // it. A receipt that is too short or not numeric there gives 35.
            const int cUF = nRec.mid(1, 2).toInt() ? nRec.mid(1, 2).toInt() : 35;
            QString ret = Cabecalho(u"retConsReciNFe"_s, u"4.00"_s) + Tag(u"tpAmb"_s, u"2"_s)
                + Tag(u"verAplic"_s, kVerAplic) + Tag(u"nRec"_s, nRec) + Tag(u"cStat"_s, QString::number(c))
                + Tag(u"xMotivo"_s, Motivo(r, c)) + Tag(u"cUF"_s, QString::number(cUF)) + Tag(u"dhRecbto"_s, agora);
            // Protocols are listed only when the receipt answered 104. Any other scripted code,
            // e.g. 105, shows no documents.
            for (const TDocumentoLote &d : std::as_const(docs))
                ret += d.protocolo.Xml(r.digValErrado);
            return ret + u"</retConsReciNFe>"_s;
        }
        case TServico::Consulta: {
            const QString chave = aMsg.Valor(u"chNFe"_s);
            TDocumentoSefaz doc;
            bool conhecido = false;
            {
                QMutexLocker l(&m_estado->trava);
                // Batches holding this key are settled first, so a receipt that was never queried
                // still yields a result.
                m_estado->doProcessarPendentesTravado(chave);
                conhecido = m_estado->documentos.contains(chave);
                doc = m_estado->documentos.value(chave);
            }
            int c = aRejeicao ? aRejeicao : r.cStat;
            // Without a script: the stored situation, or 217 for an unknown key or a key holding
            // only events (situation 0).
            if (!c)
                c = conhecido && doc.cStat ? doc.cStat : 217;
            QString ret = Cabecalho(u"retConsSitNFe"_s, u"4.00"_s) + Tag(u"tpAmb"_s, u"2"_s)
                + Tag(u"verAplic"_s, kVerAplic) + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c))
                + Tag(u"cUF"_s, QString::number(chave.left(2).toInt())) + Tag(u"dhRecbto"_s, agora)
                + Tag(u"chNFe"_s, chave);
            // 101 and the event codes count as cancelled. The protocol then shows the original
            // authorisation.
            const bool cancelada = c == 101 || c == 135 || c == 151 || c == 155;
            if (!aRejeicao && (IsAutorizado(c) || IsDenegado(c) || cancelada)) {
                // The protocol the base holds; a scripted situation the base does not hold gets one made up.
                TProtocoloSefaz p = doc.protocolo;
                // For a cancelled document, the made-up protocol says 100, since the cancellation
                // lives in the events.
                const int cp = cancelada ? 100 : c;
                if (!doc.temProtocolo) {
                    p.chave = chave;
                    p.dhRecbto = agora;
                    p.nProt = m_estado->doNumero(chave.left(2).toInt());
                    p.cStat = cp;
                    p.xMotivo = TextoPadrao(cp);
                } else if (!cancelada && p.cStat != c) {
                    p.cStat = c;
                    p.xMotivo = TextoPadrao(c);
                }
                ret += p.Xml(r.digValErrado);
                // Registered events follow the protocol as procEventoNFe elements, in the order
                // they were registered.
                for (const QString &e : std::as_const(doc.eventos))
                    ret += e;
            }
            return ret + u"</retConsSitNFe>"_s;
        }
        case TServico::Inutilizacao: {
            const TNoXml &inf = aMsg.Filho(u"infInut"_s);
            // The infInut Id identifies the range.
            const QString faixa = inf.Atributo(u"Id"_s);
            int c = aRejeicao ? aRejeicao : r.cStat;
            if (!c) {
                QMutexLocker l(&m_estado->trava);
                c = m_estado->faixasInutilizadas.contains(faixa) ? 563 : 102;
                // The Id is recorded whenever no code was scripted, so the same Id sent again
                // answers 563.
                m_estado->faixasInutilizadas.insert(faixa);
            }
            const int cUF = inf.Inteiro(u"cUF"_s) ? inf.Inteiro(u"cUF"_s) : 35;
            QString ret = Cabecalho(u"retInutNFe"_s, u"4.00"_s) + u"<infInut>"_s + Tag(u"tpAmb"_s, u"2"_s)
                + Tag(u"verAplic"_s, kVerAplic) + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c))
                + Tag(u"cUF"_s, QString::number(cUF));
            // The range fields echo the request for both 102 and 563; only 102 gets a protocol
            // number.
            if (c == 102 || c == 563)
                for (const QString &campo : { u"ano"_s, u"CNPJ"_s, u"mod"_s, u"serie"_s, u"nNFIni"_s, u"nNFFin"_s })
                    ret += Tag(campo, inf.Valor(campo));
            ret += Tag(u"dhRecbto"_s, agora);
            if (c == 102)
                ret += Tag(u"nProt"_s, m_estado->doNumero(cUF));
            return ret + u"</infInut></retInutNFe>"_s;
        }
        case TServico::Evento: {
            const int cOrgao = aMsg.Procura(u"cOrgao"_s) ? aMsg.Procura(u"cOrgao"_s)->Texto.trimmed().toInt() : 35;
            // The lot code is 128 unless the request was rejected, in which case no per-event
            // answers follow.
            const int cLote = aRejeicao ? aRejeicao : 128;
            QString ret = Cabecalho(u"retEnvEvento"_s, u"1.00"_s) + Tag(u"idLote"_s, aMsg.Valor(u"idLote"_s))
                + Tag(u"tpAmb"_s, u"2"_s) + Tag(u"verAplic"_s, kVerAplic) + Tag(u"cOrgao"_s, QString::number(cOrgao))
                + Tag(u"cStat"_s, QString::number(cLote))
                + Tag(u"xMotivo"_s, aRejeicao ? TextoPadrao(cLote) : TextoPadrao(128));
            if (cLote == 128) {
                const auto eventos = aMsg.Todos(u"evento"_s);
                for (const auto &ev : eventos) {
                    const TNoXml &inf = ev->Filho(u"infEvento"_s);
                    const QString chave = inf.Valor(u"chNFe"_s);
                    const int tipo = inf.Inteiro(u"tpEvento"_s);
                    // Every event in the lot gets the same code: the scripted one, or 135.
                    const int c = r.cStat ? r.cStat : 135;
                    QString re = u"<retEvento versao=\"1.00\"><infEvento>"_s + Tag(u"tpAmb"_s, u"2"_s)
                        + Tag(u"verAplic"_s, kVerAplic) + Tag(u"cOrgao"_s, inf.Valor(u"cOrgao"_s))
                        + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c)) + Tag(u"chNFe"_s, chave)
                        + Tag(u"tpEvento"_s, inf.Valor(u"tpEvento"_s));
                    // xEvento names type 110110 as a correction letter; any other registered type
                    // is named a cancellation.
                    if (IsEventoRegistrado(c))
                        re += Tag(u"xEvento"_s,
                            tipo == 110110 ? u"Carta de Correcao registrada"_s : u"Cancelamento registrado"_s);
                    re += Tag(u"nSeqEvento"_s, inf.Valor(u"nSeqEvento"_s)) + Tag(u"dhRegEvento"_s, agora);
                    if (IsEventoRegistrado(c))
                        re += Tag(u"nProt"_s, m_estado->doNumero(inf.Valor(u"cOrgao"_s).toInt()));
                    re += u"</infEvento></retEvento>"_s;
                    ret += re;
                    // A registered event is kept with its document, even a document the base did
                    // not know. Type 110111 turns the situation into 101, cancelled.
                    if (IsEventoRegistrado(c)) {
                        QMutexLocker l(&m_estado->trava);
                        TDocumentoSefaz &d = m_estado->documentos[chave];
                        d.eventos.append(
                            u"<procEventoNFe versao=\"1.00\">"_s + ev->Bruto() + re + u"</procEventoNFe>"_s);
                        if (tipo == 110111)
                            d.cStat = 101;
                    }
                }
            }
            return ret + u"</retEnvEvento>"_s;
        }
        }
        return {};
    }

    std::shared_ptr<TEstado> m_estado;
    // Pending bytes per socket; each entry is removed when its socket is destroyed.
    QHash<QSslSocket *, QByteArray> m_buffers;
    QString m_loteRecebido; // the receipt of the batch the current request left waiting
};

// The state outlives each server started, so scripts, history and base carry over across doParar
// and a new doIniciar.
TFakeSefaz::TFakeSefaz()
    : m_estado(std::make_shared<TEstado>())
{ }

TFakeSefaz::~TFakeSefaz()
{
    // Stops the thread before the members are destroyed.
    doParar();
}

void TFakeSefaz::doIniciar(const TConfiguracao &aConfiguracao)
{
    // A second call restarts: the old server stops first, while the scripts, history and base are
    // kept.
    doParar();
    {
        QMutexLocker l(&m_estado->trava);
        m_estado->config = aConfiguracao;
    }
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(u"fake-sefaz"_s);
    m_servidor = new TServidor(m_estado);
    // Created here and then moved, so its sockets and timers run on the new thread.
    m_servidor->moveToThread(m_thread.get());
    // Deleted on its own thread once the loop ends, which also removes its remaining sockets.
    QObject::connect(m_thread.get(), &QThread::finished, m_servidor, &QObject::deleteLater);
    m_thread->start();
    bool ok = false;
    QString erro;
    // listen runs on the server's thread while the caller waits, so the port is known when
    // doIniciar returns. With porta 0, it is the port the system picked.
    QMetaObject::invokeMethod(
        m_servidor,
        [&] {
            ok = m_servidor->listen(QHostAddress::LocalHost, aConfiguracao.porta);
            erro = m_servidor->errorString();
            QMutexLocker l(&m_estado->trava);
            m_estado->porta = m_servidor->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        // Stops the thread before throwing, so no idle thread is left behind.
        doParar();
        throw EQuillon(u"fake-sefaz: não foi possível escutar em 127.0.0.1: "_s + erro);
    }
}

void TFakeSefaz::doParar()
{
    if (!m_thread)
        return;
    // close stops listening on the server's thread. quit and wait then end the thread, whose
    // finished signal deletes the server.
    QMetaObject::invokeMethod(
        m_servidor, [this] { m_servidor->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_servidor = nullptr;
}

quint16 TFakeSefaz::Porta() const
{
    // Returns 0 before the first doIniciar; after doParar it still holds the last port.
    QMutexLocker l(&m_estado->trava);
    return m_estado->porta;
}

// Also the last path segment of every Url, which doServicoPorNome maps back.
QString TFakeSefaz::NomeServico(TServico aServico)
{
    switch (aServico) {
    case TServico::Status:
        return u"NFeStatusServico4"_s;
    case TServico::Autorizacao:
        return u"NFeAutorizacao4"_s;
    case TServico::RetAutorizacao:
        return u"NFeRetAutorizacao4"_s;
    case TServico::Consulta:
        return u"NFeConsultaProtocolo4"_s;
    case TServico::Inutilizacao:
        return u"NFeInutilizacao4"_s;
    case TServico::Evento:
        return u"NFeRecepcaoEvento4"_s;
    }
    return {};
}

bool TFakeSefaz::doServicoPorNome(const QString &aNome, TServico &aServico)
{
    // Accepts both WSDL names and short names, compared in lowercase: "NFeAutorizacao4" and
    // "autorizacao" both give Autorizacao.
    static const QList<std::pair<QString, TServico>> nomes
        = { { u"nfestatusservico4"_s, TServico::Status }, { u"status"_s, TServico::Status },
              { u"nferetautorizacao4"_s, TServico::RetAutorizacao }, { u"retautorizacao"_s, TServico::RetAutorizacao },
              { u"nfeautorizacao4"_s, TServico::Autorizacao }, { u"autorizacao"_s, TServico::Autorizacao },
              { u"nfeconsultaprotocolo4"_s, TServico::Consulta }, { u"consulta"_s, TServico::Consulta },
              { u"nfeinutilizacao4"_s, TServico::Inutilizacao }, { u"inutilizacao"_s, TServico::Inutilizacao },
              { u"nferecepcaoevento4"_s, TServico::Evento }, { u"evento"_s, TServico::Evento } };
    const QString n = aNome.toLower();
    for (const auto &[nome, servico] : nomes) {
        if (n == nome) {
            aServico = servico;
            return true;
        }
    }
    return false;
}

QString TFakeSefaz::Url(TServico aServico) const
{
    return Url(aServico, {});
}

QString TFakeSefaz::Url(TServico aServico, const QString &aAutorizador) const
{
    return u"https://127.0.0.1:"_s + QString::number(Porta()) + u'/'
        + (aAutorizador.isEmpty() ? QString() : aAutorizador.toLower() + u'/') + u"ws/"_s + NomeServico(aServico);
}

void TFakeSefaz::doRoteiro(TServico aServico, const TResposta &aResposta)
{
    QMutexLocker l(&m_estado->trava);
    // Answers queue in order; each one is used by one request of that service.
    m_estado->roteiro[static_cast<int>(aServico)].append(aResposta);
}

void TFakeSefaz::doLimparRoteiro()
{
    QMutexLocker l(&m_estado->trava);
    // Also ends a stoppage and any pending connection resets. The base and the history stay.
    m_estado->roteiro.clear();
    m_estado->paralisado = 0;
    m_estado->conexoesRedefinir = 0;
}

void TFakeSefaz::doParalisarAutorizador(int aCStat)
{
    // 0 resumes operation; any code other than 108 or 109 is refused.
    if (aCStat != 0 && aCStat != 108 && aCStat != 109)
        throw EQuillon(u"fake-sefaz: um autorizador paralisado responde 108 ou 109, não "_s + QString::number(aCStat));
    QMutexLocker l(&m_estado->trava);
    m_estado->paralisado = aCStat;
}

void TFakeSefaz::doRedefinirProximasConexoes(int aQuantidade)
{
    QMutexLocker l(&m_estado->trava);
    // A negative count becomes 0. This replaces the resets already scheduled rather than adding to
    // them.
    m_estado->conexoesRedefinir = std::max(0, aQuantidade);
}

QList<TFakeSefaz::TAutorizada> TFakeSefaz::Autorizadas() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->autorizadas;
}

int TFakeSefaz::AutorizadasDoNumero(int aNumero, int aSerie, const QString &aCnpj) const
{
    QMutexLocker l(&m_estado->trava);
    // An aSerie below 0 or an empty aCnpj matches any series or CNPJ. Denials never count, since
    // they are not in the list.
    return int(std::count_if(m_estado->autorizadas.cbegin(), m_estado->autorizadas.cend(), [&](const TAutorizada &a) {
        return a.numero == aNumero && (aSerie < 0 || a.serie == aSerie) && (aCnpj.isEmpty() || a.cnpj == aCnpj);
    }));
}

// Scripts and request history are untouched, and the receipt/protocol counter keeps going.
void TFakeSefaz::doLimparBase()
{
    QMutexLocker l(&m_estado->trava);
    m_estado->autorizadas.clear();
    m_estado->documentos.clear();
    m_estado->lotes.clear();
    m_estado->faixasInutilizadas.clear();
}

int TFakeSefaz::Chamadas(TServico aServico) const
{
    QMutexLocker l(&m_estado->trava);
    // Counts every recorded request, including rejected and failed ones, but not those whose path
    // named no service.
    return int(std::count_if(m_estado->requisicoes.cbegin(), m_estado->requisicoes.cend(),
        [aServico](const TRequisicao &r) { return r.servico == aServico; }));
}

void TFakeSefaz::doCarregarRoteiro(const QString &aTexto)
{
    // Reads one instruction per line and skips blank lines and lines starting with #. For example,
    // "autorizacao 104 110 Uso denegado" queues cStat 104 with a document code of 110 and that
    // motive, and "consulta lento 50 2" sends a 2 MB answer one piece every 50 ms. A line that
    // cannot be read throws EQuillon; lines before it stay queued.
    const QStringList linhas = aTexto.split(u'\n');
    for (const QString &bruta : linhas) {
        const QString linha = bruta.trimmed();
        if (linha.isEmpty() || linha.startsWith(u'#'))
            continue;
        const QStringList partes = linha.split(u' ', Qt::SkipEmptyParts);
        const QString p0 = partes.at(0).toLower();
        // "conexao reset" adds one to the pending resets instead of replacing them.
        if (p0 == u"conexao"_s && partes.size() == 2 && partes.at(1).toLower() == u"reset"_s) {
            QMutexLocker l(&m_estado->trava);
            ++m_estado->conexoesRedefinir;
            continue;
        }
        // "autorizador em-operacao" and "autorizador paralisado 108" (or 109) set the stoppage
        // directly, not through a service queue.
        if (p0 == u"autorizador"_s) {
            const QString p1 = partes.value(1).toLower();
            if (p1 == u"em-operacao"_s && partes.size() == 2)
                doParalisarAutorizador(0);
            else if (p1 == u"paralisado"_s && partes.size() == 3
                && (partes.at(2) == u"108"_s || partes.at(2) == u"109"_s))
                doParalisarAutorizador(partes.at(2).toInt());
            else
                throw EQuillon(u"fake-sefaz: linha de roteiro inválida: "_s + linha);
            continue;
        }
        TServico servico;
        if (partes.size() < 2 || !doServicoPorNome(partes.at(0), servico))
            throw EQuillon(u"fake-sefaz: linha de roteiro inválida: "_s + linha);
        TResposta r;
        const QString p1 = partes.at(1).toLower();
        static const QHash<QString, TComportamento> comportamentos = {
            { u"sem-resposta-apos"_s, TComportamento::SemRespostaAposProcessar },
            { u"http500-apos"_s, TComportamento::Http500AposProcessar },
            { u"reset-apos"_s, TComportamento::ConexaoRedefinidaAposProcessar },
            { u"xml-malformado-apos"_s, TComportamento::XmlMalformadoAposProcessar },
            { u"reset-antes"_s, TComportamento::ConexaoRedefinidaAntesDeLer },
        };
        // The -apos forms and reset-antes need exactly two words; with more, they fall through to
        // the numeric branch and throw. Words after sem-resposta, http500, reset, xml-malformado
        // or digval-errado are ignored.
        if (comportamentos.contains(p1) && partes.size() == 2)
            r.comportamento = comportamentos.value(p1);
        else if (p1 == u"sem-resposta"_s)
            r.comportamento = TComportamento::SemResposta;
        else if (p1 == u"http500"_s)
            r.comportamento = TComportamento::Http500;
        else if (p1 == u"reset"_s)
            r.comportamento = TComportamento::ConexaoRedefinida;
        else if (p1 == u"xml-malformado"_s)
            r.comportamento = TComportamento::XmlMalformado;
        else if (p1 == u"digval-errado"_s)
            r.digValErrado = true;
        else if ((p1 == u"enorme"_s && partes.size() == 3) || (p1 == u"lento"_s && partes.size() >= 3)) {
            bool ok = false;
            // "enorme N" means N megabytes. "lento N M" means N ms between pieces and an optional
            // M megabytes, defaulting to 0, which means no padding. Sizes run from 0 to 1024 MB,
            // and a first number of zero or below is refused.
            const int n = partes.at(2).toInt(&ok);
            const int mb = p1 == u"enorme"_s ? n : partes.value(3, u"0"_s).toInt(&ok);
            if (!ok || n <= 0 || mb < 0 || mb > 1024)
                throw EQuillon(u"fake-sefaz: linha de roteiro inválida: "_s + linha);
            if (p1 == u"lento"_s)
                r.intervaloPedacosMs = n;
            // Megabytes to bytes: 2 gives 2097152.
            r.tamanho = qint64(mb) * 1024 * 1024;
        } else {
            bool ok = false;
            // Otherwise the word is the code. A positive third word becomes the document's code
            // and the rest the motive, so "status 108" queues 108 with the standard text.
            r.cStat = p1.toInt(&ok);
            if (!ok)
                throw EQuillon(u"fake-sefaz: linha de roteiro inválida: "_s + linha);
            int resto = 2;
            if (partes.size() > 2 && partes.at(2).toInt() > 0) {
                r.cStatProtocolo = partes.at(2).toInt();
                resto = 3;
            }
            r.xMotivo = partes.mid(resto).join(u' ');
        }
        doRoteiro(servico, r);
    }
}

QList<TFakeSefaz::TRequisicao> TFakeSefaz::Requisicoes() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->requisicoes;
}

int TFakeSefaz::Handshakes() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->handshakes;
}

int TFakeSefaz::ConexoesRecusadas() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->recusadas;
}

void TFakeSefaz::doLimparHistorico()
{
    QMutexLocker l(&m_estado->trava);
    // The connection numbering is not reset, so later requests keep counting from the last
    // connection.
    m_estado->requisicoes.clear();
    m_estado->handshakes = 0;
    m_estado->recusadas = 0;
}

QString TFakeSefaz::TextoTabelaServicos(const QStringList &aSecoes) const
{
    static const QList<std::pair<QString, TServico>> chaves = { { u"NfeStatusServico_4.00"_s, TServico::Status },
        { u"NFeAutorizacao_4.00"_s, TServico::Autorizacao }, { u"NFeRetAutorizacao_4.00"_s, TServico::RetAutorizacao },
        { u"NfeConsultaProtocolo_4.00"_s, TServico::Consulta }, { u"NfeInutilizacao_4.00"_s, TServico::Inutilizacao },
        { u"RecepcaoEvento_4.00"_s, TServico::Evento } };
    QString t = u"; fake-sefaz (simulador local, homologacao) em 127.0.0.1:"_s + QString::number(Porta()) + u'\n';
    for (const QString &s : aSecoes) {
        QString autorizador = s;
        // The authoriser is the section name without the NFe_ prefix and the _H or _P suffix. For
        // example, "NFe_SVC-AN_H" gives "SVC-AN", whose lowercase path makes TpEmisDoAutorizador
        // expect emission type 6.
        if (autorizador.startsWith(u"NFe_"_s, Qt::CaseInsensitive))
            autorizador.remove(0, 4);
        if (autorizador.endsWith(u"_H"_s, Qt::CaseInsensitive) || autorizador.endsWith(u"_P"_s, Qt::CaseInsensitive))
            autorizador.chop(2);
        t += u'[' + s + u"]\n"_s;
        for (const auto &[chave, servico] : chaves)
            t += chave + u'=' + Url(servico, autorizador) + u'\n';
        t += u'\n';
    }
    return t;
}

QString TFakeSefaz::TextoTabelaHomologacao() const
{
    QStringList secoes;
    // Every listed section points at the same port and differs only in its path segment; only
    // SVC-AN and SVC-RS act as contingency authorisers.
    for (const QString &a : { u"AM"_s, u"BA"_s, u"GO"_s, u"MG"_s, u"MS"_s, u"MT"_s, u"PE"_s, u"PR"_s, u"RS"_s, u"SP"_s,
             u"SVRS"_s, u"SVAN"_s, u"SVC-AN"_s, u"SVC-RS"_s, u"AN"_s })
        secoes << u"NFe_"_s + a + u"_H"_s;
    return TextoTabelaServicos(secoes);
}
