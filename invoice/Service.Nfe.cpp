/*
 * Reads and writes invoices in TB_NFE and their items in TB_NFE_ITEM, mostly for the issuer held
 * by dmDados. A save first builds every INSERT or UPDATE from the screen's datasets, and only then
 * opens a transaction to run them. Once that transaction is confirmed, it posts the datasets and
 * stamps the items with the header's key. A new invoice is numbered per issuer, series and
 * environment; when another workstation stored that number first, the insert is retried with the
 * next free one. Status, XML, cancellation and adjustment are each a single UPDATE, and many
 * methods pass their errors through doComPrefixo so the message names the operation.
 */
#include "Service.Nfe.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Helper.DataSet.h"
#include "Quillon.Erro.h"
#include "Service.NfeItem.h"
#include "Sql.Texto.h"
#include "Transacao.Escopo.h"

#include <QRandomGenerator>
#include <QSqlRecord>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {
// Update and where flags without pfInKey: what TChaveGravavel gives the key columns while an
// INSERT is built.
const TProviderFlags kComum = TProviderFlags(pfInUpdate) | pfInWhere;

iConexaoPtr doConexao()
{
    // Every dataset and every transaction in this file takes its connection from this call.
    return TFactoryConexao::ConexaoCompartilhada();
}

iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(doConexao());
}

qint64 doEmpresa()
{
    // Gives 0 while the data module does not exist, and queries then match issuer 0.
    return dmDados ? dmDados->fIdEmpresaEmissora : 0;
}

// The columns that together identify an invoice; the items add ITEM.
const QStringList &doChaveNfe()
{
    static const QStringList campos { u"AMBIENTE"_s, u"ID_EMPRESA"_s, u"SERIE"_s, u"NUMERO"_s };
    return campos;
}

const QStringList &doChaveItem()
{
    static const QStringList campos { u"AMBIENTE"_s, u"ID_EMPRESA"_s, u"SERIE"_s, u"NUMERO"_s, u"ITEM"_s };
    return campos;
}

// Runs aAcao and puts the operation's fixed prefix in front of any error.
template<typename F> auto doComPrefixo(const QString &aPrefixo, F &&aAcao) -> decltype(aAcao())
{
    // EQuillon and std::exception are rethrown as EQuillon with the prefix; any other exception
    // passes through unchanged. Nested calls stack their prefixes, as doClonarNFe's lookup through
    // doConsultarNfe does.
    try {
        return aAcao();
    } catch (const EQuillon &e) {
        throw EQuillon(aPrefixo + e.mensagem());
    } catch (const std::exception &e) {
        throw EQuillon(aPrefixo + QString::fromUtf8(e.what()));
    }
}

// Fields missing from the dataset are skipped, so one call serves result sets with different
// columns.
void doMarcaFlags(TClientDataSet &aCDS, const QStringList &aCampos, TProviderFlags aFlags)
{
    for (const QString &nome : aCampos)
        if (TField *campo = aCDS.FindField(nome))
            campo->setProviderFlags(aFlags);
}

// The key columns enter an INSERT as ordinary columns while the statement is built; afterwards they
// are the WHERE of later updates again.
class TChaveGravavel
{
public:
    // Saves each key column's flags before overwriting them; fields that are absent are neither
    // recorded nor changed.
    TChaveGravavel(TClientDataSet &aCDS, const QStringList &aCampos)
        : FCDS(aCDS)
    {
        for (const QString &nome : aCampos)
            if (TField *campo = aCDS.FindField(nome)) {
                FMarcas.emplace_back(nome, campo->ProviderFlags());
                campo->setProviderFlags(kComum);
            }
    }
    // Restores each recorded column's own flags when the scope ends, also when building the
    // statement threw.
    ~TChaveGravavel()
    {
        for (const auto &[nome, marcas] : FMarcas)
            FCDS.FieldByName(nome).setProviderFlags(marcas);
    }
    TChaveGravavel(const TChaveGravavel &) = delete;
    TChaveGravavel &operator=(const TChaveGravavel &) = delete;

private:
    TClientDataSet &FCDS;
    std::vector<std::pair<QString, TProviderFlags>> FMarcas;
};

// An SQL text with its parameters, built before the transaction opens and run inside it.
struct TInstrucao
{
    QString Sql;
    TParametros Parametros;
};

// Each statement runs on a fresh dataset from doNovo.
void doExecuta(const TInstrucao &aInstrucao)
{
    // An UPDATE of a row nobody changed has no text.
    if (aInstrucao.Sql.isEmpty())
        return;
    doNovo()->Sql(aInstrucao.Sql)->SetParams(aInstrucao.Parametros)->ExecSQL();
}

TInstrucao doInsert(const QString &aTabela, TClientDataSet &aCDS)
{
    TInstrucao instrucao;
    instrucao.Sql = THelperDataSet::doMontaSQLInsert(aTabela, aCDS, false);
    THelperDataSet::doMontaParametrosInsert(instrucao.Parametros, aCDS);
    return instrucao;
}

// Parameters are built only for a non-empty UPDATE; doExecuta skips an empty one.
TInstrucao doUpdate(const QString &aTabela, TClientDataSet &aCDS)
{
    TInstrucao instrucao;
    instrucao.Sql = THelperDataSet::doMontaSQLUpdate(aTabela, aCDS, false);
    if (!instrucao.Sql.isEmpty())
        THelperDataSet::doMontaParametrosUpdate(instrucao.Parametros, aCDS);
    return instrucao;
}

// Tells an insert refused because the number is taken apart from any other failure.
bool IsNumeroOcupado(qint64 aIdEmpresa, int aSerie, const QString &aAmbiente, int aNumero)
{
    return doNovo()
               ->Select(u"COUNT(*)"_s)
               ->From(u"TB_NFE"_s)
               ->Where(u"ID_EMPRESA = :EMPRESA AND SERIE = :SERIE AND AMBIENTE = :AMBIENTE AND NUMERO = :NUMERO"_s)
               ->ParamInteger(u"EMPRESA"_s, aIdEmpresa)
               ->ParamInteger(u"SERIE"_s, aSerie)
               ->ParamString(u"AMBIENTE"_s, aAmbiente)
               ->ParamInteger(u"NUMERO"_s, aNumero)
               ->ToResultInteger()
        > 0;
}

