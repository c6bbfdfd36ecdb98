#pragma once

// A patient's name on the week grid: the first name in its category colour and, for a confirmed
// appointment, a green tick. Painted as two plain runs, so a name is never read as markup.

#include <QAbstractButton>
#include <QColor>

namespace calendar {

class NameButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit NameButton(QWidget *parent = nullptr);

    // The title: `name`, one space, then `tick` (empty: the title ends in the space).
    void setAttributedTitle(const QString &name, const QColor &nameColor, const QString &tick);
    QString name() const { return m_name; }
    QColor nameColor() const { return m_nameColor; }
    QString tick() const { return m_tick; }

    // What is drawn: the chip in a light shade of the category colour (opaque, so the cell
    // behind it does not change the contrast), the stripe in the category colour itself, and
    // the name and the tick in colours that read at least 4.5:1 on the chip.
    static QColor chipColor(const QColor &nameColor, bool pressed = false);
    static QColor textColor(const QColor &nameColor, bool pressed = false);
    static QColor tickColor(const QColor &nameColor, bool pressed = false);

    // The appointment the button stands for.
    QString accessibilityIdentifier() const { return m_accessibilityIdentifier; }
    void setAccessibilityIdentifier(const QString &id) { m_accessibilityIdentifier = id; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_nameColor;
    QString m_tick;
    QString m_accessibilityIdentifier;
};

} // namespace calendar
