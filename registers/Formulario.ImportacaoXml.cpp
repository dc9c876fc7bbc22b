/*
 * Runs the XML import for a browse screen: it looks up the working issuer's name, asks for
 * confirmation, takes the files from EscolheArquivos or a file dialog, and passes them to the
 * given import function under the wait screen while its progress callback rewrites the wait
 * message. The counters are then shown through TServiceImportacaoXml::doResumo. doCriaBotao works
 * on its own: it only builds and places the button.
 */
#include "Formulario.ImportacaoXml.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Dialog.WindowsAlert.h"
#include "Sistema.Formulario.Aguarde.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QPushButton>
#include <QStyle>

using namespace Qt::Literals::StringLiterals;

// Empty until something assigns it; doExecutar then falls back to the file dialog.
TImportacaoXmlTela::TEscolheArquivos TImportacaoXmlTela::EscolheArquivos;

bool TImportacaoXmlTela::doExecutar(QWidget *aTela, const QString &aRegistros, TImportar aImportar)
{
    QString emissor;
    try {
        // A failed issuer lookup ends before any question and returns false, so no search runs
        // again. The name stays empty when the issuer table is closed or empty.
        dmDados->doLocalizaEmissor();
        if (dmDados->cdsEmissores->Active() && !dmDados->cdsEmissores->IsEmpty())
            emissor = dmDados->cdsEmissores->FieldByName(u"RAZAO_SOCIAL"_s).AsString();
    } catch (const std::exception &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), aTela);
        return false;
    }
    if (TfrmWindowsAlert::doExibeConfirmation(
            u"CONFIRMAÇÃO"_s, u"Deseja IMPORTAR os %1 para o Emissor \r\n%2 ?"_s.arg(aRegistros, emissor), aTela)
        != TfrmWindowsAlert::RESULTADO_SIM)
        return false;

    const QStringList arquivos = EscolheArquivos
        ? EscolheArquivos(aTela)
        : QFileDialog::getOpenFileNames(aTela, u"Arquivo XML"_s, QString(), u"Arquivo XML (*.xml)"_s);
    // A cancelled dialog gives an empty list: nothing is imported and the result is false.
    if (arquivos.isEmpty())
        return false;

    // The service keeps each file in its own transaction and collects the refused ones, so only a
    // failure outside any file (the connection) reaches the catch below.
    TResultadoImportacaoXml resultado;
    try {
        // The first message reads "1 of N" before the service reports anything; each callback then
        // replaces it, e.g. position 3 of 10 shows "Lendo 3 de 10 XMLs ...". resultado is captured
        // by reference and filled inside the wait screen.
        TfrmAguarde::AguardeProcessamento(u"Lendo 1 de %1 XMLs ..."_s.arg(arquivos.size()), [&] {
            resultado = aImportar(arquivos, dmDados->fIdEmpresaEmissora, [](int aPosicao, int aTotal) {
                TfrmAguarde::AguardeProcessamento(u"Lendo %1 de %2 XMLs ..."_s.arg(aPosicao).arg(aTotal));
            });
        });
    } catch (const std::exception &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), aTela);
        // Returns true after this error as well, since an import was attempted, so the caller
        // still searches again.
        return true;
    }
    TfrmWindowsAlert::doExibeDialogInformation(u"AVISO !"_s, TServiceImportacaoXml::doResumo(resultado), aTela);
    return true;
}

QPushButton *TImportacaoXmlTela::doCriaBotao(QWidget *aTela, QBoxLayout *aLayout, QWidget *aAntes)
{
    auto *botao = new QPushButton(u"IMPORTAR VIA XML"_s, aTela);
    botao->setObjectName(u"btnImportarXml"_s);
    botao->setMinimumSize(160, 36);
    botao->setCursor(Qt::PointingHandCursor);
    botao->setStyleSheet(u"QPushButton { background: #F39C12; color: white; border: none; font-weight: bold; }"_s);
    botao->setIcon(aTela->style()->standardIcon(QStyle::SP_ArrowDown));
    // Inserting at aAntes's index places the button just before it; if aAntes is not in the
    // layout, indexOf gives -1 and Qt appends the button at the end.
    aLayout->insertWidget(aLayout->indexOf(aAntes), botao);
    return botao;
}
