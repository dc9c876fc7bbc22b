/*
 * Reads and changes the working issuer's contingency state in its TB_EMPRESA row, through fresh
 * datasets on the shared connection. TIPO_ENVIO holds the emission form's ordinal plus one as
 * text, so the write in doEntrar and the read in doEstado must keep the same offset, and the '1'
 * that doSair writes reads back as normal emission. doEntrar checks the justification first, then
 * the current state, then asks the service table for the state's SVC, and writes only after all
 * three pass.
 */
#include "Service.Contingencia.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Quillon.Erro.h"

using namespace Qt::Literals::StringLiterals;

namespace {
iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

// Raises instead of returning 0, so no statement here runs without a selected issuer.
qint64 doEmpresa()
{
    const qint64 id = dmDados ? dmDados->fIdEmpresaEmissora : 0;
    if (id <= 0)
        throw EQuillon(u"Emissor não selecionado !"_s);
    return id;
}
} // namespace

QString TEstadoContingencia::Autorizador() const
{
    return Ativa() ? TWebServicesServicos::Autorizador(QString(), Forma) : QString();
}

TEstadoContingencia TServiceContingencia::doEstado()
{
    const auto cds = doNovo()
                         ->Sql(u"SELECT TIPO_ENVIO, CONTINGENCIA_DTHR, CONTINGENCIA_JUSTIFICATIVA FROM TB_EMPRESA "
                               "WHERE ID_EMPRESA = :ID"_s)
                         ->ParamInteger(u"ID"_s, doEmpresa())
                         ->OpenSQLToCDS();
    if (cds->IsEmpty())
        throw EQuillon(u"Emissor não encontrado !"_s);
    TEstadoContingencia r;
    const int tipo = cds->FieldByName(u"TIPO_ENVIO"_s).AsString().trimmed().toInt();
    // Example: a stored '1', a blank or a non-numeric text (toInt gives 0) matches no branch and
    // leaves teNormal; any larger value decodes as the form whose ordinal is one less.
    if (tipo == int(TFormaEmissao::teSVCAN) + 1)
        r.Forma = TFormaEmissao::teSVCAN;
    else if (tipo == int(TFormaEmissao::teSVCRS) + 1)
        r.Forma = TFormaEmissao::teSVCRS;
    else if (tipo > 1)
        r.Forma = TFormaEmissao(tipo - 1);
    // Outside contingency the entry moment and justification stay invalid and empty, whatever the
    // columns hold.
    if (r.Ativa()) {
        r.Entrada = cds->FieldByName(u"CONTINGENCIA_DTHR"_s).AsDateTime();
        r.Justificativa = cds->FieldByName(u"CONTINGENCIA_JUSTIFICATIVA"_s).AsString();
    }
    return r;
}

TFormaEmissao TServiceContingencia::doFormaDoEmissor()
{
    const QString uf = doNovo()
                           ->Sql(u"SELECT UF FROM TB_EMPRESA WHERE ID_EMPRESA = :ID"_s)
                           ->ParamInteger(u"ID"_s, doEmpresa())
                           ->ToResultString()
                           .trimmed();
    // Checked here so the service table is never asked for a blank state.
    if (uf.isEmpty())
        throw EQuillon(u"UF do emissor não informada: não há autorizador de contingência para ela."_s);
    return TWebServicesServicos::Padrao().FormaContingencia(uf);
}

QString TServiceContingencia::doValidaJustificativa(const QString &aJustificativa)
{
    // Counted after trimming, so blanks around the text do not help reach the minimum: '   abc   '
    // counts 3 and is refused against a minimum of 15.
    const qsizetype n = aJustificativa.trimmed().size();
    if (n < MinimoJustificativa || n > MaximoJustificativa)
        return u"A justificativa da entrada em contingência deve ter de %1 a %2 caracteres (informados: %3)."_s
            .arg(MinimoJustificativa)
            .arg(MaximoJustificativa)
            .arg(n);
    return {};
}

TEstadoContingencia TServiceContingencia::doEntrar(const QString &aJustificativa, const QDateTime &aAgora)
{
    // The justification is checked before any read, so a short one raises without touching the
    // database, and an active contingency raises before the state's SVC is looked up.
    const QString erro = doValidaJustificativa(aJustificativa);
    if (!erro.isEmpty())
        throw EQuillon(erro);
    const TEstadoContingencia atual = doEstado();
    if (atual.Ativa())
        throw EQuillon(u"O emissor já está em contingência "_s + atual.Autorizador() + u" desde "_s
            + atual.Entrada.toString(u"dd/MM/yyyy HH:mm:ss"_s) + u'.');
    TEstadoContingencia r;
    r.Forma = doFormaDoEmissor();
    // The layout writes seconds: a stored fraction would make the document differ from what was read back.
    r.Entrada = aAgora;
    // Example: 14:05:09.734 is kept as 14:05:09, the value doEstado later reads back.
    r.Entrada.setTime(QTime(aAgora.time().hour(), aAgora.time().minute(), aAgora.time().second()));
    r.Justificativa = aJustificativa.trimmed();
    // TIPO is written as ordinal plus one, the encoding doEstado decodes.
    doNovo()
        ->Sql(u"UPDATE TB_EMPRESA SET TIPO_ENVIO = :TIPO, CONTINGENCIA_DTHR = :DTHR, CONTINGENCIA_JUSTIFICATIVA = "
              ":JUST WHERE ID_EMPRESA = :ID"_s)
        ->ParamString(u"TIPO"_s, QString::number(int(r.Forma) + 1))
        ->ParamDateTime(u"DTHR"_s, r.Entrada)
        ->ParamString(u"JUST"_s, r.Justificativa)
        ->ParamInteger(u"ID"_s, doEmpresa())
        ->ExecSQL();
    return r;
}

void TServiceContingencia::doSair()
{
    doNovo()
        ->Sql(u"UPDATE TB_EMPRESA SET TIPO_ENVIO = '1', CONTINGENCIA_DTHR = NULL, CONTINGENCIA_JUSTIFICATIVA = NULL "
              "WHERE ID_EMPRESA = :ID"_s)
        ->ParamInteger(u"ID"_s, doEmpresa())
        ->ExecSQL();
}
