/*
 * Builds the badge's label with fixed plain text. A fixed size policy keeps layouts from
 * stretching or squeezing it, and mouse events pass through to what lies beneath.
 */
#include "SampleRowsBadge.h"

namespace platform {

const QString SampleRowsBadge::kText = QStringLiteral("Sample rows, not the clinic's records");

SampleRowsBadge::SampleRowsBadge(QWidget *parent) : QLabel(kText, parent)
{
    // The object name is the selector of the sheet set below.
    setObjectName(QStringLiteral("sampleRowsBadge"));
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(tr("This screen shows the sample rows it was built with. Payments, patients and "
                  "messages of the clinic's store do not appear here."));
    // Screen readers announce the same words that are shown.
    setAccessibleName(kText);
    // Its own sheet: a header's rules for its labels (size, colour) do not reach it.
    setStyleSheet(QStringLiteral("QLabel#sampleRowsBadge { background: #B45309; color: white;"
                                 " font-size: 13px; font-weight: bold; padding: 3px 10px;"
                                 " border: none; border-radius: 10px; }"));
}

} // namespace platform
