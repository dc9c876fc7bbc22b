#pragma once

#include "Certificado.Digital.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// The certificate operations of the issuer screens, of the certificate list and of quillon-ctl. Widget
// free: every failure raises EQuillon with the engine's own text.
class TServiceCertificado
{
public:
    // serial number of an A1 PFX (raises EQuillon with the engine's message on a wrong password)
    static QString doLerNumeroSerieA1(const QByteArray &aPfx, const QByteArray &aSenha);
    // "TESTAR CERTIFICADO": first "Informe o CAMINHO ou NÚMERO do certificado !" when aNumero is empty and
    // "Informe o SENHA do certificado !" when the password is empty; aTipo "A3": by serial number on the
    // known sources; "A1": PFX data when not empty, else aNumero as the path of a PFX file; other type:
    // "Informe o Tipo do Certificado Digital !". Returns the certificate's data; errors raise EQuillon with
    // the engine's message (wrong password, not found).
    static TInfoCertificado doTestar(
        const QString &aTipo, const QString &aNumero, const QByteArray &aSenha, const QByteArray &aPfx);
    // "Razão Social: " + name + "\r" + "CNPJ: " + cnpj + "\r" + "Validade: " + DD/MM/YYYY + "\r" +
    // "Nº de Série: " + serial + "\r" + "Certificadora: " + authority
    static QString TextoInformacoes(const TInfoCertificado &aInfo);
    // the certificates that carry a CNPJ, from every known source (for the list screen and quillon-ctl)
    static QList<TInfoCertificado> doListarInstalados();
};

// Certificates expire at an instant; the user reads the day on Brasília's clock (the time of the NF-e),
// whatever the workstation's zone, so a certificate ending at 01:00 UTC shows the day before.
namespace ValidadeCertificado {
// The calendar day of aInstante in Brasília.
QDate doDiaBrasilia(const QDateTime &aInstante);
// "DD/MM/YYYY" of that day.
QString doTexto(const QDateTime &aInstante);
// Today's date in Brasília.
QDate doHoje();
} // namespace ValidadeCertificado