// Counts the current issuer's invoices whose stored letter matches the status.
int doQtdePorStatus(TStatusNfe aStatus)
{
    return int(doNovo()
                   ->Select(u"COUNT(*)"_s)
                   ->From(u"TB_NFE"_s)
                   ->Where(u"SITUACAO = :SITUACAO AND ID_EMPRESA = :ID"_s)
                   ->ParamString(u"SITUACAO"_s, THelperStatusNfe::doLetra(aStatus))
                   ->ParamInteger(u"ID"_s, doEmpresa())
                   ->ToResultInteger());
}

// The items of a new invoice, every one to be inserted under the header's key: a copy, so that the
// screen's rows keep their values until the database has taken them.
std::vector<TInstrucao> doInsertsItens(
    const TClientDataSet &aItens, qint64 aIdEmpresa, const QString &aAmbiente, int aSerie, int aNumero)
{
    std::vector<TInstrucao> instrucoes;
    if (!aItens.Active())
        return instrucoes;
    // Each row is edited and then cancelled on a copy, so it yields its INSERT with the new key
    // while aItens keeps its values. ITEM stays the row's own.
    TClientDataSet copia;
    copia.CopyFrom(aItens);
    TChaveGravavel chave(copia, doChaveItem());
    for (copia.First(); !copia.Eof(); copia.Next()) {
        copia.Edit();
        copia.FieldByName(u"ID_EMPRESA"_s).setAsLargeInt(aIdEmpresa);
        copia.FieldByName(u"AMBIENTE"_s).setAsString(aAmbiente);
        copia.FieldByName(u"SERIE"_s).setAsInteger(aSerie);
        copia.FieldByName(u"NUMERO"_s).setAsInteger(aNumero);
        instrucoes.push_back(doInsert(u"TB_NFE_ITEM"_s, copia));
        copia.Cancel();
    }
    return instrucoes;
}

// Item rows of a stored invoice: "I" rows are inserted, "E" rows updated with what changed.
std::vector<TInstrucao> doInstrucoesItens(TClientDataSet &aItens, const TClientDataSet &aNfe)
{
    std::vector<TInstrucao> instrucoes;
    if (!aItens.Active())
        return instrucoes;
    // Posts any pending edit first, so its values reach the statements, and the copy taken next
    // holds them too.
    aItens.CheckBrowseMode();
    const int posicao = aItens.RecNo();
    TClientDataSet novos;
    novos.CopyFrom(aItens);
    // Each row not marked "I" gets an UPDATE, which is empty when nothing changed; the cursor is
    // put back afterwards.
    for (aItens.First(); !aItens.Eof(); aItens.Next())
        if (aItens.FieldByName(u"STATUS"_s).AsString() != u"I"_s)
            instrucoes.push_back(doUpdate(u"TB_NFE_ITEM"_s, aItens));
    if (posicao > 0)
        aItens.setRecNo(posicao);

    // The new rows are keyed on the copy under TChaveGravavel, so aItens is left as it was if
    // building throws.
    TChaveGravavel chave(novos, doChaveItem());
    for (novos.First(); !novos.Eof(); novos.Next()) {
        if (novos.FieldByName(u"STATUS"_s).AsString() != u"I"_s)
            continue;
        novos.Edit();
        // A row added on the screen belongs to the invoice being saved, whatever it was given.
        for (const QString &nome : doChaveNfe())
            novos.FieldByName(nome).setValue(aNfe.FieldByName(nome).Value());
        instrucoes.push_back(doInsert(u"TB_NFE_ITEM"_s, novos));
        novos.Cancel();
    }
    return instrucoes;
}

// After the database took them: the rows are what is stored now.
void doItensGravados(TClientDataSet &aItens, const TClientDataSet &aNfe)
{
    if (!aItens.Active())
        return;
    aItens.CheckBrowseMode();
    const int posicao = aItens.RecNo();
    // Every row, new or not, takes the header's key and the status "E", so a later save updates it
    // instead of inserting it again.
    for (aItens.First(); !aItens.Eof(); aItens.Next()) {
        aItens.Edit();
        for (const QString &nome : doChaveNfe())
            aItens.FieldByName(nome).setValue(aNfe.FieldByName(nome).Value());
        if (TField *status = aItens.FindField(u"STATUS"_s))
            status->setAsString(u"E"_s);
        aItens.Post();
    }
    if (posicao > 0)
        aItens.setRecNo(posicao);
    // Merging the change log leaves none of these edits pending.
    aItens.MergeChangeLog();
}

void doExcluirItensMarcados(const TClientDataSet &aNfe, const QList<int> &aItensExcluidos)
{
    // Called after the save's transaction scope opens, before the header is written.
    for (int item : aItensExcluidos)
        TServiceNfeItem::doExcluir(aNfe.FieldByName(u"NUMERO"_s).AsInteger(), aNfe.FieldByName(u"SERIE"_s).AsInteger(),
            aNfe.FieldByName(u"AMBIENTE"_s).AsString(), item, aNfe.FieldByName(u"ID_EMPRESA"_s).AsLargeInt());
}

QString doNumeroFormatado(int aNumero)
{
    // At least six digits, zero-filled: 42 gives "000042". Longer numbers are not cut.
    return u"%1"_s.arg(aNumero, 6, 10, QLatin1Char('0'));
}
} // namespace

