/*
 * Follows one print job to its end. start() asks the queue for its state and submits the PDF on a
 * worker thread, while follow() takes over a job the caller already sent. Both then go through
 * sent(), which either finishes with the reason nothing was sent or records the job id and starts
 * polling. Each poll asks for the job, and for the queue too while the job waits or has stopped,
 * on a worker thread. polled() then either ends the follow through describe() or rearms the
 * single-shot poll timer. A give-up timer ends a follow that polling has not ended, and m_done
 * lets finished() be emitted only once.
 */
#include "PrintTracker.h"

#include <QFutureWatcher>
#include <QRegularExpression>
#include <QtConcurrent>

namespace platform {

namespace {

using Kind = PrintOutcome::Kind;

// The printer's words when it has some, else its reasons in plain words; " (...)" or empty.
QString why(const QString &message, const QStringList &reasons)
{
    // The printer's own message wins when it holds more than whitespace. Otherwise known reasons
    // become plain words: {"media-jam-error", "media-empty-warning"} gives "paper jam, out of
    // paper".
    QString said = message.simplified();
    if (said.isEmpty()) {
        static const QList<std::pair<const char *, const char *>> known = {
            {"media-jam", QT_TR_NOOP("paper jam")},
            {"media-empty", QT_TR_NOOP("out of paper")},
            {"media-needed", QT_TR_NOOP("out of paper")},
            {"toner-empty", QT_TR_NOOP("out of toner")},
            {"marker-supply-empty", QT_TR_NOOP("out of ink or toner")},
            {"door-open", QT_TR_NOOP("a door is open")},
            {"cover-open", QT_TR_NOOP("a cover is open")},
            {"offline", QT_TR_NOOP("offline")},
            {"shutdown", QT_TR_NOOP("switched off")},
            {"connecting-to-device", QT_TR_NOOP("the printer cannot be reached")},
            {"paused", QT_TR_NOOP("paused")},
        };
        QStringList words;
        for (QString reason : reasons) {
            // The severity suffix is stripped so that, for example, "toner-empty-warning" matches
            // the "toner-empty" key.
            reason.remove(QRegularExpression(QStringLiteral("-(error|warning|report)$")));
            for (const auto &[key, text] : known) {
                // "media-empty" and "media-needed" share one text, so the contains check keeps
                // "out of paper" from appearing twice.
                if (reason == QLatin1String(key) && !words.contains(QObject::tr(text)))
                    words.append(QObject::tr(text));
            }
        }
        // Reasons without words of their own are quoted as the server gave them, leaving out
        // those that only repeat the job's state.
        static const QStringList bare = {
            QStringLiteral("job-stopped"),
            QStringLiteral("printer-stopped"),
            QStringLiteral("job-incoming"),
            QStringLiteral("job-printing"),
            QStringLiteral("job-queued"),
            QStringLiteral("job-canceled-by-user"),
            QStringLiteral("job-completed-successfully"),
            QStringLiteral("processing-to-stop-point"),
        };
        // Raw reasons are used only when none had words of their own. They are compared unstripped
        // here, so a suffixed reason is quoted with its suffix.
        if (words.isEmpty()) {
            for (const QString &reason : reasons) {
                if (!bare.contains(reason) && !words.contains(reason))
                    words.append(reason);
            }
        }
        said = words.join(QStringLiteral(", "));
    }
    // The scheduler's text goes into an alert: keep it to a line.
    if (said.size() > 200)
        said = said.left(200) + QChar(0x2026);
    // "paper jam" becomes " (paper jam)", ready to follow the printer's name in a sentence; with
    // nothing to say the sentence reads on unchanged.
    return said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said);
}

} // namespace

