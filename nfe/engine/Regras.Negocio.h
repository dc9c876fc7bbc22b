#pragma once

#include "NFe.Modelo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TNotasFiscais;

// What one check compares the document with: the engine's configuration and the moment of the check.
struct TConfiguracaoRegras
{
    double VersaoDF = 4.00;
    int Ambiente = 2; // tpAmb of the web-service settings: 1 production, 2 homologation
    int FormaEmissao = 1; // code of the configured emission type (1 normal, 3 SCAN, 6 SVC-AN, 7 SVC-RS, ...)
    QString UF; // configured state (two letters)
    QDateTime Agora; // invalid: the current date-time, taken once when the check starts

    // The configuration a document was made for: its own layout version, environment, emission type and
    // state. Used where there is no engine configuration (the command line).
    static TConfiguracaoRegras DoDocumento(const TNFe &aNFe);
};

// Local check of SEFAZ's rejection rules on a filled document, so that every problem is shown at once, in
// SEFAZ's words, before anything is sent. Every rule is evaluated; a broken rule adds its message line.
class TRegrasNegocio
{
public:
    // Prefix under which the caller raises the text.
    static inline const QString PREFIXO_ERRO = QStringLiteral("[VALIDAÇÃO REGRAS DE NEGÓCIO NF-E]");

    // The messages of the broken rules, in rule order; empty when the document passes.
    static QStringList Violacoes(const TNFe &aNFe, const TConfiguracaoRegras &aConfig);

    // Empty when the document passes; otherwise "Erro(s) nas Regras de negócios da NF-e: <nNF>" followed by
    // one message per line, every line ended by CR LF.
    static QString ErroRegrasdeNegocios(const TNFe &aNFe, const TConfiguracaoRegras &aConfig);

    // Checks every document of the list. True when all pass. Otherwise aErro gets the error texts of the
    // failing documents, each followed by CR LF, a text already present not being added twice.
    // aErrosPorNota (optional) gets each document's own text, empty for those that pass.
    static bool ValidarRegrasdeNegocios(const TNotasFiscais &aNotas, const TConfiguracaoRegras &aConfig, QString *aErro,
        QStringList *aErrosPorNota = nullptr);

    // The same check raising EQuillon with PREFIXO_ERRO, a line break and the list's text on failure.
    static void doValidarRegrasdeNegocios(const TNotasFiscais &aNotas, const TConfiguracaoRegras &aConfig);

    // Value comparison with tolerance: the difference rounded to 9 decimals; at most aTolerancia apart
    // gives 0, otherwise the sign of a - b.
    static int ToComparaValor(double a, double b, double aTolerancia = 0.001);
};
