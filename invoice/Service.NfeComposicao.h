#pragma once

#include "Nfe.Calculo.h"
#include "Service.Nfe.h"

#include <QJsonObject>
#include <QStringList>

class TClientDataSet;

// A whole invoice composed without the screens: what the operator does on the invoice screen (choose
// the customer, fill the header) and on the item screen (choose the product, type over its values,
// leave each field) done in the same order with the same kernel, then saved by the store in one
// transaction. The invoice screen shares the pieces (header inputs of the kernel, the approximate-tax
// look-up, the save checks).
//
// The description is a JSON object:
//   {"cliente": "CNPJ or CPF of an active customer of the working issuer",
//    "cabecalho": {TB_NFE column: value, ...},
//    "itens": [{"produto": "CODIGO or GTIN of a product of the working issuer", TB_NFE_ITEM column: value, ...}]}
// Header columns left out keep the invoice list's new-row defaults and what choosing the customer
// sets (destination by state, final consumer); INFO_COMPLEMENTAR is the screen's name of OBSERVACAO.
// Item columns given overwrite what the product brought, before the values are computed.
class TServiceNfeComposicao
{
public:
    // Composes and stores a new invoice of the working issuer in typing. Raises EQuillon with one
    // message when the description is refused (unknown customer, product or column, a column the
    // program fills, a value of the wrong kind, a save check of the item or invoice screen); nothing
    // is stored then. Returns where the invoice went.
    static TNumeracaoNfe doCriar(const QJsonObject &aNota);

    // Header columns the program fills and nobody types: key, status, SEFAZ's answers and the totals.
    static const QStringList &CamposGeradosCabecalho();
    // Item columns the program fills: key, product and the values computed from the others.
    static const QStringList &CamposGeradosItem();

    // The kernel's header inputs from an invoice header row and the working issuer's stored row
    // (CRT and ALIQUOTA_SN).
    static TCabecalhoCalculo doCabecalhoCalculo(const TClientDataSet &aNfe);
    // The approximate-tax rates of an NCM: the first TB_IBPT row with that code, by description.
    static TConsultaIbpt doConsultaIbpt();
    // The invoice screen's save checks, in its order; raises EQuillon with the first that applies.
    static void doValidarCabecalho(const TClientDataSet &aNfe);
};
