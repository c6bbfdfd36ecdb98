/*
 * Runs the notes popup: it builds a card with a plain-text box, an error line and Cancel and Save
 * buttons, keeps the placeholder text in the box while nothing is written, and posts the text with
 * the appointment id on save. An event filter on the box clears the placeholder on the first real
 * edit and puts it back when focus leaves an empty box, while updatePlaceholderLook restyles the
 * box after every text change. submit posts the notification, and a handler may call saving()
 * during that post. In that case the popup stays open until saveFinished reports the outcome;
 * otherwise it closes at once.
 */
#include "addNotesViewController.h"

#include "DayboardNotifications.h"
#include "PopupCard.h"

#include "model/FirebaseAppointmentObject.h"
#include "platform/EscapeCloses.h"
#include "platform/NotificationCenter.h"
#include "platform/TouchScroll.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

namespace dayboard {

addNotesViewController::addNotesViewController(QWidget *parent) : platform::ViewController(parent)
{
}

QString addNotesViewController::placeholder()
{
    // The placeholder is the model's default notes text, so an untouched submit reports exactly
    // that default.
    return model::kDefaultNotes;
}

void addNotesViewController::viewDidLoad()
{
    auto *card = new PopupCard(this, 560);
    card->body()->addWidget(PopupCard::makeTitle(tr("Notes for the doctor"), card));

    txt_notes = new QPlainTextEdit(card);
    platform::enableTouchScroll(txt_notes);
    txt_notes->setObjectName(QStringLiteral("txt_notes"));
    txt_notes->setMinimumHeight(200);
    txt_notes->installEventFilter(this);
    // The colours live in the text view's own style sheet: the application's style sheet would
    // win over a palette and draw the placeholder like written notes.
    txt_notes->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { border: 1px solid #000000; border-radius: 5px; padding: 8px;"
        " font-size: 17px; background: #ffffff; color: #1f2d3d; }"
        "QPlainTextEdit[placeholderShown=\"true\"] { color: #6b7b8c; font-style: italic; }"));
    card->body()->addWidget(txt_notes);

    // Missing notes start as an empty string, which the next step turns into the placeholder.
    txt_notes->setPlainText(notes.value_or(QString()));
    // Both empty notes and notes equal to the placeholder end up showing the placeholder.
    if (txt_notes->toPlainText().isEmpty() || txt_notes->toPlainText() == placeholder())
        txt_notes->setPlainText(placeholder());
    // Typing goes on from the end of what is written.
    txt_notes->moveCursor(QTextCursor::End);
    connect(txt_notes, &QPlainTextEdit::textChanged, this,
            &addNotesViewController::updatePlaceholderLook);
    // Called by hand because the text was set before the connection existed, so no textChanged
    // reached the slot.
    updatePlaceholderLook();

    lbl_error = new QLabel(card);
    lbl_error->setObjectName(QStringLiteral("lbl_error"));
    lbl_error->setTextFormat(Qt::PlainText);
    lbl_error->setWordWrap(true);
    lbl_error->setStyleSheet(QStringLiteral("color: #C62828; font-size: 15px;"));
    lbl_error->hide();
    card->body()->addWidget(lbl_error);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    QPushButton *cancelButton =
        PopupCard::makeSecondaryButton(tr("Cancel"), QStringLiteral("btn_cancel"), card);
    btn_submit = PopupCard::makePrimaryButton(tr("Save notes"), QStringLiteral("btn_submit"), card);
    actions->addWidget(cancelButton);
    actions->addWidget(btn_submit);
    card->body()->addLayout(actions);
    connect(cancelButton, &QPushButton::clicked, this, &addNotesViewController::cancel);
    connect(btn_submit, &QPushButton::clicked, this, &addNotesViewController::submit);
    // Escape takes the same path as the Cancel button.
    platform::closeOnEscape(this, [this] { cancel(); });
}

QWidget *addNotesViewController::initialFocusWidget() const
{
    return txt_notes;
}

