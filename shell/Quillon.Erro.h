#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one exception type of the program. Lower layers put their fixed prefix in front of the text
// ("Erro [EXECUTAR SQL]: ", "[GRAVAR STATUS NF-E] ", ...) and re-raise; screens show the text in
// the danger dialog.
class EQuillon : public std::exception
{
public:
    explicit EQuillon(QString mensagem)
        : m_mensagem(std::move(mensagem))
        , m_utf8(m_mensagem.toUtf8())
    { }

    const QString &mensagem() const noexcept { return m_mensagem; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_mensagem;
    QByteArray m_utf8;
};
