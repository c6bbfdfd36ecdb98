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

#include <iterator>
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

// The rows shown: the records of a list of patients at the positions that matched, in order. A
// view, not a copy: a keystroke that finds 100,000 patients takes no reference to each record.
class SearchResults
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = model::PatientPtr;
        using difference_type = qsizetype;
        using pointer = const model::PatientPtr *;
        using reference = const model::PatientPtr &;
        const_iterator() = default;
        const_iterator(const SearchResults *results, qsizetype at) : m_results(results), m_at(at) {}
        reference operator*() const { return m_results->at(m_at); }
        pointer operator->() const { return &m_results->at(m_at); }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const const_iterator &other) const { return m_at == other.m_at; }

    private:
        const SearchResults *m_results = nullptr;
        qsizetype m_at = 0;
    };

    qsizetype size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const model::PatientPtr &at(qsizetype i) const { return m_all->at(m_rows.at(i)); }
    const model::PatientPtr &operator[](qsizetype i) const { return at(i); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend class oldPatientSearchViewController;
    explicit SearchResults(const QList<model::PatientPtr> *all) : m_all(all) {}
    const QList<model::PatientPtr> *m_all;
    QList<qsizetype> m_rows; // positions in *m_all
};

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

    QList<model::PatientPtr> patientArray;
    // Follows patientArray: every snapshot that changes it runs the search again.
    SearchResults searchArray{&patientArray};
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
    QWidget *initialFocusWidget() const override;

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
    QString m_lastNeedle; // the last search text, lowercased and composed
};

} // namespace patients
