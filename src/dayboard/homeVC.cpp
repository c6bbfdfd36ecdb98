#include "homeVC.h"

#include "AppointmentHandoff.h"
#include "DayboardNotifications.h"
#include "RescheduleTarget.h"
#include "addNotesViewController.h"
#include "homeTVCell.h"
#include "paymentPopup1ViewController.h"
#include "roomAllocationPopupViewController.h"
#include "roomSelectionPopUpViewController.h"
#include "selectDateViewTypeViewController.h"

#include "app/KeyboardDismiss.h"
#include "app/SharedClass.h"
#include "model/AppointmentFields.h"
#include "platform/AlertController.h"
#include "platform/Clock.h"
#include "platform/Images.h"
#include "platform/NavigationController.h"
#include "platform/NotificationCenter.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"
#include "platform/TabBarController.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace dayboard {

using model::AppointmentPtr;
namespace Fields = model::AppointmentFields;

namespace {

const QString kCellId = QStringLiteral("homeTVCell");

void console(const QString &line)
{
    qInfo().noquote() << line;
}

platform::ContextualAction makeAction(const QString &title, int r, int g, int b,
                                      const QString &image,
                                      platform::ContextualAction::Handler handler)
{
    platform::ContextualAction action(platform::ContextualAction::Style::Normal, title,
                                      std::move(handler));
    action.setBackgroundColor(QColor(r, g, b));
    action.setImage(platform::Images::icon(image));
    return action;
}

platform::SwipeActionsConfiguration configurationOf(QList<platform::ContextualAction> actions)
{
    platform::SwipeActionsConfiguration config;
    config.actions = std::move(actions);
    // A full swipe only opens the drawer; every action needs its own tap.
    config.performsFirstActionWithFullSwipe = false;
    return config;
}

QString patientName(const model::FirebaseAppointmentObject &r)
{
    return (r.patientFirstName.value_or(QString()) + QLatin1Char(' ') +
            r.patientLastName.value_or(QString()))
        .trimmed();
}

int tagOf(const QObject *sender)
{
    return sender ? sender->property(kTagProperty).toInt() : 0;
}

const char *const kBoardStyle = R"(
dayboard--homeVC { background: #eef2f6; }
QFrame#header { background: #ffffff; border-bottom: 1px solid #dde6ef; }
QLabel#titleLabel { font-size: 28px; font-weight: 700; color: #1f2d3d; }
QLabel#dateLabel { font-size: 16px; color: #6b7b8c; }
QPushButton#dropdownBtnForCalender {
    font-size: 16px; font-weight: 600; color: #1f5f99; background: #eaf3fc;
    border: none; border-radius: 22px; min-height: 44px; padding: 0 20px; }
QPushButton#dropdownBtnForCalender:pressed { background: #d6e8f8; }
QPushButton#addBtn {
    font-size: 17px; font-weight: 600; color: #ffffff; background: #3688D2;
    border: none; border-radius: 26px; min-height: 52px; padding: 0 26px; }
QPushButton#addBtn:pressed { background: #2a6fae; }
QFrame#tabsBar { background: #ffffff; border-bottom: 1px solid #dde6ef; }
QPushButton[statusTab="true"] {
    font-size: 17px; color: #4a5a6a; background: transparent; border: none;
    min-height: 52px; padding: 0 22px; }
QPushButton[statusTab="true"]:checked { color: #1f5f99; font-weight: 700; }
QLabel[underline="true"] { background: #3688D2; border-radius: 2px; }
QLabel[legend="true"] { font-size: 14px; color: #4a5a6a; }
QLabel#emptyLabel { font-size: 18px; color: #8a97a6; }
)";

} // namespace

homeVC::homeVC(QWidget *parent) : platform::ViewController(parent)
{
    setTitle(tr("Day board"));
}

homeVC::~homeVC()
{
    m_listener.remove();
    m_dayTimer.cancel();
}

// ---------------------------------------------------------------------------------------------
// Loading and layout

void homeVC::viewDidLoad()
{
    cloud::Firestore::firestore().setSettings(cloud::FirestoreSettings{});
    db = &cloud::Firestore::firestore();
    buildView();
    KeyboardDismiss::hideKeyboardWhenTappedAround(this);

    auto &center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kRoom1Notification,
                       [this](const platform::Notification &) { room1(); });
    center.addObserver(this, kRoom2Notification,
                       [this](const platform::Notification &) { room2(); });
    center.addObserver(this, kAllocateNotification,
                       [this](const platform::Notification &n) { allocate(n.userInfo); });
    center.addObserver(this, kSubmitNotesNotification,
                       [this](const platform::Notification &n) { submitnotes(n.userInfo); });
    center.addObserver(this, kRescheduleSuccessNotification,
                       [this](const platform::Notification &) { createpopupforreschedule(); });

    homeTableView->setEstimatedRowHeight(144);
    fetchTodayAppointments();
    showDefaultStatusTab();
}

