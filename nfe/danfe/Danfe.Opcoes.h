#pragma once

#include <QString>

// The renderer's settings, filled from the issuer before every print.
struct TDanfeOpcoes
{
    bool paisagem = false;
    // Printable margins in millimetres; the form is laid out inside them.
    double margemSuperior = 0;
    double margemInferior = 0;
    double margemEsquerda = 0;
    double margemDireita = 0;
    QString logo; // image file printed in the issuer block; empty for none
    QString site; // the issuer's web site
    QString sistema = SistemaPadrao(); // footer line naming the program that issued the document
    bool exibePagamento = false; // payment forms in the additional information
    bool mostraPreview = false;
    bool mostraSetup = true; // printer dialog before printing
    QString marcaDagua; // lines separated by CR LF or LF; empty for none
    bool cancelada = false; // prints "NOTA FISCAL" / "CANCELADA" when no other mark is given
    int casasQuantidade = 3;
    int casasValorUnitario = 4;
    int casasAliquota = 2;

    // The settings from the issuer's row: orientation "P" is landscape (anything else portrait), the
    // logo file, the web site, and payment forms in the additional information when the column is 1.
    // Margins 0, printer dialog before printing, no watermark, not cancelled.
    static TDanfeOpcoes DoEmissor(
        const QString &aOrientacao, const QString &aLogo, const QString &aSite, int aExibeFormaPagamento)
    {
        TDanfeOpcoes o;
        o.paisagem = aOrientacao == QLatin1String("P");
        o.logo = aLogo;
        o.site = aSite;
        o.exibePagamento = aExibeFormaPagamento == 1;
        return o;
    }

    static QString SistemaPadrao() { return QStringLiteral("Emitido com Quillon - www.quillon.com.br"); }

    // Margins closer than this to the paper edge are cut by most printers; a PDF keeps them.
    static constexpr double MargemMinimaImpressora = 5.0;
};
