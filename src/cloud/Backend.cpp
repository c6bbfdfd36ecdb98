/*
 * Provides the helpers that every engine shares: turning query filters and room bounds into
 * half-open ranges of sortable index keys, merging a write's fields (arrayUnion included) into a
 * document, checking update and set preconditions, and deriving a 32-bit lock number for a room's
 * group. warnDamaged, the one member function, keeps a per-backend set so that each damaged
 * document is reported only once. Every check fills *error and returns false on failure.
 */
#include "Backend.h"

#include "ValueCodec.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>

namespace cloud {

// Starts from the widest range, rank 0 up to rank 255, and intersects it with each filter in turn:
// lo takes the largest start seen and hi the smallest end.
bool filterKeyRange(const QList<QueryFilter> &filters, QByteArray *lo, QByteArray *hi, Error *error)
{
    *lo = rankKey(0);
    *hi = rankKey(255);
    for (const QueryFilter &f : filters) {
        QByteArray key;
        if (!sortableKey(f.value, &key)) {
            *error = Error{Error::Code::InvalidArgument,
                           QStringLiteral("A filter bound must be a single value.")};
            return false;
        }
        const int rank = typeRank(f.value);
        // By default a bound spans its value's whole type, from rankKey(rank) to rankKey(rank +
        // 1), so a GreaterOrEqual on a number stops before the next type's keys.
        QByteArray from = rankKey(rank), to = rankKey(rank + 1);
        if (f.op == QueryFilter::Op::Equal) {
            from = key;
            // Equal becomes [key, key followed by a zero byte): no byte string lies between the
            // two, so only key itself is in range.
            to = key + QByteArray(1, '\0');
        } else if (f.op == QueryFilter::Op::GreaterOrEqual) {
            from = key;
        } else {
            // Every other operator ends the range just before key, exclusively.
            to = key;
        }
        *lo = std::max(*lo, from);
        *hi = std::min(*hi, to);
    }
    return true;
}

void applyFields(const Data &fields, Data *document)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        List add;
        // Plain values overwrite the key. A union appends only the elements not yet present, in
        // the marker's order: stored [1,2] with a union of [2,3] gives [1,2,3].
        if (!FieldValue::isArrayUnion(it.value(), &add)) {
            document->insert(it.key(), it.value());
            continue;
        }
        List merged = document->value(it.key()).toList();
        for (const Value &v : std::as_const(add))
            if (!merged.contains(v))
                merged.append(v);
        document->insert(it.key(), Value(merged));
    }
}

void Backend::warnDamaged(const QString &collection, const QString &id, const QString &why)
{
    const QString key = collection + u'/' + id;
    // The set is never cleared, so a document is warned about at most once per backend object.
    if (m_warnedDamaged.contains(key))
        return;
    m_warnedDamaged.insert(key);
    qWarning("store: skipping the damaged document %s: %s", qPrintable(key), qPrintable(why));
}

bool meetsPrecondition(const Mutation &m, const Data &stored, Error *error)
{
    // A field passes only if it is null or is an empty list, map or string; a value such as 0
    // fails.
    for (const QString &field : m.precondition.emptyFields) {
        const Value v = stored.value(field);
        const bool empty = v.isNull() || (v.isList() && v.toList().isEmpty()) ||
                           (v.isMap() && v.toMap().isEmpty()) ||
                           (v.isString() && v.toString().isEmpty());
        if (!empty) {
            *error = Error{Error::Code::FailedPrecondition,
                           QStringLiteral("%1/%2 already holds \"%3\"; nothing was written.")
                               .arg(m.collection, m.id, field)};
            return false;
        }
    }
    for (const Precondition::OneOf &one : m.precondition.oneOf) {
        Value v = stored.value(one.field);
        // With wholeNumberElse, the stored value is read as a whole number, and the fallback
        // stands in when it is not one. Without it, a null field passes.
        if (one.wholeNumberElse)
            v = Value(wholeNumber(v).value_or(*one.wholeNumberElse));
        else if (v.isNull())
            continue;
        // The first field whose value equals none of the allowed ones ends the check, with its own
        // refusal text when one is given.
        if (std::any_of(one.values.begin(), one.values.end(),
                        [&v](const Value &allowed) { return v.compare(allowed) == 0; }))
            continue;
        *error = Error{Error::Code::FailedPrecondition,
                       !one.refusal.isEmpty()
                           ? one.refusal
                           : QStringLiteral("%1/%2 holds a \"%3\" that does not allow this change; "
                                            "nothing was written.")
                                 .arg(m.collection, m.id, one.field)};
        return false;
    }
    return true;
}

