#pragma once

// A bookable time in the slot grids of the reschedule screen and the booking form, and the one
// rule both grids draw it by.

#include "model/SlotTime.h"
#include "platform/CollectionViewCell.h"

#include <QColor>
#include <optional>

class QLabel;

namespace calendar {

class timeSlotCollectionViewCell : public platform::CollectionViewCell
{
    Q_OBJECT
public:
    explicit timeSlotCollectionViewCell(QWidget *parent = nullptr);
    QLabel *lbl_time = nullptr;

    // The look the drawing rule leaves on the cell.
    QColor background() const { return m_background; }
    QColor textColor() const;
    int borderWidth() const { return m_borderWidth; }
    int cornerRadius() const { return m_cornerRadius; }

    void setLook(const QColor &background, const QColor &text);
    void setBorderWidth(int width);
    void setCornerRadius(int radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background = Qt::white;
    int m_borderWidth = 0;
    int m_cornerRadius = 0;
};

// Draws slot `record` into `cell`: highlighted ("#0185F9", white text) when `highlighted` names
// this item, else white with a grey border and black text. Marks the record's `selected`.
void drawSlot(timeSlotCollectionViewCell *cell, const model::SlotPtr &record, int item,
              const std::optional<int> &highlighted);

} // namespace calendar
