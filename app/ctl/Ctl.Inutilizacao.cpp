// inutilizar: declares a range of invoice numbers void at SEFAZ for the working issuer, in its current
// environment and this year. Progress and the dialogs' texts go to standard error; standard output gets
// SEFAZ's code, its reason, the protocol and the receipt date-time, separated by tabs.
#include "Ctl.Comandos.h"
#include "Ctl.Motor.h"
#include "Inutilizacao.NFe.h"

#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Quillon.Erro.h"
#include "Service.Nfe.h"

#include <QDate>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {
// The parsed command line of inutilizar; the bounds stay 0 until given, and doLeFaixa refuses to
// return without both of them and the reason.
struct TFaixaCtl
{
    // Empty when --serie was not given; the series of new invoices is used then.
    std::optional<int> Serie;
    int Inicio = 0;
    int Fim = 0;
    QString Motivo;
};

// Only positive integers after trimming: " 7 " gives 7, while "0", "-3" and "5a" throw a usage
// error naming the option.
int doInteiro(const QString &aOpcao, const QString &aValor)
{
    bool ok = false;
    const int v = aValor.trimmed().toInt(&ok);
    if (!ok || v <= 0)
        throw EUsoCtl(u"valor inválido em %1: %2"_s.arg(aOpcao, aValor));
    return v;
}

// Each option is read as "--opcao valor" or "--opcao=valor"; a bare word is refused, and a
// repeated option keeps its last value.
TFaixaCtl doLeFaixa(const QStringList &aArgs)
{
    TFaixaCtl r;
    bool temInicio = false, temFim = false, temMotivo = false;
    for (qsizetype i = 0; i < aArgs.size(); ++i) {
        QString opcao = aArgs.at(i);
        QString valor;
        const qsizetype igual = opcao.indexOf(u'=');
        // The split is at the first "=", so "--motivo=a=b" gives the reason "a=b".
        if (opcao.startsWith(u"--"_s) && igual > 0) {
            valor = opcao.mid(igual + 1);
            opcao = opcao.left(igual);
        } else if (opcao.startsWith(u"--"_s)) {
            // Without "=", the next argument is the value even if it starts with "--": "--motivo
            // --fim" takes "--fim" as the reason.
            if (i + 1 >= aArgs.size())
                throw EUsoCtl(u"a opção %1 precisa de um valor"_s.arg(opcao));
            valor = aArgs.at(++i);
        } else {
            throw EUsoCtl(u"argumento inesperado: %1"_s.arg(opcao));
        }
        if (opcao == u"--serie"_s) {
            r.Serie = doInteiro(opcao, valor);
        } else if (opcao == u"--inicio"_s) {
            r.Inicio = doInteiro(opcao, valor);
            temInicio = true;
        } else if (opcao == u"--fim"_s) {
            r.Fim = doInteiro(opcao, valor);
            temFim = true;
        } else if (opcao == u"--motivo"_s) {
            // The reason is kept untrimmed; doVerificaEntrada judges its content.
            r.Motivo = valor;
            temMotivo = true;
        } else {
            throw EUsoCtl(u"argumento inesperado: %1"_s.arg(opcao));
        }
    }
    // --serie is optional; the range and the reason are required.
    if (!temInicio || !temFim || !temMotivo)
        throw EUsoCtl(u"informe --inicio N --fim M --motivo TEXTO"_s);
    return r;
}

int doInutilizar(TCtlContexto &aContexto)
{
    const TFaixaCtl faixa = doLeFaixa(aContexto.Argumentos);
    aContexto.doAbreComEmissor();
    // The series of new invoices unless --serie says otherwise, in the issuer's current environment.
    TNumeracaoNfe onde = TServiceNfe::doNumeracaoNovaNfe(dmDados->fIdEmpresaEmissora);
    if (faixa.Serie)
        onde.Serie = *faixa.Serie;
    // The year of the local current date is sent along with the range.
    const int ano = QDate::currentDate().year();
    // An empty string means the input is accepted; any other text is thrown as a usage error
    // before the data module is built.
    const QString erro
        = TFluxoInutilizacaoNFe::doVerificaEntrada(ano, onde.Serie, faixa.Inicio, faixa.Fim, faixa.Motivo);
    if (!erro.isEmpty())
        throw EUsoCtl(erro);

    // The data module lives only for this call; doPreparar and OnAlerta give it handlers that hold
    // references to aContexto.Erro, which outlives it here.
    TdmNFe dm;
    QTextStream &saidaErro = aContexto.Erro;
    TCtlMotor::doPreparar(dm, saidaErro);
    TFluxoInutilizacaoNFe fluxo(dm);
    // Dialogs print as title and text on standard error instead of opening windows.
    fluxo.OnAlerta = [&saidaErro](const QString &aTitulo, const QString &aTexto) {
        TCtlMotor::doAlerta(saidaErro, aTitulo, aTexto);
    };
    const TResultadoInutilizacao r
        = fluxo.doAutorizarInutilizacao(onde.Serie, ano, faixa.Motivo, onde.Ambiente, faixa.Inicio, faixa.Fim);
    // Flattened so a multi-line reason stays in one tab-separated field.
    const QString motivo = TCtlMotor::LinhaUnica(r.Motivo);
    aContexto.Saida << r.CStat << '\t' << motivo << '\t' << r.Protocolo << '\t' << r.DhRecbto.toString(Qt::ISODate)
                    << "\n";
    // Exit 0 only for cStat 102, the code this command takes as the range registered; any other
    // status still prints its line and exits 1.
    return r.CStat == 102 ? 0 : 1;
}

// An empty verb: the command stands alone as "inutilizar".
const TCtlRegistro inutilizar(
    { u"inutilizar"_s, QString(), u"[--emissor ID|CNPJ] [--serie S] --inicio N --fim M --motivo TEXTO"_s,
        u"Inutiliza na SEFAZ a faixa de números do ano corrente (recusa números de notas gravadas); mostra cStat, "
        "motivo, protocolo e data (saída 0 só se registrada)."_s,
        doInutilizar });
} // namespace
