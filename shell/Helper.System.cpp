/*
 * Independent helpers for versions, pauses, numbers, internet checks, Brazilian document numbers
 * and logging. ABNT rounding works on decimal text rather than on doubles: doLeDecimal turns the
 * text into a digit string with a decimal point position, and doArredondaEscalado rounds that
 * string using ToComparaFracao for the discarded part. The double overload enters the same path
 * through 15-significant-digit text. doGetBuildInfo finds the kMarcaVersao marker in an
 * executable's bytes. The network checks read their time-outs from the settings through THelperIni
 * and block the caller.
 */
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

// Group separators are left out on output and refused on input, so 1234.5 becomes "1234,5" and
// "1.234,5" does not parse.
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

// An exact decimal number read from its text: the digits in order, the point after `inteiros` of them.
struct TDecimalExato
{
    // Sign kept apart; digits holds the magnitude only.
    bool negativo = false;
    QString digitos;
    // May turn negative during exponent handling before doLeDecimal normalises it.
    qsizetype inteiros = 0;
};

bool IsDigito(QChar c)
{
    // Accepts ASCII digits only, while QChar::isDigit also accepts the digits of other scripts.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Sign, digits with at most one point or comma, and an optional exponent (the form of a double's text).
bool doLeDecimal(QStringView aTexto, TDecimalExato &d)
{
    // Trace "-1,25e1": negative, digits "125", one integer digit, the exponent adds 1, giving
    // 12.5.
    const QStringView t = aTexto.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        d.negativo = t[i++] == u'-';
    bool separador = false;
    for (; i < t.size(); ++i) {
        if (IsDigito(t[i])) {
            d.digitos.append(t[i]);
            if (!separador)
                ++d.inteiros;
        } else if ((t[i] == u'.' || t[i] == u',') && !separador) {
            separador = true;
        } else {
            break;
        }
    }
    // A text with no digits, such as "." or "-", is rejected; ".5" is accepted with zero integer
    // digits.
    if (d.digitos.isEmpty())
        return false;
    if (i < t.size()) {
        if (t[i] != u'e' && t[i] != u'E')
            return false;
        ++i;
        bool negativo = false;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            negativo = t[i++] == u'-';
        int expoente = 0;
        int lidos = 0;
        // Reads at most four exponent digits; a fifth is left unread and the check below rejects
        // the text.
        for (; i < t.size() && IsDigito(t[i]) && lidos < 4; ++i, ++lidos)
            expoente = expoente * 10 + (t[i].unicode() - u'0');
        // An exponent needs at least one digit, and nothing may follow it.
        if (lidos == 0 || i != t.size())
            return false;
        d.inteiros += negativo ? -expoente : expoente;
    }
    // "1e-3": digits "1" with position -2 become "001" with position 0, that is 0.001.
    if (d.inteiros < 0) {
        d.digitos.prepend(QString(-d.inteiros, u'0'));
        d.inteiros = 0;
    }
    // "5e2": digits "5" with position 3 become "500".
    if (d.inteiros > d.digitos.size())
        d.digitos.append(QString(d.inteiros - d.digitos.size(), u'0'));
    return true;
}

// Compares two decimal fractions written as their digits after the point ("499" is 0.499).
int ToComparaFracao(QStringView a, QStringView b)
{
    // A missing digit counts as zero, so "5" equals "500"; comparing digit by digit from the left
    // matches the numeric order of fractions.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const char16_t x = i < a.size() ? a[i].unicode() : u'0';
        const char16_t y = i < b.size() ? b[i].unicode() : u'0';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

qint64 doArredondaEscalado(QStringView aValor, int aDecimais, bool &aNegativo)
{
    TDecimalExato d;
    if (!doLeDecimal(aValor, d))
        throw EQuillon(u"Valor inválido para arredondamento: \"%1\""_s.arg(aValor.left(60)));
    // Kept digits: the integer digits plus the decimals; "2.675" at 2 places keeps 3 digits.
    const qsizetype mantidos = d.inteiros + std::max(0, aDecimais);
    // Padding with zeros ensures all kept digits exist: "2" at 2 places becomes "2000" and keeps
    // "200".
    if (d.digitos.size() < mantidos + 1)
        d.digitos.append(QString(mantidos + 1 - d.digitos.size(), u'0'));
    QStringView parte = QStringView(d.digitos).left(mantidos);
    // Leading zeros are dropped so the 18-digit limit counts significant digits; "0.004" at 2
    // places keeps "000", which becomes empty, giving 0.
    while (!parte.isEmpty() && parte.front() == u'0')
        parte = parte.mid(1);
    // 18 decimal digits always fit in qint64, so the accumulation below cannot overflow.
    if (parte.size() > 18)
        throw EQuillon(u"Valor grande demais para arredondamento: \"%1\""_s.arg(aValor.left(60)));
    qint64 valor = 0;
    for (QChar c : parte)
        valor = valor * 10 + (c.unicode() - u'0');
    // The discarded part, as a fraction of the last kept place, is exactly one half when it lies within the
    // tolerance of it (0.499 to 0.501 of that place: 0.00001 at two places); then the kept digit is made even.
    const QStringView descartado = QStringView(d.digitos).mid(mantidos);
    bool sobe;
    // "2.675" at 2: kept 267, discarded "5" lies between "499" and "501", so it is a tie and odd
    // 267 rises to 268; "2.665" stays 266; "2.6751" has "51" above "501", so it rises.
    if (ToComparaFracao(descartado, u"501") > 0)
        sobe = true;
    else if (ToComparaFracao(descartado, u"499") < 0)
        sobe = false;
    else
        sobe = valor % 2 == 1;
    if (sobe)
        ++valor;
    // A value that rounds to zero is never negative, so "-0.001" gives "0.00" rather than "-0.00".
    aNegativo = d.negativo && valor != 0;
    return valor;
}

} // namespace

QString THelperSystem::FormataNumeroVersao(qint64 aNumero)
{
    // Prefixing "100" and taking the two characters after it: 3 gives "1003" and "3"; 123 gives
    // "100123" and "12".
    return (u"100"_s + QString::number(aNumero)).mid(3, 2);
}

QString THelperSystem::doGetBuildInfo(const QString &AExecutavel)
{
    // An empty path formats the version numbers compiled into this program.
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
    // Each occurrence is tried in turn, searching again from one past the previous hit.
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
    // Zero means 16 rounds; n seconds means n*1000+1 rounds of a 1 ms sleep plus event processing,
    // so the pause grows with the time events take.
    const int vezes = aSegundo == 0 ? 16 : aSegundo * 1000 + 1;
    for (int i = 0; i < vezes; ++i) {
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
}

double THelperSystem::doTruncaValores(int Decimais, double Valor)
{
    const QLocale br = doLocaleBrasil();
    // Fifteen significant digits with a decimal comma: 2.678 gives "2,678".
    const QString texto = br.toString(Valor, 'g', 15);
    if (texto.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
        // Exponent form (below 0.0001 or above 10^15): its text cannot be cut by digits.
        const double escala = std::pow(10.0, std::max(0, Decimais));
        return std::trunc(Valor * escala) / escala;
    }
    QString copia;
    int contagem = 0;
    bool virgula = false;
    // The comma itself counts as the first position: with 2 decimals "2,678" copies "2,67" and
    // stops, while with 0 it stops after "2,".
    for (const QChar c : texto) {
        copia.append(c);
        if (c == QLatin1Char(','))
            virgula = true;
        if (virgula && ++contagem > Decimais)
            break;
    }
    // Removes the comma left when no decimal is kept, as with 0 decimals.
    if (copia.endsWith(QLatin1Char(',')))
        copia.chop(1);
    bool ok = false;
    const double resultado = br.toDouble(copia, &ok);
    // If the cut text does not parse, the original value is returned.
    return ok ? resultado : Valor;
}

bool THelperSystem::IsPossuiInternet(const QString &AUrl)
{
    const QString endereco
        = AUrl.isEmpty() ? THelperIni::doLeStringPadrao(Ini::SISTEMA, Ini::URL_TESTE_INTERNET) : AUrl;
    // An address without a scheme is treated as https.
    const QUrl url(endereco.contains(u"://"_s) ? endereco : u"https://"_s + endereco);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // An explicit port wins; otherwise 80 for http and 443 for any other scheme.
    const int porta = url.port(url.scheme().compare(u"http"_s, Qt::CaseInsensitive) == 0 ? 80 : 443);
    const int tempo = THelperIni::doLeIntegerPadrao(Ini::SISTEMA, Ini::TEMPO_TESTE_INTERNET);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(porta));
    // A setting of zero or less falls back to 3000 ms.
    const bool conectou = socket.waitForConnected(tempo > 0 ? tempo : 3000);
    // Only reachability is measured; the connection is dropped at once without sending data.
    socket.abort();
    return conectou;
}

bool THelperSystem::doDataInternetDiferente()
{
    if (!IsPossuiInternet())
        return false;

    QString base = THelperIni::doLeStringPadrao(Ini::SISTEMA, Ini::URL_API);
    // Trailing slashes are removed so the joined path has no double slash.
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
    // Declared after the manager so the reply is deleted first.
    std::unique_ptr<QNetworkReply> resposta(rede.get(requisicao));
    QEventLoop espera;
    QObject::connect(resposta.get(), &QNetworkReply::finished, &espera, &QEventLoop::quit);
    // A reply already finished would never emit finished again, so the wait is skipped; user input
    // is held back during the wait.
    if (!resposta->isFinished())
        espera.exec(QEventLoop::ExcludeUserInputEvents);

    const QString endereco = url.toString();
    if (resposta->error() != QNetworkReply::NoError)
        throw EQuillon(
            u"Não foi possível consultar a data na internet (%1): %2"_s.arg(endereco, resposta->errorString()));
    QString corpo = QString::fromUtf8(resposta->readAll()).trimmed();
    // A body sent as a quoted string has its quotes removed.
    if (corpo.size() >= 2 && corpo.startsWith(QLatin1Char('"')) && corpo.endsWith(QLatin1Char('"')))
        corpo = corpo.mid(1, corpo.size() - 2).trimmed();
    const QDate data = QDate::fromString(corpo, u"dd/MM/yyyy"_s);
    if (!data.isValid())
        throw EQuillon(
            u"A consulta da data na internet (%1) não respondeu uma data: %2"_s.arg(endereco, corpo.left(100)));
    // Only the calendar day matters, compared with the local date.
    return data.toString(u"dd/MM/yyyy"_s) != QDate::currentDate().toString(u"dd/MM/yyyy"_s);
}

bool THelperSystem::doValueIn(int AValue, const QList<int> &AValues)
{
    return AValues.contains(AValue);
}

QString THelperSystem::ToDocumento(QStringView ATexto)
{
    QString r;
    r.reserve(ATexto.size());
    for (QChar c : ATexto) {
        const char16_t u = c.unicode();
        // Digits and upper-case letters are kept, lower-case letters are upper-cased, and
        // everything else is dropped.
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z'))
            r.append(c);
        else if (u >= u'a' && u <= u'z')
            r.append(QChar(char16_t(u - u'a' + u'A')));
    }
    return r;
}

QString THelperSystem::doLimparString(const QString &ATexto)
{
    QString texto = ATexto;
    if (texto.isEmpty())
        return texto;
    // Every occurrence of each listed character is removed.
    for (const QChar c : QStringView(u"-.,:;* /\\_+()"))
        texto.remove(c);
    return texto;
}

int THelperSystem::ToDigitoCNPJ(QStringView ABase)
{
    // A 12-character base gives the first check digit; 13 characters, including the first digit,
    // give the second.
    if (ABase.size() != 12 && ABase.size() != 13)
        return -1;
    int soma = 0;
    int peso = 2;
    // Weights 2..9 from the right, then back to 2; each character counts its code minus 48, so 'A'
    // counts 17.
    for (qsizetype i = ABase.size() - 1; i >= 0; --i) {
        const char16_t c = ABase[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')))
            return -1;
        soma += (c - u'0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    // A remainder of 0 or 1 gives digit 0.
    return resto < 2 ? 0 : 11 - resto;
}

bool THelperSystem::IsCNPJ(QStringView ACNPJ)
{
    // Fixed space for 14 characters; a fifteenth significant character returns false before it
    // could be stored.
    char16_t c[14];
    int n = 0;
    for (QChar ch : ACNPJ) {
        const char16_t u = ch.unicode();
        if (u == u'.' || u == u'/' || u == u'-' || u == u' ')
            continue;
        if (n == 14)
            return false;
        c[n++] = u;
    }
    // Exactly 14 characters, and the two check digits must be numeric even in an alphanumeric
    // CNPJ.
    if (n != 14 || !IsDigito(QChar(c[12])) || !IsDigito(QChar(c[13])))
        return false;
    if (std::all_of(c + 1, c + 14, [&](char16_t x) { return x == c[0]; }))
        return false;
    const QStringView base(c, 13);
    // The first digit is checked over the 12-character base, the second over those 12 plus the
    // first digit.
    return ToDigitoCNPJ(base.left(12)) == c[12] - u'0' && ToDigitoCNPJ(base) == c[13] - u'0';
}

QString THelperSystem::doFormataCNPJCPF(const QString &ADocumento)
{
    // Punctuation is removed and letters are upper-cased before the length decides between CNPJ
    // and CPF.
    const QString d = doLimparString(ADocumento.trimmed()).toUpper();
    if (d.size() == 14)
        return u"%1.%2.%3/%4-%5"_s.arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    if (d.size() == 11)
        return u"%1.%2.%3-%4"_s.arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    // Other lengths return the original text, not the cleaned one.
    return ADocumento;
}

QString THelperSystem::doArredondaABNT(QStringView AValor, int ADecimais)
{
    const int decimais = std::max(0, ADecimais);
    bool negativo = false;
    const qint64 valor = doArredondaEscalado(AValor, decimais, negativo);
    // Zero-padded to at least one integer digit: 5 at 2 places gives "005", then "0.05"; 268 gives
    // "2.68".
    QString texto = QString::number(valor).rightJustified(decimais + 1, u'0');
    if (decimais > 0)
        texto.insert(texto.size() - decimais, u'.');
    return negativo ? u'-' + texto : texto;
}

qint64 THelperSystem::doArredondaABNTEscalado(QStringView AValor, int ADecimais)
{
    bool negativo = false;
    const qint64 valor = doArredondaEscalado(AValor, ADecimais, negativo);
    // The sign is put back on the scaled magnitude: "-2.675" gives -268.
    return negativo ? -valor : valor;
}

double THelperSystem::doArredondaABNT(double AValor, int ADecimais)
{
    // NaN and infinities are returned unchanged, because their text would not parse as a decimal.
    if (!std::isfinite(AValor))
        return AValor;
    // QString::number writes a point and, for extreme values, an exponent; doLeDecimal accepts
    // both.
    return doArredondaABNT(QString::number(AValor, 'g', 15), ADecimais).toDouble();
}

void THelperSystem::doGravaLog(const QString &aArquivo, const QString &aMensagem)
{
    THelperLog::doAnexaLinha(THelperLog::PastaLog(), aArquivo, true, aMensagem);
}

void THelperSystem::doGravaLogCampos(const QString &aArquivo, const QList<TValorLog> &aCampos)
{
    // An empty name selects the default campos log file.
    const QString arquivo = aArquivo.isEmpty() ? Log::ARQUIVO_CAMPOS.toString() : aArquivo;
    for (const TValorLog &campo : aCampos)
        doGravaLog(
            arquivo, u"CAMPO ["_s + campo.nome + u"] -> "_s + THelperLog::FormataValorLog(campo.nome, campo.valor));
}
