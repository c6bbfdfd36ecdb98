/*
 * A banner that collects store problems into up to four lines: a notice from StoreNotices, paused
 * live updates with retries on growing delays, failed writes, and damaged documents. Each change
 * updates its state and calls update(), which rebuilds every line and the banner's visibility.
 * Closing hides the banner until the next problem clears m_closed. A static list of live banners
 * lets a saved write clear that kind of failure on every screen. A floating banner follows its
 * content through an event filter and adds a bottom viewport margin to each scroll area it covers.
 */
#include "StoreTrouble.h"

#include "Images.h"
#include "StoreText.h"
#include "cloud/StoreNotices.h"

#include <QAbstractScrollArea>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

// The property name a scroll area sets to be left out of insetScrollAreas.
const char *const StoreTrouble::kContentRoom = "storeBannerContentRoom";

namespace {

QString reason(const cloud::Error &error)
{
    // Whitespace is collapsed; an error with no text reads "unknown error".
    const QString text = error.toString().simplified();
    return text.isEmpty() ? StoreTrouble::tr("unknown error") : text;
}

QLabel *line(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 15px; color: #7a4d00;"));
    // Every line starts hidden; update() shows the lines that have text.
    label->setVisible(false);
    return label;
}

// Every banner alive, so that a write saved on one screen clears its kind on the others.
QList<QPointer<StoreTrouble>> &banners()
{
    // QPointer entries become null when a banner is destroyed, so a copied list never reaches a
    // dead banner.
    static QList<QPointer<StoreTrouble>> all;
    return all;
}

constexpr int kFloatMargin = 16;

// Qt keeps viewport margins to subclasses; a scroll area of any kind gets its bottom one here.
struct ViewportMargins : QAbstractScrollArea
{
    // The protected members are named through this subclass and cast to the base class's member
    // types, so they can be called on any scroll area. An unchanged bottom margin is left alone to
    // avoid a new layout.
    static void setBottom(QAbstractScrollArea *area, int bottom)
    {
        auto get = static_cast<QMargins (QAbstractScrollArea::*)() const>(
            &ViewportMargins::viewportMargins);
        const QMargins now = (area->*get)();
        if (now.bottom() == bottom)
            return;
        auto set = static_cast<void (QAbstractScrollArea::*)(const QMargins &)>(
            &ViewportMargins::setViewportMargins);
        (area->*set)(QMargins(now.left(), now.top(), now.right(), bottom));
    }
};

// Whether `w` scrolls inside another scroll area of `screen` (which then takes the margin).
bool insideAnotherScrollArea(const QWidget *w, const QWidget *screen)
{
    // The walk stops at the screen. An area nested in another scroll area is skipped, because the
    // outer one takes the margin.
    for (const QWidget *p = w->parentWidget(); p && p != screen; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(p))
            return true;
    }
    return false;
}

} // namespace

StoreTrouble::StoreTrouble(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("storeBanner"));
    setStyleSheet(
        QStringLiteral("QFrame#storeBanner { background: #fff4e0; border: 1px solid #f5c16c; "
                       "border-radius: 12px; }"
                       "QPushButton#btn_storeBannerClose { border: none; background: transparent; "
                       "font-size: 18px; color: #7a4d00; min-width: 44px; min-height: 44px; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 6, 6);
    auto *icon = new QLabel(this);
    icon->setPixmap(Images::named(QStringLiteral("noshow"), QSize(22, 22)));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_paused = line(this, "lbl_storePaused");
    m_notSaved = line(this, "lbl_storeNotSaved");
    m_damagedLine = line(this, "lbl_storeDamaged");
    m_notice = line(this, "lbl_storeNotice");
    lines->addWidget(m_notice);
    lines->addWidget(m_paused);
    lines->addWidget(m_notSaved);
    lines->addWidget(m_damagedLine);
    row->addLayout(lines, 1);
    auto *close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("btn_storeBannerClose"));
    close->setFocusPolicy(Qt::NoFocus);
    close->setToolTip(tr("Hide until the next problem"));
    // Hides the banner until a new notice, failure or damaged document clears m_closed.
    connect(close, &QPushButton::clicked, this, [this] {
        m_closed = true;
        update();
    });
    row->addWidget(close, 0, Qt::AlignTop);
    connect(&cloud::StoreNotices::instance(), &cloud::StoreNotices::noticed, this,
            [this](const QString &text) {
                m_noticeText = text;
                m_closed = false;
                update();
            });
    setVisible(false);
    banners().append(this);
}

StoreTrouble::~StoreTrouble()
{
    // Covered scroll areas get their margin back. Pending retries are cancelled, so no relisten
    // call arrives after the banner is gone.
    for (const QPointer<QAbstractScrollArea> &area : std::as_const(m_insetAreas)) {
        if (area)
            ViewportMargins::setBottom(area, 0);
    }
    banners().removeAll(this);
    banners().removeAll(nullptr);
    for (Paused &p : m_listeners)
        p.retry.cancel();
}

void StoreTrouble::setRetryDelays(double first, double longest)
{
    m_firstDelay = first;
    m_longestDelay = longest;
}

