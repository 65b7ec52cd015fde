#pragma once

// The values the crash-safety helper writes and the test checks: each one
// names its generation, its column and its length, so that a value cut short,
// mixed with another generation's or put in another column shows at once.

#include <QString>

namespace reliability {

inline const char *const kGenerationColumns[] = {"nazwa", "opis", "marka", "model", "rozmiar", "kolor",
                                                 "numer_ident", "imei_1", "imei_2", "mac_1", "mac_2", "mac_3"};

inline QString generationValue(quint64 generation, int column, int length)
{
    QString value = QStringLiteral("g%1|%2|%3|")
                        .arg(generation)
                        .arg(QLatin1String(kGenerationColumns[column]))
                        .arg(length);
    if (value.size() < length)
        value += QString(length - value.size(), QChar(u'ż'));
    return value;
}

} // namespace reliability
