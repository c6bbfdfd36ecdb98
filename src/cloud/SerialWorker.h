#pragma once

// One thread that runs posted tasks one at a time, in the order posted, inside a Qt event loop
// (so backends may use timers and socket notifiers there).
//
// The tasks wait in a queue of the worker's own, not among Qt's posted events: Qt delivers no
// event to another thread once the application object is gone, and the last owner of a store
// may let go of it as late as the application's teardown.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace cloud {

class SerialWorker
{
public:
    static constexpr std::chrono::milliseconds kStopWithin{10000};
    static constexpr std::chrono::milliseconds kAbandonWithin{2000};

    explicit SerialWorker(const QString &name, std::chrono::milliseconds stopWithin = kStopWithin);
    // Runs every task already posted, then stops the thread. Once the process is ending (see
    // setProcessEnding), it waits for that at most `stopWithin`, then drops what is still queued
    // and gives the running task at most kAbandonWithin (or `stopWithin`, if shorter) before
    // leaving the thread to end by itself. Before that it waits for the running task, which ends
    // by its own bounds: a thread left running would use its owner after the owner is freed.
    // Let go of on the worker thread itself (its last owner was a task), it runs the tasks
    // queued there and then, and stops without waiting for itself.
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> task);
    // The desk is closing: from now on a worker that will not stop is left behind rather than
    // waited for, as the process ends anyway.
    static void setProcessEnding(bool ending);
    bool isCurrentThread() const;

private:
    class Queue;

    std::shared_ptr<Queue> m_queue; // shared with the thread, which may outlive this
    std::unique_ptr<QThread> m_thread;
    std::chrono::milliseconds m_stopWithin;
};

} // namespace cloud
