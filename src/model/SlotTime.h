#pragma once

// Bookable time rows of the JSON resource "slot": an hour row (`slotTime`) with its slots.

#include "JsonDecoding.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace model {

// One bookable time. Shared by reference: a grid marks `selected` on the record it draws.
class slot
{
public:
    std::optional<QString> id;
    std::optional<QString> time;
    std::optional<bool> available;
    std::optional<bool> selected;
};

using SlotPtr = std::shared_ptr<slot>;

// One hour row with its bookable times, in display order.
class slotTime
{
public:
    std::optional<QString> id;
    std::optional<QString> time;
    std::optional<bool> available;
    std::optional<QList<SlotPtr>> slot;
};

using SlotTimePtr = std::shared_ptr<slotTime>;

bool decodeSlot(const QJsonObject &object, SlotPtr *out, QString *error);
bool decodeSlotTime(const QJsonObject &object, SlotTimePtr *out, QString *error);

inline const QString kSlotResource = QStringLiteral(":/json/slot.json");

// All or nothing: any value of the wrong type anywhere gives an empty list and one error line.
Decoded<SlotTimePtr> decodeSlotTimes(const QByteArray &json);
// A missing resource gives an empty list and no error.
Decoded<SlotTimePtr> loadSlotTimes(const QString &path = kSlotResource);

} // namespace model
