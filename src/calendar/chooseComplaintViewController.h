#pragma once

// Two-step complaint chooser over the live `region` catalogue: a body region, then one of its
// symptoms, handed to the delegate.

#include "CalendarProtocols.h"

#include "cloud/Firestore.h"
#include "model/Complaint.h"
#include "platform/BusyOverlay.h"
#include "platform/StoreTrouble.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

#include <QPointer>

#include <optional>

class QPropertyAnimation;

namespace calendar {

class chooseComplaintViewController : public platform::ViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit chooseComplaintViewController(QWidget *parent = nullptr);
    ~chooseComplaintViewController() override;

    chooseComplaintDelegateProtocol *delegate = nullptr;
    QStringList regionArray;
    QList<model::Region> complaintArray;
    std::optional<QStringList> symptomForRegion;
    platform::TableView *regionTableView = nullptr;
    platform::TableView *symptomsTableView = nullptr;
    std::optional<QString> region;
    QWidget *selector = nullptr; // the marker beside the chosen region
    // Shown while the region catalogue cannot be read.
    platform::StoreTrouble *storeTrouble() const { return m_trouble; }

    int numberOfRows(platform::TableView *tableView, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *tableView,
                                        const platform::IndexPath &indexPath) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 52; }
    void didSelectRow(platform::TableView *tableView,
                      const platform::IndexPath &indexPath) override;

signals:
    void regionsChanged();

protected:
    void viewDidLoad() override;

private:
    enum class Motion { Jump, Spring };
    void moveSelector(int row, Motion motion = Motion::Jump);
    void listen();

    cloud::ListenerRegistration m_listener;
    quint64 m_generation = 0;
    // A listener started again after a failure states the whole catalogue in its first snapshot.
    bool m_restated = false;
    platform::StoreTrouble *m_trouble = nullptr;
    platform::BusyOverlay::Token m_busy;
    QPointer<QPropertyAnimation> m_selectorMove;
};

} // namespace calendar
