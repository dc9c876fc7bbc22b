/*
 * Draws the one-page forms for a cancellation or correction letter event and for a numbering
 * disablement. TFormSimples works as a top-down layout cursor in millimetres. It holds the left
 * edge, the usable width, a running y and a bottom limit. Each of titulo, secao, linha, chave,
 * texto and espaco draws at y and then moves y down, so the order of calls is the order on the
 * page. Both print functions prepare the page, lay out their sections and paint the watermark
 * chosen by doMarca last, then the footer; each reports one page.
 */
#include "Danfe.Formato.h"
#include "Danfe.Pintor.h"
#include "Danfe.Render.h"

#include <QHash>

#include <tuple>

using namespace Qt::Literals::StringLiterals;

// The event form (cancellation, correction letter) and the disablement form: one A4 portrait page of
// boxes, the access key with its barcode, and the free texts in large boxes.

namespace {

using F = TDanfeFormato;

// Turns a two-digit state code into "code - abbreviation". A code not in the table is returned
// unchanged, so "35" gives "35 - SP" and "99" gives "99".
QString doUf(const QString &aCodigo)
{
    static const QHash<QString, QString> ufs = {
        { u"11"_s, u"RO"_s },
        { u"12"_s, u"AC"_s },
        { u"13"_s, u"AM"_s },
        { u"14"_s, u"RR"_s },
        { u"15"_s, u"PA"_s },
        { u"16"_s, u"AP"_s },
        { u"17"_s, u"TO"_s },
        { u"21"_s, u"MA"_s },
        { u"22"_s, u"PI"_s },
        { u"23"_s, u"CE"_s },
        { u"24"_s, u"RN"_s },
        { u"25"_s, u"PB"_s },
        { u"26"_s, u"PE"_s },
        { u"27"_s, u"AL"_s },
        { u"28"_s, u"SE"_s },
        { u"29"_s, u"BA"_s },
        { u"31"_s, u"MG"_s },
        { u"32"_s, u"ES"_s },
        { u"33"_s, u"RJ"_s },
        { u"35"_s, u"SP"_s },
        { u"41"_s, u"PR"_s },
        { u"42"_s, u"SC"_s },
        { u"43"_s, u"RS"_s },
        { u"50"_s, u"MS"_s },
        { u"51"_s, u"MT"_s },
        { u"52"_s, u"GO"_s },
        { u"53"_s, u"DF"_s },
        { u"91"_s, u"AN (AMBIENTE NACIONAL)"_s },
    };
    const QString uf = ufs.value(aCodigo);
    return uf.isEmpty() ? aCodigo : aCodigo + u" - "_s + uf;
}

// Any value other than 1, including 0, is shown as homologação.
QString doAmbiente(int a)
{
    return a == 1 ? u"1 - PRODUÇÃO"_s : u"2 - HOMOLOGAÇÃO"_s;
}

class TFormSimples
{
public:
    // Logical dpi divided by 25.4 gives device dots per millimetre, so every coordinate below is
    // in millimetres.
    TFormSimples(QPagedPaintDevice &aDispositivo, QPainter &aPainter, const TDanfeOpcoes &aOpcoes)
        : m_pintor(aPainter, aDispositivo.logicalDpiX() / 25.4)
        , m_op(aOpcoes)
    {
        // The frame is an A4 page less a fixed 5 mm border and the user's margins. With all
        // margins at 0, x=5, y=5, width=200 and the bottom limit is 292.
        m_x = 5 + aOpcoes.margemEsquerda;
        m_y = 5 + aOpcoes.margemSuperior;
        m_w = 210 - 10 - aOpcoes.margemEsquerda - aOpcoes.margemDireita;
        m_fim = 297 - 5 - aOpcoes.margemInferior;
    }

    TDanfePintor &pintor() { return m_pintor; }
    double y() const { return m_y; }

