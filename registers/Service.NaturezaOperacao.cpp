/*
 * Search, delete, validation and save for the operation natures in TB_NATOPERACAO. Each step is
 * handed to the shared register helpers with this table's name and key. Saving always validates
 * first, so a blank description is refused before the helper writes anything.
 */
#include "Service.NaturezaOperacao.h"

#include "ClientDataSet.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceNaturezaOperacao::doConsultar(const QString &aTermo, TClientDataSet &aCDS)
{
    // An EQuillon from the search, including any subtype, is raised again as a plain EQuillon
    // carrying only its message.
    try {
        const QString termo = TServiceCadastro::TermoLimpo(aTermo);
        const QString condicao
            = termo.isEmpty() ? QString() : u"DESCRICAO LIKE "_s + TServiceCadastro::TermoLike(termo);
        TServiceCadastro::doConsultar(u"TB_NATOPERACAO"_s, condicao, u"DESCRICAO"_s, u"ID_NATOPERACAO"_s, aCDS);
    } catch (const EQuillon &e) {
        throw EQuillon(e.mensagem());
    }
}

void TServiceNaturezaOperacao::doExcluir(qint64 aId)
{
    TServiceCadastro::doExcluir(u"TB_NATOPERACAO"_s, u"ID_NATOPERACAO"_s, u"ID"_s, QVariant(aId));
}

void TServiceNaturezaOperacao::doValidar(TClientDataSet &aCDS)
{
    if (aCDS.FieldByName(u"DESCRICAO"_s).AsString().trimmed().isEmpty())
        throw EQuillon(u"Informe a DESCRIÇÃO !"_s);
}

void TServiceNaturezaOperacao::doGravar(TClientDataSet &aCDS)
{
    doValidar(aCDS);
    TServiceCadastro::doGravar(u"TB_NATOPERACAO"_s, u"ID_NATOPERACAO"_s, TServiceCadastro::rcProximoInteiro, aCDS);
}
