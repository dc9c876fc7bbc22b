/*
 * Protects the secret values of the settings with AES-256-GCM under a random per-user key kept in
 * a key file. doProtege gets the key through doObtemChave (creating the file on first use),
 * encrypts the UTF-8 text with doCifra and stores the marker plus base64 of nonce, ciphertext and
 * tag. doDesprotege reverses this, reading the key without ever creating it, and turns every
 * failure into ESegredoIlegivel. A process-wide mutex serialises key file access between threads,
 * while opening with NewOnly covers another process creating the file at the same moment. The
 * primitives doCifra, doDecifra, doDerivaChave and doBytesAleatorios are also public for other
 * formats.
 */
#include "Helper.Segredo.h"

#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// IsProtegido tests for this marker and doProtege prepends it; doDesprotege skips exactly its
// length before base64 decoding.
constexpr QLatin1StringView kPrefixo("ENC1:");
// 32 bytes is the AES-256 key size; both the key file and doDerivaChave produce exactly this many
// bytes.
constexpr int kTamanhoChave = 32;
// With a 12-byte nonce and a 16-byte tag, any encrypted value is at least 28 bytes, even for an
// empty plaintext.
constexpr int kTamanhoNonce = 12;
constexpr int kTamanhoTag = 16;

// Held by doObtemChave so two threads cannot both find the file missing and write different keys.
QMutex g_mutexChave;

// Lets unique_ptr free the cipher context on every return and throw path of doCifra and doDecifra.
struct TLiberaCtx
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCtx = std::unique_ptr<EVP_CIPHER_CTX, TLiberaCtx>;

// Returns an empty array and fills aErro, which must not be null, on failure; callers take an
// empty result as the failure signal.
QByteArray doLeChaveExistente(const QString &aCaminho, QString *aErro)
{
    QFile arquivo(aCaminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        *aErro = u"o arquivo de chave %1 não pode ser aberto (%2)"_s.arg(aCaminho, arquivo.errorString());
        return {};
    }
    const QByteArray chave = arquivo.readAll();
    // Rejects a file of any other length, such as one cut short by an interrupted write, instead
    // of using it as a key.
    if (chave.size() != kTamanhoChave) {
        *aErro = u"o arquivo de chave %1 está corrompido"_s.arg(aCaminho);
        return {};
    }
    return chave;
}

// Reads the key, creating it (owner read/write only) when aCriar and it does not exist yet.
QByteArray doObtemChave(bool aCriar, QString *aErro)
{
    // The lock covers the existence check, the creation and the write, so the whole sequence is
    // atomic within the process.
    QMutexLocker lock(&g_mutexChave);
    const QString caminho = THelperSegredo::CaminhoChave();
    // An existing file is read whatever aCriar says, so repeated protections reuse one key.
    if (QFileInfo::exists(caminho))
        return doLeChaveExistente(caminho, aErro);
    if (!aCriar) {
        *aErro = u"o arquivo de chave %1 não existe neste computador ou usuário"_s.arg(caminho);
        return {};
    }
    const QString pasta = QFileInfo(caminho).absolutePath();
    // mkpath also succeeds when the folder already exists, so only a real failure reaches the
    // error.
    if (!QDir().mkpath(pasta)) {
        *aErro = u"a pasta %1 não pode ser criada"_s.arg(pasta);
        return {};
    }
    QByteArray chave(kTamanhoChave, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(chave.data()), kTamanhoChave) != 1) {
        *aErro = u"o gerador de números aleatórios falhou"_s;
        return {};
    }
    QFile arquivo(caminho);
    // NewOnly: if another process created it meanwhile, use theirs instead of overwriting it.
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // The open fails when the file now exists, because another process won the race; its key
        // is read so both processes share it.
        if (QFileInfo::exists(caminho))
            return doLeChaveExistente(caminho, aErro);
        *aErro = u"o arquivo de chave %1 não pode ser criado (%2)"_s.arg(caminho, arquivo.errorString());
        return {};
    }
    // On a short write or failed flush the partial file is removed; otherwise later calls would
    // find a wrong-sized file and fail every time.
    if (arquivo.write(chave) != chave.size() || !arquivo.flush()) {
        *aErro = u"o arquivo de chave %1 não pode ser gravado (%2)"_s.arg(caminho, arquivo.errorString());
        arquivo.close();
        QFile::remove(caminho);
        return {};
    }
    return chave;
}

} // namespace

