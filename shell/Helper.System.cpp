#include "Helper.System.h"

#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Log.h"
#include "Quillon.Erro.h"
#include "Versao.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Compiled into every program that links the shell, so the update screen can read the version of a
// downloaded executable without running it.
#if defined(__GNUC__)
[[gnu::used]]
#endif
constexpr char kMarcaVersao[]
    = "QUILLON_VERSAO=" QUILLON_VERSAO_TEXTO;

QLocale doLocaleBrasil()
{
    QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QString doVersaoDoTexto(const QByteArray &aTexto)
{
    QStringList partes;
    const auto numeros = aTexto.split('.');
    for (int i = 0; i < 4; ++i)
        partes.append(THelperSystem::FormataNumeroVersao(i < numeros.size() ? numeros.at(i).toLongLong() : 0));
    return partes.join(QLatin1Char('.'));
}

} // namespace

QString THelperSystem::FormataNumeroVersao(qint64 aNumero)
{
    return (u"100"_s + QString::number(aNumero)).mid(3, 2);
}

QString THelperSystem::doGetBuildInfo(const QString &AExecutavel)
{
    if (AExecutavel.isEmpty()) {
        return QStringList { FormataNumeroVersao(QUILLON_VERSAO_MAJOR), FormataNumeroVersao(QUILLON_VERSAO_MINOR),
            FormataNumeroVersao(QUILLON_VERSAO_RELEASE), FormataNumeroVersao(QUILLON_VERSAO_BUILD) }
            .join(QLatin1Char('.'));
    }
    QFile arquivo(AExecutavel);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(u"Não foi possível ler a versão do programa %1: %2"_s.arg(AExecutavel, arquivo.errorString()));
    const QByteArray conteudo = arquivo.readAll();
    // The prefix alone also occurs in the binary (it is this search's needle): only a prefix followed by
    // a digit is the marker.
    const QByteArray prefixo = QByteArray(kMarcaVersao).left(int(sizeof("QUILLON_VERSAO=")) - 1);
    for (qsizetype pos = conteudo.indexOf(prefixo); pos >= 0; pos = conteudo.indexOf(prefixo, pos + 1)) {
        qsizetype fim = pos + prefixo.size();
        const qsizetype inicio = fim;
        while (fim < conteudo.size()
            && (std::isdigit(static_cast<unsigned char>(conteudo.at(fim))) || conteudo.at(fim) == '.'))
            ++fim;
        if (fim > inicio && std::isdigit(static_cast<unsigned char>(conteudo.at(inicio))))
            return doVersaoDoTexto(conteudo.mid(inicio, fim - inicio));
    }
    throw EQuillon(u"O arquivo %1 não é um programa Quillon: a versão não foi encontrada."_s.arg(AExecutavel));
}

void THelperSystem::doSleepNoFreeze(int aSegundo)
{
    const int vezes = aSegundo == 0 ? 16 : aSegundo * 1000 + 1;
    for (int i = 0; i < vezes; ++i) {
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
}

double THelperSystem::doTruncaValores(int Decimais, double Valor)
{
    const QLocale br = doLocaleBrasil();
    const QString texto = br.toString(Valor, 'g', 15);
    if (texto.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
        // Exponent form (below 0.0001 or above 10^15): its text cannot be cut by digits.
        const double escala = std::pow(10.0, std::max(0, Decimais));
        return std::trunc(Valor * escala) / escala;
    }
    QString copia;
    int contagem = 0;
    bool virgula = false;
    for (const QChar c : texto) {
        copia.append(c);
        if (c == QLatin1Char(','))
            virgula = true;
        if (virgula && ++contagem > Decimais)
            break;
    }
    if (copia.endsWith(QLatin1Char(',')))
        copia.chop(1);
    bool ok = false;
    const double resultado = br.toDouble(copia, &ok);
    return ok ? resultado : Valor;
}

bool THelperSystem::IsPossuiInternet(const QString &AUrl)
{
    const QString endereco
        = AUrl.isEmpty() ? THelperIni::doLeStringPadrao(Ini::SISTEMA, Ini::URL_TESTE_INTERNET) : AUrl;
    const QUrl url(endereco.contains(u"://"_s) ? endereco : u"https://"_s + endereco);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const int porta = url.port(url.scheme().compare(u"http"_s, Qt::CaseInsensitive) == 0 ? 80 : 443);
    const int tempo = THelperIni::doLeIntegerPadrao(Ini::SISTEMA, Ini::TEMPO_TESTE_INTERNET);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(porta));
    const bool conectou = socket.waitForConnected(tempo > 0 ? tempo : 3000);
    socket.abort();
    return conectou;
}

bool THelperSystem::doDataInternetDiferente()
{
    if (!IsPossuiInternet())
        return false;

    QString base = THelperIni::doLeStringPadrao(Ini::SISTEMA, Ini::URL_API);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + u"/sistema/current-date"_s);
    const int tempo = THelperIni::doLeIntegerPadrao(Ini::SISTEMA, Ini::TEMPO_API);

    QNetworkAccessManager rede;
    QNetworkRequest requisicao(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    requisicao.setSslConfiguration(tls);
    requisicao.setTransferTimeout(tempo > 0 ? tempo : 15000);
    std::unique_ptr<QNetworkReply> resposta(rede.get(requisicao));
    QEventLoop espera;
    QObject::connect(resposta.get(), &QNetworkReply::finished, &espera, &QEventLoop::quit);
    if (!resposta->isFinished())
        espera.exec(QEventLoop::ExcludeUserInputEvents);

    const QString endereco = url.toString();
    if (resposta->error() != QNetworkReply::NoError)
        throw EQuillon(
            u"Não foi possível consultar a data na internet (%1): %2"_s.arg(endereco, resposta->errorString()));
    QString corpo = QString::fromUtf8(resposta->readAll()).trimmed();
    if (corpo.size() >= 2 && corpo.startsWith(QLatin1Char('"')) && corpo.endsWith(QLatin1Char('"')))
        corpo = corpo.mid(1, corpo.size() - 2).trimmed();
    const QDate data = QDate::fromString(corpo, u"dd/MM/yyyy"_s);
    if (!data.isValid())
        throw EQuillon(
            u"A consulta da data na internet (%1) não respondeu uma data: %2"_s.arg(endereco, corpo.left(100)));
    return data.toString(u"dd/MM/yyyy"_s) != QDate::currentDate().toString(u"dd/MM/yyyy"_s);
}

bool THelperSystem::doValueIn(int AValue, const QList<int> &AValues)
{
    return AValues.contains(AValue);
}

QString THelperSystem::doLimparString(const QString &ATexto)
{
    QString texto = ATexto;
    if (texto.isEmpty())
        return texto;
    for (const QChar c : QStringView(u"-.,:;* /\\_+()"))
        texto.remove(c);
    return texto;
}

void THelperSystem::doGravaLog(const QString &aArquivo, const QString &aMensagem)
{
    THelperLog::doAnexaLinha(THelperLog::PastaLog(), aArquivo, true, aMensagem);
}

void THelperSystem::doGravaLogCampos(const QString &aArquivo, const QList<TValorLog> &aCampos)
{
    const QString arquivo = aArquivo.isEmpty() ? Log::ARQUIVO_CAMPOS.toString() : aArquivo;
    for (const TValorLog &campo : aCampos)
        doGravaLog(
            arquivo, u"CAMPO ["_s + campo.nome + u"] -> "_s + THelperLog::FormataValorLog(campo.nome, campo.valor));
}
