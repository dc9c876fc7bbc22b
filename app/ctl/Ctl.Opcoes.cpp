/*
 * Reads the global command line and opens an installation from it. TCtlOpcoes::doLer takes --json,
 * --help or -h, --data-dir and --emissor anywhere before a "--" and hands everything else to the
 * command; doAbreInstalacao checks the folder and connects; doResolveEmissor picks the working
 * issuer from the issuers' rows. TCtlNotaArgs::doLer parses a command's invoice number, --serie
 * and any extra options the command names.
 */
#include "Ctl.Opcoes.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "DataModule.Dados.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {
// "--nome valor" or "--nome=valor"; returns false when aArgumento is not this option.
bool doLeValor(const QStringList &aArgs, qsizetype &aIndice, const QString &aNome, QString &aValor, bool &aVisto)
{
    const QString &arg = aArgs.at(aIndice);
    QString valor;
    // The "=" form needs the full name before it, so "--emissores=1" is not read as --emissor; the
    // separate form takes the next argument even if it starts with "--".
    if (arg == aNome) {
        if (aIndice + 1 >= aArgs.size())
            throw EUsoCtl(u"a opção %1 precisa de um valor"_s.arg(aNome));
        valor = aArgs.at(++aIndice);
    } else if (arg.startsWith(aNome + u'=')) {
        valor = arg.mid(aNome.size() + 1);
    } else {
        return false;
    }
    // aVisto is shared across calls, so a second --emissor fails whichever form either one used.
    if (aVisto)
        throw EUsoCtl(u"a opção %1 foi informada mais de uma vez"_s.arg(aNome));
    // A blank value such as "--emissor=" is refused like a missing one.
    if (valor.trimmed().isEmpty())
        throw EUsoCtl(u"a opção %1 precisa de um valor"_s.arg(aNome));
    aVisto = true;
    aValor = valor;
    return true;
}

QString doNativo(const QString &aPasta)
{
    return QDir::toNativeSeparators(QDir(aPasta).absolutePath());
}
} // namespace

// A repeated --json or --help is harmless, while a repeated --data-dir or --emissor is a usage
// error.
TCtlOpcoes TCtlOpcoes::doLer(const QStringList &aArgumentos)
{
    TCtlOpcoes opcoes;
    bool pastaVista = false;
    bool emissorVisto = false;
    bool somenteArgumentos = false;
    for (qsizetype i = 0; i < aArgumentos.size(); ++i) {
        const QString &arg = aArgumentos.at(i);
        if (somenteArgumentos) {
            opcoes.Argumentos << arg;
        } else if (arg == u"--"_s) {
            // After "--" every argument goes to the command verbatim, even "--json".
            somenteArgumentos = true;
        } else if (arg == u"--json"_s) {
            opcoes.Json = true;
        } else if (arg == u"--help"_s || arg == u"-h"_s) {
            opcoes.Ajuda = true;
        } else if (doLeValor(aArgumentos, i, u"--data-dir"_s, opcoes.PastaDados, pastaVista)
            || doLeValor(aArgumentos, i, u"--emissor"_s, opcoes.Emissor, emissorVisto)) {
            // doLeValor has already advanced i past a separate value.
            continue;
        } else {
            // The command's own options and arguments: the command judges them.
            opcoes.Argumentos << arg;
        }
    }
    // QUILLON_HOME is read only when --data-dir was absent, so the option wins.
    if (!pastaVista)
        opcoes.PastaDados = qEnvironmentVariable("QUILLON_HOME");
    // Trimmed so " 12 " resolves as the id 12.
    opcoes.Emissor = opcoes.Emissor.trimmed();
    return opcoes;
}

std::unique_ptr<TdmDados> TCtlOpcoes::doAbreInstalacao() const
{
    if (PastaDados.trimmed().isEmpty())
        throw EUsoCtl(u"informe a pasta da instalação com --data-dir PASTA (ou na variável QUILLON_HOME)"_s);
    // Whatever lies in the folder the command was started from is not an installation by accident.
    THelperPastas::doIgnoraPastaCorrente();
    if (!QFileInfo(PastaDados).isDir())
        throw EQuillon(u"a pasta %1 não existe."_s.arg(doNativo(PastaDados)));
    THelperPastas::doDefinePastaInstalacao(PastaDados);
    if (!THelperIni::IsArquivoExiste())
        throw EQuillon(u"a pasta %1 não é uma instalação do Quillon: falta o String_Conexao.ini (crie uma com "
                       u"\"quillon --init PASTA\")."_s.arg(doNativo(PastaDados)));
    // Only once String_Conexao.ini is known to exist is it checked and a connection made.
    THelperIni::doVerificaArquivo(u"CONEXAO");
    iConexaoPtr conexao = TFactoryConexao::New();
    conexao->Conectar();
    // The connection is moved into TdmDados, and the returned pointer owns both.
    return std::make_unique<TdmDados>(std::move(conexao));
}

