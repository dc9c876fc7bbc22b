/*
 * Formats, writes and prunes the program's text logs under the installation's Log folder.
 * doAnexaLinha is the only writer: it creates the folder, appends one UTF-8 line ended by CR LF
 * and raises EQuillon on any failure. doGravaLog and doGravaLogPrograma prune the target folder
 * with doLimpaLog before appending. FormataValor and FormataValorLog turn parameter values into
 * log text and mask the password columns. A Qt message handler copies warnings and errors into the
 * program log and then passes each message on to the handler it replaced.
 */
#include "Helper.Log.h"

#include "Helper.Constantes.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QTime>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

QLocale doLocaleBrasil()
{
    // The Brazilian locale gives ',' as the decimal mark; with the group separator switched off,
    // 1234.5 prints as "1234,5" rather than "1.234,5".
    QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

QString THelperLog::PastaLog(const QString &aSubpasta)
{
    if (aSubpasta.isEmpty())
        return THelperPastas::Caminho(Log::PASTA.toString());
    return THelperPastas::Caminho(Log::PASTA.toString() + QLatin1Char('/') + aSubpasta);
}

QString THelperLog::PrefixoDataHora(const QDateTime &aMomento)
{
    return aMomento.toString(u"dd/MM/yyyy' - 'HH:mm:ss' - '"_s);
}

QString THelperLog::NomeArquivoLogSql(const QDateTime &aMomento)
{
    return u"LogSQL_"_s + aMomento.toString(u"ddMMyyyyHH"_s) + u".txt"_s;
}

QString THelperLog::NomeArquivoLogSefaz(const QDate &aDia)
{
    return u"Log-nfe-"_s + aDia.toString(u"ddMMyyyy"_s) + u".txt"_s;
}

void THelperLog::doAnexaLinha(
    const QString &aPasta, const QString &aArquivo, bool aLinhaComDataHora, const QString &aTexto)
{
    if (aArquivo.trimmed().isEmpty())
        throw EQuillon(u"Não foi possível gravar o log: o nome do arquivo não foi informado."_s);
    QDir pasta(aPasta);
    // mkpath also creates missing parent folders.
    if (!pasta.exists() && !QDir().mkpath(aPasta))
        throw EQuillon(
            u"Não foi possível criar a pasta de log %1. Verifique se o usuário tem permissão de escrita nela."_s.arg(
                QDir::toNativeSeparators(aPasta)));
    const QString caminho = pasta.filePath(aArquivo);
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EQuillon(u"Não foi possível gravar o arquivo de log %1: %2"_s.arg(
            QDir::toNativeSeparators(caminho), arquivo.errorString()));
    // The line always ends in CR LF, whatever the platform, and the timestamp prefix goes before
    // the text.
    QString linha = aTexto + u"\r\n"_s;
    if (aLinhaComDataHora)
        linha.prepend(PrefixoDataHora(QDateTime::currentDateTime()));
    const QByteArray bytes = linha.toUtf8();
    // A short write and a failed flush are both treated as failures. The flush pushes the line to
    // the operating system, so it survives a crash that comes right after it.
    if (arquivo.write(bytes) != bytes.size() || !arquivo.flush())
        throw EQuillon(u"Não foi possível gravar o arquivo de log %1: %2"_s.arg(
            QDir::toNativeSeparators(caminho), arquivo.errorString()));
}

void THelperLog::doGravaLog(
    const QString &aArquivo, const QString &aPasta, bool aLinhaComDataHora, const QString &aTexto)
{
    const QString pasta = PastaLog(aPasta);
    // The folder is pruned with Log::DIAS_SEFAZ whatever subfolder is given, and it is scanned
    // again on every call.
    doLimpaLog(pasta, Log::DIAS_SEFAZ);
    doAnexaLinha(pasta, aArquivo, aLinhaComDataHora, aTexto);
}

void THelperLog::doLimpaLog(const QString &aPasta, int aDiasManter)
{
    doLimpaLog(aPasta, aDiasManter, QDateTime::currentDateTime());
}

void THelperLog::doLimpaLog(const QString &aPasta, int aDiasManter, const QDateTime &aAgora)
{
    if (aPasta.isEmpty())
        return;
    const QDir pasta(aPasta);
    if (!pasta.exists())
        return;
    // Last instant that goes: 23:59:59 of the day aDiasManter days ago. Compared in whole seconds, so
    // anything written during that day goes and anything from the next midnight on stays.
    const QDateTime limite(aAgora.date().addDays(-aDiasManter), QTime(23, 59, 59));
    // Hidden and system files are included so that every plain file counts; subfolders are left
    // out by the Files filter.
    const auto arquivos = pasta.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : arquivos) {
        QDateTime escrito = info.lastModified();
        escrito.setTime(QTime(escrito.time().hour(), escrito.time().minute(), escrito.time().second()));
        // Example: with aDiasManter 30, a file last written at 23:59:59.800 on the day 30 days ago
        // is truncated to 23:59:59 and removed, while one written at 00:00:00 of the next day
        // stays.
        if (escrito <= limite)
            QFile::remove(info.absoluteFilePath()); // a file in use stays for the next write to retry
    }
}

