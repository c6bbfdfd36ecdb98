#pragma once

// The patient information sheet of one appointment, opened from a day board row: the patient,
// the appointment, the complaints, the pre-visit note and its photos. It leads on to the
// pre-visit note, the timeline and the message preferences, and writes nothing.

#include "app/ScreenHandoffs.h"
#include "platform/PopoverPresentationController.h"
#include "platform/ViewController.h"

#include "app/ClinicalPhotoStrip.h"

class QLabel;
class QPushButton;

namespace clinical {

class patientInfoTVC : public platform::ViewController,
                       public ::AppointmentHandoff,
                       public platform::PopoverPresentationDelegate
{
    Q_OBJECT
public:
    explicit patientInfoTVC(QWidget *parent = nullptr);

    void setAppointmentObject(model::AppointmentPtr appointment) override
    {
        patientData = std::move(appointment);
    }

    model::AppointmentPtr patientData;
    QList<clinical_report_image> clinical_image_array;

    ClinicalPhotoStrip *clinical_image_collectionview = nullptr;
    QLabel *lbl_patient_name = nullptr;
    QLabel *lbl_patient_id = nullptr;
    QLabel *lbl_email = nullptr;
    QLabel *lbl_address = nullptr;
    QLabel *lbl_appointment_time = nullptr;
    QLabel *lbl_severity = nullptr;
    QLabel *lbl_title_symptoms = nullptr;
    QLabel *lbl_symptoms = nullptr;
    QLabel *lbl_title_description = nullptr;
    QLabel *lbl_description = nullptr;
    QLabel *lbl_report = nullptr;
    QLabel *img_profile = nullptr;
    QWidget *timingBackgroundView = nullptr;
    QPushButton *btn_preference = nullptr;
    QPushButton *btn_edit = nullptr;
    QPushButton *btn_timeline = nullptr;
    QPushButton *btn_back = nullptr;

    // actions
    void edit();
    void updateDatas();
    void timeline();
    void messagepreferance();
    void back();

    bool popoverShouldDismiss(platform::ViewController *) override { return true; }

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    void openPreVisit(const model::AppointmentPtr &record);
    void refresh();
};

} // namespace clinical
