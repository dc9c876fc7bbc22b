#pragma once

#include "Service.PrimeirosPassos.h"

#include <QFrame>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The home page's guide for a new installation: one line per step, each ticked once the database
// shows it done, with a button that takes the user where the step is done.
class TPainelPrimeirosPassos : public QFrame
{
    Q_OBJECT

public:
    explicit TPainelPrimeirosPassos(QWidget *aPai = nullptr);

    void doAtualiza(const QList<TServicePrimeirosPassos::TSituacao> &aSituacao);

    // For tests and screenshots.
    bool IsFeito(TServicePrimeirosPassos::TPasso aPasso) const;
    QPushButton *Botao(TServicePrimeirosPassos::TPasso aPasso) const;
    QPushButton *btnOcultar() const { return m_ocultar; }

Q_SIGNALS:
    void passoEscolhido(TServicePrimeirosPassos::TPasso aPasso);
    void ocultarSolicitado();

protected:
    void resizeEvent(QResizeEvent *aEvento) override;

private:
    struct TLinha
    {
        TServicePrimeirosPassos::TPasso Passo;
        QLabel *Marca;
        QLabel *Titulo;
        QLabel *Explicacao;
        QPushButton *Botao;
        bool Feito = false;
    };
    QList<TLinha> m_linhas;
    QLabel *m_resumo;
    QPushButton *m_ocultar;
};
