#pragma once

// The LISTEN side of a PostgreSQL store: a thread of its own with one connection that listens on
// the change channel and waits on its socket (poll), so nothing blocks the main or worker thread.
// It calls `wake` for every notification, when the connection is lost (the engine then finds the
// outage on its next read and reports it) and when it is back (the engine catches up from the
// change log). It reconnects by itself with a growing pause.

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

private:
    void run();
    // Waits for the socket (or the stop signal) for at most `ms` (-1: no limit); false on stop.
    bool waitFor(int socket, short events, int ms);
    bool connectAndListen();
    void pause(int ms);

    PostgresTarget m_target;
    std::function<void()> m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_listening{false};
    int m_stopPipe[2] = {-1, -1};
    pg_conn *m_conn = nullptr;
    std::thread m_thread;
};

} // namespace cloud
