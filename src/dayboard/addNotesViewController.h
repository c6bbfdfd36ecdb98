#pragma once

// The notes popup (scene "notespopup"): edits the special notes for the doctor of one
// appointment and reports them with "submitnotes" ("notes" and the "appointmentId" it was opened
// for). The placeholder stands in the text view while it is empty, and is what an untouched
// submit reports.

#include "platform/ViewController.h"

#include <QString>

#include <optional>

class QPlainTextEdit;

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
};

} // namespace dayboard
