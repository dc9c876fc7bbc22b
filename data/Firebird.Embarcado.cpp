/*
 * Calls the Firebird client library directly for the two jobs Qt SQL leaves out: creating a
 * database and switching its forced writes. Each job builds a database parameter buffer, creates
 * or attaches, then detaches at once. Before a local file is touched, doPreparaAmbiente points
 * FIREBIRD_LOCK at a per-user folder that has passed doPreparaPastaBloqueio, under a process-wide
 * mutex. doMensagemStatus turns engine status vectors into text, and doTraduzErroAbertura turns
 * open failures into sentences a user can act on.
 */
#include "Firebird.Embarcado.h"

#include "Quillon.Erro.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <ibase.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Guards the check and setting of FIREBIRD_LOCK so that two threads do not prepare the folder at
// the same time.
QMutex g_mutex;

QString doMensagemStatus(const ISC_STATUS *aStatus)
{
    QStringList linhas;
    const ISC_STATUS *vetor = aStatus;
    char buffer[1024];
    // fb_interpret moves vetor forward through the status vector and returns zero at its end, so
    // each pass yields one message line of at most 1023 characters.
    while (fb_interpret(buffer, sizeof(buffer), &vetor))
        linhas << QString::fromLocal8Bit(buffer);
    return linhas.join(QStringLiteral("\r\n"));
}

void doAnexaTexto(QByteArray &aDpb, char aItem, const QString &aTexto)
{
    // A parameter's length is stored in one byte, so the value is cut to 255 bytes; an empty value
    // adds nothing to the buffer.
    const QByteArray valor = aTexto.toUtf8().left(255);
    if (valor.isEmpty())
        return;
    aDpb.append(aItem);
    aDpb.append(char(valor.size()));
    aDpb.append(valor);
}

void doAnexaInteiro(QByteArray &aDpb, char aItem, qint32 aValor)
{
    aDpb.append(aItem);
    aDpb.append(char(4));
    // The four bytes go least significant first; 8192 (0x2000) becomes 00 20 00 00.
    for (int i = 0; i < 4; ++i)
        aDpb.append(char((aValor >> (8 * i)) & 0xff));
}
} // namespace

QString TFirebirdEmbarcado::PastaBloqueioPadrao()
{
#ifdef Q_OS_UNIX
    // The folder is keyed by effective user id, for example /tmp/quillon-firebird-1000 for uid
    // 1000 when the temp path is /tmp.
    return QDir::tempPath() + QStringLiteral("/quillon-firebird-%1").arg(geteuid());
#else
    // Empty on other platforms, where doPreparaAmbiente does nothing.
    return QString();
#endif
}