bool addNotesViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txt_notes) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // The focus the popup takes as it opens keeps the placeholder in view until the
            // first key; a tap or Tab into the box clears it at once.
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::OtherFocusReason)
                textViewDidBeginEditing();
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Only keys that change text clear the placeholder: a key with text, Backspace or
            // Delete. Arrows or modifiers alone leave it shown.
            if (!key->text().isEmpty() || key->key() == Qt::Key_Backspace ||
                key->key() == Qt::Key_Delete)
                textViewDidBeginEditing();
            break;
        }
        case QEvent::InputMethod:
            // An input method clears it as soon as it commits text or starts a composition, so
            // composed characters never mix with the placeholder.
            if (!static_cast<QInputMethodEvent *>(event)->commitString().isEmpty() ||
                !static_cast<QInputMethodEvent *>(event)->preeditString().isEmpty())
                textViewDidBeginEditing();
            break;
        case QEvent::FocusOut:
            textViewDidEndEditing();
            break;
        default:
            break;
        }
    }
    // Events are only watched here, never consumed; the base filter still decides for every event.
    return platform::ViewController::eventFilter(watched, event);
}

void addNotesViewController::textViewDidBeginEditing()
{
    // Clears only on an exact match with the placeholder, so notes the user wrote are never wiped.
    if (txt_notes->toPlainText() == placeholder())
        txt_notes->clear();
}

void addNotesViewController::textViewDidEndEditing()
{
    if (txt_notes->toPlainText().isEmpty())
        txt_notes->setPlainText(placeholder());
}

void addNotesViewController::updatePlaceholderLook()
{
    // The placeholder is real text (it is what an untouched submit reports), so only its colour
    // tells it apart.
    const bool shown = txt_notes->toPlainText() == placeholder();
    // The property starts unset, so the isValid test forces the first call to set it even when the
    // value would match. Later calls repolish only when the state flips.
    if (txt_notes->property("placeholderShown").toBool() == shown &&
        txt_notes->property("placeholderShown").isValid())
        return;
    txt_notes->setProperty("placeholderShown", shown);
    // Unpolish and polish make the style sheet's placeholderShown selector see the new property
    // value.
    txt_notes->style()->unpolish(txt_notes);
    txt_notes->style()->polish(txt_notes);
    txt_notes->viewport()->update();
}

void addNotesViewController::submit()
{
    // A second press while a save runs is ignored; saving() also disables the button.
    if (m_saving)
        return;
    const QString text = txt_notes->toPlainText();
    const QString id = appointmentId;
    // Handlers run inside post and may dismiss and delete this popup; the guard tells whether it
    // still exists afterwards.
    QPointer<addNotesViewController> self(this);
    // The text is read before posting, so it is the placeholder itself when nothing was written.
    platform::NotificationCenter::defaultCenter().post(
        kSubmitNotesNotification, this, {{kNotesKey, text}, {kAppointmentIdKey, id}});
    // Nobody writes them and waits for the store: nothing more to wait for.
    if (self && !m_saving)
        dismiss(false);
}

void addNotesViewController::saving()
{
    // Setting m_saving here is what stops submit from closing the popup once the post returns.
    m_saving = true;
    lbl_error->hide();
    btn_submit->setEnabled(false);
    btn_submit->setText(tr("Saving\u2026"));
}

void addNotesViewController::saveFinished(bool saved, const QString &problem)
{
    m_saving = false;
    btn_submit->setEnabled(true);
    btn_submit->setText(tr("Save notes"));
    if (saved) {
        dismiss(false);
        return;
    }
    // The typed text stays, to be saved again.
    lbl_error->setText(problem);
    // An empty problem hides the error line, so only the restored button shows the save ended.
    lbl_error->setVisible(!problem.isEmpty());
}

void addNotesViewController::cancel()
{
    // Cancel posts nothing, so the written notes are dropped.
    dismiss(false);
}

} // namespace dayboard
