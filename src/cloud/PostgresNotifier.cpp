#include "PostgresNotifier.h"

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <fcntl.h>

namespace cloud {

namespace {

constexpr int kConnectTimeoutMs = 3000;
// A refused attempt on a server that is away costs little; a long pause here is what delays live
// updates once the server is back.
constexpr int kFirstPauseMs = 50;
constexpr int kLongestPauseMs = 100;
constexpr int kFirstRefusedPauseMs = 1000;
constexpr int kLongestRefusedPauseMs = 30000;

} // namespace

PostgresNotifier::PostgresNotifier(PostgresTarget target, std::function<void()> wake)
    : m_target(std::move(target)), m_wake(std::move(wake))
{
    if (::pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
    m_thread = std::thread([this] { run(); });
}

PostgresNotifier::~PostgresNotifier()
{
    m_stop = true;
    if (m_stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(m_stopPipe[1], &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_conn)
        PQfinish(m_conn);
    for (int fd : m_stopPipe)
        if (fd >= 0)
            ::close(fd);
}

bool PostgresNotifier::waitFor(int socket, short events, int ms)
{
    pollfd fds[2] = {{socket, events, 0}, {m_stopPipe[0], POLLIN, 0}};
    const int n = socket >= 0 ? 2 : 1;
    pollfd *first = socket >= 0 ? fds : fds + 1;
    while (!m_stop) {
        const int rc = ::poll(first, nfds_t(n), ms);
        if (rc < 0 && errno == EINTR)
            continue;
        return !m_stop;
    }
    return false;
}

void PostgresNotifier::pause(int ms)
{
    waitFor(-1, 0, ms);
}

bool PostgresNotifier::connectAndListen(bool *refused)
{
    // Non-blocking, so that stopping the store never waits for a connect timeout.
    PostgresLink link = connectPostgres(m_target, m_stopPipe[0]);
    // The worker's own link reports the failure.
    *refused = link.refused;
    if (!link.conn)
        return false;
    m_conn = link.conn.release();
    if (PQsetnonblocking(m_conn, 1) != 0)
        return false;
    const QByteArray listen = QByteArray("LISTEN ") + kPostgresChannel;
    if (!PQsendQuery(m_conn, listen.constData()))
        return false;
    while (PQflush(m_conn) == 1)
        if (!waitFor(PQsocket(m_conn), POLLOUT, kConnectTimeoutMs))
            return false;
    bool ok = true;
    for (;;) {
        while (PQisBusy(m_conn)) {
            if (!waitFor(PQsocket(m_conn), POLLIN, kConnectTimeoutMs) || !PQconsumeInput(m_conn))
                return false;
        }
        PGresult *r = PQgetResult(m_conn);
        if (!r)
            break;
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    return ok;
}

void PostgresNotifier::run()
{
    int pauseMs = kFirstPauseMs;
    while (!m_stop) {
        bool refused = false;
        if (!connectAndListen(&refused)) {
            if (m_conn)
                PQfinish(m_conn);
            m_conn = nullptr;
            if (m_stop)
                return;
            // The first failure of a start or of an outage: the engine tells its listeners.
            if (!m_lost.exchange(true)) {
                ++m_outages;
                m_wake();
            }
            // A server turned away stays so until someone mends the setup: no need to ask it
            // several times a second.
            if (refused)
                pauseMs = std::max(pauseMs, kFirstRefusedPauseMs);
            pause(pauseMs);
            pauseMs = std::min(pauseMs * 2, refused ? kLongestRefusedPauseMs : kLongestPauseMs);
            continue;
        }
        pauseMs = kFirstPauseMs;
        m_listening = true;
        m_lost = false;
        PostgresConnection::serverReturned(m_target);
        // Whatever was committed while nobody listened is in the log: catch up now.
        m_wake();
        while (!m_stop) {
            if (!waitFor(PQsocket(m_conn), POLLIN, -1))
                break;
            if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK)
                break;
            bool any = false;
            while (PGnotify *n = PQnotifies(m_conn)) {
                any = true;
                PQfreemem(n);
            }
            if (any)
                m_wake();
        }
        m_listening = false;
        m_lost = true;
        ++m_outages;
        PQfinish(m_conn);
        m_conn = nullptr;
        if (m_stop)
            return;
        // Even when the engine's own reads still get through (a server shutting down answers
        // on one link a moment longer than on another), live updates are paused.
        m_wake();
    }
}

} // namespace cloud
