/*
 * Provides the default Printer, which works through a print dialog, and its helpers: setting a
 * QPrinter from a PrintJob, making a file name from a job's name, finding a free path, and writing
 * a new file without replacing one. DialogPrinter::print shows the dialog, and printTo then either
 * saves the PDF bytes as a file through saveNewFile or hands the queue, page layout and resolution
 * to a QueuePrint owned by the application object. PendingNewFile writes in two steps. write()
 * makes any missing folders, picks a free name, then writes and seals the bytes. publish() commits
 * them under a name still free at that moment and removes the folders it made on any failure.
 */
#include "Printing.h"
#include "PendingNewFile.h"
#include "QueuePrint.h"
#include "base/FileWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>

namespace platform {

namespace {

// A function-local static, set up on first use; it holds whatever setShared() installed.
std::unique_ptr<Printer> &installed()
{
    static std::unique_ptr<Printer> p;
    return p;
}

constexpr int kMaxFileNameBytes = 120;
} // namespace

Printer &Printer::shared()
{
    std::unique_ptr<Printer> &p = installed();
    // Falls back to a DialogPrinter when nothing is installed, including after setShared(nullptr).
    if (!p)
        p = std::make_unique<DialogPrinter>();
    return *p;
}

Printer *Printer::setShared(std::unique_ptr<Printer> printer)
{
    installed() = std::move(printer);
    // Returns the printer now in use: the one given, or a fresh DialogPrinter when null was given.
    return &shared();
}

void applyPrintJob(QPrinter &printer, const PrintJob &job)
{
    printer.setDocName(job.jobName);
    printer.setDuplex(job.duplexShortEdge ? QPrinter::DuplexShortSide : QPrinter::DuplexNone);
    printer.setPageOrientation(job.portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    printer.setCopyCount(1);
}

std::unique_ptr<QPrintDialog> makePrintDialog(QPrinter &printer, QWidget *parent)
{
    auto dialog = std::make_unique<QPrintDialog>(&printer, parent);
    dialog->setWindowTitle(QObject::tr("Print receipt"));
    return dialog;
}

QString safeFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A valid surrogate pair, such as an emoji, is kept whole; a lone surrogate is dropped by
        // the next check.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(name.at(++i));
            continue;
        }
        if (c.isSurrogate())
            continue;
        if (c.isSpace()) { // tabs and line breaks too
            out.append(QLatin1Char(' '));
            continue;
        }
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format: // bidirectional overrides can disguise a name
        case QChar::Other_NotAssigned:
        case QChar::Other_PrivateUse:
            continue;
        default:
            break;
        }
        // Separators of paths here and on the desks' file shares.
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            out.append(QLatin1Char('-'));
        else
            out.append(c);
    }
    // simplified() trims the ends and folds runs of spaces into one.
    out = out.simplified();
    // A leading dot hides the file; "." and ".." are folders.
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char(' ')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    // Chops from the end until the UTF-8 form fits in 120 bytes, removing a trailing low surrogate
    // together with its high one so no half pair is left. Trailing spaces and dots are trimmed
    // again after each cut. The result may be empty.
    while (out.toUtf8().size() > kMaxFileNameBytes) {
        out.chop(out.size() >= 2 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
        while (out.endsWith(QLatin1Char(' ')) || out.endsWith(QLatin1Char('.')))
            out.chop(1);
    }
    return out;
}

namespace {

// `base` + ".pdf" in `folder`, or the first of `base (2).pdf`, `base (3).pdf`... that is free.
QString freePath(const QString &folder, const QString &base, const QString &suffix)
{
    const QDir dir(folder);
    // Tries at most 9999 names and returns empty when all are taken. A name free here may be taken
    // before it is written, which publish() retries around.
    for (int n = 1; n < 10000; ++n) {
        const QString name =
            n == 1 ? base + suffix
                   : QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), suffix);
        const QString path = dir.filePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
    return {};
}

} // namespace