// Fills aCDS with up to aLimite invoices of the current issuer, newest number first, each with the
// customer's name and e-mail. A search term matches the invoice number exactly, or any part of the
// customer's name.
void TServiceNfe::doConsultar(const QString &aTermo, TClientDataSet &aCDS, int aLimite)
{
    const auto doLista = [] {
        return doNovo()
            ->Select(u"N.ID_EMPRESA, SERIE, N.NUMERO, CHAVE_ACESSO, N.ID_PESSOA, ID_NATOPERACAO, DT_EMISSAO, "
                     "DTHR_SAIDA, TIPO_NFE, TIPO_EMISSAO, FINALIDADE, FORMA_PAGAMENTO, TIPOFRETE, OBSERVACAO, "
                     "ID_TRANSPORTADORA, CARRO_PLACA, VOL_QUANTIDADE, VOL_ESPECIE, VOL_MARCA, VOL_NUMERO, "
                     "VOL_PESOLIQUIDO, VOL_PESOBRUTO, SITUACAO, PROTOCOLO, DHRECBTO, NPROT, CSTAT, XMOTIVO, "
                     "VL_BASE_ICMS, VL_ICMS, VL_BASE_ICMS_ST, VL_ICMS_ST, VL_DESCONTO, VL_PRODUTOS, VL_FRETE, "
                     "VL_SEGURO, VL_OUTRAS, VL_IPI, VL_TOTAL_NF, VL_PIS, VL_COFINS, VL_APROXI_IMPOSTO, AMBIENTE, "
                     "MEIO_PAGAMENTO, NFE_REFERENCIADA, VL_IPI_DEVOLUCAO, DESTINO_OPERACAO, "
                     "CLIENTE_CONSUMIDOR_FINAL, CODIGO_NUMERICO, P.NOME, P.EMAIL, USAR_ENDERECO_ENTREGA, "
                     "N.PEDIDO, N.TIPO_ATENDIMENTO, V_ICMS_UF_REMET, V_ICMS_UF_DEST"_s)
            ->From(u"TB_NFE N"_s)
            ->LeftJoin(u"TB_PESSOA P"_s, u"P.ID_PESSOA"_s, u"N.ID_PESSOA"_s);
    };
    const QString termo = aTermo.trimmed();
    // With no term, this returns the issuer's newest page.
    if (termo.isEmpty()) {
        doLista()
            ->Where(u"N.ID_EMPRESA = :EMPRESA"_s)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->OrderDesc(u"N.NUMERO"_s)
            ->Limit(aLimite)
            ->OpenSQL(&aCDS);
    } else {
        // The LIKE pattern is a parameter: the term's own '%', '_' and escape character match
        // themselves.
        QString padrao;
        // The escape character goes before each '%', '_' or escape character, so a term 10_5
        // searches for a literal underscore.
        for (const QChar c : termo) {
            if (c == u'%' || c == u'_' || c == TSqlTexto::ESCAPE_LIKE)
                padrao += TSqlTexto::ESCAPE_LIKE;
            padrao += c;
        }
        padrao = u'%' + padrao + u'%';
        bool ok = false;
        // A term that is not a whole number binds 0 to NUMERO.
        const int numero = termo.toInt(&ok);
        const QString escape = u" ESCAPE '%1'"_s.arg(TSqlTexto::ESCAPE_LIKE);

        // Testing the name on every invoice means reading all of the issuer's invoices whenever fewer
        // than a page match. The customers the name picks are few as a rule: their invoices (and the
        // number's) are found through indexes instead. A fragment many customers share matches often
        // enough that walking the newest numbers first ends soon.
        constexpr int MAX_CLIENTES = 100;
        // One row over the limit is read only to learn that the limit was passed.
        const auto clientes = doNovo()
                                  ->Select(u"ID_PESSOA"_s)
                                  ->From(u"TB_PESSOA"_s)
                                  ->Where(u"NOME LIKE :NOME"_s + escape)
                                  ->ParamString(u"NOME"_s, padrao)
                                  ->Limit(MAX_CLIENTES + 1)
                                  ->OpenSQLToCDS();
        // Too many customers for an IN list, so one query tests the number and the name together.
        if (clientes->RecordCount() > MAX_CLIENTES) {
            doLista()
                ->Where(u"N.ID_EMPRESA = :EMPRESA AND (N.NUMERO = :NUMERO OR P.NOME LIKE :NOME"_s + escape + u')')
                ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                ->ParamInteger(u"NUMERO"_s, ok ? numero : 0)
                ->ParamString(u"NOME"_s, padrao)
                ->OrderDesc(u"N.NUMERO"_s)
                ->Limit(aLimite)
                ->OpenSQL(&aCDS);
        } else {
            // Each side of the OR carries the issuer so that each can use its own index.
            QString filtro = u"(N.ID_EMPRESA = :EMPRESA AND N.NUMERO = :NUMERO)"_s;
            // Binds the same parameters on each dataset it is given. EMPRESA_CLIENTE is bound only
            // when the IN clause exists, and P0, P1... are bound in the order their placeholders
            // were made, restarting the customer cursor each time.
            const auto doParametros = [&](const iDatasetPtr &aDs) {
                aDs->ParamInteger(u"EMPRESA"_s, doEmpresa())->ParamInteger(u"NUMERO"_s, ok ? numero : 0);
                if (clientes->RecordCount() > 0)
                    aDs->ParamInteger(u"EMPRESA_CLIENTE"_s, doEmpresa());
                int i = 0;
                for (clientes->First(); !clientes->Eof(); clientes->Next(), ++i)
                    aDs->ParamInteger(u"P%1"_s.arg(i), clientes->FieldByName(u"ID_PESSOA"_s).AsLargeInt());
                return aDs;
            };
            if (clientes->RecordCount() > 0) {
                QStringList marcas;
                for (int i = 0; i < clientes->RecordCount(); ++i)
                    marcas << u":P%1"_s.arg(i);
                filtro += u" OR (N.ID_EMPRESA = :EMPRESA_CLIENTE AND N.ID_PESSOA IN (%1))"_s.arg(marcas.join(u", "_s));
            }
            // When the matches fit in the page they are sorted, as a walk down the numbers would read
            // every invoice to the end; more matches than that and the walk stops at the page's last.
            bool poucas = aLimite <= 0;
            // A probe reads up to aLimite + 1 numbers. With aLimite 50, 51 rows mean more than a
            // page, so the plain index order is used; 50 or fewer mean the matches are sorted.
            if (!poucas)
                poucas = doParametros(doNovo()->Select(u"N.NUMERO"_s)->From(u"TB_NFE N"_s)->Where(filtro))
                             ->Limit(aLimite + 1)
                             ->OpenSQLToCDS()
                             ->RecordCount()
                    <= aLimite;
            // "+ 0" keeps Firebird off the number index, which it would otherwise walk from the top.
            doParametros(doLista()->Where(filtro))
                ->OrderDesc(poucas ? u"N.NUMERO + 0"_s : u"N.NUMERO"_s)
                ->Limit(aLimite)
                ->OpenSQL(&aCDS);
        }
    }

    // The customer columns lose every provider flag, and the key columns get pfInKey.
    doMarcaFlags(aCDS, { u"NOME"_s, u"EMAIL"_s }, TProviderFlags());
    doMarcaFlags(aCDS, doChaveNfe(), TProviderFlags(pfInKey));
    if (TField *campo = aCDS.FindField(u"NUMERO"_s))
        campo->setDisplayFormat(u"000000"_s);
    if (TField *campo = aCDS.FindField(u"VOL_PESOLIQUIDO"_s))
        campo->setDisplayFormat(u"0.000"_s);
    // Money columns, those starting VL_ or V_ICMS_, show two places with thousands grouping.
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        TField &campo = aCDS.Fields(i);
        if (campo.FieldName().startsWith(u"VL_"_s) || campo.FieldName().startsWith(u"V_ICMS_"_s))
            campo.setDisplayFormat(u"##,##0.00"_s);
    }
}

