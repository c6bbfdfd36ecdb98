#include "SmallDisk.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform::testing {

namespace {

constexpr const char *kAsk = "VELMORA_SMALL_DISK"; // "<bytes> <folder>"
constexpr int kCannot = 77;
constexpr const char *kCannotMark = "small disk unavailable: ";

QString &root()
{
    static QString path;
    return path;
}

bool writeProcFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

[[noreturn]] void cannot(const char *step)
{
    std::fprintf(stderr, "%s%s: %s\n", kCannotMark, step, std::strerror(errno));
    std::fflush(stderr);
    std::_Exit(kCannot);
}

} // namespace

QString smallDiskRoot()
{
    return root();
}

void enterSmallDiskIfAsked()
{
    const char *ask = std::getenv(kAsk);
    if (!ask)
        return;
    char folder[4096] = {};
    long long bytes = 0;
    if (std::sscanf(ask, "%lld %4095[^\n]", &bytes, folder) != 2 || bytes <= 0) {
        errno = EINVAL;
        cannot(kAsk);
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root makes a mount namespace alone; others (and root in a container that may not) make
    // a user namespace with it, where they are root over their own mounts.
    if (uid != 0 || ::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            cannot("unshare");
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            cannot("uid_map");
    }
    // Nothing mounted here reaches the system's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        cannot("private mounts");
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("velmora-small-disk", folder, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        cannot("mount tmpfs");
    ::unsetenv(kAsk);
    root() = QFile::decodeName(folder);
}

QString runCurrentTestOnSmallDisk(qint64 bytes)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir mountPoint;
    if (!test || !mountPoint.isValid())
        return QStringLiteral("no test or temporary folder");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kAsk),
               QString::number(bytes) + QLatin1Char(' ') + mountPoint.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    child.start(QCoreApplication::applicationFilePath(),
                {filter, QStringLiteral("--gtest_color=no")});
    // Generous: the machine may be loaded; CTest's own timeout still bounds the whole.
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished(10000);
        ADD_FAILURE() << "the run on a small disk did not end:\n" << child.readAll().toStdString();
        return {};
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == kCannot) {
        const qsizetype at = output.indexOf(QLatin1String(kCannotMark));
        if (at >= 0)
            return QStringLiteral("no tmpfs can be mounted here (") +
                   output.mid(at).section(QLatin1Char('\n'), 0, 0) + QLatin1Char(')');
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        !output.contains(QLatin1String("[  PASSED  ] 1 test")))
        ADD_FAILURE() << "on a small disk:\n" << output.toStdString();
    return {};
}

QString fillDisk(const QString &folder, qint64 leave)
{
    const QString path = folder + QStringLiteral("/filler");
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const QByteArray block(4096, 'f');
    struct statvfs st;
    while (::statvfs(QFile::encodeName(folder).constData(), &st) == 0) {
        const qint64 free = qint64(st.f_bavail) * qint64(st.f_frsize);
        if (free <= leave)
            break;
        const qint64 want = qMin<qint64>(block.size(), free - leave);
        if (::write(fd, block.constData(), size_t(want)) <= 0)
            break;
    }
    ::close(fd);
    return path;
}

} // namespace platform::testing
