/*
 * Prints a stored PDF on a print queue one page at a time. The main-thread object takes each image
 * the renderer delivers and posts it to a worker thread. There, Sender paints the image with a
 * QPainter onto a QPdfWriter whose output device streams bytes into the queue's upload. Only the
 * main thread counts pages in flight, and it asks the renderer for the next page while fewer than
 * kPagesHeld are held. The steps run in a fixed order: start(), opened(), a loop of
 * pageArrived/pageSent, rendered(), then close() or abort(), and end() reports the outcome. Worker
 * tasks share Sender through a shared_ptr and reach it only on the worker thread.
 */
#include "QueuePrint.h"

#include "PdfPages.h"
#include "base/LeftBehind.h"
#include "base/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>

namespace platform {

namespace {

// What the PDF writer writes goes to the queue's job as it comes, in pieces of kPiece bytes.
class UploadDevice : public QIODevice
{
public:
    // The device opens itself write-only, so the writer can be given it at once; reading is
    // refused.
    explicit UploadDevice(PrintQueue::Upload *upload) : m_upload(upload)
    {
        open(QIODevice::WriteOnly);
    }
    // Sequential: bytes leave once and in order, and no earlier position can be revisited.
    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }
    // Sends what is held; false once a write has failed.
    bool send()
    {
        // Held bytes are cleared even after a failed write, so they are never sent a second time;
        // with nothing held this only reports the earlier state.
        if (!m_failed && !m_held.isEmpty())
            m_failed = !m_upload->write(m_held.constData(), m_held.size());
        m_held.clear();
        return !m_failed;
    }
    // From now on everything written is dropped (a job being cancelled).
    void discard()
    {
        // Anything already held is dropped as well, so no part of a cancelled job is sent.
        m_discard = true;
        m_held.clear();
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Bytes collect until a full piece is held, then all of them go in one write. For example,
    // three 100 KiB writes make 300 KiB, which is at least kPiece, and all 300 KiB are sent
    // together.
    qint64 writeData(const char *data, qint64 size) override
    {
        // While discarding, every byte is reported as written, so the writer and painter can end
        // without errors.
        if (m_discard)
            return size;
        // After a failure, every write fails, so the painter stops producing output.
        if (m_failed)
            return -1;
        m_held.append(data, size);
        if (m_held.size() >= kPiece && !send())
            return -1;
        return size;
    }

private:
    // The size a held buffer must reach before writeData sends it.
    static constexpr qsizetype kPiece = 256 * 1024;
    PrintQueue::Upload *m_upload;
    QByteArray m_held;
    bool m_failed = false;
    bool m_discard = false;
};

constexpr int kNoteMarginMm = 8;

// The prints alive, in the order started (main thread only).
QList<QueuePrint *> &livePrints()
{
    // Filled by the constructor and emptied by the destructor; endAll copies it before deleting
    // anything.
    static QList<QueuePrint *> prints;
    return prints;
}

} // namespace

// The job on the worker's side: used on the worker thread alone, from open to end.
struct QueuePrint::Sender
{
    // The declaration order below matters: device keeps a pointer to upload, painter paints on
    // writer, and destruction runs in reverse, so the painter goes before the writer and the
    // writer before the device.
    explicit Sender(const PrintQueue &queue) : upload(queue), device(&upload) {}

