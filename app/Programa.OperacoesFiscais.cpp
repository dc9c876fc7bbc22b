/*
 * Wires the invoice list's fiscal operations to the NF-e authorisation workflow and to alert
 * dialogs, and offers entry into or exit from contingency and recovery of pending invoices.
 * doInstalar must run first: it stores the data module in a file-level pointer that every
 * operation and doOferecerRecuperacao read, and without it recovery returns at once. Each
 * operation builds a fresh workflow whose alerts go to doMostrarAlerta. It runs inside doExecutar,
 * so errors close the status window and appear under "ERRO", and its result may then go to
 * doOferecerContingencia. The justification dialog below is the default PedirJustificativa.
 */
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
#include "Service.Contingencia.h"
#include "Service.SefazRegistro.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Set by doInstalar. The operation lambdas dereference it directly, so doInstalar must run before
// any of them is called.
TdmNFe *g_dm = nullptr;

// One workflow per operation, its alerts shown over aPai.
TAutorizacaoNFe doNovaAutorizacao(QWidget *aPai)
{
    // The alert lambda captures the parent pointer by value, so the returned workflow can still
    // show alerts after this function returns.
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
    // On an error, the status window is closed before the modal error dialog appears. The final
    // Fechar covers the normal path. Only EQuillon and std::exception are caught; any other
    // exception propagates.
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
        // Configures the module first, so the UF, emission form and environment read next belong
        // to the working issuer.
        g_dm->doConfiguraNFe();
        const TConfiguracoesWebServices &c = g_dm->FiscalNFe.Configuracoes;
        url = g_dm->FiscalNFe.TabelaServicos()
                  .doResolve(
                      u"NFe"_s, c.UF, c.FormaEmissao, c.Ambiente == TAmbienteWS::taProducao, TServicoNFe::StatusServico)
                  .url;
    } catch (const EQuillon &) {
        return true;
    }
    // An empty URL falls back to the general internet check instead of probing the authoriser.
    return url.isEmpty() ? THelperSystem::IsPossuiInternet() : THelperSystem::IsPossuiInternet(url);
}
} // namespace

void TOperacoesFiscaisPrograma::doMostrarAlerta(
    QWidget *aPai, TTipoAlertaSefaz aTipo, const QString &aTitulo, const QString &aTexto)
{
    // Closes the status window before any alert, so the modal alert is not shown next to a stale
    // progress message.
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
    // Sends the data module's progress messages, and its request to close them, to the shared
    // status window.
    aDm.OnMensagemStatus = [](const QString &aAmbiente, const QString &aMensagem) {
        TfrmNfeMensagemStatus::MensagemStatus(aAmbiente, aMensagem);
    };
    aDm.OnFecharMensagem = [] { TfrmNfeMensagemStatus::Fechar(); };

    // The consult screen owns one shared operations table, and assigning its members here is what
    // gives its actions something to run.
    TOperacoesFiscaisNfe &op = TfrmNfeConsulta::OperacoesFiscais();
    op.PossuiConexao = [] { return doPossuiConexaoSefaz(); };
    op.Autorizar = [](QWidget *aPai, int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdCliente) {
        // If the operation throws, r keeps its default value, and that default is what
        // doOferecerContingencia receives.
        TResultadoSefaz r;
        doExecutar(
            aPai, [&] { r = doNovaAutorizacao(aPai).doPreparaAutorizaNFe(aNumero, aSerie, aAmbiente, aIdCliente); });
        doOferecerContingencia(aPai, r);
    };
    op.ConsultarTimeout = [](QWidget *aPai, int aNumero, int aSerie, const QString &aAmbiente) {
        doExecutar(aPai, [&] { doNovaAutorizacao(aPai).doConsultaNFeTimeout(aNumero, aSerie, aAmbiente); });
    };
    op.ConsultarNfe = [](QWidget *aPai, const QString &aChave) {
        doExecutar(aPai, [&] { doNovaAutorizacao(aPai).doConsultaStatusNFe(aChave); });
    };
    op.StatusSefaz = [](QWidget *aPai) {
        TResultadoSefaz r;
        doExecutar(aPai, [&] { r = doNovaAutorizacao(aPai).doConsultaStatusSEFAZ(); });
        doOferecerContingencia(aPai, r);
    };
    // Passes true, so asking from the list reports when nothing is pending. The start-up call uses
    // the default false and stays silent.
    op.RecuperarPendentes = [](QWidget *aPai) { doOferecerRecuperacao(aPai, true); };
}

