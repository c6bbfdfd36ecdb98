#pragma once

// Says that the window shows demonstration data: in the window title and in a strip of its own
// along the window's top edge. The window keeps that strip out of every screen's reach, so the
// strip covers no button of any screen (taps pass through it all the same).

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
