/*
 * Lays out and paints the NF-e auxiliary form (DANFE) on A4 through TDanfePintor, in millimetres.
 * TFormNFe works in two passes. First, doPagina measures every product row, breaks the additional
 * information into lines, and deals rows and the overflowing text onto pages, so the sheet count
 * is known. Then doImprime paints each TPagina with doDesenhaPagina. The first page carries the
 * receipt stub and all header blocks; later pages carry only the header, the rest of the table and
 * any continued text. Measuring and painting take positions from the same helpers, which keeps
 * both passes in step.
 */
#include "Danfe.Render.h"

#include "Danfe.Formato.h"
#include "Danfe.Pintor.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QPageLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

using F = TDanfeFormato;

constexpr double BordaFormulario = 5.0; // the form's own quiet border inside the paper
// Rows and the additional information use these sizes both when measured in doPagina and when
// painted, so the heights computed there hold on paper.
constexpr double PontosItem = 6.0;
constexpr double PontosAdicionais = 6.0;

QString doQuebras(QString s)
{
    // Line breaks travel in the XML as '|'.
    s.replace(u'|', u'\n');
    return s;
}

// Empty parts drop out together with their separators: "Rua A", "10" and no complement give "Rua
// A, 10".
QString doEnderecoLinha(const TDanfeEndereco &e)
{
    QString r = e.logradouro;
    if (!e.numero.isEmpty())
        r += u", "_s + e.numero;
    if (!e.complemento.isEmpty())
        r += u" - "_s + e.complemento;
    return r;
}

// Codes 0 to 4 have their own text. Any other value, 9 included, prints as no transport.
QString doModalidadeFrete(int m)
{
    switch (m) {
    case 0:
        return u"0 - POR CONTA DO REMETENTE"_s;
    case 1:
        return u"1 - POR CONTA DO DESTINATÁRIO"_s;
    case 2:
        return u"2 - POR CONTA DE TERCEIROS"_s;
    case 3:
        return u"3 - PRÓPRIO POR CONTA DO REMETENTE"_s;
    case 4:
        return u"4 - PRÓPRIO POR CONTA DO DESTINATÁRIO"_s;
    default:
        return u"9 - SEM OCORRÊNCIA DE TRANSPORTE"_s;
    }
}

QString doFormaPagamento(const TDanfePagamento &p)
{
    static const QHash<QString, QString> nomes = {
        { u"01"_s, u"Dinheiro"_s },
        { u"02"_s, u"Cheque"_s },
        { u"03"_s, u"Cartão de Crédito"_s },
        { u"04"_s, u"Cartão de Débito"_s },
        { u"05"_s, u"Crédito Loja"_s },
        { u"10"_s, u"Vale Alimentação"_s },
        { u"11"_s, u"Vale Refeição"_s },
        { u"12"_s, u"Vale Presente"_s },
        { u"13"_s, u"Vale Combustível"_s },
        { u"15"_s, u"Boleto Bancário"_s },
        { u"16"_s, u"Depósito Bancário"_s },
        { u"17"_s, u"PIX"_s },
        { u"18"_s, u"Transferência bancária, Carteira Digital"_s },
        { u"19"_s, u"Programa de fidelidade, Cashback, Crédito Virtual"_s },
        { u"90"_s, u"Sem pagamento"_s },
        { u"99"_s, u"Outros"_s },
    };
    // A description sent with the payment wins. Otherwise the code is looked up, and an unknown
    // code such as "14" is printed as the code itself.
    if (!p.descricao.isEmpty())
        return p.descricao;
    return nomes.value(p.forma, p.forma);
}

// Pages the additional information may run on after the first one. The longest text the standard
// allows fills about one; what goes beyond this many pages is cut with a note saying how much.
constexpr int MaximoFolhasAdicionais = 5;
// An item's text never needs more than a page's column; a longer one is cut.
constexpr qsizetype MaximoTextoItem = 4000;

// Result of doQuebraLinhas: the lines laid out within the cap, and how much visible text did not
// make it.
struct TQuebra
{
    QStringList linhas;
    qsizetype naoCabem = 0; // characters of the text left out
};

// Breaks the text into lines of a given width, at word boundaries (anywhere inside a word wider than
// the line), stopping after aMaximoLinhas. Each character is measured once and looked at at most
// twice, so the time grows with the text laid out, not with its square, and a text far longer than
// the form costs only what the form can show.
TQuebra doQuebraLinhas(
    const QString &aTexto, const QFontMetricsF &aMetricas, double aLarguraPx, qsizetype aMaximoLinhas)
{
    TQuebra q;
    // Per-character advance cache. Summing single-character advances matches the painted width
    // because the pintor's fonts have kerning turned off.
    QHash<char16_t, double> avancos;
    const auto avanco = [&](QChar c) {
        auto it = avancos.constFind(c.unicode());
        if (it == avancos.constEnd())
            it = avancos.insert(c.unicode(), aMetricas.horizontalAdvance(c));
        return *it;
    };
    const qsizetype n = aTexto.size();
    qsizetype i = 0;
    // The outer loop handles one paragraph per pass, paragraphs being split at newlines. It ends
    // when the text or the line cap runs out.
    while (i < n && q.linhas.size() < aMaximoLinhas) {
        qsizetype fimParagrafo = aTexto.indexOf(u'\n', i);
        if (fimParagrafo < 0)
            fimParagrafo = n;
        qsizetype inicio = i;
        bool vazio = true;
        while (q.linhas.size() < aMaximoLinhas) {
            // A line never begins with blank space. A paragraph of spaces only ends here with
            // nothing laid out.
            while (inicio < fimParagrafo && aTexto.at(inicio).isSpace())
                ++inicio;
            if (inicio >= fimParagrafo)
                break;
            vazio = false;
            double largura = 0;
            qsizetype k = inicio;
            qsizetype espaco = -1; // the last place the line may break
            while (k < fimParagrafo) {
                const QChar c = aTexto.at(k);
                if (c.isSpace())
                    espaco = k;
                const double a = avanco(c);
                // The line stops before the character that would overflow, but only after taking
                // at least one character. So a glyph wider than the line still advances, and a
                // surrogate pair is never split.
                if (largura + a > aLarguraPx && k > inicio && !c.isLowSurrogate())
                    break;
                largura += a;
                ++k;
            }
            // The line ends at the paragraph's end if it was reached, else at the last space after
            // the start, else at the overflow point. Example with five equal characters per line:
            // "aa bbbb" stops at k = 5 with the space at 2, giving "aa". The next line starts at
            // "bbbb" and reaches the end.
            const qsizetype fim = k >= fimParagrafo ? fimParagrafo : (espaco > inicio ? espaco : k);
            q.linhas.append(aTexto.mid(inicio, fim - inicio).trimmed());
            inicio = fim;
        }
        // The cap was hit inside this paragraph, so the resume point is kept and the leftover
        // count starts there.
        if (inicio < fimParagrafo) {
            i = inicio;
            break;
        }
        // A blank paragraph keeps an empty line so the gap between paragraphs still shows.
        if (vazio && q.linhas.size() < aMaximoLinhas)
            q.linhas.append(QString());
        i = fimParagrafo + 1;
    }
    // Trailing blank lines would only take room in the box.
    while (!q.linhas.isEmpty() && q.linhas.last().isEmpty())
        q.linhas.removeLast();
    if (i < n) {
        // Blank space left over is nothing the reader misses.
        qsizetype resto = 0;
        for (qsizetype k = i; k < n; ++k)
            if (!aTexto.at(k).isSpace())
                ++resto;
        q.naoCabem = resto;
    }
    return q;
}

