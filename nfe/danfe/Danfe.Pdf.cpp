/*
 * Produces the printed forms as PDF bytes and files. Each Gerar call runs the matching renderer
 * into a QPdfWriter writing to memory. doDefineInformacoes then appends an incremental update
 * carrying a document information dictionary. The doSalvar calls write those bytes atomically to
 * the given path or, when that is empty, to a name built from the key or Id inside the PDF folder.
 */
#include "Danfe.Pdf.h"

#include "Danfe.Render.h"
#include "Helper.Arquivo.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QRegularExpression>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString TituloPdf = u"Nota Fiscal Eletrônica"_s;

QByteArray doGera(const TDanfeOpcoes &aOpcoes, const std::function<void(QPdfWriter &)> &aDesenha)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setResolution(600);
        pdf.setTitle(TituloPdf);
        pdf.setCreator(aOpcoes.sistema);
        aDesenha(pdf);
    }
    return TDanfePdf::doDefineInformacoes(bytes, aOpcoes.sistema, TituloPdf);
}

QByteArray doTextoPdf(const QString &aTexto)
{
    // UTF-16BE with its byte-order mark, written in hex so no escaping is needed.
    QByteArray r("<FEFF");
    for (QChar c : aTexto)
        r += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return r + '>';
}

QString doSalva(const QString &aCaminho, const QString &aPadrao, const QByteArray &aPdf)
{
    // An empty path falls back to the default name built by the caller.
    const QString caminho = aCaminho.isEmpty() ? aPadrao : aCaminho;
    THelperArquivo::doGravaAtomico(caminho, aPdf, u"o PDF"_s);
    return caminho;
}

QString doPastaPdf()
{
    return THelperPastas::Caminho(u"DOCUMENTOS/PDF"_s);
}

} // namespace

QString TDanfePdf::CaminhoNFe(const TDanfeNota &aNota)
{
    // The file is named after the 44-character key with "-nfe.pdf" appended.
    return doPastaPdf() + u'/' + aNota.chave + u"-nfe.pdf"_s;
}

QString TDanfePdf::CaminhoEvento(const TDanfeEvento &aEvento)
{
    return doPastaPdf() + u'/' + aEvento.id + u"-procEventoNFe.pdf"_s;
}

QString TDanfePdf::CaminhoInutilizacao(const TDanfeInutilizacao &aInutilizacao)
{
    return doPastaPdf() + u'/' + aInutilizacao.id + u"-procInutNFe.pdf"_s;
}

QByteArray TDanfePdf::GerarNFe(const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes)
{
    return doGera(aOpcoes, [&](QPdfWriter &pdf) { TDanfeRender::doImprimeNFe(pdf, aNota, aOpcoes); });
}

QByteArray TDanfePdf::GerarEvento(const TDanfeEvento &aEvento, const TDanfeOpcoes &aOpcoes, const TDanfeNota *aNota)
{
    return doGera(aOpcoes, [&](QPdfWriter &pdf) { TDanfeRender::doImprimeEvento(pdf, aEvento, aOpcoes, aNota); });
}

QByteArray TDanfePdf::GerarInutilizacao(const TDanfeInutilizacao &aInutilizacao, const TDanfeOpcoes &aOpcoes)
{
    return doGera(aOpcoes, [&](QPdfWriter &pdf) { TDanfeRender::doImprimeInutilizacao(pdf, aInutilizacao, aOpcoes); });
}

QString TDanfePdf::doSalvarNFe(const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes, const QString &aCaminho)
{
    return doSalva(aCaminho, CaminhoNFe(aNota), GerarNFe(aNota, aOpcoes));
}

QString TDanfePdf::doSalvarEvento(
    const TDanfeEvento &aEvento, const TDanfeOpcoes &aOpcoes, const QString &aCaminho, const TDanfeNota *aNota)
{
    return doSalva(aCaminho, CaminhoEvento(aEvento), GerarEvento(aEvento, aOpcoes, aNota));
}

QString TDanfePdf::doSalvarInutilizacao(
    const TDanfeInutilizacao &aInutilizacao, const TDanfeOpcoes &aOpcoes, const QString &aCaminho)
{
    return doSalva(aCaminho, CaminhoInutilizacao(aInutilizacao), GerarInutilizacao(aInutilizacao, aOpcoes));
}

QByteArray TDanfePdf::doDefineInformacoes(const QByteArray &aPdf, const QString &aAutor, const QString &aTitulo)
{
    // The last trailer gives the catalogue, the object count and where its cross-reference starts.
    const qsizetype inicioTrailer = aPdf.lastIndexOf("trailer");
    const qsizetype inicioXref = aPdf.lastIndexOf("startxref");
    // A file with no "trailer" keyword, or with its last startxref ahead of the last trailer, is
    // returned unchanged.
    if (inicioTrailer < 0 || inicioXref < inicioTrailer)
        return aPdf;
    const QString trailer = QString::fromLatin1(aPdf.mid(inicioTrailer, inicioXref - inicioTrailer));
    const auto root = QRegularExpression(u"/Root\\s+(\\d+\\s+\\d+)\\s+R"_s).match(trailer);
    const auto size = QRegularExpression(u"/Size\\s+(\\d+)"_s).match(trailer);
    // The earlier cross-reference offset is read from the 64 bytes after the last startxref.
    const auto prev = QRegularExpression(u"startxref\\s+(\\d+)"_s).match(QString::fromLatin1(aPdf.mid(inicioXref, 64)));
    if (!root.hasMatch() || !size.hasMatch() || !prev.hasMatch())
        return aPdf;

    // The new object takes the number Size, the first one not yet used.
    const int numero = size.captured(1).toInt();
    QByteArray r = aPdf;
    if (!r.endsWith('\n'))
        r += '\n';
    // The byte offset where the new object starts, which its cross-reference entry must give.
    const qsizetype posicao = r.size();
    // The time is in UTC, which is why the date string ends in Z.
    const QByteArray data = QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmss"_s).toLatin1();
    r += QByteArray::number(numero) + " 0 obj\n<<\n";
    r += "/Title " + doTextoPdf(aTitulo) + "\n";
    r += "/Subject " + doTextoPdf(aTitulo) + "\n";
    r += "/Keywords " + doTextoPdf(aTitulo) + "\n";
    r += "/Author " + doTextoPdf(aAutor) + "\n";
    r += "/Creator " + doTextoPdf(aAutor) + "\n";
    r += "/Producer " + doTextoPdf(aAutor) + "\n";
    r += "/CreationDate (D:" + data + "Z)\n";
    r += ">>\nendobj\n";
    const qsizetype xref = r.size();
    // A one-entry section: a 10-digit offset, generation 00000, and "n" for in use. With the
    // trailing " \n" each entry is 20 bytes, the fixed entry length of PDF cross-references.
    r += "xref\n" + QByteArray::number(numero) + " 1\n" + QByteArray::number(posicao).rightJustified(10, '0')
        + " 00000 n \n";
    // The new trailer raises Size by one, keeps the same Root, and points Info at the new object.
    // Prev links back to the earlier cross-reference, so readers still find every earlier object.
    r += "trailer\n<<\n/Size " + QByteArray::number(numero + 1) + "\n/Root " + root.captured(1).toLatin1()
        + " R\n/Info " + QByteArray::number(numero) + " 0 R\n/Prev " + prev.captured(1).toLatin1() + "\n>>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return r;
}
