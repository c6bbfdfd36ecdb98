#pragma once

// The thin light-grey frame that billing tables draw around each label, so that headings and
// rows form one ruled grid.

class QWidget;

namespace billing {

// Frames `widget` with a 0.5 px light-grey line. A second call on the same widget adds nothing.
void addGridBorder(QWidget *widget);
// How many frames the widget carries: 0 or 1.
int gridBorderCount(const QWidget *widget);

} // namespace billing
