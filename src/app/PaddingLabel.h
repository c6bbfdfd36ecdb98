/*
 * Stores four inset values, and every setter passes them through apply, which turns them into
 * whole-pixel contents margins. The getters return the stored values: an inset of 2.5 reads back
 * as 2.5 but is laid out as 3, because lround rounds halves away from zero.
 */
#pragma once

#include <QLabel>

// A label that draws its text inside four insets; its size hint grows by them.
class PaddingLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(qreal topInset READ topInset WRITE setTopInset)
    Q_PROPERTY(qreal bottomInset READ bottomInset WRITE setBottomInset)
    Q_PROPERTY(qreal leftInset READ leftInset WRITE setLeftInset)
    Q_PROPERTY(qreal rightInset READ rightInset WRITE setRightInset)

public:
    explicit PaddingLabel(QWidget *parent = nullptr);
    explicit PaddingLabel(const QString &text, QWidget *parent = nullptr);

    qreal topInset() const { return m_top; }
    qreal bottomInset() const { return m_bottom; }
    qreal leftInset() const { return m_left; }
    qreal rightInset() const { return m_right; }
    void setTopInset(qreal v);
    void setBottomInset(qreal v);
    void setLeftInset(qreal v);
    void setRightInset(qreal v);

private:
    void apply();
    // All insets start at 0, so a new label has no margins until a setter runs.
    qreal m_top = 0;
    qreal m_bottom = 0;
    qreal m_left = 0;
    qreal m_right = 0;
};
