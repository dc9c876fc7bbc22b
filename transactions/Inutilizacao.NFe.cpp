/*
 * Registers disabled ranges of NF-e numbers with SEFAZ for the working issuer and keeps them in
 * TB_NFE_INUTILIZACAO. The store half reads, counts and inserts rows and lists stored invoice
 * numbers inside a range. The workflow checks the typed fields, refuses a range that holds any
 * stored invoice, configures the engine, sends the request, stores the answer, and closes the
 * status message on both success and failure. Every store query filters on the issuer taken from
 * dmDados.
 */
#include "Inutilizacao.NFe.h"

#include "Autorizacao.NFe.h"
#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Dataset.Factory.h"
#include "Quillon.Erro.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kCrLf = u"\r\n"_s;
// Model of the NF-e: the only one this program issues.
constexpr int MODELO_NFE = 55;
// Past this many, the refusal names the first ones and counts the rest.
constexpr int NUMEROS_NO_TEXTO = 20;

iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

qint64 doEmpresa()
{
    return dmDados ? dmDados->fIdEmpresaEmissora : 0;
}
} // namespace

// ------------------------------------------------------------------------------------------------
// Store

void TServiceNfeInutilizacao::doConsultaInutilizacao(TClientDataSet &aCds)
{
    // Newest receipt first; the cast gives the justification a second column, JUSTIFICATIVA1, of
    // at most 2000 characters.
    doNovo()
        ->Sql(u"SELECT I.*, CAST(I.JUSTIFICATIVA AS VARCHAR(2000)) AS JUSTIFICATIVA1 FROM TB_NFE_INUTILIZACAO I "
              "WHERE I.ID_EMPRESA = :EMPRESA ORDER BY I.DTHRRECBTO DESC"_s)
        ->ParamInteger(u"EMPRESA"_s, doEmpresa())
        ->OpenSQL(&aCds);
}

void TServiceNfeInutilizacao::doGravarInutilizacao(int aAno, int aNumInicial, int aNumFinal, int aSerie,
    const QString &aProtocolo, const QDateTime &aDhRecbto, const QString &aJustificativa, const QString &aXml,
    const QString &aAmbiente)
{
    try {
        // DTHR_CADASTRO comes from the database's clock, not from aDhRecbto; a database error is
        // raised again with the operation prefix.
        doNovo()
            ->Sql(u"INSERT INTO TB_NFE_INUTILIZACAO (DTHR_CADASTRO, ID_EMPRESA, AMBIENTE, ANO, SERIE, NUM_INICIAL, "
                  "NUM_FINAL, PROTOCOLO, DTHRRECBTO, JUSTIFICATIVA, XML) VALUES (CURRENT_TIMESTAMP, :EMPRESA, "
                  ":AMBIENTE, :ANO, :SERIE, :NUM_INICIAL, :NUM_FINAL, :PROTOCOLO, :DTHRRECBTO, :JUSTIFICATIVA, :XML)"_s)
            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
            ->ParamString(u"AMBIENTE"_s, aAmbiente)
            ->ParamInteger(u"ANO"_s, aAno)
            ->ParamInteger(u"SERIE"_s, aSerie)
            ->ParamInteger(u"NUM_INICIAL"_s, aNumInicial)
            ->ParamInteger(u"NUM_FINAL"_s, aNumFinal)
            ->ParamString(u"PROTOCOLO"_s, aProtocolo)
            ->ParamDateTime(u"DTHRRECBTO"_s, aDhRecbto)
            ->ParamString(u"JUSTIFICATIVA"_s, aJustificativa)
            ->ParamString(u"XML"_s, aXml)
            ->ExecSQL();
    } catch (const EQuillon &e) {
        throw EQuillon(u"[GRAVAR INUTILIZAÇÃO NUMERAÇÃO] "_s + e.mensagem());
    }
}

int TServiceNfeInutilizacao::doQtdeNfeInutilizacao()
{
    // Counts the issuer's rows across every environment and series.
    return static_cast<int>(doNovo()
                                ->Sql(u"SELECT COUNT(*) FROM TB_NFE_INUTILIZACAO WHERE ID_EMPRESA = :EMPRESA"_s)
                                ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                                ->ToResultInteger());
}

QList<int> TServiceNfeInutilizacao::doNumerosUsados(
    const QString &aAmbiente, int aSerie, int aNumInicial, int aNumFinal)
{
    // BETWEEN includes both ends, so an invoice stored with exactly aNumInicial or aNumFinal is
    // reported.
    const auto cds = doNovo()
                         ->Sql(u"SELECT NUMERO FROM TB_NFE WHERE ID_EMPRESA = :EMPRESA AND AMBIENTE = :AMBIENTE "
                               "AND SERIE = :SERIE AND NUMERO BETWEEN :INICIAL AND :FINAL ORDER BY NUMERO"_s)
                         ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                         ->ParamString(u"AMBIENTE"_s, aAmbiente)
                         ->ParamInteger(u"SERIE"_s, aSerie)
                         ->ParamInteger(u"INICIAL"_s, aNumInicial)
                         ->ParamInteger(u"FINAL"_s, aNumFinal)
                         ->OpenSQLToCDS();
    QList<int> numeros;
    for (cds->First(); !cds->Eof(); cds->Next())
        numeros.append(static_cast<int>(cds->FieldByName(u"NUMERO"_s).AsInteger()));
    return numeros;
}

