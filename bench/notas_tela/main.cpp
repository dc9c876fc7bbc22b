// Speed of opening a large invoice on the invoice screen.
//
// One invoice of 990 items (40 products of mixed taxation: plain ICMS, reduced base, ST with MVA, IPI,
// deferral, FCP; quantities, prices and discounts that vary item by item) composed and stored as the
// screens would, on a fresh embedded installation. Then, as the list's Editar does: the list's row put
// in edit state, the invoice screen built on it and shown, events processed until the items grid holds
// every item and the header's total is on screen; then the screen is closed and the row cancelled.
// Median and worst of several runs after a warm-up run; target 300 ms.
#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "DBGrid.h"
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Dialog.WindowsAlert.h"
#include "Firebird.Embarcado.h"
#include "Formulario.NfeCadastro.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"
#include "Service.Instalacao.h"
#include "Service.Nfe.h"
#include "Service.NfeComposicao.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int ITENS = 990;
constexpr int PRODUTOS = 40;
constexpr int EXECUCOES = 9;
constexpr double ALVO_MS = 300;

void doExec(const QString &aSql)
{
    TFactoryDataset::New()->Connection(dmDados->fConexao)->Sql(aSql)->ExecSQL();
}

// Issuer in São Paulo (regular regime), a customer in Rio de Janeiro, the operation, and products
// whose taxation cycles through the common cases.
void doCadastros()
{
    doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS, SERIE, SERIE_INICIAL, "
           "WS_TIPO_AMBIENTE, CRT, UF) VALUES (1, 'EMISSOR UM LTDA', '11222333000181', 'ATIVO', 1, 1, 'H', 3, "
           "'SP')"_s);
    doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, CNPJ_CPF, UF, ATIVO, CONSUMIDOR_FINAL) VALUES "
           "(1, 1, 'COMERCIO CARIOCA LTDA', '44555666000172', 'RJ', 'S', 0)"_s);
    doExec(u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (905, 'VENDA DE MERCADORIA')"_s);
    doExec(u"INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, ALIQ_NACIONAL, ALIQ_IMPORTADO, ALIQ_ESTADUAL, "
           "ALIQ_MUNICIPAL, DESCRICAO) VALUES ('73181500', '', 0, 11.2, 13.1, 18, 0, 'PARAFUSOS')"_s);
    doExec(u"INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, ALIQ_NACIONAL, ALIQ_IMPORTADO, ALIQ_ESTADUAL, "
           "ALIQ_MUNICIPAL, DESCRICAO) VALUES ('22030000', '', 0, 13.45, 15.45, 18, 0, 'CERVEJAS')"_s);
    static const char *const nomes[] = { "PARAFUSO SEXTAVADO", "PORCA", "ARRUELA LISA", "CERVEJA LATA",
        "CHAVE DE FENDA", "BROCA ACO RAPIDO", "DISCO DE CORTE", "LUVA DE RASPA" };
    for (int p = 1; p <= PRODUTOS; ++p) {
        const int v = p % 6;
        const QString cst = v == 1 ? u"20"_s : v == 2 ? u"10"_s : v == 4 ? u"51"_s : u"00"_s;
        const QString ncm = p % 2 ? u"73181500"_s : u"22030000"_s;
        doExec(u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, UND, ORIGEM, CST, "
               "ICMS_ALIQUOTA, REDUCAO_BC_ICMS, ICMSST_BASE, ICMSST_MVA, ICMSST_ALIQUOTA, FCP_ALIQUOTA, "
               "PIS_ALIQUOTA, COFINS_ALIQUOTA, ID_CSTPIS, ID_CSTCOFINS, ID_CSTIPI, IPI_ALIQUOTA, VL_UNITARIO, "
               "VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, DEVOL_CFOP_DENTRO, DEVOL_CFOP_FORA, NCM) VALUES (%1, 1, "
               "'P%1', '%2 %1', 'UN', 0, '%3', %4, %5, %6, %7, %8, %9, 1.65, 7.6, '01', '01', '%10', %11, %12, "
               "5102, 6102, 5202, 6202, '%13')"_s.arg(p)
                   .arg(QLatin1StringView(nomes[p % 8]), cst)
                   .arg(v == 2 ? 12 : 18)
                   .arg(v == 1 ? u"33.33"_s : u"NULL"_s, v == 2 ? u"100"_s : u"NULL"_s, v == 2 ? u"40"_s : u"NULL"_s,
                       v == 2 ? u"18"_s : u"NULL"_s, v == 5 ? u"2"_s : u"NULL"_s)
                   .arg(v == 3 ? u"50"_s : u"53"_s, v == 3 ? u"10"_s : u"NULL"_s)
                   .arg(QString::number(2.5 + p * 1.37, 'f', 2), ncm));
    }
}