void homeVC::buildView()
{
    setStyleSheet(QString::fromLatin1(kBoardStyle));
    setAttribute(Qt::WA_StyledBackground, true);
    setBackgroundColor(QColor(0xee, 0xf2, 0xf6));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(buildTabs());

    auto *bannerHolder = new QWidget(this);
    auto *bannerLayout = new QVBoxLayout(bannerHolder);
    bannerLayout->setContentsMargins(16, 10, 16, 0);
    m_trouble = new platform::StoreTrouble(bannerHolder);
    bannerLayout->addWidget(m_trouble);
    layout->addWidget(bannerHolder);
    bannerHolder->setVisible(false);
    // The holder's margin goes with the banner.
    connect(m_trouble, &platform::StoreTrouble::troubleChanged, bannerHolder,
            [this, bannerHolder] { bannerHolder->setVisible(!m_trouble->isHidden()); });

    homeTableView = new platform::TableView(this);
    homeTableView->setObjectName(QStringLiteral("homeTableView"));
    homeTableView->setFrameShape(QFrame::NoFrame);
    homeTableView->viewport()->setAutoFillBackground(false);
    homeTableView->setStyleSheet(
        QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    homeTableView->registerCell(kCellId, [this]() -> platform::TableViewCell * {
        auto *cell = new homeTVCell;
        connect(cell->btn_notes, &QPushButton::clicked, this,
                [this, b = cell->btn_notes] { addnotes(b); });
        connect(cell->btn_call, &QPushButton::clicked, this,
                [this, b = cell->btn_call] { call(b); });
        connect(cell->btn_flag, &QPushButton::clicked, this,
                [this, b = cell->btn_flag] { flag(b); });
        return cell;
    });
    homeTableView->setDataSource(this);
    homeTableView->setDelegate(this);
    layout->addWidget(homeTableView, 1);

    m_emptyLabel = new QLabel(tr("No appointments to show"), homeTableView->viewport());
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->hide();
}

QWidget *homeVC::buildHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(96);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(28, 12, 28, 12);
    row->setSpacing(20);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(tr("Today's appointments"), header);
    title->setObjectName(QStringLiteral("titleLabel"));
    m_dateLabel = new QLabel(header);
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    titles->addStretch(1);
    titles->addWidget(title);
    titles->addWidget(m_dateLabel);
    titles->addStretch(1);
    row->addLayout(titles);

    dropdownBtnForCalender = new QPushButton(tr("Day view"), header);
    dropdownBtnForCalender->setObjectName(QStringLiteral("dropdownBtnForCalender"));
    dropdownBtnForCalender->setIcon(platform::Images::icon(QStringLiteral("down_arrow")));
    dropdownBtnForCalender->setLayoutDirection(Qt::RightToLeft);
    dropdownBtnForCalender->setCursor(Qt::PointingHandCursor);
    dropdownBtnForCalender->setFocusPolicy(Qt::NoFocus);
    connect(dropdownBtnForCalender, &QPushButton::clicked, this, &homeVC::selectviewType);
    row->addWidget(dropdownBtnForCalender, 0, Qt::AlignVCenter);
    row->addStretch(1);

    // The search bar has no behaviour of its own yet; it is kept out of sight until it has.
    searchBar = new QLineEdit(header);
    searchBar->setObjectName(QStringLiteral("searchBar"));
    searchBar->hide();

    addBtn = new QPushButton(tr("Book appointment"), header);
    addBtn->setObjectName(QStringLiteral("addBtn"));
    addBtn->setIcon(platform::Images::icon(QStringLiteral("add")));
    addBtn->setIconSize(QSize(22, 22));
    addBtn->setCursor(Qt::PointingHandCursor);
    addBtn->setFocusPolicy(Qt::NoFocus);
    connect(addBtn, &QPushButton::clicked, this, &homeVC::add_patient);
    row->addWidget(addBtn, 0, Qt::AlignVCenter);
    return header;
}

