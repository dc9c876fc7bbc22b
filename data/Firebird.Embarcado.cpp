#include "Firebird.Embarcado.h"

#include "Quillon.Erro.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <ibase.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
QMutex g_mutex;

QString doMensagemStatus(const ISC_STATUS *aStatus)
{
    QStringList linhas;
    const ISC_STATUS *vetor = aStatus;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof(buffer), &vetor))
        linhas << QString::fromLocal8Bit(buffer);
    return linhas.join(QStringLiteral("\r\n"));
}

void doAnexaTexto(QByteArray &aDpb, char aItem, const QString &aTexto)
{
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
    for (int i = 0; i < 4; ++i)
        aDpb.append(char((aValor >> (8 * i)) & 0xff));
}
} // namespace

void TFirebirdEmbarcado::doPreparaAmbiente()
{
#ifdef Q_OS_UNIX
    QMutexLocker lock(&g_mutex);
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        return;
    const QString pasta = QDir::tempPath() + QStringLiteral("/quillon-firebird-%1").arg(getuid());
    QDir().mkpath(pasta);
    QFile::setPermissions(pasta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("FIREBIRD_LOCK", QFile::encodeName(pasta));
#endif
}

void TFirebirdEmbarcado::doCriarBanco(
    const QString &aBanco, const QString &aUsuario, const QString &aSenha, bool aEscritaForcada)
{
    if (!aBanco.contains(QLatin1Char(':')) || QDir::isAbsolutePath(aBanco))
        doPreparaAmbiente();
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    // The path goes as UTF-8 on every platform (accents in folder names).
    dpb.append(char(isc_dpb_utf8_filename));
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
    if (isc_create_database(status, 0, caminho.constData(), &banco, short(dpb.size()), dpb.constData(), 0))
        throw EQuillon(doMensagemStatus(status));
    ISC_STATUS_ARRAY statusFechar {};
    isc_detach_database(statusFechar, &banco);
}

void TFirebirdEmbarcado::doDefineEscritaForcada(const QString &aBanco, const QString &aUsuario, bool aForcada)
{
    doPreparaAmbiente();
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    // The path goes as UTF-8 on every platform (accents in folder names).
    dpb.append(char(isc_dpb_utf8_filename));
    dpb.append(char(0));
    doAnexaTexto(dpb, isc_dpb_user_name, aUsuario);
    doAnexaInteiro(dpb, isc_dpb_force_write, aForcada ? 1 : 0);
    const QByteArray caminho = aBanco.toUtf8();
    ISC_STATUS_ARRAY status {};
    isc_db_handle banco = 0;
    if (isc_attach_database(status, 0, caminho.constData(), &banco, short(dpb.size()), dpb.constData()))
        throw EQuillon(doMensagemStatus(status));
    ISC_STATUS_ARRAY statusFechar {};
    isc_detach_database(statusFechar, &banco);
}
