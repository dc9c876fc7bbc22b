/*
 * Builds and saves a new invoice from a JSON description by replaying what the invoice screen and
 * the item screen would do. doCriar checks the three top-level keys, opens an empty invoice row
 * with the new-invoice defaults, picks the customer by document, applies the typed header columns
 * and validates them. For each item it looks up the product by code or GTIN, sets the typed
 * columns on an appended item row, and runs doCompoeItem with a header context from
 * doCabecalhoCalculo and one IBPT lookup cache shared by all items. The items' results are summed
 * into the header totals and handed to TServiceNfe::doGravarNfe, whose returned number replaces
 * the one read from the new row.
 */
#include "Service.NfeComposicao.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Quillon.Erro.h"
#include "Service.NfeItem.h"
#include "Service.NfeNova.h"

#include <QJsonArray>

#include <cmath>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {
// A fresh query builder on the shared connection; each lookup in this file builds its own.
iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

// The working issuer's id, or 0 when dmDados is null, in which case the issuer filters below match
// issuer 0.
qint64 doEmpresa()
{
    return dmDados ? dmDados->fIdEmpresaEmissora : 0;
}

// Keeps only letters and digits, upper-cased, so a punctuated and an unpunctuated form of one
// document compare equal; a text made only of punctuation gives an empty result.
QString doDigitos(const QString &aDocumento)
{
    QString r;
    for (const QChar c : aDocumento)
        if (c.isLetterOrNumber())
            r += c.toUpper();
    return r;
}

// One row's columns keyed by upper-cased field name, the form doProduto hands to the item
// calculation.
QVariantMap doRegistro(const TClientDataSet &aCDS)
{
    QVariantMap mapa;
    for (int i = 0; i < aCDS.FieldCount(); ++i)
        mapa.insert(aCDS.Fields(i).FieldName().toUpper(), aCDS.Fields(i).Value());
    return mapa;
}

// Finds a column by name ignoring case and returns nullptr when there is none, so callers can
// report an unknown JSON key with their own message.
TField *doCampo(TClientDataSet &aCDS, const QString &aChave)
{
    for (int i = 0; i < aCDS.FieldCount(); ++i)
        if (aCDS.Fields(i).FieldName().compare(aChave, Qt::CaseInsensitive) == 0)
            return &aCDS.Fields(i);
    return nullptr;
}

// The message names where the value came from, such as "item 2.QUANTIDADE" or "cabecalho.SERIE",
// and the kind of value expected.
[[noreturn]] void doValorInvalido(const QString &aOnde, const QString &aEsperado)
{
    throw EQuillon(u"valor inválido em %1: espera-se %2."_s.arg(aOnde, aEsperado));
}

// A JSON value into a column, checked against the column's kind. Numbers come as JSON numbers; their
// text (15 significant digits) is what the exact arithmetic reads, so 7.65 stays 7.65.
void doAtribui(TField &aCampo, const QString &aOnde, const QJsonValue &aValor)
{
    const TFieldType tipo = aCampo.DataType();
    // Null clears the column whatever its type, and it is the only way to blank a typed column.
    if (aValor.isNull()) {
        aCampo.Clear();
        return;
    }
    // Objects, arrays and absent values never fit a column.
    if (aValor.isObject() || aValor.isArray() || aValor.isUndefined())
        doValorInvalido(aOnde, u"um texto, número ou null"_s);
    // Integer columns take only a JSON number with no fractional part and a magnitude of at most
    // 9e15, below 2^53, so the double still holds every such integer exactly. For example 3.0
    // passes, while 3.5 and "3" are refused.
    if (IsIntegerType(tipo)) {
        const double numero = aValor.toDouble();
        if (!aValor.isDouble() || std::trunc(numero) != numero || std::abs(numero) > 9.0e15)
            doValorInvalido(aOnde, u"um número inteiro"_s);
        aCampo.setAsLargeInt(qint64(numero));
    } else if (IsFloatType(tipo)) {
        // Float columns take only finite JSON numbers; a price sent as the text "7.65" is refused.
        if (!aValor.isDouble() || !std::isfinite(aValor.toDouble()))
            doValorInvalido(aOnde, u"um número com ponto decimal"_s);
        aCampo.setAsFloat(aValor.toDouble());
    } else if (IsDateTimeType(tipo)) {
        // An ISO date-time is tried first; a bare ISO date (AAAA-MM-DD) falls back to the start of
        // that day.
        const QString texto = aValor.toString().trimmed();
        QDateTime momento = QDateTime::fromString(texto, Qt::ISODate);
        if (!momento.isValid())
            momento = QDate::fromString(texto, Qt::ISODate).startOfDay();
        // A non-string value reads as empty text and fails the parse anyway; both conditions lead
        // to the same error.
        if (!aValor.isString() || !momento.isValid())
            doValorInvalido(aOnde, u"uma data e hora no formato AAAA-MM-DDTHH:MM:SS"_s);
        // ftDate columns keep only the date part; other date-time kinds keep the time as well.
        if (tipo == ftDate)
            aCampo.setAsDate(momento.date());
        else
            aCampo.setValue(momento);
    } else if (tipo == ftBoolean) {
        // Booleans accept only JSON true or false, never 0/1 or text.
        if (!aValor.isBool())
            doValorInvalido(aOnde, u"true ou false"_s);
        aCampo.setAsBoolean(aValor.toBool());
    } else if (aValor.isDouble()) {
        // A code typed as a number ("CST": 0 is not "00"): taken as its shortest text.
        aCampo.setAsString(QString::number(aValor.toDouble(), 'g', QLocale::FloatingPointShortest));
    } else if (aValor.isString()) {
        aCampo.setAsString(aValor.toString());
    } else {
        // The only JSON kind left here is a boolean, which a text column refuses.
        doValorInvalido(aOnde, u"um texto"_s);
    }
}

