/*
 * Builds a new installation from what the program carries as Qt resources: schema scripts,
 * delivered rows, a municipality list, NF-e schemas and certificates. doCriarInstalacao checks the
 * target folder, creates the folder tree and an embedded Firebird file, and fills the file through
 * doCriarEstrutura. Only then does it write String_Conexao.ini and copy the optional files.
 * Resource text comes through doLeRecurso, and each script statement goes through doExecuta inside
 * a doEmTransacao block. The steps here report their failures as EQuillon, with the text of the
 * step that failed.
 */
#include "Service.Instalacao.h"

#include "Conexao.Factory.h"
#include "ExecDDL.Script.h"
#include "Firebird.Embarcado.h"
#include "Helper.DataSet.h"
#include "Helper.Ini.h"
#include "Quillon.Erro.h"
#include "Sql.Erro.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>

// Resources of a static library must be registered by name.
static void doIniciaRecursos()
{
    Q_INIT_RESOURCE(data);
}

namespace {

// Reads a whole resource file as UTF-8 text. A path that this build does not carry throws EQuillon
// naming the path, rather than returning empty text.
QString doLeRecurso(const QString &aCaminho)
{
    // Registration runs before each open, so a read made before anything else has touched the
    // resources still finds them.
    doIniciaRecursos();
    QFile arquivo(aCaminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(QStringLiteral("Recurso interno não encontrado: %1").arg(aCaminho));
    return QString::fromUtf8(arquivo.readAll());
}

// The failure message carries the engine's text and then, after a line break, the statement
// itself, so the failing statement of a long script can be identified.
void doExecuta(QSqlQuery &aQuery, const QString &aInstrucao)
{
    // Called ahead of every statement, whether or not that statement then succeeds.
    THelperDataSet::doInvalidaDescricoes();
    if (!aQuery.exec(aInstrucao))
        throw EQuillon(QStringLiteral("Erro [EXECUTAR SQL]: ") + doTextoErro(aQuery.lastError())
            + QStringLiteral("\r\n") + aInstrucao);
}

// Runs aTrabalho inside one transaction of aConexao; rolls back when it fails.
template<typename F> void doEmTransacao(const iConexaoPtr &aConexao, F aTrabalho)
{
    aConexao->AbrirTransacao();
    try {
        aTrabalho();
    } catch (...) {
        // Only an EQuillon from the rollback is swallowed here, so that the exception of aTrabalho
        // is the one rethrown.
        try {
            aConexao->CancelarTransacao();
        } catch (const EQuillon &) { }
        throw;
    }
    // The commit sits outside the try. If it throws, no rollback is attempted here and the error
    // goes straight to the caller.
    aConexao->FecharTransacao();
}
} // namespace

QString TServiceInstalacao::NomeBanco()
{
    return QStringLiteral("QUILLON.FDB");
}

QString TServiceInstalacao::ScriptEstrutura(TTipoBanco aTipoBanco)
{
    // SQL Server and MySQL have no embedded script. They fall out of the switch, as would any
    // value not listed, into the EQuillon that reports the numeric type.
    switch (aTipoBanco) {
    case tbFirebird:
        return doLeRecurso(QStringLiteral(":/quillon/data/schema/firebird.sql"));
    case tbPostgreSQL:
        return doLeRecurso(QStringLiteral(":/quillon/data/schema/postgresql.sql"));
    case tbSQLite:
        return doLeRecurso(QStringLiteral(":/quillon/data/schema/sqlite.sql"));
    case tbSQLServer:
    case tbMySQL:
        break;
    }
    throw EQuillon(
        QStringLiteral("Não há script de criação do banco para este tipo de banco de dados (TIPO_BANCO = %1) !")
            .arg(int(aTipoBanco)));
}

QString TServiceInstalacao::ScriptDados()
{
    return doLeRecurso(QStringLiteral(":/quillon/data/schema/dados.sql"));
}

void TServiceInstalacao::doCriarEstrutura(const iConexaoPtr &aConexao)
{
    // All three resources are read and split before any transaction opens, so a missing resource
    // throws while the database is still untouched.
    const QStringList tabelas = doSeparaInstrucoes(ScriptEstrutura(aConexao->TipoBanco()));
    const QStringList dados = doSeparaInstrucoes(ScriptDados());
    const QString municipios = doLeRecurso(QStringLiteral(":/quillon/data/municipios_ibge.tsv"));

    // Tables are committed on their own before any row is inserted. If the rows then fail, only
    // the second transaction is rolled back and the tables remain.
    doEmTransacao(aConexao, [&] {
        QSqlQuery query(aConexao->RetornaConexao());
        for (const QString &instrucao : tabelas)
            doExecuta(query, instrucao);
    });

    doEmTransacao(aConexao, [&] {
        QSqlQuery query(aConexao->RetornaConexao());
        for (const QString &instrucao : dados)
            doExecuta(query, instrucao);

        // One INSERT is prepared once and rebound for each municipality, instead of building a
        // statement text per line.
        QSqlQuery cidade(aConexao->RetornaConexao());
        if (!cidade.prepare(QStringLiteral("INSERT INTO TB_CIDADE (COD_IBGE, ID_UF, DESCRICAO) VALUES (?, ?, ?)")))
            throw EQuillon(QStringLiteral("Erro [EXECUTAR SQL]: ") + doTextoErro(cidade.lastError()));
        // Blank lines are dropped first, and the first remaining line is treated as a header and
        // skipped. trimmed() removes a trailing carriage return, and lines with fewer than three
        // tab-separated fields are ignored. Example: "1234567\t12\tNOME" binds 1234567 as an
        // integer, "12" as text and "NOME".
        const QStringList linhas = municipios.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < linhas.size(); ++i) {
            const QStringList campos = linhas.at(i).trimmed().split(QLatin1Char('\t'));
            if (campos.size() < 3)
                continue;
            cidade.bindValue(0, campos.at(0).toInt());
            cidade.bindValue(1, campos.at(1));
            cidade.bindValue(2, campos.at(2));
            if (!cidade.exec())
                throw EQuillon(QStringLiteral("Erro [EXECUTAR SQL]: ") + doTextoErro(cidade.lastError())
                    + QStringLiteral("\r\nTB_CIDADE ") + campos.at(0));
        }
    });
}

