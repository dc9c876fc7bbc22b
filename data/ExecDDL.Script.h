#pragma once

#include <QString>
#include <QStringList>

// Splits a script into statements at the terminator (";" at first), outside quoted texts and
// comments. "SET TERM x" changes the terminator, so procedural blocks can hold ";".
// Statements are trimmed; empty ones and the SET TERM lines themselves are dropped.
QStringList doSeparaInstrucoes(const QString &aScript);
