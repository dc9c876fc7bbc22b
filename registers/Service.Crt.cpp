/*
 * Fills aCDS with the tax regime codes of TB_CRT through the generic register query.
 */
#include "Service.Crt.h"

#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceCrt::doCarregaCrt(TClientDataSet &aCDS)
{
    TServiceCadastro::doConsultar(u"TB_CRT"_s, QString(), u"ID_CRT"_s, QString(), aCDS);
}
