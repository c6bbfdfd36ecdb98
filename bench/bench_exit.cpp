// How long a desk takes to end with uploads and writes waiting for its embedded store, against
// the bound the README gives (the store's busy timeout, 5 s, and 2 s more), with each one saved
// or named: uploads, plain writes, and a photo still being encoded beside writes refused at once,
// the store's write lock held by another program for 0, 5, 12 or 30 s, and the desk ended by
// SIGTERM, SIGINT or its window's close.
// By default 2 and 6 of each; VELMORA_BENCH_EXIT=full: 1 to 6 of each (216 ends, about 25 min).
// VELMORA_DESK_PROBE: another build of the test version of the desk.

#include "support/DeskEnding.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using testing_support::DeskEnd;
using testing_support::DeskEndingCase;

namespace {

constexpr int kBoundMs = 5000 + 2000;

QProcessEnvironment environment(const QString &folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_CONFIG", folder + "/config/desk.conf");
    env.insert("XDG_CONFIG_HOME", folder + "/config");
    env.insert("XDG_DATA_HOME", folder + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool full = qEnvironmentVariable("VELMORA_BENCH_EXIT") == QLatin1String("full");
    const QList<int> counts = full ? QList<int>{1, 2, 3, 4, 5, 6} : QList<int>{2, 6};
    const QString probe = qEnvironmentVariable("VELMORA_DESK_PROBE", VELMORA_DESK_PROBE);
    QList<DeskEndingCase> cases;
    enum class Kind { Uploads, Writes, PhotoAndRefused };
    for (const Kind kind : {Kind::Uploads, Kind::Writes, Kind::PhotoAndRefused})
        for (int n : counts)
            for (int heldMs : {0, 5000, 12000, 30000})
                for (DeskEnd end : {DeskEnd::Sigterm, DeskEnd::Sigint, DeskEnd::WindowClosed}) {
                    DeskEndingCase c{0, 0, heldMs, end};
                    if (kind == Kind::Uploads)
                        c.uploads = n;
                    else if (kind == Kind::Writes)
                        c.writes = n;
                    else
                        c = {0, 0, heldMs, end, 1, n};
                    cases.append(c);
                }

    std::printf("desk endings: %lld cases, bound %.1f s from the end asked for\n",
                static_cast<long long>(cases.size()), kBoundMs / 1000.0);
    int late = 0, lost = 0, wrongStatus = 0, failed = 0;
    qint64 slowest = 0;
    for (const DeskEndingCase &c : cases) {
        QTemporaryDir dir;
        const auto r =
            testing_support::endDesk(probe, environment(dir.path()), dir.path(), c, 180000);
        const QString what = testing_support::describe(c);
        if (!r.failure.isEmpty()) {
            ++failed;
            std::printf("  %-72s not run: %s\n", qPrintable(what), qPrintable(r.failure));
            continue;
        }
        const bool statusRight =
            r.ended && r.normalExit && r.exitCode == (r.named.isEmpty() ? 0 : 3);
        late += !r.ended || r.endedAfterMs > kBoundMs;
        lost += !r.unnamed.isEmpty() || !r.namedSaved.isEmpty();
        wrongStatus += !statusRight;
        slowest = std::max(slowest, r.endedAfterMs);
        std::printf("  %-72s %6.2f s  exit %d  saved %lld named %lld%s%s%s\n", qPrintable(what),
                    r.endedAfterMs / 1000.0, r.exitCode, static_cast<long long>(r.saved.size()),
                    static_cast<long long>(r.named.size()),
                    r.ended && r.endedAfterMs <= kBoundMs ? "" : "  LATE",
                    r.unnamed.isEmpty() ? "" : qPrintable("  unnamed: " + r.unnamed.join(' ')),
                    r.namedSaved.isEmpty()
                        ? ""
                        : qPrintable("  named, yet saved: " + r.namedSaved.join(' ')));
        std::fflush(stdout);
    }
    std::printf("\n%-44s %10s  %s\n", "figure", "value", "goal");
    std::printf("%-44s %8.2f s  %s\n", "slowest end", slowest / 1000.0,
                slowest <= kBoundMs ? "met" : "MISSED");
    std::printf("%-44s %10d  %s\n", "ends past the bound", late, late == 0 ? "met" : "MISSED");
    std::printf("%-44s %10d  %s\n", "writes neither saved nor named (or misnamed)", lost,
                lost == 0 ? "met" : "MISSED");
    std::printf("%-44s %10d  %s\n", "exit status not as named", wrongStatus,
                wrongStatus == 0 ? "met" : "MISSED");
    if (failed)
        std::printf("%-44s %10d  MISSED\n", "cases that could not be run", failed);
    return 0;
}
