/*
 * Shows one week of appointments as a grid whose rows are the time-slot texts and whose columns
 * are the week's days, with a bar for moving between weeks, filtering by category and opening
 * options. Two store listeners feed it: one over the shown week's date range fills m_week, and one
 * over the "week_slot" collection sets timeSlotArray; each snapshot reloads the grid, either
 * wholly or only the cells it touched. A tap on a future cell either marks it for booking through
 * the add button or, in reschedule mode, offers to move the held appointment there. Name taps open
 * the appointment popup or offer to move the held appointment next to it. Moves and confirmations
 * go through AppointmentRules with completions tracked by the StoreTrouble overlay, which also
 * reports failed listeners and retries them. viewDidLoad must run first: it builds the widgets and
 * sets db before either listener starts.
 */
#include "WeekViewController.h"

#include "AddButton.h"
#include "AddOptionVC.h"
#include "ContentCollectionViewCell.h"
#include "CustomCollectionViewLayout.h"
#include "DateHeaderCell.h"
#include "PopOverOptionsController.h"
#include "SceneHandoffs.h"
#include "TimeHeaderCell.h"
#include "filterTVC.h"
#include "selectAppointmentVC.h"

#include "app/Extension.h"
#include "app/RuleRefusal.h"
#include "app/SharedClass.h"
#include "app/ViewTag.h"
#include "model/AppointmentFields.h"
#include "model/AppointmentRules.h"
#include "platform/AlertController.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"
#include "platform/TabBarController.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace calendar {

using model::AppointmentPtr;
using model::AppointmentRules::Change;
using platform::IndexPath;

namespace {
// Store collection whose documents carry a "slot" list; each added document's list becomes the
// grid's row texts.
const QString kWeekSlotCollection = QStringLiteral("week_slot");
// Check mark that setButtonColor hands back for confirmed appointments, shown beside the name.
const QString kTick = QStringLiteral("\u2713");
// Cap on appointments in one slot; a reschedule tap offers the move only while the slot holds
// fewer than this.
constexpr int kMaxPerSlot = model::AppointmentRules::kMaxPerSlot;
// Kind of a move write, worked out once from a move field set with empty values and handed to
// trackWrite with every move.
const QString kMoveKind =
    model::AppointmentRules::writeKind(model::AppointmentFields::moveTo(QDateTime(), QString()));
// Kind of a confirm write, handed to trackWrite with every confirmation.
const QString kConfirmKind =
    model::AppointmentRules::writeKind(model::AppointmentFields::confirm());
// Gap above and below the add button: the root layout reserves the button's height plus twice
// this, and placeOverlays sets the button this far above the bottom edge.
constexpr int kAddButtonMargin = 8;

// First and last name joined by a space and trimmed, so a missing last name gives "Ann" and not
// "Ann ".
QString patientName(const model::FirebaseAppointmentObject &r)
{
    return (r.patientFirstName.value_or(QString()) + QLatin1Char(' ') +
            r.patientLastName.value_or(QString()))
        .trimmed();
}

// Base rule for every bar button; callers append their own rules after it, and those later rules
// override the base ones where they clash.
QString barButtonStyle()
{
    return QStringLiteral(
        "QPushButton { background: white; color: #1F2D3D; border: 1px solid #C9D3DE;"
        " border-radius: 10px; padding: 0 18px; font-size: 16px; font-weight: 600; }"
        "QPushButton:pressed { background: #E3F0FC; }");
}
} // namespace

// selectedDate starts at the current moment; updateWeekLabel snaps it to its week's start before
// the first fetch reads it.
WeekViewController::WeekViewController(QWidget *parent)
    : platform::ViewController(parent), filterArray(makeFilterArray()),
      selectedDate(platform::Clock::now())
{
    setTitle(QStringLiteral("Week"));
    setTabBarItem({QStringLiteral("Week"), QIcon(), 1});
}

// Both listeners are stopped so that no snapshot reaches this controller once it is gone.
WeekViewController::~WeekViewController()
{
    m_weekListener.remove();
    m_slotListener.remove();
}

// Changing either reschedule field refreshes the banner, which shows only while both the mode and
// an appointment are set.
void WeekViewController::setRescheduleSelect(bool on)
{
    isRescheduleSelect = on;
    updateModeLabel();
}

// Holds the appointment to be moved; the banner shows its first name.
void WeekViewController::setRescheduleObject(model::AppointmentPtr appointment)
{
    rescheduleObject = std::move(appointment);
    updateModeLabel();
}