bool THelperSegredo::IsCampoSegredo(QStringView aCampo)
{
    // Whole-name comparison ignoring case, so "password" matches but "Password2" does not.
    return aCampo.compare(u"Password", Qt::CaseInsensitive) == 0
        || aCampo.compare(u"SMTP_KEY", Qt::CaseInsensitive) == 0
        || aCampo.compare(u"HASH_CRT", Qt::CaseInsensitive) == 0
        || aCampo.compare(u"CHAVE_BANCO", Qt::CaseInsensitive) == 0;
}

bool THelperSegredo::IsProtegido(QStringView aArmazenado)
{
    return aArmazenado.startsWith(kPrefixo);
}

QString THelperSegredo::CaminhoChave()
{
    // The variable, when set, overrides the default; a relative value is resolved against the
    // current directory at the moment of each call.
    const QString env = qEnvironmentVariable("QUILLON_CHAVE_FILE");
    if (!env.isEmpty())
        return QFileInfo(env).absoluteFilePath();
    // The default sits in the user's configuration folder, so each user of the computer has a
    // separate key.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Quillon/chave.bin"_s;
}

QByteArray THelperSegredo::doBytesAleatorios(int aTamanho)
{
    QByteArray bytes(aTamanho, '\0');
    // A size of zero skips the generator and returns an empty array; a generator failure throws
    // instead of returning zeros.
    if (aTamanho > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), aTamanho) != 1)
        throw EQuillon(u"O gerador de números aleatórios falhou."_s);
    return bytes;
}

QByteArray THelperSegredo::doCifra(const QByteArray &aChave, const QByteArray &aClaro, const QByteArray &aAssociado)
{
    // Throws rather than returning, unlike doDecifra, which reports a bad key as an empty
    // optional.
    if (aChave.size() != kTamanhoChave)
        throw EQuillon(u"Chave de criptografia de tamanho inválido."_s);
    // Every call draws a new nonce, so the same text encrypted twice gives different results; a
    // nonce must never repeat under one key.
    QByteArray nonce = doBytesAleatorios(kTamanhoNonce);
    // GCM is a stream mode: the ciphertext has the plaintext's length, and the buffer is truncated
    // to the count actually written.
    QByteArray cifrado(aClaro.size(), '\0');
    QByteArray tag(kTamanhoTag, '\0');
    auto *n = reinterpret_cast<unsigned char *>(nonce.data());
    TCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    // Initialisation is split so the cipher is chosen first, the IV length is set next, and only
    // then are the key and nonce loaded.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kTamanhoNonce, nullptr) == 1
        && EVP_EncryptInit_ex(
               ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(aChave.constData()), n)
            == 1;
    // The associated data goes in with a null output buffer; empty associated data is skipped, so
    // it behaves the same as none.
    if (ok && !aAssociado.isEmpty())
        ok = EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                 reinterpret_cast<const unsigned char *>(aAssociado.constData()), int(aAssociado.size()))
            == 1;
    ok = ok
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cifrado.data()), &len,
               reinterpret_cast<const unsigned char *>(aClaro.constData()), int(aClaro.size()))
            == 1;
    // Final may add bytes after those written by Update, hence the running total used as the
    // offset.
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cifrado.data()) + total, &len) == 1;
    total += len;
    // The tag exists only after Final, so it is read last.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTamanhoTag, tag.data()) == 1;
    if (!ok)
        throw EQuillon(u"Falha na criptografia."_s);
    cifrado.truncate(total);
    // For a 5-byte plaintext the result is 12 + 5 + 16 = 33 bytes.
    return nonce + cifrado + tag;
}

