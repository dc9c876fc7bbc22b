/*
 * Converts millimetre geometry into device units for a QPainter and paints the form's primitives:
 * rectangles, lines, fills, single-line text that shrinks and then elides, wrapped text that
 * shrinks and then keeps whole lines, captioned boxes, and Code 128 barcodes built from zint's
 * vector output. Fonts come from one process-wide family chosen once, and each painter caches its
 * QFont objects by size and weight. All measuring uses QFontMetricsF against the painter's device.
 * So the sizes a caller gets from alturaLinha or alturaTexto are the ones texto and paragrafo
 * later paint.
 */
#include "Danfe.Pintor.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>
#include <mutex>

#include <zint.h>

using namespace Qt::Literals::StringLiterals;

#ifdef QUILLON_DANFE_FONTES
// Q_INIT_RESOURCE cannot be used inside a namespace, so registering the embedded font resource
// lives in this free function outside the anonymous one.
static void doRegistraRecursoFontes()
{
    Q_INIT_RESOURCE(danfe_fontes);
}
#endif

namespace {
// No glyph the forms print is narrower than this fraction of the line height, so a box of a given size
// never shows more characters than this bound; cutting the text there first keeps measuring a huge
// value as cheap as measuring what fits, and changes nothing on the paper.
QString doLimitaAoQueCabe(const QString &aTexto, const QRectF &aCaixaPx, const QFontMetricsF &aMenor)
{
    // Example: a minimum font 10 px high gives a 1 px advance floor. A box 200 px wide with height
    // 0, as texto passes, counts as one line, so it allows 1 × (200 + 2) = 202 characters. The max
    // guards keep a zero metric from dividing by zero.
    const double avancoMinimo = std::max(0.01, aMenor.height() * 0.1);
    const double linhas = std::floor(std::max(0.0, aCaixaPx.height()) / std::max(0.01, aMenor.lineSpacing())) + 1;
    const double porLinha = std::floor(std::max(0.0, aCaixaPx.width()) / avancoMinimo) + 2;
    const double limite = linhas * porLinha;
    if (double(aTexto.size()) <= limite)
        return aTexto;
    return aTexto.left(qsizetype(limite));
}

QString doCarregaFamilia()
{
#ifdef QUILLON_DANFE_FONTES
    doRegistraRecursoFontes();
    QString familia;
    for (const QString &arquivo :
        { u":/danfe/fontes/DejaVuSansCondensed.ttf"_s, u":/danfe/fontes/DejaVuSansCondensed-Bold.ttf"_s }) {
        // Both the regular and the bold file are registered, but the family name is taken from the
        // first one that loads. A failed load returns a negative id and is skipped.
        const int id = QFontDatabase::addApplicationFont(arquivo);
        if (id >= 0 && familia.isEmpty()) {
            const QStringList familias = QFontDatabase::applicationFontFamilies(id);
            if (!familias.isEmpty())
                familia = familias.first();
        }
    }
    if (!familia.isEmpty())
        return familia;
#endif
    // When the embedded fonts are absent or fail to load, condensed faces are tried first, then
    // wider ones. After those comes the system's general font.
    for (const QString &f : { u"DejaVu Sans Condensed"_s, u"Arial Narrow"_s, u"DejaVu Sans"_s, u"Arial"_s })
        if (QFontDatabase::hasFamily(f))
            return f;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}
} // namespace

QString TDanfePintor::Familia()
{
    // std::call_once runs the font registration and lookup a single time, even if several threads
    // paint at once. Later calls return the cached name.
    static std::once_flag once;
    static QString familia;
    std::call_once(once, [] { familia = doCarregaFamilia(); });
    return familia;
}

TDanfePintor::TDanfePintor(QPainter &aPainter, double aPixelsPorMm)
    : m_p(aPainter)
    , m_pxmm(aPixelsPorMm)
{ }

QRectF TDanfePintor::px(const QRectF &mm) const
{
    return QRectF(mm.x() * m_pxmm, mm.y() * m_pxmm, mm.width() * m_pxmm, mm.height() * m_pxmm);
}

