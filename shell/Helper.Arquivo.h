#pragma once

#include <QByteArray>
#include <QString>

// Files the program writes (documents, PDFs, settings, schemas) are never left half-written: a reader
// sees the old file or the new one, even after a power cut in the middle of the write.
class THelperArquivo
{
public:
    // Writes aConteudo to aCaminho through a temporary file renamed over the old one, creating the
    // folder when missing. aDescricao names the file for the error text ("o PDF", "o arquivo de
    // configuração"); the error is "Não foi possível gravar <descrição> <caminho>: <motivo>".
    static void doGravaAtomico(
        const QString &aCaminho, const QByteArray &aConteudo, const QString &aDescricao = QString());
};
