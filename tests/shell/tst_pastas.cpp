/*
 * Checks how the installation folder is resolved and how relative paths are joined to it. init
 * clears any explicit folder, so each test starts from the environment and the current directory.
 */
#include "Helper.Pastas.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TstPastas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { THelperPastas::doDefinePastaInstalacao(QString()); }

    // An explicit folder wins over the environment variable, which wins over the current
    // directory.
    void resolvesInOrderOfPrecedence()
    {
        QTemporaryDir env;
        QTemporaryDir explicito;
        qputenv("QUILLON_HOME", env.path().toUtf8());
        QCOMPARE(THelperPastas::PastaInstalacao(), QDir(env.path()).absolutePath());
        THelperPastas::doDefinePastaInstalacao(explicito.path());
        QCOMPARE(THelperPastas::PastaInstalacao(), QDir(explicito.path()).absolutePath());
        THelperPastas::doDefinePastaInstalacao(QString());
        qunsetenv("QUILLON_HOME");
        QCOMPARE(THelperPastas::PastaInstalacao(), QDir::currentPath());
    }

    // Backslashes become forward slashes, and leading and trailing slashes are dropped before
    // joining.
    void joinsBackslashPaths()
    {
        THelperPastas::doDefinePastaInstalacao(QStringLiteral("/opt/quillon"));
        QCOMPARE(
            THelperPastas::Caminho(QStringLiteral("Log\\SQL\\x.txt")), QStringLiteral("/opt/quillon/Log/SQL/x.txt"));
        QCOMPARE(
            THelperPastas::Caminho(QStringLiteral("/DOCUMENTOS/PDF/")), QStringLiteral("/opt/quillon/DOCUMENTOS/PDF"));
    }
};

QTEST_GUILESS_MAIN(TstPastas)
#include "tst_pastas.moc"
