#pragma once

// The shared store with the places a test needs to stop a desk or break its link right before a
// write's COMMIT goes out. Built for the tests and the desk driver only, never into the desk.

#include "cloud/PostgresBackend.h"

#include <functional>
#include <memory>

class SeamedPostgresBackend : public cloud::PostgresBackend
{
public:
    // As PostgresBackend::open.
    static std::unique_ptr<SeamedPostgresBackend> open(const QString &storeText, QString *error);

    // The next `times` COMMITs lose their connection, either before the server has them (with
    // the write's change-log entries) or right after the server answered (the answer is never
    // read).
    enum class CommitFault { None, BeforeSending, AfterAnswer };
    void injectCommitFault(CommitFault fault, int times = 1);
    // `hook` runs once, on the writer thread, right before the next write's change-log entries
    // and COMMIT are sent (its documents written and locked). Set while no write is in flight.
    void holdNextCommit(std::function<void()> hook) { m_hold = std::move(hook); }
    // The live-update link asks the server after this long without traffic (set before the
    // first listener), instead of the desk's 10 s.
    using PostgresBackend::setListenQuietMs;

protected:
    void beforeCommit(cloud::PostgresConnection &link) override;
    void commitSent(cloud::PostgresConnection &link) override;

private:
    using PostgresBackend::PostgresBackend;
    std::function<void()> m_hold;
    CommitFault m_fault = CommitFault::None;
    int m_faults = 0;
};
