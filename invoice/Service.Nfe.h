#pragma once

#include "Nfe.Status.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class TClientDataSet;

// The invoice headers (TB_NFE): numbering, reads, the screen's save, clone, delete and the status
// writes of the fiscal workflows. Stateless; every statement runs on the shared connection with bound
// parameters. An invoice is addressed by (issuer, environment "H"/"P", series, number); where no
// issuer is passed, the working issuer (dmDados) is meant.
// Where a new invoice goes: the issuer's environment at that moment, the series and the next number.
struct TNumeracaoNfe
{
    QString Ambiente;
    int Serie = 0;
    int Numero = 0;
};

class TServiceNfe
{
public:
    // How many times a new invoice is tried with the next free number after another workstation took
    // the one it was going to use.
    static constexpr int TENTATIVAS_NUMERO = 5;

    // The invoice list: the working issuer's invoices, newest number first, at most aLimite rows; a
    // term matches the number exactly or the customer's name anywhere.
    static void doConsultar(const QString &aTermo, TClientDataSet &aCDS, int aLimite);
    // Every column of one invoice of the working issuer, its four key columns marked as key.
    static void doConsultarNfe(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente);
    // The status letter of one invoice of the working issuer as stored; nothing when there is no such
    // invoice.
    static std::optional<QString> doSituacaoNfe(int aNumero, int aSerie, const QString &aAmbiente);

    // The next number for the issuer, series and environment: one past the highest stored, raised to
    // the issuer's starting number (NUMERO_NOTA). Nothing is reserved.
    static int doGeraNumeroNfe(qint64 aIdEmpresa, int aSerie, const QString &aAmbiente);

    // Environment, series and number of a new invoice of the issuer, from its stored row: the
    // environment is WS_TIPO_AMBIENTE; homologation uses SERIE_INICIAL, production the greater of
    // SERIE_INICIAL and SERIE; the number is the next one in that series.
    static TNumeracaoNfe doNumeracaoNovaNfe(qint64 aIdEmpresa);

    // Saves the invoice screen's header row and its items in one transaction, item deletions
    // included: all of it is stored or none of it. A header in insert state is a new invoice of the
    // working issuer; when another workstation stored its number first, the next free number is taken
    // (up to aTentativas tries). The rows of aItens marked STATUS "I" are inserted, "E" rows updated.
    // On success the header row holds the number stored, the items are marked "E" and the rows are
    // posted; on failure the tables are left as they were. Returns the invoice's number.
    static int doGravarNfe(TClientDataSet &aNfe, TClientDataSet &aItens, const QList<int> &aItensExcluidos = {},
        int aTentativas = TENTATIVAS_NUMERO);

    // Copies an invoice and its items into a new invoice in typing with the next number of the same
    // series and environment, in one transaction. Returns the new number.
    static int doClonarNFe(int aNumero, int aSerie, const QString &aAmbiente);

    // Deletes an invoice in typing with its items, in one transaction.
    static void doExcluir(int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdEmpresa);

    // Status writes of the working issuer's invoice; a key matching no row changes nothing.
    static void doGravarStatus(TStatusNfe aStatus, int aNumero, const QString &aMensagem, int aCStat,
        const QString &aXml, const QDateTime &aDhRecbto, const QString &aNProt, const QString &aChave,
        const QString &aAmbiente, int aSerie);
    static void doGravaXMLNFe(
        int aNumero, int aSerie, const QString &aXml, TStatusNfe aStatus, const QString &aAmbiente);
    static void doGravaCancelamento(int aNumero, int aSerie, const QString &aAmbiente);
    // Support adjustment: the rows with the current key, whatever their issuer.
    static void doGravaAjusteNFe(
        TStatusNfe aStatus, const QString &aChaveAtual, int aCStat, const QString &aXml, const QString &aChaveNova);

    // The XML stored with an access key (any issuer); raises when no row has it.
    static QString doRetornaXMLNFePorChave(const QString &aChave);
    static void doCapturaXMLNFePorChave(const QString &aChave, TClientDataSet &aCDS);
    static void doCapturaXMLNFePorNumero(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente);

    // The four data sets of an invoice of the working issuer for the document filling: the header
    // with its nature's text as NATUREZA_OPERACAO, the customer aIdCliente, the carrier (no row when
    // the invoice has none) with CIDADE_DESCRICAO and UF, and the items joined to their products in
    // item order. A column both item and product have keeps the item's value under its name; the
    // product's is under the name with the suffix "_1" (CEST_1).
    static void doCarregaDataSetNotaFiscal(int aNumero, int aSerie, TClientDataSet &aNfe, TClientDataSet &aCliente,
        TClientDataSet &aTransportadora, TClientDataSet &aItens, const QString &aAmbiente, qint64 aIdCliente);

    // The working issuer's invoices in a status received by SEFAZ between two days (both included),
    // newest number first: NUMERO, SERIE, CHAVE_ACESSO, AMBIENTE, DHRECBTO, VL_TOTAL_NF and the
    // customer's NOME.
    static void doConsultarNfeStatusPeriodo(
        TStatusNfe aStatus, TClientDataSet &aCDS, const QDate &aInicio, const QDate &aFim);

    // Counts of the working issuer's invoices for the dashboard.
    static int doQtdeNfeAutorizada();
    static int doQtdeNfeCancelada();
    static int doQtdeNfeEmDigitacao();
    // Invoices of an issuer that SEFAZ has processed (authorised, cancelled or denied).
    static int doQtdeNfeProcessada(qint64 aIdEmpresa);
};
