/*
 * Runs a local HTTP fake of CEP, CNPJ and SMTP-settings lookup services on a thread of its own.
 * TFakeConsultas owns that thread and a TServidor, and both hold one TEstado through a shared_ptr.
 * A single mutex in TEstado guards the registered data, the per-service behaviours and the request
 * log, so setters called from the owning thread and request handling on the server thread never
 * interleave. Each connection sends one request: the server reads up to the blank line, routes the
 * path to a service, applies any configured failure behaviour, builds a JSON reply from the
 * registered data and closes. Porta and Url give a usable port only after doIniciar; doParar, also
 * run by the destructor, closes the server and joins the thread.
 */
#include "FakeConsultas.Servidor.h"

#include "Quillon.Erro.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

struct TFakeConsultas::TEstado
{
    // Mutable so that const readers such as Porta and Requisicoes can still take the lock.
    mutable QMutex trava;
    quint16 porta = 0;
    QHash<TServico, TComportamento> comportamentos;
    QHash<QString, TCep> ceps;
    QHash<QString, QJsonObject> empresas;
    TSmtp smtp;
    // Holds the path of every request in arrival order, including non-GET and unroutable ones,
    // because it is appended before any check.
    QList<QString> requisicoes;
};

namespace {

// When responder is false, no bytes are written and the connection is left open.
struct TResposta
{
    int status = 200;
    QByteArray corpo;
    QByteArray tipo = "application/json; charset=utf-8";
    bool responder = true;
};

QByteArray doJson(const QJsonObject &aObjeto)
{
    return QJsonDocument(aObjeto).toJson(QJsonDocument::Compact);
}

TResposta doTexto(int aStatus, const QByteArray &aCorpo)
{
    return { aStatus, aCorpo, "text/plain; charset=utf-8", true };
}

// Adds the dash only to an 8-character key, e.g. "01310100" becomes "01310-100"; any other length
// is returned unchanged.
QString doFormataCep(const QString &aCep)
{
    return aCep.size() == 8 ? aCep.left(5) + u"-"_s + aCep.mid(5) : aCep;
}

// Overwrites any registered "cep" with the formatted key and fills each missing address key with
// an empty string, so every reply has all six keys; e.g. sample 70040010 has no complemento and
// gets "".
QJsonObject doEndereco(const QString &aCep, const QJsonObject &aCampos)
{
    QJsonObject o = aCampos;
    o.insert(u"cep"_s, doFormataCep(aCep));
    for (const QString &campo : { u"logradouro"_s, u"complemento"_s, u"bairro"_s, u"localidade"_s, u"uf"_s, u"ibge"_s })
        if (!o.contains(campo))
            o.insert(campo, u""_s);
    return o;
}

// Flat layout: cidade is renamed municipio, and the IBGE code string becomes an integer, with a
// missing or non-numeric value giving 0; registered keys such as ie or regime are not copied.
QJsonObject doPublicoPlano(const QJsonObject &e)
{
    QJsonObject o;
    o.insert(u"cnpj"_s, e.value(u"cnpj"_s));
    o.insert(u"razao_social"_s, e.value(u"razao_social"_s));
    o.insert(u"nome_fantasia"_s, e.value(u"nome_fantasia"_s));
    o.insert(u"cep"_s, e.value(u"cep"_s));
    o.insert(u"logradouro"_s, e.value(u"logradouro"_s));
    o.insert(u"numero"_s, e.value(u"numero"_s));
    o.insert(u"bairro"_s, e.value(u"bairro"_s));
    o.insert(u"complemento"_s, e.value(u"complemento"_s));
    o.insert(u"municipio"_s, e.value(u"cidade"_s));
    o.insert(u"uf"_s, e.value(u"uf"_s));
    o.insert(u"codigo_municipio_ibge"_s, e.value(u"cidade_ibge"_s).toString().toLongLong());
    return o;
}

// Nested layout: city and state become sub-objects, and ie is sent as a one-element list marked
// active.
QJsonObject doPublicoAninhado(const QJsonObject &e)
{
    QJsonObject est;
    est.insert(u"cnpj"_s, e.value(u"cnpj"_s));
    est.insert(u"nome_fantasia"_s, e.value(u"nome_fantasia"_s));
    est.insert(u"cep"_s, e.value(u"cep"_s));
    est.insert(u"logradouro"_s, e.value(u"logradouro"_s));
    est.insert(u"numero"_s, e.value(u"numero"_s));
    est.insert(u"bairro"_s, e.value(u"bairro"_s));
    est.insert(u"complemento"_s, e.value(u"complemento"_s));
    est.insert(u"cidade"_s,
        QJsonObject {
            { u"nome"_s, e.value(u"cidade"_s) }, { u"ibge_id"_s, e.value(u"cidade_ibge"_s).toString().toLongLong() } });
    est.insert(u"estado"_s, QJsonObject { { u"sigla"_s, e.value(u"uf"_s) } });
    est.insert(u"inscricoes_estaduais"_s,
        QJsonArray { QJsonObject { { u"inscricao_estadual"_s, e.value(u"ie"_s) }, { u"ativo"_s, true } } });
    return QJsonObject { { u"razao_social"_s, e.value(u"razao_social"_s) }, { u"estabelecimento"_s, est } };
}

// Encodes the UTF-8 bytes, not the UTF-16 text.
QString doBase64(const QString &aTexto)
{
    return QString::fromLatin1(aTexto.toUtf8().toBase64());
}

} // namespace

