/*
 * Builds the top bar's certificate notice from an expiry date: expired, or 30 days or fewer away,
 * gives bold yellow text; otherwise plain white.
 */
#include "Alerta.Certificado.h"

using namespace Qt::Literals::StringLiterals;

TTextoCertificado TTextoCertificado::doMonta(const QDate &aVencimento, const QDate &aHoje)
{
    const QString data = aVencimento.toString(u"dd/MM/yyyy"_s);
    const QColor amarelo(0xE6, 0xE6, 0x00);
    // Only strictly later days count as expired, so on the expiry day itself the text still reads
    // "vencendo".
    if (aHoje > aVencimento)
        return { u"* Certificado vencido "_s + data, true, amarelo };
    // An expiry 31 days away gives plain white; exactly 30 days falls through to the bold warning.
    if (aHoje.daysTo(aVencimento) > 30)
        return { u"Certificado vence em "_s + data, false, QColor(Qt::white) };
    return { u"Certificado vencendo "_s + data, true, amarelo };
}
