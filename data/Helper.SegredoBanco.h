#pragma once

#include "Conexao.Interfaces.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// The issuers' passwords kept in the database (TB_EMPRESA.SMTP_SENHA and CERTIFICADO_SENHA).
//
// The database is shared by every workstation of a server installation, so a per-user key cannot
// protect them: they are encrypted under one random key per database, the "database key", that each
// workstation keeps in its own settings file (PARAMETROS/CHAVE_BANCO, itself protected there per user).
// A stored value is "ENCB1:" + key id + ":" + base64(nonce | ciphertext | tag), AES-256-GCM with the
// column name as associated data, so a value copied into the other column does not decrypt. The key
// id (first 8 hex digits of the key's SHA-256) tells which key a value needs without revealing it.
//
// The first workstation makes the key on the first protection; the others receive it through
// doExporta / doImporta (quillon-ctl segredos exportar / importar). A workstation never makes a second
// key for a database that already holds values under another one: that would leave each workstation
// unable to read the other's passwords.
class THelperSegredoBanco
{
public:
    // How a stored value stands on this workstation.
    enum class TEstado
    {
        Claro, // plain text of an earlier version, or empty
        Revelado,
        SemChave, // protected, and this workstation has no database key
        OutraChave, // protected under another key than this workstation's
        ChaveIlegivel, // the key in the settings file cannot be read by this user or computer
        Alterado, // protected under this key, but altered or moved to another column
    };

    // Reveals many values with one read of the key (the rows of one query).
    class TRevelador
    {
    public:
        QString doRevela(QStringView aCampo, const QString &aArmazenado, TEstado *aEstado = nullptr);

    private:
        bool FLida = false;
        bool FIlegivel = false;
        QByteArray FChave;
    };

    static bool IsCampoSegredo(QStringView aCampo);
    static bool IsProtegido(QStringView aArmazenado);
    // Key id of a stored value; empty when it is not protected.
    static QString IdDoValor(QStringView aArmazenado);
    static QString IdChave(const QByteArray &aChave);

    // The clear text of aArmazenado read from column aCampo, or aArmazenado as it is when it cannot be
    // revealed here (aEstado says why). Never raises.
    static QString doRevela(QStringView aCampo, const QString &aArmazenado, TEstado *aEstado = nullptr);
    // For the consumers of a password: the clear text, or EQuillon saying in Portuguese what to do
    // when a protected value cannot be revealed here (never a wrong-password error).
    static QString doSenhaClara(QStringView aCampo, const QString &aValor);
    static QString MensagemIlegivel(QStringView aCampo, TEstado aEstado, const QString &aIdValor = {});

    // aTexto protected for column aCampo; empty and already protected values come back as they are.
    // Makes the database key when this workstation has none and aConexao's database holds no value
    // protected under another key; otherwise raises EQuillon saying to import the key.
    static QString doProtege(QStringView aCampo, const QString &aTexto, const iConexaoPtr &aConexao);

    // This workstation's database key (empty when it has none); raises EQuillon when the setting exists
    // but cannot be read by this user or computer.
    static QByteArray doLeChave();
    static void doGravaChave(const QByteArray &aChave);
    // The key to protect with on aConexao's database: this workstation's, or a new one when allowed.
    static QByteArray doChaveParaProteger(const iConexaoPtr &aConexao);
    // Distinct key ids of the values protected in the database.
    static QStringList doIdsNoBanco(const iConexaoPtr &aConexao);
    // Protects in place the plain values left by earlier versions; a value changed meanwhile by another
    // workstation is left alone. Returns how many were protected.
    static int doProtegeLegados(const iConexaoPtr &aConexao);
    // The same after a save that already succeeded: a refusal (no key here while the database has
    // values under another) goes to the program log instead of failing the save. -1 when refused.
    static int doTentaProtegerLegados(const iConexaoPtr &aConexao) noexcept;

    // The key encrypted under a passphrase (PBKDF2-HMAC-SHA256, AES-256-GCM), as a small text file.
    static QByteArray doExporta(const QByteArray &aChave, const QByteArray &aSenha, int aIteracoes = 310000);
    // The key from such a text; raises EQuillon for a wrong passphrase or a damaged file.
    static QByteArray doLeExportado(const QByteArray &aTexto, const QByteArray &aSenha);
    // Stores the key of aTexto as this workstation's after checking it opens every value protected in
    // aConexao's database. Returns the key id.
    static QString doImporta(const QByteArray &aTexto, const QByteArray &aSenha, const iConexaoPtr &aConexao);
};