class TFakeConsultas::TServidor : public QTcpServer
{
public:
    explicit TServidor(std::shared_ptr<TEstado> aEstado)
        : m_estado(std::move(aEstado))
    { }

protected:
    // Each accepted connection gets a socket that is a child of the server and deletes itself on
    // disconnect; its read handler runs on the server's thread.
    void incomingConnection(qintptr aDescritor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(aDescritor);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { doLer(socket); });
    }

private:
    // Buffers partial input in the "pedido" property until the header terminator arrives, aborts
    // once more than 64 KiB has accumulated, and answers once; after that the "lido" flag makes
    // later bytes, such as a request body, be discarded.
    void doLer(QTcpSocket *aSocket)
    {
        if (aSocket->property("lido").toBool()) {
            aSocket->readAll();
            return;
        }
        QByteArray pedido = aSocket->property("pedido").toByteArray() + aSocket->readAll();
        if (pedido.size() > 64 * 1024) {
            aSocket->abort();
            return;
        }
        if (!pedido.contains("\r\n\r\n")) {
            aSocket->setProperty("pedido", pedido);
            return;
        }
        aSocket->setProperty("lido", true);
        // E.g. "GET /opencep/v1/01310100 HTTP/1.1" gives method "GET" and path
        // "/opencep/v1/01310100"; a line with no space yields an empty path, which routes to 404.
        const QList<QByteArray> linha = pedido.left(pedido.indexOf("\r\n")).split(' ');
        const QString caminho = linha.size() >= 2 ? QString::fromUtf8(linha.at(1)) : QString();
        const TResposta r = doResponder(linha.value(0), caminho);
        // Nothing is sent, so the request hangs until the client times out.
        if (!r.responder)
            return; // the client gives up by itself
        // The reply carries its own Content-Length and "Connection: close"; disconnectFromHost
        // waits for the queued write to finish before closing.
        QByteArray saida = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + Razao(r.status) + "\r\n";
        saida += "Content-Type: " + r.tipo + "\r\n";
        saida += "Content-Length: " + QByteArray::number(r.corpo.size()) + "\r\n";
        saida += "Connection: close\r\n\r\n";
        saida += r.corpo;
        aSocket->write(saida);
        aSocket->disconnectFromHost();
    }

    // Any status without a case, 500 included, gets "Internal Server Error".
    static QByteArray Razao(int aStatus)
    {
        switch (aStatus) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        default:
            return "Internal Server Error";
        }
    }

    // Holds the lock for the whole routing and reply build, so a setter called meanwhile takes
    // effect only from the next request.
    TResposta doResponder(const QByteArray &aMetodo, const QString &aCaminho)
    {
        QMutexLocker l(&m_estado->trava);
        m_estado->requisicoes.append(aCaminho);
        if (aMetodo != "GET")
            return doTexto(405, "method not allowed");
        // SkipEmptyParts drops the trailing slash of "/viacep/ws/{cep}/json/", leaving exactly
        // four segments.
        const QStringList p = aCaminho.split(QLatin1Char('/'), Qt::SkipEmptyParts);

        TServico servico;
        QString chave;
        bool aninhado = false;
        if (p.size() == 4 && p[0] == u"viacep"_s && p[1] == u"ws"_s && p[3] == u"json"_s) {
            servico = TServico::ViaCep;
            chave = p[2];
        } else if (p.size() == 3 && p[0] == u"opencep"_s && p[1] == u"v1"_s) {
            servico = TServico::OpenCep;
            chave = p[2];
        } else if (p.size() == 6 && p[0] == u"api"_s && p[1] == u"cnpj"_s && p[2] == u"find"_s) {
            servico = TServico::ApiCnpj;
            chave = p[3];
        } else if (p.size() == 3 && p[0] == u"api"_s && p[1] == u"config"_s && p[2] == u"smtp"_s) {
            servico = TServico::ApiSmtp;
        } else if (p.size() == 3 && (p[0] == u"publico"_s || p[0] == u"aninhado"_s) && p[1] == u"cnpj"_s) {
            servico = TServico::CnpjPublico;
            chave = p[2];
            aninhado = p[0] == u"aninhado"_s;
        } else {
            return doTexto(404, "no such resource");
        }

        // The behaviour is applied before any data lookup, and a service with none set answers
        // normally.
        switch (m_estado->comportamentos.value(servico, TComportamento::Normal)) {
        case TComportamento::Normal:
            break;
        case TComportamento::NaoEncontrado:
            return doNaoEncontrado(servico);
        case TComportamento::Http404:
            return doTexto(404, "not found");
        case TComportamento::Http500:
            return doTexto(500, "internal error");
        case TComportamento::SemResposta:
            return { 0, {}, {}, false };
        case TComportamento::Malformado:
            // Declared as JSON but cut off mid-string, so it cannot be parsed.
            return { 200, "{\"result\": {\"razao_social\": \"CORTADO", "application/json", true };
        case TComportamento::Enorme:
            // A body of about 2 MiB.
            return { 200, "{\"x\":\"" + QByteArray(2 * 1024 * 1024, 'a') + "\"}", "application/json", true };
        }

        switch (servico) {
        case TServico::ViaCep:
        case TServico::OpenCep: {
            const auto cep = m_estado->ceps.constFind(chave);
            // The CEP must be registered and also enabled for the service asked; a CEP registered
            // with one flag off answers not-found on that service only.
            if (cep == m_estado->ceps.constEnd() || !(servico == TServico::ViaCep ? cep->viaCep : cep->openCep))
                return doNaoEncontrado(servico);
            return { 200, doJson(doEndereco(chave, cep->campos)) };
        }
        case TServico::ApiCnpj: {
            const auto e = m_estado->empresas.constFind(chave);
            if (e == m_estado->empresas.constEnd())
                return doNaoEncontrado(servico);
            // The registered object is sent unchanged under "result".
            return { 200, doJson(QJsonObject { { u"status"_s, u"ok"_s }, { u"result"_s, *e } }) };
        }
        case TServico::ApiSmtp: {
            const TSmtp &s = m_estado->smtp;
            // Server and user are always Base64; the password is Base64 only when senhaBase64 is
            // set; port and authentication are sent as they are.
            const QJsonObject result { { u"servidor_smtp"_s, doBase64(s.servidor) },
                { u"usuario_smtp"_s, doBase64(s.usuario) },
                { u"senha_smtp"_s, s.senhaBase64 ? doBase64(s.senha) : s.senha }, { u"porta_smtp"_s, s.porta },
                { u"autenticacao_smtp"_s, s.autenticacao } };
            return { 200, doJson(QJsonObject { { u"result"_s, result } }) };
        }
        case TServico::CnpjPublico: {
            const auto e = m_estado->empresas.constFind(chave);
            if (e == m_estado->empresas.constEnd())
                return doNaoEncontrado(servico);
            return { 200, doJson(aninhado ? doPublicoAninhado(*e) : doPublicoPlano(*e)) };
        }
        }
        return doTexto(500, "internal error");
    }

    // ViaCep signals a miss with status 200 and an erro flag; every other service uses a 404 with
    // a JSON message.
    static TResposta doNaoEncontrado(TServico aServico)
    {
        if (aServico == TServico::ViaCep)
            return { 200, "{\"erro\": true}" };
        return { 404, "{\"message\": \"not found\"}" };
    }

    std::shared_ptr<TEstado> m_estado;
};

