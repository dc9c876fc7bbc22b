/*
 * A translator that answers from a fixed table keyed by context and source text. For anything else
 * it returns an empty string, so Qt goes on to the other installed translators.
 */
#include "Traducao.ResourceString.h"

#include <cstring>

namespace {

struct TTexto
{
    const char *contexto;
    const char *original;
    const char *traducao;
};

const TTexto kTextos[] = {
    { "QPlatformTheme", "Yes to &All", "Sim para &Todos" },
    { "QPlatformTheme", "N&o to All", "Nã&o para Todos" },
};

} // namespace

TTraducaoResourceString::TTraducaoResourceString(QObject *aPai)
    : QTranslator(aPai)
{ }

QString TTraducaoResourceString::translate(const char *aContexto, const char *aTexto, const char *, int) const
{
    if (!aContexto || !aTexto)
        return QString();
    for (const TTexto &t : kTextos) {
        // Both the context and the text must match exactly, byte for byte.
        if (std::strcmp(t.contexto, aContexto) == 0 && std::strcmp(t.original, aTexto) == 0)
            return QString::fromUtf8(t.traducao);
    }
    return QString();
}
