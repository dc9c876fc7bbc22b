/*
 * Protects and reveals the two password columns of TB_EMPRESA with one 32-byte key per database,
 * kept in the workstation's ini. A protected value is "ENCB1:", an 8-character key id, ':' and the
 * base64 ciphertext, with the column name as associated data. TRevelador reads the key lazily once
 * and reports through TEstado why a value stayed as stored. doChaveParaProteger requires every id
 * already in the database to match the local key, or creates a key when none exists anywhere.
 * doExporta and doLeExportado wrap the key under a password-derived key so it can move between
 * workstations.
 */
#include "Helper.SegredoBanco.h"

#include "Dataset.Factory.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Log.h"
#include "Helper.Segredo.h"
#include "Quillon.Erro.h"
#include "Sql.Erro.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr QLatin1StringView kPrefixo("ENCB1:");
constexpr int kTamanhoChave = 32;
constexpr int kTamanhoId = 8;
// The widest protected value the columns hold (VARCHAR(500)).
constexpr int kLarguraColuna = 500;

constexpr QLatin1StringView kCabecalhoExportado("QUILLON-CHAVE-BANCO 1");
constexpr int kMinimoIteracoes = 200000;
constexpr int kMaximoIteracoes = 10000000;
constexpr int kTamanhoSal = 16;

const QString kImporte = u"Importe a chave das senhas deste banco (quillon-ctl segredos importar) neste computador."_s;

// The name is trimmed and upper-cased, so " smtp_senha" and "SMTP_SENHA" give the same associated
// data to doCifra and doDecifra.
QByteArray doAssociado(QStringView aCampo)
{
    return aCampo.toString().trimmed().toUpper().toUtf8();
}

// Any name other than CERTIFICADO_SENHA gets the e-mail label.
QString doRotulo(QStringView aCampo)
{
    if (aCampo.compare(u"CERTIFICADO_SENHA", Qt::CaseInsensitive) == 0)
        return u"A senha do certificado"_s;
    return u"A senha do e-mail"_s;
}

// Holds the parts of a stored protected value. Valido stays false when the prefix, the id width or
// the base64 is wrong.
struct TValorProtegido
{
    QString Id;
    QByteArray Dados;
    bool Valido = false;
};

