#pragma once

// One thread that runs posted tasks one at a time, in the order posted, inside a Qt event loop
// (so backends may use timers and socket notifiers there).

#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace cloud {

class SerialWorker
{
public:
    explicit SerialWorker(const QString &name);
    // Runs every task already posted, then stops the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> task);
    // Runs `task` on the worker and waits for it (not from the worker itself).
    void runAndWait(std::function<void()> task);
    bool isCurrentThread() const;

private:
    void run();

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context; // lives on m_thread
    std::atomic<std::uint64_t> m_posted{0};
    std::atomic<bool> m_stop{false};
};

} // namespace cloud