QWidget *homeVC::buildTabs()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("tabsBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 28, 0);
    row->setSpacing(4);

    auto makeTab = [this, bar, row](const char *name, const char *underlineName, QLabel **underline,
                                    void (homeVC::*action)()) {
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        auto *button = new QPushButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setProperty("statusTab", true);
        button->setCheckable(true);
        button->setAutoExclusive(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        // The tab's look follows selected(); a tap must not toggle it by itself.
        connect(button, &QPushButton::clicked, this, [this, button, action] {
            button->setChecked(!button->isChecked());
            (this->*action)();
        });
        *underline = new QLabel(bar);
        (*underline)->setObjectName(QString::fromLatin1(underlineName));
        (*underline)->setProperty("underline", true);
        (*underline)->setFixedHeight(4);
        column->addWidget(button);
        column->addWidget(*underline);
        row->addLayout(column);
        return button;
    };
    allBtn = makeTab("allBtn", "allUnderlineLbl", &allUnderlineLbl, &homeVC::all);
    checkedInBtn = makeTab("checkedInBtn", "checkedInUnderlineLbl", &checkedInUnderlineLbl,
                           &homeVC::checkedIn);
    noShowBtn = makeTab("noShowBtn", "noShowUnderlineLbl", &noShowUnderlineLbl, &homeVC::noShow);
    completedBtn = makeTab("completedBtn", "completedBtnUnderlineLbl", &completedBtnUnderlineLbl,
                           &homeVC::completed);
    updateTabTitles();
    row->addStretch(1);

    // A legend of the status colours of the rows' edge.
    const struct
    {
        const char *name;
        const char *title;
        int status;
    } legend[] = {{"firstColor", "Booked", 0},
                  {"secondColor", "Confirmed", 1},
                  {"thirdColor", "Checked in", 2},
                  {"fourthColor", "In room", 3},
                  {"fifthColor", "Checked out", 4}};
    QLabel **outlets[] = {&firstColor, &secondColor, &thirdColor, &fourthColor, &fifthColor};
    for (int i = 0; i < 5; ++i) {
        auto *label = new QLabel(bar);
        label->setObjectName(QString::fromLatin1(legend[i].name));
        label->setProperty("legend", true);
        label->setTextFormat(Qt::RichText);
        label->setText(
            QStringLiteral("<span style=\"color:%1; font-size:18px\">&#9679;</span> %2")
                .arg(homeTVCell::statusColor(legend[i].status).name(), tr(legend[i].title)));
        row->addWidget(label);
        row->addSpacing(10);
        *outlets[i] = label;
    }
    return bar;
}

// ---------------------------------------------------------------------------------------------
// Live list

void homeVC::fetchTodayAppointments()
{
    listen(true);
}

void homeVC::listen(bool showBusy)
{
    m_listener.remove();
    if (showBusy && !m_busy.isHeld())
        m_busy = SharedClass::sharedInstance().makeLoadingView();

    const QDateTime now = platform::Clock::now();
    m_range = dayRangeOf(now, platform::Clock::timeZone());
    console(QStringLiteral("start date %1 end date %2")
                .arg(m_range.start.toString(Qt::ISODate), m_range.end.toString(Qt::ISODate)));
    if (m_dateLabel)
        m_dateLabel->setText(QLocale().toString(m_range.start.date(), QLocale::LongFormat));

    const quint64 generation = ++m_generation;
    m_awaitingFirstSnapshot = true;
    QPointer<homeVC> self(this);
    m_listener = db->collection(model::kAppointmentsCollection)
                     .whereFieldGreaterOrEqual(model::AppointmentKey::appointmentDate,
                                               cloud::Timestamp::fromDateTime(m_range.start))
                     .whereFieldLess(model::AppointmentKey::appointmentDate,
                                     cloud::Timestamp::fromDateTime(m_range.end))
                     .addSnapshotListener(
                         [self, generation](const cloud::QuerySnapshot *snapshot,
                                            const cloud::Error *error) {
                             if (self)
                                 self->onSnapshot(generation, snapshot, error);
                         },
                         this);
    scheduleDayCheck();
}

void homeVC::onSnapshot(quint64 generation, const cloud::QuerySnapshot *snapshot,
                        const cloud::Error *error)
{
    if (generation != m_generation)
        return; // a listener of an earlier day or attempt
    SharedClass::sharedInstance().hideLoadingView(m_busy);
    if (!snapshot) {
        const cloud::Error failure =
            error ? *error : cloud::Error{cloud::Error::Code::Unknown, QString()};
        console(QStringLiteral("Error fetching snapshots: ") + failure.toString());
        // Listening again with a growing pause: a listener whose first read failed is given up
        // by the store, and a fresh first snapshot is what shows the store is back. The rows
        // shown stay until then.
        QPointer<homeVC> self(this);
        m_trouble->listenerFailed(failure, [self] {
            if (self)
                self->listen(false);
        });
        return;
    }
    m_trouble->listenerResumed();
    applySnapshot(*snapshot);
}

void homeVC::applySnapshot(const cloud::QuerySnapshot &snapshot)
{
    if (m_awaitingFirstSnapshot) {
        // A new day or a new attempt: its first snapshot states the whole list.
        m_awaitingFirstSnapshot = false;
        allAppointmentArray.clear();
    }
    for (const cloud::DocumentChange &change : snapshot.documentChanges())
        applyDocumentChange(change);
    refilterAndShow();
}

void homeVC::applyDocumentChange(const cloud::DocumentChange &change)
{
    dayboard::applyDocumentChange(allAppointmentArray, change, platform::Clock::now());
}

void homeVC::refilterAndShow()
{
    AppointmentList shown = filterByStatus(allAppointmentArray, selectedPage);
    // Same rows in the same places: re-show only the ones whose record changed, so an open
    // swipe drawer on another row stays open and a big day costs no full reload.
    bool sameRows = shown.size() == FirebaseAppointmentArray.size() && homeTableView &&
                    homeTableView->numberOfRows(0) == shown.size();
    QList<platform::IndexPath> changed;
    for (int i = 0; sameRows && i < shown.size(); ++i) {
        if (shown.at(i) == FirebaseAppointmentArray.at(i))
            continue;
        const auto &a = shown.at(i)->appointmentId;
        const auto &b = FirebaseAppointmentArray.at(i)->appointmentId;
        if (a != b)
            sameRows = false;
        else
            changed.append(platform::IndexPath{0, i});
    }
    FirebaseAppointmentArray = std::move(shown);
    updateTabTitles();
    if (!homeTableView)
        return;
    if (sameRows) {
        if (!changed.isEmpty())
            homeTableView->reloadRows(changed);
    } else {
        reloadList();
    }
}

void homeVC::reloadList()
{
    if (!homeTableView)
        return;
    homeTableView->reloadData();
    m_emptyLabel->setVisible(FirebaseAppointmentArray.isEmpty() && !m_awaitingFirstSnapshot);
    m_emptyLabel->setGeometry(homeTableView->viewport()->rect().adjusted(0, 0, 0, -200));
}

void homeVC::scheduleDayCheck()
{
    m_dayTimer.cancel();
    // Re-checked at least every minute, so a clock change or a sleeping machine is caught too.
    const qint64 ms = platform::Clock::now().msecsTo(m_range.end);
    const double seconds = qBound<qint64>(qint64(50), ms, qint64(60'000)) / 1000.0;
    m_dayTimer = platform::Dispatch::mainAfter(
        seconds, [this] { checkDayChange(); }, this);
}

void homeVC::checkDayChange()
{
    if (!m_range.contains(platform::Clock::now())) {
        console(QStringLiteral("A new day began: moving the list to it"));
        listen(false);
        return; // listen() schedules the next check
    }
    scheduleDayCheck();
}

// ---------------------------------------------------------------------------------------------
// Tabs

void homeVC::resetStatusTabs()
{
    for (QPushButton *b : {allBtn, checkedInBtn, noShowBtn, completedBtn})
        b->setChecked(false);
    for (QLabel *l :
         {allUnderlineLbl, checkedInUnderlineLbl, noShowUnderlineLbl, completedBtnUnderlineLbl})
        l->setVisible(false);
}

void homeVC::showDefaultStatusTab()
{
    allUnderlineLbl->setVisible(true);
    allBtn->setChecked(true);
    checkedInUnderlineLbl->setVisible(false);
    noShowUnderlineLbl->setVisible(false);
    completedBtnUnderlineLbl->setVisible(false);
}

void homeVC::selectTab(qint64 page, QPushButton *button, QLabel *underline)
{
    selectedPage = page;
    FirebaseAppointmentArray = filterByStatus(allAppointmentArray, page);
    reloadList();
    resetStatusTabs();
    underline->setVisible(true);
    button->setChecked(true);
}

void homeVC::all()
{
    selectTab(0, allBtn, allUnderlineLbl);
}

void homeVC::checkedIn()
{
    selectTab(model::CheckedIn, checkedInBtn, checkedInUnderlineLbl);
}

void homeVC::noShow()
{
    selectTab(model::NoShow, noShowBtn, noShowUnderlineLbl);
}

void homeVC::completed()
{
    selectTab(model::CheckedOut, completedBtn, completedBtnUnderlineLbl);
}

void homeVC::updateTabTitles()
{
    if (!allBtn)
        return;
    int counts[6] = {};
    for (const AppointmentPtr &r : std::as_const(allAppointmentArray))
        if (r && r->appointmentStatus && *r->appointmentStatus >= 0 && *r->appointmentStatus < 6)
            ++counts[*r->appointmentStatus];
    const auto title = [](const QString &name, qsizetype n) {
        return QStringLiteral("%1  %2").arg(name).arg(n);
    };
    allBtn->setText(title(tr("All"), allAppointmentArray.size()));
    checkedInBtn->setText(title(tr("Checked in"), counts[model::CheckedIn]));
    noShowBtn->setText(title(tr("No show"), counts[model::NoShow]));
    completedBtn->setText(title(tr("Completed"), counts[model::CheckedOut]));
}

// ---------------------------------------------------------------------------------------------
// Table

int homeVC::numberOfRows(platform::TableView *, int)
{
    return int(FirebaseAppointmentArray.size());
}

platform::TableViewCell *homeVC::cellForRow(platform::TableView *tableView,
                                            const platform::IndexPath &indexPath)
{
    auto *cell = static_cast<homeTVCell *>(tableView->dequeueReusableCell(kCellId, indexPath));
    if (!cell || indexPath.row < 0 || indexPath.row >= FirebaseAppointmentArray.size())
        return cell;
    const AppointmentPtr &record = FirebaseAppointmentArray.at(indexPath.row);
    cell->configure(record);
    const QString id = record ? record->appointmentId.value_or(QString()) : QString();
    for (QPushButton *b : {cell->btn_notes, cell->btn_call, cell->btn_flag}) {
        b->setProperty(kTagProperty, indexPath.row);
        b->setProperty("appointmentId", id);
    }
    return cell;
}

int homeVC::heightForRow(platform::TableView *, const platform::IndexPath &)
{
    // Every card has the same height; a fixed height spares measuring thousands of rows.
    return homeTVCell::kRowHeight;
}

void homeVC::didSelectRow(platform::TableView *, const platform::IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= FirebaseAppointmentArray.size())
        return;
    platform::Storyboard &board = storyboard() ? *storyboard() : platform::Storyboard::main();
    std::unique_ptr<platform::ViewController> info =
        board.instantiateViewController(QStringLiteral("patientSelected"));
    if (!info)
        return;
    handAppointment(info.get(), FirebaseAppointmentArray.at(indexPath.row));
    present(std::move(info), true);
}

// ---------------------------------------------------------------------------------------------
// Swipe actions

platform::SwipeActionsConfiguration
homeVC::leadingSwipeActions(platform::TableView *, const platform::IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= FirebaseAppointmentArray.size())
        return configurationOf({});
    const AppointmentPtr record = FirebaseAppointmentArray.at(indexPath.row);
    const QString id = record->appointmentId.value_or(QString());
    // Bound to this appointment, whatever row it stands on when the action runs.
    const auto bind = [this, record,
                       id](void (homeVC::*act)(const AppointmentPtr &, const Done &)) {
        return [this, record, id, act](platform::ContextualAction &, QWidget *, Done done) {
            (this->*act)(currentRecord(id, record), done);
        };
    };
    const auto consent =
        makeAction(QStringLiteral("Consent Form"), 247, 191, 0, QStringLiteral("consentform"),
                   bind(&homeVC::consentFormAction));
    const auto caseSheet =
        makeAction(QStringLiteral("View Case Sheet"), 158, 82, 16, QStringLiteral("viewcasesheet"),
                   bind(&homeVC::caseSheetAction));
    const auto payment = makeAction(QStringLiteral("Payment"), 30, 133, 215,
                                    QStringLiteral("paymentIcon"), bind(&homeVC::paymentAction));
    const auto reschedule =
        makeAction(QStringLiteral("Reschedule"), 31, 122, 37, QStringLiteral("Reschedule"),
                   bind(&homeVC::rescheduleAction));
    // An absent address counts as one.
    const bool hasCaseSheet = !record->caseSheetURL || !record->caseSheetURL->isEmpty();

    switch (record->appointmentStatus.value_or(-1)) {
    case model::Booked:
    case model::Confirmed:
        return configurationOf({reschedule});
    case model::CheckedIn:
        return configurationOf({consent, payment, reschedule});
    case model::Engaged:
        return hasCaseSheet ? configurationOf({consent, payment, caseSheet})
                            : configurationOf({consent, payment});
    case model::CheckedOut:
        return hasCaseSheet ? configurationOf({payment, caseSheet}) : configurationOf({payment});
    default:
        return configurationOf({});
    }
}

platform::SwipeActionsConfiguration
homeVC::trailingSwipeActions(platform::TableView *, const platform::IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= FirebaseAppointmentArray.size())
        return configurationOf({});
    const AppointmentPtr record = FirebaseAppointmentArray.at(indexPath.row);
    const QString id = record->appointmentId.value_or(QString());

    const auto statusAction = [this, id](const QString &title, int r, int g, int b,
                                         const QString &image, const QString &line, int status,
                                         std::function<cloud::Data()> fields) {
        return makeAction(title, r, g, b, image,
                          [this, id, title, line, status, fields](platform::ContextualAction &,
                                                                  QWidget *, Done done) {
                              console(line);
                              changeStatus(id, status, fields(), title);
                              done(false);
                          });
    };
    const auto confirm =
        statusAction(QStringLiteral("Confirm"), 49, 127, 67, QStringLiteral("confirm_tick"),
                     QStringLiteral("ConfirmAction tapped"), model::Confirmed, &Fields::confirm);
    const auto noShow =
        statusAction(QStringLiteral("No Show"), 226, 48, 48, QStringLiteral("noshow"),
                     QStringLiteral("noShowAction tapped"), model::NoShow,
                     [] { return Fields::status(model::NoShow); });
    const auto checkIn =
        statusAction(QStringLiteral("Check In"), 49, 127, 67, QStringLiteral("checkin"),
                     QStringLiteral("CheckInAction tapped"), model::CheckedIn,
                     [] { return Fields::checkIn(platform::Clock::now()); });
    const auto checkOut =
        statusAction(QStringLiteral("Check Out"), 212, 106, 151, QStringLiteral("checkout"),
                     QStringLiteral("CheckOutAction tapped"), model::CheckedOut,
                     [] { return Fields::status(model::CheckedOut); });
    const auto reinstate =
        statusAction(QStringLiteral("ReInstate"), 232, 79, 32, QStringLiteral("reinstate"),
                     QStringLiteral("ReInstateAction tapped"), model::Booked,
                     [] { return Fields::status(model::Booked); });
    const auto engage =
        makeAction(QStringLiteral("Engage"), 212, 0, 255, QStringLiteral("engage"),
                   [this, record, id](platform::ContextualAction &, QWidget *, Done done) {
                       engageAction(currentRecord(id, record), done);
                   });

    switch (record->appointmentStatus.value_or(-1)) {
    case model::Booked:
        return configurationOf({confirm, noShow});
    case model::Confirmed:
        return configurationOf({checkIn});
    case model::CheckedIn:
        return configurationOf({engage});
    case model::Engaged:
        return configurationOf({checkOut});
    case model::CheckedOut:
        return configurationOf({});
    default:
        return configurationOf({reinstate});
    }
}

