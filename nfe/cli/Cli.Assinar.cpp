/*
 * quillon-nfe assinar reads a password file, an XML document and an A1 PFX, then signs the element
 * that carries the Id. It writes the result atomically and reads the signature back to report it.
 * executar parses the options first, and only then reads files, checks the root, loads the
 * certificate and signs, in that order. Usage errors exit with 2. Any EQuillon from a later step
 * becomes one line on err and exits with 1.
 */
#include "Cli.Comandos.h"

#include "Assinatura.Xml.h"
#include "Certificado.Digital.h"
#include "Helper.Arquivo.h"
#include "Quillon.Erro.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {

// 20 MiB (20,971,520 bytes) is the limit for both the password file and the XML input.
constexpr qint64 TAMANHO_MAXIMO = 20 * 1024 * 1024;

// "\r\n" is replaced as a pair before lone '\n' and '\r', so "a\r\nb" becomes "a b" rather than "a
// b".
QString umaLinha(QString s)
{
    return s.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ').trimmed();
}

// The isFile check runs before open, so a directory or a missing path reports "não encontrado".
// The size limit is checked only after open succeeds.
QByteArray lerArquivo(const QString &caminho, const QString &oQue)
{
    QFile f(caminho);
    if (!QFileInfo(caminho).isFile())
        throw EQuillon(oQue + u" não encontrado: "_s + caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw EQuillon(
            u"não foi possível ler "_s + oQue.toLower() + u": "_s + caminho + u" ("_s + f.errorString() + u')');
    if (f.size() > TAMANHO_MAXIMO)
        throw EQuillon(oQue + u" grande demais: "_s + caminho);
    return f.readAll();
}

// The element that carries the Id, from the document's root.
QString tagDoDocumento(const QByteArray &xml)
{
    // Only the first start element is examined. It either returns the Id-carrying tag or throws.
    // Input with no element at all reaches the final throw.
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement) {
            const QString raiz = r.name().toString();
            if (raiz == u"NFe"_s)
                return u"infNFe"_s;
            if (raiz == u"inutNFe"_s)
                return u"infInut"_s;
            if (raiz == u"evento"_s)
                return u"infEvento"_s;
            if (raiz == u"nfeProc"_s)
                throw EQuillon(u"o documento já está autorizado (nfeProc) e não pode ser assinado de novo."_s);
            throw EQuillon(u"o arquivo não é uma NF-e: o elemento principal é "_s + raiz
                + u" (esperado NFe, inutNFe ou evento)."_s);
        }
    }
    throw EQuillon(u"Erro: Falha ao interpretar o XML \"xmlParseDoc\": o arquivo não contém XML."_s);
}

int executar(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QString pfx;
    QString arquivoSenha;
    QStringList posicionais;
    // A repeated --pfx or --senha-arquivo overwrites the earlier value. Either flag as the last
    // argument has no value, so it falls through to the unknown-option branch and exits with 2.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if ((a == u"--pfx"_s || a == u"--senha-arquivo"_s) && i + 1 < args.size())
            (a == u"--pfx"_s ? pfx : arquivoSenha) = args.at(++i);
        else if (a == u"--senha"_s) {
            // A password on the command line ends up in the shell history and the process list.
            err << "quillon-nfe: a senha não é aceita na linha de comando; use --senha-arquivo ARQUIVO.\n";
            return 2;
        } else if (a.startsWith(u"--"_s)) {
            err << "quillon-nfe: opção desconhecida: " << a << "\n";
            return 2;
        } else
            posicionais.append(a);
    }
    // All three parts are required: the certificate, the password file, and exactly two
    // positionals, input then output.
    if (pfx.isEmpty() || arquivoSenha.isEmpty() || posicionais.size() != 2) {
        err << "Uso: quillon-nfe assinar --pfx CERT.pfx --senha-arquivo SENHA.txt ENTRADA.xml SAIDA.xml\n";
        return 2;
    }
    try {
        QByteArray senha = lerArquivo(arquivoSenha, u"Arquivo de senha"_s);
        // Only the line break an editor leaves at the end is not part of the password.
        while (senha.endsWith('\n') || senha.endsWith('\r'))
            senha.chop(1);
        // The XML root is checked before the PFX is opened, so a file that is not an NF-e fails
        // without touching the certificate.
        const QByteArray xml = lerArquivo(posicionais.at(0), u"Arquivo XML"_s);
        const QString tag = tagDoDocumento(xml);
        const auto certificado = TCertificado::doCarregarArquivoPFX(pfx, senha);
        // The clear-text password is overwritten with zeros once the certificate has been loaded
        // from it.
        senha.fill('\0');
        const QByteArray assinado = TAssinaturaXml::doAssinar(xml, tag, *certificado);

        // The signed file is written first and then parsed again. The reported Id comes from what
        // was produced, with the first character of the reference URI dropped.
        THelperArquivo::doGravaAtomico(posicionais.at(1), assinado, u"o documento assinado"_s);
        const TDadosAssinatura lida = TAssinaturaXml::doLerAssinatura(assinado);
        out << "Assinado: " << posicionais.at(1) << " (" << lida.URI.mid(1) << ", certificado "
            << certificado->RazaoSocial() << ")\n";
        // An expired certificate still signs and the command still exits with 0; it only adds a
        // warning on err.
        if (certificado->Info().IsVencido())
            err << "quillon-nfe: atenção: o certificado venceu em "
                << certificado->Vencimento().toString(u"dd/MM/yyyy"_s) << "; a SEFAZ vai rejeitar o documento.\n";
        return 0;
    } catch (const EQuillon &e) {
        err << "quillon-nfe: " << umaLinha(e.mensagem()) << "\n";
        return 1;
    }
}

// Registered during static initialisation under the name "assinar".
const TCliRegistro registro({ u"assinar"_s, u"assinar --pfx CERT.pfx --senha-arquivo SENHA.txt ENTRADA.xml SAIDA.xml"_s,
    u"Assina uma NF-e, inutilização ou evento com o certificado A1 (senha lida do arquivo)."_s, &executar });

} // namespace