// Builds the bar, the mode banner, the grid, the filter table and the add button, and wires their
// signals; every later method assumes these widgets exist.
void WeekViewController::buildViews()
{
    setBackgroundColor(QColor(0xE4, 0xE9, 0xEF));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // White bar fixed at 80 px, holding the view-type, week and filter controls in one row.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("weekBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#weekBar { background: white; border-bottom: 1px solid "
                                      "#C9D3DE; }"));
    bar->setFixedHeight(80);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);

    btn_select_date_type = new QPushButton(QStringLiteral("Week View  \u25BE"), bar);
    btn_previous_week = new QPushButton(QStringLiteral("\u2039"), bar);
    btn_next_week = new QPushButton(QStringLiteral("\u203A"), bar);
    btn_filter = new QPushButton(bar);
    btn_options = new QPushButton(QStringLiteral("\u22EF"), bar);
    weekNumberLabel = new QLabel(bar);
    lbl_week_range = new QLabel(bar);
    // Under the bar, not in it: beside a long category name the bar has no room for a name.
    auto *modeHolder = new QWidget(this);
    auto *modeLayout = new QHBoxLayout(modeHolder);
    modeLayout->setContentsMargins(16, 10, 16, 0);
    lbl_mode = new QLabel(modeHolder);
    modeLayout->addWidget(lbl_mode);
    // Ignored width lets a long patient name be clipped rather than widen the window.
    lbl_mode->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btn_select_date_type->setObjectName(QStringLiteral("btn_select_date_type"));
    btn_previous_week->setObjectName(QStringLiteral("btn_previous_week"));
    btn_next_week->setObjectName(QStringLiteral("btn_next_week"));
    btn_filter->setObjectName(QStringLiteral("btn_filter"));
    btn_options->setObjectName(QStringLiteral("btn_options"));
    weekNumberLabel->setObjectName(QStringLiteral("weekNumberLabel"));
    lbl_week_range->setObjectName(QStringLiteral("lbl_week_range"));
    lbl_mode->setObjectName(QStringLiteral("lbl_mode"));
    // The tags are read back by changeWeek: 0 goes to the previous week and any other value to the
    // next.
    setViewTag(btn_previous_week, 0);
    setViewTag(btn_next_week, 1);

    // Shared size, cursor and style for all five bar buttons; no focus, so a click leaves keyboard
    // focus where it was.
    for (QPushButton *b :
         {btn_select_date_type, btn_previous_week, btn_next_week, btn_filter, btn_options}) {
        b->setFixedHeight(54);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(barButtonStyle());
    }
    // setStyleSheet replaces the earlier sheet, so the base style is repeated with the larger
    // glyph and square width added.
    for (QPushButton *b : {btn_previous_week, btn_next_week, btn_options}) {
        b->setFixedWidth(58);
        b->setStyleSheet(barButtonStyle() + QStringLiteral("QPushButton { font-size: 28px;"
                                                           " padding: 0 0 4px 0; }"));
    }
    // Plain text, so names and texts from the store are never read as rich-text markup.
    for (QLabel *l : {weekNumberLabel, lbl_week_range, lbl_mode})
        l->setTextFormat(Qt::PlainText);
    weekNumberLabel->setStyleSheet(
        QStringLiteral("color: #1F2D3D; font-size: 24px; font-weight: 700;"));
    weekNumberLabel->setMinimumWidth(96);
    weekNumberLabel->setAlignment(Qt::AlignCenter);
    lbl_week_range->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 17px;"));
    lbl_mode->setStyleSheet(
        QStringLiteral("background: #FFF1E6; color: #B44A05; border: 1px solid #F95D06;"
                       " border-radius: 10px; padding: 8px 14px; font-size: 15px;"
                       " font-weight: 600;"));
    // Hidden until updateModeLabel finds reschedule mode on.
    modeHolder->hide();

    row->addWidget(btn_select_date_type);
    row->addSpacing(12);
    row->addWidget(btn_previous_week);
    row->addWidget(weekNumberLabel);
    row->addWidget(btn_next_week);
    row->addSpacing(8);
    row->addWidget(lbl_week_range);
    row->addStretch(1);
    row->addWidget(btn_filter);
    row->addWidget(btn_options);
    root->addWidget(bar);
    root->addWidget(modeHolder);

    // The grid; its background shows through the gaps between cells.
    weekCollectionView = new platform::CollectionView(this);
    weekCollectionView->setObjectName(QStringLiteral("weekCollectionView"));
    weekCollectionView->setFrameShape(QFrame::NoFrame);
    {
        QPalette p = weekCollectionView->viewport()->palette();
        p.setColor(QPalette::Window, QColor(0xDD, 0xE3, 0xEA));
        p.setColor(QPalette::Base, QColor(0xDD, 0xE3, 0xEA));
        weekCollectionView->viewport()->setPalette(p);
        weekCollectionView->viewport()->setAutoFillBackground(true);
    }
    // The view takes ownership of the layout; m_layout keeps a raw pointer for the column count
    // and the bottom clearance.
    auto layout = std::make_unique<CustomCollectionViewLayout>();
    m_layout = layout.get();
    weekCollectionView->setCollectionViewLayout(std::move(layout));
    weekCollectionView->registerCell(QStringLiteral("dateHeader"),
                                     [] { return new DateHeaderCell; });
    weekCollectionView->registerCell(QStringLiteral("timeHeaderCell"),
                                     [] { return new TimeHeaderCell; });
    // Each new content cell sends name taps and "more" taps back here.
    weekCollectionView->registerCell(QStringLiteral("contentCell"), [this] {
        auto *cell = new ContentCollectionViewCell;
        connect(cell, &ContentCollectionViewCell::nameTapped, this,
                &WeekViewController::selectAppointment);
        connect(cell, &ContentCollectionViewCell::moreTapped, this,
                &WeekViewController::showWholeSlot);
        return cell;
    });
    root->addWidget(weekCollectionView, 1);
    // Floating over the grid: pushed down by a banner, the slot under the finger changed.
    m_trouble = new platform::StoreTrouble(this);
    m_trouble->floatOver(weekCollectionView);
    // Rows sized to the grid stay put under the banner; the grid scrolls its last row clear.
    weekCollectionView->setProperty(platform::StoreTrouble::kContentRoom, true);
    // The banner's height changes the room the grid needs below its last row, so the overlays are
    // placed again.
    connect(m_trouble, &platform::StoreTrouble::troubleChanged, this,
            &WeekViewController::placeOverlays);
    // The add button has a strip of its own under the grid: floating over the grid it covered
    // the names in the last column of whatever rows were in view.
    addBtn = new AddButton(this);
    addBtn->setObjectName(QStringLiteral("addBtn"));
    // Only room is reserved here; the add button is not in the layout but placed over this strip
    // by placeOverlays.
    root->addSpacing(addBtn->height() + 2 * kAddButtonMargin);

    // The filter table is a child outside the layout, dropped below the filter button by
    // placeOverlays.
    filterTableView = new platform::TableView(this);
    filterTableView->setObjectName(QStringLiteral("filterTableView"));
    filterTableView->setStyleSheet(
        QStringLiteral("#filterTableView { background: white; border: 1px solid #C9D3DE;"
                       " border-radius: 10px; }"));
    filterTableView->registerCell(QStringLiteral("filter"), [] { return new filterTVC; });
    // This controller supplies the filter rows and handles their selection.
    filterTableView->setDataSource(this);
    filterTableView->setDelegate(this);

    // The pressed button is passed on so changeWeek can read its tag.
    connect(btn_previous_week, &QPushButton::clicked, this,
            [this] { changeWeek(btn_previous_week); });
    connect(btn_next_week, &QPushButton::clicked, this, [this] { changeWeek(btn_next_week); });
    connect(btn_filter, &QPushButton::clicked, this, &WeekViewController::selectFilter);
    connect(btn_select_date_type, &QPushButton::clicked, this, &WeekViewController::selectviewType);
    connect(btn_options, &QPushButton::clicked, this, [this] { shopOptions(btn_options); });
    connect(addBtn, &QAbstractButton::clicked, this, &WeekViewController::addAppointment);
}

void WeekViewController::viewDidLoad()
{
    // Order matters: the widgets must exist before the label is set, updateWeekLabel snaps
    // selectedDate to the week start that the fetch's range is built from, and db is set before
    // either listener starts.
    buildViews();
    loadAppointmentData();
    updateWeekLabel();
    // Its two left corners rounded; drawn by the style so the rounding follows the button's size.
    btn_filter->setStyleSheet(barButtonStyle() +
                              QStringLiteral("QPushButton { border-top-right-radius: 0;"
                                             " border-bottom-right-radius: 0; }"));
    // One time column plus one column per day.
    m_layout->numberOfColumns = 1 + dayColumnCount();
    weekCollectionView->setDelegate(this);
    weekCollectionView->setDataSource(this);
    filterTableView->hide();
    // 0 is the same category value the slot-capacity checks pass.
    selectedFilter = 0;
    // The store's settings are set to defaults before db points at it.
    cloud::Firestore::firestore().setSettings(cloud::FirestoreSettings{});
    db = &cloud::Firestore::firestore();
    fetchWeekAppointments();
    // The slot listener dereferences db, which has been set just above.
    listenToSlots();
    updateModeLabel();
    btn_filter->setText(QStringLiteral("\u25CF  Show All  \u25BE"));
}

void WeekViewController::viewDidAppear()
{
    // The filter rows and overlay places are refreshed on every visit, not only the first.
    filterTableView->reloadData();
    placeOverlays();
    updateModeLabel();
    // Only the first visit jumps: coming back to the tab, the receptionist finds the grid where
    // she left it, so a tap at the remembered place reaches the patient she saw there.
    if (m_jumpedToCurrentSlot)
        return;
    // The slot rows have not arrived yet; the slot listener makes the jump once they do.
    if (timeSlotArray.isEmpty()) {
        m_jumpPending = true;
        return;
    }
    // Marked before scrolling, so no later visit or slot snapshot jumps again.
    m_jumpedToCurrentSlot = true;
    scrollToCurrentSlot();
}

