#include "Backend.h"

#include "ValueCodec.h"

#include <algorithm>

namespace cloud {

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
        QByteArray from = rankKey(rank), to = rankKey(rank + 1);
        if (f.op == QueryFilter::Op::Equal) {
            from = key;
            to = key + QByteArray(1, '\0');
        } else if (f.op == QueryFilter::Op::GreaterOrEqual) {
            from = key;
        } else {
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
    if (m_warnedDamaged.contains(key))
        return;
    m_warnedDamaged.insert(key);
    qWarning("store: skipping the damaged document %s: %s", qPrintable(key), qPrintable(why));
}

} // namespace cloud
