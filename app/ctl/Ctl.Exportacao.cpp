// nota xml, nota eventos, numeracao lacunas: the stored documents and events of an invoice, and the
// numbers of a series that nothing accounts for.
#include "Ctl.Comandos.h"
#include "Exportacao.NFe.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Quillon.Erro.h"
#include "Service.Nfe.h"
#include "Service.NfeEvento.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {
// The issuer's current environment and, without --serie, the series of its new invoices.
TNumeracaoNfe doOnde(const std::optional<int> &aSerie, int aNumero)
{
    // Only Ambiente, and Serie when aSerie is empty, survive from this call; the number it
    // proposes for a new invoice is overwritten by aNumero below.
    TNumeracaoNfe onde = TServiceNfe::doNumeracaoNovaNfe(dmDados->fIdEmpresaEmissora);
    if (aSerie)
        onde.Serie = *aSerie;
    onde.Numero = aNumero;
    return onde;
}

// Arguments are parsed before the installation is opened, so a usage error appears without any
// database work; doOnde runs after doAbreComEmissor since it reads dmDados->fIdEmpresaEmissora.
int doXml(TCtlContexto &aContexto)
{
    const TCtlNotaArgs args = TCtlNotaArgs::doLer(aContexto.Argumentos, { u"--saida"_s });
    aContexto.doAbreComEmissor();
    const TNumeracaoNfe onde = doOnde(args.Serie, args.Numero);
    // Without --saida the file goes into the current directory under the name NomeProposto gives
    // the invoice number; a --saida value is passed on exactly as typed.
    const QString caminho
        = args.Opcoes.value(u"--saida"_s, QDir::current().filePath(TExportacaoNFe::NomeProposto(onde.Numero)));
    // r holds the paths written: the invoice file first, then one per event, each printed below on
    // its own line.
    const TArquivosExportados r = TExportacaoNFe::doExportarXMLNFe(onde.Numero, onde.Serie, onde.Ambiente, caminho);
    aContexto.Saida << r.Nota << "\n";
    for (const QString &evento : r.Eventos)
        aContexto.Saida << evento << "\n";
    return 0;
}

// Flattens a field for the tab-separated listing; CRLF is replaced first so the pair becomes one
// blank, not two: "a\r\nb\tc" gives "a b c".
QString doLinha(QString aTexto)
{
    return aTexto.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\t', u' ');
}

int doEventos(TCtlContexto &aContexto)
{
    const TCtlNotaArgs args = TCtlNotaArgs::doLer(aContexto.Argumentos);
    aContexto.doAbreComEmissor();
    const TNumeracaoNfe onde = doOnde(args.Serie, args.Numero);
    // Checked up front so an unknown number fails with an error instead of printing an empty event
    // list; chopped(4) drops the last four characters of the proposed file name.
    if (!TServiceNfe::doSituacaoNfe(onde.Numero, onde.Serie, onde.Ambiente))
        throw EQuillon(u"nota %1 da série %2 (ambiente %3) não encontrada no emissor %4."_s
                           .arg(TExportacaoNFe::NomeProposto(onde.Numero).chopped(4))
                           .arg(onde.Serie)
                           .arg(onde.Ambiente)
                           .arg(dmDados->fIdEmpresaEmissora));
    TClientDataSet eventos;
    TServiceNfeEvento::doConsultarEventosNfe(onde.Numero, onde.Serie, eventos, onde.Ambiente);
    // A null date gives an empty string, in JSON too, where other null columns become null; any
    // other date is written in Qt::ISODate form.
    const auto dataHora
        = [](const TField &aCampo) { return aCampo.IsNull() ? QString() : aCampo.AsDateTime().toString(Qt::ISODate); };
    // With --json the array is printed even when empty, as "[]", so the empty-list sentence below
    // is only for text output.
    if (aContexto.Opcoes.Json) {
        QJsonArray lista;
        for (eventos.First(); !eventos.Eof(); eventos.Next()) {
            // Null text columns become JSON null; the others keep their text untrimmed, unlike
            // TIPO in the text listing.
            const auto texto = [&](const QString &aCampo) -> QJsonValue {
                const TField &c = eventos.FieldByName(aCampo);
                return c.IsNull() ? QJsonValue() : QJsonValue(c.AsString());
            };
            lista.append(QJsonObject { { u"tipo"_s, texto(u"TIPO"_s) }, { u"descricao"_s, texto(u"DESCRICAO"_s) },
                { u"sequencia"_s, eventos.FieldByName(u"SEQUENCIA"_s).AsInteger() },
                { u"dataHoraEvento"_s, dataHora(eventos.FieldByName(u"DTHR_EVENTO"_s)) },
                { u"dataHoraRecebimento"_s, dataHora(eventos.FieldByName(u"DTHRRECBTO"_s)) },
                { u"protocolo"_s, texto(u"PROTOCOLO"_s) },
                { u"cStat"_s,
                    eventos.FieldByName(u"CSTAT"_s).IsNull()
                        ? QJsonValue()
                        : QJsonValue(eventos.FieldByName(u"CSTAT"_s).AsInteger()) },
                { u"motivo"_s, texto(u"XMOTIVO"_s) }, { u"texto"_s, texto(u"OBSERVACAO1"_s) } });
        }
        aContexto.Saida << QString::fromUtf8(QJsonDocument(lista).toJson(QJsonDocument::Indented));
        return 0;
    }
    // Text output only: an invoice without events gets a sentence instead of an empty listing.
    if (eventos.IsEmpty()) {
        aContexto.Saida << "Nenhum evento registrado para a nota " << onde.Numero << ".\n";
        return 0;
    }
    // One event a line, tab-separated: type, sequence, event date-time, protocol, cStat, reason, text.
    for (eventos.First(); !eventos.Eof(); eventos.Next())
        aContexto.Saida << eventos.FieldByName(u"TIPO"_s).AsString().trimmed() << '\t'
                        << eventos.FieldByName(u"SEQUENCIA"_s).AsInteger() << '\t'
                        << dataHora(eventos.FieldByName(u"DTHR_EVENTO"_s)) << '\t'
                        << eventos.FieldByName(u"PROTOCOLO"_s).AsString() << '\t'
                        << eventos.FieldByName(u"CSTAT"_s).AsString() << '\t'
                        << doLinha(eventos.FieldByName(u"XMOTIVO"_s).AsString()) << '\t'
                        << doLinha(eventos.FieldByName(u"OBSERVACAO1"_s).AsString()) << "\n";
    return 0;
}

