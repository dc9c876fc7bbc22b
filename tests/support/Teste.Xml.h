#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Independent checks of XML for tests: the official schemas through libxml2, signatures through
// Debian's xmlsec1 command.
namespace QuillonTeste {

// Folder of the official schemas (the shared copy beside the repository).
QString PastaSchemas();
// Validates aXml against the schema file aXsd (a name inside PastaSchemas() or a path). Returns the
// validator's messages, empty when valid.
QString doValidarSchema(const QByteArray &aXml, const QString &aXsd);

// Runs `xmlsec1 --verify` on aXml, with aCaPem as the trusted authority (or --insecure when empty).
// aIdAttr names the element whose Id attribute the reference points at (infNFe, infInut, infEvento).
// Returns true when xmlsec1 says OK; the command's output goes to *aSaida.
bool doXmlsecVerifica(
    const QByteArray &aXml, const QString &aIdAttr, const QString &aCaPem = {}, QString *aSaida = nullptr);
// The xmlsec1 program, or empty when it is not installed.
QString ProgramaXmlsec();

} // namespace QuillonTeste
