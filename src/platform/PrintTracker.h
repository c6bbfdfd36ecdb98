#pragma once

// One PDF sent to a CUPS queue and followed until its job ends. The queue is asked first: one
// that refuses jobs or has stopped gets nothing. The job is then watched until it prints, stops,
// is held, cancelled or aborted, or the follow time runs out. Every exchange with the scheduler
// runs on a worker thread and is bounded; finished() comes once, on this object's thread.

#include "PrintQueue.h"
#include "Printing.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace platform {

class PrintTracker : public QObject
{
    Q_OBJECT
public:
    struct Timing
    {
        int pollMs = 500;
        int followMs = 120000;
        int requestTimeoutMs = 10000;
    };

    PrintTracker(const QString &queue, const QByteArray &pdf, const PrintJob &job, Timing timing,
                 QObject *parent = nullptr);
    ~PrintTracker() override;

    void start();
    // Follows a job whose document was sent by the caller: `printer` is the queue as it was
    // asked before anything was sent, `jobId` the job (0 when none was made, and `error` why).
    // The same words and the same end as after start().
    void follow(const QueueStatus &printer, int jobId, const QString &error);
    // The scheduler's id of the job sent; 0 before (or without) one.
    int jobId() const { return m_jobId; }

    // The receptionist's words for a job that did not print, or cannot be followed; empty while
    // it may still print. `printer` is the queue's state where the job waits or stopped.
    static QString describe(const QString &queue, const JobStatus &job, const QueueStatus &printer,
                            PrintOutcome::Kind *kind);

signals:
    void finished(const platform::PrintOutcome &outcome);

private:
    struct Poll
    {
        JobStatus job;
        QueueStatus printer;
    };
    struct Sent
    {
        int id = 0;
        QueueStatus printer;
        QString error;
    };
    template <class T> void onWorker(std::function<T()> work, std::function<void(const T &)> then);
    void sent(const Sent &result);
    void poll();
    void polled(const Poll &result);
    void finish(PrintOutcome::Kind kind, const QString &message);

    QString m_queue;
    QByteArray m_pdf;
    PrintJob m_job;
    Timing m_timing;
    int m_jobId = 0;
    bool m_done = false;
    QDeadlineTimer m_deadline;
    QTimer m_pollTimer;
    QTimer m_giveUpTimer;
    QString m_lastError;
};

} // namespace platform
