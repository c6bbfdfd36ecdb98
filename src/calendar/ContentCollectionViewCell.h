#pragma once

#include "CalendarProtocols.h"
#include "NameButton.h"
#include <QStringList>

#include "platform/CollectionViewCell.h"

#include <QColor>

class QToolButton;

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
    // "+N" over the corner when the slot holds more than three (another desk, an import):
    // it offers every appointment of the slot.
    QToolButton *moreButton = nullptr;
    // Every appointment of the slot as configured, in order.
    const QStringList &appointmentIds() const { return m_ids; }
    setButtonColorDelegate *delegate = nullptr;

    void configure(const QList<model::AppointmentPtr> &appointments);

    QColor contentBackground() const { return m_background; }
    void setContentBackground(const QColor &color);
    // Past slots are drawn shaded.
    void setPast(bool past);

signals:
    void nameTapped(calendar::NameButton *button);
    void moreTapped(const QStringList &appointmentIds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor m_background = Qt::white;
    bool m_past = false;
    QStringList m_ids;
};

} // namespace calendar
