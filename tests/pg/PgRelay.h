#pragma once

// A relay on a loopback port to a PostgreSQL server on this machine, for the tests. It reads the
// protocol's messages on their way, so that a test can stop or break a desk's link where a
// network may fail a save: right before the save's COMMIT reaches the server, or once the server
// has answered it and before the desk has read the answer. It can also stop forwarding, cut every
// link and slow the link down. Links must be plain: one that turns to TLS is only carried.

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PgRelay
{
public:
    // With `bytesPerSecond`, a slow link: it forwards at most that many bytes a second.
    explicit PgRelay(int serverPort, qint64 bytesPerSecond = 0);
    ~PgRelay();
    PgRelay(const PgRelay &) = delete;
    PgRelay &operator=(const PgRelay &) = delete;

    int port() const { return m_own; }
    // `url` (postgresql://HOST:PORT/…) reaching the same server through the relay.
    QString through(const QString &url) const;

    // Returns once the relay forwards nothing more (or again): a network that drops packets and
    // whose far end still acknowledges them, so that TCP's own timeouts never fire.
    void pause(bool paused);
    bool paused() const { return m_parked; }
    // Closes every link it carries, as a network that fails does: no goodbye from the server.
    void cut();

    // What becomes of a save's COMMIT: the messages a desk sends last in a save, its change-log
    // entries with the COMMIT.
    enum class AtCommit {
        Pass,
        Hold,          // forwarding stops (as pause(true)) with them not sent
        CutBefore,     // the link is closed instead of sending them
        CutAfterAnswer // sent; the link is closed once the server's whole answer is in, unread
    };
    // For the next `times` saves' COMMITs, on any link.
    void atCommit(AtCommit what, int times = 1);
    // One after another for the next saves' COMMITs.
    void atCommits(std::vector<AtCommit> actions);
    // How many links were closed at a save's COMMIT so far (CutBefore, CutAfterAnswer).
    int commitCuts() const { return m_commitCuts; }
    // `hook` runs once, on the relay's thread, when the next save's COMMIT arrives and before
    // atCommit's action: the save's documents are written and locked on the server.
    void onNextCommit(std::function<void()> hook);

private:
    struct Link;
    void run();
    void accept();
    // Reads what is waiting on one side of `link`; false once the link is over.
    bool carry(Link &link, bool fromClient);
    bool sendAll(int fd, const char *data, std::size_t size);
    // What to do with a batch of the desk's messages that carries a save's COMMIT.
    AtCommit takeCommitAction();

    int m_serverPort;
    qint64 m_rate;
    int m_own = 0;
    int m_listen = -1;
    std::vector<std::unique_ptr<Link>> m_links; // the relay's thread only (and the destructor)
    std::mutex m_mutex;                         // guards the three below
    std::deque<AtCommit> m_actions;
    std::function<void()> m_hook;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_parked{false};
    std::atomic<bool> m_cut{false};
    std::atomic<int> m_commitCuts{0};
    std::thread m_thread;
};
