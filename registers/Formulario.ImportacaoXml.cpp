#include "Formulario.ImportacaoXml.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Dialog.WindowsAlert.h"
#include "Sistema.Formulario.Aguarde.h"

#include <QFileDialog>

using namespace Qt::Literals::StringLiterals;

TImportacaoXmlTela::TEscolheArquivos TImportacaoXmlTela::EscolheArquivos;

bool TImportacaoXmlTela::doExecutar(QWidget *aTela, const QString &aRegistros, TImportar aImportar)
{
    QString emissor;
    try {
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
    if (arquivos.isEmpty())
        return false;

    // The service keeps each file in its own transaction and collects the refused ones, so only a
    // failure outside any file (the connection) reaches the catch below.
    TResultadoImportacaoXml resultado;
    try {
        TfrmAguarde::AguardeProcessamento(u"Lendo 1 de %1 XMLs ..."_s.arg(arquivos.size()), [&] {
            resultado = aImportar(arquivos, dmDados->fIdEmpresaEmissora, [](int aPosicao, int aTotal) {
                TfrmAguarde::AguardeProcessamento(u"Lendo %1 de %2 XMLs ..."_s.arg(aPosicao).arg(aTotal));
            });
        });
    } catch (const std::exception &e) {
        TfrmWindowsAlert::doExibeDialogDanger(u"ERRO"_s, QString::fromUtf8(e.what()), aTela);
        return true;
    }
    TfrmWindowsAlert::doExibeDialogInformation(u"AVISO !"_s, TServiceImportacaoXml::doResumo(resultado), aTela);
    return true;
}
