// One desk for the multi-desk tests: velmora-desk-driver STORE
//
// Listens to one day of appointments and prints each change as it arrives:
//   ready                    the first snapshot came
//   change +ID STATUS        added (~ modified, - removed; a removal has no status)
//   error MESSAGE            the listener reported a failure
// and runs commands read from standard input, one a line, answering "ok N ..." or "fail N ..."
// with N the command's number (from 1):
//   set ID STATUS | update ID STATUS | delete ID
//   burst PREFIX DOCS COUNT SEED   COUNT status updates over PREFIX0..PREFIX<DOCS-1>, all issued
//                                  at once; answers "ok N <failed writes>"
//   adds PREFIX COUNT              sets PREFIX0..PREFIX<COUNT-1> one after another, retrying a
//                                  failed write until it is saved; answers "ok N <retries>"
//   dump                           answers "ok N ID=STATUS,..." with the listener's view
//   get ID                         reads the document through the document API: "ok N STATUS"
//                                  ("ok N -" when there is none) or "fail N CODE MESSAGE"
//   hold ID STATUS                 a set during which the desk stops itself (SIGSTOP) with its
//                                  document written and locked, its change-log entry and
//                                  COMMIT not yet sent (the desk reaches the server through a
//                                  relay of its own, which stops it there)
//   quit

#include "PgRelay.h"
#include "cloud/PostgresBackend.h"
#include "cloud/SqliteSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

using namespace cloud;

