#pragma once

// Filter expressions of TClientDataSet: "TIPO = 'E' AND (OPERACAO = 'D' OR VALOR > 10)".

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class TClientDataSet;

namespace quillon::dataset {

struct No;

class TExpressaoFiltro
{
public:
    // Resolves field names through aCampo (index, or -1 when unknown). Throws EQuillon.
    TExpressaoFiltro(const QString &aTexto, const std::function<int(const QString &)> &aCampo);
    ~TExpressaoFiltro();
    bool Avaliar(const std::function<QVariant(int)> &aValor) const;

private:
    std::unique_ptr<No> m_raiz;
};

// Compares two field values: nulls first, numbers numerically, dates and times in time order,
// text by code points (optionally ignoring case). Negative, zero or positive.
int CompararValores(const QVariant &a, const QVariant &b, bool aIgnorarCaixa = false);

} // namespace quillon::dataset
