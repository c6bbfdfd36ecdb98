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

} // namespace cloud
