#pragma once

// The listener's change computation: pure and synchronous, no threads or I/O, so that it can be
// tested case by case with built documents.

#include "Backend.h"

#include <QHash>

namespace cloud {

// Whether a document's fields satisfy every filter. Range and equality filters only match
// values of the bound's own type (numbers count as one type), like the index.
bool matchesQuery(const QuerySpec &query, const Data &data);
// Query order: the filter field's value, then the identifier.
bool precedesInQuery(const QuerySpec &query, const DocumentSnapshot &a, const DocumentSnapshot &b);

struct View
{
    QList<DocumentSnapshot> ordered; // query order
    QHash<QString, Data> byId;
};

struct ViewUpdate
{
    View view;
    // Removed first (in old order), then added and modified in new query order. An unchanged
    // document gives no change.
    QList<DocumentChange> changes;
};

// `changed` holds the current state of documents that may have changed (exists() false for a
// deleted one); each identifier at most once. Documents not listed keep their state.
ViewUpdate applyChanges(const QuerySpec &query, View view, const QList<DocumentSnapshot> &changed);

} // namespace cloud