// The header keys the description may not carry: what the program fills when saving and the totals,
// which are always the sums over the items.
bool IsGeradoCabecalho(const QString &aChave)
{
    // The match ignores case, so "vl_total_nf" is refused just like "VL_TOTAL_NF".
    return TServiceNfeComposicao::CamposGeradosCabecalho().contains(aChave, Qt::CaseInsensitive);
}

// Example: a stored 9 gives position 3; 0, 1 and 2 are already positions and pass unchanged.
int doPosicaoFrete(int aTipoFrete)
{
    // The radio group stores 0, 1, 2 and 9; the item screen is told the position.
    return aTipoFrete == 9 ? 3 : aTipoFrete;
}

// The working issuer's data that the item calculation and the destination check need.
struct TEmissor
{
    // Default for an issuer whose CRT is null; doEmissor applies the same value.
    int CRT = 3;
    TDecimal ALIQUOTA_SN;
    QString UF;
};

// Reads the working issuer's row and raises when none matches, so nothing is composed without an
// issuer. UF is trimmed and upper-cased so that it can be compared with the customer's.
TEmissor doEmissor()
{
    const auto cds = doNovo()
                         ->Select(u"CRT, ALIQUOTA_SN, UF"_s)
                         ->From(u"TB_EMPRESA"_s)
                         ->Where(u"ID_EMPRESA = :EMPRESA"_s)
                         ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                         ->OpenSQLToCDS();
    if (cds->IsEmpty())
        throw EQuillon(u"Emissor não selecionado !"_s);
    cds->First();
    TEmissor e;
    e.CRT = cds->FieldByName(u"CRT"_s).IsNull() ? 3 : cds->FieldByName(u"CRT"_s).AsInteger();
    e.ALIQUOTA_SN = TDecimal::doDeVariant(cds->FieldByName(u"ALIQUOTA_SN"_s).Value());
    e.UF = cds->FieldByName(u"UF"_s).AsString().trimmed().toUpper();
    return e;
}

// The customer the operator picks in the search: an active customer of the working issuer.
std::unique_ptr<TClientDataSet> doCliente(const QString &aDocumento)
{
    // Input with no letters or digits is refused before any query runs.
    const QString procurado = doDigitos(aDocumento);
    if (procurado.isEmpty())
        throw EQuillon(u"informe em \"cliente\" o CNPJ ou CPF de um cliente cadastrado."_s);
    // Loads every active customer of the issuer and compares the documents in memory, since the
    // stored documents may be punctuated differently. The first match in ID_PESSOA order wins.
    const auto clientes = doNovo()
                              ->Select(u"ID_PESSOA, NOME, UF, CNPJ_CPF, CONSUMIDOR_FINAL"_s)
                              ->From(u"TB_PESSOA"_s)
                              ->Where(u"ATIVO = :ATIVO AND ID_EMPRESA = :EMPRESA"_s)
                              ->ParamString(u"ATIVO"_s, u"S"_s)
                              ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                              ->OrderAsc(u"ID_PESSOA"_s)
                              ->OpenSQLToCDS();
    // Stored documents may keep their punctuation: compared by their digits and letters.
    for (clientes->First(); !clientes->Eof(); clientes->Next())
        if (doDigitos(clientes->FieldByName(u"CNPJ_CPF"_s).AsString()) == procurado) {
            // Copied from the loaded set and moved to the match's record number, so its current
            // row is the chosen customer.
            auto escolhido = std::make_unique<TClientDataSet>();
            escolhido->CopyFrom(*clientes);
            escolhido->setRecNo(clientes->RecNo());
            return escolhido;
        }
    throw EQuillon(
        u"cliente %1 não encontrado entre os clientes ativos do emissor %2."_s.arg(aDocumento).arg(doEmpresa()));
}

