/*
 * Talks to the CUPS scheduler over IPP for one named queue, with every connection limited by the
 * queue's timeout. status() and job() each open a connection, send one request for a few
 * attributes and copy the answer into a plain result. An Upload sends a PDF as a job in three
 * ordered steps: open() creates the job and starts its single document, write() streams the bytes
 * in chunks, and finish() closes the document and returns the job id. Any Upload that does not
 * finish cancels its job, from cancel() or its destructor, so no job is left waiting for a
 * document.
 */
#include "PrintQueue.h"

#include <QObject>

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace platform {

namespace {

// A wait on the scheduler longer than the connection's timeout gives up instead of waiting on.
int giveUp(http_t *, void *)
{
    // Returning 0 from the timeout callback tells CUPS to stop waiting.
    return 0;
}

// Deleters that let connections and IPP messages be released by unique_ptr on every return path.
struct HttpClose
{
    void operator()(http_t *http) const { httpClose(http); }
};
struct IppDelete
{
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// No prompt for a password: it would wait on a terminal nobody watches.
const char *noPassword(const char *, http_t *, const char *, const char *, void *)
{
    // Returning null from the password callback makes CUPS give up on authentication.
    return nullptr;
}

Http connect(int timeoutMs, QString *error)
{
    // Set on each connect, since CUPS keeps this callback for the calling thread only.
    cupsSetPasswordCB2(noPassword, nullptr); // per thread
    // The default server, IPP port and encryption, any address family, and a blocking connection
    // bounded by timeoutMs.
    Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           timeoutMs, nullptr));
    if (!http) {
        // A reason, not a sentence: the caller's sentence says what it means for the receipt.
        *error = QObject::tr("no connection to %1").arg(QString::fromLocal8Bit(cupsServer()));
        return {};
    }
    // httpSetTimeout takes seconds: 5000 ms becomes 5.0.
    httpSetTimeout(http.get(), timeoutMs / 1000.0, giveUp, nullptr);
    return http;
}

// Why the last request of this thread failed; `unknown` when CUPS knows no more than that no
// answer came (it then quotes an error number that was never set: "Success").
QString lastError(const QString &unknown = {})
{
    const char *said = cupsLastErrorString();
    // An empty message, or one equal to the text for error number 0, counts as no reason and gives
    // `unknown`.
    if (!said || !*said || std::strcmp(said, std::strerror(0)) == 0)
        return unknown;
    return QString::fromUtf8(said);
}

QString noAnswer()
{
    return QObject::tr("the print server did not answer");
}

QByteArray printerUri(const QString &name)
{
    char uri[HTTP_MAX_URI];
    // The name is percent-encoded into the URI, which names the queue on the scheduler at
    // localhost on the IPP port.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", name.toUtf8().constData());
    return QByteArray(uri);
}

Ipp request(ipp_op_t op)
{
    Ipp req(ippNewRequest(op));
    // Every request carries the CUPS user name.
    ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return req;
}

void askFor(ipp_t *req, std::initializer_list<const char *> names)
{
    // The names are copied into a vector because ippAddStrings takes a pointer to an array.
    std::vector<const char *> list(names);
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(list.size()),
                  nullptr, list.data());
}

QString text(ipp_t *response, const char *name)
{
    ipp_attribute_t *attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    // Only the first value is read; a missing attribute gives an empty string.
    return attr ? QString::fromUtf8(ippGetString(attr, 0, nullptr)) : QString();
}

QStringList texts(ipp_t *response, const char *name)
{
    QStringList out;
    ipp_attribute_t *attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
        const QString value = QString::fromUtf8(ippGetString(attr, i, nullptr));
        // Empty values and "none" are left out, so a reasons list with nothing to report comes
        // back empty.
        if (!value.isEmpty() && value != QLatin1String("none"))
            out.append(value);
    }
    return out;
}

bool answered(ipp_t *response)
{
    // IPP success codes run up to successful-ok-events-complete; a null response never counts as
    // answered.
    return response && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

} // namespace

PrintQueue::PrintQueue(const QString &name, int timeoutMs) : m_name(name), m_timeoutMs(timeoutMs) {}

bool PrintQueue::isValidName(const QString &name)
{
    if (name.isEmpty() || name.size() > 127)
        return false;
    for (QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || QStringLiteral("/\\#'\"?").contains(c))
            return false;
    }
    return true;
}