AppointmentPtr homeVC::currentRecord(const QString &id, const AppointmentPtr &fallback) const
{
    if (!id.isEmpty())
        if (AppointmentPtr now = firstWithId(allAppointmentArray, id))
            return now;
    return fallback;
}

void homeVC::changeStatus(const QString &id, int status, const cloud::Data &fields,
                          const QString &what)
{
    const AppointmentPtr record = currentRecord(id);
    if (!record)
        return; // the appointment has left the day (or never had an identifier)
    const std::optional<qint64> stored = record->appointmentStatus;
    record->appointmentStatus = status;
    std::weak_ptr<model::FirebaseAppointmentObject> weak = record;
    writeFields(id, fields,
                QStringLiteral("%1 for %2").arg(what, platform::isolated(patientName(*record))),
                [weak, stored, status] {
                    auto r = weak.lock();
                    if (r && r->appointmentStatus == status)
                        r->appointmentStatus = stored;
                });
    reloadList();
}

void homeVC::writeFields(const QString &id, const cloud::Data &fields, const QString &what,
                         Rollback onFailure, std::function<void()> onSuccess)
{
    QPointer<homeVC> self(this);
    db->collection(model::kAppointmentsCollection)
        .document(id)
        .updateData(fields,
                    m_trouble->trackWrite(
                        what,
                        [self, onFailure] {
                            console(QStringLiteral("Error updating document"));
                            if (onFailure)
                                onFailure();
                            if (self)
                                self->reloadList();
                        },
                        [onSuccess] {
                            console(QStringLiteral("Document successfully updated"));
                            if (onSuccess)
                                onSuccess();
                        }),
                    this);
}

