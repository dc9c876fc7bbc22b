// Speed of the invoice list and of the invoice's totals.
//
// The list: 100,000 invoices of one issuer (and 20,000 of a second one, which the search must skip)
// on a fresh embedded installation, loaded in one transaction with forced writes off; then the list's
// search for its first 100 rows with an empty term, a number, a customer-name fragment many customers
// share and one that only a single customer has. Median and worst of several runs after a warm-up
// run; target 30 ms.
//
// The totals: a 990-item invoice of mixed products (plain ICMS, reduced base, ST with MVA, IPI in the
// ICMS base, deferral), every item recalculated in full and the header summed; the sum alone is timed
// apart. Median of many runs; target 5 ms. The recalculated totals must equal those the items were
// saved with, or the run fails.
#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Firebird.Embarcado.h"
#include "Nfe.Calculo.h"
#include "Quillon.Erro.h"
#include "Service.Instalacao.h"
#include "Service.Nfe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int NOTAS = 100000;
constexpr int NOTAS_OUTRO_EMISSOR = 20000;
// Of the issuer's invoices, the first ones were made in homologation (their own numbering).
constexpr int NOTAS_HOMOLOGACAO = 3000;
constexpr int CLIENTES = 3000;
constexpr int CLIENTES_OUTRO_EMISSOR = 500;
constexpr int LINHAS_LISTA = 100;
constexpr int EXECUCOES_LISTA = 15;
constexpr double ALVO_LISTA_MS = 30;

constexpr int ITENS = 990;
constexpr int EXECUCOES_CALCULO = 200;
constexpr double ALVO_CALCULO_MS = 5;

// Customer names put together from common words: "MERCADO" is in one name in eight; each name holds
// its customer's number, so "BOA VISTA 1777" belongs to one customer only.
QString doNomeCliente(int aId)
{
    static const char *const ramos[]
        = { "MERCADO", "PADARIA", "AUTO PECAS", "FARMACIA", "CONSTRUTORA", "PAPELARIA", "DISTRIBUIDORA", "OFICINA" };
    static const char *const nomes[] = { "SAO JOSE", "SANTA MARIA", "BOA VISTA", "DO POVO", "CENTRAL", "PAULISTA",
        "NOVA ERA", "ZANOTTO", "IRMAOS SILVA", "FLORESTA", "AVENIDA" };
    static const char *const sufixos[] = { "LTDA", "ME", "EIRELI", "S/A" };
    return u"%1 %2 %3 %4"_s.arg(QLatin1StringView(ramos[aId % 8]), QLatin1StringView(nomes[(aId / 8) % 11]))
        .arg(aId)
        .arg(QLatin1StringView(sufixos[aId % 4]));
}

int doClienteDaNota(int aNota)
{
    return 1 + int((qint64(aNota) * 7919) % CLIENTES);
}

int doNotasDoCliente(int aCliente)
{
    int notas = 0;
    for (int n = 1; n <= NOTAS; ++n)
        notas += doClienteDaNota(n) == aCliente ? 1 : 0;
    return notas;
}

void doExige(bool aOk, const QSqlQuery &aQuery)
{
    if (!aOk)
        throw EQuillon(u"carga: "_s + aQuery.lastError().text());
}