    // Draws a 16 mm box and then advances 18 mm, which leaves a 2 mm gap before the next section.
    void titulo(const QString &aTitulo, const QString &aSubtitulo)
    {
        const QRectF r(m_x, m_y, m_w, 16);
        m_pintor.retangulo(r);
        m_pintor.texto(QRectF(m_x, m_y + 1.5, m_w, 7), aTitulo, 14, Qt::AlignCenter, true);
        m_pintor.paragrafo(QRectF(m_x + 4, m_y + 8.5, m_w - 8, 7), aSubtitulo, 7, Qt::AlignCenter);
        m_y += 18;
    }

    void secao(const QString &aTitulo)
    {
        m_pintor.secao(m_x, m_y, m_w, aTitulo);
        m_y += TDanfePintor::AlturaSecao;
    }

    // Each box is its fraction of the full width, except the last box, which takes whatever is
    // left. The row therefore ends exactly at the right edge, and the last fraction is ignored.
    // For example, with a width of 200, {0.45, 0.25, 0.30} gives 90, 50 and 60.
    void linha(const QList<std::tuple<double, QString, QString>> &aCaixas, double h = 8)
    {
        double x = m_x;
        for (qsizetype i = 0; i < aCaixas.size(); ++i) {
            const auto &[fracao, titulo, valor] = aCaixas[i];
            const double w = (i == aCaixas.size() - 1) ? m_x + m_w - x : m_w * fracao;
            m_pintor.caixa(QRectF(x, m_y, w, h), titulo, valor, Qt::AlignLeft, 8.5);
            x += w;
        }
        m_y += h;
    }

    // The left half shows the formatted key, and the right half holds the barcode of the raw key,
    // inset 3 mm at the sides and 2 mm at the top and bottom.
    void chave(const QString &aChave)
    {
        const double h = 16;
        const double wBarras = m_w * 0.5;
        const QRectF barras(m_x + m_w - wBarras, m_y, wBarras, h);
        m_pintor.caixa(
            QRectF(m_x, m_y, m_w - wBarras, h), u"CHAVE DE ACESSO"_s, F::Chave(aChave), Qt::AlignLeft, 9, true);
        m_pintor.retangulo(barras);
        m_pintor.codigoBarras(barras.adjusted(3, 2, -3, -2), aChave);
        m_y += h;
    }

    // A free text in a box that takes the height it needs (at least aMinimo millimetres).
    void texto(const QString &aTitulo, const QString &aTexto, double aMinimo, double aPontos = 9)
    {
        const double tituloAltura = m_pintor.alturaLinha(TDanfePintor::TituloPontos);
        const double largura = m_w - 3;
        double h = std::max(aMinimo, tituloAltura + 2 + m_pintor.alturaTexto(aTexto, largura, aPontos));
        // The height is capped so that the box ends 6 mm above the bottom limit, which keeps the
        // footer clear. For example, at y=200 with a limit of 292 the cap is 86 mm; a longer text
        // gets no more room.
        h = std::min(h, m_fim - 6 - m_y);
        const QRectF r(m_x, m_y, m_w, h);
        m_pintor.caixa(r, aTitulo, QString());
        m_pintor.paragrafo(QRectF(m_x + 1.5, m_y + tituloAltura + 1, largura, h - tituloAltura - 1.5), aTexto, aPontos,
            Qt::AlignLeft | Qt::AlignTop);
        m_y += h;
    }

    void espaco(double mm) { m_y += mm; }

    // Draws the watermark over whatever is already on the page. It starts at 44 pt and shrinks 2
    // pt at a time while a line is wider than 85% of the width, stopping at 12 pt. All lines share
    // the size that fits the widest one.
    void marca(const QString &aMarca)
    {
        if (aMarca.isEmpty())
            return;
        const QStringList linhas = aMarca.split(u'\n');
        double pontos = 44;
        for (const QString &l : linhas)
            while (pontos > 12 && m_pintor.larguraTexto(l, pontos, true) > m_w * 0.85)
                pontos -= 2;
        // save and restore keep the watermark's font and translucent pen from affecting the footer
        // drawn afterwards.
        QPainter &p = m_pintor.painter();
        p.save();
        p.setFont(m_pintor.fonte(pontos, true));
        p.setPen(QColor(120, 120, 120, 110));
        const double lh = m_pintor.alturaLinha(pontos, true);
        // Centres the block of lines on the page's vertical middle. For example, with two lines of
        // 16 mm the first starts at 148.5 − 16 = 132.5.
        double y = 297 / 2.0 - lh * linhas.size() / 2;
        for (const QString &l : linhas) {
            p.drawText(m_pintor.px(QRectF(m_x, y, m_w, lh)), Qt::AlignCenter, l);
            y += lh;
        }
        p.restore();
    }

