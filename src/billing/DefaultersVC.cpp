/*
 * Lists defaulters with a tick button each and removes the ticked ones. Each row's tick state
 * lives in defaulterPatient::select, not in the button. cellForRow writes the row index into the
 * button's "tag" property and draws the tick from the record, and selectcell reads the tag back to
 * flip that record. remove() keeps only the unticked records and reloads the table, which rewrites
 * every tag to the new indices.
 */
#include "DefaultersVC.h"

#include "PatientCard.h"
#include "ScreenChrome.h"

#include "platform/Images.h"
#include "platform/SampleRowsBadge.h"
#include "platform/StoreText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace billing {

namespace {

const QString kCellId = QStringLiteral("defaulter");
constexpr const char *kTag = "tag";

// The picture follows the record's tick; it is never read back.
void showTick(QPushButton *button, bool ticked)
{
    // The icon, the "ticked" property and the accessible name change together, so a screen reader
    // hears the same state that is drawn.
    button->setIcon(
        platform::Images::icon(ticked ? QStringLiteral("tick") : QStringLiteral("untick")));
    button->setProperty("ticked", ticked);
    button->setAccessibleName(ticked ? QObject::tr("Ticked") : QObject::tr("Not ticked"));
}

} // namespace

DefaultersTVC::DefaultersTVC(QWidget *parent) : platform::TableViewCell(parent)
{
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 8, 4, 8);
    borderView = makeCard(this, "borderView");
    outer->addWidget(borderView);
    auto *row = new QHBoxLayout(borderView);
    row->setContentsMargins(16, 6, 12, 6);
    row->setSpacing(16);
    img_user = new QLabel(borderView);
    img_user->setObjectName(QStringLiteral("img_user"));
    img_user->setFixedSize(56, 56);
    img_user->setPixmap(platform::Images::named(QStringLiteral("default_user"), QSize(56, 56)));
    row->addWidget(img_user);
    auto *who = new QVBoxLayout;
    who->setSpacing(4);
    lbl_patient_name = plainLabel(borderView, "lbl_patient_name", "name");
    lbl_patientid = plainLabel(borderView, "lbl_patientid", "caption");
    who->addWidget(lbl_patient_name);
    who->addWidget(lbl_patientid);
    row->addLayout(who, 1);
    btn_select = new QPushButton(borderView);
    btn_select->setObjectName(QStringLiteral("btn_select"));
    btn_select->setFixedSize(56, 56);
    btn_select->setIconSize(QSize(32, 32));
    btn_select->setFocusPolicy(Qt::NoFocus);
    btn_select->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    row->addWidget(btn_select);
    // The picture and labels let clicks through; btn_select is left out so it keeps its own
    // clicks.
    for (QWidget *w : {static_cast<QWidget *>(img_user), static_cast<QWidget *>(lbl_patient_name),
                       static_cast<QWidget *>(lbl_patientid)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

DefaultersVC::DefaultersVC(QWidget *parent) : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("DefaultersVC"));
    setTitle(tr("Defaulters"));
}

void DefaultersVC::viewDidLoad()
{
    setStyleSheet(screenStyleSheet());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 12);
    layout->setSpacing(12);
    TitleBar bar = addTitleBar(this, layout, tr("Defaulters"), true);
    bar.layout->addWidget(new platform::SampleRowsBadge(this));
    connect(bar.back, &QPushButton::clicked, this, &DefaultersVC::back);
    auto *removeButton = barButton(this, "btn_remove", tr("Remove"));
    removeButton->setProperty("destructive", true);
    bar.layout->addWidget(removeButton);
    connect(removeButton, &QPushButton::clicked, this, &DefaultersVC::remove);

    tbl_defaulters = makeTable(this, "tbl_defaulters");
    makeTransparent(tbl_defaulters);
    // Each new cell's button is wired once, when the cell is made. Because cells are reused, the
    // row it toggles comes from the tag cellForRow last wrote, not from the row the cell was first
    // made for.
    tbl_defaulters->registerCell(kCellId, [this] {
        auto *cell = new DefaultersTVC;
        QPushButton *button = cell->btn_select;
        // The button pointer is captured so selectcell knows which tag to read.
        connect(button, &QPushButton::clicked, this, [this, button] { selectcell(button); });
        return cell;
    });
    layout->addWidget(tbl_defaulters, 1);

    tbl_defaulters->setDelegate(this);
    tbl_defaulters->setDataSource(this);
    if (loadInto(QStringLiteral("Defaulters"), defaulterArray))
        tbl_defaulters->reloadData();
}

int DefaultersVC::numberOfRows(platform::TableView *, int)
{
    return int(defaulterArray.size());
}

platform::TableViewCell *DefaultersVC::cellForRow(platform::TableView *table,
                                                  const platform::IndexPath &path)
{
    auto *cell = static_cast<DefaultersTVC *>(table->dequeueReusableCell(kCellId, path));
    if (!cell || path.row < 0 || path.row >= defaulterArray.size())
        return cell;
    // This is a non-const reference because cellForRow also writes to the record.
    defaulterPatient &r = defaulterArray[path.row];
    platform::setStoreText(cell->lbl_patient_name, r.name.value_or(QString()));
    platform::setStoreText(cell->lbl_patientid, r.patientid.value_or(QString()));
    // Rewritten on every dequeue, so a reused cell's button points at the row it now shows.
    cell->btn_select->setProperty(kTag, path.row);
    // An unset tick is stored as false, so *r.select below always has a value.
    if (!r.select)
        r.select = false;
    showTick(cell->btn_select, *r.select);
    return cell;
}

void DefaultersVC::selectcell(QPushButton *sender)
{
    if (!sender)
        return;
    bool ok = false;
    // A missing or non-numeric tag leaves ok false and the click is ignored. The bounds check
    // catches a stale index, such as a tag of 4 after remove() has left four rows.
    const int row = sender->property(kTag).toInt(&ok);
    if (!ok || row < 0 || row >= defaulterArray.size())
        return;
    defaulterPatient &r = defaulterArray[row];
    // An empty value counts as unticked, so the first click ticks the row.
    r.select = !r.select.value_or(false);
    // Only this button is redrawn; the table is not reloaded.
    showTick(sender, *r.select);
}

void DefaultersVC::remove()
{
    // Example: with four rows and ticks on rows 1 and 3, rows 0 and 2 are kept and become rows 0
    // and 1.
    QList<defaulterPatient> kept;
    for (const defaulterPatient &r : std::as_const(defaulterArray)) {
        if (!r.select.value_or(false))
            kept.append(r);
    }
    defaulterArray = std::move(kept);
    // The reload makes cellForRow assign the new indices to the tags.
    tbl_defaulters->reloadData();
}

void DefaultersVC::back()
{
    // Dismisses only when this screen was presented.
    if (presentingViewController())
        dismiss(true);
}

} // namespace billing
