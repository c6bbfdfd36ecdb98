/*
 * Runs work on the main thread's event loop. mainAsync posts a queued call to the application
 * object. mainAfter wraps the work in a closure that shares a State with the returned item, so
 * cancel() on any copy sets the flag that the timer's closure checks when it fires. DispatchGroup
 * counts enter() against leave() and keeps notify() callbacks until the count reaches zero, then
 * posts them through mainAsync.
 */
#include "Dispatch.h"

#include "base/MainThread.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <vector>

namespace platform {

void DispatchWorkItem::cancel()
{
    if (m_state)
        m_state->cancelled = true;
}

bool DispatchWorkItem::isCancelled() const
{
    return m_state && m_state->cancelled;
}

bool DispatchWorkItem::hasRun() const
{
    return m_state && m_state->ran;
}

void Dispatch::mainAsync(std::function<void()> fn)
{
    if (!fn)
        return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

DispatchWorkItem Dispatch::mainAfter(double seconds, std::function<void()> fn, QObject *context)
{
    DispatchWorkItem item;
    item.m_state = std::make_shared<DispatchWorkItem::State>();
    // Rounds to the nearest millisecond: 0.0015 s gives 1.5 + 0.5, so 2 ms; zero or negative gives
    // 0.
    const int ms = seconds > 0 ? static_cast<int>(seconds * 1000.0 + 0.5) : 0;
    auto run = [state = item.m_state, fn = std::move(fn), guard = base::ContextGuard(context)] {
        // Checked when the timer fires, not when it is set, so a cancel() or a destroyed context
        // in the meantime still stops the work.
        if (state->cancelled || !guard.alive())
            return;
        // Set before fn runs, so hasRun() is already true inside fn.
        state->ran = true;
        if (fn)
            fn();
    };
    // The timer belongs to the application object so it fires on the main thread.
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(run));
    return item;
}

struct DispatchGroup::State
{
    int count = 0;
    std::vector<std::function<void()>> waiting;
};

DispatchGroup::DispatchGroup() : m_state(std::make_shared<State>()) {}

void DispatchGroup::enter()
{
    ++m_state->count;
}

void DispatchGroup::leave()
{
    if (m_state->count == 0) {
        qWarning("DispatchGroup::leave() without a matching enter(); ignored");
        return;
    }
    if (--m_state->count > 0)
        return;
    // The moved-from vector is cleared so that a later notify() starts from an empty list.
    auto waiting = std::move(m_state->waiting);
    m_state->waiting.clear();
    for (auto &fn : waiting)
        Dispatch::mainAsync(std::move(fn));
}

void DispatchGroup::notify(std::function<void()> fn)
{
    if (!fn)
        return;
    // Even at zero the work is posted, so it still runs later and never inside this call.
    if (m_state->count == 0)
        Dispatch::mainAsync(std::move(fn));
    else
        m_state->waiting.push_back(std::move(fn));
}

int DispatchGroup::pending() const
{
    return m_state->count;
}

} // namespace platform
