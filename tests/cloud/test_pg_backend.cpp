// The PostgreSQL backend on its own: the store setting and its secrets, the schema, objects in
// a table, and what desks see while the server is away.

#include "support/PgTestServer.h"
#include "support/StoreSuite.h"

#include "PgRelay.h"

#include "cloud/CloudApp.h"
#include "cloud/PostgresBackend.h"
#include "cloud/PostgresConnection.h"
#include "cloud/PostgresNotifier.h"
#include "cloud/PostgresStorage.h"
#include "cloud/Storage.h"
#include "cloud/StoreEngine.h"
#include "cloud/StoreNotices.h"
#include "cloud/Transfer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QtEndian>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <csignal>
#include <thread>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace cloud;
using namespace storetest;

namespace {

struct Recorder
{
    QList<QuerySnapshot> snapshots;
    QList<Error> errors;
    SnapshotListener listener()
    {
        return [this](const QuerySnapshot *s, const Error *e) {
            if (s)
                snapshots.append(*s);
            if (e)
                errors.append(*e);
        };
    }
};

QStringList ids(const QList<DocumentSnapshot> &docs)
{
    QStringList out;
    for (const DocumentSnapshot &d : docs)
        out.append(d.documentID());
    return out;
}

std::unique_ptr<Firestore> client(const QString &store)
{
    QString error;
    auto backend = PostgresBackend::open(store, &error);
    EXPECT_TRUE(backend) << error.toStdString();
    return backend ? std::make_unique<Firestore>(std::shared_ptr<Backend>(std::move(backend)))
                   : nullptr;
}

std::optional<Error> set(Firestore &db, const QString &id, int status, int ms = 5000)
{
    return await(
        [&](Completion c) {
            db.collection("appointments").document(id).setData({{"appointment_status", status}}, c);
        },
        ms);
}

// A socket bound to a free loopback port, not listening yet: connections to it are refused.
int bindLoopback(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    *port = ntohs(address.sin_port);
    return fd;
}

// One statement (or several) on its own link: the first value of the last result, or the error.
// Commits are flushed at once, as the desks' are: the test server's default flushes later, which
// would take a held transaction's entries to the log with it.
QByteArray runSql(const QString &url, const QByteArray &statement)
{
    PGconn *conn = PQconnectdb(url.toUtf8().constData());
    PQclear(PQexec(conn, "SET synchronous_commit = on"));
    PGresult *r = PQexec(conn, statement.constData());
    const ExecStatusType status = PQresultStatus(r);
    QByteArray out = status == PGRES_TUPLES_OK && PQntuples(r) > 0 ? QByteArray(PQgetvalue(r, 0, 0))
                     : status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK
                         ? QByteArray()
                         : "error: " + QByteArray(PQerrorMessage(conn));
    PQclear(r);
    PQfinish(conn);
    return out;
}

// Desk A's own login on a private server, which a test keeps out of the server and lets in again
// through the server's access rules.
class SecondLogin
{
public:
    explicit SecondLogin(const QString &serverUrl) : m_server(serverUrl), m_url(serverUrl)
    {
        m_url.replace(QLatin1String("velmora@"), QLatin1String("desk_a@"));
    }
    // Makes the login and reads the rules as they are; why not, or an empty text.
    QString prepare()
    {
        const QByteArray made = runSql(m_server, "CREATE ROLE desk_a LOGIN SUPERUSER");
        if (!made.isEmpty())
            return QString::fromUtf8(made);
        m_hba = QString::fromUtf8(runSql(m_server, "SHOW hba_file"));
        QFile file(m_hba);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + m_hba;
        m_rules = file.readAll();
        return {};
    }
    const QString &url() const { return m_url; }
    bool keepOut() { return writeRules("host all desk_a 127.0.0.1/32 reject\n" + m_rules); }
    bool letIn() { return writeRules(m_rules); }

private:
    bool writeRules(const QByteArray &text)
    {
        QFile out(m_hba);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               out.write(text) == text.size() && (out.close(), true) &&
               runSql(m_server, "SELECT pg_reload_conf()::text") == "true";
    }

    QString m_server, m_url, m_hba;
    QByteArray m_rules;
};

// A loopback port with nobody listening.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A loopback server that takes every connection and fails it: it closes the connection at once,
// lets the desk in and fails every query, or says that it is starting up, as a server does while
// it recovers. It counts the connections it took. Made not `listening`, it refuses connections
// on its port (as a server that crashed) until listen().
class FailingServer
{
public:
    enum class Mode { Close, FailQueries, StartingUp };
    explicit FailingServer(Mode mode, bool listening = true) : m_mode(mode)
    {
        m_listen = bindLoopback(&m_port);
        if (listening)
            listen();
        m_thread = std::thread([this] { run(); });
    }
    void listen()
    {
        ::listen(m_listen, 64);
        m_listening = true;
    }
    ~FailingServer()
    {
        m_stop = true;
        m_thread.join();
        for (const Client &c : m_clients)
            ::close(c.fd);
        ::close(m_listen);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    struct Client
    {
        int fd;
        QByteArray in;
        bool started = false;
    };
    static void message(QByteArray &out, char type, const QByteArray &body)
    {
        out.append(type);
        char length[4];
        qToBigEndian(std::int32_t(body.size() + 4), length);
        out.append(length, 4);
        out.append(body);
    }
    static QByteArray failure()
    {
        QByteArray out;
        message(out, 'E', QByteArray("SERROR\0VERROR\0C42501\0Mnot allowed here\0\0", 40));
        message(out, 'Z', "I");
        return out;
    }
    // False when the client is done with.
    bool serve(Client &c)
    {
        char buffer[65536];
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        c.in.append(buffer, n);
        for (;;) {
            const int head = c.started ? 5 : 4;
            if (c.in.size() < head)
                return true;
            const std::int32_t length = qFromBigEndian<std::int32_t>(c.in.constData() + head - 4);
            if (length < 4 || c.in.size() < head - 4 + length)
                return length >= 4;
            const QByteArray packet = c.in.left(head - 4 + length);
            c.in.remove(0, packet.size());
            QByteArray out;
            if (!c.started) {
                const std::int32_t code = qFromBigEndian<std::int32_t>(packet.constData() + 4);
                if (code == 80877103 || code == 80877104) {
                    out = "N"; // no TLS, no GSS encryption: a local server without them
                } else if (m_mode == Mode::StartingUp) {
                    const char text[] = "SFATAL\0VFATAL\0C57P03\0"
                                        "Mthe database system is starting up\0";
                    message(out, 'E', QByteArray(text, sizeof text));
                    ::send(c.fd, out.constData(), out.size(), MSG_NOSIGNAL);
                    return false;
                } else {
                    c.started = true;
                    message(out, 'R', QByteArray(4, '\0'));
                    for (const char *p :
                         {"server_version\0"
                          "15.0",
                          "client_encoding\0UTF8", "standard_conforming_strings\0on",
                          "integer_datetimes\0on"})
                        message(
                            out, 'S',
                            QByteArray(p, int(qstrlen(p) + 1 + qstrlen(p + qstrlen(p) + 1) + 1)));
                    message(out, 'K', QByteArray(8, '\1'));
                    message(out, 'Z', "I");
                }
            } else if (packet[0] == 'Q' || packet[0] == 'S') {
                out = failure();
            } else if (packet[0] == 'X') {
                return false;
            }
            if (!out.isEmpty() && ::send(c.fd, out.constData(), out.size(), MSG_NOSIGNAL) < 0)
                return false;
        }
    }
    void run()
    {
        while (!m_stop) {
            if (!m_listening) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const Client &c : m_clients)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (std::size_t i = fds.size() - 1; i >= 1; --i) {
                if (fds[i].revents && !serve(m_clients[i - 1])) {
                    ::close(m_clients[i - 1].fd);
                    m_clients.erase(m_clients.begin() + std::ptrdiff_t(i - 1));
                }
            }
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                ++m_connections;
                if (m_mode == Mode::Close)
                    ::close(fd);
                else
                    m_clients.push_back({fd, {}});
            }
        }
    }

    Mode m_mode;
    int m_listen = -1;
    int m_port = 0;
    std::vector<Client> m_clients; // server thread only (and the destructor)
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(PgOutage, AServerThatFailsEveryConnectionIsAskedLessAndLessOften)
{
    // A desk with a live list, which reads on its own, listens, and has saved once. Each of its
    // links tries at once, then after 1, 2, 4, 8 ... s: within T seconds at most about
    // 2 + log2(T) times. Before, the LISTEN link came back 10 times a second.
    const struct
    {
        const char *name;
        FailingServer::Mode mode;
    } cases[] = {
        {"a server that closes every connection", FailingServer::Mode::Close},
        {"a server that lets the desk in and fails every query", FailingServer::Mode::FailQueries},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FailingServer server(c.mode);
        auto db =
            client(QStringLiteral("postgresql://velmora@127.0.0.1:%1/none").arg(server.port()));
        ASSERT_TRUE(db);
        Recorder r;
        QElapsedTimer clock;
        clock.start();
        db->collection("appointments").addSnapshotListener(r.listener());
        const auto error = set(*db, "a", 1);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, Error::Code::Unavailable) << error->message.toStdString();
        ASSERT_TRUE(waitFor([&] { return !r.errors.isEmpty(); }));
        // Reads asked for meanwhile are answered at once, without a new connection each.
        waitFor(
            [&] {
                db->collection("appointments")
                    .document("a")
                    .getDocument([](const DocumentSnapshot *, const Error *) {});
                return clock.elapsed() >= 12000;
            },
            60000);
        db.reset();
        const double seconds = clock.elapsed() / 1000.0;
        const int connections = server.connections();
        // Three links (reads, live updates, the save's), and the save's own retries.
        const int bound = 3 * (2 + int(std::ceil(std::log2(seconds + 1)))) + 4;
        EXPECT_LE(connections, bound) << "in " << seconds << " s";
        EXPECT_GE(connections, 3) << "the desk did not try the server";
    }
}