// Issuers, customers and invoices in one transaction through prepared statements.
void doCarrega(const iConexaoPtr &aConexao)
{
    aConexao->AbrirTransacao();
    QSqlDatabase db = aConexao->RetornaConexao();
    QSqlQuery q(db);
    doExige(q.exec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, SERIE, SERIE_INICIAL, "
                   "WS_TIPO_AMBIENTE) VALUES (1, 'EMISSOR UM', '11222333000181', 'ATIVO', 1, 1, 'P')"_s),
        q);
    doExige(q.exec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, SERIE, SERIE_INICIAL, "
                   "WS_TIPO_AMBIENTE) VALUES (2, 'EMISSOR DOIS', '44555666000199', 'ATIVO', 1, 1, 'P')"_s),
        q);

    doExige(q.prepare(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, ATIVO, TIPO_PESSOA, CLIENTE) "
                      "VALUES (?, ?, ?, 'S', 'J', 'S')"_s),
        q);
    for (int id = 1; id <= CLIENTES + CLIENTES_OUTRO_EMISSOR; ++id) {
        q.bindValue(0, id);
        q.bindValue(1, id <= CLIENTES ? 1 : 2);
        q.bindValue(2, doNomeCliente(id));
        doExige(q.exec(), q);
    }

    doExige(q.prepare(u"INSERT INTO TB_NFE (ID_EMPRESA, AMBIENTE, SERIE, NUMERO, CODIGO_NUMERICO, CHAVE_ACESSO, "
                      "ID_PESSOA, ID_NATOPERACAO, DT_EMISSAO, DTHR_SAIDA, TIPO_NFE, TIPO_EMISSAO, FINALIDADE, "
                      "DESTINO_OPERACAO, FORMA_PAGAMENTO, MEIO_PAGAMENTO, TIPOFRETE, OBSERVACAO, VL_BASE_ICMS, "
                      "VL_ICMS, VL_PRODUTOS, VL_TOTAL_NF, VL_PIS, VL_COFINS, SITUACAO, DHRECBTO, NPROT, CSTAT, "
                      "XMOTIVO) VALUES (?, ?, 1, ?, ?, ?, ?, 1, ?, ?, 1, 1, 0, 0, 0, '01', 9, ?, ?, ?, ?, ?, ?, ?, "
                      "?, ?, ?, ?, ?)"_s),
        q);
    const QDateTime inicio(QDate(2021, 1, 4), QTime(8, 0));
    const auto insere = [&](int aEmpresa, const QString &aAmbiente, int aNumero, int aCliente, int aOrdem) {
        const QDateTime emissao = inicio.addSecs(qint64(aOrdem) * 1500);
        const double produtos = 50 + (aOrdem * 37 % 9000) / 10.0;
        // Most invoices are authorised; a few cancelled, denied or still being typed.
        const int tipo = aOrdem % 50;
        const QString situacao = tipo == 0 ? u"C"_s : tipo == 1 ? u"D"_s : tipo == 2 ? u"A"_s : u"T"_s;
        const bool processada = situacao != u"A"_s;
        q.bindValue(0, aEmpresa);
        q.bindValue(1, aAmbiente);
        q.bindValue(2, aNumero);
        q.bindValue(3, 10000000 + aOrdem);
        q.bindValue(4,
            processada ? u"3521%1550010%2%3"_s.arg(aEmpresa == 1 ? u"11222333000181"_s : u"44555666000199"_s)
                             .arg(aNumero, 9, 10, QLatin1Char('0'))
                             .arg(10000000 + aOrdem, 9, 10, QLatin1Char('0'))
                       : QString());
        q.bindValue(5, aCliente);
        q.bindValue(6, emissao);
        q.bindValue(7, emissao.addSecs(600));
        q.bindValue(8, aOrdem % 7 == 0 ? u"Pedido do cliente %1, entrega pela manhã."_s.arg(aOrdem) : QString());
        q.bindValue(9, produtos);
        q.bindValue(10, produtos * 0.18);
        q.bindValue(11, produtos);
        q.bindValue(12, produtos);
        q.bindValue(13, produtos * 0.0165);
        q.bindValue(14, produtos * 0.076);
        q.bindValue(15, situacao);
        q.bindValue(16, processada ? QVariant(emissao.addSecs(30)) : QVariant());
        q.bindValue(17, processada ? u"1352100%1"_s.arg(aOrdem, 8, 10, QLatin1Char('0')) : QString());
        q.bindValue(18, situacao == u"T"_s ? 100 : situacao == u"C"_s ? 135 : situacao == u"D"_s ? 301 : 0);
        q.bindValue(19, situacao == u"T"_s ? u"Autorizado o uso da NF-e"_s : QString());
        doExige(q.exec(), q);
    };
    for (int n = 1; n <= NOTAS; ++n) {
        const bool homologacao = n <= NOTAS_HOMOLOGACAO;
        const int numero = homologacao ? n : n - NOTAS_HOMOLOGACAO;
        // A customer's invoices are spread over the whole period, not grouped.
        insere(1, homologacao ? u"H"_s : u"P"_s, numero, doClienteDaNota(n), n);
    }
    for (int n = 1; n <= NOTAS_OUTRO_EMISSOR; ++n)
        insere(2, u"P"_s, n, CLIENTES + 1 + n % CLIENTES_OUTRO_EMISSOR, n);
    aConexao->FecharTransacao();
}