QString doNotaCorte(qsizetype aCaracteres)
{
    // The count is formatted like the form's other numbers, with no decimals.
    return u"(TEXTO CORTADO: mais %1 caracteres não cabem no DANFE)"_s.arg(F::Numero(double(aCaracteres), 0));
}

// A product table column: header text, width in millimetres and alignment of its values.
struct TColuna
{
    QString titulo;
    double largura; // 0: takes what the others leave
    Qt::Alignment alinhamento;
};

class TFormNFe
{
public:
    // Pixels per millimetre come from the device's logical DPI: 1200 dpi gives 1200 / 25.4 ≈ 47.2.
    TFormNFe(QPagedPaintDevice &aDispositivo, QPainter &aPainter, const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes)
        : m_dev(aDispositivo)
        , m_pintor(aPainter, aDispositivo.logicalDpiX() / 25.4)
        , m_nota(aNota)
        , m_op(aOpcoes)
    {
        const QSizeF papel = aOpcoes.paisagem ? QSizeF(297, 210) : QSizeF(210, 297);
        // The usable area is the paper less a 5 mm border on each side and the user's margins. A4
        // portrait with zero margins gives x 5, y 5, 200 × 287.
        m_area = QRectF(BordaFormulario + aOpcoes.margemEsquerda, BordaFormulario + aOpcoes.margemSuperior,
            papel.width() - 2 * BordaFormulario - aOpcoes.margemEsquerda - aOpcoes.margemDireita,
            papel.height() - 2 * BordaFormulario - aOpcoes.margemSuperior - aOpcoes.margemInferior);
        // Landscape: the receipt stub stands on the left, across the page's height.
        m_x = m_area.x() + (aOpcoes.paisagem ? AlturaCanhoto + 5 : 0);
        m_w = m_area.right() - m_x;
        // Column widths depend on m_w, so they are computed only after it is set.
        m_colunas = doColunas();
        // Height of the first page's complementary information box, lower in landscape where the
        // page is shorter.
        m_adicionaisAltura = aOpcoes.paisagem ? 22 : 30;
    }

    int doImprime()
    {
        // doPagina must run before any painting so every header can show the total. Each page
        // after the first needs newPage; the painter opened the first.
        doPagina();
        const int total = int(m_paginas.size());
        for (int i = 0; i < total; ++i) {
            if (i > 0)
                m_dev.newPage();
            doDesenhaPagina(i, total);
        }
        return total;
    }

private:
    static constexpr double AlturaCanhoto = 17;
    static constexpr double AlturaLinhaCaixa = 7;
    static constexpr double AlturaCabecalhoTabela = 6;
    static constexpr double AlturaRodape = 3;

    // One sheet: the range of items it lists, any continued additional text, and the y where its
    // last row ends.
    struct TPagina
    {
        int primeiroItem = 0;
        int itens = 0;
        QStringList adicionais; // continuation of the additional information
        double yTabelaFim = 0;
    };

    QPagedPaintDevice &m_dev;
    TDanfePintor m_pintor;
    const TDanfeNota &m_nota;
    const TDanfeOpcoes &m_op;
    QRectF m_area;
    double m_x = 0;
    double m_w = 0;
    double m_adicionaisAltura = 30;
    QList<TColuna> m_colunas;
    // Height in millimetres of each item's row, index for index with m_nota.itens. It is measured
    // once and reused when painting.
    QList<double> m_alturaItem;
    QStringList m_linhasAdicionais; // the first page's box takes what fits
    // Lines of additional text the first page's box holds. It drops by one when the box must point
    // to a continuation.
    int m_linhasNoQuadro = 0;
    QList<TPagina> m_paginas;

    // The description is the only column with width 0, so after scaling it takes what the fixed
    // ones leave. The fixed widths add up to 140 mm, leaving 60 mm of a 200 mm portrait width. In
    // landscape they scale to 168 mm, leaving 97 of the 265 mm beside the stub with zero margins.
    QList<TColuna> doColunas() const
    {
        const bool csosn = m_nota.IsSimplesNacional();
        QList<TColuna> c = {
            { u"CÓDIGO PRODUTO"_s, 13.5, Qt::AlignLeft },
            { u"DESCRIÇÃO DO PRODUTO / SERVIÇO"_s, 0, Qt::AlignLeft },
            { u"NCM/SH"_s, 11, Qt::AlignHCenter },
            { csosn ? u"O/CSOSN"_s : u"O/CST"_s, 9.5, Qt::AlignHCenter },
            { u"CFOP"_s, 7, Qt::AlignHCenter },
            { u"UN"_s, 7, Qt::AlignHCenter },
            { u"QUANT."_s, 13, Qt::AlignRight },
            { u"VALOR UNIT."_s, 14, Qt::AlignRight },
            { u"VALOR TOTAL"_s, 14, Qt::AlignRight },
            { u"B.CÁLC. ICMS"_s, 13, Qt::AlignRight },
            { u"VALOR ICMS"_s, 12, Qt::AlignRight },
            { u"VALOR IPI"_s, 11, Qt::AlignRight },
            { u"ALÍQ. ICMS"_s, 7.5, Qt::AlignRight },
            { u"ALÍQ. IPI"_s, 7.5, Qt::AlignRight },
        };
        const double escala = m_op.paisagem ? 1.2 : 1.0;
        double fixo = 0;
        for (TColuna &col : c) {
            col.largura *= escala;
            fixo += col.largura;
        }
        c[1].largura = m_w - fixo;
        return c;
    }

    // doPagina measures and doTabela paints this same text, so both must build it here. Example:
    // 4500 characters keep the first 4000, an ellipsis and a note that 500 more were cut.
    QString doTextoItem(const TDanfeItem &it) const
    {
        QString d = it.descricao;
        if (!it.infAdicional.isEmpty())
            d += u'\n' + doQuebras(it.infAdicional);
        if (d.size() > MaximoTextoItem)
            d = d.left(MaximoTextoItem) + u"… "_s + doNotaCorte(d.size() - MaximoTextoItem);
        return d;
    }