QueueStatus PrintQueue::status() const
{
    QueueStatus out;
    if (!isValidName(m_name)) {
        // An invalid name reports the scheduler reached with no such queue, without a request.
        out.reached = true; // no scheduler has a queue of that name
        return out;
    }
    Http http = connect(m_timeoutMs, &out.error);
    if (!http)
        return out;
    Ipp req = request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(m_name).constData());
    askFor(req.get(), {"printer-state", "printer-state-message", "printer-state-reasons",
                       "printer-is-accepting-jobs", "sides-supported"});
    // cupsDoRequest takes the request.
    Ipp response(cupsDoRequest(http.get(), req.release(), "/"));
    // Checked before answered(), because "not found" means the scheduler did answer and the queue
    // does not exist.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        out.reached = true;
        return out;
    }
    if (!answered(response.get())) {
        out.error = lastError();
        return out;
    }
    out.reached = true;
    out.exists = true;
    ipp_attribute_t *accepting =
        ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A missing attribute reads as not accepting and not stopped.
    out.accepting = accepting && ippGetBoolean(accepting, 0);
    ipp_attribute_t *state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    out.stopped = state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    out.message = text(response.get(), "printer-state-message");
    out.reasons = texts(response.get(), "printer-state-reasons");
    out.sides = texts(response.get(), "sides-supported");
    return out;
}

int PrintQueue::submit(const QByteArray &pdf, const QString &title, const QString &sides,
                       QString *error) const
{
    // The Upload's destructor cancels the job whenever open() or finish() does not succeed.
    Upload upload(*this);
    if (!upload.open(title, sides, error))
        return 0;
    // The write result is not checked here: a failed write is kept in the upload's error, which
    // finish() reports.
    upload.write(pdf.constData(), pdf.size());
    return upload.finish(error);
}

struct PrintQueue::Upload::State
{
    QString queue;
    int timeoutMs = 0;
    Http http;
    QByteArray name;
    int id = 0;
    // True from a successful cupsStartDocument until finish() or cancel(); write() only sends
    // while it is set.
    bool sending = false; // the document's request is open
    QString error;
};

PrintQueue::Upload::Upload(const PrintQueue &queue) : d(std::make_unique<State>())
{
    d->queue = queue.name();
    d->timeoutMs = queue.m_timeoutMs;
}

PrintQueue::Upload::~Upload()
{
    cancel();
}

