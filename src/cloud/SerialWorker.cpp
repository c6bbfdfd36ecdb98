#include "SerialWorker.h"

#include "base/LeftBehind.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QtDebug>

#include <atomic>
#include <deque>

namespace cloud {

namespace {

// Waking a sleeping thread costs a few hundred microseconds on some machines, and a desk's calls
// come in bursts (a screen's read, its listener, a write): after a task the worker stays awake
// this long for the next one. Timers and sockets alone do not keep it awake.
constexpr std::chrono::microseconds kStayAwake{2000};

std::atomic<bool> g_processEnding{false};

bool processEnding()
{
    return g_processEnding || !QCoreApplication::instance() || QCoreApplication::closingDown();
}

} // namespace

class SerialWorker::Queue
{
public:
    void post(std::function<void()> task)
    {
        const QMutexLocker lock(&m_mutex);
        const bool idle = m_tasks.empty();
        m_tasks.push_back(std::move(task));
        if (idle)
            wake();
    }

    void stop()
    {
        const QMutexLocker lock(&m_mutex);
        m_stop = true;
        wake();
    }

    // What is queued is dropped unrun; the task running now ends as it will.
    void abandon()
    {
        const QMutexLocker lock(&m_mutex);
        m_abandoned = true;
        wake();
    }

    // Runs the tasks queued until none is left; false when none ran.
    bool runQueued()
    {
        for (bool ran = false;; ran = true) {
            std::function<void()> task;
            {
                const QMutexLocker lock(&m_mutex);
                if (m_tasks.empty() || m_abandoned)
                    return ran;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Outside the lock: a task, or what it holds as it goes, may post again or let go of
            // the worker's last owner.
            task();
        }
    }

    void run()
    {
        QAbstractEventDispatcher *events = QThread::currentThread()->eventDispatcher();
        {
            const QMutexLocker lock(&m_mutex);
            m_events = events;
        }
        for (;;) {
            if (runQueued()) {
                for (QDeadlineTimer awake(kStayAwake); !awake.hasExpired();) {
                    const bool ran = runQueued();
                    if (events->processEvents(QEventLoop::AllEvents) || ran)
                        awake.setRemainingTime(kStayAwake);
                    else
                        QThread::yieldCurrentThread();
                }
            }
            if (finished())
                return;
            events->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }

private:
    // True once stopped with nothing left to run: the thread then ends.
    bool finished()
    {
        std::deque<std::function<void()>> dropped;
        {
            const QMutexLocker lock(&m_mutex);
            if (!m_stop || (!m_tasks.empty() && !m_abandoned))
                return false;
            m_events = nullptr; // goes with the thread
            dropped.swap(m_tasks);
        }
        return true;
    }

    // Under m_mutex. Before the thread runs there is nothing to wake: it looks at its queue first.
    void wake()
    {
        if (m_events)
            m_events->wakeUp();
    }

    QMutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    QAbstractEventDispatcher *m_events = nullptr;
    bool m_stop = false;
    bool m_abandoned = false;
};

SerialWorker::SerialWorker(const QString &name, std::chrono::milliseconds stopWithin)
    : m_queue(std::make_shared<Queue>()), m_stopWithin(stopWithin)
{
    m_thread.reset(QThread::create([queue = m_queue] { queue->run(); }));
    m_thread->setObjectName(name);
    m_thread->start();
}

SerialWorker::~SerialWorker()
{
    m_queue->stop();
    if (isCurrentThread()) {
        // A thread cannot wait for itself. What is queued runs now, here, while its owner is
        // still whole; the thread then ends, and its QThread object, which must outlive it, is
        // left to the process.
        m_queue->runQueued();
        (void)m_thread.release();
        return;
    }
    while (!m_thread->wait(QDeadlineTimer(m_stopWithin))) {
        if (processEnding())
            break;
        qWarning().noquote() << m_thread->objectName() << "is still finishing a task";
    }
    if (m_thread->isFinished())
        return;
    m_queue->abandon();
    if (m_thread->wait(QDeadlineTimer(std::min(m_stopWithin, kAbandonWithin))))
        return;
    qWarning().noquote() << m_thread->objectName()
                         << "did not stop in time; the desk goes on without it";
    // Deliberately left running: waiting longer could keep the desk from ever ending.
    base::markThreadLeftBehind();
    (void)m_thread.release();
}

void SerialWorker::setProcessEnding(bool ending)
{
    g_processEnding = ending;
}

void SerialWorker::post(std::function<void()> task)
{
    m_queue->post(std::move(task));
}

bool SerialWorker::isCurrentThread() const
{
    return QThread::currentThread() == m_thread.get();
}

} // namespace cloud