    // Parts are joined with newlines in a fixed order. The contingency notice comes first, then
    // the complementary information and the instalments the grid cannot show. Next come payments
    // when enabled, and last the tax estimate, only when no earlier part already mentions
    // tributos.
    QString doTextoAdicionais() const
    {
        QString t;
        auto junta = [&t](const QString &s) {
            if (!t.isEmpty())
                t += u'\n';
            t += s;
        };
        // A document authorised by a contingency authoriser says so first, with when and why.
        if (m_nota.tipoEmissao == 6 || m_nota.tipoEmissao == 7) {
            QString s
                = m_nota.tipoEmissao == 6 ? u"EMITIDA EM CONTINGÊNCIA SVC-AN"_s : u"EMITIDA EM CONTINGÊNCIA SVC-RS"_s;
            // The entry time and the reason are appended only when present.
            if (m_nota.contingenciaEntrada.isValid())
                s += u" - ENTRADA EM "_s + F::DataHora(m_nota.contingenciaEntrada);
            if (!m_nota.contingenciaJustificativa.isEmpty())
                s += u" - JUSTIFICATIVA: "_s + m_nota.contingenciaJustificativa;
            junta(s);
        }
        if (!m_nota.infComplementar.isEmpty())
            junta(doQuebras(m_nota.infComplementar));
        // Instalments beyond the grid's capacity are listed here, each as number, due date and
        // value.
        if (m_nota.duplicatas.size() > doDuplicatasNoQuadro()) {
            QStringList resto;
            for (qsizetype i = doDuplicatasNoQuadro(); i < m_nota.duplicatas.size(); ++i) {
                const TDanfeDuplicata &d = m_nota.duplicatas[i];
                resto.append(u"%1 venc. %2 R$ %3"_s.arg(d.numero, F::Data(d.vencimento), F::Numero(d.valor, 2)));
            }
            junta(u"DEMAIS DUPLICATAS: "_s + resto.join(u"; "_s));
        }
        if (m_op.exibePagamento && !m_nota.pagamentos.isEmpty()) {
            QStringList formas;
            for (const TDanfePagamento &p : m_nota.pagamentos)
                formas.append(doFormaPagamento(p) + u" R$ "_s + F::Numero(p.valor, 2));
            QString s = u"FORMAS DE PAGAMENTO: "_s + formas.join(u"; "_s);
            if (m_nota.troco > 0)
                s += u"; Troco R$ "_s + F::Numero(m_nota.troco, 2);
            junta(s);
        }
        if (m_nota.totais.valorTributos > 0 && !t.contains(u"tributos"_s, Qt::CaseInsensitive))
            junta(u"Valor aproximado dos tributos: R$ "_s + F::Numero(m_nota.totais.valorTributos, 2));
        return t;
    }

    // The 32 mm block plus two 8 mm rows below it make 48 mm in all, the heights doCabecalho
    // paints.
    double doAlturaCabecalho() const { return 32 + 2 * 8; }
    int doDuplicatasPorLinha() const { return m_op.paisagem ? 8 : 6; }
    // The grid of instalments keeps at most three rows so the products keep their room; the rest is
    // listed in the additional information.
    qsizetype doDuplicatasNoQuadro() const
    {
        // Portrait holds 6 instalments per row, so at most 18 appear in the grid.
        return std::min<qsizetype>(m_nota.duplicatas.size(), 3 * doDuplicatasPorLinha());
    }
    double doAlturaFatura() const
    {
        // Example: 7 instalments in portrait need (7 + 5) / 6 = 2 rows, so 3.6 + 2 × 8.5 = 20.6
        // mm. Without instalments a bare invoice takes one box row, and with neither the block is
        // left out.
        if (!m_nota.duplicatas.isEmpty()) {
            const int porLinha = doDuplicatasPorLinha();
            const int linhas = int((doDuplicatasNoQuadro() + porLinha - 1) / porLinha);
            return TDanfePintor::AlturaSecao + linhas * 8.5;
        }
        if (!m_nota.fatura.isEmpty() || m_nota.faturaValorOriginal > 0)
            return TDanfePintor::AlturaSecao + AlturaLinhaCaixa;
        return 0;
    }
    // In portrait the stub sits above the header, taking its 17 mm plus a 5 mm gap.
    double doTopoPrimeira() const { return m_area.y() + (m_op.paisagem ? 0 : AlturaCanhoto + 5); }
    // Where the product table's rows start on the first page and on the following ones.
    double doInicioItensPrimeira() const
    {
        // Sums the first page's blocks in the order doDesenhaPagina paints them. These are the
        // header, the recipient (heading and three rows), the invoice, tax (heading and two rows),
        // transport (heading and three rows), the table heading and the column header. Portrait,
        // zero margins, no invoice: 27 + 48 + 24.6 + 17.6 + 24.6 + 9.6 = 151.4 mm.
        return doTopoPrimeira() + doAlturaCabecalho() + (TDanfePintor::AlturaSecao + 3 * AlturaLinhaCaixa)
            + doAlturaFatura() + (TDanfePintor::AlturaSecao + 2 * AlturaLinhaCaixa)
            + (TDanfePintor::AlturaSecao + 3 * AlturaLinhaCaixa) + TDanfePintor::AlturaSecao + AlturaCabecalhoTabela;
    }
    double doInicioItensSeguintes() const
    {
        return m_area.y() + doAlturaCabecalho() + TDanfePintor::AlturaSecao + AlturaCabecalhoTabela;
    }
    // The footer strip at the bottom of the area is kept free on every page.
    double doFimUtil() const { return m_area.bottom() - AlturaRodape; }
    double doAlturaIssqn() const { return m_nota.issqn.presente ? TDanfePintor::AlturaSecao + AlturaLinhaCaixa : 0; }
    double doFimItensPrimeira() const
    {
        // The first page's rows stop above the additional information heading and box, a 0.5 mm
        // gap and the ISSQN block when present. Portrait, zero margins and no ISSQN give 289 − 3.6
        // − 30 − 0.5 = 254.9 mm.
        return doFimUtil() - TDanfePintor::AlturaSecao - m_adicionaisAltura - 0.5 - doAlturaIssqn();
    }

