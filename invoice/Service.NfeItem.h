#pragma once

#include <QString>

class TClientDataSet;

// The items of an invoice (TB_NFE_ITEM). Stateless; statements on the shared connection with bound
// parameters. A deletion here joins a transaction the caller has open.
class TServiceNfeItem
{
public:
    // The items of one invoice ordered by ITEM, with the product's DESCRICAO and the screen's
    // NCM_TEMP and STATUS ("E"), which are never written; the five key columns marked as key.
    static void doConsultarItemNfe(
        int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente, qint64 aIdEmpresa);
    static void doExcluir(int aNumero, int aSerie, const QString &aAmbiente, int aItem, qint64 aIdEmpresa);
    static void doExcluirItensNFe(int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdEmpresa);
};
