// segredos exportar, segredos importar, segredos proteger, segredos situacao: the key of the issuers'
// passwords kept in the database, carried from one workstation to the next.
#include "Ctl.Comandos.h"

#include "Conexao.Factory.h"
#include "Helper.SegredoBanco.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace {
// The minimum length of the export passphrase, counted in characters of its UTF-8 text. Import
// does not check it.
constexpr int kMinimoSenhaArquivo = 8;

struct TArgumentosChave
{
    QString Arquivo;
    QString ArquivoSenha;
};

// "ARQUIVO --senha-arquivo ARQ", in either order.
TArgumentosChave doLerArgumentos(const TCtlContexto &aContexto)
{
    TArgumentosChave argumentos;
    const QStringList &args = aContexto.Argumentos;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        QString valor;
        // The option takes the next argument as its value even when that argument starts with --.
        if (arg == u"--senha-arquivo"_s) {
            if (i + 1 >= args.size())
                throw EUsoCtl(u"a opção --senha-arquivo precisa de um valor"_s);
            valor = args.at(++i);
        } else if (arg.startsWith(u"--senha-arquivo="_s)) {
            valor = arg.mid(16);
        } else if (arg.startsWith(u"--"_s)) {
            throw EUsoCtl(u"opção desconhecida: %1"_s.arg(arg));
        } else if (argumentos.Arquivo.isEmpty()) {
            argumentos.Arquivo = arg;
            continue;
        } else {
            throw EUsoCtl(u"argumento inesperado: %1"_s.arg(arg));
        }
        // Both spellings of the option reach this one check, so giving it twice in any mix is a
        // usage error.
        if (!argumentos.ArquivoSenha.isEmpty())
            throw EUsoCtl(u"a opção --senha-arquivo foi informada mais de uma vez"_s);
        // A value made only of blanks counts as missing.
        if (valor.trimmed().isEmpty())
            throw EUsoCtl(u"a opção --senha-arquivo precisa de um valor"_s);
        argumentos.ArquivoSenha = valor;
    }
    if (argumentos.Arquivo.isEmpty())
        throw EUsoCtl(u"informe o arquivo da chave"_s);
    if (argumentos.ArquivoSenha.isEmpty())
        throw EUsoCtl(u"informe o arquivo com a senha da chave com --senha-arquivo ARQUIVO"_s);
    return argumentos;
}

// The passphrase is read from a file so it never shows in the process list or the shell history;
// the line break an editor leaves at its end is not part of it.
QByteArray doLerSenha(const QString &aArquivo)
{
    QFile arquivo(aArquivo);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(u"o arquivo da senha %1 não pode ser lido (%2)."_s.arg(aArquivo, arquivo.errorString()));
    // Only one trailing LF, and then one CR, are removed. So a CRLF ending is stripped, while
    // spaces or any further blank lines stay part of the passphrase. Example: "abc\r\n" gives
    // "abc", but "abc\n\n" gives "abc\n".
    QByteArray senha = arquivo.readAll();
    if (senha.endsWith('\n'))
        senha.chop(1);
    if (senha.endsWith('\r'))
        senha.chop(1);
    // A file holding only a line break is also empty once that break is removed.
    if (senha.isEmpty())
        throw EQuillon(u"o arquivo da senha %1 está vazio."_s.arg(aArquivo));
    return senha;
}

int doExportar(TCtlContexto &aContexto)
{
    const TArgumentosChave argumentos = doLerArgumentos(aContexto);
    const QByteArray senha = doLerSenha(argumentos.ArquivoSenha);
    // Length is counted in characters, not bytes. Example: "senha123" has 8 and passes; "abc" is
    // refused.
    if (QString::fromUtf8(senha).size() < kMinimoSenhaArquivo)
        throw EQuillon(u"a senha da chave exportada deve ter pelo menos %1 caracteres."_s.arg(kMinimoSenhaArquivo));
    // The passphrase is checked before the installation opens, so a short one fails without
    // touching the database.
    aContexto.doAbreInstalacao();
    // The first workstation may export before any password was saved: the key is made then, under
    // the same rule as on a save.
    const QByteArray chave = THelperSegredoBanco::doChaveParaProteger(TFactoryConexao::ConexaoCompartilhada());
    const QByteArray texto = THelperSegredoBanco::doExporta(chave, senha);

    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed write
    // therefore leaves any earlier file at that path as it was.
    QSaveFile arquivo(argumentos.Arquivo);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(texto) != texto.size())
        throw EQuillon(u"o arquivo %1 não pode ser gravado (%2)."_s.arg(argumentos.Arquivo, arquivo.errorString()));
    // Read and write are allowed to the owner only, set before commit.
    arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!arquivo.commit())
        throw EQuillon(u"o arquivo %1 não pode ser gravado (%2)."_s.arg(argumentos.Arquivo, arquivo.errorString()));
    // The key's ID is printed so the same key can be recognised in the output of segredos situacao
    // on another workstation.
    aContexto.Saida << u"Chave das senhas deste banco (%1) exportada para %2.\n"_s.arg(
        THelperSegredoBanco::IdChave(chave), QFileInfo(argumentos.Arquivo).absoluteFilePath());
    return 0;
}

