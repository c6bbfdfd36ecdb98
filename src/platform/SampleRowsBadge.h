#pragma once

// Says on a screen that it shows the sample rows it was built with, whatever the store holds:
// a small amber label in the demonstration badge's colours, which the screen places in its own
// title bar or header. It takes no taps and never wraps or cuts its text.

#include <QLabel>

namespace platform {

class SampleRowsBadge : public QLabel
{
    Q_OBJECT
public:
    static const QString kText; // "Sample rows, not the clinic's records"

    explicit SampleRowsBadge(QWidget *parent);
};

} // namespace platform
