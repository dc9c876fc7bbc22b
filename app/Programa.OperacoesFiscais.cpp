#include "Programa.OperacoesFiscais.h"

#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.NfeConsulta.h"
#include "Formulario.NfeMensagemStatus.h"
#include "Helper.Log.h"
#include "Helper.System.h"
#include "Nfe.Status.h"
#include "Quillon.Erro.h"
#include "Service.SefazRegistro.h"

#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {
TdmNFe *g_dm = nullptr;

// One workflow per operation, its alerts shown over aPai.
TAutorizacaoNFe doNovaAutorizacao(QWidget *aPai)
{
    TAutorizacaoNFe a(*g_dm);
    a.OnAlerta = [aPai](TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto) {
        TOperacoesFiscaisPrograma::doMostrarAlerta(aPai, aTipo, aTitulo, aTexto);
    };
    return a;
}

// Runs one operation; an error it raises (before anything was sent) closes the status window and is
// shown under "ERRO".
template<typename F> void doExecutar(QWidget *aPai, F &&aOperacao)
{
    try {
        aOperacao();
    } catch (const EQuillon &e) {
        TfrmNfeMensagemStatus::Fechar();
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), aPai);
    } catch (const std::exception &e) {
        TfrmNfeMensagemStatus::Fechar();
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), aPai);
    }
    TfrmNfeMensagemStatus::Fechar();
}

// SEFAZ can be reached when the working issuer's authoriser answers a TCP connection. A configuration
// that cannot be read lets the operation itself report what is wrong.
bool doPossuiConexaoSefaz()
{
    QString url;
    try {
        g_dm->doConfiguraNFe();
        const TConfiguracoesWebServices &c = g_dm->FiscalNFe.Configuracoes;
        url = g_dm->FiscalNFe.TabelaServicos()
                  .doResolve(
                      u"NFe"_s, c.UF, c.FormaEmissao, c.Ambiente == TAmbienteWS::taProducao, TServicoNFe::StatusServico)
                  .url;
    } catch (const EQuillon &) {
        return true;
    }
    return url.isEmpty() ? THelperSystem::IsPossuiInternet() : THelperSystem::IsPossuiInternet(url);
}
} // namespace

void TOperacoesFiscaisPrograma::doMostrarAlerta(
    QWidget *aPai, TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto)
{
    TfrmNfeMensagemStatus::Fechar();
    switch (aTipo) {
    case TTipoAlertaSefaz::Sucesso:
        // The service status closes by itself after a while; other successes wait for the user.
        if (aTitulo == u"RETORNO DA CONSULTA"_s)
            TfrmWindowsAlert::doExibeDialog(tmSuccess, aTitulo, 20, aTexto, aPai);
        else
            TfrmWindowsAlert::doExibeDialogSuccess(aTitulo, aTexto, aPai);
        break;
    case TTipoAlertaSefaz::Informacao:
        TfrmWindowsAlert::doExibeDialogInformation(aTitulo, aTexto, aPai);
        break;
    case TTipoAlertaSefaz::Perigo:
        TfrmWindowsAlert::doExibeDialogDanger(aTitulo, aTexto, aPai);
        break;
    }
}

void TOperacoesFiscaisPrograma::doInstalar(TdmNFe &aDm)
{
    g_dm = &aDm;
    aDm.OnMensagemStatus = [](const QString &aAmbiente, const QString &aMensagem) {
        TfrmNfeMensagemStatus::MensagemStatus(aAmbiente, aMensagem);
    };
    aDm.OnFecharMensagem = [] { TfrmNfeMensagemStatus::Fechar(); };

    TOperacoesFiscaisNfe &op = TfrmNfeConsulta::OperacoesFiscais();
    op.PossuiConexao = [] { return doPossuiConexaoSefaz(); };
    op.Autorizar = [](QWidget *aPai, int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdCliente) {
        doExecutar(aPai, [&] { doNovaAutorizacao(aPai).doPreparaAutorizaNFe(aNumero, aSerie, aAmbiente, aIdCliente); });
    };
    op.ConsultarTimeout = [](QWidget *aPai, int aNumero, int aSerie, const QString &aAmbiente) {
        doExecutar(aPai, [&] { doNovaAutorizacao(aPai).doConsultaNFeTimeout(aNumero, aSerie, aAmbiente); });
    };
    op.ConsultarNfe = [](QWidget *aPai, const QString &aChave) {
        doExecutar(aPai, [&] { doNovaAutorizacao(aPai).doConsultaStatusNFe(aChave); });
    };
    op.StatusSefaz = [](QWidget *aPai) { doExecutar(aPai, [&] { doNovaAutorizacao(aPai).doConsultaStatusSEFAZ(); }); };
    op.RecuperarPendentes = [](QWidget *aPai) { doOferecerRecuperacao(aPai, true); };
}

QString TOperacoesFiscaisPrograma::TextoResumo(const QList<TResultadoSefaz> &aResultados)
{
    QStringList linhas;
    for (const TResultadoSefaz &r : aResultados) {
        QString linha = u"NF-e Nº %1 (série %2): "_s.arg(r.Numero, 5, 10, QChar(u'0')).arg(r.Serie);
        if (r.Titulo == u"ERRO"_s) {
            linha += u"não consultada - "_s + r.Texto.simplified();
        } else {
            linha += TfrmNfeConsulta::LegendaSituacao(r.Situacao).Legenda;
            if (r.CStat > 0)
                linha += u" - %1 %2"_s.arg(r.CStat).arg(r.Motivo);
        }
        linhas << linha;
    }
    return linhas.join(u"\r\n"_s);
}

void TOperacoesFiscaisPrograma::doOferecerRecuperacao(QWidget *aPai, bool aAvisarSemPendentes)
{
    if (!g_dm || !dmDados || dmDados->fIdEmpresaEmissora <= 0)
        return;
    int quantidade = 0;
    try {
        quantidade = TServiceNfeAssinada::doPendentes()->RecordCount();
    } catch (const EQuillon &e) {
        THelperLog::doGravaLogPrograma(u"NF-e pendentes não verificadas: "_s + e.mensagem());
        return;
    }
    if (quantidade == 0) {
        // At start-up nothing is said when nothing waits; asked from the list, it says so.
        if (aAvisarSemPendentes)
            TfrmWindowsAlert::doExibeDialogInformation(
                u"CONSULTA DAS NF-E PENDENTES"_s, u"NENHUMA NF-E AGUARDANDO RESPOSTA DA SEFAZ."_s, aPai);
        return;
    }
    if (TfrmWindowsAlert::doExibeConfirmation(u"NF-E AGUARDANDO A SEFAZ"_s,
            u"%1 NF-e deste emissor ainda não tem a resposta final da SEFAZ (timeout, fila, consumo indevido ou "
            "duplicidade).\r\n\r\nDESEJA CONSULTÁ-LAS AGORA NA SEFAZ ?"_s.arg(quantidade),
            aPai)
        != TfrmWindowsAlert::RESULTADO_SIM)
        return;
    QList<TResultadoSefaz> resultados;
    doExecutar(aPai, [&] {
        TAutorizacaoNFe a(*g_dm);
        // One summary instead of one dialog per invoice.
        a.OnAlerta = [](TTipoAlertaSefaz, const QString &, const QString &) {};
        resultados = a.doRecuperarPendentes();
    });
    if (!resultados.isEmpty())
        TfrmWindowsAlert::doExibeDialogInformation(u"CONSULTA DAS NF-E PENDENTES"_s, TextoResumo(resultados), aPai);
}
