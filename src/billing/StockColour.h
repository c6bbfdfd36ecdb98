#pragma once

// The colour of a quantity on the inventory stock. The quantity text is read as a base-10
// integer (an optional sign and one or more digits, within 64 bits); an absent quantity counts
// as "1". 100 or more is green, 41 to 99 amber, 40 or less red; a text that is not such an
// integer gets the neutral grey, so every row sets a colour.

#include <QColor>
#include <QString>

#include <optional>

namespace billing {

std::optional<qint64> stockQuantity(const QString &text);
QColor stockColour(const std::optional<QString> &qty);

inline const QColor kStockGreen{0x00, 0xB5, 0x2E};
inline const QColor kStockAmber{0xD3, 0x98, 0x1F};
inline const QColor kStockRed{0xC1, 0x09, 0x00};
inline const QColor kStockUnknown{0x5B, 0x66, 0x70};

} // namespace billing
