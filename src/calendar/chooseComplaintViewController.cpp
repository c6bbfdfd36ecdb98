/*
 * Shows a two-column chooser: body regions on the left, filled live from the store's region
 * collection, and the symptoms of the picked region on the right. Each snapshot appends every
 * added document to complaintArray and its name to regionArray in step, so index i of both lists
 * is the same document. Picking a region copies its symptoms into symptomForRegion and slides the
 * blue marker beside the row. Picking a symptom hands it and the region name to the delegate, then
 * dismisses.
 */
#include "chooseComplaintViewController.h"

#include "app/SharedClass.h"
#include "platform/StoreText.h"

#include <QDebug>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace calendar {

namespace {
// A critically damped spring (damping 1.0) that sets off at the speed of one whole move a
// second, over the marker's 0.5 s: 1 - (1 + (a - v) t) e^(-a t), settled at the end.
qreal markerSpring(qreal t)
{
    constexpr qreal stiffness = 9.0; // a: within a thousandth of the row at the end
    constexpr qreal velocity = 0.5;  // one move a second, in units of the 0.5 s span
    // Past the end the curve is pinned to exactly 1, so the marker lands on the row. Mid-way, at t
    // = 0.5, the formula gives 1 - 5.25 × e^-4.5 ≈ 0.942 of the move.
    if (t >= 1.0)
        return 1.0;
    return 1.0 - (1.0 + (stiffness - velocity) * t) * std::exp(-stiffness * t);
}

// The cell "test": one line of plain text.
class TextCell : public platform::TableViewCell
{
public:
    TextCell()
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(18, 0, 12, 0);
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("textLabel"));
        label->setTextFormat(Qt::PlainText);
        // Mouse events pass through the label to the cell, so a click anywhere on the row selects
        // it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 17px;"));
        layout->addWidget(label);
        setSelectedBackgroundColor(
            QColor::fromRgbF(0.9607843137254902, 0.9607843137254902, 0.9607843137254902));
    }
    QLabel *label = nullptr;
};
} // namespace

chooseComplaintViewController::chooseComplaintViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

// Removing the registration stops snapshot callbacks, which touch both tables, both lists and the
// trouble banner.
chooseComplaintViewController::~chooseComplaintViewController()
{
    m_listener.remove();
}

void chooseComplaintViewController::viewDidLoad()
{
    setBackgroundColor(Qt::white);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *heading = new QLabel(QStringLiteral("Choose complaint"), this);
    heading->setStyleSheet(
        QStringLiteral("color: #1F2D3D; font-size: 20px; font-weight: 700;"
                       " padding: 16px 18px; border-bottom: 1px solid #E4E9EF;"));
    column->addWidget(heading);
    // Over the lists' foot, not above them: the rows stay under the finger when it comes.
    m_trouble = new platform::StoreTrouble(this);
    m_trouble->floatOver(this);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *regionSide = new QWidget(this);
    regionSide->setFixedWidth(240);
    regionSide->setStyleSheet(QStringLiteral("background: #F7F9FB;"));
    auto *regionColumn = new QVBoxLayout(regionSide);
    regionColumn->setContentsMargins(0, 0, 0, 0);
    regionTableView = new platform::TableView(regionSide);
    regionTableView->setObjectName(QStringLiteral("regionTableView"));
    regionColumn->addWidget(regionTableView);
    // The marker is a child of the region column, not of the table, so scrolling rows does not
    // carry it along. moveSelector places it in the column's coordinates. Its 52-pixel height
    // matches heightForRow.
    selector = new QWidget(regionSide);
    selector->setObjectName(QStringLiteral("selector"));
    selector->setStyleSheet(QStringLiteral("background: #3688D2;"));
    selector->setFixedSize(5, 52);
    selector->hide();
    symptomsTableView = new platform::TableView(this);
    symptomsTableView->setObjectName(QStringLiteral("symptomsTableView"));
    row->addWidget(regionSide);
    row->addWidget(symptomsTableView, 1);
    column->addLayout(row, 1);

    // Both tables share one cell kind and this one controller. The data source and delegate
    // methods tell the tables apart by comparing the table pointer with regionTableView.
    for (platform::TableView *table : {regionTableView, symptomsTableView}) {
        table->registerCell(QStringLiteral("test"), [] { return new TextCell; });
        table->setDelegate(this);
        table->setDataSource(this);
    }
    // Scrolling shifts the selected row on screen, so the marker jumps, without the spring, to the
    // row's new place. With nothing selected it follows row 0.
    connect(regionTableView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const std::optional<platform::IndexPath> chosen =
            regionTableView->indexPathForSelectedRow();
        moveSelector(chosen ? chosen->row : 0);
    });

    cloud::Firestore::firestore().setSettings(cloud::FirestoreSettings{});
    m_busy = SharedClass::sharedInstance().makeLoadingView();
    listen();
}