// The filter table drops from the filter button at its content's height; the add button stands
// in its strip under the grid, and the grid keeps room under its last row should the two ever
// overlap.
void WeekViewController::placeOverlays()
{
    // A resize can come before buildViews has made the widgets.
    if (!filterTableView)
        return;
    // 48 px a row plus 2 px of border, so five filters need 242 px; the height is then cut to what
    // is left below the button, less 12 px.
    const int tableHeight = filterTableView->numberOfRows(0) * 48 + 2;
    const int tableWidth = 320;
    const QPoint below = btn_filter->mapTo(this, QPoint(0, btn_filter->height() + 6));
    // x is pulled left where needed so the table's right edge stays 12 px inside the controller.
    filterTableView->setGeometry(std::min(below.x(), width() - tableWidth - 12), below.y(),
                                 tableWidth, std::min(tableHeight, height() - below.y() - 12));
    filterTableView->raise();
    // 36 px from the right edge and kAddButtonMargin above the bottom.
    addBtn->move(width() - addBtn->width() - 36, height() - addBtn->height() - kAddButtonMargin);
    addBtn->raise();
    const QWidget *grid = weekCollectionView->viewport();
    const int gridBottom = grid->mapTo(this, QPoint(0, grid->height())).y();
    // The largest of zero, the grid's overlap past the button's top plus 8 px, and the banner's
    // room; with the grid ending at 700 and the button at 710, the overlap term is -2, so only the
    // banner can raise it.
    const int clearance = std::max({0, gridBottom - addBtn->y() + 8,
                                    m_trouble ? m_trouble->roomBelow(weekCollectionView) : 0});
    // The layout is invalidated only when the clearance changes, not on every resize.
    if (m_layout && m_layout->bottomClearance() != clearance) {
        m_layout->setBottomClearance(clearance);
        weekCollectionView->invalidateLayout();
    }
}

void WeekViewController::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    placeOverlays();
}

void WeekViewController::loadAppointmentData()
{
    // Reads the stored appointment objects; on failure the error is logged and appointmentArray
    // keeps its earlier contents.
    const model::Decoded<model::AppointmentObjectPtr> decoded = model::loadAppointmentObjects();
    if (!decoded.ok()) {
        qWarning().noquote() << "error:" + decoded.error;
        return;
    }
    appointmentArray = decoded.records;
}

void WeekViewController::fetchWeekAppointments()
{
    // Clears m_week and binds it to selectedDate's week, then builds the range [week start, end of
    // its Sunday) that the listener queries.
    const IsoCalendar calendar = isoCalendar();
    // The old week's listener is removed first so its snapshots stop arriving.
    m_weekListener.remove();
    m_week.clear();
    m_week.setWeek(selectedDate, calendar);
    m_range = weekRange(selectedDate, calendar);
    qDebug().noquote() << "start date " + m_range.start.toString(Qt::ISODate) + " end date " +
                              m_range.end.toString(Qt::ISODate);
    // Without db the week stays empty and no loading view is shown.
    if (!db)
        return;
    // The loading view stays up until the first snapshot or error of this attempt hides it.
    m_busy = SharedClass::sharedInstance().makeLoadingView();
    // A fresh m_week needs no rebuild on its first snapshot; only a retry after a failure sets
    // this.
    m_weekAwaitingFirst = false;
    listenToWeek();
}

void WeekViewController::listenToWeek()
{
    m_weekListener.remove();
    // Every listen gets a new generation; onWeekSnapshot drops callbacks carrying an older one,
    // such as late answers for the previous week.
    const quint64 generation = ++m_weekGeneration;
    QPointer<WeekViewController> self(this);
    // Start bound inclusive, end bound exclusive, matching WeekRange.
    m_weekListener = db->collection(model::kAppointmentsCollection)
                         .whereFieldGreaterOrEqual(model::AppointmentKey::appointmentDate,
                                                   cloud::Timestamp::fromDateTime(m_range.start))
                         .whereFieldLess(model::AppointmentKey::appointmentDate,
                                         cloud::Timestamp::fromDateTime(m_range.end))
                         .addSnapshotListener(
                             [self, generation](const cloud::QuerySnapshot *snapshot,
                                                const cloud::Error *error) {
                                 // The QPointer turns a callback that comes after this controller
                                 // is gone into nothing.
                                 if (self)
                                     self->onWeekSnapshot(generation, snapshot, error);
                             },
                             this);
}

void WeekViewController::onWeekSnapshot(quint64 generation, const cloud::QuerySnapshot *snapshot,
                                        const cloud::Error *error)
{
    if (generation != m_weekGeneration)
        return; // a listener of another week or an earlier attempt
    // Any answer of the current generation, snapshot or error, ends the loading view.
    SharedClass::sharedInstance().hideLoadingView(m_busy);
    const QString name = QStringLiteral("week");
    // No snapshot means failure; a missing error is reported as Unknown.
    if (!snapshot) {
        const cloud::Error failure =
            error ? *error : cloud::Error{cloud::Error::Code::Unknown, QString()};
        qWarning().noquote() << "Error fetching snapshots: " + failure.toString();
        // Listening again: the store gives up a listener whose first read failed, and a fresh
        // first snapshot is what shows that it is back.
        QPointer<WeekViewController> self(this);
        // The next successful snapshot rebuilds m_week from empty, so nothing from before the
        // failure lingers.
        m_weekAwaitingFirst = true;
        // The retry listens afresh, and the name "week" pairs this failure with the later
        // listenerResumed call.
        m_trouble->listenerFailed(
            failure,
            [self] {
                if (self)
                    self->listenToWeek();
            },
            name);
        return;
    }
    // A snapshot for this listener clears any failure shown under the same name.
    m_trouble->listenerResumed(name);
    if (m_weekAwaitingFirst) {
        // Its first snapshot states the whole week.
        m_weekAwaitingFirst = false;
        m_week.clear();
        m_week.setWeek(selectedDate, isoCalendar());
    }
    // Applied to the week bound to selectedDate, whether it was just rebuilt or not.
    applyWeekSnapshot(*snapshot);
}

void WeekViewController::applyWeekSnapshot(const cloud::QuerySnapshot &snapshot)
{
    // True only for a non-empty change list made wholly of modifications; an empty list, an
    // addition or a removal gives false.
    const bool onlyModified =
        !snapshot.documentChanges().isEmpty() &&
        std::all_of(snapshot.documentChanges().begin(), snapshot.documentChanges().end(),
                    [](const cloud::DocumentChange &c) {
                        return c.type == cloud::DocumentChangeType::Modified;
                    });
    const QList<WeekAppointments::Place> places = m_week.apply(snapshot, platform::Clock::now());
    // Up to 16 places of a modification-only snapshot reload just those cells; anything else
    // reloads the whole grid.
    if (onlyModified && places.size() <= 16)
        reloadPlaces(places);
    else
        weekCollectionView->reloadData();
    // Sent after either path, so listeners see the grid as it now stands.
    emit gridReloaded();
}

void WeekViewController::reloadGrid()
{
    // Used after a failed or refused write, so the grid shows again what the records hold.
    weekCollectionView->reloadData();
}

