#pragma once

#include <QString>

// The program's start: data modules, splash, shared windows and the main window, in that order.
class TProgramaInicio
{
public:
    // Runs the start-up; returns the program's exit code. aExecutarLaco false stops after the main
    // window is shown (tests).
    // Every failure before the main window (settings file missing or damaged, database that cannot
    // be opened, password that cannot be decrypted and is not typed again) is shown in the danger
    // dialog titled TituloFalha() and written to the program log; the result is then 1.
    static int doExecutar(bool aExecutarLaco = true);
    static QString TituloFalha();
};
