/*
 * Builds the fixed-size attachment panel: a title, a note that attachments are not sent from here,
 * and a right-aligned Close button. The panel does nothing when that button is tapped; its owner
 * connects the button to its own handler.
 */
#include "Attachment.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace messaging {

Attachment::Attachment(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("attachmentPanel"));
    setFixedSize(460, 200);
    setStyleSheet(QStringLiteral(
        "QFrame#attachmentPanel { background: white; border-radius: 10px; }"
        "QLabel { font-size: 17px; color: #1f2d3d; }"
        "QLabel#attachmentTitle { font-size: 19px; font-weight: 600; }"
        "QPushButton#attachmentClose { font-size: 17px; min-height: 48px; min-width: 140px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    auto *title = new QLabel(tr("Attach"), this);
    title->setObjectName(QStringLiteral("attachmentTitle"));
    layout->addWidget(title);
    auto *note = new QLabel(tr("Attachments are not sent from this desk."), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
    // The button is public and created here, so an owner can connect its clicked signal only after
    // construction.
    button = new QPushButton(tr("Close"), this);
    button->setObjectName(QStringLiteral("attachmentClose"));
    layout->addWidget(button, 0, Qt::AlignRight);
}

} // namespace messaging
