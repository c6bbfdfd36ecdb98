// The status actions of the day board's rows: which swipe actions each status offers, the
// screens and popups they open, and the writes they make (the flag button's too).

#include "homeVC.h"

#include "AppointmentHandoff.h"
#include "RescheduleTarget.h"
#include "homeVCHelpers.h"
#include "paymentPopup1ViewController.h"
#include "roomAllocationPopupViewController.h"

#include "app/RuleRefusal.h"
#include "model/AppointmentFields.h"
#include "model/AppointmentRules.h"
#include "platform/AlertController.h"
#include "platform/Clock.h"
#include "platform/Images.h"
#include "platform/NavigationController.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"
#include "platform/TabBarController.h"

#include <QAbstractButton>
#include <QPointer>

namespace dayboard {

using model::AppointmentPtr;
namespace Fields = model::AppointmentFields;
using namespace homeVCHelpers;

namespace {

// Builds a normal-style action with an RGB background and a named icon; the handler runs on tap.
platform::ContextualAction makeAction(const QString &title, int r, int g, int b,
                                      const QString &image,
                                      platform::ContextualAction::Handler handler)
{
    platform::ContextualAction action(platform::ContextualAction::Style::Normal, title,
                                      std::move(handler));
    action.setBackgroundColor(QColor(r, g, b));
    action.setImage(platform::Images::icon(image));
    return action;
}

platform::SwipeActionsConfiguration configurationOf(QList<platform::ContextualAction> actions)
{
    platform::SwipeActionsConfiguration config;
    config.actions = std::move(actions);
    // A full swipe only opens the drawer; every action needs its own tap.
    config.performsFirstActionWithFullSwipe = false;
    return config;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Swipe actions

platform::SwipeActionsConfiguration
homeVC::leadingSwipeActions(platform::TableView *, const platform::IndexPath &indexPath)
{
    // An out-of-range row offers no actions rather than indexing past the list.
    if (indexPath.row < 0 || indexPath.row >= FirebaseAppointmentArray.size())
        return configurationOf({});
    const AppointmentPtr record = FirebaseAppointmentArray.at(indexPath.row);
    // An empty id makes `currentRecord` return the captured record, so the action still has
    // something to act on.
    const QString id = record->appointmentId.value_or(QString());
    // Bound to this appointment, whatever row it stands on when the action runs.
    const auto bind = [this, record,
                       id](void (homeVC::*act)(const AppointmentPtr &, const Done &)) {
        return [this, record, id, act](platform::ContextualAction &, QWidget *, Done done) {
            (this->*act)(currentRecord(id, record), done);
        };
    };
    const auto consent =
        makeAction(QStringLiteral("Consent Form"), 247, 191, 0, QStringLiteral("consentform"),
                   bind(&homeVC::consentFormAction));
    const auto caseSheet =
        makeAction(QStringLiteral("View Case Sheet"), 158, 82, 16, QStringLiteral("viewcasesheet"),
                   bind(&homeVC::caseSheetAction));
    const auto payment = makeAction(QStringLiteral("Payment"), 30, 133, 215,
                                    QStringLiteral("paymentIcon"), bind(&homeVC::paymentAction));
    const auto reschedule =
        makeAction(QStringLiteral("Reschedule"), 31, 122, 37, QStringLiteral("Reschedule"),
                   bind(&homeVC::rescheduleAction));
    // An absent address counts as one.
    const bool hasCaseSheet = !record->caseSheetURL || !record->caseSheetURL->isEmpty();

    // Offered as the rule every move is written under allows it: up to check-in.
    QList<platform::ContextualAction> moves;
    // Reschedule is only ever added for Booked, Confirmed and Checked-in rows, and only if the
    // rule allows a move from the row's status.
    if (model::AppointmentRules::allows(model::AppointmentRules::Change::Move,
                                        record->appointmentStatus))
        moves.append(reschedule);

    // A missing status maps to -1 and falls to the default branch: no leading actions.
    switch (record->appointmentStatus.value_or(-1)) {
    case model::Booked:
    case model::Confirmed:
        return configurationOf(moves);
    case model::CheckedIn:
        // For a checked-in row the order is consent, payment, then reschedule when allowed.
        return configurationOf(QList<platform::ContextualAction>{consent, payment} + moves);
    case model::Engaged:
        return hasCaseSheet ? configurationOf({consent, payment, caseSheet})
                            : configurationOf({consent, payment});
    case model::CheckedOut:
        return hasCaseSheet ? configurationOf({payment, caseSheet}) : configurationOf({payment});
    default:
        return configurationOf({});
    }
}

platform::SwipeActionsConfiguration
homeVC::trailingSwipeActions(platform::TableView *, const platform::IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= FirebaseAppointmentArray.size())
        return configurationOf({});
    const AppointmentPtr record = FirebaseAppointmentArray.at(indexPath.row);
    const QString id = record->appointmentId.value_or(QString());

    // Each status action logs its line, then calls `changeStatus`. The fields are built only when
    // tapped, so check-in records the tap's time, not the swipe's.
    const auto statusAction = [this, id](const QString &title, int r, int g, int b,
                                         const QString &image, const QString &line, int status,
                                         std::function<cloud::Data()> fields) {
        return makeAction(title, r, g, b, image,
                          [this, id, title, line, status, fields](platform::ContextualAction &,
                                                                  QWidget *, Done done) {
                              console(line);
                              changeStatus(id, status, fields(), title);
                              // Unlike the leading actions, which wrap a member through `bind`,
                              // status actions never reread the record here; `changeStatus` looks
                              // it up by id itself.
                              done(false);
                          });
    };
    const auto confirm =
        statusAction(QStringLiteral("Confirm"), 49, 127, 67, QStringLiteral("confirm_tick"),
                     QStringLiteral("ConfirmAction tapped"), model::Confirmed, &Fields::confirm);
    const auto noShow =
        statusAction(QStringLiteral("No Show"), 226, 48, 48, QStringLiteral("noshow"),
                     QStringLiteral("noShowAction tapped"), model::NoShow,
                     [] { return Fields::status(model::NoShow); });
    const auto checkIn =
        statusAction(QStringLiteral("Check In"), 49, 127, 67, QStringLiteral("checkin"),
                     QStringLiteral("CheckInAction tapped"), model::CheckedIn,
                     [] { return Fields::checkIn(platform::Clock::now()); });
    const auto checkOut =
        statusAction(QStringLiteral("Check Out"), 212, 106, 151, QStringLiteral("checkout"),
                     QStringLiteral("CheckOutAction tapped"), model::CheckedOut,
                     [] { return Fields::status(model::CheckedOut); });
    const auto reinstate =
        statusAction(QStringLiteral("ReInstate"), 232, 79, 32, QStringLiteral("reinstate"),
                     QStringLiteral("ReInstateAction tapped"), model::Booked,
                     [] { return Fields::status(model::Booked); });
    // Engage writes nothing here: it opens the room popup, whose notification `allocate` does the
    // write.
    const auto engage =
        makeAction(QStringLiteral("Engage"), 212, 0, 255, QStringLiteral("engage"),
                   [this, record, id](platform::ContextualAction &, QWidget *, Done done) {
                       engageAction(currentRecord(id, record), done);
                   });

    // Any status not listed below, including none at all, offers only ReInstate, which writes
    // Booked.
    switch (record->appointmentStatus.value_or(-1)) {
    case model::Booked:
        return configurationOf({confirm, noShow});
    case model::Confirmed:
        return configurationOf({checkIn});
    case model::CheckedIn:
        return configurationOf({engage});
    case model::Engaged:
        return configurationOf({checkOut});
    case model::CheckedOut:
        return configurationOf({});
    default:
        return configurationOf({reinstate});
    }
}

// ---------------------------------------------------------------------------------------------
// Leading actions and Engage

void homeVC::pushScreen(const QString &scene, const AppointmentPtr &record)
{
    // Without a navigation controller or a scene of that name, nothing is pushed and no error is
    // shown.
    platform::NavigationController *nav = navigationController();
    if (!nav)
        return;
    std::unique_ptr<platform::ViewController> screen =
        platform::Storyboard::main().instantiateViewController(scene);
    if (!screen)
        return;
    handAppointment(screen.get(), record);
    nav->pushViewController(std::move(screen), true);
}

void homeVC::consentFormAction(const AppointmentPtr &record, const Done &done)
{
    // The list is reloaded before the check, so the swiped row's drawer is redrawn from the
    // current list.
    reloadList();
    // The form opens only for a present but empty `consentform`. An absent or filled value shows
    // the alert instead.
    if (record->consentform && record->consentform->isEmpty()) {
        pushScreen(QStringLiteral("consentform"), record);
    } else {
        auto alert = std::make_unique<platform::AlertController>(
            QString(), QStringLiteral("You Already fulled consent form."));
        alert->addAction(QStringLiteral("OK"));
        present(std::move(alert), true);
    }
    done(true);
}

void homeVC::caseSheetAction(const AppointmentPtr &record, const Done &done)
{
    console(QStringLiteral("caseSheetAction tapped"));
    // The action is completed before the push, so the drawer closes as the case sheet opens.
    done(true);
    pushScreen(QStringLiteral("casesheet"), record);
    reloadList();
}

void homeVC::paymentAction(const AppointmentPtr &record, const Done &done)
{
    // A recorded consultation opens its screen; otherwise the first payment popup is presented
    // over the board.
    if (!record->consultation.isEmpty()) {
        pushScreen(QStringLiteral("showconsultation"), record);
    } else if (auto popup = platform::Storyboard::main().instantiate<paymentPopup1ViewController>(
                   QStringLiteral("payment1"))) {
        popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
        popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
        popup->appointmentObject = record;
        present(std::move(popup), true);
        console(QStringLiteral("PaymentAction tapped"));
    }
    done(false);
    reloadList();
}

// The calendar is the second tab, either directly or as the first screen of a navigation
// controller there. Fewer than two tabs gives null.
RescheduleTarget *homeVC::rescheduleTarget() const
{
    platform::TabBarController *tabs = tabBarController();
    if (!tabs || tabs->viewControllers().size() < 2)
        return nullptr;
    platform::ViewController *calendar = tabs->viewControllers().at(1);
    if (auto *target = dynamic_cast<RescheduleTarget *>(calendar))
        return target;
    if (auto *nav = qobject_cast<platform::NavigationController *>(calendar))
        if (!nav->viewControllers().isEmpty())
            return dynamic_cast<RescheduleTarget *>(nav->viewControllers().constFirst());
    return nullptr;
}

void homeVC::rescheduleAction(const AppointmentPtr &record, const Done &done)
{
    console(QStringLiteral("Reschedule tapped"));
    Q_UNUSED(done);
    RescheduleTarget *target = rescheduleTarget();
    // Without a reschedule target, the tab stays as it is.
    if (!target)
        return;
    // Both values are set before the tab switch below.
    target->setRescheduleSelect(true);
    target->setRescheduleObject(record);
    tabBarController()->setSelectedIndex(1);
    reloadList();
}

void homeVC::engageAction(const AppointmentPtr &record, const Done &done)
{
    console(QStringLiteral("EngageAction tapped"));
    // The drawer is completed and the list reloaded before the room popup opens.
    done(false);
    reloadList();
    auto popup = platform::Storyboard::main().instantiate<roomAllocationPopupViewController>(
        QStringLiteral("roompopup"));
    if (!popup)
        return;
    popup->appointmentObject = record;
    presentOverContext(std::move(popup));
}

// ---------------------------------------------------------------------------------------------
// Writes

void homeVC::changeStatus(const QString &id, int status, const cloud::Data &fields,
                          const QString &what)
{
    // No fallback here: an appointment gone from the day's list gets no write and no local change.
    const AppointmentPtr record = currentRecord(id);
    if (!record)
        return; // the appointment has left the day (or never had an identifier)
    // The status before the tap is kept for the rollback; the new one is shown at once.
    const std::optional<qint64> stored = record->appointmentStatus;
    record->appointmentStatus = status;
    // The rollback holds only a weak reference, so it does not keep a record the list has since
    // dropped.
    std::weak_ptr<model::FirebaseAppointmentObject> weak = record;
    writeFields(
        id, fields, QStringLiteral("%1 for %2").arg(what, platform::isolated(patientName(*record))),
        [weak, stored, status] {
            auto r = weak.lock();
            // Restores only if nothing else has set a different status since. A later tap or
            // snapshot value wins over the rollback.
            if (r && r->appointmentStatus == status)
                r->appointmentStatus = stored;
        },
        {}, status == model::Confirmed);
    // This runs right after the request is sent, so the row moves tabs without waiting for the
    // store.
    refilterAndShow();
}

void homeVC::writeFields(const QString &id, const cloud::Data &fields, const QString &what,
                         Rollback onFailure, std::function<void()> onSuccess, bool confirming)
{
    QPointer<homeVC> self(this);
    // The shared undo: the caller's rollback, then a full reload so the rows show the restored
    // values. It runs on a store failure or a rule refusal.
    const auto putBack = [self, onFailure] {
        if (onFailure)
            onFailure();
        if (self)
            self->reloadList();
    };
    // A single completion serves both paths below. It is tracked under the `what` label with
    // `putBack` for failure, and the write kind comes from the fields.
    const cloud::Completion tracked = platform::StoreTrouble::logUpdateError(m_trouble->trackWrite(
        what, putBack,
        [onSuccess] {
            console(QStringLiteral("Document successfully updated"));
            if (onSuccess)
                onSuccess();
        },
        model::AppointmentRules::writeKind(fields)));
    const cloud::CollectionReference appointments = db->collection(model::kAppointmentsCollection);
    // A plain write updates only the given fields of the document with this id.
    if (!confirming) {
        appointments.document(id).updateData(fields, tracked, this);
        return;
    }
    // The one rule of the calendar's Confirm too, checked against the stored visit.
    model::AppointmentRules::confirm(appointments, id,
                                     app::onRuleRefusal(
                                         QStringLiteral("Confirm"),
                                         [self, putBack](const QString &message) {
                                             putBack();
                                             if (self)
                                                 app::sayRefusal(self, message);
                                         },
                                         tracked));
}

void homeVC::flag(QAbstractButton *sender)
{
    const AppointmentPtr record = recordForButton(sender);
    // A record without an appointment id cannot be written, so the tap does nothing.
    if (!record || !record->appointmentId)
        return;
    const std::optional<bool> stored = record->isFlagged;
    // An absent flag counts as unflagged, so the first tap sets it to true.
    const bool flagged = !stored.value_or(false);
    std::weak_ptr<model::FirebaseAppointmentObject> weak = record;
    writeFields(*record->appointmentId, Fields::flag(flagged),
                (flagged ? tr("Flag for %1") : tr("Unflag for %1"))
                    .arg(platform::isolated(patientName(*record))),
                [weak, stored, flagged] {
                    // The old value comes back only if the flag still holds what this tap set; a
                    // later tap's value stays.
                    auto r = weak.lock();
                    if (r && r->isFlagged == flagged)
                        r->isFlagged = stored;
                });
    // The local flag is set once the write is requested and is shown by the refilter below.
    record->isFlagged = flagged;
    refilterAndShow();
}

} // namespace dayboard