QString suggestedFilePath(const PrintJob &job)
{
    QString base = safeFileName(job.fileBaseName);
    // Strips ".pdf" so it is not doubled: "Receipt.PDF" ends as "Receipt.pdf".
    if (base.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        base.chop(4);
    if (base.isEmpty())
        base = QObject::tr("Document");
    QString folder;
    // Uses the job's folder if it is an existing directory, else Documents, else the home folder.
    for (const QString &candidate :
         {job.fileFolder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir()) {
            folder = candidate;
            break;
        }
    }
    if (folder.isEmpty())
        folder = QDir::homePath();
    return freePath(folder, base, QStringLiteral(".pdf"));
}

QString saveNewFile(const QString &path, const QByteArray &pdf, QString *error,
                    MissingFolder missing)
{
    PendingNewFile file;
    if (!file.write(path, pdf, error, missing))
        return {};
    return file.publish(error);
}

struct PendingNewFile::Writer
{
    explicit Writer(const QString &path) : file(path, base::FileWriter::Mode::NewOnly) {}
    base::FileWriter file;
};

PendingNewFile::PendingNewFile() = default;

PendingNewFile::~PendingNewFile()
{
    // An unpublished write is discarded and the folders it made are removed.
    drop();
}

void PendingNewFile::drop()
{
    // The writer goes first, so a folder it wrote into is empty again before rmdir is tried.
    m_writer.reset();
    removeMadeFolders();
}

bool PendingNewFile::makeFolder(QString *error)
{
    QStringList missing;
    // Walks up to the first existing ancestor, prepending each missing folder so they are made
    // outermost first. It stops at the root, where the parent equals the folder.
    for (QString folder = QDir::cleanPath(QFileInfo(m_folder).absoluteFilePath());
         !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        // Only what this call made is taken back; a folder made meanwhile by another is not.
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) {
            m_madeFolders.append(folder);
        } else if (const int code = errno; code != EEXIST || !QFileInfo(folder).isDir()) {
            *error = QObject::tr("The folder %1 cannot be made: %2")
                         .arg(QDir::toNativeSeparators(folder), base::systemErrorText(code));
            removeMadeFolders();
            return false;
        }
    }
    return true;
}

// rmdir fails on a folder that is not empty, which is why such a folder stays.
void PendingNewFile::removeMadeFolders()
{
    // Innermost first; one that holds anything by now stays, with what it holds.
    while (!m_madeFolders.isEmpty())
        QDir().rmdir(m_madeFolders.takeLast());
}

bool PendingNewFile::write(const QString &path, const QByteArray &bytes, QString *error,
                           MissingFolder missing)
{
    // Any earlier pending write is discarded first.
    drop();
    QFileInfo info(path);
    m_folder = info.absolutePath();
    m_base = info.completeBaseName();
    // "a/Receipt.v2.pdf" gives base "Receipt.v2" and suffix ".pdf"; a path without a suffix gets
    // ".pdf".
    m_suffix = info.suffix().isEmpty() ? QStringLiteral(".pdf") : u'.' + info.suffix();
    // A path that names an existing folder writes "Document.pdf" inside it.
    if (info.isDir()) {
        m_folder = info.absoluteFilePath();
        m_base = QObject::tr("Document");
        m_suffix = QStringLiteral(".pdf");
    }
    if (missing == MissingFolder::Make && !makeFolder(error))
        return false;
    if (!QFileInfo(m_folder).isDir()) {
        *error =
            QObject::tr("The folder %1 does not exist.").arg(QDir::toNativeSeparators(m_folder));
        return false;
    }
    const QString target = freePath(m_folder, m_base, m_suffix);
    if (target.isEmpty()) {
        *error = QObject::tr("No free file name was found in %1.")
                     .arg(QDir::toNativeSeparators(m_folder));
        removeMadeFolders();
        return false;
    }
    // NewOnly: a file that appears before publish() is not replaced either.
    auto writer = std::make_unique<Writer>(target);
    QString why;
    // Stops at the first step that fails, and `why` holds that step's text.
    if (!writer->file.open(&why) || !writer->file.write(bytes, &why) || !writer->file.seal(&why)) {
        *error =
            QObject::tr("%1 could not be written: %2").arg(QDir::toNativeSeparators(target), why);
        writer.reset();
        removeMadeFolders();
        return false;
    }
    m_writer = std::move(writer);
    return true;
}

