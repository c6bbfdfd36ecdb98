#pragma once

// The registration and booking form: books the slot chosen on the week calendar for a new
// patient (registered in the same step) or for an existing one found by the patient search,
// with complaints, severity, a description and clinical report photos.

#include "model/Complaint.h"
#include "model/patientObject.h"
#include "platform/BusyOverlay.h"
#include "platform/ViewController.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <optional>

class ClinicalPhotoStrip;
class QCalendarWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTextEdit;
class complaintdataSource;
class previsitTableViewCell;

namespace platform {
class StoreTrouble;
class TableView;
} // namespace platform

namespace patients {

class patientRegistrationTableViewController : public platform::ViewController
{
    Q_OBJECT
    Q_PROPERTY(QString selectDate READ selectDateText WRITE setSelectDateText)
    Q_PROPERTY(QString selectTime READ selectTimeText WRITE setSelectTimeText)
public:
    explicit patientRegistrationTableViewController(QWidget *parent = nullptr);
    ~patientRegistrationTableViewController() override;

    // Set by the presenter before the form shows.
    std::optional<QString> selectDate; // dd/MM/yyyy
    std::optional<QString> selectTime;
    std::optional<bool> oldPatient;
    std::optional<QString> mobilenumber;
    model::PatientPtr patient;

    QLineEdit *txt_first_name = nullptr;
    QLineEdit *txt_last_name = nullptr;
    QLineEdit *txt_mobilenumber = nullptr;
    QLineEdit *txt_email = nullptr;
    QLineEdit *txt_area = nullptr;
    QTextEdit *txt_address = nullptr;
    QTextEdit *txt_description = nullptr;
    QLabel *lbl_description = nullptr;
    QPushButton *btn_dob = nullptr;
    QWidget *dobView = nullptr;
    QCalendarWidget *dob_picker_view = nullptr;
    QPushButton *btn_dob_done = nullptr;
    QPushButton *btn_dob_cancel = nullptr;
    QPushButton *btn_male = nullptr;
    QPushButton *btn_female = nullptr;
    QPushButton *btn_choose_date = nullptr;
    QPushButton *btn_choose_time = nullptr;
    platform::TableView *tbl_complaint = nullptr;
    QSlider *slider = nullptr;
    QLabel *lbl_severity_level = nullptr;
    ClinicalPhotoStrip *clinical_image_collectionview = nullptr;
    QPushButton *btn_add = nullptr;
    QPushButton *btn_submit = nullptr;
    QPushButton *btn_back = nullptr;
    QLineEdit *txt_flat_name = nullptr;
    QLineEdit *txt_streetname = nullptr;
    QLineEdit *txt_city = nullptr;
    QLineEdit *txt_pincode = nullptr;
    platform::StoreTrouble *trouble = nullptr;

    std::optional<QString> gender;
    std::optional<QDateTime> dob;
    QList<model::SelectcomplaintPtr> complaintArray;
    complaintdataSource *complaintDataSource = nullptr;
    std::optional<int> selectedIndex;
    // Every region the chooser reported, in order of choosing.
    QStringList regionArray;

    // Height of a row of the form; -1: its natural height.
    int formRowHeight(int row) const;
    static constexpr int kRowCount = 7;

    // The region of each complaint row present now, in row order.
    QStringList regionsOfRows() const;
    // The patient this form wrote, once written: a retry books with it instead of a second one.
    std::optional<QString> writtenPatientId() const { return m_writtenPatientId; }
    bool isSubmitting() const { return m_submitting; }

    // The viewable patient id source; tests force a clash with it.
    void setViewableIdGenerator(std::function<QString()> generator);

    // actions
    void save_user();
    void back();
    void male();
    void female();
    void dobTapped();
    void selectdobDone();
    void selectdobCancel();
    void selectcomplaint(QWidget *sender);
    void addcomplaint();
    void removecomplaint(QWidget *sender);
    void selectDuration(QWidget *sender);
    void slide();
    // The complaint chooser's answer for the row at selectedIndex.
    void selectComplaint(const QString &symptom, const QString &region);

    QString selectDateText() const { return selectDate.value_or(QString()); }
    void setSelectDateText(const QString &text) { selectDate = text; }
    QString selectTimeText() const { return selectTime.value_or(QString()); }
    void setSelectTimeText(const QString &text) { selectTime = text; }

signals:
    // A submit ended without booking (a failed photo or write); the form stays open.
    void submitFailed(const QString &reason);
    void booked(const QString &appointmentId);

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Submit;
    // Puts the open date-of-birth panel under its field (over it when there is no room below);
    // closes it as Cancel does once the field has scrolled out of sight.
    void placeDobPanel();
    void reloadForm();
    void wireComplaintCell(previsitTableViewCell *cell);
    std::optional<int> complaintRowOf(QWidget *control) const;
    void setGenderImages(bool male);
    void uploadPhotos(const std::shared_ptr<Submit> &run);
    void writePatient(const std::shared_ptr<Submit> &run, int attempt);
    void addPatientDocument(const std::shared_ptr<Submit> &run, const QString &viewableId);
    void writeAppointment(const std::shared_ptr<Submit> &run);
    void endFailed(const std::shared_ptr<Submit> &run, const QString &title,
                   const QString &message);
    void closeChain();
    void alert(const QString &title, const QString &message);

    QScrollArea *m_scroll = nullptr;
    QList<QWidget *> m_rows;
    QWidget *m_complaintTitle = nullptr;
    bool m_submitting = false;
    std::optional<QString> m_writtenPatientId;
    QString m_writtenViewableId;
    // The chooser's region for each row, by row object.
    QHash<const model::Selectcomplaint *, QString> m_rowRegion;
    std::function<QString()> m_viewableId;
};

} // namespace patients
