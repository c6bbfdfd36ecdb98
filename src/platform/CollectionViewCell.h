#pragma once

// Base of every grid cell widget. Like TableViewCell: children sit straight on the cell, the
// data source configures it on every use, and the grid sets its geometry from the layout.

#include "IndexPath.h"

#include <QWidget>

namespace platform {

class CollectionView;

class CollectionViewCell : public QWidget
{
    Q_OBJECT
public:
    explicit CollectionViewCell(QWidget *parent = nullptr);

    const QString &reuseIdentifier() const { return m_reuseIdentifier; }
    IndexPath indexPath() const { return m_indexPath; }

protected:
    // Called before the cell is handed out again by dequeueReusableCell.
    virtual void prepareForReuse() {}
    void paintEvent(QPaintEvent *event) override;
    // Accepted so that a tap or long press on a plain part of the cell reaches the grid.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class CollectionView;
    QString m_reuseIdentifier;
    IndexPath m_indexPath;
};

} // namespace platform