PrintTracker::PrintTracker(const QString &queue, const QByteArray &pdf, const PrintJob &job,
                           Timing timing, QObject *parent)
    : QObject(parent), m_queue(queue), m_pdf(pdf), m_job(job), m_timing(timing)
{
    // Single-shot: polled() rearms it only after each answer, so two job queries never run at
    // once.
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &PrintTracker::poll);
    m_giveUpTimer.setSingleShot(true);
    // Also ends a follow whose worker hangs in spite of its own time-outs.
    connect(&m_giveUpTimer, &QTimer::timeout, this, [this] {
        // Rounded up to whole seconds: 120000 ms gives 120 and 120500 ms gives 121.
        const int seconds = (m_timing.followMs + 999) / 1000;
        finish(Kind::Waiting,
               m_jobId
                   ? tr("The receipt was sent to %1 but has not printed within %2 seconds; "
                        "it is still in the printer's queue.%3")
                         .arg(m_queue, QString::number(seconds),
                              m_lastError.isEmpty() ? QString() : QLatin1Char(' ') + m_lastError)
                   : tr("The print server did not answer; the receipt may not have been "
                        "sent to %1.")
                         .arg(m_queue));
    });
}

PrintTracker::~PrintTracker() = default;

template <class T>
void PrintTracker::onWorker(std::function<T()> work, std::function<void(const T &)> then)
{
    // The watcher is a child of this object, so if the tracker is destroyed first the watcher goes
    // with it and `then` never runs; deleteLater removes it once the result is read.
    auto *watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcher<T>::finished, this, [watcher, then] {
        watcher->deleteLater();
        then(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void PrintTracker::start()
{
    // The deadline starts before the status request and submit, so their time counts against
    // followMs.
    m_deadline = QDeadlineTimer(m_timing.followMs);
    // With the default timing, the give-up timer fires after 120000 + 2 × 10000 = 140000 ms unless
    // finish() stops it first.
    m_giveUpTimer.start(m_timing.followMs + 2 * m_timing.requestTimeoutMs);
    // The worker gets copies only: this object may be gone before it returns.
    const QString queue = m_queue;
    const QByteArray pdf = m_pdf;
    const QString title = m_job.jobName;
    const bool shortEdge = m_job.duplexShortEdge;
    const int timeout = m_timing.requestTimeoutMs;
    onWorker<Sent>(
        [queue, pdf, title, shortEdge, timeout] {
            Sent out;
            const PrintQueue q(queue, timeout);
            out.printer = q.status();
            // Nothing is submitted to a queue that is missing, refusing jobs or stopped; sent()
            // words the reason from out.printer alone.
            if (!out.printer.exists || !out.printer.accepting || out.printer.stopped)
                return out;
            // Short-edge duplex is asked for only when the job wants it and the queue lists that
            // value among its sides; otherwise an empty value is passed.
            const QString sides = QStringLiteral("two-sided-short-edge");
            out.id = q.submit(pdf, title,
                              shortEdge && out.printer.sides.contains(sides) ? sides : QString(),
                              &out.error);
            return out;
        },
        [this](const Sent &result) { sent(result); });
}

void PrintTracker::follow(const QueueStatus &printer, int jobId, const QString &error)
{
    // Both timers are restarted here just as in start(), so a job the caller sent gets the same
    // time allowance.
    m_deadline = QDeadlineTimer(m_timing.followMs);
    m_giveUpTimer.start(m_timing.followMs + 2 * m_timing.requestTimeoutMs);
    Sent result;
    result.id = jobId;
    result.printer = printer;
    result.error = error;
    sent(result);
}

void PrintTracker::sent(const Sent &result)
{
    const QueueStatus &printer = result.printer;
    // Worked out once, for the branches about a queue that is not accepting jobs and a queue that
    // has stopped.
    const QString reason = why(printer.message, printer.reasons);
    if (!printer.reached)
        return finish(Kind::NotPrinted,
                      printer.error.isEmpty()
                          ? tr("The print server did not answer. The receipt was not printed.")
                          : tr("The print server did not answer (%1). The receipt was not "
                               "printed.")
                                .arg(printer.error));
    if (!printer.exists)
        return finish(Kind::NotPrinted, tr("There is no printer named %1.").arg(m_queue));
    if (!printer.accepting)
        return finish(Kind::NotPrinted,
                      tr("The printer %1 is not taking jobs%2. The receipt was not printed.")
                          .arg(m_queue, reason));
    if (printer.stopped)
        return finish(Kind::NotPrinted, tr("The printer %1 has stopped%2. The receipt was not "
                                           "sent; print it again once the printer is back.")
                                            .arg(m_queue, reason));
    // The queue was fine but no id came back, so the submit failed and result.error says why.
    if (result.id <= 0)
        return finish(Kind::NotPrinted,
                      tr("The printer %1 refused the receipt (%2).").arg(m_queue, result.error));
    m_jobId = result.id;
    // The first poll goes out at once, without waiting pollMs.
    poll();
}

void PrintTracker::poll()
{
    const QString queue = m_queue;
    const int id = m_jobId;
    const int timeout = m_timing.requestTimeoutMs;
    onWorker<Poll>(
        [queue, id, timeout] {
            Poll out;
            const PrintQueue q(queue, timeout);
            out.job = q.job(id);
            // Whether a waiting job waits on a stopped printer, and the printer's words when it
            // stopped the job without a word on the job itself.
            if (out.job.state == JobState::Pending || out.job.state == JobState::Processing ||
                out.job.state == JobState::Stopped)
                out.printer = q.status();
            return out;
        },
        [this](const Poll &result) { polled(result); });
}

void PrintTracker::polled(const Poll &result)
{
    // A worker's answer that arrives after the follow has ended, for example after the give-up
    // timer fired, is dropped.
    if (m_done)
        return;
    // Keeps the last query error for the give-up message; an answered query clears it.
    m_lastError = result.job.reached ? QString() : result.job.error;
    Kind kind = Kind::Printed;
    const QString problem = describe(m_queue, result.job, result.printer, &kind);
    if (result.job.state == JobState::Completed)
        return finish(Kind::Printed, {});
    if (!problem.isEmpty())
        return finish(kind, problem);
    // Starting the give-up timer at 0 makes a follow that ran out of time end with the same
    // Waiting message, from the event loop.
    if (m_deadline.hasExpired())
        return m_giveUpTimer.start(0);
    m_pollTimer.start(m_timing.pollMs);
}

QString PrintTracker::describe(const QString &queue, const JobStatus &job,
                               const QueueStatus &printer, PrintOutcome::Kind *kind)
{
    const QString jobReason = why(job.message, job.reasons);
    *kind = Kind::NotPrinted;
    switch (job.state) {
    case JobState::Cancelled:
        return tr("The receipt's print job on %1 was cancelled%2.").arg(queue, jobReason);
    case JobState::Aborted:
        return tr("The printer %1 gave up on the receipt%2.").arg(queue, jobReason);
    case JobState::Stopped:
        return tr("The printer %1 stopped printing the receipt%2.")
            .arg(queue, jobReason.isEmpty() ? why(printer.message, printer.reasons) : jobReason);
    case JobState::Gone:
        // Its history purged or never kept: whether it printed cannot be known from here.
        *kind = Kind::Waiting;
        return tr("The print server no longer knows the receipt's print job on %1, so it could "
                  "not be followed to the end. Check whether the receipt came out of the "
                  "printer; print it again if it did not.")
            .arg(queue);
    case JobState::Held:
        *kind = Kind::Waiting;
        return tr("The receipt is held in the queue of %1%2; it prints once it is released.")
            .arg(queue, jobReason);
    case JobState::Pending:
    case JobState::Processing:
        // A default QueueStatus, such as one never fetched, has exists false, so the job is not
        // reported as waiting on a stopped printer.
        if (printer.exists && printer.stopped) {
            *kind = Kind::Waiting;
            return tr("The printer %1 has stopped%2. The receipt waits in its queue and prints "
                      "once the printer is back.")
                .arg(queue, why(printer.message, printer.reasons));
        }
        break;
    case JobState::Completed:
    case JobState::Unknown:
        break;
    }
    *kind = Kind::Printed;
    return {};
}

void PrintTracker::finish(PrintOutcome::Kind kind, const QString &message)
{
    if (m_done)
        return;
    // Set before the emit, so a call back into finish() from a connected slot does nothing.
    m_done = true;
    m_pollTimer.stop();
    m_giveUpTimer.stop();
    emit finished({kind, message, {}});
}

} // namespace platform
