#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The steps a new installation goes through before its first invoice, and whether each is done,
// read from the database every time (nothing to keep in step with the screens).
class TServicePrimeirosPassos
{
public:
    enum class TPasso
    {
        Emissor,
        Certificado,
        EmissorTrabalho,
        Cliente,
        Produto,
    };

    struct TSituacao
    {
        TPasso Passo;
        bool Feito = false;
    };

    // aIdEmpresa is the working issuer (0 when none is chosen); the certificate, customer and
    // product steps look at it, or at any issuer while none is chosen.
    static QList<TSituacao> doLerSituacao(qint64 aIdEmpresa);
    // An installation that has never had an invoice authorised still needs its first steps.
    static bool IsPossuiNotaAutorizada();
    // What the panel shows for a step: a short title and one line on how to do it.
    static QString Titulo(TPasso aPasso);
    static QString Explicacao(TPasso aPasso);
};
