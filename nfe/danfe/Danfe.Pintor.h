#pragma once

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QRectF>
#include <QString>

// Drawing in millimetres on any paint device (PDF writer, printer, preview): boxes with a small
// caption and a value, text that shrinks or wraps to fit its box, lines and the barcode. The painter
// is used in device units; this class converts, so fonts keep their point size on every device.
class TDanfePintor
{
public:
    TDanfePintor(QPainter &aPainter, double aPixelsPorMm);

    QPainter &painter() { return m_p; }
    double px(double mm) const { return mm * m_pxmm; }
    QRectF px(const QRectF &mm) const;

    // The form's typeface: a condensed sans serif, embedded with the program when the build found it.
    static QString Familia();
    QFont fonte(double aPontos, bool aNegrito = false) const;

    // Line height of a font in millimetres.
    double alturaLinha(double aPontos, bool aNegrito = false) const;
    double larguraTexto(const QString &aTexto, double aPontos, bool aNegrito = false) const;
    // Height that aTexto needs when wrapped into aLargura millimetres.
    double alturaTexto(const QString &aTexto, double aLargura, double aPontos, bool aNegrito = false) const;

    void retangulo(const QRectF &mm, double aEspessura = 0.25);
    void preenche(const QRectF &mm, const QColor &aCor);
    void linha(
        double x1, double y1, double x2, double y2, double aEspessura = 0.25, Qt::PenStyle aEstilo = Qt::SolidLine);

    // One line; shrinks down to aMinimo points, then elides.
    void texto(const QRectF &mm, const QString &aTexto, double aPontos,
        Qt::Alignment aAlinhamento = Qt::AlignLeft | Qt::AlignVCenter, bool aNegrito = false, double aMinimo = 4.5);
    // Wrapped; shrinks down to aMinimo points; what still does not fit is cut at the last whole line.
    void paragrafo(const QRectF &mm, const QString &aTexto, double aPontos,
        Qt::Alignment aAlinhamento = Qt::AlignLeft | Qt::AlignTop, bool aNegrito = false, double aMinimo = 4.5);

    // A bordered box with its caption at the top left and its value below.
    void caixa(const QRectF &mm, const QString &aTitulo, const QString &aValor,
        Qt::Alignment aAlinhamento = Qt::AlignLeft, double aPontos = 7.5, bool aNegrito = false);
    // A section heading above a group of boxes ("DESTINATÁRIO / REMETENTE").
    void secao(double x, double y, double aLargura, const QString &aTitulo);

    // Code 128 (set C for the digits of an access key), bars scaled to fill aRect.
    void codigoBarras(const QRectF &mm, const QString &aDados);

    static constexpr double TituloPontos = 5.0;
    static constexpr double AlturaSecao = 3.6;

private:
    QPainter &m_p;
    double m_pxmm;
    mutable QHash<int, QFont> m_fontes;
};
