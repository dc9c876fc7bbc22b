#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct TNFe;

// What one import run did, as the import dialog and quillon-ctl report it.
struct TResultadoImportacaoXml
{
    int Lidos = 0; // files given
    int Inseridos = 0; // rows inserted
    int Duplicados = 0; // recipients or items already registered, skipped
    int Erros = 0; // files refused or rolled back
    QStringList Falhas; // one line per failed file: "<file>: <reason>"
};

// Customers and products of an issuer taken from NF-e files sent by suppliers and customers. The files
// are untrusted: each one is read and written on its own (one transaction per file), so a file that is
// not an NF-e, is truncated, oversized, carries a DOCTYPE or breaks a column is counted as an error
// with its reason, nothing of it stays in the database, and the next file is still read.
class TServiceImportacaoXml
{
public:
    // Called before each file with its position (from 1) and the file count.
    using TProgresso = std::function<void(int aPosicao, int aTotal)>;

    // The recipient of each file becomes a customer of aIdEmpresa unless that issuer already has a
    // customer with the same CNPJ/CPF (a duplicate).
    static TResultadoImportacaoXml doImportarClientes(
        const QStringList &aArquivos, qint64 aIdEmpresa, const TProgresso &aProgresso = {});
    // Each item of each file becomes a product of aIdEmpresa. An item whose GTIN, code or description
    // the issuer already has is a duplicate and only that item is skipped.
    static TResultadoImportacaoXml doImportarProdutos(
        const QStringList &aArquivos, qint64 aIdEmpresa, const TProgresso &aProgresso = {});

    // Reads one NF-e file into aNFe; raises EQuillon with the reason a file is refused.
    static void doLerArquivo(const QString &aArquivo, TNFe &aNFe);
    // The counters as the dialog shows them, lines joined by aQuebra; failures follow, one a line.
    static QString doResumo(const TResultadoImportacaoXml &aResultado, const QString &aQuebra = QStringLiteral("\r\n"));
};
