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
const QString kNs = u"http://www.portalfiscal.inf.br/nfe"_s;
const QString kVerAplic = u"SIMULADOR-QUILLON"_s;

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
        { 107, u"Servico em Operacao"_s },
        { 108, u"Servico Paralisado Momentaneamente (curto prazo)"_s },
        { 109, u"Servico Paralisado sem Previsao"_s },
        { 110, u"Uso Denegado"_s },
        { 128, u"Lote de Evento Processado"_s },
        { 135, u"Evento registrado e vinculado a NF-e"_s },
        { 136, u"Evento registrado, mas nao vinculado a NF-e"_s },
        { 150, u"Autorizado o uso da NF-e, autorizacao fora de prazo"_s },
        { 151, u"Cancelamento de NF-e homologado fora de prazo"_s },
        { 155, u"Cancelamento homologado fora de prazo"_s },
        { 204, u"Rejeicao: Duplicidade de NF-e"_s },
        { 215, u"Rejeicao: Falha no schema XML"_s },
        { 217, u"Rejeicao: NF-e nao consta na base de dados da SEFAZ"_s },
        { 252, u"Rejeicao: Ambiente informado diverge do Ambiente de recebimento"_s },
        { 297, u"Rejeicao: Assinatura difere do calculado"_s },
        { 301, u"Uso Denegado: Irregularidade fiscal do emitente"_s },
        { 302, u"Uso Denegado: Irregularidade fiscal do destinatario"_s },
        { 303, u"Uso Denegado: Destinatario nao habilitado a operar na UF"_s },
        { 452, u"Rejeicao: Solicitada resposta assincrona para Lote com somente uma NF-e (indSinc=0)"_s },
        { 563, u"Rejeicao: Ja existe pedido de Inutilizacao com a mesma faixa de inutilizacao"_s },
        { 573, u"Rejeicao: Duplicidade de Evento"_s },
        { 656, u"Rejeicao: Consumo Indevido"_s },
    };
    return textos.value(aCStat, u"Rejeicao: Codigo "_s + QString::number(aCStat) + u" (simulador)"_s);
}

bool IsAutorizado(int c)
{
    return c == 100 || c == 150;
}
bool IsDenegado(int c)
{
    return c == 110 || c == 301 || c == 302 || c == 303;
}
bool IsEventoRegistrado(int c)
{
    return c == 135 || c == 136 || c == 151 || c == 155;
}

struct TDocumentoSefaz
{
    int cStat = 0; // situation: 100, 150, 110..., 101 when cancelled
    QString protNFe; // as answered
    QString digVal;
    QList<QString> eventos; // procEventoNFe elements
};

struct TDocumentoLote
{
    QString chave;
    QString digVal;
};
} // namespace

struct TFakeSefaz::TEstado
{
    mutable QMutex trava;
    TConfiguracao config;
    quint16 porta = 0;
    QHash<int, QList<TResposta>> roteiro;
    QList<TRequisicao> requisicoes;
    int handshakes = 0;
    int recusadas = 0;
    int conexoes = 0;
    qint64 sequencia = 0;
    QHash<QString, TDocumentoSefaz> documentos;
    QHash<QString, QList<TDocumentoLote>> lotes; // receipt -> documents
    QSet<QString> faixasInutilizadas;

    TResposta doProxima(TServico s)
    {
        QMutexLocker l(&trava);
        QList<TResposta> &fila = roteiro[static_cast<int>(s)];
        return fila.isEmpty() ? TResposta {} : fila.takeFirst();
    }
    QString doNumero(int aCUF)
    {
        QMutexLocker l(&trava);
        ++sequencia;
        return QString::number(aCUF % 10) + QString::number(aCUF).rightJustified(2, u'0')
            + QDate::currentDate().toString(u"yy"_s) + QString::number(sequencia).rightJustified(10, u'0');
    }
};