    // Returns empty on success, else the reason to abort. Every page after the first starts with
    // newPage. The image keeps its aspect ratio and sits at the top-left of the area: a 2480×3508
    // image in a 2400×3300 area is limited by height and becomes 2333×3300.
    QString draw(const QImage &image, const QString &note)
    {
        if (drawn > 0 && !writer->newPage())
            return tr("The printer stopped after page %1.").arg(drawn);
        const QRect area = painter.viewport();
        const QSize fitted = image.size().scaled(area.size(), Qt::KeepAspectRatio);
        // Window equal to viewport makes one painter unit one device pixel.
        painter.setViewport(area);
        painter.setWindow(area);
        painter.drawImage(QRect(area.topLeft(), fitted), image);
        // The margin is 8 mm in device pixels: at 300 dpi, 300*80/254 gives 94 pixels.
        if (!note.isEmpty()) {
            // The reason the page is blank, where the reader looks first.
            const int margin = writer->resolution() * kNoteMarginMm * 10 / 254;
            QFont font = painter.font();
            // At 300 dpi the text is 50 pixels high; it is never smaller than 8.
            font.setPixelSize(std::max(8, writer->resolution() / 6));
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(area.adjusted(margin, margin, -margin, -margin),
                             Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, note);
        }
        // The page is counted before sending, so the error names the pages drawn including this
        // one.
        ++drawn;
        // Whatever the writer has produced so far goes out now, whether or not a full piece has
        // collected.
        if (!device.send())
            return tr("The printer stopped taking the receipt after page %1 (%2).")
                .arg(drawn)
                .arg(upload.error());
        return {};
    }

    // Ends the document; the job's id, or 0 and *error.
    int finish(QString *error)
    {
        // Ending the painter and destroying the writer close the PDF and write its last bytes,
        // which the send below pushes out.
        const bool ended = painter.isActive() && painter.end();
        writer.reset();
        // A document with no pages or an unfinished ending is never finished. The upload is
        // cancelled and the id is 0.
        if (!ended || drawn == 0 || !device.send()) {
            *error = device.failed() ? upload.error() : tr("The printer did not take the receipt.");
            upload.cancel();
            return 0;
        }
        return upload.finish(error);
    }

    void cancel()
    {
        // Discarding comes first, so bytes written while the painter ends and the writer is
        // destroyed never reach the upload.
        device.discard();
        if (painter.isActive())
            painter.end();
        writer.reset();
        upload.cancel();
    }

