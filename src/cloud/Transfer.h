#pragma once

// Import and export of documents in the typed JSON form (docs/store-json.md), one document per
// line so that a million documents stream through without being held in memory:
//   {"collection": "appointments", "id": "...", "data": {"appointment_date": {"$timestamp": ...}}}

#include "Backend.h"

#include <QIODevice>

namespace cloud {

// One line into a Set mutation; false with a reason on malformed input.
bool parseImportLine(const QByteArray &line, Mutation *mutation, QString *error);
QByteArray exportLine(const QString &collection, const QString &id, const Data &data);

// All or nothing where the backend allows it: on a bad line nothing of the file is kept, and
// the message names the line.
bool importJsonLines(Backend &backend, QIODevice &in, std::int64_t *count, QString *error);
// Every collection when `collections` is empty.
bool exportJsonLines(Backend &backend, const QStringList &collections, QIODevice &out,
                     std::int64_t *count, QString *error);

} // namespace cloud
