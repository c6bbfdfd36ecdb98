// A shared server off this machine is reached encrypted, with its certificate checked against the
// clinic's CA; a server on this machine as before. Live cases run against the plain test server
// and its TLS variant, both on loopback: a name other than localhost is given with
// hostaddr=127.0.0.1, so libpq checks the certificate against the name and connects to loopback.

#include "support/PgTestServer.h"
#include "support/StoreSuite.h"

#include "cloud/CloudApp.h"
#include "cloud/PostgresBackend.h"
#include "cloud/PostgresConnection.h"
#include "cloud/StoreFactory.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

using namespace cloud;
using namespace storetest;

namespace {

// The keyword given to libpq ahead of the address, or empty.
QString keyword(const PostgresTarget &target, const char *name)
{
    // keywords and values are parallel lists, read at the same index. The first keyword equal to
    // `name` gives its value. A keyword that was never given gives an empty string, and the tables
    // below read that as "none".
    for (std::size_t i = 0; i < target.keywords.size(); ++i)
        if (target.keywords[i] == name)
            return QString::fromUtf8(target.values[i]);
    return {};
}

// Each case feeds an address and a configured CA setting through parsePostgresTarget, then checks
// three things: which sslmode and sslrootcert keywords were put ahead of the address, and whether
// TLS is required. A host off this machine gets verify-full, and gets the setting as sslrootcert
// only when one is configured. Loopback, localhost and Unix sockets get neither. An sslmode or
// sslrootcert in the address itself suppresses what would otherwise be added.
TEST(PostgresTlsPolicy, VerifiesServersOffThisMachineUnlessTheAddressSaysOtherwise)
{
    // Cleared so that a host or CA taken from the runner's environment cannot change the verdict;
    // each case then depends only on its own address and setting.
    qunsetenv("PGHOST");
    qunsetenv("PGHOSTADDR");
    qunsetenv("PGSSLROOTCERT");
    // Only a path handed over as the setting; the cases check whether it comes back as the
    // sslrootcert keyword.
    const QString clinicCa = QStringLiteral("/etc/velmora/clinic-ca.crt");
    const struct
    {
        const char *address;
        QString setting;  // the configuration's sslrootcert
        const char *mode; // sslmode given ahead of the address; "" none
        // True when the setting must reappear as sslrootcert. With no setting this is false, and
        // the expected keyword is empty.
        bool caGiven;     // the setting given as sslrootcert
        bool requiresTls;
    } cases[] = {
        {"postgresql://desk@db.clinic.lan:5432/velmora", {}, "verify-full", false, true},
        {"postgresql://desk@db.clinic.lan:5432/velmora", clinicCa, "verify-full", true, true},
        {"postgresql://desk@192.168.1.20/velmora", clinicCa, "verify-full", true, true},
        {"postgres://desk@[fd00::20]/velmora", {}, "verify-full", false, true},
        // This machine: as before, and the CA setting does not apply to its own certificate.
        {"postgresql://desk@127.0.0.1:5432/velmora", clinicCa, "", false, false},
        {"postgresql://desk@127.8.9.10/velmora", clinicCa, "", false, false},
        {"postgresql://desk@localhost/velmora", clinicCa, "", false, false},
        {"postgresql://desk@LocalHost/velmora", {}, "", false, false},
        {"postgresql://desk@[::1]:5432/velmora", clinicCa, "", false, false},
        {"postgresql:///velmora", clinicCa, "", false, false},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql/velmora", {}, "", false, false},
        {"postgresql:///velmora?host=/var/run/postgresql", {}, "", false, false},
        // The name decides what the certificate must say; the address where it goes.
        {"postgresql://desk@db.clinic.lan/velmora?hostaddr=127.0.0.1",
         {},
         "verify-full",
         false,
         true},
        {"postgresql://desk@localhost/velmora?hostaddr=192.168.1.20",
         {},
         "verify-full",
         false,
         true},
        {"postgresql://desk@127.0.0.1.example.org/velmora", {}, "verify-full", false, true},
        {"postgresql://desk@localhost,db.clinic.lan/velmora", {}, "verify-full", false, true},
        // The address's own choices stand.
        {"postgresql://desk@db.clinic.lan/velmora?sslmode=disable", clinicCa, "", false, false},
        {"postgresql://desk@localhost/velmora?sslmode=prefer", clinicCa, "", false, false},
        {"postgresql://desk@localhost/velmora?sslmode=require", clinicCa, "", true, true},
        {"postgresql://desk@db.clinic.lan/velmora?sslrootcert=/srv/ca.crt", clinicCa, "verify-full",
         false, true},
        {"postgresql://desk@localhost/velmora?sslmode=verify-full", clinicCa, "", true, true},
    };
    // SCOPED_TRACE puts the address into any failure message, so a failing row can be told apart
    // in the long table.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        PostgresTarget target;
        QString error;
        // The fourth argument is the configured CA file. Cases without one pass a null QString,
        // which stands for "nothing configured".
        ASSERT_TRUE(parsePostgresTarget(QString::fromLatin1(c.address), &target, &error, c.setting))
            << error.toStdString();
        // A row's "" mode expects no sslmode keyword at all, because keyword() returns an empty
        // string for a missing keyword.
        EXPECT_EQ(keyword(target, "sslmode"), QLatin1String(c.mode));
        // When caGiven is false the keyword must be absent, even though a setting was configured
        // (as on loopback or when the address names its own sslrootcert).
        EXPECT_EQ(keyword(target, "sslrootcert"), c.caGiven ? c.setting : QString());
        // requiresTls is checked apart from the keywords because of the rows where the address's
        // own sslmode=require or verify-full makes TLS required while nothing is added.
        EXPECT_EQ(target.tls.requiresTls, c.requiresTls);
        // The address comes after these keywords, so its own settings win.
        EXPECT_EQ(target.keywords.back(), "dbname");
    }
}

// An address that names an sslmode weaker than verify-full for a host off this machine must fail
// to parse. For a host list, the refusal names the first such server; for hostaddr, it names the
// address the link would really go to. sslmode=disable, verify-full, and loopback with require are
// accepted.
TEST(PostgresTlsPolicy, AnAddressAskingLessThanAFullCheckOffThisMachineIsRefused)
{
    qunsetenv("PGHOST");
    qunsetenv("PGHOSTADDR");
    const struct
    {
        const char *address;
        // An empty string marks a row that must parse; every other row must be refused.
        const char *named; // the server in the refusal; empty: accepted
    } cases[] = {
        {"postgresql://desk@db.clinic.lan/velmora?sslmode=allow", "db.clinic.lan:5432/velmora"},
        {"postgresql://desk@db.clinic.lan/velmora?sslmode=prefer", "db.clinic.lan:5432/velmora"},
        {"postgresql://desk@db.clinic.lan/velmora?sslmode=require", "db.clinic.lan:5432/velmora"},
        {"postgresql://desk@db.clinic.lan/velmora?sslmode=verify-ca", "db.clinic.lan:5432/velmora"},
        {"postgresql://desk@localhost:5432,db.clinic.lan:5433/velmora?sslmode=require",
         "db.clinic.lan:5433/velmora"},
        {"postgresql://desk@localhost/velmora?hostaddr=192.168.1.20&sslmode=require",
         "192.168.1.20:5432/velmora"},
        {"postgresql://desk@db.clinic.lan/velmora?sslmode=disable", ""},
        {"postgresql://desk@db.clinic.lan/velmora?sslmode=verify-full", ""},
        {"postgresql://desk@127.0.0.1/velmora?sslmode=require", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        PostgresTarget target;
        QString error;
        const bool parsed = parsePostgresTarget(QString::fromLatin1(c.address), &target, &error);
        // `*c.named` is the first character, so an empty string takes this branch. Such a row only
        // needs a successful parse.
        if (!*c.named) {
            EXPECT_TRUE(parsed) << error.toStdString();
            continue;
        }
        EXPECT_FALSE(parsed);
        const QString mode = QString::fromLatin1(c.address).section(QLatin1Char('='), -1);
        // The message must name the server as "The shared store at HOST:PORT/DB ", quote the mode
        // followed by a comma, and point to verify-full as what is wanted.
        EXPECT_TRUE(error.contains(QStringLiteral("The shared store at %1 ").arg(c.named)) &&
                    error.contains(QStringLiteral("sslmode=%1,").arg(mode)) &&
                    error.contains(QLatin1String("verify-full")))
            << error.toStdString();
    }
}

// rootCertFile is resolved in this order: the address's own sslrootcert, then the configured
// setting, then ~/.postgresql/root.crt under the home folder. serverName is the host the
// certificate must name in every case.
TEST(PostgresTlsPolicy, MessagesNameTheCaFileThatIsUsed)
{
    // Cleared so the third case falls through to the home-folder file rather than to a path from
    // the environment.
    qunsetenv("PGSSLROOTCERT");
    const struct
    {
        const char *address;
        QString setting;
        QString file;
    } cases[] = {
        {"postgresql://desk@db.clinic.lan/velmora", QStringLiteral("/etc/clinic-ca.crt"),
         QStringLiteral("/etc/clinic-ca.crt")},
        {"postgresql://desk@db.clinic.lan/velmora?sslrootcert=/srv/ca.crt",
         QStringLiteral("/etc/clinic-ca.crt"), QStringLiteral("/srv/ca.crt")},
        {"postgresql://desk@db.clinic.lan/velmora",
         {},
         QDir::homePath() + QStringLiteral("/.postgresql/root.crt")},
    };
    // No SCOPED_TRACE here; the address is streamed into the first EXPECT instead.
    for (const auto &c : cases) {
        PostgresTarget target;
        QString error;
        ASSERT_TRUE(
            parsePostgresTarget(QString::fromLatin1(c.address), &target, &error, c.setting));
        EXPECT_EQ(target.tls.rootCertFile, c.file) << c.address;
        EXPECT_EQ(target.tls.serverName, QStringLiteral("db.clinic.lan"));
    }
}

// An IPv4 address of this machine's network card (not loopback), or empty.
QString networkAddress()
{
    // Walks getifaddrs() and returns the first IPv4 address that does not start with "127.". The
    // result is empty when the call fails or no such address exists, and callers then skip their
    // test. The list is freed on every path that got one.
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QString found;
    // The loop condition stops at the first address found, so the order of interfaces decides
    // which card is used.
    for (ifaddrs *i = list; i && found.isEmpty(); i = i->ifa_next) {
        // Entries with no address, or with a family other than IPv4, are passed over; inet_ntop
        // below is only valid for AF_INET.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, text,
                    sizeof text);
        if (!QByteArray(text).startsWith("127."))
            found = QString::fromLatin1(text);
    }
    ::freeifaddrs(list);
    return found;
}

