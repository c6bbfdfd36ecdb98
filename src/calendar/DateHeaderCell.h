#pragma once

#include "platform/CollectionViewCell.h"

class QLabel;

namespace calendar {

// A day header of the week grid: the day and, below it, the day's appointment count.
class DateHeaderCell : public platform::CollectionViewCell
{
    Q_OBJECT
public:
    explicit DateHeaderCell(QWidget *parent = nullptr);
    QLabel *titleLabel = nullptr;
    QLabel *subTitleLabel = nullptr;
    void setToday(bool today);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_today = false;
};

} // namespace calendar
