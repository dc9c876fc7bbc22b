/*
 * Runs the splash's start-up sequence without any widget. doExecutar raises the progress by 10 and
 * hands each value to doPasso, which runs the action tied to that value through the std::function
 * hooks the owner sets beforehand. Texts and progress leave only through the two signals, and
 * doEspera pauses between steps. A fatal failure keeps its text in m_textoFalha, sets m_terminar
 * and stops the loop.
 */
#include "Splash.Passos.h"

#include "Helper.System.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <exception>

using namespace Qt::Literals::StringLiterals;

TSplashPassos::TSplashPassos(QObject *parent)
    : QObject(parent)
{
    // Default wait: with a positive time it spins the event loop, at most 10 ms per call, until
    // the time has passed, so signals and repaints go on; zero or less goes to
    // THelperSystem::doSleepNoFreeze(0) instead.
    doEspera = [](int aMilisegundos) {
        if (aMilisegundos <= 0) {
            THelperSystem::doSleepNoFreeze(0);
            return;
        }
        QElapsedTimer relogio;
        relogio.start();
        while (relogio.elapsed() < aMilisegundos)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
}

void TSplashPassos::doStatus(const QString &aTexto, const QColor &aCor)
{
    Q_EMIT statusMudou(aTexto, aCor);
}

void TSplashPassos::doFalha(const QString &aTexto, bool aTerminar)
{
    doStatus(aTexto, CorErro());
    doEspera(150);
    if (aTerminar) {
        m_terminar = true;
        m_textoFalha = aTexto;
    }
}

bool TSplashPassos::doPasso(int aValor)
{
    try {
        // Only 10, 20, 60, 70, 80 and 90 act; 30, 40, 50, 100 and 110 only move the bar.
        switch (aValor) {
        case 10:
            doStatus(u"Iniciando ..."_s);
            break;
        case 20:
            doStatus(u"Carregando Emissores ..."_s);
            try {
                if (doCarregarEmissores)
                    doCarregarEmissores();
            } catch (const std::exception &e) {
                m_detalheFalha = QString::fromUtf8(e.what());
                doFalha(u"Erro ao carregar Emissores ..."_s, true);
                return false;
            }
            break;
        case 60:
            doStatus(u"Verificando Emissor Padrão ..."_s);
            if (doVerificarEmissorPadrao)
                doVerificarEmissorPadrao();
            break;
        case 70:
            doStatus(u"Verificando Atualizações Online ..."_s);
            try {
                // An absent hook counts as no update; a throwing one is shown in red, but the
                // start goes on.
                m_atualizacao = doVerificarAtualizacao ? doVerificarAtualizacao() : false;
            } catch (const std::exception &) {
                doFalha(u"Erro ao verificar atualizações ..."_s, false);
            }
            break;
        case 80:
            if (IsArquivoIniExiste && IsArquivoIniExiste()) {
                doStatus(u"Carregando arquivo INI..."_s);
            } else {
                doFalha(TextoIniAusente(), true);
                return false;
            }
            break;
        case 90:
            try {
                if (doCarregarIBPT)
                    doCarregarIBPT();
                doStatus(u"Carregando Tabela IBPT ..."_s);
            } catch (const std::exception &e) {
                m_detalheFalha = QString::fromUtf8(e.what());
                doFalha(u"Erro ao carregar Tabela IBPT ..."_s, true);
                return false;
            }
            break;
        default:
            break;
        }
    } catch (const std::exception &) {
        // The default-issuer step has no failure rule of its own: it only leaves no issuer chosen.
    }
    return true;
}

bool TSplashPassos::doExecutar()
{
    m_progresso = 0;
    m_terminar = false;
    m_textoFalha.clear();
    m_detalheFalha.clear();
    // Trace: 0 becomes 10, 20 and so on up to 100, and since 100 still passes the test one more
    // turn runs with 110, shown as 100 by qMin and ignored by doPasso.
    while (m_progresso <= 100) {
        m_progresso += 10;
        Q_EMIT progressoMudou(qMin(m_progresso, 100));
        const bool seguir = doPasso(m_progresso);
        doEspera(0);
        // doPasso returns false only after a fatal doFalha, so leaving here always comes with
        // m_terminar set.
        if (!seguir)
            break;
    }
    if (m_terminar) {
        doStatus(u"Finalizando programa..."_s);
        doEspera(50);
        return false;
    }
    doStatus(u"Inicializando o programa..."_s);
    doEspera(300);
    return true;
}
