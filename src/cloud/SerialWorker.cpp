#include "SerialWorker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>

namespace cloud {

namespace {

// Waking a sleeping thread costs a few hundred microseconds on some machines, and a desk's calls
// come in bursts (a screen's read, its listener, a write): after a task the worker stays awake
// this long for the next one. Timers and sockets alone do not keep it awake.
constexpr std::chrono::microseconds kStayAwake{2000};

} // namespace

SerialWorker::SerialWorker(const QString &name)
    : m_thread(QThread::create([this] { run(); })), m_context(std::make_unique<QObject>())
{
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

SerialWorker::~SerialWorker()
{
    post([this] { m_stop = true; });
    m_thread->wait();
    m_context.reset();
}

void SerialWorker::run()
{
    QAbstractEventDispatcher *events = QThread::currentThread()->eventDispatcher();
    std::uint64_t seen = m_posted;
    while (!m_stop) {
        events->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (m_posted == seen)
            continue;
        for (QDeadlineTimer awake(kStayAwake); !m_stop && !awake.hasExpired();) {
            seen = m_posted;
            if (events->processEvents(QEventLoop::AllEvents) || m_posted != seen)
                awake.setRemainingTime(kStayAwake);
            else
                QThread::yieldCurrentThread();
        }
        seen = m_posted;
    }
}

void SerialWorker::post(std::function<void()> task)
{
    ++m_posted;
    QMetaObject::invokeMethod(m_context.get(), std::move(task), Qt::QueuedConnection);
}

void SerialWorker::runAndWait(std::function<void()> task)
{
    QSemaphore done;
    post([&] {
        task();
        done.release();
    });
    done.acquire();
}

bool SerialWorker::isCurrentThread() const
{
    return QThread::currentThread() == m_thread.get();
}

} // namespace cloud
