/*
 * Writes an invoice's stored authorised documents to disk and lists the gaps in a series'
 * numbering. The export checks the invoice's status, writes its nfeProc to the chosen path, then
 * writes each stored event beside it; doExportarXMLNFe wraps every failure with one prefix. The
 * gap search reads the working issuer's stored numbers and disabled ranges and walks them in
 * ascending order.
 */
#include "Exportacao.NFe.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Helper.Arquivo.h"
#include "Nfe.Status.h"
#include "Quillon.Erro.h"
#include "Service.Nfe.h"
#include "Service.NfeEvento.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kPrefixoExportar = u"[EXPORTAR XML NF-E]\r\n"_s;

iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

qint64 doEmpresa()
{
    // Without the data module the issuer id is 0, so the queries filter on issuer 0.
    return dmDados ? dmDados->fIdEmpresaEmissora : 0;
}

QString doNumero(int aNumero)
{
    // Pads with zeros to six digits: 42 gives "000042"; a number with more digits is not cut.
    return u"%1"_s.arg(aNumero, 6, 10, QLatin1Char('0'));
}

// A name that is safe as a file name whatever an old row holds.
QString doNomeSeguro(const QString &aNome)
{
    QString r = aNome;
    // Every character other than a letter, digit, '_', '.' or '-' becomes '_': "a b/c" gives
    // "a_b_c", so the name cannot hold a path separator.
    static const QRegularExpression proibidos(u"[^A-Za-z0-9_.-]"_s);
    r.replace(proibidos, u"_"_s);
    return r;
}

TArquivosExportados doExportar(int aNumero, int aSerie, const QString &aAmbiente, const QString &aCaminho)
{
    if (aCaminho.trimmed().isEmpty())
        throw EQuillon(u"Informe o arquivo de destino do XML."_s);
    const std::optional<QString> situacao = TServiceNfe::doSituacaoNfe(aNumero, aSerie, aAmbiente);
    if (!situacao)
        throw EQuillon(
            u"NF-e %1 da série %2 (ambiente %3) não encontrada."_s.arg(doNumero(aNumero)).arg(aSerie).arg(aAmbiente));
    const TStatusNfe status = THelperStatusNfe::doStatusNfe(situacao->trimmed());
    // Only these two statuses have an nfeProc; a cancelled invoice still exports the document it
    // was authorised with.
    if (status != TStatusNfe::tnfAutorizada && status != TStatusNfe::tnfCancelada)
        throw EQuillon(u"A NF-e %1 está na situação \"%2\": só uma NF-e autorizada ou cancelada tem o XML "
                       "autorizado (nfeProc) para exportar."_s.arg(doNumero(aNumero), situacao->trimmed()));

    TClientDataSet nfe;
    TServiceNfe::doCapturaXMLNFePorNumero(aNumero, aSerie, nfe, aAmbiente);
    // An empty result gives an empty text, which then fails the nfeProc check like a missing
    // document.
    const QString xml = nfe.IsEmpty() ? QString() : nfe.FieldByName(u"XML"_s).AsString();
    if (!xml.contains(u"<nfeProc"_s))
        throw EQuillon(u"A NF-e %1 não tem o XML autorizado (nfeProc) gravado."_s.arg(doNumero(aNumero)));

    TArquivosExportados r;
    r.Nota = QFileInfo(aCaminho).absoluteFilePath();
    // The invoice is written before the events are read, so a failure on an event leaves the
    // invoice's file already on disk.
    THelperArquivo::doGravaAtomico(r.Nota, xml.toUtf8(), u"o XML da NF-e"_s);

    const QDir pasta = QFileInfo(r.Nota).absoluteDir();
    TClientDataSet eventos;
    TServiceNfeEvento::doConsultarEventosNfe(aNumero, aSerie, eventos, aAmbiente);
    for (eventos.First(); !eventos.Eof(); eventos.Next()) {
        const QString xmlEvento = eventos.FieldByName(u"XML"_s).AsString();
        // Events without a stored document are skipped, so Eventos can list fewer files than there
        // are stored events.
        if (xmlEvento.trimmed().isEmpty())
            continue;
        QString id = TExportacaoNFe::IdEvento(xmlEvento);
        // Without an Id the name is built from the number, TIPO and SEQUENCIA, as in
        // "000042-<TIPO>-1".
        if (id.isEmpty())
            id = u"%1-%2-%3"_s.arg(doNumero(aNumero), eventos.FieldByName(u"TIPO"_s).AsString().trimmed(),
                QString::number(eventos.FieldByName(u"SEQUENCIA"_s).AsInteger()));
        const QString caminho = pasta.filePath(doNomeSeguro(id) + u"-procEventoNFe.xml"_s);
        THelperArquivo::doGravaAtomico(caminho, xmlEvento.toUtf8(), u"o XML do evento"_s);
        r.Eventos.append(caminho);
    }
    return r;
}
} // namespace