    void doPagina()
    {
        // Row heights first: the page count must be known before the first "FOLHA 1/n" is painted.
        const double larguraDescricao = m_colunas[1].largura - 1.0;
        const double linha = m_pintor.alturaLinha(PontosItem);
        for (const TDanfeItem &it : m_nota.itens) {
            const double h = std::max(linha, m_pintor.alturaTexto(doTextoItem(it), larguraDescricao, PontosItem));
            // 0.8 mm of padding around the text, matching the 0.4 mm insets used when painting.
            m_alturaItem.append(h + 0.8);
        }

        const QFont fonteAd = m_pintor.fonte(PontosAdicionais);
        const double larguraAd = m_w * 0.65 - 1.6;
        const double alturaLinhaAd = m_pintor.alturaLinha(PontosAdicionais);
        const double tituloAltura = m_pintor.alturaLinha(TDanfePintor::TituloPontos);
        const double caixaTitulo = TDanfePintor::AlturaSecao + tituloAltura + 0.6;
        // Example: a 30 mm box with a 2 mm caption line and 2.5 mm text lines holds floor(27.4 /
        // 2.5) = 10 lines.
        m_linhasNoQuadro = int(std::floor((m_adicionaisAltura - tituloAltura - 0.6) / alturaLinhaAd));
        // Top of a continuation page's content, just below the header, where a table heading would
        // otherwise go.
        const double inicioContinuacao = doInicioItensSeguintes() - AlturaCabecalhoTabela - TDanfePintor::AlturaSecao;
        // Lines one whole continuation page can hold below its heading and caption, never fewer
        // than one.
        const int linhasPorFolha
            = std::max(1, int(std::floor((doFimUtil() - inicioContinuacao - 1 - caixaTitulo) / alturaLinhaAd)));
        // The cap on laid-out lines is the first box plus at most five full continuation pages.
        const qsizetype maximoLinhas = qsizetype(m_linhasNoQuadro) + qsizetype(MaximoFolhasAdicionais) * linhasPorFolha;
        // Two of those lines are the form's own: where the rest went and how much was cut.
        TQuebra quebra = doQuebraLinhas(
            doTextoAdicionais(), QFontMetricsF(fonteAd, &m_dev), m_pintor.px(larguraAd), maximoLinhas - 2);
        // The width is in device pixels and the metrics belong to the same device, so the breaks
        // match what texto later draws.
        m_linhasAdicionais = std::move(quebra.linhas);
        if (quebra.naoCabem > 0)
            m_linhasAdicionais.append(doNotaCorte(quebra.naoCabem));
        QStringList resto;
        // Example: a box for 10 lines holding 14 lines of text keeps 9 and adds the pointer line.
        // The other 5 go to later pages.
        if (m_linhasAdicionais.size() > m_linhasNoQuadro) {
            // The last line of the box says where the rest went.
            m_linhasNoQuadro = std::max(0, m_linhasNoQuadro - 1);
            resto = m_linhasAdicionais.mid(m_linhasNoQuadro);
            m_linhasAdicionais = m_linhasAdicionais.mid(0, m_linhasNoQuadro);
            m_linhasAdicionais.append(u"(continua na folha seguinte)"_s);
        }

        // Rows are dealt onto pages in order. The do-while gives one page even when there are no
        // items.
        int i = 0;
        const int n = int(m_nota.itens.size());
        bool primeira = true;
        do {
            TPagina p;
            p.primeiroItem = i;
            double y = primeira ? doInicioItensPrimeira() : doInicioItensSeguintes();
            const double fim = primeira ? doFimItensPrimeira() : doFimUtil();
            // A row goes on this page only if it ends within the page's limit.
            while (i < n && y + m_alturaItem[i] <= fim) {
                y += m_alturaItem[i];
                ++i;
            }
            // A single row taller than a whole page is painted cut rather than looping for ever.
            if (i == p.primeiroItem && i < n && !primeira) {
                y += m_alturaItem[i];
                ++i;
            }
            p.itens = i - p.primeiroItem;
            p.yTabelaFim = y;
            m_paginas.append(p);
            primeira = false;
        } while (i < n);

        // The rest of the additional information goes below the last rows, then on new pages.
        while (!resto.isEmpty()) {
            // Continued text goes first under the last page's rows, then onto pages of its own.
            TPagina &ult = m_paginas.last();
            const double inicio = ult.yTabelaFim + 1;
            const double disponivel
                = (m_paginas.size() == 1 ? doFimItensPrimeira() : doFimUtil()) - inicio - caixaTitulo;
            // The first page takes nothing below its rows, since its own box is already placed. A
            // later page takes text only once.
            const int cabe = m_paginas.size() == 1 ? 0 : int(std::floor(disponivel / alturaLinhaAd));
            if (cabe > 0 && ult.adicionais.isEmpty()) {
                ult.adicionais = resto.mid(0, cabe);
                resto = resto.mid(cabe);
            }
            // An extra page has no items, and its table end is set to the top of the content so
            // its text starts right under the header.
            if (!resto.isEmpty()) {
                TPagina nova;
                nova.primeiroItem = n;
                nova.yTabelaFim = inicioContinuacao;
                m_paginas.append(nova);
            }
        }
    }

    void doDesenhaPagina(int aIndice, int aTotal)
    {
        const TPagina &p = m_paginas[aIndice];
        // In landscape the width is reset on each page, and the columns follow it.
        if (m_op.paisagem) {
            // Only the first page carries the receipt stub; the others use the whole width. Rows were
            // measured at the narrower width, so they still fit.
            m_x = m_area.x() + (aIndice == 0 ? AlturaCanhoto + 5 : 0);
            m_w = m_area.right() - m_x;
            m_colunas = doColunas();
        }
        double y;
        // Each first-page block returns the y where the next one starts.
        if (aIndice == 0) {
            doCanhoto();
            y = doCabecalho(doTopoPrimeira(), aIndice, aTotal);
            y = doDestinatario(y);
            y = doFatura(y);
            y = doImposto(y);
            y = doTransporte(y);
        } else {
            y = doCabecalho(m_area.y(), aIndice, aTotal);
        }
        double fimTabela = p.yTabelaFim;
        // A page holding only continued text gets no table.
        if (p.itens > 0 || aIndice == 0) {
            // The first page's table frame runs to its fixed end. A later page's runs to the
            // footer, or stops at its last row when continued text follows.
            const double fim
                = aIndice == 0 ? doFimItensPrimeira() : (p.adicionais.isEmpty() ? doFimUtil() : p.yTabelaFim);
            doTabela(y, fim, p);
            fimTabela = fim;
        }
        if (aIndice == 0) {
            // ISSQN and the additional information sit at a fixed place above the footer, whatever
            // the number of rows.
            const double y = doFimItensPrimeira() + 0.5;
            doIssqn(y);
            doAdicionais(y + doAlturaIssqn());
        }
        if (!p.adicionais.isEmpty())
            doAdicionaisContinuacao(fimTabela + 1, p.adicionais);
        // The watermark is centred over the item area of each page.
        doMarcaDagua(aIndice == 0 ? doInicioItensPrimeira() : doInicioItensSeguintes(),
            aIndice == 0 ? doFimItensPrimeira() : doFimUtil());
        doRodape();
    }

    void doCanhoto()
    {
        QPainter &p = m_pintor.painter();
        p.save();
        double comprimento = m_w;
        // In landscape the painter moves to the area's bottom-left corner and turns −90°. So the
        // stub's x runs up the left edge and its length is the area's height.
        if (m_op.paisagem) {
            comprimento = m_area.height();
            p.translate(m_pintor.px(m_area.x()), m_pintor.px(m_area.bottom()));
            p.rotate(-90);
        } else {
            p.translate(m_pintor.px(m_x), m_pintor.px(m_area.y()));
        }
        // On the right, a 42 mm box holds the number and series. The left part splits into two
        // rows of 8.5 mm.
        const double larguraNumero = 42;
        const double h = AlturaCanhoto / 2;
        const double largura = comprimento - larguraNumero;
        m_pintor.retangulo(QRectF(0, 0, largura, h));
        const QString recebemos
            = u"RECEBEMOS DE %1 OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA "
              "AO LADO. EMISSÃO: %2 VALOR TOTAL: R$ %3 DESTINATÁRIO: %4 - %5 %6 %7-%8"_s.arg(m_nota.emitente.nome,
                  F::Data(m_nota.emissao), F::Numero(m_nota.totais.valorNota, 2), m_nota.destinatario.nome,
                  doEnderecoLinha(m_nota.destinatario.endereco), m_nota.destinatario.endereco.bairro,
                  m_nota.destinatario.endereco.municipio, m_nota.destinatario.endereco.uf);
        m_pintor.paragrafo(QRectF(0.8, 0.4, largura - 1.6, h - 0.8), recebemos, 6, Qt::AlignLeft | Qt::AlignVCenter);
        // The date box is 40 mm or 30 % of the left part, whichever is smaller.
        const double larguraData = std::min(40.0, largura * 0.3);
        m_pintor.caixa(QRectF(0, h, larguraData, h), u"DATA DE RECEBIMENTO"_s, QString());
        m_pintor.caixa(
            QRectF(larguraData, h, largura - larguraData, h), u"IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"_s, QString());
        const QRectF nf(largura, 0, larguraNumero, AlturaCanhoto);
        m_pintor.retangulo(nf);
        m_pintor.texto(QRectF(nf.x(), 1, nf.width(), 5), u"NF-e"_s, 11, Qt::AlignCenter, true);
        m_pintor.texto(
            QRectF(nf.x(), 6.5, nf.width(), 4.5), u"Nº "_s + F::NumeroNota(m_nota.numero), 9, Qt::AlignCenter, true);
        m_pintor.texto(
            QRectF(nf.x(), 11, nf.width(), 4.5), u"SÉRIE "_s + F::Serie(m_nota.serie), 9, Qt::AlignCenter, true);
        m_pintor.linha(0, AlturaCanhoto + 2.5, comprimento, AlturaCanhoto + 2.5, 0.2, Qt::DashLine);
        p.restore();
    }

