/*
 * Reads the JSON slot resource into shared `slotTime` rows, each holding its nested slots. The
 * array decoding in `json::decodeArray` and `json::loadArray` calls `decodeSlotTime` per element,
 * which calls `decodeSlot` per nested object.
 */
#include "SlotTime.h"

namespace model {

// Fills a fresh record and hands it over only when the reader finishes cleanly, so a failure
// leaves `*out` unchanged.
bool decodeSlot(const QJsonObject &object, SlotPtr *out, QString *error)
{
    auto s = std::make_shared<slot>();
    json::ObjectReader in(object);
    in.text("id", s->id);
    in.text("time", s->time);
    in.boolean("available", s->available);
    in.boolean("selected", s->selected);
    if (!in.finish(error))
        return false;
    *out = std::move(s);
    return true;
}

bool decodeSlotTime(const QJsonObject &object, SlotTimePtr *out, QString *error)
{
    auto row = std::make_shared<slotTime>();
    json::ObjectReader in(object);
    in.text("id", row->id);
    in.text("time", row->time);
    in.boolean("available", row->available);
    // Each element of "slot" goes through `decodeSlot`, so a bad nested slot fails the whole row.
    in.objects<SlotPtr>("slot", row->slot, decodeSlot);
    if (!in.finish(error))
        return false;
    *out = std::move(row);
    return true;
}

Decoded<SlotTimePtr> decodeSlotTimes(const QByteArray &json)
{
    // Both entry points pass "slot.json" as the source name.
    return json::decodeArray<SlotTimePtr>(json, QStringLiteral("slot.json"), decodeSlotTime);
}

Decoded<SlotTimePtr> loadSlotTimes(const QString &path)
{
    return json::loadArray<SlotTimePtr>(path, QStringLiteral("slot.json"), decodeSlotTime);
}

} // namespace model