    // Draws a 3 mm strip just above the bottom limit, with the print time on the left half and
    // m_op.sistema on the right half.
    void rodape()
    {
        const QRectF r(m_x, m_fim - 3, m_w, 3);
        m_pintor.texto(QRectF(r.x(), r.y(), r.width() / 2, r.height()),
            u"DATA E HORA DA IMPRESSÃO: "_s + F::DataHora(QDateTime::currentDateTime()), 5,
            Qt::AlignLeft | Qt::AlignVCenter);
        m_pintor.texto(QRectF(r.x() + r.width() / 2, r.y(), r.width() / 2, r.height()), m_op.sistema, 5,
            Qt::AlignRight | Qt::AlignVCenter);
    }

private:
    TDanfePintor m_pintor;
    // Held by reference, so the options must outlive the form; both print functions keep them
    // alive for its whole use.
    const TDanfeOpcoes &m_op;
    double m_x = 0;
    double m_y = 0;
    double m_w = 0;
    // The lowest y in millimetres that the layout may reach; texto and rodape measure from it.
    double m_fim = 0;
};

// Draws a party block of three rows. The document shows idEstrangeiro when cnpjCpf is empty. The
// number and complement are joined to the street only when present.
void doParte(TFormSimples &f, const QString &aTitulo, const TDanfeParte &p)
{
    f.secao(aTitulo);
    const QString doc = p.cnpjCpf.isEmpty() ? p.idEstrangeiro : F::CnpjCpf(p.cnpjCpf);
    f.linha({ { 0.62, u"NOME / RAZÃO SOCIAL"_s, p.nome }, { 0.38, u"CNPJ / CPF"_s, doc } });
    QString endereco = p.endereco.logradouro;
    if (!p.endereco.numero.isEmpty())
        endereco += u", "_s + p.endereco.numero;
    if (!p.endereco.complemento.isEmpty())
        endereco += u" - "_s + p.endereco.complemento;
    f.linha({ { 0.45, u"ENDEREÇO"_s, endereco }, { 0.25, u"BAIRRO / DISTRITO"_s, p.endereco.bairro },
        { 0.30, u"CEP"_s, F::Cep(p.endereco.cep) } });
    f.linha({ { 0.45, u"MUNICÍPIO"_s, p.endereco.municipio }, { 0.25, u"FONE / FAX"_s, F::Fone(p.endereco.fone) },
        { 0.08, u"UF"_s, p.endereco.uf }, { 0.22, u"INSCRIÇÃO ESTADUAL"_s, p.ie } });
}

// Order of precedence: an explicit watermark from the options, then the "not registered" text,
// then the homologação text for any environment other than 1. A registered production document
// gets none. CRLF is normalised because marca splits on "\n".
QString doMarca(const TDanfeOpcoes &aOpcoes, int aAmbiente, bool aRegistrado, const QString &aNaoRegistrado)
{
    QString marca = aOpcoes.marcaDagua;
    if (marca.isEmpty() && !aRegistrado)
        marca = aNaoRegistrado + u"\nSEM VALOR FISCAL"_s;
    if (marca.isEmpty() && aAmbiente != 1)
        marca = u"AMBIENTE DE HOMOLOGAÇÃO\nSEM VALOR FISCAL"_s;
    marca.replace(u"\r\n"_s, u"\n"_s);
    return marca;
}

} // namespace