// Refills only the cells whose content a few changed records touch: their slot cells, old and
// new, and the day headers with the counts.
void WeekViewController::reloadPlaces(const QList<WeekAppointments::Place> &places)
{
    // The set drops duplicates when several changes touch the same cell.
    QSet<IndexPath> paths;
    for (const WeekAppointments::Place &place : places) {
        // Only day indexes 0 to 5 have columns; others have nothing to refresh.
        if (place.day < 0 || place.day > 5)
            continue;
        // Item 0 is the time column, so day 0 is item 1; section 0 holds the day headers, and slot
        // row r is section r + 1.
        const int item = place.day + 1;
        paths.insert(IndexPath::forItem(item, 0));
        // Every row whose text equals the slot is refreshed, so slot index 3 of day 2 gives the
        // cell at item 3, section 4.
        for (int r = 0; r < timeSlotArray.size(); ++r) {
            if (timeSlotArray.at(r) == place.slot)
                paths.insert(IndexPath::forItem(item, r + 1));
        }
    }
    if (!paths.isEmpty())
        weekCollectionView->reloadItems(paths.values());
}

void WeekViewController::listenToSlots()
{
    // Any earlier slot listener, such as one whose read failed, is removed before listening again.
    m_slotListener.remove();
    QPointer<WeekViewController> self(this);
    // The whole collection is listened to; only added documents change the rows, and when several
    // arrive in one snapshot the last one read sets them.
    m_slotListener =
        db->collection(kWeekSlotCollection)
            .addSnapshotListener(
                [this, self](const cloud::QuerySnapshot *snapshot, const cloud::Error *error) {
                    const QString name = QStringLiteral("slots");
                    if (!snapshot) {
                        const cloud::Error failure =
                            error ? *error : cloud::Error{cloud::Error::Code::Unknown, QString()};
                        qWarning().noquote() << "Error fetching snapshots: " + failure.toString();
                        m_trouble->listenerFailed(
                            failure,
                            [self] {
                                if (self)
                                    self->listenToSlots();
                            },
                            name);
                        return;
                    }
                    m_trouble->listenerResumed(name);
                    for (const cloud::DocumentChange &change : snapshot->documentChanges()) {
                        if (change.type != cloud::DocumentChangeType::Added)
                            continue;
                        const QString document =
                            kWeekSlotCollection + QLatin1Char('/') + change.document.documentID();
                        const cloud::Value value = change.document.get("slot");
                        // A "slot" that is not a list leaves the rows as they were and marks the
                        // document damaged.
                        if (!value.isList()) {
                            qWarning().noquote() << document + ": \"slot\" is not a list; ignored";
                            m_trouble->documentDamaged(document);
                            continue;
                        }
                        // One entry that is not text costs that row only, not the calendar.
                        QStringList slotTexts;
                        // Counts dropped entries; a list of two texts and one number gives two
                        // rows and a warning for one entry.
                        qsizetype skipped = 0;
                        for (const cloud::Value &v : value.toList()) {
                            if (v.isString())
                                slotTexts.append(v.toString());
                            else
                                ++skipped;
                        }
                        if (skipped > 0) {
                            qWarning().noquote()
                                << document + QStringLiteral(": %1 \"slot\" entries are not "
                                                             "text; left out")
                                                  .arg(skipped);
                            m_trouble->documentDamaged(document);
                        }
                        // Replaces the rows outright, even with an empty list when no entry was
                        // text.
                        timeSlotArray = slotTexts;
                    }
                    // The grid reloads on every snapshot, even one with no added document.
                    weekCollectionView->reloadData();
                    // The first visit asked for the current slot before the rows existed.
                    if (m_jumpPending && !timeSlotArray.isEmpty()) {
                        // Cleared before the scroll so the jump happens once.
                        m_jumpPending = false;
                        m_jumpedToCurrentSlot = true;
                        scrollToCurrentSlot();
                    }
                    emit gridReloaded();
                },
                this);
}

void WeekViewController::updateWeekLabel()
{
    // Snaps selectedDate to its week's local Monday start; the fetch and the column days depend on
    // this side effect.
    const IsoCalendar calendar = isoCalendar();
    selectedDate = calendar.startOfWeek(selectedDate);
    weekNumberLabel->setText(weekLabel(selectedDate, calendar));
    const QDate first = calendar.localDate(selectedDate);
    // The range shows Monday to Saturday, five days after the start.
    const QDate last = first.addDays(5);
    const QLocale locale;
    // Within one month only the first day number is given before the full last date; across months
    // both sides carry day and month, and only the last carries the year.
    lbl_week_range->setText(
        first.month() == last.month()
            ? QStringLiteral("%1 \u2013 %2")
                  .arg(first.day())
                  .arg(locale.toString(last, "d MMM yyyy"))
            : QStringLiteral("%1 \u2013 %2")
                  .arg(locale.toString(first, "d MMM"), locale.toString(last, "d MMM yyyy")));
}

void WeekViewController::changeWeek(QAbstractButton *sender)
{
    // Old selections point at cells of the previous week, so they are dropped.
    selectedIndex.reset();
    selectedCell.clear();
    // Tag 0 means previous; any other tag means next.
    selectedDate = changedWeek(selectedDate, viewTag(sender) != 0, isoCalendar());
    updateWeekLabel();
    // The listener follows the shown week, so its counts and the per-slot limit hold there.
    fetchWeekAppointments();
    // m_week was just cleared, so this reload empties the old week's cells until the new snapshot
    // arrives.
    weekCollectionView->reloadData();
}

void WeekViewController::scrollToCurrentSlot()
{
    // The row whose start lies before the current time of day and whose end after it; nothing
    // happens when the time falls outside every row.
    const int k = currentSlotIndex(timeSlotArray, platform::Clock::now().time());
    if (k < 0 || !m_layout)
        return;
    // Reloaded first so the current-row mark is up to date before the row's place is read.
    weekCollectionView->reloadData();
    // Section k's row sits just above the current slot's row; the pinned header covers it.
    const std::optional<platform::LayoutAttributes> below =
        m_layout->layoutAttributesForItem(IndexPath::forItem(1, k + 1));
    if (!below)
        return;
    // One row's height plus the 1 px gap; with the row at 500 and 60 px tall, the offset becomes
    // 439.
    const qreal rowStep = below->frame.height() + 1;
    const qreal y = below->frame.top() - rowStep;
    weekCollectionView->setContentOffset(QPointF(weekCollectionView->contentOffset().x(), y));
}

void WeekViewController::selectFilter()
{
    // Toggles the table: shown when hidden, hidden when shown.
    filterTableView->setVisible(filterTableView->isHidden());
    if (filterTableView->isVisible())
        filterTableView->raise();
}

QDateTime WeekViewController::dayOfColumn(int item) const
{
    // Item 1 is the week start itself, at its time of day.
    return columnDay(selectedDate, item, isoCalendar());
}

int WeekViewController::dayAppointmentCount(const QDateTime &day) const
{
    return m_week.dayAppointmentCount(day);
}

QList<AppointmentPtr> WeekViewController::appointmentsForSlot(const QDateTime &day,
                                                              const QString &slot,
                                                              qint64 category) const
{
    return m_week.appointmentsForSlot(day, slot, category);
}

// --- grid ----------------------------------------------------------------------------------

int WeekViewController::numberOfSections(platform::CollectionView *)
{
    // One section per slot row plus the header section.
    return int(timeSlotArray.size()) + 1;
}

int WeekViewController::numberOfItems(platform::CollectionView *, int)
{
    return 1 + dayColumnCount();
}

