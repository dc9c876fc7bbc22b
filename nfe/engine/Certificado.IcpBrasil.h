#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The public certificates of the Brazilian PKI (ICP-Brasil) the program carries. Most authorisers'
// servers and every issuer's A1/A3 certificate chain to these roots, which the operating systems do
// not trust; the program trusts them for its own SEFAZ calls and signature checks only, never for the
// whole system.
class TIcpBrasil
{
public:
    // Folder of the installation (relative) where a new installation gets a copy of them.
    static QString PastaInstalacao() { return QStringLiteral("Certificados/ICP-Brasil"); }
    // Resource folder that holds them (":/quillon/icp-brasil").
    static QString PastaRecurso() { return QStringLiteral(":/quillon/icp-brasil"); }

    // Makes the resource folder visible to code outside the engine (the installation step).
    static void doRegistrarRecursos();

    // File names carried, sorted.
    static QStringList Arquivos();
    // PEM text of the named files (names as Arquivos() gives them); raises EQuillon for an unknown one.
    static QByteArray doLerPem(const QStringList &aArquivos);

    // The roots the signing certificates of issuers chain to: v5, v10 and v12.
    static QStringList ArquivosRaizesAssinatura();
    // What the TLS servers of the authorisers that use ICP-Brasil certificates chain to: root v10 and
    // the SSL authorities under it.
    static QStringList ArquivosTls();

    static QByteArray RaizesAssinaturaPem() { return doLerPem(ArquivosRaizesAssinatura()); }
    static QByteArray AutoridadesTlsPem() { return doLerPem(ArquivosTls()); }

    // Copies every file into aPasta (created when missing). Returns how many were copied.
    static int doCopiar(const QString &aPasta);
};
