#pragma once

// A stored PDF printed on a CUPS queue page by page. The page renderer draws one page when asked
// (PdfPages, paced); a worker thread draws it onto the page the dialog chose, sends it to the
// queue as part of one job and lets it go, while the renderer draws the next. However long the
// document, the desk holds kPagesHeld pages at most, the main thread only passes them on, and
// each page has the renderer's time of its own. The queue is asked first: one that refuses gets
// nothing. A page that cannot be drawn or sent cancels the job, so that nothing of a document
// cut short prints; a finished job is followed by a PrintTracker. finished() comes once.
// At the desk's end, endAll() cancels what is still printing and waits for its thread within the
// end's bound, not the scheduler's time-out.

#include "PrintTracker.h"
#include "Printing.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPageLayout>

#include <memory>

class QImage;
class QThread;

namespace platform {

class PdfPages;

class QueuePrint : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString queue;
        QPageLayout layout;
        int dpi = 300;
        PrintJob job;
        PrintTracker::Timing timing;
    };
    // Pages drawn and not yet sent, at most.
    static constexpr int kPagesHeld = 2;
    // How long the main thread waits for the worker to end once its last task is over, or at
    // the end of the desk.
    static constexpr int kWorkerEndMs = 1000;

    // A print that had not ended when the desk did.
    struct Unfinished
    {
        QString queue;
        bool sent = false; // the whole job reached the queue; only its following was cut short
    };
    // At the end of the desk (main thread): every print still running is cancelled, its worker
    // waited for until `deadline` and left behind past it (base::markThreadLeftBehind). No
    // finished() follows.
    static QList<Unfinished> endAll(QDeadlineTimer deadline);

    QueuePrint(const QByteArray &pdf, const Setup &setup, QObject *parent = nullptr);
    ~QueuePrint() override;

    void start();
    // Pages sent to the queue so far.
    int pagesSent() const { return m_sent; }
    PdfPages *renderer() const { return m_renderer; }

signals:
    void finished(const platform::PrintOutcome &outcome);

private:
    struct Sender;
    template <class F> void onWorker(F work);
    template <class F> void onMain(F work);
    void opened(const QueueStatus &printer, const QString &error);
    void pageArrived(const QImage &page, const QString &note);
    void pageSent(const QString &error);
    void rendered(const QString &error);
    void askForMore();
    void close();
    void abort(const QString &message);
    void end(const PrintOutcome &outcome);
    void stopWorker(QDeadlineTimer deadline = QDeadlineTimer(kWorkerEndMs));

    QByteArray m_pdf;
    Setup m_setup;
    PdfPages *m_renderer = nullptr;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr; // lives on m_thread: the worker's tasks run in its name
    std::shared_ptr<Sender> m_sender;
    QueueStatus m_printer;
    int m_held = 0;
    int m_sent = 0;
    bool m_asked = false;    // a page is on its way from the renderer
    bool m_rendered = false; // the renderer delivered every page
    bool m_closing = false;  // the job is being finished or cancelled
    bool m_done = false;
    bool m_ended = false; // finished() was emitted
};

} // namespace platform
