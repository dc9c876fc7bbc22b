// The embedded engine's lock folder: made private, and refused when someone else could reach it.
#include "Firebird.Embarcado.h"
#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

// Each slot is compiled only on Unix, because the checks read mode and ownership through lstat,
// mkdir, chmod and chown.
class TstPastaBloqueio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
#ifdef Q_OS_UNIX
    void criaPrivada()
    {
        QTemporaryDir raiz;
        // The folder does not exist yet, so the first call has to create it.
        const QString pasta = raiz.filePath(u"bloqueio"_s);
        TFirebirdEmbarcado::doPreparaPastaBloqueio(pasta);
        struct stat info
        {
        };
        // lstat rather than stat, so a symbolic link is seen as a link and fails the directory
        // check.
        QCOMPARE(::lstat(QFile::encodeName(pasta).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // Only the permission bits are compared: 0700 lets the owner alone read, write and enter.
        QCOMPARE(int(info.st_mode & 0777), 0700);
        // A second call accepts the folder it made.
        TFirebirdEmbarcado::doPreparaPastaBloqueio(pasta);
    }

    // Each row pairs a way of planting an unacceptable folder with a phrase the error message must
    // contain.
    void recusa_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("aberta a outros") << u"0755"_s << u"outros usuários têm acesso a ela (permissões 755)"_s;
        QTest::newRow("de outro usuario") << u"dono"_s << u"ela pertence a outro usuário"_s;
        QTest::newRow("link") << u"link"_s << u"é um atalho (link simbólico)"_s;
        QTest::newRow("arquivo") << u"arquivo"_s << u"existe um arquivo com esse nome"_s;
    }
    void recusa()
    {
        QFETCH(QString, caso);
        QFETCH(QString, motivo);
        QTemporaryDir raiz;
        const QString pasta = raiz.filePath(u"bloqueio"_s);
        const QByteArray caminho = QFile::encodeName(pasta);
        if (caso == u"0755"_s) {
            QVERIFY(::mkdir(caminho.constData(), 0755) == 0);
            // chmod follows mkdir because mkdir's mode is reduced by the umask, while chmod sets
            // 0755 exactly.
            QVERIFY(::chmod(caminho.constData(), 0755) == 0);
        } else if (caso == u"dono"_s) {
            // Handing a folder to another owner needs root, so unprivileged runs skip this row.
            if (::geteuid() != 0)
                QSKIP("Only root can plant a folder owned by another user.");
            QVERIFY(::mkdir(caminho.constData(), 0700) == 0);
            QVERIFY(::chown(caminho.constData(), 65534, 65534) == 0);
        } else if (caso == u"link"_s) {
            const QString alvo = raiz.filePath(u"alvo"_s);
            QVERIFY(::mkdir(QFile::encodeName(alvo).constData(), 0700) == 0);
            // The link's target is a private folder of this user, so only the link itself can
            // cause the refusal.
            QVERIFY(QFile::link(alvo, pasta));
        } else {
            QFile arquivo(pasta);
            QVERIFY(arquivo.open(QIODevice::WriteOnly));
        }
        try {
            TFirebirdEmbarcado::doPreparaPastaBloqueio(pasta);
            // Reached only when nothing is thrown; an exception other than EQuillon escapes the
            // catch.
            QFAIL("the folder was accepted");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().contains(motivo), qPrintable(e.mensagem()));
            QVERIFY(e.mensagem().startsWith(u"A pasta de bloqueio do banco de dados embarcado "_s + pasta));
            QVERIFY(e.mensagem().contains(u"Apague essa pasta"_s));
        }
        // Nothing was loosened or taken over on the way.
        if (caso == u"0755"_s) {
            struct stat info
            {
            };
            QCOMPARE(::lstat(caminho.constData(), &info), 0);
            // The refused folder keeps 0755 rather than being tightened to 0700.
            QCOMPARE(int(info.st_mode & 0777), 0755);
        }
    }
#endif
};

QTEST_GUILESS_MAIN(TstPastaBloqueio)
#include "tst_pasta_bloqueio.moc"