QVariantMap doProduto(const QString &aCodigo)
{
    const QString codigo = aCodigo.trimmed();
    // A blank code is refused before querying.
    if (codigo.isEmpty())
        throw EQuillon(u"informe em \"produto\" o código ou GTIN de um produto cadastrado."_s);
    const auto produtos = doNovo()
                              ->Select(u"*"_s)
                              ->From(u"TB_PRODUTO"_s)
                              ->Where(u"ID_EMPRESA = :EMPRESA AND (CODIGO = :CODIGO OR GTIN = :GTIN)"_s)
                              ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                              ->ParamString(u"CODIGO"_s, codigo)
                              ->ParamString(u"GTIN"_s, codigo)
                              ->OrderAsc(u"ID_PRODUTO"_s)
                              ->OpenSQLToCDS();
    if (produtos->IsEmpty())
        throw EQuillon(u"produto %1 não encontrado entre os produtos do emissor %2 (código ou GTIN)."_s.arg(codigo).arg(
            doEmpresa()));
    // A code wins over another product's GTIN; two products under one code are the operator's to tell apart.
    QList<QVariantMap> porCodigo;
    QList<QVariantMap> porGtin;
    // Rows whose trimmed CODIGO equals the text go to porCodigo, and the rest matched only through
    // GTIN. Example: if "789" is one product's code and another product's GTIN, the first product
    // is returned without any error.
    for (produtos->First(); !produtos->Eof(); produtos->Next())
        (produtos->FieldByName(u"CODIGO"_s).AsString().trimmed() == codigo ? porCodigo : porGtin)
            << doRegistro(*produtos);
    const QList<QVariantMap> &achados = porCodigo.isEmpty() ? porGtin : porCodigo;
    // Two matches in the chosen group are refused rather than guessed between.
    if (achados.size() > 1)
        throw EQuillon(u"mais de um produto do emissor tem o código ou GTIN %1."_s.arg(codigo));
    return achados.first();
}

// Counts the rows holding the value. Strings bind as text and anything else binds as an integer
// through toLongLong. The table and column names go into the SQL text and come only from the
// literals in doVerificaEscolhas.
bool IsCadastrado(const QString &aTabela, const QString &aColuna, const QVariant &aValor)
{
    auto ds = doNovo()->Select(u"COUNT(*)"_s)->From(aTabela)->Where(aColuna + u" = :VALOR"_s);
    if (aValor.typeId() == QMetaType::QString)
        ds->ParamString(u"VALOR"_s, aValor.toString());
    else
        ds->ParamInteger(u"VALOR"_s, aValor.toLongLong());
    return ds->ToResultInteger() > 0;
}

// The lists of the invoice screen offer only registered rows.
void doVerificaEscolhas(const TClientDataSet &aNfe)
{
    // A null nature or carrier and a blank payment means are not checked here; doValidarCabecalho
    // is what raises for a missing nature or payment means.
    const TField &natureza = aNfe.FieldByName(u"ID_NATOPERACAO"_s);
    if (!natureza.IsNull() && !IsCadastrado(u"TB_NATOPERACAO"_s, u"ID_NATOPERACAO"_s, natureza.AsLargeInt()))
        throw EQuillon(u"natureza da operação %1 não cadastrada."_s.arg(natureza.AsLargeInt()));
    const QString meio = aNfe.FieldByName(u"MEIO_PAGAMENTO"_s).AsString().trimmed();
    if (!meio.isEmpty() && !IsCadastrado(u"TB_FORMA_PAGAMENTO"_s, u"CODIGO"_s, meio))
        throw EQuillon(u"meio de pagamento %1 não cadastrado."_s.arg(meio));
    const TField &transportadora = aNfe.FieldByName(u"ID_TRANSPORTADORA"_s);
    if (!transportadora.IsNull()
        && !IsCadastrado(u"TB_TRANSPORTADORA"_s, u"ID_TRANSPORTADORA"_s, transportadora.AsLargeInt()))
        throw EQuillon(u"transportadora %1 não cadastrada."_s.arg(transportadora.AsLargeInt()));
}