// ------------------------------------------------------------------------------------------------
// Workflow

TFluxoInutilizacaoNFe::TFluxoInutilizacaoNFe(TdmNFe &aDm)
    : m_dm(aDm)
{ }

QString TFluxoInutilizacaoNFe::doVerificaEntrada(
    int aAno, int aSerie, int aNumInicial, int aNumFinal, const QString &aMotivo)
{
    // The checks run in this order and only the first failure is returned; an empty string means
    // every check passed.
    if (aAno <= 0)
        return u"Informe o ANO !"_s;
    if (aSerie <= 0)
        return u"Informe a SÉRIE !"_s;
    if (aNumInicial <= 0)
        return u"Informe o NÚMERO INICIAL !"_s;
    if (aNumFinal <= 0)
        return u"Informe o NÚMERO FINAL !"_s;
    // Equal numbers pass, so a range of one single number is allowed.
    if (aNumInicial > aNumFinal)
        return u"NÚMERO INICIAL deve ser menor que o NÚMERO FINAL !"_s;
    // Untrimmed on purpose: blanks pass here and the engine refuses them with its own text.
    if (aMotivo.size() < 15)
        return u"Informe o MOTIVO com mais de 15 caracteres !"_s;
    return {};
}

QString TFluxoInutilizacaoNFe::doVerificaNumerosUsados(
    const QString &aAmbiente, int aSerie, int aNumInicial, int aNumFinal)
{
    const QList<int> usados = TServiceNfeInutilizacao::doNumerosUsados(aAmbiente, aSerie, aNumInicial, aNumFinal);
    if (usados.isEmpty())
        return {};
    QStringList nomes;
    // With 23 used numbers, the first 20 are listed and " e mais 3" follows.
    for (qsizetype i = 0; i < usados.size() && i < NUMEROS_NO_TEXTO; ++i)
        nomes.append(QString::number(usados.at(i)));
    QString lista = nomes.join(u", "_s);
    if (usados.size() > NUMEROS_NO_TEXTO)
        lista += u" e mais %1"_s.arg(usados.size() - NUMEROS_NO_TEXTO);
    // The wording follows the count: "o número" for one, "os números" for more than one.
    return u"A faixa de %1 a %2 da série %3 contém %4 já usado(s) por NF-e gravada(s) neste emissor: %5."_s.arg(
               QString::number(aNumInicial), QString::number(aNumFinal), QString::number(aSerie),
               usados.size() == 1 ? u"o número"_s : u"os números"_s, lista)
        + kCrLf + u"Inutilizar o número de uma nota emitida é erro fiscal: revise a faixa."_s;
}

TResultadoInutilizacao TFluxoInutilizacaoNFe::doAutorizarInutilizacao(
    int aSerie, int aAno, const QString &aJustificativa, const QString &aAmbiente, int aNumInicial, int aNumFinal)
{
    TResultadoInutilizacao r;
    try {
        // This check runs before the engine is configured, so a range holding used numbers raises
        // before anything is sent.
        const QString usados = doVerificaNumerosUsados(aAmbiente, aSerie, aNumInicial, aNumFinal);
        if (!usados.isEmpty())
            throw EQuillon(usados);
        // When PassoConfigura is set, it replaces the data module's own configuration.
        if (PassoConfigura)
            PassoConfigura();
        else
            m_dm.doConfiguraNFe();
        // Progress and the SEFAZ log as in the authorisation; unhooked when it goes out of scope.
        const TAutorizacaoNFe progresso(m_dm);
        TWebServicesNFe &ws = m_dm.FiscalNFe;
        ws.Inutiliza(m_dm.cdsEmissor.FieldByName(u"CNPJ"_s).AsString(), aJustificativa, aAno, MODELO_NFE, aSerie,
            aNumInicial, aNumFinal);
        // The answer's fields are copied first, so the stored row and the returned result carry
        // the same protocol, date-time and XML.
        r.CStat = ws.Inutilizacao.cStat;
        r.Motivo = ws.Inutilizacao.xMotivo;
        r.Protocolo = ws.Inutilizacao.Protocolo;
        r.DhRecbto = ws.Inutilizacao.dhRecbto;
        r.Xml = ws.Inutilizacao.XML_ProcInutNFe;
        TServiceNfeInutilizacao::doGravarInutilizacao(
            aAno, aNumInicial, aNumFinal, aSerie, r.Protocolo, r.DhRecbto, aJustificativa, r.Xml, aAmbiente);
    } catch (const EQuillon &e) {
        // The message also closes on failure, and the text gets the operation prefix on a line of
        // its own; only EQuillon is caught here.
        m_dm.doFecharMensagem();
        throw EQuillon(u"[INUTILIZAÇÃO NF-E]"_s + kCrLf + e.mensagem());
    }
    m_dm.doFecharMensagem();
    // The alert fires only after the result has been stored, and only when a handler is set.
    if (OnAlerta)
        OnAlerta(u"AVISO"_s, u"INUTILIZAÇÃO ENVIADA COM SUCESSO !"_s);
    return r;
}