    PrintQueue::Upload upload;
    UploadDevice device;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    int drawn = 0;
};

// m_worker has no parent, so it can move to the thread; it is deleted later, when that thread
// finishes.
QueuePrint::QueuePrint(const QByteArray &pdf, const Setup &setup, QObject *parent)
    : QObject(parent), m_pdf(pdf), m_setup(setup), m_renderer(new PdfPages(this)),
      m_thread(new QThread(this)), m_worker(new QObject),
      m_sender(std::make_shared<Sender>(PrintQueue(setup.queue, setup.timing.requestTimeoutMs)))
{
    // Registered so that endAll can reach it at the desk's end.
    livePrints().append(this);
    m_thread->setObjectName(QStringLiteral("print queue"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // The renderer's page index is dropped; pages arrive in order, one per request.
    connect(m_renderer, &PdfPages::pageReady, this,
            [this](int, const QImage &page, const QString &note) { pageArrived(page, note); });
    connect(m_renderer, &PdfPages::finished, this, &QueuePrint::rendered);
}

QueuePrint::~QueuePrint()
{
    livePrints().removeOne(this);
    m_renderer->cancel();
    // This cancel is queued before the quit that stopWorker posts, so it runs first on the worker.
    if (!m_done)
        onWorker([sender = m_sender] { sender->cancel(); });
    stopWorker();
}

// Two passes: every print is cancelled before any is waited for, so their workers end in parallel
// within one deadline.
QList<QueuePrint::Unfinished> QueuePrint::endAll(QDeadlineTimer deadline)
{
    QList<Unfinished> unfinished;
    const QList<QueuePrint *> prints = livePrints();
    // Each is asked to cancel before any is waited for: they end side by side.
    for (QueuePrint *print : prints) {
        // The entry records m_done as it stood before this loop sets it.
        if (!print->m_ended)
            unfinished.append({print->m_setup.queue, print->m_done});
        // With m_closing set, late pages and the renderer's end are ignored.
        print->m_closing = true;
        print->m_renderer->cancel();
        if (!std::exchange(print->m_done, true))
            print->onWorker([sender = print->m_sender] { sender->cancel(); });
    }
    for (QueuePrint *print : prints) {
        print->stopWorker(deadline);
        // The destructor then finds m_done set and no thread, so it neither cancels again nor
        // waits again.
        delete print;
    }
    return unfinished;
}

template <class F> void QueuePrint::onWorker(F work)
{
    // Queued to m_worker, so each task runs on the worker thread in the order posted.
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}

template <class F> void QueuePrint::onMain(F work)
{
    base::deliverOnMain(QCoreApplication::instance(), base::ContextGuard(this), std::move(work));
}

void QueuePrint::start()
{
    // The thread starts before the first task is posted. The setup is copied, so the worker never
    // reads m_setup.
    m_thread->start();
    const Setup setup = m_setup;
    const base::ContextGuard guard(this);
    onWorker([this, guard, sender = m_sender, setup] {
        const PrintQueue queue(setup.queue, setup.timing.requestTimeoutMs);
        // The queue is asked before anything is opened: a missing, refusing or stopped queue gets
        // no job.
        QueueStatus printer = queue.status();
        QString error;
        if (printer.exists && printer.accepting && !printer.stopped) {
            // Short-edge duplex is requested only when the job wants it and the queue lists it;
            // otherwise no sides value is sent.
            const QString sides = QStringLiteral("two-sided-short-edge");
            if (sender->upload.open(
                    setup.job.jobName,
                    setup.job.duplexShortEdge && printer.sides.contains(sides) ? sides : QString(),
                    &error)) {
                sender->writer = std::make_unique<QPdfWriter>(&sender->device);
                sender->writer->setResolution(setup.dpi);
                sender->writer->setPageLayout(setup.layout);
                sender->writer->setTitle(setup.job.jobName);
                if (!sender->painter.begin(sender->writer.get())) {
                    error = tr("The printer could not be opened.");
                    sender->cancel();
                }
            } else if (error.isEmpty()) {
                // An open that fails without saying why still gets a message, so opened() takes
                // the failure path.
                error = tr("the job was not opened");
            }
        }
        // The status and any error always return to the main thread, including for a queue that
        // refused.
        base::deliverOnMain(QCoreApplication::instance(), guard,
                            [this, printer, error] { opened(printer, error); });
    });
}

void QueuePrint::opened(const QueueStatus &printer, const QString &error)
{
    m_printer = printer;
    // A refusal or failed open stops the worker. A tracker with job id 0 turns the status and
    // error into the outcome.
    if (!printer.exists || !printer.accepting || printer.stopped || !error.isEmpty()) {
        // The tracker's words for a queue that takes nothing, or a job that was not made.
        m_done = true;
        stopWorker();
        auto *tracker = new PrintTracker(m_setup.queue, {}, m_setup.job, m_setup.timing, this);
        connect(tracker, &PrintTracker::finished, this, &QueuePrint::end);
        tracker->follow(printer, 0, error);
        return;
    }
    PdfPages::Request request;
    request.dpi = m_setup.dpi;
    request.paced = true;
    // Each page is sent and let go: only the renderer's own bounds apply to the whole.
    request.maxBytes = PdfPages::kMaxPages * PdfPages::kMaxPagePixels * 4;
    // Starting the renderer delivers the first page unasked, so that request counts as
    // outstanding.
    m_asked = true;
    m_renderer->start(m_pdf, request);
}

void QueuePrint::pageArrived(const QImage &page, const QString &note)
{
    m_asked = false;
    if (m_closing)
        return;
    // Counts pages posted to the worker and not yet answered.
    ++m_held;
    const base::ContextGuard guard(this);
    onWorker([this, guard, sender = m_sender, page, note] {
        const QString error = sender->draw(page, note);
        base::deliverOnMain(QCoreApplication::instance(), guard,
                            [this, error] { pageSent(error); });
    });
    // The next page is asked for at once, so the renderer draws it while the worker sends this
    // one.
    askForMore();
}

void QueuePrint::askForMore()
{
    // With kPagesHeld at 2, after pages 1 and 2 arrive unsent no request is made. The next
    // pageSent brings the count to 1 and asks again.
    if (m_asked || m_rendered || m_closing || m_held >= kPagesHeld)
        return;
    m_asked = true;
    m_renderer->next();
}

void QueuePrint::pageSent(const QString &error)
{
    // The count drops even while closing, so it stays exact for every answer.
    --m_held;
    if (m_closing)
        return;
    if (!error.isEmpty()) {
        abort(error);
        return;
    }
    ++m_sent;
    // Closing waits for both the renderer's end and the last answer, so finish runs after every
    // draw.
    if (m_rendered && m_held == 0)
        close();
    else
        askForMore();
}

void QueuePrint::rendered(const QString &error)
{
    if (m_closing)
        return;
    if (!error.isEmpty()) {
        abort(tr("The receipt could not be drawn for the printer: %1").arg(error));
        return;
    }
    m_rendered = true;
    // If pages are still in flight, the last pageSent closes instead.
    if (m_held == 0)
        close();
}

void QueuePrint::close()
{
    // No further pages are asked for or accepted while the job is finished.
    m_closing = true;
    const base::ContextGuard guard(this);
    onWorker([this, guard, sender = m_sender] {
        QString error;
        const int id = sender->finish(&error);
        base::deliverOnMain(QCoreApplication::instance(), guard, [this, id, error] {
            m_done = true;
            stopWorker();
            auto *tracker = new PrintTracker(m_setup.queue, {}, m_setup.job, m_setup.timing, this);
            connect(tracker, &PrintTracker::finished, this, &QueuePrint::end);
            // The tracker follows the job id; on a failed finish it gets 0 and the error.
            tracker->follow(m_printer, id, error);
        });
    });
}

void QueuePrint::abort(const QString &message)
{
    m_closing = true;
    // The cancel on the worker runs after any draw already posted.
    m_renderer->cancel();
    const base::ContextGuard guard(this);
    onWorker([this, guard, sender = m_sender, message] {
        sender->cancel();
        base::deliverOnMain(QCoreApplication::instance(), guard, [this, message] {
            m_done = true;
            stopWorker();
            // An aborted job reports directly, without a tracker.
            end({PrintOutcome::Kind::NotPrinted, message, {}});
        });
    });
}

void QueuePrint::end(const PrintOutcome &outcome)
{
    m_ended = true;
    PrintOutcome told = outcome;
    // The renderer draws the first PdfPages::kMaxPages pages: a longer receipt is printed in
    // part, and that is said rather than passed over.
    const int pages = m_renderer->documentPages();
    // For example, with 80 pages in the document and 50 sent, a Printed outcome gains "The first
    // 50 of the receipt's 80 pages were printed." Cancelled, Saved and NotPrinted outcomes are
    // left as they are.
    if (m_sent > 0 && pages > m_sent &&
        (outcome.kind == PrintOutcome::Kind::Printed ||
         outcome.kind == PrintOutcome::Kind::Waiting)) {
        const QString part =
            outcome.kind == PrintOutcome::Kind::Printed
                ? tr("The first %1 of the receipt's %2 pages were printed.").arg(m_sent).arg(pages)
                : tr("Only the first %1 of the receipt's %2 pages were sent.")
                      .arg(m_sent)
                      .arg(pages);
        told.message = told.message.isEmpty() ? part : told.message + QLatin1Char(' ') + part;
    }
    emit finished(told);
}

// Ends the worker once its tasks have run. One stuck in an exchange with the scheduler (bounded
// by the request time-out, seconds) is not waited for past `deadline`: it is left to end on its
// own, and the desk ends without the process's teardown while it may still run.
void QueuePrint::stopWorker(QDeadlineTimer deadline)
{
    // A second call does nothing, because the first call clears m_thread.
    if (!m_thread)
        return;
    QThread *thread = std::exchange(m_thread, nullptr);
    // The quit is queued behind every task already posted, so those tasks run first; m_worker is
    // then deleted through the thread's finished signal.
    QMetaObject::invokeMethod(
        std::exchange(m_worker, nullptr), [] { QThread::currentThread()->quit(); },
        Qt::QueuedConnection);
    if (thread->wait(deadline)) {
        delete thread;
        return;
    }
    qWarning("print queue: the worker did not end in time; it is left to end on its own");
    base::markThreadLeftBehind();
    // A thread that outlives the wait is detached from this object and deletes itself when it
    // finally finishes.
    thread->setParent(nullptr);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

} // namespace platform
