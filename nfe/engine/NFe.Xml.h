#pragma once

#include "NFe.Modelo.h"
#include "NFe.NotasFiscais.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writing and reading the NF-e XML text.
class TNFeXML
{
public:
    static inline const char *const NAMESPACE = "http://www.portalfiscal.inf.br/nfe";

    // The document's XML: UTF-8, no declaration, no indentation; NFe as root, or nfeProc when the
    // document carries a protocol (procNFe.nProt and procNFe.XML_prot not empty). infNFe.ID and
    // ide.cDV must be set (TNotaFiscal::GerarXML does that). Field problems are appended to
    // aAlertas, one per entry.
    static QByteArray Gerar(const TNFe &aNFe, const TConfiguracaoXML &aConfig, QStringList *aAlertas = nullptr);

    // Fills the key fields (cNF drawn when 0 or -1, cDV, infNFe.ID) from ide and emit/avulsa.
    static void doCalculaChave(TNFe &aNFe);

    // Reads a plain NFe or an nfeProc into aNFe (unknown elements are skipped). False when the text
    // is not XML or holds no NFe.
    static bool Ler(const QByteArray &aXML, TNFe &aNFe);
    // Reads a protNFe (or a text holding one) into aProc; false when there is no infProt.
    static bool LerProtocolo(const QByteArray &aXML, TProcNFe &aProc);

    // The text filter applied to every element's value.
    static QString FiltrarTexto(const QString &aTexto, const TConfiguracaoXML &aConfig);

    // The signed NFe element of aXML (declaration and anything around it cut off); empty when absent.
    static QByteArray ExtrairElementoNFe(const QByteArray &aXML);
    // nfeProc text: declaration, <nfeProc versao="4.00" xmlns=...>, the NFe element of aNFeAssinada,
    // aProtNFe as received, </nfeProc>.
    static QByteArray MontarNfeProc(const QByteArray &aNFeAssinada, const QByteArray &aProtNFe);
};
