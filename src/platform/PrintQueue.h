#pragma once

// One print queue of the CUPS scheduler the desk is configured for (CUPS_SERVER, client.conf).
// Every call is one blocking exchange with the scheduler, bounded by `timeoutMs`: call them off
// the GUI thread (PrintTracker does).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

struct QueueStatus
{
    bool reached = false; // the scheduler answered
    bool exists = false;
    bool accepting = false;
    bool stopped = false;
    QString message;     // the printer's own words ("Paper jam"), may be empty
    QStringList reasons; // printer-state-reasons without "none"
    QStringList sides;   // the sides values it supports
    QString error;       // why it was not reached
};

enum class JobState {
    Unknown,
    Pending,
    Held,
    Processing,
    Stopped,
    Cancelled,
    Aborted,
    Completed,
    Gone, // the scheduler keeps no record of it (its history is off or was purged)
};

struct JobStatus
{
    bool reached = false;
    JobState state = JobState::Unknown;
    QString message;     // the job's or printer's last words
    QStringList reasons; // job-state-reasons without "none"
    QString error;
};

class PrintQueue
{
public:
    explicit PrintQueue(const QString &name, int timeoutMs = 10000);

    // False for a name the scheduler could not have made (empty, or with a slash, space, '#'
    // or quote): such a name is never put into a request.
    static bool isValidName(const QString &name);

    QString name() const { return m_name; }
    QueueStatus status() const;
    // Sends `pdf` as one job of one copy titled `title`; the job's id, or 0 and *error.
    int submit(const QByteArray &pdf, const QString &title, const QString &sides,
               QString *error) const;
    JobStatus job(int id) const;

    // One job whose document is sent while it is being made: open(), write() as the bytes come,
    // then finish() for the job's id. A job not finished is cancelled (at the latest when the
    // upload ends), so that a document cut short never prints. One thread uses it throughout.
    class Upload
    {
    public:
        explicit Upload(const PrintQueue &queue);
        ~Upload();
        Upload(const Upload &) = delete;
        Upload &operator=(const Upload &) = delete;

        bool open(const QString &title, const QString &sides, QString *error);
        bool write(const char *data, qint64 size);
        // The job's id, or 0 and *error.
        int finish(QString *error);
        void cancel();
        // Why the last write failed.
        QString error() const;

    private:
        struct State;
        std::unique_ptr<State> d;
    };

private:
    QString m_name;
    int m_timeoutMs;
};

} // namespace platform
