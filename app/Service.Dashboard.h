#pragma once

#include <QtGlobal>

// The dashboard's count of number disablements; the invoice counts come from the invoice store
// (TServiceNfe).
class TServiceDashboard
{
public:
    static int doQtdeNfeInutilizacao(qint64 aIdEmpresa);
};
