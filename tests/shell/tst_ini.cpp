/*
 * Tests THelperIni, which reads and writes INI files in the installation folder, and its
 * protection of password-like keys through THelperSegredo. Before each test, init creates a fresh
 * temporary folder, makes it the installation folder and points QUILLON_CHAVE_FILE at a key file
 * inside it. cleanup resets both, so no test sees another test's files or key. The tests cover
 * built-in defaults, reads that create nothing, integer and boolean parsing, edits that keep the
 * rest of the file, case-insensitive names, garbage tolerance, encodings, other file names and
 * write failures. They also cover encrypted storage of secrets and the errors raised when a secret
 * can't be protected or read back.
 */
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Helper.Segredo.h"
#include "Quillon.Erro.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TstIni : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Resolves a name inside the current test's temporary folder, which is the installation
    // folder.
    QString caminho(const QString &nome) const { return m_dir->filePath(nome); }

    // QVERIFY in a void helper only returns from the helper, so a failed open is recorded but the
    // calling test goes on.
    void escreve(const QString &nome, const QByteArray &conteudo)
    {
        QFile f(caminho(nome));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }

    // Returns an empty array when the file is missing, so tests can check for absent content
    // without opening the file first.
    QByteArray le(const QString &nome) const
    {
        QFile f(caminho(nome));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        // Replacing the unique_ptr deletes the previous test's folder and everything in it.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        THelperPastas::doDefinePastaInstalacao(m_dir->path());
        // The key path sits in a subfolder that doesn't exist yet, so tests can tell whether
        // anything created the key.
        qputenv("QUILLON_CHAVE_FILE", caminho(u"chave/chave.bin"_s).toUtf8());
    }

    void cleanup()
    {
        // An empty string resets the installation folder.
        THelperPastas::doDefinePastaInstalacao(QString());
        qunsetenv("QUILLON_CHAVE_FILE");
    }

    void defaultsWithoutFile_data()
    {
        QTest::addColumn<QString>("secao");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("TIPO_BANCO") << u"CONEXAO"_s << u"TIPO_BANCO"_s << u"0"_s;
        QTest::newRow("TIPO_ENGINE") << u"CONEXAO"_s << u"TIPO_ENGINE"_s << u"0"_s;
        QTest::newRow("Database") << u"CONEXAO"_s << u"Database"_s << QString();
        QTest::newRow("Password") << u"CONEXAO"_s << u"Password"_s << QString();
        QTest::newRow("GRAVAR_LOG_SQL") << u"PARAMETROS"_s << u"GRAVAR_LOG_SQL"_s << u"false"_s;
        QTest::newRow("GRAVAR_LOG_CAMPOS") << u"PARAMETROS"_s << u"GRAVAR_LOG_CAMPOS"_s << u"false"_s;
        QTest::newRow("EXIBE_DASHBOARD") << u"PARAMETROS"_s << u"EXIBE_DASHBOARD"_s << u"true"_s;
        QTest::newRow("EXIGE_RESPONSAVEL_TECNICO") << u"PARAMETROS"_s << u"EXIGE_RESPONSAVEL_TECNICO"_s << u"false"_s;
        QTest::newRow("MODO_SINCRONO") << u"PARAMETROS"_s << u"MODO_SINCRONO"_s << u"false"_s;
        QTest::newRow("COMPUTADOR_SERVIDOR") << u"PARAMETROS"_s << u"COMPUTADOR_SERVIDOR"_s << u"true"_s;
        QTest::newRow("CONSULTAR_SEGUNDO_WS_CEP") << u"PARAMETROS"_s << u"CONSULTAR_SEGUNDO_WS_CEP"_s << u"true"_s;
        QTest::newRow("SMTP_PORTA") << u"PARAMETROS"_s << u"SMTP_PORTA"_s << u"587"_s;
        QTest::newRow("SMTP_USUARIO") << u"PARAMETROS"_s << u"SMTP_USUARIO"_s << u"apikey"_s;
        QTest::newRow("SMTP_KEY") << u"PARAMETROS"_s << u"SMTP_KEY"_s << QString();
        QTest::newRow("SMTP_TLS") << u"PARAMETROS"_s << u"SMTP_TLS"_s << u"T"_s;
        QTest::newRow("SMTP_SSL") << u"PARAMETROS"_s << u"SMTP_SSL"_s << u"F"_s;
        QTest::newRow("ID_CSRT") << u"SOFTWARE_HOUSE"_s << u"ID_CSRT"_s << u"0"_s;
        // The subject default ends with ": " and a trailing space, ready for a company name to be
        // appended.
        QTest::newRow("assunto") << u"RELATORIO_ERRO"_s << u"ASSUNTO"_s << u"ERRO QUILLON CLIENTE: "_s;
        QTest::newRow("bugtracker") << u"RELATORIO_ERRO"_s << u"TITULO_BUGTRACKER"_s << u"SISTEMA QUILLON"_s;
        QTest::newRow("enviar") << u"RELATORIO_ERRO"_s << u"ENVIAR"_s << u"false"_s;
    }

    void defaultsWithoutFile()
    {
        QFETCH(QString, secao);
        QFETCH(QString, campo);
        QFETCH(QString, esperado);
        // Rows whose expected text is "true" or "false" are read as booleans and all others as
        // strings. For example, SMTP_TLS expects the string "T", not a boolean.
        if (esperado == u"true"_s || esperado == u"false"_s)
            QCOMPARE(THelperIni::doLeBooleanPadrao(secao, campo), esperado == u"true"_s);
        else
            QCOMPARE(THelperIni::doLeStringPadrao(secao, campo), esperado);
        // Also with a file that has other sections only.
        escreve(u"String_Conexao.ini"_s, "[OUTRA]\nX=1\n");
        if (esperado == u"true"_s || esperado == u"false"_s)
            QCOMPARE(THelperIni::doLeBooleanPadrao(secao, campo), esperado == u"true"_s);
        else
            QCOMPARE(THelperIni::doLeStringPadrao(secao, campo), esperado);
        // Reading defaults, including those of Password and SMTP_KEY, must never create the key
        // file.
        QVERIFY(!QFileInfo::exists(caminho(u"chave/chave.bin"_s)));
    }

    void everySecretAndHouseSettingHasAnEntry()
    {
        // The software house identity and the relay host are settings with defaults of their own.
        for (const auto campo : { Ini::CNPJ, Ini::CONTATO, Ini::EMAIL, Ini::FONE })
            QVERIFY(!THelperIni::doLeStringPadrao(Ini::SOFTWARE_HOUSE, campo).isEmpty());
        // The relay host also has a non-empty default.
        QVERIFY(!THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_HOST).isEmpty());
        // Values that are present in the file win over those defaults.
        escreve(u"String_Conexao.ini"_s, "[SOFTWARE_HOUSE]\nCNPJ=99888777000166\n[PARAMETROS]\nSMTP_HOST=mail.loja\n");
        QCOMPARE(THelperIni::doLeStringPadrao(Ini::SOFTWARE_HOUSE, Ini::CNPJ), u"99888777000166"_s);
        QCOMPARE(THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_HOST), u"mail.loja"_s);
    }

    void readsAreNotCreatingTheFile()
    {
        // With no file, each read returns the caller's default, and afterwards the file still
        // doesn't exist.
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Database"_s, u"padrao"_s), u"padrao"_s);
        QCOMPARE(THelperIni::doLeInteger(u"CONEXAO"_s, u"TIPO_BANCO"_s, 7), 7);
        QVERIFY(!QFileInfo::exists(caminho(u"String_Conexao.ini"_s)));
        QVERIFY(!THelperIni::IsArquivoExiste());
    }

    void integerAndBooleanText_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<int>("inteiro"); // with default 42
        QTest::addColumn<bool>("booleano"); // with default false
        QTest::newRow("um") << QByteArray("1") << 1 << true;
        QTest::newRow("zero") << QByteArray("0") << 0 << false;
        // Any nonzero integer reads as true. For example, 2 gives integer 2 and boolean true.
        QTest::newRow("dois, written by hand") << QByteArray("2") << 2 << true;
        QTest::newRow("negativo") << QByteArray("-3") << -3 << true;
        // Spaces around the value are trimmed, so "  12  " gives 12.
        QTest::newRow("espacos") << QByteArray("  12  ") << 12 << true;
        QTest::newRow("texto") << QByteArray("abc") << 42 << false;
        // A partly numeric value is rejected as a whole: "12abc" gives the default 42, not 12.
        QTest::newRow("meio numero") << QByteArray("12abc") << 42 << false;
        QTest::newRow("vazio") << QByteArray("") << 42 << false;
        // Booleans are parsed only from integers, so the word "true" gives the default false.
        QTest::newRow("true por extenso") << QByteArray("true") << 42 << false;
    }

    void integerAndBooleanText()
    {
        QFETCH(QByteArray, texto);
        QFETCH(int, inteiro);
        QFETCH(bool, booleano);
        // CRLF line endings must be accepted when reading.
        escreve(u"String_Conexao.ini"_s, "[PARAMETROS]\r\nVALOR=" + texto + "\r\n");
        QCOMPARE(THelperIni::doLeInteger(u"PARAMETROS"_s, u"VALOR"_s, 42), inteiro);
        QCOMPARE(THelperIni::doLeBoolean(u"PARAMETROS"_s, u"VALOR"_s, false), booleano);
    }

    void writesBooleansAsDigitsAndReadsThemBack()
    {
        // The first write creates the file with its sections. Booleans are stored as the digits 1
        // and 0.
        THelperIni::doGravaBoolean(u"PARAMETROS"_s, u"GRAVAR_LOG_SQL"_s, true);
        THelperIni::doGravaBoolean(u"PARAMETROS"_s, u"EXIBE_DASHBOARD"_s, false);
        THelperIni::doGravaInteger(u"CONEXAO"_s, u"TIPO_BANCO"_s, 1);
        // Backslashes must come back unchanged, so no escape processing happens on write or read.
        THelperIni::doGravaString(u"CONEXAO"_s, u"Database"_s, u"C:\\Dados\\NFE.FDB"_s);
        const QByteArray conteudo = le(u"String_Conexao.ini"_s);
        QVERIFY2(conteudo.contains("GRAVAR_LOG_SQL=1"), conteudo.constData());
        QVERIFY(conteudo.contains("EXIBE_DASHBOARD=0"));
        QVERIFY(conteudo.contains("[CONEXAO]"));
        QCOMPARE(THelperIni::doLeBoolean(u"PARAMETROS"_s, u"GRAVAR_LOG_SQL"_s, false), true);
        QCOMPARE(THelperIni::doLeBoolean(u"PARAMETROS"_s, u"EXIBE_DASHBOARD"_s, true), false);
        QCOMPARE(THelperIni::doLeInteger(u"CONEXAO"_s, u"TIPO_BANCO"_s, 0), 1);
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Database"_s), u"C:\\Dados\\NFE.FDB"_s);
    }

    void namesAreCaseInsensitive()
    {
        // The section is lower case, the key is in another case, and there are spaces around '='.
        // All of them must still match.
        escreve(u"String_Conexao.ini"_s, "[conexao]\ndatabase = /dados/nfe.fdb\nTipo_Banco=1\n");
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Database"_s), u"/dados/nfe.fdb"_s);
        QCOMPARE(THelperIni::doLeInteger(u"Conexao"_s, u"TIPO_BANCO"_s, 0), 1);
        // A write in a different case updates the existing line. The counts below require exactly
        // one section header and one tipo_banco line.
        THelperIni::doGravaInteger(u"CONEXAO"_s, u"TIPO_BANCO"_s, 2);
        const QByteArray conteudo = le(u"String_Conexao.ini"_s);
        QCOMPARE(conteudo.count("["), 1);
        QCOMPARE(conteudo.toLower().count("tipo_banco"), 1);
        QCOMPARE(THelperIni::doLeInteger(u"conexao"_s, u"tipo_banco"_s, 0), 2);
    }

    void writesKeepEveryOtherLine()
    {
        // A comment, a line without '=', a blank line and CRLF endings must all survive a write
        // byte for byte.
        const QByteArray original = "; configurado pelo suporte\r\n"
                                    "[CONEXAO]\r\n"
                                    "Database=/dados/nfe.fdb\r\n"
                                    "linha sem sentido\r\n"
                                    "Servidor=localhost\r\n"
                                    "\r\n"
                                    "[PARAMETROS]\r\n"
                                    "EXIBE_DASHBOARD=1\r\n";
        escreve(u"String_Conexao.ini"_s, original);
        THelperIni::doGravaString(u"CONEXAO"_s, u"Servidor"_s, u"192.168.0.10"_s);
        QByteArray esperado = original;
        // Only the value of Servidor may change. Its key text and line ending stay as they were.
        esperado.replace("Servidor=localhost", "Servidor=192.168.0.10");
        QCOMPARE(le(u"String_Conexao.ini"_s), esperado);

        // A new key lands at the end of its section, a new section at the end of the file.
        THelperIni::doGravaString(u"CONEXAO"_s, u"Porta"_s, u"3050"_s);
        // SOFTWARE_HOUSE isn't in the file, so it is appended after a blank line, using the file's
        // CRLF endings.
        THelperIni::doGravaInteger(u"SOFTWARE_HOUSE"_s, u"ID_CSRT"_s, 5);
        esperado.replace("Servidor=192.168.0.10\r\n", "Servidor=192.168.0.10\r\nPorta=3050\r\n");
        esperado += "\r\n[SOFTWARE_HOUSE]\r\nID_CSRT=5\r\n";
        QCOMPARE(le(u"String_Conexao.ini"_s), esperado);
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Porta"_s), u"3050"_s);
    }

    void garbageGivesDefaults()
    {
        // Control bytes, an unclosed header, an empty key, an empty section name and a key without
        // '=' must all be skipped without error.
        escreve(u"String_Conexao.ini"_s,
            "\x01\x02 lixo\n[CONEXAO\n=semchave\n[]\n===\nTIPO_BANCO\n[PARAMETROS]\n"
            "EXIBE_DASHBOARD=talvez\n");
        QCOMPARE(THelperIni::doLeInteger(u"CONEXAO"_s, u"TIPO_BANCO"_s, 0), 0);
        // "talvez" is not an integer, so the default true is returned.
        QCOMPARE(THelperIni::doLeBoolean(u"PARAMETROS"_s, u"EXIBE_DASHBOARD"_s, true), true);
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Database"_s, u"d"_s), u"d"_s);
        // The write adds a usable CONEXAO entry and keeps the garbage at the start of the file
        // intact.
        THelperIni::doGravaInteger(u"CONEXAO"_s, u"TIPO_BANCO"_s, 1);
        QCOMPARE(THelperIni::doLeInteger(u"CONEXAO"_s, u"TIPO_BANCO"_s, 0), 1);
        QVERIFY(le(u"String_Conexao.ini"_s).startsWith("\x01\x02 lixo\n[CONEXAO\n"));
    }

    void firstSectionOfTheNameCounts()
    {
        // Only the first [CONEXAO] block counts, and within it the first Database. Driver exists
        // only in the later duplicate block, so it isn't found.
        escreve(u"String_Conexao.ini"_s, "[CONEXAO]\nDatabase=a\nDatabase=b\n[CONEXAO]\nDatabase=c\nDriver=x\n");
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Database"_s), u"a"_s);
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Driver"_s), QString());
    }

    void quotedAndLatin1Values()
    {
        // Surrounding double quotes are removed, and a value that isn't valid UTF-8 is read as
        // Latin-1.
        escreve(u"String_Conexao.ini"_s, "[SOFTWARE_HOUSE]\nCONTATO=\"Jo\xe3o da Silva\"\n");
        QCOMPARE(THelperIni::doLeString(u"SOFTWARE_HOUSE"_s, u"CONTATO"_s), u"João da Silva"_s);
        // A UTF-8 byte-order mark before the first section is skipped and the value is decoded as
        // UTF-8.
        escreve(u"String_Conexao.ini"_s, "\xEF\xBB\xBF[SOFTWARE_HOUSE]\r\nCONTATO=Jos\xC3\xA9\r\n");
        QCOMPARE(THelperIni::doLeString(u"SOFTWARE_HOUSE"_s, u"CONTATO"_s), u"José"_s);
    }

    void noCachingBetweenCalls()
    {
        THelperIni::doGravaString(u"CONEXAO"_s, u"Servidor"_s, u"a"_s);
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Servidor"_s), u"a"_s);
        // The file is changed behind the helper's back. The next read must see "b", so every call
        // reads the file again.
        escreve(u"String_Conexao.ini"_s, "[CONEXAO]\nServidor=b\n");
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Servidor"_s), u"b"_s);
    }

    void lineBreaksInAValueCannotAddKeys()
    {
        // A value containing a line break must not be able to create a TIPO_BANCO key in the file.
        THelperIni::doGravaString(u"CONEXAO"_s, u"Servidor"_s, u"host\nTIPO_BANCO=4"_s);
        QCOMPARE(THelperIni::doLeInteger(u"CONEXAO"_s, u"TIPO_BANCO"_s, 0), 0);
    }

    void versionFileIsSeparate()
    {
        escreve(u"String_Conexao.ini"_s, "[Atualizacao]\nVersao=1.0.0.0\n");
        escreve(u"VersaoServidor.ini"_s, "[Atualizacao]\nVersao=3.0.1.2\n");
        // doLeStringVersao reads VersaoServidor.ini by default, while doLeString reads
        // String_Conexao.ini.
        QCOMPARE(THelperIni::doLeStringVersao(u"Atualizacao"_s, u"Versao"_s), u"3.0.1.2"_s);
        QCOMPARE(THelperIni::doLeString(u"Atualizacao"_s, u"Versao"_s), u"1.0.0.0"_s);
        QCOMPARE(
            THelperIni::doLeStringVersao(u"Atualizacao"_s, u"Versao"_s, u"x"_s, u"String_Conexao.ini"_s), u"1.0.0.0"_s);
        QFile::remove(caminho(u"VersaoServidor.ini"_s));
        // Once the version file is gone, the caller's default is returned.
        QCOMPARE(THelperIni::doLeStringVersao(u"Atualizacao"_s, u"Versao"_s, u"0.0.0.0"_s), u"0.0.0.0"_s);
    }

    void otherFileNames()
    {
        // A relative file name resolves against the installation folder, and an absolute path is
        // used as is.
        THelperIni::doGravaString(u"A"_s, u"B"_s, u"relativo"_s, u"outro.ini"_s);
        QVERIFY(QFileInfo::exists(caminho(u"outro.ini"_s)));
        QTemporaryDir fora;
        const QString absoluto = fora.filePath(u"x.ini"_s);
        THelperIni::doGravaString(u"A"_s, u"B"_s, u"absoluto"_s, absoluto);
        QVERIFY(QFileInfo::exists(absoluto));
        QCOMPARE(THelperIni::doLeString(u"A"_s, u"B"_s, QString(), u"outro.ini"_s), u"relativo"_s);
        QCOMPARE(THelperIni::doLeString(u"A"_s, u"B"_s, QString(), absoluto), u"absoluto"_s);
        // Writing to other file names never touches the default file.
        QVERIFY(!QFileInfo::exists(caminho(u"String_Conexao.ini"_s)));
    }

    void unwritableFileRaises()
    {
        // A file named "bloqueio" blocks the folder that bloqueio/x.ini needs, so the write must
        // raise an error whose message names the path.
        escreve(u"bloqueio"_s, "arquivo no lugar de uma pasta");
        try {
            THelperIni::doGravaString(u"A"_s, u"B"_s, u"x"_s, u"bloqueio/x.ini"_s);
            QFAIL("no error");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().contains(u"bloqueio"_s), qPrintable(e.mensagem()));
        }
    }

    void secretsAreStoredProtected_data()
    {
        QTest::addColumn<QString>("secao");
        QTest::addColumn<QString>("campo");
        QTest::newRow("Password") << u"CONEXAO"_s << u"Password"_s;
        // Secret keys are matched case-insensitively, so a lower-case "password" is also
        // protected.
        QTest::newRow("password em minusculas") << u"CONEXAO"_s << u"password"_s;
        QTest::newRow("SMTP_KEY") << u"PARAMETROS"_s << u"SMTP_KEY"_s;
        QTest::newRow("HASH_CRT") << u"SOFTWARE_HOUSE"_s << u"HASH_CRT"_s;
    }

    void secretsAreStoredProtected()
    {
        QFETCH(QString, secao);
        QFETCH(QString, campo);
        // Non-ASCII letters check that the encryption round trip keeps the encoding.
        const QString segredo = u"s3nh@-Forte çã"_s;
        THelperIni::doGravaString(secao, campo, segredo);
        const QByteArray conteudo = le(u"String_Conexao.ini"_s);
        // Neither the whole secret nor a part of it appears in the file, and the stored value
        // carries the ENC1: marker.
        QVERIFY(!conteudo.contains(segredo.toUtf8()));
        QVERIFY(!conteudo.contains("s3nh"));
        QVERIFY2(conteudo.contains("=ENC1:"), conteudo.constData());
        QCOMPARE(THelperIni::doLeString(secao, campo), segredo);

        const QFileInfo chave(caminho(u"chave/chave.bin"_s));
        QVERIFY(chave.exists());
        // The first protected write creates a 32-byte key at QUILLON_CHAVE_FILE.
        QCOMPARE(chave.size(), 32);
#ifndef Q_OS_WIN
        // Outside Windows, the key file must give no read or write permission to group or others.
        QCOMPARE(chave.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
#endif
        // Same text twice gives different stored texts (fresh nonce).
        THelperIni::doGravaString(secao, campo, segredo, u"b.ini"_s);
        // b.ini uses the same key, yet its content differs from the first file's.
        QVERIFY(le(u"b.ini"_s) != conteudo);
        QCOMPARE(THelperIni::doLeString(secao, campo, QString(), u"b.ini"_s), segredo);
    }

    void secretIsNeverWrittenInClearWhenItCannotBeProtected()
    {
        escreve(u"bloqueio"_s, "arquivo no lugar da pasta da chave");
        // The key path is placed under a file, so the key can't be created. The write must then
        // raise an error without storing the secret or putting it in the message.
        qputenv("QUILLON_CHAVE_FILE", caminho(u"bloqueio/chave.bin"_s).toUtf8());
        try {
            THelperIni::doGravaString(u"PARAMETROS"_s, u"SMTP_KEY"_s, u"chave-do-relay"_s);
            QFAIL("no error");
        } catch (const EQuillon &e) {
            QVERIFY2(e.mensagem().startsWith(u"Não foi possível proteger a senha: "_s), qPrintable(e.mensagem()));
            QVERIFY(!e.mensagem().contains(u"chave-do-relay"_s));
        }
        QVERIFY(!le(u"String_Conexao.ini"_s).contains("chave-do-relay"));
    }

    void ordinaryKeysStayPlain()
    {
        // Ordinary keys are stored as plain text and don't create a key file.
        THelperIni::doGravaString(u"CONEXAO"_s, u"User_name"_s, u"SYSDBA"_s);
        QVERIFY(le(u"String_Conexao.ini"_s).contains("User_name=SYSDBA"));
        QVERIFY(!QFileInfo::exists(caminho(u"chave/chave.bin"_s)));
    }

    void plainSecretOfEarlierVersionIsRead()
    {
        escreve(u"String_Conexao.ini"_s, "[CONEXAO]\nPassword=masterkey\n");
        // A secret stored as plain text is returned as it is.
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Password"_s), u"masterkey"_s);
        THelperIni::doGravaString(u"CONEXAO"_s, u"Password"_s, QString());
        // An empty secret reads back as empty, not as the default "p".
        QCOMPARE(THelperIni::doLeString(u"CONEXAO"_s, u"Password"_s, u"p"_s), QString());
    }

    void undecryptableSecretRaisesNamingTheKey_data()
    {
        // Each row damages the stored password or its key in a different way before the read.
        QTest::addColumn<int>("dano");
        QTest::newRow("valor alterado") << 0;
        QTest::newRow("outra chave") << 1;
        QTest::newRow("chave ausente") << 2;
        QTest::newRow("base64 quebrado") << 3;
        QTest::newRow("chave truncada") << 4;
    }

    void undecryptableSecretRaisesNamingTheKey()
    {
        QFETCH(int, dano);
        THelperIni::doGravaString(u"CONEXAO"_s, u"Password"_s, u"masterkey"_s);
        QByteArray conteudo = le(u"String_Conexao.ini"_s);
        const QString arquivoChave = caminho(u"chave/chave.bin"_s);
        switch (dano) {
        case 0: {
            // ENC1: is five characters long, so +10 is the sixth character of the payload.
            // Switching that character between 'A' and 'B' always changes it.
            const qsizetype pos = conteudo.indexOf("ENC1:") + 10;
            conteudo[pos] = conteudo.at(pos) == 'A' ? 'B' : 'A';
            escreve(u"String_Conexao.ini"_s, conteudo);
            break;
        }
        case 1:
            // Points to a new key file and protects a dummy value so that a different key is
            // created. The stored password was protected with the first key.
            qputenv("QUILLON_CHAVE_FILE", caminho(u"outra.bin"_s).toUtf8());
            THelperSegredo::doProtege(u"x"_s); // creates a different key
            break;
        case 2:
            QVERIFY(QFile::remove(arquivoChave));
            break;
        case 3:
            // '%' is not a base64 character, so decoding the payload must fail.
            conteudo.replace("ENC1:", "ENC1:%%%");
            escreve(u"String_Conexao.ini"_s, conteudo);
            break;
        case 4: {
            QFile f(arquivoChave);
            // The key is cut to 10 bytes, which is shorter than the 32 that were written.
            QVERIFY(f.resize(10));
            break;
        }
        }
        try {
            const QString lido = THelperIni::doLeString(u"CONEXAO"_s, u"Password"_s);
            QFAIL(qPrintable(u"no error, read: "_s + lido));
        } catch (const EQuillon &e) {
            // Every damage kind gives the same message prefix naming section and key, and the
            // message never contains the secret.
            QVERIFY2(e.mensagem().startsWith(u"Não foi possível ler a senha protegida da chave CONEXAO/Password: "_s),
                qPrintable(e.mensagem()));
            QVERIFY(!e.mensagem().contains(u"masterkey"_s));
        }
        // A failed read never creates a key, not even when the key file is missing.
        if (dano == 2)
            QVERIFY(!QFileInfo::exists(arquivoChave)); // reading never creates a key
    }
};

QTEST_GUILESS_MAIN(TstIni)
#include "tst_ini.moc"
