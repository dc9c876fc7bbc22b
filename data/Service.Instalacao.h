#pragma once

#include "Conexao.Interfaces.h"

#include <QString>
#include <QStringList>

// Creates a new installation: the folder tree, a new embedded Firebird database with every table and
// the delivered content, and String_Conexao.ini pointing at it.
class TServiceInstalacao
{
public:
    // File name of the embedded database inside the installation folder.
    static QString NomeBanco();

    // Creates aPasta (parents included) with String_Conexao.ini, the database, Log/,
    // DOCUMENTOS/ARQUIVOS, PDF, TMP, REPORT, Schemas/NFe/ and, when this build carries them (resource
    // folder :/quillon/icp-brasil), Certificados/ICP-Brasil/. Refuses (EQuillon, nothing touched)
    // when the folder already holds a database or a settings file. Returns what was done, one
    // line per step, for the command line to print.
    static QStringList doCriarInstalacao(const QString &aPasta);

    // Runs the schema script of the connection's product, the delivered rows and the municipality
    // list, on an empty database. Tables in one transaction, rows in another.
    static void doCriarEstrutura(const iConexaoPtr &aConexao);

    // Copies the NF-e schema files the program carries (resource folder :/quillon/schemas/NFe) into
    // aPastaDestino. Returns how many were copied; 0 when this build carries none.
    static int doCopiaSchemasNFe(const QString &aPastaDestino);

    // The schema script of a product and the delivered rows, as compiled into the program.
    static QString ScriptEstrutura(TTipoBanco aTipoBanco);
    static QString ScriptDados();
};