TEST(PgOutage, AServerStartingUpIsToldFromOneThatTurnsTheDeskAwayOrIsAway)
{
    // Only a server that is away (nothing takes the connection: libpq still holds a socket after
    // a refused connect) or on its way back is asked again soon by the live updates; the others
    // wait longer and longer.
    const struct
    {
        const char *name;
        std::optional<FailingServer::Mode> mode; // none: nobody listens on the port
        bool answered;
        bool restarting;
    } cases[] = {
        {"a server starting up", FailingServer::Mode::StartingUp, true, true},
        {"a server that closes every connection", FailingServer::Mode::Close, true, false},
        {"nobody listening", std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FailingServer> server;
        if (c.mode)
            server.emplace(*c.mode);
        PostgresTarget target;
        QString why;
        ASSERT_TRUE(parsePostgresTarget(QStringLiteral("postgresql://velmora@127.0.0.1:%1/none")
                                            .arg(server ? server->port() : closedPort()),
                                        &target, &why))
            << why.toStdString();
        const PostgresLink link = connectPostgres(target);
        EXPECT_FALSE(link.conn);
        EXPECT_FALSE(link.refused) << link.error.toStdString();
        EXPECT_EQ(link.answered, c.answered) << link.error.toStdString();
        EXPECT_EQ(link.restarting, c.restarting) << link.error.toStdString();
    }
}

TEST(PgOutage, AServerStartingUpIsAskedAboutTwiceASecond)
{
    // Each attempt costs a server that is starting up a process of its own; a desk with a live
    // list (which listens, and reads on its own) asked it 10 times a second before.
    FailingServer server(FailingServer::Mode::StartingUp);
    auto db = client(QStringLiteral("postgresql://velmora@127.0.0.1:%1/none").arg(server.port()));
    ASSERT_TRUE(db);
    Recorder r;
    QElapsedTimer clock;
    clock.start();
    db->collection("appointments").addSnapshotListener(r.listener());
    ASSERT_TRUE(waitFor([&] { return !r.errors.isEmpty(); }));
    waitFor([&] { return clock.elapsed() >= 5000; }, 60000);
    const int connections = server.connections();
    const double seconds = clock.elapsed() / 1000.0;
    db.reset();
    // Twice a second, and the reading link's own attempts after 1, 2, 4 ... s.
    EXPECT_LE(connections, int(2 * seconds) + 2 + int(std::ceil(std::log2(seconds + 1))))
        << "in " << seconds << " s";
    EXPECT_GE(connections, 2) << "the desk did not try the server";
}

TEST(PgOutage, ADeskAsksAServerThatRefusesItsConnectionsAgainAndAgain)
{
    // A desk started while nothing listens on the server's port (the server crashed or is
    // stopped): its live updates ask again every 50 to 100 ms however long that lasts, so they
    // find the server as soon as it listens again. They once took the refusals for a server
    // that turns the desk away and asked after 1, 2, 4, 8 s and so on up to every 30 s.
    FailingServer server(FailingServer::Mode::StartingUp, false);
    auto db = client(QStringLiteral("postgresql://velmora@127.0.0.1:%1/none").arg(server.port()));
    ASSERT_TRUE(db);
    Recorder r;
    db->collection("appointments").addSnapshotListener(r.listener());
    ASSERT_TRUE(waitFor([&] { return !r.errors.isEmpty(); }));
    QElapsedTimer refused;
    refused.start();
    // Past the attempts of those pauses 7 and 8 s after the first one: the next came 7 s later.
    waitFor([&] { return refused.elapsed() >= 8500; }, 20000);
    server.listen();
    EXPECT_TRUE(waitFor([&] { return server.connections() > 0; }, 3000))
        << "not asked again within 3 s";
}

TEST(PgSetting, SecretsStayOutOfTheSettingAndTheMessages)
{
    QTemporaryDir dir;
    const QString open = dir.filePath("open.pgpass"), owner = dir.filePath("owner.pgpass");
    for (const QString &path : {open, owner}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("*:*:*:*:hunter2\n");
    }
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(owner, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    struct Case
    {
        const char *name;
        QString text;
        bool accepted;
        const char *messageHas;
    };
    const std::vector<Case> cases = {
        {"plain address", "postgresql://desk@db.clinic:5433/velmora", true, ""},
        {"short scheme", "postgres://desk@db.clinic/velmora", true, ""},
        {"password in the address", "postgresql://desk:hunter2@db.clinic:5433/velmora", false,
         "db.clinic:5433/velmora"},
        {"password as a parameter", "postgresql://desk@db.clinic/velmora?password=hunter2", false,
         "PGPASSFILE"},
        {"password file others can read", "postgresql://desk@db.clinic/velmora?passfile=" + open,
         false, "chmod 600"},
        {"owner-only password file", "postgresql://desk@db.clinic/velmora?passfile=" + owner, true,
         ""},
        {"not an address", "postgresql://desk:hunter2@[db", false, "not a valid"},
    };
    for (const Case &c : cases) {
        QString error;
        auto backend = PostgresBackend::open(c.text, &error);
        EXPECT_EQ(bool(backend), c.accepted) << c.name << ": " << error.toStdString();
        EXPECT_FALSE(error.contains("hunter2")) << c.name;
        EXPECT_TRUE(error.contains(c.messageHas)) << c.name << ": " << error.toStdString();
    }
    // The environment's password file is held to the same rule.
    qputenv("PGPASSFILE", open.toUtf8());
    QString error;
    EXPECT_FALSE(PostgresBackend::open("postgresql://desk@db.clinic/velmora", &error));
    EXPECT_TRUE(error.contains(open)) << error.toStdString();
    qunsetenv("PGPASSFILE");
}

TEST(PgSetting, AnUnreachableServerFailsWritesAndTellsListenersOnce)
{
    const int port = closedPort();
    const QString store = QStringLiteral("postgresql://velmora@127.0.0.1:%1/none").arg(port);
    auto db = client(store);
    ASSERT_TRUE(db);
    Recorder r;
    db->collection("appointments").addSnapshotListener(r.listener());
    auto error = set(*db, "a", 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Error::Code::Unavailable);
    EXPECT_TRUE(error->message.contains(QStringLiteral("127.0.0.1:%1/none").arg(port)))
        << error->message.toStdString();
    ASSERT_TRUE(waitFor([&] { return !r.errors.isEmpty(); }));
    // Later retries and writes do not repeat the report.
    ASSERT_TRUE(set(*db, "b", 1));
    QDeadlineTimer settle(2500);
    waitFor([&] { return settle.hasExpired(); }, 3000);
    EXPECT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors.first().code, Error::Code::Unavailable);
    EXPECT_TRUE(r.snapshots.isEmpty());
}

class PgBackend : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        const QString server = pgTestServerUrl(&why);
        if (server.isEmpty()) {
            if (pgServerRequired())
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        m_database = std::make_unique<PgTestDatabase>(server);
        ASSERT_TRUE(m_database->isValid())
            << "the PostgreSQL test server does not answer: " << m_database->error().toStdString();
    }
    void TearDown() override { CloudApp::reset(); }
    // Puts an empty database of its own under each case of a table.
    bool useFreshDatabase()
    {
        QString why;
        m_database = std::make_unique<PgTestDatabase>(pgTestServerUrl(&why));
        return m_database->isValid();
    }
    QString store() const { return m_database->url(); }
    // A statement on the test database, outside the store.
    QByteArray sql(const QByteArray &statement)
    {
        PGconn *conn = PQconnectdb(store().toUtf8().constData());
        PGresult *r = PQexec(conn, statement.constData());
        QByteArray out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
                             ? QByteArray(PQgetvalue(r, 0, 0))
                             : QByteArray(PQresultErrorMessage(r));
        PQclear(r);
        PQfinish(conn);
        return out;
    }

    std::unique_ptr<PgTestDatabase> m_database;
};

TEST_F(PgBackend, DesksRacingForTheLastPlacesTakeExactlyThemWhateverTheServersIsolation)
{
    // A server whose sessions default to a stricter isolation level: a transaction's snapshot
    // would be taken by its first statement, before the slot's lock, and a desk would count the
    // slot as it was before the desks ahead of it booked.
    const auto day = [](int hour) {
        return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(hour, 0), Qt::UTC));
    };
    const Data place{{"appointment_date", day(9)}, {"appointment_time", "09:00"}};
    Precondition room;
    room.room =
        Precondition::Room{"appointment_date",    day(0), day(23), "appointment_time", "09:00", 3,
                           QStringLiteral("full")};
    for (const char *isolation : {"repeatable read", "serializable"}) {
        SCOPED_TRACE(isolation);
        ASSERT_TRUE(useFreshDatabase());
        const QByteArray alter =
            sql("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET default_transaction_isolation = "
                "%L', current_database(), '" +
                QByteArray(isolation) + "'); END $$");
        ASSERT_TRUE(alter.isEmpty()) << alter.toStdString();
        ASSERT_EQ(sql("SHOW default_transaction_isolation"), isolation);
        constexpr int kDesks = 6;
        std::vector<std::unique_ptr<Firestore>> desks;
        for (int i = 0; i < kDesks; ++i) {
            desks.push_back(client(store()));
            const QString id = QStringLiteral("elsewhere%1").arg(i);
            ASSERT_FALSE(await(
                [&](Completion done) {
                    desks.back()
                        ->collection("appointments")
                        .document(id)
                        .setData({{"appointment_date", day(9)}, {"appointment_time", "10:00"}},
                                 done);
                },
                30000));
        }
        ASSERT_FALSE(await([&](Completion done) {
            desks.front()->collection("appointments").document("taken").setData(place, done);
        }));
        int answered = 0, saved = 0;
        QStringList failures;
        const auto count = [&](const Error *e) {
            ++answered;
            if (!e)
                ++saved;
            else if (e->code != Error::Code::FailedPrecondition)
                failures.append(e->message);
        };
        for (int i = 0; i < kDesks; ++i) {
            const CollectionReference c = desks[size_t(i)]->collection("appointments");
            for (int j = 0; j < 3; ++j)
                c.document(QStringLiteral("new%1_%2").arg(i).arg(j)).setData(place, room, count);
            c.document(QStringLiteral("elsewhere%1").arg(i)).updateData(place, room, count);
        }
        ASSERT_TRUE(waitFor([&] { return answered == kDesks * 4; }, 60000));
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(saved, 2);
        std::optional<QStringList> inSlot;
        const auto reader = client(store());
        reader->collection("appointments").getDocuments([&](const QuerySnapshot *s, const Error *) {
            QStringList out;
            for (const DocumentSnapshot &d : s ? s->documents() : QList<DocumentSnapshot>())
                if (d.get("appointment_time") == Value("09:00"))
                    out.append(d.documentID());
            inSlot = out;
        });
        ASSERT_TRUE(waitFor([&] { return inSlot.has_value(); }, 10000));
        EXPECT_EQ(inSlot->size(), 3) << inSlot->join(u',').toStdString();
    }
}

TEST_F(PgBackend, FirstConnectionCreatesTheSchemaAndANewerOneIsRefused)
{
    auto db = client(store());
    ASSERT_FALSE(set(*db, "a", 1));
    EXPECT_EQ(sql("SELECT max(version) FROM schema_version"), "1");
    // Day queries go through the field index, not a scan of the collection.
    EXPECT_TRUE(sql("SELECT indexdef FROM pg_indexes WHERE tablename='field_index'"
                    " AND indexname='field_index_pkey'")
                    .contains("key"));

    sql("UPDATE schema_version SET version=99");
    auto later = client(store());
    auto error = set(*later, "b", 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Error::Code::Unavailable);
    EXPECT_TRUE(error->message.contains("newer version")) << error->message.toStdString();
}

// A server out of room or memory names its own files in its message: the desk says what is wrong
// in its own words instead.
TEST_F(PgBackend, AServerOutOfRoomIsSaidInTheDesksWords)
{
    auto db = client(store());
    ASSERT_FALSE(set(*db, "a", 1));
    const struct
    {
        const char *state;
        const char *says;
    } cases[] = {
        {"disk_full", "the disk of the shared store at"},
        {"out_of_memory", "is out of memory"},
        {"configuration_limit_exceeded", "is out of resources"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        sql(QByteArray("CREATE OR REPLACE FUNCTION velmora_test_short() RETURNS trigger"
                       " LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION"
                       " 'could not extend file \"base/16384/2619\": No space left on device'"
                       " USING ERRCODE = '") +
            c.state +
            "'; END $$; DROP TRIGGER IF EXISTS velmora_test_short ON documents;"
            " CREATE TRIGGER velmora_test_short BEFORE INSERT OR UPDATE ON documents"
            " FOR EACH ROW EXECUTE FUNCTION velmora_test_short()");
        const auto error = set(*db, "b", 2);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, Error::Code::ResourceExhausted);
        EXPECT_TRUE(error->message.contains(c.says)) << error->message.toStdString();
        EXPECT_FALSE(error->message.contains("base/")) << error->message.toStdString();
    }
    sql("DROP TRIGGER velmora_test_short ON documents");
    EXPECT_FALSE(set(*db, "b", 2));
}

