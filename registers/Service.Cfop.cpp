/*
 * Searches, deletes, validates and saves rows of TB_CFOP through the shared register helpers.
 * Saving always validates first and uses the typed CFOP as the key.
 */
#include "Service.Cfop.h"

#include "ClientDataSet.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"

using namespace Qt::Literals::StringLiterals;

void TServiceCfop::doConsultarCfop(const QString &aTermo, TClientDataSet &aCDS)
{
    QString condicao;
    const QString termo = TServiceCadastro::TermoLimpo(aTermo);
    if (!termo.isEmpty()) {
        bool ok = false;
        const int codigo = termo.trimmed().toInt(&ok);
        // A term that is not a whole number compares CFOP with '0'. This keeps the condition well
        // formed while the description LIKE does the search; a term such as '5102' is tried both
        // ways.
        condicao = u"(CFOP = "_s + TServiceCadastro::QuotedStr(QString::number(ok ? codigo : 0))
            + u" OR DESCRICAO LIKE "_s + TServiceCadastro::TermoLike(termo) + u')';
    }
    TServiceCadastro::doConsultar(u"TB_CFOP"_s, condicao, u"CFOP"_s, u"CFOP"_s, aCDS);
}

void TServiceCfop::doExcluiCfop(int aCfop)
{
    TServiceCadastro::doExcluir(u"TB_CFOP"_s, u"CFOP"_s, u"CFOP"_s, QVariant(qint64(aCfop)));
}

void TServiceCfop::doValidar(TClientDataSet &aCDS)
{
    const QString cfop = aCDS.FieldByName(u"CFOP"_s).AsString().trimmed();
    if (cfop.isEmpty())
        throw EQuillon(u"Informe o CFOP !"_s);
    // The length is counted after trimming, so '510' or '51020' fail here.
    if (cfop.length() != 4)
        throw EQuillon(u"CFOP deve possuir 4 dígitos !"_s);
    if (aCDS.FieldByName(u"DESCRICAO"_s).AsString().trimmed().isEmpty())
        throw EQuillon(u"Informe a DESCRIÇÃO DO CFOP !"_s);
}

void TServiceCfop::doGravar(TClientDataSet &aCDS)
{
    doValidar(aCDS);
    TServiceCadastro::doGravar(u"TB_CFOP"_s, u"CFOP"_s, TServiceCadastro::rcNatural, aCDS);
}

void TServiceCfop::doNovoRegistro(TClientDataSet &aCDS)
{
    // These defaults only set values on the current row; nothing is posted.
    aCDS.FieldByName(u"TIPO"_s).setAsString(u"S"_s);
    aCDS.FieldByName(u"OPERACAO"_s).setAsString(u"D"_s);
}