// Each call replaces the previous registration and bumps m_generation. The callback carries the
// generation it was made with, so a call from a replaced listener returns at once. The retry
// closure holds a QPointer, so a retry after the controller is gone does nothing.
void chooseComplaintViewController::listen()
{
    m_listener.remove();
    const quint64 generation = ++m_generation;
    QPointer<chooseComplaintViewController> self(this);
    m_listener =
        cloud::Firestore::firestore()
            .collection(model::kRegionCollection)
            .addSnapshotListener(
                [this, self, generation](const cloud::QuerySnapshot *snapshot,
                                         const cloud::Error *error) {
                    if (generation != m_generation)
                        return;
                    SharedClass::sharedInstance().hideLoadingView(m_busy);
                    if (!snapshot) {
                        const cloud::Error failure =
                            error ? *error : cloud::Error{cloud::Error::Code::Unknown, QString()};
                        qWarning().noquote() << "Error fetching snapshots: " + failure.toString();
                        // The retry starts a new listener whose first snapshot lists every
                        // document again as added. The lists must therefore be emptied when it
                        // succeeds, or every region would appear twice.
                        m_restated = true;
                        m_trouble->listenerFailed(failure, [self] {
                            if (self)
                                self->listen();
                        });
                        return;
                    }
                    m_trouble->listenerResumed();
                    if (m_restated) {
                        m_restated = false;
                        complaintArray.clear();
                        regionArray.clear();
                        regionTableView->reloadData();
                    }
                    // Only added documents are read; modified and removed ones leave both lists as
                    // they are.
                    for (const cloud::DocumentChange &change : snapshot->documentChanges()) {
                        if (change.type != cloud::DocumentChangeType::Added)
                            continue;
                        complaintArray.append(model::regionFromDocument(change.document));
                        const cloud::Value name = change.document.get("name");
                        // A missing or non-string name becomes an empty row title, which keeps
                        // regionArray the same length as complaintArray.
                        regionArray.append(name.isString() ? name.toString() : QString());
                        regionTableView->reloadData();
                    }
                    emit regionsChanged();
                },
                this);
}

int chooseComplaintViewController::numberOfRows(platform::TableView *tableView, int)
{
    if (tableView == regionTableView)
        return int(regionArray.size());
    return symptomForRegion ? int(symptomForRegion->size()) : 0;
}

platform::TableViewCell *
chooseComplaintViewController::cellForRow(platform::TableView *tableView,
                                          const platform::IndexPath &indexPath)
{
    auto *cell =
        static_cast<TextCell *>(tableView->dequeueReusableCell(QStringLiteral("test"), indexPath));
    platform::setStoreText(cell->label, tableView == regionTableView
                                            ? regionArray.at(indexPath.row)
                                            : symptomForRegion->at(indexPath.row));
    return cell;
}

// Any running slide is stopped first, so two animations never drive the marker at once. The row's
// rectangle comes in viewport coordinates and is mapped into the column that owns the marker. Only
// its y is used; x stays 0.
void chooseComplaintViewController::moveSelector(int row, Motion motion)
{
    if (m_selectorMove)
        m_selectorMove->stop();
    if (regionArray.isEmpty()) {
        selector->hide();
        return;
    }
    const QRect rect = regionTableView->rectForRow(platform::IndexPath{0, row});
    const QPoint top = regionTableView->viewport()->mapTo(selector->parentWidget(), rect.topLeft());
    const QPoint target(0, top.y());
    // A row that has not been laid out yet reports zero height, so the marker falls back to the
    // 52-pixel row height.
    selector->setFixedHeight(rect.height() > 0 ? rect.height() : 52);
    // The spring runs only when it is asked for, animations are on, the marker is already showing
    // and it actually has to move. A first appearance or a scroll jumps straight there.
    const bool spring = motion == Motion::Spring && platform::animationsEnabled() &&
                        selector->isVisible() && selector->pos() != target;
    selector->setVisible(true);
    selector->raise();
    if (!spring) {
        selector->move(target);
        return;
    }
    // The animation is parented to this controller and deleted when it stops. m_selectorMove, a
    // QPointer, therefore turns null once the slide ends or is stopped.
    auto *move = new QPropertyAnimation(selector, "pos", this);
    move->setDuration(500);
    move->setStartValue(selector->pos());
    move->setEndValue(target);
    QEasingCurve curve;
    curve.setCustomType(markerSpring);
    move->setEasingCurve(curve);
    m_selectorMove = move;
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

// A region tap moves the marker, remembers the name and copies the symptoms of the first catalogue
// entry with that name, or an empty list if it has none. If no entry matches, symptomForRegion
// keeps its earlier value.
void chooseComplaintViewController::didSelectRow(platform::TableView *tableView,
                                                 const platform::IndexPath &indexPath)
{
    if (tableView == regionTableView) {
        moveSelector(indexPath.row, Motion::Spring);
        region = regionArray.at(indexPath.row);
        for (const model::Region &r : std::as_const(complaintArray)) {
            if (r.name && *r.name == *region) {
                symptomForRegion = r.patient_symptoms.value_or(QStringList());
                break;
            }
        }
        symptomsTableView->reloadData();
        return;
    }
    if (!delegate)
        return;
    delegate->selectComplaint(symptomForRegion->at(indexPath.row), region.value_or(QString()));
    dismiss(true);
}

} // namespace calendar