void StoreTrouble::listenerFailed(const cloud::Error &error, std::function<void()> relisten,
                                  const QString &listener)
{
    // State is kept per listener name, and any retry already pending for it is replaced.
    Paused &p = m_listeners[listener];
    p.retry.cancel();
    if (relisten) {
        // The delay doubles up to the longest: with first 2 and longest 30 it runs 2, 4, 8, 16,
        // 30, 30. It resets only when the listener resumes and its entry is erased. Without
        // relisten nothing is retried and the delay stays the same.
        p.delay = p.delay == 0 ? m_firstDelay : qMin(m_longestDelay, p.delay * 2);
        p.text = tr("Live updates are paused: the store cannot be reached (%1). Retrying…")
                     .arg(reason(error));
        p.retry = Dispatch::mainAfter(p.delay, std::move(relisten), this);
    } else {
        p.text = tr("Live updates are paused: the store cannot be reached (%1). They resume by "
                    "themselves when it returns.")
                     .arg(reason(error));
    }
    // The line shows the latest failure among all listeners.
    m_pausedText = p.text;
    m_closed = false;
    update();
}

void StoreTrouble::listenerResumed(const QString &listener)
{
    auto it = m_listeners.find(listener);
    // A listener that never failed is ignored.
    if (it == m_listeners.end())
        return;
    it->retry.cancel();
    m_listeners.erase(it);
    if (m_listeners.isEmpty())
        m_pausedText.clear();
    else
        m_pausedText = m_listeners.constBegin()->text;
    update();
}

cloud::Completion StoreTrouble::trackWrite(const QString &what, std::function<void()> putBack,
                                           std::function<void()> saved, const QString &kind)
{
    // The completion can run after the banner is gone. The QPointer then skips the banner, but
    // putBack and saved still run.
    QPointer<StoreTrouble> self(this);
    return [self, what, kind, putBack = std::move(putBack),
            saved = std::move(saved)](const cloud::Error *error) {
        if (!error) {
            if (self)
                self->writeSucceeded(kind);
            if (saved)
                saved();
            return;
        }
        // The local change is undone before the failure is shown.
        if (putBack)
            putBack();
        if (self)
            self->writeFailed(what, *error, kind);
    };
}

cloud::Completion StoreTrouble::logUpdateError(cloud::Completion done)
{
    // The error is passed on unchanged after it is logged.
    return [done = std::move(done)](const cloud::Error *error) {
        if (error)
            qInfo().noquote() << "Error updating document: " + error->message;
        if (done)
            done(error);
    };
}

void StoreTrouble::writeFailed(const QString &what, const cloud::Error &error, const QString &kind)
{
    m_failed.append({kind, what, error});
    m_closed = false;
    composeNotSaved();
    update();
}

void StoreTrouble::composeNotSaved()
{
    // Only the latest failure is named; for example, three failures read "3 changes were not
    // saved, the last: X." plus the reason.
    m_failedWrites = int(m_failed.size());
    if (m_failed.isEmpty()) {
        m_notSavedText.clear();
        return;
    }
    const Failed &last = m_failed.constLast();
    const QString lead =
        m_failedWrites == 1
            ? tr("Not saved: %1.").arg(last.what)
            : tr("%1 changes were not saved, the last: %2.").arg(m_failedWrites).arg(last.what);
    m_notSavedText =
        lead + QLatin1Char(' ') +
        (last.error.code == cloud::Error::Code::Unavailable
             ? tr("The screen shows what the store holds; please try again when it can be "
                  "reached (%1).")
             : tr("The screen shows what the store holds (%1)."))
            .arg(reason(last.error));
}

void StoreTrouble::writeSucceeded(const QString &kind)
{
    // An empty kind clears every failure, on this banner only.
    if (kind.isEmpty()) {
        clearFailures(kind);
        return;
    }
    // Iterating a copy means changes to the list while banners update cannot disturb the loop.
    const QList<QPointer<StoreTrouble>> all = banners();
    for (const QPointer<StoreTrouble> &banner : all) {
        if (banner)
            banner->clearFailures(kind);
    }
}

void StoreTrouble::clearFailures(const QString &kind)
{
    const qsizetype before = m_failed.size();
    if (kind.isEmpty())
        m_failed.clear();
    else
        m_failed.removeIf([&kind](const Failed &f) { return f.kind == kind; });
    // Nothing removed means no rebuild and no signal.
    if (m_failed.size() == before)
        return;
    composeNotSaved();
    update();
}

void StoreTrouble::floatOver(QWidget *content)
{
    // The filter moves to the new content, and the old content stops placing the banner.
    if (m_content)
        m_content->removeEventFilter(this);
    m_content = content;
    if (!content)
        return;
    // The banner becomes the content's sibling unless the content is its parent or already shares
    // it.
    if (content != parentWidget() && content->parentWidget() != parentWidget())
        setParent(content->parentWidget());
    content->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    placeOverContent();
}

bool StoreTrouble::eventFilter(QObject *watched, QEvent *event)
{
    // Size, position, showing and stacking changes of the content all move the banner.
    if (watched == m_content &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
         event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange))
        placeOverContent();
    return QFrame::eventFilter(watched, event);
}