platform::CollectionViewCell *WeekViewController::cellForItem(platform::CollectionView *cv,
                                                              const IndexPath &indexPath)
{
    // Section 0 holds the day headers; item 0 of each section is the time column.
    const int s = indexPath.section;
    const int i = indexPath.item();
    if (s == 0) {
        auto *cell = static_cast<DateHeaderCell *>(
            cv->dequeueReusableCell(QStringLiteral("dateHeader"), indexPath));
        if (i == 0) {
            cell->titleLabel->setText(QStringLiteral("Time"));
            cell->subTitleLabel->setText(QString());
            cell->setToday(false);
            return cell;
        }
        const QDateTime day = dayOfColumn(i);
        const IsoCalendar calendar = isoCalendar();
        // Day number and short weekday name of the column's local date.
        cell->titleLabel->setText(
            QLocale().toString(calendar.localDate(day), QStringLiteral("dd, ddd")));
        const int count = dayAppointmentCount(day);
        // The count is left blank for a day with no appointments.
        cell->subTitleLabel->setText(count == 0 ? QString() : QStringLiteral("(%1)").arg(count));
        // Today is found by comparing local dates in the desk's zone.
        cell->setToday(calendar.localDate(day) == calendar.localDate(platform::Clock::now()));
        return cell;
    }
    // value() gives an empty text when the section has no row.
    const QString slot = timeSlotArray.value(s - 1);
    if (i == 0) {
        auto *cell = static_cast<TimeHeaderCell *>(
            cv->dequeueReusableCell(QStringLiteral("timeHeaderCell"), indexPath));
        platform::setStoreText(cell->timeSlotLabel, slot);
        // The row holding the current time of day is marked.
        cell->setCurrent(s - 1 == currentSlotIndex(timeSlotArray, platform::Clock::now().time()));
        return cell;
    }
    auto *cell = static_cast<ContentCollectionViewCell *>(
        cv->dequeueReusableCell(QStringLiteral("contentCell"), indexPath));
    cell->delegate = this;
    // Only appointments of the chosen filter category are shown.
    cell->configure(appointmentsForSlot(dayOfColumn(i), slot, selectedFilter.value_or(0)));
    // Cells kept in selectedCell are painted in the selection colour on every refill.
    cell->setContentBackground(selectedCell.contains(indexPath)
                                   ? Extension::colorFromHex(kSelectedCellColor)
                                   : QColor(Qt::white));
    // Cells whose slot has ended are drawn as past.
    cell->setPast(!isFutureCell(indexPath));
    return cell;
}

setButtonColorDelegate::ButtonColor WeekViewController::setButtonColor(const QString &appointmentId)
{
    // An unknown id gives the default colour and no tick; otherwise the category colour, with a
    // tick when the record is confirmed.
    const AppointmentPtr record = m_week.find(appointmentId);
    if (!record)
        return {Extension::colorFromHex(kDefaultCategoryColor), QString()};
    return {categoryColor(record->caseCategory),
            record->confirm.value_or(false) ? kTick : QString()};
}

bool WeekViewController::isFutureCell(const IndexPath &indexPath) const
{
    // Header row and time column are never future.
    if (indexPath.section < 1 || indexPath.item() < 1)
        return false;
    const IsoCalendar calendar = isoCalendar();
    // The column's day as "dd/MM/yyyy" and the row's text; a cell counts as future while its
    // slot's end lies after now.
    return isFutureSlot(dayText(dayOfColumn(indexPath.item()), calendar),
                        timeSlotArray.value(indexPath.section - 1), platform::Clock::now(),
                        calendar);
}

void WeekViewController::paintCell(const IndexPath &indexPath, const QColor &color)
{
    // Only a cell the grid returns can be painted; others take their colour from selectedCell when
    // next filled.
    if (auto *cell =
            qobject_cast<ContentCollectionViewCell *>(weekCollectionView->cellForItem(indexPath)))
        cell->setContentBackground(color);
}

void WeekViewController::dropOtherSelections(const IndexPath &keep)
{
    // Keeps only keep, so at most one cell stays selected; when keep was just toggled off the list
    // ends empty.
    QList<IndexPath> kept;
    for (const IndexPath &path : std::as_const(selectedCell)) {
        if (path == keep)
            kept.append(path);
        else
            paintCell(path, Qt::white);
    }
    selectedCell = kept;
}

void WeekViewController::didSelectItem(platform::CollectionView *, const IndexPath &indexPath)
{
    qDebug() << "you are click the empty cell";
    // Header and time column taps are ignored, and so are taps on past cells.
    if (indexPath.section == 0 || indexPath.item() == 0)
        return;
    if (!isFutureCell(indexPath))
        return;
    const QDateTime day = dayOfColumn(indexPath.item());
    const QString slot = timeSlotArray.value(indexPath.section - 1);
    // In reschedule mode the slot's count over all categories decides between the move
    // confirmation and the full-slot alert; the selection is left untouched.
    if (isRescheduleSelect.value_or(false)) {
        if (appointmentsForSlot(day, slot, 0).size() < kMaxPerSlot)
            showSlotConfirmation(indexPath);
        else
            showFullSlotAlert();
        return;
    }
    // Day and slot are stored even when the tap clears the cell.
    selectDate = dayText(day, isoCalendar());
    selectedTime = slot;
    if (!selectedCell.contains(indexPath)) {
        selectedCell.append(indexPath);
        selectedIndex = indexPath;
        paintCell(indexPath, Extension::colorFromHex(kSelectedCellColor));
    } else {
        selectedCell.removeAll(indexPath);
        selectedIndex.reset();
        paintCell(indexPath, Qt::white);
    }
    dropOtherSelections(indexPath);
}

void WeekViewController::didLongPressItem(platform::CollectionView *, const IndexPath &indexPath)
{
    handleLongPress(indexPath);
}

void WeekViewController::didLongPressOutsideItems(platform::CollectionView *)
{
    qDebug() << "couldn't find index path";
}

// Unlike a tap, a long press always selects the cell and never clears it, and it ignores
// reschedule mode.
void WeekViewController::handleLongPress(const IndexPath &indexPath)
{
    if (indexPath.section == 0 || indexPath.item() == 0)
        return;
    if (!isFutureCell(indexPath))
        return;
    selectDate = dayText(dayOfColumn(indexPath.item()), isoCalendar());
    selectedTime = timeSlotArray.value(indexPath.section - 1);
    selectedIndex = indexPath;
    if (!selectedCell.contains(indexPath))
        selectedCell.append(indexPath);
    paintCell(indexPath, Extension::colorFromHex(kSelectedCellColor));
    dropOtherSelections(indexPath);
}

// --- reschedule and confirm -------------------------------------------------------------------

void WeekViewController::showSlotConfirmation(const IndexPath &indexPath)
{
    // OK moves the held appointment to the tapped cell; Cancel leaves reschedule mode.
    auto alert = std::make_unique<platform::AlertController>(
        QStringLiteral("Are you sure"), QStringLiteral("You want to reschedule the appointment."));
    QPointer<WeekViewController> self(this);
    alert->addAction(QStringLiteral("OK"), platform::AlertController::ActionStyle::Default,
                     [self, indexPath] {
                         if (self)
                             self->moveToSlot(indexPath);
                     });
    alert->addAction(QStringLiteral("Cancel"), platform::AlertController::ActionStyle::Default,
                     [self] {
                         if (self)
                             self->leaveRescheduleMode();
                     });
    present(std::move(alert), true);
}

