#pragma once

#include <QTranslator>

// Portuguese for toolkit texts that Qt's pt_BR catalogues leave in English or translate differently
// from what Brazilian users expect. Texts not in the table fall through to the catalogues.
class TTraducaoResourceString : public QTranslator
{
    Q_OBJECT

public:
    explicit TTraducaoResourceString(QObject *aPai = nullptr);
    QString translate(
        const char *aContexto, const char *aTexto, const char *aDesambiguacao = nullptr, int aN = -1) const override;
    bool isEmpty() const override { return false; }
};
