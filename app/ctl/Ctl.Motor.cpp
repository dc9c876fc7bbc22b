/*
 * Console side of the SEFAZ commands: doPreparar wires the PIN and the status messages, doAlerta
 * and Alertas print dialogs, LinhaUnica flattens a reason. Each write to the error stream is
 * flushed at once, so every line shows as soon as it is written.
 */
#include "Ctl.Motor.h"

#include "Ctl.Pin.h"
#include "DataModule.Nfe.h"

using namespace Qt::Literals::StringLiterals;

void TCtlMotor::doPreparar(TdmNFe &aDm, QTextStream &aErro)
{
    TCtlPin::doLigar(aDm);
    // aErro is captured by reference and must outlive aDm; the status title is ignored.
    aDm.OnMensagemStatus = [&aErro](const QString &, const QString &aMensagem) {
        aErro << aMensagem << "\n";
        aErro.flush();
    };
}

void TCtlMotor::doAlerta(QTextStream &aErro, const QString &aTitulo, const QString &aTexto)
{
    QString texto = aTexto;
    texto.replace(u"\r\n"_s, u"\n"_s);
    aErro << aTitulo << "\n" << texto << "\n";
    aErro.flush();
}

std::function<void(TTipoAlertaSefaz, const QString &, const QString &)> TCtlMotor::Alertas(QTextStream &aErro)
{
    return
        [&aErro](TTipoAlertaSefaz, const QString &aTitulo, const QString &aTexto) { doAlerta(aErro, aTitulo, aTexto); };
}

QString TCtlMotor::LinhaUnica(QString aTexto)
{
    return aTexto.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
}