QString homeVC::storeProblem() const
{
    return m_trouble ? m_trouble->text() : QString();
}

// ---------------------------------------------------------------------------------------------
// Leading actions and Engage

void homeVC::pushScreen(const QString &scene, const AppointmentPtr &record)
{
    platform::NavigationController *nav = navigationController();
    if (!nav)
        return;
    std::unique_ptr<platform::ViewController> screen =
        platform::Storyboard::main().instantiateViewController(scene);
    if (!screen)
        return;
    handAppointment(screen.get(), record);
    nav->pushViewController(std::move(screen), true);
}

void homeVC::consentFormAction(const AppointmentPtr &record, const Done &done)
{
    reloadList();
    if (record->consentform && record->consentform->isEmpty()) {
        pushScreen(QStringLiteral("consentform"), record);
    } else {
        auto alert = std::make_unique<platform::AlertController>(
            QString(), QStringLiteral("You Already fulled consent form."));
        alert->addAction(QStringLiteral("OK"));
        present(std::move(alert), true);
    }
    done(true);
}

void homeVC::caseSheetAction(const AppointmentPtr &record, const Done &done)
{
    console(QStringLiteral("caseSheetAction tapped"));
    done(true);
    pushScreen(QStringLiteral("casesheet"), record);
    reloadList();
}

