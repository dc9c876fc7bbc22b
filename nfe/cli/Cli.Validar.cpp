/*
 * Implements the validar command. doLeOpcoes fills TOpcoesValidar, and then doValidaArquivo checks
 * each file in turn. That check covers the file's readability and size, then a streaming pass that
 * finds the root and rejects DOCTYPE, excess nesting and broken XML. After that come the schema
 * errors and, unless --somente-schema is given, the business rules. The command exits with 2 on a
 * usage error, with 1 when any file failed and with 0 otherwise.
 */
#include "Cli.Comandos.h"

#include "NFe.NotasFiscais.h"
#include "NFe.Schemas.h"
#include "NFe.Xml.h"
#include "Regras.Negocio.h"
#include "Validador.Fiscal.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <optional>

using namespace Qt::Literals::StringLiterals;

// quillon-nfe validar: the schema check and the business rules of stored NF-e files, one line per problem, so
// that support staff and scripts can check a file without the program.
namespace {

struct TOpcoesValidar
{
    bool somenteSchema = false;
    // An unset optional keeps the value that TConfiguracaoRegras::DoDocumento takes from the
    // document; a set one replaces it in doValidaArquivo.
    std::optional<QString> uf;
    std::optional<int> ambiente;
    std::optional<int> tipoEmissao;
    QStringList arquivos;
};

// The root element of the text, or an explanation of why the text is not XML we read.
struct TRaiz
{
    QString nome;
    QString namespaceUri;
    QString erro;
};

// Reads the whole text with QXmlStreamReader. It returns the first element's local name and
// namespace, or only an error text when the XML is refused.
TRaiz ToRaiz(const QByteArray &texto)
{
    // Empty or whitespace-only input gets its own message before any parsing.
    if (texto.trimmed().isEmpty())
        return { {}, {}, u"não é um XML válido (arquivo vazio)"_s };
    // The whole text is read, so that a document cut short is reported as such.
    QXmlStreamReader r(texto);
    TRaiz raiz;
    // Counts the elements open at the moment. EndElement decreases it before non-start tokens are
    // skipped, so siblings do not pile up. For example, <a><b/><b/></a> peaks at 2.
    int profundidade = 0;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        // A DOCTYPE anywhere ends the read with its own message, whatever comes after it.
        if (t == QXmlStreamReader::DTD)
            return { {}, {}, u"XML com DOCTYPE não é aceito"_s };
        if (t == QXmlStreamReader::EndElement)
            --profundidade;
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (++profundidade > TSchemasNFe::PROFUNDIDADE_MAXIMA)
            return { {}, {}, u"XML aninhado demais (mais de %1 níveis)"_s.arg(TSchemasNFe::PROFUNDIDADE_MAXIMA) };
        // Only the first start element is recorded as the root; later ones only add to the depth.
        if (raiz.nome.isEmpty()) {
            raiz.nome = r.name().toString();
            raiz.namespaceUri = r.namespaceUri().toString();
        }
    }
    // Checked only after reading to the end, so a truncated document lands here with the reader's
    // line and column.
    if (r.hasError())
        return { {}, {}, u"não é um XML válido (linha %1, coluna %2)"_s.arg(r.lineNumber()).arg(r.columnNumber()) };
    return raiz;
}

// Like cliUmaLinha, except that CRLF becomes a single space rather than " | ".
QString ToLinhaUnica(QString texto)
{
    texto.replace(u"\r\n"_s, u" "_s);
    texto.replace(u'\n', u' ');
    texto.replace(u'\r', u' ');
    return texto.trimmed();
}

// Reads the options; on a usage error writes one line to err and returns false.
bool doLeOpcoes(const QStringList &args, TOpcoesValidar &o, QTextStream &err)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Moves the shared loop index past the value and stores the value in v. At the end of the
        // list it names the option and fails, so a missing value is a usage error.
        const auto valor = [&](QString &v) {
            if (i + 1 >= args.size()) {
                err << "quillon-nfe validar: a opção " << a << " precisa de um valor\n";
                return false;
            }
            v = args.at(++i);
            return true;
        };
        QString v;
        if (a == u"--somente-schema") {
            o.somenteSchema = true;
        } else if (a == u"--uf") {
            if (!valor(v))
                return false;
            const int codigo = TValidadorFiscal::ToCodigoUF(v);
            // ToCodigoUF results 0 and 99 are both refused as unknown states.
            if (codigo == 0 || codigo == 99) {
                err << "quillon-nfe validar: UF desconhecida: " << v << "\n";
                return false;
            }
            // Stored trimmed and uppercased, although the check above received the raw text.
            o.uf = v.trimmed().toUpper();
        } else if (a == u"--ambiente") {
            if (!valor(v))
                return false;
            if (v != u"1" && v != u"2") {
                err << "quillon-nfe validar: ambiente deve ser 1 (produção) ou 2 (homologação): " << v << "\n";
                return false;
            }
            o.ambiente = v.toInt();
        } else if (a == u"--tipo-emissao") {
            if (!valor(v))
                return false;
            bool ok = false;
            const int t = v.toInt(&ok);
            // The value must parse as an integer from 1 to 9; "10" or "x" is refused.
            if (!ok || t < 1 || t > 9) {
                err << "quillon-nfe validar: tipo de emissão deve ser de 1 a 9: " << v << "\n";
                return false;
            }
            o.tipoEmissao = t;
        } else if (a.startsWith(u"--")) {
            err << "quillon-nfe validar: opção desconhecida: " << a << "\n";
            return false;
        } else {
            o.arquivos.append(a);
        }
    }
    if (o.arquivos.isEmpty()) {
        err << "quillon-nfe validar: informe ao menos um ARQUIVO\n";
        return false;
    }
    return true;
}