QString PendingNewFile::publish(QString *error)
{
    if (!m_writer) {
        *error = QObject::tr("Nothing was written.");
        return {};
    }
    std::unique_ptr<Writer> writer = std::move(m_writer);
    // A free name may be taken between freePath() and the commit. If the target then exists, the
    // next free name is tried, up to 20 times; any other failure ends at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString target = freePath(m_folder, m_base, m_suffix);
        if (target.isEmpty())
            break;
        writer->file.retarget(target);
        QString why;
        if (writer->file.tryCommit(&why)) {
            // Cleared so that drop() in the destructor leaves them in place.
            m_madeFolders.clear(); // they hold the file now
            return target;
        }
        if (writer->file.targetExists())
            continue;
        *error =
            QObject::tr("%1 could not be written: %2").arg(QDir::toNativeSeparators(target), why);
        writer.reset();
        removeMadeFolders();
        return {};
    }
    *error =
        QObject::tr("No free file name was found in %1.").arg(QDir::toNativeSeparators(m_folder));
    writer.reset();
    removeMadeFolders();
    return {};
}

void DialogPrinter::print(QWidget *parent, const QByteArray &pdf, const PrintJob &job,
                          PrintDone done)
{
    QPrinter printer(QPrinter::HighResolution);
    // Offered when the receptionist chooses a file, or when there is no printer at all; a
    // printer, when there is one, stays the dialog's choice.
    printer.setOutputFileName(suggestedFilePath(job));
    applyPrintJob(printer, job);
    const std::unique_ptr<QPrintDialog> dialog = makePrintDialog(printer, parent);
    // A dismissed dialog reports Cancelled with no message.
    if (dialog->exec() != QDialog::Accepted) {
        done({PrintOutcome::Kind::Cancelled, {}, {}});
        return;
    }
    printTo(printer, pdf, job, std::move(done));
}

void DialogPrinter::printTo(const QPrinter &chosen, const QByteArray &pdf, const PrintJob &job,
                            PrintDone done)
{
    // The size is checked before anything is saved or sent.
    if (pdf.size() > kMaxPdfBytes) {
        done({PrintOutcome::Kind::NotPrinted,
              QObject::tr("The receipt is too large to print."),
              {}});
        return;
    }
    if (chosen.outputFormat() == QPrinter::PdfFormat) {
        // The receipt itself, text and all, rather than a picture of it.
        QString error;
        const QString path = saveNewFile(chosen.outputFileName(), pdf, &error);
        if (path.isEmpty())
            done({PrintOutcome::Kind::NotPrinted, error, {}});
        else
            done({PrintOutcome::Kind::Saved, QDir::toNativeSeparators(path), path});
        return;
    }
    if (chosen.printerName().isEmpty()) {
        done({PrintOutcome::Kind::NotPrinted, QObject::tr("No printer was chosen."), {}});
        return;
    }

    // Drawn on the page the dialog chose; what reaches the queue is only this picture, page
    // after page.
    QueuePrint::Setup setup;
    setup.queue = chosen.printerName();
    setup.layout = chosen.pageLayout();
    // The resolution is capped at 300 dpi.
    setup.dpi = std::min(chosen.resolution(), 300);
    setup.job = job;
    // Duplex follows the dialog's choice, not the job's.
    setup.job.duplexShortEdge = chosen.duplex() == QPrinter::DuplexShortSide;
    setup.timing = {pollMs, followMs, requestTimeoutMs};
    // Lives on its own until its job ends: the screen may close meanwhile.
    auto *print = new QueuePrint(pdf, setup, QCoreApplication::instance());
    QObject::connect(print, &QueuePrint::finished, print,
                     [print, done](const PrintOutcome &outcome) {
                         print->deleteLater();
                         // `done` may be empty, in which case the outcome goes nowhere.
                         if (done)
                             done(outcome);
                     });
    print->start();
}

} // namespace platform
