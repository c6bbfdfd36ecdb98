/*
 * Gives widgets round ends by attaching a helper object that watches resizes and rewrites the
 * widget's style sheet with a radius of half its height.
 */
#include "SheetStyle.h"

#include "platform/Images.h"

#include <QEvent>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace clinical {

namespace {

// Keeps a style sheet whose corner radius is half the widget's height, as the height changes.
class HalfHeightCorners : public QObject
{
public:
    // Parented to the view, the helper is deleted together with it.
    HalfHeightCorners(QWidget *view, std::function<QString(int radius)> sheet)
        : QObject(view), m_view(view), m_sheet(std::move(sheet))
    {
        view->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view && event->type() == QEvent::Resize)
            apply();
        // Returning false lets the resize still reach the widget itself.
        return false;
    }

private:
    void apply()
    {
        const int radius = m_view->height() / 2;
        // Skips setStyleSheet when the radius is unchanged: height 41 gives radius 20, the same as
        // height 40. Because m_radius starts at -1, the first call always applies the sheet.
        if (radius == m_radius)
            return;
        m_radius = radius;
        m_view->setStyleSheet(m_sheet(radius));
    }

    QWidget *m_view;
    std::function<QString(int)> m_sheet;
    int m_radius = -1;
};

} // namespace

void roundTimingBackground(QWidget *view)
{
    if (!view)
        return;
    view->setAttribute(Qt::WA_StyledBackground);
    // The sheet selects by object name, so an unnamed view gets one to make the selector match.
    if (view->objectName().isEmpty())
        view->setObjectName(QStringLiteral("timingBackgroundView"));
    const QString name = view->objectName();
    new HalfHeightCorners(view, [name](int radius) {
        return QStringLiteral("#%1 { background: #3688D2; border-radius: %2px; }")
            .arg(name)
            .arg(radius);
    });
}

void stylePreferenceButton(QPushButton *button)
{
    if (!button)
        return;
    button->setIcon(platform::Images::icon(QStringLiteral("down_arrow")));
    // The title is the application's own, so a right-to-left layout only moves the image.
    button->setLayoutDirection(Qt::RightToLeft);
    new HalfHeightCorners(button, [](int radius) {
        return QStringLiteral("QPushButton { border: 1px solid black; border-radius: %1px; "
                              "background: white; font-size: 17px; padding: 0 18px; }"
                              "QPushButton:pressed { background: #E8EEF5; }")
            .arg(radius);
    });
}

} // namespace clinical