    double doCabecalho(double y, int aIndice, int aTotal)
    {
        // Three columns at 40 %, 18 % and the rest: with m_w 200 that is 80, 36 and 84 mm.
        const double wEmit = m_w * 0.40;
        const double wDanfe = m_w * 0.18;
        const double wDir = m_w - wEmit - wDanfe;
        const double h = 32;
        const double x = m_x;

        // Issuer
        const QRectF emit(x, y, wEmit, h);
        m_pintor.retangulo(emit);
        m_pintor.texto(
            QRectF(x + 0.6, y + 0.2, wEmit - 1.2, 2.2), u"IDENTIFICAÇÃO DO EMITENTE"_s, TDanfePintor::TituloPontos);
        double xTexto = x + 1;
        if (!m_op.logo.isEmpty()) {
            // The logo file is read again on each page it is painted. An unreadable image leaves
            // the text the full width of the box.
            QImageReader leitor(m_op.logo);
            const QImage logo = leitor.read();
            if (!logo.isNull()) {
                const QRectF caixa(x + 1, y + 3, 26, h - 4);
                QSizeF tam = logo.size();
                // The logo is scaled to fit 26 × 28 mm keeping its proportions, then centred in
                // that space.
                tam.scale(caixa.size(), Qt::KeepAspectRatio);
                const QRectF destino(caixa.x() + (caixa.width() - tam.width()) / 2,
                    caixa.y() + (caixa.height() - tam.height()) / 2, tam.width(), tam.height());
                m_pintor.painter().drawImage(m_pintor.px(destino), logo);
                xTexto = caixa.right() + 1;
            }
        }
        const double wTexto = emit.right() - xTexto - 1;
        const TDanfeParte &e = m_nota.emitente;
        // The issuer's name may shrink to 6 pt within 9 mm before whole lines are cut.
        m_pintor.paragrafo(QRectF(xTexto, y + 3, wTexto, 9), e.nome, 10, Qt::AlignHCenter | Qt::AlignVCenter, true, 6);
        QStringList linhas;
        linhas << doEnderecoLinha(e.endereco);
        linhas << u"%1 - CEP %2"_s.arg(e.endereco.bairro, F::Cep(e.endereco.cep));
        linhas << u"%1 - %2"_s.arg(e.endereco.municipio, e.endereco.uf);
        if (!e.endereco.fone.isEmpty())
            linhas << u"Fone: "_s + F::Fone(e.endereco.fone);
        if (!m_op.site.isEmpty())
            linhas << m_op.site;
        m_pintor.paragrafo(
            QRectF(xTexto, y + 12.5, wTexto, h - 13), linhas.join(u'\n'), 7, Qt::AlignHCenter | Qt::AlignTop);

        // DANFE box
        const double xd = x + wEmit;
        m_pintor.retangulo(QRectF(xd, y, wDanfe, h));
        m_pintor.texto(QRectF(xd, y + 0.8, wDanfe, 5), u"DANFE"_s, 13, Qt::AlignCenter, true);
        m_pintor.paragrafo(QRectF(xd + 1, y + 5.8, wDanfe - 2, 6), u"DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA"_s,
            6.5, Qt::AlignCenter);
        m_pintor.texto(
            QRectF(xd + 2, y + 12.2, wDanfe * 0.6, 3), u"0 - ENTRADA"_s, 6.5, Qt::AlignLeft | Qt::AlignVCenter);
        m_pintor.texto(
            QRectF(xd + 2, y + 15.2, wDanfe * 0.6, 3), u"1 - SAÍDA"_s, 6.5, Qt::AlignLeft | Qt::AlignVCenter);
        const QRectF tipo(xd + wDanfe - 9, y + 12.5, 6, 5.5);
        m_pintor.retangulo(tipo);
        // The operation type digit goes in the small box beside the 0 - ENTRADA / 1 - SAÍDA
        // legend.
        m_pintor.texto(tipo, QString::number(m_nota.tipoOperacao), 11, Qt::AlignCenter, true);
        m_pintor.texto(
            QRectF(xd, y + 19.5, wDanfe, 4), u"Nº "_s + F::NumeroNota(m_nota.numero), 9, Qt::AlignCenter, true);
        m_pintor.texto(QRectF(xd, y + 23.5, wDanfe, 4), u"SÉRIE "_s + F::Serie(m_nota.serie), 9, Qt::AlignCenter, true);
        m_pintor.texto(
            QRectF(xd, y + 27.3, wDanfe, 4), u"FOLHA %1/%2"_s.arg(aIndice + 1).arg(aTotal), 8, Qt::AlignCenter, true);

        // Barcode, key, where to check it
        const double xr = xd + wDanfe;
        const QRectF barras(xr, y, wDir, 12);
        m_pintor.retangulo(barras);
        // The barcode keeps 3 mm clear on each side and is never wider than 95 mm.
        const double larguraBarras = std::min(wDir - 6, 95.0);
        m_pintor.codigoBarras(QRectF(xr + (wDir - larguraBarras) / 2, y + 1.2, larguraBarras, 9.6), m_nota.chave);
        m_pintor.caixa(
            QRectF(xr, y + 12, wDir, 8), u"CHAVE DE ACESSO"_s, F::Chave(m_nota.chave), Qt::AlignHCenter, 8, true);
        const QRectF consulta(xr, y + 20, wDir, 12);
        m_pintor.retangulo(consulta);
        m_pintor.paragrafo(consulta.adjusted(1.5, 1, -1.5, -1),
            u"Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal ou no site da Sefaz Autorizadora"_s,
            7.5, Qt::AlignCenter);

        y += h;
        m_pintor.caixa(
            QRectF(x, y, wEmit + wDanfe, 8), u"NATUREZA DA OPERAÇÃO"_s, m_nota.naturezaOperacao, Qt::AlignLeft, 8);
        QString protocolo;
        // An authorised note shows the protocol number and receipt time. Otherwise the box says it
        // has no fiscal value.
        if (m_nota.IsAutorizada())
            protocolo = m_nota.protocolo.numero + u" - "_s + F::DataHora(m_nota.protocolo.recebimento);
        else
            protocolo = u"NF-e NÃO AUTORIZADA - SEM VALOR FISCAL"_s;
        m_pintor.caixa(
            QRectF(xr, y, wDir, 8), u"PROTOCOLO DE AUTORIZAÇÃO DE USO"_s, protocolo, Qt::AlignHCenter, 8, true);
        y += 8;
        // The third row splits the width in thirds, and the last box takes what rounding leaves.
        const double terco = m_w / 3;
        m_pintor.caixa(QRectF(x, y, terco, 8), u"INSCRIÇÃO ESTADUAL"_s, e.ie, Qt::AlignLeft, 8);
        m_pintor.caixa(
            QRectF(x + terco, y, terco, 8), u"INSCRIÇÃO ESTADUAL DO SUBST. TRIBUT."_s, e.iest, Qt::AlignLeft, 8);
        m_pintor.caixa(
            QRectF(x + 2 * terco, y, m_w - 2 * terco, 8), u"CNPJ / CPF"_s, F::CnpjCpf(e.cnpjCpf), Qt::AlignLeft, 8);
        return y + 8;
    }