struct TTempos
{
    double Mediana = 0;
    double Pior = 0;
};

TTempos doResumo(std::vector<double> aTempos)
{
    std::sort(aTempos.begin(), aTempos.end());
    return { aTempos[aTempos.size() / 2], aTempos.back() };
}

QString doLinha(const QString &aNome, const TTempos &aTempos, double aAlvo, const QString &aExtra = QString())
{
    return u"%1: mediana %2 ms, pior %3 ms (alvo %4 ms) %5%6"_s.arg(aNome)
        .arg(aTempos.Mediana, 0, 'f', 2)
        .arg(aTempos.Pior, 0, 'f', 2)
        .arg(aAlvo, 0, 'f', 0)
        .arg(aTempos.Mediana <= aAlvo ? u"OK"_s : u"ACIMA DO ALVO"_s, aExtra);
}

// The list's search for a term: its time and the rows it gave, which must all be the issuer's, newest
// number first and, when aEsperadas >= 0, that many.
bool doMedeLista(QTextStream &aSaida, const QString &aNome, const QString &aTermo, int aEsperadas)
{
    std::vector<double> tempos;
    int linhas = 0;
    bool ordemCerta = true;
    for (int i = 0; i <= EXECUCOES_LISTA; ++i) {
        TClientDataSet cds;
        QElapsedTimer relogio;
        relogio.start();
        TServiceNfe::doConsultar(aTermo, cds, LINHAS_LISTA);
        const double ms = relogio.nsecsElapsed() / 1e6;
        if (i > 0)
            tempos.push_back(ms);
        linhas = cds.RecordCount();
        int anterior = INT_MAX;
        for (cds.First(); !cds.Eof(); cds.Next()) {
            const int numero = cds.FieldByName(u"NUMERO"_s).AsInteger();
            ordemCerta = ordemCerta && numero <= anterior && cds.FieldByName(u"ID_EMPRESA"_s).AsInteger() == 1;
            anterior = numero;
        }
    }
    const bool certo = ordemCerta && (aEsperadas < 0 || linhas == aEsperadas);
    aSaida << doLinha(aNome, doResumo(tempos), ALVO_LISTA_MS,
        u" [%1 linhas%2]"_s.arg(linhas).arg(certo ? QString() : u"; FALHOU: linhas erradas"_s))
           << Qt::endl;
    return certo;
}

// ---- totals ------------------------------------------------------------------------------------------

TProdutoCalculo doProduto(int aVariante)
{
    TProdutoCalculo p;
    p.ID_PRODUTO = aVariante + 1;
    p.DESCRICAO = u"PRODUTO %1"_s.arg(aVariante + 1);
    p.UND = p.UND_TRIBUTAVEL = u"UN"_s;
    p.NCM = aVariante % 2 ? u"73181500"_s : u"22030000"_s;
    p.CST = u"00"_s;
    p.ID_CSTPIS = p.ID_CSTCOFINS = u"01"_s;
    p.ID_CSTIPI = u"53"_s;
    p.VENDA_CFOP_DENTRO = 5102;
    p.VENDA_CFOP_FORA = 6102;
    p.DEVOL_CFOP_DENTRO = 5202;
    p.DEVOL_CFOP_FORA = 6202;
    p.ICMS_ALIQUOTA = 18;
    p.PIS_ALIQUOTA = TDecimal::doDeTexto(u"1.65");
    p.COFINS_ALIQUOTA = TDecimal::doDeTexto(u"7.6");
    p.VL_UNITARIO = TDecimal::doDeTexto(u"9.99");
    switch (aVariante) {
    case 1: // reduced ICMS base
        p.CST = u"20"_s;
        p.REDUCAO_BC_ICMS = TDecimal::doDeTexto(u"33.33");
        break;
    case 2: // ST with MVA
        p.CST = u"10"_s;
        p.ICMSST_BASE = 100;
        p.ICMSST_MVA = 40;
        p.ICMSST_ALIQUOTA = 18;
        p.ICMS_ALIQUOTA = 12;
        break;
    case 3: // IPI
        p.ID_CSTIPI = u"50"_s;
        p.IPI_ALIQUOTA = 10;
        break;
    case 4: // deferral
        p.CST = u"51"_s;
        break;
    case 5: // ICMS on 60 % of the value, FCP
        p.ICMS_BASE = 60;
        p.FCP_ALIQUOTA = 2;
        break;
    default:
        break;
    }
    return p;
}