// Lays out the cancellation or correction letter form. aNota is optional; when it is given, it
// adds the invoice's protocol and issue date and the issuer and recipient blocks.
int TDanfeRender::doImprimeEvento(
    QPagedPaintDevice &aDispositivo, const TDanfeEvento &e, const TDanfeOpcoes &aOpcoes, const TDanfeNota *aNota)
{
    doPreparaPagina(aDispositivo, false);
    QPainter painter(&aDispositivo);
    TFormSimples f(aDispositivo, painter, aOpcoes);
    // Any event type other than a correction letter is drawn with the cancellation title and
    // justification.
    const bool cce = e.IsCartaCorrecao();
    f.titulo(cce ? u"CARTA DE CORREÇÃO ELETRÔNICA"_s : u"CANCELAMENTO DE NF-e"_s,
        u"Não possui valor fiscal, simples representação do evento indicado abaixo. "
        "Consulte a autenticidade no portal nacional da NF-e ou no site da Sefaz Autorizadora."_s);

    f.secao(u"NOTA FISCAL ELETRÔNICA"_s);
    // The month and year come from the key's characters 4–5 and 2–3, only for a 44-character key.
    // For example, a key beginning "352405" gives "05/2024".
    const QString mesAno = e.chave.size() == 44 ? e.chave.mid(4, 2) + u'/' + u"20"_s + e.chave.mid(2, 2) : QString();
    // Model, series and number come from fixed key positions, and the number is parsed as an
    // integer. A short key gives empty or partial values rather than an error.
    f.linha({ { 0.15, u"MODELO"_s, e.chave.mid(20, 2) }, { 0.15, u"SÉRIE"_s, e.chave.mid(22, 3) },
        { 0.35, u"NÚMERO"_s, F::NumeroNota(e.chave.mid(25, 9).toLongLong()) },
        { 0.35, u"MÊS / ANO DA EMISSÃO"_s, mesAno } });
    f.chave(e.chave);
    // The row appears only when there is something to show, and the protocol in the event takes
    // precedence over the one in the note.
    if (!e.protocoloNFe.isEmpty() || aNota)
        f.linha({ { 0.5, u"PROTOCOLO DE AUTORIZAÇÃO DA NF-e"_s,
                      !e.protocoloNFe.isEmpty() ? e.protocoloNFe : (aNota ? aNota->protocolo.numero : QString()) },
            { 0.5, u"DATA DA EMISSÃO DA NF-e"_s, aNota ? F::DataHora(aNota->emissao) : QString() } });
    f.espaco(1.5);

    f.secao(u"EVENTO"_s);
    f.linha({ { 0.34, u"ÓRGÃO"_s, doUf(e.orgao) }, { 0.33, u"AMBIENTE"_s, doAmbiente(e.ambiente) },
        { 0.33, u"DATA E HORA DO EVENTO"_s, F::DataHora(e.dataEvento) } });
    f.linha({ { 0.17, u"EVENTO"_s, e.tipo }, { 0.5, u"DESCRIÇÃO DO EVENTO"_s, e.descricao },
        { 0.33, u"SEQUÊNCIA DO EVENTO"_s, QString::number(e.sequencia) } });
    // A cStat of 0 is shown as "not registered" instead of a code and reason.
    f.linha({ { 0.34, u"AUTOR DO EVENTO (CNPJ / CPF)"_s, F::CnpjCpf(e.autorCnpjCpf) },
        { 0.66, u"SITUAÇÃO DO REGISTRO"_s,
            e.cStat ? QString::number(e.cStat) + u" - "_s + e.motivo : u"EVENTO NÃO REGISTRADO NA SEFAZ"_s } });
    f.linha({ { 0.5, u"PROTOCOLO DO EVENTO"_s, e.protocolo },
        { 0.5, u"DATA E HORA DO REGISTRO"_s, F::DataHora(e.registro) } });
    f.espaco(1.5);

    if (aNota) {
        doParte(f, u"EMITENTE"_s, aNota->emitente);
        f.espaco(1.5);
        doParte(f, u"DESTINATÁRIO / REMETENTE"_s, aNota->destinatario);
        f.espaco(1.5);
    }

    if (cce) {
        f.secao(u"CONDIÇÕES DE USO"_s);
        // When the event carries no text, CondicaoUsoCartaCorrecao() is used. It gets a box of at
        // least 20 mm at 8 pt.
        f.texto(u"CONDIÇÕES DE USO DA CARTA DE CORREÇÃO"_s,
            e.condicaoUso.isEmpty() ? CondicaoUsoCartaCorrecao() : e.condicaoUso, 20, 8);
        f.espaco(1.5);
        f.secao(u"CORREÇÃO"_s);
        f.texto(u"TEXTO DA CORREÇÃO"_s, e.correcao, 50);
    } else {
        f.secao(u"JUSTIFICATIVA"_s);
        f.texto(u"JUSTIFICATIVA DO CANCELAMENTO"_s, e.justificativa, 30);
    }
    // Only these four cStat values count as registered. Any other value, including 0, gets the
    // "not registered" watermark unless the options set one.
    const bool registrado = e.cStat == 135 || e.cStat == 136 || e.cStat == 155 || e.cStat == 151;
    f.marca(doMarca(aOpcoes, e.ambiente, registrado, u"EVENTO NÃO REGISTRADO"_s));
    f.rodape();
    return 1;
}

