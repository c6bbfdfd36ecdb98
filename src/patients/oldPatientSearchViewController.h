#pragma once

// The existing-patient branch of booking: a live copy of every patient, narrowed by the search
// text; a tapped patient opens the registration form prefilled and locked.

#include "model/patientObject.h"
#include "platform/BusyOverlay.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

#include "cloud/Firestore.h"

#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class StoreTrouble;
}

namespace patients {

// True when one of the patient's document id, first name, mobile number or e-mail contains the
// text, ignoring letter case; canonically equivalent forms match. An empty text matches nothing.
bool patientMatchesSearchText(const model::patientObject &patient, const QString &text);

class oldPatientSearchViewController : public platform::ViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate
{
    Q_OBJECT
    Q_PROPERTY(QString selectDate READ selectDateText WRITE setSelectDateText)
    Q_PROPERTY(QString selectTime READ selectTimeText WRITE setSelectTimeText)
public:
    explicit oldPatientSearchViewController(QWidget *parent = nullptr);
    ~oldPatientSearchViewController() override;

    platform::TableView *tbl_search_patient = nullptr;
    QLabel *lbl_result_count = nullptr;
    QLineEdit *searchview = nullptr;
    QPushButton *btn_back = nullptr;
    platform::StoreTrouble *trouble = nullptr;

    QList<model::PatientPtr> searchArray;
    QList<model::PatientPtr> patientArray;
    std::optional<QString> selectDate;
    std::optional<QString> selectTime;

    // The search for the whole text (what typing does).
    void searchTextDidChange(const QString &text);
    void back();
    bool isListening() const { return m_listener.isActive(); }

    int numberOfRows(platform::TableView *, int) override { return int(searchArray.size()); }
    platform::TableViewCell *cellForRow(platform::TableView *tableView,
                                        const platform::IndexPath &indexPath) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 96; }
    void didSelectRow(platform::TableView *tableView,
                      const platform::IndexPath &indexPath) override;

    QString selectDateText() const { return selectDate.value_or(QString()); }
    void setSelectDateText(const QString &text) { selectDate = text; }
    QString selectTimeText() const { return selectTime.value_or(QString()); }
    void setSelectTimeText(const QString &text) { selectTime = text; }

signals:
    // After each snapshot has been applied and the search re-run.
    void patientsChanged();

protected:
    void viewDidLoad() override;

private:
    struct Entry;
    void listen();
    void applyChanges(const QList<cloud::DocumentChange> &changes);
    // Filters by m_lastNeedle: all patients, or only the last result when `narrowing`.
    void applySearch(bool narrowing);

    cloud::ListenerRegistration m_listener;
    platform::BusyOverlay::Token m_busy;
    // The normalized search key of each patient, parallel to patientArray.
    QList<QString> m_keys;
    QString m_lastNeedle;       // the last search text, lowercased and composed
    QList<qsizetype> m_matches; // indices into patientArray of searchArray
};

} // namespace patients
