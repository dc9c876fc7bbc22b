#include "Library.Traducao.h"

#include "Traducao.ResourceString.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

namespace {
bool g_aplicado = false;
bool g_catalogo = false;
} // namespace

QLocale TTraducao::LocaleBrasil()
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

bool TTraducao::IsAplicado()
{
    return g_aplicado;
}

bool TTraducao::doAplicaPortugues(QCoreApplication &aApp)
{
    if (g_aplicado)
        return g_catalogo;
    g_aplicado = true;
    QLocale::setDefault(LocaleBrasil());

    // Qt's own folder first; a Windows installation carries the catalogues beside the program.
    const QStringList pastas = { QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QCoreApplication::applicationDirPath() + u"/translations"_s, QCoreApplication::applicationDirPath() };
    for (const QString &nome : { u"qt_pt_BR"_s, u"qtbase_pt_BR"_s }) {
        for (const QString &pasta : pastas) {
            auto *tradutor = new QTranslator(&aApp);
            if (tradutor->load(nome, pasta)) {
                aApp.installTranslator(tradutor);
                g_catalogo = true;
                break;
            }
            delete tradutor;
        }
        if (g_catalogo)
            break;
    }
    // Our own table goes last so it is asked first and fills what the catalogues leave in English.
    aApp.installTranslator(new TTraducaoResourceString(&aApp));
    return g_catalogo;
}
