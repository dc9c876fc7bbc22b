#pragma once

#include "Log.Interfaces.h"

// Text log under the installation's "Log" folder: Log/<Diretorio>/<NomeArquivo>. Each write prunes
// the folder when it exists (creates it otherwise) and appends one line ending in CR LF.
class TLogTexto final : public iLog, public std::enable_shared_from_this<TLogTexto>
{
public:
    static iLogPtr New();

    iLogPtr Diretorio(const QString &aValue) override;
    iLogPtr NomeArquivo(const QString &aValue) override;
    iLogPtr DataHoraLinha(bool aValue) override;
    iLogPtr DiasManterLog(int aDiasManter) override;
    iLogPtr LimpaLog(const QString &aPasta) override;
    iLogPtr GravarArquivo(const QString &aConteudo) override;
    iLogPtr GravarLogSql(const QString &aConteudo) override;
    iLogPtr GravarLogParams(const QList<TValorLog> &aParametros) override;

private:
    TLogTexto() = default;

    QString FDiretorio;
    QString FNomeArquivo;
    bool FDataHoraLinha = false;
    int FDiasManterLog = 10;
};