void WeekViewController::showNameConfirmation(const AppointmentPtr &tapped)
{
    // OK moves the held appointment to the tapped appointment's date and time; Cancel leaves
    // reschedule mode.
    auto alert = std::make_unique<platform::AlertController>(
        QStringLiteral("Are you sure"),
        QStringLiteral("You want to add another person for the same slot."));
    QPointer<WeekViewController> self(this);
    alert->addAction(QStringLiteral("OK"), platform::AlertController::ActionStyle::Default,
                     [self, tapped] {
                         if (self)
                             self->moveNextTo(tapped);
                     });
    alert->addAction(QStringLiteral("Cancel"), platform::AlertController::ActionStyle::Default,
                     [self] {
                         if (self)
                             self->leaveRescheduleMode();
                     });
    present(std::move(alert), true);
}

void WeekViewController::showFullSlotAlert()
{
    // Says the slot has reached its limit; nothing else changes.
    auto alert = std::make_unique<platform::AlertController>(
        QStringLiteral("Hey!"), model::AppointmentRules::fullSlotMessage());
    alert->addAction(QStringLiteral("OK"));
    present(std::move(alert), true);
}

AppointmentPtr WeekViewController::rescheduleTarget() const
{
    // No held appointment, or one without an id, gives nothing to move.
    if (!rescheduleObject || !rescheduleObject->appointmentId)
        return nullptr;
    // The appointment may lie in another week than the one shown: move it all the same.
    if (AppointmentPtr record = m_week.find(*rescheduleObject->appointmentId))
        return record;
    return rescheduleObject;
}

void WeekViewController::writeMove(const AppointmentPtr &target, const QDateTime &date,
                                   const QString &time, const AppointmentPtr &moved,
                                   std::function<void(MoveOutcome)> done)
{
    // With nothing to write, done gets the default outcome at once.
    if (!db || !target || !target->appointmentId) {
        if (done)
            done({});
        return;
    }
    QPointer<WeekViewController> self(this);
    const IsoCalendar calendar = isoCalendar();
    // Description given to the write tracker, with the patient name isolated.
    const QString what =
        QStringLiteral("Reschedule of %1 to %2 %3")
            .arg(platform::isolated(patientName(*target)), dayText(date, calendar), time);
    // trackWrite takes the failure action, then the success action, then the write kind; the
    // result is then wrapped to log update errors.
    const cloud::Completion tracked = platform::StoreTrouble::logUpdateError(m_trouble->trackWrite(
        what,
        // Nothing moved before the store said so: showing the grid again shows what it holds.
        [self, done] {
            if (self)
                self->reloadGrid();
            if (done)
                done({});
        },
        [self, target, moved, date, time, done] {
            qDebug() << "Document successfully updated";
            // Both the week's record and the held object get the new date and time, since they can
            // be separate objects; a null one is skipped.
            for (const AppointmentPtr &record : {target, moved}) {
                if (record) {
                    record->appointmentDate = date;
                    record->appointmentTime = time;
                }
            }
            if (self) {
                // m_week is told about both so its day counts and slot lists follow the move.
                self->m_week.recordChanged(target);
                self->m_week.recordChanged(moved);
                self->weekCollectionView->reloadData();
            }
            if (done)
                done({true, QString()});
        },
        kMoveKind));
    // The move goes through AppointmentRules in the desk's zone; a refusal reaches the handler
    // below with its message.
    model::AppointmentRules::move(db->collection(model::kAppointmentsCollection),
                                  *target->appointmentId, date, time, calendar.timeZone(),
                                  app::onRuleRefusal(
                                      QStringLiteral("Move"),
                                      [self, done, target](const QString &message) {
                                          // With no done the refusal is shown here; with one the
                                          // caller gets it instead.
                                          if (self) {
                                              self->reloadGrid();
                                              if (!done)
                                                  self->showRefusal(message, target);
                                          }
                                          // The reschedule screen says it on itself, where the
                                          // choice can be mended.
                                          if (done)
                                              done({false, message});
                                      },
                                      tracked));
}

void WeekViewController::showRefusal(const QString &message, const AppointmentPtr &target)
{
    // A slot found full leaves the mode on, as the tap's own check does, to choose another.
    if (message == model::AppointmentRules::fullSlotMessage() && target &&
        !isRescheduleSelect.value_or(false)) {
        // The refused target becomes the held appointment again, so the next tap picks another
        // slot.
        rescheduleObject = target;
        isRescheduleSelect = true;
        updateModeLabel();
    }
    // The message is shown in every case.
    app::sayRefusal(this, message);
}

// --- the reschedule screen ------------------------------------------------------------------

QList<AppointmentPtr> WeekViewController::movableAppointments() const
{
    // Movable here means it has an id, a date and a time, its status allows a move, and its slot
    // has not ended.
    const IsoCalendar calendar = isoCalendar();
    const QDateTime now = platform::Clock::now();
    QList<AppointmentPtr> movable;
    for (const AppointmentPtr &r : m_week.records()) {
        if (r && r->appointmentId && r->appointmentDate && r->appointmentTime &&
            model::AppointmentRules::allows(Change::Move, r->appointmentStatus) &&
            isFutureSlot(dayText(*r->appointmentDate, calendar), *r->appointmentTime, now,
                         calendar))
            movable.append(r);
    }
    // Start time of the slot text; a text that does not parse gives a null time.
    const auto slotStart = [](const AppointmentPtr &r) {
        return parseSlotTime(slotStartText(*r->appointmentTime)).value_or(QTime());
    };
    // Sorted by local date, then by slot start; stable, so equal entries keep the week's order.
    std::stable_sort(movable.begin(), movable.end(),
                     [&](const AppointmentPtr &a, const AppointmentPtr &b) {
                         const QDate da = calendar.localDate(*a->appointmentDate);
                         const QDate db = calendar.localDate(*b->appointmentDate);
                         return da != db ? da < db : slotStart(a) < slotStart(b);
                     });
    // The appointment being moved may lie in another week.
    if (const AppointmentPtr target = rescheduleTarget();
        target && !movable.contains(target) &&
        model::AppointmentRules::allows(Change::Move, target->appointmentStatus))
        movable.prepend(target);
    return movable;
}

AppointmentPtr WeekViewController::appointmentToMove() const
{
    // Nothing is to be moved outside reschedule mode.
    return isRescheduleSelect.value_or(false) ? rescheduleTarget() : nullptr;
}

std::optional<QString> WeekViewController::rowFor(const QString &slotTime) const
{
    // The grid row holding the time, so "10:15am" gives "10:00am - 10:30am"; a text that does not
    // parse or lies in no row gives nothing.
    const std::optional<QTime> time = parseSlotTime(slotTime);
    const int row = time ? slotIndexHolding(timeSlotArray, *time) : -1;
    if (row < 0)
        return std::nullopt;
    return timeSlotArray.at(row);
}

QString WeekViewController::slotRowFor(const QString &slotTime) const
{
    // Empty text where rowFor finds no row.
    return rowFor(slotTime).value_or(QString());
}

bool WeekViewController::slotHasPassed(const QDate &day, const QString &slotTime) const
{
    const IsoCalendar calendar = isoCalendar();
    const QDateTime now = platform::Clock::now();
    // The grid's rule: a row stays open until it ends, whichever of its times was chosen.
    if (const std::optional<QString> row = rowFor(slotTime))
        return !isFutureSlot(day.toString(QStringLiteral("dd/MM/yyyy")), *row, now, calendar);
    // Without a row the chosen time itself is compared with now in the desk's zone; a time that
    // does not parse counts as passed.
    const std::optional<QTime> time = parseSlotTime(slotTime);
    return !time || QDateTime(day, *time, calendar.timeZone()) <= now;
}

