#include "SqliteSettings.h"

#include <sqlite3.h>

#include <cstdio>
#include <mutex>

namespace cloud {

QString configureSqlite()
{
    static std::once_flag once;
    static QString answer;
    std::call_once(once, [] {
        // Allocation statistics take a process-wide lock on every allocation, and nothing here
        // reads them: an import allocates for each of its rows.
        const int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        if (rc != SQLITE_OK) {
            answer = QStringLiteral("SQLite's settings cannot be made (%1): SQLite was used "
                                    "before them, and keeps its allocation statistics")
                         .arg(QString::fromUtf8(sqlite3_errstr(rc)));
            std::fprintf(stderr, "%s\n", qPrintable(answer));
        }
    });
    return answer;
}

} // namespace cloud
