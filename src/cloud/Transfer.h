#pragma once

// Import and export of documents in the typed JSON form (docs/store-json.md), one document per
// line so that a million documents stream through without being held in memory:
//   {"collection": "appointments", "id": "...", "data": {"appointment_date": {"$timestamp": ...}}}

#include "Backend.h"

#include <QIODevice>

namespace cloud {

// One line into a Set mutation; false with a reason on malformed input.
bool parseImportLine(const QByteArray &line, Mutation *mutation, QString *error);
// The plain lines (printable ASCII, no \u escapes, no $double) straight into the stored form:
// collection, identifier and encodeData's bytes, as parseImportLine would give them. False says
// nothing of the line; parseImportLine decides it.
bool readImportLineEncoded(const QByteArray &line, QString *collection, QString *id,
                           QByteArray *encoded);
QByteArray exportLine(const QString &collection, const QString &id, const Data &data);

// The longest line an import reads, in bytes, its line end ("\n" or "\r\n") not counted; longer
// is refused, naming the line, before memory runs out.
constexpr qsizetype kMaxImportLine = 16 * 1024 * 1024;

// A whole input read and checked, its documents held decoded in a temporary file: the store is
// touched only once the input has ended and every line is known good, so a slow or stalled
// input never holds the store's write lock.
class ImportSpool
{
public:
    ImportSpool();
    ~ImportSpool();
    ImportSpool(const ImportSpool &) = delete;
    ImportSpool &operator=(const ImportSpool &) = delete;

    // Reads `in` to its end; false on a bad line (named in *error), a repeated document or a
    // read or spool failure.
    bool read(QIODevice &in, QString *error);
    std::int64_t size() const { return m_count; }
    // Writes what was read; all or nothing where the backend allows it.
    bool commit(Backend &backend, std::int64_t *count, QString *error);

private:
    class File;
    std::unique_ptr<File> m_file;
    std::int64_t m_count = 0;
};

// read() then commit().
bool importJsonLines(Backend &backend, QIODevice &in, std::int64_t *count, QString *error);
// Every collection when `collections` is empty.
bool exportJsonLines(Backend &backend, const QStringList &collections, QIODevice &out,
                     std::int64_t *count, QString *error);

} // namespace cloud
