#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// Asks for the database password again when the protected value in String_Conexao.ini cannot be
// decrypted on this computer or by this user (copied from another machine, key file lost). The
// settings screen needs a working connection, so this is the only way back in: the value typed is
// stored protected for the current user and start-up goes on.
class TfrmSenhaBanco : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSenhaBanco(const QString &aMotivo, QWidget *aPai = nullptr);
    ~TfrmSenhaBanco() override;

    // The password typed, or nothing when the user gave up.
    static std::optional<QString> doPedeSenha(const QString &aMotivo, QWidget *aPai = nullptr);

    // While set, doPedeSenha asks aRespondedor instead of showing the window (tests).
    using TRespondedor = std::function<std::optional<QString>(const QString &aMotivo)>;
    static void doDefineRespondedor(TRespondedor aRespondedor);

    QString Senha() const;
    QLineEdit *edtSenha() const { return m_senha; }

private:
    QLineEdit *m_senha;
    QLabel *m_motivo;
};
