// The program's own time for one whole authorisation of a 20-item invoice: load the issuer and the
// invoice, configure the engine from the issuer's row, fill, generate, sign, validate, check the
// business rules, send, and store SEFAZ's answer. The installation is fresh (embedded Firebird), the
// issuer's A1 sits in its row and the SEFAZ stand-in answers on loopback over real TLS. What the
// transport spent waiting on the network (connection, TLS handshake, the stand-in's own work) is
// taken out; the rest is the program's. The median is compared with the target.
#include "Ambiente.Sefaz.h"
#include "Autorizacao.NFe.h"
#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Dataset.Factory.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"
#include "Service.Emissor.h"
#include "Service.Instalacao.h"
#include "Service.NfeComposicao.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>

#if defined(Q_OS_UNIX)
#include <ctime>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr double kMetaMs = 40.0;
constexpr int kItens = 20;
constexpr int kAquecimento = 3;
constexpr int kRodadasPadrao = 30;
constexpr qint64 kCliente = 10;

// CPU time of the calling thread: the program's work whatever else the machine runs. The stand-in
// answers from its own thread, so its work is not counted here.
double TempoCpuThreadMs()
{
#if defined(Q_OS_UNIX)
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
#else
    return 0;
#endif
}

void doExec(const QString &aSql)
{
    TFactoryDataset::New()->Connection(dmDados->fConexao)->Sql(aSql)->ExecSQL();
}

QString doTexto(const QString &aSql)
{
    return TFactoryDataset::New()->Connection(dmDados->fConexao)->Sql(aSql)->ToResultString();
}

void doGravar(const QString &aCaminho, const QByteArray &aConteudo)
{
    QFile f(aCaminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(aConteudo) != aConteudo.size())
        throw EQuillon(u"não foi possível gravar %1"_s.arg(aCaminho));
}

// A fresh installation with one issuer (its A1 and password in the row, as the issuer screen stores
// them), its engine pointed at the stand-in and trusting the stand-in's authority, one customer and
// kItens products.
void doPrepararInstalacao(TAmbienteSefaz &aSefaz, const QString &aPasta)
{
    TServiceInstalacao::doCriarInstalacao(aPasta);
    THelperPastas::doDefinePastaInstalacao(aPasta);
    doGravar(QDir(aPasta).filePath(u"FiscalNFeServicos.ini"_s), aSefaz.fake.TextoTabelaHomologacao().toUtf8());
    doGravar(QDir(aPasta).filePath(u"ca-teste.pem"_s), aSefaz.Autoridade().CaPem());
    THelperIni::doGravaString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL, QDir(aPasta).filePath(u"ca-teste.pem"_s));
}

