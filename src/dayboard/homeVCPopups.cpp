// The popups the day board hands over to and the notifications through which they report back:
// room selection and allocation, notes, reschedule done, the contact screen and the date-view
// chooser.

#include "homeVC.h"

#include "AppointmentHandoff.h"
#include "DayboardNotifications.h"
#include "addNotesViewController.h"
#include "homeVCHelpers.h"
#include "roomSelectionPopUpViewController.h"
#include "selectDateViewTypeViewController.h"

#include "app/ViewTag.h"
#include "model/AppointmentFields.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"
#include "platform/TabBarController.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>

namespace dayboard {

using model::AppointmentPtr;
namespace Fields = model::AppointmentFields;
using namespace homeVCHelpers;

// ---------------------------------------------------------------------------------------------
// Presenting popups

void homeVC::presentOverContext(std::unique_ptr<platform::ViewController> popup)
{
    // Popups are shown from the tab bar controller, not from the board itself. Without a tab bar
    // controller, or with a null popup, nothing is shown and the popup is destroyed when this
    // returns.
    platform::TabBarController *tabs = tabBarController();
    if (!tabs || !popup)
        return;
    popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
    popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
    tabs->present(std::move(popup), true);
}

void homeVC::presentTimedPopup(std::unique_ptr<platform::ViewController> popup)
{
    // The guard is taken before the move, because `popup` is empty afterwards; it turns null if
    // the popup is deleted before the timer fires.
    QPointer<platform::ViewController> shown = popup.get();
    presentOverContext(std::move(popup));
    // Closes this popup only: whatever else is shown by then stays.
    m_popupClose = platform::Dispatch::mainAfter(
        m_timedPopupSeconds,
        [shown] {
            // Dismisses only a popup that still exists and is still presented; one the user has
            // already closed is left alone.
            if (shown && shown->presentingViewController())
                shown->dismiss(false);
        },
        this);
}

// ---------------------------------------------------------------------------------------------
// Notifications

void homeVC::room1()
{
    // Read by `allocate`, which writes room "2" when no room has been chosen.
    selectedRoom = QStringLiteral("1");
}

void homeVC::room2()
{
    selectedRoom = QStringLiteral("2");
}

// Runs only for a non-empty appointment id given as a string. The name is optional: a value of any
// other type counts as no name.
void homeVC::allocate(const QVariantMap &userInfo)
{
    const QVariant idValue = userInfo.value(kAppointmentIdKey);
    if (idValue.typeId() != QMetaType::QString || idValue.toString().isEmpty())
        return;
    const QString id = idValue.toString();
    const QVariant nameValue = userInfo.value(kNameKey);
    const std::optional<QString> name = nameValue.typeId() == QMetaType::QString
                                            ? std::optional<QString>(nameValue.toString())
                                            : std::nullopt;

    // Whatever is presented, normally the allocation popup, is closed at once without animation,
    // before the write is sent.
    if (platform::ViewController *shown = presentedViewController())
        shown->dismiss(false);

    // The room written is the one shown on success, whatever is chosen meanwhile.
    const QString room = selectedRoom.value_or(QStringLiteral("2"));
    QPointer<homeVC> self(this);
    // No rollback is passed because nothing local changes before success; on failure the record
    // keeps its old room and status.
    writeFields(
        id, Fields::allocateRoom(room),
        tr("Room %1 for %2").arg(room, platform::isolated(name.value_or(QString()).trimmed())), {},
        [self, id, room, name] {
            if (!self)
                return;
            // Only a record still on the shown list is updated; if the id has left that list, only
            // the rows are refreshed.
            if (AppointmentPtr r = firstWithId(self->FirebaseAppointmentArray, id)) {
                r->room = room;
                // The row moves to Engaged at once, so the tabs and counts show it before the
                // listener's next snapshot.
                r->appointmentStatus = model::Engaged;
            }
            self->refilterAndShow();
            // Announced only once the store has it; a failure shows on the banner alone.
            self->showRoomAllocated(room, name);
        });
}

// The popup is created before the check; if another screen is presented by then, it is discarded
// unshown.
void homeVC::showRoomAllocated(const QString &room, const std::optional<QString> &name)
{
    auto done = platform::Storyboard::main().instantiate<roomSelectionPopUpViewController>(
        QStringLiteral("roomselectedpopup"));
    // A screen the receptionist opened while the store answered keeps what is typed in it; the
    // row shows the room all the same.
    if (!done || presentedViewController())
        return;
    done->roomString = QStringLiteral("Room ") + room;
    done->nameString = name;
    presentTimedPopup(std::move(done));
}

// Anything presented is closed first, so the success popup is never stacked over another screen. A
// missing scene shows nothing.
void homeVC::createpopupforreschedule()
{
    if (platform::ViewController *shown = presentedViewController())
        shown->dismiss(false);
    if (auto popup = platform::Storyboard::main().instantiateViewController(
            QStringLiteral("reschedulesuccess")))
        presentTimedPopup(std::move(popup));
}

// ---------------------------------------------------------------------------------------------
// Notes and contact

void homeVC::addnotes(QAbstractButton *sender)
{
    // The record is found by the button's appointment id first and by its row tag only when no id
    // is stored.
    const AppointmentPtr record = recordForButton(sender);
    if (!record)
        return;
    selectedNotes = viewTag(sender);
    // Kept for `submitnotes`, which falls back to it when the notes arrive without an appointment
    // id.
    m_notesAppointmentId = record->appointmentId.value_or(QString());
    auto popup = platform::Storyboard::main().instantiate<addNotesViewController>(
        QStringLiteral("notespopup"));
    if (!popup)
        return;
    popup->notes = record->appointmentNotes;
    popup->appointmentId = m_notesAppointmentId;
    presentOverContext(std::move(popup));
}

// The notes must be a string value; an empty string is still written, which clears the stored
// notes.
void homeVC::submitnotes(const QVariantMap &userInfo, QObject *poster)
{
    const QVariant notesValue = userInfo.value(kNotesKey);
    if (notesValue.typeId() != QMetaType::QString) {
        console(QStringLiteral("Notes submitted without text; nothing written"));
        return;
    }
    // The popup names the appointment it was opened for; older posters leave it to the board.
    QString id = userInfo.value(kAppointmentIdKey).toString();
    if (id.isEmpty())
        id = m_notesAppointmentId;
    if (id.isEmpty())
        return;
    // Notes are health data: the log says that they came, never what they say.
    console(QStringLiteral("Notes submitted for appointment %1").arg(id));
    const QString text = notesValue.toString();
    // Used only for the banner's label; with no record in the day's list the label reads "the
    // appointment".
    const AppointmentPtr record = currentRecord(id);
    QPointer<homeVC> self(this);
    // Null when the poster is not a notes popup; the write still happens, only the popup feedback
    // is skipped.
    QPointer<addNotesViewController> popup = qobject_cast<addNotesViewController *>(poster);
    if (popup)
        popup->saving();
    // On failure, `writeFields` runs this callback and then reloads the list. The popup keeps the
    // typed text and shows the message.
    writeFields(
        id, Fields::notes(text),
        tr("Notes for %1")
            .arg(record ? platform::isolated(patientName(*record)) : tr("the appointment")),
        [popup] {
            if (popup)
                popup->saveFinished(false, tr("Not saved: the store did not take the notes. "
                                              "They are kept here; save them again."));
        },
        [self, popup, id, text] {
            // The local notes change only after the store confirms, on whichever record carries
            // the id at that moment.
            if (self) {
                if (AppointmentPtr r = self->currentRecord(id))
                    r->appointmentNotes = text;
            }
            if (popup)
                popup->saveFinished(true);
        });
}

void homeVC::call(QAbstractButton *sender)
{
    const AppointmentPtr record = recordForButton(sender);
    if (!record)
        return;
    auto contact =
        platform::Storyboard::main().instantiateViewController(QStringLiteral("contact"));
    if (!contact)
        return;
    // A contact scene that does not implement `ContactHandoff` is still presented, just without
    // the number and mail.
    if (auto *receiver = dynamic_cast<ContactHandoff *>(contact.get()))
        receiver->setContact(record->patientNumber, record->patientMail);
    presentOverContext(std::move(contact));
}

// ---------------------------------------------------------------------------------------------
// Date-view chooser

void homeVC::selectviewType()
{
    auto chooser = platform::Storyboard::main().instantiate<selectDateViewTypeViewController>(
        QStringLiteral("selectDateViewType"));
    if (!chooser)
        return;
    // The board is passed as the chooser's page chooser.
    chooser->setPageChooser(this);
    chooser->setCurrentTag(1);
    chooser->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    // This matches the 200 by 100 rectangle given below.
    chooser->setPreferredContentSize(QSize(200, 100));
    platform::PopoverPresentationController *popover = chooser->popoverPresentationController();
    popover->setBackgroundColor(Qt::white);
    popover->setPermittedArrowDirections({});
    // The selected tab's view is preferred as the anchor; `mapTo` needs it to be an ancestor of
    // the dropdown button.
    QWidget *source = this;
    if (platform::TabBarController *tabs = tabBarController())
        if (tabs->selectedViewController())
            source = tabs->selectedViewController();
    // Just under the button (the popover is centred on this rectangle).
    const QPoint at = dropdownBtnForCalender->mapTo(source, QPoint(0, 0));
    // Eight pixels under the button's bottom edge: a button at y 40 and 30 high gives a rectangle
    // top of 78.
    popover->setSourceRect(QRect(at.x(), at.y() + dropdownBtnForCalender->height() + 8, 200, 100));
    popover->setSourceView(source);
    popover->setDelegate(this);
    present(std::move(chooser), true);
}

} // namespace dayboard
