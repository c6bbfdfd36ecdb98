// The day board's screen: its building and layout, the store banner and the switches to the
// other tabs. The list, the status actions and the popups are in homeVCList.cpp,
// homeVCSwipeActions.cpp and homeVCPopups.cpp.

#include "homeVC.h"

#include "DayboardNotifications.h"
#include "RescheduleTarget.h"
#include "homeTVCell.h"
#include "homeVCHelpers.h"

#include "app/KeyboardDismiss.h"
#include "app/ViewTag.h"
#include "model/AppointmentFields.h"
#include "platform/Images.h"
#include "platform/NotificationCenter.h"
#include "platform/TabBarController.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace dayboard {

using model::AppointmentPtr;
using namespace homeVCHelpers;

namespace {

// The same padding as the status tabs' style sheet rule below ("padding: 0 20px"); statusTabWidth
// adds it once for each side, so the two must change together.
constexpr int kStatusTabPadding = 20; // the tabs' horizontal padding in the style below

// One colour for the screen and the table's viewport, so the list shows no seam and nothing behind
// the opaque table needs repainting.
const QColor kBoardBackground(0xee, 0xf2, 0xf6);

// Its rules match the object names set in buildHeader and buildTabs and the dynamic properties
// statusTab, underline and legend set on the tabs and legend labels; renaming either side drops
// the look.
const char *const kBoardStyle = R"(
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
    min-height: 52px; padding: 0 20px; }
QPushButton[statusTab="true"]:checked { color: #1f5f99; font-weight: 700; }
QLabel[underline="true"] { background: #3688D2; border-radius: 2px; }
QLabel[legend="true"] { font-size: 14px; color: #4a5a6a; }
QLabel#emptyLabel { font-size: 18px; color: #8a97a6; }
)";

} // namespace

// Only the title is set here; the widgets, the store and the listener are made in viewDidLoad.
homeVC::homeVC(QWidget *parent) : platform::ViewController(parent)
{
    setTitle(tr("Day board"));
}

// The listener and the midnight check are stopped before the board's members are destroyed.
homeVC::~homeVC()
{
    m_listener.remove();
    m_dayTimer.cancel();
}

// ---------------------------------------------------------------------------------------------
// Loading and layout

// A screen shown over the board may turn the window upright (the receipt does): the list, laid
// out on the taller page, is clamped and would come back scrolled elsewhere. It comes back where
// it was last put, by a finger or by the board.
void homeVC::keepScroll(int value)
{
    // A clamp is told from a real scroll by this test: the value sits at the new maximum while the
    // kept value lies beyond it. For example, with 900 kept and the taller page cutting the
    // maximum to 600, the bar reports 600 and 900 is kept for restoreKeptScroll.
    const QScrollBar *bar = homeTableView->verticalScrollBar();
    const bool clamped = value == bar->maximum() && m_keptScroll && *m_keptScroll > value;
    if (!clamped)
        m_keptScroll = value;
}

void homeVC::viewWillAppear()
{
    restoreKeptScroll();
}

void homeVC::viewDidAppear()
{
    // Again once the board is laid out at its size: before that the range may be too short.
    restoreKeptScroll();
}

// Nothing happens before the first scroll or before the table exists; setValue limits the kept
// value to the bar's current range.
void homeVC::restoreKeptScroll()
{
    if (homeTableView && m_keptScroll)
        homeTableView->verticalScrollBar()->setValue(*m_keptScroll);
}

void homeVC::viewDidLoad()
{
    // The settings are applied before the instance is stored in db and read from.
    cloud::Firestore::firestore().setSettings(cloud::FirestoreSettings{});
    db = &cloud::Firestore::firestore();
    // The store reads the day while the screen is being built.
    fetchTodayAppointments();
    buildView();
    // The date shown is the start of the range the listener was just placed on, in the locale's
    // long form.
    if (m_dateLabel)
        m_dateLabel->setText(QLocale().toString(m_range.start.date(), QLocale::LongFormat));
    KeyboardDismiss::hideKeyboardWhenTappedAround(this);

    // Each notification is routed to its handler; allocate gets the posted userInfo, and
    // submitnotes also gets the posting object so it can report how the notes write went.
    auto &center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kRoom1Notification,
                       [this](const platform::Notification &) { room1(); });
    center.addObserver(this, kRoom2Notification,
                       [this](const platform::Notification &) { room2(); });
    center.addObserver(this, kAllocateNotification,
                       [this](const platform::Notification &n) { allocate(n.userInfo); });
    center.addObserver(this, kSubmitNotesNotification, [this](const platform::Notification &n) {
        submitnotes(n.userInfo, n.object);
    });
    center.addObserver(this, kRescheduleSuccessNotification,
                       [this](const platform::Notification &) { createpopupforreschedule(); });

    homeTableView->setEstimatedRowHeight(144);
    showDefaultStatusTab();
    // Cells for a screenful are built while the store is still reading, so the first snapshot
    // only fills them.
    const int screenHeight = window() ? qMax(window()->height(), 768) : 1024;
    homeTableView->prepareCells(kCellId, screenHeight / homeTVCell::kRowHeight + 2);
}