void homeVC::paymentAction(const AppointmentPtr &record, const Done &done)
{
    if (!record->consultation.isEmpty()) {
        pushScreen(QStringLiteral("showconsultation"), record);
    } else if (auto popup = platform::Storyboard::main().instantiate<paymentPopup1ViewController>(
                   QStringLiteral("payment1"))) {
        popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
        popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
        popup->appointmentObject = record;
        present(std::move(popup), true);
        console(QStringLiteral("PaymentAction tapped"));
    }
    done(false);
    reloadList();
}

RescheduleTarget *homeVC::rescheduleTarget() const
{
    platform::TabBarController *tabs = tabBarController();
    if (!tabs || tabs->viewControllers().size() < 2)
        return nullptr;
    platform::ViewController *calendar = tabs->viewControllers().at(1);
    if (auto *target = dynamic_cast<RescheduleTarget *>(calendar))
        return target;
    if (auto *nav = qobject_cast<platform::NavigationController *>(calendar))
        if (!nav->viewControllers().isEmpty())
            return dynamic_cast<RescheduleTarget *>(nav->viewControllers().constFirst());
    return nullptr;
}

void homeVC::rescheduleAction(const AppointmentPtr &record, const Done &done)
{
    console(QStringLiteral("Reschedule tapped"));
    Q_UNUSED(done);
    RescheduleTarget *target = rescheduleTarget();
    if (!target)
        return;
    target->setRescheduleSelect(true);
    target->setRescheduleObject(record);
    tabBarController()->setSelectedIndex(1);
    reloadList();
}

