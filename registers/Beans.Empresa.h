#pragma once

#include <QString>

// A company's registration data as the CNPJ look-up brings it. The look-up fills the text fields from
// FRazaoSocial to FComplemento; the others belong to the issuer record and stay empty here.
struct TConfigEmpresa
{
    int FID = 0;
    int FCodigoUF = 0;
    QString FRazaoSocial;
    QString FNomeFantasia;
    QString FCNPJ;
    QString FInscricaoEstadual;
    QString FInscricaoEstadualUF;
    QString FProprietario;
    QString FCRT;
    QString FStrCRT; // the tax regime as text, as the service writes it
    QString FISSQN;
    QString FRegimeISSQN;
    QString FInscricaoMunicipal;
    QString FCEP;
    QString FRua;
    QString FNumero; // decimal text of a whole number; "0" when the service did not give one ("S/N")
    QString FBairro;
    QString FCidade;
    QString FUF;
    QString FIBGE; // municipality code
    QString FComplemento;
    QString FFone;
    QString FFone2;
    QString FEmail;
    QString FSite;
    double FAliquotaSN = 0.0;
};