TEST_F(PgBackend, AStoreOfAnOlderBuildTakesWriteTokensAndItsDesksKeepWriting)
{
    // The store as an older build leaves it: no token column, the two-argument log function.
    ASSERT_FALSE(set(*client(store()), "a", 1));
    sql("DROP FUNCTION velmora_log_changes(text[], text[], bytea);"
        " ALTER TABLE changes DROP COLUMN token");
    const QByteArray oldDeskWrites =
        "SELECT velmora_log_changes(ARRAY['appointments'], ARRAY['old'])::text";
    EXPECT_EQ(sql(oldDeskWrites), "2");

    auto desk = client(store());
    Recorder seen;
    desk->collection("appointments").addSnapshotListener(seen.listener());
    ASSERT_FALSE(set(*desk, "b", 2));
    // The same format, so older desks still open it, and they still write.
    EXPECT_EQ(sql("SELECT max(version) FROM schema_version"), "1");
    EXPECT_EQ(sql(oldDeskWrites), "4");
    EXPECT_EQ(sql("SELECT string_agg(id || ':' || (token IS NOT NULL)::text, ',' ORDER BY seq)"
                  " FROM changes"),
              "a:false,old:false,b:true,old:false");
    EXPECT_EQ(sql("SELECT length(token) FROM changes WHERE id='b'"), "16");
    ASSERT_FALSE(set(*desk, "c", 3));
    EXPECT_NE(sql("SELECT token FROM changes WHERE id='b'"),
              sql("SELECT token FROM changes WHERE id='c'"));
    EXPECT_TRUE(seen.errors.isEmpty());
}

