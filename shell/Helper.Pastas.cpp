/*
 * Resolves the installation folder from a value set by main, else QUILLON_HOME, else the working
 * directory, and builds paths inside it. The set folder and the flag that excludes the working
 * directory are globals behind one mutex, so any thread may call these methods.
 */
#include "Helper.Pastas.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_mutex;
QString g_pasta;
bool g_ignoraCorrente = false;
} // namespace

void THelperPastas::doDefinePastaInstalacao(const QString &aPasta)
{
    QMutexLocker lock(&g_mutex);
    g_pasta = aPasta.isEmpty() ? QString() : QDir(aPasta).absolutePath();
}

QString THelperPastas::PastaInstalacao()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_pasta.isEmpty())
            return g_pasta;
    }
    const QString home = qEnvironmentVariable("QUILLON_HOME");
    if (!home.isEmpty())
        return QDir(home).absolutePath();
    return QDir::currentPath();
}

QString THelperPastas::Caminho(const QString &aRelativo)
{
    QString rel = aRelativo;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Leading separators are removed so that "\\Log" still lands inside the installation folder
    // rather than at the root.
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return QDir::cleanPath(PastaInstalacao() + QLatin1Char('/') + rel);
}

void THelperPastas::doIgnoraPastaCorrente()
{
    QMutexLocker lock(&g_mutex);
    g_ignoraCorrente = true;
}

QString THelperPastas::InstalacaoInformada()
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_ignoraCorrente && g_pasta.isEmpty() && qEnvironmentVariableIsEmpty("QUILLON_HOME"))
            return QString();
    }
    return PastaInstalacao();
}
