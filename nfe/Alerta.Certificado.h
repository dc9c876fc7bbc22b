#pragma once

#include <QColor>
#include <QDate>
#include <QString>

// What the top bar says about the working issuer's certificate for a given expiry date.
struct TTextoCertificado
{
    QString Texto;
    bool Negrito = false;
    QColor Cor;

    static TTextoCertificado doMonta(const QDate &aVencimento, const QDate &aHoje = QDate::currentDate());
};
