#pragma once

// A real small filesystem for the tests of full disks: a tmpfs of a given size, mounted for one
// program in a private mount namespace (and a private user namespace unless this is root), so
// that nothing of the machine's mounts changes and the mount goes with the program. /dev/full
// and file-size limits fail every write at once; a full tmpfs takes what a buffer holds back and
// fails the final flush, as a full disk does.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

namespace storetest {

struct SmallFilesystemRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out, err;
};

class SmallFilesystem
{
public:
    // `mountPoint` must exist. The run ends within `ms`.
    static SmallFilesystemRun run(const QString &mountPoint, qint64 bytes, const QString &program,
                                  const QStringList &arguments, int ms = 120000)
    {
        QProcess p;
        p.start(QStringLiteral("unshare"), unshareArguments(mountPoint, bytes, program, arguments));
        SmallFilesystemRun r;
        r.finished = p.waitForFinished(ms);
        if (!r.finished) {
            p.kill();
            p.waitForFinished(10000);
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // Empty when a tmpfs can be mounted here; otherwise why not (the tests skip with it).
    static QString unavailable()
    {
        QTemporaryDir dir;
        const SmallFilesystemRun r = run(dir.path(), 64 * 1024, QStringLiteral("true"), {}, 30000);
        if (r.finished && r.exitCode == 0)
            return {};
        return QStringLiteral("no tmpfs can be mounted in a private namespace here (unshare: %1)")
            .arg(QString::fromLocal8Bit(r.err.trimmed()));
    }

private:
    static QStringList unshareArguments(const QString &mountPoint, qint64 bytes,
                                        const QString &program, const QStringList &arguments)
    {
        QStringList a;
        if (::geteuid() != 0)
            a << QStringLiteral("--user") << QStringLiteral("--map-root-user");
        a << QStringLiteral("--mount") << QStringLiteral("sh") << QStringLiteral("-c")
          << QStringLiteral("mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 125; shift 2; "
                            "exec \"$@\"")
          << QStringLiteral("sh") << QString::number(bytes) << mountPoint << program << arguments;
        return a;
    }
};

} // namespace storetest