    // A row of boxes whose widths are fractions of the page width.
    void doLinhaCaixas(double y, const QList<std::tuple<double, QString, QString, Qt::Alignment>> &aCaixas,
        double h = AlturaLinhaCaixa)
    {
        double x = m_x;
        for (qsizetype i = 0; i < aCaixas.size(); ++i) {
            const auto &[fracao, titulo, valor, alinhamento] = aCaixas[i];
            // The last box takes whatever width remains instead of its fraction, so the row always
            // ends at the right edge. Fractions 0.59, 0.25 and 0.16 at 200 mm give 118, 50 and 32
            // mm.
            const double w = (i == aCaixas.size() - 1) ? m_x + m_w - x : m_w * fracao;
            m_pintor.caixa(QRectF(x, y, w, h), titulo, valor, alinhamento, 7.5);
            x += w;
        }
    }

    double doDestinatario(double y)
    {
        m_pintor.secao(m_x, y, m_w, u"DESTINATÁRIO / REMETENTE"_s);
        y += TDanfePintor::AlturaSecao;
        const TDanfeParte &d = m_nota.destinatario;
        // A recipient without CNPJ or CPF shows its foreign id unformatted.
        const QString doc = d.cnpjCpf.isEmpty() ? d.idEstrangeiro : F::CnpjCpf(d.cnpjCpf);
        const auto L = Qt::AlignLeft;
        const auto C = Qt::AlignHCenter;
        doLinhaCaixas(y,
            { { 0.59, u"NOME / RAZÃO SOCIAL"_s, d.nome, L }, { 0.25, u"CNPJ / CPF"_s, doc, C },
                { 0.16, u"DATA DA EMISSÃO"_s, F::Data(m_nota.emissao), C } });
        y += AlturaLinhaCaixa;
        doLinhaCaixas(y,
            { { 0.45, u"ENDEREÇO"_s, doEnderecoLinha(d.endereco), L },
                { 0.24, u"BAIRRO / DISTRITO"_s, d.endereco.bairro, L }, { 0.15, u"CEP"_s, F::Cep(d.endereco.cep), C },
                { 0.16, u"DATA DA SAÍDA/ENTRADA"_s, F::Data(m_nota.saidaEntrada), C } });
        y += AlturaLinhaCaixa;
        doLinhaCaixas(y,
            { { 0.35, u"MUNICÍPIO"_s, d.endereco.municipio, L },
                { 0.175, u"FONE / FAX"_s, F::Fone(d.endereco.fone), C }, { 0.05, u"UF"_s, d.endereco.uf, C },
                { 0.265, u"INSCRIÇÃO ESTADUAL"_s, d.ie, L },
                { 0.16, u"HORA DA SAÍDA/ENTRADA"_s, F::Hora(m_nota.saidaEntrada), C } });
        return y + AlturaLinhaCaixa;
    }

    double doFatura(double y)
    {
        const double altura = doAlturaFatura();
        // With no invoice data the block is skipped and y is returned unchanged.
        if (altura <= 0)
            return y;
        m_pintor.secao(m_x, y, m_w, u"FATURA / DUPLICATAS"_s);
        y += TDanfePintor::AlturaSecao;
        if (m_nota.duplicatas.isEmpty()) {
            m_pintor.caixa(QRectF(m_x, y, m_w, AlturaLinhaCaixa), u"FATURA"_s,
                u"Número: %1    Valor original: R$ %2    Valor líquido: R$ %3"_s.arg(
                    m_nota.fatura, F::Numero(m_nota.faturaValorOriginal, 2), F::Numero(m_nota.faturaValorLiquido, 2)));
            return y + AlturaLinhaCaixa;
        }
        const int porLinha = doDuplicatasPorLinha();
        const double w = m_w / porLinha;
        const double lh = 2.5;
        for (qsizetype i = 0; i < doDuplicatasNoQuadro(); ++i) {
            const TDanfeDuplicata &d = m_nota.duplicatas[i];
            // Cells are placed by index: i = 7 in portrait is column 1 of row 1.
            const QRectF c(m_x + (i % porLinha) * w, y + (i / porLinha) * 8.5, w, 8.5);
            m_pintor.retangulo(c);
            const QStringList rotulos = { u"Número"_s, u"Vencimento"_s, u"Valor"_s };
            const QStringList valores = { d.numero, F::Data(d.vencimento), u"R$ "_s + F::Numero(d.valor, 2) };
            for (int l = 0; l < 3; ++l) {
                // Each cell has three 2.5 mm lines. Values are bold and right-aligned in the right
                // 62 % of the line.
                const QRectF r(c.x() + 0.8, c.y() + 0.5 + l * lh, c.width() - 1.6, lh);
                m_pintor.texto(r, rotulos[l], 6, Qt::AlignLeft | Qt::AlignVCenter);
                m_pintor.texto(
                    r.adjusted(r.width() * 0.38, 0, 0, 0), valores[l], 6, Qt::AlignRight | Qt::AlignVCenter, true);
            }
        }
        // Empty cells close the last row so the grid reads as one block.
        const qsizetype n = doDuplicatasNoQuadro();
        // Example: 7 instalments in portrait draw cells 7 to 11 empty, completing the second row.
        for (qsizetype i = n; i % porLinha != 0; ++i)
            m_pintor.retangulo(QRectF(m_x + (i % porLinha) * w, y + (i / porLinha) * 8.5, w, 8.5));
        // doAlturaFatura includes the heading, which was already added to y.
        return y + altura - TDanfePintor::AlturaSecao;
    }

    double doImposto(double y)
    {
        m_pintor.secao(m_x, y, m_w, u"CÁLCULO DO IMPOSTO"_s);
        y += TDanfePintor::AlturaSecao;
        const TDanfeTotais &t = m_nota.totais;
        // Nine equal boxes per row; doLinhaCaixas gives the last one the remainder.
        const double f = 1.0 / 9;
        const auto R = Qt::AlignRight;
        auto v = [](double x) { return F::Numero(x, 2); };
        doLinhaCaixas(y,
            { { f, u"BASE DE CÁLC. DO ICMS"_s, v(t.baseIcms), R }, { f, u"VALOR DO ICMS"_s, v(t.valorIcms), R },
                { f, u"BASE DE CÁLC. ICMS S.T."_s, v(t.baseIcmsSt), R },
                { f, u"VALOR DO ICMS SUBST."_s, v(t.valorIcmsSt), R },
                { f, u"V. IMP. IMPORTAÇÃO"_s, v(t.valorImportacao), R },
                { f, u"V. ICMS UF REMET."_s, v(t.icmsUfRemetente), R },
                { f, u"V. FCP UF DEST."_s, v(t.fcpUfDestino), R }, { f, u"VALOR DO PIS"_s, v(t.valorPis), R },
                { f, u"V. TOTAL PRODUTOS"_s, v(t.valorProdutos), R } });
        y += AlturaLinhaCaixa;
        doLinhaCaixas(y,
            { { f, u"VALOR DO FRETE"_s, v(t.valorFrete), R }, { f, u"VALOR DO SEGURO"_s, v(t.valorSeguro), R },
                { f, u"DESCONTO"_s, v(t.valorDesconto), R }, { f, u"OUTRAS DESPESAS"_s, v(t.outrasDespesas), R },
                { f, u"VALOR TOTAL IPI"_s, v(t.valorIpi), R }, { f, u"V. ICMS UF DEST."_s, v(t.icmsUfDestino), R },
                { f, u"V. TOT. TRIB."_s, v(t.valorTributos), R }, { f, u"VALOR DA COFINS"_s, v(t.valorCofins), R },
                { f, u"V. TOTAL DA NOTA"_s, v(t.valorNota), R } });
        return y + AlturaLinhaCaixa;
    }

