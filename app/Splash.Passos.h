#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>

// The start-up steps the splash runs, without any widget: the progress goes from 0 past 100 in
// steps of 10 and each value may run an action. A failing issuer list, settings file or IBPT load
// ends the program; a failing update check is only told.
class TSplashPassos : public QObject
{
    Q_OBJECT

public:
    explicit TSplashPassos(QObject *parent = nullptr);

    std::function<void()> doCarregarEmissores;
    std::function<void()> doVerificarEmissorPadrao;
    // True when a newer version exists.
    std::function<bool()> doVerificarAtualizacao;
    std::function<bool()> IsArquivoIniExiste;
    std::function<void()> doCarregarIBPT;
    // Waits so long while the screen keeps painting; tests may replace it.
    std::function<void(int aMilisegundos)> doEspera;

    // Runs every step; false when the program has to end.
    bool doExecutar();

    bool Terminar() const { return m_terminar; }
    bool PossuiAtualizacao() const { return m_atualizacao; }
    int Progresso() const { return m_progresso; }
    // The red text of the step that ended the program, and the error behind it (empty when none).
    QString TextoFalha() const { return m_textoFalha; }
    QString DetalheFalha() const { return m_detalheFalha; }

    static QString TextoIniAusente() { return QStringLiteral("Arquivo INI não encontrado ..."); }
    static QColor CorNormal() { return Qt::white; }
    static QColor CorErro() { return Qt::red; }

Q_SIGNALS:
    void progressoMudou(int aValor);
    void statusMudou(const QString &aTexto, const QColor &aCor);

private:
    void doStatus(const QString &aTexto, const QColor &aCor = CorNormal());
    void doFalha(const QString &aTexto, bool aTerminar);
    bool doPasso(int aValor);

    int m_progresso = 0;
    bool m_terminar = false;
    bool m_atualizacao = false;
    QString m_textoFalha;
    QString m_detalheFalha;
};
