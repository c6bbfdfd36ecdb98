#pragma once

// The store conformance suite runs once per backend. A backend joins it by adding a factory to
// storeBackendFactories() in StoreFactories.cpp.

#include "cloud/Firestore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace storetest {

// One fresh, empty store for one test.
class TestStore
{
public:
    virtual ~TestStore() = default;
    virtual cloud::Firestore &db() = 0;
    // Another client on the same store, as a second desk in this process would have.
    virtual std::unique_ptr<cloud::Firestore> openSecondClient() = 0;
    // The store text a second process passes to CloudApp::configure.
    virtual QString storeText() const = 0;
    // Overwrites a stored document with bytes that do not decode, and logs it as changed (as a
    // damaged disk page or a foreign writer would leave it).
    virtual bool damage(const QString &collection, const QString &id) = 0;
};

struct StoreBackendFactory
{
    std::string name;
    // Null (with a reason in *skip) when the backend cannot run here.
    std::function<std::unique_ptr<TestStore>(std::string *skip)> create;
};

std::vector<StoreBackendFactory> storeBackendFactories();

// Spins the event loop until `done` holds or `ms` pass.
inline bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs a write and waits for its completion (at most `ms`); the error, if any.
inline std::optional<cloud::Error> await(const std::function<void(cloud::Completion)> &write,
                                         int ms = 5000)
{
    bool done = false;
    std::optional<cloud::Error> error;
    write([&](const cloud::Error *e) {
        done = true;
        if (e)
            error = *e;
    });
    if (!waitFor([&] { return done; }, ms))
        return cloud::Error{cloud::Error::Code::Unknown, QStringLiteral("timed out")};
    return error;
}

} // namespace storetest
