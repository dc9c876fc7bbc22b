#pragma once

#include "Danfe.Dados.h"
#include "Danfe.Opcoes.h"

#include <QByteArray>
#include <QString>

// The printed forms as PDF files. Each file is written atomically; its document information names the
// program's footer line as author, creator and producer, and "Nota Fiscal Eletrônica" as title, subject
// and keywords.
class TDanfePdf
{
public:
    // DOCUMENTOS/PDF/<key>-nfe.pdf, <event id>-procEventoNFe.pdf, <disablement id>-procInutNFe.pdf
    static QString CaminhoNFe(const TDanfeNota &aNota);
    static QString CaminhoEvento(const TDanfeEvento &aEvento);
    static QString CaminhoInutilizacao(const TDanfeInutilizacao &aInutilizacao);

    // The PDF bytes.
    static QByteArray GerarNFe(const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes);
    static QByteArray GerarEvento(
        const TDanfeEvento &aEvento, const TDanfeOpcoes &aOpcoes, const TDanfeNota *aNota = nullptr);
    static QByteArray GerarInutilizacao(const TDanfeInutilizacao &aInutilizacao, const TDanfeOpcoes &aOpcoes);

    // Writes the PDF to aCaminho (empty: the standard name in DOCUMENTOS/PDF/, folder created when
    // missing) and returns the path written. Raises EQuillon when the file cannot be written.
    static QString doSalvarNFe(
        const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes, const QString &aCaminho = QString());
    static QString doSalvarEvento(const TDanfeEvento &aEvento, const TDanfeOpcoes &aOpcoes,
        const QString &aCaminho = QString(), const TDanfeNota *aNota = nullptr);
    static QString doSalvarInutilizacao(
        const TDanfeInutilizacao &aInutilizacao, const TDanfeOpcoes &aOpcoes, const QString &aCaminho = QString());

    // Replaces the document information of a finished PDF (an incremental update, so nothing Qt wrote
    // is touched).
    static QByteArray doDefineInformacoes(const QByteArray &aPdf, const QString &aAutor, const QString &aTitulo);
};
