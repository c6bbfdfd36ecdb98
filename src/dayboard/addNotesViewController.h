#pragma once

// The notes popup (scene "notespopup"): edits the special notes for the doctor of one
// appointment and reports them with "submitnotes" ("notes" and the "appointmentId" it was opened
// for). The placeholder stands in the text view while it is empty, and is what an untouched
// submit reports. A screen that writes the notes says so (saving()) and reports the outcome:
// the popup closes once they are saved, and keeps the text after a failure.

#include "platform/ViewController.h"

#include <QString>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace dayboard {

class addNotesViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit addNotesViewController(QWidget *parent = nullptr);

    static QString placeholder();

    // Set before the popup is shown.
    std::optional<QString> notes;
    // The appointment the notes belong to, fixed when the popup is opened.
    QString appointmentId;

    QPlainTextEdit *txt_notes = nullptr;
    QLabel *lbl_error = nullptr;
    QPushButton *btn_submit = nullptr;

    // Called by the screen that writes the notes, while "submitnotes" is handled.
    void saving();
    void saveFinished(bool saved, const QString &problem = {});
    bool isSaving() const { return m_saving; }

    void submit();
    void cancel();
    void textViewDidBeginEditing();
    void textViewDidEndEditing();

protected:
    void viewDidLoad() override;
    QWidget *initialFocusWidget() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updatePlaceholderLook();
    bool m_saving = false;
};

} // namespace dayboard