// The TCP server with its connections; lives on the stand-in's thread.
class TFakeSefaz::TServidor : public QTcpServer
{
public:
    explicit TServidor(std::shared_ptr<TEstado> aEstado)
        : m_estado(std::move(aEstado))
    { }

protected:
    void incomingConnection(qintptr aDescritor) override
    {
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(aDescritor)) {
            delete s;
            return;
        }
        QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
        {
            QMutexLocker l(&m_estado->trava);
            cfg.setLocalCertificate(QSslCertificate(m_estado->config.certificadoPem, QSsl::Pem));
            cfg.setPrivateKey(QSslKey(m_estado->config.chavePem, QSsl::Rsa, QSsl::Pem));
            cfg.setCaCertificates(m_estado->config.autoridadesClientes);
            s->setProperty("conexao", ++m_estado->conexoes);
        }
        cfg.setPeerVerifyMode(QSslSocket::VerifyPeer);
        s->setSslConfiguration(cfg);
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
        s->startServerEncryption();
    }

private:
    void doLer(QSslSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        for (;;) {
            const qsizetype fimCab = buf.indexOf("\r\n\r\n");
            if (fimCab < 0)
                return;
            QHash<QByteArray, QByteArray> cab;
            const QList<QByteArray> linhas = buf.left(fimCab).split('\n');
            for (qsizetype i = 1; i < linhas.size(); ++i) {
                const qsizetype dp = linhas.at(i).indexOf(':');
                if (dp > 0)
                    cab.insert(linhas.at(i).left(dp).trimmed().toLower(), linhas.at(i).mid(dp + 1).trimmed());
            }
            const qint64 tamanho = cab.value("content-length").toLongLong();
            if (buf.size() < fimCab + 4 + tamanho)
                return;
            const QList<QByteArray> primeira = linhas.value(0).trimmed().split(' ');
            const QByteArray corpo = buf.mid(fimCab + 4, tamanho);
            buf.remove(0, fimCab + 4 + tamanho);
            doAtender(s, QString::fromUtf8(primeira.value(1)), cab, corpo);
        }
    }

    // Pads an XML body to aTamanho bytes with a comment after the declaration (at the start without one).
    static QByteArray Preenchido(const QByteArray &aCorpo, qint64 aTamanho)
    {
        const qint64 falta = aTamanho - aCorpo.size() - 7;
        if (falta <= 0)
            return aCorpo;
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
        QByteArray r = "HTTP/1.1 " + QByteArray::number(aStatus) + (aStatus == 200 ? " OK" : " Internal Server Error")
            + "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nX-Simulador: fake-sefaz (Quillon, "
              "homologacao)\r\nContent-Length: "
            + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo;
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
        if (aRoteiro.atrasoMs > 0)
            QTimer::singleShot(aRoteiro.atrasoMs, this, enviar);
        else
            enviar();
    }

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
        const QString ultimo = aCaminho.section(u'/', -1).section(u'?', 0, 0);
        if (!doServicoPorNome(ultimo, req.servico)) {
            doResponder(s, 500, "<erro>servico desconhecido</erro>", {});
            return;
        }
        const TResposta roteiro = m_estado->doProxima(req.servico);

        QString erro;
        const auto env = TNoXml::doLer(QString::fromUtf8(aCorpo), &erro);
        const TNoXml *dados = env ? env->Procura(u"nfeDadosMsg"_s) : nullptr;
        const TNoXml *msg = dados && !dados->Filhos.isEmpty() ? dados->Filhos.first().get() : nullptr;
        if (env && (env->Nome != u"Envelope"_s || env->NamespaceUri != u"http://www.w3.org/2003/05/soap-envelope"_s))
            erro = u"Envelope SOAP 1.2 esperado"_s;
        if (dados)
            req.namespaceDadosMsg = dados->NamespaceUri;
        if (!msg) {
            req.errosSchema << (erro.isEmpty() ? u"nfeDadosMsg sem mensagem"_s : erro);
            registrar(req);
            doResponder(s, 500, "<erro>envelope invalido</erro>", {});
            return;
        }
        req.mensagem = msg->Bruto().toUtf8();
        QString schema;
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
        TSchemasNFe::Validar(req.mensagem, schema, &req.errosSchema, pasta);
        if (verificar) {
            QList<const TNoXml *> assinados;
            for (const auto &f : msg->Filhos)
                if (f->Nome == u"NFe"_s || f->Nome == u"evento"_s)
                    assinados << f.get();
            if (msg->Nome == u"inutNFe"_s)
                assinados << msg;
            for (const TNoXml *a : std::as_const(assinados)) {
                const TResultadoVerificacao v = TAssinaturaXml::doVerificar(a->Bruto().toUtf8());
                if (!v.IsValida())
                    req.errosAssinatura << (v.Erro.isEmpty() ? u"assinatura inválida"_s : v.Erro);
            }
        }
        registrar(req);

        switch (roteiro.comportamento) {
        case TComportamento::SemResposta:
            return;
        case TComportamento::Http500:
            doResponder(s, 500,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/"
                "05/soap-envelope\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value>"
                "</soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">Erro interno do simulador</soap:Text>"
                "</soap:Reason></soap:Fault></soap:Body></soap:Envelope>",
                roteiro);
            return;
        case TComportamento::ConexaoRedefinida: {
            // Linger 0 turns the close into a reset.
            struct linger lg;
            lg.l_onoff = 1;
            lg.l_linger = 0;
            ::setsockopt(static_cast<decltype(::socket(0, 0, 0))>(s->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                reinterpret_cast<const char *>(&lg), sizeof lg);
            s->abort();
            return;
        }
        case TComportamento::XmlMalformado:
            doResponder(
                s, 200, "<soap:Envelope><soap:Body><nfeResultMsg><retConsStatServ versao=\"4.00\"><cStat>1", roteiro);
            return;
        case TComportamento::Normal:
            break;
        }

        const bool producao = msg->Procura(u"tpAmb"_s) && msg->Procura(u"tpAmb"_s)->Texto.trimmed() == u"1"_s;
        int rejeicao = 0;
        if (!req.errosSchema.isEmpty())
            rejeicao = 215;
        else if (!req.errosAssinatura.isEmpty())
            rejeicao = 297;
        else if (producao)
            rejeicao = 252;
        const QString resposta = doMontarResposta(req.servico, *msg, roteiro, rejeicao);
        doResponder(s, 200, Envelope(NomeWsdl(req.servico), resposta), roteiro);
    }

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

    static QString Cabecalho(const QString &aRaiz, const QString &aVersao)
    {
        return u'<' + aRaiz + u" xmlns=\""_s + kNs + u"\" versao=\""_s + aVersao + u"\">"_s;
    }

    static QString Motivo(const TResposta &r, int aCStat)
    {
        return r.xMotivo.isEmpty() || r.cStat != aCStat ? TextoPadrao(aCStat) : r.xMotivo;
    }

    QString doProtocolo(const QString &aChave, const QString &aDigVal, int aCStat, const QString &aMotivo, bool aErrado)
    {
        const int cUF = aChave.left(2).toInt();
        QString p = u"<protNFe versao=\"4.00\"><infProt>"_s + Tag(u"tpAmb"_s, u"2"_s) + Tag(u"verAplic"_s, kVerAplic)
            + Tag(u"chNFe"_s, aChave) + Tag(u"dhRecbto"_s, DataHoraUTC(QDateTime::currentDateTime()));
        if (IsAutorizado(aCStat) || IsDenegado(aCStat))
            p += Tag(u"nProt"_s, m_estado->doNumero(cUF));
        if (!aDigVal.isEmpty()) {
            const QString dv = aErrado
                ? QString::fromLatin1(QCryptographicHash::hash(aDigVal.toUtf8(), QCryptographicHash::Sha1).toBase64())
                : aDigVal;
            p += Tag(u"digVal"_s, dv);
        }
        p += Tag(u"cStat"_s, QString::number(aCStat)) + Tag(u"xMotivo"_s, aMotivo) + u"</infProt></protNFe>"_s;
        if (IsAutorizado(aCStat) || IsDenegado(aCStat)) {
            QMutexLocker l(&m_estado->trava);
            TDocumentoSefaz &d = m_estado->documentos[aChave];
            d.cStat = aCStat;
            d.protNFe = p;
            d.digVal = aDigVal;
        }
        return p;
    }

    QString doMontarResposta(TServico aServico, const TNoXml &aMsg, const TResposta &r, int aRejeicao)
    {
        const QString agora = DataHoraUTC(QDateTime::currentDateTime());
        switch (aServico) {
        case TServico::Status: {
            const int c = aRejeicao ? aRejeicao : (r.cStat ? r.cStat : 107);
            return Cabecalho(u"retConsStatServ"_s, u"4.00"_s) + Tag(u"tpAmb"_s, u"2"_s) + Tag(u"verAplic"_s, kVerAplic)
                + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c))
                + Tag(u"cUF"_s, aMsg.Valor(u"cUF"_s).isEmpty() ? u"35"_s : aMsg.Valor(u"cUF"_s))
                + Tag(u"dhRecbto"_s, agora) + Tag(u"tMed"_s, u"1"_s)
                + Tag(u"xObs"_s, u"Simulador local do Quillon: nada aqui tem validade fiscal"_s)
                + u"</retConsStatServ>"_s;
        }
        case TServico::Autorizacao: {
            QList<TDocumentoLote> docs;
            const auto nfes = aMsg.Todos(u"NFe"_s);
            for (const auto &n : nfes) {
                // The key and digest of the NFe's own infNFe and Signature, as an authoriser reads
                // them: never a look-alike nested deeper in the document.
                const TNoXml &inf = n->Filho(u"infNFe"_s);
                const TNoXml &dv
                    = n->Filho(u"Signature"_s).Filho(u"SignedInfo"_s).Filho(u"Reference"_s).Filho(u"DigestValue"_s);
                docs.append({ inf.Atributo(u"Id"_s).mid(3), dv.Texto.trimmed() });
            }
            const int cUF = docs.isEmpty() ? 35 : docs.first().chave.left(2).toInt();
            const bool sincrono = aMsg.Valor(u"indSinc"_s) == u"1"_s;
            int c = aRejeicao ? aRejeicao : r.cStat;
            if (!c)
                c = sincrono ? 104 : 103;
            if (!aRejeicao && !r.cStat && !sincrono && docs.size() == 1)
                c = 452; // as the authorisers do
            QString ret = Cabecalho(u"retEnviNFe"_s, u"4.00"_s) + Tag(u"tpAmb"_s, u"2"_s)
                + Tag(u"verAplic"_s, kVerAplic) + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c))
                + Tag(u"cUF"_s, QString::number(cUF)) + Tag(u"dhRecbto"_s, agora);
            if (c == 103) {
                const QString nRec = m_estado->doNumero(cUF);
                {
                    QMutexLocker l(&m_estado->trava);
                    m_estado->lotes.insert(nRec, docs);
                }
                ret += u"<infRec>"_s + Tag(u"nRec"_s, nRec) + Tag(u"tMed"_s, u"1"_s) + u"</infRec>"_s;
            } else if (c == 104 && !docs.isEmpty()) {
                const int cp = r.cStatProtocolo ? r.cStatProtocolo : 100;
                ret += doProtocolo(docs.first().chave, docs.first().digVal, cp,
                    r.cStat == 104 && !r.xMotivo.isEmpty() ? r.xMotivo : TextoPadrao(cp), r.digValErrado);
            }
            return ret + u"</retEnviNFe>"_s;
        }
        case TServico::RetAutorizacao: {
            const QString nRec = aMsg.Valor(u"nRec"_s);
            QList<TDocumentoLote> docs;
            bool conhecido = false;
            {
                QMutexLocker l(&m_estado->trava);
                conhecido = m_estado->lotes.contains(nRec);
                docs = m_estado->lotes.value(nRec);
            }
            int c = aRejeicao ? aRejeicao : r.cStat;
            if (!c)
                c = conhecido ? 104 : 106;
            const int cUF = nRec.mid(1, 2).toInt() ? nRec.mid(1, 2).toInt() : 35;
            QString ret = Cabecalho(u"retConsReciNFe"_s, u"4.00"_s) + Tag(u"tpAmb"_s, u"2"_s)
                + Tag(u"verAplic"_s, kVerAplic) + Tag(u"nRec"_s, nRec) + Tag(u"cStat"_s, QString::number(c))
                + Tag(u"xMotivo"_s, Motivo(r, c)) + Tag(u"cUF"_s, QString::number(cUF)) + Tag(u"dhRecbto"_s, agora);
            if (c == 104) {
                const int cp = r.cStatProtocolo ? r.cStatProtocolo : 100;
                for (const TDocumentoLote &d : std::as_const(docs))
                    ret += doProtocolo(d.chave, d.digVal, cp,
                        r.cStat == 104 && !r.xMotivo.isEmpty() ? r.xMotivo : TextoPadrao(cp), r.digValErrado);
            }
            return ret + u"</retConsReciNFe>"_s;
        }
        case TServico::Consulta: {
            const QString chave = aMsg.Valor(u"chNFe"_s);
            TDocumentoSefaz doc;
            bool conhecido = false;
            {
                QMutexLocker l(&m_estado->trava);
                conhecido = m_estado->documentos.contains(chave);
                doc = m_estado->documentos.value(chave);
            }
            int c = aRejeicao ? aRejeicao : r.cStat;
            if (!c)
                c = conhecido ? doc.cStat : 217;
            QString ret = Cabecalho(u"retConsSitNFe"_s, u"4.00"_s) + Tag(u"tpAmb"_s, u"2"_s)
                + Tag(u"verAplic"_s, kVerAplic) + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c))
                + Tag(u"cUF"_s, QString::number(chave.left(2).toInt())) + Tag(u"dhRecbto"_s, agora)
                + Tag(u"chNFe"_s, chave);
            if (!aRejeicao && c != 217) {
                QString prot = doc.protNFe;
                const bool cancelada = c == 101 || c == 135 || c == 151 || c == 155;
                if (prot.isEmpty() || ((IsAutorizado(c) || IsDenegado(c)) && doc.cStat != c))
                    prot = doProtocolo(
                        chave, doc.digVal, cancelada ? 100 : c, TextoPadrao(cancelada ? 100 : c), r.digValErrado);
                if (r.digValErrado && !doc.digVal.isEmpty())
                    prot = doProtocolo(chave, doc.digVal, doc.cStat ? doc.cStat : 100, TextoPadrao(100), true);
                if (IsAutorizado(c) || IsDenegado(c) || cancelada)
                    ret += prot;
                for (const QString &e : std::as_const(doc.eventos))
                    ret += e;
            }
            return ret + u"</retConsSitNFe>"_s;
        }
        case TServico::Inutilizacao: {
            const TNoXml &inf = aMsg.Filho(u"infInut"_s);
            const QString faixa = inf.Atributo(u"Id"_s);
            int c = aRejeicao ? aRejeicao : r.cStat;
            if (!c) {
                QMutexLocker l(&m_estado->trava);
                c = m_estado->faixasInutilizadas.contains(faixa) ? 563 : 102;
                m_estado->faixasInutilizadas.insert(faixa);
            }
            const int cUF = inf.Inteiro(u"cUF"_s) ? inf.Inteiro(u"cUF"_s) : 35;
            QString ret = Cabecalho(u"retInutNFe"_s, u"4.00"_s) + u"<infInut>"_s + Tag(u"tpAmb"_s, u"2"_s)
                + Tag(u"verAplic"_s, kVerAplic) + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c))
                + Tag(u"cUF"_s, QString::number(cUF));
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
                    const int c = r.cStat ? r.cStat : 135;
                    QString re = u"<retEvento versao=\"1.00\"><infEvento>"_s + Tag(u"tpAmb"_s, u"2"_s)
                        + Tag(u"verAplic"_s, kVerAplic) + Tag(u"cOrgao"_s, inf.Valor(u"cOrgao"_s))
                        + Tag(u"cStat"_s, QString::number(c)) + Tag(u"xMotivo"_s, Motivo(r, c)) + Tag(u"chNFe"_s, chave)
                        + Tag(u"tpEvento"_s, inf.Valor(u"tpEvento"_s));
                    if (IsEventoRegistrado(c))
                        re += Tag(u"xEvento"_s,
                            tipo == 110110 ? u"Carta de Correcao registrada"_s : u"Cancelamento registrado"_s);
                    re += Tag(u"nSeqEvento"_s, inf.Valor(u"nSeqEvento"_s)) + Tag(u"dhRegEvento"_s, agora);
                    if (IsEventoRegistrado(c))
                        re += Tag(u"nProt"_s, m_estado->doNumero(inf.Valor(u"cOrgao"_s).toInt()));
                    re += u"</infEvento></retEvento>"_s;
                    ret += re;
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
    QHash<QSslSocket *, QByteArray> m_buffers;
};

