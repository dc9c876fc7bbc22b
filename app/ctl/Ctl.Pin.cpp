/*
 * Supplies the A3 certificate PIN from a file. doLigar installs doLerPin as the data module's
 * OnPedirPin callback, so the file is read only when an operation asks for the PIN, and it is read
 * again on every request.
 */
#include "Ctl.Pin.h"

#include "DataModule.Nfe.h"
#include "Quillon.Erro.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

QString TCtlPin::doLerPin(const QString &aCertificado)
{
    // An unset or empty variable stops the operation here, before any file is opened.
    const QString caminho = qEnvironmentVariable(VARIAVEL);
    if (caminho.isEmpty())
        throw EQuillon(u"o certificado A3 (série %1) pede o PIN: grave-o num arquivo e indique-o na variável de "
                       "ambiente %2."_s.arg(aCertificado, QString::fromLatin1(VARIAVEL)));
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(
            u"não foi possível ler o arquivo do PIN indicado em %1: %2"_s.arg(QString::fromLatin1(VARIAVEL), caminho));
    // The first line; a line break left by an editor is not part of the PIN.
    return QString::fromUtf8(arquivo.readLine()).remove(u'\r').remove(u'\n');
}

void TCtlPin::doLigar(TdmNFe &aDm)
{
    aDm.OnPedirPin = [](const QString &aCertificado) { return doLerPin(aCertificado); };
}