qint64 doCadastrar(TAmbienteSefaz &aSefaz)
{
    TClientDataSet emissor;
    TServiceEmissor::doNovoEmissor(emissor);
    const std::pair<const char16_t *, QVariant> valores[]
        = { { u"RAZAO_SOCIAL", u"EMISSOR UM LTDA"_s }, { u"CNPJ", u"11222333000181"_s }, { u"IE", u"110042490114"_s },
              { u"CEP", u"01310100"_s }, { u"ENDERECO", u"AV PAULISTA"_s }, { u"NUMERO", u"1000"_s },
              { u"BAIRRO", u"BELA VISTA"_s }, { u"CIDADE", 3550308 }, { u"DESC_CIDADE", u"SAO PAULO"_s },
              { u"UF", u"SP"_s }, { u"FONE", u"1130000000"_s }, { u"WS_TIPO_AMBIENTE", u"H"_s }, { u"CRT", 3 },
              { u"SERIE", 1 }, { u"SERIE_INICIAL", 1 }, { u"TIPO_CERTIFICADO", u"A1"_s } };
    for (const auto &[campo, valor] : valores)
        emissor.FieldByName(QString::fromUtf16(campo)).setValue(valor);
    emissor.FieldByName(u"CERTIFICADO"_s).setAsBytes(aSefaz.a1.pfx);
    emissor.FieldByName(u"CERTIFICADO_SENHA"_s).setAsString(QString::fromUtf8(aSefaz.a1.senha));
    TServiceEmissor::doGravar(emissor);
    const qint64 id = emissor.FieldByName(u"ID_EMPRESA"_s).AsLargeInt();

    doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, TIPO_PESSOA, CONTRIBUINTE, CNPJ_CPF, IE_RG, CEP, "
           "ENDERECO, NUMERO, BAIRRO, CIDADE, MUNICIPIO, UF, ATIVO, CONSUMIDOR_FINAL) VALUES (%1, %2, 'COMERCIO "
           "PAULISTA LTDA', 'J', 'S', '44555666000181', '110.042.490.114', '13010000', 'RUA DAS FLORES', '10', "
           "'CENTRO', 3509502, 'CAMPINAS', 'SP', 'S', 0)"_s.arg(kCliente)
               .arg(id));
    for (int i = 1; i <= kItens; ++i)
        doExec(u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, GTIN, DESCRICAO, UND, NCM, ORIGEM, CST, "
               "ICMS_BASE, ICMS_ALIQUOTA, ID_CSTPIS, PIS_ALIQUOTA, ID_CSTCOFINS, COFINS_ALIQUOTA, ID_CSTIPI, IPI_BASE, "
               "IPI_ALIQUOTA, IPI_ENQUADRAMENTO, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA) VALUES (%1, %2, 'P%3', "
               "'7891234567895', 'PRODUTO DE TESTE %3', 'UN', '73181500', 0, '00', 100, 18, '01', 1.65, '01', 7.6, "
               "'53', 100, 0, '999', 5102, 6102)"_s.arg(i)
                   .arg(id)
                   .arg(i, 2, 10, QChar(u'0')));
    dmDados->doCarregaEmissores();
    dmDados->fIdEmpresaEmissora = id;
    return id;
}

// A new invoice in typing, composed as the command line composes it.
TNumeracaoNfe doNovaNota()
{
    QJsonArray itens;
    for (int i = 1; i <= kItens; ++i)
        itens.append(QJsonObject { { u"produto"_s, u"P%1"_s.arg(i, 2, 10, QChar(u'0')) },
            { u"QUANTIDADE"_s, 1 + i % 4 }, { u"VL_UNITARIO"_s, 3.35 + i * 0.17 } });
    const TNumeracaoNfe onde = TServiceNfeComposicao::doCriar(QJsonObject { { u"cliente"_s, u"44555666000181"_s },
        { u"cabecalho"_s,
            QJsonObject { { u"ID_NATOPERACAO"_s, 1 }, { u"MEIO_PAGAMENTO"_s, u"01"_s },
                { u"INFO_COMPLEMENTAR"_s, u"PEDIDO 77"_s } } },
        { u"itens"_s, itens } });
    // SEFAZ refuses an emission time ahead of its clock, whatever the machine's time zone.
    const QString quando = QDateTime::currentDateTime().addSecs(-7200).toString(u"yyyy-MM-dd hh:mm:ss"_s);
    doExec(u"UPDATE TB_NFE SET DT_EMISSAO = '%1', DTHR_SAIDA = '%1' WHERE NUMERO = %2 AND SERIE = %3"_s.arg(quando)
               .arg(onde.Numero)
               .arg(onde.Serie));
    return onde;
}

// The workflow's progress messages mark where each step begins; the steps are timed between them.
struct TPasso
{
    QString Marca; // the message that starts the step (empty: the call itself)
    QString Nome;
};

