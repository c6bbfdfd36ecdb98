// velmora-admin: import, export and demonstration data for a store.
//
//   velmora-admin [--store STORE] import FILE      (FILE may be a pipe, or - for standard input)
//   velmora-admin [--store STORE] export [COLLECTION...] > FILE
//   velmora-admin [--store STORE] seed-demo
//   velmora-admin [--store STORE] backup PATH
//   velmora-admin set-signin
//
// STORE is "sqlite:/path/store.sqlite" or a "postgresql://..." connection; the default is the
// store of the desk's configuration (its embedded store when none is configured). A shared
// server is reached as the desk reaches it, with the configuration's CA file (sslrootcert).
// set-signin reads the new sign-in value from the terminal (twice, not echoed) or from one line
// of standard input, and keeps only its Argon2id hash in the configuration. backup copies an
// embedded store, with its objects, into a new store at PATH while desks go on using it.

#include "app/AppConfiguration.h"
#include "app/SignIn.h"
#include "base/FileWrite.h"
#include "cloud/CloudApp.h"
#include "cloud/SqliteSettings.h"
#include "cloud/StoreAddress.h"
#include "cloud/StoreBackup.h"
#include "cloud/StoreFactory.h"
#include "cloud/Transfer.h"
#include "model/DemoData.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: velmora-admin [--store STORE] import FILE|-\n"
                         "       velmora-admin [--store STORE] export [COLLECTION...] > FILE\n"
                         "       velmora-admin [--store STORE] seed-demo\n"
                         "       velmora-admin [--store STORE] backup PATH\n"
                         "       velmora-admin set-signin\n"
                         "STORE: sqlite:/path/store.sqlite or postgresql://... "
                         "(default: the application's embedded store)\n");
    return 2;
}

int fail(const QString &message)
{
    // Printable, so that a NUL in a value cannot cut the message short.
    std::fprintf(stderr, "velmora-admin: %s\n", qPrintable(cloud::printableText(message)));
    return 1;
}

// What standard output is, for messages: the file it was sent to, where that can be told.
QString standardOutputName()
{
    char target[4096];
    const ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof target - 1);
    if (n > 0 && target[0] == '/')
        return QStringLiteral("the standard output (%1)")
            .arg(cloud::printableText(QString::fromLocal8Bit(target, int(n))));
    return QStringLiteral("the standard output");
}

// Standard output written with write(2) itself, so that a failure is told in the system's words
// ("No space left on device", "File too large") rather than a file engine's "Unknown error".
class StandardOutput : public QIODevice
{
public:
    // Set at start, before anything opens a file: a closed standard output is then held by
    // /dev/null, so that no file opened later takes its number and receives the export.
    static void noteClosed()
    {
        if (::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF) {
            closedAtStart() = true;
            const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (fd >= 0 && fd != STDOUT_FILENO)
                ::close(fd);
        }
    }
    bool open(QString *why)
    {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (closedAtStart() || flags < 0) {
            *why = QStringLiteral("the standard output is closed; send it to a file "
                                  "(export > FILE)");
            return false;
        }
        if ((flags & O_ACCMODE) == O_RDONLY) {
            *why = QStringLiteral("the standard output is open for reading only");
            return false;
        }
        return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // Everything written reaches the file: the buffer written out, a regular file synced, the
    // descriptor closed, each step checked, so that a full disk is never reported as a complete
    // export.
    bool finish(QString *why)
    {
        const bool drained = drain();
        QIODevice::close();
        if (!drained) {
            *why = errorString();
            return false;
        }
        struct stat info;
        if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode) &&
            ::fsync(STDOUT_FILENO) != 0) {
            *why = base::systemErrorText(errno);
            return false;
        }
        if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
            *why = base::systemErrorText(errno);
            return false;
        }
        return true;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_failed)
            return -1;
        m_buffer.append(data, size);
        if (m_buffer.size() >= kBlock && !drain())
            return -1;
        return size;
    }

