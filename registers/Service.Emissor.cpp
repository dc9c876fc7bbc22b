#include "Service.Emissor.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceEmissor::doCarregarEmissores(TClientDataSet &aCDS, const QString &aStatus)
{
    auto ds = TFactoryDataset::New()
                  ->Connection(TFactoryConexao::ConexaoCompartilhada())
                  ->Select(u"E.*, (RAZAO_SOCIAL || ' - ' || CNPJ) AS LABEL"_s)
                  ->From(u"TB_EMPRESA E"_s);
    if (!aStatus.isEmpty())
        ds->Where(u"STATUS = "_s + TServiceCadastro::QuotedStr(aStatus));
    ds->OrderAsc(u"RAZAO_SOCIAL"_s)->OpenSQL(&aCDS);
    if (TField *aliquota = aCDS.FindField(u"ALIQUOTA_SN"_s))
        aliquota->setDisplayFormat(u"#0.00"_s);
}
