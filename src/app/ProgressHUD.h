#pragma once

// A small progress banner: a gray spinner and a bold gray label on a frosted panel that keeps
// itself in the middle of its parent, 1/2.3 of the parent's width and 50 px high. Nothing shows
// one today; the busy overlay is what screens use.

#include <QFrame>

class QLabel;

class ProgressHUD : public QFrame
{
    Q_OBJECT
public:
    explicit ProgressHUD(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

    // Where the panel stands in a parent of that size.
    static QRect frameIn(const QSize &parentSize);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void place();

    QLabel *m_label = nullptr;
    int m_timer = 0;
    int m_angle = 0;
};