void homeVC::engageAction(const AppointmentPtr &record, const Done &done)
{
    console(QStringLiteral("EngageAction tapped"));
    done(false);
    reloadList();
    auto popup = platform::Storyboard::main().instantiate<roomAllocationPopupViewController>(
        QStringLiteral("roompopup"));
    if (!popup)
        return;
    popup->appointmentObject = record;
    presentOverContext(std::move(popup));
}

void homeVC::presentOverContext(std::unique_ptr<platform::ViewController> popup)
{
    platform::TabBarController *tabs = tabBarController();
    if (!tabs || !popup)
        return;
    popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
    popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
    tabs->present(std::move(popup), true);
}

void homeVC::presentTimedPopup(std::unique_ptr<platform::ViewController> popup)
{
    QPointer<platform::ViewController> shown = popup.get();
    presentOverContext(std::move(popup));
    // Closes this popup only: whatever else is shown by then stays.
    m_popupClose = platform::Dispatch::mainAfter(
        m_timedPopupSeconds,
        [shown] {
            if (shown && shown->presentingViewController())
                shown->dismiss(false);
        },
        this);
}

// ---------------------------------------------------------------------------------------------
// Notifications

void homeVC::room1()
{
    selectedRoom = QStringLiteral("1");
}

void homeVC::room2()
{
    selectedRoom = QStringLiteral("2");
}

void homeVC::allocate(const QVariantMap &userInfo)
{
    const QVariant idValue = userInfo.value(kAppointmentIdKey);
    if (idValue.typeId() != QMetaType::QString || idValue.toString().isEmpty())
        return;
    const QString id = idValue.toString();
    const QVariant nameValue = userInfo.value(kNameKey);
    const std::optional<QString> name = nameValue.typeId() == QMetaType::QString
                                            ? std::optional<QString>(nameValue.toString())
                                            : std::nullopt;

    if (platform::ViewController *shown = presentedViewController())
        shown->dismiss(false);

    // The room written is the one shown on success, whatever is chosen meanwhile.
    const QString room = selectedRoom.value_or(QStringLiteral("2"));
    QPointer<homeVC> self(this);
    writeFields(
        id, Fields::allocateRoom(room),
        tr("Room %1 for %2").arg(room, platform::isolated(name.value_or(QString()).trimmed())), {},
        [self, id, room] {
            if (!self)
                return;
            if (AppointmentPtr r = firstWithId(self->FirebaseAppointmentArray, id)) {
                r->room = room;
                r->appointmentStatus = model::Engaged;
            }
            self->reloadList();
        });

    auto done = platform::Storyboard::main().instantiate<roomSelectionPopUpViewController>(
        QStringLiteral("roomselectedpopup"));
    if (!done)
        return;
    done->roomString = QStringLiteral("Room ") + room;
    done->nameString = name;
    presentTimedPopup(std::move(done));
}

void homeVC::createpopupforreschedule()
{
    if (platform::ViewController *shown = presentedViewController())
        shown->dismiss(false);
    if (auto popup = platform::Storyboard::main().instantiateViewController(
            QStringLiteral("reschedulesuccess")))
        presentTimedPopup(std::move(popup));
}

AppointmentPtr homeVC::recordForButton(QAbstractButton *sender) const
{
    if (!sender)
        return nullptr;
    const QString id = sender->property("appointmentId").toString();
    if (!id.isEmpty())
        return firstWithId(allAppointmentArray, id);
    const int row = tagOf(sender);
    if (row < 0 || row >= FirebaseAppointmentArray.size())
        return nullptr;
    return FirebaseAppointmentArray.at(row);
}

void homeVC::addnotes(QAbstractButton *sender)
{
    const AppointmentPtr record = recordForButton(sender);
    if (!record)
        return;
    selectedNotes = tagOf(sender);
    m_notesAppointmentId = record->appointmentId.value_or(QString());
    auto popup = platform::Storyboard::main().instantiate<addNotesViewController>(
        QStringLiteral("notespopup"));
    if (!popup)
        return;
    popup->notes = record->appointmentNotes;
    popup->appointmentId = m_notesAppointmentId;
    presentOverContext(std::move(popup));
}

