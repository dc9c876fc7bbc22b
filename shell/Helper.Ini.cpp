/*
 * Reads and writes single keys of a line-based INI file by loading the whole file into a list of
 * lines, finding the key, and for writes rewriting the file atomically through THelperArquivo.
 * doCarrega turns the bytes into lines, doLocaliza finds the first matching section and the first
 * matching key inside it, and doLeValor and doGravaValor run both under one process-wide mutex.
 * The public methods resolve the path, route secret keys through THelperSegredo, convert integers
 * and booleans, and fall back to the caller's default or to the one from Ini::Configuracoes.
 * doVerificaArquivo applies a stricter syntax check than the readers do.
 */
#include "Helper.Ini.h"

#include "Helper.Arquivo.h"
#include "Helper.Constantes.h"
#include "Helper.Pastas.h"
#include "Helper.Segredo.h"
#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Serialises read-modify-write cycles of this process.
QMutex g_mutexIni;

// In-memory image of one file: its lines without terminators, the break used to join them back,
// and whether the file could be opened; a missing file gives no lines, which a write treats as an
// empty file.
struct TArquivoIni
{
    QStringList linhas;
    QString quebra = u"\n"_s;
    bool existe = false;
};

TArquivoIni doCarrega(const QString &aCaminho)
{
    TArquivoIni ini;
#ifdef Q_OS_WIN
    ini.quebra = u"\r\n"_s;
#endif
    QFile arquivo(aCaminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return ini;
    ini.existe = true;
    QByteArray bytes = arquivo.readAll();
    // Without this the first line would begin with U+FEFF, which trimmed() keeps, so a "[section]"
    // header on the first line would not be recognised.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Files written by hand on Windows are often in the ANSI code page: fall back to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString texto = utf8.decode(bytes);
    // A stateless decoder reports any invalid sequence after this single call; the whole buffer is
    // then decoded again as Latin-1, which accepts every byte.
    if (utf8.hasError())
        texto = QString::fromLatin1(bytes);
    // A single CRLF anywhere makes the whole file CRLF on the next write; otherwise the platform
    // default stays, so on Windows an LF-only file is written back with CRLF.
    if (texto.contains(u"\r\n"_s))
        ini.quebra = u"\r\n"_s;
    texto.replace(u"\r\n"_s, u"\n"_s);
    ini.linhas = texto.split(QLatin1Char('\n'));
    // Splitting "a\nb\n" gives "a", "b" and "". Dropping that last empty element keeps the final
    // terminator from becoming a blank line; the writer adds one break back after the join.
    if (!ini.linhas.isEmpty() && ini.linhas.constLast().isEmpty())
        ini.linhas.removeLast();
    return ini;
}

// A "  [ Banco ] ; x" line gives "Banco": the name is trimmed inside the brackets and anything
// after "]" is ignored. A line that starts with "[" but has no "]" is not a header.
std::optional<QString> doNomeSecao(const QString &aLinha)
{
    const QString t = aLinha.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype fim = t.indexOf(QLatin1Char(']'));
    if (fim < 0)
        return std::nullopt;
    return t.mid(1, fim - 1).trimmed();
}

// Key of a "key=value" line, or nothing for any other line.
std::optional<QString> doNomeCampo(const QString &aLinha, QString *aValor = nullptr)
{
    const qsizetype igual = aLinha.indexOf(QLatin1Char('='));
    // Covers both no '=' and a line such as "=x" that has no key. Because the split is at the
    // first '=', "a=b=c" gives key "a" and value "b=c".
    if (igual <= 0)
        return std::nullopt;
    const QString campo = aLinha.left(igual).trimmed();
    if (campo.isEmpty())
        return std::nullopt;
    if (aValor)
        *aValor = aLinha.mid(igual + 1).trimmed();
    return campo;
}

// -1 means "not found". fimSecao is where a new key is inserted, so it lands after the section's
// last non-empty line, before any blank lines that separate it from the next section.
struct TPosicao
{
    qsizetype secao = -1; // line of the first matching section header
    qsizetype campo = -1; // line of the key inside it
    qsizetype fimSecao = -1; // last non-empty line of the section
};

// Example: for lines "[A]", "x=1", "", "[B]" with section A and key y, the result is secao 0,
// campo -1 and fimSecao 1, so a write inserts "y=..." at index 2, before the blank line. The
// section name is matched case-insensitively, and inside the section only the first matching key
// is taken.
TPosicao doLocaliza(const TArquivoIni &aIni, QStringView aSecao, QStringView aCampo, QString *aValor)
{
    TPosicao pos;
    bool dentro = false;
    for (qsizetype i = 0; i < aIni.linhas.size(); ++i) {
        const QString &linha = aIni.linhas.at(i);
        if (const auto secao = doNomeSecao(linha)) {
            if (dentro)
                break; // only the first section of that name counts
            if (secao->compare(aSecao, Qt::CaseInsensitive) == 0) {
                dentro = true;
                pos.secao = i;
                pos.fimSecao = i;
            }
            continue;
        }
        if (!dentro)
            continue;
        if (!linha.trimmed().isEmpty())
            pos.fimSecao = i;
        QString valor;
        const auto campo = doNomeCampo(linha, &valor);
        if (campo && pos.campo < 0 && campo->compare(aCampo, Qt::CaseInsensitive) == 0) {
            pos.campo = i;
            if (aValor)
                *aValor = valor;
        }
    }
    return pos;
}

// Removes one pair of matching outer quotes: "\"a\"" becomes "a", while mixed quotes or a lone
// quote character stay as they are.
QString doSemAspas(const QString &aValor)
{
    if (aValor.size() >= 2
        && ((aValor.startsWith(QLatin1Char('"')) && aValor.endsWith(QLatin1Char('"')))
            || (aValor.startsWith(QLatin1Char('\'')) && aValor.endsWith(QLatin1Char('\'')))))
        return aValor.mid(1, aValor.size() - 2);
    return aValor;
}

// A missing file, section or key gives nullopt, but a key that is present with an empty value
// gives an empty string, so the caller's default is not used in that case.
std::optional<QString> doLeValor(const QString &aCaminho, QStringView aSecao, QStringView aCampo)
{
    QMutexLocker lock(&g_mutexIni);
    const TArquivoIni ini = doCarrega(aCaminho);
    if (!ini.existe)
        return std::nullopt;
    QString valor;
    const TPosicao pos = doLocaliza(ini, aSecao, aCampo, &valor);
    if (pos.campo < 0)
        return std::nullopt;
    return doSemAspas(valor);
}

void doGravaValor(const QString &aCaminho, QStringView aSecao, QStringView aCampo, QString aValor)
{
    // A line break inside a value would split it into lines the reader takes for other keys.
    aValor.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QMutexLocker lock(&g_mutexIni);
    TArquivoIni ini = doCarrega(aCaminho);
    const TPosicao pos = doLocaliza(ini, aSecao, aCampo, nullptr);
    // The key is written with the caller's spelling, so replacing "password=x" with campo
    // "Password" also changes its case. No quotes are added, so a value written as "\"x\"" reads
    // back as x.
    const QString linha = aCampo.toString() + QLatin1Char('=') + aValor;
    if (pos.campo >= 0) {
        ini.linhas[pos.campo] = linha;
    } else if (pos.secao >= 0) {
        ini.linhas.insert(pos.fimSecao + 1, linha);
    } else {
        // The new section goes at the end of the file, preceded by one blank line unless the file
        // is empty or already ends in a blank line.
        if (!ini.linhas.isEmpty() && !ini.linhas.constLast().trimmed().isEmpty())
            ini.linhas.append(QString());
        ini.linhas.append(QLatin1Char('[') + aSecao.toString() + QLatin1Char(']'));
        ini.linhas.append(linha);
    }

    // The whole file is rewritten as UTF-8 with a final break, even when it was read as Latin-1 or
    // had a BOM.
    THelperArquivo::doGravaAtomico(
        aCaminho, (ini.linhas.join(ini.quebra) + ini.quebra).toUtf8(), u"o arquivo de configuração"_s);
}

// Decimal only, after trimming: "0x10", "1.5", "" and values beyond the int range all give
// nullopt.
std::optional<int> doInteiro(const QString &aTexto)
{
    bool ok = false;
    const int valor = aTexto.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return valor;
}

const Ini::TConfiguracao *doConfiguracao(QStringView aSecao, QStringView aCampo)
{
    for (const auto &c : Ini::Configuracoes()) {
        if (c.secao.compare(aSecao, Qt::CaseInsensitive) == 0 && c.campo.compare(aCampo, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

} // namespace

// An empty AFile selects APadrao. An absolute path is only cleaned; a relative name such as
// "sub/x.ini" is joined to the installation folder by THelperPastas::Caminho.
QString THelperIni::CaminhoArquivo(QStringView AFile, QStringView APadrao)
{
    const QString nome = (AFile.isEmpty() ? APadrao : AFile).toString();
    if (QDir::isAbsolutePath(nome))
        return QDir::cleanPath(nome);
    return THelperPastas::Caminho(nome);
}

bool THelperIni::IsArquivoExiste(QStringView AFile)
{
    return QFileInfo(CaminhoArquivo(AFile, Ini::ARQUIVO_CONEXAO)).isFile();
}

void THelperIni::doVerificaArquivo(QStringView aSecaoObrigatoria, QStringView AFile)
{
    const QString caminho = CaminhoArquivo(AFile, Ini::ARQUIVO_CONEXAO);
    const QString nativo = QDir::toNativeSeparators(caminho);
    const auto danificado = [&nativo](const QString &aMotivo) {
        return EQuillon(u"O arquivo de configuração %1 está danificado: %2. Corrija-o num editor de texto ou "
                        u"restaure uma cópia de segurança; numa instalação nova, \"quillon --init PASTA\" cria um "
                        u"arquivo correto."_s.arg(nativo, aMotivo));
    };
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(u"O arquivo de configuração %1 não pode ser lido. Verifique se o usuário tem permissão de "
                       u"leitura nele. Mensagem original: %2"_s.arg(nativo, arquivo.errorString()));
    const QByteArray bytes = arquivo.readAll();
    // Checked on the raw bytes because doCarrega would decode a NUL into the text without
    // complaint.
    if (bytes.contains('\0'))
        throw danificado(u"ele contém dados binários, não texto"_s);
    // The file is loaded again through doCarrega so the lines checked are exactly the ones the
    // readers will see.
    const TArquivoIni ini = doCarrega(caminho);
    // An empty aSecaoObrigatoria means no section is required.
    bool achouSecao = aSecaoObrigatoria.isEmpty();
    bool dentroDeSecao = false;
    for (qsizetype i = 0; i < ini.linhas.size(); ++i) {
        const QString linha = ini.linhas.at(i).trimmed();
        // Only whole-line comments starting with ';' or '#' are accepted.
        if (linha.isEmpty() || linha.startsWith(QLatin1Char(';')) || linha.startsWith(QLatin1Char('#')))
            continue;
        if (const auto secao = doNomeSecao(linha)) {
            dentroDeSecao = true;
            if (secao->compare(aSecaoObrigatoria, Qt::CaseInsensitive) == 0)
                achouSecao = true;
            continue;
        }
        // A key=value line that comes before any section header is rejected too. The reported
        // number is 1-based, so a "x=1" on the first line is named "a linha 1".
        if (!doNomeCampo(linha) || !dentroDeSecao)
            throw danificado(
                u"a linha %1 (\"%2\") não é uma seção nem um par chave=valor"_s.arg(i + 1).arg(linha.left(60)));
    }
    if (!achouSecao)
        throw danificado(u"falta a seção [%1]"_s.arg(aSecaoObrigatoria));
}

QString THelperIni::doLeString(QStringView ASecao, QStringView ACampo, const QString &APadrao, QStringView AFile)
{
    const auto valor = doLeValor(CaminhoArquivo(AFile, Ini::ARQUIVO_CONEXAO), ASecao, ACampo);
    if (!valor)
        return APadrao;
    // The default is returned as given and is never decrypted. The second argument is built from
    // the caller's spelling of section and key.
    if (THelperSegredo::IsCampoSegredo(ACampo))
        return THelperSegredo::doDesprotege(*valor, ASecao.toString() + QLatin1Char('/') + ACampo.toString());
    return *valor;
}

int THelperIni::doLeInteger(QStringView ASecao, QStringView ACampo, int APadrao, QStringView AFile)
{
    const auto valor = doLeValor(CaminhoArquivo(AFile, Ini::ARQUIVO_CONEXAO), ASecao, ACampo);
    if (!valor)
        return APadrao;
    // A key that is present but not numeric also falls back to APadrao.
    return doInteiro(*valor).value_or(APadrao);
}

bool THelperIni::doLeBoolean(QStringView ASecao, QStringView ACampo, bool APadrao, QStringView AFile)
{
    // Text such as "true" is not a number, so it reads as the default rather than as true.
    return doLeInteger(ASecao, ACampo, APadrao ? 1 : 0, AFile) != 0;
}

void THelperIni::doGravaString(QStringView ASecao, QStringView ACampo, const QString &AValor, QStringView AFile)
{
    const QString valor = THelperSegredo::IsCampoSegredo(ACampo) ? THelperSegredo::doProtege(AValor) : AValor;
    doGravaValor(CaminhoArquivo(AFile, Ini::ARQUIVO_CONEXAO), ASecao, ACampo, valor);
}

void THelperIni::doGravaInteger(QStringView ASecao, QStringView ACampo, int AValor, QStringView AFile)
{
    doGravaValor(CaminhoArquivo(AFile, Ini::ARQUIVO_CONEXAO), ASecao, ACampo, QString::number(AValor));
}

void THelperIni::doGravaBoolean(QStringView ASecao, QStringView ACampo, bool AValor, QStringView AFile)
{
    doGravaInteger(ASecao, ACampo, AValor ? 1 : 0, AFile);
}

QString THelperIni::doLeStringVersao(QStringView ASecao, QStringView ACampo, const QString &APadrao, QStringView AFile)
{
    // No secret handling is done here, and the default file is ARQUIVO_VERSAO rather than the
    // connection file.
    const auto valor = doLeValor(CaminhoArquivo(AFile, Ini::ARQUIVO_VERSAO), ASecao, ACampo);
    return valor ? *valor : APadrao;
}

QString THelperIni::Padrao(QStringView ASecao, QStringView ACampo)
{
    const auto *c = doConfiguracao(ASecao, ACampo);
    return c ? c->padrao.toString() : QString();
}

QString THelperIni::doLeStringPadrao(QStringView ASecao, QStringView ACampo, QStringView AFile)
{
    return doLeString(ASecao, ACampo, Padrao(ASecao, ACampo), AFile);
}

int THelperIni::doLeIntegerPadrao(QStringView ASecao, QStringView ACampo, QStringView AFile)
{
    // A table default that is missing or not numeric becomes 0.
    return doLeInteger(ASecao, ACampo, doInteiro(Padrao(ASecao, ACampo)).value_or(0), AFile);
}

bool THelperIni::doLeBooleanPadrao(QStringView ASecao, QStringView ACampo, QStringView AFile)
{
    return doLeBoolean(ASecao, ACampo, doInteiro(Padrao(ASecao, ACampo)).value_or(0) != 0, AFile);
}
