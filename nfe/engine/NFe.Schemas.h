#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The official XSD files of the NF-e standard, embedded in the program and installed into
// Schemas/NFe/ of the installation folder; schema validation with libxml2.
class TSchemasNFe
{
public:
    // Copies the embedded schemas into THelperPastas::Caminho("Schemas/NFe") (existing files are
    // replaced only when different). Returns the folder.
    static QString doInstalarSchemas();
    // Makes the embedded copy reachable under ":/quillon/schemas/NFe" for code that copies it
    // itself (the installation set-up); the resource lives in a static library.
    static void doRegistrarRecursos();
    // The folder to validate against: Schemas/NFe/ of the installation when it holds
    // nfe_v4.00.xsd, else the embedded copy extracted once to a temporary folder.
    static QString PastaValidacao();

    // Validates aXML against aArquivoSchema (e.g. "nfe_v4.00.xsd") in aPasta (empty:
    // PastaValidacao()). Returns true when valid; otherwise aErros gets the validator's messages.
    // Input is parsed without network, DTD loading or entity substitution; oversized or deeply
    // nested input is refused with a message.
    static bool Validar(
        const QByteArray &aXML, const QString &aArquivoSchema, QStringList *aErros, const QString &aPasta = QString());

    // The check `validar --somente-schema` runs on one file's text: the NFe of a plain NFe or
    // nfeProc (with the nfeProc schema for the latter), or an event, disablement or their proc.
    // Returns the problems, one per entry; empty when valid.
    static QStringList ValidarDocumento(const QByteArray &aXML, const QString &aPasta = QString());

    // The largest XML the engine parses from outside, and the deepest nesting it accepts.
    static constexpr qsizetype TAMANHO_MAXIMO = 16 * 1024 * 1024;
    static constexpr int PROFUNDIDADE_MAXIMA = 64;
};
