#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

class TClientDataSet;

// What the authorisation keeps beside the invoice so that no document SEFAZ may hold is ever lost:
// every signed document produced for an invoice, and the moments SEFAZ allows a service to be called
// again after refusing a call as consumption abuse. Stateless; bound parameters on the shared
// connection; the issuer is the working one (dmDados).
class TServiceNfeAssinada
{
public:
    // Keeps a signed document of the invoice right before it is sent (once per key; a key already kept
    // keeps its document and loses the mark that SEFAZ does not hold it).
    static void doGuardar(
        const QString &aAmbiente, int aSerie, int aNumero, const QString &aChave, const QString &aXml);
    // The signed document kept with this key for that invoice; empty when the key is not one of its own.
    static QString doXmlDaNota(const QString &aAmbiente, int aSerie, int aNumero, const QString &aChave);
    // Records that SEFAZ certainly does not hold this document (it refused it before taking it, answered
    // its service stopped, or the request never left the machine).
    static void doMarcarNaoRecebida(const QString &aChave);
    // True only for a document marked so: any other kept document may be at SEFAZ.
    static bool IsNaoRecebida(const QString &aChave);
    // How many documents were signed for the invoice.
    static int doQuantidade(const QString &aAmbiente, int aSerie, int aNumero);
    // The working issuer's invoices whose answer from SEFAZ is still to be found out ("T", "P", "I",
    // "R"): NUMERO, SERIE, AMBIENTE, SITUACAO, oldest number first.
    static std::unique_ptr<TClientDataSet> doPendentes();
};

class TServiceEsperaSefaz
{
public:
    // Services as they are named in the waits.
    static inline const QString Autorizacao = QStringLiteral("NFeAutorizacao");
    static inline const QString Consulta = QStringLiteral("NFeConsultaProtocolo");
    static inline const QString Status = QStringLiteral("NFeStatusServico");

    // How long SEFAZ keeps refusing a service (and key) after a consumption-abuse answer.
    static constexpr int MINUTOS_ESPERA = 60;

    // Records that the service (for that key; empty for services without one) may be called again at aLiberadoEm.
    static void doRegistrar(const QString &aServico, const QString &aChave, const QDateTime &aLiberadoEm);
    // The moment the service may be called again when that is still ahead of aAgora; invalid otherwise.
    static QDateTime doLiberadoEm(
        const QString &aServico, const QString &aChave, const QDateTime &aAgora = QDateTime::currentDateTime());
};
