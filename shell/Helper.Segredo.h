#pragma once

#include "Quillon.Erro.h"

#include <QString>
#include <QStringView>

#include <optional>

// A protected value that this computer or user cannot decrypt (key file missing, another key, value
// altered). Start-up catches it to ask for the value again.
class ESegredoIlegivel : public EQuillon
{
public:
    ESegredoIlegivel(QString aMensagem, QString aNomeChave)
        : EQuillon(std::move(aMensagem))
        , m_nomeChave(std::move(aNomeChave))
    { }
    // "SECAO/Campo" of the setting.
    const QString &NomeChave() const noexcept { return m_nomeChave; }

private:
    QString m_nomeChave;
};

// Protection of the secrets kept in the settings file (database password, mail key, CSRT hash, the
// key of the passwords kept in the database).
// A protected value is "ENC1:" + base64(nonce | ciphertext | tag), AES-256-GCM under a random key kept
// in a per-user key file readable only by its owner: QUILLON_CHAVE_FILE when set, otherwise
// <user config folder>/Quillon/chave.bin. The key file is created on the first protection.
class THelperSegredo
{
public:
    // True for the setting keys whose values are secrets (case-insensitive).
    static bool IsCampoSegredo(QStringView aCampo);
    // True when the stored text carries the protection prefix.
    static bool IsProtegido(QStringView aArmazenado);
    // Empty text stays empty; anything else comes back protected. Raises EQuillon when the key file
    // cannot be created or read.
    static QString doProtege(const QString &aTexto);
    // A value without the prefix is returned as it is (plain text of earlier versions). A protected
    // value that cannot be decrypted raises ESegredoIlegivel with a text naming aNomeChave ("SECAO/Campo").
    static QString doDesprotege(const QString &aArmazenado, const QString &aNomeChave);
    static QString CaminhoChave();

    // The primitives, for the other protected formats of the program.
    // AES-256-GCM under a 32-byte key; aAssociado is authenticated with the text but not stored, so a
    // value decrypts only under the same associated data. Result: nonce | ciphertext | tag.
    static QByteArray doCifra(const QByteArray &aChave, const QByteArray &aClaro, const QByteArray &aAssociado = {});
    // Empty optional when the key is not the one used, the associated data differs or the data was altered.
    static std::optional<QByteArray> doDecifra(
        const QByteArray &aChave, const QByteArray &aDados, const QByteArray &aAssociado = {});
    static QByteArray doBytesAleatorios(int aTamanho);
    // PBKDF2-HMAC-SHA256 to a 32-byte key.
    static QByteArray doDerivaChave(const QByteArray &aSenha, const QByteArray &aSal, int aIteracoes);
};