std::optional<QByteArray> THelperSegredo::doDecifra(
    const QByteArray &aChave, const QByteArray &aDados, const QByteArray &aAssociado)
{
    // Bad key sizes and data shorter than 28 bytes give an empty optional instead of an exception.
    if (aChave.size() != kTamanhoChave || aDados.size() < kTamanhoNonce + kTamanhoTag)
        return std::nullopt;
    const QByteArray nonce = aDados.left(kTamanhoNonce);
    const QByteArray tag = aDados.right(kTamanhoTag);
    // For 33 bytes: nonce at 0..11, ciphertext at 12..16 and tag at 17..32.
    const QByteArray cifrado = aDados.mid(kTamanhoNonce, aDados.size() - kTamanhoNonce - kTamanhoTag);
    QByteArray claro(cifrado.size(), '\0');
    TCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kTamanhoNonce, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(aChave.constData()),
               reinterpret_cast<const unsigned char *>(nonce.constData()))
            == 1;
    if (ok && !aAssociado.isEmpty())
        ok = EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                 reinterpret_cast<const unsigned char *>(aAssociado.constData()), int(aAssociado.size()))
            == 1;
    ok = ok
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(claro.data()), &len,
               reinterpret_cast<const unsigned char *>(cifrado.constData()), int(cifrado.size()))
            == 1;
    total = len;
    // The expected tag must be set before Final, and Final fails when the key, the associated data
    // or any byte differs.
    ok = ok
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTamanhoTag, const_cast<char *>(tag.constData())) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(claro.data()) + total, &len) == 1;
    // Bytes already written by Update are dropped here, so unauthenticated plaintext never leaves
    // the function.
    if (!ok)
        return std::nullopt;
    total += len;
    claro.truncate(total);
    return claro;
}

QByteArray THelperSegredo::doDerivaChave(const QByteArray &aSenha, const QByteArray &aSal, int aIteracoes)
{
    QByteArray chave(kTamanhoChave, '\0');
    // A non-positive count throws before any derivation; an empty salt is accepted. The same
    // password, salt and count always yield the same key, so callers must keep the salt and count.
    if (aIteracoes <= 0
        || PKCS5_PBKDF2_HMAC(aSenha.constData(), int(aSenha.size()),
               reinterpret_cast<const unsigned char *>(aSal.constData()), int(aSal.size()), aIteracoes, EVP_sha256(),
               kTamanhoChave, reinterpret_cast<unsigned char *>(chave.data()))
            != 1)
        throw EQuillon(u"Falha ao derivar a chave da senha."_s);
    return chave;
}

QString THelperSegredo::doProtege(const QString &aTexto)
{
    // An empty secret returns before the key is read, so no key file is created for it.
    if (aTexto.isEmpty())
        return QString();
    QString erro;
    // Passing true creates the key on first protection; an empty key means failure, with the
    // reason in erro.
    const QByteArray chave = doObtemChave(true, &erro);
    if (chave.isEmpty())
        throw EQuillon(u"Não foi possível proteger a senha: %1."_s.arg(erro));
    QByteArray dados;
    // The primitive's message is replaced by one that names the protection of a password.
    try {
        dados = doCifra(chave, aTexto.toUtf8());
    } catch (const EQuillon &) {
        throw EQuillon(u"Não foi possível proteger a senha: falha na criptografia."_s);
    }
    // Base64 is ASCII, so the Latin-1 conversion loses nothing.
    return kPrefixo + QString::fromLatin1(dados.toBase64());
}

QString THelperSegredo::doDesprotege(const QString &aArmazenado, const QString &aNomeChave)
{
    // Values without the marker are treated as stored plain text and returned untouched.
    if (!IsProtegido(aArmazenado))
        return aArmazenado;

    // Builds, but does not throw, the exception, so each failure point below throws it with its
    // own reason and the setting's name.
    const auto falha = [&aNomeChave](const QString &motivo) {
        return ESegredoIlegivel(
            u"Não foi possível ler a senha protegida da chave %1: %2. Informe a senha novamente."_s.arg(
                aNomeChave, motivo),
            aNomeChave);
    };

    // Surrounding blanks are tolerated; invalid base64 is aborted and then rejected by the size
    // check below.
    const QByteArray dados = QByteArray::fromBase64(
        aArmazenado.mid(kPrefixo.size()).trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (dados.size() < kTamanhoNonce + kTamanhoTag)
        throw falha(u"o valor gravado está incompleto ou alterado"_s);

    QString erro;
    // Passing false means reading never creates a key; a new key could not decrypt an old value
    // anyway.
    const QByteArray chave = doObtemChave(false, &erro);
    if (chave.isEmpty())
        throw falha(erro);

    // No associated data is passed, matching doProtege.
    const std::optional<QByteArray> claro = doDecifra(chave, dados);
    if (!claro)
        throw falha(u"a chave deste computador não confere ou o valor foi alterado"_s);
    return QString::fromUtf8(*claro);
}
