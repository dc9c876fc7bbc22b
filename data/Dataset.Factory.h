#pragma once

#include "Dataset.Interfaces.h"

class TFactoryDataset
{
public:
    // A fresh builder for the engine stored by the connection factory.
    static iDatasetPtr New();
};
