/*
 * Reads and writes the TB_NFE_EVENTO rows of the working issuer's invoices through fresh datasets
 * on the shared connection. Each method runs its statement inside doComPrefixo, which turns any
 * EQuillon or std::exception into an EQuillon whose message starts with the operation's prefix.
 * Every query builds on the shared kDaNota condition, so each binds EMPRESA, NUMERO and SERIE, and
 * adds the environment or the event type as it needs.
 */
#include "Service.NfeEvento.h"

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

qint64 doEmpresa()
{
    // Without a data module the issuer bound is 0; no selection check is made here.
    return dmDados ? dmDados->fIdEmpresaEmissora : 0;
}

// The return type follows the action's, so the same wrapper serves the void writes and the integer
// query; exceptions of other types pass through without the prefix.
template<typename F> auto doComPrefixo(const QString &aPrefixo, F &&aAcao) -> decltype(aAcao())
{
    try {
        return aAcao();
    } catch (const EQuillon &e) {
        // The caught message is kept whole after the prefix, e.g. '[GRAVAR EVENTO NF-E] ' followed
        // by the database's text.
        throw EQuillon(aPrefixo + e.mensagem());
    } catch (const std::exception &e) {
        throw EQuillon(aPrefixo + QString::fromUtf8(e.what()));
    }
}

// Shared filter of every query below: the event rows of one invoice of the issuer, which requires
// the alias E in each FROM.
const QString kDaNota = u"E.ID_EMPRESA = :EMPRESA AND E.NUMERO = :NUMERO AND E.SERIE = :SERIE"_s;
} // namespace

void TServiceNfeEvento::doGravaEvento(int aNumero, int aSerie, const QString &aAmbiente, const QString &aTipo,
    const QString &aDescricao, int aSequencia, const QDateTime &aDataHoraEvento, const QDateTime &aDataHoraRecebimento,
    const QString &aProtocolo, int aCStat, const QString &aMotivo, const QString &aObservacao, const QString &aXml)
{
    // Every column but the issuer comes from the caller; no check against an existing sequence is
    // made here.
    doComPrefixo(u"[GRAVAR EVENTO NF-E] "_s, [&] {
        doNovo()
            ->Sql(u"INSERT INTO TB_NFE_EVENTO (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, TIPO, DESCRICAO, SEQUENCIA, "
                  "DTHR_EVENTO, PROTOCOLO, DTHRRECBTO, CSTAT, XMOTIVO, OBSERVACAO, XML) VALUES (:EMPRESA, :AMBIENTE, "
                  ":SERIE, :NUMERO, :TIPO, :DESCRICAO, :SEQUENCIA, :DTHR_EVENTO, :PROTOCOLO, :DTHRRECBTO, :CSTAT, "
                  ":XMOTIVO, :OBSERVACAO, :XML)"_s)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamString(u"TIPO"_s, aTipo)
            ->ParamString(u"DESCRICAO"_s, aDescricao)
            ->ParamInteger(u"SEQUENCIA"_s, aSequencia)
            ->ParamDateTime(u"DTHR_EVENTO"_s, aDataHoraEvento)
            ->ParamString(u"PROTOCOLO"_s, aProtocolo)
            ->ParamDateTime(u"DTHRRECBTO"_s, aDataHoraRecebimento)
            ->ParamInteger(u"CSTAT"_s, aCStat)
            ->ParamString(u"XMOTIVO"_s, aMotivo)
            ->ParamString(u"OBSERVACAO"_s, aObservacao)
            ->ParamString(u"XML"_s, aXml)
            ->ExecSQL();
    });
}

int TServiceNfeEvento::doCapturaUltimaSequencia(int aNumero, int aSerie, const QString &aAmbiente)
{
    return doComPrefixo(u"[CONSULTAR SEQUENCIA EVENTO NF-E] "_s, [&] {
        // COALESCE turns the MAX over no rows into 0, so an invoice without events in that
        // environment gives 0 rather than a null; the maximum is taken across every event type.
        return static_cast<int>(doNovo()
                                    ->Select(u"COALESCE(MAX(E.SEQUENCIA), 0)"_s)
                                    ->From(u"TB_NFE_EVENTO E"_s)
                                    ->Where(kDaNota + u" AND E.AMBIENTE = :AMBIENTE"_s)
                                    ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                                    ->ParamInteger(u"NUMERO"_s, aNumero)
                                    ->ParamInteger(u"SERIE"_s, aSerie)
                                    ->ParamString(u"AMBIENTE"_s, aAmbiente)
                                    ->ToResultInteger());
    });
}

void TServiceNfeEvento::doCapturaXMLEvento(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aTipo)
{
    doComPrefixo(u"[CONSULTAR XML EVENTO NF-E] "_s, [&] {
        // No environment filter: events of every environment come back together, highest SEQUENCIA
        // first, so the first row is the latest of that type.
        doNovo()
            ->Select(u"E.XML"_s)
            ->From(u"TB_NFE_EVENTO E"_s)
            ->Where(kDaNota + u" AND E.TIPO = :TIPO"_s)
            ->OrderDesc(u"E.SEQUENCIA"_s)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamString(u"TIPO"_s, aTipo)
            ->OpenSQL(&aCDS);
    });
}

void TServiceNfeEvento::doConsultarEventosNfe(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente)
{
    doComPrefixo(u"[CONSULTAR XML EVENTOS NF-E] "_s, [&] {
        // OBSERVACAO1 repeats OBSERVACAO cast to a VARCHAR(3000) string column; rows come in order
        // of SEFAZ's receipt time.
        doNovo()
            ->Select(u"E.*, CAST(E.OBSERVACAO AS VARCHAR(3000)) AS OBSERVACAO1"_s)
            ->From(u"TB_NFE_EVENTO E"_s)
            ->Where(kDaNota + u" AND E.AMBIENTE = :AMBIENTE"_s)
            ->OrderAsc(u"E.DTHRRECBTO"_s)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->OpenSQL(&aCDS);
    });
}

void TServiceNfeEvento::doCapturaHistoricoCCE(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente)
{
    doComPrefixo(u"[CONSULTAR HISTÓRICO CCE] "_s, [&] {
        // The type is fixed to 'CCE' here rather than passed in.
        doNovo()
            ->Select(u"E.SEQUENCIA, E.OBSERVACAO"_s)
            ->From(u"TB_NFE_EVENTO E"_s)
            ->Where(kDaNota + u" AND E.AMBIENTE = :AMBIENTE AND E.TIPO = :TIPO"_s)
            ->OrderDesc(u"E.SEQUENCIA"_s)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ParamString(u"TIPO"_s, u"CCE"_s)
            ->OpenSQL(&aCDS);
    });
}
