#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

// quillon-nfe is a set of sub-commands. Each one lives in its own Cli.<Nome>.cpp file and registers
// itself with a static TCliRegistro, so adding a command never touches the dispatcher.
struct TCliComando
{
    QString nome;
    QString uso; // one line: "validar [--somente-schema] ARQUIVO..."
    QString resumo; // one line in Portuguese for the help text
    // Arguments after the command name; returns the process exit code.
    std::function<int(const QStringList &args, QTextStream &out, QTextStream &err)> executar;
};

class TCliRegistro
{
public:
    explicit TCliRegistro(TCliComando comando);
    static const QList<TCliComando> &Comandos();
};
