// email teste.
#include "Ctl.Comandos.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Mail.Envio.h"
#include "Service.Emissor.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// The value of "--para ENDERECO" (or "--para=ENDERECO"); anything else left over is wrong usage.
QString doDestinatario(const TCtlContexto &aContexto)
{
    const QStringList &args = aContexto.Argumentos;
    QString para;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        QString valor;
        if (arg == u"--para"_s) {
            if (i + 1 >= args.size())
                throw EUsoCtl(u"a opção --para precisa de um valor"_s);
            valor = args.at(++i);
        } else if (arg.startsWith(u"--para="_s)) {
            valor = arg.mid(7);
        } else {
            throw EUsoCtl(u"argumento inesperado: %1"_s.arg(arg));
        }
        if (!para.isEmpty())
            throw EUsoCtl(u"a opção --para foi informada mais de uma vez"_s);
        if (valor.trimmed().isEmpty())
            throw EUsoCtl(u"a opção --para precisa de um valor"_s);
        para = valor.trimmed();
    }
    if (para.isEmpty())
        throw EUsoCtl(u"informe o endereço de teste com --para ENDERECO"_s);
    return para;
}

// The issuer screen's mail test with the working issuer's account as saved: the same checks in the same
// words, the same message, the stages on the error stream as the screen's label shows them.
int doTeste(TCtlContexto &aContexto)
{
    const QString para = doDestinatario(aContexto);
    const qint64 id = aContexto.doAbreComEmissor();
    TClientDataSet emissor;
    TServiceEmissor::doCarregaEmissor(id, emissor);
    TServiceEmissor::doValidarTesteEmail(emissor, para);
    const auto [conta, mensagem] = TServiceEmissor::doMontarTesteEmail(emissor, para);
    TFiscalMail::doEnviar(conta, mensagem, [&aContexto](TEtapaEmail aEtapa) {
        if (aEtapa != TEtapaEmail::Concluido)
            aContexto.Erro << TFiscalMail::TextoEtapa(aEtapa) << Qt::endl;
    });
    aContexto.Saida << "E-mail enviado com sucesso para " << para << " (remetente " << mensagem.RemetenteEndereco
                    << ", servidor " << conta.Servidor << ":" << conta.Porta << ").\n";
    return 0;
}

const TCtlRegistro teste({ u"email"_s, u"teste"_s, u"--para ENDERECO [--emissor ID|CNPJ]"_s,
    u"Envia a mensagem de teste do cadastro do emissor pela conta SMTP do emissor, mostrando as etapas."_s, doTeste });
} // namespace
