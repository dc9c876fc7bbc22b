/*
 * Units of measure in TB_UNIDADE, keyed by their own sigla in ID_UNIDADE rather than a generated
 * number. A search with no term also refreshes the two unit lists kept in dmDados.
 */
#include "Service.UnidadeMedida.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceUnidadeMedida::doConsultar(const QString &aTermo, TClientDataSet &aCDS)
{
    const QString termo = TServiceCadastro::TermoLimpo(aTermo);
    QString condicao;
    if (!termo.isEmpty())
        condicao = u"(ID_UNIDADE LIKE "_s + TServiceCadastro::TermoLike(termo, 3) + u" OR UNIDADE LIKE "_s
            + TServiceCadastro::TermoLike(termo) + u')';
    TServiceCadastro::doConsultar(u"TB_UNIDADE"_s, condicao, u"UNIDADE"_s, u"ID_UNIDADE"_s, aCDS);
    // The lists are refreshed only when aCDS is neither of them, so a copy never reads from and
    // writes into the same dataset.
    if (termo.isEmpty() && dmDados && &aCDS != dmDados->cdsUnidade && &aCDS != dmDados->cdsUnidadeTributavel) {
        dmDados->cdsUnidade->CopyFrom(aCDS);
        dmDados->cdsUnidadeTributavel->CopyFrom(aCDS);
    }
}

void TServiceUnidadeMedida::doExcluir(const QString &aSigla)
{
    TServiceCadastro::doExcluir(u"TB_UNIDADE"_s, u"ID_UNIDADE"_s, u"SIGLA"_s, QVariant(aSigla));
}

void TServiceUnidadeMedida::doValidar(TClientDataSet &aCDS)
{
    const QString sigla = aCDS.FieldByName(u"ID_UNIDADE"_s).AsString().trimmed();
    if (sigla.isEmpty())
        throw EQuillon(u"Informe a SIGLA !"_s);
    if (sigla.length() > 3)
        throw EQuillon(u"SIGLA deve possuir no máximo 3 letras !"_s);
    if (aCDS.FieldByName(u"UNIDADE"_s).AsString().trimmed().isEmpty())
        throw EQuillon(u"Informe a Descrição da UNIDADE DE MEDIDA !"_s);
}

void TServiceUnidadeMedida::doGravar(TClientDataSet &aCDS)
{
    doValidar(aCDS);
    // rcNatural, where the other registers use rcProximoInteiro: the key is the sigla entered in
    // the row.
    TServiceCadastro::doGravar(u"TB_UNIDADE"_s, u"ID_UNIDADE"_s, TServiceCadastro::rcNatural, aCDS);
}
