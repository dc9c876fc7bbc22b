#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// The status window of the SEFAZ operations: one borderless dark-blue window, centred on the screen,
// with the environment on top and what is being done below. While it is shown every other window of the
// program is disabled, so no second operation can start; closing it enables them again.
class TfrmNfeMensagemStatus : public QWidget
{
    Q_OBJECT

public:
    // Creates the window when there is none, shows aAmbiente as its caption and aMensagem as its text,
    // brings it to the front and lets the program repaint before the blocking call that follows.
    static void MensagemStatus(const QString &aAmbiente, const QString &aMensagem);
    // Destroys the window (nothing happens when there is none).
    static void Fechar();
    // The window shown now, or null.
    static TfrmNfeMensagemStatus *Atual();

    QLabel *lblAmbiente;
    QLabel *lblMensagem;

private:
    TfrmNfeMensagemStatus();
    ~TfrmNfeMensagemStatus() override;
    void doDesabilitarOutras();
    void doHabilitarOutras();

    QList<QPointer<QWidget>> m_desabilitadas;
};
