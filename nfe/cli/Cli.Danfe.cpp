/*
 * Compiled only with QUILLON_COM_DANFE, this file registers three commands that turn stored XML
 * into PDF forms. Each command splits its arguments, reads the input after type and size checks,
 * parses it with TDanfeLeitor and prints what TDanfePdf returns. EQuillon raised here is not
 * caught in this file.
 */
#include "Cli.Comandos.h"

#ifdef QUILLON_COM_DANFE

#include "Danfe.Leitor.h"
#include "Danfe.Pdf.h"
#include "NFe.Schemas.h"
#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

// quillon-nfe danfe / evento / inutilizacao: the printed forms of stored XML files as PDF.
namespace {

// Keeps the PDF reader's nesting limit equal to the schema one, so a change to either fails the
// build.
static_assert(TDanfeLeitor::PROFUNDIDADE_MAXIMA == TSchemasNFe::PROFUNDIDADE_MAXIMA,
    "the forms refuse the same nesting as the other commands");

// Only regular files, and no bigger than any other command accepts: a FIFO or a device would block
// the command or feed it without end.
void doConfereArquivo(const QString &aCaminho)
{
    // Missing, non-regular and oversized files each get their own message before any open.
    const QFileInfo info(aCaminho);
    const QString nome = QDir::toNativeSeparators(aCaminho);
    if (!info.exists())
        throw EQuillon(u"não foi possível ler %1: o arquivo não existe."_s.arg(nome));
    if (!info.isFile())
        throw EQuillon(u"não foi possível ler %1: não é um arquivo comum."_s.arg(nome));
    if (info.size() > TSchemasNFe::TAMANHO_MAXIMO)
        throw EQuillon(u"o arquivo %1 é grande demais (máximo de %2 MB)."_s.arg(nome).arg(
            TSchemasNFe::TAMANHO_MAXIMO / (1024 * 1024)));
}

QByteArray doLeArquivo(const QString &aCaminho)
{
    doConfereArquivo(aCaminho);
    QFile f(aCaminho);
    if (!f.open(QIODevice::ReadOnly))
        throw EQuillon(u"não foi possível ler %1: %2"_s.arg(QDir::toNativeSeparators(aCaminho), f.errorString()));
    // A file that grows while it is read still stops at the limit.
    QByteArray conteudo = f.read(TSchemasNFe::TAMANHO_MAXIMO + 1);
    if (conteudo.size() > TSchemasNFe::TAMANHO_MAXIMO)
        throw EQuillon(u"o arquivo %1 é grande demais (máximo de %2 MB)."_s.arg(QDir::toNativeSeparators(aCaminho))
                           .arg(TSchemasNFe::TAMANHO_MAXIMO / (1024 * 1024)));
    return conteudo;
}

// Splits the arguments into positional ones and the known switches; an unknown switch is an error.
bool doSeparaArgumentos(const QStringList &aArgs, const QStringList &aChaves, const QStringList &aComValor,
    QStringList &aPosicionais, QHash<QString, QString> &aOpcoes, QTextStream &err)
{
    // Switches in aChaves are stored as "1". A value option repeated keeps its last value, and one
    // given as the last argument is reported as missing its value. A single-dash argument counts
    // as positional.
    for (qsizetype i = 0; i < aArgs.size(); ++i) {
        const QString &a = aArgs[i];
        if (!a.startsWith(u"--"_s)) {
            aPosicionais << a;
        } else if (aChaves.contains(a)) {
            aOpcoes.insert(a, u"1"_s);
        } else if (aComValor.contains(a) && i + 1 < aArgs.size()) {
            aOpcoes.insert(a, aArgs[++i]);
        } else {
            err << "quillon-nfe: opção desconhecida ou sem valor: " << a << "\n";
            return false;
        }
    }
    return true;
}

// Always exits with 2, the usage code shared with the other commands.
int doUso(QTextStream &err, const QString &aUso)
{
    err << "Uso: quillon-nfe " << aUso << "\n";
    return 2;
}

const QString UsoDanfe = u"danfe ENTRADA.xml SAIDA.pdf [--paisagem] [--cancelada] [--logo IMAGEM]"_s;
const QString UsoEvento = u"evento ENTRADA.xml SAIDA.pdf [--nfe NFE.xml]"_s;
const QString UsoInutilizacao = u"inutilizacao ENTRADA.xml SAIDA.pdf"_s;

int doExecutaDanfe(const QStringList &aArgs, QTextStream &out, QTextStream &err)
{
    QStringList pos;
    QHash<QString, QString> op;
    if (!doSeparaArgumentos(aArgs, { u"--paisagem"_s, u"--cancelada"_s }, { u"--logo"_s }, pos, op, err)
        || pos.size() != 2)
        return doUso(err, UsoDanfe);
    const TDanfeNota nota = TDanfeLeitor::doLeNFe(doLeArquivo(pos[0]));
    TDanfeOpcoes opcoes;
    opcoes.paisagem = op.contains(u"--paisagem"_s);
    opcoes.cancelada = op.contains(u"--cancelada"_s);
    opcoes.logo = op.value(u"--logo"_s);
    // A missing logo gets its own message. An existing one must still be a regular file within the
    // size limit.
    if (!opcoes.logo.isEmpty() && !QFile::exists(opcoes.logo))
        throw EQuillon(u"o logotipo %1 não existe."_s.arg(QDir::toNativeSeparators(opcoes.logo)));
    if (!opcoes.logo.isEmpty())
        doConfereArquivo(opcoes.logo);
    out << TDanfePdf::doSalvarNFe(nota, opcoes, pos[1]) << "\n";
    return 0;
}

int doExecutaEvento(const QStringList &aArgs, QTextStream &out, QTextStream &err)
{
    QStringList pos;
    QHash<QString, QString> op;
    if (!doSeparaArgumentos(aArgs, {}, { u"--nfe"_s }, pos, op, err) || pos.size() != 2)
        return doUso(err, UsoEvento);
    const TDanfeEvento evento = TDanfeLeitor::doLeEvento(doLeArquivo(pos[0]));
    // The NF-e is optional. When given, it must carry the same key as the event or the command
    // fails.
    std::optional<TDanfeNota> nota;
    if (op.contains(u"--nfe"_s)) {
        nota = TDanfeLeitor::doLeNFe(doLeArquivo(op.value(u"--nfe"_s)));
        if (nota->chave != evento.chave)
            throw EQuillon(u"a NF-e %1 não é a do evento (%2)."_s.arg(nota->chave, evento.chave));
    }
    // A null pointer tells the PDF writer that no NF-e was supplied.
    out << TDanfePdf::doSalvarEvento(evento, TDanfeOpcoes(), pos[1], nota ? &*nota : nullptr) << "\n";
    return 0;
}

int doExecutaInutilizacao(const QStringList &aArgs, QTextStream &out, QTextStream &err)
{
    QStringList pos;
    QHash<QString, QString> op;
    // Inutilização accepts no options, so any argument starting with "--" is an error.
    if (!doSeparaArgumentos(aArgs, {}, {}, pos, op, err) || pos.size() != 2)
        return doUso(err, UsoInutilizacao);
    const TDanfeInutilizacao inut = TDanfeLeitor::doLeInutilizacao(doLeArquivo(pos[0]));
    out << TDanfePdf::doSalvarInutilizacao(inut, TDanfeOpcoes(), pos[1]) << "\n";
    return 0;
}

// Three separate registrations, one for each command name, all made during static initialisation.
const TCliRegistro registroDanfe(
    { u"danfe"_s, UsoDanfe, u"gera o DANFE em PDF de uma NF-e (NFe ou nfeProc)"_s, doExecutaDanfe });
const TCliRegistro registroEvento({ u"evento"_s, UsoEvento,
    u"gera em PDF o formulário de um evento (procEventoNFe de cancelamento ou carta de correção)"_s, doExecutaEvento });
const TCliRegistro registroInutilizacao({ u"inutilizacao"_s, UsoInutilizacao,
    u"gera em PDF o formulário de uma inutilização de numeração (ProcInutNFe)"_s, doExecutaInutilizacao });

} // namespace

#endif