// Loads every column of one invoice of the current issuer, with its key columns marked pfInKey.
void TServiceNfe::doConsultarNfe(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente)
{
    doComPrefixo(u"[CONSULTAR NF-E POR NÚMERO] "_s, [&] {
        doNovo()
            ->Select(u"*"_s)
            ->From(u"TB_NFE"_s)
            ->Where(u"ID_EMPRESA = :EMPRESA AND NUMERO = :NUMERO AND SERIE = :SERIE AND AMBIENTE = :AMBIENTE"_s)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->OpenSQL(&aCDS);
        doMarcaFlags(aCDS, doChaveNfe(), TProviderFlags(pfInKey));
    });
}

std::optional<QString> TServiceNfe::doSituacaoNfe(int aNumero, int aSerie, const QString &aAmbiente)
{
    // The status column alone: describing the whole row costs Firebird's driver a catalogue query per
    // decimal column, and the authorisation asks for the status several times.
    return doComPrefixo(u"[CONSULTAR NF-E POR NÚMERO] "_s, [&]() -> std::optional<QString> {
        const auto cds
            = doNovo()
                  ->Select(u"SITUACAO"_s)
                  ->From(u"TB_NFE"_s)
                  ->Where(u"ID_EMPRESA = :EMPRESA AND NUMERO = :NUMERO AND SERIE = :SERIE AND AMBIENTE = :AMBIENTE"_s)
                  ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                  ->ParamInteger(u"NUMERO"_s, aNumero)
                  ->ParamInteger(u"SERIE"_s, aSerie)
                  ->ParamString(u"AMBIENTE"_s, aAmbiente)
                  ->OpenSQLToCDS();
        // No row gives nullopt, which callers can tell apart from a row whose status is empty.
        if (cds->IsEmpty())
            return std::nullopt;
        return cds->FieldByName(u"SITUACAO"_s).AsString();
    });
}

// Returns MAX + 1 within the issuer, series and environment (1 when there are none), or the
// issuer's NUMERO_NOTA when that is greater. With 120 stored and NUMERO_NOTA 500 it gives 500, and
// 501 once 500 is stored.
int TServiceNfe::doGeraNumeroNfe(qint64 aIdEmpresa, int aSerie, const QString &aAmbiente)
{
    const qint64 proximo = doNovo()
                               ->Select(u"COALESCE(MAX(NUMERO), 0) + 1"_s)
                               ->From(u"TB_NFE"_s)
                               ->Where(u"ID_EMPRESA = :EMPRESA AND SERIE = :SERIE AND AMBIENTE = :AMBIENTE"_s)
                               ->ParamInteger(u"EMPRESA"_s, aIdEmpresa)
                               ->ParamInteger(u"SERIE"_s, aSerie)
                               ->ParamString(u"AMBIENTE"_s, aAmbiente)
                               ->ToResultInteger();
    // The starting number is read from the issuer's stored row, not from the issuer list, which may
    // stand on another issuer or hold a value changed since it was loaded.
    const qint64 inicial = doNovo()
                               ->Select(u"COALESCE(NUMERO_NOTA, 0)"_s)
                               ->From(u"TB_EMPRESA"_s)
                               ->Where(u"ID_EMPRESA = :EMPRESA"_s)
                               ->ParamInteger(u"EMPRESA"_s, aIdEmpresa)
                               ->ToResultInteger();
    return int(std::max(proximo, inicial));
}

TNumeracaoNfe TServiceNfe::doNumeracaoNovaNfe(qint64 aIdEmpresa)
{
    const auto emissor = doNovo()
                             ->Select(u"WS_TIPO_AMBIENTE, COALESCE(SERIE, 0) AS SERIE, "
                                      "COALESCE(SERIE_INICIAL, 0) AS SERIE_INICIAL"_s)
                             ->From(u"TB_EMPRESA"_s)
                             ->Where(u"ID_EMPRESA = :EMPRESA"_s)
                             ->ParamInteger(u"EMPRESA"_s, aIdEmpresa)
                             ->OpenSQLToCDS();
    if (emissor->IsEmpty())
        throw EQuillon(u"Emissor não encontrado !"_s);
    emissor->First();
    TNumeracaoNfe numeracao;
    numeracao.Ambiente = emissor->FieldByName(u"WS_TIPO_AMBIENTE"_s).AsString().trimmed();
    const int serie = emissor->FieldByName(u"SERIE"_s).AsInteger();
    const int inicial = emissor->FieldByName(u"SERIE_INICIAL"_s).AsInteger();
    // Production ("P") uses the larger of SERIE and SERIE_INICIAL; any other environment uses
    // SERIE_INICIAL. SERIE 1 with SERIE_INICIAL 3 gives 3 either way, while SERIE 5 gives 5 only
    // in production.
    numeracao.Serie = numeracao.Ambiente == u"P"_s ? std::max(inicial, serie) : inicial;
    // Counted in the series the invoice goes into: counted in SERIE while the invoice goes into a
    // greater SERIE_INICIAL, every new invoice would be offered the same number.
    numeracao.Numero = doGeraNumeroNfe(aIdEmpresa, numeracao.Serie, numeracao.Ambiente);
    return numeracao;
}

