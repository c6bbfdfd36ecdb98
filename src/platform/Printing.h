#pragma once

// Printing of PDF documents. Screens go through Printer::shared(): the print dialog and the
// desktop's printers (QPrintDialog, QPrinter) unless a test installs a recorder.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QPrintDialog;
class QPrinter;
class QWidget;

namespace platform {

struct PrintJob
{
    QString jobName;
    bool duplexShortEdge = true;
    bool portrait = true;
};

class Printer
{
public:
    virtual ~Printer() = default;

    // Lets the receptionist choose a printer for `pdf`, then prints it, one copy. False when
    // nothing was printed: cancelled (*error empty) or failed (*error says why).
    virtual bool printPdf(QWidget *parent, const QByteArray &pdf, const PrintJob &job,
                          QString *error) = 0;

    static Printer &shared();
    // Replaces the shared printer (nullptr: the dialog again); returns the installed one.
    static Printer *setShared(std::unique_ptr<Printer> printer);
};

class DialogPrinter : public Printer
{
public:
    bool printPdf(QWidget *parent, const QByteArray &pdf, const PrintJob &job,
                  QString *error) override;
};

// Keeps what it was asked to print.
class RecordingPrinter : public Printer
{
public:
    struct Printed
    {
        QByteArray pdf;
        PrintJob job;
    };
    bool printPdf(QWidget *, const QByteArray &pdf, const PrintJob &job, QString *) override
    {
        printed.append({pdf, job});
        return true;
    }
    QList<Printed> printed;
};

// The print dialog as the desk shows it, not yet opened.
std::unique_ptr<QPrintDialog> makePrintDialog(QPrinter &printer, QWidget *parent);

// Applies `job` to `printer` (name, duplex, orientation, one copy).
void applyPrintJob(QPrinter &printer, const PrintJob &job);
// Prints every page of `pdf` on `printer`, each rasterised with Qt PDF (at most 300 dpi) and
// fitted to the printable area. False with *error when the PDF does not open or printing fails.
bool printPdfPages(QPrinter &printer, const QByteArray &pdf, QString *error);

// The largest PDF that is printed or shown (bytes).
inline constexpr qint64 kMaxPdfBytes = 32 * 1024 * 1024;

} // namespace platform