int TServiceInstalacao::doCopiaSchemasNFe(const QString &aPastaDestino)
{
    const QString origem = QStringLiteral(":/quillon/schemas/NFe");
    // When the resource folder is absent, 0 is returned before aPastaDestino is even created.
    if (!QFileInfo(origem).isDir())
        return 0;
    QDir().mkpath(aPastaDestino);
    int copiados = 0;
    QDirIterator arquivos(origem, { QStringLiteral("*.xsd") }, QDir::Files);
    while (arquivos.hasNext()) {
        arquivos.next();
        const QString destino = QDir(aPastaDestino).filePath(arquivos.fileName());
        // QFile::copy does not overwrite an existing file, so the old copy is removed first; a
        // repeat run therefore refreshes every schema.
        QFile::remove(destino);
        if (!QFile::copy(arquivos.filePath(), destino))
            throw EQuillon(QStringLiteral("Não foi possível copiar o schema %1 para %2 !")
                               .arg(arquivos.fileName(), aPastaDestino));
        // Copies out of the resources come read-only.
        QFile::setPermissions(destino,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        ++copiados;
    }
    return copiados;
}

QStringList TServiceInstalacao::doCriarInstalacao(const QString &aPasta)
{
    // A blank or whitespace-only path is refused before anything on disk is touched.
    if (aPasta.trimmed().isEmpty())
        throw EQuillon(QStringLiteral("Informe a pasta da nova instalação."));
    // The path is made absolute and cleaned, so relative input and ".." segments resolve against
    // the current directory before the checks below.
    const QDir pasta(QDir::cleanPath(QDir(aPasta).absolutePath()));
    const QString banco = pasta.filePath(NomeBanco());
    const QString ini = pasta.filePath(QStringLiteral("String_Conexao.ini"));
    // Either file alone is enough to refuse. This check precedes every write, so a refusal leaves
    // the folder as it was.
    if (QFileInfo::exists(banco) || QFileInfo::exists(ini))
        throw EQuillon(QStringLiteral("A pasta %1 já contém uma instalação do Quillon (banco de dados ou "
                                      "String_Conexao.ini). Nada foi alterado: escolha uma pasta nova ou vazia.")
                           .arg(QDir::toNativeSeparators(pasta.absolutePath())));

    QStringList feito;
    if (!QDir().mkpath(pasta.absolutePath()))
        throw EQuillon(
            QStringLiteral("Não foi possível criar a pasta %1 !").arg(QDir::toNativeSeparators(pasta.absolutePath())));
    // Subfolders are created relative to the installation folder, with parents made as needed.
    for (const char *sub :
        { "Log", "DOCUMENTOS/ARQUIVOS", "DOCUMENTOS/PDF", "DOCUMENTOS/TMP", "DOCUMENTOS/REPORT", "Schemas/NFe" }) {
        if (!pasta.mkpath(QString::fromLatin1(sub)))
            throw EQuillon(QStringLiteral("Não foi possível criar a pasta %1 !")
                               .arg(QDir::toNativeSeparators(pasta.filePath(QString::fromLatin1(sub)))));
    }
    feito << QStringLiteral("Pastas criadas em %1").arg(QDir::toNativeSeparators(pasta.absolutePath()));

    // The tables and the code lists are written without a disk flush per page (a few seconds instead
    // of minutes); once they are complete, synchronous writes are switched on for good, so that a
    // power cut in the shop never costs a committed invoice or damages the file.
    TFirebirdEmbarcado::doCriarBanco(banco, QStringLiteral("SYSDBA"), QString(), false);
    try {
        iConexaoPtr conexao = TFactoryConexao::New(tbFirebird, teQtSql)
                                  ->DataBase(banco)
                                  ->User(QStringLiteral("SYSDBA"))
                                  ->Porta(QString())
                                  ->Server(QString())
                                  ->Driver(QString())
                                  ->LerParametros();
        doCriarEstrutura(conexao);
        // This function's hold on the connection is dropped before the write mode is changed
        // through the separate call below.
        conexao.reset();
        TFirebirdEmbarcado::doDefineEscritaForcada(banco, QStringLiteral("SYSDBA"), true);
    } catch (...) {
        // A half-built database is of no use to anybody; the folder stays for another try.
        QFile::remove(banco);
        // The settings file is written only after this block. A failure therefore leaves neither
        // file, and the refusal check above lets the same folder be used again.
        throw;
    }
    feito << QStringLiteral("Banco de dados criado: %1").arg(QDir::toNativeSeparators(banco));

    // Written into the installation's own String_Conexao.ini with the same database path, user,
    // empty password, server and port used for the connection above.
    THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_BANCO", 0, ini);
    THelperIni::doGravaInteger(u"CONEXAO", u"TIPO_ENGINE", 0, ini);
    THelperIni::doGravaString(u"CONEXAO", u"Database", QDir::toNativeSeparators(banco), ini);
    THelperIni::doGravaString(u"CONEXAO", u"User_name", QStringLiteral("SYSDBA"), ini);
    THelperIni::doGravaString(u"CONEXAO", u"Password", QString(), ini);
    THelperIni::doGravaString(u"CONEXAO", u"Servidor", QString(), ini);
    THelperIni::doGravaString(u"CONEXAO", u"Porta", QString(), ini);
    feito << QStringLiteral("Configuração gravada: %1").arg(QDir::toNativeSeparators(ini));

    // The ICP-Brasil certificates the program carries, for the user who points another tool (or the
    // SEFAZ stand-in's clients) at the same trust.
    const QString icp = QStringLiteral(":/quillon/icp-brasil");
    // Optional step: a build without this resource folder skips it, and no line about certificates
    // is added to the result.
    if (QFileInfo(icp).isDir()) {
        const QString destino = pasta.filePath(QStringLiteral("Certificados/ICP-Brasil"));
        QDir().mkpath(destino);
        int copiados = 0;
        QDirIterator arquivos(icp, { QStringLiteral("*.pem") }, QDir::Files);
        while (arquivos.hasNext()) {
            arquivos.next();
            const QString alvo = QDir(destino).filePath(arquivos.fileName());
            QFile::remove(alvo);
            if (!QFile::copy(arquivos.filePath(), alvo))
                throw EQuillon(QStringLiteral("Não foi possível copiar o certificado %1 para %2 !")
                                   .arg(arquivos.fileName(), QDir::toNativeSeparators(destino)));
            QFile::setPermissions(alvo,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            ++copiados;
        }
        feito << QStringLiteral("Certificados ICP-Brasil copiados: %1 arquivos").arg(copiados);
    }

    // Schemas/NFe already exists from the folder loop. When no schemas are carried, the result
    // tells the user how to supply them.
    const int schemas = doCopiaSchemasNFe(pasta.filePath(QStringLiteral("Schemas/NFe")));
    if (schemas > 0)
        feito << QStringLiteral("Schemas NF-e copiados: %1 arquivos").arg(schemas);
    else
        feito << QStringLiteral("Schemas NF-e não incluídos neste programa: use \"ATUALIZAR SCHEMAS\" ou copie os "
                                "arquivos .xsd para Schemas/NFe.");
    // One line per completed step, in the order the steps ran.
    return feito;
}