struct TNota990
{
    TCabecalhoCalculo Cabecalho;
    std::vector<TProdutoCalculo> Produtos;
    QList<TItemNfeCalculo> Itens;
    std::vector<int> ProdutoDoItem;
};

std::optional<TAliquotasIbpt> doConsultaIbpt(const QString &aNcm)
{
    static const QHash<QString, TAliquotasIbpt> tabela {
        { u"22030000"_s,
            { TDecimal::doDeTexto(u"13.45"), TDecimal::doDeTexto(u"15.45"), TDecimal::doDeTexto(u"18"), 0 } },
        { u"73181500"_s,
            { TDecimal::doDeTexto(u"11.2"), TDecimal::doDeTexto(u"13.1"), TDecimal::doDeTexto(u"18"), 0 } },
    };
    const auto it = tabela.constFind(aNcm);
    if (it == tabela.cend())
        return std::nullopt;
    return *it;
}

// The invoice as it was saved: each item made by choosing its product and typing quantity, price and
// the occasional discount, freight or insurance.
TNota990 doNota990()
{
    TNota990 nota;
    for (int v = 0; v < 6; ++v)
        nota.Produtos.push_back(doProduto(v));
    for (int n = 0; n < ITENS; ++n) {
        const int variante = n % 6;
        TCalculoItemNfe calculo = TCalculoItemNfe::doNovoItem(nota.Cabecalho);
        calculo.setConsultaIbpt(doConsultaIbpt);
        calculo.doCarregaProduto(nota.Produtos[variante]);
        TItemNfeCalculo &item = calculo.Item();
        item.QUANTIDADE = TDecimal::doDeTexto(QString::number(0.333 + n * 0.007, 'f', 3));
        item.VL_UNITARIO = TDecimal::doDeTexto(QString::number(7.65 + n * 0.0133, 'f', 4));
        item.VL_DESCONTO = TDecimal::doDeTexto(QString::number((n % 7) * 0.01, 'f', 2));
        item.VL_FRETE = TDecimal::doDeTexto(QString::number((n % 5) * 0.1, 'f', 2));
        item.VL_SEGURO = TDecimal::doDeTexto(QString::number((n % 3) * 0.05, 'f', 2));
        item.INCIDE_IPI_NO_ICMS = variante == 3 && n % 2 == 0;
        if (variante == 4)
            item.ALIQUOTA_ICMS_DIFERIMENTO = TDecimal::doDeTexto(u"33.33");
        calculo.doCalculaValorProduto();
        nota.Itens.append(calculo.Item());
        nota.ProdutoDoItem.push_back(variante);
    }
    return nota;
}

// What the invoice screen does when the header's totals must be made again: every item opened with
// its product and recalculated in full, then the header summed.
TTotaisNfe doRecalculaNota(const TNota990 &aNota, QList<TItemNfeCalculo> &aItens)
{
    for (qsizetype i = 0; i < aItens.size(); ++i) {
        TCalculoItemNfe calculo(aNota.Cabecalho, aItens.at(i));
        calculo.setConsultaIbpt(doConsultaIbpt);
        calculo.doCarregaProdutoDoItem(aNota.Produtos[aNota.ProdutoDoItem[size_t(i)]]);
        calculo.doCalculaValorProduto();
        aItens[i] = calculo.Item();
    }
    return TTotaisNfe::doCalculaTotalItens(aItens);
}

bool IsIguais(const TTotaisNfe &a, const TTotaisNfe &b)
{
    return a.VL_TOTAL_NF == b.VL_TOTAL_NF && a.VL_PRODUTOS == b.VL_PRODUTOS && a.VL_ICMS == b.VL_ICMS
        && a.VL_BASE_ICMS == b.VL_BASE_ICMS && a.VL_ICMS_ST == b.VL_ICMS_ST && a.VL_IPI == b.VL_IPI
        && a.VL_PIS == b.VL_PIS && a.VL_COFINS == b.VL_COFINS && a.VL_APROXI_IMPOSTO == b.VL_APROXI_IMPOSTO
        && a.VL_DESCONTO == b.VL_DESCONTO && a.VL_FRETE == b.VL_FRETE && a.VL_SEGURO == b.VL_SEGURO;
}

