#include "StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is read on the main thread, [1] written by the handler.
int g_pair[2] = {-1, -1};
// The steady clock's nanoseconds at the first signal; 0 before one.
std::atomic<qint64> g_firstNs{0};
static_assert(std::atomic<qint64>::is_always_lock_free);

void onSignal(int)
{
    const int saved = errno;
    timespec now{};
    // QDeadlineTimer's clock; clock_gettime may be called in a signal handler.
    if (::clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
        qint64 none = 0;
        g_firstNs.compare_exchange_strong(none, qint64(now.tv_sec) * 1000000000 + now.tv_nsec);
    }
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing else is safe here.
    [[maybe_unused]] const ssize_t n = ::write(g_pair[1], &byte, 1);
    errno = saved;
}

} // namespace

bool StopSignals::install(QString *error)
{
    auto fail = [error](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (g_pair[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0)
        return fail("socketpair");
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT})
        if (::sigaction(number, &action, nullptr) != 0)
            return fail("sigaction");
    return true;
}

StopSignals::StopSignals(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
    if (g_pair[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(g_pair[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::received);
}

QDeadlineTimer StopSignals::firstReceivedAt()
{
    const qint64 ns = g_firstNs.load();
    if (ns == 0)
        return QDeadlineTimer(0);
    QDeadlineTimer at;
    at.setPreciseDeadline(ns / 1000000000, ns % 1000000000);
    return at;
}

void StopSignals::received()
{
    char bytes[16];
    while (::read(g_pair[0], bytes, sizeof bytes) > 0) {
    }
    m_window->close();
    // A dialog still open keeps the application alive after the window's close.
    QCoreApplication::quit();
}
