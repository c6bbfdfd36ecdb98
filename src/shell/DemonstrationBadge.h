#pragma once

// Says that the window shows demonstration data: in the window title and in a small label that
// stays above the screens (taps pass through it).

#include <QLabel>

class DemonstrationBadge : public QLabel
{
    Q_OBJECT
public:
    static const QString kText; // "Demonstration data"

    // Marks `window` for as long as it lives.
    static DemonstrationBadge *install(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DemonstrationBadge(QWidget *window);
    void place();
};
