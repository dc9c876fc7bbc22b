#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class TClientDataSet;

// A new invoice of the working issuer before anyone types in it: where it goes (environment, series,
// number) and the values every new invoice starts with. The invoice list fills its new row with
// these, the invoice screen and the command line start from them. Widget-free.
class TServiceNfeNova
{
public:
    // Column and value of each default of a new invoice, in the order they are assigned. The
    // environment is the issuer's WS_TIPO_AMBIENTE; one that is not production counts as
    // homologation. Raises when no working issuer is chosen or it is not stored.
    static QList<QPair<QString, QVariant>> doValoresNovaNfe(const QDateTime &aAgora = QDateTime::currentDateTime());

    // Writes those values into the current row of aNfe, which the caller has put in insert state.
    static void doNovaNfe(TClientDataSet &aNfe, const QDateTime &aAgora = QDateTime::currentDateTime());

    // Whether the working issuer is inactive in dmDados' issuer list: its invoices may be read but
    // nothing new may be issued or sent for it. Raises when the working issuer is not in the list.
    static bool IsEmissorInativo();
};
