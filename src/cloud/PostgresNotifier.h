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

#include "PostgresConnection.h"

#include <functional>
#include <thread>

namespace cloud {

class PostgresNotifier
{
public:
    PostgresNotifier(PostgresTarget target, std::function<void()> wake);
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
    // Waits for the socket (or the stop signal) for at most `ms` (-1: no limit); false on stop.
    bool waitFor(int socket, short events, int ms);
    // *answered: a server took the connection (see PostgresLink), whether or not it was let go on;
    // *comingBack: it said that it takes no sessions just now (starting up, shutting down).
    bool connectAndListen(bool *answered, bool *comingBack);
    // Waits `ms`, or less when another link of the desk reaches the server or on stop.
    void pause(int ms);
    void forgetReturns();

    PostgresTarget m_target;
    std::function<void()> m_wake;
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
