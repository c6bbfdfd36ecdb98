#pragma once

// Shown instead of the screens when the desk cannot start (its configuration or its store):
// the receptionist reads what is wrong, all of it, and nothing in the store is touched.

#include <QWidget>

class QLabel;
class QScrollArea;

class StartupErrorView : public QWidget
{
    Q_OBJECT
public:
    // Covers `window` and follows its size.
    StartupErrorView(const QString &title, const QString &message, QWidget *window);

    QLabel *messageLabel() const { return m_message; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_message;
    QScrollArea *m_scroll;
};