// The state is created here rather than in doIniciar, so registrations survive a stop and restart.
TFakeConsultas::TFakeConsultas()
    : m_estado(std::make_shared<TEstado>())
{ }

TFakeConsultas::~TFakeConsultas()
{
    doParar();
}

// Any running server is stopped first, and the server is moved to the new thread before the thread
// starts; the finished connection deletes it once that thread's loop ends.
void TFakeConsultas::doIniciar(quint16 aPorta)
{
    doParar();
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(u"fake-consultas"_s);
    m_servidor = new TServidor(m_estado);
    m_servidor->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_servidor, &QObject::deleteLater);
    m_thread->start();
    bool ok = false;
    QString erro;
    // listen must run on the thread that now owns the server, and the blocking call waits so ok
    // and erro, captured by reference, are set before the check below. With port 0 the system
    // picks a free port, and serverPort records the real one.
    QMetaObject::invokeMethod(
        m_servidor,
        [&] {
            ok = m_servidor->listen(QHostAddress::LocalHost, aPorta);
            erro = m_servidor->errorString();
            QMutexLocker l(&m_estado->trava);
            m_estado->porta = m_servidor->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        doParar();
        throw EQuillon(u"fake-consultas: não foi possível escutar em 127.0.0.1: "_s + erro);
    }
}