QString WeekViewController::moveProblem(const AppointmentPtr &appointment, const QDate &day,
                                        const QString &slotTime) const
{
    // Checked in order and the first problem is returned; an empty text means the move may go
    // ahead.
    if (!appointment || !appointment->appointmentId)
        return tr("Choose the appointment to move.");
    if (!model::AppointmentRules::allows(Change::Move, appointment->appointmentStatus))
        return model::AppointmentRules::refusalMessage(Change::Move);
    if (!model::AppointmentRules::isBookableDay(day))
        return model::AppointmentRules::closedDayMessage();
    if (!rowFor(slotTime))
        return tr("%1 is not within the calendar's slots; choose another time.").arg(slotTime);
    if (slotHasPassed(day, slotTime))
        return tr("That time has passed; choose a later one.");
    return QString();
}

void WeekViewController::moveAppointment(const AppointmentPtr &appointment, const QDate &day,
                                         const QString &slotTime,
                                         std::function<void(MoveOutcome)> done)
{
    // The row text, not the chosen time, is what gets written, so "10:15am" is stored as its whole
    // row.
    const std::optional<QString> row = rowFor(slotTime);
    if (!appointment || !appointment->appointmentId || !row) {
        if (done)
            done({});
        return;
    }
    const IsoCalendar calendar = isoCalendar();
    // The week's record is preferred; an appointment outside the shown week is written through the
    // object given.
    AppointmentPtr target = m_week.find(*appointment->appointmentId);
    if (!target)
        target = appointment;
    // Noon lies inside the chosen day, so startOfDay gives that day's local midnight as the stored
    // date.
    const QDateTime start = calendar.startOfDay(QDateTime(day, QTime(12, 0), calendar.timeZone()));
    QPointer<WeekViewController> self(this);
    // The given appointment is passed as the moved one so it also gets the new date and time.
    writeMove(target, start, *row, appointment, [self, done](MoveOutcome outcome) {
        // A move made (or tried) ends the mode; a refused one leaves the choice to mend.
        if (self && outcome.refusal.isEmpty())
            self->leaveRescheduleMode();
        if (done)
            done(outcome);
    });
}

void WeekViewController::moveToSlot(const IndexPath &indexPath)
{
    // Mode goes off before the write, and the banner hides with it.
    isRescheduleSelect = false;
    updateModeLabel();
    const QDateTime day = dayOfColumn(indexPath.item());
    const QString slot = timeSlotArray.value(indexPath.section - 1);
    const AppointmentPtr target = rescheduleTarget();
    if (!target)
        return;
    // The cell's day at local midnight and the row's text are written.
    writeMove(target, isoCalendar().startOfDay(day), slot, rescheduleObject);
}

void WeekViewController::moveNextTo(const AppointmentPtr &tapped)
{
    // Clears any booking selection and the mode before writing the tapped appointment's exact date
    // and time.
    selectedIndex.reset();
    selectedCell.clear();
    isRescheduleSelect = false;
    const AppointmentPtr target = rescheduleTarget();
    if (target && tapped->appointmentDate && tapped->appointmentTime)
        writeMove(target, *tapped->appointmentDate, *tapped->appointmentTime, rescheduleObject);
    // The held appointment is dropped right after the write starts, not when it ends.
    rescheduleObject.reset();
    updateModeLabel();
    weekCollectionView->reloadData();
}

void WeekViewController::leaveRescheduleMode()
{
    // Both the mode and the held appointment are cleared, which hides the banner.
    isRescheduleSelect = false;
    rescheduleObject.reset();
    updateModeLabel();
}

void WeekViewController::rescheduleAppointment(const AppointmentPtr &appointment)
{
    // Holds the appointment and turns the mode on; the next tap on a future cell or name offers
    // the move.
    rescheduleObject = appointment;
    isRescheduleSelect = true;
    updateModeLabel();
}

void WeekViewController::confirmAppointment(const AppointmentPtr &appointment)
{
    // Without db, an appointment or its id, nothing is written.
    if (!db || !appointment || !appointment->appointmentId)
        return;
    QPointer<WeekViewController> self(this);
    const cloud::Completion tracked = platform::StoreTrouble::logUpdateError(m_trouble->trackWrite(
        QStringLiteral("Confirm for %1").arg(platform::isolated(patientName(*appointment))),
        [self] {
            if (self)
                self->reloadGrid();
        },
        [self, appointment] {
            qDebug() << "Document successfully updated";
            // Set only after the store accepts, so the tick appears once the write succeeds.
            appointment->confirm = true;
            if (self)
                self->weekCollectionView->reloadData();
        },
        kConfirmKind));
    model::AppointmentRules::confirm(db->collection(model::kAppointmentsCollection),
                                     *appointment->appointmentId,
                                     app::onRuleRefusal(
                                         QStringLiteral("Confirm"),
                                         [self](const QString &message) {
                                             if (self) {
                                                 self->reloadGrid();
                                                 // No target is passed, so a refused confirmation
                                                 // never turns reschedule mode on.
                                                 self->showRefusal(message, nullptr);
                                             }
                                         },
                                         tracked));
}

void WeekViewController::updateModeLabel()
{
    if (!lbl_mode)
        return;
    // The banner needs both the mode and a held appointment.
    const bool on = isRescheduleSelect.value_or(false) && rescheduleObject;
    if (on) {
        platform::setStoreText(
            lbl_mode,
            QStringLiteral("Moving %1 \u2014 tap a slot")
                .arg(platform::isolated(rescheduleObject->patientFirstName.value_or(QString()))));
    }
    // When off, the holder hides and keeps its old text.
    lbl_mode->parentWidget()->setVisible(on);
}

// --- names ----------------------------------------------------------------------------------

void WeekViewController::showWholeSlot(const QStringList &appointmentIds)
{
    // The count in the message covers every id given, including any not found in the week.
    auto sheet = std::make_unique<platform::AlertController>(
        tr("Appointments in this slot"),
        tr("This slot holds %1 appointments; choose one.").arg(appointmentIds.size()));
    for (const QString &id : appointmentIds) {
        const AppointmentPtr record = m_week.find(id);
        // Ids missing from m_week get no entry.
        if (!record)
            continue;
        const QString name = (record->patientFirstName.value_or(QString()) + QLatin1Char(' ') +
                              record->patientLastName.value_or(QString()))
                                 .trimmed();
        QPointer<WeekViewController> self(this);
        sheet->addAction(name.isEmpty() ? tr("(no name)") : name,
                         platform::AlertController::ActionStyle::Default, [self, id] {
                             if (self)
                                 self->selectAppointmentId(id);
                         });
    }
    sheet->addAction(tr("Cancel"), platform::AlertController::ActionStyle::Cancel);
    present(std::move(sheet), true);
}

void WeekViewController::selectAppointment(NameButton *button)
{
    if (!button)
        return;
    // The button's accessibility identifier carries the appointment id.
    selectAppointmentId(button->accessibilityIdentifier());
}

