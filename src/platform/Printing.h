#pragma once

// Printing of PDF documents. Screens go through Printer::shared(): the print dialog and the
// desktop's printers (QPrintDialog, then the CUPS queue chosen, followed to the end of its job)
// unless a test installs a recorder.

#include "PendingNewFile.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPrintDialog;
class QPrinter;
class QWidget;

namespace platform {

struct PrintJob
{
    QString jobName;
    bool duplexShortEdge = true;
    bool portrait = true;
    // A print to file is offered as this name (made safe for a path, ".pdf" added) in
    // fileFolder, else in the documents folder, else in the home folder.
    QString fileBaseName;
    QString fileFolder;
};

// What became of a print.
struct PrintOutcome
{
    enum class Kind {
        Cancelled,  // the receptionist closed the dialog
        Printed,    // the printer finished the job; `message` names the part, when only a part was
                    // sent (the pages past what the renderer draws)
        Saved,      // written to `path`
        NotPrinted, // refused, stopped, cancelled or aborted: `message` says why
        Waiting,    // sent, but not printed yet: `message` says what holds it
    };
    Kind kind = Kind::Cancelled;
    QString message;
    QString path;
};

using PrintDone = std::function<void(const PrintOutcome &)>;

class Printer
{
public:
    virtual ~Printer() = default;

    // Lets the receptionist choose a printer or a file for `pdf` and prints one copy. `done` is
    // called once, on the main thread: at once for a cancel, a file or a refusal; for a job sent
    // to a printer, once it printed, stopped or ended otherwise, or the follow time ran out.
    virtual void print(QWidget *parent, const QByteArray &pdf, const PrintJob &job,
                       PrintDone done) = 0;

    static Printer &shared();
    // Replaces the shared printer (nullptr: the dialog again); returns the installed one.
    static Printer *setShared(std::unique_ptr<Printer> printer);
};

class DialogPrinter : public Printer
{
public:
    void print(QWidget *parent, const QByteArray &pdf, const PrintJob &job,
               PrintDone done) override;

    // What follows the dialog: `chosen` is the printer as the dialog left it (a queue, or a
    // file when its output format is PDF).
    void printTo(const QPrinter &chosen, const QByteArray &pdf, const PrintJob &job,
                 PrintDone done);

    // How often and how long a sent job is followed (milliseconds).
    int pollMs = 500;
    int followMs = 120000;
    int requestTimeoutMs = 10000;
};

// Keeps what it was asked to print and answers `answer`.
class RecordingPrinter : public Printer
{
public:
    struct Printed
    {
        QByteArray pdf;
        PrintJob job;
    };
    void print(QWidget *, const QByteArray &pdf, const PrintJob &job, PrintDone done) override
    {
        printed.append({pdf, job});
        if (done)
            done(answer);
    }
    QList<Printed> printed;
    PrintOutcome answer{PrintOutcome::Kind::Printed, {}, {}};
};

// The print dialog as the desk shows it, not yet opened.
std::unique_ptr<QPrintDialog> makePrintDialog(QPrinter &printer, QWidget *parent);

// Applies `job` to `printer` (name, duplex, orientation, one copy).
void applyPrintJob(QPrinter &printer, const PrintJob &job);

// `name` made safe as one file name: no slashes, control or format characters, no leading
// dots, whitespace collapsed, at most 120 bytes of UTF-8; empty when nothing is left.
QString safeFileName(const QString &name);
// The path a print to file of `job` is offered: its safe name (or "Document") with ".pdf" in
// its folder, with " (2)", " (3)"... added when that file exists.
QString suggestedFilePath(const PrintJob &job);
// Writes `pdf` to `path` as a new file, never over an existing one: when `path` exists, or is
// a folder, the next free name is taken. The path written, or empty and *error.
QString saveNewFile(const QString &path, const QByteArray &pdf, QString *error,
                    MissingFolder missing = MissingFolder::Refuse);

// The largest PDF that is printed or shown (bytes).
inline constexpr qint64 kMaxPdfBytes = 32 * 1024 * 1024;

} // namespace platform

Q_DECLARE_METATYPE(platform::PrintOutcome)
