/*
 * Makes a one-moment copy of a store with SQLite's VACUUM INTO over a read-only connection.
 * StoreFileInspection first refuses a missing store and what open() refuses, before any connection
 * is made. Failures are then split by failedWriting(): those in writing the copy give only their
 * cause, and the rest name the store.
 */
#include "SqliteStoreCopy.h"
#include "SqliteBackend.h"
#include "StoreFileInspection.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <memory>

namespace cloud {

namespace {

// What went wrong in writing the copy, not in reading the store (which is only read).
bool failedWriting(int rc)
{
    // Extended codes are on (see sqlite3_extended_result_codes below), so the low byte gives the
    // primary code: SQLITE_IOERR_WRITE, for one, falls under SQLITE_IOERR.
    switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return true;
    case SQLITE_IOERR:
        // A failed or short read is in the store being copied; any other I/O error is counted
        // against the copy.
        return rc != SQLITE_IOERR_READ && rc != SQLITE_IOERR_SHORT_READ;
    default:
        return false;
    }
}

} // namespace

bool SqliteStoreCopy::copy(const QString &path, const QString &file, int busyTimeoutMs,
                           QString *error, bool *writing)
{
    if (writing)
        *writing = false;
    const QString shown = QFileInfo(path).absoluteFilePath();
    auto failed = [&](int rc) {
        *error = QStringLiteral("The store %1 cannot be copied: %2.")
                     .arg(shown, describeSqliteError(rc));
        return false;
    };
    if (path.contains(QChar(0)) || file.contains(QChar(0))) {
        *error = QStringLiteral("The path holds a NUL character.");
        return false;
    }
    const StoreFileInspection found = StoreFileInspection::inspect(path, busyTimeoutMs);
    if (found.rc != SQLITE_OK)
        return failed(found.rc);
    if (found.kind == StoreFileInspection::Kind::New) {
        *error = QStringLiteral("There is no store at %1; nothing was created.").arg(shown);
        return false;
    }
    if (const QString why = found.refusal(shown); !why.isEmpty()) {
        *error = why;
        return false;
    }
    // Read-only: a copy needs no lock that keeps a desk from writing.
    sqlite3 *raw = nullptr;
    // The absolute path goes through QUrl, so characters such as '?' or '#' in it are
    // percent-encoded and not taken as URI syntax.
    const QByteArray name =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?mode=ro";
    int rc =
        sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // The guard closes the handle even when the open failed, since sqlite3_open_v2 can hand one
    // back with an error.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        return failed(rc);
    // On close, this connection leaves the store's WAL as it found it.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    sqlite3_stmt *s = nullptr;
    rc = sqlite3_prepare_v2(raw, "VACUUM INTO ?1", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray target = file.toUtf8();
        sqlite3_bind_text(s, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_DONE)
        return true;
    // Without `writing`, a failure in writing the copy still gets the full message naming the
    // store.
    if (writing && failedWriting(rc)) {
        *writing = true;
        *error = describeSqliteError(rc);
        return false;
    }
    return failed(rc);
}

} // namespace cloud
