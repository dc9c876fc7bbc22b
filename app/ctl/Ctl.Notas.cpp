// nota criar, mostrar, listar, clonar, excluir: the working issuer's invoices. An invoice is named by
// its number in the series and environment a new invoice of the issuer would go into now, unless
// --serie says otherwise.
#include "Ctl.Comandos.h"
#include "Ctl.Criacao.h"
#include "Ctl.Saida.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Nfe.Decimal.h"
#include "Nfe.Status.h"
#include "Service.Nfe.h"
#include "Service.NfeComposicao.h"
#include "Service.NfeItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {
using TNotaArgs = TCtlNotaArgs;

// Accepts only NUMERO and --serie; with no extra option names, TCtlNotaArgs::doLer refuses
// anything else.
TNotaArgs doLeNota(const QStringList &aArgs)
{
    return TCtlNotaArgs::doLer(aArgs);
}

// Where the named invoice is looked for: the issuer's current environment and, without --serie, the
// series its new invoices take.
TNumeracaoNfe doOnde(const TNotaArgs &aNota)
{
    // The number proposed for a new invoice is discarded; only Ambiente and, without --serie,
    // Serie are kept.
    TNumeracaoNfe onde = TServiceNfe::doNumeracaoNovaNfe(dmDados->fIdEmpresaEmissora);
    if (aNota.Serie)
        onde.Serie = *aNota.Serie;
    onde.Numero = aNota.Numero;
    return onde;
}

// Zero-padded to six digits: 42 gives "000042"; longer numbers are printed whole, not cut.
QString doNumero(int aNumero)
{
    return u"%1"_s.arg(aNumero, 6, 10, QLatin1Char('0'));
}

// Turns an empty query result into an error naming number, series, environment and issuer.
void doExigeNota(const TClientDataSet &aNfe, const TNumeracaoNfe &aOnde)
{
    if (aNfe.IsEmpty())
        throw EQuillon(u"nota %1 da série %2 (ambiente %3) não encontrada no emissor %4."_s.arg(doNumero(aOnde.Numero))
                           .arg(aOnde.Serie)
                           .arg(aOnde.Ambiente)
                           .arg(dmDados->fIdEmpresaEmissora));
}

// Columns of cents: shown with their two places ("10.50"), as the tables store them.
bool IsMonetario(const QString &aCampo)
{
    // VL_UNITARIO is excluded before the prefix test, so unit prices keep their full precision.
    if (aCampo == u"VL_UNITARIO"_s)
        return false;
    static const QStringList inteiros { u"SUB_TOTAL"_s, u"VAPROXI_IMPOSTO"_s, u"ICMSST_RETVALOR_BASE"_s,
        u"ICMSSTRET_RETIDO_ANTERIORMENTE"_s, u"ICMSSTRET_SUBSTITUTO"_s, u"VIMPOSTO_ICMS_DIFERIMENTO"_s };
    // VL_TOTAL_NF matches by prefix and SUB_TOTAL by the list, while VL_UNITARIO matches by
    // neither.
    return aCampo.startsWith(u"VL_"_s) || aCampo.startsWith(u"V_"_s) || inteiros.contains(aCampo)
        || aCampo.endsWith(u"_VBASE"_s) || aCampo.endsWith(u"_VIMPOSTO"_s) || aCampo.endsWith(u"_VCREDITO"_s)
        || aCampo.endsWith(u"_VDEVOLUCAO"_s);
}

// Escapes a string as JSON by serialising a one-element array and cutting off the brackets: a"b
// comes back as "a\"b", quotes included.
QString doTextoJson(const QString &aTexto)
{
    const QByteArray lista = QJsonDocument(QJsonArray { aTexto }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(lista.mid(1, lista.size() - 2));
}

// One row as a JSON object in column order. Decimal columns are written as exact decimal numbers, money
// with two places, which QJsonDocument (shortest double text) cannot do.
QString doObjetoJson(const TClientDataSet &aCDS, const QStringList &aOmitidos, const QString &aRecuo)
{
    QStringList membros;
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        const TField &campo = aCDS.Fields(i);
        // Names are upper-cased before the test, so aOmitidos must list them in upper case.
        const QString nome = campo.FieldName().toUpper();
        if (aOmitidos.contains(nome))
            continue;
        QString valor;
        // A null becomes JSON null whatever the column type.
        if (campo.IsNull())
            valor = u"null"_s;
        else if (IsFloatType(campo.DataType()))
            valor = IsMonetario(nome) ? TDecimal::doDeVariant(campo.Value()).doArredonda(2).ToTexto(2)
                                      : TDecimal::doDeVariant(campo.Value()).ToTexto();
        else
            valor = QString::fromUtf8(
                QJsonDocument(QJsonArray { TCtlSaida::ValorJson(campo) }).toJson(QJsonDocument::Compact))
                        .mid(1)
                        .chopped(1);
        // Members are indented by aRecuo plus two blanks; the opening brace carries no indent, so
        // callers prefix it themselves.
        membros << aRecuo + u"  "_s + doTextoJson(nome) + u": "_s + valor;
    }
    return u"{\n"_s + membros.join(u",\n"_s) + u'\n' + aRecuo + u'}';
}

