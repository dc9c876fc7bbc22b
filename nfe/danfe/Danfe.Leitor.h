#pragma once

#include "Danfe.Dados.h"

#include <QByteArray>

// Reads the stored XML documents into what the printed forms show. Every reader refuses, with an
// EQuillon whose text says what the file is not, anything that is not its document; DTDs and entities
// are refused before any of their content is looked at.
class TDanfeLeitor
{
public:
    // Elements nested deeper than this are refused, as everywhere else the program reads NF-e XML.
    static constexpr int PROFUNDIDADE_MAXIMA = 64;

    // NFe or nfeProc.
    static TDanfeNota doLeNFe(const QByteArray &aXml);
    // procEventoNFe (also a bare evento, printed as not registered).
    static TDanfeEvento doLeEvento(const QByteArray &aXml);
    // ProcInutNFe / procInutNFe (also a bare retInutNFe).
    static TDanfeInutilizacao doLeInutilizacao(const QByteArray &aXml);

    enum class TTipoDocumento
    {
        Desconhecido,
        NFe,
        Evento,
        Inutilizacao
    };
    // The kind of document by its root element, without reading it further.
    static TTipoDocumento TipoDocumento(const QByteArray &aXml);
};
