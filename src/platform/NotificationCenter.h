#pragma once

// In-process notifications by name. Delivery is synchronous, on the posting thread (the main
// thread: post only from there), to the observers of that name in registration order.
// An observer lives as long as its owner QObject: once the owner is destroyed (or starts being
// destroyed, for a ViewController) its handler is never called again.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace platform {

struct Notification
{
    QString name;
    QObject *object = nullptr; // the poster's object, may be nullptr
    QVariantMap userInfo;
};

// Names and user-info keys of the on-screen keyboard notices. The platform posts
// keyboardWillShow when a text input gains focus and keyboardWillHide when focus leaves the
// text inputs, with "keyboardFrameBegin" (a QRect in window coordinates: the bottom band of the
// window where an on-screen keyboard would be). Tests may post them directly.
inline const QString kKeyboardWillShow = QStringLiteral("keyboardWillShow");
inline const QString kKeyboardWillHide = QStringLiteral("keyboardWillHide");
inline const QString kKeyboardFrameBegin = QStringLiteral("keyboardFrameBegin");
// The same band, where the keyboard ends up once shown.
inline const QString kKeyboardFrameEnd = QStringLiteral("keyboardFrameEnd");

class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    // Registers handler for name (any poster). owner must not be nullptr. Returns an id for
    // removeObserver(id).
    quint64 addObserver(QObject *owner, const QString &name, Handler handler);
    // Removes every observer of owner, or only those for name when it is not empty.
    void removeObserver(QObject *owner, const QString &name = {});
    void removeObserver(quint64 id);

    // Calls the observers of name registered before this call, in registration order; an
    // observer removed (or whose owner dies) during delivery is not called afterwards.
    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    // Starts posting the keyboard notices on focus changes of this application (idempotent;
    // MainWindow calls it).
    static void installKeyboardNotices();
    // The rectangle reported for a window of that size: the bottom 39% (landscape) or 25%
    // (portrait) band of it.
    static QRect keyboardFrameFor(QSize windowSize);

    int observerCount(const QString &name) const;

private:
    NotificationCenter() = default;

    struct Observer
    {
        quint64 id;
        QPointer<QObject> owner;
        QString name;
        Handler handler;
        bool removed = false;
    };
    void prune();

    std::vector<std::shared_ptr<Observer>> m_observers;
    quint64 m_nextId = 1;
    int m_posting = 0;
};

} // namespace platform