// The invoice composed as the operator would type it and stored in one transaction.
int doGravaNota()
{
    QJsonArray itens;
    for (int n = 0; n < ITENS; ++n) {
        QJsonObject item { { u"produto"_s, u"P%1"_s.arg(1 + (n * 7) % PRODUTOS) },
            { u"QUANTIDADE"_s, QString::number(1 + (n * 13) % 40 + (n % 3) * 0.25, 'f', 2).toDouble() },
            { u"VL_UNITARIO"_s, QString::number(3.15 + (n * 37 % 2000) / 100.0, 'f', 2).toDouble() } };
        if (n % 7 == 0)
            item.insert(u"VL_DESCONTO"_s, QString::number(0.05 + (n % 5) * 0.1, 'f', 2).toDouble());
        itens.append(item);
    }
    const QJsonObject nota { { u"cliente"_s, u"44555666000172"_s },
        { u"cabecalho"_s, QJsonObject { { u"ID_NATOPERACAO"_s, 905 }, { u"MEIO_PAGAMENTO"_s, u"01"_s } } },
        { u"itens"_s, itens } };
    return TServiceNfeComposicao::doCriar(nota).Numero;
}

QString Moeda(const QVariant &aValor)
{
    return u"R$ "_s + QLocale(QLocale::Portuguese, QLocale::Brazil).toString(aValor.toDouble(), 'f', 2);
}

// Counts the paint events a widget receives, so the timing stops only once the rows were drawn.
class TPinturas : public QObject
{
public:
    int Vezes = 0;

protected:
    bool eventFilter(QObject *aObjeto, QEvent *aEvento) override
    {
        if (aEvento->type() == QEvent::Paint)
            ++Vezes;
        return QObject::eventFilter(aObjeto, aEvento);
    }
};

struct TAbertura
{
    double Ms = 0;
    int Linhas = 0;
    QString Total;
};