TFakeSefaz::TFakeSefaz()
    : m_estado(std::make_shared<TEstado>())
{ }

TFakeSefaz::~TFakeSefaz()
{
    doParar();
}

void TFakeSefaz::doIniciar(const TConfiguracao &aConfiguracao)
{
    doParar();
    {
        QMutexLocker l(&m_estado->trava);
        m_estado->config = aConfiguracao;
    }
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(u"fake-sefaz"_s);
    m_servidor = new TServidor(m_estado);
    m_servidor->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_servidor, &QObject::deleteLater);
    m_thread->start();
    bool ok = false;
    QString erro;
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
        doParar();
        throw EQuillon(u"fake-sefaz: não foi possível escutar em 127.0.0.1: "_s + erro);
    }
}

void TFakeSefaz::doParar()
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

quint16 TFakeSefaz::Porta() const
{
    QMutexLocker l(&m_estado->trava);
    return m_estado->porta;
}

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
    return u"https://127.0.0.1:"_s + QString::number(Porta()) + u"/ws/"_s + NomeServico(aServico);
}

void TFakeSefaz::doRoteiro(TServico aServico, const TResposta &aResposta)
{
    QMutexLocker l(&m_estado->trava);
    m_estado->roteiro[static_cast<int>(aServico)].append(aResposta);
}

