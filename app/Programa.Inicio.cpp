#include "Programa.Inicio.h"

#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "DataModule.Principal.h"
#include "Dialog.WindowsAlert.h"
#include "Formulario.Principal.h"
#include "Formulario.SenhaBanco.h"
#include "Formulario.Splash.h"
#include "Helper.Ini.h"
#include "Helper.Log.h"
#include "Helper.Pastas.h"
#include "Helper.Segredo.h"
#include "Helper.Sinais.h"
#include "Programa.OperacoesFiscais.h"
#include "Sistema.Formulario.Aguarde.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {
// A person must see why the program did not open, and support must find it later in Log/.
void doFalhaInicio(const QString &aMensagem)
{
    THelperLog::doGravaLogPrograma(u"Falha ao iniciar: "_s + QString(aMensagem).replace(u"\r\n"_s, u" | "_s));
    TfrmWindowsAlert::doExibeDialogDanger(TProgramaInicio::TituloFalha(), aMensagem);
}

// The installation's connection, opened once so that every reason it cannot be used is known before
// the splash: a password this user cannot decrypt is asked again; anything else is told and ends
// the start-up (null).
iConexaoPtr doAbreConexao()
{
    for (;;) {
        try {
            iConexaoPtr conexao = TFactoryConexao::New();
            conexao->Conectar();
            conexao->Desconectar();
            return conexao;
        } catch (const ESegredoIlegivel &e) {
            THelperLog::doGravaLogPrograma(e.mensagem());
            const std::optional<QString> senha = TfrmSenhaBanco::doPedeSenha(e.mensagem());
            if (!senha) {
                doFalhaInicio(e.mensagem() + u"\r\nA senha não foi informada: o Quillon será encerrado."_s);
                return {};
            }
            try {
                THelperIni::doGravaString(u"CONEXAO", u"Password", *senha);
            } catch (const EQuillon &erro) {
                doFalhaInicio(erro.mensagem());
                return {};
            }
            THelperLog::doGravaLogPrograma(u"Senha do banco de dados informada de novo e gravada protegida."_s);
        } catch (const EQuillon &e) {
            doFalhaInicio(e.mensagem());
            return {};
        }
    }
}

QString doTextoFalhaSplash(const TSplashPassos &aPassos)
{
    QString texto = aPassos.TextoFalha();
    if (!aPassos.DetalheFalha().isEmpty())
        texto += u"\r\n"_s + aPassos.DetalheFalha();
    if (aPassos.TextoFalha() == TSplashPassos::TextoIniAusente())
        texto += u"\r\nO arquivo String_Conexao.ini não está na pasta %1. Crie uma instalação nessa pasta com "
                 u"\"quillon --init PASTA\", ou copie para ela o String_Conexao.ini da instalação, e abra o "
                 u"Quillon de novo."_s.arg(QDir::toNativeSeparators(THelperPastas::PastaInstalacao()));
    return texto;
}
} // namespace

QString TProgramaInicio::TituloFalha()
{
    return u"ERRO AO INICIAR O QUILLON"_s;
}

int TProgramaInicio::doExecutar(bool aExecutarLaco)
{
    THelperLog::doGravaLogPrograma(u"Iniciando o Quillon %1 na pasta %2."_s.arg(
        QCoreApplication::applicationVersion(), QDir::toNativeSeparators(THelperPastas::PastaInstalacao())));
    const bool iniExiste = THelperIni::IsArquivoExiste();
    std::unique_ptr<TdmDados> dados;
    std::unique_ptr<Tdm> geral;
    std::unique_ptr<TdmNFe> nfe;
    try {
        if (iniExiste) {
            THelperIni::doVerificaArquivo(u"CONEXAO");
            iConexaoPtr conexao = doAbreConexao();
            if (!conexao)
                return 1;
            dados = std::make_unique<TdmDados>(std::move(conexao));
        } else {
            // No settings, no database: the splash stops at its settings step. The connection is
            // never opened; it only gives the data module something to hold.
            dados = std::make_unique<TdmDados>(TFactoryConexao::New(tbFirebird, teQtSql));
        }
        // The database engine sets its own signal handlers on the first attach; take them back.
        if (aExecutarLaco)
            THelperSinais::doInstala();
        geral = std::make_unique<Tdm>(iniExiste);
        nfe = std::make_unique<TdmNFe>();
        // A token's PIN is asked once per run, over whatever window is open, and kept in memory only.
        nfe->OnPedirPin = [](const QString &aCertificado) {
            bool ok = false;
            const QString pin = QInputDialog::getText(QApplication::activeWindow(), u"Certificado digital A3"_s,
                u"Digite o PIN do certificado A3 (série %1):"_s.arg(aCertificado), QLineEdit::Password, QString(), &ok);
            return ok ? pin : QString();
        };
        TOperacoesFiscaisPrograma::doInstalar(*nfe);
    } catch (const EQuillon &e) {
        doFalhaInicio(e.mensagem());
        return 1;
    }

    bool seguir = false;
    {
        auto splash = std::make_unique<TfrmSplash>();
        TfrmAguarde::doCria();
        TSplashPassos &passos = splash->Passos;
        if (iniExiste)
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
        if (!seguir) {
            doFalhaInicio(doTextoFalhaSplash(passos));
            return 1;
        }
    }
    if (THelperSinais::IsEncerramentoSolicitado()) {
        THelperLog::doGravaLogPrograma(u"Quillon encerrado antes de abrir a janela principal."_s);
        return 0;
    }

    TfrmPrincipal principal;
    principal.showMaximized();
    THelperLog::doGravaLogPrograma(u"Janela principal aberta."_s);
    // Invoices a crash or a lost answer left without SEFAZ's final word are offered first.
    if (aExecutarLaco)
        QTimer::singleShot(
            0, &principal, [&principal] { TOperacoesFiscaisPrograma::doOferecerRecuperacao(&principal); });
    if (!aExecutarLaco)
        return 0;
    const int codigo = QApplication::exec();
    THelperLog::doGravaLogPrograma(u"Quillon encerrado (código %1)."_s.arg(codigo));
    return codigo;
}
