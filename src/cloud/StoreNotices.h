#pragma once

// News of the store as a whole for the receptionist, told by every screen's store banner: the
// store replaced under the desk (its file, or tables restored on the shared server) and every
// list read again. Posted from any thread; heard on the main thread.

#include <QObject>
#include <QString>

namespace cloud {

class StoreNotices : public QObject
{
    Q_OBJECT
public:
    // Lives on the main thread; first asked for there.
    static StoreNotices &instance();
    // From any thread: `noticed` is emitted on the main thread.
    static void post(const QString &text);

signals:
    void noticed(const QString &text);

private:
    StoreNotices() = default;
};

} // namespace cloud
