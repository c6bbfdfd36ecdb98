#pragma once

// Results handed back to a caller on the main thread, for callers that name a context object
// whose end means nobody is left to tell.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <utility>

namespace base {

// Whether the caller's context still lives: no context (null) means always; a context means
// until it is destroyed. Copy it on any thread; ask alive() on the context's thread only.
class ContextGuard
{
public:
    explicit ContextGuard(QObject *context) : m_context(context), m_hasContext(context != nullptr)
    {
    }

    bool alive() const { return !m_hasContext || !m_context.isNull(); }

private:
    QPointer<QObject> m_context;
    bool m_hasContext;
};

// Runs `fn` later (from any thread, also from `receiver`'s own) on `receiver`'s thread, the
// main thread for every caller, unless `guard`'s context is gone by then; nothing runs when
// `receiver` dies first.
template <typename F> void deliverOnMain(QObject *receiver, ContextGuard guard, F fn)
{
    QMetaObject::invokeMethod(
        receiver,
        [guard = std::move(guard), fn = std::move(fn)]() mutable {
            if (guard.alive())
                fn();
        },
        Qt::QueuedConnection);
}

} // namespace base
