#pragma once

// Work on the main queue (the Qt main thread's event loop).

#include <QObject>

#include <functional>
#include <memory>

namespace platform {

// Handle to scheduled work; copies share the work. cancel() before it runs keeps it from
// running; after, it does nothing.
class DispatchWorkItem
{
public:
    DispatchWorkItem() = default;
    void cancel();
    bool isCancelled() const;
    // True once the work has run (not when cancelled).
    bool hasRun() const;

private:
    friend class Dispatch;
    struct State
    {
        bool cancelled = false;
        bool ran = false;
    };
    std::shared_ptr<State> m_state;
};

class Dispatch
{
public:
    // Runs fn on the main thread's event loop, always later (also when called from the main
    // thread). Callable from any thread.
    static void mainAsync(std::function<void()> fn);
    // Runs fn on the main thread after seconds (negative counts as 0), unless cancelled, or
    // unless context (when given) has been destroyed by then.
    static DispatchWorkItem mainAfter(double seconds, std::function<void()> fn,
                                      QObject *context = nullptr);
};

// Joins several asynchronous tasks: enter() before each, leave() when each finishes; notify()
// work runs on the main queue once every enter() has been matched. Copies share the group.
// Main thread only.
class DispatchGroup
{
public:
    DispatchGroup();
    void enter();
    // A leave() without a matching enter() is ignored with a warning (the count never goes
    // below zero).
    void leave();
    // fn runs (on the main queue, later) when the count is zero: at once when it is zero now,
    // else when the last leave() arrives. Each notify() runs once.
    void notify(std::function<void()> fn);
    int pending() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform
