// Times the business-rule check of a 20-item document, on a passing document and on one that breaks a rule in
// every table (the failing path builds the message lines), and prints the results against the target.

#include "NFe.NotasFiscais.h"
#include "Regras.Negocio.h"
#include "nota_exemplo.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double META_MS = 0.2;

// Best of several rounds, in milliseconds per check: the least disturbed by the other work on the machine.
double doMede(const TNFe &nfe, const TConfiguracaoRegras &cfg, int repeticoes, qsizetype &problemas)
{
    double melhor = 1e9;
    for (int rodada = 0; rodada < 7; ++rodada) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < repeticoes; ++i)
            problemas = TRegrasNegocio::Violacoes(nfe, cfg).size();
        melhor = std::min(melhor, double(t.nsecsElapsed()) / 1e6 / repeticoes);
    }
    return melhor;
}

} // namespace

int main()
{
    QTextStream out(stdout);
    const TNFe boa = nota_exemplo::Nota(20);
    TNFe ruim = boa;
    ruim.ide.cNF = 11111111;
    ruim.dest.xNome.clear();
    ruim.emit.IE = QStringLiteral("110042490115");
    for (TDet &d : ruim.det)
        d.prod.cEAN = QStringLiteral("7891000315508");
    ruim.total.ICMSTot.vFrete = 1;
    ruim.pag.detPag.first().vPag += 1;

    // "Now" is fixed as the engine fixes it once per check of a list.
    const TConfiguracaoRegras cfg = nota_exemplo::Configuracao();
    const int repeticoes = 5000;

    qsizetype problemasBoa = 0;
    qsizetype problemasRuim = 0;
    const double msBoa = doMede(boa, cfg, repeticoes, problemasBoa);
    const double msRuim = doMede(ruim, cfg, repeticoes, problemasRuim);

    // The list operation as the workflow calls it.
    TNotasFiscais notas;
    notas.Add().NFe = boa;
    const TConfiguracaoRegras cfgLista = cfg;
    QElapsedTimer t;
    t.start();
    QString erro;
    bool ok = true;
    for (int i = 0; i < repeticoes; ++i)
        ok = TRegrasNegocio::ValidarRegrasdeNegocios(notas, cfgLista, &erro) && ok;
    const double msLista = double(t.nsecsElapsed()) / 1e6 / repeticoes;

    const auto linha = [&](const char *nome, double ms) {
        out << QString::asprintf(
            "%-50s %8.4f ms  (meta <= %.1f ms)  %s\n", nome, ms, META_MS, ms <= META_MS ? "OK" : "ACIMA DA META");
    };
    out << "Regras de negócio, documento de 20 itens, " << repeticoes << " verificações por rodada\n";
    linha("documento que passa", msBoa);
    linha("documento com problemas em todas as tabelas", msRuim);
    linha("lista com um documento (ValidarRegrasdeNegocios)", msLista);
    out << "problemas encontrados: " << problemasBoa << " e " << problemasRuim
        << "; lista válida: " << (ok ? "sim" : "não") << "\n";
    out.flush();
    const bool dentro
        = msBoa <= META_MS && msRuim <= META_MS && msLista <= META_MS && problemasBoa == 0 && problemasRuim > 0 && ok;
    return dentro ? 0 : 1;
}