// A listening TCP socket on `address` (any free port), served by a thread of its own that polls
// stopFd() beside fd() and returns once stopFd() is readable.
class Listener
{
public:
    // Binds to `address` with port zero, so the kernel picks a free port, and getsockname reads it
    // back. A failure at any step leaves m_port at 0; start() then runs nothing and the tests'
    // ASSERT_GT(port, 0) catches it. If socket() fails, m_fd is -1 and bind fails in turn.
    Listener(const QString &address, int backlog)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        // The same `size` goes into bind and is updated in place by getsockname.
        socklen_t size = sizeof at;
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::inet_pton(AF_INET, address.toLatin1().constData(), &at.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr *>(&at), size) != 0 ||
            ::listen(m_fd, backlog) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&at), &size) != 0 ||
            ::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        // Set only once every step, the stop pipe included, has succeeded, so a nonzero port also
        // means stopFd() is usable.
        m_port = ntohs(at.sin_port);
    }
    // The thread is stopped before the descriptors it polls are closed; otherwise it could poll
    // closed or reused numbers.
    ~Listener()
    {
        stop();
        // Members still at -1, after a failed constructor, are skipped.
        for (int fd : {m_fd, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }
    // A copy would close the same descriptors twice and could not own the thread.
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Runs `serve` on the thread, when the socket is listening.
    void start(std::function<void()> serve)
    {
        // Without a port no thread starts. stop() then sees an unjoinable thread and returns at
        // once.
        if (m_port > 0)
            m_thread = std::thread(std::move(serve));
    }
    // Tells the thread to end and waits for it. Owners call it first in their destructors, while
    // what the thread uses still lives.
    void stop()
    {
        // Safe to call twice: the owner's destructor and ~Listener both call it, and after the
        // first join the thread is no longer joinable.
        if (!m_thread.joinable())
            return;
        // One byte makes stopFd() readable. Each serving loop checks that entry first after poll
        // and breaks.
        [[maybe_unused]] const auto n = ::write(m_stop[1], "x", 1);
        m_thread.join();
    }
    // fd() is polled for new links and stopFd() for the end; both are used only by the serving
    // thread.
    int fd() const { return m_fd; }
    int stopFd() const { return m_stop[0]; }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    // m_stop[0] is the read end polled by the thread; m_stop[1] is the write end used by stop().
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// Relays TCP connections made to `address` on to a loopback port, so that a server on this
// machine is reached as if it were elsewhere on the network. A slow network is played by holding
// back what the server sends: its first answer on a link by `firstDelayMs`, each later one by
// `delayMs` (in order, without holding up the relay's other links).
class Relay
{
public:
    // Members are initialised in declaration order, so m_target, the delays and m_accepted are set
    // before m_listener is built and its thread starts run(). The backlog is 8.
    Relay(const QString &address, int target, int firstDelayMs = 0, int delayMs = 0)
        : m_target(target), m_firstDelayMs(firstDelayMs), m_delayMs(delayMs), m_listener(address, 8)
    {
        // Nothing runs if the listener failed; port() then reports 0.
        m_listener.start([this] { run(); });
    }
    // The thread goes before the members it uses.
    ~Relay() { m_listener.stop(); }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;
    // The port on `address` that clients connect to; the loopback target stays hidden behind it.
    int port() const { return m_listener.port(); }
    // Links taken so far.
    int accepted() const { return m_accepted; }

private:
    // One relayed connection. `held` is a queue of server bytes, each with the time it may be sent
    // to the client. Due times never decrease along the queue, so only the front needs checking.
    struct Link
    {
        int client;
        int server;
        // Decides which delay applies: before the first server bytes it is firstDelayMs,
        // afterwards delayMs.
        bool answered = false;     // the server sent something already
        // The server side stays in the link until `held` drains, so a server that answers and
        // closes at once still gets its answer delivered after the delay.
        bool serverClosed = false; // delivered what is held, then closed
        std::deque<std::pair<QDeadlineTimer, QByteArray>> held;
    };

    // MSG_NOSIGNAL makes a peer that has gone away return an error rather than raise SIGPIPE in
    // the test process. A short send counts as failure, and the link is dropped.
    static bool forward(int to, const char *bytes, qsizetype size)
    {
        return ::send(to, bytes, std::size_t(size), MSG_NOSIGNAL) == size;
    }

    // A single thread serves every link with poll. Client bytes pass through at once, and server
    // bytes wait in `held` until they are due.
    void run()
    {
        std::vector<Link> links;
        for (;;) {
            // Rebuilt each round. Entry 0 is the stop pipe and entry 1 the listener. Link i has
            // its client at 2+2i and its server at 3+2i, in the same order as `links`.
            std::vector<pollfd> fds{{m_listener.stopFd(), POLLIN, 0}, {m_listener.fd(), POLLIN, 0}};
            // The earliest due time among the queue fronts. It bounds poll's wait, so held bytes
            // leave on time even when no descriptor is ready.
            QDeadlineTimer next(QDeadlineTimer::Forever);
            for (const Link &l : links) {
                fds.push_back({l.client, POLLIN, 0});
                // poll ignores a negative descriptor, so a server side already at end of file is
                // not reported again on every round.
                fds.push_back({l.serverClosed ? -1 : l.server, POLLIN, 0});
                if (!l.held.empty())
                    next = std::min(next, l.held.front().first);
            }
            // -1 means wait with no bound when nothing is held; otherwise wait for the time left,
            // never less than 0. For example, a front due in 350 ms makes poll wait at most 350
            // ms.
            const int timeout =
                next.isForever() ? -1 : int(std::max<qint64>(0, next.remainingTime()));
            // A failed poll, such as one interrupted by a signal, simply starts another round.
            if (::poll(fds.data(), fds.size(), timeout) < 0)
                continue;
            // Stopping takes priority over any other ready entry in the same round.
            if (fds[0].revents)
                break;
            // Links that remain are moved into `open`. Closed ones drop out before the next
            // round's pollfd list is built from `links`.
            std::vector<Link> open;
            for (std::size_t i = 0; i < links.size(); ++i) {
                Link &l = links[i];
                bool alive = true;
                char buffer[16384];
                // POLLHUP and POLLERR are read too, so that read returns 0 or -1 and the link is
                // closed instead of being polled again forever.
                if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::read(l.client, buffer, sizeof buffer);
                    // A client at end of file, a read error or a failed forward ends the whole
                    // link.
                    alive = n > 0 && forward(l.server, buffer, n);
                }
                if (alive && (fds[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::read(l.server, buffer, sizeof buffer);
                    if (n > 0) {
                        // The delay counts from when the bytes arrive. The max with the last
                        // queued item keeps the order. For example, with firstDelayMs 9000 and
                        // delayMs 0, a first chunk due at t+9000 followed by one at t+10 would be
                        // due at t+10, but it is lifted to t+9000.
                        QDeadlineTimer due(l.answered ? m_delayMs : m_firstDelayMs);
                        if (!l.held.empty())
                            due = std::max(due, l.held.back().first);
                        l.held.emplace_back(due, QByteArray(buffer, n));
                        l.answered = true;
                    } else {
                        // A read of 0 or -1 from the server side marks it closed; what is already
                        // held is still delivered.
                        l.serverClosed = true;
                    }
                }
                // Every chunk now due goes out in order, in the same round. A failed send stops
                // the loop and closes the link.
                while (alive && !l.held.empty() && l.held.front().first.hasExpired()) {
                    const QByteArray &bytes = l.held.front().second;
                    alive = forward(l.client, bytes.constData(), bytes.size());
                    l.held.pop_front();
                }
                // A link is closed when either side failed, or when the server has closed and
                // nothing is left to deliver.
                if (alive && !(l.serverClosed && l.held.empty())) {
                    open.push_back(std::move(l));
                } else {
                    ::close(l.client);
                    ::close(l.server);
                }
            }
            links = std::move(open);
            // New links are taken after serving the existing ones, so a new link enters the pollfd
            // list in the next round.
            if (fds[1].revents & POLLIN) {
                // accept4 with SOCK_CLOEXEC, so a child such as a desk process started by a test
                // does not inherit relayed sockets.
                const int accepted = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(quint16(m_target));
                // The target is always a loopback port; `address` only decides where clients see
                // the server.
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // A blocking connect to loopback. A refused target closes the accepted client at
                // once, which the client sees as a dropped connection.
                if (accepted >= 0 &&
                    ::connect(server, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
                    links.push_back({accepted, server, false, false, {}});
                    // Atomic because the test thread reads it through accepted() while this thread
                    // counts.
                    ++m_accepted;
                } else {
                    ::close(accepted);
                    ::close(server);
                }
            }
        }
        // On stop, every link still open is closed from this thread before run() returns and
        // join() completes.
        for (const Link &l : links) {
            ::close(l.client);
            ::close(l.server);
        }
    }

    int m_target;
    int m_firstDelayMs;
    int m_delayMs;
    std::atomic<int> m_accepted{0};
    Listener m_listener;
};

// A stand-in for a server elsewhere on the network, on the network card's address: it speaks just
// enough of the protocol to get a password out of a client (encryption requests are turned down,
// a startup message is answered with a request for the password in clear) and counts what it is
// sent.
class FakeServer
{
public:
    // Counters for the fake server, kept together so that seen() copies them in one locked step.
    struct Seen
    {
        int connections = 0;
        // Recomputed at the end of each round of run(). The tests wait for it to be 0 to know the
        // fake has seen every link it took closed.
        int open = 0;      // links not yet closed by the client (or the fake)
        int startups = 0;  // startup messages (they carry the user name)
        int passwords = 0; // password messages
        int queries = 0;
        // Everything any client sent, in arrival order, across all links. Searched for the
        // password.
        QByteArray bytes; // everything received
    };

    // Backlog 64, so many quick connection attempts are not refused by a full queue.
    explicit FakeServer(const QString &address) : m_listener(address, 64)
    {
        m_listener.start([this] { run(); });
    }
    // The thread goes before the members it uses.
    ~FakeServer() { m_listener.stop(); }
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;
    int port() const { return m_listener.port(); }
    // Returns a copy taken under the mutex, so the test thread gets a consistent set while run()
    // keeps counting.
    Seen seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    // State of one link. `buffer` keeps bytes until a whole message is there. `started` switches
    // from the untyped first messages to typed ones.
    struct Client
    {
        int fd;
        QByteArray buffer;
        bool started = false;
    };

    // Reads a big-endian 32-bit integer at byte offset `at`. The callers check that the buffer is
    // long enough first.
    static std::int32_t int32At(const QByteArray &b, int at)
    {
        return qFromBigEndian<std::int32_t>(b.constData() + at);
    }
    // The result is ignored; a failed send shows up on the next read from that client.
    static void send(int fd, const QByteArray &bytes)
    {
        [[maybe_unused]] const auto n =
            ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
    }

    // Handles the whole messages in the client's buffer; false when the link is to be closed.
    bool handle(Client &c)
    {
        // Consumes every complete message in the buffer and returns true when more bytes are
        // needed. Any length outside the accepted bounds, or any message the fake does not handle,
        // returns false, and run() closes the link.
        for (;;) {
            // Before startup, a message is a 4-byte length that counts itself, followed by a
            // 4-byte code. Eight bytes are needed before anything can be decided.
            if (!c.started) {
                if (c.buffer.size() < 8)
                    return true;
                const std::int32_t length = int32At(c.buffer, 0), code = int32At(c.buffer, 4);
                // Lengths below 8 or above 10000 end the link; they also keep a bad length from
                // making the fake wait for bytes that never come.
                if (length < 8 || length > 10000)
                    return false;
                // Part of a message: wait for more bytes.
                if (c.buffer.size() < length)
                    return true;
                // The message is removed before it is acted on, so `continue` looks at whatever
                // follows it.
                c.buffer.remove(0, length);
                // The single-byte "N" turns encryption down. The client may then send its startup
                // message on the same link, and the loop goes on to read it.
                if (code == 80877103 || code == 80877104) { // TLS or GSSAPI encryption request
                    send(c.fd, "N");
                    continue;
                }
                // Any other code before startup closes the link.
                if (code != 196608)
                    return false;
                // Counted, then answered; from here on, every message is a type byte followed by a
                // length that counts itself but not the type.
                c.started = true;
                ++m_seen.startups;
                send(c.fd, QByteArray("R\0\0\0\x08\0\0\0\x03", 9)); // password in clear, please
                continue;
            }
            // Five bytes are needed: one for the type and four for the length.
            if (c.buffer.size() < 5)
                return true;
            const char type = c.buffer.at(0);
            const std::int32_t length = int32At(c.buffer, 1);
            if (length < 4 || length > 100000)
                return false;
            // The whole message takes 1 + length bytes; for example, a length of 12 needs 13 bytes
            // in the buffer.
            if (c.buffer.size() < 1 + length)
                return true;
            c.buffer.remove(0, 1 + length);
            // Q and P are both counted as queries; the tests expect this to stay at zero.
            if (type == 'Q' || type == 'P')
                ++m_seen.queries;
            // A password message is counted, and the link is closed without an answer, so the
            // client gets no further.
            if (type == 'p') {
                ++m_seen.passwords;
                return false;
            }
        }
    }

    // Same shape as Relay::run: stop pipe first, listener second, then one entry per client at
    // 2+i. There is no timeout, since nothing is held back.
    void run()
    {
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> fds{{m_listener.stopFd(), POLLIN, 0}, {m_listener.fd(), POLLIN, 0}};
            for (const Client &c : clients)
                fds.push_back({c.fd, POLLIN, 0});
            // An interrupted poll just starts another round.
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            // Held for the rest of the round, so that handle()'s counters, the bytes and `open`
            // change together as seen() reads them.
            std::lock_guard<std::mutex> lock(m_mutex);
            std::vector<Client> open;
            for (std::size_t i = 0; i < clients.size(); ++i) {
                Client &c = clients[i];
                bool alive = true;
                // POLLHUP and POLLERR lead to a read that returns 0 or -1, which closes the
                // client.
                if (fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    char buffer[16384];
                    const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
                    alive = n > 0;
                    if (alive) {
                        c.buffer.append(buffer, n);
                        // Bytes are recorded before handle() runs, so a message that closes the
                        // link is still searchable.
                        m_seen.bytes.append(buffer, n);
                        alive = handle(c);
                    }
                }
                if (alive)
                    open.push_back(std::move(c));
                else
                    ::close(c.fd);
            }
            clients = std::move(open);
            // Counted when accepted, before anything is read, so `connections` rises even for a
            // client that sends nothing.
            if (fds[1].revents & POLLIN) {
                const int accepted = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted >= 0) {
                    ++m_seen.connections;
                    clients.push_back({accepted, {}, false});
                }
            }
            // Set after accepting, so a link taken in this round is counted as open.
            m_seen.open = int(clients.size());
        }
        // Clients still connected at stop are closed from this thread.
        for (const Client &c : clients)
            ::close(c.fd);
    }

    mutable std::mutex m_mutex;
    Seen m_seen;
    Listener m_listener;
};

// A loopback port that nothing listens on (a local server that is down).
int closedPort()
{
    // Binds loopback with port zero, reads the chosen port and closes the socket without ever
    // listening. A connection there is then refused. The result is 0 if bind or getsockname fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&at), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size) == 0)
        port = ntohs(at.sin_port);
    ::close(fd);
    return port;
}

// A socket listens but never accepts. The kernel completes the TCP handshake, nothing reads, and
// only connect_timeout ends the wait. A stop descriptor that is already readable must end the wait
// as well.
TEST(PostgresConnect, ASilentServerIsGivenUpAndAStopEndsTheWait)
{
    // A server that takes the link and never answers: the kernel accepts it, nobody reads.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    // Port zero again: the kernel picks one, and getsockname reads it into `at`.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&at), size), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&at), &size), 0);
    // connect_timeout=2 keeps the case short.
    PostgresTarget target;
    QString error;
    ASSERT_TRUE(parsePostgresTarget(
        QStringLiteral("postgresql://desk@127.0.0.1:%1/velmora?connect_timeout=2")
            .arg(ntohs(at.sin_port)),
        &target, &error));

    // No stop descriptor is passed here, so only the timeout can end the attempt.
    const PostgresLink given = connectPostgres(target);
    EXPECT_FALSE(given.conn);
    // refused must stay false: the kernel accepted the connection, and this is a timeout, not a
    // refusal.
    EXPECT_FALSE(given.refused);
    EXPECT_TRUE(given.error.contains(QLatin1String("timeout expired")))
        << given.error.toStdString();
    // The message must name the server as host:port/db.
    EXPECT_TRUE(
        given.error.contains(QStringLiteral("127.0.0.1:%1/velmora").arg(ntohs(at.sin_port))))
        << given.error.toStdString();

    // A byte is written before the call, so the stop end is readable from the start and the
    // attempt ends without waiting for the timeout.
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    const PostgresLink stopped = connectPostgres(target, stop[0]);
    EXPECT_FALSE(stopped.conn);
    EXPECT_TRUE(stopped.stopped);
    // The silent socket stays open until here, so its backlog keeps accepting during both
    // attempts.
    for (int fd : {stop[0], stop[1], silent})
        ::close(fd);
}

// Chooses which test server's user, port and database address() uses.
enum class Server { Plain, Tls };
// The CA file configured as sslRootCert. None is an empty setting, Right is the test CA, Other is
// a CA that did not sign the server, and Missing is a path that cannot exist.
enum class Ca { None, Right, Other, Missing };

class PgTls : public ::testing::Test
{
protected:
    // The plain server is required, or the test is skipped, much as in the other test file. The
    // TLS server is only present under the test runner. When CI or the TLS folder variable is set,
    // its absence is a failure; otherwise the test is skipped.
    void SetUp() override
    {
        QString why;
        const QString plain = pgTestServerUrl(&why);
        if (plain.isEmpty()) {
            if (pgServerRequired())
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        if (!pgTlsTestServer(&m_server, &why)) {
            // Only CTest starts the TLS server; a server of one's own (VELMORA_TEST_PG) has none.
            if (qEnvironmentVariableIsSet("CI") ||
                qEnvironmentVariableIsSet("VELMORA_TEST_PG_TLS_DIR"))
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        // Databases are made on both servers, so each test works on databases of its own.
        m_plain = std::make_unique<PgTestDatabase>(plain);
        m_tls = std::make_unique<PgTestDatabase>(m_server.url);
        ASSERT_TRUE(m_plain->isValid()) << m_plain->error().toStdString();
        ASSERT_TRUE(m_tls->isValid()) << m_tls->error().toStdString();
    }
    // Undoes CloudApp::configure, which one test calls; later tests then start without a
    // configured app.
    void TearDown() override { CloudApp::reset(); }

    // A store address for one of the servers under `host` ("NAME": the certificate's name,
    // "SOCKET": the plain server's socket folder), with query parameters ("CA": the right CA).
    QString address(Server server, QString host, QString params) const
    {
        // User, port and database path come from the chosen server's URL; only the host and
        // parameters are replaced.
        const QUrl url((server == Server::Tls ? m_tls : m_plain)->url());
        if (host == QLatin1String("NAME"))
            host = m_server.name;
        if (host == QLatin1String("SOCKET"))
            host = socketFolder();
        // Every "CA" in the parameters becomes the percent-encoded CA path, for example
        // "sslrootcert=CA".
        params.replace(QLatin1String("CA"),
                       QString::fromLatin1(QUrl::toPercentEncoding(m_server.caFile)));
        // Concatenated: the encoded host holds "%2F", which arg() would take for a marker.
        return QStringLiteral("postgresql://") + url.userName() + QLatin1Char('@') +
               QString::fromLatin1(QUrl::toPercentEncoding(host)) + QLatin1Char(':') +
               QString::number(url.port()) + url.path() +
               (params.isEmpty() ? QString() : QLatin1Char('?') + params);
    }
    QString caFile(Ca ca) const
    {
        switch (ca) {
        case Ca::None:
            return {};
        case Ca::Right:
            return m_server.caFile;
        case Ca::Other:
            return m_server.otherCaFile;
        case Ca::Missing:
            // The folder does not exist, so the file cannot be created by chance. The expected
            // refusal matches its file name, "clinic-ca.crt does not exist".
            return QDir::tempPath() + QStringLiteral("/no-such-folder/clinic-ca.crt");
        }
        return {};
    }
    // Asks the plain server where its sockets are and takes the first entry of the comma-separated
    // list. It returns an empty string if the query fails.
    QString socketFolder() const
    {
        PGconn *conn = PQconnectdb(m_plain->url().toUtf8().constData());
        PGresult *r = PQexec(conn, "SHOW unix_socket_directories");
        const QString folder = PQresultStatus(r) == PGRES_TUPLES_OK
                                   ? QString::fromUtf8(PQgetvalue(r, 0, 0)).section(',', 0, 0)
                                   : QString();
        PQclear(r);
        PQfinish(conn);
        return folder;
    }

    // Filled by pgTlsTestServer: the URL, the certificate's name, the right CA file and another CA
    // file.
    PgTlsTestServer m_server;
    std::unique_ptr<PgTestDatabase> m_plain, m_tls;
};

// Saves a document through the store and reads it back.
bool roundTrip(const OpenedStore &store, std::string *why)
{
    // A save is answered within its own 9 s, the making of a new link included. What is tried
    // here is that the store works, not how fast a loaded machine makes a link: the save's link
    // is made first, within the address's connect_timeout (30 s where a loaded machine's
    // handshake is allowed for), as the read's link is on first use. The answers are waited for
    // as long.
    constexpr int kAnswerMs = 65000;
    // Only a PostgreSQL backend is connected ahead of time; other backends go straight to the
    // save.
    if (auto *postgres = dynamic_cast<PostgresBackend *>(store.documents.get())) {
        Error error;
        if (!postgres->connect(&error)) {
            *why = error.message.toStdString();
            return false;
        }
    }
    Firestore db(store.documents);
    auto ref = db.collection("patients").document("p1");
    // await gives back an error when the save fails and nothing when it succeeds; its message goes
    // to `why`.
    if (auto error = await([&](Completion c) { ref.setData({{"name", "Ada"}}, c); }, kAnswerMs)) {
        *why = error->message.toStdString();
        return false;
    }
    // Stays empty until the read's callback runs. A missing document yields an empty Value, which
    // fails the comparison with "Ada".
    std::optional<Value> name;
    ref.getDocument([&](const DocumentSnapshot *s, const Error *e) {
        name = s ? s->get("name") : Value();
        if (e)
            *why = e->message.toStdString();
    });
    // False on a timeout, on a read error, or on a different value.
    return waitFor([&] { return name.has_value(); }, kAnswerMs) && *name == Value("Ada");
}

// Opens a store for each row and expects either a refusal containing the given text, or a store
// that saves and reads back. A refusal must also name the server's port and must not show the user
// name.
TEST_F(PgTls, OpensOnlyAServerItCanTrust)
{
    const struct
    {
        const char *name;
        Server server;
        const char *host;
        const char *params;
        Ca setting;
        // Empty means the store must open and pass roundTrip.
        const char *refusal;        // empty: the store opens and works
        // Set only for the rows that test PGSSLMODE; the other rows leave the variable unset.
        const char *pgSslMode = ""; // PGSSLMODE in the environment
    } cases[] = {
        {"the right CA", Server::Tls, "NAME", "hostaddr=127.0.0.1", Ca::Right, ""},
        {"the right CA in the address", Server::Tls, "NAME", "hostaddr=127.0.0.1&sslrootcert=CA",
         Ca::Other, ""},
        {"another CA", Server::Tls, "NAME", "hostaddr=127.0.0.1", Ca::Other,
         "could not prove that it is the clinic's server"},
        {"a name the certificate is not for", Server::Tls, "other.clinic.test",
         "hostaddr=127.0.0.1", Ca::Right, "is not made out for the name other.clinic.test"},
        {"no CA file", Server::Tls, "NAME", "hostaddr=127.0.0.1", Ca::Missing,
         "clinic-ca.crt does not exist"},
        {"a server without TLS", Server::Plain, "NAME", "hostaddr=127.0.0.1", Ca::Right,
         "does not offer an encrypted connection"},
        {"a server without TLS, sslmode=disable", Server::Plain, "NAME",
         "hostaddr=127.0.0.1&sslmode=disable", Ca::None, ""},
        {"loopback without TLS", Server::Plain, "127.0.0.1", "", Ca::Right, ""},
        {"localhost without TLS", Server::Plain, "localhost", "", Ca::Right, ""},
        {"a Unix socket", Server::Plain, "SOCKET", "", Ca::Right, ""},
        // Its own certificate is not checked against the clinic's CA on this machine.
        {"loopback with TLS", Server::Tls, "127.0.0.1", "", Ca::Other, ""},
        // A weaker PGSSLMODE is named as such, whatever else the server would have failed on.
        {"PGSSLMODE=require, no CA file", Server::Tls, "NAME", "hostaddr=127.0.0.1", Ca::Missing,
         "sslmode=require (from PGSSLMODE)", "require"},
        {"PGSSLMODE=prefer, a server without TLS", Server::Plain, "NAME", "hostaddr=127.0.0.1",
         Ca::Right, "sslmode=prefer (from PGSSLMODE)", "prefer"},
        {"PGSSLMODE=allow, a server without TLS", Server::Plain, "NAME", "hostaddr=127.0.0.1",
         Ca::None, "sslmode=allow (from PGSSLMODE)", "allow"},
        {"PGSSLMODE=verify-ca, the right CA", Server::Tls, "NAME", "hostaddr=127.0.0.1", Ca::Right,
         "sslmode=verify-ca (from PGSSLMODE)", "verify-ca"},
        {"PGSSLMODE=disable", Server::Plain, "NAME", "hostaddr=127.0.0.1", Ca::Right,
         "sslmode=disable (from PGSSLMODE)", "disable"},
        {"PGSSLMODE=require, the address's own verify-full", Server::Tls, "NAME",
         "hostaddr=127.0.0.1&sslmode=verify-full&sslrootcert=CA", Ca::None, "", "require"},
        {"PGSSLMODE=verify-full", Server::Tls, "NAME", "hostaddr=127.0.0.1", Ca::Right, "",
         "verify-full"},
        {"PGSSLMODE=prefer on loopback", Server::Plain, "127.0.0.1", "", Ca::Right, "", "prefer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloudOptions options;
        options.store =
            address(c.server, QString::fromLatin1(c.host), QString::fromLatin1(c.params));
        // The configured CA, as opposed to one given in the address; Ca::None leaves it empty.
        options.sslRootCert = caFile(c.setting);
        OpenedStore store;
        QString error;
        // Set only around openStore and unset straight after, so no later row inherits a mode.
        if (*c.pgSslMode)
            qputenv("PGSSLMODE", c.pgSslMode);
        const bool opened = openStore(options, &store, &error);
        qunsetenv("PGSSLMODE");
        if (*c.refusal) {
            ASSERT_FALSE(opened);
            EXPECT_TRUE(error.contains(QLatin1String(c.refusal))) << error.toStdString();
            // A refusal caused by PGSSLMODE must also say what is wanted instead.
            if (*c.pgSslMode) {
                EXPECT_TRUE(error.contains(QLatin1String("sslmode=verify-full")))
                    << error.toStdString();
            }
            // The server is named by its port, as in ":5432/", taken from the store address.
            EXPECT_TRUE(error.contains(QStringLiteral(":%1/").arg(QUrl(options.store).port())))
                << "names the server: " << error.toStdString();
            const QString user = QUrl(options.store).userName();
            // Neither user@ nor a quoted user name may appear in a refusal.
            EXPECT_FALSE(error.contains(user + '@') || error.contains('"' + user + '"'))
                << error.toStdString();
            continue;
        }
        ASSERT_TRUE(opened) << error.toStdString();
        std::string why;
        EXPECT_TRUE(roundTrip(store, &why)) << why;
    }
}

// Servers named outside the store address, by a service file, PGSERVICE, PGHOST or PGHOSTADDR,
// must be judged by the connection libpq actually makes. A refusal names the certificate's name
// and the port of the server reached.
TEST_F(PgTls, TheConnectionMadeDecidesHoweverTheServerIsNamed)
{
    // A service file or the environment may name a server the store address does not show.
    QTemporaryDir dir;
    const QUrl plain(m_plain->url()), tls(m_tls->url());
    // One service-file section; `more` adds extra lines such as sslmode and sslrootcert.
    auto entry = [](const QString &section, const QUrl &url, const QString &host,
                    const QString &more) {
        return QStringLiteral("[%1]\nhost=%2\nport=%3\ndbname=%4\nuser=%5\n%6")
            .arg(section, host, QString::number(url.port()), url.path().mid(1), url.userName(),
                 more);
    };
    const QString named = m_server.name + QStringLiteral("\nhostaddr=127.0.0.1");
    QFile services(dir.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    // Six sections: plain with no mode; TLS with no mode; verify-full with the right CA;
    // verify-full with another CA; verify-ca; and localhost.
    services.write(
        (entry(QStringLiteral("plain"), plain, named, {}) +
         entry(QStringLiteral("tls"), tls, named, {}) +
         entry(QStringLiteral("verified"), tls, named,
               QStringLiteral("sslmode=verify-full\nsslrootcert=") + m_server.caFile + '\n') +
         entry(QStringLiteral("untrusted"), tls, named,
               QStringLiteral("sslmode=verify-full\nsslrootcert=") + m_server.otherCaFile + '\n') +
         entry(QStringLiteral("verify-ca"), tls, named,
               QStringLiteral("sslmode=verify-ca\nsslrootcert=") + m_server.caFile + '\n') +
         entry(QStringLiteral("here"), plain, QStringLiteral("localhost"), {}))
            .toUtf8());
    services.close();
    // Names no host, so the host comes from PGHOST in the row that uses it.
    const QString plainQuery =
        QStringLiteral("postgresql:///%1?port=%2&user=%3")
            .arg(plain.path().mid(1), QString::number(plain.port()), plain.userName());
    const struct
    {
        const char *name;
        QString store;
        QList<std::pair<const char *, QString>> environment;
        const char *refusal; // empty: the store opens and works
        // Which server's port the refusal must show, always under the certificate's name.
        Server server;       // named in the refusal, by the certificate's name
    } cases[] = {
        {"a service entry naming another server",
         QStringLiteral("postgresql://?service=plain"),
         {},
         "sslmode=prefer",
         Server::Plain},
        {"a service entry, encrypted but unchecked",
         QStringLiteral("postgresql://?service=tls"),
         {},
         "sslmode=prefer",
         Server::Tls},
        {"a service entry that checks the certificate",
         QStringLiteral("postgresql://?service=verified"),
         {},
         "",
         Server::Tls},
        {"a service entry checking against another CA",
         QStringLiteral("postgresql://?service=untrusted"),
         {},
         "could not prove that it is the clinic's server",
         Server::Tls},
        {"a service entry with verify-ca",
         QStringLiteral("postgresql://?service=verify-ca"),
         {},
         "sslmode=verify-ca",
         Server::Tls},
        {"a service entry for this machine",
         QStringLiteral("postgresql://?service=here"),
         {},
         "",
         Server::Plain},
        {"PGSERVICE",
         QStringLiteral("postgresql://"),
         {{"PGSERVICE", QStringLiteral("plain")}},
         "sslmode=prefer",
         Server::Plain},
        {"PGHOST and PGHOSTADDR",
         plainQuery,
         {{"PGHOST", m_server.name}, {"PGHOSTADDR", QStringLiteral("127.0.0.1")}},
         "does not offer an encrypted connection",
         Server::Plain},
        {"PGHOSTADDR on loopback with localhost",
         address(Server::Plain, QStringLiteral("localhost"), {}),
         {{"PGHOSTADDR", QStringLiteral("127.0.0.1")}},
         "",
         Server::Plain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // PGSERVICEFILE points libpq at the file written above, for this row only.
        qputenv("PGSERVICEFILE", services.fileName().toUtf8());
        for (const auto &[key, value] : c.environment)
            qputenv(key, value.toUtf8());
        CloudOptions options;
        options.store = c.store;
        options.sslRootCert = m_server.caFile;
        OpenedStore store;
        QString error;
        const bool opened = openStore(options, &store, &error);
        std::string why;
        // The round trip runs before the variables are unset, so every link it makes sees the same
        // service file and environment.
        const bool works = opened && roundTrip(store, &why);
        // The store is released while the row's environment still holds, before the variables are
        // removed.
        store = OpenedStore();
        for (const auto &[key, value] : c.environment)
            qunsetenv(key);
        qunsetenv("PGSERVICEFILE");
        if (*c.refusal) {
            ASSERT_FALSE(opened);
            EXPECT_TRUE(error.contains(QLatin1String(c.refusal))) << error.toStdString();
            // The name is the certificate's name from the service entry or PGHOST, never the empty
            // host of the store address.
            const QUrl named(c.server == Server::Tls ? tls : plain);
            EXPECT_TRUE(
                error.contains(QStringLiteral("%1:%2/").arg(m_server.name).arg(named.port())))
                << "names the server reached: " << error.toStdString();
            continue;
        }
        ASSERT_TRUE(opened) << error.toStdString();
        EXPECT_TRUE(works) << why;
    }
}

// The store address says localhost, but PGHOSTADDR sends the link to the card's address, where a
// relay forwards to the plain server. This is a link off this machine without TLS, so it must be
// refused and named by the card's address.
TEST_F(PgTls, PGHOSTADDROffThisMachineIsJudgedByWhereTheLinkGoes)
{
    // The address says localhost; PGHOSTADDR sends the link to the network card's address.
    const QString card = networkAddress();
    if (card.isEmpty())
        GTEST_SKIP() << "this machine has no network address besides loopback";
    const QUrl plain(m_plain->url());
    // A relay with no delays, reached on the card's address.
    Relay relay(card, plain.port());
    ASSERT_GT(relay.port(), 0);
    CloudOptions options;
    options.store = QStringLiteral("postgresql://%1@localhost:%2%3")
                        .arg(plain.userName(), QString::number(relay.port()), plain.path());
    options.sslRootCert = m_server.caFile;
    // Unset straight after openStore, so the second open below goes to localhost.
    qputenv("PGHOSTADDR", card.toLatin1());
    OpenedStore store;
    QString error;
    const bool opened = openStore(options, &store, &error);
    qunsetenv("PGHOSTADDR");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(error.contains(QLatin1String("sslmode=prefer"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("%1:%2/").arg(card).arg(relay.port())))
        << "names where the link went: " << error.toStdString();
    // The same address without PGHOSTADDR stays on this machine: allowed.
    options.store = address(Server::Plain, QStringLiteral("localhost"), {});
    // The same store options apart from the address; the earlier failure left nothing behind that
    // would block this.
    ASSERT_TRUE(openStore(options, &store, &error)) << error.toStdString();
}

// A fake server on the card's address takes the place of a server off this machine, with the
// password set in PGPASSWORD. Whichever way the store names the server, it must be refused before
// any startup message, password or query is sent. Rows refused from the address alone must not
// connect at all.
TEST_F(PgTls, AServerOffThisMachineHearsNoPasswordBeforeItIsJudged)
{
    const QString card = networkAddress();
    if (card.isEmpty())
        GTEST_SKIP() << "this machine has no network address besides loopback";
    FakeServer fake(card);
    ASSERT_GT(fake.port(), 0);
    const QString port = QString::number(fake.port());
    // Nothing listens on this loopback port, so the [listed] host list fails on its first server
    // and moves to the fake.
    const QString closed = QString::number(closedPort());
    QTemporaryDir dir;
    QFile services(dir.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write(QStringLiteral("[fake]\nhost=%1\nport=%2\ndbname=velmora\nuser=desk\n"
                                  "[listed]\nhost=127.0.0.1,%1\nport=%3,%2\ndbname=velmora\n"
                                  "user=desk\n")
                       .arg(card, port, closed)
                       .toUtf8());
    services.close();
    // CARD and PORT in a row's text become the card's address and the fake's port.
    auto fill = [&](QString text) {
        return text.replace(QLatin1String("CARD"), card).replace(QLatin1String("PORT"), port);
    };
    // The password is given through PGPASSWORD; the fake's recorded bytes must never contain it.
    const QString secret = QStringLiteral("S3cret-pass");
    const QString weak = QStringLiteral("does not check that it is the clinic's server");
    const QString noTls = QStringLiteral("does not offer an encrypted connection");
    const struct
    {
        const char *name;
        const char *store;
        QList<std::pair<const char *, const char *>> environment;
        const char *mode;  // in the refusal; empty: not named
        // Rows whose address already shows a host off this machine with a weak sslmode are refused
        // when parsed, so the fake's connection count must not change.
        bool tried = true; // false: refused from the address alone, without connecting
    } cases[] = {
        {"a service entry", "postgresql://?service=fake", {}, "sslmode=prefer"},
        {"PGSERVICE", "postgresql://", {{"PGSERVICE", "fake"}}, "sslmode=prefer"},
        {"a host list whose first server is down",
         "postgresql://?service=listed",
         {},
         "sslmode=prefer"},
        {"PGHOSTADDR under a local name",
         "postgresql://desk@localhost:PORT/velmora",
         {{"PGHOSTADDR", "CARD"}},
         "sslmode=prefer"},
        {"PGSSLMODE=disable",
         "postgresql://desk@localhost:PORT/velmora",
         {{"PGHOSTADDR", "CARD"}, {"PGSSLMODE", "disable"}},
         "sslmode=disable"},
        {"sslmode=allow",
         "postgresql://desk@CARD:PORT/velmora?sslmode=allow",
         {},
         "sslmode=allow",
         false},
        {"sslmode=prefer",
         "postgresql://desk@CARD:PORT/velmora?sslmode=prefer",
         {},
         "sslmode=prefer",
         false},
        {"sslmode=require",
         "postgresql://desk@CARD:PORT/velmora?sslmode=require",
         {},
         "sslmode=require",
         false},
        {"sslmode=verify-ca",
         "postgresql://desk@CARD:PORT/velmora?sslmode=verify-ca",
         {},
         "sslmode=verify-ca",
         false},
        {"PGSSLMODE=require, the address's own host",
         "postgresql://desk@CARD:PORT/velmora",
         {{"PGSSLMODE", "require"}},
         "sslmode=require",
         false},
        {"PGSSLMODE=allow, PGHOST",
         "postgresql:///velmora?port=PORT&user=desk",
         {{"PGHOST", "CARD"}, {"PGSSLMODE", "allow"}},
         "sslmode=allow",
         false},
        {"PGSSLMODE=verify-ca, PGHOSTADDR under a local name",
         "postgresql://desk@localhost:PORT/velmora",
         {{"PGHOSTADDR", "CARD"}, {"PGSSLMODE", "verify-ca"}},
         "sslmode=verify-ca"},
        {"PGSSLMODE=prefer, a service entry without a mode",
         "postgresql://?service=fake",
         {{"PGSSLMODE", "prefer"}},
         "sslmode=prefer"},
        // Checked in full, so libpq asks for TLS first, and stops at the refusal.
        {"the address's own host", "postgresql://desk@CARD:PORT/velmora", {}, ""},
        {"PGHOST", "postgresql:///velmora?port=PORT&user=desk", {{"PGHOST", "CARD"}}, ""},
    };
    // Set once for all rows, and cleared only after the admin command at the end.
    qputenv("PGPASSWORD", secret.toUtf8());
    qputenv("PGSERVICEFILE", services.fileName().toUtf8());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before each row, so this row's connection can be told from those of earlier rows.
        const FakeServer::Seen before = fake.seen();
        for (const auto &[key, value] : c.environment)
            qputenv(key, fill(QString::fromLatin1(value)).toUtf8());
        CloudOptions options;
        options.store = fill(QString::fromLatin1(c.store));
        options.sslRootCert = m_server.caFile;
        OpenedStore store;
        QString error;
        const bool opened = openStore(options, &store, &error);
        store = OpenedStore();
        for (const auto &[key, value] : c.environment)
            qunsetenv(key);
        EXPECT_FALSE(opened);
        // Weak-mode refusals must name the mode, say the server is not checked, and point to
        // verify-full. The other rows reach the fake, which turns encryption down.
        if (*c.mode) {
            EXPECT_TRUE(error.contains(QLatin1String(c.mode)) && error.contains(weak) &&
                        error.contains(QLatin1String("verify-full")))
                << error.toStdString();
        } else {
            EXPECT_TRUE(error.contains(noTls)) << error.toStdString();
        }
        // Named by where the link went, whatever the address shows.
        EXPECT_TRUE(error.contains(card + ':' + port + "/velmora")) << error.toStdString();
        // Once the fake server has read all the desk sent and seen it close the link. An
        // address refused by itself opens no socket, so there is nothing to wait for.
        if (c.tried) {
            EXPECT_TRUE(waitFor([&] {
                const FakeServer::Seen now = fake.seen();
                return now.connections > before.connections && now.open == 0;
            })) << "the desk did not try the server";
        } else {
            EXPECT_EQ(fake.seen().connections, before.connections);
        }
        const FakeServer::Seen seen = fake.seen();
        // Totals since the fake was made, not this row's alone, so a startup in any row also fails
        // every later row.
        EXPECT_EQ(seen.startups, 0);
        EXPECT_EQ(seen.passwords, 0);
        EXPECT_EQ(seen.queries, 0);
        EXPECT_FALSE(seen.bytes.contains(secret.toUtf8()));
    }

    // The admin command opens the store the same way.
    const QString config = dir.filePath(QStringLiteral("desk.conf"));
    // The admin command reads its configuration from this file, found through VELMORA_CONFIG.
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[store]\nlocation=postgresql://?service=listed\n");
    file.close();
    QProcess admin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_CONFIG"), config);
    admin.setProcessEnvironment(env);
    // The child gets a copy of the environment taken above, with PGPASSWORD and PGSERVICEFILE
    // still set.
    admin.start(QStringLiteral(VELMORA_ADMIN), {QStringLiteral("export")});
    ASSERT_TRUE(admin.waitForFinished(30000));
    // Unset only after the child has finished, because its environment was copied with them in.
    qunsetenv("PGPASSWORD");
    qunsetenv("PGSERVICEFILE");
    const QString errors = QString::fromUtf8(admin.readAllStandardError());
    // Exit code 1 is a refusal, whose stderr names the weak mode.
    EXPECT_EQ(admin.exitCode(), 1);
    EXPECT_TRUE(errors.contains(QLatin1String("sslmode=prefer"))) << errors.toStdString();
    EXPECT_TRUE(waitFor([&] { return fake.seen().open == 0; }));
    EXPECT_EQ(fake.seen().passwords, 0);
    EXPECT_EQ(fake.seen().startups, 0);
}

// Relays on the card's address forward to the two test servers, so the links count as off this
// machine. Only a certificate checked by name, or sslmode=disable given in the address, may open;
// every weaker mode is refused, and named with the relay's port.
TEST_F(PgTls, OffThisMachineOnlyACheckedCertificateOrADeliberateOptOutConnects)
{
    // Relays on the network card's address stand in for the servers elsewhere on the network.
    const QString card = networkAddress();
    if (card.isEmpty())
        GTEST_SKIP() << "this machine has no network address besides loopback";
    const QUrl plainUrl(m_plain->url()), tlsUrl(m_tls->url());
    // One relay for each server, with no delays.
    Relay plain(card, plainUrl.port()), tls(card, tlsUrl.port());
    ASSERT_GT(plain.port(), 0);
    ASSERT_GT(tls.port(), 0);
    const struct
    {
        const char *name;
        Server server;
        const char *host; // "NAME": the certificate's name, reached at the card's address
        const char *params;
        Ca setting;
        const char *refusal; // empty: the store opens and works
    } cases[] = {
        {"checked against its name", Server::Tls, "NAME", "", Ca::Right, ""},
        {"sslmode=disable in the address", Server::Plain, "CARD", "sslmode=disable", Ca::None, ""},
        {"an unknown CA", Server::Tls, "NAME", "", Ca::Other,
         "could not prove that it is the clinic's server"},
        {"sslmode=require with an unknown CA", Server::Tls, "CARD", "sslmode=require", Ca::Other,
         "sslmode=require"},
        {"sslmode=verify-ca", Server::Tls, "NAME", "sslmode=verify-ca&sslrootcert=CA", Ca::Right,
         "sslmode=verify-ca"},
        {"sslmode=prefer without TLS", Server::Plain, "CARD", "sslmode=prefer", Ca::None,
         "sslmode=prefer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl &url = c.server == Server::Tls ? tlsUrl : plainUrl;
        const int port = (c.server == Server::Tls ? tls : plain).port();
        // NAME rows use the certificate's name with hostaddr set to the card's address; the other
        // rows give the card's address as the host.
        const bool named = QLatin1String(c.host) == QLatin1String("NAME");
        // A handshake slowed by a loaded machine past libpq's 3 s would open the store unjudged
        // (as a server that cannot be reached does), not refuse it.
        QStringList params{QStringLiteral("connect_timeout=30")};
        if (named)
            params << QStringLiteral("hostaddr=") + card;
        // "CA" in the row's parameters becomes the percent-encoded path of the right CA file.
        if (*c.params)
            params << QString::fromLatin1(c.params).replace(
                QLatin1String("CA"), QString::fromLatin1(QUrl::toPercentEncoding(m_server.caFile)));
        CloudOptions options;
        // The user and path are the server's own; the port is the relay's.
        options.store = QStringLiteral("postgresql://%1@%2:%3%4?%5")
                            .arg(url.userName(), named ? m_server.name : card,
                                 QString::number(port), url.path(), params.join('&'));
        options.sslRootCert = caFile(c.setting);
        OpenedStore store;
        QString error;
        const bool opened = openStore(options, &store, &error);
        if (*c.refusal) {
            ASSERT_FALSE(opened);
            EXPECT_TRUE(error.contains(QLatin1String(c.refusal))) << error.toStdString();
            // The refusal must name the relay's port, where the link went, not the server's.
            EXPECT_TRUE(error.contains(QStringLiteral(":%1/").arg(port))) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(opened) << error.toStdString();
        std::string why;
        EXPECT_TRUE(roundTrip(store, &why)) << why;
    }
}

// A relay on loopback holds back the TLS server's answers. Each row checks either that the link is
// made although its set-up takes longer than kStatementMs, or that it ends with the expected
// message: on connect_timeout, on the caller's deadline, or when endWaitsBy is called.
TEST_F(PgTls, ALinkIsMadeWithinItsConnectTimeoutAndSetUpOneStatementAtATime)
{
    // A slow network between desk and server: the encryption handshake, and the link's set-up as
    // a whole, may take longer than one statement is given, within the address's
    // connect_timeout; a server that stays silent, the caller's own bound and a closing desk
    // still end the wait.
    const int tlsPort = QUrl(m_tls->url()).port();
    auto target = [&](int port, int connectTimeout) {
        PostgresTarget t;
        QString error;
        const QString text =
            address(Server::Tls, QStringLiteral("NAME"),
                    QStringLiteral("hostaddr=127.0.0.1&connect_timeout=%1").arg(connectTimeout))
                .replace(QStringLiteral(":%1/").arg(tlsPort), QStringLiteral(":%1/").arg(port));
        EXPECT_TRUE(parsePostgresTarget(text, &t, &error, m_server.caFile)) << error.toStdString();
        return t;
    };
    // The tables first, so that each case's set-up asks the same few statements.
    {
        // A direct link makes sure the tables exist first. Later set-ups then do not have to
        // create them, and each sends the same statements.
        PostgresConnection direct(target(tlsPort, 30), PostgresConnection::Role::Worker);
        Error error;
        ASSERT_TRUE(direct.ensure(&error)) << error.message.toStdString();
    }
    const struct
    {
        const char *name;
        int firstDelayMs; // the server's first answer held back this long
        int delayMs;      // each later one
        int connectTimeout;
        int callerMs;        // the caller's own bound (a save); 0: none (a read)
        bool closing;        // the desk closes while the link is being made
        const char *failure; // empty: the link is made and works
    } cases[] = {
        {"the handshake held up past one statement's bound", 9000, 0, 30, 0, false, ""},
        {"every answer held up, the set-up as a whole past one statement's bound", 0, 1500, 30, 0,
         false, ""},
        {"a server silent past connect_timeout", 9000, 0, 2, 0, false, "timeout expired"},
        {"a save's own bound", 9000, 0, 30, 2000, false, "did not answer in time"},
        {"the desk closing", 9000, 0, 30, 0, true, "did not answer in time"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new relay for each row; it is destroyed at the end of the row, which closes its links.
        Relay slow(QStringLiteral("127.0.0.1"), tlsPort, c.firstDelayMs, c.delayMs);
        ASSERT_GT(slow.port(), 0);
        PostgresConnection link(target(slow.port(), c.connectTimeout),
                                PostgresConnection::Role::Worker);
        // Only the save row sets a deadline; the other rows have none, like a read.
        if (c.callerMs > 0)
            link.setDeadline(QDeadlineTimer(c.callerMs));
        Error error;
        bool made = false;
        std::atomic<bool> done{false};
        QElapsedTimer took;
        took.start();
        // ensure runs on its own thread, so this thread can end the wait for the closing row and
        // bound the whole wait.
        std::thread making([&] {
            made = link.ensure(&error);
            done = true;
        });
        // endWaitsBy is called only once the relay has taken the link, so it ends a link set-up in
        // progress rather than one not yet started.
        if (c.closing && waitFor([&] { return slow.accepted() > 0; }, 30000))
            link.endWaitsBy(QDeadlineTimer(0));
        // Every outcome comes well within the 30 s of connect_timeout.
        const bool answered = waitFor([&] { return bool(done); }, 60000);
        // Joined before any ASSERT can return, so the thread never outlives `link`, `error` or
        // `made`.
        making.join();
        ASSERT_TRUE(answered);
        if (*c.failure) {
            EXPECT_FALSE(made);
            EXPECT_TRUE(error.message.contains(QLatin1String(c.failure)))
                << error.message.toStdString();
            continue;
        }
        EXPECT_TRUE(made) << error.message.toStdString();
        if (!made)
            continue;
        // The made link must have taken longer than one statement's bound; otherwise the delay did
        // not test what the row is for.
        EXPECT_GT(took.elapsed(), PostgresConnection::kStatementMs)
            << "the relay is meant to hold the set-up back longer than one statement is given";
        // A link that was made must also answer a statement.
        EXPECT_TRUE(link.command("SELECT 1", &error, QStringLiteral("Reading")))
            << error.message.toStdString();
    }
}

// The service entry lists a local relay first and the fake on the card second. Once the relay is
// destroyed, the save, the live listener and an upload each open new links, which reach the fake.
// Every one must be refused before a startup message, a password or a query.
TEST_F(PgTls, ALinkAfterTheLocalServerStopsIsJudgedToo)
{
    // A host list names this machine first and a server elsewhere next: when the local server
    // stops, the desk's links go to the other one and are turned away before the password.
    const QString card = networkAddress();
    if (card.isEmpty())
        GTEST_SKIP() << "this machine has no network address besides loopback";
    FakeServer fake(card);
    const QUrl plain(m_plain->url());
    // Held in a unique_ptr so reset() can destroy the relay mid-test; this stops its thread and
    // closes its links, as if the local server stopped.
    auto local = std::make_unique<Relay>(QStringLiteral("127.0.0.1"), plain.port());
    ASSERT_GT(fake.port(), 0);
    ASSERT_GT(local->port(), 0);
    QTemporaryDir dir;
    QFile services(dir.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write(QStringLiteral("[clinic]\nhost=127.0.0.1,%1\nport=%2,%3\ndbname=%4\nuser=%5\n")
                       .arg(card, QString::number(local->port()), QString::number(fake.port()),
                            plain.path().mid(1), plain.userName())
                       .toUtf8());
    services.close();
    qputenv("PGSERVICEFILE", services.fileName().toUtf8());
    qputenv("PGPASSWORD", "S3cret-pass");
    CloudOptions options;
    options.store = QStringLiteral("postgresql://?service=clinic");
    OpenedStore store;
    QString error;
    const bool opened = openStore(options, &store, &error);
    std::string why;
    // Both the open and the round trip go through the relay to the plain server.
    const bool works = opened && roundTrip(store, &why);
    std::optional<Error> refused;
    bool uploaded = false;
    QString uploadError;
    QStringList heard;
    if (works) {
        Firestore db(store.documents);
        auto listener = db.collection("patients")
                            .addSnapshotListener([&](const QuerySnapshot *, const Error *e) {
                                if (e)
                                    heard.append(e->message);
                            });
        local.reset(); // the local server stops
        // The listener and the worker try again by themselves; a save tries at once.
        waitFor([&] { return fake.seen().connections >= 2; });
        // Holds the save's error; empty would mean the save went through.
        refused = await([&](Completion c) {
            db.collection("patients").document("p2").setData({{"name", "Bo"}}, c);
        });
        listener.remove();
        // An upload takes a link of its own.
        Error upload;
        // An upload through the object store, which makes a link of its own, must also be refused
        // and name the weak mode.
        uploaded = store.objects->put(QStringLiteral("signatures/p2.png"), "png", "image/png",
                                      nullptr, &upload);
        uploadError = upload.message;
    }
    // The store is released before the variables are cleared and before the ASSERTs, which could
    // end the test early.
    store = OpenedStore();
    qunsetenv("PGSERVICEFILE");
    qunsetenv("PGPASSWORD");
    ASSERT_TRUE(works) << error.toStdString() << why;
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->message.contains(QLatin1String("sslmode=prefer")) &&
                refused->message.contains(card + ':' + QString::number(fake.port())))
        << refused->message.toStdString();
    EXPECT_FALSE(heard.isEmpty()) << "the live list was not told";
    EXPECT_FALSE(uploaded);
    EXPECT_TRUE(uploadError.contains(QLatin1String("sslmode=prefer"))) << uploadError.toStdString();
    // The result is not checked; the wait lets the fake see its links closed before the counts are
    // read.
    waitFor([&] { return fake.seen().open == 0; });
    const FakeServer::Seen seen = fake.seen();
    EXPECT_GE(seen.connections, 2);
    EXPECT_EQ(seen.startups, 0);
    EXPECT_EQ(seen.passwords, 0);
    EXPECT_FALSE(seen.bytes.contains("S3cret-pass"));
}

TEST_F(PgTls, AnOpenStoreRefusesALinkMadeLaterToAnotherServer)
{
    // The service entry is changed while the desk runs: the desk's next link goes by the new
    // entry and is refused, and the write is not made.
    QTemporaryDir dir;
    const QUrl plain(m_plain->url());
    QFile services(dir.filePath(QStringLiteral("pg_service.conf")));
    // Rewrites the whole [clinic] section with the given host. The address, port, database and
    // user stay those of the plain server.
    auto point = [&](const QString &host) {
        ASSERT_TRUE(services.open(QIODevice::WriteOnly | QIODevice::Truncate));
        services.write(
            QStringLiteral("[clinic]\nhost=%1\nhostaddr=127.0.0.1\nport=%2\n"
                           "dbname=%3\nuser=%4\n")
                .arg(host, QString::number(plain.port()), plain.path().mid(1), plain.userName())
                .toUtf8());
        services.close();
    };
    point(QStringLiteral("localhost"));
    qputenv("PGSERVICEFILE", services.fileName().toUtf8());
    CloudOptions options;
    options.store = QStringLiteral("postgresql://?service=clinic");
    OpenedStore store;
    QString error;
    ASSERT_TRUE(openStore(options, &store, &error)) << error.toStdString();
    std::string why;
    ASSERT_TRUE(roundTrip(store, &why)) << why;

    point(m_server.name);
    PGconn *admin = PQconnectdb(m_plain->url().toUtf8().constData());
    // Ends the desk's sessions in this database, picked by application name. The save below then
    // needs a new link, which reads the new entry.
    PQclear(PQexec(admin, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                          " WHERE application_name='VelmoraDesk' AND datname=current_database()"));
    Firestore db(store.documents);
    const auto refused = await([&](Completion c) {
        db.collection("patients").document("p2").setData({{"name", "Bo"}}, c);
    });
    // The refused save must leave no row behind.
    PGresult *r = PQexec(admin, "SELECT count(*) FROM documents WHERE id='p2'");
    const QByteArray stored = PQgetvalue(r, 0, 0);
    PQclear(r);
    PQfinish(admin);
    qunsetenv("PGSERVICEFILE");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->message.contains(QLatin1String("sslmode=prefer")))
        << refused->message.toStdString();
    EXPECT_EQ(stored, "0");
}

// The app is configured with the TLS store under the certificate's name and the right CA. A second
// store opened from the same options writes two changes, and the app's live listener must receive
// them in order.
TEST_F(PgTls, ADeskWithTheClinicCaSeesAnotherDesksChangesLive)
{
    CloudOptions options;
    options.store =
        address(Server::Tls, QStringLiteral("NAME"), QStringLiteral("hostaddr=127.0.0.1"));
    options.sslRootCert = m_server.caFile;
    QString error;
    // This configures the app's default store, which the listener below uses. TearDown resets it
    // afterwards.
    ASSERT_TRUE(CloudApp::configure(options, &error)) << error.toStdString();
    OpenedStore other;
    ASSERT_TRUE(openStore(options, &other, &error)) << error.toStdString();
    Firestore writer(other.documents);

    QStringList seen;
    auto listener =
        Firestore::firestore()
            .collection("appointments")
            .addSnapshotListener([&](const QuerySnapshot *s, const Error *e) {
                if (e)
                    seen.append("error " + e->message);
                // On an error the snapshot may be null, so the loop then runs over an empty list.
                for (const DocumentChange &c : s ? s->documentChanges() : QList<DocumentChange>{})
                    seen.append(c.document.documentID() + ' ' +
                                QString::number(c.document.get("status").toInt()));
            });
    ASSERT_FALSE(await([&](Completion c) {
        writer.collection("appointments").document("a1").setData({{"status", 1}}, c);
    }));
    ASSERT_TRUE(waitFor([&] { return seen.contains("a1 1"); })) << seen.join(", ").toStdString();
    ASSERT_FALSE(await([&](Completion c) {
        writer.collection("appointments").document("a1").updateData({{"status", 2}}, c);
    }));
    ASSERT_TRUE(waitFor([&] { return seen.contains("a1 2"); })) << seen.join(", ").toStdString();
    // Just these two entries, in order: no error, and no other change was reported.
    EXPECT_EQ(seen, QStringList({"a1 1", "a1 2"}));
    listener.remove();
}

// The admin command, run as a child process with a desk configuration file naming the store and CA
// file, must refuse exactly as openStore does. When it succeeds, it exports the database's
// documents.
TEST_F(PgTls, TheAdminCommandFollowsTheSameRules)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        Server server;
        Ca setting;
        const char *refusal;
    } cases[] = {
        {"the right CA", Server::Tls, Ca::Right, ""},
        {"another CA", Server::Tls, Ca::Other, "could not prove that it is the clinic's server"},
        {"a server without TLS", Server::Plain, Ca::Right,
         "does not offer an encrypted connection"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The desk's configuration names the store and its CA file, as on a clinic desk.
        const QString config = dir.filePath(QStringLiteral("desk.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[store]\nlocation=" +
                   address(c.server, QStringLiteral("NAME"), QStringLiteral("hostaddr=127.0.0.1"))
                       .toUtf8() +
                   "\nsslrootcert=" + caFile(c.setting).toUtf8() + "\n");
        file.close();
        QProcess admin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_CONFIG"), config);
        admin.setProcessEnvironment(env);
        admin.start(QStringLiteral(VELMORA_ADMIN), {QStringLiteral("export")});
        ASSERT_TRUE(admin.waitForFinished(30000));
        const QString errors = QString::fromUtf8(admin.readAllStandardError());
        if (*c.refusal) {
            // A refusal exits with 1 and explains itself on stderr; success exits with 0 and
            // reports how many documents were exported.
            EXPECT_EQ(admin.exitCode(), 1);
            EXPECT_TRUE(errors.contains(QLatin1String(c.refusal))) << errors.toStdString();
        } else {
            EXPECT_EQ(admin.exitCode(), 0) << errors.toStdString();
            EXPECT_TRUE(errors.contains(QLatin1String("exported 0 documents")))
                << errors.toStdString();
        }
    }
}

} // namespace
