#pragma once

#include <QString>

// An address found by CEP. The look-up fills EnderecoOK, CEP, Logradouro, Bairro, Municipio, CodigoIBGE
// and UF; the other fields are there for callers that keep them.
struct TEndereco
{
    bool EnderecoOK = false;
    QString CEP;
    QString Tipo_Logradouro;
    QString Logradouro;
    QString Complemento;
    QString Bairro;
    QString Municipio;
    QString CodigoIBGE;
    QString UF;
    QString Altitude;
    QString Latitude;
    QString Longitude;
};
