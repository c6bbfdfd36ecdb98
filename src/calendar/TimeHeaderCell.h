#pragma once

#include "platform/CollectionViewCell.h"

class QLabel;

namespace calendar {

// The slot time at the start of a grid row.
class TimeHeaderCell : public platform::CollectionViewCell
{
    Q_OBJECT
public:
    explicit TimeHeaderCell(QWidget *parent = nullptr);
    QLabel *timeSlotLabel = nullptr;
    void setCurrent(bool current);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_current = false;
};

} // namespace calendar
