/*
 * Runs the client and the product XML imports from the command line through one shared routine
 * that differs only in the service function it is handed. Each public entry passes its import
 * function to doImportar, which requires at least one argument, opens the issuer, treats every
 * argument as a file path, prints the counters and sets the exit code.
 */
#include "Ctl.ImportacaoXml.h"

#include "Ctl.Comandos.h"
#include "Ctl.Opcoes.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Service.ImportacaoXml.h"

using namespace Qt::Literals::StringLiterals;

namespace {
using TImportar = TResultadoImportacaoXml (*)(const QStringList &, qint64, const TServiceImportacaoXml::TProgresso &);

int doImportar(TCtlContexto &aContexto, TImportar aImportar)
{
    if (aContexto.Argumentos.isEmpty())
        throw EUsoCtl(u"informe ao menos um ARQUIVO XML"_s);
    aContexto.doAbreComEmissor();
    // Every remaining argument is passed as a file; the progress callback is a default-constructed
    // TProgresso.
    const TResultadoImportacaoXml resultado = aImportar(aContexto.Argumentos, dmDados->fIdEmpresaEmissora, {});
    aContexto.Saida << "XML(s) Lido(s): " << resultado.Lidos << "\n"
                    << "Registro(s) inserido(s): " << resultado.Inseridos << "\n"
                    << "Registro(s) duplicado(s): " << resultado.Duplicados << "\n"
                    << "XML(s) com erro: " << resultado.Erros << "\n";
    // Flushed so the counters are written before the failure lines on the error stream.
    aContexto.Saida.flush();
    for (const QString &falha : resultado.Falhas)
        aContexto.Erro << "quillon-ctl: " << falha << "\n";
    // Exit 1 when any file failed, even though the others were imported.
    return resultado.Erros > 0 ? 1 : 0;
}
} // namespace

int TCtlImportacaoXml::doClientes(TCtlContexto &aContexto)
{
    return doImportar(aContexto, &TServiceImportacaoXml::doImportarClientes);
}

int TCtlImportacaoXml::doProdutos(TCtlContexto &aContexto)
{
    return doImportar(aContexto, &TServiceImportacaoXml::doImportarProdutos);
}