bool doMedeCalculo(QTextStream &aSaida)
{
    const TNota990 nota = doNota990();
    const TTotaisNfe gravados = TTotaisNfe::doCalculaTotalItens(nota.Itens);

    std::vector<double> soma, completo;
    bool iguais = true;
    for (int i = 0; i <= EXECUCOES_CALCULO; ++i) {
        QElapsedTimer relogio;
        relogio.start();
        const TTotaisNfe totais = TTotaisNfe::doCalculaTotalItens(nota.Itens);
        const double msSoma = relogio.nsecsElapsed() / 1e6;
        iguais = iguais && IsIguais(totais, gravados);

        QList<TItemNfeCalculo> itens = nota.Itens;
        itens.detach();
        relogio.restart();
        const TTotaisNfe recalculados = doRecalculaNota(nota, itens);
        const double msCompleto = relogio.nsecsElapsed() / 1e6;
        iguais = iguais && IsIguais(recalculados, gravados);
        if (i > 0) {
            soma.push_back(msSoma);
            completo.push_back(msCompleto);
        }
    }
    aSaida << doLinha(u"totais de %1 itens (só a soma)"_s.arg(ITENS), doResumo(soma), ALVO_CALCULO_MS) << Qt::endl;
    aSaida << doLinha(u"recálculo completo de %1 itens + totais"_s.arg(ITENS), doResumo(completo), ALVO_CALCULO_MS,
        u" [total da nota %1, ICMS %2, ST %3, IPI %4%5]"_s.arg(gravados.VL_TOTAL_NF.ToTexto(2),
            gravados.VL_ICMS.ToTexto(2), gravados.VL_ICMS_ST.ToTexto(2), gravados.VL_IPI.ToTexto(2),
            iguais ? QString() : u"; FALHOU: totais diferentes dos gravados"_s))
           << Qt::endl;
    return iguais;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream saida(stdout);
    QTemporaryDir tmp;
    bool certo = true;
    try {
        certo = doMedeCalculo(saida) && certo;

        const QString pasta = tmp.filePath(u"instalacao"_s);
        TServiceInstalacao::doCriarInstalacao(pasta);
        const QString banco = QDir(pasta).filePath(TServiceInstalacao::NomeBanco());
        TFirebirdEmbarcado::doDefineEscritaForcada(banco, u"SYSDBA"_s, false);
        iConexaoPtr conexao
            = TFactoryConexao::New(tbFirebird, teQtSql)->DataBase(banco)->User(u"SYSDBA"_s)->LerParametros();
        {
            TdmDados dados(conexao);
            dados.fIdEmpresaEmissora = 1;
            QElapsedTimer relogio;
            relogio.start();
            doCarrega(conexao);
            saida << u"carga: %1 notas do emissor, %2 de outro, %3 clientes em %4 s"_s.arg(NOTAS)
                         .arg(NOTAS_OUTRO_EMISSOR)
                         .arg(CLIENTES + CLIENTES_OUTRO_EMISSOR)
                         .arg(relogio.elapsed() / 1000.0, 0, 'f', 1)
                  << Qt::endl;

            certo = doMedeLista(saida, u"lista sem termo"_s, QString(), LINHAS_LISTA) && certo;
            // Number 54321 exists in production; the customers' numbers in their names never reach 5 digits.
            certo = doMedeLista(saida, u"lista por número (54321)"_s, u"54321"_s, 1) && certo;
            certo = doMedeLista(saida, u"lista por nome comum (MERCADO)"_s, u"MERCADO"_s, LINHAS_LISTA) && certo;
            // One customer's invoices, about one in 3,000: fewer than a page, so every invoice is looked at.
            certo = doMedeLista(saida, u"lista por nome de um cliente (BOA VISTA 1777)"_s, u"BOA VISTA 1777"_s,
                        doNotasDoCliente(1777))
                && certo;
        }
        // The connection must close before the database engine is unloaded at exit.
        std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
    } catch (const std::exception &e) {
        saida << u"erro: "_s << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
    if (!certo)
        saida << u"FALHOU"_s << Qt::endl;
    return certo ? 0 : 1;
}
