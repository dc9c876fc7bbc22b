/*
 * Tests THelperArquivo::doGravaAtomico, which writes bytes to a path. One test writes twice to a
 * path whose folders don't exist yet. It checks that the second content fully replaces the first
 * and that only one file is left in the folder. A data-driven test makes the write fail in two
 * ways: a folder sits at the target path, or a file sits where a parent folder should be. It
 * checks that the raised EQuillon names what was being written and the native path, and that both
 * obstacles are left untouched.
 */
#include "Helper.Arquivo.h"
#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TstArquivo : public QObject
{
    Q_OBJECT

    static QByteArray ler(const QString &aCaminho)
    {
        QFile f(aCaminho);
        // Returns the marker "<ausente>" when the file can't be opened, so a missing file never
        // compares equal to expected content, not even to an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
    }

private Q_SLOTS:
    void gravaCriandoPastasESubstituindo()
    {
        QTemporaryDir dir;
        // Both parent folders are missing and the name has spaces and non-ASCII letters, so the
        // write has to create the folders and handle the encoded name.
        const QString caminho = dir.filePath(u"DOCUMENTOS/PDF/nota fiscal ção.pdf"_s);
        THelperArquivo::doGravaAtomico(caminho, "primeiro");
        QCOMPARE(ler(caminho), QByteArray("primeiro"));
        // The second content is longer than the first, so any wrong length or leftover bytes would
        // show up in the comparison.
        THelperArquivo::doGravaAtomico(caminho, "segundo, mais longo");
        QCOMPARE(ler(caminho), QByteArray("segundo, mais longo"));
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.filePath(u"DOCUMENTOS/PDF"_s)).entryList(QDir::Files).size(), 1);
    }

    void falhaDizOQueEOnde_data()
    {
        QTest::addColumn<QString>("relativo");
        QTest::addColumn<QString>("descricao");
        QTest::addColumn<QString>("inicio");
        // A folder in the way of the file, and a file in the way of the folder.
        QTest::newRow("destino é pasta") << u"pasta"_s << u"o PDF"_s << u"Não foi possível gravar o PDF "_s;
        // With an empty description, the expected message falls back to the word "arquivo".
        QTest::newRow("pasta é arquivo") << u"arquivo.txt/dentro.xml"_s << QString()
                                         << u"Não foi possível gravar o arquivo "_s;
    }
    void falhaDizOQueEOnde()
    {
        QFETCH(QString, relativo);
        QFETCH(QString, descricao);
        QFETCH(QString, inicio);
        QTemporaryDir dir;
        // Each row creates both obstacles first: a folder named "pasta" and a file "arquivo.txt"
        // holding "antigo". The checks at the end prove a failed write leaves them as they were.
        QVERIFY(QDir(dir.path()).mkdir(u"pasta"_s));
        QFile existente(dir.filePath(u"arquivo.txt"_s));
        QVERIFY(existente.open(QIODevice::WriteOnly));
        existente.write("antigo");
        existente.close();

        const QString caminho = dir.filePath(relativo);
        try {
            THelperArquivo::doGravaAtomico(caminho, "novo", descricao);
            QFAIL("a gravação deveria falhar");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().startsWith(inicio), qPrintable(e.mensagem()));
            // The path must appear with native separators, so on Windows it is checked with
            // backslashes.
            QVERIFY2(e.mensagem().contains(QDir::toNativeSeparators(caminho)), qPrintable(e.mensagem()));
        }
        QCOMPARE(ler(dir.filePath(u"arquivo.txt"_s)), QByteArray("antigo"));
        QVERIFY(QFileInfo(dir.filePath(u"pasta"_s)).isDir());
    }
};

QTEST_GUILESS_MAIN(TstArquivo)
#include "tst_arquivo.moc"
