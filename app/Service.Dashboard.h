#pragma once

#include <QtGlobal>

// The four counts of the main window's dashboard, for the working issuer.
class TServiceDashboard
{
public:
    static int doQtdeNfeAutorizada(qint64 aIdEmpresa);
    static int doQtdeNfeCancelada(qint64 aIdEmpresa);
    static int doQtdeNfeEmDigitacao(qint64 aIdEmpresa);
    static int doQtdeNfeInutilizacao(qint64 aIdEmpresa);
};
