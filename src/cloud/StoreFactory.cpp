#include "StoreFactory.h"
#include "FolderStorage.h"
#include "PostgresBackend.h"
#include "PostgresConnection.h"
#include "PostgresStorage.h"
#include "SqliteBackend.h"
#include "StoreAddress.h"
#include "StoreFileInspection.h"

#include <QDir>
#include <QFileInfo>

namespace cloud {

bool openStore(const CloudOptions &options, OpenedStore *store, QString *error, bool *busy)
{
    if (busy)
        *busy = false;
    const QString &text = options.store;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        const QString path = QDir::cleanPath(text.mid(7));
        if (path.contains(QChar(0))) {
            *error = QStringLiteral("The store setting holds a NUL character.");
            return false;
        }
        if (path.isEmpty() || path == QLatin1String(".")) {
            *error = QStringLiteral("The store setting \"sqlite:\" names no file.");
            return false;
        }
        const bool create = options.createIfMissing && !options.readOnly;
        if (!create && !QFileInfo(path).isFile()) {
            const QString shown = printableText(QFileInfo(path).absoluteFilePath());
            // A log whose file is away is said as such (it may hold the store), and a link.
            const StoreFileInspection found = StoreFileInspection::inspect(path, 0);
            *error =
                found.kind == StoreFileInspection::Kind::LogAlone ||
                        found.kind == StoreFileInspection::Kind::Link
                    ? found.refusal(shown)
                    : QStringLiteral("There is no store at %1; nothing was created.").arg(shown);
            return false;
        }
        const QString folder = QFileInfo(path).absolutePath();
        if (create && !QDir().mkpath(folder)) {
            *error = QStringLiteral("The store folder %1 cannot be created.").arg(folder);
            return false;
        }
        auto documents = SqliteBackend::open(
            path, error,
            SqliteOpenOptions{create, options.busyTimeoutMs, options.openWaitMs, options.readOnly},
            busy);
        if (!documents)
            return false;
        const QString objects = options.storageLocation.isEmpty()
                                    ? path + QStringLiteral(".objects")
                                    : options.storageLocation;
        auto files =
            FolderStorage::open(path, objects, error, options.busyTimeoutMs, options.readOnly);
        if (!files)
            return false;
        store->documents = std::move(documents);
        store->objects = std::move(files);
        return true;
    }
    if (text.startsWith(QLatin1String("postgresql://")) ||
        text.startsWith(QLatin1String("postgres://"))) {
        // Before the address is parsed: a raw '@' in a password would else be half taken for
        // the host, and shown as such.
        if (!checkServerAddress(text, error))
            return false;
        // Objects live in the same database; a storage location does not apply.
        auto documents = PostgresBackend::open(text, error, options.sslRootCert);
        auto objects = documents ? PostgresStorage::open(text, error, options.sslRootCert,
                                                         documents->schemaSetUp())
                                 : nullptr;
        if (!objects)
            return false;
        // Refused encryption or an unverified certificate needs someone to mend the setup:
        // say so now rather than retrying behind the screens.
        PostgresTarget target;
        if (!parsePostgresTarget(text, &target, error, options.sslRootCert) ||
            !checkPostgresTrust(target, error))
            return false;
        store->documents = std::move(documents);
        store->objects = std::move(objects);
        return true;
    }
    // The text may hold a password: name only its kind.
    *error = QStringLiteral("Unknown store setting: it must start with \"sqlite:\" or "
                            "\"postgresql://\".");
    return false;
}

} // namespace cloud
