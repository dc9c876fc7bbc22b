/*
 * Keeps the signed invoice documents (TB_NFE_ASSINADA), lists pending invoices from TB_NFE, and
 * records the waits SEFAZ imposes per service and key (TB_SEFAZ_ESPERA), each call through a fresh
 * dataset on the shared connection. A kept document's NAO_RECEBIDA column is set to 1 by
 * doMarcarNaoRecebida and cleared to NULL by doGuardar when the same key is kept again;
 * IsNaoRecebida reads only that mark. A wait is replaced as a whole, delete and insert inside one
 * transaction, keyed by issuer, service and key.
 */
#include "Service.SefazRegistro.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Transacao.Escopo.h"

using namespace Qt::Literals::StringLiterals;

namespace {
iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

qint64 doEmpresa()
{
    // 0 without a data module; the methods below bind it without checking.
    return dmDados ? dmDados->fIdEmpresaEmissora : 0;
}
} // namespace

void TServiceNfeAssinada::doGuardar(
    const QString &aAmbiente, int aSerie, int aNumero, const QString &aChave, const QString &aXml)
{
    // The lookup is by key alone, without issuer or environment.
    const qint64 existe = doNovo()
                              ->Sql(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA WHERE CHAVE = :CHAVE"_s)
                              ->ParamString(u"CHAVE"_s, aChave)
                              ->ToResultInteger();
    // The kept XML and DTHR are left as they were: the first document kept under a key stays the
    // stored one.
    if (existe > 0) {
        // Going out again: whatever SEFAZ did not hold before, it may hold after this send.
        doNovo()
            ->Sql(u"UPDATE TB_NFE_ASSINADA SET NAO_RECEBIDA = NULL WHERE CHAVE = :CHAVE"_s)
            ->ParamString(u"CHAVE"_s, aChave)
            ->ExecSQL();
        return;
    }
    // A new key stores the document with the local current time as DTHR and no NAO_RECEBIDA mark.
    doNovo()
        ->Sql(u"INSERT INTO TB_NFE_ASSINADA (CHAVE, ID_EMPRESA, AMBIENTE, SERIE, NUMERO, XML, DTHR) "
              "VALUES (:CHAVE, :EMPRESA, :AMBIENTE, :SERIE, :NUMERO, :XML, :DTHR)"_s)
        ->ParamString(u"CHAVE"_s, aChave)
        ->ParamInteger(u"EMPRESA"_s, doEmpresa())
        ->ParamString(u"AMBIENTE"_s, aAmbiente)
        ->ParamInteger(u"SERIE"_s, aSerie)
        ->ParamInteger(u"NUMERO"_s, aNumero)
        ->ParamString(u"XML"_s, aXml)
        ->ParamDateTime(u"DTHR"_s, QDateTime::currentDateTime())
        ->ExecSQL();
}

QString TServiceNfeAssinada::doXmlDaNota(const QString &aAmbiente, int aSerie, int aNumero, const QString &aChave)
{
    // All five values must match; a key kept for another invoice, environment or issuer gives an
    // empty string, as does no row at all.
    const auto cds = doNovo()
                         ->Sql(u"SELECT XML FROM TB_NFE_ASSINADA WHERE CHAVE = :CHAVE AND ID_EMPRESA = :EMPRESA "
                               "AND AMBIENTE = :AMBIENTE AND SERIE = :SERIE AND NUMERO = :NUMERO"_s)
                         ->ParamString(u"CHAVE"_s, aChave)
                         ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                         ->ParamString(u"AMBIENTE"_s, aAmbiente)
                         ->ParamInteger(u"SERIE"_s, aSerie)
                         ->ParamInteger(u"NUMERO"_s, aNumero)
                         ->OpenSQLToCDS();
    return cds->IsEmpty() ? QString() : cds->FieldByName(u"XML"_s).AsString();
}

void TServiceNfeAssinada::doMarcarNaoRecebida(const QString &aChave)
{
    // A key that is not the issuer's updates nothing and raises nothing.
    doNovo()
        ->Sql(u"UPDATE TB_NFE_ASSINADA SET NAO_RECEBIDA = 1 WHERE CHAVE = :CHAVE AND ID_EMPRESA = :EMPRESA"_s)
        ->ParamString(u"CHAVE"_s, aChave)
        ->ParamInteger(u"EMPRESA"_s, doEmpresa())
        ->ExecSQL();
}

bool TServiceNfeAssinada::IsNaoRecebida(const QString &aChave)
{
    // A NULL mark, as doGuardar leaves it on a resend, does not count, so a resent document reads
    // as possibly held by SEFAZ.
    return doNovo()
               ->Sql(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA WHERE CHAVE = :CHAVE AND ID_EMPRESA = :EMPRESA "
                     "AND NAO_RECEBIDA = 1"_s)
               ->ParamString(u"CHAVE"_s, aChave)
               ->ParamInteger(u"EMPRESA"_s, doEmpresa())
               ->ToResultInteger()
        > 0;
}

int TServiceNfeAssinada::doQuantidade(const QString &aAmbiente, int aSerie, int aNumero)
{
    // Counts the rows of every key kept for the invoice, so each send under a new key adds one.
    return static_cast<int>(doNovo()
                                ->Sql(u"SELECT COUNT(*) FROM TB_NFE_ASSINADA WHERE ID_EMPRESA = :EMPRESA "
                                      "AND AMBIENTE = :AMBIENTE AND SERIE = :SERIE AND NUMERO = :NUMERO"_s)
                                ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                                ->ParamString(u"AMBIENTE"_s, aAmbiente)
                                ->ParamInteger(u"SERIE"_s, aSerie)
                                ->ParamInteger(u"NUMERO"_s, aNumero)
                                ->ToResultInteger());
}

std::unique_ptr<TClientDataSet> TServiceNfeAssinada::doPendentes()
{
    // Reads TB_NFE, not the kept documents; the caller owns the returned dataset.
    return doNovo()
        ->Sql(u"SELECT NUMERO, SERIE, AMBIENTE, SITUACAO FROM TB_NFE WHERE ID_EMPRESA = :EMPRESA "
              "AND SITUACAO IN ('T', 'P', 'I', 'R') ORDER BY NUMERO"_s)
        ->ParamInteger(u"EMPRESA"_s, doEmpresa())
        ->OpenSQLToCDS();
}

void TServiceEsperaSefaz::doRegistrar(const QString &aServico, const QString &aChave, const QDateTime &aLiberadoEm)
{
    // The delete and the insert are confirmed together at doConfirmar; an exception from either
    // statement leaves the scope before it is confirmed.
    TTransacaoEscopo transacao(TFactoryConexao::ConexaoCompartilhada());
    // Removing the earlier wait first replaces it instead of adding a second row for the same
    // issuer, service and key.
    doNovo()
        ->Sql(u"DELETE FROM TB_SEFAZ_ESPERA WHERE ID_EMPRESA = :EMPRESA AND SERVICO = :SERVICO AND CHAVE = :CHAVE"_s)
        ->ParamInteger(u"EMPRESA"_s, doEmpresa())
        ->ParamString(u"SERVICO"_s, aServico)
        ->ParamString(u"CHAVE"_s, aChave)
        ->ExecSQL();
    doNovo()
        ->Sql(u"INSERT INTO TB_SEFAZ_ESPERA (ID_EMPRESA, SERVICO, CHAVE, LIBERADO_EM) "
              "VALUES (:EMPRESA, :SERVICO, :CHAVE, :LIBERADO)"_s)
        ->ParamInteger(u"EMPRESA"_s, doEmpresa())
        ->ParamString(u"SERVICO"_s, aServico)
        ->ParamString(u"CHAVE"_s, aChave)
        ->ParamDateTime(u"LIBERADO"_s, aLiberadoEm)
        ->ExecSQL();
    transacao.doConfirmar();
}

QDateTime TServiceEsperaSefaz::doLiberadoEm(const QString &aServico, const QString &aChave, const QDateTime &aAgora)
{
    const auto cds = doNovo()
                         ->Sql(u"SELECT LIBERADO_EM FROM TB_SEFAZ_ESPERA WHERE ID_EMPRESA = :EMPRESA "
                               "AND SERVICO = :SERVICO AND CHAVE = :CHAVE"_s)
                         ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                         ->ParamString(u"SERVICO"_s, aServico)
                         ->ParamString(u"CHAVE"_s, aChave)
                         ->OpenSQLToCDS();
    if (cds->IsEmpty())
        return {};
    const QDateTime liberado = cds->FieldByName(u"LIBERADO_EM"_s).AsDateTime();
    // Example: a wait until 10:30 asked at 10:00 returns 10:30; asked at 10:30 or later, or with a
    // null column, it returns an invalid moment, so the service is not held back.
    return liberado.isValid() && liberado > aAgora ? liberado : QDateTime();
}