int doImportar(TCtlContexto &aContexto)
{
    const TArgumentosChave argumentos = doLerArgumentos(aContexto);
    const QByteArray senha = doLerSenha(argumentos.ArquivoSenha);
    QFile arquivo(argumentos.Arquivo);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(
            u"o arquivo da chave %1 não pode ser lido (%2)."_s.arg(argumentos.Arquivo, arquivo.errorString()));
    // A key file is a few hundred bytes; anything much larger is not one.
    const QByteArray texto = arquivo.read(64 * 1024);
    // The key file and the passphrase are both read before the installation opens.
    aContexto.doAbreInstalacao();
    const QString id = THelperSegredoBanco::doImporta(texto, senha, TFactoryConexao::ConexaoCompartilhada());
    aContexto.Saida << u"Chave das senhas deste banco (%1) importada neste computador.\n"_s.arg(id);
    return 0;
}

int doProteger(TCtlContexto &aContexto)
{
    aContexto.doExigeSemArgumentos();
    aContexto.doAbreInstalacao();
    // The count of stored passwords protected by this run. Zero gets its own message.
    const int total = THelperSegredoBanco::doProtegeLegados(TFactoryConexao::ConexaoCompartilhada());
    if (total == 0)
        aContexto.Saida << "Nenhuma senha sem proteção no banco.\n";
    else
        aContexto.Saida << u"%1 senha(s) protegida(s) no banco.\n"_s.arg(total);
    return 0;
}

int doSituacao(TCtlContexto &aContexto)
{
    aContexto.doExigeSemArgumentos();
    aContexto.doAbreInstalacao();
    QString local;
    // A local key that cannot be read is reported as unreadable instead of stopping the command,
    // so the keys in the database are still listed.
    try {
        const QByteArray chave = THelperSegredoBanco::doLeChave();
        // An empty key means none is stored on this workstation.
        local = chave.isEmpty() ? u"nenhuma"_s : THelperSegredoBanco::IdChave(chave);
    } catch (const EQuillon &) {
        local = u"ilegível para este usuário ou computador"_s;
    }
    const QStringList ids = THelperSegredoBanco::doIdsNoBanco(TFactoryConexao::ConexaoCompartilhada());
    aContexto.Saida << "Chave deste computador: " << local << "\n";
    aContexto.Saida << "Chaves das senhas no banco: " << (ids.isEmpty() ? u"nenhuma"_s : ids.join(u", "_s)) << "\n";
    return 0;
}

const TCtlRegistro exportar({ u"segredos"_s, u"exportar"_s, u"ARQUIVO --senha-arquivo ARQUIVO"_s,
    u"Grava a chave das senhas deste banco em ARQUIVO, cifrada com a senha do arquivo indicado."_s, doExportar });
const TCtlRegistro importar({ u"segredos"_s, u"importar"_s, u"ARQUIVO --senha-arquivo ARQUIVO"_s,
    u"Guarda neste computador a chave das senhas exportada em outro computador que usa o mesmo banco."_s, doImportar });
const TCtlRegistro proteger({ u"segredos"_s, u"proteger"_s, QString(),
    u"Protege as senhas dos emissores gravadas sem proteção por versões anteriores."_s, doProteger });
const TCtlRegistro situacao({ u"segredos"_s, u"situacao"_s, QString(),
    u"Mostra a chave das senhas deste computador e as chaves em uso no banco."_s, doSituacao });
} // namespace