// The groups of typed item columns and the field event leaving one of them runs on the item screen,
// in the order of its tabs.
struct TGrupoEvento
{
    // The columns whose presence among the typed values triggers this group's event.
    QStringList campos;
    // The TCalculoItemNfe member run once for the group.
    void (TCalculoItemNfe::*evento)();
};

// Returns one of two lists, built once, chosen by regime. The Simples Nacional list uses
// doAoAlterarIcmsSimples for a shorter ICMS group without ALIQUOTA_ICMS_DIFERIMENTO and
// INCIDE_IPI_NO_ICMS, and it adds the SN credit group.
const QList<TGrupoEvento> &doGruposEvento(bool aSimples)
{
    static const QList<TGrupoEvento> normal {
        { { u"ICMS_VBASE"_s, u"ICMS_ALIQUOTA"_s, u"REDUCAO_BC_ICMS"_s, u"ALIQUOTA_ICMS_DIFERIMENTO"_s,
              u"INCIDE_IPI_NO_ICMS"_s },
            &TCalculoItemNfe::doAoAlterarIcms },
        { { u"ICMSST_MVA"_s, u"ICMSST_ALIQUOTA"_s, u"REDUCAO_BC_ICMS_ST"_s }, &TCalculoItemNfe::doAoAlterarIcmsST },
        { { u"IPI_VBASE"_s, u"IPI_ALIQUOTA"_s }, &TCalculoItemNfe::doAoAlterarIPI },
        { { u"PIS_VBASE"_s, u"PIS_ALIQUOTA"_s }, &TCalculoItemNfe::doAoAlterarPIS },
        { { u"COFINS_VBASE"_s, u"COFINS_ALIQUOTA"_s }, &TCalculoItemNfe::doAoAlterarCOFINS },
        { { u"V_BC_UF_DEST"_s, u"P_ICMS_UF_DEST"_s, u"P_ICMS_INTER"_s, u"P_ICMS_INTER_PART"_s },
            &TCalculoItemNfe::doAoAlterarPartilha },
    };
    static const QList<TGrupoEvento> simples {
        { { u"ICMS_VBASE"_s, u"ICMS_ALIQUOTA"_s, u"REDUCAO_BC_ICMS"_s }, &TCalculoItemNfe::doAoAlterarIcmsSimples },
        { { u"ICMSST_MVA"_s, u"ICMSST_ALIQUOTA"_s, u"REDUCAO_BC_ICMS_ST"_s }, &TCalculoItemNfe::doAoAlterarIcmsST },
        { { u"SN_VBASE"_s, u"SN_ALIQCREDITO"_s }, &TCalculoItemNfe::doAoAlterarCreditoSimples },
        { { u"IPI_VBASE"_s, u"IPI_ALIQUOTA"_s }, &TCalculoItemNfe::doAoAlterarIPI },
        { { u"PIS_VBASE"_s, u"PIS_ALIQUOTA"_s }, &TCalculoItemNfe::doAoAlterarPIS },
        { { u"COFINS_VBASE"_s, u"COFINS_ALIQUOTA"_s }, &TCalculoItemNfe::doAoAlterarCOFINS },
        { { u"V_BC_UF_DEST"_s, u"P_ICMS_UF_DEST"_s, u"P_ICMS_INTER"_s, u"P_ICMS_INTER_PART"_s },
            &TCalculoItemNfe::doAoAlterarPartilha },
    };
    return aSimples ? simples : normal;
}