    double doTransporte(double y)
    {
        m_pintor.secao(m_x, y, m_w, u"TRANSPORTADOR / VOLUMES TRANSPORTADOS"_s);
        y += TDanfePintor::AlturaSecao;
        const TDanfeTransporte &tr = m_nota.transporte;
        const TDanfeParte &t = tr.transportadora;
        const auto L = Qt::AlignLeft;
        const auto C = Qt::AlignHCenter;
        const auto R = Qt::AlignRight;
        doLinhaCaixas(y,
            { { 0.30, u"NOME / RAZÃO SOCIAL"_s, t.nome, L },
                { 0.17, u"FRETE POR CONTA"_s, doModalidadeFrete(tr.modalidadeFrete), L },
                { 0.12, u"CÓDIGO ANTT"_s, tr.rntc, C }, { 0.12, u"PLACA DO VEÍCULO"_s, tr.placa, C },
                { 0.05, u"UF"_s, tr.placaUf, C }, { 0.24, u"CNPJ / CPF"_s, F::CnpjCpf(t.cnpjCpf), C } });
        y += AlturaLinhaCaixa;
        doLinhaCaixas(y,
            { { 0.47, u"ENDEREÇO"_s, t.endereco.logradouro, L }, { 0.24, u"MUNICÍPIO"_s, t.endereco.municipio, L },
                { 0.05, u"UF"_s, t.endereco.uf, C }, { 0.24, u"INSCRIÇÃO ESTADUAL"_s, t.ie, L } });
        y += AlturaLinhaCaixa;
        QStringList qtd, esp, marca, num;
        double bruto = 0, liquido = 0;
        // The text fields of all volumes are joined with " / " and the weights summed. The weights
        // stay blank when there are no volumes rather than showing 0.
        for (const TDanfeVolume &v : tr.volumes) {
            if (!v.quantidade.isEmpty())
                qtd << v.quantidade;
            if (!v.especie.isEmpty())
                esp << v.especie;
            if (!v.marca.isEmpty())
                marca << v.marca;
            if (!v.numeracao.isEmpty())
                num << v.numeracao;
            bruto += v.pesoBruto;
            liquido += v.pesoLiquido;
        }
        const bool temVolume = !tr.volumes.isEmpty();
        doLinhaCaixas(y,
            { { 0.13, u"QUANTIDADE"_s, qtd.join(u" / "_s), R }, { 0.18, u"ESPÉCIE"_s, esp.join(u" / "_s), L },
                { 0.18, u"MARCA"_s, marca.join(u" / "_s), L }, { 0.17, u"NUMERAÇÃO"_s, num.join(u" / "_s), L },
                { 0.17, u"PESO BRUTO"_s, temVolume ? F::Numero(bruto, 3) : QString(), R },
                { 0.17, u"PESO LÍQUIDO"_s, temVolume ? F::Numero(liquido, 3) : QString(), R } });
        return y + AlturaLinhaCaixa;
    }

    // The frame and column rules run down to aFim so the empty part of the table stays ruled. Rows
    // come from the page's item range.
    void doTabela(double y, double aFim, const TPagina &aPagina)
    {
        m_pintor.secao(m_x, y, m_w, u"DADOS DOS PRODUTOS / SERVIÇOS"_s);
        y += TDanfePintor::AlturaSecao;
        const double topo = y;
        // Header
        double x = m_x;
        for (const TColuna &c : m_colunas) {
            const QRectF r(x, y, c.largura, AlturaCabecalhoTabela);
            m_pintor.retangulo(r);
            m_pintor.paragrafo(r.adjusted(0.3, 0.3, -0.3, -0.3), c.titulo, 5, Qt::AlignCenter, false, 4);
            x += c.largura;
        }
        y += AlturaCabecalhoTabela;
        m_pintor.retangulo(QRectF(m_x, topo, m_w, aFim - topo));
        x = m_x;
        // Only the rules between columns are drawn here; the outer frame supplies the edges.
        for (qsizetype i = 0; i + 1 < m_colunas.size(); ++i) {
            x += m_colunas[i].largura;
            m_pintor.linha(x, y, x, aFim, 0.15);
        }
        const QColor separador(170, 170, 170);
        const double linhaTexto = m_pintor.alturaLinha(PontosItem);
        for (int k = 0; k < aPagina.itens; ++k) {
            const int indice = aPagina.primeiroItem + k;
            const TDanfeItem &it = m_nota.itens[indice];
            const double h = m_alturaItem[indice];
            const QStringList valores = {
                it.codigo,
                QString(),
                it.ncm,
                it.cst,
                it.cfop,
                it.unidade,
                F::Numero(it.quantidade, m_op.casasQuantidade),
                F::Numero(it.valorUnitario, m_op.casasValorUnitario),
                F::Numero(it.valorTotal, 2),
                F::Numero(it.baseIcms, 2),
                F::Numero(it.valorIcms, 2),
                F::Numero(it.valorIpi, 2),
                F::Numero(it.aliquotaIcms, m_op.casasAliquota),
                F::Numero(it.aliquotaIpi, m_op.casasAliquota),
            };
            x = m_x;
            for (qsizetype c = 0; c < m_colunas.size(); ++c) {
                const TColuna &col = m_colunas[c];
                const QRectF r(x + 0.4, y + 0.4, col.largura - 0.8, h - 0.8);
                // The description's minimum size is its own size, so it never shrinks, because its
                // row height was measured at PontosItem. Other columns take a single line at the
                // row's top and may shrink to 4.5 pt.
                if (c == 1)
                    m_pintor.paragrafo(QRectF(x + 0.5, y + 0.4, col.largura - 1.0, h - 0.4), doTextoItem(it),
                        PontosItem, Qt::AlignLeft | Qt::AlignTop, false, PontosItem);
                else
                    m_pintor.texto(QRectF(r.x(), r.y(), r.width(), linhaTexto), valores[c], PontosItem,
                        col.alinhamento | Qt::AlignVCenter, false, 4.5);
                x += col.largura;
            }
            y += h;
            // Grey separators go between rows, never after the last one.
            if (k + 1 < aPagina.itens) {
                m_pintor.painter().setPen(QPen(separador, m_pintor.px(0.1)));
                m_pintor.painter().drawLine(
                    QPointF(m_pintor.px(m_x), m_pintor.px(y)), QPointF(m_pintor.px(m_x + m_w), m_pintor.px(y)));
            }
        }
    }

    // Between the products and the additional information, as the published layout places it.
    void doIssqn(double y)
    {
        if (!m_nota.issqn.presente)
            return;
        m_pintor.secao(m_x, y, m_w, u"CÁLCULO DO ISSQN"_s);
        y += TDanfePintor::AlturaSecao;
        const TDanfeIssqn &i = m_nota.issqn;
        const auto R = Qt::AlignRight;
        doLinhaCaixas(y,
            { { 0.25, u"INSCRIÇÃO MUNICIPAL"_s, m_nota.inscricaoMunicipal, Qt::AlignLeft },
                { 0.25, u"VALOR TOTAL DOS SERVIÇOS"_s, F::Numero(i.valorServicos, 2), R },
                { 0.25, u"BASE DE CÁLCULO DO ISSQN"_s, F::Numero(i.baseCalculo, 2), R },
                { 0.25, u"VALOR DO ISSQN"_s, F::Numero(i.valorIssqn, 2), R } });
    }

