#pragma once

// The pre-visit note of one appointment: its information text and up to five clinical report
// photos. Save uploads the new photos, then writes the text and the new addresses in one partial
// update, and copies both into the shared record.

#include "app/ScreenHandoffs.h"
#include "platform/BusyOverlay.h"
#include "platform/ViewController.h"

#include "app/ClinicalPhotoStrip.h"

#include <QStringList>

class QPlainTextEdit;
class QPushButton;

namespace platform {
class StoreTrouble;
}

namespace clinical {

class PreVisitTableViewController : public platform::ViewController, public ::AppointmentHandoff
{
    Q_OBJECT
public:
    explicit PreVisitTableViewController(QWidget *parent = nullptr);

    void setAppointmentObject(model::AppointmentPtr appointment) override
    {
        patientData = std::move(appointment);
    }

    model::AppointmentPtr patientData;
    QPlainTextEdit *txt_information = nullptr;
    ClinicalPhotoStrip *clinical_image_collectionview = nullptr;
    QPushButton *btn_save = nullptr;
    QPushButton *btn_back = nullptr;
    platform::StoreTrouble *trouble = nullptr;
    // The addresses of the photos being written; sent whole with the update.
    QStringList imagename_array;

    bool isSaving() const { return m_busy.isHeld(); }

    // actions
    void save();
    void back();

signals:
    // The note was written and the screen is closing.
    void saved();

protected:
    void viewDidLoad() override;

private:
    void writeNote(const QStringList &newAddresses, const QStringList &newPaths);
    void endFailed();

    platform::BusyOverlay::Token m_busy;
};

} // namespace clinical
