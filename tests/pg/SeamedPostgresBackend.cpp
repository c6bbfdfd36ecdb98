#include "SeamedPostgresBackend.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

std::unique_ptr<SeamedPostgresBackend> SeamedPostgresBackend::open(const QString &storeText,
                                                                   QString *error)
{
    cloud::PostgresTarget target;
    QString why;
    if (!cloud::parsePostgresTarget(storeText, &target, &why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return std::unique_ptr<SeamedPostgresBackend>(new SeamedPostgresBackend(std::move(target)));
}

void SeamedPostgresBackend::injectCommitFault(CommitFault fault, int times)
{
    m_fault = fault;
    m_faults = fault == CommitFault::None ? 0 : times;
}

void SeamedPostgresBackend::beforeCommit(cloud::PostgresConnection &link)
{
    if (m_hold)
        std::exchange(m_hold, {})();
    if (m_faults == 0)
        return;
    --m_faults;
    pg_conn *conn = link.raw();
    const int socket = conn ? PQsocket(conn) : -1;
    if (socket < 0)
        return;
    if (m_fault == CommitFault::AfterAnswer && PQsendQuery(conn, "COMMIT")) {
        while (PQflush(conn) == 1) {
            pollfd out{socket, POLLOUT, 0};
            ::poll(&out, 1, 1000);
        }
        pollfd answer{socket, POLLIN, 0};
        ::poll(&answer, 1, 5000);
    }
    // The socket becomes /dev/null: the server sees the link close, libpq reads end of file.
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        ::dup2(devnull, socket);
        ::close(devnull);
    }
}
