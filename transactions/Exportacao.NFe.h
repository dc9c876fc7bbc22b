#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What an export wrote: the invoice's file and, in the same folder, one file per stored event.
struct TArquivosExportados
{
    QString Nota;
    QStringList Eventos;
};

// The stored documents of the working issuer's invoices written out as files. Only what SEFAZ
// authorised leaves here: the nfeProc kept at authorisation, unchanged, and the events' documents.
// Files are written through a temporary file, so a reader never sees half a document.
class TExportacaoNFe
{
public:
    // The name a save dialog proposes: the number in six digits and ".xml" (000042.xml).
    static QString NomeProposto(int aNumero);

    // Writes the stored nfeProc of an authorised or cancelled invoice to aCaminho and each of its
    // stored events beside it, named by the event's id followed by "-procEventoNFe.xml". An invoice
    // that is not there, not authorised or without its stored nfeProc is refused. Every failure is
    // raised as "[EXPORTAR XML NF-E]\r\n" + its text.
    static TArquivosExportados doExportarXMLNFe(
        int aNumero, int aSerie, const QString &aAmbiente, const QString &aCaminho);

    // The id of an event document (the infEvento's Id attribute); empty when it has none.
    static QString IdEvento(const QString &aXml);
};

// A run of invoice numbers that nothing accounts for.
struct TLacunaNumeracao
{
    int Inicio = 0;
    int Fim = 0;
    // "15" for a single number, "15–17" for a run.
    QString Texto() const;
    bool operator==(const TLacunaNumeracao &) const = default;
};

// Numbers of a series that were skipped: between the first and the last stored invoice of the working
// issuer in that series and environment, those neither held by a stored invoice nor inside a range
// registered as disabled. The law asks for them to be disabled, so they are listed to be acted on.
class TServiceNumeracaoLacunas
{
public:
    // Ascending runs; empty when the series has no stored invoice or no gap.
    static QList<TLacunaNumeracao> doLacunas(const QString &aAmbiente, int aSerie);
};
