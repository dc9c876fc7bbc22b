#pragma once

#include <QString>

// The built-in column migrations run when the general data module is created: each column is added
// only when the catalogue says it is missing. Runs on the shared connection.
class TServiceAtualizacaoBanco
{
public:
    // Title of the danger dialog the caller shows when a migration fails.
    static QString TituloErro() { return QStringLiteral("ERRO AO ATUALIZAR BANCO !"); }

    // Runs every migration in order; the first error stops the rest. Returns true when all went
    // well; otherwise false with the error's message in aErro (start-up goes on after showing it).
    static bool doExecutaAtualizacoes(QString *aErro);
    // The migrations themselves; raises EQuillon on the first error.
    static void doAtualizacaoVersao3000();
};