// The invoice list's guard: an inactive issuer's invoices are kept for reading only.
void doExigeEmissorAtivo()
{
    // Reads the current row of cdsEmissores; both callers run it only after doAbreComEmissor.
    if (dmDados->cdsEmissores->FieldByName(u"STATUS"_s).AsString().trimmed().toUpper() == u"INATIVO"_s)
        throw EQuillon(u"Emissor selecionado está INATIVO. Os dados desse emissor ficam disponíveis apenas para "
                       "consulta !"_s);
}

int doCriar(TCtlContexto &aContexto)
{
    // The JSON file is read and parsed before the installation is opened, so a bad file fails
    // first.
    const QJsonObject nota = TCtlCriacao::doLerJson(TCtlCriacao::doArquivo(aContexto));
    aContexto.doAbreComEmissor();
    doExigeEmissorAtivo();
    // Only the number of the stored numbering is printed.
    const TNumeracaoNfe gravada = TServiceNfeComposicao::doCriar(nota);
    aContexto.Saida << gravada.Numero << "\n";
    return 0;
}

int doMostrar(TCtlContexto &aContexto)
{
    const TNotaArgs args = doLeNota(aContexto.Argumentos);
    // Checked after parsing, so a bad invoice number is reported even without --json.
    if (!aContexto.Opcoes.Json)
        throw EUsoCtl(u"nota mostrar escreve somente JSON: informe --json"_s);
    aContexto.doAbreComEmissor();
    const TNumeracaoNfe onde = doOnde(args);
    TClientDataSet nfe;
    TServiceNfe::doConsultarNfe(onde.Numero, onde.Serie, nfe, onde.Ambiente);
    doExigeNota(nfe, onde);
    TClientDataSet itens;
    TServiceNfeItem::doConsultarItemNfe(onde.Numero, onde.Serie, itens, onde.Ambiente, dmDados->fIdEmpresaEmissora);

    // Positions the single header row before doObjetoJson reads its fields.
    nfe.First();
    QStringList objetosItens;
    for (itens.First(); !itens.Eof(); itens.Next())
        objetosItens << u"    "_s + doObjetoJson(itens, { u"NCM_TEMP"_s, u"STATUS"_s }, u"    "_s);
    // The JSON is assembled by hand so decimals keep exact text; an invoice without items gets
    // "itens": [].
    aContexto.Saida << "{\n  \"cabecalho\": " << doObjetoJson(nfe, {}, u"  "_s) << ",\n  \"itens\": ["
                    << (objetosItens.isEmpty() ? QString() : u"\n"_s + objetosItens.join(u",\n"_s) + u"\n  "_s)
                    << "]\n}\n";
    return 0;
}

