/*
 * Builds the case-category popup: a title, a two-column grid of eleven choice buttons tagged 1 to
 * 11, and Cancel and Done buttons. Clicking a choice marks that button selected and clears the
 * others by comparing tags, so the selection lives only in the buttons' look. Done, Cancel and
 * Escape all ask the presenting controller to dismiss.
 */
#include "editCategoryViewController.h"

#include "DayboardNotifications.h"
#include "PopupCard.h"

#include "platform/EscapeCloses.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dayboard {

editCategoryViewController::editCategoryViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void editCategoryViewController::viewDidLoad()
{
    auto *card = new PopupCard(this, 620);
    card->body()->addWidget(PopupCard::makeTitle(tr("Case category"), card));

    // Labels pair with tags by position: names[i] gets tag i + 1 and the object name btn_edit_
    // followed by i + 1.
    static const char *const names[] = {"New Patient",
                                        "Therapy",
                                        "Additional Therapy",
                                        "Double Therapy",
                                        "Triple Therapy",
                                        "Consultation",
                                        "Review",
                                        "Non Paying Case",
                                        "Missed Therapy",
                                        "Excercise Check",
                                        "General Yoga Excercises"};
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    for (int i = 0; i < 11; ++i) {
        QPushButton *button = PopupCard::makeChoiceButton(
            tr(names[i]), QStringLiteral("btn_edit_%1").arg(i + 1), card);
        button->setProperty(kTagProperty, i + 1);
        // The button pointer is captured so the slot knows which choice sent the click.
        connect(button, &QPushButton::clicked, this, [this, button] { selectCategory(button); });
        // Row i / 2 and column i % 2 fill the grid in pairs, so the eleventh button (i = 10) sits
        // alone in row 5, column 0.
        grid->addWidget(button, i / 2, i % 2);
        btn_edit.append(button);
    }
    card->body()->addLayout(grid);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    QPushButton *cancelButton = PopupCard::makeSecondaryButton(tr("Cancel"), "btn_cancel", card);
    QPushButton *submitButton = PopupCard::makePrimaryButton(tr("Done"), "btn_submit", card);
    connect(cancelButton, &QPushButton::clicked, this, &editCategoryViewController::cancel);
    platform::closeOnEscape(this, [this] { cancel(); });
    connect(submitButton, &QPushButton::clicked, this, &editCategoryViewController::submit);
    actions->addWidget(cancelButton);
    actions->addWidget(submitButton);
    card->body()->addLayout(actions);
}

void editCategoryViewController::selectCategory(QPushButton *sender)
{
    // Selection goes by tag, not by pointer, so every button holding the clicked tag shows
    // selected.
    const int tag = sender->property(kTagProperty).toInt();
    for (QPushButton *button : std::as_const(btn_edit))
        PopupCard::setChoiceSelected(button, button->property(kTagProperty).toInt() == tag);
}

void editCategoryViewController::submit()
{
    // With no presenting controller nothing happens and the popup stays up.
    if (ViewController *presenter = presentingViewController())
        presenter->dismiss(true);
}

void editCategoryViewController::cancel()
{
    // Same as submit: nothing about the choice is passed on.
    if (ViewController *presenter = presentingViewController())
        presenter->dismiss(true);
}

} // namespace dayboard
