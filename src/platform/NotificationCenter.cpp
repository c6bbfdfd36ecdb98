/*
 * Keeps observers as shared entries in registration order and delivers each post synchronously to
 * a snapshot of the entries for that name. Removal only marks entries; prune() erases marked
 * entries and those whose owner is gone, but waits while any post is running, counted by
 * m_posting, so nested posts and removals during delivery keep the snapshot valid. The keyboard
 * part turns the application's focus changes into keyboardWillShow and keyboardWillHide posts that
 * carry a frame computed from the window size.
 */
#include "NotificationCenter.h"

#include "MainWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace platform {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

quint64 NotificationCenter::addObserver(QObject *owner, const QString &name, Handler handler)
{
    if (!owner || !handler) {
        qWarning("NotificationCenter::addObserver(\"%s\") without an owner or handler; ignored",
                 qUtf8Printable(name));
        // 0 is never a real id, since m_nextId starts at 1, so removeObserver(0) matches nothing.
        return 0;
    }
    auto observer = std::make_shared<Observer>();
    observer->id = m_nextId++;
    observer->owner = owner;
    observer->name = name;
    observer->handler = std::move(handler);
    m_observers.push_back(observer);
    // Drop the entry as soon as the owner goes; the QPointer check in post() covers the rest.
    QObject::connect(owner, &QObject::destroyed, owner,
                     [id = observer->id] { defaultCenter().removeObserver(id); });
    return observer->id;
}

void NotificationCenter::removeObserver(QObject *owner, const QString &name)
{
    for (auto &o : m_observers) {
        // An empty name matches every observer of owner; entries whose owner is already gone are
        // dropped by prune() whatever the arguments.
        if (o->owner.data() == owner && (name.isEmpty() || o->name == name))
            o->removed = true;
    }
    prune();
}

void NotificationCenter::removeObserver(quint64 id)
{
    for (auto &o : m_observers) {
        if (o->id == id)
            o->removed = true;
    }
    prune();
}

void NotificationCenter::prune()
{
    // Entries stay while a post() walks its snapshot; they are only marked removed.
    if (m_posting > 0)
        return;
    // Drops marked entries and those whose owner QPointer has gone null, keeping the order of the
    // rest.
    std::erase_if(m_observers, [](const auto &o) { return o->removed || !o->owner; });
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    // The snapshot is taken before any handler runs, so an observer added during delivery is not
    // called by this post.
    std::vector<std::shared_ptr<Observer>> targets;
    for (const auto &o : m_observers) {
        if (o->name == name && !o->removed)
            targets.push_back(o);
    }
    const Notification note{name, object, userInfo};
    ++m_posting;
    for (const auto &o : targets) {
        // Checked again per entry because an earlier handler may have removed this one or
        // destroyed its owner.
        if (o->removed || !o->owner)
            continue;
        // A copy: the handler may remove itself.
        const Handler handler = o->handler;
        handler(note);
    }
    --m_posting;
    prune();
}

int NotificationCenter::observerCount(const QString &name) const
{
    return static_cast<int>(std::count_if(m_observers.begin(), m_observers.end(), [&](auto &o) {
        return o->name == name && !o->removed && o->owner;
    }));
}

QRect NotificationCenter::keyboardFrameFor(QSize windowSize)
{
    const bool portrait = windowSize.height() > windowSize.width();
    // Integer percentage of the height: a 1366x1024 window gives 1024*39/100 = 399, so QRect(0,
    // 625, 1366, 399); a 1024x1366 portrait window gives 1366*25/100 = 341, so QRect(0, 1025,
    // 1024, 341); a square window counts as landscape.
    const int height = windowSize.height() * (portrait ? 25 : 39) / 100;
    return QRect(0, windowSize.height() - height, windowSize.width(), height);
}

namespace {

bool isTextInput(const QWidget *w)
{
    if (!w)
        return false;
    if (auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    // Spin boxes count as text input whatever their read-only state; every other widget type, and
    // nullptr, does not.
    return qobject_cast<const QAbstractSpinBox *>(w) != nullptr;
}

QVariantMap keyboardInfo(const QWidget *focus)
{
    const QWidget *window = focus ? focus->window() : nullptr;
    // Without a focus widget the key window is used, and without either a 1366x1024 size, so a
    // frame is always reported.
    if (MainWindow *key = MainWindow::keyWindow(); !window && key)
        window = key;
    const QSize size = window ? window->size() : QSize(1366, 1024);
    const QRect frame = NotificationCenter::keyboardFrameFor(size);
    return {{kKeyboardFrameBegin, frame}, {kKeyboardFrameEnd, frame}};
}

} // namespace

// A desktop with a hardware keyboard shows no on-screen keyboard, so nothing should move out
// of its way there. Touch set-ups with a virtual keyboard, and the offscreen platform of the
// tests, get the notices.
static bool hasOnScreenKeyboard()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return true;
    if (qEnvironmentVariable("QT_IM_MODULE").contains(QLatin1String("virtualkeyboard")))
        return true;
    return qEnvironmentVariableIntValue("VELMORA_ONSCREEN_KEYBOARD") == 1;
}

void NotificationCenter::installKeyboardNotices()
{
    static bool installed = false;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The flag is set only after these checks pass, so a call made before the QApplication exists
    // or without an on-screen keyboard does not block a later call.
    if (installed || !app || !hasOnScreenKeyboard())
        return;
    installed = true;
    QObject::connect(app, &QApplication::focusChanged, app, [](QWidget *old, QWidget *now) {
        const bool wasText = isTextInput(old);
        const bool isText = isTextInput(now);
        // Focus moving from one text input to another posts keyboardWillShow again and no hide;
        // leaving text input for anything else posts keyboardWillHide with the old widget's
        // window.
        if (isText)
            defaultCenter().post(kKeyboardWillShow, nullptr, keyboardInfo(now));
        else if (wasText)
            defaultCenter().post(kKeyboardWillHide, nullptr, keyboardInfo(old));
    });
}

} // namespace platform
