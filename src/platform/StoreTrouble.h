#pragma once

// The one way a screen tells the receptionist of store trouble: live updates paused (a listener
// failed), changes not saved (a write failed) and documents the screen could read only in part.
// Each line shows while its trouble holds. A screen floats the banner over its content and
// routes its listener errors and write outcomes through it:
//
//     m_trouble = new platform::StoreTrouble(this);
//     m_trouble->floatOver(list);   // or over the screen itself
//     ... in the listener:  if (!snapshot) { m_trouble->listenerFailed(*error, relisten); return; }
//                           m_trouble->listenerResumed();
//     ... a write:          doc.updateData(fields, m_trouble->trackWrite(tr("Confirm"), putBack));
//
// The banner hides itself while there is nothing to say; its close button hides it until the
// next trouble. A write names its kind: a later write of that kind that is saved, on any screen,
// takes its "not saved" line away (a write of no kind takes every line away).
//
// News of the store as a whole (its file replaced under the desk, or its tables restored, and
// every list read again) shows on every banner alive, until closed.
//
// Floating, it takes no room in the layout: appearing, it must not move the row or field under
// the receptionist's finger. (Put in a layout instead, it pushes what lies below it.) While it
// shows, each scroll area of the screen that it overlaps ends above it, so that the last row or
// button scrolls clear of it.

#include "Dispatch.h"
#include "cloud/Firestore.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAbstractScrollArea;
class QLabel;

namespace platform {

class StoreTrouble : public QFrame
{
    Q_OBJECT
public:
    // A scroll area that sets this property (to any value) keeps its viewport and makes the
    // room after its content itself: roomBelow() while the banner shows.
    static const char *const kContentRoom;
    // How far the banner reaches up into `area` from its bottom edge (plus a margin); 0 while
    // hidden or apart.
    int roomBelow(const QWidget *area) const;

    explicit StoreTrouble(QWidget *parent = nullptr);
    ~StoreTrouble() override;

    // A listener reported an error. Pass `relisten` when the store gave the listener up (it does
    // when the first read fails): it is called after 5, 10, 20 ... 60 s until listenerResumed().
    // Without it the listener catches up by itself when the store returns. A screen with several
    // listeners names each (`listener`): updates count as paused while any of them is, and each
    // keeps its own retry.
    void listenerFailed(const cloud::Error &error, std::function<void()> relisten = {},
                        const QString &listener = {});
    // A snapshot arrived: live updates of that listener run again.
    void listenerResumed(const QString &listener = {});

    // A completion for the write described by `what` (shown as "Not saved: <what>."). On failure
    // it calls putBack, which shows again what the store holds; on success it calls saved. Safe
    // to call after the banner is gone: the callbacks still run.
    cloud::Completion trackWrite(const QString &what, std::function<void()> putBack = {},
                                 std::function<void()> saved = {}, const QString &kind = {});
    // `done`, after a failed update's console line ("Error updating document: " and the error).
    static cloud::Completion logUpdateError(cloud::Completion done);
    void writeFailed(const QString &what, const cloud::Error &error, const QString &kind = {});
    // Takes away the lines of that kind, on every banner; no kind: every line of this banner.
    void writeSucceeded(const QString &kind = {});

    // Floats over the bottom of `content` (a sibling of the banner's, or the banner's parent),
    // following its size, instead of standing in a layout.
    void floatOver(QWidget *content);

    // A document (named as "collection/identifier") held something the screen cannot show and
    // left it out. Each document is named once; the line stays until the banner is closed.
    void documentDamaged(const QString &document);

    bool isPaused() const { return !m_listeners.isEmpty(); }
    int failedWrites() const { return m_failedWrites; }
    QString pausedText() const { return m_pausedText; }
    QString notSavedText() const { return m_notSavedText; }
    QStringList damagedDocuments() const { return m_damaged; }
    QString damagedText() const;
    // The last news of the store as a whole (cloud::StoreNotices) since this banner was made.
    QString noticeText() const { return m_noticeText; }
    // What the banner says now, one line each; empty when all is well.
    QString text() const;

    // Seconds before the next relisten; tests shorten it.
    void setRetryDelays(double first, double longest);

signals:
    void troubleChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Failed
    {
        QString kind;
        QString what;
        cloud::Error error;
    };
    void clearFailures(const QString &kind);
    void composeNotSaved();
    void placeOverContent();
    void insetScrollAreas();
    struct Paused
    {
        QString text;
        double delay = 0;
        DispatchWorkItem retry;
    };

    void update();

    QLabel *m_paused = nullptr;
    QLabel *m_notSaved = nullptr;
    QLabel *m_damagedLine = nullptr;
    QLabel *m_notice = nullptr;
    QString m_noticeText;
    // The listeners paused now, by name; the text shown is the last one's.
    QHash<QString, Paused> m_listeners;
    QString m_pausedText;
    QString m_notSavedText;
    QList<Failed> m_failed;
    QPointer<QWidget> m_content;
    QList<QPointer<QAbstractScrollArea>> m_insetAreas;
    QStringList m_damaged;
    int m_failedWrites = 0;
    bool m_closed = false;
    double m_firstDelay = 5;
    double m_longestDelay = 60;
};

} // namespace platform
