// The desk as the clinic runs it, with commands on standard input that a test sends in place of a
// receptionist: "write <collection> <id>" saves a small document as a screen does, "upload
// <object path> <collection> <id>" stores a signature-sized object and then records its address
// in that document as the consent form does, "photo <side> <collection> <id>" does the same with
// a photo of side x side pixels taken as the clinical report screens take one (read, encoded,
// then stored), "refuse <collection> <id> [gone]" makes a write the store refuses at once, with
// no completion or (gone) one whose screen is gone before it is told, "pdf <file>" draws a PDF file
// as the stored-document viewers do, "stall" gives Qt's shared threads work that never ends, as a
// print server that never answers does, "print <queue>" prints a one-page receipt to that queue of
// the print server named by CUPS_SERVER as the print dialog's choice does (its worker waits up to
// two minutes for each answer), "close" closes the window. It prints "ready" once the
// screens show, "issued" after each write or upload, "stalled" once the work runs, "printing" once
// the print started, and "renderer <pid>" and "drawing" once a PDF's renderer runs.

#include "app/ClinicalReportUpload.h"
#include "cloud/Firestore.h"
#include "cloud/Storage.h"
#include "platform/MainWindow.h"
#include "platform/PdfPageView.h"
#include "platform/QueuePrint.h"
#include "shell/Desk.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void command(platform::MainWindow &window, const QByteArray &line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.value(0) == "write" && words.size() == 3) {
        cloud::Firestore::firestore()
            .collection(QString::fromUtf8(words[1]))
            .document(QString::fromUtf8(words[2]))
            .setData({{QStringLiteral("note"), QStringLiteral("written by the probe")}},
                     [](const cloud::Error *error) { say(error ? "failed" : "saved"); });
        say("issued");
    } else if (words.value(0) == "upload" && words.size() == 4) {
        const cloud::StorageReference ref =
            cloud::Storage::storage().reference().child(QString::fromUtf8(words[1]));
        const QString collection = QString::fromUtf8(words[2]), id = QString::fromUtf8(words[3]);
        ref.putData(
            QByteArray(11040, 'j'), QStringLiteral("image/jpeg"),
            [ref, collection, id](const cloud::StorageMetadata *, const cloud::Error *error) {
                if (error) {
                    say("failed");
                    return;
                }
                ref.downloadURL([collection, id](const QUrl *url, const cloud::Error *) {
                    if (!url) {
                        say("failed");
                        return;
                    }
                    cloud::Firestore::firestore()
                        .collection(collection)
                        .document(id)
                        .setData({{QStringLiteral("form"), url->toString()}},
                                 [](const cloud::Error *e) { say(e ? "failed" : "saved"); });
                });
            });
        say("issued");
    } else if (words.value(0) == "photo" && words.size() == 4) {
        // Busy enough that its encoding is still running a moment later.
        const int side = words[1].toInt();
        QImage picture(side, side, QImage::Format_RGB32);
        for (int y = 0; y < side; ++y) {
            auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < side; ++x)
                row[x] = qRgb((x * 7 + y * 13) & 0xff, (x ^ y) & 0xff, (x * y) & 0xff);
        }
        // In the desk's data folder, which the test gives it and removes.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString file =
            folder + QStringLiteral("/photo-%1.jpg").arg(QString::fromUtf8(words[3]));
        if (!QDir().mkpath(folder))
            return say("unwritable");
        if (!picture.save(file, "JPEG", 95))
            return say("unwritable");
        const QString collection = QString::fromUtf8(words[2]), id = QString::fromUtf8(words[3]);
        uploadClinicalReport(
            file, &window, [collection, id](const QUrl &address, const QString &error) {
                if (!error.isEmpty()) {
                    say("failed");
                    return;
                }
                cloud::Firestore::firestore()
                    .collection(collection)
                    .document(id)
                    .setData({{QStringLiteral("form"), address.toString()}},
                             [](const cloud::Error *e) { say(e ? "failed" : "saved"); });
            });
        say("issued");
    } else if (words.value(0) == "refuse" && (words.size() == 3 || words.size() == 4)) {
        const cloud::DocumentReference doc = cloud::Firestore::firestore()
                                                 .collection(QString::fromUtf8(words[1]))
                                                 .document(QString::fromUtf8(words[2]));
        const cloud::Data data{{QStringLiteral("note"), QStringLiteral("refused")}};
        if (words.size() == 3) {
            doc.setData(data);
        } else {
            QObject gone;
            doc.setData(
                data, [](const cloud::Error *) { say("told"); }, &gone);
        }
        say("issued");
    } else if (words.value(0) == "pdf" && words.size() == 2) {
        QFile file(QString::fromUtf8(words[1]));
        if (!file.open(QIODevice::ReadOnly))
            return say("unreadable");
        auto *view = new platform::PdfPageView(&window);
        view->resize(600, 400);
        view->show();
        view->load(file.readAll());
        say(QByteArray("renderer " + QByteArray::number(view->renderer()->processId()))
                .constData());
        say("drawing");
    } else if (words.value(0) == "stall") {
        auto started = std::make_shared<QSemaphore>();
        QThreadPool::globalInstance()->start([started] {
            started->release();
            for (;;)
                QThread::sleep(3600);
        });
        started->acquire();
        say("stalled");
    } else if (words.value(0) == "print" && words.size() == 2) {
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&pdf);
            QPainter painter(&writer);
            painter.drawText(QPointF(100, 100), QStringLiteral("Receipt"));
        }
        platform::QueuePrint::Setup setup;
        setup.queue = QString::fromUtf8(words[1]);
        setup.layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {});
        setup.dpi = 72;
        setup.job.jobName = QStringLiteral("Probe receipt");
        setup.timing.requestTimeoutMs = 120000;
        // As the desk's own print does: it lives on its own until its job ends.
        auto *print = new platform::QueuePrint(pdf.data(), setup, QCoreApplication::instance());
        QObject::connect(print, &platform::QueuePrint::finished, print,
                         [print](const platform::PrintOutcome &) {
                             print->deleteLater();
                             say("print ended");
                         });
        print->start();
        say("printing");
    } else if (words.value(0) == "close") {
        window.close();
    }
}

void listen(platform::MainWindow &window)
{
    auto *ready = new QTimer(&window);
    ready->setInterval(20);
    QObject::connect(ready, &QTimer::timeout, &window, [&window, ready] {
        if (!window.rootViewController())
            return;
        ready->stop();
        say("ready");
    });
    ready->start();

    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input, &QSocketNotifier::activated, &window, [&window, input, pending] {
        char bytes[256];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        pending->append(bytes, n);
        for (qsizetype end; (end = pending->indexOf('\n')) >= 0;) {
            const QByteArray line = pending->left(end);
            pending->remove(0, end + 1);
            command(window, line);
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    return Desk::run(argc, argv, listen);
}