bool PrintQueue::Upload::open(const QString &title, const QString &sides, QString *error)
{
    if (!isValidName(d->queue)) {
        *error = QObject::tr("There is no printer named \"%1\".").arg(d->queue);
        return false;
    }
    // On failure connect() has already put the reason in *error, which is then wrapped in the
    // sentence.
    d->http = connect(d->timeoutMs, error);
    if (!d->http) {
        *error = QObject::tr("The print server did not answer (%1).").arg(*error);
        return false;
    }
    d->name = d->queue.toUtf8();
    // A job name is at most 255 bytes of text on one line.
    QString shortTitle;
    // simplified() turns line breaks and runs of whitespace into single spaces; control and format
    // characters are then dropped.
    for (QChar c : title.simplified())
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            shortTitle.append(c);
    shortTitle.truncate(120);
    // Truncation can split a surrogate pair; a dangling high surrogate is removed so the UTF-8
    // conversion stays whole.
    if (!shortTitle.isEmpty() && shortTitle.back().isHighSurrogate())
        shortTitle.chop(1);
    const QByteArray jobTitle = shortTitle.toUtf8();
    cups_option_t *options = nullptr;
    // Always one copy; sides is passed only when the caller names one.
    int count = cupsAddOption("copies", "1", 0, &options);
    if (!sides.isEmpty())
        count = cupsAddOption("sides", sides.toUtf8().constData(), count, &options);
    d->id = cupsCreateJob(d->http.get(), d->name.constData(), jobTitle.constData(), count, options);
    cupsFreeOptions(count, options);
    // cupsCreateJob gives 0 on failure; d->id stays 0 so cancel() has no job to cancel.
    if (d->id <= 0) {
        d->id = 0;
        *error = lastError(noAnswer());
        return false;
    }
    // The document is sent as the job's last, and HTTP_STATUS_CONTINUE means the scheduler is
    // ready for its bytes.
    d->sending = cupsStartDocument(d->http.get(), d->name.constData(), d->id, jobTitle.constData(),
                                   CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    if (!d->sending) {
        *error = lastError(noAnswer());
        // The job exists by now, so cancel() removes it.
        cancel();
        return false;
    }
    return true;
}

bool PrintQueue::Upload::write(const char *data, qint64 size)
{
    // After the first failed chunk every later write refuses, so the first error is the one kept.
    if (!d->sending || !d->error.isEmpty())
        return false;
    // Data goes out in 64 KiB pieces: a 150 KiB PDF is sent as 64, 64 and 22 KiB.
    constexpr qint64 kChunk = 64 * 1024;
    for (qint64 at = 0; at < size; at += kChunk) {
        if (cupsWriteRequestData(d->http.get(), data + at, size_t(std::min(kChunk, size - at))) !=
            HTTP_STATUS_CONTINUE) {
            d->error = lastError(noAnswer());
            return false;
        }
    }
    return true;
}

QString PrintQueue::Upload::error() const
{
    return d->error;
}

int PrintQueue::Upload::finish(QString *error)
{
    // Without an open document there is nothing to finish; the job, if any, is cancelled.
    if (!d->sending) {
        *error = d->error.isEmpty() ? QObject::tr("the job was not opened") : d->error;
        cancel();
        return 0;
    }
    // Finishing also reads the answer of a document cut short.
    const ipp_status_t finished = cupsFinishDocument(d->http.get(), d->name.constData());
    // Cleared before any cancel() below, so cancel() reuses this connection to cancel the job
    // instead of dropping it.
    d->sending = false;
    if (!d->error.isEmpty() || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
        *error = d->error.isEmpty() ? lastError(noAnswer()) : d->error;
        cancel();
        return 0;
    }
    // Zeroing the id keeps the destructor's cancel() from cancelling the finished job.
    const int id = std::exchange(d->id, 0);
    d->http.reset();
    return id;
}

void PrintQueue::Upload::cancel()
{
    if (d->sending) {
        // The document's request is cut off rather than completed: the scheduler drops what
        // came of it, and the job is cancelled below on a connection of its own.
        d->http.reset();
        d->sending = false;
    }
    // Only a created job is cancelled, on the current connection or a new one; a connection that
    // cannot be made leaves nothing else to do.
    if (d->id > 0) {
        QString ignored;
        if (!d->http)
            d->http = connect(d->timeoutMs, &ignored);
        // A job without its document would wait forever.
        if (d->http)
            cupsCancelJob2(d->http.get(), d->name.constData(), d->id, 0);
        // The id is cleared either way, so later calls to cancel() only close the connection.
        d->id = 0;
    }
    d->http.reset();
}

JobStatus PrintQueue::job(int id) const
{
    JobStatus out;
    Http http = connect(m_timeoutMs, &out.error);
    if (!http)
        return out;
    Ipp req = request(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    // Jobs are addressed by id under /jobs on the scheduler at localhost.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/jobs/%d", id);
    ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    askFor(req.get(),
           {"job-state", "job-state-reasons", "job-state-message", "job-printer-state-message"});
    Ipp response(cupsDoRequest(http.get(), req.release(), "/"));
    // A job the scheduler no longer knows is reported as Gone, with the scheduler reached.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        out.reached = true;
        out.state = JobState::Gone;
        return out;
    }
    if (!answered(response.get())) {
        out.error = lastError();
        return out;
    }
    out.reached = true;
    ipp_attribute_t *state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    // A missing job-state reads as 0 and falls to Unknown, like any value not listed.
    switch (state ? ippGetInteger(state, 0) : 0) {
    case IPP_JSTATE_PENDING:
        out.state = JobState::Pending;
        break;
    case IPP_JSTATE_HELD:
        out.state = JobState::Held;
        break;
    case IPP_JSTATE_PROCESSING:
        out.state = JobState::Processing;
        break;
    case IPP_JSTATE_STOPPED:
        out.state = JobState::Stopped;
        break;
    case IPP_JSTATE_CANCELED:
        out.state = JobState::Cancelled;
        break;
    case IPP_JSTATE_ABORTED:
        out.state = JobState::Aborted;
        break;
    case IPP_JSTATE_COMPLETED:
        out.state = JobState::Completed;
        break;
    default:
        out.state = JobState::Unknown;
    }
    // The printer's message for the job is preferred, with the job's own message used only when
    // that is empty.
    out.message = text(response.get(), "job-printer-state-message");
    if (out.message.isEmpty())
        out.message = text(response.get(), "job-state-message");
    out.reasons = texts(response.get(), "job-state-reasons");
    return out;
}

} // namespace platform