QFont TDanfePintor::fonte(double aPontos, bool aNegrito) const
{
    // The key is the size in twentieths of a point, doubled, plus 1 for bold: 7.5 pt regular gives
    // 300 and bold gives 301.
    const int chave = int(aPontos * 20) * 2 + (aNegrito ? 1 : 0);
    auto it = m_fontes.constFind(chave);
    if (it != m_fontes.constEnd())
        return *it;
    QFont f(Familia());
    // A regular face gets a semi-condensed stretch. A family that is already condensed or narrow
    // keeps its natural width, so it is not squeezed twice.
    f.setStretch(QFont::SemiCondensed);
    if (f.family().contains(u"Condensed"_s) || f.family() == u"Arial Narrow"_s)
        f.setStretch(QFont::Unstretched);
    f.setPointSizeF(aPontos);
    f.setBold(aNegrito);
    f.setKerning(false);
    // Metrics that do not depend on the device keep preview, paper and PDF alike; hinting is also the
    // slowest part of laying out text.
    f.setHintingPreference(QFont::PreferNoHinting);
    m_fontes.insert(chave, f);
    return f;
}

double TDanfePintor::alturaLinha(double aPontos, bool aNegrito) const
{
    // Metrics are taken against the painter's device so they match what drawText will do there.
    // Dividing by pixels per millimetre returns millimetres.
    return QFontMetricsF(fonte(aPontos, aNegrito), m_p.device()).height() / m_pxmm;
}

double TDanfePintor::larguraTexto(const QString &aTexto, double aPontos, bool aNegrito) const
{
    return QFontMetricsF(fonte(aPontos, aNegrito), m_p.device()).horizontalAdvance(aTexto) / m_pxmm;
}

double TDanfePintor::alturaTexto(const QString &aTexto, double aLargura, double aPontos, bool aNegrito) const
{
    if (aTexto.isEmpty())
        return 0;
    const QFontMetricsF fm(fonte(aPontos, aNegrito), m_p.device());
    // The height is effectively unbounded (1e7 px), so the bounding rect reports the full wrapped
    // height rather than a clipped one.
    const QRectF r = fm.boundingRect(QRectF(0, 0, px(aLargura), 1e7), Qt::TextWordWrap | Qt::AlignLeft, aTexto);
    return r.height() / m_pxmm;
}

void TDanfePintor::retangulo(const QRectF &mm, double aEspessura)
{
    // The pen width is converted too, so a 0.25 mm line keeps its thickness at every resolution.
    m_p.setPen(QPen(Qt::black, px(aEspessura)));
    m_p.setBrush(Qt::NoBrush);
    m_p.drawRect(px(mm));
}

void TDanfePintor::preenche(const QRectF &mm, const QColor &aCor)
{
    m_p.fillRect(px(mm), aCor);
}

void TDanfePintor::linha(double x1, double y1, double x2, double y2, double aEspessura, Qt::PenStyle aEstilo)
{
    m_p.setPen(QPen(Qt::black, px(aEspessura), aEstilo));
    m_p.drawLine(QPointF(px(x1), px(y1)), QPointF(px(x2), px(y2)));
}

void TDanfePintor::texto(
    const QRectF &mm, const QString &aTexto, double aPontos, Qt::Alignment aAlinhamento, bool aNegrito, double aMinimo)
{
    if (aTexto.isEmpty())
        return;
    const QRectF r = px(mm);
    // Only the width counts here: a zero height bounds the text to one line's worth of characters
    // at the minimum size.
    const QString cabe
        = doLimitaAoQueCabe(aTexto, QRectF(0, 0, r.width(), 0), QFontMetricsF(fonte(aMinimo, aNegrito), m_p.device()));
    double pontos = aPontos;
    QFont f = fonte(pontos, aNegrito);
    QFontMetricsF fm(f, m_p.device());
    // Shrinks in half-point steps while the text is too wide and the next step stays at or above
    // aMinimo. From 7.5 pt with aMinimo 4.5 that is at most six steps.
    while (fm.horizontalAdvance(cabe) > r.width() && pontos - 0.5 >= aMinimo) {
        pontos -= 0.5;
        f = fonte(pontos, aNegrito);
        fm = QFontMetricsF(f, m_p.device());
    }
    // Text still too wide at the minimum size is cut on the right with an ellipsis.
    const QString t = fm.horizontalAdvance(cabe) > r.width() ? fm.elidedText(cabe, Qt::ElideRight, r.width()) : cabe;
    m_p.setFont(f);
    m_p.setPen(Qt::black);
    // TextDontClip lets glyphs that overhang the box stay visible instead of being cut at the
    // rectangle.
    m_p.drawText(r, int(aAlinhamento) | Qt::TextSingleLine | Qt::TextDontClip, t);
}

