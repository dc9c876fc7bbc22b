#pragma once

#include "Ctl.Opcoes.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>

class TdmDados;

// What a command gets when it runs: the shared options, its own arguments and the two output streams.
// A command judges its arguments first and only then opens the installation, so wrong usage ends
// with 2 whatever the folder holds.
struct TCtlContexto
{
    const TCtlOpcoes &Opcoes;
    QStringList Argumentos; // after the group and the command name
    QTextStream &Saida;
    QTextStream &Erro;
    // Set by doAbreInstalacao: the shared connection and dmDados live as long as the context.
    std::unique_ptr<TdmDados> Dados;

    ~TCtlContexto();
    void doAbreInstalacao();
    // Opens the installation and makes the issuer of --emissor (or the default one) the working issuer:
    // dmDados->cdsEmissores stands on its row and dmDados->fIdEmpresaEmissora holds its key.
    qint64 doAbreComEmissor();
    // For commands without arguments of their own: raises EUsoCtl for any left over.
    void doExigeSemArgumentos() const;
};

// quillon-ctl is a set of command groups ("emissor listar", "clientes listar", ...). Each group lives
// in its own Ctl.<Grupo>.cpp and registers its commands with a static TCtlRegistro, so a new group
// never touches the dispatcher.
struct TCtlComando
{
    QString grupo; // "emissor"
    QString nome; // "listar"
    QString uso; // the arguments after "grupo nome", for the usage text ("[--json]")
    QString resumo; // one line in Portuguese
    // Returns the exit code. Raises EUsoCtl for wrong arguments, EQuillon for a refusal.
    std::function<int(TCtlContexto &aContexto)> executar;
};

class TCtlRegistro
{
public:
    explicit TCtlRegistro(TCtlComando aComando);
    static const QList<TCtlComando> &Comandos();
};