// Example: "ENCB1:" followed by 8 characters, ':' and base64 gives an Id and Dados. An id of any
// other width before the first ':', or base64 that does not decode, leaves Valido false.
TValorProtegido doDecompoe(QStringView aArmazenado)
{
    TValorProtegido valor;
    if (!aArmazenado.startsWith(kPrefixo))
        return valor;
    const QStringView resto = aArmazenado.mid(kPrefixo.size());
    const qsizetype separador = resto.indexOf(u':');
    if (separador != kTamanhoId)
        return valor;
    valor.Id = resto.left(separador).toString();
    valor.Dados = QByteArray::fromBase64(
        resto.mid(separador + 1).trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    valor.Valido = !valor.Dados.isEmpty();
    return valor;
}

// A null value gives an empty string, and bytes are decoded as UTF-8.
QString doTexto(const QVariant &aValor)
{
    if (aValor.isNull())
        return QString();
    if (aValor.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(aValor.toByteArray());
    return aValor.toString();
}

// The issuers' two password columns, row by row, read straight from the database: these values are
// wanted as stored, never revealed.
void doPercorreSenhas(const iConexaoPtr &aConexao, const QString &aCondicao,
    const std::function<void(qint64 aId, const QString &aCampo, const QString &aValor)> &aVisita)
{
    if (!aConexao)
        throw EQuillon(u"Não há conexão com o banco de dados para conferir a chave das senhas."_s);
    iDatasetPtr ds = TFactoryDataset::New()->Connection(aConexao);
    ds->Select(u"ID_EMPRESA, SMTP_SENHA, CERTIFICADO_SENHA"_s)->From(u"TB_EMPRESA"_s)->Where(aCondicao)->OpenSQL();
    QSqlQuery &query = ds->Dataset();
    struct TLinha
    {
        qint64 Id;
        QString Smtp;
        QString Certificado;
    };
    // All rows are read and the query finished before any visit, so every visit, including the
    // UPDATEs doProtegeLegados runs, happens with the cursor closed.
    QList<TLinha> linhas;
    while (query.next())
        linhas.append({ query.value(0).toLongLong(), doTexto(query.value(1)), doTexto(query.value(2)) });
    const QSqlError erro = query.lastError();
    query.finish();
    if (erro.isValid())
        throw EQuillon(u"Erro [EXECUTAR CONSULTA]: "_s + doTextoErro(erro));
    // Each row is visited for both columns whatever the condition matched, so visitors must filter
    // the values again.
    for (const TLinha &linha : linhas) {
        aVisita(linha.Id, u"SMTP_SENHA"_s, linha.Smtp);
        aVisita(linha.Id, u"CERTIFICADO_SENHA"_s, linha.Certificado);
    }
}

// Returns the trimmed rest of the first line that starts with "name: ", or empty when no line has
// it.
QString doCampoExportado(const QList<QByteArray> &aLinhas, const QByteArray &aNome)
{
    const QByteArray prefixo = aNome + ": ";
    for (const QByteArray &linha : aLinhas) {
        if (linha.startsWith(prefixo))
            return QString::fromLatin1(linha.mid(prefixo.size()).trimmed());
    }
    return QString();
}
} // namespace

// Both names are compared trimmed and case-insensitively.
bool THelperSegredoBanco::IsCampoSegredo(QStringView aCampo)
{
    const QStringView nome = aCampo.trimmed();
    return nome.compare(u"SMTP_SENHA", Qt::CaseInsensitive) == 0
        || nome.compare(u"CERTIFICADO_SENHA", Qt::CaseInsensitive) == 0;
}

// Only the prefix is checked, so a value with the prefix but a malformed rest still counts as
// protected and is never protected again.
bool THelperSegredoBanco::IsProtegido(QStringView aArmazenado)
{
    return aArmazenado.startsWith(kPrefixo);
}

QString THelperSegredoBanco::IdDoValor(QStringView aArmazenado)
{
    return doDecompoe(aArmazenado).Id;
}

// Takes the first 8 hex digits of the key's SHA-256, which name the key in stored values and
// messages without exposing it.
QString THelperSegredoBanco::IdChave(const QByteArray &aChave)
{
    return QString::fromLatin1(QCryptographicHash::hash(aChave, QCryptographicHash::Sha256).toHex().left(kTamanhoId));
}

// An empty setting means this workstation has no key and yields an empty array. An unreadable
// setting, or one that does not decode to exactly 32 bytes, throws with the import hint.
QByteArray THelperSegredoBanco::doLeChave()
{
    QString texto;
    try {
        texto = THelperIni::doLeString(Ini::PARAMETROS, Ini::CHAVE_BANCO);
    } catch (const EQuillon &e) {
        throw EQuillon(u"A chave das senhas deste banco guardada em %1 não pode ser lida por este usuário ou "
                       "computador (%2). %3"_s.arg(Ini::ARQUIVO_CONEXAO.toString(), e.mensagem(), kImporte));
    }
    if (texto.isEmpty())
        return QByteArray();
    const QByteArray chave = QByteArray::fromBase64(texto.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (chave.size() != kTamanhoChave)
        throw EQuillon(u"A chave das senhas deste banco guardada em %1 está danificada. %2"_s.arg(
            Ini::ARQUIVO_CONEXAO.toString(), kImporte));
    return chave;
}

// Refuses any key that is not exactly 32 bytes, and stores the key as base64 in the ini.
void THelperSegredoBanco::doGravaChave(const QByteArray &aChave)
{
    if (aChave.size() != kTamanhoChave)
        throw EQuillon(u"Chave das senhas do banco de tamanho inválido."_s);
    THelperIni::doGravaString(Ini::PARAMETROS, Ini::CHAVE_BANCO, QString::fromLatin1(aChave.toBase64()));
}

// Checks in this order: unprotected text is Claro, then an unreadable key, a missing key, and a
// key id differing from the value's. Anything that fails to parse or decrypt is Alterado. Every
// outcome except Revelado returns the stored text unchanged.
QString THelperSegredoBanco::TRevelador::doRevela(QStringView aCampo, const QString &aArmazenado, TEstado *aEstado)
{
    const auto estado = [aEstado](TEstado e) {
        if (aEstado)
            *aEstado = e;
    };
    if (!IsProtegido(aArmazenado)) {
        estado(TEstado::Claro);
        return aArmazenado;
    }
    // The key is read once per revelador and a read failure is remembered, so copying many rows
    // does not read the ini again for each.
    if (!FLida) {
        FLida = true;
        try {
            FChave = doLeChave();
        } catch (const EQuillon &) {
            FIlegivel = true;
        }
    }
    const TValorProtegido valor = doDecompoe(aArmazenado);
    if (FIlegivel) {
        estado(TEstado::ChaveIlegivel);
        return aArmazenado;
    }
    if (FChave.isEmpty()) {
        estado(TEstado::SemChave);
        return aArmazenado;
    }
    // The id check needs a parsed value, so a malformed value skips it and ends as Alterado.
    if (valor.Valido && valor.Id != IdChave(FChave)) {
        estado(TEstado::OutraChave);
        return aArmazenado;
    }
    const std::optional<QByteArray> claro
        = valor.Valido ? THelperSegredo::doDecifra(FChave, valor.Dados, doAssociado(aCampo)) : std::nullopt;
    if (!claro) {
        estado(TEstado::Alterado);
        return aArmazenado;
    }
    estado(TEstado::Revelado);
    return QString::fromUtf8(*claro);
}

QString THelperSegredoBanco::doRevela(QStringView aCampo, const QString &aArmazenado, TEstado *aEstado)
{
    TRevelador revelador;
    return revelador.doRevela(aCampo, aArmazenado, aEstado);
}

// Claro and Revelado need no message. For OutraChave the local key's id is read again, and it is
// left empty when it cannot be read.
QString THelperSegredoBanco::MensagemIlegivel(QStringView aCampo, TEstado aEstado, const QString &aIdValor)
{
    const QString rotulo = doRotulo(aCampo);
    switch (aEstado) {
    case TEstado::Claro:
    case TEstado::Revelado:
        return QString();
    case TEstado::SemChave:
        return u"%1 foi protegida em outro computador. %2"_s.arg(rotulo, kImporte);
    case TEstado::OutraChave: {
        QString local;
        try {
            local = IdChave(doLeChave());
        } catch (const EQuillon &) { }
        return u"%1 foi protegida com outra chave de senhas (%2), diferente da chave deste computador (%3). %4"_s.arg(
            rotulo, aIdValor, local, kImporte);
    }
    case TEstado::ChaveIlegivel:
        return u"%1 não pode ser lida: a chave das senhas deste banco guardada neste computador é de outro usuário "
               "ou computador. %2"_s.arg(rotulo, kImporte);
    case TEstado::Alterado:
        return u"%1 gravada no banco está danificada ou foi alterada. Informe a senha novamente no cadastro do "
               "emissor."_s.arg(rotulo);
    }
    return QString();
}

// Throws the matching message for any outcome that left the stored text instead of plain text.
QString THelperSegredoBanco::doSenhaClara(QStringView aCampo, const QString &aValor)
{
    TEstado estado = TEstado::Claro;
    const QString claro = doRevela(aCampo, aValor, &estado);
    if (estado != TEstado::Claro && estado != TEstado::Revelado)
        throw EQuillon(MensagemIlegivel(aCampo, estado, IdDoValor(aValor)));
    return claro;
}

// Collects the distinct key ids of all protected values, in the order first met.
QStringList THelperSegredoBanco::doIdsNoBanco(const iConexaoPtr &aConexao)
{
    QStringList ids;
    doPercorreSenhas(aConexao, u"SMTP_SENHA LIKE 'ENCB1:%' OR CERTIFICADO_SENHA LIKE 'ENCB1:%'"_s,
        [&ids](qint64, const QString &, const QString &aValor) {
            const QString id = IdDoValor(aValor);
            if (!id.isEmpty() && !ids.contains(id))
                ids.append(id);
        });
    return ids;
}

// With a local key, every id in the database must equal its id. Without one, the database must
// have no protected value, and then a fresh random key is created and saved. The database is
// queried on every call.
QByteArray THelperSegredoBanco::doChaveParaProteger(const iConexaoPtr &aConexao)
{
    QByteArray chave = doLeChave();
    const QStringList ids = doIdsNoBanco(aConexao);
    if (!chave.isEmpty()) {
        const QString id = IdChave(chave);
        for (const QString &outro : ids) {
            if (outro != id)
                throw EQuillon(u"As senhas deste banco foram protegidas com outra chave (%1), diferente da chave deste "
                               "computador (%2). %3"_s.arg(outro, id, kImporte));
        }
        return chave;
    }
    if (!ids.isEmpty())
        throw EQuillon(u"As senhas deste banco foram protegidas em outro computador e este computador não tem a "
                       "chave delas. %1"_s.arg(kImporte));
    chave = THelperSegredo::doBytesAleatorios(kTamanhoChave);
    doGravaChave(chave);
    return chave;
}

QString THelperSegredoBanco::doProtege(QStringView aCampo, const QString &aTexto, const iConexaoPtr &aConexao)
{
    // Empty and already protected text pass through unchanged.
    if (aTexto.isEmpty() || IsProtegido(aTexto))
        return aTexto;
    const QByteArray chave = doChaveParaProteger(aConexao);
    const QString protegido = kPrefixo + IdChave(chave) + u':'
        + QString::fromLatin1(THelperSegredo::doCifra(chave, aTexto.toUtf8(), doAssociado(aCampo)).toBase64());
    // Protected values wider than the column are refused before they reach the database.
    if (protegido.size() > kLarguraColuna)
        throw EQuillon(
            u"%1 é longa demais para ser guardada protegida (no máximo 300 caracteres)."_s.arg(doRotulo(aCampo)));
    return protegido;
}

// Protects every plain password still in the database. Returns how many UPDATEs it ran, including
// those that matched no row because the value changed meanwhile.
int THelperSegredoBanco::doProtegeLegados(const iConexaoPtr &aConexao)
{
    struct TLegado
    {
        qint64 Id;
        QString Campo;
        QString Valor;
    };
    QList<TLegado> legados;
    doPercorreSenhas(aConexao,
        u"(SMTP_SENHA IS NOT NULL AND SMTP_SENHA <> '' AND SMTP_SENHA NOT LIKE 'ENCB1:%') OR (CERTIFICADO_SENHA IS "
        "NOT NULL AND CERTIFICADO_SENHA <> '' AND CERTIFICADO_SENHA NOT LIKE 'ENCB1:%')"_s,
        [&legados](qint64 aId, const QString &aCampo, const QString &aValor) {
            // The visitor gets both columns of each row, so the empty or already protected one is
            // skipped here.
            if (!aValor.isEmpty() && !IsProtegido(aValor))
                legados.append({ aId, aCampo, aValor });
        });
    int total = 0;
    for (const TLegado &legado : legados) {
        const QString protegido = doProtege(legado.Campo, legado.Valor, aConexao);
        // Both parameters carry the column's name so the SQL log masks them; the second one is the
        // value read, so a password another workstation changed meanwhile is not overwritten.
        iDatasetPtr ds = TFactoryDataset::New()->Connection(aConexao);
        ds->Sql(u"UPDATE TB_EMPRESA SET %1 = :%1 WHERE ID_EMPRESA = :ID_EMPRESA AND %1 = :%1_ANTERIOR"_s.arg(
                    legado.Campo))
            ->ParamString(legado.Campo, protegido)
            ->ParamInteger(u"ID_EMPRESA"_s, legado.Id)
            ->ParamString(legado.Campo + u"_ANTERIOR"_s, legado.Valor)
            ->ExecSQL();
        ++total;
    }
    return total;
}

// Never throws: any failure is logged and reported as -1, and a failing log is ignored.
int THelperSegredoBanco::doTentaProtegerLegados(const iConexaoPtr &aConexao) noexcept
{
    try {
        return doProtegeLegados(aConexao);
    } catch (const std::exception &e) {
        try {
            THelperLog::doGravaLogPrograma(
                u"Senhas antigas dos emissores mantidas sem proteção: "_s + QString::fromUtf8(e.what()));
        } catch (...) { }
        return -1;
    }
}

// Iterations below 200000 are raised to 200000. The key is encrypted under a key derived from the
// password and a fresh 16-byte salt, with the header as associated data, and written after the
// header on a "dados:" line.
QByteArray THelperSegredoBanco::doExporta(const QByteArray &aChave, const QByteArray &aSenha, int aIteracoes)
{
    if (aChave.size() != kTamanhoChave)
        throw EQuillon(u"Chave das senhas do banco de tamanho inválido."_s);
    const int iteracoes = std::max(aIteracoes, kMinimoIteracoes);
    const QByteArray sal = THelperSegredo::doBytesAleatorios(kTamanhoSal);
    const QByteArray id = IdChave(aChave).toLatin1();
    // The header lines are authenticated with the key, so none of them can be changed unnoticed.
    const QByteArray cabecalho = QByteArray(kCabecalhoExportado.data(), kCabecalhoExportado.size()) + "\nid: " + id
        + "\nkdf: PBKDF2-HMAC-SHA256\niteracoes: " + QByteArray::number(iteracoes) + "\nsal: " + sal.toBase64() + "\n";
    const QByteArray derivada = THelperSegredo::doDerivaChave(aSenha, sal, iteracoes);
    const QByteArray dados = THelperSegredo::doCifra(derivada, aChave, cabecalho);
    return cabecalho + "dados: " + dados.toBase64() + "\n";
}

// Accepts CRLF or LF line ends, and looks fields up by name on any line. Refuses iterations
// outside 200000 to 10000000, any other kdf, an id that is not 8 characters, a salt under 16 bytes
// or empty data.
QByteArray THelperSegredoBanco::doLeExportado(const QByteArray &aTexto, const QByteArray &aSenha)
{
    const QString invalido = u"O arquivo não é uma chave de senhas exportada pelo Quillon ou está danificado."_s;
    QByteArray texto = aTexto;
    texto.replace("\r\n", "\n");
    const QList<QByteArray> linhas = texto.split('\n');
    if (linhas.isEmpty()
        || linhas.first().trimmed() != QByteArray(kCabecalhoExportado.data(), kCabecalhoExportado.size()))
        throw EQuillon(invalido);
    const QString id = doCampoExportado(linhas, "id");
    const QString kdf = doCampoExportado(linhas, "kdf");
    bool ok = false;
    const int iteracoes = doCampoExportado(linhas, "iteracoes").toInt(&ok);
    const QByteArray sal
        = QByteArray::fromBase64(doCampoExportado(linhas, "sal").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray dados
        = QByteArray::fromBase64(doCampoExportado(linhas, "dados").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!ok || iteracoes < kMinimoIteracoes || iteracoes > kMaximoIteracoes || kdf != u"PBKDF2-HMAC-SHA256"_s
        || id.size() != kTamanhoId || sal.size() < kTamanhoSal || dados.isEmpty())
        throw EQuillon(invalido);
    // Rebuilds the header byte for byte as doExporta wrote it, from the parsed fields. Any
    // difference, such as an edited iteration count, makes decryption fail.
    const QByteArray cabecalho = QByteArray(kCabecalhoExportado.data(), kCabecalhoExportado.size())
        + "\nid: " + id.toLatin1() + "\nkdf: " + kdf.toLatin1() + "\niteracoes: " + QByteArray::number(iteracoes)
        + "\nsal: " + sal.toBase64() + "\n";
    const QByteArray derivada = THelperSegredo::doDerivaChave(aSenha, sal, iteracoes);
    const std::optional<QByteArray> chave = THelperSegredo::doDecifra(derivada, dados, cabecalho);
    if (!chave)
        throw EQuillon(u"A senha do arquivo da chave não confere (ou o arquivo foi alterado)."_s);
    // Even a file that decrypts is refused when the key is not 32 bytes or its id differs from the
    // declared one.
    if (chave->size() != kTamanhoChave || IdChave(*chave) != id)
        throw EQuillon(invalido);
    return *chave;
}

// The imported key must match every key id already in the database, and with no protected values
// any key is accepted. It is then saved, and its id is returned.
QString THelperSegredoBanco::doImporta(const QByteArray &aTexto, const QByteArray &aSenha, const iConexaoPtr &aConexao)
{
    const QByteArray chave = doLeExportado(aTexto, aSenha);
    const QString id = IdChave(chave);
    for (const QString &outro : doIdsNoBanco(aConexao)) {
        if (outro != id)
            throw EQuillon(u"A chave importada (%1) não é a das senhas deste banco (%2); importe a chave exportada "
                           "de um computador que usa este banco."_s.arg(id, outro));
    }
    doGravaChave(chave);
    return id;
}