// One item as the item screen leaves it: the appended row's values, the product chosen, the operator's
// values typed over it, the full recalculation the value fields run, then the event of each tax group
// the operator typed into. Raises the screen's save check.
TItemNfeCalculo doCompoeItem(const TCabecalhoCalculo &aCabecalho, const QVariantMap &aProduto,
    const QVariantMap &aDigitados, const TConsultaIbpt &aIbpt)
{
    // Starts from the values of a freshly appended row for this header.
    TCalculoItemNfe calculo = TCalculoItemNfe::doNovoItem(aCabecalho);
    calculo.setConsultaIbpt(aIbpt);
    calculo.doAjustaCampoDevolucao();
    // The product is loaded before the typed values are applied, so anything the operator typed
    // overrides what the product brought.
    calculo.doCarregaProduto(TProdutoCalculo::doDeMapa(aProduto));
    calculo.Item().doAplicaMapa(aDigitados);
    // The full recalculation runs before any group event, so each event starts from the recomputed
    // values.
    calculo.doCalculaValorProduto();
    // Each group's event runs at most once, when the first of its columns is found among the typed
    // values, and the groups run in list order.
    for (const TGrupoEvento &grupo : doGruposEvento(aCabecalho.IsSimplesNacional()))
        for (const QString &campo : grupo.campos)
            if (aDigitados.contains(campo)) {
                (calculo.*grupo.evento)();
                break;
            }
    calculo.doValidarPreenchimento();
    return calculo.Item();
}
} // namespace

// Header columns refused in the JSON: the key, customer, status and protocol data, and the totals
// doCriar computes from the items.
const QStringList &TServiceNfeComposicao::CamposGeradosCabecalho()
{
    static const QStringList campos { u"ID_EMPRESA"_s, u"AMBIENTE"_s, u"SERIE"_s, u"NUMERO"_s, u"CODIGO_NUMERICO"_s,
        u"CHAVE_ACESSO"_s, u"ID_PESSOA"_s, u"SITUACAO"_s, u"DHRECBTO"_s, u"NPROT"_s, u"PROTOCOLO"_s, u"CSTAT"_s,
        u"XMOTIVO"_s, u"XML"_s, u"VL_BASE_ICMS"_s, u"VL_ICMS"_s, u"VL_BASE_ICMS_ST"_s, u"VL_ICMS_ST"_s,
        u"VL_PRODUTOS"_s, u"VL_DESCONTO"_s, u"VL_FRETE"_s, u"VL_SEGURO"_s, u"VL_OUTRAS"_s, u"VL_IPI"_s,
        u"VL_IPI_DEVOLUCAO"_s, u"VL_PIS"_s, u"VL_COFINS"_s, u"V_ICMS_UF_DEST"_s, u"V_ICMS_UF_REMET"_s,
        u"VL_APROXI_IMPOSTO"_s, u"VL_TOTAL_NF"_s };
    return campos;
}

// Item columns refused in an item's JSON; doCriar sets the key columns, ITEM and STATUS itself
// after the calculation.
const QStringList &TServiceNfeComposicao::CamposGeradosItem()
{
    static const QStringList campos { u"ID_EMPRESA"_s, u"AMBIENTE"_s, u"SERIE"_s, u"NUMERO"_s, u"ITEM"_s,
        u"ID_PRODUTO"_s, u"DESCRICAO"_s, u"NCM_TEMP"_s, u"STATUS"_s, u"SUB_TOTAL"_s, u"VL_TOTAL"_s,
        u"VAPROXI_IMPOSTO"_s };
    return campos;
}

// Reads the working issuer's row on each call and combines it with the header's radio-group
// values.
TCabecalhoCalculo TServiceNfeComposicao::doCabecalhoCalculo(const TClientDataSet &aNfe)
{
    const TEmissor emissor = doEmissor();
    TCabecalhoCalculo c;
    c.CRT = emissor.CRT;
    c.ALIQUOTA_SN = emissor.ALIQUOTA_SN;
    // The radio groups store their positions, except purpose (1-4) and freight (0, 1, 2, 9).
    c.fFinalidadeNotaFiscal = std::max(0, aNfe.FieldByName(u"FINALIDADE"_s).AsInteger() - 1);
    c.fDestinoOperacao = aNfe.FieldByName(u"DESTINO_OPERACAO"_s).AsInteger();
    c.fTipoNotaFiscal = aNfe.FieldByName(u"TIPO_NFE"_s).AsInteger();
    c.fModalidadeFrete = doPosicaoFrete(aNfe.FieldByName(u"TIPOFRETE"_s).AsInteger());
    c.fPedido = aNfe.FieldByName(u"PEDIDO"_s).AsString();
    return c;
}

