#pragma once

// Shown instead of the screens while another program (an import, a backup) keeps the store
// locked: the desk is waiting for it, not broken, and opens it by itself once it is free.

#include <QWidget>

class QLabel;
class QProgressBar;

class StoreWaitView : public QWidget
{
    Q_OBJECT
public:
    // Covers `window` and follows its size.
    explicit StoreWaitView(QWidget *window);

    QLabel *messageLabel() const { return m_message; }
    QProgressBar *indicator() const { return m_indicator; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_message;
    QProgressBar *m_indicator;
};