// Lays out the disablement form from the request and the authority's answer; no invoice is
// involved.
int TDanfeRender::doImprimeInutilizacao(
    QPagedPaintDevice &aDispositivo, const TDanfeInutilizacao &i, const TDanfeOpcoes &aOpcoes)
{
    doPreparaPagina(aDispositivo, false);
    QPainter painter(&aDispositivo);
    TFormSimples f(aDispositivo, painter, aOpcoes);
    f.titulo(u"INUTILIZAÇÃO DE NUMERAÇÃO DA NF-e"_s,
        u"Não possui valor fiscal, simples representação do pedido de inutilização indicado abaixo. "
        "Consulte a autenticidade no portal nacional da NF-e ou no site da Sefaz Autorizadora."_s);
    f.secao(u"INUTILIZAÇÃO"_s);
    f.linha({ { 1.0, u"IDENTIFICAÇÃO"_s, i.id } });
    f.linha({ { 0.34, u"ÓRGÃO"_s, doUf(i.uf) }, { 0.33, u"AMBIENTE"_s, doAmbiente(i.ambiente) },
        { 0.33, u"CNPJ DO EMITENTE"_s, F::CnpjCpf(i.cnpj) } });
    // A two-digit year gets 2000 added, so 24 shows as 2024, and 0 leaves the box blank.
    f.linha({ { 0.2, u"ANO"_s, i.ano ? QString::number(i.ano < 100 ? 2000 + i.ano : i.ano) : QString() },
        { 0.2, u"MODELO"_s, QString::number(i.modelo) }, { 0.2, u"SÉRIE"_s, F::Serie(i.serie) },
        { 0.2, u"NÚMERO INICIAL"_s, F::NumeroNota(i.numeroInicial) },
        { 0.2, u"NÚMERO FINAL"_s, F::NumeroNota(i.numeroFinal) } });
    f.espaco(1.5);
    f.secao(u"RETORNO DA SEFAZ"_s);
    // A cStat of 0 is shown as "NÃO HOMOLOGADA" instead of a code and reason.
    f.linha({ { 1.0, u"SITUAÇÃO"_s, i.cStat ? QString::number(i.cStat) + u" - "_s + i.motivo : u"NÃO HOMOLOGADA"_s } });
    f.linha(
        { { 0.5, u"PROTOCOLO"_s, i.protocolo }, { 0.5, u"DATA E HORA DO RECEBIMENTO"_s, F::DataHora(i.recebimento) } });
    f.espaco(1.5);
    f.secao(u"JUSTIFICATIVA"_s);
    f.texto(u"JUSTIFICATIVA DA INUTILIZAÇÃO"_s, i.justificativa, 30);
    // Only cStat 102 counts as homologated for the watermark.
    f.marca(doMarca(aOpcoes, i.ambiente, i.cStat == 102, u"INUTILIZAÇÃO NÃO HOMOLOGADA"_s));
    f.rodape();
    return 1;
}
