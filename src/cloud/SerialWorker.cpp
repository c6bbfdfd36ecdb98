#include "SerialWorker.h"

#include <QCoreApplication>
#include <QSemaphore>

namespace cloud {

SerialWorker::SerialWorker(const QString &name) : m_context(std::make_unique<QObject>())
{
    m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SerialWorker::~SerialWorker()
{
    QThread *thread = &m_thread;
    QMetaObject::invokeMethod(
        m_context.get(), [thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread.wait();
    m_context.reset();
}

void SerialWorker::post(std::function<void()> task)
{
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
    return QThread::currentThread() == &m_thread;
}

} // namespace cloud