const QList<TPasso> &Passos()
{
    static const QList<TPasso> p = {
        { QString(), u"consulta do que está guardado"_s },
        { u"Carregando Dados Emissor ..."_s, u"carga do emissor"_s },
        { u"Carregando Dados ..."_s, u"carga da nota"_s },
        { u"Configurando Componente ..."_s, u"configuração do motor"_s },
        { u"Preenchendo Dados ..."_s, u"preenchimento"_s },
        { u"Validando Schemas e Assinando NF-e ..."_s, u"geração, assinatura e schema"_s },
        { u"Validando Regras de Negócio ..."_s, u"regras de negócio"_s },
        { u"Iniciando Envio ..."_s, u"guarda antes do envio"_s },
        { u"Enviando dados da NF-e..."_s, u"envio sem a rede"_s },
        { u"#fechar"_s, u"gravação da resposta"_s },
    };
    return p;
}

struct TAmostras
{
    QList<double> Valores;
    void doAdd(double aValor) { Valores << aValor; }
    double Quantil(double aQ) const
    {
        if (Valores.isEmpty())
            return 0;
        QList<double> v = Valores;
        std::sort(v.begin(), v.end());
        return v.at(std::min<qsizetype>(v.size() - 1, qsizetype(aQ * v.size())));
    }
    QString TextoCurto() const { return u"%1 / %2 ms"_s.arg(Quantil(0.5), 6, 'f', 2).arg(Quantil(0.9), 6, 'f', 2); }
    double Maximo() const { return Valores.isEmpty() ? 0 : *std::max_element(Valores.begin(), Valores.end()); }
    QString Texto() const
    {
        return u"mediana %1 ms, p90 %2 ms, máx %3 ms"_s.arg(Quantil(0.5), 0, 'f', 2)
            .arg(Quantil(0.9), 0, 'f', 2)
            .arg(Maximo(), 0, 'f', 2);
    }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    int rodadas = kRodadasPadrao;
    if (argc > 1) {
        rodadas = QString::fromLocal8Bit(argv[1]).toInt();
        if (rodadas <= 0) {
            out << "uso: bench_autorizacao [rodadas]\n";
            return 2;
        }
    }

