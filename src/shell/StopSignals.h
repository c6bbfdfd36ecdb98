#pragma once

// SIGTERM and SIGINT end the desk as closing its window does: the window closes, the event loop
// ends and main() closes the store. The handler only writes a byte to a socket pair; the byte
// becomes a Qt event on the main thread.

#include <QDeadlineTimer>
#include <QObject>

class QWidget;

class StopSignals : public QObject
{
public:
    // Installs the handlers; false (with the reason in *error) when they cannot be.
    static bool install(QString *error);
    // Closes `window` on each signal from now on; its close quits the application.
    explicit StopSignals(QWidget *window, QObject *parent = nullptr);
    // When the first signal arrived (a timer that ran out then), or now when none has: the end's
    // bounds count from the moment it was asked for, however long the desk took to notice.
    static QDeadlineTimer firstReceivedAt();

private:
    void received();

    QWidget *m_window;
};
