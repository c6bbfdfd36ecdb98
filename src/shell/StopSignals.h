#pragma once

// SIGTERM and SIGINT end the desk as closing its window does: the window closes, the event loop
// ends and main() closes the store. The handler only writes a byte to a socket pair; the byte
// becomes a Qt event on the main thread.

#include <QObject>

class QWidget;

class StopSignals : public QObject
{
public:
    // Installs the handlers; false (with the reason in *error) when they cannot be.
    static bool install(QString *error);
    // Closes `window` on each signal from now on; its close quits the application.
    explicit StopSignals(QWidget *window, QObject *parent = nullptr);

private:
    void received();

    QWidget *m_window;
};