void TFakeSefaz::doLimparRoteiro()
{
    QMutexLocker l(&m_estado->trava);
    m_estado->roteiro.clear();
}

void TFakeSefaz::doCarregarRoteiro(const QString &aTexto)
{
    const QStringList linhas = aTexto.split(u'\n');
    for (const QString &bruta : linhas) {
        const QString linha = bruta.trimmed();
        if (linha.isEmpty() || linha.startsWith(u'#'))
            continue;
        const QStringList partes = linha.split(u' ', Qt::SkipEmptyParts);
        TServico servico;
        if (partes.size() < 2 || !doServicoPorNome(partes.at(0), servico))
            throw EQuillon(u"fake-sefaz: linha de roteiro inválida: "_s + linha);
        TResposta r;
        const QString p1 = partes.at(1).toLower();
        if (p1 == u"sem-resposta"_s)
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
            const int n = partes.at(2).toInt(&ok);
            const int mb = p1 == u"enorme"_s ? n : partes.value(3, u"0"_s).toInt(&ok);
            if (!ok || n <= 0 || mb < 0 || mb > 1024)
                throw EQuillon(u"fake-sefaz: linha de roteiro inválida: "_s + linha);
            if (p1 == u"lento"_s)
                r.intervaloPedacosMs = n;
            r.tamanho = qint64(mb) * 1024 * 1024;
        } else {
            bool ok = false;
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
        t += u'[' + s + u"]\n"_s;
        for (const auto &[chave, servico] : chaves)
            t += chave + u'=' + Url(servico) + u'\n';
        t += u'\n';
    }
    return t;
}

QString TFakeSefaz::TextoTabelaHomologacao() const
{
    QStringList secoes;
    for (const QString &a : { u"AM"_s, u"BA"_s, u"GO"_s, u"MG"_s, u"MS"_s, u"MT"_s, u"PE"_s, u"PR"_s, u"RS"_s, u"SP"_s,
             u"SVRS"_s, u"SVAN"_s, u"SVC-AN"_s, u"SVC-RS"_s, u"AN"_s })
        secoes << u"NFe_"_s + a + u"_H"_s;
    return TextoTabelaServicos(secoes);
}
