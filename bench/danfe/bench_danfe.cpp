// Time to turn a DANFE into PDF bytes: a one-page invoice (target 50 ms), a 200-item invoice
// (target 1 s) and a one-item invoice whose additional information is 19 MB of text, which the form
// cuts after its pages (target 2 s: the cost must follow what is printed, not the text's size). Each figure is the
// median of several runs after one warm-up (fonts, first allocation).

#include "Danfe.Pdf.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a fixed invoice with aItens items. Item i has quantity 2, unit price 10+i, total 2·(10+i)
// and 18 % ICMS on that total: item 1 gives 11, 22 and 3.96. The product total sums these, so 200
// items give 20·200 + 200·201 = 44,200, which also becomes the invoice total and the single
// instalment.
TDanfeNota doNota(int aItens, qsizetype aTextoMb = 0)
{
    TDanfeNota n;
    n.chave = u"35261211222333000181550010000012341246813570"_s;
    n.naturezaOperacao = u"VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS"_s;
    n.serie = 1;
    n.numero = 1234;
    n.emissao = QDateTime(QDate(2026, 12, 14), QTime(10, 15, 30));
    n.saidaEntrada = n.emissao;
    n.ambiente = 1;
    n.emitente.nome = u"COMERCIO DE PECAS QUILLON LTDA"_s;
    n.emitente.cnpjCpf = u"11222333000181"_s;
    n.emitente.ie = u"111222333444"_s;
    n.emitente.endereco = { u"RUA DAS INDUSTRIAS"_s, u"1500"_s, u"GALPAO 3"_s, u"DISTRITO INDUSTRIAL"_s, u"SAO PAULO"_s,
        u"SP"_s, u"01234567"_s, u"1133334444"_s };
    n.destinatario.nome = u"OFICINA MECANICA BOA VIAGEM ME"_s;
    n.destinatario.cnpjCpf = u"99888777000114"_s;
    n.destinatario.endereco = { u"AVENIDA BOA VIAGEM"_s, u"742"_s, QString(), u"BOA VIAGEM"_s, u"CAMPINAS"_s, u"SP"_s,
        u"13010000"_s, u"19987654321"_s };
    for (int i = 1; i <= aItens; ++i) {
        TDanfeItem it;
        it.numero = i;
        // Codes are zero-padded to four digits, so item 7 becomes "P0007".
        it.codigo = u"P%1"_s.arg(i, 4, 10, QChar(u'0'));
        it.descricao = u"PRODUTO DE TESTE NUMERO %1 COM DESCRICAO DE TAMANHO COMUM"_s.arg(i);
        it.ncm = u"84821010"_s;
        it.cst = u"000"_s;
        it.cfop = u"5102"_s;
        it.unidade = u"UN"_s;
        it.quantidade = 2;
        it.valorUnitario = 10 + i;
        it.valorTotal = 2 * (10 + i);
        it.baseIcms = it.valorTotal;
        it.aliquotaIcms = 18;
        it.valorIcms = it.valorTotal * 0.18;
        n.itens.append(it);
        n.totais.valorProdutos += it.valorTotal;
    }
    n.totais.valorNota = n.totais.valorProdutos;
    n.duplicatas = { { u"001"_s, QDate(2027, 1, 13), n.totais.valorNota } };
    n.infComplementar = u"Pedido 4711|Entregar no horario comercial"_s;
    // The phrase is appended until the text holds at least aTextoMb·1024·1024 QString characters
    // (19 MB gives 19,922,944). The reserve adds one phrase because the last append can pass the
    // limit by up to its length.
    if (aTextoMb > 0) {
        const QString frase = u" Observacao sobre a entrega e as condicoes comerciais combinadas."_s;
        n.infComplementar.reserve(aTextoMb * 1024 * 1024 + frase.size());
        while (n.infComplementar.size() < aTextoMb * 1024 * 1024)
            n.infComplementar += frase;
    }
    n.protocolo = { u"135260000123456"_s, n.emissao, 100, u"Autorizado o uso da NF-e"_s };
    return n;
}

// One untimed warm-up call absorbs first-use costs such as font loading, and its PDF size is what
// aBytes reports. Only the aVezes calls that follow are timed.
double doMedianaMs(const TDanfeNota &aNota, int aVezes, qsizetype *aBytes)
{
    const TDanfeOpcoes opcoes;
    *aBytes = TDanfePdf::GerarNFe(aNota, opcoes).size(); // warm-up
    std::vector<double> tempos;
    for (int i = 0; i < aVezes; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray pdf = TDanfePdf::GerarNFe(aNota, opcoes);
        tempos.push_back(t.nsecsElapsed() / 1e6);
        Q_UNUSED(pdf);
    }
    std::sort(tempos.begin(), tempos.end());
    // The main cases use odd run counts (21, 7 and 3), so index size/2 is the exact middle: with
    // 21 runs, the 11th smallest time (index 10).
    return tempos[tempos.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // A user-set platform is kept; otherwise the offscreen plugin lets QGuiApplication, which PDF
    // painting needs, start without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    bool ok = true;
    struct TCaso
    {
        const char *nome;
        int itens;
        int vezes;
        double limiteMs;
        qsizetype textoMb = 0;
    };
    // Each case gives a name, item count, run count, limit in milliseconds and, for the third case
    // only, the text size in MB. Every case runs even after one misses its target, and any miss
    // makes the exit code 1.
    for (const TCaso &c :
        { TCaso { "DANFE de uma folha (1 item)", 1, 21, 50 }, TCaso { "DANFE de 200 itens", 200, 7, 1000 },
            TCaso { "DANFE com 19 MB de informações complementares", 1, 3, 2000, 19 } }) {
        qsizetype bytes = 0;
        const double ms = doMedianaMs(doNota(c.itens, c.textoMb), c.vezes, &bytes);
        const bool dentro = ms <= c.limiteMs;
        ok = ok && dentro;
        out << c.nome << ": " << QString::number(ms, 'f', 1) << " ms (meta <= " << c.limiteMs << " ms), "
            << bytes / 1024 << " KiB — " << (dentro ? "OK" : "ACIMA DA META") << "\n";
    }
    return ok ? 0 : 1;
}