// Returns a lookup closure whose copies share one cache through the shared_ptr, so every item of
// one doCriar call reuses the answers.
TConsultaIbpt TServiceNfeComposicao::doConsultaIbpt()
{
    // Every item of one NCM asks once.
    auto lidas = std::make_shared<std::map<QString, std::optional<TAliquotasIbpt>>>();
    return [lidas](const QString &aNcm) -> std::optional<TAliquotasIbpt> {
        // A cached miss (nullopt) is returned too, without asking the database again.
        if (const auto it = lidas->find(aNcm); it != lidas->end())
            return it->second;
        // When one NCM has several rows, the first one by DESCRICAO is used.
        const auto cds = doNovo()
                             ->Select(u"ALIQ_NACIONAL, ALIQ_IMPORTADO, ALIQ_ESTADUAL, ALIQ_MUNICIPAL"_s)
                             ->From(u"TB_IBPT"_s)
                             ->Where(u"ID_CODIGO = :NCM"_s)
                             ->ParamString(u"NCM"_s, aNcm)
                             ->OrderAsc(u"DESCRICAO"_s)
                             ->Limit(1)
                             ->OpenSQLToCDS();
        std::optional<TAliquotasIbpt> aliquotas;
        if (!cds->IsEmpty()) {
            cds->First();
            aliquotas = TAliquotasIbpt { TDecimal::doDeVariant(cds->FieldByName(u"ALIQ_NACIONAL"_s).Value()),
                TDecimal::doDeVariant(cds->FieldByName(u"ALIQ_IMPORTADO"_s).Value()),
                TDecimal::doDeVariant(cds->FieldByName(u"ALIQ_ESTADUAL"_s).Value()),
                TDecimal::doDeVariant(cds->FieldByName(u"ALIQ_MUNICIPAL"_s).Value()) };
        }
        // Hits and misses are both stored.
        lidas->emplace(aNcm, aliquotas);
        return aliquotas;
    };
}

// Raises on the first missing or inconsistent header entry that the screen's save would refuse.
void TServiceNfeComposicao::doValidarCabecalho(const TClientDataSet &aNfe)
{
    auto texto = [&](const QString &aCampo) { return aNfe.FieldByName(aCampo).AsString().trimmed(); };
    if (aNfe.FieldByName(u"ID_NATOPERACAO"_s).IsNull())
        throw EQuillon(u"Informe a NATUREZA DA OPERAÇÃO !"_s);
    if (aNfe.FieldByName(u"ID_PESSOA"_s).IsNull())
        throw EQuillon(u"Informe a RAZÃO SOCIAL do cliente !"_s);
    if (texto(u"MEIO_PAGAMENTO"_s).isEmpty())
        throw EQuillon(u"Informe o MEIO DE PAGAMENTO !"_s);
    const int finalidade = aNfe.FieldByName(u"FINALIDADE"_s).AsInteger();
    // The complementary text is mandatory only for TIPO_NFE 1 with FINALIDADE 1 under Simples
    // Nacional. Because && short-circuits, doCabecalhoCalculo, and with it the issuer query, runs
    // only when the first three conditions hold.
    if (aNfe.FieldByName(u"TIPO_NFE"_s).AsInteger() == 1 && finalidade == 1 && texto(u"OBSERVACAO"_s).isEmpty()
        && doCabecalhoCalculo(aNfe).IsSimplesNacional())
        throw EQuillon(u"Informe o texto obrigatório nas INFORMAÇÕES COMPLEMENTARES !"_s);
    // FINALIDADE 4 needs referenced invoices and payment means "90".
    if (finalidade == 4 && texto(u"NFE_REFERENCIADA"_s).isEmpty())
        throw EQuillon(u"Informe as NOTAS REFERENCIADAS para devolução !"_s);
    if (finalidade == 4 && texto(u"MEIO_PAGAMENTO"_s) != u"90"_s)
        throw EQuillon(u"MEIO DE PAGAMENTO para NF-e de Devolução deve ser \"Sem Pagamento\" !"_s);
}