// Takes no invoice number: --serie, at most once, is the only argument accepted, either as
// "--serie 2" or as "--serie=2".
int doLacunas(TCtlContexto &aContexto)
{
    std::optional<int> serie;
    const QStringList &a = aContexto.Argumentos;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QString valor;
        if (a.at(i) == u"--serie"_s) {
            if (i + 1 >= a.size())
                throw EUsoCtl(u"a opção --serie precisa de um valor"_s);
            valor = a.at(++i);
        } else if (a.at(i).startsWith(u"--serie="_s)) {
            // Eight characters is the length of "--serie=", so "--serie=3" leaves "3".
            valor = a.at(i).mid(8);
        } else {
            throw EUsoCtl(u"argumento inesperado: %1"_s.arg(a.at(i)));
        }
        if (serie)
            throw EUsoCtl(u"a opção --serie foi informada mais de uma vez"_s);
        bool ok = false;
        // Trimmed first, then it must be a positive integer: " 2 " gives 2, while "0", "-1" and
        // "2a" are refused.
        serie = valor.trimmed().toInt(&ok);
        if (!ok || *serie <= 0)
            throw EUsoCtl(u"série inválida: %1"_s.arg(valor));
    }
    aContexto.doAbreComEmissor();
    // No number is needed for gaps; 0 only fills the field that doOnde sets.
    const TNumeracaoNfe onde = doOnde(serie, 0);
    // Gaps are sought in the issuer's current environment and the chosen series.
    const QList<TLacunaNumeracao> lacunas = TServiceNumeracaoLacunas::doLacunas(onde.Ambiente, onde.Serie);
    if (aContexto.Opcoes.Json) {
        QJsonArray lista;
        for (const TLacunaNumeracao &l : lacunas)
            lista.append(QJsonObject { { u"inicio"_s, l.Inicio }, { u"fim"_s, l.Fim } });
        aContexto.Saida << QString::fromUtf8(QJsonDocument(lista).toJson(QJsonDocument::Indented));
        return 0;
    }
    // In text the empty case prints one sentence, and the loop below then prints nothing.
    if (lacunas.isEmpty())
        aContexto.Saida << "Nenhuma lacuna na série " << onde.Serie << " (ambiente " << onde.Ambiente << ").\n";
    for (const TLacunaNumeracao &l : lacunas)
        aContexto.Saida << l.Texto() << "\n";
    return 0;
}

// Each registration pairs a command group and verb with its usage line, its help text and the
// handler above.
const TCtlRegistro xml({ u"nota"_s, u"xml"_s, u"[--emissor ID|CNPJ] NUMERO [--serie S] [--saida ARQUIVO.xml]"_s,
    u"Grava o XML autorizado (nfeProc) da nota, por padrão em NNNNNN.xml na pasta atual, e seus eventos ao lado; "
    "mostra os arquivos gravados."_s,
    doXml });
const TCtlRegistro eventos({ u"nota"_s, u"eventos"_s, u"[--emissor ID|CNPJ] NUMERO [--serie S] [--json]"_s,
    u"Lista os eventos registrados da nota: tipo, sequência, data/hora, protocolo, cStat, motivo e texto."_s,
    doEventos });
const TCtlRegistro lacunas({ u"numeracao"_s, u"lacunas"_s, u"[--emissor ID|CNPJ] [--serie S] [--json]"_s,
    u"Lista os números da série entre a primeira e a última nota gravada que não foram usados nem inutilizados."_s,
    doLacunas });
} // namespace
