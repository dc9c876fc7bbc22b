#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class TClientDataSet;
struct TCtlContexto;

// clientes criar, produtos criar and transportadoras criar: a new row of a register built the way its
// screen builds it (the table's columns, the service's defaults), with the values of a JSON object whose
// keys are column names, then validated and saved by the same service.
class TCtlCriacao
{
public:
    // The file named by "--json ARQUIVO"; raises EUsoCtl when it is missing or more is given.
    static QString doArquivo(const TCtlContexto &aContexto);
    // The JSON object in the file; raises EQuillon when the file cannot be read or holds no object.
    static QJsonObject doLerJson(const QString &aArquivo);
    // Sets the columns named by aValores on the current (new) row of aCDS. Raises EQuillon naming the
    // key that is not a column of the table, is one of aGeradas (filled by the program when saving) or
    // holds a value the column cannot take.
    static void doAplicar(const QJsonObject &aValores, TClientDataSet &aCDS, const QStringList &aGeradas);
};
