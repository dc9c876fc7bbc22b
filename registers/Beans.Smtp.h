#pragma once

#include <QString>

// Recommended outgoing-mail settings. FSenha is a secret: never log it or put it in a message.
struct TConfigSmtp
{
    QString FServidor;
    QString FUsuario;
    QString FSenha;
    QString FPorta;
    QString FAutenticacao; // "SSL", "TLS" or whatever else the service says
};
