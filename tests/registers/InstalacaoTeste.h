#pragma once

// A fresh installation (embedded database with the delivered rows, settings file) in a temporary
// folder, with the shared lookup data module on it.
#include "DataModule.Dados.h"
#include "Dataset.Factory.h"
#include "Dialog.WindowsAlert.h"
#include "Helper.Pastas.h"
#include "Service.Instalacao.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct TDialogoVisto
{
    TTipoMensagem Tipo;
    QString Titulo;
    QString Mensagem;
};

class TInstalacaoTeste
{
public:
    TInstalacaoTeste()
    {
        FPasta = FRaiz.filePath(QStringLiteral("instalacao"));
        TServiceInstalacao::doCriarInstalacao(FPasta);
        THelperPastas::doDefinePastaInstalacao(FPasta);
        FDados = std::make_unique<TdmDados>();
        // Every dialog is answered here and remembered; confirmations get FResposta.
        TfrmWindowsAlert::doDefineRespondedor([this](TTipoMensagem aTipo, const QString &aTitulo, const QString &aMsg) {
            Dialogos.append({ aTipo, aTitulo, aMsg });
            return Resposta;
        });
    }
    ~TInstalacaoTeste() { TfrmWindowsAlert::doDefineRespondedor({}); }

    QString Pasta() const { return FPasta; }
    TdmDados &Dados() { return *FDados; }

    static void doExec(const QString &aSql)
    {
        TFactoryDataset::New()->Connection(dmDados->fConexao)->Sql(aSql)->ExecSQL();
    }
    static qint64 doInteiro(const QString &aSql)
    {
        return TFactoryDataset::New()->Connection(dmDados->fConexao)->Sql(aSql)->ToResultInteger();
    }
    static QString doTexto(const QString &aSql)
    {
        return TFactoryDataset::New()->Connection(dmDados->fConexao)->Sql(aSql)->ToResultString();
    }

    QList<TDialogoVisto> Dialogos;
    int Resposta = TfrmWindowsAlert::RESULTADO_SIM;

private:
    QTemporaryDir FRaiz;
    QString FPasta;
    std::unique_ptr<TdmDados> FDados;
};
