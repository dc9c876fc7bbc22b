#pragma once

#include <QLocale>

class QCoreApplication;

// Makes the toolkit speak Portuguese: installs Qt's pt_BR catalogues (buttons, message boxes, file
// and print dialogs, context menus) and sets pt_BR as the default locale, so numbers show 1.234,56
// and dates dd/MM/yyyy. Called when the main window is first shown; later calls do nothing.
class TTraducao
{
public:
    // True when Qt's catalogue was found and installed (the locale is set either way).
    static bool doAplicaPortugues(QCoreApplication &aApp);
    static bool IsAplicado();
    static QLocale LocaleBrasil();
};
