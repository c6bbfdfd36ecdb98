/*
 * Reads a quantity text by hand into a signed 64-bit value, accepting only an optional sign and
 * digits, then maps the value to one of four colours.
 */
#include "StockColour.h"

#include <limits>

namespace billing {

std::optional<qint64> stockQuantity(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the 64-bit minimum.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // value is never positive, so value*10 - digit must stay at or above kMin. For
        // "-9223372036854775808" the last digit passes exactly at kMin, and any further digit is
        // refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The positive of kMin does not fit, so "9223372036854775808" is refused.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

QColor stockColour(const std::optional<QString> &qty)
{
    // An absent quantity reads as "1", which gives red.
    const std::optional<qint64> value = stockQuantity(qty.value_or(QStringLiteral("1")));
    if (!value)
        return kStockUnknown;
    if (*value >= 100)
        return kStockGreen;
    if (*value >= 41)
        return kStockAmber;
    return kStockRed;
}

} // namespace billing
