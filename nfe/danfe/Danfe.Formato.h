#pragma once

#include <QDateTime>
#include <QString>

// How the printed forms write numbers, documents and dates: Brazilian decimal comma with a point
// between thousands, documents with their usual punctuation, dates as dd/mm/yyyy.
class TDanfeFormato
{
public:
    // 1234.5 with 2 decimals -> "1.234,50"
    static QString Numero(double aValor, int aCasas);
    // 14 digits as a CNPJ, 11 as a CPF, anything else as it is.
    static QString CnpjCpf(const QString &aDigitos);
    static QString Cep(const QString &aDigitos);
    static QString Fone(const QString &aDigitos);
    // The 44 digits in groups of four separated by blanks.
    static QString Chave(const QString &aDigitos);
    // 1 -> "000.000.001"
    static QString NumeroNota(qint64 aNumero);
    static QString Serie(int aSerie);
    static QString Data(const QDateTime &aData);
    static QString Data(const QDate &aData);
    static QString Hora(const QDateTime &aData);
    static QString DataHora(const QDateTime &aData);
};
