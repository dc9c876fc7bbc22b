/*
 * Implements the verificar command. It checks the XML signature of one NF-e, event or disablement
 * file and prints digest, signature, signer and certificate chain results. executar reads the
 * file, lerCabecalho takes the root name and the issue moment, and the root is matched against a
 * fixed list. TAssinaturaXml::doVerificar then checks the signature, and doVerificarCadeia judges
 * the signer's certificate at the issue moment. The exit code is 2 for usage errors, 1 when
 * r.IsValida is false or an EQuillon is thrown, and 0 otherwise.
 */
#include "Cli.Comandos.h"

#include "Assinatura.Xml.h"
#include "Certificado.IcpBrasil.h"
#include "Quillon.Erro.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {

// The file size is checked against this 20 MiB cap before anything is read.
constexpr qint64 TAMANHO_MAXIMO = 20 * 1024 * 1024;

// Puts a message on one line: CRLF, LF and CR each become a space, and the ends are trimmed.
QString umaLinha(QString s)
{
    return s.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ').trimmed();
}

struct TCabecalho
{
    QString raiz;
    QDateTime emissao; // dhEmi of the NF-e or dhEvento of an event
};

// Records the first element's name as the root. It stops at the first dhEmi or dhEvento element at
// any depth and reads its text as an ISO date. If that element is absent or unparsable, emissao
// stays invalid. It throws only when not even one element was read.
TCabecalho lerCabecalho(const QByteArray &xml)
{
    TCabecalho c;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (c.raiz.isEmpty())
            c.raiz = r.name().toString();
        if (r.name() == u"dhEmi"_s || r.name() == u"dhEvento"_s) {
            c.emissao = QDateTime::fromString(r.readElementText(), Qt::ISODate);
            break;
        }
    }
    if (c.raiz.isEmpty())
        throw EQuillon(u"Erro: Falha ao interpretar o XML \"xmlParseDoc\": o arquivo não contém XML."_s);
    return c;
}

int executar(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList autoridades;
    QStringList posicionais;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // --ca may be repeated. As the last argument, without a value, it is reported as an
        // unknown option.
        if (a == u"--ca"_s && i + 1 < args.size())
            autoridades.append(args.at(++i));
        else if (a.startsWith(u"--"_s)) {
            err << "quillon-nfe: opção desconhecida: " << a << "\n";
            return 2;
        } else
            posicionais.append(a);
    }
    // Exactly one file is required; none or several gives the usage line and exit code 2.
    if (posicionais.size() != 1) {
        err << "Uso: quillon-nfe verificar [--ca AUTORIDADES.pem] ARQUIVO\n";
        return 2;
    }
    const QString caminho = posicionais.first();
    try {
        QFile f(caminho);
        if (!QFileInfo(caminho).isFile())
            throw EQuillon(u"Arquivo XML não encontrado: "_s + caminho);
        if (!f.open(QIODevice::ReadOnly))
            throw EQuillon(u"não foi possível ler "_s + caminho + u" ("_s + f.errorString() + u')');
        if (f.size() > TAMANHO_MAXIMO)
            throw EQuillon(u"Arquivo XML grande demais: "_s + caminho);
        const QByteArray xml = f.readAll();
        const TCabecalho cabecalho = lerCabecalho(xml);
        // Both spellings ProcInutNFe and procInutNFe are accepted as roots.
        static const QStringList raizes { u"NFe"_s, u"nfeProc"_s, u"inutNFe"_s, u"ProcInutNFe"_s, u"procInutNFe"_s,
            u"evento"_s, u"procEventoNFe"_s };
        if (!raizes.contains(cabecalho.raiz))
            throw EQuillon(u"o arquivo não é uma NF-e: o elemento principal é "_s + cabecalho.raiz
                + u" (esperado NFe, nfeProc, inutNFe, ProcInutNFe, evento ou procEventoNFe)."_s);

        // The engine decides which element is the document's own and refuses anything else.
        const TResultadoVerificacao r = TAssinaturaXml::doVerificar(xml);
        // An error with no SignatureValue means nothing could be checked, so it stops here. An
        // error that comes with a signature still gets the full report below, and then exit code
        // 1.
        if (r.Assinatura.SignatureValue.isEmpty() && !r.Erro.isEmpty())
            throw EQuillon(r.Erro);

        // Falls back to the root element's name when the engine found no Id.
        out << "Documento: " << (r.Id.isEmpty() ? cabecalho.raiz : r.Id) << "\n";
        out << "Digest: " << (r.DigestOk ? u"confere"_s : u"NÃO CONFERE (o conteúdo foi alterado)"_s) << "\n";
        out << "Assinatura: " << (r.AssinaturaOk ? u"confere"_s : u"NÃO CONFERE"_s) << "\n";
        out << "Signatário: " << (r.SignatarioOk ? u"é o emitente"_s : u"NÃO É O EMITENTE"_s) << "\n";
        const TInfoCertificado &c = r.Certificado;
        // The certificate lines, including the chain check, are printed only when a serial number
        // was read.
        if (!c.NumeroSerie.isEmpty()) {
            out << "Certificado: " << c.RazaoSocial;
            // A CNPJ is printed in preference to a CPF; only one of them appears.
            if (!c.CNPJ.isEmpty())
                out << ", CNPJ " << c.CNPJ;
            else if (!c.CPF.isEmpty())
                out << ", CPF " << c.CPF;
            out << ", série " << c.NumeroSerie << ", validade " << c.InicioValidade.toString(u"dd/MM/yyyy"_s) << " a "
                << c.Vencimento.toString(u"dd/MM/yyyy"_s) << ", emitido por " << c.Certificadora << "\n";
            // Trust is reported, never decides the exit code: a test or private authority is common.
            const QDateTime momento
                = cabecalho.emissao.isValid() ? cabecalho.emissao.toUTC() : QDateTime::currentDateTimeUtc();
            // Issuers' certificates chain to the ICP-Brasil roots, which the system store does not hold.
            const TResultadoCadeia cadeia
                = TAssinaturaXml::doVerificarCadeia(QByteArray::fromBase64(r.Assinatura.X509Certificate.toLatin1()),
                    autoridades, momento, TIcpBrasil::RaizesAssinaturaPem());
            out << "Cadeia de certificação: " << (cadeia.Confiavel ? u"confiável ("_s : u"não confiável ("_s)
                << cadeia.Mensagem << ")\n";
        } else {
            out << "Certificado: ausente ou ilegível\n";
        }
        if (!r.IsValida()) {
            err << "quillon-nfe: " << umaLinha(r.Erro) << "\n";
            return 1;
        }
        return 0;
    } catch (const EQuillon &e) {
        // Flushes the report written so far, so it appears before the error line.
        out.flush();
        err << "quillon-nfe: " << umaLinha(e.mensagem()) << "\n";
        return 1;
    }
}

// Constructing this object adds the command to the list that main searches by name.
const TCliRegistro registro({ u"verificar"_s, u"verificar [--ca AUTORIDADES.pem] ARQUIVO"_s,
    u"Confere o digest e a assinatura de uma NF-e (NFe ou nfeProc), evento ou inutilização com o "
    "certificado que ela traz e se esse certificado é o do emitente; informa também se o certificado "
    "é de uma autoridade confiável."_s,
    &executar });

} // namespace