void homeVC::buildView()
{
    setStyleSheet(QString::fromLatin1(kBoardStyle));
    // Painted once, by the screen; the table is opaque in the same colour, so nothing behind
    // it is painted when rows change.
    setBackgroundColor(kBoardBackground);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(buildTabs());

    homeTableView = new platform::TableView(this);
    homeTableView->setObjectName(QStringLiteral("homeTableView"));
    homeTableView->setFrameShape(QFrame::NoFrame);
    // With the viewport filling itself in the board colour, changed rows are painted over that
    // colour rather than over what lies beneath.
    homeTableView->viewport()->setAutoFillBackground(true);
    // The table background rule and every row's rules go into one sheet on the table, which all
    // cells inherit.
    homeTableView->setStyleSheet(
        QStringLiteral("QAbstractScrollArea { background: %1; }").arg(kBoardBackground.name()) +
        homeTVCell::styleSheet());
    // Each new cell's buttons are wired to the board actions with the button itself as the sender;
    // the actions look up the record from the button, not from a row number.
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
    // Every scroll position passes through keepScroll, including the clamps that follow a resize.
    connect(homeTableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &homeVC::keepScroll);
    layout->addWidget(homeTableView, 1);
    // Floating over the list: a banner that pushed the rows down put another patient under the
    // finger that was about to tap.
    m_trouble = new platform::StoreTrouble(this);
    m_trouble->floatOver(homeTableView);

    // A child of the viewport, centred over the list area; it starts hidden.
    m_emptyLabel = new QLabel(tr("No appointments to show"), homeTableView->viewport());
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->hide();
}

