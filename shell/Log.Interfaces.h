#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

// One named value of a parameter or field line. Higher layers turn their query parameters and table
// fields into these; a null or invalid valor is written "Vazio".
struct TValorLog
{
    QString nome;
    QVariant valor;
};

class iLog;
using iLogPtr = std::shared_ptr<iLog>;

// A text log writer. Setters return the same object so calls chain:
//   TLogTexto::New()->Diretorio(u"SQL"_s)->NomeArquivo(nome)->GravarLogSql(sql)->GravarLogParams(params);
// Writes raise EQuillon when the folder cannot be created or the file cannot be written.
class iLog
{
public:
    virtual ~iLog() = default;
    virtual iLogPtr Diretorio(const QString &aValue) = 0;
    virtual iLogPtr NomeArquivo(const QString &aValue) = 0;
    virtual iLogPtr DataHoraLinha(bool aValue) = 0;
    virtual iLogPtr DiasManterLog(int aDiasManter) = 0;
    virtual iLogPtr LimpaLog(const QString &aPasta) = 0;
    virtual iLogPtr GravarArquivo(const QString &aConteudo) = 0;
    virtual iLogPtr GravarLogSql(const QString &aConteudo) = 0;
    virtual iLogPtr GravarLogParams(const QList<TValorLog> &aParametros) = 0;
};
