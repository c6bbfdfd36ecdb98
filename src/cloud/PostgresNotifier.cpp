#include "PostgresNotifier.h"

#include <QDeadlineTimer>

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fcntl.h>

namespace cloud {

namespace {

// An attempt on a server that is away or restarting (nothing takes the connection) costs little;
// a long pause here is what delays live updates once the server is back.
constexpr int kFirstPauseMs = 50;
constexpr int kLongestPauseMs = 100;
// A server that takes the connection while it cannot take sessions starts a process of its own to
// say so: it is asked this often, which still finds it back within a second.
constexpr int kRestartingPauseMs = 500;
// How long after a server said that it is going down, or not yet up, its refusals are taken for
// a restart rather than for a server that turns the desk away.
constexpr int kRestartingMs = 60000;
// A link that lasted less than this was not a server back but one that lets the desk in and
// fails it: the next attempt waits as after a refusal.
constexpr qint64 kSteadyMs = 1000;

} // namespace

PostgresNotifier::PostgresNotifier(PostgresTarget target, std::function<void()> wake, int quietMs)
    : m_target(std::move(target)), m_wake(std::move(wake)), m_quietMs(quietMs)
{
    if (::pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
    m_returned = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_returned >= 0)
        m_target.returns->watch(m_returned);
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
    if (m_returned >= 0) {
        m_target.returns->unwatch(m_returned);
        ::close(m_returned);
    }
    for (int fd : m_stopPipe)
        if (fd >= 0)
            ::close(fd);
}

int PostgresNotifier::waitFor(int socket, short events, int ms)
{
    pollfd fds[2] = {{socket, events, 0}, {m_stopPipe[0], POLLIN, 0}};
    const int n = socket >= 0 ? 2 : 1;
    pollfd *first = socket >= 0 ? fds : fds + 1;
    while (!m_stop) {
        const int rc = ::poll(first, nfds_t(n), ms);
        if (rc < 0 && errno == EINTR)
            continue;
        if (m_stop)
            break;
        return rc == 0 ? 0 : 1;
    }
    return -1;
}

void PostgresNotifier::pause(int ms)
{
    pollfd fds[2] = {{m_stopPipe[0], POLLIN, 0}, {m_returned, POLLIN, 0}};
    QDeadlineTimer deadline(ms);
    while (!m_stop && !deadline.hasExpired()) {
        const int rc = ::poll(fds, 2, int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (rc > 0 || (rc < 0 && errno != EINTR))
            return;
    }
}

void PostgresNotifier::forgetReturns()
{
    std::uint64_t count = 0;
    while (m_returned >= 0 && ::read(m_returned, &count, sizeof count) > 0) {
    }
}

bool PostgresNotifier::connectAndListen(bool *answered, bool *comingBack)
{
    // Non-blocking, so that stopping the store never waits for a connect timeout.
    PostgresLink link = connectPostgres(m_target, m_stopPipe[0]);
    // The worker's own link reports the failure.
    *answered = link.answered || link.refused;
    *comingBack = link.restarting && !link.refused;
    if (!link.conn)
        return false;
    m_conn = link.conn.release();
    m_shutDown = false;
    // A server going down says so before it closes the link (an error or a warning the link
    // receives between statements): noted, so that its loss is taken for an outage.
    PQsetNoticeReceiver(
        m_conn,
        [](void *self, const PGresult *notice) {
            const char *state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
            if (state && qstrncmp(state, "57P", 3) == 0)
                static_cast<PostgresNotifier *>(self)->m_shutDown = true;
        },
        this);
    if (PQsetnonblocking(m_conn, 1) != 0)
        return false;
    const QByteArray listen = QByteArray("LISTEN ") + kPostgresChannel;
    return statement(listen.constData());
}

bool PostgresNotifier::statement(const char *sql)
{
    if (!PQsendQuery(m_conn, sql))
        return false;
    // Answered within the bound of any statement of the desk's links, or the link is given up.
    const QDeadlineTimer answer(PostgresConnection::kStatementMs);
    auto wait = [&](short events) {
        return !answer.hasExpired() &&
               waitFor(PQsocket(m_conn), events, int(answer.remainingTime())) >= 0 &&
               !answer.hasExpired();
    };
    while (PQflush(m_conn) == 1)
        if (!wait(POLLOUT))
            return false;
    bool ok = true;
    for (;;) {
        while (PQisBusy(m_conn)) {
            if (!wait(POLLIN) || !PQconsumeInput(m_conn))
                return false;
        }
        PGresult *r = PQgetResult(m_conn);
        if (!r)
            break;
        const ExecStatusType status = PQresultStatus(r);
        ok = ok && (status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY);
        PQclear(r);
    }
    return ok;
}

void PostgresNotifier::listen()
{
    QDeadlineTimer quiet(m_quietMs);
    while (!m_stop) {
        const int ready =
            waitFor(PQsocket(m_conn), POLLIN, int(std::max<qint64>(quiet.remainingTime(), 0)));
        if (ready < 0)
            return;
        if (ready == 0) {
            if (!quiet.hasExpired())
                continue;
            // Nothing came for a while: an empty statement's answer shows the server is there.
            // Notifications that come in meanwhile are kept by libpq and handed on below.
            if (!statement(""))
                return;
        } else if (!PQconsumeInput(m_conn)) {
            return;
        }
        if (PQstatus(m_conn) != CONNECTION_OK)
            return;
        quiet.setRemainingTime(m_quietMs);
        bool any = false;
        while (PGnotify *n = PQnotifies(m_conn)) {
            any = true;
            PQfreemem(n);
        }
        if (any)
            m_wake();
    }
}

void PostgresNotifier::run()
{
    int pauseMs = kFirstPauseMs;
    // After a server took the connection and failed it (turned the desk away for its encryption,
    // refused the login, failed LISTEN, or dropped the link at once): 0, or the pause before the
    // next attempt, doubled each time up to 30 s, as for the desk's other links.
    int failures = 0;
    // Until then the server is taken for one going down or coming back, which answers for a
    // moment without taking sessions (says it is starting up or shutting down, or closes the
    // link): it is asked twice a second whatever it answers.
    QDeadlineTimer restarting(0);
    while (!m_stop) {
        // Returns announced before this attempt are answered by it.
        forgetReturns();
        bool answered = false, comingBack = false;
        if (!connectAndListen(&answered, &comingBack)) {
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
            if (comingBack)
                restarting.setRemainingTime(kRestartingMs);
            if (!answered) {
                // Nothing took the connection: a server away or restarting, asked again soon.
                failures = 0;
                pause(pauseMs);
                pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
            } else if (!restarting.hasExpired()) {
                pause(kRestartingPauseMs);
            } else {
                pause(PostgresConnection::pauseAfter(++failures));
            }
            continue;
        }
        pauseMs = kFirstPauseMs;
        m_listening = true;
        m_lost = false;
        PostgresConnection::serverReturned(m_target);
        QDeadlineTimer steady(kSteadyMs);
        // Whatever was committed while nobody listened is in the log: catch up now.
        m_wake();
        listen();
        m_listening = false;
        m_lost = true;
        ++m_outages;
        PQfinish(m_conn);
        m_conn = nullptr;
        if (m_stop)
            return;
        // Returns announced while this link was up (its own among them) say nothing of the
        // server since it went.
        forgetReturns();
        // Even when the engine's own reads still get through (a server shutting down answers
        // on one link a moment longer than on another), live updates are paused.
        m_wake();
        if (m_shutDown) {
            failures = 0;
            restarting.setRemainingTime(kRestartingMs);
        } else if (!steady.hasExpired()) {
            pause(PostgresConnection::pauseAfter(++failures));
        } else {
            failures = 0;
        }
    }
}

} // namespace cloud
