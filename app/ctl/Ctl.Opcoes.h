#pragma once

#include "Quillon.Erro.h"

#include <QString>
#include <QStringList>

#include <QHash>

#include <memory>
#include <optional>

class TClientDataSet;
class TdmDados;

// Wrong usage of the command line (unknown option, missing value, extra argument): the program prints
// the message and the usage text and ends with 2. Any other EQuillon is a refusal and ends with 1.
class EUsoCtl : public EQuillon
{
public:
    using EQuillon::EQuillon;
};

// The options every command shares, wherever they stand on the line:
//   --data-dir PASTA   the installation (else QUILLON_HOME)
//   --emissor ID|CNPJ  the working issuer
//   --json             machine-readable output for the commands that list or show things
//   --help             the usage text
// What is left (group, command and the command's own arguments) stays in Argumentos in order.
class TCtlOpcoes
{
public:
    // Raises EUsoCtl when an option lacks its value or is given twice.
    static TCtlOpcoes doLer(const QStringList &aArgumentos);

    QString PastaDados; // --data-dir, else QUILLON_HOME; empty when neither was given
    QString Emissor;
    bool Json = false;
    bool Ajuda = false;
    QStringList Argumentos;

    // Opens the installation at PastaDados: the folder must exist and hold String_Conexao.ini with a
    // [CONEXAO] section whose database opens. Raises EUsoCtl when no folder was named and EQuillon
    // (a refusal) otherwise. The returned data module owns the shared connection until it is destroyed.
    std::unique_ptr<TdmDados> doAbreInstalacao() const;

    // The working issuer's ID_EMPRESA among the issuers in aEmissores (as TServiceEmissor lists them).
    // --emissor is an ID (digits only, at most 10) or a CNPJ/CPF, punctuation ignored and letters of an
    // alphanumeric CNPJ compared in upper case. Without --emissor: the default issuer, else the only
    // one. Raises EQuillon when none is found or the choice is ambiguous; leaves aEmissores on its row.
    qint64 doResolveEmissor(TClientDataSet &aEmissores) const;

    // Digits and upper-case letters of a document number, everything else dropped.
    static QString DocumentoNormalizado(const QString &aDocumento);
};

// The arguments of a command about one invoice: NUMERO, --serie S and the command's own options, each
// "--nome VALOR" or "--nome=VALOR" and at most once.
struct TCtlNotaArgs
{
    int Numero = 0;
    std::optional<int> Serie;
    QHash<QString, QString> Opcoes; // by option name ("--motivo"), only those given

    // Raises EUsoCtl for a missing or invalid number, an invalid series, an option given twice or without
    // its value, and anything not named in aOpcoes.
    static TCtlNotaArgs doLer(const QStringList &aArgumentos, const QStringList &aOpcoes = {});
};
