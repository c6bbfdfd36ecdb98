/*
 * Runs the test desk program against a fresh embedded store and sorts what came of each item it
 * was given. The desk is fed uploads, writes, photos and refused writes over its standard input,
 * while the store's write lock may be held from this side. It is then ended by a signal or by a
 * close command. Each item is judged by what the store holds afterwards and by what the desk's
 * error output says of it. endDesk keeps a fixed order: open the store once, start the desk and
 * wait for it to be ready, take the lock, send every command and wait until all are taken, ask for
 * the end, release the lock once its time is up while waiting for exit, then read back.
 */
#include "DeskEnding.h"
#include "StoreLock.h"

#include "cloud/SqliteBackend.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <optional>

#include <csignal>

namespace testing_support {

namespace {

// Sides of the photos: encoded in about a second on this machine, so still being encoded when the
// end comes.
constexpr int kPhotoSide = 7000;

// The items of a case: what the store holds once each is saved, and the names a not-saved line
// may give it (an upload by its object, or by the record that names it). A photo's object is
// named by the desk: each line naming one counts for one photo not saved.
struct Item
{
    QString document;
    QStringList names;
    bool upload;
    bool photo = false;
};

const QString kPhotoObject = QStringLiteral("clinical_report/report_");

// Lists the items in the same order and with the same names as the commands endDesk sends. Each
// document is one collection and one id joined by a single slash, which endDesk splits apart.
QList<Item> items(const DeskEndingCase &c)
{
    QList<Item> all;
    for (int i = 0; i < c.uploads; ++i)
        all.append({QStringLiteral("appointments/u%1").arg(i),
                    {QStringLiteral("consent_form/f%1.jpg").arg(i),
                     QStringLiteral("appointments/u%1").arg(i)},
                    true});
    for (int i = 0; i < c.writes; ++i)
        all.append(
            {QStringLiteral("visits/w%1").arg(i), {QStringLiteral("visits/w%1").arg(i)}, false});
    for (int i = 0; i < c.photos; ++i)
        all.append({QStringLiteral("appointments/p%1").arg(i),
                    {QStringLiteral("appointments/p%1").arg(i)},
                    true,
                    true});
    for (int i = 0; i < c.refused; ++i)
        all.append({QStringLiteral("bad-name/r%1").arg(i),
                    {QStringLiteral("bad-name/r%1").arg(i)},
                    false});
    return all;
}

} // namespace

QString describe(const DeskEndingCase &c)
{
    const char *end = c.end == DeskEnd::Sigterm  ? "SIGTERM"
                      : c.end == DeskEnd::Sigint ? "SIGINT"
                                                 : "window closed";
    QString what = QStringLiteral("%1 uploads, %2 writes").arg(c.uploads).arg(c.writes);
    if (c.photos)
        what += QStringLiteral(", %1 photos").arg(c.photos);
    if (c.refused)
        what += QStringLiteral(", %1 refused").arg(c.refused);
    return what + QStringLiteral(", lock held %1 s, %2")
                      .arg(c.lockHeldMs / 1000.0)
                      .arg(QLatin1String(end));
}

DeskEndingResult endDesk(const QString &probe, const QProcessEnvironment &env,
                         const QString &folder, const DeskEndingCase &c, int giveUpMs)
{
    DeskEndingResult r;
    const QString store = folder + QStringLiteral("/store.sqlite");
    {
        QString error;
        // The store is opened and dropped before the desk starts, so a store that cannot be opened
        // fails the run here with the backend's own error.
        if (!cloud::SqliteBackend::open(store, &error)) {
            r.failure = error;
            return r;
        }
    }
    QProcess desk;
    desk.setProcessEnvironment(env);
    desk.start(probe, {QStringLiteral("--store"), QStringLiteral("sqlite:") + store});
    QByteArray out, err;
    auto read = [&] {
        out += desk.readAllStandardOutput();
        err += desk.readAllStandardError();
    };
    // Polls at most every 50 ms until done() holds, collecting output on each pass. It returns
    // false early once the desk has exited.
    auto waitFor = [&](const std::function<bool()> &done, int ms) {
        for (QDeadlineTimer deadline(ms); !deadline.hasExpired();) {
            read();
            if (done())
                return true;
            if (desk.state() == QProcess::NotRunning)
                return false;
            desk.waitForReadyRead(50);
        }
        return false;
    };
    // Ends a run that could not be made: the desk's error output so far goes into the failure, and
    // the desk is killed and reaped.
    auto stop = [&](const QString &why) {
        r.failure = why + QStringLiteral(": ") + QString::fromLocal8Bit(err);
        desk.kill();
        desk.waitForFinished(30000);
        return r;
    };
    // Waits for a whole output line reading ready; a line that merely contains the word does not
    // count.
    if (!waitFor([&] { return out.split('\n').contains("ready"); }, 60000))
        return stop(QStringLiteral("the desk did not start"));

    std::optional<StoreLock> lock;
    QElapsedTimer held;
    // The lock is taken after the desk is ready but before any command, so every command finds the
    // store locked. held starts either way, so lockHeldMs counts from before the first command.
    if (c.lockHeldMs > 0) {
        lock.emplace(store, StoreLock::Kind::Write);
        if (!lock->held())
            return stop(QStringLiteral("the store could not be locked"));
    }
    held.start();
    for (int i = 0; i < c.uploads; ++i)
        desk.write(
            QStringLiteral("upload consent_form/f%1.jpg appointments u%1\n").arg(i).toUtf8());
    for (int i = 0; i < c.writes; ++i)
        desk.write(QStringLiteral("write visits w%1\n").arg(i).toUtf8());
    for (int i = 0; i < c.photos; ++i)
        desk.write(QStringLiteral("photo %1 appointments p%2\n").arg(kPhotoSide).arg(i).toUtf8());
    // Half with no completion, half with one whose screen is gone.
    for (int i = 0; i < c.refused; ++i)
        desk.write(QStringLiteral("refuse bad-name r%1%2\n")
                       .arg(i)
                       .arg(QLatin1String(i % 2 ? " gone" : ""))
                       .toUtf8());
    const int commands = c.uploads + c.writes + c.photos + c.refused;
    // The desk prints one issued line per command it takes; waiting for all of them means the end
    // arrives with every command already in the desk.
    if (!waitFor([&] { return out.count("issued\n") >= commands; }, 30000))
        return stop(QStringLiteral("the desk did not take its commands"));
    QThread::msleep(300); // the commands now wait for the lock

    QElapsedTimer ending;
    ending.start();
    if (c.end == DeskEnd::WindowClosed)
        desk.write("close\n");
    else
        ::kill(pid_t(desk.processId()), c.end == DeskEnd::Sigterm ? SIGTERM : SIGINT);
    // The lock is released inside this wait once it has been held for lockHeldMs. For example,
    // with 5000 ms and about 1 s spent sending and settling, the desk gets the store about 4 s
    // after the end was asked for, and it must still finish within giveUpMs.
    while (desk.state() != QProcess::NotRunning && ending.elapsed() < giveUpMs) {
        if (lock && held.elapsed() >= c.lockHeldMs)
            lock.reset();
        desk.waitForFinished(10);
        read();
    }
    r.ended = desk.state() == QProcess::NotRunning;
    r.endedAfterMs = ending.elapsed();
    if (!r.ended) {
        desk.kill();
        desk.waitForFinished(30000);
    }
    // The lock is dropped before the store is read back, even when the desk ended before the
    // lock's time was up. The last read picks up output written just before exit.
    lock.reset();
    read();
    r.normalExit = desk.exitStatus() == QProcess::NormalExit;
    r.exitCode = desk.exitCode();
    r.errors = QString::fromLocal8Bit(err);

    QString error;
    auto backend = cloud::SqliteBackend::open(store, &error);
    if (!backend) {
        r.failure = QStringLiteral("the store cannot be read back: ") + error;
        return r;
    }
    const QStringList lines = r.errors.split(QLatin1Char('\n'));
    qsizetype photosNamed = 0;
    // Counts every error line naming a clinical report object after "saved: ". Lines saying "not
    // saved" and "not have been saved" both contain that text, so both are counted.
    for (const QString &line : lines)
        photosNamed += line.contains(QStringLiteral("saved: ") + kPhotoObject);
    for (const Item &item : items(c)) {
        const QStringList parts = item.document.split(QLatin1Char('/'));
        std::optional<cloud::Data> document;
        cloud::Error e;
        const bool saved = backend->get(parts[0], parts[1], &document, &e) && document &&
                           (!item.upload || document->contains(QStringLiteral("form")));
        bool named = false, namedLost = false;
        // A photo's object is named by the desk, so a line cannot be matched to one photo. Instead
        // each unsaved photo takes one counted line, in order, until the lines run out. With 3
        // photos, 2 such lines and only p1 saved, p0 and p2 are both named.
        if (item.photo && !saved && photosNamed > 0) {
            --photosNamed;
            named = true;
        }
        // A "not saved" line marks the item as surely lost; a "not have been saved" line marks it
        // only as possibly lost. The colon after the name stops u1 from matching a line about u10.
        for (const QString &line : lines) {
            for (const QString &name : item.names) {
                if (line.contains(QStringLiteral("not saved: ") + name + QLatin1Char(':')))
                    named = namedLost = true;
                else if (line.contains(QStringLiteral("not have been saved: ") + name +
                                       QLatin1Char(':')))
                    named = true;
            }
        }
        // The lists overlap: a saved item may also be named, and namedSaved holds the items the
        // desk called surely lost although the store has them.
        if (saved)
            r.saved.append(item.document);
        if (named)
            r.named.append(item.document);
        if (!saved && !named)
            r.unnamed.append(item.document);
        if (saved && namedLost)
            r.namedSaved.append(item.document);
    }
    return r;
}

} // namespace testing_support
