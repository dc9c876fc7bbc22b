#pragma once

#include "Certificado.Digital.h"

#include <QByteArray>
#include <QString>

// Does a mutual-TLS handshake on loopback: a server with aServidorPem/aServidorChavePem that demands a
// client certificate issued by aCaPem, and a client authenticating with aCertificado. Returns the
// serial number (hex, upper case) of the client certificate the server saw, or the error text
// prefixed with "erro: ".
QString doHandshakeTls(const TCertificado &aCertificado, const QByteArray &aCaPem, const QByteArray &aServidorPem,
    const QByteArray &aServidorChavePem);
