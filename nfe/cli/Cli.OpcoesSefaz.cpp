/*
 * Turns the options shared by the SEFAZ commands into a configured TWebServicesNFe. doLer makes
 * one pass over the arguments. It fills the fields and collects everything that does not start
 * with "--" as positional. It must succeed before doConfigurar is called, because doConfigurar
 * reads the password, certificate and CA files named there. Usage problems from doLer become one
 * line on err and a false result. File problems in doConfigurar are thrown as EQuillon for the
 * command to catch.
 */
#include "Cli.OpcoesSefaz.h"

#include "Certificado.IcpBrasil.h"
#include "Quillon.Erro.h"
#include "WebServices.NFe.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads a whole file for doConfigurar. It throws EQuillon, naming oQue and the path, when the path
// is not a regular file, cannot be opened or is larger than 4 MiB.
QByteArray lerArquivo(const QString &caminho, const QString &oQue)
{
    QFile f(caminho);
    // Tested first, so that a missing path or a directory gets the "não encontrado" message rather
    // than the generic read error.
    if (!QFileInfo(caminho).isFile())
        throw EQuillon(oQue + u" não encontrado: "_s + caminho);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 4 * 1024 * 1024)
        throw EQuillon(u"não foi possível ler "_s + oQue.toLower() + u": "_s + caminho);
    return f.readAll();
}

} // namespace

// Puts a message on one line: CRLF becomes " | ", a remaining lone LF or CR becomes a space, and
// the ends are trimmed. For example, "a\r\nb\n" becomes "a | b".
QString cliUmaLinha(QString s)
{
    return s.replace(u"\r\n"_s, u" | "_s).replace(u'\n', u' ').replace(u'\r', u' ').trimmed();
}

bool TOpcoesSefaz::doLer(const QStringList &args, QTextStream &err)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // A value option matches only when another argument follows it. As the last argument it
        // falls to the "--" branch and is reported as unknown or missing its value.
        const bool comValor = i + 1 < args.size();
        // Uppercased, so "sp" is kept as "SP"; its length is checked only after the loop.
        if (a == u"--uf"_s && comValor)
            uf = args.at(++i).toUpper();
        else if (a == u"--ambiente"_s && comValor)
            ambiente = args.at(++i);
        else if (a == u"--pfx"_s && comValor)
            pfx = args.at(++i);
        else if (a == u"--senha-arquivo"_s && comValor)
            arquivoSenha = args.at(++i);
        else if (a == u"--servicos"_s && comValor)
            servicos = args.at(++i);
        else if (a == u"--ca"_s && comValor)
            cas << args.at(++i);
        else if (a == u"--senha"_s) {
            // A password on the command line ends up in the shell history and the process list.
            err << "quillon-nfe: a senha não é aceita na linha de comando; use --senha-arquivo ARQUIVO.\n";
            return false;
        } else if (a.startsWith(u"--"_s)) {
            err << "quillon-nfe: opção desconhecida ou sem valor: " << a << "\n";
            return false;
        } else
            posicionais << a;
    }
    // Checked after the loop, so options may come in any order. servicos and --ca stay optional,
    // and posicionais is left for the command to judge.
    if (uf.size() != 2 || (ambiente != u"1"_s && ambiente != u"2"_s) || pfx.isEmpty() || arquivoSenha.isEmpty()) {
        err << "quillon-nfe: informe --uf, --ambiente 1|2, --pfx e --senha-arquivo.\n";
        return false;
    }
    return true;
}

void TOpcoesSefaz::doConfigurar(TWebServicesNFe &ws) const
{
    QByteArray senha = lerArquivo(arquivoSenha, u"Arquivo de senha"_s);
    // Only the line break an editor leaves at the end is not part of the password.
    while (senha.endsWith('\n') || senha.endsWith('\r'))
        senha.chop(1);
    ws.Certificados.DadosPFX(lerArquivo(pfx, u"Certificado"_s)).Senha(senha);
    // Overwrites this function's copy of the password with zero bytes once it has been passed on.
    senha.fill('\0');
    ws.Configuracoes.UF = uf;
    // Any value other than "1" selects homologação; doLer has already limited it to "1" or "2".
    ws.Configuracoes.Ambiente = ambiente == u"1"_s ? TAmbienteWS::taProducao : TAmbienteWS::taHomologacao;
    ws.Configuracoes.ArquivoServicos = servicos;
    ws.Configuracoes.Salvar = false; // a support command leaves no files behind
    ws.Configuracoes.SalvarArquivos = false;
    ws.Configuracoes.SalvarEvento = false;
    ws.Configuracoes.TimeOut = 15000;
    // Most authorisers' servers chain to ICP-Brasil, which the system store does not hold.
    ws.Configuracoes.Autoridades = QSslCertificate::fromData(TIcpBrasil::AutoridadesTlsPem(), QSsl::Pem);
    // Each CA file adds its PEM certificates to the built-in ones. A file that yields no
    // certificate stops configuration instead of being skipped.
    for (const QString &ca : cas) {
        const QList<QSslCertificate> lidos = QSslCertificate::fromData(lerArquivo(ca, u"Arquivo de CA"_s), QSsl::Pem);
        if (lidos.isEmpty())
            throw EQuillon(u"nenhum certificado PEM em "_s + ca);
        ws.Configuracoes.Autoridades += lidos;
    }
}