    void doAdicionais(double y)
    {
        m_pintor.secao(m_x, y, m_w, u"DADOS ADICIONAIS"_s);
        y += TDanfePintor::AlturaSecao;
        // 0.65 of the width matches the width used to break these lines in doPagina.
        const double wInf = m_w * 0.65;
        const QRectF inf(m_x, y, wInf, m_adicionaisAltura);
        m_pintor.caixa(inf, u"INFORMAÇÕES COMPLEMENTARES"_s, QString());
        doLinhas(inf, m_linhasAdicionais);
        const QRectF fisco(m_x + wInf, y, m_w - wInf, m_adicionaisAltura);
        m_pintor.caixa(fisco, u"RESERVADO AO FISCO"_s, QString());
        const double tituloAltura = m_pintor.alturaLinha(TDanfePintor::TituloPontos);
        // The fisco text is wrapped in its own box and cut at whole lines; nothing of it is
        // carried to other pages.
        m_pintor.paragrafo(
            fisco.adjusted(0.8, tituloAltura + 0.2, -0.8, -0.4), doQuebras(m_nota.infFisco), PontosAdicionais);
    }

    // The lines arrive already broken to the box width, so each is drawn as one line, a text line
    // height apart below the caption.
    void doLinhas(const QRectF &aCaixa, const QStringList &aLinhas)
    {
        const double tituloAltura = m_pintor.alturaLinha(TDanfePintor::TituloPontos);
        const double lh = m_pintor.alturaLinha(PontosAdicionais);
        double y = aCaixa.y() + tituloAltura + 0.2;
        for (const QString &l : aLinhas) {
            m_pintor.texto(QRectF(aCaixa.x() + 0.8, y, aCaixa.width() - 1.6, lh), l, PontosAdicionais,
                Qt::AlignLeft | Qt::AlignVCenter);
            y += lh;
        }
    }

    void doAdicionaisContinuacao(double y, const QStringList &aLinhas)
    {
        m_pintor.secao(m_x, y, m_w, u"DADOS ADICIONAIS (CONTINUAÇÃO)"_s);
        y += TDanfePintor::AlturaSecao;
        const double tituloAltura = m_pintor.alturaLinha(TDanfePintor::TituloPontos);
        // The box grows with the number of lines this page carries.
        const double h = tituloAltura + 0.6 + aLinhas.size() * m_pintor.alturaLinha(PontosAdicionais);
        const QRectF caixa(m_x, y, m_w * 0.65, h);
        m_pintor.caixa(caixa, u"INFORMAÇÕES COMPLEMENTARES"_s, QString());
        doLinhas(caixa, aLinhas);
    }

    // The options' text comes first, then the cancelled mark, then not authorised, then any
    // environment other than 1. Carriage returns become newlines, since MarcaDaguaCancelada uses
    // CRLF.
    QStringList doLinhasMarca() const
    {
        QString marca = m_op.marcaDagua;
        if (marca.isEmpty() && m_op.cancelada)
            marca = TDanfeRender::MarcaDaguaCancelada();
        if (marca.isEmpty() && !m_nota.IsAutorizada())
            marca = u"NF-e NÃO AUTORIZADA\nSEM VALOR FISCAL"_s;
        if (marca.isEmpty() && m_nota.ambiente != 1)
            marca = u"AMBIENTE DE HOMOLOGAÇÃO\nSEM VALOR FISCAL"_s;
        marca.replace(u"\r\n"_s, u"\n"_s);
        marca.replace(u'\r', u'\n');
        return marca.isEmpty() ? QStringList() : marca.split(u'\n');
    }

    void doMarcaDagua(double aTopo, double aFim)
    {
        const QStringList linhas = doLinhasMarca();
        if (linhas.isEmpty())
            return;
        QPainter &p = m_pintor.painter();
        p.save();
        // One size serves all lines. Starting at 48 pt, it drops 2 pt at a time until each line
        // fits 85 % of the width or 12 pt is reached. The value carries over between lines, so the
        // widest line decides.
        double pontos = 48;
        for (const QString &l : linhas)
            while (pontos > 12 && m_pintor.larguraTexto(l, pontos, true) > m_w * 0.85)
                pontos -= 2;
        const double lh = m_pintor.alturaLinha(pontos, true);
        const double altura = lh * linhas.size();
        // The lines are centred vertically between aTopo and aFim, but never start above aTopo
        // when they are taller than that space.
        double y = aTopo + std::max(0.0, (aFim - aTopo - altura) / 2);
        p.setFont(m_pintor.fonte(pontos, true));
        // Translucent grey keeps the rows underneath readable.
        p.setPen(QColor(120, 120, 120, 110));
        for (const QString &l : linhas) {
            p.drawText(m_pintor.px(QRectF(m_x, y, m_w, lh)), Qt::AlignCenter, l);
            y += lh;
        }
        p.restore();
    }

    void doRodape()
    {
        const QRectF r(m_x, m_area.bottom() - AlturaRodape + 0.5, m_w, AlturaRodape - 0.5);
        m_pintor.texto(QRectF(r.x(), r.y(), r.width() / 2, r.height()),
            u"DATA E HORA DA IMPRESSÃO: "_s + F::DataHora(QDateTime::currentDateTime()), 5,
            Qt::AlignLeft | Qt::AlignVCenter);
        // The right half shows the options' sistema text.
        m_pintor.texto(QRectF(r.x() + r.width() / 2, r.y(), r.width() / 2, r.height()), m_op.sistema, 5,
            Qt::AlignRight | Qt::AlignVCenter);
    }
};

} // namespace

void TDanfeRender::doPreparaPagina(QPagedPaintDevice &aDispositivo, bool aPaisagem)
{
    // A4 with zero margins in millimetres, since the form positions itself through its own border
    // and the margin options.
    aDispositivo.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
        aPaisagem ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

QString TDanfeRender::MarcaDaguaCancelada()
{
    return u"NOTA FISCAL\r\nCANCELADA"_s;
}

QString TDanfeRender::CondicaoUsoCartaCorrecao()
{
    return u"A Carta de Correção é disciplinada pelo § 1º-A do art. 7º do Convênio S/N, de 15 de dezembro de 1970 e "
           u"pode ser "
           "utilizada para regularização de erro ocorrido na emissão de documento fiscal, desde que o erro não esteja "
           "relacionado com: I - as variáveis que determinam o valor do imposto tais como: base de cálculo, alíquota, "
           "diferença de preço, quantidade, valor da operação ou da prestação; II - a correção de dados cadastrais que "
           "implique mudança do remetente ou do destinatário; III - a data de emissão ou de saída."_s;
}

// Sets the page layout before the QPainter opens the device, then paints all pages and returns how
// many there were. The painter ends when it leaves scope.
int TDanfeRender::doImprimeNFe(QPagedPaintDevice &aDispositivo, const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes)
{
    doPreparaPagina(aDispositivo, aOpcoes.paisagem);
    QPainter painter(&aDispositivo);
    TFormNFe form(aDispositivo, painter, aNota, aOpcoes);
    return form.doImprime();
}
