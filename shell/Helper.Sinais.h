#pragma once

// Ending the program from outside (Ctrl+C in a terminal, SIGTERM from a shutdown or a service manager)
// goes through the normal exit: the signal only wakes the event loop (a byte through a pipe that a
// QSocketNotifier watches), which writes a line to the program log and quits; windows, data modules
// and the database connection are then closed as on "Sair". On Windows there is nothing to install.
class THelperSinais
{
public:
    // Installs the handlers for SIGINT and SIGTERM; needs the application object. May be called again
    // (after the database engine installed handlers of its own) to take the signals back.
    static void doInstala();
    // True once a termination signal arrived; start-up steps that run before the event loop check it.
    static bool IsEncerramentoSolicitado();
};
