#pragma once

// Address of a row in a TableView or an item in a CollectionView. `row` doubles as the item
// number of a grid; write IndexPath{.section = s, .row = i}.

#include <QDebug>
#include <QHashFunctions>

#include <compare>

namespace platform {

struct IndexPath
{
    int section = 0;
    int row = 0;

    int item() const { return row; }
    static IndexPath forItem(int item, int section) { return IndexPath{section, item}; }

    auto operator<=>(const IndexPath &) const = default;
};

inline size_t qHash(const IndexPath &p, size_t seed = 0) noexcept
{
    return qHashMulti(seed, p.section, p.row);
}

inline QDebug operator<<(QDebug d, const IndexPath &p)
{
    QDebugStateSaver saver(d);
    d.nospace() << "IndexPath(" << p.section << ", " << p.row << ')';
    return d;
}

} // namespace platform