private:
    static constexpr qsizetype kBlock = 1 << 16;
    static bool &closedAtStart()
    {
        static bool closed = false;
        return closed;
    }
    bool drain()
    {
        if (m_failed)
            return false;
        if (const int failed = base::writeAll(STDOUT_FILENO, m_buffer.constData(), m_buffer.size());
            failed != 0) {
            m_failed = true;
            setErrorString(base::systemErrorText(failed));
        }
        m_buffer.clear();
        return !m_failed;
    }

    QByteArray m_buffer;
    bool m_failed = false;
};

// The files and folders an import or a seeding into a new embedded store creates, so that one
// that fails leaves the disk as it found it.
class NewStoreFiles
{
public:
    explicit NewStoreFiles(const cloud::CloudOptions &options)
    {
        if (!options.store.startsWith(QLatin1String("sqlite:")))
            return;
        const QString path = QDir::cleanPath(options.store.mid(7));
        if (path.isEmpty() || exists(path))
            return;
        m_path = QFileInfo(path).absoluteFilePath();
        // A log whose main file is away is not made here, and stays.
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            if (!exists(m_path + QLatin1String(suffix)))
                m_files.append(m_path + QLatin1String(suffix));
        m_objects = options.storageLocation.isEmpty() ? m_path + QStringLiteral(".objects")
                                                      : options.storageLocation;
        if (QFileInfo::exists(m_objects))
            m_objects.clear();
        for (QString folder = QFileInfo(m_path).absolutePath();
             !QFileInfo::exists(folder) && folder != QDir::rootPath();
             folder = QFileInfo(folder).absolutePath())
            m_folders.append(folder);
    }
    // Only what did not exist before, and only folders left empty.
    void remove() const
    {
        if (m_path.isEmpty())
            return;
        for (const QString &file : m_files)
            QFile::remove(file);
        if (!m_objects.isEmpty()) {
            // Folders a put made (and the one files wait in): only those left empty, the deepest
            // first; a file in one keeps it.
            QStringList folders;
            QDirIterator it(m_objects, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                folders.append(it.next());
            std::sort(folders.begin(), folders.end(),
                      [](const QString &a, const QString &b) { return a.size() > b.size(); });
            for (const QString &folder : std::as_const(folders))
                QDir().rmdir(folder);
            QDir().rmdir(m_objects);
        }
        for (const QString &folder : m_folders)
            QDir().rmdir(folder);
    }

private:
    // A link is there even when what it names is not.
    static bool exists(const QString &path)
    {
        const QFileInfo f(path);
        return f.exists() || f.isSymLink();
    }

    QString m_path, m_objects;
    QStringList m_files;   // the store's files that were not there
    QStringList m_folders; // deepest first
};

// One line of standard input without its line end; nothing else is trimmed, as the sign-in
// compares exactly. Not echoed when it comes from a terminal.
bool readSecretLine(const char *prompt, std::string *line)
{
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool ok = bool(std::getline(std::cin, *line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (ok && !line->empty() && line->back() == '\r')
        line->pop_back();
    return ok;
}

int setSignIn()
{
    std::string first;
    if (!readSecretLine("New sign-in value: ", &first))
        return fail(QStringLiteral("no sign-in value given"));
    if (isatty(STDIN_FILENO)) {
        std::string again;
        if (!readSecretLine("Again: ", &again) || again != first)
            return fail(QStringLiteral("the two values differ; nothing changed"));
    }
    if (first.empty())
        return fail(QStringLiteral("the sign-in value cannot be empty; nothing changed"));

    const QString path = AppConfiguration::defaultPath();
    AppConfiguration config;
    QString error;
    if (!AppConfiguration::load(path, &config, &error))
        return fail(error);
    config.signInHash = SignIn::hashFor(QString::fromStdString(first));
    if (config.signInHash.isEmpty())
        return fail(QStringLiteral("the sign-in value could not be hashed; nothing changed"));
    if (!config.save(path, &error))
        return fail(error);
    std::fprintf(stderr, "The sign-in value is changed (%s).\n", qPrintable(path));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    StandardOutput::noteClosed();
    cloud::configureSqlite();
    QCoreApplication app(argc, argv);
    // A file-size limit then fails the write, which is reported, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("VelmoraDesk"));

    QStringList args = app.arguments().mid(1);
    if (args == QStringList{QStringLiteral("set-signin")})
        return setSignIn();

    AppConfiguration config;
    QString configError;
    if (!AppConfiguration::load(AppConfiguration::defaultPath(), &config, &configError))
        return fail(configError);
    cloud::CloudOptions options{config.store, config.storageLocation};
    options.sslRootCert = config.sslRootCert;
    if (args.size() >= 2 && args[0] == QLatin1String("--store")) {
        options.store = args[1];
        args = args.mid(2);
    } else if (!args.isEmpty() && args[0].startsWith(QLatin1String("--store="))) {
        options.store = args[0].mid(8);
        args = args.mid(1);
    }
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();

    if (command == QLatin1String("import")) {
        if (args.size() != 1)
            return usage();
        // "-" is standard input; pipes and process substitution are read as any file.
        const bool fromStdin = args[0] == QLatin1String("-");
        const QString source =
            fromStdin ? QStringLiteral("standard input") : cloud::printableText(args[0]);
        QFile in;
        bool opened = false;
        if (fromStdin) {
            opened = in.open(STDIN_FILENO, QIODevice::ReadOnly);
        } else {
            in.setFileName(args[0]);
            opened = in.open(QIODevice::ReadOnly);
        }
        if (!opened)
            return fail(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
        // The whole input is read and checked before the store is opened: a slow input or a
        // bad line never holds the store, and a bad file leaves no store behind.
        cloud::ImportSpool spool;
        QString error;
        if (!spool.read(in, &error))
            return fail(QStringLiteral("%1: %2 (nothing was imported)").arg(source, error));
        in.close();
        const NewStoreFiles created(options);
        cloud::OpenedStore store;
        std::int64_t count = 0;
        bool ok = cloud::openStore(options, &store, &error);
        if (ok && !spool.commit(*store.documents, &count, &error)) {
            error = QStringLiteral("%1: %2").arg(source, error);
            ok = false;
        }
        store = {};
        if (!ok) {
            created.remove();
            return fail(error);
        }
        std::fprintf(stderr, "imported %lld documents\n", static_cast<long long>(count));
        return 0;
    }

    if (command == QLatin1String("export")) {
        // Where the export goes is known before the store is opened.
        StandardOutput out;
        const QString target = standardOutputName();
        QString why;
        if (!out.open(&why))
            return fail(QStringLiteral("cannot export: %1").arg(why));
        // Reading a store that is not there must not make one.
        options.createIfMissing = false;
        cloud::OpenedStore store;
        QString error;
        if (!cloud::openStore(options, &store, &error))
            return fail(error);
        std::int64_t count = 0;
        if (!cloud::exportJsonLines(*store.documents, args, out, &count, &error))
            return fail(QStringLiteral("the export to %1 is incomplete: %2").arg(target, error));
        if (!out.finish(&why))
            return fail(QStringLiteral("the export to %1 is incomplete: it cannot be written: %2")
                            .arg(target, why));
        std::fprintf(stderr, "exported %lld documents\n", static_cast<long long>(count));
        return 0;
    }

    if (command == QLatin1String("seed-demo")) {
        if (!args.isEmpty())
            return usage();
        QString error;
        const NewStoreFiles created(options);
        const bool ok = cloud::CloudApp::configure(options, &error) &&
                        model::seedDemoData(cloud::Firestore::firestore(),
                                            QDateTime::currentDateTime(), &error);
        cloud::CloudApp::reset();
        if (!ok) {
            created.remove();
            return fail(error);
        }
        std::fprintf(stderr, "demonstration data is in place\n");
        return 0;
    }
    if (command == QLatin1String("backup")) {
        if (args.size() != 1)
            return usage();
        QString error, summary;
        if (!cloud::backUpStore(options, args[0], &summary, &error))
            return fail(error);
        std::fprintf(stderr, "%s\n", qPrintable(summary));
        return 0;
    }
    return usage();
}
