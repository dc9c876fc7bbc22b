/*
 * Converts certificate expiry instants into calendar days on Brasília's clock, and wraps the
 * certificate engine for the screens: reading an A1 serial, testing a configured certificate,
 * formatting its data and listing installed certificates. All date conversions share one zone
 * object, built once. doTestar checks its inputs in a fixed order before it loads anything.
 */
#include "Service.Certificado.h"

#include "Quillon.Erro.h"

#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;

namespace {
QTimeZone fusoBrasilia()
{
    // The zone is built on the first call only, as a function-local static, so the lookup happens
    // once per process.
    static const QTimeZone fuso = [] {
        QTimeZone z(QByteArrayLiteral("America/Sao_Paulo"));
        // Without the zone database Brasília is UTC-3 (no daylight saving since 2019).
        return z.isValid() ? z : QTimeZone(-3 * 3600);
    }();
    return fuso;
}
} // namespace

QDate ValidadeCertificado::doDiaBrasilia(const QDateTime &aInstante)
{
    return aInstante.toTimeZone(fusoBrasilia()).date();
}

QString ValidadeCertificado::doTexto(const QDateTime &aInstante)
{
    // An invalid instant gives an empty text instead of a formatted invalid date.
    return aInstante.isValid() ? doDiaBrasilia(aInstante).toString(u"dd/MM/yyyy"_s) : QString();
}

QDate ValidadeCertificado::doHoje()
{
    return doDiaBrasilia(QDateTime::currentDateTimeUtc());
}

QString TServiceCertificado::doLerNumeroSerieA1(const QByteArray &aPfx, const QByteArray &aSenha)
{
    return TCertificado::doCarregarPFX(aPfx, aSenha)->NumeroSerie();
}

TInfoCertificado TServiceCertificado::doTestar(
    const QString &aTipo, const QString &aNumero, const QByteArray &aSenha, const QByteArray &aPfx)
{
    if (aNumero.trimmed().isEmpty())
        throw EQuillon(u"Informe o CAMINHO ou NÚMERO do certificado !"_s);
    if (aSenha.isEmpty())
        throw EQuillon(u"Informe o SENHA do certificado !"_s);
    // The same loading the engine does when it signs, so a test that passes means signing will too.
    TConfigCertificado config;
    // The type is trimmed and upper-cased, so " a1" and "A1" take the same branch; the A1 path in
    // aNumero is passed untrimmed.
    const QString tipo = aTipo.trimmed().toUpper();
    if (tipo == u"A3"_s)
        config.NumeroSerie(aNumero.trimmed()).Senha(aSenha);
    else if (tipo == u"A1"_s) {
        config.Senha(aSenha);
        if (!aPfx.isEmpty())
            config.DadosPFX(aPfx);
        else
            config.ArquivoPFX(aNumero);
    } else
        throw EQuillon(u"Informe o Tipo do Certificado Digital !"_s);
    // The info is read while the certificate is loaded; doDescarregar then unloads it before the
    // result is returned.
    const TInfoCertificado info = config.Certificado()->Info();
    config.doDescarregar();
    return info;
}

QString TServiceCertificado::TextoInformacoes(const TInfoCertificado &aInfo)
{
    return u"Razão Social: "_s + aInfo.RazaoSocial + u"\r"_s + u"CNPJ: "_s + aInfo.CNPJ + u"\r"_s + u"Validade: "_s
        + ValidadeCertificado::doTexto(aInfo.Vencimento) + u"\r"_s + u"Nº de Série: "_s + aInfo.NumeroSerie + u"\r"_s
        + u"Certificadora: "_s + aInfo.Certificadora;
}

QList<TInfoCertificado> TServiceCertificado::doListarInstalados()
{
    QList<TInfoCertificado> r;
    // Entries without a CNPJ are dropped here, whatever source listed them.
    for (const TInfoCertificado &info : TTokenPkcs11::doListarInstalados())
        if (!info.CNPJ.isEmpty())
            r.append(info);
    return r;
}