// Over the content's bottom edge, where a list holds its later rows: the rows stay where they
// were, and the next patient at the top stays in reach.
void StoreTrouble::placeOverContent()
{
    if (!m_content)
        return;
    const bool inside = m_content == parentWidget();
    // When the content is the parent, its own rectangle is used; when it is a sibling, its
    // geometry in the parent's coordinates.
    const QRect area = inside ? m_content->rect() : m_content->geometry();
    // For example, an 800×600 area at the origin gives width 768, and a height of 60 puts the top
    // at 599+1-16-60 = 524.
    const int w = qMax(0, area.width() - 2 * kFloatMargin);
    const int h = qMin(heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height(),
                       qMax(0, area.height() - 2 * kFloatMargin));
    setGeometry(area.left() + kFloatMargin, area.bottom() + 1 - kFloatMargin - h, w, h);
    // Raised so a sibling content never covers it.
    raise();
    insetScrollAreas();
}

int StoreTrouble::roomBelow(const QWidget *area) const
{
    // The room is measured for a widget inside the same screen; a hidden banner or an uncovered
    // widget gets 0.
    QWidget *screen = parentWidget();
    if (!area || !screen || isHidden())
        return 0;
    const QRect at(area->mapTo(screen, QPoint(0, 0)), area->size());
    if (!at.intersects(geometry()))
        return 0;
    // For example, an area ending at 599 under a banner starting at 524 gets 599-524+1+8 = 84.
    return qMax(0, at.bottom() - geometry().top() + 1 + kFloatMargin / 2);
}

void StoreTrouble::insetScrollAreas()
{
    QList<QPointer<QAbstractScrollArea>> inset;
    QWidget *screen = parentWidget();
    // A hidden banner leaves the list empty, so every earlier margin is removed below.
    if (screen && !isHidden()) {
        const QRect banner = geometry();
        for (QAbstractScrollArea *area : screen->findChildren<QAbstractScrollArea *>()) {
            if (area->isHidden() || insideAnotherScrollArea(area, screen))
                continue;
            const QRect at(area->mapTo(screen, QPoint(0, 0)), area->size());
            if (!at.intersects(banner))
                continue;
            // A grid whose rows are sized to its viewport adds the room after its content
            // itself (see StoreTrouble::kContentRoom): a shorter viewport would move its rows.
            if (area->property(kContentRoom).isValid())
                continue;
            // Scrolled to its end, the last row stands a margin above the banner.
            const int bottom =
                qBound(0, at.bottom() - banner.top() + 1 + kFloatMargin / 2, at.height() / 2);
            ViewportMargins::setBottom(area, bottom);
            inset.append(area);
        }
    }
    // Areas the banner no longer covers are reset to no margin.
    for (const QPointer<QAbstractScrollArea> &area : std::as_const(m_insetAreas)) {
        if (area && !inset.contains(area))
            ViewportMargins::setBottom(area, 0);
    }
    m_insetAreas = inset;
}

void StoreTrouble::documentDamaged(const QString &document)
{
    // The same document is listed once.
    if (m_damaged.contains(document))
        return;
    m_damaged.append(document);
    m_closed = false;
    update();
}

QString StoreTrouble::damagedText() const
{
    if (m_damaged.isEmpty())
        return {};
    QStringList names;
    // Each name is isolated, so a right-to-left name cannot reorder the commas around it.
    for (const QString &document : m_damaged)
        names.append(isolated(document));
    return (m_damaged.size() == 1
                ? tr("Damaged in the store: %1. What cannot be read is left out.")
                : tr("Damaged in the store: %1. What cannot be read is left out of each."))
        .arg(names.join(QStringLiteral(", ")));
}

QString StoreTrouble::text() const
{
    QStringList lines;
    if (!m_noticeText.isEmpty())
        lines << m_noticeText;
    if (!m_pausedText.isEmpty())
        lines << m_pausedText;
    if (!m_notSavedText.isEmpty())
        lines << m_notSavedText;
    if (!m_damaged.isEmpty())
        lines << damagedText();
    return lines.join(QLatin1Char('\n'));
}

void StoreTrouble::update()
{
    setStoreText(m_paused, m_pausedText);
    setStoreText(m_notSaved, m_notSavedText);
    m_paused->setVisible(!m_pausedText.isEmpty());
    m_notSaved->setVisible(!m_notSavedText.isEmpty());
    setStoreText(m_notice, m_noticeText);
    m_notice->setVisible(!m_noticeText.isEmpty());
    setStoreText(m_damagedLine, damagedText());
    m_damagedLine->setVisible(!m_damaged.isEmpty());
    // The banner shows only when it has something to say and was not closed since the last
    // problem.
    setVisible(!m_closed && !text().isEmpty());
    // A floating banner is placed again, which also insets scroll areas; otherwise only the insets
    // are refreshed.
    if (m_content)
        placeOverContent();
    else
        insetScrollAreas();
    // Emitted on every update, whether or not the text changed.
    emit troubleChanged();
}

} // namespace platform