TEST_F(PgBackend, AStoreWhoseSchemaLostAPartIsBroughtUpToDate)
{
    // What a backup of an older build restored over the store leaves (the tables as they were,
    // the newer log function still there), the newer function gone, or every table dropped
    // beside the functions: for a desk running all along and one that opens the store then. A
    // running desk puts back the log's column and functions; tables only a desk that opens the
    // store makes, as tables gone from under running desks may be a restore under way.
    struct Case
    {
        const char *name;
        QByteArray change;
        bool tablesGone;
    };
    const std::vector<Case> cases = {
        {"the change log without its token column", "ALTER TABLE changes DROP COLUMN token", false},
        {"the token log function dropped",
         "DROP FUNCTION velmora_log_changes(text[], text[], bytea)", false},
        {"every table dropped, the functions kept",
         "DROP TABLE schema_version, meta, documents, indexed_fields, field_index, changes,"
         " objects",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(useFreshDatabase());
        auto running = client(store());
        Recorder seen;
        running->collection("appointments").addSnapshotListener(seen.listener());
        ASSERT_FALSE(set(*running, "a", 1));
        ASSERT_TRUE(waitFor([&] {
            return !seen.snapshots.isEmpty() &&
                   ids(seen.snapshots.last().documents()).contains("a");
        }));
        ASSERT_EQ(sql(c.change), "");

        const auto first = set(*running, "b", 2);
        if (c.tablesGone) {
            ASSERT_TRUE(first);
            EXPECT_EQ(first->code, Error::Code::Unavailable);
            EXPECT_TRUE(first->message.contains("missing some of its tables"))
                << first->message.toStdString();
            EXPECT_EQ(sql("SELECT (to_regclass('documents') IS NULL)::text"), "true");
        } else {
            EXPECT_FALSE(first) << first->message.toStdString();
        }
        auto opened = client(store());
        const auto fresh = set(*opened, "d", 4);
        EXPECT_FALSE(fresh) << fresh->message.toStdString();
        const auto later = set(*running, "c", 3);
        EXPECT_FALSE(later) << later->message.toStdString();
        EXPECT_EQ(sql("SELECT string_agg(id || ':' || (token IS NOT NULL)::text, ',' ORDER BY seq)"
                      " FROM changes WHERE id IN ('b', 'c', 'd')"),
                  c.tablesGone ? "d:true,c:true" : "b:true,d:true,c:true");
        // Older desks' function is back too, and the running desk's list goes on.
        EXPECT_FALSE(sql("SELECT velmora_log_changes(ARRAY['appointments'], ARRAY['old'])::text")
                         .contains("ERROR"));
        const QStringList expected =
            c.tablesGone ? QStringList{"c", "d"} : QStringList{"a", "b", "c", "d"};
        EXPECT_TRUE(waitFor([&] {
            return !seen.snapshots.isEmpty() && ids(seen.snapshots.last().documents()) == expected;
        })) << ids(seen.snapshots.last().documents()).join(',').toStdString();
    }
}

// A desk's list as its listener built it from the changes it was told of, "id:status" in id
// order: removed, added and modified must add up to the documents the server holds.
struct Follower
{
    QMap<QString, qint64> view;
    QList<Error> errors;
    int snapshots = 0;
    SnapshotListener listener()
    {
        return [this](const QuerySnapshot *s, const Error *e) {
            if (e)
                errors.append(*e);
            if (!s)
                return;
            ++snapshots;
            for (const DocumentChange &c : s->documentChanges()) {
                if (c.type == DocumentChangeType::Removed)
                    view.remove(c.document.documentID());
                else
                    view.insert(c.document.documentID(),
                                c.document.get("appointment_status").toInt());
            }
        };
    }
    QString text() const
    {
        QStringList out;
        for (auto it = view.begin(); it != view.end(); ++it)
            out.append(it.key() + ':' + QString::number(it.value()));
        return out.join(',');
    }
};

// Two desks on one store, each following the appointments.
struct TwoDesks
{
    explicit TwoDesks(const QString &store) : a(client(store)), b(client(store))
    {
        a->collection("appointments").addSnapshotListener(seenA.listener());
        b->collection("appointments").addSnapshotListener(seenB.listener());
    }
    // Whether both lists come to read `list` within `ms`.
    bool bothShow(const QString &list, int ms = 5000)
    {
        return waitFor([&] { return seenA.text() == list && seenB.text() == list; }, ms);
    }
    std::string shown() const
    {
        return seenA.text().toStdString() + " / " + seenB.text().toStdString();
    }

    Follower seenA, seenB;
    std::unique_ptr<Firestore> a, b;
};

TEST_F(PgBackend, RunningDesksFollowAChangeLogThatWentBackOrWasReplaced)
{
    // The store as it was at log position 3 is kept aside (as a dump would keep it) and put back
    // under two running desks in the ways a restore or a hand on the server does it.
    const QByteArray keep = "CREATE TABLE kept_documents AS SELECT * FROM documents;"
                            " CREATE TABLE kept_index AS SELECT * FROM field_index;"
                            " CREATE TABLE kept_changes AS SELECT * FROM changes";
    const QByteArray putBack = "DELETE FROM documents; INSERT INTO documents SELECT * FROM"
                               " kept_documents; DELETE FROM field_index; INSERT INTO field_index"
                               " SELECT * FROM kept_index;";
    const QByteArray logBack = " DELETE FROM changes; INSERT INTO changes SELECT * FROM"
                               " kept_changes; SELECT setval('changes_seq_seq', 3);";
    const QByteArray newTable =
        " DROP TABLE changes; CREATE TABLE changes(seq bigserial PRIMARY KEY,"
        " collection text COLLATE \"C\" NOT NULL, id text COLLATE \"C\" NOT NULL, token bytea);";
    const struct
    {
        const char *name;
        QByteArray change; // run in one transaction, then the desks are woken
    } cases[] = {
        {"the log put back to an earlier position", putBack + logBack},
        {"the log table dropped and made anew", putBack + newTable},
        {"the log emptied, its numbering started again",
         putBack + " TRUNCATE changes RESTART IDENTITY;"},
        // Nobody woke the desks until the log had passed the position they had read: only its
        // entries tell that it is another log.
        {"the log put back, then past its old position unseen",
         putBack + logBack +
             " INSERT INTO changes(collection, id, token) SELECT 'appointments', 'k' || n,"
             " decode(md5(random()::text), 'hex') FROM generate_series(1, 12) n;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(useFreshDatabase());
        TwoDesks desks(store());
        for (int i = 1; i <= 3; ++i)
            ASSERT_FALSE(set(*desks.a, QStringLiteral("a%1").arg(i), i));
        ASSERT_EQ(sql("SELECT max(seq) FROM changes"), "3");
        ASSERT_EQ(sql(keep), "");
        // Past the kept position: new documents, one changed, one removed.
        for (int i = 4; i <= 9; ++i)
            ASSERT_FALSE(set(*desks.b, QStringLiteral("a%1").arg(i), i));
        ASSERT_FALSE(set(*desks.a, "a2", 20));
        ASSERT_FALSE(await([&](Completion done) {
            desks.a->collection("appointments").document("a1").deleteDocument(done);
        }));
        ASSERT_EQ(sql("SELECT max(seq) FROM changes"), "11");
        const QString before = "a2:20,a3:3,a4:4,a5:5,a6:6,a7:7,a8:8,a9:9";
        ASSERT_TRUE(desks.bothShow(before)) << desks.shown();

        ASSERT_EQ(sql("BEGIN; " + c.change + " COMMIT"), "");
        sql("SELECT pg_notify('velmora_changes', '0')");
        const QString restored = "a1:1,a2:2,a3:3";
        EXPECT_TRUE(desks.bothShow(restored, 30000)) << desks.shown();

        // Both follow the log from where it is now, the saving desk's own saves included.
        for (const char *id : {"b1", "b2", "b3"})
            ASSERT_FALSE(set(*desks.b, id, 30));
        ASSERT_FALSE(set(*desks.a, "a3", 33));
        const QString after = "a1:1,a2:2,a3:33,b1:30,b2:30,b3:30";
        EXPECT_TRUE(desks.bothShow(after, 30000)) << desks.shown();
        // A freshly started desk agrees.
        auto fresh = client(store());
        Follower seenFresh;
        fresh->collection("appointments").addSnapshotListener(seenFresh.listener());
        EXPECT_TRUE(waitFor([&] { return seenFresh.text() == after; }, 30000))
            << seenFresh.text().toStdString();
        EXPECT_TRUE(desks.seenA.errors.isEmpty() && desks.seenB.errors.isEmpty());
    }
}

TEST_F(PgBackend, DesksFollowAStoreWhoseChangeLogCannotBeReadAsItWas)
{
    // What a restore run beside saving desks can leave (the trim mark twice in meta), or a log
    // whose last entry is there twice: the desks never stop following. A log they cannot read
    // makes them read their lists whole, and say so once.
    const struct
    {
        const char *name;
        QByteArray damage;
        bool unreadable;
    } cases[] = {
        {"the trim mark twice",
         "ALTER TABLE meta DROP CONSTRAINT meta_pkey;"
         " INSERT INTO meta(key, value) VALUES('log_trimmed_through', 0)",
         false},
        {"the last entry read twice in the log",
         "ALTER TABLE changes DROP CONSTRAINT changes_pkey;"
         " INSERT INTO changes SELECT * FROM changes WHERE seq=(SELECT max(seq) FROM changes)",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(useFreshDatabase());
        TwoDesks desks(store());
        // Both lists are read before the saves, so both desks read the last entry from the log.
        ASSERT_TRUE(
            waitFor([&] { return desks.seenA.snapshots > 0 && desks.seenB.snapshots > 0; }));
        for (int i = 1; i <= 3; ++i)
            ASSERT_FALSE(set(*desks.a, QStringLiteral("x%1").arg(i), i));
        const QString before = "x1:1,x2:2,x3:3";
        ASSERT_TRUE(desks.bothShow(before));
        ASSERT_EQ(sql("BEGIN; " + c.damage + "; COMMIT"), "");

        QString expected = before;
        for (int i = 4; i <= 6; ++i) {
            ASSERT_FALSE(set(*(i % 2 ? desks.a : desks.b), QStringLiteral("x%1").arg(i), i));
            expected += QStringLiteral(",x%1:%1").arg(i);
            EXPECT_TRUE(desks.bothShow(expected)) << desks.shown();
        }
        for (const Follower *seen : {&desks.seenA, &desks.seenB}) {
            ASSERT_EQ(seen->errors.size(), c.unreadable ? 1 : 0);
            if (c.unreadable) {
                EXPECT_TRUE(seen->errors[0].message.contains("reads its lists again whole"))
                    << seen->errors[0].message.toStdString();
            }
        }
    }
}

// A program of the server's tools (pg_dump, pg_restore): beside the server, else on the path.
QString serverTool(const QString &name)
{
    QStringList found;
    for (const QString &dir : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs))
        if (QFileInfo(QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(dir, name))
                .isExecutable())
            found.append(QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(dir, name));
    return found.isEmpty() ? name : found.last();
}

TEST_F(PgBackend, RunningDesksComeThroughARestoreInOneTransactionWhileTheySave)
{
    // An earlier dump is restored as docs/shared-store.md says, while both desks keep saving: the
    // restore goes through whole, the desks make no table of their own, and their lists end as
    // the server holds the documents.
    QTemporaryDir dir;
    const QString dump = dir.filePath("store.dump");
    TwoDesks desks(store());
    for (int i = 1; i <= 3; ++i)
        ASSERT_FALSE(set(*desks.a, QStringLiteral("a%1").arg(i), i));
    QProcess dumping;
    dumping.start(serverTool("pg_dump"), {"-Fc", "-f", dump, "-d", store()});
    ASSERT_TRUE(dumping.waitForFinished(60000) && dumping.exitCode() == 0)
        << dumping.readAllStandardError().toStdString();
    for (int i = 4; i <= 9; ++i)
        ASSERT_FALSE(set(*desks.b, QStringLiteral("a%1").arg(i), i));

    QProcess restoring;
    restoring.setProcessChannelMode(QProcess::MergedChannels);
    // A desk's statement waiting on a table the restore holds, while holding one it wants, is
    // the one to give way (and is run again): the restore looks for such a knot late.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PGOPTIONS", "-c deadlock_timeout=1min");
    restoring.setProcessEnvironment(environment);
    restoring.start(serverTool("pg_restore"),
                    {"--clean", "--single-transaction", "-d", store(), dump});
    // Saves from both desks, a burst and then one every few milliseconds, until it is over.
    int issued = 0, answered = 0;
    auto save = [&](Firestore &desk) {
        ++issued;
        desk.collection("appointments")
            .document(QStringLiteral("s%1").arg(issued % 7))
            .setData({{"appointment_status", issued}}, [&](const Error *) { ++answered; });
    };
    for (int i = 0; i < 10; ++i)
        save(i % 2 ? *desks.a : *desks.b);
    QTimer saving;
    QObject::connect(&saving, &QTimer::timeout, [&] { save(issued % 2 ? *desks.a : *desks.b); });
    saving.start(5);
    ASSERT_TRUE(waitFor([&] { return restoring.state() == QProcess::NotRunning; }, 120000));
    saving.stop();
    EXPECT_EQ(restoring.exitCode(), 0) << restoring.readAll().toStdString();
    ASSERT_TRUE(waitFor([&] { return answered == issued; }, 60000));
    EXPECT_EQ(sql("SELECT count(*)::text FROM meta"), "1");

    // The next save wakes every desk; all agree with a desk started now.
    ASSERT_FALSE(set(*desks.a, "after", 100));
    auto fresh = client(store());
    Follower seenFresh;
    fresh->collection("appointments").addSnapshotListener(seenFresh.listener());
    ASSERT_TRUE(waitFor([&] { return seenFresh.text().contains("after:100"); }, 30000));
    EXPECT_TRUE(waitFor(
        [&] {
            return desks.seenA.text() == seenFresh.text() && desks.seenB.text() == seenFresh.text();
        },
        30000))
        << desks.shown() << " / " << seenFresh.text().toStdString();
    // What the dump held is back; what was saved after it only where a save came later.
    EXPECT_TRUE(seenFresh.text().startsWith("a1:1,a2:2,a3:3,after:100"))
        << seenFresh.text().toStdString();
}

TEST_F(PgBackend, RunningDesksFollowTheDocumentsRestoredApartFromTheLog)
{
    // The documents and their index put back from an earlier dump, the change log left as it is:
    // the desks read their lists again at the next save, say so, and agree with a fresh desk.
    // What they showed before: 3 documents the dump does not hold, 1 it holds and they do not, 1
    // it holds otherwise.
    const struct
    {
        const char *name;
        QStringList dump, restore;
    } cases[] = {
        {"a dump of those tables, restored whole",
         {"-Fc", "-t", "documents", "-t", "field_index"},
         {"--clean", "--single-transaction"}},
        {"a dump of the store, those tables taken from it",
         {"-Fc"},
         {"--clean", "--single-transaction", "-t", "documents", "-t", "field_index"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(useFreshDatabase());
        QTemporaryDir dir;
        const QString dump = dir.filePath("store.dump");
        TwoDesks desks(store());
        QStringList notices;
        QObject context;
        QObject::connect(&StoreNotices::instance(), &StoreNotices::noticed, &context,
                         [&](const QString &text) { notices.append(text); });
        for (int i = 1; i <= 3; ++i)
            ASSERT_FALSE(set(*desks.a, QStringLiteral("a%1").arg(i), i));
        QProcess dumping;
        dumping.start(serverTool("pg_dump"), c.dump + QStringList{"-f", dump, "-d", store()});
        ASSERT_TRUE(dumping.waitForFinished(60000) && dumping.exitCode() == 0)
            << dumping.readAllStandardError().toStdString();
        for (const char *id : {"x1", "x2", "x3"})
            ASSERT_FALSE(set(*desks.b, id, 7));
        ASSERT_FALSE(set(*desks.a, "a2", 20));
        ASSERT_FALSE(await([&](Completion done) {
            desks.a->collection("appointments").document("a1").deleteDocument(done);
        }));
        ASSERT_TRUE(desks.bothShow("a2:20,a3:3,x1:7,x2:7,x3:7")) << desks.shown();

        QProcess restoring;
        restoring.setProcessChannelMode(QProcess::MergedChannels);
        restoring.start(serverTool("pg_restore"), c.restore + QStringList{"-d", store(), dump});
        ASSERT_TRUE(restoring.waitForFinished(60000)) << "pg_restore did not end";
        ASSERT_EQ(restoring.exitCode(), 0) << restoring.readAll().toStdString();
        ASSERT_EQ(sql("SELECT string_agg(id, ',' ORDER BY id) FROM documents"), "a1,a2,a3");

        // One more save wakes both desks.
        ASSERT_FALSE(set(*desks.b, "b1", 1));
        auto fresh = client(store());
        Follower seenFresh;
        fresh->collection("appointments").addSnapshotListener(seenFresh.listener());
        const QString after = "a1:1,a2:2,a3:3,b1:1";
        ASSERT_TRUE(waitFor([&] { return seenFresh.text() == after; }, 30000))
            << seenFresh.text().toStdString();
        EXPECT_TRUE(desks.bothShow(after, 30000)) << desks.shown();
        EXPECT_TRUE(waitFor([&] { return !notices.isEmpty(); }));
        EXPECT_TRUE(!notices.isEmpty() && notices.first().contains("read every list again"))
            << notices.join(" | ").toStdString();
        EXPECT_TRUE(desks.seenA.errors.isEmpty() && desks.seenB.errors.isEmpty());
    }
}

TEST_F(PgBackend, ATableDroppedUnderRunningDesksIsNamed)
{
    // Dropped by hand: the desks' saves and lists say which store lacks its tables, rather than
    // show the lists they had, or none.
    for (const char *table : {"documents", "changes", "field_index"}) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(useFreshDatabase());
        TwoDesks desks(store());
        ASSERT_FALSE(set(*desks.a, "a1", 1));
        ASSERT_TRUE(desks.bothShow("a1:1")) << desks.shown();
        ASSERT_EQ(sql("DROP TABLE " + QByteArray(table)), "");

        const std::optional<Error> refused = set(*desks.b, "a2", 2);
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->message.contains("missing some of its tables"))
            << refused->message.toStdString();
        // The other desk hears of it at the next wake-up.
        sql("SELECT pg_notify('velmora_changes', '0')");
        for (const Follower *seen : {&desks.seenA, &desks.seenB}) {
            ASSERT_TRUE(waitFor([&] { return !seen->errors.isEmpty(); }, 30000));
            EXPECT_TRUE(seen->errors.first().message.contains("missing"))
                << seen->errors.first().message.toStdString();
        }
    }
}

TEST_F(PgBackend, ASlowSaveHoldsNeitherTheDesksListsNorItsLaterSavesForLong)
{
    auto desk = client(store()), other = client(store());
    Recorder list;
    desk->collection("appointments").addSnapshotListener(list.listener());
    ASSERT_FALSE(set(*desk, "slow", 1));
    auto listed = [&](const QString &id) {
        return !list.snapshots.isEmpty() && ids(list.snapshots.last().documents()).contains(id);
    };
    ASSERT_TRUE(waitFor([&] { return listed("slow"); }));

    // Another link holds the document (and never lets go during the test): the desk's next save
    // of it waits on the server.
    PGconn *holder = PQconnectdb(store().toUtf8().constData());
    PGresult *held = PQexec(holder, "BEGIN; SELECT 1 FROM documents WHERE id='slow' FOR UPDATE");
    ASSERT_EQ(PQresultStatus(held), PGRES_TUPLES_OK) << PQerrorMessage(holder);
    PQclear(held);
    QStringList answers;
    auto answer = [&](const QString &id) {
        return [&answers, id](const Error *e) {
            answers.append(id +
                           (e ? QStringLiteral(": ") + e->message : QStringLiteral(": saved")));
        };
    };
    desk->collection("appointments")
        .document("slow")
        .updateData({{"appointment_status", 2}}, answer("slow"));
    desk->collection("appointments")
        .document("next")
        .setData({{"appointment_status", 3}}, answer("next"));
    ASSERT_TRUE(waitFor([&] {
        return sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type='Lock'"
                   " AND datname=current_database()") == "1";
    }));

    // The desk's list shows another desk's save while its own is still waiting.
    ASSERT_FALSE(set(*other, "meanwhile", 4));
    ASSERT_TRUE(waitFor([&] { return listed("meanwhile") || !answers.isEmpty(); }, 30000));
    EXPECT_TRUE(answers.isEmpty()) << "the list waited for the save";

    // The slow save is answered "not saved" past its bound, then the next one, in that order.
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }, 30000))
        << answers.join('|').toStdString();
    EXPECT_TRUE(answers[0].startsWith("slow: ") && answers[0].contains("in time"))
        << answers[0].toStdString();
    EXPECT_EQ(answers[1], "next: saved");
    EXPECT_TRUE(listed("next"));
    PQfinish(holder);
    EXPECT_EQ(sql("SELECT count(*) FROM changes WHERE id='slow'"), "1");
    ASSERT_FALSE(set(*desk, "slow", 5));
    EXPECT_TRUE(waitFor([&] {
        for (const DocumentSnapshot &d : list.snapshots.last().documents())
            if (d.documentID() == "slow")
                return d.get("appointment_status") == Value(5);
        return false;
    }));
    EXPECT_TRUE(list.errors.isEmpty());
}