// Does nothing when not started. The close runs on the server's thread before the loop quits, and
// wait joins it; Porta keeps returning the last port afterwards.
void TFakeConsultas::doParar()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_servidor, [this] { m_servidor->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_servidor = nullptr;
}

quint16 TFakeConsultas::Porta() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->porta;
}

QString TFakeConsultas::Url(TServico aServico, bool aAninhado) const
{
    const QString raiz = u"http://127.0.0.1:%1"_s.arg(Porta());
    switch (aServico) {
    case TServico::ViaCep:
        return raiz + u"/viacep/ws/{cep}/json/"_s;
    case TServico::OpenCep:
        return raiz + u"/opencep/v1/{cep}"_s;
    case TServico::ApiCnpj:
    case TServico::ApiSmtp:
        return raiz + u"/api"_s;
    case TServico::CnpjPublico:
        return raiz + (aAninhado ? u"/aninhado/cnpj/{cnpj}"_s : u"/publico/cnpj/{cnpj}"_s);
    }
    return raiz;
}

// A later call for the same service replaces the earlier behaviour; the server reads it on the
// next request.
void TFakeConsultas::doComportamento(TServico aServico, TComportamento aComportamento)
{
    QMutexLocker l(&m_estado->trava);
    m_estado->comportamentos.insert(aServico, aComportamento);
}

void TFakeConsultas::doCadastrarCep(const QString &aCep, const TCep &aDados)
{
    QMutexLocker l(&m_estado->trava);
    m_estado->ceps.insert(aCep, aDados);
}

void TFakeConsultas::doCadastrarEmpresa(const QString &aCnpj, const QJsonObject &aDados)
{
    QMutexLocker l(&m_estado->trava);
    m_estado->empresas.insert(aCnpj, aDados);
}

