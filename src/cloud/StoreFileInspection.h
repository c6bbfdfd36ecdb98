#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace cloud {

// "VlmD": marks the file as a store in its SQLite header.
inline constexpr std::int64_t kStoreApplicationId = 1449946436; // 0x566c6d44
// 1: documents keyed by (collection, id) text; 2: documents in a rowid table that the field
// index points at, fields indexed by number.
inline constexpr int kStoreFormat = 2;

// What a file at the store's path holds, read without writing anything to it.
struct StoreFileInspection
{
    // Incomplete: the part of a store that cannot stand alone (its main file without its log).
    // Unfinished: a store whose making never got as far as its tables, its log beside it.
    // CutShort: a file of 0 bytes, which SQLite would take for a new store, deleting its log.
    // Link: the path is a link, which SQLite would follow while the store's log, lock and
    // objects folder are looked for beside the link.
    // LogAlone: no file, but a "-wal" file that holds something, which SQLite would overwrite
    // when making a new store there.
    enum class Kind {
        New,
        Store,
        Foreign,
        Newer,
        NotAFile,
        Incomplete,
        Unfinished,
        CutShort,
        LogAlone,
        Link
    };
    Kind kind = Kind::New;
    int rc = 0;             // SQLite's result when the file could not be read
    QString detail;         // for a foreign or incomplete file: what gave it away
    bool marked = false;    // the store's application id is set
    bool logBeside = false; // CutShort: a "-wal" file that holds something is beside it

    static StoreFileInspection inspect(const QString &path, int busyTimeoutMs);
    // The SQLite URI that reads the database at `path` leaving every file in its folder as it
    // was, none made: "immutable" without a log, the log's shared memory read-only beside one.
    // Empty, with the reason in *why, for a log without its shared memory, which SQLite would
    // create to read it.
    static QByteArray untouchedUri(const QString &path, QString *why);
    // Why a file that was inspected is not opened as a store; empty when it may be.
    QString refusal(const QString &shown) const;
};

} // namespace cloud
