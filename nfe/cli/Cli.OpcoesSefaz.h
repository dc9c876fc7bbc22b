#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class TWebServicesNFe;

// What the SEFAZ commands (status, consultar) share: their options and the engine set up from them.

// An error text on one line, for the command's single error line.
QString cliUmaLinha(QString s);

// The options the SEFAZ commands share; doLer answers false (having said why) when they are incomplete.
struct TOpcoesSefaz
{
    QString uf;
    QString ambiente;
    QString pfx;
    QString arquivoSenha;
    QString servicos;
    QStringList cas;
    QStringList posicionais;

    bool doLer(const QStringList &args, QTextStream &err);
    // The engine for one command: certificate, state, environment, extra authorities and table.
    void doConfigurar(TWebServicesNFe &ws) const;
};
