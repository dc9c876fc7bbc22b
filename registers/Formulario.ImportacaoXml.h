#pragma once

#include "Service.ImportacaoXml.h"

#include <QStringList>

#include <functional>

class QBoxLayout;
class QPushButton;
class QWidget;

// The "IMPORTAR VIA XML" button of the customer and product browse screens: confirm for the working
// issuer, choose the files, import them under the wait screen and show the counters.
class TImportacaoXmlTela
{
public:
    using TEscolheArquivos = std::function<QStringList(QWidget *aTela)>;
    using TImportar
        = TResultadoImportacaoXml (*)(const QStringList &, qint64, const TServiceImportacaoXml::TProgresso &);

    // Picks the files to import; the file dialog when empty. Tests set it to answer without a person.
    static TEscolheArquivos EscolheArquivos;

    // aRegistros names what is imported in the confirmation ("clientes", "produtos"). Returns true when
    // an import ran, so the caller searches again.
    static bool doExecutar(QWidget *aTela, const QString &aRegistros, TImportar aImportar);
    // The orange "IMPORTAR VIA XML" button of aTela, put into aLayout before aAntes.
    static QPushButton *doCriaBotao(QWidget *aTela, QBoxLayout *aLayout, QWidget *aAntes);
};