QWidget *homeVC::buildHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("header"));
    // The header's height is fixed at 96 px; the title and date stay vertically centred between
    // the two stretches.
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
    // A right-to-left direction puts the down arrow icon after the "Day view" text.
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
    // A light plus: the blue disc of "add" would vanish on the blue button.
    addBtn->setIcon(platform::Images::icon(QStringLiteral("add_light")));
    addBtn->setIconSize(QSize(24, 24)); // the plus stands in its left two thirds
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
    // A grid with two widgets, the tab row and the legend, which arrangeTabsBar places on one line
    // or two.
    m_tabsLayout = new QGridLayout(bar);
    m_tabsLayout->setContentsMargins(16, 0, 28, 0);
    m_tabsLayout->setHorizontalSpacing(12);
    m_tabsLayout->setVerticalSpacing(0);

    m_tabsRow = new QWidget(bar);
    auto *row = new QHBoxLayout(m_tabsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Builds a checkable button with a 4 px underline label below it in one column, hands the
    // underline back through the pointer, and returns the button.
    auto makeTab = [this, row](const char *name, const char *underlineName, QLabel **underline,
                               void (homeVC::*action)()) {
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        auto *button = new QPushButton(m_tabsRow);
        button->setObjectName(QString::fromLatin1(name));
        button->setProperty("statusTab", true);
        button->setCheckable(true);
        // The tabs are not auto-exclusive; which tab looks chosen is set by the tab actions.
        button->setAutoExclusive(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The tab's look follows selected(); a tap must not toggle it by itself.
        connect(button, &QPushButton::clicked, this, [this, button, action] {
            // A checkable button has already toggled by the time clicked fires, so inverting it
            // restores the previous state before the action runs.
            button->setChecked(!button->isChecked());
            (this->*action)();
        });
        *underline = new QLabel(m_tabsRow);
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

    // A legend of the status colours of the rows' edge, every status a row can show.
    m_legend = new QWidget(bar);
    m_legend->setObjectName(QStringLiteral("legend"));
    auto *legendRow = new QHBoxLayout(m_legend);
    legendRow->setContentsMargins(0, 0, 0, 0);
    legendRow->setSpacing(16);
    // The six statuses the legend shows, each with its object name, title and status code; each
    // dot's colour comes from homeTVCell::statusColor, so it matches the rows.
    const struct
    {
        const char *name;
        const char *title;
        int status;
    } legend[] = {{"firstColor", "Booked", model::Booked},
                  {"secondColor", "Confirmed", model::Confirmed},
                  {"thirdColor", "Checked in", model::CheckedIn},
                  {"fourthColor", "In room", model::Engaged},
                  {"fifthColor", "Checked out", model::CheckedOut},
                  {"noShowColor", "No show", model::NoShow}};
    // The no-show label has no member outlet; this local only receives the pointer, and m_legend
    // owns the label.
    QLabel *noShowLegend = nullptr;
    QLabel **outlets[] = {&firstColor,  &secondColor, &thirdColor,
                          &fourthColor, &fifthColor,  &noShowLegend};
    // Six matches the number of entries in both legend and outlets.
    for (int i = 0; i < 6; ++i) {
        auto *label = new QLabel(m_legend);
        label->setObjectName(QString::fromLatin1(legend[i].name));
        label->setProperty("legend", true);
        label->setTextFormat(Qt::RichText);
        // Each entry is an 18 px coloured bullet followed by the status title.
        label->setText(
            QStringLiteral("<span style=\"color:%1; font-size:18px\">&#9679;</span> %2")
                .arg(homeTVCell::statusColor(legend[i].status).name(), tr(legend[i].title)));
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        legendRow->addWidget(label);
        *outlets[i] = label;
    }
    updateTabTitles();
    // At this point the width may not be final; resizeEvent arranges the bar again.
    arrangeTabsBar();
    return bar;
}

void homeVC::arrangeTabsBar()
{
    if (!m_tabsLayout)
        return;
    const QMargins margins = m_tabsLayout->contentsMargins();
    // Both sides are measured from size hints. For example, at a width of 1024 with margins 16 and
    // 28, 980 is available; tabs 520 + spacing 12 + legend 500 = 1032 does not fit, so the legend
    // goes above the tabs.
    const int available = width() - margins.left() - margins.right();
    const int oneLine = m_tabsRow->sizeHint().width() + m_tabsLayout->horizontalSpacing() +
                        m_legend->sizeHint().width();
    // On a narrow window the legend goes under the tabs rather than squeezing them.
    const bool wide = oneLine <= available;
    // Two items means both widgets are already placed; before the first arrangement the count is
    // 0, so it always runs once even though m_tabsBarWide starts true.
    if (m_tabsLayout->count() == 2 && wide == m_tabsBarWide)
        return;
    m_tabsBarWide = wide;
    // Both widgets are taken out and the column stretches reset, so each widget holds exactly one
    // cell after the re-add.
    m_tabsLayout->removeWidget(m_tabsRow);
    m_tabsLayout->removeWidget(m_legend);
    m_tabsLayout->setColumnStretch(0, 0);
    m_tabsLayout->setColumnStretch(1, 0);
    if (wide) {
        m_tabsLayout->addWidget(m_tabsRow, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
        m_tabsLayout->addWidget(m_legend, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
        m_tabsLayout->setColumnStretch(1, 1);
        m_tabsLayout->setContentsMargins(margins.left(), 0, margins.right(), 0);
    } else {
        m_tabsLayout->addWidget(m_legend, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_tabsLayout->addWidget(m_tabsRow, 1, 0, Qt::AlignLeft | Qt::AlignBottom);
        m_tabsLayout->setColumnStretch(0, 1);
        // The narrow layout keeps the side margins and adds 8 px above the legend row.
        m_tabsLayout->setContentsMargins(margins.left(), 8, margins.right(), 0);
    }
}

void homeVC::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    arrangeTabsBar();
}

int homeVC::statusTabWidth(const QPushButton *tab)
{
    // Polishing first applies the style sheet's 17 px font before it is measured; polishing needs
    // a non-const widget.
    const_cast<QPushButton *>(tab)->ensurePolished();
    QFont bold = tab->font();
    // Measured in bold, as a checked tab is drawn, so the width stays the same when the selection
    // moves. For example, a bold advance of 90 gives 90 + 2 × 20 = 130.
    bold.setWeight(QFont::Bold);
    return QFontMetrics(bold).horizontalAdvance(tab->text()) + 2 * kStatusTabPadding;
}

// ---------------------------------------------------------------------------------------------
// Store problems

QString homeVC::storeProblem() const
{
    // Empty until the banner has been built in buildView.
    return m_trouble ? m_trouble->text() : QString();
}

// ---------------------------------------------------------------------------------------------
// Other screens

void homeVC::navigateTabs(QAbstractButton *sender)
{
    platform::TabBarController *tabs = tabBarController();
    if (!tabs)
        return;
    // The sender's tag picks the tab. Tag 1 first turns the reschedule selection off; any other
    // tag n selects index n − 1, so 3 selects 2.
    const int tag = viewTag(sender);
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
    // Turns the reschedule selection off, as tag 1 does in navigateTabs, before showing tab 1.
    if (RescheduleTarget *target = rescheduleTarget())
        target->setRescheduleSelect(false);
    tabs->setSelectedIndex(1);
}

void homeVC::expandButtonTapped()
{
    // With animations off, the button simply hides.
    if (!platform::animationsEnabled()) {
        addBtn->hide();
        return;
    }
    const QIcon original = addBtn->icon();
    // Every frame is rotated from this one base pixmap rather than from the previous frame, so
    // turns do not add up.
    const QPixmap base = original.pixmap(addBtn->iconSize());
    auto *turn = new QVariantAnimation(this);
    turn->setDuration(250);
    turn->setStartValue(0.0);
    // Turns the icon a quarter turn anticlockwise over 250 ms.
    turn->setEndValue(-90.0);
    connect(turn, &QVariantAnimation::valueChanged, this, [this, base](const QVariant &angle) {
        addBtn->setIcon(QIcon(base.transformed(QTransform().rotate(angle.toDouble()))));
    });
    // At the end the button hides and gets its original icon back, so it shows the plus upright
    // when shown again.
    connect(turn, &QVariantAnimation::finished, this, [this, original] {
        addBtn->hide();
        addBtn->setIcon(original);
    });
    // The animation deletes itself once it stops.
    turn->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace dayboard
