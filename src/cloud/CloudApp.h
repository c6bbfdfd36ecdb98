#pragma once

// Start-up of the cloud services: opens the store and object storage named by the
// configuration, once, before any screen uses Firestore::firestore() or Storage::storage().

#include "Firestore.h"
#include "Storage.h"
#include "UnsavedWrite.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>

namespace cloud {

struct CloudOptions
{
    // "sqlite:<path>" or a "postgresql://..." connection string (password taken from the
    // environment or a file readable only by its owner, never from this text's logs).
    QString store;
    // Folder for objects of an embedded store; empty: "<database file>.objects" beside it.
    QString storageLocation;
    // False for commands that only read: a missing embedded store is then an error, and no
    // file or folder is created.
    bool createIfMissing = true;
    // How long an embedded store's write waits for another process's lock.
    int busyTimeoutMs = 5000;
    // How long opening an embedded store waits for such a lock; negative: busyTimeoutMs.
    int openWaitMs = -1;
    // The clinic's CA file for a shared server off this machine; empty: ~/.postgresql/root.crt.
    QString sslRootCert = QString();
    // For programs that only show what is stored (the scene renderer): an existing embedded
    // store is opened without writing anything to its files, and every write fails. A shared
    // server's store is read as usual.
    bool readOnly = false;
};

class CloudApp
{
public:
    // Returns false with a message fit for the receptionist when the store cannot be opened
    // (read-only folder, corrupt file, full disk, a malformed server address or a password in
    // it, a server that refuses encryption or whose certificate does not verify). A server that
    // is down is not an error here: the desk starts, writes complete with
    // Unavailable and listeners report the outage once, then resume by themselves. An embedded
    // store that another program keeps locked (an import) sets *busy: it is not broken, and a
    // later call may open it. Calling it again with the same options does nothing.
    static bool configure(const CloudOptions &options, QString *error, bool *busy = nullptr);
    static bool isConfigured();
    // Closes the store; for tests that open a fresh store per case.
    static void reset();
    // Closes the store at the end of the process: the writes and uploads in flight are finished
    // first, waiting for another program's lock up to the store's busy timeout and a little
    // more. What was not saved, and not yet told to the screen that asked for it, is returned
    // (an upload also when stored but not yet taken in by its screen).
    static QList<UnsavedWrite> shutDown();
    // At the end of the process, before the screens go (main thread, its event loop over):
    // runs events, within the bound of shutDown (which it starts), until every upload has
    // reached the screen that sent it, so that what the screen does with it next (its record)
    // is issued and then finished by shutDown.
    static void carryOnUploads();
    // The desk's window closed (main thread): a failure that reaches its screen from now on
    // reaches nobody, and shutDown names it. carryOnUploads says so too. `askedAt` is when the
    // close was asked for (a timer that ran out then): the end's bound counts from it.
    static void deskClosed(QDeadlineTimer askedAt = QDeadlineTimer(0));
};

} // namespace cloud