TEST_F(PgBackend, ADeskCutOffInsideASaveHoldsTheOtherDesksOnlyForMoments)
{
    // Desk A reaches the server through a relay that stops forwarding right before A's COMMIT
    // goes out: the server holds A's session inside its transaction, the log's lock with it.
    PgRelay relay(QUrl(store()).port());
    auto deskAOwn = client(relay.through(store()));
    Firestore &deskA = *deskAOwn;
    auto deskB = client(store());
    ASSERT_FALSE(set(deskA, "warm", 0));
    ASSERT_FALSE(set(*deskB, "warmB", 0));

    relay.atCommit(PgRelay::AtCommit::Hold);
    std::optional<std::optional<Error>> held;
    deskA.collection("appointments")
        .document("held")
        .setData({{"appointment_status", 1}},
                 [&](const Error *e) { held = e ? std::optional<Error>(*e) : std::nullopt; });
    ASSERT_TRUE(waitFor([&] { return relay.paused(); }));

    // B's save waits for the server to end A's idle session, not for A's network to return.
    const auto saved = set(*deskB, "b", 2, 20000);
    EXPECT_FALSE(saved) << saved->message.toStdString();
    EXPECT_FALSE(held.has_value());

    // When the network returns A's save is answered as the server decided.
    relay.pause(false);
    ASSERT_TRUE(waitFor([&] { return held.has_value(); }, 45000));
    EXPECT_EQ(sql("SELECT count(*) FROM documents WHERE id='held'"), held->has_value() ? "0" : "1")
        << (held->has_value() ? (*held)->message.toStdString() : "saved");
    EXPECT_FALSE(set(deskA, "after", 3, 20000));
}

TEST_F(PgBackend, ConfigureOpensTheSharedStoreWithObjectsInATable)
{
    QString error;
    ASSERT_TRUE(CloudApp::configure({store(), {}}, &error)) << error.toStdString();
    ASSERT_FALSE(set(Firestore::firestore(), "a", 3));

    struct Step
    {
        const char *name;
        QString path;
        QByteArray bytes;
        std::optional<Error::Code> failure;
    };
    auto put = [](const QString &path, const QByteArray &bytes) {
        std::optional<Error> out;
        bool done = false;
        Storage::storage().reference().child(path).putData(
            bytes, "image/png", [&](const StorageMetadata *, const Error *e) {
                done = true;
                if (e)
                    out = *e;
            });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return out;
    };
    auto address = [](const QString &path, std::optional<Error> *error) {
        std::optional<QUrl> out;
        bool done = false;
        Storage::storage().reference().child(path).downloadURL([&](const QUrl *u, const Error *e) {
            done = true;
            if (u)
                out = *u;
            if (e)
                *error = *e;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return out;
    };

    ASSERT_FALSE(put("signatures/a.png", "first"));
    std::optional<Error> e;
    const auto first = address("signatures/a.png", &e);
    ASSERT_TRUE(first);
    // Replacing keeps the address; the bytes are the new ones.
    ASSERT_FALSE(put("signatures/a.png", "second"));
    EXPECT_EQ(address("signatures/a.png", &e), first);
    QByteArray bytes;
    QString type;
    ASSERT_TRUE(Storage::storage().resolve(*first, &bytes, &type, &error)) << error.toStdString();
    EXPECT_EQ(bytes, "second");
    EXPECT_EQ(type, "image/png");

    QUrl forged = *first;
    forged.setQuery("token=guess");
    EXPECT_FALSE(Storage::storage().resolve(forged, &bytes, &type, &error));
    EXPECT_FALSE(address("signatures/missing.png", &e));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, Error::Code::NotFound);
    auto refused = put("../outside.png", "x");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Error::Code::InvalidArgument);

    // Read in chunks within a cap: an object of several chunks comes back whole; one over the
    // cap, or a cancelled read, gives nothing.
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 131 % 251);
    ASSERT_FALSE(put("photos/large.jpg", large));
    const auto at = address("photos/large.jpg", &e);
    ASSERT_TRUE(at);
    std::atomic<bool> cancelled{true};
    struct Case
    {
        const char *name;
        ObjectReadLimits limits;
        bool ok;
    };
    const Case cases[] = {
        {"exactly the cap", {large.size(), nullptr}, true},
        {"one byte over the cap", {large.size() - 1, nullptr}, false},
        {"cancelled", {large.size(), &cancelled}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bytes.clear();
        error.clear();
        EXPECT_EQ(Storage::storage().resolve(*at, c.limits, &bytes, &type, &error), c.ok)
            << error.toStdString();
        EXPECT_EQ(bytes, c.ok ? large : QByteArray());
    }
    // The connection is usable afterwards.
    ASSERT_TRUE(Storage::storage().resolve(*first, &bytes, &type, &error)) << error.toStdString();
    EXPECT_EQ(bytes, "second");

    // Deleting: the address stops resolving, a second delete finds nothing.
    auto remove = [](const QString &path) {
        std::optional<Error> out;
        bool done = false;
        Storage::storage().reference().child(path).deleteObject([&](const Error *err) {
            done = true;
            if (err)
                out = *err;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return out;
    };
    ASSERT_FALSE(remove("signatures/a.png"));
    EXPECT_FALSE(Storage::storage().resolve(*first, &bytes, &type, &error));
    EXPECT_FALSE(address("signatures/a.png", &e));
    auto again = remove("signatures/a.png");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, Error::Code::NotFound);
}

TEST_F(PgBackend, ACommitWhoseAnswerIsLostIsReportedAsTheServerDecided)
{
    using Fault = PgRelay::AtCommit;
    struct Case
    {
        const char *name;
        std::vector<Fault> faults; // one a COMMIT the desk sends for the save
        bool saved;
    };
    // Each write is tried four times when it is known not to have been saved.
    const std::vector<Case> cases = {
        {"link lost after the server committed", {Fault::CutAfterAnswer}, true},
        {"link lost before the server had the commit, then saved again", {Fault::CutBefore}, true},
        {"link lost before the commit, then after the server committed the save sent again",
         {Fault::CutBefore, Fault::CutAfterAnswer},
         true},
        {"link lost before every commit", std::vector<Fault>(4, Fault::CutBefore), false},
    };
    PgRelay relay(QUrl(store()).port());
    auto mineOwn = client(relay.through(store()));
    Firestore &db = *mineOwn;
    auto other = client(store());
    Recorder mine, theirs;
    db.collection("appointments").addSnapshotListener(mine.listener());
    other->collection("appointments").addSnapshotListener(theirs.listener());
    ASSERT_TRUE(
        waitFor([&] { return mine.snapshots.size() == 1 && theirs.snapshots.size() == 1; }));

    int n = 0;
    QStringList saved;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("w%1").arg(++n);
        relay.atCommits(c.faults);
        const int cutBefore = relay.commitCuts();
        const auto error = set(db, id, n);
        EXPECT_EQ(relay.commitCuts() - cutBefore, int(c.faults.size()))
            << c.name << ": not every COMMIT was cut";
        EXPECT_EQ(!error, c.saved) << c.name << ": " << (error ? error->message.toStdString() : "");
        if (error) {
            EXPECT_EQ(error->code, Error::Code::Unavailable) << c.name;
            // The link broke: the desk did not give up on its own.
            EXPECT_TRUE(error->message.contains("was lost while saving"))
                << c.name << ": " << error->message.toStdString();
        }
        // What the server holds matches the report, with one change-log entry per saved write.
        if (c.saved)
            saved.append(id);
        const QByteArray expected = saved.join(',').toUtf8();
        EXPECT_EQ(sql("SELECT coalesce(string_agg(id, ',' ORDER BY id), '') FROM documents"),
                  expected)
            << c.name;
        EXPECT_EQ(sql("SELECT coalesce(string_agg(id, ',' ORDER BY seq), '') FROM changes"),
                  expected)
            << c.name;
    }
    // A later write goes through on a fresh link, and both desks saw each saved write once.
    ASSERT_FALSE(set(db, "last", 0));
    for (Recorder *r : {&mine, &theirs}) {
        ASSERT_TRUE(waitFor([&] {
            return !r->snapshots.isEmpty() && r->snapshots.last().documents().size() == 4;
        }));
        QStringList added;
        for (const QuerySnapshot &s : std::as_const(r->snapshots))
            for (const DocumentChange &c : s.documentChanges()) {
                EXPECT_EQ(c.type, DocumentChangeType::Added);
                added.append(c.document.documentID());
            }
        EXPECT_EQ(added, (QStringList{"w1", "w2", "w3", "last"}));
        EXPECT_TRUE(r->errors.isEmpty());
    }
}

TEST_F(PgBackend, ASaveWhoseOutcomeIsFoundIsAnsweredWhileALaterSaveWaits)
{
    // The answer to the first save's COMMIT is lost; the second waits on a document another
    // session keeps locked. The first is answered as soon as the server tells what became of it,
    // not once the second is over.
    PgRelay relay(QUrl(store()).port());
    auto desk = client(relay.through(store()));
    Firestore &db = *desk;
    ASSERT_FALSE(set(db, "blocked", 0));
    PGconn *holder = PQconnectdb(store().toUtf8().constData());
    const auto release = qScopeGuard([holder] { PQfinish(holder); });
    PGresult *held = PQexec(holder, "BEGIN; SELECT 1 FROM documents WHERE id='blocked' FOR UPDATE");
    ASSERT_EQ(PQresultStatus(held), PGRES_TUPLES_OK) << PQerrorMessage(holder);
    PQclear(held);

    relay.atCommit(PgRelay::AtCommit::CutAfterAnswer);
    std::optional<std::optional<Error>> first, second;
    auto save = [&](const QString &id, std::optional<std::optional<Error>> *answer) {
        db.collection("appointments")
            .document(id)
            .setData({{"appointment_status", 1}}, [answer](const Error *e) {
                *answer = e ? std::optional<Error>(*e) : std::nullopt;
            });
    };
    save("lost", &first);
    save("blocked", &second);
    ASSERT_TRUE(waitFor([&] { return first.has_value() || second.has_value(); }, 30000));
    EXPECT_FALSE(second.has_value()) << "the first save was answered after the second";
    ASSERT_TRUE(waitFor([&] { return first.has_value(); }, 30000));
    EXPECT_EQ(relay.commitCuts(), 1) << "the first save's link was not cut";
    EXPECT_FALSE(first->has_value()) << (*first)->message.toStdString();
    EXPECT_EQ(sql("SELECT count(*) FROM documents WHERE id='lost'"), "1");

    PQclear(PQexec(holder, "ROLLBACK"));
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }, 30000));
    EXPECT_FALSE(second->has_value()) << (*second)->message.toStdString();
}