// Saves the header and its items. An invoice in dsInsert is inserted under a fresh number; any
// other is updated. Both paths leave the datasets posted, with the items carrying the header's
// key, and return the number stored.
int TServiceNfe::doGravarNfe(
    TClientDataSet &aNfe, TClientDataSet &aItens, const QList<int> &aItensExcluidos, int aTentativas)
{
    const QString prefixo = u"[GRAVAR NF-E] "_s;
    const bool novo = aNfe.State() == dsInsert;
    iConexaoPtr conexao = doConexao();

    // Update path: every statement is built from the datasets first, so an error while building
    // runs nothing.
    if (!novo) {
        doComPrefixo(prefixo, [&] {
            if (TField *observacao = aNfe.FindField(u"OBSERVACAO"_s))
                observacao->setTag(1);
            const TInstrucao cabecalho = doUpdate(u"TB_NFE"_s, aNfe);
            const std::vector<TInstrucao> itens = doInstrucoesItens(aItens, aNfe);
            TTransacaoEscopo transacao(conexao);
            // Deletions run first, so an item number they free can be taken by an INSERT below.
            doExcluirItensMarcados(aNfe, aItensExcluidos);
            doExecuta(cabecalho);
            for (const TInstrucao &item : itens)
                doExecuta(item);
            // The signed document kept for a resend of an invoice in typing no longer matches it once
            // it changes: the next authorisation builds a new one.
            doNovo()
                ->Sql(u"UPDATE TB_NFE SET XML = NULL WHERE ID_EMPRESA = :EMPRESA AND AMBIENTE = :AMBIENTE "
                      "AND SERIE = :SERIE AND NUMERO = :NUMERO AND SITUACAO = 'A'"_s)
                ->ParamInteger(u"EMPRESA"_s, aNfe.FieldByName(u"ID_EMPRESA"_s).AsLargeInt())
                ->ParamString(u"AMBIENTE"_s, aNfe.FieldByName(u"AMBIENTE"_s).AsString())
                ->ParamInteger(u"SERIE"_s, aNfe.FieldByName(u"SERIE"_s).AsInteger())
                ->ParamInteger(u"NUMERO"_s, aNfe.FieldByName(u"NUMERO"_s).AsInteger())
                ->ExecSQL();
            transacao.doConfirmar();
        });
        // Posting and merging happen only after the commit, so a failed save leaves the screen's
        // edits pending for another try.
        if (aNfe.State() == dsEdit)
            aNfe.Post();
        aNfe.MergeChangeLog();
        // doInstrucoesItens has already read the "I" marks, which this call replaces with "E".
        doItensGravados(aItens, aNfe);
        return aNfe.FieldByName(u"NUMERO"_s).AsInteger();
    }

    const qint64 empresa = doEmpresa();
    const QString ambiente = aNfe.FieldByName(u"AMBIENTE"_s).AsString();
    const int serie = aNfe.FieldByName(u"SERIE"_s).AsInteger();
    TField &campoNumero = aNfe.FieldByName(u"NUMERO"_s);
    TField &campoEmpresa = aNfe.FieldByName(u"ID_EMPRESA"_s);
    // The original number and issuer are put back if the save fails, so the screen never shows a
    // number that was not stored.
    const QVariant numeroOriginal = campoNumero.Value();
    const QVariant empresaOriginal = campoEmpresa.Value();
    // Another workstation may take a number between this one's computing it and inserting it (the
    // list computes it when the operator starts typing): the database's key refuses the second
    // insert, and this invoice is tried again with the next free number. An insert in a transaction
    // the caller holds cannot be retried: the failed statement has spoilt it on some products.
    const bool podeRepetir = !conexao->isTransacaoAberta();
    int numero = campoNumero.AsInteger();
    int primeiro = 0;
    try {
        // A number of 0 or less is taken as unset and computed here.
        if (numero <= 0)
            numero = doComPrefixo(prefixo, [&] { return doGeraNumeroNfe(empresa, serie, ambiente); });
        // Keeps the first number tried, for the message after the last attempt.
        primeiro = numero;
        for (int tentativa = 1;; ++tentativa) {
            try {
                campoEmpresa.setAsLargeInt(empresa);
                campoNumero.setAsInteger(numero);
                TInstrucao cabecalho;
                {
                    // The braces end the flag change as soon as the INSERT text exists, before the
                    // items are built and the transaction opens.
                    TChaveGravavel chave(aNfe, doChaveNfe());
                    cabecalho = doInsert(u"TB_NFE"_s, aNfe);
                }
                // Items are rebuilt on each attempt, so they carry the number that attempt uses.
                const std::vector<TInstrucao> itens = doInsertsItens(aItens, empresa, ambiente, serie, numero);
                TTransacaoEscopo transacao(conexao);
                doExecuta(cabecalho);
                for (const TInstrucao &item : itens)
                    doExecuta(item);
                transacao.doConfirmar();
                break;
            } catch (const EQuillon &e) {
                // A failed insert is retried only when its number is found taken. A failing check,
                // or a transaction held by the caller, passes the original error on.
                bool ocupado = false;
                if (podeRepetir) {
                    try {
                        ocupado = IsNumeroOcupado(empresa, serie, ambiente, numero);
                    } catch (const EQuillon &) {
                        ocupado = false;
                    }
                }
                if (!ocupado)
                    throw EQuillon(prefixo + e.mensagem());
                // With aTentativas 3, starting at 120, and each regenerated number being the next
                // one and also taken, the attempts use 120, 121 and 122, and the message names
                // 000120 to 000122.
                if (tentativa >= aTentativas)
                    throw EQuillon(prefixo
                        + u"Outras estações gravaram as notas de número %1 a %2 da série %3 enquanto esta gravava; "
                          "a nota não foi gravada. Grave novamente para usar o próximo número livre."_s.arg(
                              doNumeroFormatado(primeiro), doNumeroFormatado(numero), QString::number(serie)));
                numero = doComPrefixo(prefixo, [&] { return doGeraNumeroNfe(empresa, serie, ambiente); });
            }
        }
    } catch (...) {
        // Any failure, EQuillon or not, restores both fields before rethrowing. Exceptions other
        // than EQuillon leave the loop without the prefix.
        campoNumero.setValue(numeroOriginal);
        campoEmpresa.setValue(empresaOriginal);
        throw;
    }
    // After the commit, the items take the final number through doItensGravados.
    aNfe.Post();
    aNfe.MergeChangeLog();
    doItensGravados(aItens, aNfe);
    return numero;
}