bool meetsSetPrecondition(const Mutation &m, const std::optional<Data> &stored, bool damaged,
                          Error *error)
{
    // A set without a precondition passes even over a damaged document. Otherwise damage fails
    // with Internal, and a new document is checked as an empty one.
    if (m.precondition.emptyFields.isEmpty() && m.precondition.oneOf.isEmpty())
        return true;
    if (damaged) {
        *error = Error{Error::Code::Internal,
                       QStringLiteral("The stored document %1/%2 is damaged: its fields cannot be "
                                      "checked before it is replaced.")
                           .arg(m.collection, m.id)};
        return false;
    }
    return meetsPrecondition(m, stored ? *stored : Data(), error);
}

bool roomKeys(const Precondition::Room &room, RoomKeys *keys, Error *error)
{
    // The room's span is [from, to) on rangeField, so filterKeyRange keeps it within the bounds'
    // type.
    const QList<QueryFilter> range = {
        {room.rangeField, QueryFilter::Op::GreaterOrEqual, room.from},
        {room.rangeField, QueryFilter::Op::Less, room.to},
    };
    // A list or map in either a bound or equalTo ends here with InvalidArgument, replacing any
    // message that filterKeyRange set.
    if (filterKeyRange(range, &keys->lo, &keys->hi, error) &&
        sortableKey(room.equalTo, &keys->equal))
        return true;
    *error = Error{Error::Code::InvalidArgument,
                   QStringLiteral("A precondition compares single values only.")};
    return false;
}

bool inRoom(const Precondition::Room &room, const RoomKeys &keys, const Data &document)
{
    QByteArray at, equal;
    const auto range = document.constFind(room.rangeField);
    const auto same = document.constFind(room.equalField);
    // A document lacking either field, or holding a list or map in one of them, is outside the
    // group.
    return range != document.cend() && same != document.cend() && sortableKey(*range, &at) &&
           keys.lo <= at && at < keys.hi && sortableKey(*same, &equal) && equal == keys.equal;
}

bool roomLeft(const Mutation &m, int taken, Error *error)
{
    const Precondition::Room &room = *m.precondition.room;
    // below is a strict limit: with below 3, taken 2 passes and taken 3 fails.
    if (taken < room.below)
        return true;
    *error = Error{Error::Code::FailedPrecondition,
                   !room.refusal.isEmpty()
                       ? room.refusal
                       : QStringLiteral("%1 already holds %2 documents of that \"%3\"; "
                                        "%4/%5 was not written.")
                             .arg(m.collection)
                             .arg(taken)
                             .arg(room.equalField, m.collection, m.id)};
    return false;
}

std::int32_t roomLockKey(const QString &collection, const Precondition::Room &room,
                         const RoomKeys &keys)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each part is hashed after its size as 8 big-endian bytes, so "ab"+"c" and "a"+"bc" give
    // different digests.
    for (const QByteArray &part : {collection.toUtf8(), room.rangeField.toUtf8(), keys.lo, keys.hi,
                                   room.equalField.toUtf8(), keys.equal}) {
        char size[8];
        qToBigEndian<qint64>(part.size(), size);
        hash.addData(QByteArrayView(size, sizeof size));
        hash.addData(part);
    }
    // The first four digest bytes are read big-endian, which gives the same number on any machine.
    return qFromBigEndian<std::int32_t>(hash.result().constData());
}

} // namespace cloud