QString TExportacaoNFe::NomeProposto(int aNumero)
{
    return doNumero(aNumero) + u".xml"_s;
}

QString TExportacaoNFe::IdEvento(const QString &aXml)
{
    // Accepts a namespace prefix on infEvento, blanks around '=' and either kind of quote; the
    // first match decides.
    static const QRegularExpression id(u"<(?:\\w+:)?infEvento\\b[^>]*\\bId\\s*=\\s*[\"']([^\"']+)[\"']"_s);
    const QRegularExpressionMatch m = id.match(aXml);
    return m.hasMatch() ? m.captured(1) : QString();
}

TArquivosExportados TExportacaoNFe::doExportarXMLNFe(
    int aNumero, int aSerie, const QString &aAmbiente, const QString &aCaminho)
{
    try {
        return doExportar(aNumero, aSerie, aAmbiente, aCaminho);
    } catch (const EQuillon &e) {
        // EQuillon and standard exceptions both leave as EQuillon with the prefix; other exception
        // types pass through unchanged.
        throw EQuillon(kPrefixoExportar + e.mensagem());
    } catch (const std::exception &e) {
        throw EQuillon(kPrefixoExportar + QString::fromUtf8(e.what()));
    }
}

QString TLacunaNumeracao::Texto() const
{
    return Inicio == Fim ? QString::number(Inicio) : u"%1–%2"_s.arg(Inicio).arg(Fim);
}

QList<TLacunaNumeracao> TServiceNumeracaoLacunas::doLacunas(const QString &aAmbiente, int aSerie)
{
    // Covered runs: every stored number as a run of one and every disabled range; merged after sorting,
    // the gaps are what lies between them.
    QList<std::pair<qint64, qint64>> cobertos;
    qint64 primeiro = 0, ultimo = 0;
    const auto notas = doNovo()
                           ->Sql(u"SELECT NUMERO FROM TB_NFE WHERE ID_EMPRESA = :EMPRESA AND AMBIENTE = :AMBIENTE "
                                 "AND SERIE = :SERIE ORDER BY NUMERO"_s)
                           ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                           ->ParamString(u"AMBIENTE"_s, aAmbiente)
                           ->ParamInteger(u"SERIE"_s, aSerie)
                           ->OpenSQLToCDS();
    for (notas->First(); !notas->Eof(); notas->Next()) {
        const qint64 n = notas->FieldByName(u"NUMERO"_s).AsInteger();
        if (cobertos.isEmpty())
            primeiro = n;
        ultimo = n;
        cobertos.append({ n, n });
    }
    if (cobertos.isEmpty())
        return {};
    const auto faixas = doNovo()
                            ->Sql(u"SELECT NUM_INICIAL, NUM_FINAL FROM TB_NFE_INUTILIZACAO WHERE ID_EMPRESA = :EMPRESA "
                                  "AND AMBIENTE = :AMBIENTE AND SERIE = :SERIE"_s)
                            ->ParamInteger(u"EMPRESA"_s, doEmpresa())
                            ->ParamString(u"AMBIENTE"_s, aAmbiente)
                            ->ParamInteger(u"SERIE"_s, aSerie)
                            ->OpenSQLToCDS();
    for (faixas->First(); !faixas->Eof(); faixas->Next()) {
        const qint64 a = faixas->FieldByName(u"NUM_INICIAL"_s).AsInteger();
        const qint64 b = faixas->FieldByName(u"NUM_FINAL"_s).AsInteger();
        cobertos.append({ std::min(a, b), std::max(a, b) });
    }
    // Pairs sort by start and then by end, so the walk below meets the runs in ascending order;
    // swapped ends of a disabled range were already put in order by min and max.
    std::sort(cobertos.begin(), cobertos.end());

    QList<TLacunaNumeracao> lacunas;
    qint64 proximo = primeiro; // the first number not yet known to be covered
    // Stored 10, 11, 14 and 20 with 12–12 disabled: proximo goes 10, 11, 12, 13; (14,14) starts
    // past 13 and gives the gap 13, then proximo is 15; (20,20) gives 15–19, then proximo is 21.
    // The result is 13 and 15–19.
    for (const auto &[inicio, fim] : cobertos) {
        // proximo <= ultimo drops any gap past the last stored number, and min(inicio - 1, ultimo)
        // clips a disabled range that runs beyond it; a range ending before primeiro never lowers
        // proximo because of the max below.
        if (inicio > proximo && proximo <= ultimo)
            lacunas.append({ static_cast<int>(proximo), static_cast<int>(std::min(inicio - 1, ultimo)) });
        proximo = std::max(proximo, fim + 1);
    }
    return lacunas;
}
