#include "Service.MensagemRodape.h"

#include "ClientDataSet.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceMensagemRodape::doConsultar(const QString &aTermo, TClientDataSet &aCDS)
{
    const QString termo = TServiceCadastro::TermoLimpo(aTermo);
    const QString condicao = termo.isEmpty() ? QString() : u"DESCRICAO LIKE "_s + TServiceCadastro::TermoLike(termo);
    // The text is a long text column: sorted by its content, not by where the product keeps it.
    TServiceCadastro::doConsultar(
        u"TB_MENSAGEM_ADICIONAL"_s, condicao, TServiceCadastro::OrdemTexto(u"DESCRICAO"_s), u"ID_MENSAGEM"_s, aCDS);
}

void TServiceMensagemRodape::doExcluir(qint64 aId)
{
    TServiceCadastro::doExcluir(u"TB_MENSAGEM_ADICIONAL"_s, u"ID_MENSAGEM"_s, u"ID"_s, QVariant(aId));
}

void TServiceMensagemRodape::doValidar(TClientDataSet &aCDS)
{
    if (aCDS.FieldByName(u"DESCRICAO"_s).AsString().trimmed().isEmpty())
        throw EQuillon(u"Informe a MENSAGEM !"_s);
}

void TServiceMensagemRodape::doGravar(TClientDataSet &aCDS)
{
    doValidar(aCDS);
    // The text is a blob edited in a multi-line box: the change test cannot be trusted with it.
    if (aCDS.State() == dsEdit)
        aCDS.FieldByName(u"DESCRICAO"_s).setTag(1);
    TServiceCadastro::doGravar(u"TB_MENSAGEM_ADICIONAL"_s, u"ID_MENSAGEM"_s, TServiceCadastro::rcProximoInteiro, aCDS);
}

void TServiceMensagemRodape::doNovoRegistro(TClientDataSet &aCDS)
{
    aCDS.FieldByName(u"MENSAGEM_PADRAO"_s).setAsInteger(0);
}
