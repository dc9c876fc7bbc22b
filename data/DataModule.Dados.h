#pragma once

#include "ClientDataSet.h"
#include "Conexao.Interfaces.h"

#include <QObject>
#include <QString>

// The long-lived lookup data: the shared connection, the working issuer and the lists that look-up
// controls and tax calculations read again and again. One instance, reachable as dmDados, from
// start-up to exit.
class TdmDados : public QObject
{
    Q_OBJECT

public:
    // Takes the connection from the settings file; without one, the installation's embedded
    // database. The connection becomes the one every service uses.
    explicit TdmDados(QObject *parent = nullptr);
    // Uses aConexao (tests, tools).
    explicit TdmDados(iConexaoPtr aConexao, QObject *parent = nullptr);
    ~TdmDados() override;

    iConexaoPtr fConexao;
    // ID_EMPRESA of the working issuer; 0 or less: none chosen.
    qint64 fIdEmpresaEmissora = 0;

    TClientDataSet *cdsEmissores;
    TClientDataSet *cdsUnidade;
    TClientDataSet *cdsUnidadeTributavel;
    TClientDataSet *cdsOrigem;
    TClientDataSet *cdsPis;
    TClientDataSet *cdsCofins;
    TClientDataSet *cdsIpi;
    TClientDataSet *cdsCfop;
    TClientDataSet *cdsCstCsosn;
    TClientDataSet *cdsCidade;
    TClientDataSet *cdsIBPT;

    // The issuers, with LABEL "razão social - CNPJ", into aCDS; only those with aStatus when given.
    static void doConsultaEmissores(TClientDataSet &aCDS, const QString &aStatus = QString());

    // Errors of these pass to the caller, which shows them; lists loaded before an error keep their
    // new rows.
    void doCarregaEmissores();
    void doCarregaCodigosFiscais();
    void doFiltraCidade(const QString &aUF);
    // Moves cdsEmissores to the working issuer; raises "Emissor não selecionado !" or
    // "Emissor não encontrado !". Does nothing when the list is empty.
    void doLocalizaEmissor();
    // Whole IBPT table into cdsIBPT.
    void doCarregaIBPT();

private:
    void doCriaListas();
};

extern TdmDados *dmDados;
