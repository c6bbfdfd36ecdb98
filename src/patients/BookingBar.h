#pragma once

// The blue bar across the top of the booking screens: the back button at the left, the title
// after it, and room at the right for what is being booked.

#include <QString>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace patients {

struct BookingBar
{
    QHBoxLayout *row = nullptr; // add the right-hand widgets here
    QPushButton *back = nullptr;
};

// Adds the bar, named `objectName`, at the top of `screenLayout`.
BookingBar addBookingBar(QWidget *screen, QVBoxLayout *screenLayout, const QString &objectName,
                         const QString &title);

} // namespace patients