// From the list's row to the screen showing every item and the total, as the list's Editar opens it
// (without the modal loop, which would never return here).
TAbertura doAbre(TClientDataSet &aLista, int aNumero)
{
    for (aLista.First(); !aLista.Eof(); aLista.Next())
        if (aLista.FieldByName(u"NUMERO"_s).AsInteger() == aNumero)
            break;
    if (aLista.Eof())
        throw EQuillon(u"a nota %1 não está na lista"_s.arg(aNumero));
    const QString esperado = Moeda(aLista.FieldByName(u"VL_TOTAL_NF"_s).Value());
    TAbertura r;
    QElapsedTimer relogio;
    relogio.start();
    aLista.Edit();
    {
        TfrmNfeCadastro tela(&aLista);
        TPinturas pinturas;
        tela.grdItens()->viewport()->installEventFilter(&pinturas);
        tela.show();
        QCoreApplication::processEvents();
        // Until the screen is on view, the grid holds every item and has drawn them, and the total is
        // written.
        while (!(tela.isVisible() && tela.grdItens()->isVisible() && pinturas.Vezes > 0
            && tela.grdItens()->model()->rowCount() == ITENS && tela.lblTotalNfe()->text() == esperado)) {
            if (relogio.elapsed() > 30000)
                break;
            QCoreApplication::processEvents();
        }
        r.Ms = relogio.nsecsElapsed() / 1e6;
        r.Linhas = tela.grdItens()->model()->rowCount();
        r.Total = tela.lblTotalNfe()->text();
        tela.close();
    }
    aLista.Cancel();
    QCoreApplication::processEvents();
    if (r.Linhas != ITENS || r.Total != esperado)
        throw EQuillon(
            u"a tela mostrou %1 itens e %2 (esperados %3 e %4)"_s.arg(r.Linhas).arg(r.Total).arg(ITENS).arg(esperado));
    return r;
}
} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform warns on every window it cannot size by hints; that says nothing here.
    qInstallMessageHandler([](QtMsgType aTipo, const QMessageLogContext &aContexto, const QString &aMensagem) {
        if (!aMensagem.contains(u"propagateSizeHints"_s))
            qt_message_output(aTipo, aContexto, aMensagem);
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream saida(stdout);
    QTemporaryDir tmp;
    QStringList dialogos;
    TfrmWindowsAlert::doDefineRespondedor([&](TTipoMensagem, const QString &aTitulo, const QString &aMensagem) {
        dialogos << aTitulo + u": "_s + aMensagem;
        return int(TfrmWindowsAlert::RESULTADO_NAO);
    });
    bool certo = true;
    try {
        const QString pasta = tmp.filePath(u"instalacao"_s);
        TServiceInstalacao::doCriarInstalacao(pasta);
        THelperPastas::doDefinePastaInstalacao(pasta);
        const QString banco = QDir(pasta).filePath(TServiceInstalacao::NomeBanco());
        TFirebirdEmbarcado::doDefineEscritaForcada(banco, u"SYSDBA"_s, false);
        iConexaoPtr conexao
            = TFactoryConexao::New(tbFirebird, teQtSql)->DataBase(banco)->User(u"SYSDBA"_s)->LerParametros();
        {
            TdmDados dados(conexao);
            doCadastros();
            dados.doCarregaEmissores();
            dados.fIdEmpresaEmissora = 1;

            QElapsedTimer relogio;
            relogio.start();
            const int numero = doGravaNota();
            saida << u"carga: nota %1 com %2 itens de %3 produtos em %4 s"_s.arg(numero).arg(ITENS).arg(PRODUTOS).arg(
                relogio.elapsed() / 1000.0, 0, 'f', 1)
                  << Qt::endl;

            TClientDataSet lista;
            TServiceNfe::doConsultar(QString(), lista, 100);
            std::vector<double> tempos;
            QString total;
            QString impostos;
            for (int i = 0; i <= EXECUCOES; ++i) {
                const TAbertura a = doAbre(lista, numero);
                total = a.Total;
                if (i > 0)
                    tempos.push_back(a.Ms);
            }
            for (lista.First(); !lista.Eof(); lista.Next())
                if (lista.FieldByName(u"NUMERO"_s).AsInteger() == numero)
                    impostos = u"ICMS %1, ST %2, IPI %3"_s.arg(Moeda(lista.FieldByName(u"VL_ICMS"_s).Value()),
                        Moeda(lista.FieldByName(u"VL_ICMS_ST"_s).Value()),
                        Moeda(lista.FieldByName(u"VL_IPI"_s).Value()));
            std::sort(tempos.begin(), tempos.end());
            const double mediana = tempos[tempos.size() / 2];
            saida
                << u"abrir nota de %1 itens na tela: mediana %2 ms, pior %3 ms (alvo %4 ms) %5 [%6 itens, total %7; %8]"_s
                       .arg(ITENS)
                       .arg(mediana, 0, 'f', 1)
                       .arg(tempos.back(), 0, 'f', 1)
                       .arg(ALVO_MS, 0, 'f', 0)
                       .arg(mediana <= ALVO_MS ? u"OK"_s : u"ACIMA DO ALVO"_s)
                       .arg(ITENS)
                       .arg(total, impostos)
                << Qt::endl;
            if (!dialogos.isEmpty()) {
                saida << u"FALHOU: diálogos durante a abertura: "_s << dialogos.join(u" | "_s) << Qt::endl;
                certo = false;
            }
        }
        std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
    } catch (const std::exception &e) {
        saida << u"erro: "_s << QString::fromUtf8(e.what()) << Qt::endl;
        if (!dialogos.isEmpty())
            saida << u"diálogos: "_s << dialogos.join(u" | "_s) << Qt::endl;
        return 1;
    }
    if (!certo)
        saida << u"FALHOU"_s << Qt::endl;
    return certo ? 0 : 1;
}
