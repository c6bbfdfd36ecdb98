#include "Printing.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>

namespace platform {

namespace {
std::unique_ptr<Printer> &installed()
{
    static std::unique_ptr<Printer> p;
    return p;
}
} // namespace

Printer &Printer::shared()
{
    std::unique_ptr<Printer> &p = installed();
    if (!p)
        p = std::make_unique<DialogPrinter>();
    return *p;
}

Printer *Printer::setShared(std::unique_ptr<Printer> printer)
{
    installed() = std::move(printer);
    return &shared();
}

void applyPrintJob(QPrinter &printer, const PrintJob &job)
{
    printer.setDocName(job.jobName);
    printer.setDuplex(job.duplexShortEdge ? QPrinter::DuplexShortSide : QPrinter::DuplexNone);
    printer.setPageOrientation(job.portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    printer.setCopyCount(1);
}

bool printPdfPages(QPrinter &printer, const QByteArray &pdf, QString *error)
{
    if (pdf.size() > kMaxPdfBytes) {
        *error = QObject::tr("The receipt is too large to print.");
        return false;
    }
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) {
        *error = QObject::tr("The receipt is not a readable PDF.");
        return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        *error = QObject::tr("The printer could not be opened.");
        return false;
    }
    const int dpi = std::min(printer.resolution(), 300);
    for (int page = 0; page < document.pageCount(); ++page) {
        if (page > 0 && !printer.newPage()) {
            *error = QObject::tr("The printer stopped after page %1.").arg(page);
            painter.end();
            return false;
        }
        const QSizeF points = document.pagePointSize(page);
        const QSize pixels = (points * dpi / 72.0).toSize();
        const QImage image = document.render(page, pixels);
        if (image.isNull())
            continue;
        const QRect area = painter.viewport();
        QSize fitted = image.size().scaled(area.size(), Qt::KeepAspectRatio);
        painter.setViewport(area);
        painter.setWindow(area);
        painter.drawImage(QRect(area.topLeft(), fitted), image);
    }
    if (!painter.end()) {
        *error = QObject::tr("The printer did not take the receipt.");
        return false;
    }
    return true;
}

std::unique_ptr<QPrintDialog> makePrintDialog(QPrinter &printer, QWidget *parent)
{
    auto dialog = std::make_unique<QPrintDialog>(&printer, parent);
    dialog->setWindowTitle(QObject::tr("Print receipt"));
    return dialog;
}

bool DialogPrinter::printPdf(QWidget *parent, const QByteArray &pdf, const PrintJob &job,
                             QString *error)
{
    QPrinter printer(QPrinter::HighResolution);
    applyPrintJob(printer, job);
    const std::unique_ptr<QPrintDialog> dialog = makePrintDialog(printer, parent);
    if (dialog->exec() != QDialog::Accepted) {
        error->clear();
        return false;
    }
    // The dialog may offer copies; a receipt is printed once.
    printer.setCopyCount(1);
    return printPdfPages(printer, pdf, error);
}

} // namespace platform