    try {
        TAmbienteSefaz sefaz;
        QTemporaryDir raiz;
        doPrepararInstalacao(sefaz, raiz.filePath(u"instalacao"_s));
        TdmDados dados;
        doCadastrar(sefaz);

        // Every invoice is composed before the timing starts.
        QList<TNumeracaoNfe> notas;
        for (int i = 0; i < kAquecimento + rodadas; ++i)
            notas << doNovaNota();

        TdmNFe dm;
        QElapsedTimer relogio;
        struct TMarca
        {
            QString Mensagem;
            qint64 ParedeNs = 0;
            double CpuMs = 0;
        };
        QList<TMarca> marcas;
        dm.OnMensagemStatus = [&](const QString &, const QString &aMensagem) {
            marcas.append({ aMensagem, relogio.nsecsElapsed(), TempoCpuThreadMs() });
        };
        dm.OnFecharMensagem = [&] { marcas.append({ u"#fechar"_s, relogio.nsecsElapsed(), TempoCpuThreadMs() }); };

        TAmostras proprio;
        TAmostras cpu;
        TAmostras rede;
        QList<TAmostras> porPasso(Passos().size());
        QList<TAmostras> cpuPorPasso(Passos().size());
        QStringList falhas;

        for (int i = 0; i < notas.size(); ++i) {
            const TNumeracaoNfe &nota = notas.at(i);
            const bool medir = i >= kAquecimento;
            TAutorizacaoNFe fluxo(dm);
            QString alerta;
            fluxo.OnAlerta = [&alerta](TTipoAlertaSefaz, const QString &aTitulo, const QString &aTexto) {
                alerta = aTitulo + u": "_s + aTexto;
            };
            dm.FiscalNFe.Transporte().doZeraMedidas();
            marcas.clear();
            const double cpu0 = TempoCpuThreadMs();
            relogio.start();
            const TResultadoSefaz r = fluxo.doPreparaAutorizaNFe(nota.Numero, nota.Serie, nota.Ambiente, kCliente);
            const qint64 totalNs = relogio.nsecsElapsed();
            const double cpuMs = TempoCpuThreadMs() - cpu0;
            const qint64 redeNs = dm.FiscalNFe.Transporte().TempoEsperaRedeNs();

            const QString gravada = doTexto(
                u"SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1 AND SERIE = %2"_s.arg(nota.Numero).arg(nota.Serie));
            if (!r.Autorizada() || gravada != u"E"_s) {
                falhas << u"nota %1: situação %2 (gravada %3), cStat %4 %5 %6"_s.arg(nota.Numero)
                              .arg(r.Situacao, gravada)
                              .arg(r.CStat)
                              .arg(r.Motivo, alerta);
                continue;
            }
            if (!medir)
                continue;
            proprio.doAdd((totalNs - redeNs) / 1e6);
            cpu.doAdd(cpuMs);
            rede.doAdd(redeNs / 1e6);

            // Each step runs from its mark to the next mark found; the network wait is all in the send.
            QList<TMarca> inicio(Passos().size(), TMarca { QString(), -1, 0 });
            inicio[0] = TMarca { QString(), 0, cpu0 };
            qsizetype de = 0;
            for (int p = 1; p < Passos().size(); ++p)
                for (qsizetype m = de; m < marcas.size(); ++m)
                    if (marcas.at(m).Mensagem == Passos().at(p).Marca) {
                        inicio[p] = marcas.at(m);
                        de = m + 1;
                        break;
                    }
            for (int p = 0; p < Passos().size(); ++p) {
                if (inicio.at(p).ParedeNs < 0)
                    continue;
                TMarca fim { QString(), totalNs, cpu0 + cpuMs };
                for (int q = p + 1; q < Passos().size(); ++q)
                    if (inicio.at(q).ParedeNs >= 0) {
                        fim = inicio.at(q);
                        break;
                    }
                qint64 ns = fim.ParedeNs - inicio.at(p).ParedeNs;
                if (Passos().at(p).Marca == u"Enviando dados da NF-e..."_s)
                    ns -= redeNs;
                porPasso[p].doAdd(ns / 1e6);
                cpuPorPasso[p].doAdd(fim.CpuMs - inicio.at(p).CpuMs);
            }
        }

        out << "bench_autorizacao: autorização de NF-e de " << kItens
            << " itens pelo fluxo do programa (Firebird embarcado, simulador da SEFAZ em 127.0.0.1 com TLS), "
            << rodadas << " rodadas após " << kAquecimento << " de aquecimento\n";
        if (!falhas.isEmpty()) {
            out << "  " << falhas.size() << " nota(s) não autorizada(s) — a medida não vale:\n";
            for (const QString &f : std::as_const(falhas))
                out << "    " << f << "\n";
            return 1;
        }
        // The wall clock counts what else the machine runs (disk included); the thread's CPU time does
        // not, and in the send it includes the client's side of the TLS handshake.
        out << "  por passo: tempo de parede | CPU da thread (medianas e p90)\n";
        for (int p = 0; p < Passos().size(); ++p)
            out << "    " << Passos().at(p).Nome.leftJustified(32) << porPasso.at(p).TextoCurto() << " | "
                << cpuPorPasso.at(p).TextoCurto() << "\n";
        out << "  espera de rede (conexão, TLS, simulador): " << rede.Texto() << "\n";
        out << "  CPU da thread do programa (inclui o TLS do cliente): " << cpu.Texto() << "\n";
        const double mediana = proprio.Quantil(0.5);
        const bool ok = mediana <= kMetaMs;
        out << "  tempo próprio do programa (parede menos a espera de rede): " << proprio.Texto()
            << " (meta: mediana <= " << kMetaMs << " ms) -> " << (ok ? "OK" : "ACIMA DA META") << "\n";
        return ok ? 0 : 1;
    } catch (const EQuillon &e) {
        out << "bench_autorizacao: " << e.mensagem() << "\n";
        return 2;
    }
}