TEST_F(PgBackend, ACommitTheServerSitsOnIsGivenUpWithinTheSavesBoundAndSaidSo)
{
    // The server process of the desk's save stops while the COMMIT is on its way: the link stays
    // up and silent. The desk stops waiting by itself and says so, not that a link was lost; the
    // write may still be committed once the server goes on, so it is not called "not saved".
    // A stopped server process holds up every CREATE and DROP DATABASE of its server until it
    // goes on: the server is one of the test's own, not the one other tests share.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    m_database = std::make_unique<PgTestDatabase>(server.url());
    const auto dropFirst = qScopeGuard([&] { m_database.reset(); });
    ASSERT_TRUE(m_database->isValid()) << m_database->error().toStdString();
    PgRelay relay(QUrl(store()).port());
    auto desk = client(relay.through(store()));
    Firestore &db = *desk;
    ASSERT_FALSE(set(db, "warm", 0));
    std::atomic<int> stopped{0};
    relay.onNextCommit([&] {
        // The desk's write link is the one session inside a transaction.
        const int pid = sql("SELECT pid FROM pg_stat_activity WHERE datname=current_database()"
                            " AND state LIKE 'idle in trans%'")
                            .toInt();
        if (pid > 0 && ::kill(pid, SIGSTOP) == 0)
            stopped = pid;
    });
    const auto answer = set(db, "sat", 1, 60000);
    ::kill(stopped, SIGCONT);
    ASSERT_NE(stopped, 0) << "the server process was not stopped";
    ASSERT_TRUE(answer) << "reported saved while the server sat on the COMMIT";
    EXPECT_EQ(answer->code, Error::Code::Unavailable);
    EXPECT_TRUE(answer->message.contains("stopped waiting")) << answer->message.toStdString();
    EXPECT_FALSE(answer->message.contains("was lost")) << answer->message.toStdString();
    // What the server made of it, once going again, is not contradicted by the answer.
    ASSERT_TRUE(waitFor(
        [&] {
            return sql("SELECT count(*) FROM pg_stat_activity WHERE pid=" +
                       QByteArray::number(stopped.load())) == "0";
        },
        30000));
    if (sql("SELECT count(*) FROM documents WHERE id='sat'") == "1") {
        EXPECT_FALSE(answer->message.contains("not saved")) << answer->message.toStdString();
    }
    EXPECT_FALSE(set(db, "after", 2, 20000));
}

TEST_F(PgBackend, SavesQueuedBehindACommitTheServerSitsOnAreAnsweredWithinTheirOwnBound)
{
    // The server process of the first save stops in its COMMIT, holding the change log's lock.
    // Three saves made right after it are not sent one by one into that lock once it is given
    // up, each waiting its own 9 s: they are answered, not sent, within their bound.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    m_database = std::make_unique<PgTestDatabase>(server.url());
    const auto dropFirst = qScopeGuard([&] { m_database.reset(); });
    ASSERT_TRUE(m_database->isValid()) << m_database->error().toStdString();
    auto db = client(store());
    ASSERT_FALSE(set(*db, "warm", 0));
    sql("CREATE FUNCTION sit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF NEW.id = 'sat' THEN PERFORM pg_sleep(5); END IF; RETURN NULL; END $$;"
        "CREATE CONSTRAINT TRIGGER sit AFTER INSERT ON changes DEFERRABLE INITIALLY DEFERRED"
        " FOR EACH ROW EXECUTE FUNCTION sit()");
    std::vector<std::optional<std::optional<Error>>> answers(4);
    const QStringList saves{"sat", "q1", "q2", "q3"};
    for (int i = 0; i < saves.size(); ++i)
        db->collection("appointments")
            .document(saves[i])
            .setData({{"appointment_status", i}}, [&answers, i](const Error *e) {
                answers[std::size_t(i)] = e ? std::optional<Error>(*e) : std::nullopt;
            });
    int stopped = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            stopped = sql("SELECT pid FROM pg_stat_activity WHERE wait_event='PgSleep'"
                          " AND query='COMMIT'")
                          .toInt();
            return stopped > 0 && ::kill(stopped, SIGSTOP) == 0;
        },
        30000));
    const bool all = waitFor(
        [&] {
            return std::all_of(answers.begin(), answers.end(),
                               [](const auto &a) { return a.has_value(); });
        },
        60000);
    ::kill(stopped, SIGCONT);
    ASSERT_TRUE(all) << "a save was not answered while the server sat on the COMMIT";
    ASSERT_TRUE(answers[0]->has_value());
    EXPECT_TRUE((*answers[0])->message.contains("stopped waiting"))
        << (*answers[0])->message.toStdString();
    for (std::size_t i = 1; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i]->has_value()) << "reported saved: " << i;
        EXPECT_TRUE((*answers[i])->message.contains("not sent"))
            << (*answers[i])->message.toStdString();
    }
    ASSERT_TRUE(waitFor(
        [&] {
            return sql("SELECT count(*) FROM pg_stat_activity WHERE pid=" +
                       QByteArray::number(stopped)) == "0";
        },
        30000));
    EXPECT_EQ(sql("SELECT count(*) FROM documents WHERE id IN ('q1', 'q2', 'q3')"), "0");
    EXPECT_FALSE(set(*db, "after", 9, 20000));
}

TEST_F(PgBackend, ImportIsAllOrNothingAndKeepsIndexAndListenersRight)
{
    // A store in use: the day is indexed, two documents exist and a desk listens to the day.
    auto desk = client(store());
    Recorder day;
    auto dayAt = [](int hour) {
        return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(hour, 0), Qt::UTC));
    };
    auto line = [](const QString &id, int hour, int status) {
        return QStringLiteral("{\"collection\": \"appointments\", \"id\": \"%1\", \"data\": "
                              "{\"appointment_date\": {\"$timestamp\": "
                              "\"2026-03-02T%2:00:00.000000Z\"}, \"appointment_status\": "
                              "{\"$int\": \"%3\"}}}\n")
            .arg(id)
            .arg(hour, 2, 10, QLatin1Char('0'))
            .arg(status)
            .toUtf8();
    };
    desk->collection("appointments")
        .whereFieldGreaterOrEqual("appointment_date", dayAt(0))
        .whereFieldLess("appointment_date", dayAt(12))
        .addSnapshotListener(day.listener());
    ASSERT_TRUE(waitFor([&] { return day.snapshots.size() == 1; }));
    for (const auto &[id, hour] : {std::pair{"kept", 9}, std::pair{"moved", 10}})
        ASSERT_FALSE(await([&](Completion c) {
            desk->collection("appointments")
                .document(id)
                .setData({{"appointment_date", dayAt(hour)}, {"appointment_status", 0}}, c);
        }));
    ASSERT_TRUE(waitFor([&] { return day.snapshots.last().documents().size() == 2; }));

    QString why;
    auto backend = PostgresBackend::open(store(), &why);
    ASSERT_TRUE(backend) << why.toStdString();
    auto import = [&](const QByteArray &text, QString *error) {
        QBuffer in;
        in.setData(text);
        in.open(QIODevice::ReadOnly);
        std::int64_t count = 0;
        const bool ok = importJsonLines(*backend, in, &count, error);
        return ok ? count : -1;
    };

    // More lines than one batch, a bad one near the end: nothing is kept.
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += line(QStringLiteral("i%1").arg(i, 5, 10, QLatin1Char('0')), 8, i);
    const QByteArray bad = text + "{\"collection\": \"appointments\"}\n";
    QString error;
    EXPECT_EQ(import(bad, &error), -1);
    EXPECT_TRUE(error.contains("line 5001")) << "[" << error.toStdString() << "]";
    EXPECT_EQ(sql("SELECT count(*) FROM documents"), "2");
    EXPECT_EQ(sql("SELECT count(*) FROM field_index"), "2");

    // A document given twice: the file is refused, naming both lines, and nothing is kept.
    EXPECT_EQ(import(text + line("twice", 9, 1) + line("twice", 11, 2), &error), -1);
    EXPECT_TRUE(error.contains("line 5002: the document appointments/twice is also on line 5001"))
        << "[" << error.toStdString() << "]";
    EXPECT_EQ(sql("SELECT count(*) FROM documents"), "2");

    // A good file: "moved" leaves the day (its old index entry must go), and the rest arrive as
    // new.
    text += line("moved", 14, 1) + line("twice", 11, 2);
    ASSERT_EQ(import(text, &error), 5002) << "[" << error.toStdString() << "]";
    EXPECT_EQ(sql("SELECT count(*) FROM documents"), "5003");
    EXPECT_EQ(sql("SELECT count(*) FROM field_index"), "5003");

    Recorder fresh;
    desk->collection("appointments")
        .whereFieldGreaterOrEqual("appointment_date", dayAt(11))
        .whereFieldLess("appointment_date", dayAt(15))
        .addSnapshotListener(fresh.listener());
    ASSERT_TRUE(waitFor([&] { return fresh.snapshots.size() == 1; }));
    EXPECT_EQ(ids(fresh.snapshots[0].documents()), (QStringList{"twice", "moved"}));
    EXPECT_EQ(fresh.snapshots[0].documents()[0].get("appointment_status"), Value(2));

    // The desk listening to the morning hears the import: 5000 new, "twice", "moved" gone.
    ASSERT_TRUE(waitFor([&] { return day.snapshots.last().documents().size() == 5002; }, 15000))
        << day.snapshots.last().documents().size();
    const QStringList morning = ids(day.snapshots.last().documents());
    EXPECT_TRUE(morning.contains("kept") && morning.contains("twice") &&
                !morning.contains("moved"));
    EXPECT_TRUE(day.errors.isEmpty());
}

TEST(PgOutage, ListenersReportTheOutageOnceAndCatchUpWhenTheServerReturns)
{
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    auto a = client(server.url()), b = client(server.url());
    ASSERT_FALSE(set(*a, "before", 1));
    Recorder r;
    b->collection("appointments").addSnapshotListener(r.listener());
    ASSERT_TRUE(waitFor([&] { return r.snapshots.size() == 1; }));

    QString error;
    ASSERT_TRUE(server.control("halt", &error)) << error.toStdString();
    auto failed = set(*a, "during", 2);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, Error::Code::Unavailable);
    ASSERT_TRUE(waitFor([&] { return !r.errors.isEmpty(); }, 10000));
    // A listener started while the server is away is told too, and not given up.
    Recorder late;
    b->collection("appointments").addSnapshotListener(late.listener());
    ASSERT_TRUE(waitFor([&] { return !late.errors.isEmpty(); }, 10000));

    ASSERT_TRUE(server.control("resume", &error)) << error.toStdString();
    // The writer's own retry, as a screen's failure handling would do.
    ASSERT_TRUE(waitFor([&] { return !set(*a, "after", 3); }, 15000));
    ASSERT_TRUE(waitFor(
        [&] { return !r.snapshots.isEmpty() && r.snapshots.last().documents().size() == 2; },
        15000));
    EXPECT_EQ(r.errors.size(), 1);
    QStringList added;
    for (const QuerySnapshot &s : std::as_const(r.snapshots))
        for (const DocumentChange &c : s.documentChanges())
            added.append(c.document.documentID());
    EXPECT_EQ(added, (QStringList{"before", "after"}));

    ASSERT_TRUE(waitFor(
        [&] { return !late.snapshots.isEmpty() && late.snapshots.last().documents().size() == 2; },
        15000));
    EXPECT_EQ(late.errors.size(), 1);
}

TEST(PgOutage, AReadAFrozenServerSitsOnEndsWhenTheDeskCloses)
{
    // The server's processes stopped with the desk's read link up: its reads run out by their
    // own bound (see the desk processes' test); a closing desk does not wait for that.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    QString why;
    auto backend = PostgresBackend::open(server.url(), &why);
    ASSERT_TRUE(backend) << why.toStdString();
    std::optional<Data> document;
    Error error;
    ASSERT_TRUE(backend->get("appointments", "x", &document, &error))
        << error.message.toStdString();
    ASSERT_TRUE(server.control("freeze", &why)) << why.toStdString();
    const auto thaw = qScopeGuard([&] { server.control("thaw"); });
    std::atomic<bool> done{false};
    bool read = true;
    std::thread reader([&] {
        read = backend->get("appointments", "x", &document, &error);
        done = true;
    });
    // Once the read is (most likely) on its way; before, it is refused at once all the same.
    waitFor([] { return false; }, 200);
    backend->stopReading();
    EXPECT_TRUE(waitFor([&] { return bool(done); }, 60000));
    reader.join();
    EXPECT_FALSE(read);
    EXPECT_EQ(error.code, Error::Code::Unavailable);
    EXPECT_TRUE(error.message.contains("the desk is closing")) << error.message.toStdString();
    // Nothing is asked of the server any more.
    Error later;
    EXPECT_FALSE(backend->get("appointments", "x", &document, &later));
    EXPECT_TRUE(later.message.contains("the desk is closing", Qt::CaseInsensitive))
        << later.message.toStdString();
}