// Copies a stored invoice of the current issuer, with its items, into a new invoice in typing in
// the same series and environment, then saves it as new through doGravarNfe.
int TServiceNfe::doClonarNFe(int aNumero, int aSerie, const QString &aAmbiente)
{
    const QString prefixo = u"[CLONAR NF-E] "_s;
    TClientDataSet origem;
    TClientDataSet itens;
    doComPrefixo(prefixo, [&] {
        doConsultarNfe(aNumero, aSerie, origem, aAmbiente);
        if (origem.IsEmpty())
            throw EQuillon(u"Nota %1 da série %2 não encontrada !"_s.arg(doNumeroFormatado(aNumero)).arg(aSerie));
        TServiceNfeItem::doConsultarItemNfe(aNumero, aSerie, itens, aAmbiente, doEmpresa());
    });

    TClientDataSet copia;
    // The copy's structure comes from the source; the values are then copied field by field, by
    // position, into the appended row.
    copia.CopyFrom(origem);
    copia.Append();
    for (int i = 0; i < origem.FieldCount(); ++i)
        copia.Fields(i).setValue(origem.Fields(i).Value());
    // A copy is a new invoice that SEFAZ has never seen: nothing of the source's authorisation may
    // come with it, the protocol number least of all (a new invoice in typing with an old NPROT would
    // look authorised to anyone reading the row).
    for (const QString &nome : { u"CHAVE_ACESSO"_s, u"XML"_s, u"PROTOCOLO"_s, u"XMOTIVO"_s, u"NPROT"_s, u"DHRECBTO"_s })
        copia.FieldByName(nome).Clear();
    copia.FieldByName(u"CSTAT"_s).setAsInteger(0);
    copia.FieldByName(u"SITUACAO"_s).setAsString(THelperStatusNfe::doLetra(TStatusNfe::tnfEmDigitacao));
    const QDateTime agora = QDateTime::currentDateTime();
    copia.FieldByName(u"DT_EMISSAO"_s).setValue(agora);
    copia.FieldByName(u"DTHR_SAIDA"_s).setValue(agora);
    // A random code from 0 to 99999998, since bounded's upper limit is excluded.
    copia.FieldByName(u"CODIGO_NUMERICO"_s).setAsInteger(int(QRandomGenerator::system()->bounded(99999999)));
    // The number is computed here; doGravarNfe computes a new one only if another workstation
    // takes this one first.
    copia.FieldByName(u"NUMERO"_s).setAsInteger(doComPrefixo(prefixo, [&] {
        return doGeraNumeroNfe(doEmpresa(), aSerie, aAmbiente);
    }));
    // The items still hold the source's key; doInsertsItens rewrites it on each row with the new
    // number.
    return doGravarNfe(copia, itens);
}

void TServiceNfe::doExcluir(int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdEmpresa)
{
    doComPrefixo(u"[EXCLUIR NF-E] "_s, [&] {
        // The status check and both deletes run in one scope, confirmed only after the header is
        // gone.
        TTransacaoEscopo transacao(doConexao());
        const QString situacao
            = doNovo()
                  ->Select(u"SITUACAO"_s)
                  ->From(u"TB_NFE"_s)
                  ->Where(u"ID_EMPRESA = :EMPRESA AND NUMERO = :NUMERO AND SERIE = :SERIE AND AMBIENTE = :AMBIENTE"_s)
                  ->ParamInteger(u"EMPRESA"_s, aIdEmpresa)
                  ->ParamInteger(u"NUMERO"_s, aNumero)
                  ->ParamInteger(u"SERIE"_s, aSerie)
                  ->ParamString(u"AMBIENTE"_s, aAmbiente)
                  ->ToResultString();
        // SEFAZ knows every other status: such a row is the only record of a fiscal document.
        if (!situacao.isEmpty() && THelperStatusNfe::doStatusNfe(situacao) != TStatusNfe::tnfEmDigitacao)
            throw EQuillon(u"Somente uma nota em digitação pode ser excluída !"_s);
        // An empty status, including no row at all, lets the deletes through. Items are deleted
        // before the header.
        TServiceNfeItem::doExcluirItensNFe(aNumero, aSerie, aAmbiente, aIdEmpresa);
        doNovo()
            ->Sql(u"DELETE FROM TB_NFE WHERE ID_EMPRESA = :EMPRESA AND NUMERO = :NUMERO AND SERIE = :SERIE "
                  "AND AMBIENTE = :AMBIENTE"_s)
            ->ParamInteger(u"EMPRESA"_s, aIdEmpresa)
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ExecSQL();
        transacao.doConfirmar();
    });
}

// Writes the authorisation outcome over the current issuer's row in one UPDATE: status letter,
// key, receipt time, protocol, cStat, reason and XML.
void TServiceNfe::doGravarStatus(TStatusNfe aStatus, int aNumero, const QString &aMensagem, int aCStat,
    const QString &aXml, const QDateTime &aDhRecbto, const QString &aNProt, const QString &aChave,
    const QString &aAmbiente, int aSerie)
{
    doComPrefixo(u"[GRAVAR STATUS NF-E] "_s, [&] {
        auto ds = doNovo()
                      ->Sql(u"UPDATE TB_NFE SET SITUACAO = :SITUACAO, CHAVE_ACESSO = :CHAVE, DHRECBTO = :DHRECBTO, "
                            "NPROT = :NPROT, CSTAT = :CSTAT, XMOTIVO = :XMOTIVO, XML = :XML WHERE SERIE = :SERIE "
                            "AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE AND ID_EMPRESA = :EMPRESA"_s)
                      ->ParamString(u"SITUACAO"_s, THelperStatusNfe::doLetra(aStatus))
                      ->ParamString(u"CHAVE"_s, aChave);
        // An invalid time binds a typed null QDateTime, so DHRECBTO is set to NULL.
        if (aDhRecbto.isValid())
            ds->ParamDateTime(u"DHRECBTO"_s, aDhRecbto);
        else
            ds->SetParams(ds->Parametros()
                << TParametro { u"DHRECBTO"_s, TTipoParametro::ptDateTime, QVariant(QMetaType(QMetaType::QDateTime)) });
        ds->ParamString(u"NPROT"_s, aNProt)
            ->ParamInteger(u"CSTAT"_s, aCStat)
            ->ParamString(u"XMOTIVO"_s, aMensagem)
            ->ParamString(u"XML"_s, aXml)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ExecSQL();
    });
}

