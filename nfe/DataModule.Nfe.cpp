/*
 * Keeps one global pointer to the live data module, passes status-window calls on to optional
 * callbacks, and loads the working issuer's A1 certificate into Certificado. The certificate comes
 * from the PFX bytes stored on the issuer's row, or else from the file path that row names. Its
 * password is first turned into clear text through THelperSegredoBanco.
 */
#include "DataModule.Nfe.h"

#include "ClientDataSet.h"
#include "Helper.SegredoBanco.h"
#include "Quillon.Erro.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

// Set by each constructor and cleared only by the destructor of the same instance. A module built
// later replaces the pointer, and destroying an earlier one then leaves it alone.
TdmNFe *dmNFe = nullptr;

TdmNFe::TdmNFe(QObject *parent)
    : QObject(parent)
{
    dmNFe = this;
}

TdmNFe::~TdmNFe()
{
    if (dmNFe == this)
        dmNFe = nullptr;
}

void TdmNFe::doMensagemStatus(const QString &aAmbiente, const QString &aMensagem)
{
    // Both callbacks are optional; with none set, progress calls do nothing.
    if (OnMensagemStatus)
        OnMensagemStatus(aAmbiente, aMensagem);
}

void TdmNFe::doFecharMensagem()
{
    if (OnFecharMensagem)
        OnFecharMensagem();
}

bool TdmNFe::doCarregaCertificadoEmissor(const TClientDataSet &aEmissor)
{
    // Unloading first means a false return or an exception leaves no earlier issuer's certificate
    // in place.
    Certificado.doDescarregar();
    if (!aEmissor.Active() || aEmissor.IsEmpty() || aEmissor.FieldByName(u"TIPO_CERTIFICADO"_s).AsString() != u"A1"_s)
        return false;
    // A password this workstation cannot reveal must say so, not pass for a wrong password.
    Certificado.Senha(
        THelperSegredoBanco::doSenhaClara(u"CERTIFICADO_SENHA", aEmissor.FieldByName(u"CERTIFICADO_SENHA"_s).AsString())
            .toUtf8());
    const QByteArray pfx = aEmissor.FieldByName(u"CERTIFICADO"_s).AsBytes();
    // Stored bytes win: the path in CERTIFICADO_NUMERO is consulted only when CERTIFICADO is
    // empty.
    if (!pfx.isEmpty()) {
        Certificado.DadosPFX(pfx);
    } else {
        const QString caminho = aEmissor.FieldByName(u"CERTIFICADO_NUMERO"_s).AsString();
        // A missing file raises EQuillon with the path on a line of its own after the message.
        if (!QFileInfo::exists(caminho))
            throw EQuillon(u"Certificado não encontrado: \r\n"_s + caminho);
        Certificado.ArquivoPFX(caminho);
    }
    return true;
}
