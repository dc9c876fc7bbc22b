#pragma once

#include "Dataset.Interfaces.h"

// PARAMETROS/GRAVAR_LOG_SQL of the settings file, read on every call.
bool isGravarLogSql();
// The statement and its parameters into Log/SQL/LogSQL_<ddmmyyyyhh>.txt.
void doGravaLogSql(const QString &aSql, const TParametros &aParametros);
