/*
 * A single notices object whose signal is queued to the object's own thread, whichever thread
 * posted.
 */
#include "StoreNotices.h"

#include <QCoreApplication>

namespace cloud {

StoreNotices &StoreNotices::instance()
{
    static StoreNotices notices;
    return notices;
}

void StoreNotices::post(const QString &text)
{
    // Queued even on the main thread, so the signal comes from a later pass of the event loop.
    QMetaObject::invokeMethod(
        &instance(), [text] { emit instance().noticed(text); }, Qt::QueuedConnection);
}

} // namespace cloud