void TDanfePintor::paragrafo(
    const QRectF &mm, const QString &aTexto, double aPontos, Qt::Alignment aAlinhamento, bool aNegrito, double aMinimo)
{
    if (aTexto.isEmpty())
        return;
    QRectF r = px(mm);
    const QString cabe = doLimitaAoQueCabe(aTexto, r, QFontMetricsF(fonte(aMinimo, aNegrito), m_p.device()));
    double pontos = aPontos;
    QFont f = fonte(pontos, aNegrito);
    QFontMetricsF fm(f, m_p.device());
    const int flags = int(aAlinhamento) | Qt::TextWordWrap;
    auto altura = [&] { return fm.boundingRect(QRectF(0, 0, r.width(), 1e7), flags, cabe).height(); };
    // This is the same half-point shrinking as in texto, but here the wrapped height is tested
    // against the box height.
    while (altura() > r.height() && pontos - 0.5 >= aMinimo) {
        pontos -= 0.5;
        f = fonte(pontos, aNegrito);
        fm = QFontMetricsF(f, m_p.device());
    }
    if (altura() > r.height()) {
        // Keep whole lines only: a half-cut line reads as something else.
        const double linhas = std::floor(r.height() / fm.lineSpacing());
        // Example: a 20 px box with 6 px line spacing keeps floor(20 / 6) = 3 lines, an 18 px
        // area. At least one line is kept even when the box is shorter than a line.
        r.setHeight(std::max(1.0, linhas) * fm.lineSpacing());
    }
    m_p.setFont(f);
    m_p.setPen(Qt::black);
    // save and restore bracket the clip so it does not leak into later drawing. IntersectClip
    // keeps any clip the caller already set.
    m_p.save();
    m_p.setClipRect(r, Qt::IntersectClip);
    m_p.drawText(r, flags, cabe);
    m_p.restore();
}

void TDanfePintor::caixa(const QRectF &mm, const QString &aTitulo, const QString &aValor, Qt::Alignment aAlinhamento,
    double aPontos, bool aNegrito)
{
    retangulo(mm);
    // The caption takes one 5 pt line at the top. The value fills the rest, vertically centred,
    // and only the caller's horizontal alignment is kept.
    const double tituloAltura = alturaLinha(TituloPontos);
    texto(QRectF(mm.x() + 0.6, mm.y() + 0.2, mm.width() - 1.2, tituloAltura), aTitulo, TituloPontos,
        Qt::AlignLeft | Qt::AlignTop);
    const QRectF valor(mm.x() + 0.8, mm.y() + tituloAltura, mm.width() - 1.6, mm.height() - tituloAltura - 0.2);
    texto(valor, aValor, aPontos, (aAlinhamento & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, aNegrito);
}

void TDanfePintor::secao(double x, double y, double aLargura, const QString &aTitulo)
{
    texto(QRectF(x, y + 0.3, aLargura, AlturaSecao - 0.3), aTitulo, 6.0, Qt::AlignLeft | Qt::AlignVCenter, true);
}

void TDanfePintor::codigoBarras(const QRectF &mm, const QString &aDados)
{
    zint_symbol *simbolo = ZBarcode_Create();
    if (!simbolo)
        return;
    simbolo->symbology = BARCODE_CODE128;
    simbolo->show_hrt = 0;
    simbolo->whitespace_width = 0;
    simbolo->border_width = 0;
    simbolo->height = 50;
    // zint receives the text as Latin-1 bytes, so each character of plain digits becomes one byte.
    const QByteArray dados = aDados.toLatin1();
    // A warning from encoding or vector building still draws, while an error leaves the box empty.
    // Once the symbol was created it is freed on every path.
    if (ZBarcode_Encode(simbolo, reinterpret_cast<const unsigned char *>(dados.constData()), int(dados.size()))
            < ZINT_ERROR
        && ZBarcode_Buffer_Vector(simbolo, 0) < ZINT_ERROR && simbolo->vector) {
        // The horizontal extent of all the bars sets the scale, so the code stretches to exactly
        // the box width. zint's heights are ignored, and every bar takes the full box height.
        double minX = 1e9, maxX = -1e9;
        for (zint_vector_rect *r = simbolo->vector->rectangles; r; r = r->next) {
            minX = std::min<double>(minX, r->x);
            maxX = std::max<double>(maxX, r->x + r->width);
        }
        if (maxX > minX) {
            const QRectF alvo = px(mm);
            const double escala = alvo.width() / (maxX - minX);
            m_p.setPen(Qt::NoPen);
            m_p.setBrush(Qt::black);
            for (zint_vector_rect *r = simbolo->vector->rectangles; r; r = r->next)
                m_p.drawRect(QRectF(alvo.x() + (r->x - minX) * escala, alvo.y(), r->width * escala, alvo.height()));
            m_p.setBrush(Qt::NoBrush);
        }
    }
    ZBarcode_Delete(simbolo);
}