QString THelperLog::FormataValor(const QVariant &aValor)
{
    if (!aValor.isValid() || aValor.isNull())
        return u"Vazio"_s;
    switch (aValor.typeId()) {
    case QMetaType::QString:
        return aValor.toString();
    case QMetaType::QChar:
        return QString(aValor.toChar());
    case QMetaType::Bool:
        return aValor.toBool() ? u"True"_s : u"False"_s;
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        // Signed types go through toLongLong so the full 64-bit range prints correctly; the
        // unsigned ones below use toULongLong so large values never come out negative.
        return QString::number(aValor.toLongLong());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return QString::number(aValor.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        // Up to 15 significant digits, so 0.1 prints as "0,1"; very large or very small numbers
        // may switch to exponent form.
        return doLocaleBrasil().toString(aValor.toDouble(), 'g', 15);
    case QMetaType::QDate: {
        const QDate data = aValor.toDate();
        return data.isValid() ? data.toString(u"dd/MM/yyyy"_s) : u"Vazio"_s;
    }
    case QMetaType::QDateTime: {
        const QDateTime momento = aValor.toDateTime();
        // The time of day is dropped on purpose; only the date is printed.
        return momento.isValid() ? momento.date().toString(u"dd/MM/yyyy"_s) : u"Vazio"_s;
    }
    case QMetaType::QTime: {
        const QTime hora = aValor.toTime();
        return hora.isValid() ? hora.toString(u"HH:mm:ss"_s) : u"Vazio"_s;
    }
    case QMetaType::QByteArray:
        return u"Campo Blob"_s;
    default:
        // Types that QVariant cannot convert to text give an empty string here.
        return aValor.toString();
    }
}

bool THelperLog::IsCampoMascarado(const QString &aNome)
{
    // Parameters derived from these columns (":SMTP_SENHA_ANTERIOR") carry the same secret.
    const QString nome = aNome.trimmed();
    // This is a case-insensitive prefix match on the trimmed name, so any column whose name begins
    // with either prefix is masked.
    return nome.startsWith(u"SMTP_SENHA"_s, Qt::CaseInsensitive)
        || nome.startsWith(u"CERTIFICADO_SENHA"_s, Qt::CaseInsensitive);
}

QString THelperLog::FormataValorLog(const QString &aNome, const QVariant &aValor)
{
    if (IsCampoMascarado(aNome))
        return Log::MASCARA.toString();
    return FormataValor(aValor);
}

QString THelperLog::NomeArquivoLogPrograma(const QDate &aDia)
{
    return u"Quillon-"_s + aDia.toString(u"ddMMyyyy"_s) + u".txt"_s;
}

QString THelperLog::PastaLogPrograma()
{
    return PastaLog(u"programa"_s);
}

void THelperLog::doGravaLogPrograma(const QString &aTexto)
{
    // Serialises concurrent calls, so pruning and appending from two threads never overlap on the
    // same file.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    try {
        const QString pasta = PastaLogPrograma();
        if (QFileInfo::exists(pasta))
            doLimpaLog(pasta, 30);
        // doAnexaLinha creates Log/programa on first use; the pruning above is skipped until that
        // folder exists.
        doAnexaLinha(pasta, NomeArquivoLogPrograma(QDate::currentDate()), true, aTexto);
    } catch (const std::exception &) {
        // Nowhere to write (read-only folder): the terminal still gets the text through the caller.
    }
}

namespace {
// The handler that was in place before this one; when it is null, messages are not passed on.
QtMessageHandler g_manipuladorAnterior = nullptr;
// Per-thread guard: while a message is being written, a message raised by that same writing only
// goes down the chain.
thread_local bool g_gravando = false;

void doManipulaMensagem(QtMsgType aTipo, const QMessageLogContext &aContexto, const QString &aMensagem)
{
    // Dropped before both the log and the chained handler.
    if (aMensagem.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"_s))
        return;
    // Writing the log may itself warn (a file error); that one only goes to the terminal.
    if (aTipo != QtDebugMsg && aTipo != QtInfoMsg && !g_gravando) {
        g_gravando = true;
        // Any type other than warning or critical, which here means fatal, is labelled "ERRO
        // FATAL".
        const char *tipo = aTipo == QtWarningMsg ? "AVISO" : (aTipo == QtCriticalMsg ? "ERRO" : "ERRO FATAL");
        THelperLog::doGravaLogPrograma(QString::fromLatin1(tipo) + u" (biblioteca): "_s + aMensagem);
        g_gravando = false;
    }
    if (g_manipuladorAnterior)
        g_manipuladorAnterior(aTipo, aContexto, aMensagem);
}
} // namespace

void THelperLog::doInstalaManipuladorMensagens()
{
    const QtMessageHandler anterior = qInstallMessageHandler(doManipulaMensagem);
    // A second installation would otherwise store this function as its own predecessor and call
    // itself without end.
    if (anterior != doManipulaMensagem)
        g_manipuladorAnterior = anterior;
}
