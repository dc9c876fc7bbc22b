#pragma once

#include <QDateTime>
#include <QString>

class TClientDataSet;

// The store of the registered events of the working issuer's invoices (cancellations and correction
// letters), one TB_NFE_EVENTO row per event. Every failure is raised with the operation's prefix.
class TServiceNfeEvento
{
public:
    static void doGravaEvento(int aNumero, int aSerie, const QString &aAmbiente, const QString &aTipo,
        const QString &aDescricao, int aSequencia, const QDateTime &aDataHoraEvento,
        const QDateTime &aDataHoraRecebimento, const QString &aProtocolo, int aCStat, const QString &aMotivo,
        const QString &aObservacao, const QString &aXml);
    // The highest sequence among the invoice's events of any type in that environment; 0 without events.
    static int doCapturaUltimaSequencia(int aNumero, int aSerie, const QString &aAmbiente);
    // Column XML of the invoice's events of that type (any environment), newest sequence first.
    static void doCapturaXMLEvento(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aTipo);
    // Every column plus OBSERVACAO1 (the text as a string), oldest registration first.
    static void doConsultarEventosNfe(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente);
    // SEQUENCIA and OBSERVACAO of the invoice's correction letters, newest first.
    static void doCapturaHistoricoCCE(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente);
};
