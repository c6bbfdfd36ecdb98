/*
 * Wraps the Postgres store with a one-shot hook and a counted commit fault that the base backend's
 * beforeCommit and commitSent points trigger. open parses the target text and builds the backend,
 * reporting parse errors through `error`. At the fault points the libpq socket is swapped for
 * /dev/null, either before the COMMIT batch goes out or after the answer has fully arrived but
 * before libpq reads it.
 */
#include "SeamedPostgresBackend.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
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
    // Setting None also zeroes the count, so any pending faults are dropped.
    m_faults = fault == CommitFault::None ? 0 : times;
}

namespace {

// The socket becomes /dev/null: the server sees the link close, libpq reads end of file.
void cut(int socket)
{
    // dup2 keeps the descriptor number open, now on /dev/null, so libpq's later calls use a valid
    // descriptor rather than a closed or reused one.
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        ::dup2(devnull, socket);
        ::close(devnull);
    }
}

} // namespace

void SeamedPostgresBackend::beforeCommit(cloud::PostgresConnection &link)
{
    // The hook is cleared by the exchange before it runs, so it runs once, and it runs before and
    // apart from any fault.
    if (m_hold)
        std::exchange(m_hold, {})();
    if (m_faults == 0 || m_fault != CommitFault::BeforeSending)
        return;
    --m_faults;
    pg_conn *conn = link.raw();
    if (conn && PQsocket(conn) >= 0)
        cut(PQsocket(conn));
}

void SeamedPostgresBackend::commitSent(cloud::PostgresConnection &link)
{
    if (m_faults == 0 || m_fault != CommitFault::AfterAnswer)
        return;
    --m_faults;
    pg_conn *conn = link.raw();
    const int socket = conn ? PQsocket(conn) : -1;
    if (socket < 0)
        return;
    // The whole answer (the entries', the COMMIT's, then the server's ReadyForQuery) is in,
    // unread.
    for (int waited = 0; waited < 5000; waited += 5) {
        char buffer[8192];
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
        // The last 6 bytes form a ReadyForQuery: 'Z', length 00 00 00 05, then its one status
        // byte.
        if (n >= 6 && buffer[n - 6] == 'Z' && buffer[n - 5] == 0 && buffer[n - 4] == 0 &&
            buffer[n - 3] == 0 && buffer[n - 2] == 5)
            break;
        ::poll(nullptr, 0, 5);
    }
    cut(socket);
}
