#pragma once

// Base of every table row widget. Subclasses put their child widgets straight on the cell and
// fill them in a configure function the data source calls; the table sets the cell's geometry.
// A cell is reused for other rows: configure every child on each use, or reset in prepareForReuse.

#include "IndexPath.h"

#include <QColor>
#include <QWidget>

namespace platform {

class TableView;

class TableViewCell : public QWidget
{
    Q_OBJECT
public:
    explicit TableViewCell(QWidget *parent = nullptr);

    const QString &reuseIdentifier() const { return m_reuseIdentifier; }
    // The row the cell shows now; meaningful while the cell is visible.
    IndexPath indexPath() const { return m_indexPath; }

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    // Drawn behind the children while selected; invalid colour: no selection look.
    void setSelectedBackgroundColor(const QColor &color);
    void setSeparatorVisible(bool visible);

protected:
    // Called before the cell is handed out again by dequeueReusableCell.
    virtual void prepareForReuse() {}
    void paintEvent(QPaintEvent *event) override;
    // Accepts presses so that a tap on a plain part of the row selects it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TableView;
    QString m_reuseIdentifier;
    IndexPath m_indexPath;
    bool m_selected = false;
    bool m_separatorVisible = true;
    QColor m_selectedBackground{245, 245, 245};
};

} // namespace platform