TEST(PgOutage, AListeningDeskFindsAFrozenServerSaysSoAndCatchesUpOnceItAnswers)
{
    // The server's processes stopped under a desk that only listens: its link stays up and
    // carries nothing, and the server's kernel still answers TCP's keepalives. The link, quiet
    // for a while, asks the server; with no answer in time the lists say that live updates are
    // paused, and once the server answers again they show what was saved before and since.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    QString why;
    auto reader = client(server.url());
    auto writer = client(server.url());
    Follower seen;
    reader->collection("appointments").addSnapshotListener(seen.listener());
    ASSERT_FALSE(set(*writer, "first", 1));
    ASSERT_TRUE(waitFor([&] { return seen.view.contains("first"); }));
    ASSERT_FALSE(set(*writer, "before", 2));
    ASSERT_TRUE(waitFor([&] { return seen.view.contains("before"); }));

    // Nothing under way on any of the desk's links: only the listening link can find out.
    ASSERT_TRUE(server.control("freeze", &why)) << why.toStdString();
    auto thaw = qScopeGuard([&] { server.control("thaw"); });
    ASSERT_TRUE(waitFor([&] { return !seen.errors.isEmpty(); }, 60000));
    EXPECT_EQ(seen.errors.first().code, Error::Code::Unavailable);
    EXPECT_TRUE(seen.errors.first().message.contains("paused"))
        << seen.errors.first().message.toStdString();

    ASSERT_TRUE(server.control("thaw", &why)) << why.toStdString();
    thaw.dismiss();
    ASSERT_TRUE(waitFor([&] { return !set(*writer, "after", 3); }, 30000));
    EXPECT_TRUE(
        waitFor([&] { return seen.text() == QStringLiteral("after:3,before:2,first:1"); }, 60000))
        << seen.text().toStdString();
    EXPECT_EQ(seen.errors.size(), 1);
}

TEST(PgOutage, AListenerWaitingOnAFrozenServerEndsAtOnceWhenTheDeskCloses)
{
    // The listening link asks a frozen server whether it is there and waits for the answer
    // within the bound of any statement: a desk closing meanwhile does not wait for that.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    PostgresTarget target;
    QString why;
    ASSERT_TRUE(parsePostgresTarget(server.url(), &target, &why)) << why.toStdString();
    std::atomic<int> wakes{0};
    auto notifier = std::make_unique<PostgresNotifier>(
        target, [&] { ++wakes; }, 100);
    // Listening, and the desk woken once to catch up.
    ASSERT_TRUE(waitFor([&] { return notifier->isListening() && wakes == 1; }, 10000));
    // A server that answers the quiet link's questions is not taken for one that went: the link
    // stays up, and nobody is woken to read everything again.
    const int woken = wakes;
    waitFor([] { return false; }, 1000);
    EXPECT_TRUE(notifier->isListening());
    EXPECT_EQ(wakes, woken);

    ASSERT_TRUE(server.control("freeze", &why)) << why.toStdString();
    const auto thaw = qScopeGuard([&] { server.control("thaw"); });
    // Several quiet periods: the question is on its way.
    waitFor([] { return false; }, 500);
    ASSERT_TRUE(notifier->isListening());
    QElapsedTimer ending;
    ending.start();
    notifier.reset();
    EXPECT_LT(ending.elapsed(), PostgresConnection::kStatementMs / 2);
}

TEST(PgOutage, ALargeUploadOverASlowLinkIsNotGivenUpForASilentServer)
{
    // A photo of 10 MiB sent at 1 MiB/s takes longer than the bound of an ordinary statement:
    // the bound of a statement grows with what it carries.
    constexpr qint64 kRate = 1024 * 1024;
    const QByteArray photo(10 * 1024 * 1024, 'p');
    static_assert(10 * 1000 > PostgresConnection::kStatementMs);
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    PgRelay relay(QUrl(server.url()).port(), kRate);
    QString why;
    auto storage = PostgresStorage::open(relay.through(server.url()), &why);
    ASSERT_TRUE(storage) << why.toStdString();
    StorageMetadata metadata;
    Error error;
    EXPECT_TRUE(storage->put("clinical/large.jpg", photo, "image/jpeg", &metadata, &error))
        << error.message.toStdString();
    EXPECT_EQ(metadata.size, photo.size());
    EXPECT_EQ(runSql(server.url(), "SELECT length(data) FROM objects WHERE "
                                   "path = 'clinical/large.jpg'"),
              QByteArray::number(photo.size()));
}

TEST(PgOutage, ListsShowEverySaveToldSavedJustBeforeTheServerStopped)
{
    // A burst of saves, each told saved, then at once a fast or an immediate stop: the other
    // desk's LISTEN link may go before the last notifications reach it. Once the server is back,
    // its list holds every one of them.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    auto writer = client(server.url()), reader = client(server.url());
    Follower seen;
    reader->collection("appointments").addSnapshotListener(seen.listener());
    ASSERT_FALSE(set(*writer, "start", 0));
    ASSERT_TRUE(waitFor([&] { return seen.view.contains("start"); }));
    int n = 0;
    for (const char *mode : {"fast", "immediate"}) {
        SCOPED_TRACE(mode);
        QStringList saved;
        int answered = 0;
        for (int i = 0; i < 30; ++i) {
            const QString id = QStringLiteral("d%1").arg(++n);
            writer->collection("appointments")
                .document(id)
                .setData({{"appointment_status", n}}, [&, id](const Error *e) {
                    ++answered;
                    if (!e)
                        saved.append(id);
                });
        }
        ASSERT_TRUE(waitFor([&] { return answered == 30; }, 30000));
        QString error;
        ASSERT_TRUE(server.control("halt", &error, mode)) << error.toStdString();
        ASSERT_TRUE(server.control("resume", &error)) << error.toStdString();
        EXPECT_TRUE(waitFor(
            [&] {
                return std::all_of(saved.begin(), saved.end(),
                                   [&](const QString &id) { return seen.view.contains(id); });
            },
            60000))
            << saved.size() << " saved, " << seen.view.size() << " listed";
    }
}

TEST(PgOutage, EveryListenerIsToldOfEveryImmediateShutdownOnceAndResumes)
{
    // An immediate shutdown drops every link at once; a desk's reads may get through a moment
    // longer than its LISTEN link, which must not hide the outage from its listeners.
    constexpr int kDesks = 3, kOutages = 3;
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    auto writer = client(server.url());
    ASSERT_FALSE(set(*writer, "start", 0));
    std::vector<std::unique_ptr<Firestore>> desks;
    std::vector<Recorder> seen(kDesks);
    for (int i = 0; i < kDesks; ++i) {
        desks.push_back(client(server.url()));
        desks.back()->collection("appointments").addSnapshotListener(seen[i].listener());
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(seen.begin(), seen.end(),
                           [](const Recorder &r) { return r.snapshots.size() == 1; });
    }));

    for (int outage = 1; outage <= kOutages; ++outage) {
        QString error;
        ASSERT_TRUE(server.control("halt", &error, "immediate")) << error.toStdString();
        for (int i = 0; i < kDesks; ++i)
            ASSERT_TRUE(waitFor([&] { return seen[i].errors.size() == outage; }, 10000))
                << "outage " << outage << ", desk " << i << ": " << seen[i].errors.size()
                << " errors";
        std::vector<qsizetype> before;
        for (const Recorder &r : seen)
            before.push_back(r.snapshots.size());
        ASSERT_TRUE(server.control("resume", &error)) << error.toStdString();
        // Each listener is told that live updates run again, even with nothing new to show.
        for (int i = 0; i < kDesks; ++i)
            ASSERT_TRUE(waitFor([&] { return seen[i].snapshots.size() > before[i]; }, 10000))
                << "outage " << outage << ", desk " << i << " did not resume";
        const QString id = QStringLiteral("after%1").arg(outage);
        ASSERT_TRUE(waitFor([&] { return !set(*writer, id, outage); }, 10000));
        for (int i = 0; i < kDesks; ++i)
            ASSERT_TRUE(waitFor([&] {
                return seen[i].snapshots.last().documents().size() == outage + 1;
            })) << "outage "
                << outage << ", desk " << i;
    }
    for (int i = 0; i < kDesks; ++i) {
        EXPECT_EQ(seen[i].errors.size(), kOutages) << "desk " << i;
        for (const Error &e : std::as_const(seen[i].errors))
            EXPECT_EQ(e.code, Error::Code::Unavailable);
        QStringList added;
        for (const QuerySnapshot &s : std::as_const(seen[i].snapshots))
            for (const DocumentChange &c : s.documentChanges())
                added.append(c.document.documentID());
        EXPECT_EQ(added, (QStringList{"start", "after1", "after2", "after3"}));
    }
}

TEST(PgOutage, AListeningDeskIsBackAsSoonAsACrashedServerIs)
{
    // Every server process killed: no goodbye on any link, and the port refuses connections
    // until the server is started again (the crash-recovering server then says it is starting
    // up). The listening desk shows another desk's save made after the restart without waiting
    // out a pause of seconds.
    constexpr int kAwayMs = 4000;
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    auto writer = client(server.url()), reader = client(server.url());
    Follower seen;
    reader->collection("appointments").addSnapshotListener(seen.listener());
    ASSERT_FALSE(set(*writer, "before", 1));
    ASSERT_TRUE(waitFor([&] { return seen.view.contains("before"); }));

    QString error;
    ASSERT_TRUE(server.control("kill", &error)) << error.toStdString();
    QElapsedTimer away;
    away.start();
    ASSERT_TRUE(waitFor([&] { return !seen.errors.isEmpty(); }, 10000));
    waitFor([&] { return away.elapsed() >= kAwayMs; }, kAwayMs + 1000);
    ASSERT_TRUE(server.control("resume", &error)) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return !set(*writer, "after", 2); }, 15000));
    EXPECT_TRUE(waitFor([&] { return seen.view.contains("after"); }, 5000))
        << seen.text().toStdString();
    EXPECT_EQ(seen.errors.size(), 1);
}

TEST(PgOutage, ADesksOwnSaveBringsBackItsPausedListsAtOnce)
{
    // Desk A's links are cut (no goodbye) while the server turns A's login away, so its live
    // updates wait longer and longer between attempts. Once A is let in again, its own save
    // reaches the server, and its live updates follow at once instead of at their next attempt
    // (8 s later by then).
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    SecondLogin login(server.url());
    ASSERT_EQ(login.prepare(), QString());
    PgRelay relay(QUrl(server.url()).port());
    auto deskA = client(relay.through(login.url()));
    ASSERT_TRUE(deskA);
    Follower seen;
    deskA->collection("appointments").addSnapshotListener(seen.listener());
    ASSERT_FALSE(set(*deskA, "before", 1));
    ASSERT_TRUE(waitFor([&] { return seen.view.contains("before"); }));

    ASSERT_TRUE(login.keepOut());
    relay.cut();
    QElapsedTimer out;
    out.start();
    ASSERT_TRUE(waitFor([&] { return !seen.errors.isEmpty(); }, 10000));
    // Attempts after 1, 2 and 4 s: the next one waits 8 s.
    waitFor([&] { return out.elapsed() >= 7500; }, 9000);
    ASSERT_TRUE(login.letIn());
    ASSERT_TRUE(waitFor([&] { return !set(*deskA, "after", 2); }, 10000));
    EXPECT_TRUE(waitFor([&] { return seen.view.contains("after"); }, 4000))
        << seen.text().toStdString();
    EXPECT_EQ(seen.errors.size(), 1);
}

