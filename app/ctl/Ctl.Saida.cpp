/*
 * Renders a dataset for the listing commands, either as an aligned text table or as an indented
 * JSON array; doListar picks the form from the --json option. The table shows only the named
 * columns, each passed through its optional formatter. The JSON shows every column except secret
 * names, blobs and the caller's hidden list. Both forms walk the dataset from First to Eof, so the
 * cursor ends past the last row.
 */
#include "Ctl.Saida.h"

#include "ClientDataSet.h"
#include "Ctl.Comandos.h"
#include "Helper.System.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

void TCtlSaida::doListar(TCtlContexto &aContexto, TClientDataSet &aCDS, const QList<TCtlColuna> &aColunas,
    const QString &aVazio, const QStringList &aOcultos)
{
    if (aContexto.Opcoes.Json)
        doJson(aContexto, aCDS, aOcultos);
    else
        doTabela(aContexto, aCDS, aColunas, aVazio);
}

void TCtlSaida::doTabela(
    TCtlContexto &aContexto, TClientDataSet &aCDS, const QList<TCtlColuna> &aColunas, const QString &aVazio)
{
    // An inactive or empty dataset prints only the aVazio line, without the header.
    if (!aCDS.Active() || aCDS.IsEmpty()) {
        aContexto.Saida << aVazio << "\n";
        return;
    }
    QList<QStringList> linhas;
    QStringList cabecalho;
    for (const TCtlColuna &c : aColunas)
        cabecalho << c.campo;
    linhas << cabecalho;
    for (aCDS.First(); !aCDS.Eof(); aCDS.Next()) {
        QStringList linha;
        for (const TCtlColuna &c : aColunas) {
            const TField &campo = aCDS.FieldByName(c.campo);
            // One row per line: line breaks typed into a field must not split it.
            linha << (c.formato ? c.formato(campo) : campo.AsString()).simplified();
        }
        linhas << linha;
    }
    // Each column's width is its longest text, header included. Every column but the last is
    // padded to that width plus two spaces, and the last is not padded. Example: with headers ID
    // and DESCRICAO and a row 7, Parafuso, the widths are 2 and 9, giving "ID  DESCRICAO" and "7
    // Parafuso".
    QList<qsizetype> larguras(aColunas.size(), 0);
    for (const QStringList &linha : linhas)
        for (qsizetype i = 0; i < linha.size(); ++i)
            larguras[i] = std::max(larguras[i], linha.at(i).size());
    for (const QStringList &linha : linhas) {
        QString texto;
        for (qsizetype i = 0; i < linha.size(); ++i)
            texto += i + 1 < linha.size() ? linha.at(i).leftJustified(larguras[i] + 2) : linha.at(i);
        aContexto.Saida << texto << "\n";
    }
}

void TCtlSaida::doJson(TCtlContexto &aContexto, TClientDataSet &aCDS, const QStringList &aOcultos)
{
    QJsonArray lista;
    // An inactive dataset gives an empty array, printed as [] rather than the aVazio text.
    if (aCDS.Active()) {
        for (aCDS.First(); !aCDS.Eof(); aCDS.Next()) {
            QJsonObject objeto;
            for (int i = 0; i < aCDS.FieldCount(); ++i) {
                const TField &campo = aCDS.Fields(i);
                // Names are upper-cased before the checks, so aOcultos must hold upper-case names
                // to match.
                const QString nome = campo.FieldName().toUpper();
                if (IsSecreto(nome) || campo.DataType() == ftBlob || aOcultos.contains(nome))
                    continue;
                objeto.insert(nome, ValorJson(campo));
            }
            lista.append(objeto);
        }
    }
    aContexto.Saida << QString::fromUtf8(QJsonDocument(lista).toJson(QJsonDocument::Indented));
}

QJsonValue TCtlSaida::ValorJson(const TField &aCampo)
{
    // Null is checked first, so a null of any type becomes JSON null. Types that match none of the
    // checks below fall back to their text.
    if (aCampo.IsNull())
        return QJsonValue::Null;
    const TFieldType tipo = aCampo.DataType();
    if (IsIntegerType(tipo))
        return QJsonValue(aCampo.AsLargeInt());
    if (IsFloatType(tipo))
        return QJsonValue(aCampo.Value().toDouble());
    if (tipo == ftBoolean)
        return QJsonValue(aCampo.AsBoolean());
    if (tipo == ftDate)
        return QJsonValue(aCampo.Value().toDate().toString(Qt::ISODate));
    if (IsDateTimeType(tipo)) {
        const QVariant valor = aCampo.Value();
        // A date-time field can carry a time-only value. It is written as an ISO time instead of
        // being converted to a date-time.
        if (valor.typeId() == QMetaType::QTime)
            return QJsonValue(valor.toTime().toString(Qt::ISODate));
        return QJsonValue(valor.toDateTime().toString(Qt::ISODate));
    }
    return QJsonValue(aCampo.AsString());
}

bool TCtlSaida::IsSecreto(const QString &aCampo)
{
    // The match is on a substring and ignores case, so a column such as SENHA_CERTIFICADO is
    // hidden as well.
    return aCampo.contains(u"SENHA"_s, Qt::CaseInsensitive) || aCampo.contains(u"PASSWORD"_s, Qt::CaseInsensitive);
}

QString TCtlSaida::doDocumento(const TField &aCampo)
{
    return THelperSystem::doFormataCNPJCPF(aCampo.AsString());
}
