/*
 * Keeps a query's ordered view of documents up to date from snapshots of changed documents, and
 * lists the changes that result. `matchesQuery` decides which documents belong and
 * `precedesInQuery` decides their order. `applyChanges` first tries `fillInOrder` on an empty
 * view. Otherwise it removes each changed document from its old place and inserts it at its new
 * one, using binary search over `ordered`. `byId` keeps the data that was used to place each
 * entry. The view is taken by value and handed back inside the update.
 */
#include "ViewDiff.h"
#include "ValueCodec.h"

#include <QSet>

#include <algorithm>

namespace cloud {

bool matchesQuery(const QuerySpec &query, const Data &data)
{
    for (const QueryFilter &f : query.filters) {
        auto it = data.constFind(f.field);
        if (it == data.constEnd())
            return false;
        const Value &v = it.value();
        // A list or map never matches. A value of another type rank fails even a less-than filter:
        // with a text bound, an integer field is left out rather than ranked against the text.
        if (v.isList() || v.isMap() || typeRank(v) != typeRank(f.value))
            return false;
        int c = v.compare(f.value);
        // Any op other than Equal or GreaterOrEqual is read as less-than.
        bool ok = f.op == QueryFilter::Op::Equal            ? c == 0
                  : f.op == QueryFilter::Op::GreaterOrEqual ? c >= 0
                                                            : c < 0;
        if (!ok)
            return false;
    }
    return true;
}

bool precedesInQuery(const QuerySpec &query, const DocumentSnapshot &a, const DocumentSnapshot &b)
{
    if (!query.filters.isEmpty()) {
        const QString &field = query.filters.first().field;
        // Only the first filter's field orders documents. A tie (c == 0) falls through to the
        // identifier, so distinct identifiers always give a strict order.
        if (int c = a.get(field).compare(b.get(field)))
            return c < 0;
    }
    return compareText(a.documentID(), b.documentID()) < 0;
}

namespace {

// An empty view filled by a read that arrived in query order, one document per id, is the read
// itself: taken whole instead of placed one by one (a large collection's first snapshot).
bool fillInOrder(const QuerySpec &query, View &view, const QList<DocumentSnapshot> &changed,
                 ViewUpdate *update)
{
    if (!view.ordered.isEmpty() || !view.byId.isEmpty())
        return false;
    QList<DocumentSnapshot> docs;
    docs.reserve(changed.size());
    for (const DocumentSnapshot &doc : changed) {
        if (!doc.exists() || !matchesQuery(query, doc.data()))
            continue;
        // Leaving on the first out-of-order document touches nothing in `view`, so the general
        // path still sees the view empty.
        if (!docs.isEmpty() && !precedesInQuery(query, docs.constLast(), doc))
            return false;
        docs.append(doc);
    }
    view.byId.reserve(docs.size());
    update->changes.reserve(docs.size());
    for (const DocumentSnapshot &doc : std::as_const(docs)) {
        view.byId.insert(doc.documentID(), doc.data());
        update->changes.append({DocumentChangeType::Added, doc});
    }
    view.ordered = std::move(docs);
    update->view = std::move(view);
    return true;
}

} // namespace

ViewUpdate applyChanges(const QuerySpec &query, View view, const QList<DocumentSnapshot> &changed)
{
    ViewUpdate filled;
    if (fillInOrder(query, view, changed, &filled))
        return filled;

    auto less = [&](const DocumentSnapshot &a, const DocumentSnapshot &b) {
        return precedesInQuery(query, a, b);
    };
    auto positionOf = [&](const DocumentSnapshot &doc) {
        return std::lower_bound(view.ordered.begin(), view.ordered.end(), doc, less);
    };

    QList<DocumentChange> removed;
    QList<DocumentSnapshot> addedOrModified;
    QSet<QString> added;
    for (const DocumentSnapshot &doc : changed) {
        auto old = view.byId.constFind(doc.documentID());
        const bool wasIn = old != view.byId.constEnd();
        const bool isIn = doc.exists() && matchesQuery(query, doc.data());
        // A document that still matches with identical data gives no change at all.
        if (wasIn && isIn && old.value() == doc.data())
            continue;
        if (wasIn) {
            DocumentSnapshot before(doc.documentID(), old.value());
            // The old entry is searched for with its old data, because `ordered` is sorted by the
            // values it held. Searching with the new data could miss it when the filter field
            // changed.
            auto at = positionOf(before);
            if (at != view.ordered.end() && at->documentID() == doc.documentID())
                view.ordered.erase(at);
            view.byId.remove(doc.documentID());
            if (!isIn)
                removed.append({DocumentChangeType::Removed, before});
        }
        if (isIn) {
            // Inserting at the lower bound keeps `ordered` sorted for the searches that later
            // documents in this same loop make.
            view.ordered.insert(positionOf(doc), doc);
            view.byId.insert(doc.documentID(), doc.data());
            addedOrModified.append(doc);
            if (!wasIn)
                added.insert(doc.documentID());
        }
    }
    // Changes are gathered in the order of `changed`. Sorting puts added and modified documents
    // into new query order, and removed ones into the order of their old data.
    std::sort(addedOrModified.begin(), addedOrModified.end(), less);
    std::sort(removed.begin(), removed.end(),
              [&](const DocumentChange &a, const DocumentChange &b) {
                  return less(a.document, b.document);
              });

    ViewUpdate update;
    update.changes = removed;
    for (const DocumentSnapshot &doc : std::as_const(addedOrModified))
        update.changes.append({added.contains(doc.documentID()) ? DocumentChangeType::Added
                                                                : DocumentChangeType::Modified,
                               doc});
    update.view = std::move(view);
    return update;
}

} // namespace cloud
