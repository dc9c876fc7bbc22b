#pragma once

#include <QString>

// The program's start: data modules, splash, shared windows and the main window, in that order.
class TProgramaInicio
{
public:
    // Runs the start-up; returns the program's exit code. aExecutarLaco false stops after the main
    // window is shown (tests).
    static int doExecutar(bool aExecutarLaco = true);
};