QString TOperacoesFiscaisPrograma::TextoResumo(const QList<TResultadoSefaz> &aResultados)
{
    QStringList linhas;
    for (const TResultadoSefaz &r : aResultados) {
        // Pads the number to five digits with zeros: number 42 in series 1 gives "NF-e Nº 00042
        // (série 1): ".
        QString linha = u"NF-e Nº %1 (série %2): "_s.arg(r.Numero, 5, 10, QChar(u'0')).arg(r.Serie);
        // Results titled "ERRO" mark invoices whose query failed. Their text is collapsed onto one
        // line, so the summary keeps one line per invoice.
        if (r.Titulo == u"ERRO"_s) {
            linha += u"não consultada - "_s + r.Texto.simplified();
        } else {
            linha += TfrmNfeConsulta::LegendaSituacao(r.Situacao).Legenda;
            // The SEFAZ code and reason are added only when a code came back; a CStat of 0 leaves
            // only the legend.
            if (r.CStat > 0)
                linha += u" - %1 %2"_s.arg(r.CStat).arg(r.Motivo);
        }
        linhas << linha;
    }
    return linhas.join(u"\r\n"_s);
}

void TOperacoesFiscaisPrograma::doOferecerRecuperacao(QWidget *aPai, bool aAvisarSemPendentes)
{
    // Does nothing before doInstalar, without the data module, or when no working issuer is chosen
    // (id 0 or below).
    if (!g_dm || !dmDados || dmDados->fIdEmpresaEmissora <= 0)
        return;
    int quantidade = 0;
    try {
        // A failure to count is only logged, so the start-up offer never turns into an error
        // dialog.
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
    // Only an explicit yes goes on; any other answer ends here without a query.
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
    // When doExecutar caught an error, the list stays empty, so no summary follows the error
    // dialog.
    if (!resultados.isEmpty())
        TfrmWindowsAlert::doExibeDialogInformation(u"CONSULTA DAS NF-E PENDENTES"_s, TextoResumo(resultados), aPai);
}

// ------------------------------------------------------------------------------------------------
// Contingency

TfrmJustificativaContingencia::TfrmJustificativaContingencia(const QString &aContingencia, QWidget *aPai)
    : QDialog(aPai)
{
    setWindowTitle(u"Entrada em contingência "_s + aContingencia);
    auto *layout = new QVBoxLayout(this);
    auto *texto = new QLabel(u"Informe o motivo da entrada em contingência %1. Ele vai em todas as NF-e emitidas "
                             "até a saída da contingência e no DANFE (mínimo de %2 caracteres)."_s.arg(aContingencia)
                                 .arg(TServiceContingencia::MinimoJustificativa),
        this);
    texto->setWordWrap(true);
    layout->addWidget(texto);
    edtJustificativa = new QPlainTextEdit(this);
    edtJustificativa->setObjectName(u"edtJustificativa"_s);
    edtJustificativa->setPlaceholderText(u"Ex.: SEFAZ do estado com o serviço de autorização paralisado"_s);
    layout->addWidget(edtJustificativa);
    lblContador = new QLabel(this);
    layout->addWidget(lblContador);
    auto *botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOk = botoes->button(QDialogButtonBox::Ok);
    btnOk->setText(u"Entrar em contingência"_s);
    botoes->button(QDialogButtonBox::Cancel)->setText(u"Cancelar"_s);
    layout->addWidget(botoes);
    connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Revalidates on every edit, keeping the OK button and the counter in step with the text.
    connect(edtJustificativa, &QPlainTextEdit::textChanged, this, [this] { doAtualiza(); });
    resize(480, 260);
    // Runs once at construction, so OK starts disabled for the empty text and the counter already
    // shows how many characters are missing.
    doAtualiza();
}

QString TfrmJustificativaContingencia::Justificativa() const
{
    // simplified() trims both ends and collapses inner whitespace runs to one space, so "  a   b "
    // counts as 3 characters for both the counter and the validation.
    return edtJustificativa->toPlainText().simplified();
}

void TfrmJustificativaContingencia::doAtualiza()
{
    const qsizetype n = Justificativa().size();
    // OK depends only on the service's validation returning no message; the counter text below is
    // for information only.
    const bool ok = TServiceContingencia::doValidaJustificativa(Justificativa()).isEmpty();
    btnOk->setEnabled(ok);
    // Example: with 10 characters and a minimum of 15, the label reads "10 caracteres - faltam 5".
    if (n < TServiceContingencia::MinimoJustificativa)
        lblContador->setText(u"%1 caracteres - faltam %2"_s.arg(n).arg(TServiceContingencia::MinimoJustificativa - n));
    else
        lblContador->setText(u"%1 de no máximo %2 caracteres"_s.arg(n).arg(TServiceContingencia::MaximoJustificativa));
}

// The default implementation. A cancelled dialog yields an empty string, which
// doOferecerContingencia treats as the user giving up.
std::function<QString(QWidget *, const QString &)> TOperacoesFiscaisPrograma::PedirJustificativa
    = [](QWidget *aPai, const QString &aContingencia) {
          TfrmJustificativaContingencia d(aContingencia, aPai);
          return d.exec() == QDialog::Accepted ? d.Justificativa() : QString();
      };

void TOperacoesFiscaisPrograma::doOferecerContingencia(QWidget *aPai, const TResultadoSefaz &aResultado)
{
    // Entering is checked first. If both offers are set, only entry is handled, because this
    // branch always returns.
    if (aResultado.OferecerContingencia) {
        if (TfrmWindowsAlert::doExibeConfirmation(
                u"ENTRAR EM CONTINGÊNCIA "_s + aResultado.Contingencia, aResultado.TextoContingencia, aPai)
            != TfrmWindowsAlert::RESULTADO_SIM)
            return;
        // A cleared PedirJustificativa counts as giving up, the same as an empty answer.
        const QString justificativa
            = PedirJustificativa ? PedirJustificativa(aPai, aResultado.Contingencia) : QString();
        if (justificativa.isEmpty())
            return;
        try {
            // The returned state supplies the authoriser name and the entry time shown in the
            // confirmation.
            const TEstadoContingencia e = TServiceContingencia::doEntrar(justificativa);
            TfrmWindowsAlert::doExibeDialogInformation(u"CONTINGÊNCIA "_s + e.Autorizador(),
                u"EMISSOR EM CONTINGÊNCIA "_s + e.Autorizador() + u" DESDE "_s
                    + e.Entrada.toString(u"dd/MM/yyyy HH:mm:ss"_s) + u".\r\n\r\nAS NF-E SERÃO AUTORIZADAS NA "_s
                    + e.Autorizador() + u". AUTORIZE NOVAMENTE AS NF-E QUE A SEFAZ NÃO RECEBEU."_s,
                aPai);
        } catch (const EQuillon &e) {
            TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), aPai);
        }
        return;
    }
    // Leaving needs only the confirmation, with no justification.
    if (aResultado.OferecerSairContingencia) {
        if (TfrmWindowsAlert::doExibeConfirmation(
                u"SAIR DA CONTINGÊNCIA "_s + aResultado.Contingencia, aResultado.TextoContingencia, aPai)
            != TfrmWindowsAlert::RESULTADO_SIM)
            return;
        try {
            TServiceContingencia::doSair();
            TfrmWindowsAlert::doExibeDialogInformation(u"EMISSÃO NORMAL"_s,
                u"O EMISSOR VOLTOU À EMISSÃO NORMAL: AS NF-E SERÃO AUTORIZADAS NA SEFAZ DO ESTADO."_s, aPai);
        } catch (const EQuillon &e) {
            TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, e.mensagem(), aPai);
        }
    }
}