void WeekViewController::selectAppointmentId(const QString &appointmentId)
{
    // Names of another week or gone from the store are ignored.
    const AppointmentPtr tapped = m_week.find(appointmentId);
    if (!tapped)
        return;
    const IsoCalendar calendar = isoCalendar();
    const QString day =
        tapped->appointmentDate ? dayText(*tapped->appointmentDate, calendar) : QString();
    const QString slot = tapped->appointmentTime.value_or(QString());
    // A missing date gives an empty day text, which counts as past, so past or undated
    // appointments do nothing.
    if (!isFutureSlot(day, slot, platform::Clock::now(), calendar))
        return;
    if (isRescheduleSelect.value_or(false)) {
        // The date is known to be set here, since the check above failed for any appointment
        // without one.
        if (appointmentsForSlot(*tapped->appointmentDate, slot, 0).size() < kMaxPerSlot)
            showNameConfirmation(tapped);
        else
            showFullSlotAlert();
        return;
    }
    // The tapped record is kept and handed to the popup, which reports back through its delegate.
    staticAppointmentData = tapped;
    std::unique_ptr<selectAppointmentVC> popup =
        platform::Storyboard::main().instantiate<selectAppointmentVC>(
            QStringLiteral("selectAppointmentVC"));
    if (!popup)
        return;
    popup->delegate = this;
    popup->appointmentObject = staticAppointmentData;
    popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverFullScreen);
    popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
    present(std::move(popup), true);
}

// --- booking entry, options and view type -----------------------------------------------------

void WeekViewController::addAppointment()
{
    qDebug() << "selectDate" << selectDate.value_or(QStringLiteral("nil"));
    qDebug() << "selectedTime" << selectedTime.value_or(QStringLiteral("nil"));
    // Booking needs a selected cell; without one an alert asks for a slot.
    if (!selectedIndex) {
        SharedClass::sharedInstance().alert(this, QStringLiteral("Booking"),
                                            QStringLiteral("Please Select the time slot for book "
                                                           "appointment"));
        return;
    }
    // The selection is cleared before the entry opens, while selectDate and selectedTime keep the
    // chosen day and slot.
    selectedCell.clear();
    selectedIndex.reset();
    weekCollectionView->reloadData();
    QPointer<WeekViewController> self(this);
    // The button turns -45 degrees over 0.5 s, then the entry opens with the chosen day, slot and
    // the button as anchor.
    addBtn->animateRotation(-45, 0.5, [self] {
        if (!self)
            return;
        std::unique_ptr<AddOptionVC> entry =
            platform::Storyboard::main().instantiate<AddOptionVC>(QStringLiteral("addOption"));
        if (entry) {
            entry->selectDate = self->selectDate;
            entry->selectTime = self->selectedTime;
            entry->addButtonAnchor = self->addBtn;
            entry->setModalPresentationStyle(platform::ModalPresentationStyle::OverFullScreen);
            entry->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
            self->present(std::move(entry), true);
        }
        // The rotation is reset a second after the entry is presented.
        platform::Dispatch::mainAfter(
            1.0,
            [self] {
                if (self)
                    self->addBtn->setRotation(0);
            },
            self);
    });
}

void WeekViewController::shopOptions(QWidget *sender)
{
    std::unique_ptr<PopOverOptionsController> options =
        platform::Storyboard::main().instantiate<PopOverOptionsController>(
            QStringLiteral("popoverOptions"));
    // Nothing is presented when the options screen is missing or there is no sender.
    if (!options || !sender)
        return;
    options->optionDelegate = this;
    options->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    // 180 by 240 popover anchored to the sender, its arrow up or down.
    options->setPreferredContentSize(QSize(180, 240));
    platform::PopoverPresentationController *popover = options->popoverPresentationController();
    popover->setBackgroundColor(Qt::white);
    popover->setPermittedArrowDirections(platform::PopoverArrowDirection::Up |
                                         platform::PopoverArrowDirection::Down);
    popover->setSourceView(sender);
    popover->setSourceRect(sender->rect());
    popover->setDelegate(this);
    present(std::move(options), true);
}

void WeekViewController::optionSelected(const QString &identifier)
{
    // The chosen option's identifier is the segue to run.
    performSegue(identifier, nullptr);
}

void WeekViewController::selectviewType()
{
    // Opening the view-type chooser drops any booking selection.
    selectedCell.clear();
    selectedIndex.reset();
    std::unique_ptr<platform::ViewController> chooser =
        platform::Storyboard::main().instantiateViewController(
            QStringLiteral("selectDateViewType"));
    // Nothing is shown when the chooser is missing or cannot be bound to this controller.
    if (!chooser || !bindPageChooser(chooser.get(), this))
        return;
    chooser->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    chooser->setPreferredContentSize(QSize(200, 100));
    platform::PopoverPresentationController *popover = chooser->popoverPresentationController();
    popover->setBackgroundColor(Qt::white);
    // No arrow directions are allowed.
    popover->setPermittedArrowDirections({});
    QWidget *source = this;
    // The popover is anchored to the selected tab's view when there is one, else to this
    // controller.
    if (platform::TabBarController *tabs = tabBarController()) {
        if (tabs->selectedViewController())
            source = tabs->selectedViewController();
    }
    const QRect button(btn_select_date_type->mapTo(source, QPoint(0, 0)),
                       btn_select_date_type->size());
    popover->setSourceView(source);
    // QRect's bottom is its last row, so a button at y 13 and 54 px tall gives 66, and the popover
    // rect starts at 77, 40 px in from the left.
    popover->setSourceRect(QRect(40, button.bottom() + 1 + 10, 200, 100));
    popover->setDelegate(this);
    present(std::move(chooser), true);
}

void WeekViewController::navigateTabs(QAbstractButton *button)
{
    platform::TabBarController *tabs = tabBarController();
    if (!tabs || !button)
        return;
    // Tag minus one is the tab index, so tag 1 picks the first tab; an index out of range is
    // ignored.
    const int index = viewTag(button) - 1;
    if (index >= 0 && index < tabs->viewControllers().size())
        tabs->setSelectedIndex(index);
}

// --- filter table -----------------------------------------------------------------------------

int WeekViewController::numberOfRows(platform::TableView *, int)
{
    // One row per filter.
    return int(filterArray.size());
}

platform::TableViewCell *WeekViewController::cellForRow(platform::TableView *tv,
                                                        const IndexPath &indexPath)
{
    auto *cell =
        static_cast<filterTVC *>(tv->dequeueReusableCell(QStringLiteral("filter"), indexPath));
    const patientFilterObject &filter = filterArray.at(indexPath.row);
    // The row whose filterId equals the chosen filter is drawn as chosen.
    cell->configure(filter, filter.filterId == selectedFilter);
    return cell;
}

void WeekViewController::didSelectRow(platform::TableView *, const IndexPath &indexPath)
{
    const patientFilterObject &filter = filterArray.at(indexPath.row);
    // A new filter drops the selection, refills the grid with its category and closes the table.
    selectedFilter = filter.filterId;
    selectedIndex.reset();
    selectedCell.clear();
    weekCollectionView->reloadData();
    filterTableView->hide();
    filterTableView->reloadData();
    // The button shows the filter's name and takes its colour, or the default category colour when
    // it has none.
    btn_filter->setText(
        QStringLiteral("\u25CF  %1  \u25BE").arg(filter.filterName.value_or(QString())));
    btn_filter->setStyleSheet(
        barButtonStyle() +
        QStringLiteral("QPushButton { color: %1; }")
            .arg(Extension::colorFromHex(filter.color.value_or(kDefaultCategoryColor)).name()));
}

} // namespace calendar
