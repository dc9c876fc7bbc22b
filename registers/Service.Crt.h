#pragma once

class TClientDataSet;

class TServiceCrt
{
public:
    // Every tax regime code, ordered by ID_CRT.
    static void doCarregaCrt(TClientDataSet &aCDS);
};