// Stores the XML and the status together, leaving the key, protocol and cStat as they were.
void TServiceNfe::doGravaXMLNFe(
    int aNumero, int aSerie, const QString &aXml, TStatusNfe aStatus, const QString &aAmbiente)
{
    doComPrefixo(u"[GRAVAR XML NF-E] "_s, [&] {
        doNovo()
            ->Sql(u"UPDATE TB_NFE SET XML = :XML, SITUACAO = :SITUACAO WHERE SERIE = :SERIE AND NUMERO = :NUMERO "
                  "AND AMBIENTE = :AMBIENTE AND ID_EMPRESA = :EMPRESA"_s)
            ->ParamString(u"XML"_s, aXml)
            ->ParamString(u"SITUACAO"_s, THelperStatusNfe::doLetra(aStatus))
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ExecSQL();
    });
}

// Changes only the status, to "C"; the protocol, XML and key stay as stored.
void TServiceNfe::doGravaCancelamento(int aNumero, int aSerie, const QString &aAmbiente)
{
    doComPrefixo(u"[GRAVAR CANCELAMENTO NF-E] "_s, [&] {
        doNovo()
            ->Sql(u"UPDATE TB_NFE SET SITUACAO = :SITUACAO WHERE ID_EMPRESA = :EMPRESA AND SERIE = :SERIE "
                  "AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE"_s)
            ->ParamString(u"SITUACAO"_s, THelperStatusNfe::doLetra(TStatusNfe::tnfCancelada))
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ExecSQL();
    });
}

// Rows are matched by access key alone, with no issuer, series or environment, so every row
// holding aChaveAtual takes the new key, status, cStat and XML.
void TServiceNfe::doGravaAjusteNFe(
    TStatusNfe aStatus, const QString &aChaveAtual, int aCStat, const QString &aXml, const QString &aChaveNova)
{
    doComPrefixo(u"[GRAVAR AJUSTE NF-E] "_s, [&] {
        doNovo()
            ->Sql(u"UPDATE TB_NFE SET SITUACAO = :SITUACAO, CHAVE_ACESSO = :CHAVE_NOVA, CSTAT = :CSTAT, XML = :XML "
                  "WHERE CHAVE_ACESSO = :CHAVE_ATUAL"_s)
            ->ParamString(u"SITUACAO"_s, THelperStatusNfe::doLetra(aStatus))
            ->ParamString(u"CHAVE_NOVA"_s, aChaveNova)
            ->ParamInteger(u"CSTAT"_s, aCStat)
            ->ParamString(u"XML"_s, aXml)
            ->ParamString(u"CHAVE_ATUAL"_s, aChaveAtual)
            ->ExecSQL();
    });
}

// Raises when no row has the key; when several do, the first one read is returned.
QString TServiceNfe::doRetornaXMLNFePorChave(const QString &aChave)
{
    return doComPrefixo(u"[CONSULTAR XML NF-E POR CHAVE] "_s, [&] {
        TClientDataSet cds;
        doCapturaXMLNFePorChave(aChave, cds);
        if (cds.IsEmpty())
            throw EQuillon(u"XML não encontrado !"_s);
        cds.First();
        return cds.FieldByName(u"XML"_s).AsString();
    });
}

void TServiceNfe::doCapturaXMLNFePorChave(const QString &aChave, TClientDataSet &aCDS)
{
    doComPrefixo(u"[CONSULTAR XML NF-E POR CHAVE] "_s, [&] {
        doNovo()
            ->Select(u"XML"_s)
            ->From(u"TB_NFE"_s)
            ->Where(u"CHAVE_ACESSO = :CHAVE"_s)
            ->ParamString(u"CHAVE"_s, aChave)
            ->OpenSQL(&aCDS);
    });
}

// Uses the current issuer; an empty aCDS means there is no such invoice.
void TServiceNfe::doCapturaXMLNFePorNumero(int aNumero, int aSerie, TClientDataSet &aCDS, const QString &aAmbiente)
{
    doComPrefixo(u"[CONSULTAR XML NF-E POR NÚMERO] "_s, [&] {
        doNovo()
            ->Select(u"XML"_s)
            ->From(u"TB_NFE"_s)
            ->Where(u"ID_EMPRESA = :EMPRESA AND NUMERO = :NUMERO AND SERIE = :SERIE AND AMBIENTE = :AMBIENTE"_s)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->OpenSQL(&aCDS);
    });
}