void homeVC::submitnotes(const QVariantMap &userInfo)
{
    const QVariant notesValue = userInfo.value(kNotesKey);
    if (notesValue.typeId() != QMetaType::QString) {
        console(QStringLiteral("Notes submitted without text; nothing written"));
        return;
    }
    // The popup names the appointment it was opened for; older posters leave it to the board.
    QString id = userInfo.value(kAppointmentIdKey).toString();
    if (id.isEmpty())
        id = m_notesAppointmentId;
    if (id.isEmpty())
        return;
    // Notes are health data: the log says that they came, never what they say.
    console(QStringLiteral("Notes submitted for appointment %1").arg(id));
    const QString text = notesValue.toString();
    const AppointmentPtr record = currentRecord(id);
    QPointer<homeVC> self(this);
    writeFields(id, Fields::notes(text),
                tr("Notes for %1")
                    .arg(record ? platform::isolated(patientName(*record)) : tr("the appointment")),
                {}, [self, id, text] {
                    if (!self)
                        return;
                    if (AppointmentPtr r = self->currentRecord(id))
                        r->appointmentNotes = text;
                });
}

void homeVC::call(QAbstractButton *sender)
{
    const AppointmentPtr record = recordForButton(sender);
    if (!record)
        return;
    auto contact =
        platform::Storyboard::main().instantiateViewController(QStringLiteral("contact"));
    if (!contact)
        return;
    if (auto *receiver = dynamic_cast<ContactHandoff *>(contact.get()))
        receiver->setContact(record->patientNumber, record->patientMail);
    presentOverContext(std::move(contact));
}

void homeVC::flag(QAbstractButton *sender)
{
    const AppointmentPtr record = recordForButton(sender);
    if (!record || !record->appointmentId)
        return;
    const std::optional<bool> stored = record->isFlagged;
    const bool flagged = !stored.value_or(false);
    std::weak_ptr<model::FirebaseAppointmentObject> weak = record;
    writeFields(*record->appointmentId, Fields::flag(flagged),
                (flagged ? tr("Flag for %1") : tr("Unflag for %1"))
                    .arg(platform::isolated(patientName(*record))),
                [weak, stored, flagged] {
                    auto r = weak.lock();
                    if (r && r->isFlagged == flagged)
                        r->isFlagged = stored;
                });
    record->isFlagged = flagged;
    reloadList();
}

// ---------------------------------------------------------------------------------------------
// Other screens

void homeVC::selectviewType()
{
    auto chooser = platform::Storyboard::main().instantiate<selectDateViewTypeViewController>(
        QStringLiteral("selectDateViewType"));
    if (!chooser)
        return;
    chooser->setPageChooser(this);
    chooser->setCurrentTag(1);
    chooser->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    chooser->setPreferredContentSize(QSize(200, 100));
    platform::PopoverPresentationController *popover = chooser->popoverPresentationController();
    popover->setBackgroundColor(Qt::white);
    popover->setPermittedArrowDirections({});
    QWidget *source = this;
    if (platform::TabBarController *tabs = tabBarController())
        if (tabs->selectedViewController())
            source = tabs->selectedViewController();
    // Just under the button (the popover is centred on this rectangle).
    const QPoint at = dropdownBtnForCalender->mapTo(source, QPoint(0, 0));
    popover->setSourceRect(QRect(at.x(), at.y() + dropdownBtnForCalender->height() + 8, 200, 100));
    popover->setSourceView(source);
    popover->setDelegate(this);
    present(std::move(chooser), true);
}

void homeVC::navigateTabs(QAbstractButton *sender)
{
    platform::TabBarController *tabs = tabBarController();
    if (!tabs)
        return;
    const int tag = tagOf(sender);
    if (tag == 1) {
        if (RescheduleTarget *target = rescheduleTarget())
            target->setRescheduleSelect(false);
        tabs->setSelectedIndex(1);
        return;
    }
    tabs->setSelectedIndex(tag - 1);
}

void homeVC::add_patient()
{
    platform::TabBarController *tabs = tabBarController();
    if (!tabs)
        return;
    if (RescheduleTarget *target = rescheduleTarget())
        target->setRescheduleSelect(false);
    tabs->setSelectedIndex(1);
}

void homeVC::expandButtonTapped()
{
    if (!platform::animationsEnabled()) {
        addBtn->hide();
        return;
    }
    const QIcon original = addBtn->icon();
    const QPixmap base = original.pixmap(addBtn->iconSize());
    auto *turn = new QVariantAnimation(this);
    turn->setDuration(250);
    turn->setStartValue(0.0);
    turn->setEndValue(-90.0);
    connect(turn, &QVariantAnimation::valueChanged, this, [this, base](const QVariant &angle) {
        addBtn->setIcon(QIcon(base.transformed(QTransform().rotate(angle.toDouble()))));
    });
    connect(turn, &QVariantAnimation::finished, this, [this, original] {
        addBtn->hide();
        addBtn->setIcon(original);
    });
    turn->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace dayboard
