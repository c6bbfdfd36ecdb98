#pragma once

// The LISTEN side of a PostgreSQL store: a thread of its own with one connection that listens on
// the change channel and waits on its socket (poll), so nothing blocks the main or worker thread.
// It calls `wake` for every notification, when the connection is lost or a first attempt fails
// (the engine then tells its listeners that live updates are paused) and when it is back (the
// engine catches up from the change log). It reconnects by itself, every 50 to 100 ms while
// nothing takes the connection (a server away or restarting refuses it, which costs nothing), so
// that live updates resume soon after the server returns. A server that says it takes no sessions
// just now (starting up, shutting down, recovering) is asked twice a second, as is, for a minute
// after it said so or said goodbye on the link, one that does anything else with the connection.
// A server that takes the connection and fails it otherwise (turned away for its encryption or
// certificate, a refused login, a failed LISTEN, a link dropped at once) is asked again after
// 1 s, then twice as long each time, up to every 30 s. Whenever another link of the desk reaches
// the server (a save went through), the wait ends at once.
// A server that stopped answering (its processes stopped, a link that drops packets without a
// reset) leaves a listening link open and quiet, and TCP's keepalives are still answered by its
// kernel: so a link quiet for a while asks the server for an empty statement, under the bound of
// any statement of the desk's links. Without an answer in time the link is taken for lost.

#include "PostgresConnection.h"

#include <functional>
#include <thread>

namespace cloud {

class PostgresNotifier
{
public:
    // How long a listening link may carry nothing before it asks whether the server is there.
    static constexpr int kQuietMs = 10000;
    PostgresNotifier(PostgresTarget target, std::function<void()> wake, int quietMs = kQuietMs);
    // Stops the thread and closes its connection.
    ~PostgresNotifier();
    PostgresNotifier(const PostgresNotifier &) = delete;
    PostgresNotifier &operator=(const PostgresNotifier &) = delete;

    // Whether the LISTEN connection is up now.
    bool isListening() const { return m_listening; }
    // Whether it was lost, or could not be made: live updates are paused. False while the first
    // attempt is still under way.
    bool isLost() const { return m_lost; }
    // How many times it was lost (or a start failed) so far.
    std::uint64_t outages() const { return m_outages; }

private:
    void run();
    // Waits for the socket (or the stop signal) for at most `ms` (-1: no limit): -1 on stop, 0
    // when `ms` ran out, 1 when the socket is ready.
    int waitFor(int socket, short events, int ms);
    // *answered: a server took the connection (see PostgresLink), whether or not it was let go on;
    // *comingBack: it said that it takes no sessions just now (starting up, shutting down).
    bool connectAndListen(bool *answered, bool *comingBack);
    // Sends `sql` on m_conn and reads its answer within the bound of one statement; false when
    // it fails, the link breaks, the bound runs out or on stop.
    bool statement(const char *sql);
    // Waits on the listening link for notifications and hands them on, asking the server after
    // every quiet period; returns when the link is lost or on stop.
    void listen();
    // Waits `ms`, or less when another link of the desk reaches the server or on stop.
    void pause(int ms);
    void forgetReturns();

    PostgresTarget m_target;
    std::function<void()> m_wake;
    int m_quietMs;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_lost{false};
    std::atomic<std::uint64_t> m_outages{0};
    int m_stopPipe[2] = {-1, -1};
    int m_returned = -1; // eventfd, written when another link of the desk reaches the server
    pg_conn *m_conn = nullptr;
    bool m_shutDown = false; // the server said it was going down (SQLSTATE 57P..) on m_conn
    std::thread m_thread;
};

} // namespace cloud
