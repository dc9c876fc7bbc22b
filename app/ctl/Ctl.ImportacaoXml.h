#pragma once

struct TCtlContexto;

// clientes importar-xml and produtos importar-xml: the same import and counters as the screens'
// dialog. The counters go to the output, one line per failed file to the error stream; the exit code
// is 0 when every file was read (duplicates included) and 1 when any file failed, the others imported
// all the same.
class TCtlImportacaoXml
{
public:
    static int doClientes(TCtlContexto &aContexto);
    static int doProdutos(TCtlContexto &aContexto);
};