namespace {

const QString kCollection = QStringLiteral("appointments");
const QString kStatus = QStringLiteral("appointment_status");
const QString kDate = QStringLiteral("appointment_date");

// The day every desk shows; `hour` 24 is the next midnight.
Timestamp testDay(int hour = 0)
{
    return Timestamp::fromDateTime(
        QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC).addSecs(hour * 3600));
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class Desk
{
public:
    Desk(Firestore &db, PgRelay &relay) : m_db(db), m_relay(relay)
    {
        m_listener = m_db.collection(kCollection)
                         .whereFieldGreaterOrEqual(kDate, testDay())
                         .whereFieldLess(kDate, testDay(24))
                         .addSnapshotListener([this](const QuerySnapshot *s, const Error *e) {
                             if (!s) {
                                 say(QStringLiteral("error ") + e->message);
                                 return;
                             }
                             for (const DocumentChange &c : s->documentChanges()) {
                                 const char *mark = c.type == DocumentChangeType::Added      ? "+"
                                                    : c.type == DocumentChangeType::Modified ? "~"
                                                                                             : "-";
                                 QString line = QStringLiteral("change ") + QLatin1String(mark) +
                                                c.document.documentID();
                                 if (c.type != DocumentChangeType::Removed)
                                     line += QLatin1Char(' ') +
                                             QString::number(c.document.get(kStatus).toInt());
                                 say(line);
                             }
                             m_view = s->documents();
                             if (!m_ready) {
                                 m_ready = true;
                                 say(QStringLiteral("ready"));
                             }
                         });
    }

    void run(const QString &line)
    {
        const int n = ++m_commands;
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString cmd = w.value(0);
        auto ref = [&](const QString &id) { return m_db.collection(kCollection).document(id); };
        auto answer = [n](const Error *e) {
            say(e ? QStringLiteral("fail %1 %2 %3").arg(n).arg(int(e->code)).arg(e->message)
                  : QStringLiteral("ok %1").arg(n));
        };
        if (cmd == QLatin1String("set") && w.size() == 3) {
            ref(w[1]).setData({{kDate, testDay(9)}, {kStatus, w[2].toLongLong()}}, answer);
        } else if (cmd == QLatin1String("update") && w.size() == 3) {
            ref(w[1]).updateData({{kStatus, w[2].toLongLong()}}, answer);
        } else if (cmd == QLatin1String("hold") && w.size() == 3) {
            m_relay.onNextCommit([] { ::raise(SIGSTOP); });
            ref(w[1]).setData({{kDate, testDay(9)}, {kStatus, w[2].toLongLong()}}, answer);
        } else if (cmd == QLatin1String("get") && w.size() == 2) {
            ref(w[1]).getDocument([n](const DocumentSnapshot *d, const Error *e) {
                if (!d) {
                    const Error failure = e ? *e : Error{Error::Code::Unknown, QString()};
                    say(QStringLiteral("fail %1 %2 %3")
                            .arg(n)
                            .arg(int(failure.code))
                            .arg(failure.message));
                    return;
                }
                say(QStringLiteral("ok %1 %2")
                        .arg(n)
                        .arg(d->exists() ? QString::number(d->get(kStatus).toInt())
                                         : QStringLiteral("-")));
            });
        } else if (cmd == QLatin1String("delete") && w.size() == 2) {
            ref(w[1]).deleteDocument(answer);
        } else if (cmd == QLatin1String("burst") && w.size() == 5) {
            const int docs = w[2].toInt(), count = w[3].toInt();
            auto left = std::make_shared<int>(count);
            auto failed = std::make_shared<int>(0);
            for (int i = 0; i < count; ++i) {
                const qint64 value = w[4].toLongLong() * 100000 + i;
                ref(w[1] + QString::number(i % docs))
                    .updateData({{kStatus, value}}, [n, left, failed](const Error *e) {
                        if (e)
                            ++*failed;
                        if (--*left == 0)
                            say(QStringLiteral("ok %1 %2").arg(n).arg(*failed));
                    });
            }
        } else if (cmd == QLatin1String("adds") && w.size() == 3) {
            addFrom(n, w[1], 0, w[2].toInt(), std::make_shared<int>(0));
        } else if (cmd == QLatin1String("dump")) {
            QStringList parts;
            for (const DocumentSnapshot &d : std::as_const(m_view))
                parts.append(d.documentID() + QLatin1Char('=') +
                             QString::number(d.get(kStatus).toInt()));
            say(QStringLiteral("ok %1 %2").arg(n).arg(parts.join(QLatin1Char(','))));
        } else if (cmd == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else {
            say(QStringLiteral("fail %1 unknown command").arg(n));
        }
    }

private:
    void addFrom(int n, const QString &prefix, int i, int count, std::shared_ptr<int> retries)
    {
        if (i == count) {
            say(QStringLiteral("ok %1 %2").arg(n).arg(*retries));
            return;
        }
        m_db.collection(kCollection)
            .document(prefix + QString::number(i))
            .setData({{kDate, testDay(10)}, {kStatus, i}}, [=, this](const Error *e) {
                if (!e) {
                    addFrom(n, prefix, i + 1, count, retries);
                    return;
                }
                ++*retries;
                QTimer::singleShot(50, [=, this] { addFrom(n, prefix, i, count, retries); });
            });
    }

    Firestore &m_db;
    PgRelay &m_relay;
    ListenerRegistration m_listener;
    QList<DocumentSnapshot> m_view;
    bool m_ready = false;
    int m_commands = 0;
};

} // namespace

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: velmora-desk-driver STORE\n");
        return 2;
    }
    const QUrl server(args[1]);
    if (server.port() <= 0) {
        std::fprintf(stderr, "the store must be reached over TCP: %s\n", qPrintable(args[1]));
        return 2;
    }
    PgRelay relay(server.port());
    QString error;
    std::shared_ptr<Backend> backend = PostgresBackend::open(relay.through(args[1]), &error);
    if (!backend) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto db = std::make_unique<Firestore>(backend);
    auto desk = std::make_unique<Desk>(*db, relay);
    // Standard input is read on a thread of its own; each line runs on the main thread.
    std::thread reader([&app, &desk] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString text = QString::fromStdString(line);
            QMetaObject::invokeMethod(&app, [&desk, text] { desk->run(text); });
        }
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); });
    });
    reader.detach();
    const int rc = app.exec();
    desk.reset();
    db.reset();
    std::fflush(stdout);
    // The reader may still wait on standard input: leave without joining it.
    std::_Exit(rc);
}
