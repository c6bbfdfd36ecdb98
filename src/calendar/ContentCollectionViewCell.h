#pragma once

#include "CalendarProtocols.h"
#include "NameButton.h"

#include "platform/CollectionViewCell.h"

#include <QColor>

namespace calendar {

// One slot on one day: up to three names, in the order given.
class ContentCollectionViewCell : public platform::CollectionViewCell
{
    Q_OBJECT
public:
    explicit ContentCollectionViewCell(QWidget *parent = nullptr);

    NameButton *name1 = nullptr;
    NameButton *name2 = nullptr;
    NameButton *name3 = nullptr;
    setButtonColorDelegate *delegate = nullptr;

    void configure(const QList<model::AppointmentPtr> &appointments);

    QColor contentBackground() const { return m_background; }
    void setContentBackground(const QColor &color);
    // Past slots are drawn shaded.
    void setPast(bool past);

signals:
    void nameTapped(calendar::NameButton *button);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background = Qt::white;
    bool m_past = false;
};

} // namespace calendar