// Checks one file and writes its problems; true when it passes.
bool doValidaArquivo(const QString &arquivo, const TOpcoesValidar &o, QTextStream &out)
{
    // Every problem line starts with the file name and is flattened to one line.
    const auto problema = [&](const QString &texto) { out << arquivo << ": " << ToLinhaUnica(texto) << "\n"; };

    QFile f(arquivo);
    if (!QFileInfo(arquivo).isFile() || !f.open(QIODevice::ReadOnly)) {
        problema(u"não foi possível ler o arquivo"_s);
        return false;
    }
    // The size comes from f.size() before anything is read. The limit is shown in whole MB by
    // integer division.
    if (f.size() > TSchemasNFe::TAMANHO_MAXIMO) {
        problema(u"arquivo grande demais (máximo de %1 MB)"_s.arg(TSchemasNFe::TAMANHO_MAXIMO / (1024 * 1024)));
        return false;
    }
    const QByteArray texto = f.readAll();

    const TRaiz raiz = ToRaiz(texto);
    if (!raiz.erro.isEmpty()) {
        problema(raiz.erro);
        return false;
    }
    // Only an NFe or nfeProc root in the NF-e namespace counts. With --somente-schema, any root
    // goes on to the schema check.
    const bool nfe
        = (raiz.nome == u"NFe" || raiz.nome == u"nfeProc") && raiz.namespaceUri == QLatin1String(TNFeXML::NAMESPACE);
    if (!nfe && !o.somenteSchema) {
        problema(u"não é uma NF-e (elemento raiz \"%1\")"_s.arg(raiz.nome));
        return false;
    }

    bool passou = true;
    // Every schema error is printed. With --somente-schema the result stops here; otherwise the
    // business rules still run, so both kinds of problem are listed.
    for (const QString &e : TSchemasNFe::ValidarDocumento(texto)) {
        problema(e);
        passou = false;
    }
    if (o.somenteSchema)
        return passou;

    TNotasFiscais notas;
    if (!notas.LoadFromString(QString::fromUtf8(texto))) {
        problema(u"Não foi possível carregar o XML da Nota Eletrônica informada!"_s);
        return false;
    }
    const TNFe &doc = notas.Items(0).NFe;
    // Starts from the values in the document itself, then applies any overrides given on the
    // command line.
    TConfiguracaoRegras cfg = TConfiguracaoRegras::DoDocumento(doc);
    if (o.uf)
        cfg.UF = *o.uf;
    if (o.ambiente)
        cfg.Ambiente = *o.ambiente;
    if (o.tipoEmissao)
        cfg.FormaEmissao = *o.tipoEmissao;
    // The rules are checked only against the first loaded note, Items(0).
    for (const QString &e : TRegrasNegocio::Violacoes(doc, cfg)) {
        problema(e);
        passou = false;
    }
    return passou;
}

int doValidar(const QStringList &args, QTextStream &out, QTextStream &err)
{
    TOpcoesValidar o;
    if (!doLeOpcoes(args, o, err))
        return 2;
    bool todos = true;
    // Every file is checked even after one fails. "OK" is printed here, never by doValidaArquivo.
    for (const QString &arquivo : o.arquivos) {
        if (doValidaArquivo(arquivo, o, out))
            out << arquivo << ": OK\n";
        else
            todos = false;
    }
    return todos ? 0 : 1;
}

// Constructing this namespace-scope object appends the command to the list that main searches by
// name.
const TCliRegistro registro(TCliComando {
    u"validar"_s,
    u"validar [--somente-schema] [--uf UF] [--ambiente 1|2] [--tipo-emissao N] ARQUIVO..."_s,
    u"Valida NF-e contra o schema e as regras de negócio da SEFAZ; uma linha por problema."_s,
    doValidar,
});

} // namespace
