#pragma once

#include <QString>

// The crash hook: on a fatal signal (segmentation fault, bus error, illegal instruction, arithmetic
// fault, abort) or std::terminate, writes "Log/crash-<yyyyMMdd-HHmmss>.txt" in the installation
// folder with the program version, the report values below and a stack trace, then lets the program
// end as it would have. Everything the signal path needs is prepared at installation, so the handler
// itself only uses async-signal-safe calls.
//
// Report values (settings of section RELATORIO_ERRO): mail subject ASSUNTO + the owner's company
// name, recipient EMAIL_SUPORTE, bug-tracker title TITULO_BUGTRACKER; ENVIAR (off by default) says
// whether the report should be sent. Sending is not done here.
class THelperCrash
{
public:
    // Installs the handlers (again: refreshes the values). aEmpresa: company name of the owner.
    static void doInstala(const QString &aEmpresa = QString());
    static void doDefineEmpresa(const QString &aEmpresa);

    static QString Assunto();
    static QString Destinatario();
    static QString TituloBugTracker();
    static bool IsEnviar();
    static QString PastaRelatorios();
};
