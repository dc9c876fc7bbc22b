/*
 * Entry point of quillon-ctl. It reads the shared options, finds the command in the registry
 * filled by the TCtlRegistro constants, runs it with a TCtlContexto and turns the outcome into
 * exit code 0, 1 or 2. The context opens the installation and the issuer only when a command asks
 * for them, and keeps the data module until main returns. Usage errors print the message and the
 * usage text to standard error. Other exceptions print one line and are logged when an
 * installation was opened.
 */
#include "Ctl.Comandos.h"

#include "DataModule.Dados.h"
#include "Helper.Log.h"

#include <QCoreApplication>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {
QList<TCtlComando> &registro()
{
    // The function-local static is built on first use, so constants in other files can register
    // during static initialisation whatever their order.
    static QList<TCtlComando> comandos;
    return comandos;
}

void doExibeUso(QTextStream &aSaida)
{
    aSaida << "Uso: quillon-ctl --data-dir PASTA [--emissor ID|CNPJ] [--json] COMANDO ...\n\n"
              "Opções:\n"
              "  --data-dir PASTA    pasta da instalação (sem ela, a variável QUILLON_HOME)\n"
              "  --emissor ID|CNPJ   emissor de trabalho (sem ela, o emissor padrão ou o único)\n"
              "  --json              saída em JSON nos comandos que listam ou mostram dados\n"
              "  --help              esta ajuda\n\n"
              "Comandos:\n";
    for (const TCtlComando &c : registro()) {
        // A one-word command shows only its group.
        QString linha = c.nome.isEmpty() ? c.grupo : c.grupo + u' ' + c.nome;
        if (!c.uso.isEmpty())
            linha += u' ' + c.uso;
        aSaida << "  " << linha << "\n      " << c.resumo << "\n";
    }
    aSaida << "\nCódigos de saída: 0 sucesso, 1 operação recusada, 2 uso incorreto.\n";
}

// A refusal is one line: multi-line messages of the services are joined.
QString doUmaLinha(QString aTexto)
{
    // CRLF is replaced first so it becomes one space, not two. simplified then trims the ends and
    // collapses runs of blanks.
    aTexto.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
    return aTexto.simplified();
}

int doUsoIncorreto(QTextStream &aErro, const QString &aMotivo)
{
    aErro << "quillon-ctl: " << doUmaLinha(aMotivo) << "\n\n";
    doExibeUso(aErro);
    return 2;
}
} // namespace

TCtlRegistro::TCtlRegistro(TCtlComando aComando)
{
    registro().append(std::move(aComando));
}

const QList<TCtlComando> &TCtlRegistro::Comandos()
{
    return registro();
}

TCtlContexto::~TCtlContexto() = default;

void TCtlContexto::doAbreInstalacao()
{
    // The installation is opened only once; later calls reuse the data module held in Dados.
    if (!Dados)
        Dados = Opcoes.doAbreInstalacao();
}

qint64 TCtlContexto::doAbreComEmissor()
{
    doAbreInstalacao();
    dmDados->doCarregaEmissores();
    // The resolved issuer is stored in the shared data module before doLocalizaEmissor runs.
    dmDados->fIdEmpresaEmissora = Opcoes.doResolveEmissor(*dmDados->cdsEmissores);
    dmDados->doLocalizaEmissor();
    return dmDados->fIdEmpresaEmissora;
}

void TCtlContexto::doExigeSemArgumentos() const
{
    if (!Argumentos.isEmpty())
        throw EUsoCtl(u"argumento inesperado: %1"_s.arg(Argumentos.first()));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-ctl"));

    QTextStream saida(stdout);
    QTextStream erro(stderr);

    TCtlOpcoes opcoes;
    try {
        // The program name is dropped; only the options and the command words are parsed.
        opcoes = TCtlOpcoes::doLer(QCoreApplication::arguments().mid(1));
    } catch (const EUsoCtl &e) {
        return doUsoIncorreto(erro, e.mensagem());
    }
    if (opcoes.Ajuda) {
        doExibeUso(saida);
        return 0;
    }
    // Without a command, the usage goes to standard error with exit 2. --help, by contrast, prints
    // it to standard output with exit 0.
    if (opcoes.Argumentos.isEmpty()) {
        doExibeUso(erro);
        return 2;
    }

    QStringList args = opcoes.Argumentos;
    const QString grupo = args.takeFirst();
    const TCtlComando *comando = nullptr;
    // A command of one word ("inutilizar") takes everything after it as its arguments.
    for (const TCtlComando &c : registro())
        if (c.grupo == grupo && c.nome.isEmpty())
            comando = &c;
    // The second word is taken as the command name only when the group is not a one-word command.
    // Example: "nota autorizar 15" gives group nota, name autorizar and arguments [15].
    const QString nome = comando || args.isEmpty() ? QString() : args.takeFirst();
    // grupoExiste tells an unknown group apart from an unknown command of a known group, so each
    // gets its own message.
    bool grupoExiste = comando != nullptr;
    for (const TCtlComando &c : registro()) {
        if (comando)
            break;
        grupoExiste = grupoExiste || c.grupo == grupo;
        if (c.grupo == grupo && c.nome == nome)
            comando = &c;
    }
    if (!comando) {
        if (!grupoExiste)
            return doUsoIncorreto(erro, u"comando desconhecido: "_s + grupo);
        return doUsoIncorreto(erro,
            nome.isEmpty() ? u"informe o comando de \"%1\""_s.arg(grupo)
                           : u"comando desconhecido: %1 %2"_s.arg(grupo, nome));
    }

    TCtlContexto contexto { opcoes, args, saida, erro, {} };
    try {
        const int codigo = comando->executar(contexto);
        // Standard output is flushed on every path, so results already written appear before any
        // error text or log entry.
        saida.flush();
        return codigo;
    } catch (const EUsoCtl &e) {
        saida.flush();
        return doUsoIncorreto(erro, e.mensagem());
    } catch (const std::exception &e) {
        saida.flush();
        const QString motivo = doUmaLinha(QString::fromUtf8(e.what()));
        // Support finds the refusal in the installation's log; a folder that is not one gets no Log/.
        if (contexto.Dados)
            THelperLog::doGravaLogPrograma(u"quillon-ctl %1 %2 recusado: %3"_s.arg(grupo, nome, motivo));
        erro << "quillon-ctl: " << motivo << "\n";
        return 1;
    }
}