TNumeracaoNfe TServiceNfeComposicao::doCriar(const QJsonObject &aNota)
{
    // Only the three known keys are allowed, so a misspelt key raises an error instead of being
    // ignored.
    for (auto it = aNota.begin(); it != aNota.end(); ++it)
        if (it.key() != u"cliente"_s && it.key() != u"cabecalho"_s && it.key() != u"itens"_s)
            throw EQuillon(u"chave desconhecida: \"%1\" (use \"cliente\", \"cabecalho\" e \"itens\")."_s.arg(it.key()));
    if (!aNota.value(u"cliente"_s).isString())
        throw EQuillon(u"informe em \"cliente\" o CNPJ ou CPF de um cliente cadastrado."_s);
    const QJsonValue cabecalhoJson = aNota.value(u"cabecalho"_s);
    // "cabecalho" may be left out, in which case toObject gives an empty object and only the
    // defaults apply.
    if (!cabecalhoJson.isUndefined() && !cabecalhoJson.isObject())
        throw EQuillon(u"\"cabecalho\" deve ser um objeto com colunas de TB_NFE."_s);
    const QJsonValue itensJson = aNota.value(u"itens"_s);
    if (!itensJson.isArray() || itensJson.toArray().isEmpty())
        throw EQuillon(u"informe em \"itens\" uma lista com ao menos um item."_s);

    const qint64 empresa = doEmpresa();
    const TEmissor emissor = doEmissor();
    // The invoice list's new row, with the list's own defaults.
    TClientDataSet nfe;
    // Asks for number -1, series -1 only to obtain the table's columns, in the environment a new
    // invoice of the issuer would use.
    TServiceNfe::doConsultarNfe(-1, -1, nfe, TServiceNfe::doNumeracaoNovaNfe(empresa).Ambiente);
    nfe.Append();
    // Whatever environment, series and number the defaults leave in the row are read back as the
    // numbering; the number is only tentative until it is saved.
    TServiceNfeNova::doNovaNfe(nfe);
    nfe.FieldByName(u"TIPO_ATENDIMENTO"_s).setAsInteger(0);
    const TNumeracaoNfe numeracao { nfe.FieldByName(u"AMBIENTE"_s).AsString(), nfe.FieldByName(u"SERIE"_s).AsInteger(),
        nfe.FieldByName(u"NUMERO"_s).AsInteger() };

    // The invoice screen opening a new invoice: the default message.
    const auto mensagens = doNovo()
                               ->Select(u"CAST(DESCRICAO AS VARCHAR(3000)) AS DESCRICAO"_s)
                               ->From(u"TB_MENSAGEM_ADICIONAL"_s)
                               ->Where(u"MENSAGEM_PADRAO = 1"_s)
                               ->OrderAsc(u"DESCRICAO"_s)
                               ->Limit(1)
                               ->OpenSQLToCDS();
    if (!mensagens->IsEmpty()) {
        mensagens->First();
        nfe.FieldByName(u"OBSERVACAO"_s).setAsString(mensagens->FieldByName(u"DESCRICAO"_s).AsString());
    }

    // Choosing the customer.
    const auto cliente = doCliente(aNota.value(u"cliente"_s).toString());
    nfe.FieldByName(u"ID_PESSOA"_s).setAsLargeInt(cliente->FieldByName(u"ID_PESSOA"_s).AsLargeInt());
    // 1 when the customer's trimmed, upper-cased UF differs from the issuer's, else 0; a
    // DESTINO_OPERACAO typed in the header overrides this.
    nfe.FieldByName(u"DESTINO_OPERACAO"_s)
        .setAsInteger(cliente->FieldByName(u"UF"_s).AsString().trimmed().toUpper() != emissor.UF ? 1 : 0);
    nfe.FieldByName(u"CLIENTE_CONSUMIDOR_FINAL"_s)
        .setAsInteger(cliente->FieldByName(u"CONSUMIDOR_FINAL"_s).AsInteger());

    // What the operator typed or chose afterwards.
    const QJsonObject cabecalho = cabecalhoJson.toObject();
    for (auto it = cabecalho.begin(); it != cabecalho.end(); ++it) {
        QString chave = it.key();
        // INFO_COMPLEMENTAR is an alias, so the generated-column check and the assignment both use
        // OBSERVACAO.
        if (chave.compare(u"INFO_COMPLEMENTAR"_s, Qt::CaseInsensitive) == 0)
            chave = u"OBSERVACAO"_s;
        if (IsGeradoCabecalho(chave))
            throw EQuillon(
                u"a coluna %1 do cabeçalho é preenchida pelo programa e não pode ser informada."_s.arg(it.key()));
        TField *campo = doCampo(nfe, chave);
        // NOME is refused as unknown even when the set has such a column.
        if (!campo || campo->FieldName().compare(u"NOME"_s, Qt::CaseInsensitive) == 0)
            throw EQuillon(u"chave desconhecida no cabeçalho: \"%1\" não é uma coluna de TB_NFE."_s.arg(it.key()));
        doAtribui(*campo, u"cabecalho.%1"_s.arg(it.key()), it.value());
    }
    // The checks run after all typed values have been applied, so they see the final header.
    doVerificaEscolhas(nfe);
    doValidarCabecalho(nfe);

    // The items, in the order given.
    const TCabecalhoCalculo entradas = doCabecalhoCalculo(nfe);
    const TConsultaIbpt ibpt = doConsultaIbpt();
    TClientDataSet itens;
    // An empty item set with the table's columns, in the invoice's environment.
    TServiceNfeItem::doConsultarItemNfe(-1, -1, itens, numeracao.Ambiente, empresa);
    QList<TItemNfeCalculo> calculados;
    const QJsonArray lista = itensJson.toArray();
    for (qsizetype n = 0; n < lista.size(); ++n) {
        // Items are named by their 1-based position in the list within every message.
        const QString onde = u"item %1"_s.arg(n + 1);
        if (!lista.at(n).isObject())
            throw EQuillon(u"%1: cada item deve ser um objeto com \"produto\" e colunas de TB_NFE_ITEM."_s.arg(onde));
        const QJsonObject itemJson = lista.at(n).toObject();
        if (!itemJson.value(u"produto"_s).isString())
            throw EQuillon(u"%1: informe em \"produto\" o código ou GTIN de um produto cadastrado."_s.arg(onde));
        const QVariantMap produto = doProduto(itemJson.value(u"produto"_s).toString());

        // The row is appended before the typed values so that doAtribui can check each value
        // against its column type. digitados keeps the converted values, keyed by upper-cased
        // column name, for the calculation.
        itens.Append();
        QVariantMap digitados;
        for (auto it = itemJson.begin(); it != itemJson.end(); ++it) {
            if (it.key() == u"produto"_s)
                continue;
            if (CamposGeradosItem().contains(it.key(), Qt::CaseInsensitive))
                throw EQuillon(
                    u"%1: a coluna %2 é preenchida pelo programa e não pode ser informada."_s.arg(onde, it.key()));
            TField *campo = doCampo(itens, it.key());
            if (!campo)
                throw EQuillon(u"%1: chave desconhecida \"%2\" não é uma coluna de TB_NFE_ITEM."_s.arg(onde, it.key()));
            doAtribui(*campo, u"%1.%2"_s.arg(onde, it.key()), it.value());
            digitados.insert(campo->FieldName().toUpper(), campo->Value());
        }
        TItemNfeCalculo item;
        // Calculation errors are raised again with the item's position and product text prefixed,
        // such as "item 2 (789): ...".
        try {
            item = doCompoeItem(entradas, produto, digitados, ibpt);
        } catch (const EQuillon &e) {
            throw EQuillon(u"%1 (%2): %3"_s.arg(onde, itemJson.value(u"produto"_s).toString(), e.mensagem()));
        }
        const QVariantMap valores = item.ToMapa();
        // The calculated values overwrite the typed ones, and keys with no matching item column
        // are skipped.
        for (auto it = valores.begin(); it != valores.end(); ++it)
            if (TField *campo = doCampo(itens, it.key()))
                campo->setValue(it.value());
        // The key columns are set after the calculation's values, so the calculation cannot change
        // them; ITEM follows the JSON order starting at 1.
        itens.FieldByName(u"ID_EMPRESA"_s).setAsLargeInt(empresa);
        itens.FieldByName(u"AMBIENTE"_s).setAsString(numeracao.Ambiente);
        itens.FieldByName(u"SERIE"_s).setAsInteger(numeracao.Serie);
        itens.FieldByName(u"NUMERO"_s).setAsInteger(numeracao.Numero);
        itens.FieldByName(u"ITEM"_s).setAsInteger(int(n + 1));
        // STATUS "I" tells doGravarNfe to insert this row.
        itens.FieldByName(u"STATUS"_s).setAsString(u"I"_s);
        itens.Post();
        calculados << item;
    }

    // The header totals are the sums over the calculated items; each key is written through
    // FieldByName, without the nullptr check used for the items.
    const QVariantMap totais = TTotaisNfe::doCalculaTotalItens(calculados).ToMapa(true);
    for (auto it = totais.begin(); it != totais.end(); ++it)
        nfe.FieldByName(it.key()).setValue(it.value());

    // The stored number can differ from the tentative one when another workstation took it first,
    // while the environment and series stay as they were read.
    TNumeracaoNfe gravada = numeracao;
    gravada.Numero = TServiceNfe::doGravarNfe(nfe, itens);
    return gravada;
}