// Opens four datasets for one invoice of the current issuer: the header with its operation nature,
// the customer, the carrier with its city and state, and the items with their product's columns.
void TServiceNfe::doCarregaDataSetNotaFiscal(int aNumero, int aSerie, TClientDataSet &aNfe, TClientDataSet &aCliente,
    TClientDataSet &aTransportadora, TClientDataSet &aItens, const QString &aAmbiente, qint64 aIdCliente)
{
    doComPrefixo(u"[CARREGAR DADOS] "_s, [&] {
        const qint64 empresa = doEmpresa();
        // The inner join leaves aNfe empty when the invoice's operation nature has no row.
        doNovo()
            ->Sql(u"SELECT N.*, O.DESCRICAO AS NATUREZA_OPERACAO FROM TB_NFE N INNER JOIN TB_NATOPERACAO O "
                  "ON N.ID_NATOPERACAO = O.ID_NATOPERACAO WHERE N.SERIE = :SERIE AND N.NUMERO = :NUMERO "
                  "AND N.AMBIENTE = :AMBIENTE AND N.ID_EMPRESA = :EMPRESA"_s)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ParamInteger(u"EMPRESA"_s, empresa)
            ->OpenSQL(&aNfe);
        // The customer comes from aIdCliente, not from the header just read.
        doNovo()
            ->Sql(u"SELECT * FROM TB_PESSOA WHERE ID_PESSOA = :ID"_s)
            ->ParamInteger(u"ID"_s, aIdCliente)
            ->OpenSQL(&aCliente);
        // An invoice without a carrier, or a carrier whose city is missing, gives an empty
        // aTransportadora.
        doNovo()
            ->Sql(u"SELECT DISTINCT T.*, C.DESCRICAO AS CIDADE_DESCRICAO, C.ID_UF AS UF FROM TB_TRANSPORTADORA T "
                  "INNER JOIN TB_NFE N ON T.ID_TRANSPORTADORA = N.ID_TRANSPORTADORA "
                  "INNER JOIN TB_CIDADE C ON T.CIDADE = C.COD_IBGE WHERE N.SERIE = :SERIE AND N.NUMERO = :NUMERO "
                  "AND N.AMBIENTE = :AMBIENTE AND N.ID_EMPRESA = :EMPRESA"_s)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ParamInteger(u"EMPRESA"_s, empresa)
            ->OpenSQL(&aTransportadora);

        // "I.*, P.*" would give two columns of one name, which a table cannot hold: the product's
        // columns are listed, those the item also has under another name.
        // The names come from the catalogue in one look-up per table: the description of a result set
        // costs Firebird's driver one catalogue query per decimal column, some 50 per table here, a
        // large part of loading an invoice for an authorisation.
        const auto colunas = [](const QString &aTabela) {
            // PostgreSQL's catalogue holds an unquoted name in lower case, and its driver looks it up as given.
            const QSqlDatabase banco = doConexao()->Conectar()->RetornaConexao();
            QSqlRecord tabela = banco.record(aTabela);
            if (tabela.isEmpty())
                tabela = banco.record(aTabela.toLower());
            QStringList nomes;
            // Names are upper-cased so they compare with the other table's, whatever case the
            // driver returned.
            for (int i = 0; i < tabela.count(); ++i)
                nomes << tabela.fieldName(i).toUpper();
            if (nomes.isEmpty())
                throw EQuillon(u"tabela %1 não encontrada"_s.arg(aTabela));
            return nomes;
        };
        const QStringList doItem = colunas(u"TB_NFE_ITEM"_s);
        QString campos = u"I.*"_s;
        // A product column that the item table also has, X, is selected as P.X AS X_1; the rest
        // keep their names.
        for (const QString &nome : colunas(u"TB_PRODUTO"_s))
            campos += doItem.contains(nome) ? u", P.%1 AS %1_1"_s.arg(nome) : u", P.%1"_s.arg(nome);
        // Products must belong to the same issuer, and the items come in ITEM order.
        doNovo()
            ->Sql(u"SELECT "_s + campos
                + u" FROM TB_NFE_ITEM I INNER JOIN TB_PRODUTO P ON I.ID_PRODUTO = P.ID_PRODUTO "
                  "WHERE I.SERIE = :SERIE AND I.NUMERO = :NUMERO AND I.AMBIENTE = :AMBIENTE "
                  "AND I.ID_EMPRESA = :EMPRESA AND P.ID_EMPRESA = :EMPRESA ORDER BY I.ITEM"_s)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamInteger(u"NUMERO"_s, aNumero)
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ParamInteger(u"EMPRESA"_s, empresa)
            ->OpenSQL(&aItens);
    });
}

void TServiceNfe::doConsultarNfeStatusPeriodo(
    TStatusNfe aStatus, TClientDataSet &aCDS, const QDate &aInicio, const QDate &aFim)
{
    // Lists invoices of one status whose receipt date falls in the inclusive range. The inner join
    // drops invoices without a person, and a null DHRECBTO never matches.
    doNovo()
        ->Select(u"N.NUMERO, N.SERIE, N.CHAVE_ACESSO, N.AMBIENTE, N.DHRECBTO, N.VL_TOTAL_NF, P.NOME"_s)
        ->From(u"TB_NFE N"_s)
        ->Join(u"TB_PESSOA P"_s, u"P.ID_PESSOA"_s, u"N.ID_PESSOA"_s)
        ->Where(u"N.SITUACAO = :SITUACAO AND N.ID_EMPRESA = :EMPRESA AND CAST(N.DHRECBTO AS DATE) BETWEEN :DTI "
                "AND :DTF"_s)
        ->OrderDesc(u"N.NUMERO"_s)
        ->ParamString(u"SITUACAO"_s, THelperStatusNfe::doLetra(aStatus))
        ->ParamInteger(u"EMPRESA"_s, doEmpresa())
        ->ParamDate(u"DTI"_s, aInicio)
        ->ParamDate(u"DTF"_s, aFim)
        ->OpenSQL(&aCDS);
}

// This count and the next two are for the current issuer.
int TServiceNfe::doQtdeNfeAutorizada()
{
    return doQtdePorStatus(TStatusNfe::tnfAutorizada);
}

int TServiceNfe::doQtdeNfeCancelada()
{
    return doQtdePorStatus(TStatusNfe::tnfCancelada);
}

int TServiceNfe::doQtdeNfeEmDigitacao()
{
    return doQtdePorStatus(TStatusNfe::tnfEmDigitacao);
}

// Counts the given issuer's authorised, cancelled and denied invoices, using their letters written
// directly in the SQL.
int TServiceNfe::doQtdeNfeProcessada(qint64 aIdEmpresa)
{
    return int(doNovo()
                   ->Select(u"COUNT(*)"_s)
                   ->From(u"TB_NFE"_s)
                   ->Where(u"SITUACAO IN ('E', 'C', 'D') AND ID_EMPRESA = :ID"_s)
                   ->ParamInteger(u"ID"_s, aIdEmpresa)
                   ->ToResultInteger());
}
