/*
 * Implements the chainable text writer behind iLog: setters keep folder, file name, timestamp flag
 * and retention days on the object, and every write goes through GravarArquivo, which asks
 * THelperLog for the folder, prunes old logs there and appends the text.
 */
#include "Log.Texto.h"

#include "Helper.Log.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

iLogPtr TLogTexto::New()
{
    // The constructor is private, so the object is always born inside a shared_ptr; every setter
    // relies on that for shared_from_this.
    return iLogPtr(new TLogTexto());
}

iLogPtr TLogTexto::Diretorio(const QString &aValue)
{
    FDiretorio = aValue;
    return shared_from_this();
}

iLogPtr TLogTexto::NomeArquivo(const QString &aValue)
{
    FNomeArquivo = aValue;
    return shared_from_this();
}

iLogPtr TLogTexto::DataHoraLinha(bool aValue)
{
    FDataHoraLinha = aValue;
    return shared_from_this();
}

iLogPtr TLogTexto::DiasManterLog(int aDiasManter)
{
    FDiasManterLog = aDiasManter;
    return shared_from_this();
}

iLogPtr TLogTexto::LimpaLog(const QString &aPasta)
{
    THelperLog::doLimpaLog(aPasta, FDiasManterLog);
    return shared_from_this();
}

iLogPtr TLogTexto::GravarArquivo(const QString &aConteudo)
{
    const QString pasta = THelperLog::PastaLog(FDiretorio);
    if (QDir(pasta).exists())
        LimpaLog(pasta);
    THelperLog::doAnexaLinha(pasta, FNomeArquivo, FDataHoraLinha, aConteudo);
    return shared_from_this();
}

iLogPtr TLogTexto::GravarLogSql(const QString &aConteudo)
{
    // Each GravarArquivo call prunes and appends on its own, so one SQL entry means two separate
    // lines: a row of 28 dashes, then the text.
    GravarArquivo(QString(28, QLatin1Char('-')) + u"\r\n"_s);
    GravarArquivo(aConteudo + u"\r\n"_s);
    return shared_from_this();
}

iLogPtr TLogTexto::GravarLogParams(const QList<TValorLog> &aParametros)
{
    // An empty list writes nothing.
    for (const TValorLog &p : aParametros)
        GravarArquivo(u"PARAM ["_s + p.nome + u"] -> "_s + THelperLog::FormataValorLog(p.nome, p.valor));
    return shared_from_this();
}