void TFirebirdEmbarcado::doPreparaPastaBloqueio(const QString &aPasta)
{
#ifdef Q_OS_UNIX
    const QByteArray caminho = QFile::encodeName(aPasta);
    const auto recusa = [&aPasta](const QString &aMotivo) {
        return EQuillon(QStringLiteral("A pasta de bloqueio do banco de dados embarcado %1 não pode ser usada: %2. "
                                       "Apague essa pasta (se ela for de outro usuário, peça ao administrador do "
                                       "computador) e abra o Quillon de novo.")
                            .arg(aPasta, aMotivo));
    };
    // mkdir with the final mode at once: there is no moment in which the folder is open to others.
    if (::mkdir(caminho.constData(), S_IRWXU) != 0 && errno != EEXIST)
        throw recusa(QStringLiteral("não foi possível criá-la (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info
    {
    };
    // Uses lstat rather than stat, so a symbolic link is seen as a link instead of being followed
    // to its target.
    if (::lstat(caminho.constData(), &info) != 0)
        throw recusa(
            QStringLiteral("não foi possível examiná-la (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (S_ISLNK(info.st_mode))
        throw recusa(QStringLiteral("é um atalho (link simbólico), não uma pasta"));
    if (!S_ISDIR(info.st_mode))
        throw recusa(QStringLiteral("existe um arquivo com esse nome"));
    if (info.st_uid != geteuid())
        throw recusa(QStringLiteral("ela pertence a outro usuário (uid %1)").arg(info.st_uid));
    // Any group or other permission bit gets the folder refused; mode 0755, for example, is
    // reported as 755.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw recusa(QStringLiteral("outros usuários têm acesso a ela (permissões %1)")
                         .arg(QString::number(info.st_mode & 07777, 8)));
#else
    Q_UNUSED(aPasta);
#endif
}

void TFirebirdEmbarcado::doPreparaAmbiente()
{
#ifdef Q_OS_UNIX
    QMutexLocker lock(&g_mutex);
    // A FIREBIRD_LOCK that is already set, by the user or by an earlier call, is kept and not
    // checked.
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        return;
    const QString pasta = PastaBloqueioPadrao();
    doPreparaPastaBloqueio(pasta);
    // Set only after the checks pass, so a refused folder is never handed to the engine.
    qputenv("FIREBIRD_LOCK", QFile::encodeName(pasta));
#endif
}

void TFirebirdEmbarcado::doCriarBanco(
    const QString &aBanco, const QString &aUsuario, const QString &aSenha, bool aEscritaForcada)
{
    // Only local files need the lock folder: a path without ':', or an absolute one such as
    // C:/dados/x.fdb; server:/dados/x.fdb skips it.
    if (!aBanco.contains(QLatin1Char(':')) || QDir::isAbsolutePath(aBanco))
        doPreparaAmbiente();
    QByteArray dpb;
    // The version byte must come first; every item after it is an item code, a length and a value.
    dpb.append(char(isc_dpb_version1));
    // The path goes as UTF-8 on every platform (accents in folder names).
    dpb.append(char(isc_dpb_utf8_filename));
    // This item carries no value, only a zero length.
    dpb.append(char(0));
    doAnexaTexto(dpb, isc_dpb_user_name, aUsuario);
    doAnexaTexto(dpb, isc_dpb_password, aSenha);
    doAnexaInteiro(dpb, isc_dpb_page_size, 8192);
    doAnexaInteiro(dpb, isc_dpb_sql_dialect, SQL_DIALECT_V6);
    doAnexaTexto(dpb, isc_dpb_set_db_charset, QStringLiteral("UTF8"));
    doAnexaTexto(dpb, isc_dpb_lc_ctype, QStringLiteral("UTF8"));
    doAnexaInteiro(dpb, isc_dpb_force_write, aEscritaForcada ? 1 : 0);

    const QByteArray caminho = aBanco.toUtf8();
    ISC_STATUS_ARRAY status {};
    isc_db_handle banco = 0;
    // A non-zero return means failure, and status then holds the engine's messages.
    if (isc_create_database(status, 0, caminho.constData(), &banco, short(dpb.size()), dpb.constData(), 0))
        throw EQuillon(QStringLiteral("Não foi possível criar o banco de dados %1. Confira se a pasta existe e se o "
                                      "usuário pode gravar nela.\r\nMensagem original: %2")
                           .arg(aBanco, doMensagemStatus(status)));
    ISC_STATUS_ARRAY statusFechar {};
    // Detach uses its own status array, and its result is not checked.
    isc_detach_database(statusFechar, &banco);
}

void TFirebirdEmbarcado::doDefineEscritaForcada(const QString &aBanco, const QString &aUsuario, bool aForcada)
{
    // Unlike doCriarBanco, this prepares the lock folder for any path.
    doPreparaAmbiente();
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    // The path goes as UTF-8 on every platform (accents in folder names).
    dpb.append(char(isc_dpb_utf8_filename));
    dpb.append(char(0));
    doAnexaTexto(dpb, isc_dpb_user_name, aUsuario);
    // No password is passed, only the user name and the flag.
    doAnexaInteiro(dpb, isc_dpb_force_write, aForcada ? 1 : 0);
    const QByteArray caminho = aBanco.toUtf8();
    ISC_STATUS_ARRAY status {};
    isc_db_handle banco = 0;
    if (isc_attach_database(status, 0, caminho.constData(), &banco, short(dpb.size()), dpb.constData()))
        throw EQuillon(doTraduzErroAbertura(aBanco, doMensagemStatus(status)));
    ISC_STATUS_ARRAY statusFechar {};
    isc_detach_database(statusFechar, &banco);
}

QString TFirebirdEmbarcado::doTraduzErroAbertura(const QString &aBanco, const QString &aTextoMotor)
{
    const QString motor = aTextoMotor.trimmed();
    const auto com
        = [&motor](const char *aTrecho) { return motor.contains(QLatin1String(aTrecho), Qt::CaseInsensitive); };
    QString frase;
    // The groups are tried in order and the first match wins, so a lock message is never reported
    // as a missing file.
    if (com("already opened by another engine") || com("database is in use") || com("lock\" operation")
        || com("Resource temporarily unavailable") || com("lock time-out")) {
        frase = QStringLiteral("O Quillon já está aberto neste computador (o banco de dados %1 está em uso por outra "
                               "cópia do programa). Feche a outra janela do Quillon, ou aguarde ela terminar, e abra "
                               "de novo.")
                    .arg(aBanco);
    } else if (com("No such file or directory") || com("The system cannot find the file")
        || (com("\"open\" operation") && !aBanco.isEmpty() && !aBanco.contains(QLatin1Char(':'))
            && !QFile::exists(aBanco))) {
        frase = QStringLiteral("O arquivo do banco de dados %1 não foi encontrado. Confira o caminho na chave Database "
                               "da seção [CONEXAO] do String_Conexao.ini, ou crie uma instalação nova com "
                               "\"quillon --init PASTA\".")
                    .arg(aBanco);
    } else if (com("user name and password are not defined") || com("password authentication failed")
        || com("Access denied") || com("Login failed")) {
        frase = QStringLiteral("O banco de dados recusou o usuário ou a senha. Confira User_name e Password na seção "
                               "[CONEXAO] do String_Conexao.ini.");
    } else if (com("Unable to complete network request") || com("Connection refused") || com("could not connect")
        || com("Can't connect")) {
        frase = QStringLiteral("O servidor do banco de dados não respondeu. Confira se ele está ligado e se Servidor e "
                               "Porta da seção [CONEXAO] do String_Conexao.ini estão certos.");
    } else {
        frase = QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(aBanco);
    }
    // With no engine text, the sentence stands alone, without the Mensagem original line.
    if (motor.isEmpty())
        return frase;
    return frase + QStringLiteral("\r\nMensagem original: ") + motor;
}