void TFakeConsultas::doDefinirSmtp(const TSmtp &aSmtp)
{
    QMutexLocker l(&m_estado->trava);
    m_estado->smtp = aSmtp;
}

// Registers two CEPs with different per-service flags, one company and SMTP settings.
void TFakeConsultas::doCarregarExemplos()
{
    doCadastrarCep(u"01310100"_s,
        { QJsonObject { { u"logradouro"_s, u"Avenida Paulista"_s }, { u"complemento"_s, u"de 612 a 1510 - lado par"_s },
              { u"bairro"_s, u"Bela Vista"_s }, { u"localidade"_s, u"São Paulo"_s }, { u"uf"_s, u"SP"_s },
              { u"ibge"_s, u"3550308"_s } },
            true, true });
    doCadastrarCep(u"70040010"_s,
        { QJsonObject { { u"logradouro"_s, u"Esplanada dos Ministérios"_s },
              { u"bairro"_s, u"Zona Cívico-Administrativa"_s }, { u"localidade"_s, u"Brasília"_s },
              { u"uf"_s, u"DF"_s }, { u"ibge"_s, u"5300108"_s } },
            false, true });
    doCadastrarEmpresa(u"11222333000181"_s,
        QJsonObject { { u"razao_social"_s, u"EMPRESA DE TESTE LTDA"_s }, { u"nome_fantasia"_s, u"TESTE"_s },
            { u"cnpj"_s, u"11222333000181"_s }, { u"ie"_s, u"110042490114"_s }, { u"regime"_s, u"Simples Nacional"_s },
            { u"cep"_s, u"01310100"_s }, { u"logradouro"_s, u"Avenida Paulista"_s }, { u"numero"_s, u"1000"_s },
            { u"bairro"_s, u"Bela Vista"_s }, { u"cidade"_s, u"São Paulo"_s }, { u"uf"_s, u"SP"_s },
            { u"cidade_ibge"_s, u"3550308"_s }, { u"complemento"_s, u"Sala 1"_s } });
    doDefinirSmtp({ u"smtp.example.test"_s, u"apikey"_s, u"senha-de-exemplo"_s, u"587"_s, u"TLS"_s });
}

QList<QString> TFakeConsultas::Requisicoes() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->requisicoes;
}

void TFakeConsultas::doLimparHistorico()
{
    QMutexLocker l(&m_estado->trava);
    m_estado->requisicoes.clear();
}

// Matching ignores case via toLower; on an unknown name it returns false and leaves aServico
// unchanged. The nested CNPJ layout has no name of its own because it is the same service.
bool TFakeConsultas::doServicoPorNome(const QString &aNome, TServico &aServico)
{
    static const QHash<QString, TServico> nomes { { u"viacep"_s, TServico::ViaCep },
        { u"opencep"_s, TServico::OpenCep }, { u"cnpj"_s, TServico::ApiCnpj }, { u"smtp"_s, TServico::ApiSmtp },
        { u"publico"_s, TServico::CnpjPublico } };
    const auto i = nomes.constFind(aNome.toLower());
    if (i == nomes.constEnd())
        return false;
    aServico = *i;
    return true;
}

// Same lookup rules as doServicoPorNome, for behaviours.
bool TFakeConsultas::doComportamentoPorNome(const QString &aNome, TComportamento &aComportamento)
{
    static const QHash<QString, TComportamento> nomes { { u"normal"_s, TComportamento::Normal },
        { u"nao-encontrado"_s, TComportamento::NaoEncontrado }, { u"http404"_s, TComportamento::Http404 },
        { u"http500"_s, TComportamento::Http500 }, { u"sem-resposta"_s, TComportamento::SemResposta },
        { u"malformado"_s, TComportamento::Malformado }, { u"enorme"_s, TComportamento::Enorme } };
    const auto i = nomes.constFind(aNome.toLower());
    if (i == nomes.constEnd())
        return false;
    aComportamento = *i;
    return true;
}