TEST(PgOutage, AnUnansweredCommitIsDecidedByWhatTheWriteStoredWhileTheDeskGoesOn)
{
    // Desk A's COMMIT is held at commit time while the server stops at once, so the write never
    // reaches the server's log; after the restart A is kept out while desk B's first write takes
    // the transaction id A was given. The id then reads "committed" for a write the server never
    // kept.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    const QString b = server.url();
    SecondLogin login(b);
    ASSERT_EQ(login.prepare(), QString());
    const QString a = login.url();
    auto deskB = client(b);
    ASSERT_FALSE(set(*deskB, "first", 1));
    ASSERT_EQ(runSql(b,
                     "CREATE TABLE hold_once(n int);"
                     "CREATE FUNCTION hold_commit() RETURNS trigger LANGUAGE plpgsql AS $$"
                     " BEGIN IF current_user = 'desk_a' AND EXISTS(SELECT 1 FROM hold_once)"
                     " THEN PERFORM pg_sleep(3); END IF; RETURN NULL; END $$;"
                     "CREATE CONSTRAINT TRIGGER hold_commit AFTER INSERT ON changes"
                     " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION hold_commit()"),
              "");
    auto deskA = client(a);
    Recorder listA;
    deskA->collection("appointments").addSnapshotListener(listA.listener());
    ASSERT_FALSE(set(*deskA, "warm", 1));
    ASSERT_TRUE(waitFor([&] { return listA.snapshots.size() >= 1; }));

    ASSERT_EQ(runSql(b, "INSERT INTO hold_once VALUES(1)"), "");
    std::optional<std::optional<Error>> held;
    deskA->collection("appointments")
        .document("held")
        .setData({{"appointment_status", 7}},
                 [&](const Error *e) { held = e ? std::optional<Error>(*e) : std::nullopt; });
    QByteArray xid;
    ASSERT_TRUE(waitFor([&] {
        xid = runSql(b, "SELECT backend_xid::text FROM pg_stat_activity"
                        " WHERE usename='desk_a' AND wait_event='PgSleep'");
        return !xid.isEmpty() && !xid.startsWith("error");
    }));
    ASSERT_TRUE(login.keepOut());
    QString error;
    ASSERT_TRUE(server.control("halt", &error, "immediate")) << error.toStdString();

    // A's lists hear of the outage while the write's outcome is still open.
    ASSERT_TRUE(waitFor([&] { return !listA.errors.isEmpty(); }, 10000));
    EXPECT_EQ(listA.errors.first().code, Error::Code::Unavailable);
    ASSERT_TRUE(server.control("resume", &error)) << error.toStdString();
    ASSERT_EQ(runSql(b, "DELETE FROM hold_once"), "");
    ASSERT_EQ(runSql(b, "SELECT txid_status(" + xid + ")"), "committed")
        << "B's write did not take A's transaction id; the fault was not forced";
    EXPECT_FALSE(set(*deskB, "b-after", 2));

    // A save meanwhile is answered: A is still kept out, so not saved, and the held write is
    // still open.
    const auto meanwhile = set(*deskA, "meanwhile", 3);
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->code, Error::Code::Unavailable) << meanwhile->message.toStdString();
    EXPECT_FALSE(held.has_value());

    // Let A in again. Its first save connects at once, though its last attempt just failed.
    ASSERT_TRUE(login.letIn());
    ASSERT_TRUE(waitFor([&] { return runSql(a, "SELECT 1") == "1"; }));
    const auto after = set(*deskA, "after", 4);
    EXPECT_FALSE(after) << after->message.toStdString();

    ASSERT_TRUE(waitFor([&] { return held.has_value(); }, 40000));
    const bool stored = runSql(b, "SELECT count(*) FROM documents WHERE id='held'") == "1";
    EXPECT_FALSE(stored);
    ASSERT_TRUE(held->has_value())
        << "reported saved, the server holds " << (stored ? "it" : "nothing");
    EXPECT_EQ((*held)->code, Error::Code::Unavailable);
    EXPECT_TRUE((*held)->message.contains(QLatin1String("not saved")))
        << (*held)->message.toStdString();
    EXPECT_EQ(runSql(b, "SELECT string_agg(id, ',' ORDER BY id) FROM documents"),
              "after,b-after,first,warm");
}

TEST(PgOutage, ASaveSentAgainNeverReplacesWhatAnotherDeskSavedMeanwhile)
{
    // Desk A's save of a document reaches the server, which then loses A's transaction before
    // its COMMIT arrives (A's session ended, as for a desk frozen past the idle bound, or the
    // server stopped at once and started again). Desk B saves meanwhile and is told saved. A's
    // COMMIT then fails, A finds its write not kept and would send it again: over the document
    // B saved since, that must not happen.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    const QString url = server.url();
    enum class Loss { SessionEnded, ServerRestarted };
    struct Case
    {
        const char *name;
        Loss loss;
        const char *other; // the document desk B saves meanwhile, or none
    };
    const std::vector<Case> cases = {
        {"session ended, B saved the same document", Loss::SessionEnded, "same"},
        {"session ended, B saved another document", Loss::SessionEnded, "another"},
        {"session ended, nobody else wrote", Loss::SessionEnded, nullptr},
        {"server restarted, B saved the same document", Loss::ServerRestarted, "same"},
        {"server restarted, B saved another document", Loss::ServerRestarted, "another"},
    };
    PgRelay relay(QUrl(url).port());
    auto deskAOwn = client(relay.through(url));
    Firestore &deskA = *deskAOwn;
    QString why;
    auto backendB = PostgresBackend::open(url, &why);
    ASSERT_TRUE(backendB) << why.toStdString();
    ASSERT_FALSE(set(deskA, "warm", 0));

    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("a%1").arg(++n);
        const QString other = c.other && QByteArray(c.other) == "same" ? id : id + "_other";
        // The earlier value, as both desks saw it.
        ASSERT_FALSE(set(deskA, id, 1));
        std::atomic<bool> bSaved{false};
        QString bError;
        relay.onNextCommit([&] {
            if (c.loss == Loss::SessionEnded) {
                // A's write link is the one session inside a transaction.
                runSql(url, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                            " WHERE datname=current_database() AND state LIKE 'idle in trans%'");
            } else {
                QString e;
                if (!server.control("halt", &e, "immediate") || !server.control("resume", &e))
                    bError = e;
            }
            if (!c.other)
                return;
            // B's save waits for A's row lock until A's transaction is gone.
            Error e;
            bSaved = backendB->commit(
                {{Mutation::Kind::Set, "appointments", other, {{"appointment_status", 201}}}}, &e);
            if (!bSaved)
                bError = e.message;
        });
        const auto answer = set(deskA, id, 100, 60000);
        ASSERT_TRUE(!c.other || bSaved) << "B was not told saved: " << bError.toStdString();
        const QByteArray stored =
            runSql(url, "SELECT count(*)::text FROM documents WHERE id='" + id.toUtf8() + "'");
        ASSERT_EQ(stored, "1");
        // What A was told matches what the server holds, and B's save stands.
        std::optional<Data> now;
        Error e;
        ASSERT_TRUE(backendB->get("appointments", id, &now, &e)) << e.message.toStdString();
        ASSERT_TRUE(now.has_value());
        const qint64 status = now->value("appointment_status").toInt();
        if (other == id) {
            EXPECT_EQ(status, 201) << "A's save sent again replaced B's";
            ASSERT_TRUE(answer) << "A was told saved";
            EXPECT_EQ(answer->code, Error::Code::Unavailable);
            EXPECT_TRUE(answer->message.contains("not saved")) << answer->message.toStdString();
        } else {
            EXPECT_EQ(status, answer ? 1 : 100)
                << (answer ? answer->message.toStdString() : "saved");
        }
        if (c.other && other != id) {
            ASSERT_TRUE(backendB->get("appointments", other, &now, &e));
            EXPECT_TRUE(now && now->value("appointment_status") == Value(201));
        }
    }
    // A goes on saving.
    EXPECT_FALSE(set(deskA, "after", 3, 20000));
}

TEST(PgOutage, AtTheEndAWriteTheStoreMayHaveSavedIsNotNamedNotSaved)
{
    // Desk A's COMMIT is answered by the server and the answer lost; the link that would ask
    // what became of it is kept out of the server. The desk closes meanwhile: its write was saved,
    // so the closing desk may say it does not know, never that it was not saved.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    const QString b = server.url();
    SecondLogin login(b);
    ASSERT_EQ(login.prepare(), QString());
    const QString a = login.url();
    struct Case
    {
        const char *name;
        bool keptOut; // the outcome cannot be asked before the desk is closed
    };
    const Case cases[] = {
        {"the outcome is found out before the desk closes", false},
        {"the server keeps the desk out until it is closed", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PgRelay relay(QUrl(a).port());
        QString why;
        auto opened = PostgresBackend::open(relay.through(a), &why);
        ASSERT_TRUE(opened) << why.toStdString();
        auto engine = StoreEngine::create(std::shared_ptr<Backend>(std::move(opened)));
        // Answered or not, the closing desk's account is what counts here.
        auto write = [&](const QString &id) {
            engine->commit({{Mutation::Kind::Set, "appointments", id, {{"appointment_status", 1}}}},
                           nullptr, nullptr);
        };
        const QString warm = QStringLiteral("warm%1").arg(++n);
        write(warm);
        ASSERT_TRUE(waitFor([&] {
            return runSql(b, "SELECT count(*) FROM documents WHERE id='" + warm.toUtf8() + "'") ==
                   "1";
        }));
        if (c.keptOut) {
            ASSERT_TRUE(login.keepOut());
        }
        relay.atCommit(PgRelay::AtCommit::CutAfterAnswer);
        const QString id = QStringLiteral("closing%1").arg(n);
        write(id);
        ASSERT_TRUE(waitFor([&] {
            return runSql(b, "SELECT count(*) FROM documents WHERE id='" + id.toUtf8() + "'") ==
                   "1";
        }));
        EXPECT_TRUE(waitFor([&] { return relay.commitCuts() == 1; }))
            << "the save's link was not cut";
        const QList<UnsavedWrite> unsaved = engine->finishWrites(7000);
        if (c.keptOut) {
            ASSERT_EQ(unsaved.size(), 1);
            EXPECT_TRUE(unsaved[0].maybeSaved) << unsaved[0].reason.toStdString();
            EXPECT_EQ(unsaved[0].documents, "appointments/" + id);
            EXPECT_FALSE(unsaved[0].reason.contains("not saved"))
                << unsaved[0].reason.toStdString();
        } else {
            EXPECT_TRUE(unsaved.isEmpty()) << unsaved.value(0).documents.toStdString() << ": "
                                           << unsaved.value(0).reason.toStdString();
        }
        engine.reset();
        ASSERT_TRUE(login.letIn());
    }
}

} // namespace
