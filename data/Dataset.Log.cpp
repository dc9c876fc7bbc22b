/*
 * isGravarLogSql reads the flag from the settings file on each call, so changing it takes effect
 * without a restart. doGravaLogSql writes the statement and then its name/value pairs to the same
 * time-named file under SQL, using two separate writers.
 */
#include "Dataset.Log.h"

#include "Helper.Ini.h"
#include "Helper.Log.h"
#include "Log.Texto.h"

#include <QDateTime>

bool isGravarLogSql()
{
    return THelperIni::doLeBoolean(u"PARAMETROS", u"GRAVAR_LOG_SQL", false);
}

void doGravaLogSql(const QString &aSql, const TParametros &aParametros)
{
    QList<TValorLog> valores;
    valores.reserve(aParametros.size());
    for (const TParametro &parametro : aParametros)
        valores.append({ parametro.Nome, parametro.Valor });
    const QString arquivo = THelperLog::NomeArquivoLogSql(QDateTime::currentDateTime());
    TLogTexto::New()->Diretorio(QStringLiteral("SQL"))->NomeArquivo(arquivo)->GravarLogSql(aSql);
    TLogTexto::New()->Diretorio(QStringLiteral("SQL"))->NomeArquivo(arquivo)->GravarLogParams(valores);
}
