#include "Programa.Inicio.h"

#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "DataModule.Principal.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.Principal.h"
#include "Formulario.Splash.h"
#include "Helper.Ini.h"
#include "Sistema.Formulario.Aguarde.h"

#include <QApplication>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;

int TProgramaInicio::doExecutar(bool aExecutarLaco)
{
    const bool iniExiste = THelperIni::IsArquivoExiste();
    auto dados = std::make_unique<TdmDados>();
    // Without a settings file there is no database to migrate; the splash says so and ends.
    auto geral = std::make_unique<Tdm>(iniExiste);
    auto nfe = std::make_unique<TdmNFe>();

    bool seguir = false;
    {
        auto splash = std::make_unique<TfrmSplash>();
        TfrmAguarde::doCria();
        TSplashPassos &passos = splash->Passos;
        passos.doCarregarEmissores = [] { dmDados->doCarregaEmissores(); };
        passos.doVerificarEmissorPadrao = [] {
            TClientDataSet &emissores = *dmDados->cdsEmissores;
            if (emissores.Active() && emissores.FindField(u"EMISSOR_PADRAO"_s)
                && emissores.Locate(u"EMISSOR_PADRAO"_s, QVariant(1)))
                dmDados->fIdEmpresaEmissora = emissores.FieldByName(u"ID_EMPRESA"_s).AsLargeInt();
        };
        // The online update is not part of this version: there is never a newer one.
        passos.doVerificarAtualizacao = [] { return false; };
        passos.IsArquivoIniExiste = [] { return THelperIni::IsArquivoExiste(); };
        passos.doCarregarIBPT = [] { dmDados->doCarregaIBPT(); };
        seguir = splash->doExecutar();
        dm->FIsPossuiAtualizacao = passos.PossuiAtualizacao();
        splash->repaint();
        passos.doEspera(400);
        splash->hide();
    }
    if (!seguir)
        return 1;

    TfrmPrincipal principal;
    principal.showMaximized();
    if (!aExecutarLaco)
        return 0;
    return QApplication::exec();
}