int doListar(TCtlContexto &aContexto)
{
    std::optional<TStatusNfe> situacao;
    const QStringList &args = aContexto.Argumentos;
    // Accepts only --situacao, at most once, as "--situacao X" or "--situacao=X"; eleven is the
    // length of "--situacao=".
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString letra;
        if (args.at(i) == u"--situacao"_s) {
            if (i + 1 >= args.size())
                throw EUsoCtl(u"a opção --situacao precisa de um valor"_s);
            letra = args.at(++i);
        } else if (args.at(i).startsWith(u"--situacao="_s)) {
            letra = args.at(i).mid(11);
        } else {
            throw EUsoCtl(u"argumento inesperado: %1"_s.arg(args.at(i)));
        }
        if (situacao)
            throw EUsoCtl(u"a opção --situacao foi informada mais de uma vez"_s);
        const TStatusNfe status = THelperStatusNfe::doStatusNfe(letra.trimmed());
        // Exactly one character after trimming, and doStatusNfe must map it to a status other than
        // tnfNone; "AE" is refused by length whatever doStatusNfe makes of it.
        if (letra.trimmed().size() != 1 || status == TStatusNfe::tnfNone)
            throw EUsoCtl(u"situação inválida: %1 (use A, E, C, T, D, P, I ou R)"_s.arg(letra));
        situacao = status;
    }
    aContexto.doAbreComEmissor();

    TClientDataSet notas;
    // All invoices are queried with int's maximum as the row limit, and the situation filter is
    // then applied in memory.
    TServiceNfe::doConsultar(QString(), notas, std::numeric_limits<int>::max());
    if (situacao) {
        const QString letra = THelperStatusNfe::doLetra(*situacao);
        // The letter is captured by value, and SITUACAO is trimmed and upper-cased before the
        // comparison.
        notas.OnFilterRecord = [letra](TClientDataSet &aCDS) {
            return aCDS.FieldByName(u"SITUACAO"_s).AsString().trimmed().toUpper() == letra;
        };
        notas.setFiltered(true);
    }
    // The columns without a formatter print their field as is; the date shows as dd/MM/yyyy HH:mm
    // and the total is rounded to two places.
    const QList<TCtlColuna> colunas { { u"NUMERO"_s }, { u"SERIE"_s }, { u"AMBIENTE"_s }, { u"SITUACAO"_s },
        { u"DT_EMISSAO"_s, [](const TField &c) { return c.Value().toDateTime().toString(u"dd/MM/yyyy HH:mm"_s); } },
        { u"NOME"_s }, { u"VL_TOTAL_NF"_s, [](const TField &c) {
                            return TDecimal::doDeVariant(c.Value()).doArredonda(2).ToTexto(2);
                        } } };
    if (!aContexto.Opcoes.Json) {
        // The empty text reads "Nenhuma nota no emissor 7." or, with a situation, inserts "na
        // situação " plus its letter; the inner text carries its own trailing blank.
        TCtlSaida::doTabela(aContexto, notas, colunas,
            u"Nenhuma nota %1no emissor %2."_s.arg(
                situacao ? u"na situação %1 "_s.arg(THelperStatusNfe::doLetra(*situacao)) : QString(),
                QString::number(dmDados->fIdEmpresaEmissora)));
        return 0;
    }
    QStringList objetos;
    // Each invoice is written with every column except OBSERVACAO and NFE_REFERENCIADA.
    for (notas.First(); !notas.Eof(); notas.Next())
        objetos << u"  "_s + doObjetoJson(notas, { u"OBSERVACAO"_s, u"NFE_REFERENCIADA"_s }, u"  "_s);
    // No invoices gives "[]" followed by a newline.
    aContexto.Saida << "[" << (objetos.isEmpty() ? QString() : u"\n"_s + objetos.join(u",\n"_s) + u'\n') << "]\n";
    return 0;
}

int doClonar(TCtlContexto &aContexto)
{
    const TNotaArgs args = doLeNota(aContexto.Argumentos);
    aContexto.doAbreComEmissor();
    // An inactive issuer is refused before copying; the number the copy received is printed.
    doExigeEmissorAtivo();
    const TNumeracaoNfe onde = doOnde(args);
    const int nova = TServiceNfe::doClonarNFe(onde.Numero, onde.Serie, onde.Ambiente);
    aContexto.Saida << nova << "\n";
    return 0;
}

int doExcluir(TCtlContexto &aContexto)
{
    const TNotaArgs args = doLeNota(aContexto.Argumentos);
    aContexto.doAbreComEmissor();
    const TNumeracaoNfe onde = doOnde(args);
    // The store deletes nothing when no row matches: a number typed wrong must not read as done.
    TClientDataSet nfe;
    TServiceNfe::doConsultarNfe(onde.Numero, onde.Serie, nfe, onde.Ambiente);
    doExigeNota(nfe, onde);
    // The deletion is keyed by number, series, environment and the working issuer.
    TServiceNfe::doExcluir(onde.Numero, onde.Serie, onde.Ambiente, dmDados->fIdEmpresaEmissora);
    aContexto.Saida << "Nota " << doNumero(onde.Numero) << " da série " << onde.Serie << " excluída.\n";
    return 0;
}

// Each registration pairs a command group and verb with its usage line, its help text and the
// handler above.
const TCtlRegistro criar({ u"nota"_s, u"criar"_s, u"[--emissor ID|CNPJ] --json ARQUIVO"_s,
    u"Cria uma nota em digitação calculada como na tela do item e mostra o número (JSON: cliente, cabecalho, "
    "itens)."_s,
    doCriar });
const TCtlRegistro mostrar({ u"nota"_s, u"mostrar"_s, u"[--emissor ID|CNPJ] NUMERO [--serie S] --json"_s,
    u"Mostra o cabeçalho e os itens de uma nota com todas as colunas."_s, doMostrar });
const TCtlRegistro listar({ u"nota"_s, u"listar"_s, u"[--emissor ID|CNPJ] [--situacao A|E|C|T|D|P|I|R] [--json]"_s,
    u"Lista as notas do emissor, do maior número para o menor."_s, doListar });
const TCtlRegistro clonar({ u"nota"_s, u"clonar"_s, u"[--emissor ID|CNPJ] NUMERO [--serie S]"_s,
    u"Copia a nota e seus itens para uma nova nota em digitação e mostra o novo número."_s, doClonar });
const TCtlRegistro excluir({ u"nota"_s, u"excluir"_s, u"[--emissor ID|CNPJ] NUMERO [--serie S]"_s,
    u"Exclui uma nota em digitação com seus itens."_s, doExcluir });
} // namespace