// Keeps only ASCII letters and digits after upper-casing: "12.345.678/0001-90" gives
// "12345678000190" and "ab-1" gives "AB1".
QString TCtlOpcoes::DocumentoNormalizado(const QString &aDocumento)
{
    QString limpo;
    for (const QChar c : aDocumento.toUpper()) {
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
            limpo += c;
    }
    return limpo;
}

qint64 TCtlOpcoes::doResolveEmissor(TClientDataSet &aEmissores) const
{
    if (aEmissores.IsEmpty())
        throw EQuillon(u"não há emissor cadastrado nesta instalação."_s);

    if (Emissor.isEmpty()) {
        // Without --emissor: the row with EMISSOR_PADRAO 1, else the only issuer, else an error
        // giving how many there are.
        if (aEmissores.Locate(u"EMISSOR_PADRAO"_s, QVariant(1)))
            return aEmissores.FieldByName(u"ID_EMPRESA"_s).AsLargeInt();
        if (aEmissores.RecordCount() == 1) {
            aEmissores.First();
            return aEmissores.FieldByName(u"ID_EMPRESA"_s).AsLargeInt();
        }
        throw EQuillon(u"há %1 emissores e nenhum é o padrão: informe qual com --emissor ID|CNPJ."_s.arg(
            aEmissores.RecordCount()));
    }

    // An ID_EMPRESA is an INTEGER (at most ten digits); eleven or more characters are a CPF or CNPJ.
    bool ehNumero = false;
    const qint64 id = Emissor.toLongLong(&ehNumero);
    // "42" is looked up as an id; "12345678000190" is numeric but has fourteen characters, so it
    // is matched as a document, as is "12.345", which is not a number.
    const bool porId = ehNumero && Emissor.size() <= 10;
    const QString documento = DocumentoNormalizado(Emissor);
    for (aEmissores.First(); !aEmissores.Eof(); aEmissores.Next()) {
        // By id the CNPJ is never consulted; by document an empty normalised text matches nothing,
        // so a row with a blank CNPJ is never chosen.
        const bool achou = porId
            ? aEmissores.FieldByName(u"ID_EMPRESA"_s).AsLargeInt() == id
            : !documento.isEmpty() && DocumentoNormalizado(aEmissores.FieldByName(u"CNPJ"_s).AsString()) == documento;
        if (achou)
            return aEmissores.FieldByName(u"ID_EMPRESA"_s).AsLargeInt();
    }
    throw EQuillon(u"emissor não encontrado: %1."_s.arg(Emissor));
}

TCtlNotaArgs TCtlNotaArgs::doLer(const QStringList &aArgumentos, const QStringList &aOpcoes)
{
    // Trimmed, negatives refused, zero allowed only when aZeroValido: "--serie 0" passes, while
    // the invoice number 0 gives "número inválido: 0".
    const auto inteiro = [](const QString &aTexto, const QString &aErro, bool aZeroValido) {
        bool ok = false;
        const int valor = aTexto.trimmed().toInt(&ok);
        if (!ok || valor < 0 || (valor == 0 && !aZeroValido))
            throw EUsoCtl(aErro + aTexto);
        return valor;
    };
    TCtlNotaArgs r;
    bool numeroVisto = false;
    // --serie is always recognised, plus the extra names the command passes.
    const QStringList nomes = QStringList { u"--serie"_s } + aOpcoes;
    for (qsizetype i = 0; i < aArgumentos.size(); ++i) {
        const QString &arg = aArgumentos.at(i);
        QString nome;
        for (const QString &n : nomes)
            if (arg == n || arg.startsWith(n + u'='))
                nome = n;
        if (nome.isEmpty()) {
            // An unknown "--" option, or a second bare word after the number, is refused.
            if (arg.startsWith(u"--"_s) || numeroVisto)
                throw EUsoCtl(u"argumento inesperado: %1"_s.arg(arg));
            r.Numero = inteiro(arg, u"número inválido: "_s, false);
            numeroVisto = true;
            continue;
        }
        QString valor;
        if (arg == nome) {
            // "--serie" and the command's extra options take the next argument as value even when
            // it starts with "--"; the "=" form keeps everything after the first "=".
            if (i + 1 >= aArgumentos.size())
                throw EUsoCtl(u"a opção %1 precisa de um valor"_s.arg(nome));
            valor = aArgumentos.at(++i);
        } else {
            valor = arg.mid(nome.size() + 1);
        }
        // Each option, --serie included, is accepted at most once.
        if ((nome == u"--serie"_s && r.Serie) || r.Opcoes.contains(nome))
            throw EUsoCtl(u"a opção %1 foi informada mais de uma vez"_s.arg(nome));
        if (nome == u"--serie"_s)
            r.Serie = inteiro(valor, u"série inválida: "_s, true);
        else
            r.Opcoes.insert(nome, valor);
    }
    // The invoice number is required; --serie and extra options are optional.
    if (!numeroVisto)
        throw EUsoCtl(u"informe o número da nota"_s);
    return r;
}
