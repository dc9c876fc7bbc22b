#pragma once

#include "ExecDDL.Interfaces.h"

class TFactoryExecDDL
{
public:
    // A script executor on aConexao for the engine stored by the connection factory.
    static iExecDDLPtr New(iConexaoPtr aConexao);
};
